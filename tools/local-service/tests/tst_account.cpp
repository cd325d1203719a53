// Sign-in, view-only sessions, account endpoints, preferences, limits, alerts and reports.

#include "lsclient.h"
#include "reports.h"

#include <QtTest>

using namespace ov::ls;
using namespace ov::ls::test;

namespace {

// Adds the ready-made accounts that tests sign in to by number. fixtureHistory stays off as in
// testConfig().
ServiceConfig withFixtures() {
    ServiceConfig c = testConfig();
    c.fixtures = true;
    return c;
}

// Gives the size under both "lots" and "volume", and no stop loss, which softLimitsWarn() depends
// on. Instrument 1 is EURUSD throughout these tests.
Json order(qint64 instrument, const char* side, double lots) {
    return Json{{"instrument_id", instrument}, {"side", side}, {"lots", lots}, {"volume", lots}};
}

}  // namespace

// Each test function builds its own Rig, so it gets a new service with the same seed and start
// time, and none depends on what another did. Functions with a _data partner run once for each
// row, with a new service each time. Amounts in the JSON are whole hundredths of the currency:
// 4940 is 49.40.
class TestAccount : public QObject {
    Q_OBJECT

private slots:
    void sessionCookieIsRequired();
    void signInRefusals_data();
    void signInRefusals();
    void viewOnlySessionRefusesWrites_data();
    void viewOnlySessionRefusesWrites();
    void demoOpeningAndServerSearch();
    void demoOpeningBounds_data();
    void demoOpeningBounds();
    void passwordChangeAndSessions();
    void preferencesMergeKeyByKey();
    void priceAlertsFire();
    void strictLimitsRefuseAndDeferLoosening();
    void softLimitsWarn();
    void historySummaryReconciles();
    void historyQueryChecks_data();
    void historyQueryChecks();
    void statementFiles();
    void statementCsvKeepsTypedTextInert();
    void costAndExposureReports();
};

// Follows one session from refusal through sign-in to sign-out. The client stores the cookie from
// the sign-in reply and sends it by itself, so the same /me request is answered 401, then 200,
// then 401 again.
void TestAccount::sessionCookieIsRequired() {
    Rig rig(withFixtures());
    Client& c = *rig.client;
    Reply r = c.get(Client::t("/me"));
    QCOMPARE(r.status, 401);
    QCOMPARE(str(r.json()["detail"]), QStringLiteral("Not signed in."));

    r = c.login("orvane-demo", "1000001", "demo-pass-1");
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json()["read_only"], Json(false));
    const QByteArray cookie = r.header("Set-Cookie");
    QVERIFY(cookie.startsWith("ov_session="));
    QVERIFY(cookie.contains("HttpOnly"));
    r = c.get(Client::t("/me"));
    QCOMPARE(r.status, 200);
    QCOMPARE(str(r.json()["login"]), QStringLiteral("1000001"));
    QCOMPARE(r.json()["balance"].get<qint64>(), 1000000);

    // A cookie the service never gave is no session.
    const QByteArray forged = rawExchange(rig.service->port(),
                                          "GET /api/t/v1/me HTTP/1.1\r\nHost: x\r\n"
                                          "Cookie: ov_session=0123456789abcdef0123456789abcdef\r\n"
                                          "Connection: close\r\n\r\n");
    // The raw connection sends only the invented cookie. The client could not make this check,
    // since its own store holds a valid session at this point.
    QVERIFY2(forged.startsWith("HTTP/1.1 401 "), forged.constData());

    QCOMPARE(c.post(Client::t("/logout")).status, 200);
    QCOMPARE(c.get(Client::t("/me")).status, 401);
    // Signing out twice is harmless.
    QCOMPARE(c.post(Client::t("/logout")).status, 200);
}

// A wrong password and an unknown login must give the same status and text, so that the answer
// does not tell whether a login exists. The third row uses a login and password that work on
// orvane-demo, which shows that an account belongs to its server. An unknown server is a different
// kind of error and has its own status.
void TestAccount::signInRefusals_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    QTest::newRow("wrong password") << "orvane-demo"
                                    << "1000001"
                                    << "nope" << 401 << "Wrong login or password.";
    QTest::newRow("unknown login") << "orvane-demo"
                                   << "42"
                                   << "demo-pass-1" << 401 << "Wrong login or password.";
    QTest::newRow("password of another server")
        << "orvane-live"
        << "1000001"
        << "demo-pass-1" << 401 << "Wrong login or password.";
    QTest::newRow("unknown server") << "elsewhere"
                                    << "1000001"
                                    << "demo-pass-1" << 400 << "Unknown server \"elsewhere\".";
}

void TestAccount::signInRefusals() {
    QFETCH(QString, server);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, detail);
    Rig rig(withFixtures());
    const Reply r = rig.client->login(server, login, password);
    QCOMPARE(r.status, status);
    QCOMPARE(str(r.json()["detail"]), detail);
    // A refused sign-in must not hand out a session.
    QVERIFY(r.header("Set-Cookie").isEmpty());
    // A missing field is reported as 422 with the path to the field, before there is a password to
    // compare. This part does not use the row's values, so it repeats unchanged for each row.
    const Reply missing = rig.client->post(
        Client::t("/login"), Json{{"server_code", "orvane-demo"}, {"login", "1000001"}});
    QCOMPARE(missing.status, 422);
    QCOMPARE(missing.json()["detail"][0]["loc"], Json::array({"body", "password"}));
}

// Each row is one writing request, with an empty body where the endpoint takes none. The ids in
// the paths need not exist: the account holds no positions or alerts, so a 403 for /positions/1
// shows that the session is checked before the position is looked up. A new writing endpoint needs
// a row here to be covered.
void TestAccount::viewOnlySessionRefusesWrites_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("market order")
        << QByteArray("POST") << "/orders"
        << QByteArray(R"({"instrument_id":1,"side":"buy","lots":0.1,"volume":0.1})");
    QTest::newRow("pending order")
        << QByteArray("POST") << "/orders/pending"
        << QByteArray(R"({"instrument_id":1,"side":"buy","type":"limit","price":1.0,"lots":0.1})");
    QTest::newRow("close") << QByteArray("POST") << "/positions/1/close" << QByteArray();
    QTest::newRow("close all") << QByteArray("POST") << "/positions/close-all?which=all"
                               << QByteArray();
    QTest::newRow("modify") << QByteArray("PATCH") << "/positions/1"
                            << QByteArray(R"({"sl":null})");
    QTest::newRow("trailing") << QByteArray("PATCH") << "/positions/1/trailing"
                              << QByteArray(R"({"points":null,"step":null})");
    QTest::newRow("cancel") << QByteArray("DELETE") << "/orders/pending/1" << QByteArray();
    QTest::newRow("add alert")
        << QByteArray("POST") << "/alerts"
        << QByteArray(R"({"instrument_id":1,"direction":"above","condition":"above","price":2.0})");
    QTest::newRow("delete alert") << QByteArray("DELETE") << "/alerts/1" << QByteArray();
    QTest::newRow("limits") << QByteArray("PATCH") << "/limits"
                            << QByteArray(R"({"enabled":true})");
    // The current password given is the investor password this session signed in with, so the row
    // shows that knowing it does not allow a change.
    QTest::newRow("password")
        << QByteArray("POST") << "/password"
        << QByteArray(R"({"current_password":"demo-view-1","new_password":"another-one"})");
    QTest::newRow("preferences") << QByteArray("PATCH") << "/preferences"
                                 << QByteArray(R"({"mobile":{"one_tap":true}})");
}

// Signs in with the investor password, which opens the same account as the normal password but
// marks the session read-only. The reads after the refusal show both that the session survives it
// and that no position or alert came into being.
void TestAccount::viewOnlySessionRefusesWrites() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    Rig rig(withFixtures());
    Client& c = *rig.client;
    const Reply in = c.login("orvane-demo", "1000001", "demo-view-1");
    QCOMPARE(in.status, 200);
    QCOMPARE(in.json()["read_only"], Json(true));
    QCOMPARE(in.json()["investor"], Json(true));
    // An empty row body becomes a null pointer, so send() leaves out the body and its content
    // type.
    const Reply r = c.send(method, Client::t(path), body.isEmpty() ? nullptr : &body);
    QCOMPARE(r.status, 403);
    QCOMPARE(str(r.json()["detail"]),
             QStringLiteral("This session is view-only (investor password)."));
    // Reading still works, and nothing was changed.
    const Reply me = c.get(Client::t("/me"));
    QCOMPARE(me.status, 200);
    QCOMPARE(me.json()["read_only"], Json(true));
    QCOMPARE(c.get(Client::t("/positions")).json()["positions"].size(), size_t(0));
    QCOMPARE(c.get(Client::t("/alerts")).json()["alerts"].size(), size_t(0));
}

// Runs without fixtures: the two servers are there anyway, and the account comes from the opening
// request. The generated login and password are then used to sign in, which shows that they work
// and that deposit and leverage reached the account.
void TestAccount::demoOpeningAndServerSearch() {
    Rig rig;
    Client& c = *rig.client;
    const Reply demo = c.post(Client::t("/demo/open"), Json{{"platform", "mobile"},
                                                            {"currency", "USD"},
                                                            {"deposit", 100000},
                                                            {"leverage", 500},
                                                            {"name", "  Pat Doe  "}});
    QCOMPARE(demo.status, 200);
    const Json d = demo.json();
    QCOMPARE(str(d["server_code"]), QStringLiteral("orvane-demo"));
    QCOMPARE(str(d["server_name"]), QStringLiteral("Orvane Demo"));
    QVERIFY(d["password"].get<std::string>().size() >= 8);
    QVERIFY(c.login("orvane-demo", str(d["login"]), str(d["password"])).status == 200);
    const Json me = c.get(Client::t("/me")).json();
    QCOMPARE(me["balance"].get<qint64>(), 100000);
    QCOMPARE(me["leverage"].get<int>(), 500);
    QCOMPARE(me["is_demo"], Json(true));
    // The name was sent with two blanks on either side and must come back trimmed.
    QCOMPARE(str(me["trader"]["name"]), QStringLiteral("Pat Doe"));
    // Two openings give two accounts.
    const Json d2 =
        c.post(Client::t("/demo/open"), Json{{"deposit", 1000000}, {"leverage", 100}}).json();
    // The second request leaves out platform, currency and name, so those fields are optional.
    QVERIFY(d2["login"] != d["login"]);

    // The server search is needed before sign-in, so it has to work without a session.
    c.clearCookies();
    // Returns the codes in the order the service lists them, and the comparisons below depend on
    // that order.
    auto codes = [&](const QString& q) {
        QStringList out;
        const Json servers = c.get(Client::t("/servers"), {{"q", q}}).json();
        for (const Json& s : servers["servers"]) out << str(s["code"]);
        return out;
    };
    // An empty query lists both servers, and "LIVE" matches regardless of case. "markets" stands
    // in neither code, but it does occur in the broker name checked below, so the search looks at
    // more than codes.
    QCOMPARE(codes(QString()), (QStringList{"orvane-demo", "orvane-live"}));
    QCOMPARE(codes(QStringLiteral("LIVE")), QStringList{"orvane-live"});
    QCOMPARE(codes(QStringLiteral("markets")), (QStringList{"orvane-demo", "orvane-live"}));
    QCOMPARE(codes(QStringLiteral("nothing like it")), QStringList{});
    const Json demoServer = c.get(Client::t("/servers"), {{"q", "demo"}}).json()["servers"][0];
    QCOMPARE(demoServer["is_demo"], Json(true));
    QCOMPARE(str(demoServer["broker"]["name"]), QStringLiteral("Orvane Markets"));
}

// Only one field is wrong in each row, so the first entry of the error list must name it. Deposits
// are whole hundredths, which is why 1000.5 is refused and not rounded. 1e20 is a whole number but
// lies beyond the 64-bit range, which ends near 9.22e18.
void TestAccount::demoOpeningBounds_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("field");
    QTest::newRow("deposit as a fraction")
        << QByteArray(R"({"deposit":1000.5,"leverage":100})") << "deposit";
    QTest::newRow("deposit too large")
        << QByteArray(R"({"deposit":1e20,"leverage":100})") << "deposit";
    QTest::newRow("deposit as text")
        << QByteArray(R"({"deposit":"1000","leverage":100})") << "deposit";
    QTest::newRow("leverage zero")
        << QByteArray(R"({"deposit":100000,"leverage":0})") << "leverage";
    QTest::newRow("unknown currency")
        << QByteArray(R"({"deposit":100000,"leverage":100,"currency":"XYZ"})") << "currency";
    // The body is put together from pieces because the 65 letters are made at run time; the last
    // piece closes the string and the object.
    QTest::newRow("name too long")
        << QByteArray(R"({"deposit":100000,"leverage":100,"name":")" + QByteArray(65, 'a') + "\"}")
        << "name";
}

void TestAccount::demoOpeningBounds() {
    QFETCH(QByteArray, body);
    QFETCH(QString, field);
    Rig rig;
    // The row goes out through send() as raw bytes, so a number such as 1e20 reaches the service
    // exactly as written and is not formatted again by a JSON library.
    const Reply r = rig.client->send("POST", Client::t("/demo/open"), &body);
    QCOMPARE(r.status, 422);
    QCOMPARE(r.json()["detail"][0]["loc"], Json::array({"body", field.toStdString()}));
}

// Two clients sign in to the same account to give two sessions, and a third, with no cookie, tries
// the passwords after the change. The order of the attempts matters: the two refused changes come
// first, and the last one succeeds with the old password, so the refusals altered nothing.
void TestAccount::passwordChangeAndSessions() {
    Rig rig(withFixtures());
    Client& c = *rig.client;
    Client other(rig.service->url());
    QCOMPARE(other.login("orvane-live", "2000001", "live-pass-1").status, 200);
    QCOMPARE(c.login("orvane-live", "2000001", "live-pass-1").status, 200);

    const Json sessions = c.get(Client::t("/sessions")).json()["sessions"];
    QCOMPARE(sessions.size(), size_t(2));
    int current = 0;
    for (const Json& s : sessions) {
        // The comparison adds 1 for true and 0 for anything else, so the total of 1 means exactly
        // one session is marked as the caller's own.
        current += s["current"] == true;
        // The device is the User-Agent header that send() puts on each request; change the two
        // together.
        QCOMPARE(str(s["device"]), QStringLiteral("service-test/1.0"));
        QCOMPARE(str(s["ip"]), QStringLiteral("127.0.0.1"));
        QCOMPARE(s["id"].get<std::string>().size(), size_t(12));
    }
    QCOMPARE(current, 1);

    // A wrong current password is a refusal with a text, 400, while a new password that is too
    // short is a field error, 422, that names the field.
    Reply r = c.post(Client::t("/password"),
                     Json{{"current_password", "wrong"}, {"new_password", "brand-new-pass"}});
    QCOMPARE(r.status, 400);
    QCOMPARE(str(r.json()["detail"]), QStringLiteral("The current password is not correct."));
    r = c.post(Client::t("/password"),
               Json{{"current_password", "live-pass-1"}, {"new_password", "short"}});
    QCOMPARE(r.status, 422);
    QCOMPARE(r.json()["detail"][0]["loc"], Json::array({"body", "new_password"}));
    QCOMPARE(c.post(Client::t("/password"),
                    Json{{"current_password", "live-pass-1"}, {"new_password", "brand-new-pass"}})
                 .status,
             200);

    Client third(rig.service->url());
    QCOMPARE(third.login("orvane-live", "2000001", "live-pass-1").status, 401);
    QCOMPARE(third.login("orvane-live", "2000001", "brand-new-pass").status, 200);
    // Changing the main password leaves the investor password as it was, and it still opens a
    // read-only session.
    QCOMPARE(third.login("orvane-live", "2000001", "live-view-1").json()["read_only"], Json(true));
}

// Saves two documents one after the other and compares the result with the expected merge. How
// deep the merge goes depends on the key, so the example holds keys that are kept, replaced and
// merged one level further down.
void TestAccount::preferencesMergeKeyByKey() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    QCOMPARE(c.get(Client::t("/preferences")).json(), Json::object());
    Json first = Json::parse(R"({
        "theme": "dark",
        "mobile": {"favourites": ["EURUSD"], "custom_theme": {"base": "light", "accent": 1},
                   "chart": {"view": {"grid": "dense"}, "indicators": [{"id": "i1"}],
                             "drawings": {"EURUSD": [{"id": "d1"}], "XAUUSD": [{"id": "d2"}]}}},
        "chart_settings": {"indicators": [{"id": "i1"}], "analysis_drawings": {"EURUSD": [{"id": "d1"}]}}
    })");
    QCOMPARE(c.patch(Client::t("/preferences"), first).status, 200);
    // In this patch custom_theme replaces the old object whole, so "accent" disappears. The chart
    // object is merged, so "view" stays, and its drawings are merged by symbol: EURUSD becomes an
    // empty list while XAUUSD keeps "d2". A null is stored as null and does not remove the key,
    // unlike in a JSON merge patch.
    Json second = Json::parse(R"({
        "mobile": {"one_tap": true, "custom_theme": {"base": "dark"},
                   "chart": {"drawings": {"EURUSD": []}, "indicators": null}},
        "chart_settings": {"indicators": null, "analysis_drawings": {"EURUSD": []}},
        "hidden_symbols": ["BTCUSD"]
    })");
    QCOMPARE(c.patch(Client::t("/preferences"), second).status, 200);
    const Json doc = c.get(Client::t("/preferences")).json();
    const Json want = Json::parse(R"({
        "theme": "dark",
        "mobile": {"favourites": ["EURUSD"], "custom_theme": {"base": "dark"},
                   "chart": {"view": {"grid": "dense"}, "indicators": null,
                             "drawings": {"EURUSD": [], "XAUUSD": [{"id": "d2"}]}},
                   "one_tap": true},
        "chart_settings": {"indicators": null, "analysis_drawings": {"EURUSD": []}},
        "hidden_symbols": ["BTCUSD"]
    })");
    // Compared as text so that a failure prints both documents.
    QCOMPARE(QString::fromStdString(doc.dump()), QString::fromStdString(want.dump()));

    // Another account keeps its own document.
    Client other(rig.service->url());
    QVERIFY(!other.openDemoAndLogin().isEmpty());
    QCOMPARE(other.get(Client::t("/preferences")).json(), Json::object());

    // An array is valid JSON but no object, so the error points at the body itself and names no
    // field.
    const Reply notObject = c.patch(Client::t("/preferences"), Json::array({1, 2}));
    QCOMPARE(notObject.status, 422);
    QCOMPARE(notObject.json()["detail"][0]["loc"], Json::array({"body"}));
}

// Starts at 1.1, between the two alert prices, so neither condition holds when the alerts are
// made. The bid then goes above the upper price and later below the lower one, and each step must
// fire only its own alert.
void TestAccount::priceAlertsFire() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    QCOMPARE(c.post(Client::t("/alerts"), Json{{"instrument_id", 1},
                                               {"direction", "above"},
                                               {"condition", "above"},
                                               {"price", 1.105}})
                 .status,
             200);
    QCOMPARE(c.post(Client::t("/alerts"), Json{{"instrument_id", 1},
                                               {"direction", "below"},
                                               {"condition", "below"},
                                               {"price", 1.095}})
                 .status,
             200);
    auto alerts = [&] { return c.get(Client::t("/alerts")).json()["alerts"]; };
    // 1.104 is still under 1.105, so nothing may fire. The next bid, 1.1051, is the first one past
    // it.
    rig.service->setBid("EURUSD", 1.104);
    QCOMPARE(alerts()[0]["triggered"], Json(false));
    rig.service->setBid("EURUSD", 1.1051);
    Json list = alerts();
    QCOMPARE(list[0]["triggered"], Json(true));
    // setBid() runs the triggers at once without moving the clock, so the time is still the start
    // set in testConfig().
    QCOMPARE(str(list[0]["triggered_at"]), QStringLiteral("2024-03-04T12:00:00Z"));
    QCOMPARE(list[1]["triggered"], Json(false));
    QCOMPARE(str(list[1]["condition"]), QStringLiteral("below"));
    rig.service->setBid("EURUSD", 1.0949);
    QCOMPARE(alerts()[1]["triggered"], Json(true));
    // A fired alert stays in the list, marked as triggered, until it is deleted.
    QCOMPARE(c.del(Client::t("/alerts/") + str(list[0]["id"])).status, 200);
    QCOMPARE(alerts().size(), size_t(1));

    // Direction and condition contradict each other here. The request after it leaves the
    // direction out and uses a condition the service does not know.
    const Reply bad = c.post(
        Client::t("/alerts"),
        Json{{"instrument_id", 1}, {"direction", "above"}, {"condition", "below"}, {"price", 1.0}});
    QCOMPARE(bad.status, 422);
    QCOMPARE(c.post(Client::t("/alerts"),
                    Json{{"instrument_id", 1}, {"condition", "sideways"}, {"price", 1.0}})
                 .status,
             422);
}

// Walks through the strict mode in order: limits on, a tightening that holds at once, an order
// refused by it, a loosening that has to wait, and the clock moved to where it applies. The later
// steps need the position opened early on, because the limit counts open positions.
void TestAccount::strictLimitsRefuseAndDeferLoosening() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    Json limits = c.get(Client::t("/limits")).json();
    QCOMPARE(limits["limits"]["enabled"], Json(false));
    QVERIFY(limits["limits"]["max_positions"].is_null());
    QCOMPARE(limits["today"]["trades"].get<int>(), 0);

    QCOMPARE(c.patch(Client::t("/limits"), Json{{"enabled", true}}).status, 200);
    QCOMPARE(c.patch(Client::t("/limits"), Json{{"mode", "hard"}}).status, 200);
    // Going from no limit to 1 is a tightening, so it applies at once and the message does not
    // speak of "later". The value is sent as 1.0 to show that a whole number in decimal form is
    // accepted; 2.5 at the end of the test is not.
    Reply r = c.patch(Client::t("/limits"), Json{{"max_positions", 1.0}});
    QCOMPARE(r.status, 200);
    QVERIFY(r.json()["message"].get<std::string>().find("later") == std::string::npos);
    QCOMPARE(r.json()["limits"]["max_positions"].get<int>(), 1);

    // No position is open before this order, so it fits the limit of 1. The identical order after
    // it finds one open and is refused.
    QCOMPARE(c.post(Client::t("/orders"), order(1, "buy", 0.1)).status, 200);
    r = c.post(Client::t("/orders"), order(1, "buy", 0.1));
    QCOMPARE(r.status, 400);
    QCOMPARE(str(r.json()["detail"]),
             QStringLiteral("Risk limit: You already hold 1 positions, your limit."));

    // Loosening waits a day in strict mode; tightening does not.
    r = c.patch(Client::t("/limits"), Json{{"max_positions", 5.0}});
    QCOMPARE(r.status, 200);
    QVERIFY(r.json()["message"].get<std::string>().find("later") != std::string::npos);
    limits = r.json()["limits"];
    // While the change waits, the old limit stays in force and the new one is listed under
    // "pending". The time given is one day after the clock's fixed start, 12:00 on 4 March plus 24
    // hours.
    QCOMPARE(limits["max_positions"].get<int>(), 1);
    QCOMPARE(limits["pending"]["max_positions"].get<int>(), 5);
    QCOMPARE(str(limits["pending_at"]), QStringLiteral("2024-03-05T12:00:00Z"));
    QCOMPARE(c.post(Client::t("/orders"), order(1, "buy", 0.1)).status, 400);

    // 24 * 3600 * 1000 is 86,400,000 ms, which lands exactly on pending_at, so the change must
    // already apply at that moment and not only after it. One position is then held against a
    // limit of 5, and the next order passes.
    rig.service->advance(24LL * 3600 * 1000);
    limits = c.get(Client::t("/limits")).json()["limits"];
    QCOMPARE(limits["max_positions"].get<int>(), 5);
    QVERIFY(limits["pending"].empty());
    QVERIFY(limits["pending_at"].is_null());
    QCOMPARE(c.post(Client::t("/orders"), order(1, "buy", 0.1)).status, 200);

    // A pending loosening can be cancelled.
    QCOMPARE(
        c.patch(Client::t("/limits"), Json{{"enabled", false}}).json()["limits"]["pending"].size(),
        size_t(1));
    limits = c.patch(Client::t("/limits"), Json{{"clear_pending", true}}).json()["limits"];
    QVERIFY(limits["pending"].empty());
    QCOMPARE(limits["enabled"], Json(true));

    // An unknown name is reported as an error and not ignored, so a misspelt limit cannot pass
    // unnoticed. The two requests after it use known names with values out of range or not whole.
    const Reply unknown = c.patch(Client::t("/limits"), Json{{"max_lots", 3}});
    QCOMPARE(unknown.status, 422);
    QCOMPARE(unknown.json()["detail"][0]["loc"], Json::array({"body", "max_lots"}));
    QCOMPARE(c.patch(Client::t("/limits"), Json{{"max_risk_pct", 150}}).status, 422);
    QCOMPARE(c.patch(Client::t("/limits"), Json{{"max_trades_day", 2.5}}).status, 422);
}

// The mode is left at its default here, in contrast to the strict test. The order has no stop loss
// while max_risk_pct is set, so it is carried out with status 200 and a warning, and it still
// counts as one of today's trades.
void TestAccount::softLimitsWarn() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    QCOMPARE(c.patch(Client::t("/limits"), Json{{"enabled", true}, {"max_risk_pct", 1.0}}).status,
             200);
    const Reply r = c.post(Client::t("/orders"), order(1, "buy", 0.1));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json()["warnings"], Json::array({"Your limits need a stop loss on every order."}));
    QCOMPARE(c.get(Client::t("/limits")).json()["today"]["trades"].get<int>(), 1);
}

// Makes three trades with round results over two days and checks each figure of the summary
// against them. The buy opens at the ask, 12 points above the bid, so with the bid at 1.1 the
// entry is 1.10012. Closing 0.1 lots at 1.10512 gains 0.00500 on 10,000 EUR, which is 50.00.
// Commission is 6.00 a lot, so 0.60 for 0.1 lots.
void TestAccount::historySummaryReconciles() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    // Puts the bid back to 1.1 before each opening so that the trades share one entry price. The
    // close prices end in 12 to cancel the spread and give round profits.
    auto trade = [&](double lots, double closeBid) {
        rig.service->setBid("EURUSD", 1.1);
        const QString id =
            str(c.post(Client::t("/orders"), order(1, "buy", lots)).json()["position"]["id"]);
        rig.service->setBid("EURUSD", closeBid);
        QCOMPARE(c.post(Client::t("/positions/") + id + "/close").status, 200);
    };
    trade(0.1, 1.10512);                       // +50.00, commission 0.60
    rig.service->advance(13LL * 3600 * 1000);  // the next day, 01:00 UTC
    trade(0.2, 1.09512);                       // -100.00, commission 1.20
    trade(0.1, 1.10112);                       // +10.00, commission 0.60

    const Reply r = c.get(Client::t("/history"),
                          {{"start", "2024-03-04"}, {"end", "2024-03-05"}, {"tz_minutes", "0"}});
    QCOMPARE(r.status, 200);
    const Json h = r.json();
    QCOMPARE(h["trades"].size(), size_t(3));
    QCOMPARE(h["trades"][0]["profit"].get<qint64>(), 1000);  // newest first
    const Json s = h["summary"];
    QCOMPARE(s["trades"].get<int>(), 3);
    // The gross figures leave commission out: 5000 + 1000 won and 10000 lost. Commission is 60 +
    // 120 + 60 = 240 and comes off only in the net.
    QCOMPARE(s["gross_profit"].get<qint64>(), 6000);
    QCOMPARE(s["gross_loss"].get<qint64>(), 10000);
    QCOMPARE(s["commission"].get<qint64>(), 240);
    QCOMPARE(s["net"].get<qint64>(), 6000 - 10000 - 240);
    // The account was opened within the range, so it starts at 0 and the deposit counts as a
    // movement. 0 + 1000000 - 4240 gives the closing balance with nothing left unexplained.
    QCOMPARE(s["opening_balance"].get<qint64>(), 0);
    QCOMPARE(s["deposits"].get<qint64>(), 1000000);
    QCOMPARE(s["closing_balance"].get<qint64>(), 1000000 - 4240);
    QCOMPARE(s["reconciles"], Json(true));
    QCOMPARE(s["unexplained"].get<qint64>(), 0);
    // Two of three trades won, so 66.7 percent. 6000 won against 10000 lost gives 0.6.
    QCOMPARE(s["win_rate"].get<double>(), 66.7);
    QCOMPARE(s["profit_factor"].get<double>(), 0.6);
    // Best and worst are after commission: 5000 - 60 and -10000 - 120. The running result goes
    // 4940, -5180, -4240, so the largest fall from a peak is 4940 + 5180 = 10120.
    QCOMPARE(s["best"].get<qint64>(), 4940);
    QCOMPARE(s["worst"].get<qint64>(), -10120);
    QCOMPARE(s["max_drawdown"].get<qint64>(), 10120);
    QCOMPARE(h["by_day"].size(), size_t(2));
    QCOMPARE(str(h["by_day"][0]["day"]), QStringLiteral("2024-03-04"));
    // The second day ends at the running result of both days, not at its own: 4940 from the first
    // day and -9180 from the second.
    QCOMPARE(h["by_day"][1]["cumulative"].get<qint64>(), -4240);
    QCOMPARE(str(h["operations"][0]["direction"]), QStringLiteral("in"));
    QCOMPARE(h["operations"][0]["amount"].get<qint64>(), 1000000);

    // Days are counted in the caller's offset: 01:00 UTC on 5 March is still 4 March at UTC-2.
    const Json at4 = c.get(Client::t("/history"),
                           {{"start", "2024-03-04"}, {"end", "2024-03-04"}, {"tz_minutes", "120"}})
                         .json();
    // An offset of 120 moves 4 March to the span from 22:00 UTC on the 3rd to 22:00 UTC on the
    // 4th. That holds the deposit and the first trade, both made at 12:00 UTC, but not the two
    // from 01:00 on the 5th.
    QCOMPARE(at4["summary"]["trades"].get<int>(), 1);
    QCOMPARE(at4["operations"].size(), size_t(1));
    const Json at5 = c.get(Client::t("/history"),
                           {{"start", "2024-03-05"}, {"end", "2024-03-05"}, {"tz_minutes", "-120"}})
                         .json();
    // With -120, 5 March begins at 02:00 UTC, an hour after the last trades. The range is
    // therefore empty, and opening and closing balance both already contain the three results. The
    // ratios are null because there are no trades to divide by.
    QCOMPARE(at5["summary"]["trades"].get<int>(), 0);
    QVERIFY(at5["summary"]["win_rate"].is_null());
    QVERIFY(at5["summary"]["profit_factor"].is_null());
    QCOMPARE(at5["summary"]["opening_balance"].get<qint64>(), 1000000 - 4240);
    QCOMPARE(at5["summary"]["closing_balance"].get<qint64>(), 1000000 - 4240);
}

// The field names the parameter to blame. 30 February has the form of a date but is not in the
// calendar. When the end lies before the start, the end is the one reported. 5000 minutes is more
// than three days, beyond any real time zone offset.
void TestAccount::historyQueryChecks_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("field");
    QTest::newRow("no start") << "end=2024-03-04"
                              << "start";
    QTest::newRow("not a date") << "start=2024-02-30&end=2024-03-04"
                                << "start";
    QTest::newRow("end before start") << "start=2024-03-04&end=2024-03-01"
                                      << "end";
    QTest::newRow("offset out of range") << "start=2024-03-04&end=2024-03-04&tz_minutes=5000"
                                         << "tz_minutes";
    QTest::newRow("offset as text") << "start=2024-03-04&end=2024-03-04&tz_minutes=east"
                                    << "tz_minutes";
}

void TestAccount::historyQueryChecks() {
    QFETCH(QString, query);
    QFETCH(QString, field);
    Rig rig;
    QVERIFY(!rig.client->openDemoAndLogin().isEmpty());
    // The query is appended as text so that a row can leave a parameter out or misspell its value;
    // send() splits it from the path at the question mark.
    const Reply r = rig.client->get(Client::t("/history?") + query);
    QCOMPARE(r.status, 422);
    // Errors in parameters start their path with "query", where those in a request body start with
    // "body".
    QCOMPARE(r.json()["detail"][0]["loc"], Json::array({"query", field.toStdString()}));
}

// Makes one trade of +50.00 less 0.60 commission and looks for its 49.40 in each of the three
// formats. The JSON gives it as 4940, while the CSV and PDF print it with two decimals.
void TestAccount::statementFiles() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    const QString id =
        str(c.post(Client::t("/orders"), order(1, "buy", 0.1)).json()["position"]["id"]);
    rig.service->setBid("EURUSD", 1.10512);
    QCOMPARE(c.post(Client::t("/positions/") + id + "/close").status, 200);

    const Json st = c.get(Client::t("/reports/statement"),
                          {{"format", "json"}, {"start", "2024-03-01"}, {"end", "2024-03-31"}})
                        .json();
    QCOMPARE(st["stats"]["trades"].get<int>(), 1);
    QCOMPARE(st["stats"]["net"].get<qint64>(), 4940);
    QCOMPARE(st["balance"]["opening"].get<qint64>(), 0);
    // The change covers the deposit as well as the trade: 1000000 + 4940.
    QCOMPARE(st["balance"]["change"].get<qint64>(), 1004940);
    QCOMPARE(str(st["account"]["currency"]), QStringLiteral("USD"));

    const Reply csv = c.get(Client::t("/reports/statement"),
                            {{"format", "csv"}, {"start", "2024-03-01"}, {"end", "2024-03-31"}});
    QCOMPARE(csv.status, 200);
    QVERIFY(csv.header("Content-Type").startsWith("text/csv"));
    QVERIFY(csv.header("Content-Disposition").contains("attachment"));
    // Rows end in CR LF, so after the split each one keeps its CR. The final line break leaves an
    // empty last element, which puts the last row, the trade, at size() - 2.
    const QList<QByteArray> lines = csv.body.split('\n');
    QVERIFY(csv.body.contains("Net result,49.40\r\n"));
    QVERIFY(csv.body.contains("Deal,Symbol,Side,Lots,"));
    QVERIFY(lines.size() >= 15);
    QVERIFY(lines[lines.size() - 2].contains(",EURUSD,buy,0.10,"));
    QVERIFY(lines[lines.size() - 2].endsWith(",49.40\r"));

    const Reply pdf = c.get(Client::t("/reports/statement"),
                            {{"format", "pdf"}, {"start", "2024-03-01"}, {"end", "2024-03-31"}});
    QCOMPARE(pdf.status, 200);
    QCOMPARE(pdf.header("Content-Type"), QByteArray("application/pdf"));
    const QByteArray& b = pdf.body;
    QVERIFY(b.startsWith("%PDF-1.4\n"));
    QVERIFY(b.endsWith("%%EOF\n"));
    // The cross-reference table points at each object.
    const qsizetype sx = b.lastIndexOf("startxref\n");
    // "startxref" and its line break are 10 bytes long, so the number starts at sx + 10 and runs
    // to the next line break. It is the byte position of the cross-reference table.
    const qsizetype xref = b.mid(sx + 10, b.indexOf('\n', sx + 10) - sx - 10).toLongLong();
    QVERIFY(b.mid(xref).startsWith("xref\n0 "));
    const QList<QByteArray> table = b.mid(xref).split('\n');
    // The second line of the table reads "0 N", where N counts the entries including the one for
    // object 0.
    const int count = table[1].split(' ')[1].toInt();
    QVERIFY(count >= 6);
    for (int i = 1; i < count; ++i) {
        const qsizetype at = table[2 + i].left(10).toLongLong();
        QVERIFY2(b.mid(at).startsWith(QByteArray::number(i) + " 0 obj"),
                 qPrintable(QString::number(i)));
    }
    // Finding the text in the raw bytes works only while the page content is written uncompressed.
    QVERIFY(b.contains("(Net result: 49.40) Tj"));

    QCOMPARE(c.get(Client::t("/reports/statement"),
                   {{"format", "xlsx"}, {"start", "2024-03-01"}, {"end", "2024-03-31"}})
                 .status,
             422);
}

// A spreadsheet may run a cell that begins with "=" as a formula, and the holder's name is typed
// by the user. The writer puts an apostrophe in front so that the cell stays text. The name also
// contains quotes, so the field is quoted and each inner quote doubled.
void TestAccount::statementCsvKeepsTypedTextInert() {
    Rig rig;
    Client& c = *rig.client;
    const Json d =
        c.post(Client::t("/demo/open"),
               Json{{"deposit", 100000}, {"leverage", 100}, {"name", "=HYPERLINK(\"x\";1)"}})
            .json();
    QCOMPARE(c.login("orvane-demo", str(d["login"]), str(d["password"])).status, 200);
    const Reply csv = c.get(Client::t("/reports/statement"),
                            {{"format", "csv"}, {"start", "2024-03-01"}, {"end", "2024-03-31"}});
    QVERIFY2(csv.body.contains("Holder,\"'=HYPERLINK(\"\"x\"\";1)\"\r\n"), csv.body.constData());
}

// Closes one trade of a full lot for the cost report, then opens another for the exposure report.
// The order matters: exposure must be empty between the two, since it counts open positions only.
void TestAccount::costAndExposureReports() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    const QString id =
        str(c.post(Client::t("/orders"), order(1, "buy", 1.0)).json()["position"]["id"]);
    rig.service->setBid("EURUSD", 1.10512);
    QCOMPARE(c.post(Client::t("/positions/") + id + "/close").status, 200);

    const Json costs = c.get(Client::t("/reports/costs?months=6")).json();
    QCOMPARE(costs["total"]["trades"].get<int>(), 1);
    QCOMPARE(costs["total"]["spread"].get<qint64>(), 1200);  // 12 points on a lot
    QCOMPARE(costs["total"]["commission"].get<qint64>(), 600);
    // The result at the traded prices is 0.00500 on 100,000 EUR, or 500.00. Gross adds the 12.00
    // of spread back to it, and net takes the 6.00 of commission off.
    QCOMPARE(costs["total"]["gross"].get<qint64>(), 50000 + 1200);
    QCOMPARE(costs["total"]["net"].get<qint64>(), 50000 - 600);
    QCOMPARE(str(costs["months"][0]["month"]), QStringLiteral("2024-03"));

    QCOMPARE(c.get(Client::t("/reports/exposure")).json()["positions"].size(), size_t(0));
    // Back at 1.1 the buy opens at 1.10012, and the middle between bid and ask is 1.10006, the
    // price used for the exposure below.
    rig.service->setBid("EURUSD", 1.1);
    QCOMPARE(c.post(Client::t("/orders"), order(1, "buy", 1.0)).status, 200);
    const Json ex = c.get(Client::t("/reports/exposure")).json();
    // Equity is read from the service, so the check below tests how the cushion is derived from it
    // and does not repeat the whole account calculation.
    const qint64 equity = c.get(Client::t("/me")).json()["equity"].get<qint64>();
    QCOMPARE(ex["positions"].size(), size_t(1));
    QCOMPARE(ex["stop_out_level"].get<int>(), 50);
    QCOMPARE(str(ex["exposures"][0]["currency"]), QStringLiteral("EUR"));
    QCOMPARE(ex["exposures"][0]["net"].get<qint64>(), 11000600);  // 100,000 EUR at the mid 1.10006
    // Buying EUR against USD is a debt in the other currency, so the second entry is the same
    // amount with the opposite sign.
    QCOMPARE(ex["exposures"][1]["net"].get<qint64>(), -11000600);
    const qint64 cushion = ex["cushion"].get<qint64>();
    // 100,000 EUR at 1.10012 is 110,012.00, and at a leverage of 100 the margin is 1,100.12, or
    // 110012 hundredths. The stop-out level of 50 percent makes half of that the floor.
    QCOMPARE(cushion, equity - 110012 / 2);  // equity above the stop-out's half of the margin
    // A point is worth 100 hundredths here, so the distance is cushion / 100, rounded to one
    // decimal: a cushion of 12346 gives 1234.6, then 1235, then 123.5 points.
    QCOMPARE(ex["positions"][0]["points_to_stop_out"].get<double>(),
             std::round(cushion / 10.0) / 10.0);  // 1.00 a point
}

// Provides an application object with an event loop but no GUI, which is enough for the sockets
// and timers used here.
QTEST_GUILESS_MAIN(TestAccount)
#include "tst_account.moc"
