// The journal API: its own accounts, links to trading accounts, trades, entries, stats, days.

#include "lsclient.h"

#include <QtTest>

using namespace ov::ls;
using namespace ov::ls::test;

namespace {

// Builds a valid sign-up body in which only the e-mail varies. Tests that later sign in repeat the
// password "journal-pass" literally, so changing it here means changing those bodies too.
Json registration(const char* email) {
    return Json{{"first_name", "Ada"},
                {"last_name", "Stone"},
                {"email", email},
                {"password", "journal-pass"}};
}

}  // namespace

// Qt Test runs the private slots in declaration order, and a slot ending in _data supplies rows to
// the slot it is named after instead of running as a test. Every test builds its own Rig, so no
// test relies on accounts or trades left by another.
class TestJournal : public QObject {
    Q_OBJECT

private slots:
    void journalHasItsOwnSession();
    void registrationLinksTheSignedInAccount();
    void registrationChecks_data();
    void registrationChecks();
    void signInAndOut();
    void tradesEntriesAndStats();
    void entryChecks_data();
    void entryChecks();
    void dayNotes();
    void linkAndUnlink();
};

// A trading session alone must not open the journal: the client is signed in to trading, yet each
// path still answers 401 with the journal's own message.
void TestJournal::journalHasItsOwnSession() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    for (const char* path : {"/me", "/options", "/trades", "/stats"}) {
        const Reply r = c.get(Client::j(path));
        QCOMPARE(r.status, 401);
        QCOMPARE(str(r.json()["detail"]), QStringLiteral("Not signed in to the journal."));
    }
}

void TestJournal::registrationLinksTheSignedInAccount() {
    Rig rig;
    Client& c = *rig.client;
    const QString login = c.openDemoAndLogin();
    // The padding and capitals are deliberate. The reply must show the address trimmed and in
    // lower case, and the sign-in further down uses that form.
    const Reply reg = c.post(Client::j("/register"), registration("  Ada@Example.org "));
    QCOMPARE(reg.status, 200);
    QVERIFY(reg.header("Set-Cookie").startsWith("ov_journal="));
    QCOMPARE(str(reg.json()["user"]["email"]), QStringLiteral("ada@example.org"));

    const Json me = c.get(Client::j("/me")).json();
    QCOMPARE(str(me["user"]["first_name"]), QStringLiteral("Ada"));
    // The test never calls /link, so this one account can only come from registering while the
    // trading session was open.
    QCOMPARE(me["accounts"].size(), size_t(1));
    QCOMPARE(str(me["accounts"][0]["login"]), login);
    QCOMPARE(str(me["accounts"][0]["broker"]), QStringLiteral("Orvane Markets"));
    // Comparing whole Json values checks the type as well: a number 1 or the text "true" would
    // fail here.
    QCOMPARE(me["accounts"][0]["is_demo"], Json(true));
    QCOMPARE(str(me["current_account"]["login"]), login);
    QCOMPARE(me["current_account"]["linked"], Json(true));
    QCOMPARE(me["current_account"]["read_only"], Json(false));

    const Json options = c.get(Client::j("/options")).json();
    for (const char* key : {"setups", "mistakes", "emotions"}) QVERIFY(options[key].size() >= 3);

    // Without a trading session the journal still answers, with no current account.
    Client journalOnly(rig.service->url());
    QCOMPARE(journalOnly
                 .post(Client::j("/login"),
                       Json{{"email", "ada@example.org"}, {"password", "journal-pass"}})
                 .status,
             200);
    const Json alone = journalOnly.get(Client::j("/me")).json();
    QVERIFY(alone["current_account"].is_null());
    // The link belongs to the journal account, not to the trading session, so it is still listed
    // for a client that never signed in to trading.
    QCOMPARE(alone["accounts"].size(), size_t(1));
}

void TestJournal::registrationChecks_data() {
    // Bodies are raw bytes, so a row can leave out a member or add an unknown one. An empty field
    // marks the row whose error is a plain message and not a list of field errors.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("field");
    QTest::newRow("blank first name")
        << QByteArray(
               R"({"first_name":"  ","last_name":"S","email":"a@b.c","password":"12345678"})")
        << 422 << "first_name";
    QTest::newRow("no last name")
        << QByteArray(R"({"first_name":"A","email":"a@b.c","password":"12345678"})") << 422
        << "last_name";
    QTest::newRow("e-mail without a dot")
        << QByteArray(R"({"first_name":"A","last_name":"S","email":"a@b","password":"12345678"})")
        << 422 << "email";
    // Seven characters, one fewer than the password in the other rows.
    QTest::newRow("short password")
        << QByteArray(R"({"first_name":"A","last_name":"S","email":"a@b.c","password":"1234567"})")
        << 422 << "password";
    // Extra members are refused by name, not silently ignored.
    QTest::newRow("unknown member")
        << QByteArray(
               R"({"first_name":"A","last_name":"S","email":"a@b.c","password":"12345678","admin":true})")
        << 422 << "admin";
    // Differs from the address registered by the test only in case, so the 409 also proves that
    // uniqueness ignores case.
    QTest::newRow("taken e-mail")
        << QByteArray(
               R"({"first_name":"A","last_name":"S","email":"TAKEN@x.org","password":"12345678"})")
        << 409 << "";
}

void TestJournal::registrationChecks() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, field);
    Rig rig;
    Client& c = *rig.client;
    QCOMPARE(c.post(Client::j("/register"), registration("taken@x.org")).status, 200);
    // Drops the session opened by the first registration, so the request under test starts out
    // signed in to nothing.
    c.clearCookies();
    const Reply r = c.send("POST", Client::j("/register"), &body);
    QCOMPARE(r.status, status);
    // Two error shapes are expected: a conflict gives detail as one string, while a validation
    // error gives a list whose first item locates the field, such as ["body", "email"].
    if (field.isEmpty())
        QCOMPARE(str(r.json()["detail"]),
                 QStringLiteral("An account with this email already exists."));
    else
        QCOMPARE(r.json()["detail"][0]["loc"], Json::array({"body", field.toStdString()}));
    // A refused registration must not open a journal session.
    QVERIFY(r.header("Set-Cookie").isEmpty());
}

void TestJournal::signInAndOut() {
    Rig rig;
    Client& c = *rig.client;
    QCOMPARE(c.post(Client::j("/register"), registration("ada@example.org")).status, 200);
    QCOMPARE(c.get(Client::j("/me")).status, 200);
    QCOMPARE(c.post(Client::j("/logout")).status, 200);
    QCOMPARE(c.get(Client::j("/me")).status, 401);
    Reply r =
        c.post(Client::j("/login"), Json{{"email", "ada@example.org"}, {"password", "wrong-one"}});
    QCOMPARE(r.status, 400);
    QCOMPARE(str(r.json()["detail"]), QStringLiteral("Wrong email or password."));
    // An unknown address gets the same status as a wrong password.
    r = c.post(Client::j("/login"),
               Json{{"email", "nobody@example.org"}, {"password", "journal-pass"}});
    QCOMPARE(r.status, 400);
    // Sign-in ignores the case of the address, as registration does.
    QCOMPARE(c.post(Client::j("/login"),
                    Json{{"email", "ADA@example.org"}, {"password", "journal-pass"}})
                 .status,
             200);
    QCOMPARE(c.get(Client::j("/me")).status, 200);

    // A second service with fixtures switched on already has a journal account linked to trading
    // account 1000001, so this client signs in without registering.
    ServiceConfig config = testConfig();
    config.fixtures = true;
    Rig withFixtures(config);
    QCOMPARE(withFixtures.client
                 ->post(Client::j("/login"),
                        Json{{"email", "trader@orvane.example"}, {"password", "journal-pass-1"}})
                 .status,
             200);
    QCOMPARE(str(withFixtures.client->get(Client::j("/me")).json()["accounts"][0]["login"]),
             QStringLiteral("1000001"));
}

void TestJournal::tradesEntriesAndStats() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    QCOMPARE(c.post(Client::j("/register"), registration("ada@example.org")).status, 200);
    // Opens and closes one 0.1 lot position. Members of extra are copied over the base body, so
    // they can add to it or override it. closeBid is a bid for both sides, though a sell closes at
    // the ask, 0.00012 higher in these figures.
    auto trade = [&](const char* side, Json extra, double closeBid) {
        // The previous trade left the bid at its closing price, so each one resets it to open from
        // the same quote.
        rig.service->setBid("EURUSD", 1.1);
        Json body{{"instrument_id", 1}, {"side", side}, {"lots", 0.1}, {"volume", 0.1}};
        for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
        const QString id = str(c.post(Client::t("/orders"), body).json()["position"]["id"]);
        rig.service->setBid("EURUSD", closeBid);
        QCOMPARE(c.post(Client::t("/positions/") + id + "/close").status, 200);
        // Moves the clock on a minute, so the trades close at 12:00, 12:01 and 12:02 and newest
        // first has one right answer.
        rig.service->advance(60000);
    };
    // The buy opens at the ask, 1.10012. Closing at 1.10212 gains 0.0020, which on 10,000 units is
    // 20.00. The stop lies 0.0010 below the opening price, hence 2R.
    trade("buy", Json{{"sl", 1.09912}, {"stop_loss", 1.09912}}, 1.10212);  // +20.00, 2R
    trade("buy", Json::object(), 1.09812);                                 // -20.00
    // Opens at the bid, 1.10000, and closes at the ask, 1.09912: 0.00088 on 10,000 units is 8.80.
    trade("sell", Json::object(), 1.099);                                  // +8.80

    Json trades = c.get(Client::j("/trades?days=30")).json();
    QCOMPARE(trades.size(), size_t(3));
    QCOMPARE(str(trades[0]["side"]), QStringLiteral("sell"));  // newest first
    // Net is in cents after costs: 8.80 less 0.60 is 820. The same 0.60 turns 20.00 into 1940 and
    // -20.00 into -2060.
    QCOMPARE(trades[0]["net"].get<qint64>(), 820);
    QCOMPARE(str(trades[0]["currency"]), QStringLiteral("USD"));
    QVERIFY(trades[0]["entry"].is_null());
    // R comes from the price move before costs; with net profit it would be 19.40 / 10.00 = 1.94.
    QCOMPARE(trades[2]["r_multiple"].get<double>(), 2.0);
    QCOMPARE(trades[2]["stop_loss"].get<double>(), 1.09912);
    // This trade had no stop, so there is no risk to divide by and R is null, not zero.
    QVERIFY(trades[1]["r_multiple"].is_null());
    QCOMPARE(str(trades[2]["closed_at"]), QStringLiteral("2024-03-04T12:00:00Z"));

    // The list is newest first, so index 2 is the winning buy and index 1 the losing one.
    const QString first = str(trades[2]["id"]), second = str(trades[1]["id"]);
    // The planned stop replaces the order's stop when R is worked out: 1.10012 - 1.09962 = 0.0005
    // of risk, and 0.0020 / 0.0005 = 4R.
    Reply saved = c.post(Client::j("/trades/") + first, Json{{"setup", "Breakout"},
                                                             {"notes", "Clean"},
                                                             {"mistakes", Json::array()},
                                                             {"tags", {"London open"}},
                                                             {"emotion_before", "Calm"},
                                                             {"emotion_after", nullptr},
                                                             {"rating", 4},
                                                             {"planned_stop", 1.09962}});
    QCOMPARE(saved.status, 200);
    QCOMPARE(saved.json()["trade"]["r_multiple"].get<double>(),
             4.0);  // the planned stop was nearer
    // Three trades each moved the clock on a minute from 12:00, so the entry is stamped 12:03.
    QCOMPARE(str(saved.json()["trade"]["entry"]["journaled_at"]),
             QStringLiteral("2024-03-04T12:03:00Z"));
    // Blank notes and null members are accepted, and the trade still counts as journaled in the
    // summary.
    QCOMPARE(c.post(Client::j("/trades/") + second, Json{{"setup", "Breakout"},
                                                         {"notes", ""},
                                                         {"mistakes", {"No stop loss"}},
                                                         {"tags", Json::array()},
                                                         {"emotion_before", nullptr},
                                                         {"emotion_after", nullptr},
                                                         {"rating", nullptr},
                                                         {"planned_stop", nullptr}})
                 .status,
             200);

    const Json stats = c.get(Client::j("/stats?days=30&tz=0")).json();
    const Json s = stats["summary"];
    QCOMPARE(s["currencies"], Json::array({"USD"}));
    QCOMPARE(s["trades"].get<int>(), 3);
    // 1940 - 2060 + 820 = 700 cents. From it follow the expectancy, 700 / 3 = 233, the average
    // win, (1940 + 820) / 2 = 1380, and the profit factor, 2760 / 2060 = 1.34.
    QCOMPARE(s["net"].get<qint64>(), 1940 - 2060 + 820);
    QCOMPARE(s["win_rate"].get<double>(), 66.7);
    QCOMPARE(s["profit_factor"].get<double>(), 1.34);
    QCOMPARE(s["expectancy"].get<qint64>(), 233);
    QCOMPARE(s["avg_win"].get<qint64>(), 1380);
    QCOMPARE(s["avg_loss"].get<qint64>(), -2060);
    // Only trades with an R are averaged. Counting the other two as zero would give 1.33.
    QCOMPARE(s["avg_r"].get<double>(), 4.0);
    QCOMPARE(s["max_win_streak"].get<int>(), 1);
    QCOMPARE(s["max_loss_streak"].get<int>(), 1);
    QCOMPARE(s["largest_loss"].get<qint64>(), -2060);
    QCOMPARE(s["journaled"].get<int>(), 2);
    QCOMPARE(str(s["best_day"]["day"]), QStringLiteral("2024-03-04"));
    QCOMPARE(stats["calendar"],
             Json::parse(R"([{"day":"2024-03-04","net":700,"trades":3,"wins":2}])"));
    // Groups are ordered by net: the sell without a setup made 820, while the two Breakout trades
    // together lost 120.
    QCOMPARE(str(stats["by_setup"][0]["key"]), QStringLiteral("No setup"));  // best first
    QCOMPARE(stats["by_setup"][1]["trades"].get<int>(), 2);
    QCOMPARE(stats["by_setup"][1]["win_rate"].get<double>(), 50.0);
    QCOMPARE(stats["by_mistake"],
             Json::parse(
                 R"([{"key":"No stop loss","trades":1,"win_rate":0.0,"avg_r":null,"net":-2060}])"));
    QCOMPARE(str(stats["by_weekday"][0]["key"]), QStringLiteral("Monday"));
    QCOMPARE(str(stats["by_hour"][0]["key"]), QStringLiteral("12:00"));
    // Short leads for the same reason: 820 against -120 for the two buys.
    QCOMPARE(str(stats["by_side"][0]["key"]), QStringLiteral("Short"));

    // Days and hours follow the caller's offset.
    const Json east = c.get(Client::j("/stats?days=30&tz=720")).json();
    QCOMPARE(str(east["calendar"][0]["day"]), QStringLiteral("2024-03-05"));
    QCOMPARE(str(east["by_hour"][0]["key"]), QStringLiteral("00:00"));
    QCOMPARE(str(east["by_weekday"][0]["key"]), QStringLiteral("Tuesday"));

    // Older than the period: gone from the list.
    rig.service->advance(2LL * 86400 * 1000);
    QCOMPARE(c.get(Client::j("/trades?days=1")).json().size(), size_t(0));
    QCOMPARE(c.get(Client::j("/stats?days=1")).json()["summary"]["trades"].get<int>(), 0);
    // A period of zero days and an offset of 9999 minutes are refused, not clamped.
    QCOMPARE(c.get(Client::j("/trades?days=0")).status, 422);
    QCOMPARE(c.get(Client::j("/stats?days=30&tz=9999")).status, 422);
}

void TestJournal::entryChecks_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("field");
    QTest::newRow("rating out of range") << QByteArray(R"({"rating":6})") << "rating";
    QTest::newRow("mistakes not a list")
        << QByteArray(R"({"mistakes":"Moved stop"})") << "mistakes";
    QTest::newRow("a mistake not text") << QByteArray(R"({"mistakes":[1]})") << "mistakes";
    // Twenty repeats plus the last one make 21 tags.
    QTest::newRow("too many tags")
        << QByteArray(R"({"tags":[)" + QByteArray("\"t\",").repeated(20) + R"("t"]})") << "tags";
    QTest::newRow("notes too long")
        << QByteArray(R"({"notes":")" + QByteArray(5001, 'n') + "\"}") << "notes";
    QTest::newRow("stop as text") << QByteArray(R"({"planned_stop":"1.1"})") << "planned_stop";
    QTest::newRow("unknown member") << QByteArray(R"({"score":3})") << "score";
}

// Each row needs a real closed trade to write to, so the test opens and closes a position first;
// the 422 then comes from the body and not from an unknown trade.
void TestJournal::entryChecks() {
    QFETCH(QByteArray, body);
    QFETCH(QString, field);
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    QCOMPARE(c.post(Client::j("/register"), registration("ada@example.org")).status, 200);
    const QString id =
        str(c.post(Client::t("/orders"), Json{{"instrument_id", 1}, {"side", "buy"}, {"lots", 0.1}})
                .json()["position"]["id"]);
    QCOMPARE(c.post(Client::t("/positions/") + id + "/close").status, 200);
    const QString trade = str(c.get(Client::j("/trades")).json()[0]["id"]);
    const Reply r = c.send("POST", Client::j("/trades/") + trade, &body);
    QCOMPARE(r.status, 422);
    QCOMPARE(r.json()["detail"][0]["loc"], Json::array({"body", field.toStdString()}));
    // A refused body leaves nothing behind: the trade still has no entry.
    QVERIFY(c.get(Client::j("/trades")).json()[0]["entry"].is_null());
    // A trade that is not in a linked account.
    const QByteArray ok = R"({"rating":3})";
    QCOMPARE(c.send("POST", Client::j("/trades/123456789"), &ok).status, 404);
}

void TestJournal::dayNotes() {
    Rig rig;
    Client& c = *rig.client;
    // No trading sign-in here: day notes need only the journal session.
    QCOMPARE(c.post(Client::j("/register"), registration("ada@example.org")).status, 200);
    QCOMPARE(c.get(Client::j("/days?start=2024-03-01&end=2024-03-31")).json(), Json::array());
    QCOMPARE(c.post(Client::j("/days/2024-03-05"),
                    Json{{"plan", " Levels "}, {"review", ""}, {"mood", nullptr}})
                 .status,
             200);
    // Saving the same day again replaces the note. The March query below finds one record, with
    // the later mood.
    QCOMPARE(c.post(Client::j("/days/2024-03-05"),
                    Json{{"plan", " Levels "}, {"review", "Kept to it"}, {"mood", "Calm"}})
                 .status,
             200);
    QCOMPARE(c.post(Client::j("/days/2024-04-01"),
                    Json{{"plan", "x"}, {"review", "y"}, {"mood", nullptr}})
                 .status,
             200);
    // Start and end are the same day and the note is still found, so both bounds are inclusive.
    const Json march = c.get(Client::j("/days?start=2024-03-05&end=2024-03-05")).json();
    QCOMPARE(march.size(), size_t(1));
    QCOMPARE(str(march[0]["plan"]), QStringLiteral(" Levels "));  // kept as typed
    QCOMPARE(str(march[0]["mood"]), QStringLiteral("Calm"));
    QCOMPARE(c.get(Client::j("/days?start=2024-03-01&end=2024-04-30")).json().size(), size_t(2));

    // Has the right shape but is no real date, as February 2024 ends on the 29th.
    QCOMPARE(c.post(Client::j("/days/2024-02-30"), Json{{"plan", ""}}).status, 422);
    QCOMPARE(c.post(Client::j("/days/yesterday"), Json{{"plan", ""}}).status, 422);
    // Refused ranges: end before start, a span of over four years, and a missing end.
    QCOMPARE(c.get(Client::j("/days?start=2024-03-05&end=2024-03-01")).status, 422);
    QCOMPARE(c.get(Client::j("/days?start=2020-01-01&end=2024-03-01")).status, 422);
    QCOMPARE(c.get(Client::j("/days?start=2024-03-05")).status, 422);
}

// Registers before signing in to trading, so nothing is linked automatically and /link can be
// tested by itself.
void TestJournal::linkAndUnlink() {
    ServiceConfig config = testConfig();
    config.fixtures = true;
    Rig rig(config);
    Client& c = *rig.client;
    QCOMPARE(c.post(Client::j("/register"), registration("ada@example.org")).status, 200);
    // Not signed in to trading: nothing to link.
    QCOMPARE(c.post(Client::j("/link")).status, 401);
    QCOMPARE(c.login("orvane-demo", "1000001", "demo-pass-1").status, 200);
    QCOMPARE(c.get(Client::j("/me")).json()["current_account"]["linked"], Json(false));
    QCOMPARE(c.post(Client::j("/link")).status, 200);
    // Linking again succeeds without adding a second record, as the size check below confirms.
    QCOMPARE(c.post(Client::j("/link")).status, 200);  // once is enough
    Json me = c.get(Client::j("/me")).json();
    QCOMPARE(me["accounts"].size(), size_t(1));
    QCOMPARE(me["current_account"]["linked"], Json(true));

    // Unlinking takes the id from the accounts list, not the trading login.
    QCOMPARE(c.del(Client::j("/link/") + str(me["accounts"][0]["id"])).status, 200);
    me = c.get(Client::j("/me")).json();
    QCOMPARE(me["accounts"].size(), size_t(0));
    QCOMPARE(me["current_account"]["linked"], Json(false));
    QCOMPARE(c.del(Client::j("/link/999")).status, 404);

    // A view-only sign-in is never linked.
    QCOMPARE(c.login("orvane-demo", "1000001", "demo-view-1").status, 200);
    const Reply refused = c.post(Client::j("/link"));
    QCOMPARE(refused.status, 403);
    QCOMPARE(str(refused.json()["detail"]),
             QStringLiteral("A view-only (investor) sign-in can't be linked to the journal."));
    QCOMPARE(c.get(Client::j("/me")).json()["current_account"]["read_only"], Json(true));
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
