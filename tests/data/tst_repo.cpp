/*
 * Checks Repo through a real Api: a test scripts replies on a ScriptServer, runs a Repo coroutine
 * to its end with awaitTask, then compares the value or exception it gave and the request the
 * server recorded. init() builds a new server, cookie directory, Api and Repo for every test
 * function and data row, so scripts, recorded requests and cookies don't carry over. The sign-in
 * callback given to Repo just counts its calls and returns a flag, which tells a plain repeat of a
 * request from a new sign-in. Replies must be scripted before the request that needs them goes
 * out. Data-driven journal tests pick their request by name through journalCall().
 */
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

#include "awaittask.h"
#include "core/api.h"
#include "core/apiexception.h"
#include "core/wire.h"
#include "data/repo.h"
#include "scriptserver.h"

using namespace ov;
using ov::test::awaitTask;
using ov::test::ScriptServer;

namespace {

// Root of the trading routes. Journal routes sit under /api/j/v1 instead, so the tests write those
// out in full.
const QString kBase = QStringLiteral("/api/t/v1");
// Gives the full path as the server records it: t("/orders") is "/api/t/v1/orders".
QString t(const char* path) {
    return kBase + QLatin1String(path);
}

// A row that must be read. "digits" can be absent, as the raw rows in
// quotesReadTheSameWhicheverWay_data() show, but a row without "symbol" and "digits" is rejected.
Json quoteRow(int id, const char* symbol) {
    return Json{{"id", id}, {"symbol", symbol}, {"bid", 1.1}, {"ask", 1.2}, {"digits", 5}};
}

}  // namespace

class TestRepo : public QObject {
    Q_OBJECT
private:
    // Declaration order matters at destruction: members go in reverse, so Repo goes before the Api
    // it was built on, and Api before its cookie directory and server.
    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<QTemporaryDir> m_cookies;
    std::unique_ptr<Api> m_api;
    std::unique_ptr<Repo> m_repo;
    // How often Repo has called the sign-in callback in the current test. Zero means a 401 was
    // handled, or passed on, without signing in.
    int m_reauths = 0;
    // What the callback reports back to Repo. It is read when the callback runs, so a test can
    // still change it after init().
    bool m_reauthResult = true;

    // Needs at least one recorded request, since last() must not be called on an empty list. The
    // raw bytes are returned, so comparisons also pin key order and number format.
    QByteArray lastBody() const { return m_server->requests().last().body; }

private slots:
    // Qt Test runs this before each test function and again before each of its data rows.
    void init() {
        m_server = std::make_unique<ScriptServer>();
        m_cookies = std::make_unique<QTemporaryDir>();
        ApiTimeouts timeouts;
        // Must stay well above the 300 ms delays that the session tests script, or those replies
        // would end as timeouts instead of 401s.
        timeouts.connect = timeouts.receive = std::chrono::milliseconds(3000);
        m_api = std::make_unique<Api>(m_server->baseUrl(), m_cookies->path(), timeouts);
        m_reauths = 0;
        m_reauthResult = true;
        // Capturing this makes the count and the flag those of the running test, not copies taken
        // when Repo was built.
        m_repo = std::make_unique<Repo>(*m_api, [this]() -> QCoro::Task<bool> {
            ++m_reauths;
            co_return m_reauthResult;
        });
    }

    void writesSendTheirBodiesInOrderAndKind() {
        // A fallback reply for whatever is requested, so this test depends purely on what was
        // sent.
        m_server->otherwise().json(200, Json::object());
        // The stop loss comes before the take profit in the arguments. A missing take profit
        // leaves both "tp" and "take_profit" out of the body, while values that are present go out
        // under two names each.
        awaitTask(m_repo->marketOrder(7, Side::buy, 1.08, std::nullopt, 1.0));
        QCOMPARE(m_server->requests().last().method, QByteArray("POST"));
        QCOMPARE(m_server->requests().last().path, t("/orders"));
        QCOMPARE(lastBody(),
                 QByteArray(R"({"instrument_id":7,"side":"buy","lots":1.0,"volume":1.0,)"
                            R"("sl":1.08,"stop_loss":1.08})"));
        QCOMPARE(m_server->requests().last().header("content-type"),
                 QByteArray("application/json"));

        // Here the stop loss is the one missing, and the price is the last argument although it
        // precedes the lots in the body.
        awaitTask(m_repo->pendingOrder(3, QStringLiteral("limit"), Side::sell, std::nullopt, 1.5,
                                       0.25, 1.7));
        QCOMPARE(
            lastBody(),
            QByteArray(R"({"instrument_id":3,"side":"sell","type":"limit",)"
                       R"("price":1.7,"lots":0.25,"volume":0.25,"tp":1.5,"take_profit":1.5})"));

        // Unlike a new order, a change names the missing take profit as null rather than leaving
        // the key out.
        awaitTask(m_repo->modifyPosition(QStringLiteral("p1"), 1.05));
        QCOMPARE(m_server->requests().last().method, QByteArray("PATCH"));
        QCOMPARE(lastBody(),
                 QByteArray(R"({"stop_loss":1.05,"take_profit":null,"sl":1.05,"tp":null})"));

        awaitTask(m_repo->setTrailing(QStringLiteral("p1"), std::nullopt, std::nullopt));
        QCOMPARE(m_server->requests().last().path, t("/positions/p1/trailing"));
        QCOMPARE(lastBody(), QByteArray(R"({"points":null,"step":null})"));

        // The flag false becomes "below", sent under both "direction" and "condition".
        awaitTask(m_repo->addAlert(9, false, 2.0));
        QCOMPARE(lastBody(),
                 QByteArray(
                     R"({"instrument_id":9,"direction":"below","condition":"below","price":2.0})"));

        // With lots given the body carries them. Without, the request must have neither a body nor
        // a content type, not an empty JSON object.
        awaitTask(m_repo->closePosition(QStringLiteral("p1"), 0.5));
        QCOMPARE(lastBody(), QByteArray(R"({"lots":0.5,"volume":0.5})"));
        awaitTask(m_repo->closePosition(QStringLiteral("p1")));
        QCOMPARE(m_server->requests().last().path, t("/positions/p1/close"));
        QVERIFY(lastBody().isEmpty());
        QVERIFY(!m_server->requests().last().hasHeader("content-type"));

        // The choice travels in the query, not as part of the path.
        awaitTask(m_repo->closeAll(QStringLiteral("winners")));
        QCOMPARE(m_server->requests().last().path, t("/positions/close-all"));
        QCOMPARE(m_server->requests().last().query, QStringLiteral("which=winners"));

        awaitTask(m_repo->changePassword(QStringLiteral("old"), QStringLiteral("new")));
        QCOMPARE(lastBody(), QByteArray(R"({"current_password":"old","new_password":"new"})"));

        awaitTask(m_repo->cancelPending(QStringLiteral("o9")));
        QCOMPARE(m_server->requests().last().method, QByteArray("DELETE"));
        QCOMPARE(m_server->requests().last().path, t("/orders/pending/o9"));
    }

    void idsAreOnePathSegment() {
        m_server->otherwise().json(200, Json::object());
        // The slashes and the question mark must be escaped, or the id would spill into further
        // path segments and a query. Dots stay as they are, so "a/../b?x" becomes
        // "a%2F..%2Fb%3Fx".
        awaitTask(m_repo->deleteAlert(QStringLiteral("a/../b?x")));
        QCOMPARE(m_server->requests().last().path, t("/alerts/a%2F..%2Fb%3Fx"));
        QVERIFY(m_server->requests().last().query.isEmpty());
        // An empty id must be refused before anything is sent: "/orders/pending/" with nothing
        // after it names no order. The unchanged request count proves that the exception is not a
        // server reply.
        const auto before = m_server->requests().size();
        QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(m_repo->cancelPending(QString())));
        QCOMPARE(m_server->requests().size(), before);
    }

    void rowsKeepGoodRowsAndFailOnlyWhenAllFail() {
        // Lacks "symbol" and "digits". The nested braces of key and value pairs make this a JSON
        // object, not an array.
        Json bad = {{"id", 3}, {"bid", 1.0}, {"ask", 1.1}};
        // Three rows go in and two come out: the bad one in the middle is dropped and the others
        // keep their order.
        m_server->on("GET", t("/quotes"))
            .json(200, Json::array({quoteRow(1, "A"), bad, quoteRow(2, "B")}));
        auto quotes = awaitTask(m_repo->quotes());
        QCOMPARE(quotes.size(), 2);
        QCOMPARE(quotes[1].symbol, QStringLiteral("B"));

        // When no row can be read the call has to fail, otherwise a changed reply format would
        // look like an empty list.
        m_server->on("GET", t("/quotes")).json(200, Json::array({bad, bad}));
        try {
            awaitTask(m_repo->quotes());
            QFAIL("expected a WireError");
        } catch (const WireError& e) {
            // Just the two ends of the message are compared, which leaves open which missing key
            // is named. The keys that are there appear in the row's own order, not sorted.
            QVERIFY2(e.message().startsWith(QStringLiteral("/quotes: missing ")),
                     qPrintable(e.message()));
            QVERIFY2(e.message().endsWith(QStringLiteral(" · row has: id, bid, ask")),
                     qPrintable(e.message()));
        }

        // An empty list is a valid answer, because no row in it failed.
        m_server->on("GET", t("/quotes")).json(200, Json::array());
        QVERIFY(awaitTask(m_repo->quotes()).isEmpty());
        // The list may also be wrapped, under "items" or in the "data" of a success envelope.
        m_server->on("GET", t("/quotes"))
            .json(200, Json{{"items", Json::array({quoteRow(5, "C")})}});
        QCOMPARE(awaitTask(m_repo->quotes()).size(), 1);
        m_server->on("GET", t("/quotes"))
            .json(200, Json{{"success", true}, {"data", Json::array({quoteRow(5, "C")})}});
        QCOMPARE(awaitTask(m_repo->quotes()).size(), 1);
        // Valid JSON, but a string has no list to read, so this is an error and not an empty
        // result.
        m_server->on("GET", t("/quotes")).json(200, "text");
        QVERIFY_THROWS_EXCEPTION(WireError, awaitTask(m_repo->quotes()));
    }

    // The quotes poll reads its reply in place; what that reading declines goes the usual way
    // and ends the same.
    void quotesReadTheSameWhicheverWay_data() {
        // Each row pairs a raw body with the symbols expected from it. Raw text is needed because
        // a Json object could not hold a repeated key.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("symbols");
        const QByteArray row = R"({"id":1,"symbol":"A","bid":1.5,"ask":1.6})";
        QTest::newRow("list") << "[" + row + "]"
                              << "A";
        QTest::newRow("named list") << R"({"prices":[)" + row + "]}"
                                    << "A";
        // Two layers to unwrap: the envelope's "data" first, then the named list inside it.
        QTest::newRow("envelope") << R"({"success":true,"data":{"quotes":[)" + row + "]}}"
                                  << "A";
        QTest::newRow("envelope with message") << R"({"message":"ok","data":[)" + row + "]}"
                                               << "A";
        QTest::newRow("repeated key, the last wins")
            << QByteArray(R"([{"id":1,"symbol":"A","symbol":"B","bid":1,"ask":2}])") << "B";
        // The number is about 1.2e20, while an unsigned 64-bit integer ends near 1.8e19. It sits
        // in a field no quote needs, so it must not cost the row.
        QTest::newRow("integer beyond 64 bits")
            << QByteArray(R"([{"id":1,"symbol":"A","bid":1,"ask":2,"x":123456789012345678901}])")
            << "A";
    }

    void quotesReadTheSameWhicheverWay() {
        QFETCH(QByteArray, body);
        QFETCH(QString, symbols);
        m_server->on("GET", t("/quotes")).reply(200, body);
        QStringList got;
        // Joining the symbols checks count, order and content in one comparison.
        for (const Quote& q : awaitTask(m_repo->quotes())) got << q.symbol;
        QCOMPARE(got.join(u','), symbols);
    }

    void quotesDeclinedOrNotJson() {
        // HTTP 200 with "success" false is still a refusal: it arrives as an ApiException carrying
        // the server's own message, whereas an unreadable body gives a WireError.
        m_server->on("GET", t("/quotes")).reply(200, R"({"success":false,"message":"Closed"})");
        try {
            awaitTask(m_repo->quotes());
            QFAIL("expected an ApiException");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("Closed"));
        }
        m_server->on("GET", t("/quotes")).reply(200, "not json");
        QVERIFY_THROWS_EXCEPTION(WireError, awaitTask(m_repo->quotes()));
        // The body alone would be a valid empty list; the text/plain content type is what makes it
        // fail.
        m_server->on("GET", t("/quotes")).reply(200, "[]", "text/plain");
        QVERIFY_THROWS_EXCEPTION(WireError, awaitTask(m_repo->quotes()));
    }

    void positionsAskForOpenOnes() {
        m_server->on("GET", t("/positions")).json(200, Json{{"positions", Json::array()}});
        // The "EUR" argument is not part of the request; the query holds the status and nothing
        // else.
        awaitTask(m_repo->positions(QStringLiteral("EUR")));
        QCOMPARE(m_server->requests().last().query, QStringLiteral("status=open"));
    }

    void feedAge_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("expected");  // -1: nothing
        // The key decides the unit: "feed_age_ms" is taken as it is, while "age" and "age_s" are
        // seconds, so 1.2 becomes 1200. A number written as text is accepted too.
        QTest::newRow("ms") << QByteArray(R"({"feed_age_ms":1500})") << qint64(1500);
        QTest::newRow("seconds") << QByteArray(R"({"age":1.2})") << qint64(1200);
        QTest::newRow("seconds as text") << QByteArray(R"({"age_s":"0.5"})") << qint64(500);
        QTest::newRow("list") << QByteArray(R"([1,2])") << qint64(-1);
        // The age is looked for at the top level; one inside another object gives nothing.
        QTest::newRow("nested only") << QByteArray(R"({"feed":{"age_ms":5}})") << qint64(-1);
        // 1e300 seconds is far beyond what a qint64 of milliseconds can hold (about 9.2e18), so
        // the result must be empty rather than a converted number.
        QTest::newRow("huge") << QByteArray(R"({"age":1e300})") << qint64(-1);
    }
    void feedAge() {
        QFETCH(QByteArray, reply);
        QFETCH(qint64, expected);
        m_server->on("GET", t("/status")).reply(200, reply);
        QCOMPARE(awaitTask(m_repo->feedAgeMs()),
                 expected < 0 ? std::nullopt : std::optional<qint64>(expected));
    }

    void historySendsDayKeys() {
        m_server->on("GET", t("/history"))
            .json(200, Json{{"summary", {{"net", 5}}}, {"trades", Json::array()}});
        // Just the calendar days are sent. 120 goes along as "tz_minutes" without moving them:
        // 23:59 on 1 March plus two hours would be 2 March, yet the start stays 2024-03-01. The
        // currency is not sent.
        const auto page = awaitTask(m_repo->history(QDateTime(QDate(2024, 3, 1), QTime(23, 59)),
                                                    QDateTime(QDate(2024, 3, 31), QTime(0, 1)),
                                                    QStringLiteral("USD"), 120));
        QCOMPARE(m_server->requests().last().query,
                 QStringLiteral("start=2024-03-01&end=2024-03-31&tz_minutes=120"));
        QVERIFY(page.summary());
        // An empty "trades" list is fine, but a reply without the key is an error, even with a
        // summary present.
        m_server->on("GET", t("/history")).json(200, Json{{"summary", {{"net", 5}}}});
        QVERIFY_THROWS_EXCEPTION(WireError, awaitTask(m_repo->history(QDateTime::currentDateTime(),
                                                                      QDateTime::currentDateTime(),
                                                                      QStringLiteral("USD"), 0)));
    }

    void candles() {
        // The later time comes first and a string takes the place of a third bar, to show that
        // bars are sorted and junk is dropped.
        const Json newestFirst = Json::array({Json::array({1700000060, 2, 3, 1, 2}),
                                              Json::array({1700000000, 1, 2, 0.5, 1.5}), "junk"});
        // A null "candles" must not end the search: the bars are then taken from "bars". Two
        // remain, 1700000000 before 1700000060.
        m_server->on("GET", t("/candles/4"))
            .json(200, Json{{"candles", nullptr}, {"bars", newestFirst}});
        const auto bars = awaitTask(m_repo->candles(4, QStringLiteral("M1")));
        QCOMPARE(m_server->requests().last().query, QStringLiteral("timeframe=M1"));
        QCOMPARE(bars.size(), 2);
        QVERIFY(bars[0].time < bars[1].time);

        // A string under "candles" is an error, unlike null. The message names the route without
        // the instrument id.
        m_server->on("GET", t("/candles/4")).json(200, Json{{"candles", "none"}});
        try {
            awaitTask(m_repo->candles(4, QStringLiteral("M1")));
            QFAIL("expected a WireError");
        } catch (const WireError& e) {
            QVERIFY(e.message().startsWith(QStringLiteral("/candles: expected a list, got ")));
        }
    }

    void slippageNeverFails_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<double>("points");
        QTest::addColumn<QString>("mode");
        // A refused request gives the default rule, zero points and no mode, instead of an
        // exception.
        QTest::newRow("404") << 404 << QByteArray("{}") << 0.0 << "";
        QTest::newRow("data") << 200 << QByteArray(R"({"data":{"points":3,"mode":"symmetric"}})")
                              << 3.0 << "symmetric";
        // Text is not converted here, unlike the feed age, so "3" counts as no points.
        QTest::newRow("points as text") << 200 << QByteArray(R"({"points":"3"})") << 0.0 << "";
        // A "points" key at the top level settles the matter even when null: the 3 under "data" is
        // not used.
        QTest::newRow("null points")
            << 200 << QByteArray(R"({"points":null,"data":{"points":3}})") << 0.0 << "";
        QTest::newRow("list") << 200 << QByteArray("[]") << 0.0 << "";
    }
    void slippageNeverFails() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(double, points);
        QFETCH(QString, mode);
        m_server->on("GET", t("/slippage/2")).reply(status, reply);
        const SlippageRule rule = awaitTask(m_repo->slippage(2));
        QCOMPARE(rule.points, points);
        // A rule without a mode is compared as an empty string, which is how the data rows write
        // it.
        QCOMPARE(rule.mode.value_or(QString()), mode);
    }

    void objectsOrEmpty() {
        // A cost report that is not an object becomes an empty one, while the same list as the
        // reply for limits is an error.
        m_server->on("GET", t("/reports/costs")).json(200, Json::array());
        QVERIFY(awaitTask(m_repo->costReport()) == Json::object());
        // Called without an argument, the report asks for six months.
        QCOMPARE(m_server->requests().last().query, QStringLiteral("months=6"));
        m_server->on("GET", t("/limits")).json(200, Json::array());
        QVERIFY_THROWS_EXCEPTION(WireError, awaitTask(m_repo->getLimits()));
        m_server->on("GET", t("/reports/statement")).json(200, Json{{"balance", 1}});
        QVERIFY(
            awaitTask(m_repo->statement(QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31")))
                .is_object());
        QCOMPARE(m_server->requests().last().query,
                 QStringLiteral("format=json&start=2024-03-01&end=2024-03-31"));
        // No body and no content type still count as empty preferences.
        m_server->on("GET", t("/preferences")).reply(200, "", "");
        QVERIFY(awaitTask(m_repo->preferences()) == Json::object());
    }

    void unauthorisedSignsInOnceAndRepeats_data() {
        QTest::addColumn<bool>("reauthWorks");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("failureStatus");  // 0: success
        // The columns read: sign-in result, status of the second reply, requests expected, status
        // of the failure. If the sign-in fails, the scripted 200 is never reached and the first
        // 401 is what the caller gets.
        QTest::newRow("repeat works") << true << 200 << 2 << 0;
        QTest::newRow("second 401 passes through") << true << 401 << 2 << 401;
        QTest::newRow("re-sign-in fails") << false << 200 << 1 << 401;
    }
    void unauthorisedSignsInOnceAndRepeats() {
        QFETCH(bool, reauthWorks);
        QFETCH(int, secondStatus);
        QFETCH(int, requests);
        QFETCH(int, failureStatus);
        m_reauthResult = reauthWorks;
        // The two replies are used in turn. Their different texts show which one the final
        // exception came from.
        m_server->on("POST", t("/orders"))
            .json(401, Json{{"detail", "first"}})
            .json(secondStatus, Json{{"detail", secondStatus == 401 ? "second" : ""}});
        // Kept outside the try block so that the checks below run for success and failure alike.
        std::optional<ApiException> failure;
        try {
            awaitTask(m_repo->marketOrder(1, Side::sell, std::nullopt, std::nullopt, 1.0));
        } catch (const ApiException& e) {
            failure = e;
        }
        QCOMPARE(m_reauths, 1);
        QCOMPARE(m_server->count("POST", t("/orders")), requests);
        // 0 stands for no exception. An exception without a status gives -1, which matches none of
        // the rows.
        QCOMPARE(failure ? failure->status().value_or(-1) : 0, failureStatus);
        if (failure)
            QCOMPARE(failure->message(), QString::fromLatin1(reauthWorks ? "second" : "first"));
    }

    // A 401 to a request that went out before the session's cookies changed (a sign-in ended
    // meanwhile) is answered by one more try with the new cookies, not by another sign-in.
    void staleUnauthorizedOnlyRepeats() {
        // The delay holds the 401 back long enough for the cookies to be cleared while the request
        // is still waiting.
        m_server->on("GET", t("/status"))
            .json(401, Json{{"detail", "Not signed in."}})
            .delay(300)
            .json(200, Json{{"feed_age_ms", 5}});
        // QCoro tasks start at once, so the request is under way before anything waits for the
        // result.
        QCoro::Task<std::optional<qint64>> polling = m_repo->feedAgeMs();
        // Waits until the server has the request. Clearing the session earlier could let it go out
        // after the change, and its 401 would no longer be a stale one.
        QTRY_COMPARE(m_server->count("GET", t("/status")), 1);
        awaitTask(m_api->clearSession());
        QCOMPARE(awaitTask(std::move(polling)), std::optional<qint64>(5));
        QCOMPARE(m_reauths, 0);
        QCOMPARE(m_server->count("GET", t("/status")), 2);
    }

    // Sent while a sign-in was under way (its cookies emptied, the new ones not in yet), refused
    // after the sign-in ended: the new session is there, so the request is only repeated.
    void sentDuringASignInOnlyRepeats() {
        m_server->on("POST", t("/login"))
            .json(200, Json{{"ok", true}})
            .header("Set-Cookie", "sid=s2; Path=/");
        m_server->on("GET", t("/status"))
            .json(401, Json{{"detail", "Not signed in."}})
            .delay(300)
            .json(200, Json{{"feed_age_ms", 5}});
        // Unlike the test above, the cookies are emptied before the request goes out; the change
        // that makes its 401 stale is the login that follows.
        awaitTask(m_api->clearSession());
        QCoro::Task<std::optional<qint64>> polling = m_repo->feedAgeMs();
        QTRY_COMPARE(m_server->count("GET", t("/status")), 1);
        // Signs in through Api directly, so Repo's callback is not involved and m_reauths can stay
        // at zero.
        awaitTask(m_api->post(QStringLiteral("/login"), Json::object()));
        QCOMPARE(awaitTask(std::move(polling)), std::optional<qint64>(5));
        QCOMPARE(m_reauths, 0);
        QCOMPARE(m_server->count("GET", t("/status")), 2);
        // Shows that the repeat was sent with the cookie the login set, not with the empty session
        // of the first try.
        QCOMPARE(m_server->requests().last().header("cookie"), QByteArray("sid=s2"));
    }

    // Cookies emptied by a sign-in that has not ended yet: the repeat is refused too, so it signs
    // in after all instead of failing the request.
    void unauthorizedDuringASignInSignsIn() {
        // Three replies for three requests: the delayed 401 leads to a plain repeat, the second
        // 401 to the one sign-in, and the request after that gets the 7.
        m_server->on("GET", t("/status"))
            .json(401, Json{{"detail", "Not signed in."}})
            .delay(300)
            .json(401, Json{{"detail", "Not signed in."}})
            .json(200, Json{{"feed_age_ms", 7}});
        QCoro::Task<std::optional<qint64>> polling = m_repo->feedAgeMs();
        QTRY_COMPARE(m_server->count("GET", t("/status")), 1);
        awaitTask(m_api->clearSession());
        QCOMPARE(awaitTask(std::move(polling)), std::optional<qint64>(7));
        QCOMPARE(m_reauths, 1);
        QCOMPARE(m_server->count("GET", t("/status")), 3);
    }

    void serverSearchNeverSignsIn() {
        m_server->on("GET", t("/servers")).json(401, Json{{"detail", "no"}});
        // The ampersand must be escaped in the query, or "a b&c" would split into "a b" and a
        // separate item "c". Decoding the recorded value shows that it arrived whole.
        QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(m_repo->servers(QStringLiteral("a b&c"))));
        QCOMPARE(m_reauths, 0);
        QCOMPARE(m_server->requests().last().queryItems().queryItemValue("q", QUrl::FullyDecoded),
                 QStringLiteral("a b&c"));
    }

    void journal() {
        QCOMPARE(m_repo->journalBase(), m_server->url(QStringLiteral("/api/j/v1")).toString());
        // A trailing slash on the base address must not change the journal address derived from
        // it.
        Api slash(QUrl(m_server->baseUrl().toString() + "/"), m_cookies->path());
        // Built with an empty callback, which is enough because nothing but journalBase() is
        // called on it.
        Repo other(slash, {});
        QCOMPARE(other.journalBase(), m_server->url(QStringLiteral("/api/j/v1")).toString());

        // The 5 is dropped for not being an object, but the empty object is kept, so two of three
        // remain.
        m_server->on("GET", QStringLiteral("/api/j/v1/trades"))
            .json(200, Json::array({Json::object(), 5, Json{{"id", 1}}}));
        QCOMPARE(awaitTask(m_repo->journalTrades(30)).size(), size_t(2));
        QCOMPARE(m_server->requests().last().query, QStringLiteral("days=30"));
        m_server->on("GET", QStringLiteral("/api/j/v1/trades"))
            .json(200, Json{{"trades", Json::array()}});
        QVERIFY(awaitTask(m_repo->journalTrades(30)).empty());

        // The day key goes into the path and the given JSON is sent unchanged as the body.
        m_server->on("POST", QStringLiteral("/api/j/v1/days/2024-03-05")).json(200, Json::object());
        awaitTask(m_repo->journalSaveDay(dateKey(QDate(2024, 3, 5)), Json{{"plan", "p"}}));
        QCOMPARE(lastBody(), QByteArray(R"({"plan":"p"})"));

        // The journal's 401 is about the journal's own session: no trading sign-in, no repeat.
        m_server->on("GET", QStringLiteral("/api/j/v1/me")).json(401, Json{{"detail", "Sign in"}});
        try {
            awaitTask(m_repo->journalMe());
            QFAIL("expected a 401");
        } catch (const ApiException& e) {
            QCOMPARE(e.status(), std::optional<int>(401));
        }
        QCOMPARE(m_reauths, 0);
        QCOMPARE(m_server->count("GET", QStringLiteral("/api/j/v1/me")), 1);

        m_server->on("GET", QStringLiteral("/api/j/v1/stats")).json(200, Json::array());
        try {
            awaitTask(m_repo->journalStats(30, 60));
            QFAIL("expected a WireError");
        } catch (const WireError& e) {
            // The path in the message keeps "/j/v1", which tells journal errors from trading ones
            // such as "/quotes: ...".
            QVERIFY(
                e.message().startsWith(QStringLiteral("/j/v1/stats: expected an object, got ")));
        }
    }

    // No journal request signs in to the trading service again when the journal answers 401.
    void journalNeverSignsInToTrading_data() {
        QTest::addColumn<QString>("call");
        // These names must match the ones journalCall() compares with.
        for (const char* call : {"me", "options", "trades", "stats", "days", "login", "register",
                                 "logout", "link", "unlink", "entry", "day"})
            QTest::newRow(call) << QString::fromLatin1(call);
    }
    void journalNeverSignsInToTrading() {
        QFETCH(QString, call);
        // Whatever route is asked answers 401, so a sign-in or a repeat would show up in the
        // counts below.
        m_server->otherwise().json(401, Json{{"detail", "Not signed in to the journal."}});
        try {
            awaitTask(journalCall(call));
            QFAIL("expected a 401");
        } catch (const ApiException& e) {
            QCOMPARE(e.status(), std::optional<int>(401));
            QCOMPARE(e.message(), QStringLiteral("Not signed in to the journal."));
        }
        QCOMPARE(m_reauths, 0);
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(m_server->requests().first().path.startsWith(QStringLiteral("/api/j/v1/")));
    }

    // The journal's writes succeed on any successful reply, whatever its body.
    void journalWritesTakeAnySuccess_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        for (const char* call : {"login", "register", "link", "entry", "day"}) {
            // addRow puts the call into the row name, which keeps the four replies of one call
            // apart from those of the others.
            QTest::addRow("%s, no content", call)
                << QString::fromLatin1(call) << 204 << QByteArray() << QByteArray();
            QTest::addRow("%s, empty JSON", call) << QString::fromLatin1(call) << 200
                                                  << QByteArray() << QByteArray("application/json");
            QTest::addRow("%s, list", call) << QString::fromLatin1(call) << 200 << QByteArray("[]")
                                            << QByteArray("application/json");
            QTest::addRow("%s, text", call)
                << QString::fromLatin1(call) << 201 << QByteArray("OK") << QByteArray("text/plain");
        }
    }
    void journalWritesTakeAnySuccess() {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        m_server->otherwise().reply(status, body, type);
        // The test passes as long as nothing is thrown; the result itself is dropped by
        // journalCall().
        awaitTask(journalCall(call));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().method, QByteArray("POST"));
    }

private:
    // One journal call by its name (built outside a coroutine: GCC 12 cannot take the literals
    // inside one).
    QCoro::Task<> journalCall(const QString& call) {
        if (call == QLatin1String("me")) return discard(m_repo->journalMe());
        if (call == QLatin1String("options")) return discard(m_repo->journalOptions());
        if (call == QLatin1String("trades")) return discard(m_repo->journalTrades(30));
        if (call == QLatin1String("stats")) return discard(m_repo->journalStats(30, 0));
        if (call == QLatin1String("days"))
            return discard(
                m_repo->journalDays(QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31")));
        if (call == QLatin1String("login"))
            return discard(m_repo->journalLogin(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        if (call == QLatin1String("register"))
            return discard(m_repo->journalRegister(Json{{"email", "a@b.c"}}));
        // Already a task without a result, so it is returned as it is, without discard(). The same
        // goes for unlink.
        if (call == QLatin1String("logout")) return m_repo->journalLogout();
        if (call == QLatin1String("link")) return discard(m_repo->journalLink());
        if (call == QLatin1String("unlink")) return m_repo->journalUnlink(3);
        if (call == QLatin1String("entry"))
            return discard(m_repo->journalSaveEntry(12, Json{{"setup", "A"}}));
        // The last case has no test of its own: "day" ends here, and so would a misspelled name.
        return discard(m_repo->journalSaveDay(QStringLiteral("2024-03-05"), Json{{"plan", "p"}}));
    }
    // Gives calls with different result types one common type. The task is taken by value so that
    // the coroutine owns it while suspended; a reference could outlive the caller's temporary.
    // Exceptions pass through to whoever awaits it.
    template <typename T>
    static QCoro::Task<> discard(QCoro::Task<T> task) {
        co_await std::move(task);
    }
};

// Runs with a QCoreApplication, so the tests have an event loop but need no display. The moc
// include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRepo)
#include "tst_repo.moc"
