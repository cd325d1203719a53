#pragma once

// The chart's data holders: an instrument's bars in a timeframe and its slippage rule. Both are
// fetched again after a while when watched, and member by member when the account changes.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <chrono>

#include <QCoro/QCoroTask>

#include "data/candle.h"
#include "data/slippage.h"
#include "reactive/reactive.h"

namespace ov {

// How long after a fetch of bars has ended, successfully or not, a watched member fetches
// again. Counted from the end, so that a slow or hung service ends in the failure instead of
// a new fetch replacing the one still waiting. A holder so that tests can shorten it.
inline const Provider<std::chrono::milliseconds> candlesRefreshProvider{
    "candlesRefreshProvider",
    [](Ref) { return std::chrono::milliseconds(std::chrono::minutes(1)); }};

// The bars of a timeframe, oldest first: fetched at the timeframe's served base and, unless the
// timeframe is served itself, merged into its own bars.
QCoro::Task<QList<Candle>> buildCandles(Ref ref, qint64 instrumentId, QString timeframe);
inline const Family<FutureProvider<QList<Candle>>, qint64, QString> candlesProvider{
    "candlesProvider", &buildCandles};

// The instrument's slippage rule, fetched again 30 seconds after each build began while watched.
// Never fails.
QCoro::Task<SlippageRule> buildSlippage(Ref ref, qint64 instrumentId);
inline const Family<FutureProvider<SlippageRule>, qint64> slippageProvider{"slippageProvider",
                                                                           &buildSlippage};

}  // namespace ov
