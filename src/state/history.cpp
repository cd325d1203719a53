#include "state/history.h"

#include <coroutine>
#include <memory>
#include <utility>

namespace ov {

namespace {

QDateTime midnight(const QDate& day) {
    return QDateTime(day, QTime(0, 0));
}

// The currency to read the history in: the account's, "USD" when its figures failed, nothing
// while they are still on their way.
std::optional<QString> historyCurrency(const Async<Me>& me) {
    if (me.hasValue()) return me.value().currency;
    if (me.hasError()) return QStringLiteral("USD");
    return std::nullopt;
}

// Parks a build until its holder builds again (or goes away).
struct Wake {
    std::coroutine_handle<> waiting;
    bool done = false;
    void release() {
        done = true;
        if (waiting) std::exchange(waiting, {}).resume();
    }
};
struct WakeWait {
    std::shared_ptr<Wake> wake;
    bool await_ready() const noexcept { return wake->done; }
    void await_suspend(std::coroutine_handle<> h) { wake->waiting = h; }
    void await_resume() const noexcept {}
};

}  // namespace

Period::Period(QString label, const QDate& firstDay, const QDate& lastDay)
    : label(std::move(label)), start(midnight(firstDay)), end(midnight(lastDay)) {}

QDate Period::currentDay() {
    return QDate::currentDate();
}

Period Period::today(const QDate& day) {
    return Period(QStringLiteral("Today"), day, day);
}

Period Period::thisWeek(const QDate& today) {
    return Period(QStringLiteral("This week"), today.addDays(-(today.dayOfWeek() - 1)), today);
}

Period Period::lastWeek(const QDate& today) {
    const QDate monday = today.addDays(-(today.dayOfWeek() + 6));
    return Period(QStringLiteral("Last week"), monday, monday.addDays(6));
}

Period Period::thisMonth(const QDate& today) {
    return Period(QStringLiteral("This month"), QDate(today.year(), today.month(), 1), today);
}

Period Period::days(const QDate& today) {
    return Period(QStringLiteral("30 days"), today.addDays(-29), today);
}

QCoro::Task<HistoryPage> HistoryN::build(Ref ref) {
    watchAccount(ref);
    const Period period = ref.watch(historyPeriodProvider);
    const std::optional<QString> currency = ref.watch(select(meProvider, &historyCurrency));
    if (!currency) {
        // Their arrival rebuilds this holder, which ends this build; its result is dropped.
        auto wake = std::make_shared<Wake>();
        ref.onCleanup([wake] { wake->release(); });
        WakeWait wait{wake};
        co_await wait;
        co_return HistoryPage();
    }
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    const int tzMinutes = ref.read(clockProvider)().offsetFromUtc() / 60;
    co_return co_await repo->history(period.start, period.end, *currency, tzMinutes);
}

}  // namespace ov
