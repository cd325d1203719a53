#pragma once

// The terminal's shared live state: settable values, the five polling holders and the holders
// that fetch once per sign-in. Every holder that talks to the service watches the session key.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "data/account.h"
#include "data/quote.h"
#include "data/repo.h"
#include "reactive/reactive.h"
#include "state/session.h"

namespace ov {

class AppLifecycle;

// "Now", as a holder so that tests can fix it.
using Clock = std::function<QDateTime()>;
inline const Provider<Clock> clockProvider{
    "clockProvider", [](Ref) -> Clock { return [] { return QDateTime::currentDateTime(); }; }};

// One settable value: built once with its initial value, then whatever was last set.
// Watchers hear of a new value only when it differs.
template <typename T>
class ValueN : public Notifier<T> {
public:
    explicit ValueN(T initial) : m_initial(std::move(initial)) {}

    T set(T value) {
        this->setState(value);
        return value;
    }

protected:
    T build(Ref) override { return m_initial; }

private:
    T m_initial;
};

// The selected main tab.
inline const NotifierProvider<ValueN<int>> tabProvider{
    "tabProvider", [] { return std::make_shared<ValueN<int>>(0); }};
// Whether the window is in front for polling; see followLifecycle.
inline const NotifierProvider<ValueN<bool>> appActiveProvider{
    "appActiveProvider", [] { return std::make_shared<ValueN<bool>>(true); }};
// The instrument the chart shows.
inline const NotifierProvider<ValueN<std::optional<qint64>>> chartSymbolProvider{
    "chartSymbolProvider",
    [] { return std::make_shared<ValueN<std::optional<qint64>>>(std::nullopt); }};
// The last failed preference upload's notice.
inline const NotifierProvider<ValueN<std::optional<QString>>> preferenceSyncErrorProvider{
    "preferenceSyncErrorProvider",
    [] { return std::make_shared<ValueN<std::optional<QString>>>(std::nullopt); }};

// Sets appActiveProvider from the lifecycle now and on every change, until disconnected.
QMetaObject::Connection followLifecycle(Scope& scope, AppLifecycle& lifecycle);

// An asynchronous holder of one account's data. A build after the session key changed starts
// without the previous build's value, so a new account never shows the old account's figures.
template <typename T>
class AccountBound : public AsyncNotifier<T> {
protected:
    // Watches the session key; call first in build.
    std::optional<QString> watchAccount(const Ref& ref) {
        std::optional<QString> key = ref.watch(sessionKeyProvider);
        if (m_builtFor && *m_builtFor != key) {
            // Quietly: the container announces this build's loading state itself.
            if (auto n = this->node())
                static_cast<detail::StateNode<Async<T>>&>(*n).value.emplace();
        }
        m_builtFor = key;
        return key;
    }

private:
    std::optional<std::optional<QString>> m_builtFor;
};

// Whether the service can be reached: unreachable once one polling holder has had no answer
// (no connection, no reply in time) twice in a row with no poll answered between, so that one
// lost request, or one blip that fails every holder at once, changes nothing; reachable again
// at the next answered poll. An error reply is an answer. Each account starts reachable.
class LinkN : public Notifier<bool> {
public:
    bool offline() const { return state(); }
    // The outcome of one poll request of `holder`.
    void report(const void* holder, bool answered);

protected:
    bool build(Ref ref) override;

private:
    QHash<const void*, int> m_unansweredInRow;  // per holder, since the last answered poll
};
inline const NotifierProvider<LinkN> linkProvider{"linkProvider"};

// A polling holder: fetches once per build, at once, and then every `every()`. A tick is
// skipped while the previous one runs, and (unless forced) while the window is not in front.
// A failed tick keeps the data shown; a reply that arrives after the session key changed, or
// after the holder was rebuilt, is dropped.
template <typename T>
class Poll : public AccountBound<T> {
public:
    virtual std::chrono::milliseconds every() const = 0;
    // An immediate tick, also while the window is not in front; nothing while a tick runs.
    QCoro::Task<> refresh() { return tick(true); }
    // One tick, as the timer runs it.
    QCoro::Task<> tick(bool force = false);
    bool ticking() const { return m_busy; }
    // Whether its timer runs: from a build for a signed-in account until the session ends.
    bool polling() const { return m_timer && m_timer->isActive(); }
    // The account currency, "USD" while the account figures have not arrived.
    QString cur() const;
    // When the value shown last came from the service; nothing before this account's first.
    std::optional<QDateTime> updatedAt() const { return m_updatedAt; }

protected:
    virtual QCoro::Task<T> fetch(std::shared_ptr<Repo> repo) = 0;
    QCoro::Task<T> build(Ref ref) override;
    // Whether this holder's outcomes count for linkProvider; one that tells it itself says no.
    virtual bool reportsLink() const { return true; }

private:
    // A fetch of the current build for the account it was sent for ended, failed or not.
    void fetched(const Ref& ref, const std::exception_ptr& failure);

    bool m_busy = false;
    std::unique_ptr<QTimer> m_timer;  // of the current build
    std::optional<QDateTime> m_updatedAt;
    std::optional<QString> m_updatedFor;  // the account of m_updatedAt
};

// The account's instruments, every second, each with its tick direction and recent mids.
class QuotesN : public Poll<QList<Quote>> {
public:
    static constexpr int kMids = 60;

    std::chrono::milliseconds every() const override { return std::chrono::seconds(1); }
    // The quote with its direction against the last one of the instrument and the recent mid
    // prices (at most kMids, oldest first); remembers it as the instrument's last quote.
    Quote decorate(const Quote& quote);

protected:
    QCoro::Task<QList<Quote>> fetch(std::shared_ptr<Repo> repo) override;

private:
    QHash<qint64, Quote> m_last;
    QHash<qint64, QList<double>> m_mids;
    std::optional<QString> m_server;  // whose instruments the two maps hold
};

// The open positions, every 2 seconds; a position the server closed plays the close sound.
class PositionsN : public Poll<QList<Position>> {
public:
    std::chrono::milliseconds every() const override { return std::chrono::seconds(2); }

protected:
    QCoro::Task<QList<Position>> fetch(std::shared_ptr<Repo> repo) override;

private:
    std::optional<QSet<QString>> m_ids;  // of the last fetch
    std::optional<QString> m_idsKey;     // the session key of that fetch
};

// The account figures, every 2 seconds.
class MeN : public Poll<Me> {
public:
    std::chrono::milliseconds every() const override { return std::chrono::seconds(2); }

protected:
    QCoro::Task<Me> fetch(std::shared_ptr<Repo> repo) override;
};

// The pending orders, every 5 seconds.
class PendingN : public Poll<QList<PendingOrder>> {
public:
    std::chrono::milliseconds every() const override { return std::chrono::seconds(5); }

protected:
    QCoro::Task<QList<PendingOrder>> fetch(std::shared_ptr<Repo> repo) override;
};

// The age of the price feed in milliseconds, every 5 seconds. One failed status request keeps
// what is shown. At the second failure in a row the age shown grows from the last good report
// (its age plus the time since), so the screens turn Delayed; from the third the age is not known
// (Offline). A good report puts the age back.
class StatusN : public Poll<std::optional<qint64>> {
public:
    std::chrono::milliseconds every() const override { return std::chrono::seconds(5); }

protected:
    QCoro::Task<std::optional<qint64>> fetch(std::shared_ptr<Repo> repo) override;
    bool reportsLink() const override { return false; }

private:
    struct Report {
        qint64 ageMs;
        QDateTime at;
        std::optional<QString> key;
        int failedInRow = 0;  // status requests failed since
    };
    std::optional<Report> m_last;  // the last successful report with an age
};

inline const AsyncNotifierProvider<QuotesN> quotesProvider{"quotesProvider"};
inline const AsyncNotifierProvider<PositionsN> positionsProvider{"positionsProvider"};
inline const AsyncNotifierProvider<MeN> meProvider{"meProvider"};
inline const AsyncNotifierProvider<PendingN> pendingProvider{"pendingProvider"};
inline const AsyncNotifierProvider<StatusN> statusProvider{"statusProvider"};

// Fetched once per sign-in (and when a screen invalidates them).
class AlertsN : public AccountBound<QList<PriceAlert>> {
public:
    // Fetches them again, keeping the list shown until the new one arrives.
    void recheck() { ref().invalidateSelf(); }

protected:
    QCoro::Task<QList<PriceAlert>> build(Ref ref) override;
};
class SessionsListN : public AccountBound<QList<SessionInfo>> {
protected:
    QCoro::Task<QList<SessionInfo>> build(Ref ref) override;
};

inline const AsyncNotifierProvider<AlertsN> alertsProvider{"alertsProvider"};
inline const AsyncNotifierProvider<SessionsListN> sessionsListProvider{"sessionsListProvider"};

extern template class Poll<QList<Quote>>;
extern template class Poll<QList<Position>>;
extern template class Poll<Me>;
extern template class Poll<QList<PendingOrder>>;
extern template class Poll<std::optional<qint64>>;

}  // namespace ov
