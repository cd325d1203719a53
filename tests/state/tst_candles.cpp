/*
 * Drives the candle and slippage providers against a fake server, from the request that goes out
 * to the state a reader sees. Each test first scripts the server's replies, then signs in, and
 * only then reads or listens to a provider. One-off reads are polled until they stop loading,
 * while the refresh tests hold a subscription and collect what it reports.
 */
#include <QTest>

#include "data/timeframe.h"
#include "prefsfixture.h"
#include "state/candles.h"

using namespace ov;
using namespace ov::test;

namespace {

const QString kBars = t(QStringLiteral("/candles/7"));

// Bars every `minutes` from 2024-05-06 10:00 UTC: open i, high i + 2, low i - 1, close i + 1.
Json bars(int count, int minutes, double from = 100) {
    // The start lies on a 10-minute and a 2-hour boundary and on a Monday, which the bucket counts
    // in the tests rely on.
    const qint64 start = QDateTime(QDate(2024, 5, 6), QTime(10, 0), Qt::UTC).toSecsSinceEpoch();
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        const double o = from + i;
        // For i = 1 the row has open 101, high 103, low 100, close 102 and volume 10.
        rows.push_back(Json::array({start + qint64(i) * minutes * 60, o, o + 2, o - 1, o + 1, 10}));
    }
    return Json{{"candles", rows}};
}

using Bars = QList<Candle>;

}  // namespace

class TestCandles : public QObject {
    Q_OBJECT
private:
    StateFixture f;
    QTemporaryDir m_cookies;
    const SavedAccount m_a = account(QStringLiteral("S"), QStringLiteral("1"));

    Async<Bars> state(const QString& tf) { return f.scope->read(candlesProvider(7, tf)); }
    // Settled means no longer loading, with a value or an error, so callers still check which. It
    // returns false after 10 seconds.
    bool settled(const QString& tf) {
        return QTest::qWaitFor([&] { return !state(tf).isLoading(); }, 10000);
    }

private slots:
    void init() { f.reset(); }

    // Shown counts follow from the bar times. Three M5 bars at 10:00, 10:05 and 10:10 fill two M10
    // buckets, four H1 bars from 10:00 to 13:00 fill two H2 buckets, and Monday to Wednesday fall
    // in one week.
    void servedBaseAndAggregation_data() {
        QTest::addColumn<QString>("tf");
        QTest::addColumn<QString>("base");
        QTest::addColumn<int>("minutes");  // of the served bars
        QTest::addColumn<int>("served");
        QTest::addColumn<int>("shown");
        QTest::newRow("served timeframe as it is") << "M5"
                                                   << "M5" << 5 << 3 << 3;
        QTest::newRow("M10 from M5") << "M10"
                                     << "M5" << 5 << 3 << 2;
        QTest::newRow("H2 from H1") << "H2"
                                    << "H1" << 60 << 4 << 2;
        QTest::newRow("W1 from D1") << "W1"
                                    << "D1" << 1440 << 3 << 1;
    }
    void servedBaseAndAggregation() {
        QFETCH(QString, tf);
        QFETCH(QString, base);
        QFETCH(int, minutes);
        QFETCH(int, served);
        QFETCH(int, shown);
        f.server->on("GET", kBars).json(200, bars(served, minutes));
        QVERIFY(f.signedIn(m_a));
        state(tf);
        QVERIFY(settled(tf));
        const Async<Bars> s = state(tf);
        QVERIFY(s.hasValue());
        QCOMPARE(s.value().size(), shown);

        // The state was read repeatedly while waiting, yet only one request may go out, and it
        // must ask for the base timeframe instead of the one shown.
        QCOMPARE(f.server->count("GET", kBars), 1);
        const RecordedRequest& request = f.server->requests().last();
        QCOMPARE(request.queryItems().queryItemValue(QStringLiteral("timeframe")), base);

        // The first shown bar: the first served bar's open, the extremes of its bucket and the
        // close of the last served bar in it.
        QList<Candle> input;
        const Json reply = bars(served, minutes);
        for (const Json& row : reply["candles"]) input.append(Candle::fromWire(row));
        const QList<Candle> expected = tf == base ? input : aggregate(input, tf);
        QCOMPARE(s.value(), expected);
        // The list above was built with aggregate() itself, so these fixed numbers check the
        // arithmetic independently. The first bucket joins bars 0 and 1: open 100, close 101 + 1,
        // high 101 + 2, volume 10 + 10.
        if (tf == QLatin1String("M10")) {
            QCOMPARE(s.value()[0].open, 100.0);
            QCOMPARE(s.value()[0].close, 102.0);
            QCOMPARE(s.value()[0].high, 103.0);
            QCOMPARE(s.value()[0].volume, std::optional<double>(20));
        }
    }

    void failedRequestIsTheFailure() {
        f.server->on("GET", kBars).json(500, Json{{"detail", "no bars"}});
        QVERIFY(f.signedIn(m_a));
        state(QStringLiteral("M15"));
        QVERIFY(settled(QStringLiteral("M15")));
        QVERIFY(state(QStringLiteral("M15")).hasError());
    }

    // A service that never answers ends in the failure even when the refresh interval is
    // shorter than the request's time-out: the refresh counts from the end of a fetch.
    void hungServiceEndsInTheFailure() {
        shortTimeouts(f, m_cookies, std::chrono::milliseconds(200));
        f.server->on("GET", kBars).stall();
        QVERIFY(signedInWith(
            f, m_a, {candlesRefreshProvider.overrideWithValue(std::chrono::milliseconds(50))}));
        bool failed = false;
        // The flag latches, because a refresh can put the state back to loading before the wait
        // looks at it. The subscription must stay in scope for the member to remain watched.
        Subscription watching = f.scope->listen(
            candlesProvider(7, QStringLiteral("M15")),
            [&](const Async<Bars>& s) { failed = failed || (s.hasError() && !s.isLoading()); });
        QVERIFY(QTest::qWaitFor([&] { return failed; }, 10000));
    }

    // Each fetch ends before the next begins, and a watched member is fetched again.
    void watchedMemberIsFetchedAgain() {
        // Each reply takes 150 ms against a refresh interval of 50 ms, so the interval is shorter
        // than a fetch. The different bar counts tell the first reply from the second.
        f.server->on("GET", kBars)
            .json(200, bars(2, 15))
            .delay(150)
            .json(200, bars(3, 15))
            .delay(150);
        QVERIFY(signedInWith(
            f, m_a, {candlesRefreshProvider.overrideWithValue(std::chrono::milliseconds(50))}));
        QList<int> sizes;
        Subscription watching =
            f.scope->listen(candlesProvider(7, QStringLiteral("M15")), [&](const Async<Bars>& s) {
                // States still loading are skipped, so a value carried through a refetch is not
                // recorded as a new result.
                if (s.hasValue() && !s.isLoading()) sizes.append(int(s.value().size()));
            });
        QVERIFY(QTest::qWaitFor([&] { return sizes.contains(3); }, 10000));
        QCOMPARE(sizes.first(), 2);
    }

    void anotherAccountFetchesAgain() {
        f.server->on("GET", kBars).json(200, bars(2, 15));
        QVERIFY(f.signedIn(m_a));
        state(QStringLiteral("M15"));
        QVERIFY(settled(QStringLiteral("M15")));
        // The second account differs only in its login, and asks for the same instrument and
        // timeframe. Bars fetched for the first must not be reused, hence two requests in total.
        QVERIFY(
            awaitTask(f.controller().switchTo(account(QStringLiteral("S"), QStringLiteral("2")))));
        state(QStringLiteral("M15"));
        QVERIFY(settled(QStringLiteral("M15")));
        QCOMPARE(f.server->count("GET", kBars), 2);
    }

    // Both rows send the same body with 3 points. The 500 row must therefore ignore the body and
    // still end in a value, a rule of 0 points, and not in an error.
    void slippage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("points");
        QTest::newRow("the instrument's rule") << 200 << 3.0;
        QTest::newRow("a failure is the zero rule") << 500 << 0.0;
    }
    void slippage() {
        QFETCH(int, status);
        QFETCH(double, points);
        f.server->on("GET", t(QStringLiteral("/slippage/7")))
            .json(status, Json{{"points", 3}, {"mode", "symmetric"}});
        QVERIFY(f.signedIn(m_a));
        f.scope->read(slippageProvider(7));
        QVERIFY(QTest::qWaitFor([&] { return !f.scope->read(slippageProvider(7)).isLoading(); },
                                10000));
        const Async<SlippageRule> s = f.scope->read(slippageProvider(7));
        QVERIFY(s.hasValue());
        QCOMPARE(s.value().points, points);
    }
};

QTEST_MAIN(TestCandles)
#include "tst_candles.moc"
