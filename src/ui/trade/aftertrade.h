#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "core/sounds.h"
#include "state/refresh.h"
#include "ui/common/toast.h"

namespace ov {

class Scope;

// A request's failure, or none when it succeeded.
struct Outcome {
    std::exception_ptr failure;
    // The request went out and its reply was lost, and the trading state showed it carried
    // out: the words that say so. Empty for a request that was answered.
    QString confirmed = {};
};

// Awaits a request and gives its outcome instead of throwing.
QCoro::Task<Outcome> attempt(QCoro::Task<> request);

// Awaits a trade request. When it went out and no reply said how it ended, the trading state
// is fetched at once and compared with what was asked before anything is told: carried out is
// a success with `confirmed` set; not carried out, or not to be told, a failure in words that
// say so. The request itself is never sent again. `checking` hears true when the look-up
// starts and false when it ends (the sender keeps its control from sending meanwhile); it is
// called after the sender may have gone, so it guards itself.
QCoro::Task<Outcome> attemptTrade(QCoro::Task<> request, Scope& scope,
                                  std::function<void(bool)> checking = {});

// The positions one control is looking up lost replies for: it sends nothing more for them
// until the look-up ends. Copies share one set, so a look-up that ends after the control has
// gone touches nothing of it.
class CheckingIds {
public:
    bool has(const QString& id) const { return m_ids->contains(id); }
    // For AfterTrade::checking: holds `id` while its look-up runs.
    std::function<void(bool)> holding(const QString& id) const;

private:
    std::shared_ptr<QSet<QString>> m_ids = std::make_shared<QSet<QString>>();
};

// When a failed trade is heard: always (also after its screen was put away), only while its
// screen is still there, or never.
enum class ErrorSound { always, whileShown, none };

// What follows a trade request. Each sender sets only what differs from the defaults.
struct AfterTrade {
    // The toasts go to it, and none is shown once it has gone. Left empty, nothing is toasted:
    // the sender shows the failure itself.
    QPointer<QWidget> on = {};
    // Heard when the request went through.
    std::optional<TradeSound> sound = {};
    ErrorSound errorSound = ErrorSound::always;
    // Toasted when the request went through; nothing when empty.
    QString done = {};
    int doneMs = kToastMs;
    // Loaded again when the request went through, and also after a failure when asked.
    void (*refresh)(Scope&) = refreshTrading;
    bool refreshAfterFailure = false;
    // See attemptTrade.
    std::function<void(bool)> checking = {};
};

// The end every trade shares: its sound, its toast, the refresh. `failure` is the text to show,
// none when the trade went through.
void endTrade(Scope& scope, const AfterTrade& after, const std::optional<QString>& failure);

// Awaits the request (as attemptTrade does) and ends it as `after` says; gives its outcome. A
// trade found carried out after its reply was lost is told in its own words in place of
// `done`. The sender keeps its own busy flag and clears it after this, once it has checked that
// it is still there.
QCoro::Task<Outcome> awaitTrade(QCoro::Task<> request, Scope& scope, AfterTrade after);

}  // namespace ov
