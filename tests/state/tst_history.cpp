/*
 * Checks which days a period covers and when the trade history is loaded for it. The period holder
 * and the account figures both feed historyProvider: it waits for the figures to learn the
 * currency, then asks the server for the period's first and last day with the current UTC offset.
 * A change of period, currency or account, or an invalidation, starts another load. The tests
 * follow this by counting requests and reading the last query. They depend on the Berlin time
 * zone, which is set before the first test runs.
 */
#include <QTest>

#include <ctime>

#include "state/history.h"
#include "statefixture.h"

using namespace ov;
using namespace ov::test;

namespace {

const QString kHistory = t(QStringLiteral("/history"));
const QString kMe = t(QStringLiteral("/me"));

Json me(const char* currency) {
    return Json{{"login", "1"}, {"currency", currency}, {"balance", 100000}};
}
// The symbol serves as a marker, so a test can tell which of several scripted replies the page was
// built from.
Json historyReply(const char* symbol) {
    return Json{
        {"trades",
         Json::array({Json{{"symbol", symbol}, {"side", "buy"}, {"lots", 1.0}, {"profit", 1500}}})},
        {"summary", Json{{"net", 1500}}}};
}

// Data rows carry a name because the factory functions differ by period. A name that matches none
// of the tests here gives the 30-day period.
Period named(const QString& name, const QDate& today) {
    if (name == "today") return Period::today(today);
    if (name == "thisWeek") return Period::thisWeek(today);
    if (name == "lastWeek") return Period::lastWeek(today);
    if (name == "thisMonth") return Period::thisMonth(today);
    return Period::days(today);
}

}  // namespace

class TestHistory : public QObject {
    Q_OBJECT
private:
    StateFixture f;

    bool ready() {
        if (!f.signedIn(account("S", "1"))) return false;
        f.scope->notifier(appActiveProvider).set(false);
        return true;
    }
    QUrlQuery lastHistoryQuery() const {
        // Searches from the newest request backwards, since requests for other paths may have come
        // later. Without a history request the query is empty and the comparisons on it fail.
        for (auto it = f.server->requests().crbegin(); it != f.server->requests().crend(); ++it)
            if (it->path == kHistory) return it->queryItems();
        return {};
    }

private slots:
    void initTestCase() {
        // The expected offsets and the clock change row hold for this zone alone. tzset() makes
        // the C library read the variable again, and it has to happen before local times are
        // computed.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void init() { f.reset(); }

    void namedPeriods_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        const QDate monday(2024, 5, 6);
        QTest::newRow("today") << "today" << monday << "Today" << monday << monday;
        QTest::newRow("this week on a Monday")
            << "thisWeek" << monday << "This week" << monday << monday;
        // Weeks run from Monday to Sunday, so on Monday 6 May the last week is 29 April to 5 May.
        QTest::newRow("last week on a Monday")
            << "lastWeek" << monday << "Last week" << QDate(2024, 4, 29) << QDate(2024, 5, 5);
        QTest::newRow("this week on a Sunday")
            << "thisWeek" << QDate(2024, 5, 12) << "This week" << monday << QDate(2024, 5, 12);
        // 31 March 2024 has 23 hours in Berlin. Going back seven times 24 hours from midnight on 1
        // April would land at 23:00 on 24 March, so the start has to be computed in calendar days.
        QTest::newRow("last week across the clock change")
            << "lastWeek" << QDate(2024, 4, 3) << "Last week" << QDate(2024, 3, 25)
            << QDate(2024, 3, 31);
        QTest::newRow("this month on the 1st") << "thisMonth" << QDate(2024, 6, 1) << "This month"
                                               << QDate(2024, 6, 1) << QDate(2024, 6, 1);
        QTest::newRow("this month") << "thisMonth" << QDate(2024, 6, 20) << "This month"
                                    << QDate(2024, 6, 1) << QDate(2024, 6, 20);
        // Both ends count: 20 days from 10 to 29 February and 10 in March make 30.
        QTest::newRow("30 days over a leap day") << "days" << QDate(2024, 3, 10) << "30 days"
                                                 << QDate(2024, 2, 10) << QDate(2024, 3, 10);
    }
    void namedPeriods() {
        QFETCH(QString, name);
        QFETCH(QDate, today);
        QFETCH(QString, label);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        const Period p = named(name, today);
        QCOMPARE(p.label, label);
        QCOMPARE(p.start, QDateTime(first, QTime(0, 0)));
        // The end is the midnight that begins the last day, not the one that closes it, so a
        // period of one day has equal start and end.
        QCOMPARE(p.end, QDateTime(last, QTime(0, 0)));
        QVERIFY(!p.isCustom());
    }

    void customRangesCompareByTheirDays() {
        const Period one(QStringLiteral("Custom"), QDate(2024, 5, 1), QDate(2024, 5, 1));
        QVERIFY(one.isCustom());
        QCOMPARE(one.start.date(), one.end.date());
        // The label is the same as that of the first range, so the two can differ by their dates
        // alone.
        const Period two(QStringLiteral("Custom"), QDate(2024, 5, 2), QDate(2024, 5, 3));
        QVERIFY(!(one == two));
        QVERIFY(one == Period(QStringLiteral("Custom"), QDate(2024, 5, 1), QDate(2024, 5, 1)));

        f.start();
        QCOMPARE(f.scope->read(historyPeriodProvider), Period::thisWeek());
        int heard = 0;
        Subscription s = f.scope->listen(historyPeriodProvider, [&](const Period&) { ++heard; });
        auto& period = f.scope->notifier(historyPeriodProvider);
        period.set(one);
        period.set(two);  // a second custom range is a change
        // Setting an equal period is not a change and is not announced, which is why three calls
        // are heard twice.
        period.set(two);
        QCOMPARE(heard, 2);
    }

    // Amounts are read in the account's currency: the history waits for the account figures.
    void theHistoryIsAskedForInTheAccountCurrency() {
        QVERIFY(ready());
        f.now = QDateTime(QDate(2024, 3, 10), QTime(12, 0));  // winter time: UTC+1
        // The delay opens a gap in which the figures have been asked for but not answered; the
        // check that no history request has gone out yet needs that gap.
        f.server->on("GET", kMe).json(200, me("JPY")).delay(300);
        f.server->on("GET", kHistory).json(200, historyReply("EURUSD"));
        f.scope->notifier(historyPeriodProvider)
            .set(Period(QStringLiteral("Custom"), QDate(2024, 3, 1), QDate(2024, 3, 31)));
        // The subscription keeps the history in use for the whole test. The later waits on request
        // counts read nothing from it themselves.
        Subscription s = f.scope->listen(historyProvider, [](const auto&) {});
        QVERIFY(f.scope->read(historyProvider).isLoading());
        QVERIFY(QTest::qWaitFor([&] { return f.server->count("GET", kMe) == 1; }, 5000));
        QCOMPARE(f.server->count("GET", kHistory), 0);
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(historyProvider).hasValue(); }, 5000));
        QCOMPARE(f.server->count("GET", kHistory), 1);
        const HistoryPage page = f.scope->read(historyProvider).value();
        QCOMPARE(page.currency(), QStringLiteral("JPY"));
        QCOMPARE(page.deals().first().profit.currency(), QStringLiteral("JPY"));
        const QUrlQuery query = lastHistoryQuery();
        QCOMPARE(query.queryItemValue("start"), QStringLiteral("2024-03-01"));
        QCOMPARE(query.queryItemValue("end"), QStringLiteral("2024-03-31"));
        // The range ends on the day the clocks change, yet a single offset is sent: that of f.now,
        // 60 minutes on 10 March.
        QCOMPARE(query.queryItemValue("tz_minutes"), QStringLiteral("60"));

        // A new period loads again, with the offset of this moment.
        f.now = QDateTime(QDate(2024, 7, 1), QTime(12, 0));
        f.scope->notifier(historyPeriodProvider).set(Period::today(QDate(2024, 7, 1)));
        QVERIFY(QTest::qWaitFor([&] { return f.server->count("GET", kHistory) == 2; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !f.scope->read(historyProvider).isLoading(); }, 5000));
        QCOMPARE(lastHistoryQuery().queryItemValue("start"), QStringLiteral("2024-07-01"));
        QCOMPARE(lastHistoryQuery().queryItemValue("tz_minutes"), QStringLiteral("120"));
        QCOMPARE(f.server->count("GET", kMe), 1);  // the figures are not asked for again

        // Invalidated (after a trade): loads again and shows the page meanwhile.
        f.scope->invalidate(historyProvider);
        // Gives the invalidated holder a turn to begin its reload. The reply is not waited for, so
        // the state read next is still refreshing.
        turn();
        QVERIFY(f.scope->read(historyProvider).isRefreshing());
        QVERIFY(QTest::qWaitFor([&] { return f.server->count("GET", kHistory) == 3; }, 5000));
    }

    void withoutTheFiguresTheHistoryIsInUsd() {
        QVERIFY(ready());
        f.server->on("GET", kMe).json(500, Json{{"detail", "Down."}});
        f.server->on("GET", kHistory).json(200, historyReply("EURUSD"));
        Subscription s = f.scope->listen(historyProvider, [](const auto&) {});
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(historyProvider).hasValue(); }, 5000));
        QCOMPARE(f.scope->read(historyProvider).value().currency(), QStringLiteral("USD"));

        // When the figures arrive in another currency, the history is read again in it.
        f.server->on("GET", kMe).json(200, me("EUR"));
        // The scripted reply is replaced first, so this refresh succeeds where the first load of
        // the figures failed.
        awaitTask(f.scope->notifier(meProvider).refresh());
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto state = f.scope->read(historyProvider);
                // Waiting for a value alone would not do, since the page in USD may still be the
                // one shown; the currency tells the new page from the old.
                return state.hasValue() && state.value().currency() == QLatin1String("EUR");
            },
            5000));
        QCOMPARE(f.server->count("GET", kHistory), 2);
    }

    void anotherAccountStartsWithoutTheOldHistory() {
        f.save(account("S", "2"));
        QVERIFY(ready());
        f.server->on("GET", kMe).json(200, me("USD"));
        // Replies are used in the order given, OLD for the first account and NEW for the second.
        // The 300 ms leave time to look at the state between the two.
        f.server->on("GET", kHistory)
            .json(200, historyReply("OLD"))
            .json(200, historyReply("NEW"))
            .delay(300);
        Subscription s = f.scope->listen(historyProvider, [](const auto&) {});
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(historyProvider).hasValue(); }, 5000));
        QVERIFY(awaitTask(f.controller().switchTo(account("S", "2"))));
        turn();
        const auto state = f.scope->read(historyProvider);
        QVERIFY(state.isLoading());
        // A reload within one account keeps its page, but after a switch there must be no value,
        // or the old account's trades would be shown under the new one.
        QVERIFY(!state.hasValue());
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(historyProvider).hasValue(); }, 5000));
        QCOMPARE(f.scope->read(historyProvider).value().deals().first().symbol,
                 QStringLiteral("NEW"));
        QCOMPARE(lastHistoryQuery().queryItemValue("start"),
                 dateKey(Period::thisWeek().start.date()));
    }

    void aFailedLoadIsShownUntilTheNextChange() {
        QVERIFY(ready());
        f.server->on("GET", kMe).json(200, me("USD"));
        // A good reply waits behind the failed one, so a retry would both raise the count and
        // replace the error.
        f.server->on("GET", kHistory)
            .json(500, Json{{"detail", "History is down."}})
            .json(200, historyReply("EURUSD"));
        Subscription s = f.scope->listen(historyProvider, [](const auto&) {});
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(historyProvider).hasError(); }, 5000));
        QTest::qWait(20);  // time for a retry to go out, to show that none does
        QCOMPARE(f.server->count("GET", kHistory), 1);  // no retry of its own
        // The holder starts with this week, so the 30-day period is a real change and causes the
        // next load.
        f.scope->notifier(historyPeriodProvider).set(Period::days());
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(historyProvider).hasValue(); }, 5000));
        QVERIFY(!f.scope->read(historyProvider).hasError());
    }
};

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
