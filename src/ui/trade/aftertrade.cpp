/*
 * Runs trade requests as coroutines and tells how they ended. awaitTrade goes through
 * attemptTrade, which goes through attempt, so a thrown failure travels on as a value in Outcome.
 * Only a lost reply adds a look-up through checkTrade; endTrade then plays, toasts and refreshes.
 */
#include "ui/trade/aftertrade.h"

#include "core/apiexception.h"
#include "data/tradeask.h"
#include "state/tradecheck.h"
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

QCoro::Task<Outcome> attemptTrade(QCoro::Task<> request, Scope& scope,
                                  std::function<void(bool)> checking) {
    // Read before any reply can have come in: the request has only just been started.
    const TradeBefore before = tradeBefore(scope);
    QCoro::Task<Outcome> sending = attempt(std::move(request));
    Outcome outcome = co_await std::move(sending);
    if (!outcome.failure) co_return outcome;
    // A stored exception's type shows only by rethrowing it. The ask is copied out because
    // co_await is not allowed inside a catch handler; other failures leave it empty and return
    // unchanged.
    std::optional<TradeAsk> ask;
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const UnconfirmedTrade& e) {
        ask = e.ask();
    } catch (...) {
    }
    if (!ask) co_return outcome;
    if (checking) checking(true);
    QCoro::Task<TradeCheck> looking = checkTrade(scope, *ask, before);
    const TradeCheck check = co_await std::move(looking);
    if (checking) checking(false);
    if (check.verdict == TradeCheck::Verdict::done) {
        outcome.failure = nullptr;
        outcome.confirmed = check.text;
    } else {
        outcome.failure = std::make_exception_ptr(ApiException(check.text));
    }
    co_return outcome;
}

std::function<void(bool)> CheckingIds::holding(const QString& id) const {
    return [ids = m_ids, id](bool on) {
        if (on)
            ids->insert(id);
        else
            ids->remove(id);
    };
}

void endTrade(Scope& scope, const AfterTrade& after, const std::optional<QString>& failure) {
    // Null both when no widget was set and when it has since been destroyed. With whileShown, a
    // failure then makes no sound and no toast, but the refresh still follows refreshAfterFailure.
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
    QCoro::Task<Outcome> sending = attemptTrade(std::move(request), scope, after.checking);
    const Outcome outcome = co_await std::move(sending);
    // Must precede endTrade, which toasts done; after is this coroutine's own copy, so the
    // caller's stays as it was.
    if (!outcome.confirmed.isEmpty()) after.done = outcome.confirmed;
    endTrade(scope, after,
             outcome.failure ? std::optional(errorText(outcome.failure)) : std::nullopt);
    co_return outcome;
}

}  // namespace ov
