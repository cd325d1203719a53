// The state file, and the simulated market: seeded walk, bars of every timeframe, feed age.

#include "lsclient.h"
#include "market.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

using namespace ov::ls;
using namespace ov::ls::test;

namespace {

// Gives back an empty array when the file can't be opened, so a missing file and an empty one look
// the same here. Callers compare with non-empty content or check the size, which turns a missing
// file into a failed test.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY returns from this helper but not from the test that called it: the failure is
// recorded and the test goes on. The QFile closes as it leaves scope, so the bytes are on disk
// before the caller starts a service on the path.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// Qt Test runs the private slots one by one and calls a slot ending in _data first to fill the
// rows its partner reads with QFETCH. Tests that touch files make their own temporary directory,
// and those that need a service start their own Rig, so nothing carries over from one test to the
// next.
class TestState : public QObject {
    Q_OBJECT

private slots:
    void stateSurvivesARestart();
    void stateFileReplacesTheBuiltInAccounts();
    void damagedStateFileIsLeftAlone_data();
    void damagedStateFileIsLeftAlone();
    void unreadableRecordsAreSkipped();
    void theSeedFixesTheWalk();
    void barsComeFromOneWalk_data();
    void barsComeFromOneWalk();
    void sessionRangeAndDailyChange();
    void feedAgeAndPause();
    void requestLogBesideTheStateFile_data();
    void requestLogBesideTheStateFile();
    void requestLogGoesToItsFile();
};

// Runs two services in turn on the same state path. The first is filled over HTTP and writes the
// file as it ends; the second has to load it and answer the same questions with the same data.
void TestState::stateSurvivesARestart() {
    QTemporaryDir dir;
    ServiceConfig config = testConfig();
    config.statePath = dir.filePath(QStringLiteral("state.json"));
    // Declared outside the block because the login and password are needed again after the first
    // service is gone.
    Json demo;
    {
        Rig rig(config);
        QVERIFY2(rig.started, qPrintable(rig.error));
        Client& c = *rig.client;
        demo = c.post(Client::t("/demo/open"), Json{{"deposit", 500000}, {"leverage", 200}}).json();
        QCOMPARE(c.login("orvane-demo", str(demo["login"]), str(demo["password"])).status, 200);
        // The stop at 0.9 lies far below the EURUSD price, so the position stays open while its
        // level gives the second service something to show.
        QCOMPARE(c.post(Client::t("/orders"),
                        Json{{"instrument_id", 1}, {"side", "buy"}, {"lots", 0.1}, {"sl", 0.9}})
                     .status,
                 200);
        // This second position is opened just to be closed: it leaves one deal in the history,
        // while the EURUSD buy stays as the one open position.
        const QString closing =
            str(c.post(Client::t("/orders"),
                       Json{{"instrument_id", 2}, {"side", "sell"}, {"lots", 0.2}})
                    .json()["position"]["id"]);
        QCOMPARE(c.post(Client::t("/positions/") + closing + "/close").status, 200);
        QCOMPARE(c.patch(Client::t("/preferences"), Json{{"mobile", {{"favourites", {"EURUSD"}}}}})
                     .status,
                 200);
        QCOMPARE(
            c.patch(Client::t("/limits"), Json{{"enabled", true}, {"max_positions", 3}}).status,
            200);
        QCOMPARE(c.post(Client::t("/alerts"),
                        Json{{"instrument_id", 1}, {"condition", "above"}, {"price", 2.0}})
                     .status,
                 200);
        QCOMPARE(c.post(Client::j("/register"), Json{{"first_name", "A"},
                                                     {"last_name", "B"},
                                                     {"email", "a@b.org"},
                                                     {"password", "journal-pass"}})
                     .status,
                 200);
        QCOMPARE(c.post(Client::j("/days/2024-03-04"),
                        Json{{"plan", "p"}, {"review", "r"}, {"mood", nullptr}})
                     .status,
                 200);
    }  // written when the service ends

    const QByteArray saved = readAll(config.statePath);
    QVERIFY(!saved.isEmpty());
    // Passwords may reach the file only as hashes. Both kinds are looked for, the generated one of
    // the trading account and the one chosen for the journal, and the hash prefix shows that
    // something was stored in their place.
    QVERIFY(!saved.contains(QByteArray::fromStdString(demo["password"].get<std::string>())));
    QVERIFY(!saved.contains("journal-pass"));
    QVERIFY(saved.contains("pbkdf2-sha256$"));
    // On Unix, Qt reports the current user's rights as both Owner and User bits, so both pairs are
    // masked out. What remains would be group, other or execute rights, and none may be set.
    QCOMPARE(
        QFile::permissions(config.statePath) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser),
        QFileDevice::Permissions());

    Rig again(config);
    QVERIFY2(again.started, qPrintable(again.error));
    Client& c = *again.client;
    // Logging in with the original password shows that the stored hash is enough to check it after
    // a restart.
    QCOMPARE(c.login("orvane-demo", str(demo["login"]), str(demo["password"])).status, 200);
    const Json positions = c.get(Client::t("/positions")).json()["positions"];
    QCOMPARE(positions.size(), size_t(1));
    QCOMPARE(positions[0]["sl"].get<double>(), 0.9);
    // The simulated clock starts at noon UTC on 2024-03-04, so the deal closed by the first
    // service falls on that date whatever the real day is.
    QCOMPARE(c.get(Client::t("/history"), {{"start", "2024-03-04"}, {"end", "2024-03-04"}})
                 .json()["trades"]
                 .size(),
             size_t(1));
    QCOMPARE(c.get(Client::t("/preferences")).json()["mobile"]["favourites"],
             Json::array({"EURUSD"}));
    QCOMPARE(c.get(Client::t("/limits")).json()["limits"]["max_positions"].get<int>(), 3);
    QCOMPARE(c.get(Client::t("/alerts")).json()["alerts"].size(), size_t(1));
    QCOMPARE(c.post(Client::j("/login"), Json{{"email", "a@b.org"}, {"password", "journal-pass"}})
                 .status,
             200);
    QCOMPARE(c.get(Client::j("/days?start=2024-03-04&end=2024-03-04")).json().size(), size_t(1));
    // New ids never repeat old ones.
    const QString fresh =
        str(c.post(Client::t("/orders"), Json{{"instrument_id", 1}, {"side", "buy"}, {"lots", 0.1}})
                .json()["position"]["id"]);
    // The ids are compared as numbers, since as text \"10\" would sort before \"9\".
    QVERIFY(fresh.toLongLong() > str(positions[0]["id"]).toLongLong());
}

// With fixtures on, the built-in accounts would normally exist. A state file that lists accounts
// takes their place, so the fixture login gets 401 and just the account from the file works.
void TestState::stateFileReplacesTheBuiltInAccounts() {
    QTemporaryDir dir;
    ServiceConfig config = testConfig();
    config.fixtures = true;
    config.statePath = dir.filePath(QStringLiteral("state.json"));
    writeAll(
        config.statePath,
        R"({"accounts":[{"server":"orvane-live","login":"777","password":"custom-pass-1","investor_password":"custom-view-1",
                              "currency":"EUR","leverage":50,"balance":250000,"name":"Kim"}]})");
    Rig rig(config);
    QVERIFY2(rig.started, qPrintable(rig.error));
    Client& c = *rig.client;
    QCOMPARE(c.login("orvane-demo", "1000001", "demo-pass-1").status, 401);
    // The investor password opens the same account read-only; the main password on the next line
    // logs in for the checks that follow.
    QCOMPARE(c.login("orvane-live", "777", "custom-view-1").json()["read_only"], Json(true));
    QCOMPARE(c.login("orvane-live", "777", "custom-pass-1").status, 200);
    const Json me = c.get(Client::t("/me")).json();
    QCOMPARE(str(me["currency"]), QStringLiteral("EUR"));
    // Amounts are whole cents: 250000 is 2,500.00 EUR.
    QCOMPARE(me["balance"].get<qint64>(), 250000);
    QCOMPARE(me["is_demo"], Json(false));
    // Saves while the service is still running, so the rewritten file can be read here. The file
    // began with both passwords in plain text; after the save they must be gone and a
    // password_hash must be there.
    QVERIFY(rig.service->saveNow());
    const QByteArray saved = readAll(config.statePath);
    QVERIFY(!saved.contains("custom-pass-1"));
    QVERIFY(!saved.contains("custom-view-1"));
    QVERIFY(saved.contains("password_hash"));
}

// The rows fail at successive stages: text that doesn't parse, JSON whose top level is an array,
// and an object whose accounts entry has the wrong type.
void TestState::damagedStateFileIsLeftAlone_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"accounts\": [");
    QTest::newRow("not an object") << QByteArray("[1, 2]");
    QTest::newRow("accounts not a list") << QByteArray(R"({"accounts": 5})");
}

// A state file that can't be understood stops the start instead of being replaced by an empty
// state. The Rig sits in an inner block so that it has fully ended, along with any saving at the
// end, before the file is compared byte for byte with what was written.
void TestState::damagedStateFileIsLeftAlone() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    ServiceConfig config = testConfig();
    config.statePath = dir.filePath(QStringLiteral("state.json"));
    writeAll(config.statePath, content);
    {
        Rig rig(config);
        QVERIFY(!rig.started);
        // Either word will do, because the message may name the file or the entry that was wrong.
        QVERIFY(rig.error.contains(QStringLiteral("state.json")) ||
                rig.error.contains(QStringLiteral("accounts")));
    }
    QCOMPARE(readAll(config.statePath), content);
}

// Unlike a damaged file, a bad record costs only itself. Of the three positions, id 5 loads, id 6
// names an unknown instrument and the last has a text id; of the three accounts, one names an
// unknown server and one has no password. The order at the end must get an id above 6, so the id
// of the skipped position isn't handed out again.
void TestState::unreadableRecordsAreSkipped() {
    QTemporaryDir dir;
    ServiceConfig config = testConfig();
    config.statePath = dir.filePath(QStringLiteral("state.json"));
    writeAll(config.statePath, R"({"accounts":[
        {"server":"orvane-demo","login":"1","password":"good-pass-1","balance":1000000,
         "positions":[{"id":5,"instrument_id":1,"side":"buy","lots":1000,"open_price":110000},
                      {"id":6,"instrument_id":999,"side":"buy","lots":1000,"open_price":1},
                      {"id":"seven"}]},
        {"server":"nowhere","login":"2","password":"good-pass-2"},
        {"server":"orvane-demo","login":"3"}]})");
    Rig rig(config);
    QVERIFY2(rig.started, qPrintable(rig.error));
    Client& c = *rig.client;
    QCOMPARE(c.login("orvane-demo", "1", "good-pass-1").status, 200);
    QCOMPARE(c.get(Client::t("/positions")).json()["positions"].size(), size_t(1));
    QCOMPARE(c.login("orvane-demo", "3", "").status, 401);
    // A fresh position takes an id above the loaded ones.
    QVERIFY(c.post(Client::t("/orders"), Json{{"instrument_id", 1}, {"side", "buy"}, {"lots", 0.1}})
                .json()["position"]["id"]
                .get<qint64>() > 6);
}

void TestState::theSeedFixesTheWalk() {
    // Starts a separate service for the given seed, moves it on by two simulated minutes and
    // collects the bids in the order of the quote list.
    auto bids = [](quint64 seed) {
        ServiceConfig config = testConfig();
        config.seed = seed;
        Rig rig(config);
        rig.client->openDemoAndLogin();
        rig.service->advance(120000);
        std::vector<double> out;
        const Json quotes = rig.client->get(Client::t("/quotes")).json();
        for (const Json& q : quotes["quotes"]) out.push_back(q["bid"].get<double>());
        return out;
    };
    const auto a = bids(7), b = bids(7), c = bids(8);
    // Two empty lists would also be equal, so the size is checked before the comparison means
    // anything.
    QCOMPARE(a.size(), size_t(36));
    // Exact comparison of doubles is right here: the same seed has to repeat the same calculation,
    // not come close to it.
    QVERIFY(a == b);
    QVERIFY(a != c);
}

void TestState::barsComeFromOneWalk_data() {
    QTest::addColumn<QString>("small");
    QTest::addColumn<QString>("big");
    // Length of the big bar in minutes, for example 1440 for D1.
    QTest::addColumn<int>("minutes");
    QTest::newRow("M1 into M5") << "M1"
                                << "M5" << 5;
    QTest::newRow("M5 into M15") << "M5"
                                 << "M15" << 15;
    QTest::newRow("M15 into M30") << "M15"
                                  << "M30" << 30;
    QTest::newRow("M30 into H1") << "M30"
                                 << "H1" << 60;
    QTest::newRow("H1 into H4") << "H1"
                                << "H4" << 240;
    QTest::newRow("H1 into D1") << "H1"
                                << "D1" << 1440;
}

// Rebuilds the big bars from the small ones and compares them with what the service sends. This
// holds only if both timeframes are drawn from the same price walk.
void TestState::barsComeFromOneWalk() {
    QFETCH(QString, small);
    QFETCH(QString, big);
    QFETCH(int, minutes);
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->advance(17 * 60000);  // a live bar in progress
    // Instrument 3 is at index 2 of the quote list, which is where its bid is read further down.
    const Json a = c.get(Client::t("/candles/3"), {{"timeframe", small}}).json()["candles"];
    const Json b = c.get(Client::t("/candles/3"), {{"timeframe", big}}).json()["candles"];
    QVERIFY(a.size() > 20);
    QVERIFY(b.size() > 2);
    for (size_t i = 1; i < b.size(); ++i)
        QVERIFY(b[i]["t"].get<qint64>() > b[i - 1]["t"].get<qint64>());

    const qint64 span = static_cast<qint64>(minutes) * 60;
    std::map<qint64, Json> built;
    for (const Json& bar : a) {
        // Integer division rounds down to the start of the big bar. With M5, a bar at 12:17 goes
        // to 12:15: 1709554620 / 300 * 300 = 1709554500.
        const qint64 t = bar["t"].get<qint64>() / span * span;
        // The first small bar of a group is copied whole, so it supplies the open and the same set
        // of keys as a real bar. Later ones only widen the range, replace the close and add
        // volume, which relies on the small bars coming in time order.
        if (!built.count(t)) {
            built[t] = bar;
            built[t]["t"] = t;
            continue;
        }
        Json& x = built[t];
        x["h"] = std::max(x["h"].get<double>(), bar["h"].get<double>());
        x["l"] = std::min(x["l"].get<double>(), bar["l"].get<double>());
        x["c"] = bar["c"];
        x["v"] = x["v"].get<qint64>() + bar["v"].get<qint64>();
    }
    // Rounds the first small bar's time up to a big bar's start. The small list may begin in the
    // middle of a big bar, and such a bar can't be rebuilt. With M5, a list starting at 12:02 is
    // compared from 12:05, and one starting at 12:05 from 12:05 itself.
    const qint64 firstFull = (a[0]["t"].get<qint64>() + span - 1) / span * span;
    int compared = 0;
    for (const Json& bar : b) {
        const qint64 t = bar["t"].get<qint64>();
        if (t < firstFull) continue;
        QVERIFY2(built.count(t), qPrintable(QString::number(t)));
        // Comparing the dumped text covers all fields at once and prints both bars when they
        // differ.
        QCOMPARE(QString::fromStdString(bar.dump()), QString::fromStdString(built[t].dump()));
        ++compared;
    }
    // Guards against a loop that skipped everything and so proved nothing.
    QVERIFY(compared >= 2);
    // The newest bar holds the current bid.
    QCOMPARE(a.back()["c"], c.get(Client::t("/quotes")).json()["quotes"][2]["bid"]);
    const qint64 smallSpan = *Market::timeframeMinutes(small.toStdString()) * 60LL;
    // 1709553600 is noon UTC on 2024-03-04, and the 17 minutes are those advanced above. For H1
    // the newest bar must therefore start at 12:00, for M5 at 12:15.
    const qint64 now = 1709553600 + 17 * 60;
    QCOMPARE(a.back()["t"].get<qint64>(), now / smallSpan * smallSpan);
}

// Works out the day's range and change from the M1 bars and expects the quote to agree. The day
// starts at midnight UTC, and the change is measured from the last close before it.
void TestState::sessionRangeAndDailyChange() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->advance(30 * 60000);
    const Json q = c.get(Client::t("/quotes")).json()["quotes"][0];
    const Json bars = c.get(Client::t("/candles/1"), {{"timeframe", "M1"}}).json()["candles"];
    const qint64 midnight = 1709510400;  // 2024-03-04T00:00:00Z
    // The starting values lose to any real price, and a previousClose still at 0 would mean that
    // no bar before midnight was sent.
    double high = 0, low = 1e9, previousClose = 0;
    for (const Json& b : bars) {
        if (b["t"].get<qint64>() < midnight) {
            previousClose = b["c"].get<double>();
            continue;
        }
        high = std::max(high, b["h"].get<double>());
        low = std::min(low, b["l"].get<double>());
    }
    QVERIFY(previousClose > 0);
    QCOMPARE(q["session_high"].get<double>(), high);
    QCOMPARE(q["session_low"].get<double>(), low);
    const double bid = q["bid"].get<double>();
    QVERIFY(low <= bid && bid <= high);
    // Percent rounded to two decimals. From 1.10000 to 1.10250 the change is 0.22727 percent,
    // which becomes 23 / 100 = 0.23.
    QCOMPARE(q["change_pct"].get<double>(),
             std::round((bid - previousClose) * 100 / previousClose * 100) / 100);
    QCOMPARE(q["spread"].get<int>(), 12);
    // The spread of 12 points is 0.00012. Rounding to five decimals removes the binary noise of
    // the addition, which would otherwise break an exact comparison.
    QCOMPARE(q["ask"].get<double>(), std::round((bid + 0.00012) * 1e5) / 1e5);
}

void TestState::feedAgeAndPause() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    auto age = [&] { return c.get(Client::t("/status")).json()["feed_age_ms"].get<qint64>(); };
    auto bid = [&] { return c.get(Client::t("/quotes")).json()["quotes"][0]["bid"].get<double>(); };
    QCOMPARE(age(), 0);
    rig.service->advance(1500);
    // A tick fell at 1000 ms, so the remaining 500 ms are the age of the feed.
    QCOMPARE(age(), 500);
    QCOMPARE(c.post(QStringLiteral("/__control"), Json{{"feed_paused", true}}).status, 200);
    const double frozen = bid();
    rig.service->advance(10000);
    // While paused, the age keeps counting from the last tick: 500 + 10000. The clock runs on, but
    // the bid stands still.
    QCOMPARE(age(), 10500);
    QCOMPARE(bid(), frozen);
    QCOMPARE(str(c.get(Client::t("/status")).json()["feed"]), QStringLiteral("paused"));
    QCOMPARE(c.post(QStringLiteral("/__control"), Json{{"feed_paused", false}}).status, 200);
    rig.service->advance(2000);
    // Once resumed, ticks come again and the age drops back below one second.
    QVERIFY(age() < 1000);
}

void TestState::requestLogBesideTheStateFile_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("log");
    QTest::newRow("json") << "/home/t/.local/share/svc.json"
                          << "/home/t/.local/share/svc.log";
    QTest::newRow("no suffix") << "/data/svc"
                               << "/data/svc.log";
    // Only the last suffix is replaced, and the dot in the directory name doesn't count:
    // svc.v2.json gives svc.v2.log.
    QTest::newRow("dots in the name") << "/a.b/svc.v2.json"
                                      << "/a.b/svc.v2.log";
}

void TestState::requestLogBesideTheStateFile() {
    QFETCH(QString, state);
    QFETCH(QString, log);
    QCOMPARE(requestLogPathFor(state), log);
}

// Method, path and status of every request, a line each, in its own file; never a body.
void TestState::requestLogGoesToItsFile() {
    QTemporaryDir dir;
    ServiceConfig config = testConfig();
    config.quiet = false;
    // The test doesn't create the logs directory, so finding lines there also shows that the
    // service makes it.
    config.logPath = dir.filePath(QStringLiteral("logs/svc.log"));
    // Kept outside the block so the log can be searched for it once the service has ended.
    QByteArray password;
    {
        Rig rig(config);
        QVERIFY2(rig.started, qPrintable(rig.error));
        rig.service->logLine(QStringLiteral("started"));
        Client& c = *rig.client;
        Json demo =
            c.post(Client::t("/demo/open"), Json{{"deposit", 500000}, {"leverage", 200}}).json();
        password = str(demo["password"]).toUtf8();
        QCOMPARE(c.login("orvane-demo", str(demo["login"]), str(demo["password"])).status, 200);
        QCOMPARE(c.get(Client::t("/nowhere")).status, 404);
    }
    // Without trimmed() the final newline would produce a fifth, empty entry.
    const QList<QByteArray> lines = readAll(config.logPath).trimmed().split('\n');
    // One line from logLine and one for each of the three requests, in the order they were made;
    // the 404 is logged like the others.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("started"));
    QVERIFY2(lines[1].startsWith("POST /api/t/v1/demo/open -> 200"), lines[1].constData());
    QVERIFY2(lines[2].startsWith("POST /api/t/v1/login -> 200"), lines[2].constData());
    QVERIFY2(lines[3].startsWith("GET /api/t/v1/nowhere -> 404"), lines[3].constData());
    QVERIFY(!password.isEmpty());
    QVERIFY(!readAll(config.logPath).contains(password));
}

// Runs the tests under a QCoreApplication, which gives an event loop without needing a display.
// The moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestState)
#include "tst_state.moc"
