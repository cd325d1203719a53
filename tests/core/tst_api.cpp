/*
 * Runs the HTTP client against a scripted local server that answers, stalls, drops or refuses, and
 * checks both what the caller gets and what reached the server. A test scripts a route, starts a
 * request and hands its coroutine to settle(), which runs it to its end and turns an ApiException
 * into plain fields. The server's list of requests, with bodies, headers and arrival times, then
 * shows how often and when the client sent. Server, cookie folder and client are new for each test
 * and each row, but ApiLog is shared by the whole run, so the log checks look at the newest entry
 * or compare sizes.
 */
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/api.h"
#include "core/apiexception.h"
#include "core/apilog.h"
#include "core/apiprovider.h"
#include "scriptserver.h"

using namespace ov;
using namespace ov::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Lets a table column hold a status code or nothing; nothing means that no complete answer came.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The delays in repeatBeforeSending_data are built on this value: a connect attempt gives up after
// 300 ms and the repeat follows 600 ms later, at about 900 ms.
constexpr int kShortMs = 300;

ApiTimeouts shortTimeouts() {
    const std::chrono::milliseconds t{kShortMs};
    return {t, t, t, t};
}

// The outcome of a task run to its end in a nested event loop.
template <typename T>
struct Settled {
    // Set only when the task ended without an ApiException; dereference it after checking failed.
    std::optional<T> value;
    bool failed = false;
    QString message;
    // Empty when the request failed without a usable answer, for instance on a time-out or a
    // refused connection.
    std::optional<int> status;
};

// Blocks the test until the task ends, while the event loop keeps serving the client and the
// server, which live in the same thread. Only ApiException is turned into fields.
template <typename T>
Settled<T> settle(QCoro::Task<T> task) {
    Settled<T> out;
    QEventLoop loop;
    bool done = false;
    // The lambda needs a name: its coroutine reads the captures through the lambda object, which
    // must therefore live until the loop has ended. A temporary would be gone after the first
    // suspension.
    auto runner = [&]() -> QCoro::Task<> {
        try {
            out.value = co_await std::move(task);
        } catch (const ApiException& e) {
            out.failed = true;
            out.message = e.message();
            out.status = e.status();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    // A task that never suspends is finished by now, and its quit() came before there was a loop
    // to leave. Calling exec() then would wait for ever, which is what done prevents.
    if (!done) loop.exec();
    return out;
}

Json parse(const QByteArray& text) {
    return Json::parse(text.toStdString());
}

// Written without blanks and with 1.0 rather than 1, because tests compare the bytes sent with
// this text: a client that changed the number's form or the member order would fail.
const QByteArray kBody = R"({"instrument_id":7,"lots":1.0,"price":1.2345})";

// "POST-empty" is a name of these tests for a POST without a body; the client treats it
// differently when a connection gets stuck. Whatever matches none of the names is sent as DELETE.
QCoro::Task<Json> call(Api& api, const QString& method, const QString& path) {
    if (method == "GET") return api.get(path);
    if (method == "POST") return api.post(path, parse(kBody));
    if (method == "POST-empty") return api.post(path);
    if (method == "PATCH") return api.patch(path, parse(kBody));
    return api.del(path);
}

// The server sees only real HTTP methods, so the route for "POST-empty" must be registered as
// POST.
QByteArray wire(const QString& method) {
    return method == "POST-empty" ? QByteArray("POST") : method.toLatin1();
}

// The mask that replaces a secret in the log: three bullet characters.
QString bullets() {
    return QString(3, QChar(0x2022));
}

// Keeps the permission bits and drops the file type. A missing file gives -1, which equals no
// expected mode, so the comparison fails instead of passing by chance.
int mode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

}  // namespace

class TestApi : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Api> m_api;

    // The folder is not created here. That is left to the client, and cookiesLastUntilCleared
    // checks the mode it gives it.
    QString cookieFolder() const { return m_dir->filePath(QStringLiteral(".cookies")); }
    // Each client of a test gets the same cookie folder, so a second one finds what the first has
    // saved. That is how the tests imitate a restart.
    std::unique_ptr<Api> newApi(const QUrl& base) const {
        return std::make_unique<Api>(base, cookieFolder(), shortTimeouts());
    }
    // Routes are registered by full path, while the client takes paths relative to its base URL;
    // this adds the trading service's prefix.
    static QString tpath(const QString& path) { return QStringLiteral("/api/t/v1") + path; }

private slots:
    // The server comes first because the client needs its address.
    void init() {
        m_server = std::make_unique<ScriptServer>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_api = newApi(m_server->baseUrl());
    }
    // The client goes first, while the server it talks to and the folder it saves to still exist.
    void cleanup() {
        m_api.reset();
        m_server.reset();
        m_dir.reset();
    }

    // A failure after the request went out is repeated for reads only; a status never is.
    void repeatAfterSending_data() {
        // sent is the number of requests the server saw. A read can be asked again without effect,
        // but a write that timed out may have been carried out, and a repeat could place the order
        // twice. A 500 is an answer, so even GET stops after one.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::optional<int>>("status");
        const QString slow = "The server took too long to respond.";
        const QString lost = "Can't reach OrvaneTrader. Check your connection.";
        const auto row = [](const char* method, const char* fault, int sent, const QString& text,
                            std::optional<int> status = std::nullopt) {
            QTest::addRow("%s %s", method, fault)
                << QString(method) << QString(fault) << sent << text << status;
        };
        row("GET", "stall", 2, slow);
        row("POST", "stall", 1, slow);
        row("POST-empty", "stall", 1, slow);
        row("PATCH", "stall", 1, slow);
        row("DELETE", "stall", 1, slow);
        row("GET", "drop", 2, lost);
        row("POST", "drop", 1, lost);
        row("POST-empty", "drop", 1, lost);
        row("PATCH", "drop", 1, lost);
        row("DELETE", "drop", 1, lost);
        row("GET", "truncate", 2, lost);
        row("POST", "truncate", 1, lost);
        row("GET", "500", 1, "Server error (500).", 500);
        row("POST", "500", 1, "Server error (500).", 500);
    }
    void repeatAfterSending() {
        QFETCH(QString, method);
        QFETCH(QString, fault);
        QFETCH(int, sent);
        QFETCH(QString, message);
        QFETCH(std::optional<int>, status);
        ScriptRoute& route = m_server->on(wire(method), tpath("/orders"));
        if (fault == "stall") route.stall();
        if (fault == "drop") route.drop();
        if (fault == "500") route.reply(500);
        // The header promises 40 bytes and 6 follow. Although a status line arrived, the rows
        // expect the text of a lost connection and no status: half an answer counts as none.
        if (fault == "truncate")
            route.raw(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                "Content-Length: 40\r\n\r\n{\"id\":");

        const auto r = settle(call(*m_api, method, "/orders"));
        QVERIFY(r.failed);
        QCOMPARE(r.message, message);
        QCOMPARE(r.status, status);
        const auto& requests = m_server->requests();
        QCOMPARE(requests.size(), sent);
        // The repeat comes 600 ms later (the stamps are whole milliseconds).
        if (sent == 2) QVERIFY(requests[1].atMs - requests[0].atMs >= 599);
        // Only these two carry a body; the bytes must arrive exactly as written in kBody.
        if (method == "POST" || method == "PATCH") QCOMPARE(requests[0].body, kBody);
    }

    // A read whose kept-alive connection closes before the reply reaches the service twice:
    // the first send and the one repeat 600 ms later, never a resend of Qt's own between them.
    void droppedReadOnReusedConnection_data() {
        QTest::addColumn<bool>("recovers");
        QTest::newRow("dropped again") << false;
        QTest::newRow("answered the second time") << true;
    }
    void droppedReadOnReusedConnection() {
        QFETCH(bool, recovers);
        // Each request takes the next step of the script and the last step stays in force. So the
        // first read is answered, the second dropped, and the repeat is dropped too unless a
        // further answer is added.
        ScriptRoute& route = m_server->on("GET", tpath("/quotes")).json(200, Json::array()).drop();
        if (recovers) route.json(200, Json::array({1}));
        QVERIFY(!settle(m_api->get("/quotes")).failed);  // opens the connection
        // Forgets the read that opened the connection, so that index 0 is the dropped request and
        // index 1 its repeat.
        m_server->clearRequests();

        const auto r = settle(m_api->get("/quotes"));
        QCOMPARE(r.failed, !recovers);
        if (!recovers)
            QCOMPARE(r.message, QStringLiteral("Can't reach OrvaneTrader. Check your connection."));
        const auto& requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests[1].atMs - requests[0].atMs >= 599);
        // The dropped read went out on the connection the first read had opened.
        QCOMPARE(m_server->connectionsAccepted(), 2);
    }

    // A read on a kept-alive connection goes out at once: it waits the receive time-out only;
    // one that opens a connection also the connect time-out.
    void stalledReadWaitsTheReceiveTimeOut_data() {
        // waitMs is how long the first attempt lasts: the receive time-out of 300 ms, plus the
        // connect time-out of 1000 ms when there is no open connection.
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("kept-alive connection") << true << 300;
        QTest::newRow("new connection") << false << 1300;
    }
    void stalledReadWaitsTheReceiveTimeOut() {
        QFETCH(bool, kept);
        QFETCH(int, waitMs);
        // The first value, the connect time-out, is much longer than the others so that the two
        // rows can be told apart; with shortTimeouts() they would differ by only 300 ms.
        const ApiTimeouts timeouts{1000ms, 300ms, 300ms, 300ms};
        Api api(m_server->baseUrl(), cookieFolder(), timeouts);
        m_server->on("GET", tpath("/quotes")).json(200, Json::array()).stall();
        if (kept) {
            QVERIFY(!settle(api.get("/quotes")).failed);
        } else {
            // Scripting the route again replaces the steps above, so here the very first read
            // stalls, on a connection it has to open itself.
            m_server->on("GET", tpath("/quotes")).stall();
        }
        m_server->clearRequests();
        const auto r = settle(api.get("/quotes"));
        QCOMPARE(r.message, QStringLiteral("The server took too long to respond."));
        const auto& requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        // The repeat follows the first attempt's time-out by 600 ms; the time-out starts a little
        // before the request arrives, more so on a busy machine. The two rows are 1000 ms apart.
        const qint64 gap = requests[1].atMs - requests[0].atMs;
        // The repeat is due at waitMs + 600, that is 900 or 1900 ms. The accepted ranges, 600 to
        // 1600 and 1600 to 2600, don't overlap, so neither row can pass with the other's wait.
        QVERIFY2(gap >= waitMs + 300 && gap < waitMs + 1300, qPrintable(QString::number(gap)));
    }

    // Polls reuse one connection; each write opens its own.
    void readsKeepTheirConnection() {
        m_server->on("GET", tpath("/quotes")).json(200, Json::array());
        m_server->on("POST", tpath("/orders")).json(200, {{"ok", true}});
        for (int i = 0; i < 3; ++i) QVERIFY(!settle(m_api->get("/quotes")).failed);
        QCOMPARE(m_server->connectionsAccepted(), 1);
        for (int i = 0; i < 2; ++i) QVERIFY(!settle(call(*m_api, "POST", "/orders")).failed);
        // Three reads share the first connection and the two writes add one each: 1 + 2 = 3.
        QCOMPARE(m_server->connectionsAccepted(), 3);
    }

    // Refused, or stuck connecting: nothing reached the service, so any method goes once more.
    // Only a write without a body cannot know that it never went out.
    void repeatBeforeSending_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("hold");
        // The server has to come back after the first attempt has failed and before the repeat. A
        // refusal fails at once and the repeat comes at 600 ms, so 300 fits; a connect time-out
        // fails at 300 ms and the repeat comes at 900, so 600 fits.
        QTest::addColumn<int>("resumeMs");  // while the client waits between its attempts
        QTest::addColumn<bool>("repeated");
        for (const char* m : {"GET", "POST", "POST-empty", "PATCH", "DELETE"})
            QTest::addRow("%s refused", m) << QString(m) << false << 300 << true;
        QTest::newRow("GET connect time-out") << "GET" << true << kShortMs + 300 << true;
        QTest::newRow("POST connect time-out") << "POST" << true << kShortMs + 300 << true;
        // Without a body the write waits through the connect and the receive time-out, 600 ms in
        // all, and then gives up for good. The server resumes only at 900 ms, so nothing can
        // arrive before the checks.
        QTest::newRow("DELETE stuck connecting") << "DELETE" << true << 2 * kShortMs + 300 << false;
    }
    void repeatBeforeSending() {
        QFETCH(QString, method);
        QFETCH(bool, hold);
        QFETCH(int, resumeMs);
        QFETCH(bool, repeated);
        m_server->on(wire(method), tpath("/orders")).json(200, {{"ok", true}});
        if (hold)
            m_server->hold();
        else
            m_server->refuse();
        // The server is the timer's context, so a timer still pending when the test ends is
        // dropped along with the server in cleanup().
        QTimer::singleShot(resumeMs, m_server.get(), [this] { m_server->resume(); });
        const auto r = settle(call(*m_api, method, "/orders"));
        if (repeated) {
            QVERIFY2(!r.failed, qPrintable(r.message));
            QVERIFY(*r.value == Json({{"ok", true}}));
            // The first attempt never got through, so the repeat is the only request to arrive,
            // and a write is carried out once.
            QCOMPARE(m_server->requests().size(), 1);
        } else {
            QCOMPARE(r.message, QStringLiteral("The server took too long to respond."));
            QVERIFY(m_server->requests().isEmpty());
        }
    }

    void noReplyTexts_data() {
        QTest::addColumn<bool>("hold");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << false << "Can't reach OrvaneTrader. Check your connection.";
        QTest::newRow("connect time-out") << true << "The server took too long to respond.";
    }
    void noReplyTexts() {
        QFETCH(bool, hold);
        QFETCH(QString, message);
        // Nothing resumes the server in this test, so the repeat fails like the first attempt and
        // the caller gets the final error.
        if (hold) m_server->hold();
        auto client = hold ? newApi(m_server->baseUrl()) : newApi(ScriptServer::refusedBaseUrl());
        const auto r = settle(client->post("/orders", parse(kBody)));
        QVERIFY(r.failed);
        QCOMPARE(r.message, message);
        QVERIFY(!r.status);
        // The log shows a failure without an answer by a missing status; its response field then
        // holds the error's own text instead of a server reply.
        QVERIFY(!ApiLog::entries().first().status);
        QVERIFY(!ApiLog::entries().first().response.isEmpty());  // the failure's own words
    }

    // Rows with an empty result expect a failure. An object is unwrapped to its data when success
    // or message stands beside it; data with other company is returned whole. Only a boolean false
    // in success is a refusal.
    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("result");  // the value as JSON, or empty on failure
        QTest::addColumn<QString>("message");    // on failure
        const auto value = [](const char* name, int status, const QByteArray& type,
                              const QByteArray& body, const QByteArray& result) {
            QTest::newRow(name) << status << type << body << result << QString();
        };
        // A refusal arrives with status 200 and is still an error, which keeps that status.
        const auto declined = [](const char* name, const QByteArray& body, const QString& text) {
            QTest::newRow(name) << 200 << "application/json"_ba << body << QByteArray() << text;
        };
        const QByteArray json = "application/json";
        const QString refusal = "The server declined the request.";
        declined("declined", R"({"success":false})", refusal);
        declined("declined with message", R"({"success":false,"message":"Market closed"})",
                 "Market closed");
        declined("declined, empty message", R"({"success":false,"message":""})", refusal);
        declined("declined, message not text", R"({"success":false,"message":["x"]})", refusal);
        // The text "false" is not the boolean, so this is an ordinary envelope and its data, 1, is
        // the value.
        value("success as text is no refusal", 200, json, R"({"success":"false","data":1})", "1");
        value("envelope with success", 200, json, R"({"data":[1,2],"success":true})", "[1,2]");
        value("data without success or message", 200, json, R"({"data":[1],"total":1})",
              R"({"data":[1],"total":1})");
        value("null data with message", 200, json, R"({"data":null,"message":"ok"})", "null");
        value("list", 201, json, "[1,2.5]", "[1,2.5]");
        value("number", 200, json, "42", "42");
        // No bytes under a JSON type count as null, not as broken JSON.
        value("empty JSON body", 204, json, "", "null");
        value("charset parameter", 200, "application/json; charset=utf-8", R"({"a":1})",
              R"({"a":1})");
        value("text/json", 200, "text/json", "[true]", "[true]");
        value("+json subtype", 200, "application/problem+json", R"({"a":1})", R"({"a":1})");
        value("plain text", 200, "text/plain", "hello", R"("hello")");
        // The content type decides, not the look of the body: without a JSON type, [1] stays the
        // three-character text.
        value("JSON-looking text", 200, "", "[1]", R"("[1]")");
        // The lone byte FF is no UTF-8 and is replaced by U+FFFD, the three bytes EF BF BD, so the
        // result can always be written as JSON.
        value("malformed UTF-8 text", 200, "text/plain", "a\xff", "\"a\xef\xbf\xbd\"");
        value("broken JSON is text", 200, json, R"({"data":)", "\"{\\\"data\\\":\"");
        // 5000 nested lists are valid JSON, yet the reader gives up on the depth and hands back
        // the raw text instead of a value.
        const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
        value("absurd nesting is text", 200, json, deep, '"' + deep + '"');
    }
    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, result);
        QFETCH(QString, message);
        m_server->on("GET", tpath("/me")).reply(status, body, contentType);
        const auto r = settle(m_api->get("/me"));
        if (result.isEmpty()) {
            QVERIFY(r.failed);
            QCOMPARE(r.message, message);
            QCOMPARE(r.status, status);
        } else {
            QVERIFY2(!r.failed, qPrintable(r.message));
            // The dumps are compared rather than the values, because the JSON library holds 1 and
            // 1.0 to be equal; as text they differ.
            QCOMPARE(QByteArray::fromStdString(r.value->dump()),
                     QByteArray::fromStdString(parse(result).dump()));
        }
    }

    // The text is looked for in a fixed order: detail as text, detail as a list, message, and last
    // a general sentence chosen by status.
    void failureTexts_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QByteArray json = "application/json";
        auto row = [&](const char* name, int status, const QByteArray& body, const QString& text) {
            QTest::newRow(name) << QString("POST") << QString("/orders") << status << json << body
                                << text;
        };
        row("detail text", 400, R"({"detail":"Lots too small","message":"m"})", "Lots too small");
        // An empty detail text is taken as it is and gives an empty message, whereas an empty
        // message field, further down, is passed over.
        row("empty detail text", 400, R"({"detail":""})", "");
        // Each item reads as its place, then its msg. A leading "body" or "query" is left out of
        // the place, and when nothing else remains, as in the second item, only the msg is shown.
        row("detail list", 422,
            R"({"detail":[{"loc":["body","price"],"msg":"must be positive"},)"
            R"({"loc":["query"],"msg":"bad"}]})",
            "Rejected: price: must be positive; bad");
        row("three items at most", 422,
            R"({"detail":[{"msg":"a"},{"msg":"b"},{"msg":"c"},{"msg":"d"},{"msg":"e"}]})",
            "Rejected: a; b; c");
        row("query left out of loc", 422,
            R"({"detail":[{"loc":["query","days"],"msg":"too many"}]})",
            "Rejected: days: too many");
        // The remaining parts are joined with dots, numbers included. A msg that is not text is
        // written as JSON, so 5 stays 5 and a missing one reads null.
        row("loc parts as text", 422,
            R"({"detail":[{"loc":["body","legs",0,"price"],"msg":5},{"loc":["x"]}]})",
            "Rejected: legs.0.price: 5; x: null");
        // A loc that is not a list is ignored, so no place is shown before the msg.
        row("msg not text", 422, R"({"detail":[{"loc":"price","msg":{"a":1}}]})",
            R"(Rejected: {"a":1})");
        // The first three items are taken before looking at what they are: 1 and "x" use up two
        // places, "m" is the third and "late" is never reached.
        row("non-objects count among three", 422,
            R"({"detail":[1,"x",{"msg":"m"},{"msg":"late"}]})", "Rejected: m");
        row("no object among three", 422, R"({"detail":[1,2,3,{"msg":"late"}]})",
            "The server rejected the request.");
        // A list that yields no usable item doesn't fall through to the sentence for the status;
        // even a 404 reads as a rejection.
        row("empty detail list on 404", 404, R"({"detail":[]})",
            "The server rejected the request.");
        row("message when detail is a number", 400, R"({"detail":5,"message":"Use whole lots"})",
            "Use whole lots");
        row("empty message on 500", 500, R"({"message":""})", "Server error (500).");
        row("message on 401", 401, R"({"message":"Not signed in"})", "Not signed in");
        row("JSON list body", 503, "[1]", "Server error (503).");
        const auto rowAt = [](const char* name, const char* method, const char* path, int status,
                              const QByteArray& type, const QByteArray& body, const QString& text) {
            QTest::newRow(name) << QString(method) << QString(path) << status << type << body
                                << text;
        };
        // The body looks like JSON with a detail, but its type is plain text, so it is not read
        // and the general sentence is used.
        rowAt("text body", "GET", "/quotes", 503, "text/plain", R"({"detail":"x"})",
              "Server error (503).");
        // 404 and 405 without a text of their own name the path, so the user can tell which action
        // the server lacks.
        rowAt("404 names the path", "PATCH", "/positions/abc/trailing", 404, "", "",
              "This action isn't available on the server (/positions/abc/trailing).");
        rowAt("405, message empty", "DELETE", "/alerts/3", 405, json, R"({"message":""})",
              "This action isn't available on the server (/alerts/3).");
    }
    void failureTexts() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        m_server->on(wire(method), tpath(path)).reply(status, body, contentType);
        const auto r = settle(call(*m_api, method, path));
        QVERIFY(r.failed);
        QCOMPARE(r.message, message);
        QCOMPARE(r.status, status);
        QCOMPARE(m_server->requests().size(), 1);
    }

    void notFoundNamesPathWithoutQuery() {
        // No route is scripted here, and the server answers unknown paths with 404.
        const auto r = settle(m_api->get("/candles", {{"tf", "M1"}}));
        QCOMPARE(r.message,
                 QStringLiteral("This action isn't available on the server (/candles)."));
        QCOMPARE(r.status, 404);
    }

    void requestUrls_data() {
        QTest::addColumn<QString>("base");  // appended to the server's base URL
        QTest::addColumn<QString>("path");  // "ABS" stands for the server's address
        QTest::addColumn<bool>("withQuery");
        QTest::addColumn<QString>("arrivedPath");
        QTest::addColumn<QString>("arrivedQuery");
        const auto row = [](const char* name, const char* base, const char* path, bool withQuery,
                            const char* arrivedPath, const char* arrivedQuery) {
            QTest::newRow(name) << QString(base) << QString(path) << withQuery
                                << QString(arrivedPath) << QString(arrivedQuery);
        };
        // The query as it must arrive: blank, ampersand, equals sign, plus and slash are escaped,
        // the euro sign goes as its three UTF-8 bytes, 1.0 keeps its decimal and the order of the
        // entries is kept.
        const char* query = "q=EUR%2FUSD%20%26%3D%2B%E2%82%AC&n=5&f=1.5&w=1.0&b=true";
        row("plain", "", "/quotes", false, "/api/t/v1/quotes", "");
        row("base with slash", "/", "/quotes", false, "/api/t/v1/quotes", "");
        row("doubled slashes", "", "//positions//7", false, "/api/t/v1/positions/7", "");
        row("query after ?", "", "/quotes", true, "/api/t/v1/quotes", query);
        // The path brings a query of its own, so the entries are joined with & instead of a second
        // question mark. The text behind qPrintable lives until the end of this statement; row()
        // copies it before that.
        row("query after &", "", "/quotes?a=1", true, "/api/t/v1/quotes",
            qPrintable(QStringLiteral("a=1&") + query));
        // A full address is used as it stands and the base URL plays no part. The journal's
        // requests depend on this.
        row("absolute", "", "ABS/api/j/v1/entries", true, "/api/j/v1/entries", query);
    }
    void requestUrls() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, arrivedPath);
        QFETCH(QString, arrivedQuery);
        auto client = newApi(QUrl(m_server->baseUrl().toString() + base));
        path.replace("ABS", m_server->url().toString());
        QFETCH(bool, withQuery);
        Query query;
        if (withQuery)
            query = {{"q", "EUR/USD &=+\u20ac"}, {"n", 5}, {"f", 1.5}, {"w", 1.0}, {"b", true}};
        // Any path gets an answer, so a wrongly built URL shows up in the comparisons below with
        // the path that did arrive, rather than as a 404.
        m_server->otherwise().json(200, Json::object());
        QVERIFY(!settle(client->get(path, query)).failed);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests()[0].path, arrivedPath);
        QCOMPARE(m_server->requests()[0].query, arrivedQuery);
    }

    // Without a body there must be no content type either, for POST as for GET. getSlow() sends an
    // ordinary GET.
    void requestHeadersAndBody() {
        m_server->otherwise().json(200, Json::object());
        QVERIFY(!settle(m_api->post("/orders", parse(kBody))).failed);
        QVERIFY(!settle(m_api->post("/logout")).failed);
        QVERIFY(!settle(m_api->getSlow("/candles", {{"tf", "H1"}})).failed);
        const auto& rq = m_server->requests();
        QCOMPARE(rq.size(), 3);
        QCOMPARE(rq[0].body, kBody);  // member order and 1.0 kept
        QCOMPARE(rq[0].header("content-type"), "application/json");
        QCOMPARE(rq[0].header("accept"), "application/json");
        QVERIFY(rq[1].body.isEmpty());
        QVERIFY(!rq[1].hasHeader("content-type"));
        QCOMPARE(rq[2].method, "GET");
        QVERIFY(!rq[2].hasHeader("content-type"));
        QCOMPARE(rq[2].header("accept"), "application/json");
    }

    // Plain http would carry passwords and session cookies unencrypted, so it is accepted only for
    // the machine itself, by address or by name. Loopback doesn't excuse another scheme, as the
    // last row shows.
    void refusesUnsafeBaseUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://trade.example.com/api/t/v1" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8470/api/t/v1" << true;
        QTest::newRow("http localhost") << "http://localhost/api/t/v1" << true;
        QTest::newRow("http elsewhere") << "http://trade.example.com/api/t/v1" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/api/t/v1" << false;
    }
    void refusesUnsafeBaseUrl() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        bool threw = false;
        try {
            // The constructor itself refuses, before any request can be sent, and the error names
            // the URL.
            Api client(QUrl(url), cookieFolder());
        } catch (const ApiException& e) {
            threw = true;
            QVERIFY(e.message().contains(QUrl(url).toDisplayString()));
        }
        QCOMPARE(threw, !accepted);
    }

    void logKeepsFortyNewestFirst() {
        // 41 entries push out whatever earlier tests have logged, so the result depends on this
        // loop alone: 41 is first, 1 has dropped out and 2 is last.
        for (int i = 1; i <= 41; ++i) {
            ApiLogEntry e;
            e.path = QString::number(i);
            ApiLog::add(e);
        }
        QCOMPARE(ApiLog::entries().size(), 40);
        QCOMPARE(ApiLog::entries().first().path, "41");
        QCOMPARE(ApiLog::entries().last().path, "2");
    }

    // What is logged, and that secrets never are, in requests or replies, at any depth.
    void logEntries() {
        // The keys spell "password" in different cases, as a whole or as part of a longer name,
        // and lie at three depths. Each must be masked, while login and k stay readable.
        const Json login = parse(
            R"({"login":5,"Password":"a","nested":{"new_password":"b","list":[{"PASSWORD_x":"c","k":1}]}})");
        // Two steps: the first sign-in gets the 401, the second succeeds.
        m_server->on("POST", tpath("/login"))
            .json(401, {{"detail", "Wrong password"}})
            .json(200, parse(R"({"data":{"login":5,"password":"p"},"success":true})"));
        m_server->on("GET", tpath("/me")).json(200, {{"login", 5}});
        m_server->on("GET", tpath("/quotes")).reply(500, "down", "text/plain");

        QCOMPARE(settle(m_api->post("/login", login)).message, "Wrong password");
        const ApiLogEntry failed = ApiLog::entries().first();
        QCOMPARE(failed.method, "POST");
        QCOMPARE(failed.path, "/login");
        QCOMPARE(failed.status, 401);
        const Json redacted = parse(
            R"({"login":5,"Password":"•••","nested":{"new_password":"•••","list":[{"PASSWORD_x":"•••","k":1}]}})");
        // The log holds the JSON indented by two, so the comparison needs the same indent.
        QCOMPARE(failed.request, QString::fromStdString(redacted.dump(2)));
        QVERIFY(!failed.request.contains(QStringLiteral("\"a\"")));
        QCOMPARE(failed.response,
                 QString::fromStdString(Json({{"detail", "Wrong password"}}).dump(2)));
        QVERIFY(failed.at.isValid());

        // Masking applies to the logged copy only: the caller still gets the real password field,
        // already taken out of its envelope.
        QVERIFY(*settle(m_api->post("/login", login)).value ==
                parse(R"({"login":5,"password":"p"})"));
        const ApiLogEntry signedIn = ApiLog::entries().first();
        QCOMPARE(signedIn.status, 200);
        QVERIFY(signedIn.response.contains(bullets()));
        QVERIFY(!signedIn.response.contains(QStringLiteral("\"p\"")));

        const auto before = ApiLog::entries().size();
        QVERIFY(!settle(m_api->get("/me")).failed);
        QCOMPARE(ApiLog::entries().size(), before);  // successful GETs are not logged

        QVERIFY(settle(m_api->get("/quotes", {{"symbols", "EUR/USD"}, {"n", 2}})).failed);
        const ApiLogEntry quotes = ApiLog::entries().first();
        QCOMPARE(quotes.method, "GET");
        // The log keeps the query as it was encoded for sending, unlike the error text for the
        // user, which leaves it out.
        QCOMPARE(quotes.path, "/quotes?symbols=EUR%2FUSD&n=2");
        // A request without a body is logged as JSON null, and a plain text reply, just below,
        // without quotes.
        QCOMPARE(quotes.request, "null");
        QCOMPARE(quotes.response, "down");
        QCOMPARE(quotes.status, 500);
    }

    // Text is cut at 800 characters for the request and 3000 for the response, and one ellipsis is
    // added, so the longest logged sizes are 801 and 3001.
    void logCuts_data() {
        QTest::addColumn<int>("requestChars");
        QTest::addColumn<int>("responseChars");
        QTest::addColumn<int>("requestLogged");
        QTest::addColumn<int>("responseLogged");
        QTest::newRow("at the limits") << 800 << 3000 << 800 << 3000;
        QTest::newRow("one over") << 801 << 3001 << 801 << 3001;
        QTest::newRow("far over") << 5000 << 9000 << 801 << 3001;
    }
    void logCuts() {
        QFETCH(int, requestChars);
        QFETCH(int, responseChars);
        QFETCH(int, requestLogged);
        QFETCH(int, responseLogged);
        // A bare JSON string is logged without its quotes; with them, 800 letters would count as
        // 802 and the first row would be cut.
        const Json request(std::string(size_t(requestChars), 'q'));
        ApiLog::record("POST", "/x", 200, &request, Json(std::string(size_t(responseChars), 'r')));
        const ApiLogEntry& e = ApiLog::entries().first();
        QCOMPARE(e.request.size(), requestLogged);
        QCOMPARE(e.response.size(), responseLogged);
        QCOMPARE(e.request.endsWith(QChar(0x2026)), requestChars > 800);
        QCOMPARE(e.response.endsWith(QChar(0x2026)), responseChars > 3000);
    }

    void statementFile_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");  // empty: the body comes back
        QTest::addColumn<std::optional<int>>("failStatus");
        QTest::addColumn<int>("sent");
        // An empty text marks a row that succeeds, which then has no failure status; otherwise the
        // error must carry the status that was sent.
        const auto reply = [](const char* name, int status, const QByteArray& type,
                              const QByteArray& body, const QString& text) {
            QTest::newRow(name) << QString() << status << type << body << text
                                << (text.isEmpty() ? std::nullopt : std::optional<int>(status))
                                << 1;
        };
        // The name of the row is also the fault to set up. sent counts what reached the server:
        // two attempts when it stalls, none when it refuses.
        const auto fault = [](const char* name, int sent) {
            QTest::newRow(name) << QString(name) << 0 << QByteArray() << QByteArray()
                                << QStringLiteral(
                                       "No connection. Check your network and try again.")
                                << std::optional<int>() << sent;
        };
        const QByteArray json = "application/json";
        const QString failed = "The download could not be completed.";
        // The literal suffix keeps the length, so the zero byte stays part of the file; built from
        // a plain C string, the data would end there.
        reply("file", 200, "application/pdf", "%PDF-1.4\n\x00\xff"_ba, "");
        // A 200 without any bytes is an error here, and the error carries the status 200.
        reply("empty file", 200, "application/pdf", "", "The server sent an empty file.");
        // On a 401 the server's own text is ignored in favour of the request to sign in again.
        reply("401", 401, json, R"({"detail":"x"})", "Your session has ended. Sign in again.");
        reply("detail wins", 403, json, R"({"message":"m","detail":"d"})", "d");
        // An empty detail falls through to message, unlike in failureTexts, where it is shown as
        // an empty text.
        reply("message", 403, json, R"({"message":"m","detail":""})", "m");
        // Here the body is tried as JSON whatever its type says; the calls that expect JSON look
        // at the content type first.
        reply("JSON in any content type", 500, "text/plain", R"({"detail":"Range too long"})",
              "Range too long");
        reply("not UTF-8", 500, json, "{\"detail\":\"\xff\"}", failed);
        reply("no text", 404, "", "", failed);
        fault("stall", 2);
        fault("refuse", 0);
    }
    void statementFile() {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(std::optional<int>, failStatus);
        QFETCH(int, sent);
        ScriptRoute& route = m_server->on("GET", tpath("/reports/statement"));
        if (fault == "stall")
            route.stall();
        else
            route.reply(status, body, contentType);
        if (fault == "refuse") m_server->refuse();

        const auto before = ApiLog::entries().size();
        const auto r = settle(m_api->getBytes({{"format", "pdf"}, {"start", "2024-01-01"}}));
        QCOMPARE(m_server->requests().size(), sent);
        if (sent) {
            // The reply may be a file of any type, so the download doesn't ask for JSON as the
            // other calls do.
            QCOMPARE(m_server->requests()[0].header("accept"), "*/*");
            QCOMPARE(m_server->requests()[0].query, "format=pdf&start=2024-01-01");
        }
        if (message.isEmpty()) {
            QVERIFY(!r.failed);
            QCOMPARE(*r.value, body);
            // A successful download leaves no trace in the log, like a successful GET.
            QCOMPARE(ApiLog::entries().size(), before);
            return;
        }
        QVERIFY(r.failed);
        QCOMPARE(r.message, message);
        QCOMPARE(r.status, failStatus);
        if (status != 200) {
            // One entry for the whole call, even when it was sent twice. Once the log is full a
            // new entry pushes out the oldest and the size stays at the limit, hence the minimum.
            QCOMPARE(ApiLog::entries().size(), std::min(before + 1, ApiLog::kLimit));
            QCOMPARE(ApiLog::entries().first().path, "/reports/statement");
        }
    }

    void cookiesLastUntilCleared() {
        // The second cookie has a Max-Age of 0, which means it has expired on arrival. The next
        // request must send exactly "sid=abc", without it.
        m_server->on("POST", tpath("/login"))
            .reply(200, "{}")
            .header("Set-Cookie", "sid=abc; Path=/; HttpOnly")
            .header("Set-Cookie", "old=1; Path=/; Max-Age=0");
        m_server->on("GET", tpath("/me")).reply(200, "{}");
        QVERIFY(!settle(m_api->post("/login", Json::object())).failed);
        QVERIFY(!settle(m_api->get("/me")).failed);
        QCOMPARE(m_server->requests().last().header("cookie"), "sid=abc");

        const QString file = QDir(cookieFolder()).filePath("cookies");
        // The cookie is as good as the password while the session lasts, so folder and file must
        // be open to their owner only.
        QCOMPARE(mode(cookieFolder()), 0700);
        QCOMPARE(mode(file), 0600);

        // A new client on the same folder is a restart of the program.
        m_api = newApi(m_server->baseUrl());
        QVERIFY(!settle(m_api->get("/me")).failed);
        QCOMPARE(m_server->requests().last().header("cookie"), "sid=abc");

        // Clearing is a task as well; waitFor() runs the event loop until it has ended. Afterwards
        // the file itself must be gone, not merely emptied.
        QCoro::waitFor(m_api->clearSession());
        QVERIFY(
            QDir(cookieFolder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(!settle(m_api->get("/me")).failed);
        QVERIFY(!m_server->requests().last().hasHeader("cookie"));
        // Restarts once more, to show that the cookie was not brought back from disk.
        m_api = newApi(m_server->baseUrl());
        QVERIFY(!settle(m_api->get("/me")).failed);
        QVERIFY(!m_server->requests().last().hasHeader("cookie"));
    }

    // The journal's cookie is its own session: clearing or putting back the trading session's
    // cookies leaves it, also after a restart.
    void journalCookieOutlivesTradingSession() {
        const QString jpath = QStringLiteral("/api/j/v1");
        // Both cookies have the path /api, so each is sent to both services and the path can't
        // tell whose it is. The client has to remember which service set it.
        m_server->on("POST", tpath("/login"))
            .reply(200, "{}")
            .header("Set-Cookie", "sid=abc; Path=/api; HttpOnly");
        m_server->on("POST", jpath + "/login")
            .reply(200, "{}")
            .header("Set-Cookie", "jid=xyz; Path=/api; HttpOnly");
        m_server->on("GET", jpath + "/me").reply(200, "{}");
        QCOMPARE(m_api->journalBase(), m_server->url(jpath).toString());
        QVERIFY(!settle(m_api->post("/login", Json::object())).failed);
        QVERIFY(!settle(m_api->post(m_api->journalBase() + "/login", Json::object())).failed);
        // Asks the journal for a page and returns the cookies the server received. They are sorted
        // because their order in the header is of no interest here.
        const auto sentCookies = [&] {
            settle(m_api->get(m_api->journalBase() + "/me"));
            QList<QByteArray> names;
            for (const QByteArray& part : m_server->requests().last().header("cookie").split(';'))
                names << part.trimmed();
            std::sort(names.begin(), names.end());
            return names;
        };
        QCOMPARE(sentCookies(), QList<QByteArray>({"jid=xyz", "sid=abc"}));

        // Only the trading cookie is handed out, so what restoreSession() puts back below can't
        // overwrite the journal's.
        const QList<QNetworkCookie> trading = m_api->sessionCookies();
        QCOMPARE(trading.size(), 1);
        QCOMPARE(trading.first().name(), "sid");
        QCoro::waitFor(m_api->clearSession());
        QCOMPARE(sentCookies(), QList<QByteArray>({"jid=xyz"}));
        m_api->restoreSession(trading);
        QCOMPARE(sentCookies(), QList<QByteArray>({"jid=xyz", "sid=abc"}));

        // A new client on the same folder is a restart of the program.
        m_api = newApi(m_server->baseUrl());
        QCOMPARE(sentCookies(), QList<QByteArray>({"jid=xyz", "sid=abc"}));
        // This client has only read the cookies from disk, so which session a cookie belongs to
        // must have been saved with it; otherwise the journal's would be cleared too.
        QCoro::waitFor(m_api->clearSession());
        QCOMPARE(sentCookies(), QList<QByteArray>({"jid=xyz"}));
        m_api = newApi(m_server->baseUrl());
        QCOMPARE(sentCookies(), QList<QByteArray>({"jid=xyz"}));
        // The file remains because the journal's cookie is still in it, and rewriting it must not
        // loosen its mode.
        QCOMPARE(mode(QDir(cookieFolder()).filePath("cookies")), 0600);
    }

    // A full address is kept, plain http included. A path is put behind /api, not behind the whole
    // base: the /t/v1 at its end is dropped, with or without a closing slash.
    void fileUrls_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        const QString base = "https://trade.example.com/api/t/v1";
        QTest::newRow("https kept") << base << "https://cdn.example.com/x.png"
                                    << "https://cdn.example.com/x.png";
        QTest::newRow("http kept") << base << "http://cdn.example.com/x.png"
                                   << "http://cdn.example.com/x.png";
        QTest::newRow("path") << base << "/brokers/1.png"
                              << "https://trade.example.com/api/brokers/1.png";
        QTest::newRow("base with slash") << base + "/"
                                         << "/files/x.png"
                                         << "https://trade.example.com/api/files/x.png";
    }
    void fileUrls() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, url);
        QCOMPARE(apiFileUrl(path, QUrl(base)), url);
    }

    void provider() {
        Scope empty;
        try {
            // The provider has no default: without an override, reading it throws, so a forgotten
            // set-up shows at once.
            empty.read(apiProvider);
            QFAIL("no error");
        } catch (const std::logic_error& e) {
            QCOMPARE(QString(e.what()), "apiProvider not overridden");
        }
        // The scope gets a bare pointer and the test keeps ownership, so the client must outlive
        // the scope; here the scope ends with this function and the client in cleanup().
        Scope scope({apiProvider.overrideWithValue(m_api.get())});
        QCOMPARE(scope.read(apiProvider), m_api.get());
    }

    void createUsesAppData() {
        // Must come before create(): test mode moves the standard folders to places of their own,
        // so the user's real cookies are neither read nor removed by the clean-up below.
        QStandardPaths::setTestModeEnabled(true);
        const auto r = settle(Api::create());
        // Two checks in one: the task must have delivered a value, and the pointer in it must not
        // be null.
        QVERIFY(r.value && *r.value);
        QCOMPARE((*r.value)->baseUrl(), defaultServiceUrl());
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/.cookies";
        QVERIFY(QFileInfo(folder).isDir());
        QDir(folder).removeRecursively();
    }
};

// Supplies the main function with an application object, which the event loops, timers and sockets
// used above need.
QTEST_MAIN(TestApi)
#include "tst_api.moc"
