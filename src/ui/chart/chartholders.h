#pragma once

// The two holders that belong to the chart screen.

#include <QString>
#include <QtGlobal>

#include <memory>

#include <QCoro/QCoroTask>

#include "core/json.h"
#include "reactive/reactive.h"
#include "state/live.h"

namespace ov {

// The key support and resistance levels of an instrument at a timeframe: the service's reply
// object. Dropped once no chart watches it.
QCoro::Task<std::shared_ptr<const Json>> buildLevels(Ref ref, qint64 instrumentId, QString tf);
inline const Family<FutureProvider<std::shared_ptr<const Json>>, qint64, QString> levelsProvider{
    "levelsProvider", &buildLevels, Lifetime::AutoDispose};

// Focus mode: the trade dock and its restore button are hidden. Changed by the chart menu only.
inline const NotifierProvider<ValueN<bool>> chartImmersiveProvider{
    "chartImmersiveProvider", [] { return std::make_shared<ValueN<bool>>(false); }};

}  // namespace ov
