// Reply forms, fault switches, the control endpoint and malformed input, over HTTP and raw TCP.

#include "faults.h"
#include "lsclient.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace ov::ls;
using namespace ov::ls::test;

namespace {

// A market order on instrument 1, which the alias test below shows to be EURUSD. The size goes out
// under both "lots" and "volume"; the two must agree, since badBodies gets a 422 on "volume" when
// they differ.
Json order(double lots) {
    return Json{{"instrument_id", 1}, {"side", "buy"}, {"lots", lots}, {"volume", lots}};
}

// Changes the running service through its control endpoint. It returns the whole reply and checks
// nothing itself, so each caller must compare the status, or a refused switch would show up only
// as a puzzling failure later on.
Reply control(Client& c, const Json& body) {
    return c.post(QStringLiteral("/__control"), body);
}

// Without a line end indexOf() gives -1 and left() then an empty array, so an empty reply fails
// the comparison instead of matching by accident.
QByteArray statusLine(const QByteArray& raw) {
    return raw.left(raw.indexOf("\r\n"));
}

}  // namespace

// Qt Test runs the private slots in the order declared, and runs a slot once per row of its
// "_data" namesake. Each test that talks to the service builds its own Rig, so fault rules,
// sessions, prices and clock changes don't reach the next test. A failed QCOMPARE or QVERIFY
// returns from the slot at once, so later steps may build on earlier ones.
class TestWire : public QObject {
    Q_OBJECT

private slots:
    void envelopeWrapsEveryReply();
    void aliasesAndTextNumbers();
    void timeForms_data();
    void timeForms();
    void candleForms();
    void errorForms_data();
    void errorForms();
    void faultRulesFromTheCommandLine_data();
    void faultRulesFromTheCommandLine();
    void injectedFailuresCountDown();
    void droppedAndStalledReplies();
    void forcedUnauthorizedAndMalformed();
    void addedLatency();
    void controlChecksItsInput();
    void badBodies_data();
    void badBodies();
    void rawHttpRefusals_data();
    void rawHttpRefusals();
    void oversizedBodyIsRefusedUnread();
    void pipelinedRequestsAnswerInOrder();
    void unknownRoutes();
};

// The envelope is set in the configuration before the Rig is built, so opening the account and
// signing in already go through wrapped replies. Successful replies put their content under
// "data".
void TestWire::envelopeWrapsEveryReply() {
    ServiceConfig config = testConfig();
    config.wire.envelope = true;
    Rig rig(config);
    Client& c = *rig.client;
    const QString login = c.openDemoAndLogin();
    QVERIFY(!login.isEmpty());
    Json me = c.get(Client::t("/me")).json();
    QCOMPARE(me["success"], Json(true));
    QCOMPARE(str(me["data"]["login"]), login);
    const Json quotes = c.get(Client::t("/quotes")).json();
    QCOMPARE(quotes["success"], Json(true));
    QVERIFY(quotes["data"]["quotes"].size() >= 30);
    QCOMPARE(c.post(Client::t("/orders"), order(0.1)).json()["success"], Json(true));
    // Refusals keep their status and "detail".
    const Reply refused = c.post(Client::t("/orders"), order(0.001));
    // A size of 0.001 lots is refused where 0.1 was accepted. "detail" is read from the top level
    // here, not from under "data": a refusal isn't wrapped.
    QCOMPARE(refused.status, 422);
    QVERIFY(refused.json()["detail"].is_array());
    // Switched off at run time.
    QCOMPARE(control(c, Json{{"wire", {{"envelope", false}}}}).status, 200);
    // The same session now finds "login" at the top level again, so the switch changes how replies
    // are written and not the state behind them.
    QCOMPARE(str(c.get(Client::t("/me")).json()["login"]), login);
}

void TestWire::aliasesAndTextNumbers() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    // The bid is fixed before the order, so the prices expected below are exact and the stop of
    // 1.2 lies above the market, where the stop of a sell belongs.
    rig.service->setBid("EURUSD", 1.1);
    QCOMPARE(c.post(Client::t("/orders"), Json{{"instrument_id", 1},
                                               {"side", "sell"},
                                               {"lots", 0.1},
                                               {"volume", 0.1},
                                               {"sl", 1.2},
                                               {"stop_loss", 1.2}})
                 .status,
             200);
    // The position is opened before the switches are set and read back after, so the renaming and
    // the text numbers must be applied when a reply is written.
    QCOMPARE(control(c, Json{{"wire", {{"aliases", true}, {"text_numbers", true}}}}).status, 200);

    const Json quotes = c.get(Client::t("/quotes")).json();
    QVERIFY(!quotes.contains("quotes"));
    const Json q = quotes["prices"][0];
    // With text numbers on, ids, prices and sizes become strings, while the precision remains a
    // number.
    QCOMPARE(q["instrument"]["id"], Json("1"));
    QCOMPARE(q["instrument"]["code"], Json("EURUSD"));
    QCOMPARE(q["instrument"]["precision"], Json(5));
    // Text prices are padded to the precision of the instrument: 1.1 with 5 decimals is "1.10000".
    // The ask is the bid plus a spread of 0.00012.
    QCOMPARE(q["bid"], Json("1.10000"));
    QCOMPARE(q["ask"], Json("1.10012"));
    QCOMPARE(q["volume_step"], Json("0.01"));
    QVERIFY(q.contains("day_high"));

    const Json p = c.get(Client::t("/positions")).json()["items"][0];
    QCOMPARE(p["type"], Json(1));  // a sell
    QCOMPARE(p["volume"], Json("0.10"));
    QCOMPARE(p["stop_loss"], Json("1.20000"));
    // The order had no take-profit. An unset level is the number 0 even with text numbers on, so a
    // reader of this form must accept both types in the same field.
    QCOMPARE(p["take_profit"], Json(0));
    QVERIFY(p["pnl"].is_number_integer());  // money stays whole minor units

    const Json me = c.get(Client::t("/me")).json();
    QVERIFY(me["account"]["balance_minor"].is_number_integer());
    QVERIFY(me["account"].contains("margin_free"));
    QCOMPARE(me["account"]["investor"], Json(false));
    QVERIFY(me.contains("branding"));
    QVERIFY(!me.contains("broker"));

    QCOMPARE(c.get(Client::t("/servers")).json()["results"][0]["environment"], Json("demo"));
    QCOMPARE(c.get(Client::t("/sessions")).json()["results"][0]["is_current"], Json(true));
}

// The three rows are one moment, noon UTC on 4 March 2024, which is 1709553600 seconds after the
// epoch. The expected values are JSON source text, hence the quotes inside the "iso" string.
void TestWire::timeForms_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("openedAt");
    QTest::newRow("iso") << "iso"
                         << "\"2024-03-04T12:00:00Z\"";
    QTest::newRow("seconds") << "s"
                             << "1709553600";
    QTest::newRow("milliseconds") << "ms"
                                  << "1709553600000";
}

void TestWire::timeForms() {
    QFETCH(QString, form);
    QFETCH(QString, openedAt);
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    QCOMPARE(control(c, Json{{"wire", {{"times", form.toStdString()}}}}).status, 200);
    // The manual clock of the test service starts at 12:00:00Z and nothing here advances it, so
    // the opening time is known to the second.
    QCOMPARE(c.post(Client::t("/orders"), order(0.1)).status, 200);
    const Json p = c.get(Client::t("/positions")).json()["positions"][0];
    // Comparing the dumped text checks the type as well as the value: a number sent as a string
    // would carry quotes and fail.
    QCOMPARE(QString::fromStdString(p["opened_at"].dump()), openedAt);
}

// Fetches the same M5 candles in three forms and compares the later ones with the first. This
// works because the clock isn't advanced between the requests, so the list neither grows nor
// shifts.
void TestWire::candleForms() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    const Json objects = c.get(Client::t("/candles/1"), {{"timeframe", "M5"}}).json()["candles"];
    QVERIFY(objects.size() > 100);
    const Json last = objects.back();
    // An M5 candle starts on a multiple of 300 seconds. The check also relies on "t" being in
    // seconds by default, as the factor of 1000 below confirms.
    QCOMPARE(last["t"].get<qint64>() % 300, 0);
    QCOMPARE(control(c, Json{{"wire", {{"candles", "arrays"}, {"times", "ms"}}}}).status, 200);
    const Json arrays = c.get(Client::t("/candles/1"), {{"timeframe", "M5"}}).json()["candles"];
    QCOMPARE(arrays.size(), objects.size());
    QCOMPARE(arrays.back().size(), size_t(6));
    // In the array form the fields are found by position alone: index 0 is the time and index 4
    // the close. Moving a column would break readers without any parse error.
    QCOMPARE(arrays.back()[0].get<qint64>(), last["t"].get<qint64>() * 1000);
    QCOMPARE(arrays.back()[4], last["c"]);
    // This call doesn't mention "times", and the time below is still in milliseconds: a control
    // request changes just the switches it names and leaves the others as they were.
    QCOMPARE(control(c, Json{{"wire", {{"candles", "objects"}, {"aliases", true}}}}).status, 200);
    const Json aliased =
        c.get(Client::t("/candles/1"), {{"timeframe", "M5"}}).json()["bars"].back();
    QCOMPARE(aliased["close"], last["c"]);
    QCOMPARE(aliased["time"].get<qint64>(), last["t"].get<qint64>() * 1000);
}

// One refusal in three forms. "declined" is the odd one: the status is 200, so a client has to
// look at "success" to notice that the request failed.
void TestWire::errorForms_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::newRow("detail") << "detail" << 400
                            << R"({"detail":"The current password is not correct."})";
    QTest::newRow("message") << "message" << 400
                             << R"({"message":"The current password is not correct."})";
    QTest::newRow("declined")
        << "declined" << 200
        << R"({"success":false,"message":"The current password is not correct."})";
}

void TestWire::errorForms() {
    QFETCH(QString, form);
    QFETCH(int, status);
    QFETCH(QString, body);
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    QCOMPARE(control(c, Json{{"wire", {{"errors", form.toStdString()}}}}).status, 200);
    // The current password is wrong on purpose, to draw a refusal with one fixed text.
    const Reply r = c.post(Client::t("/password"),
                           Json{{"current_password", "x"}, {"new_password", "12345678"}});
    QCOMPARE(r.status, status);
    // The body is compared as text, so the order of the keys and the absence of spaces count too;
    // in the declined form "success" comes before "message".
    QCOMPARE(QString::fromUtf8(r.body), body);
    // A missing session stays a 401 in every form, so the terminal signs in again.
    c.clearCookies();
    QCOMPARE(c.get(Client::t("/me")).status, 401);
}

// A rule reads kind:path:rate with an optional value at the end, and the path may have a method
// and "@" in front. "fail:POST@/api/t/v1/orders:0.5:503" thus gives method POST, rate 0.5 and
// status 503. A path of "*" is stored as an empty string, "401" is stored as "unauthorized", and
// the last value is a status for "fail" but milliseconds for "delay".
void TestWire::faultRulesFromTheCommandLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("json");
    QTest::newRow("fail with status")
        << "fail:POST@/api/t/v1/orders:0.5:503" << true
        << R"({"kind":"fail","method":"POST","path":"/api/t/v1/orders","rate":0.5,"status":503})";
    QTest::newRow("drop everywhere")
        << "drop:*:1" << true << R"({"kind":"drop","method":"","path":"","rate":1.0})";
    QTest::newRow("401 shorthand")
        << "401:/api/t/v1/me:0.2" << true
        << R"({"kind":"unauthorized","method":"","path":"/api/t/v1/me","rate":0.2})";
    QTest::newRow("delay value")
        << "delay:/api/t/v1/candles:1:1500" << true
        << R"({"kind":"delay","method":"","path":"/api/t/v1/candles","rate":1.0,"delay_ms":1500})";
    // The refused rows cover a kind that doesn't exist, a rate above 1, a status of 999, a value
    // on a kind that takes none, and a missing rate.
    QTest::newRow("unknown kind") << "explode:*:1" << false << "";
    QTest::newRow("rate above one") << "fail:*:2" << false << "";
    QTest::newRow("status out of range") << "fail:*:1:999" << false << "";
    QTest::newRow("value on a drop") << "drop:*:1:5" << false << "";
    QTest::newRow("too few parts") << "stall:*" << false << "";
}

void TestWire::faultRulesFromTheCommandLine() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, json);
    QString error;
    const auto rule = FaultRule::parse(text, &error);
    QCOMPARE(rule.has_value(), valid);
    // The rule is compared through its JSON text, so a "status" or "delay_ms" that was not given
    // must be left out, and a rate of 1 must be written as 1.0.
    if (valid)
        QCOMPARE(QString::fromStdString(rule->toJson().dump()), json);
    else
        QVERIFY(error.startsWith(QStringLiteral("bad fault")));
}

void TestWire::injectedFailuresCountDown() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    // The nested braces matter: the innermost pairs form an object and the braces around it a list
    // with that one object. With one level fewer, "faults" would be sent as an object instead of a
    // list.
    const Reply set = control(c, Json{{"faults",
                                       {{{"kind", "fail"},
                                         {"method", "GET"},
                                         {"path", "/api/t/v1/quotes"},
                                         {"status", 502},
                                         {"times", 2}}}}});
    QCOMPARE(set.status, 200);
    QCOMPARE(set.json()["faults"][0]["times"].get<int>(), 2);
    // The rule allows two failures. The first request for quotes uses one, the request for /me
    // matches another path and uses none, the second request for quotes uses the last, and the
    // third gets its normal answer. The used-up rule then leaves the list.
    QCOMPARE(c.get(Client::t("/quotes")).status, 502);
    QCOMPARE(c.get(Client::t("/me")).status, 200);  // another path
    QCOMPARE(c.get(Client::t("/quotes")).status, 502);
    QCOMPARE(c.get(Client::t("/quotes")).status, 200);
    QCOMPARE(c.get(QStringLiteral("/__control")).json()["faults"].size(), size_t(0));

    // Rate 0 never fires; the switches can be cleared.
    QCOMPARE(control(c, Json{{"add_faults", {{{"kind", "fail"}, {"rate", 0.0}}}}}).status, 200);
    // Five tries, because a single success could also be luck if the rate were small instead of
    // zero.
    for (int i = 0; i < 5; ++i) QCOMPARE(c.get(Client::t("/me")).status, 200);
    QCOMPARE(control(c, Json{{"clear_faults", true}}).json()["faults"].size(), size_t(0));
}

void TestWire::droppedAndStalledReplies() {
    // Raw exchanges: a Qt client would send the request again by itself after a dropped reply.
    Rig rig;
    Client& c = *rig.client;
    const Json d =
        c.post(Client::t("/demo/open"), Json{{"deposit", 1000000}, {"leverage", 100}}).json();
    // Signs in through the Qt client, which keeps the session for itself, and also takes the
    // cookie for the raw requests. Only the part before the first semicolon is name and value; the
    // rest are attributes, which don't belong in a Cookie header.
    const QByteArray setCookie =
        c.login("orvane-demo", str(d["login"]), str(d["password"])).header("Set-Cookie");
    const QByteArray cookie = setCookie.left(setCookie.indexOf(';'));
    const QByteArray body = QByteArray::fromStdString(order(0.1).dump());
    // The length is taken from the dumped body, so the order can change without breaking the
    // request. The same bytes are sent in each round, so the differences in outcome come from the
    // fault rule alone.
    const QByteArray post =
        "POST /api/t/v1/orders HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: " + cookie +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n\r\n" + body;
    // Counts the open positions over the Qt client. The rules that are set while it runs match
    // only the orders path, so counting doesn't use up their single shot.
    auto positions = [&] { return c.get(Client::t("/positions")).json()["positions"].size(); };
    QVERIFY(rawExchange(rig.service->port(), post).startsWith("HTTP/1.1 200 OK"));
    QCOMPARE(positions(), size_t(1));

    // Dropped before handling: no reply and no position.
    QCOMPARE(control(c, Json{{"faults",
                              {{{"kind", "drop"}, {"path", "/api/t/v1/orders"}, {"times", 1}}}}})
                 .status,
             200);
    // An empty reply looks the same for a drop before and a drop after handling. Only the number
    // of positions tells the two apart: it stays at 1 here and rises to 2 in the next round.
    QCOMPARE(rawExchange(rig.service->port(), post), QByteArray());
    QCOMPARE(positions(), size_t(1));

    // Dropped after handling: no reply, but the order went through.
    QCOMPARE(
        control(c, Json{{"faults",
                         {{{"kind", "drop-after"}, {"path", "/api/t/v1/orders"}, {"times", 1}}}}})
            .status,
        200);
    QCOMPARE(rawExchange(rig.service->port(), post), QByteArray());
    QCOMPARE(positions(), size_t(2));

    // Stalled: handled and never answered.
    QCOMPARE(control(c, Json{{"faults",
                              {{{"kind", "stall"}, {"path", "/api/t/v1/orders"}, {"times", 1}}}}})
                 .status,
             200);
    QCOMPARE(rawExchange(rig.service->port(), post, 700), QByteArray());
    // The count rises to 3 although no byte came back, which shows that the stall happens after
    // the order is carried out. A client that simply sends again would open a second position.
    QCOMPARE(positions(), size_t(3));

    // Hung up: handled and answered, the connection closed without a word about it.
    QCOMPARE(control(c, Json{{"faults",
                              {{{"kind", "hang-up"}, {"path", "/api/t/v1/orders"}, {"times", 1}}}}})
                 .status,
             200);
    const QByteArray hungUp = rawExchange(rig.service->port(), post);
    QVERIFY(hungUp.startsWith("HTTP/1.1 200 OK"));
    // Lower-casing first makes the search hold for any spelling of the header name. The client has
    // no warning here that the connection is about to end.
    QVERIFY(!hungUp.toLower().contains("connection:"));
    QCOMPARE(positions(), size_t(4));

    // Over the Qt client a stall ends in the client's own time-out.
    QCOMPARE(
        control(c, Json{{"faults", {{{"kind", "stall"}, {"path", "/api/t/v1/me"}, {"times", 1}}}}})
            .status,
        200);
    // The short limit is for this one request. It is put back before the next call, which must
    // succeed because the single stall has been used up.
    c.timeoutMs = 600;
    const Reply r = c.get(Client::t("/me"));
    c.timeoutMs = 15000;
    // Status 0 means that no HTTP reply arrived, and the error is the one Qt reports for a request
    // that was cancelled.
    QCOMPARE(r.status, 0);
    QCOMPARE(r.error, QNetworkReply::OperationCanceledError);
    QCOMPARE(c.get(Client::t("/me")).status, 200);
}

void TestWire::forcedUnauthorizedAndMalformed() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    QCOMPARE(
        control(c, Json{{"faults",
                         {{{"kind", "unauthorized"}, {"path", "/api/t/v1/me"}, {"times", 1}}}}})
            .status,
        200);
    Reply r = c.get(Client::t("/me"));
    QCOMPARE(r.status, 401);
    QCOMPARE(str(r.json()["detail"]), QStringLiteral("Not signed in."));
    // The injected 401 leaves the session alone: the next request succeeds without a new sign-in.
    // That is the difference from "expire_sessions" at the end of this test.
    QCOMPARE(c.get(Client::t("/me")).status, 200);

    QCOMPARE(
        control(c, Json{{"faults",
                         {{{"kind", "malformed"}, {"path", "/api/t/v1/quotes"}, {"times", 1}}}}})
            .status,
        200);
    r = c.get(Client::t("/quotes"));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(!r.body.isEmpty());
    // The status and content type look like those of a good reply, so only parsing reveals the
    // damage. A discarded value is what the JSON library returns for a failed parse when
    // exceptions are off.
    QVERIFY(r.json().is_discarded());

    // Ending every session gives real 401s until the next sign-in.
    QCOMPARE(control(c, Json{{"expire_sessions", true}}).status, 200);
    QCOMPARE(c.get(Client::t("/me")).status, 401);
}

void TestWire::addedLatency() {
    ServiceConfig config = testConfig();
    config.latencyMs = 150;
    Rig rig(config);
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    // Started after the sign-in, whose requests are delayed as well. Only lower bounds are checked
    // in this test, so a slow machine can't make it fail.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(c.get(Client::t("/me")).status, 200);
    QVERIFY(timer.elapsed() >= 150);
    // The general latency goes to 0 in the same call that adds the rule, so the 300 ms measured
    // next must come from the rule.
    QCOMPARE(
        control(c, Json{{"latency_ms", 0},
                        {"faults",
                         {{{"kind", "delay"}, {"path", "/api/t/v1/status"}, {"delay_ms", 300}}}}})
            .status,
        200);
    timer.restart();
    QCOMPARE(c.get(Client::t("/status")).status, 200);
    QVERIFY(timer.elapsed() >= 300);
    // The control endpoint itself is never delayed or failed.
    QCOMPARE(control(c, Json{{"faults", {{{"kind", "fail"}, {"path", ""}}}}}).status, 200);
    QCOMPARE(c.get(QStringLiteral("/__control")).status, 200);
    // An empty path matches this request too, and a "fail" rule without a status answers 503.
    QCOMPARE(c.get(Client::t("/me")).status, 503);
}

void TestWire::controlChecksItsInput() {
    Rig rig;
    Client& c = *rig.client;
    // The control endpoint answers without a session: this test signs in only near its end.
    const Json before = c.get(QStringLiteral("/__control")).json();
    QCOMPARE(before["manual_clock"], Json(true));
    QCOMPARE(str(before["now"]), QStringLiteral("2024-03-04T12:00:00Z"));
    // The latency is valid and the fault kind is not. The whole body has to be checked before any
    // part takes effect, or the latency would be 100 after the refusal.
    Reply r = control(c, Json{{"latency_ms", 100}, {"faults", {{{"kind", "explode"}}}}});
    QCOMPARE(r.status, 422);
    QCOMPARE(c.get(QStringLiteral("/__control")).json()["latency_ms"].get<int>(),
             0);  // nothing applied
    // Unknown names are refused instead of ignored, be it a switch, an instrument or a time form,
    // so a misspelt test set-up is noticed. A fault that may fire 0 times is refused too.
    QCOMPARE(control(c, Json{{"jitter", 1}}).status, 422);
    QCOMPARE(control(c, Json{{"prices", {{"NOPE", 1.0}}}}).status, 422);
    QCOMPARE(control(c, Json{{"wire", {{"times", "fortnights"}}}}).status, 422);
    QCOMPARE(control(c, Json{{"faults", {{{"kind", "fail"}, {"times", 0}}}}}).status, 422);

    // Advancing by 90000 ms moves the clock from 12:00:00 to 12:01:30. The feed is paused in the
    // same request, so that the price of 1.25 is still there when the quotes are read.
    r = control(c,
                Json{{"advance_ms", 90000}, {"prices", {{"EURUSD", 1.25}}}, {"feed_paused", true}});
    QCOMPARE(r.status, 200);
    QCOMPARE(str(r.json()["now"]), QStringLiteral("2024-03-04T12:01:30Z"));
    QCOMPARE(r.json()["feed_paused"], Json(true));
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    QCOMPARE(c.get(Client::t("/quotes")).json()["quotes"][0]["bid"].get<double>(), 1.25);
}

// A body that can't be parsed gets a 400 and one fixed message; a body that parses but has a bad
// value gets a 422 that names the field. The "detail" column therefore holds the message for a 400
// and the field name for a 422, and is empty where no field name is checked.
void TestWire::badBodies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    QTest::newRow("not JSON") << QByteArray("{\"instrument_id\": 1,") << 400
                              << "The request body is not valid JSON.";
    // 100000 open brackets would drive a recursive parser that many levels down, so depth has a
    // refusal of its own, with its own message.
    QTest::newRow("deep nesting") << QByteArray(100000, '[') << 400
                                  << "The request body nests too deeply.";
    QTest::newRow("a list") << QByteArray("[1,2,3]") << 422 << "";
    QTest::newRow("price as text")
        << QByteArray(R"({"instrument_id":1,"side":"buy","type":"limit","price":"1.0","lots":0.1})")
        << 422 << "price";
    QTest::newRow("huge id")
        << QByteArray(
               R"({"instrument_id":1e300,"side":"buy","type":"limit","price":1.0,"lots":0.1})")
        << 422 << "instrument_id";
    // The number is 2 to the power of 64, plus 1. Cut down to 64 bits it would become 1, a valid
    // instrument, and the order would go through on an id the client never sent.
    QTest::newRow("id beyond 64 bits")
        << QByteArray(
               R"({"instrument_id":18446744073709551617,"side":"buy","type":"limit","price":1.0,"lots":0.1})")
        << 422 << "instrument_id";
    QTest::newRow("lots disagree")
        << QByteArray(
               R"({"instrument_id":1,"side":"buy","type":"limit","price":1.0,"lots":0.1,"volume":0.2})")
        << 422 << "volume";
    QTest::newRow("price too large")
        << QByteArray(R"({"instrument_id":1,"side":"buy","type":"limit","price":1e12,"lots":0.1})")
        << 422 << "price";
    // The bytes FF and FE never occur in valid UTF-8. The reply is the 400 for bad JSON, not a
    // complaint about "side".
    QTest::newRow("bad UTF-8 in text") << QByteArray(
                                              "{\"instrument_id\":1,\"side\":\"b\xff\xfe\","
                                              "\"type\":\"limit\",\"price\":1.0,\"lots\":0.1}")
                                       << 400 << "The request body is not valid JSON.";
}

void TestWire::badBodies() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, detail);
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    // Sent as raw bytes, because the Json type of post() couldn't express the broken bodies.
    const Reply r = c.send("POST", Client::t("/orders/pending"), &body);
    QCOMPARE(r.status, status);
    const Json j = r.json();
    if (status == 400) {
        QCOMPARE(str(j["detail"]), detail);
    } else {
        // Each 422 carries a list of items; "loc" leads from "body" to the field, and "msg" is
        // text for people.
        const Json item = j["detail"][0];
        QCOMPARE(item["loc"][0], Json("body"));
        if (!detail.isEmpty()) QCOMPARE(item["loc"][1], Json(detail.toStdString()));
        QVERIFY(item["msg"].is_string());
    }
    // Whatever the refusal, no pending order may be left behind.
    QCOMPARE(c.get(Client::t("/orders/pending")).json()["orders"].size(), size_t(0));
}

void TestWire::rawHttpRefusals_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("garbage") << QByteArray("hello there\r\n\r\n")
                             << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("lower-case method") << QByteArray("get /api/t/v1/me HTTP/1.1\r\n\r\n")
                                       << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("other protocol")
        << QByteArray("GET /api/t/v1/me SPDY/3\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    // A line that starts with blanks continues the header before it. This old form is refused
    // instead of being joined.
    QTest::newRow("folded header")
        << QByteArray("GET /api/t/v1/me HTTP/1.1\r\nX-A: 1\r\n  more\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request");
    // Bodies must come with a Content-Length; chunked ones get a 501 and are not decoded.
    QTest::newRow("chunked body") << QByteArray(
                                         "POST /api/t/v1/orders HTTP/1.1\r\nTransfer-Encoding: "
                                         "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                                  << QByteArray("HTTP/1.1 501 Not Implemented");
    // With two different lengths it is unclear where the body ends and the next request begins, so
    // neither is used.
    QTest::newRow("two lengths")
        << QByteArray(
               "POST /api/t/v1/login HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}")
        << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("negative length")
        << QByteArray("POST /api/t/v1/login HTTP/1.1\r\nContent-Length: -1\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("huge head") << QByteArray("GET /api/t/v1/me HTTP/1.1\r\nX-Big: " +
                                             QByteArray(40000, 'a') + "\r\n\r\n")
                               << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
}

void TestWire::rawHttpRefusals() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    Rig rig;
    const QByteArray reply = rawExchange(rig.service->port(), request);
    QCOMPARE(statusLine(reply), status);
    // After a refusal at this level the start of the next request is unknown, so the service
    // announces that it closes the connection.
    QVERIFY(reply.contains("Connection: close"));
    // The service is still there.
    QCOMPARE(rig.client->get(Client::t("/servers")).status, 200);
}

void TestWire::oversizedBodyIsRefusedUnread() {
    Rig rig;
    const QByteArray head =
        "POST /api/t/v1/login HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
        QByteArray::number(2 * 1024 * 1024) + "\r\n\r\n";
    // The head announces 2 MiB but only 64 KiB follow. A service that waited for the full body
    // would never answer, so the 413 must be decided from the header.
    const QByteArray reply = rawExchange(rig.service->port(), head + QByteArray(64 * 1024, ' '));
    QCOMPARE(statusLine(reply), QByteArray("HTTP/1.1 413 Payload Too Large"));
    // A body just within the bound is read (and refused as a body, not for its size).
    const QByteArray big = "{\"pad\":\"" + QByteArray(1024 * 1024 - 20, 'x') + "\"}";
    // The wrapping adds 10 bytes to the padding, so the body is 1048566 bytes, 10 short of 1 MiB.
    // The 422 shows that it was read and parsed.
    const Reply r = rig.client->send("POST", Client::t("/login"), &big);
    QCOMPARE(r.status, 422);
}

// Both requests go out in one write. The first leaves the connection open, as HTTP/1.1 does by
// default, and the second asks to close it. The different search words make the answers
// distinguishable, so their order can be checked.
void TestWire::pipelinedRequestsAnswerInOrder() {
    Rig rig;
    const QByteArray one = "GET /api/t/v1/servers?q=live HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray two =
        "GET /api/t/v1/servers?q=demo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const QByteArray reply = rawExchange(rig.service->port(), one + two);
    QCOMPARE(reply.count("HTTP/1.1 200 OK"), 2);
    QVERIFY(reply.indexOf("orvane-live") < reply.indexOf("orvane-demo"));
}

void TestWire::unknownRoutes() {
    Rig rig;
    Client& c = *rig.client;
    // Signed in first, so that a 404 speaks about the route and not about a missing session.
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    QCOMPARE(c.get(Client::t("/nowhere")).status, 404);
    QCOMPARE(c.get(QStringLiteral("/api/x/v1/me")).status, 404);
    // "v10" begins with "v1", so a plain prefix test on the path would let it through; the version
    // must match as a whole segment.
    QCOMPARE(c.get(QStringLiteral("/api/t/v10/me")).status, 404);
    Reply r = c.del(Client::t("/me"));
    // The path exists but not for DELETE, which gives a 405 instead of a 404.
    QCOMPARE(r.status, 405);
    QCOMPARE(str(r.json()["detail"]), QStringLiteral("Method not allowed."));
    QCOMPARE(c.get(Client::t("/candles/1"), {{"timeframe", "W1"}}).status, 422);
    QCOMPARE(c.get(Client::t("/candles/77777"), {{"timeframe", "M1"}}).status, 404);
    // The escaped form of ".." is an unknown instrument like any other and must not lead to a
    // parent path.
    QCOMPARE(c.get(Client::t("/candles/%2E%2E"), {{"timeframe", "M1"}}).status, 404);
    // Doubled slashes are one.
    QCOMPARE(c.get(QStringLiteral("/api/t/v1//me")).status, 200);
}

// Supplies main() with a core application, which Qt networking needs, but no GUI. The include
// after it brings in the generated meta-object code, needed because the Q_OBJECT class is defined
// in a source file.
QTEST_GUILESS_MAIN(TestWire)
#include "tst_wire.moc"
