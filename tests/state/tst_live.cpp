/*
 * Drives the state holders that read quotes, positions, account figures, pending orders, status
 * and alerts from a scripted server, and checks what they show. A typical test queues replies on a
 * route in the order they will be used, waits for the first load, then awaits refresh() or tick()
 * to take the next reply and compares the state, the request count or both. The fixture and the
 * sound counter are members shared by the tests and are set afresh before each one. Tests that
 * switch accounts save the second account before signing in. Time-dependent checks move the
 * fixture's clock by hand instead of waiting.
 */
#include <QTest>

#include "core/sounds.h"
#include "platform/lifecycle.h"
#include "platform/sound.h"
#include "state/alertbadge.h"
#include "statefixture.h"

using namespace ov;
using namespace ov::test;

namespace {

const QString kQuotes = t(QStringLiteral("/quotes"));
const QString kPositions = t(QStringLiteral("/positions"));
const QString kMe = t(QStringLiteral("/me"));
const QString kPending = t(QStringLiteral("/orders/pending"));
const QString kStatus = t(QStringLiteral("/status"));
const QString kAlerts = t(QStringLiteral("/alerts"));
const QString kSessions = t(QStringLiteral("/sessions"));

// The ask is 0.5 above the bid, so the mid price is bid + 0.25. The expected histories rely on
// this: a bid of 1.0 appears as 1.25.
Json quoteRow(int id, const char* symbol, double bid) {
    return Json{{"id", id}, {"symbol", symbol}, {"bid", bid}, {"ask", bid + 0.5}, {"digits", 5}};
}
// Uses the same 0.5 spread as quoteRow, for tests that feed QuotesN directly without a server.
Quote quote(qint64 id, double bid) {
    Quote q;
    q.id = id;
    q.symbol = QStringLiteral("X");
    q.bid = bid;
    q.ask = bid + 0.5;
    return q;
}
// Rows differ only by id, which is how the tests tell positions apart. They carry no currency, so
// the currency of a shown profit has to come from elsewhere, namely the account figures.
Json positions(std::initializer_list<const char*> ids) {
    Json rows = Json::array();
    for (const char* id : ids)
        rows.push_back(Json{{"id", id}, {"symbol", "EURUSD"}, {"profit", 150}});
    return Json{{"positions", rows}};
}
Json me(const char* currency) {
    return Json{{"login", "1"}, {"currency", currency}, {"balance", 100000}};
}
// Without a fired time the field is left out altogether rather than sent as null. Such an alert
// has not fired and must not count as unseen.
Json alert(const char* id, std::optional<qint64> firedMs) {
    Json a{{"id", id}, {"symbol", "EURUSD"}, {"price", 1.1}};
    if (firedMs) a["fired_at"] = *firedMs;
    return a;
}

// The close sound, counted by a sound platform that plays nothing.
struct Played {
    int closes = 0;
};
// Stands in for a real output. load() keeps just the file name, so that play() can tell the close
// sound from other sounds. The count goes to a Played held outside, which must outlive the output.
class CountingOutput : public SoundOutput {
public:
    explicit CountingOutput(Played& played) : m_played(played) {}
    QCoro::Task<void> load(QUrl source, std::chrono::milliseconds) override {
        m_name = source.fileName();
        co_return;
    }
    QCoro::Task<void> seekToStart(std::chrono::milliseconds) override { co_return; }
    void play() override {
        if (m_name == QLatin1String("close.wav")) ++m_played.closes;
    }

private:
    // A reference, because outputs are made by a factory and handed over to Sounds, where the test
    // could not read a member. init() assigns to the same Played object, so references to it stay
    // valid.
    Played& m_played;
    QString m_name;
};

// Reading the provider is also what starts its first fetch, so the route's replies must be queued
// before this is called. A load that fails without a value does not end the wait early: the result
// is then false after 5 seconds.
template <typename P>
bool hasData(Scope& scope, const P& provider) {
    return QTest::qWaitFor(
        [&] {
            // Both conditions matter, since a state that is still loading is not yet the result of
            // the expected reply.
            const auto state = scope.read(provider);
            return state.hasValue() && !state.isLoading();
        },
        5000);
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. Helpers such as ready() stay outside the slots section so that they are
// not run as tests.
class TestLive : public QObject {
    Q_OBJECT
private:
    StateFixture f;
    Played m_played;

    // Signed in to S:1 with periodic ticks paused; ticks are driven by the tests.
    bool ready() {
        // With the window marked inactive the timers send nothing, so the exact request counts and
        // the order of the queued replies depend only on the calls a test makes.
        if (!f.signedIn(account("S", "1"))) return false;
        f.scope->notifier(appActiveProvider).set(false);
        return true;
    }

private slots:
    // Qt Test calls this before each test and again before each data row, so no row sees the
    // sounds or requests of the one before.
    void init() {
        f.reset();
        m_played = Played{};
        // Sounds is static and outlasts a single test, so it is reset before the counting platform
        // is installed.
        Sounds::reset();
        Sounds::enabled = true;
        Sounds::setPlatform([this] { return std::make_unique<CountingOutput>(m_played); },
                            std::make_shared<DesktopAudioSession>());
        // Sounds runs on the real clock, so moving f.now in a test does not affect it.
        Sounds::setClock([] { return QDateTime::currentMSecsSinceEpoch(); });
    }

    // Each row feeds the bids in order and gives the direction expected after the last one. An
    // equal price keeps the direction of the last real move, and is 0 if there has been none.
    void decorate_data() {
        QTest::addColumn<QList<double>>("bids");
        QTest::addColumn<int>("direction");
        QTest::newRow("first quote") << QList<double>{1.0} << 0;
        QTest::newRow("rise") << QList<double>{1.0, 1.1} << 1;
        QTest::newRow("fall") << QList<double>{1.0, 0.9} << -1;
        QTest::newRow("equal keeps a rise") << QList<double>{1.0, 1.1, 1.1} << 1;
        QTest::newRow("equal keeps a fall") << QList<double>{1.0, 0.9, 0.9} << -1;
        QTest::newRow("equal after the first") << QList<double>{1.0, 1.0} << 0;
    }
    void decorate() {
        QFETCH(QList<double>, bids);
        QFETCH(int, direction);
        QuotesN quotes;
        Quote last;
        QList<double> mids;
        for (double bid : bids) {
            // The other instrument is fed between the bids on purpose. With one shared history,
            // the rise from 1.0 to 1.1 would be compared with 5.0 and come out as a fall.
            quotes.decorate(quote(2, 5.0));  // another instrument does not interfere
            last = quotes.decorate(quote(1, bid));
            mids << bid + 0.25;
        }
        QCOMPARE(last.tickDir, direction);
        QCOMPARE(last.spark, mids);
    }

    // The bids 1 to 61 give the mids 1.25 to 61.25. The 61st pushes out the oldest, so the history
    // starts at 2.25 and still holds 60 values.
    void midHistoryKeepsTheLast60() {
        QuotesN quotes;
        Quote last;
        for (int i = 1; i <= 61; ++i) last = quotes.decorate(quote(1, i));
        QCOMPARE(last.spark.size(), 60);
        QCOMPARE(last.spark.first(), 2.25);
        QCOMPARE(last.spark.last(), 61.25);
    }

    // The periods are in milliseconds. Other tests depend on them: the feed age test moves its
    // clock by 5000 for each status poll.
    void pollingPeriods() {
        QCOMPARE(QuotesN().every().count(), 1000);
        QCOMPARE(PositionsN().every().count(), 2000);
        QCOMPARE(MeN().every().count(), 2000);
        QCOMPARE(PendingN().every().count(), 5000);
        QCOMPARE(StatusN().every().count(), 5000);
    }

    void quotesArriveDecoratedInReplyOrder() {
        QVERIFY(ready());
        // Instrument 7 named B comes before 3 named A, so sorting by id or by symbol would both
        // break the expected order.
        f.server->on("GET", kQuotes)
            .json(200, Json::array({quoteRow(7, "B", 2.0), quoteRow(3, "A", 1.0)}))
            .json(200, Json::array({quoteRow(7, "B", 1.9), quoteRow(3, "A", 1.1)}));
        QVERIFY(hasData(*f.scope, quotesProvider));
        auto rows = f.scope->read(quotesProvider).value();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].symbol, QStringLiteral("B"));
        QCOMPARE(rows[0].tickDir, 0);
        QCOMPARE(rows[0].spark.size(), 1);
        awaitTask(f.scope->notifier(quotesProvider).refresh());
        rows = f.scope->read(quotesProvider).value();
        // B went from 2.0 to 1.9 and A from 1.0 to 1.1. The directions show that history is
        // matched by instrument across two replies.
        QCOMPARE(rows[0].tickDir, -1);
        QCOMPARE(rows[1].tickDir, 1);
        QCOMPARE(rows[1].spark, (QList<double>{1.25, 1.35}));
    }

    void ticksWaitForTheWindowButRefreshDoesNot() {
        QVERIFY(ready());
        f.server->on("GET", kQuotes).json(200, Json::array({quoteRow(1, "A", 1.0)}));
        QVERIFY(hasData(*f.scope, quotesProvider));  // the first fetch goes even when inactive
        QCOMPARE(f.server->count("GET", kQuotes), 1);
        // The count tells the two calls apart: an inactive tick() leaves it at 1, refresh() makes
        // it 2 although the window is inactive, and a tick() with the window active makes it 3.
        auto& quotes = f.scope->notifier(quotesProvider);
        awaitTask(quotes.tick());
        QCOMPARE(f.server->count("GET", kQuotes), 1);
        awaitTask(quotes.refresh());
        QCOMPARE(f.server->count("GET", kQuotes), 2);
        f.scope->notifier(appActiveProvider).set(true);
        awaitTask(quotes.tick());
        QCOMPARE(f.server->count("GET", kQuotes), 3);
    }

    void theTimerPollsWhileTheWindowIsInFront() {
        // Signs in directly instead of through ready(), which would pause the timer this test
        // needs. Quotes are polled every second, so a second request is due well within the 5
        // seconds.
        QVERIFY(f.signedIn(account("S", "1")));
        f.server->on("GET", kQuotes).json(200, Json::array({quoteRow(1, "A", 1.0)}));
        QVERIFY(hasData(*f.scope, quotesProvider));
        QTRY_VERIFY_WITH_TIMEOUT(f.server->count("GET", kQuotes) >= 2, 5000);
    }

    void aRefreshDuringARunningTickDoesNothing() {
        QVERIFY(ready());
        f.server->on("GET", kPositions)
            .json(200, positions({"p1"}))
            .json(200, positions({"p1"}))
            .delay(300);
        QVERIFY(hasData(*f.scope, positionsProvider));
        auto& notifier = f.scope->notifier(positionsProvider);
        // The task is kept, not awaited, so that it is still running when the second refresh is
        // made. The 300 ms delay on its reply holds it open.
        auto running = notifier.refresh();
        QVERIFY(notifier.ticking());
        // Waits until the server has the running request. A count of 2 at the end then means that
        // the second refresh sent nothing.
        QVERIFY(QTest::qWaitFor([&] { return f.server->count("GET", kPositions) == 2; }, 5000));
        awaitTask(notifier.refresh());
        awaitTask(std::move(running));
        QVERIFY(!notifier.ticking());
        QCOMPARE(f.server->count("GET", kPositions), 2);
    }

    void aFailedTickKeepsTheDataShown() {
        QVERIFY(ready());
        f.server->on("GET", kMe).json(200, me("EUR")).json(500, Json::object());
        QVERIFY(hasData(*f.scope, meProvider));
        awaitTask(f.scope->notifier(meProvider).refresh());
        const auto state = f.scope->read(meProvider);
        QVERIFY(!state.hasError());
        QCOMPARE(state.value().currency, QStringLiteral("EUR"));
        // The count shows that the failing request really went out, so the kept value is not
        // merely the result of a skipped poll.
        QCOMPARE(f.server->count("GET", kMe), 2);
    }

    // The counterpart of the test above: with no earlier value to keep, the failure itself becomes
    // the state, and the next good reply replaces it.
    void aHolderWithoutDataShowsTheFailureUntilATickSucceeds() {
        QVERIFY(ready());
        f.server->on("GET", kPending)
            .json(500, Json{{"detail", "Down."}})
            .json(200, Json{{"orders", Json::array()}});
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(pendingProvider).hasError(); }, 5000));
        QVERIFY(!f.scope->read(pendingProvider).hasValue());
        awaitTask(f.scope->notifier(pendingProvider).refresh());
        const auto state = f.scope->read(pendingProvider);
        QVERIFY(state.hasValue());
        // An empty list is still a value, distinct from having no data.
        QVERIFY(state.value().isEmpty());
    }

    void curIsUsdUntilTheFiguresArrive() {
        QVERIFY(ready());
        // The figures are held back for 200 ms so that the positions arrive first and have to be
        // shown before the account currency is known.
        f.server->on("GET", kMe).json(200, me("EUR")).delay(200);
        f.server->on("GET", kPositions).json(200, positions({"p1"}));
        QVERIFY(hasData(*f.scope, positionsProvider));
        auto& notifier = f.scope->notifier(positionsProvider);
        QCOMPARE(f.scope->read(positionsProvider).value()[0].profit.currency(),
                 QStringLiteral("USD"));
        QCOMPARE(notifier.cur(), QStringLiteral("USD"));
        QVERIFY(hasData(*f.scope, meProvider));
        QCOMPARE(notifier.cur(), QStringLiteral("EUR"));
        // Fetches the rows again now that cur() is EUR, so the profits compared next were built
        // with the known currency.
        awaitTask(notifier.refresh());
        QCOMPARE(f.scope->read(positionsProvider).value()[0].profit.currency(),
                 QStringLiteral("EUR"));
    }

    void aPositionClosedByTheServerPlaysOneSound() {
        f.save(account("S", "2"));
        QVERIFY(ready());
        // The first reply is the initial load and the next three go to the refreshes in the loop.
        // The closes after them are 0, 1 and 1: p4 opens, then p2 and p3 go together, then nothing
        // changes.
        f.server->on("GET", kPositions)
            .json(200, positions({"p1", "p2", "p3"}))
            .json(200, positions({"p1", "p2", "p3", "p4"}))  // opening plays nothing
            .json(200, positions({"p1", "p4"}))              // two gone: one sound
            .json(200, positions({"p1", "p4"}))
            .json(200, positions({}));  // the other account's
        QVERIFY(hasData(*f.scope, positionsProvider));
        auto& notifier = f.scope->notifier(positionsProvider);
        QList<int> closes;
        for (int i = 0; i < 3; ++i) {
            awaitTask(notifier.refresh());
            closes << m_played.closes;
        }
        QCOMPARE(closes, (QList<int>{0, 1, 1}));

        QVERIFY(awaitTask(f.controller().switchTo(account("S", "2"))));
        // Waits for the empty list itself, so the count is checked after the new account's reply
        // is in. p1 and p4 are missing from it because the account changed, not because they
        // closed, so the count stays at 1.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto state = f.scope->read(positionsProvider);
                return state.hasValue() && state.value().isEmpty();
            },
            5000));
        QCOMPARE(m_played.closes, 1);
    }

    // A reply requested for the previous account changes nothing, and the new account never
    // shows the previous account's rows.
    void aSwitchDropsTheOldAccountsRows() {
        f.save(account("S", "2"));
        QVERIFY(ready());
        // Each delay belongs to the reply before it. The old account's refresh answers after 400
        // ms and the new account's load after 700 ms, which leaves a gap in which a late old reply
        // would show.
        f.server->on("GET", kPositions)
            .json(200, positions({"a1"}))
            .json(200, positions({"a1", "a2"}))
            .delay(400)
            .json(200, positions({"b1"}))
            .delay(700);  // after the old reply
        QVERIFY(hasData(*f.scope, positionsProvider));
        auto old = f.scope->notifier(positionsProvider).refresh();
        QVERIFY(awaitTask(f.controller().switchTo(account("S", "2"))));
        const auto loading = f.scope->read(positionsProvider);
        QVERIFY(loading.isLoading());
        QVERIFY(!loading.hasValue());
        awaitTask(std::move(old));
        // The old refresh has finished and the new load is still waiting, so a value here could
        // only be the old account's rows.
        QVERIFY(!f.scope->read(positionsProvider).hasValue());
        QVERIFY(hasData(*f.scope, positionsProvider));
        const auto rows = f.scope->read(positionsProvider).value();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].id, QStringLiteral("b1"));
        // One initial load, one refresh for the old account and one load for the new one. The
        // disappearance of a1 is not a close, so no sound is counted.
        QCOMPARE(f.server->count("GET", kPositions), 3);
        QCOMPARE(m_played.closes, 0);
    }

    // Status ticks 5 s apart: a reply's age (>= 0) or a failure (-1); what the holder shows
    // after each (-1: no age, Offline).
    void theFeedAgeWhileStatusFails_data() {
        QTest::addColumn<QList<qint64>>("replies");
        QTest::addColumn<QList<qint64>>("shown");
        using L = QList<qint64>;
        QTest::newRow("one failure keeps the age") << L{800, -1, 300} << L{800, 800, 300};
        // The second failure comes 10 seconds after the good report, at two polls of 5 seconds, so
        // the age is 800 + 10000 = 10800. The first failure alone still shows 800.
        QTest::newRow("the second in a row grows it") << L{800, -1, -1} << L{800, 800, 10800};
        QTest::newRow("the third in a row is Offline")
            << L{800, -1, -1, -1, -1} << L{800, 800, 10800, -1, -1};
        QTest::newRow("a good report puts it back")
            << L{800, -1, -1, -1, 200, -1} << L{800, 800, 10800, -1, 200, 200};
        // Three failures in total, but no two in a row. Each good report starts the count again,
        // so the age stays at the last reported value and Offline is not reached.
        QTest::newRow("scattered failures never move it")
            << L{800, -1, 700, 600, -1, 500, -1, 400} << L{800, 800, 700, 600, 600, 500, 500, 400};
        QTest::newRow("growing from the last good report")
            << L{800, 300, -1, -1} << L{800, 300, 300, 10300};
    }
    void theFeedAgeWhileStatusFails() {
        QFETCH(QList<qint64>, replies);
        QFETCH(QList<qint64>, shown);
        QVERIFY(ready());
        ScriptRoute& route = f.server->on("GET", kStatus);
        for (qint64 age : replies) {
            if (age < 0)
                route.json(500, Json::object());
            else
                route.json(200, Json{{"feed_age_ms", age}});
        }
        // The first reply has to be a good one, since hasData() needs a value. It is already
        // recorded in ages, which is why the loop below starts at 1.
        QVERIFY(hasData(*f.scope, statusProvider));
        auto& status = f.scope->notifier(statusProvider);
        // The holder's value is itself optional: an empty one means Offline and is written as -1
        // to match the table.
        const auto now = [&] { return f.scope->read(statusProvider).value().value_or(-1); };
        QList<qint64> ages{now()};
        for (qsizetype i = 1; i < replies.size(); ++i) {
            // The clock must move before the poll, because the grown age is worked out from the
            // time passed. Without this the second failure would still show 800.
            f.now = f.now.addMSecs(5000);
            awaitTask(status.refresh());
            ages << now();
        }
        QCOMPARE(ages, shown);
    }

    // Polls of two holders in turn (q: quotes, m: account figures; upper case answered, lower
    // case no answer, e: quotes answered with an error) and whether the service then counts as
    // unreachable (x) or not (-).
    void unreachableFromTheSecondUnansweredPollInARow_data() {
        QTest::addColumn<QString>("polls");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one lost request") << "q"
                                          << "-";
        // Both polls fail, but each holder has failed just once. Failures are not added up across
        // holders, so a single blip is not taken for an outage.
        QTest::newRow("one blip that fails every holder") << "qm"
                                                          << "--";
        QTest::newRow("the second in a row") << "qq"
                                             << "-x";
        // An answer to one holder also ends the other's run: the figures' reply between the two
        // lost quote polls makes the second one count as the first again.
        QTest::newRow("an answer between") << "qMq"
                                           << "---";
        QTest::newRow("back at the next answer") << "qqmM"
                                                 << "-xx-";
        QTest::newRow("an error reply is an answer") << "qeq"
                                                     << "---";
    }
    void unreachableFromTheSecondUnansweredPollInARow() {
        QFETCH(QString, polls);
        QFETCH(QString, shown);
        QVERIFY(ready());
        const Json rows = Json::array({quoteRow(1, "EURUSD", 1.1)});
        // The first reply on each route serves the initial load. The replies for the polls are
        // queued behind it, in the order the loop below will ask for them.
        ScriptRoute& quotes = f.server->on("GET", kQuotes).json(200, rows);
        ScriptRoute& figures = f.server->on("GET", kMe).json(200, me("USD"));
        for (const QChar poll : polls) {
            ScriptRoute& route = poll.toLower() == QLatin1Char('m') ? figures : quotes;
            if (poll == QLatin1Char('e'))
                route.json(500, Json::object());
            else if (poll.isUpper())
                route.json(200, poll == QLatin1Char('M') ? me("USD") : rows);
            else
                route.drop().drop();  // the read is repeated once
        }
        // Both holders must be loaded before the first poll, or an initial load would use up a
        // reply meant for a poll.
        QVERIFY(hasData(*f.scope, quotesProvider));
        QVERIFY(hasData(*f.scope, meProvider));
        QVERIFY(!f.scope->read(linkProvider));
        QString seen;
        for (const QChar poll : polls) {
            if (poll.toLower() == QLatin1Char('m'))
                awaitTask(f.scope->notifier(meProvider).refresh());
            else
                awaitTask(f.scope->notifier(quotesProvider).refresh());
            seen += f.scope->read(linkProvider) ? QLatin1Char('x') : QLatin1Char('-');
        }
        QCOMPARE(seen, shown);
    }

    // Another account's last report does not count.
    void theFeedAgeIsPerAccount() {
        f.save(account("S", "2"));
        QVERIFY(ready());
        // The second account's first status poll fails. If the first account's report were carried
        // over, this would count as one failure after a good report and show 800 instead of an
        // error.
        f.server->on("GET", kStatus)
            .json(200, Json{{"feed_age_ms", 800}})
            .json(500, Json::object());
        QVERIFY(hasData(*f.scope, statusProvider));
        QVERIFY(awaitTask(f.controller().switchTo(account("S", "2"))));
        // hasData() would not do here, since it waits for a value and this load is expected to end
        // without one.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto state = f.scope->read(statusProvider);
                return !state.isLoading();
            },
            5000));
        QVERIFY(f.scope->read(statusProvider).hasError());
        QVERIFY(!f.scope->read(statusProvider).hasValue());
    }

    void quoteHistoryIsPerServer_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("mids");
        // On the same server the second account continues the history: 1.0 then 1.1 gives
        // direction 1 and two mids. On another server the same instrument id starts over with one
        // mid and direction 0.
        QTest::newRow("same server") << "S" << 1 << 2;
        QTest::newRow("another server") << "T" << 0 << 1;
    }
    void quoteHistoryIsPerServer() {
        QFETCH(QString, server);
        QFETCH(int, direction);
        QFETCH(int, mids);
        f.save(account(server, "2"));
        QVERIFY(ready());
        f.server->on("GET", kQuotes)
            .json(200, Json::array({quoteRow(1, "A", 1.0)}))
            .json(200, Json::array({quoteRow(1, "A", 1.1)}));
        Subscription shown = f.scope->listen(quotesProvider, [](const auto&) {});
        QVERIFY(hasData(*f.scope, quotesProvider));
        QVERIFY(awaitTask(f.controller().switchTo(account(server, "2"))));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The request count alone would be met before the reply is processed, and the
                // loading flag alone could be read before the new request is made.
                return f.server->count("GET", kQuotes) == 2 &&
                       !f.scope->read(quotesProvider).isLoading();
            },
            5000));
        const Quote q = f.scope->read(quotesProvider).value().first();
        QCOMPARE(q.tickDir, direction);
        QCOMPARE(q.spark.size(), mids);
    }

    void alertsAndDeviceSessionsLoadOncePerAccount() {
        f.save(account("S", "2"));
        QVERIFY(ready());
        // The second account's reply is delayed by 200 ms so that the state right after the switch
        // can be seen while it is still without a value.
        f.server->on("GET", kAlerts)
            .json(200, Json{{"alerts", Json::array({alert("a1", std::nullopt)})}})
            .json(200, Json{{"alerts", Json::array()}})
            .delay(200);
        // The session row is an empty object, which also checks the name shown when the server
        // gives no device.
        f.server->on("GET", kSessions).json(200, Json{{"sessions", Json::array({Json::object()})}});
        QVERIFY(hasData(*f.scope, alertsProvider));
        QVERIFY(hasData(*f.scope, sessionsListProvider));
        Subscription keep = f.scope->listen(alertsProvider, [](const auto&) {});
        Subscription keep2 = f.scope->listen(sessionsListProvider, [](const auto&) {});
        QCOMPARE(f.scope->read(alertsProvider).value().size(), 1);
        QCOMPARE(f.scope->read(sessionsListProvider).value()[0].device,
                 QStringLiteral("Unknown device"));
        QTest::qWait(50);  // time for a second load to go out, to show that none does
        QCOMPARE(f.server->count("GET", kAlerts), 1);

        QVERIFY(awaitTask(f.controller().switchTo(account("S", "2"))));
        turn();
        QVERIFY(!f.scope->read(alertsProvider).hasValue());  // not the other account's alerts
        QVERIFY(hasData(*f.scope, alertsProvider));
        QVERIFY(f.scope->read(alertsProvider).value().isEmpty());
        QCOMPARE(f.server->count("GET", kAlerts), 2);
        QCOMPARE(f.server->count("GET", kSessions), 2);
    }

    void settableValuesKeepWhatWasSet() {
        QVERIFY(ready());
        int heard = 0;
        Subscription s =
            f.scope->listen(chartSymbolProvider, [&](const std::optional<qint64>&) { ++heard; });
        QVERIFY(f.scope->notifier(chartSymbolProvider).set(5) == 5);
        // Setting the value it already has must not notify, so the listener has heard one change
        // and not two.
        f.scope->notifier(chartSymbolProvider).set(5);
        QCOMPARE(heard, 1);
        f.scope->notifier(tabProvider).set(3);
        f.server->on("POST", t(QStringLiteral("/logout"))).json(200, Json::object());
        awaitTask(f.controller().signOut());
        turn();
        // Confirms that the sign-out took effect. Only then do the checks below show that the tab
        // and the chart symbol survive it.
        QVERIFY(f.key().isEmpty());
        QCOMPARE(f.scope->read(tabProvider), 3);
        QVERIFY(f.scope->read(chartSymbolProvider) == 5);
        QVERIFY(!f.scope->read(preferenceSyncErrorProvider));
    }

    void appActiveFollowsTheLifecycle() {
        f.start();
        AppLifecycle life;
        // Set before connecting: the first check shows that followLifecycle() takes over the
        // current state and does not wait for the next change.
        life.setResumed(false);
        const auto connection = followLifecycle(*f.scope, life);
        QCOMPARE(f.scope->read(appActiveProvider), false);
        life.setResumed(true);
        QCOMPARE(f.scope->read(appActiveProvider), true);
        life.setResumed(false);
        QCOMPARE(f.scope->read(appActiveProvider), false);
        QObject::disconnect(connection);
    }

    void unseenAlertsCountFiredAfterTheLastLook() {
        QVERIFY(ready());
        // The fixture's clock stands still during this test, so markSeen() stores exactly this
        // moment and the alerts can be placed a millisecond either side of it.
        const qint64 tap = f.now.toMSecsSinceEpoch();
        f.server->on("GET", kAlerts)
            .json(200,
                  Json{{"alerts", Json::array({alert("a1", tap - 60000), alert("a2", tap - 1),
                                               alert("a3", tap - 5), alert("a4", std::nullopt)})}})
            .json(200, Json{{"alerts", Json::array({alert("a1", tap - 60000), alert("a5", tap),
                                                    alert("a6", tap + 1)})}});
        Subscription s = f.scope->listen(unseenAlertsProvider, [](int) {});
        // With nothing marked as seen, a1, a2 and a3 count however long ago they fired. a4 has not
        // fired and is left out.
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(unseenAlertsProvider) == 3; }, 5000));

        f.scope->notifier(alertSeenProvider).markSeen();
        QCOMPARE(f.scope->read(unseenAlertsProvider), 0);
        QCOMPARE(f.prefs->values.value(AlertSeen::kKey), tap);

        // Fired exactly at the tap: seen; one millisecond later: not.
        f.scope->invalidate(alertsProvider);
        QVERIFY(QTest::qWaitFor([&] { return f.server->count("GET", kAlerts) == 2; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(unseenAlertsProvider) == 1; }, 5000));

        // After a restart the stored moment is read back.
        f.server->on("GET", kAlerts)
            .json(200, Json{{"alerts", Json::array({alert("a1", tap - 1), alert("a6", tap + 1)})}});
        f.acceptLogins();
        f.start();
        QVERIFY(f.settle());
        Subscription s2 = f.scope->listen(unseenAlertsProvider, [](int) {});
        // If the stored moment were not read back, a1 would count as well and the result would be
        // 2.
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(unseenAlertsProvider) == 1; }, 5000));
        QCOMPARE(f.scope->read(alertSeenProvider)->toMSecsSinceEpoch(), tap);
    }

    void aTapRightAfterStartIsNotOverwrittenByTheStoredMoment() {
        f.prefs->values.insert(AlertSeen::kKey, 1000);
        f.start();
        // Moves the clock so that the tap's time differs from the start time as well as from the
        // stored 1000.
        f.now = f.now.addMSecs(123);
        f.scope->notifier(alertSeenProvider).markSeen();
        // Gives the stored moment a chance to arrive after the tap. Both the shown value and the
        // preference must still hold the tap's time.
        turn();
        QCOMPARE(f.scope->read(alertSeenProvider)->toMSecsSinceEpoch(), f.now.toMSecsSinceEpoch());
        QCOMPARE(f.prefs->values.value(AlertSeen::kKey), f.now.toMSecsSinceEpoch());
    }
};

// The test class is declared in a .cpp file, so the meta-object code generated for it has to be
// included here, after the class.
QTEST_MAIN(TestLive)
#include "tst_live.moc"
