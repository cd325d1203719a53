#include "ui/trade/aftertrade.h"

#include "ui/common/screentext.h"

namespace ov {

QCoro::Task<Outcome> attempt(QCoro::Task<> request) {
    Outcome outcome;
    try {
        co_await std::move(request);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

void endTrade(Scope& scope, const AfterTrade& after, const std::optional<QString>& failure) {
    const bool shown = !after.on.isNull();
    if (!failure) {
        if (after.sound) Sounds::play(*after.sound);
        if (shown && !after.done.isEmpty()) toast(after.on, after.done, false, after.doneMs);
    } else {
        if (after.errorSound == ErrorSound::always ||
            (after.errorSound == ErrorSound::whileShown && shown))
            Sounds::play(TradeSound::error);
        if (shown) toast(after.on, *failure, true);
    }
    if (!failure || after.refreshAfterFailure) after.refresh(scope);
}

QCoro::Task<Outcome> awaitTrade(QCoro::Task<> request, Scope& scope, AfterTrade after) {
    QCoro::Task<Outcome> sending = attempt(std::move(request));
    const Outcome outcome = co_await std::move(sending);
    endTrade(scope, after,
             outcome.failure ? std::optional(errorText(outcome.failure)) : std::nullopt);
    co_return outcome;
}

}  // namespace ov
