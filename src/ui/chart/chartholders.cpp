/*
 * Loads an instrument's levels for a timeframe through the repository and shares the reply as
 * immutable JSON, watching the session key as it does so.
 */
#include "ui/chart/chartholders.h"

#include <nlohmann/json.hpp>

#include "data/repo.h"
#include "state/session.h"

namespace ov {

QCoro::Task<std::shared_ptr<const Json>> buildLevels(Ref ref, qint64 instrumentId, QString tf) {
    ref.watch(sessionKeyProvider);
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    Json reply = co_await repo->levels(instrumentId, tf);
    co_return std::make_shared<const Json>(std::move(reply));
}

}  // namespace ov
