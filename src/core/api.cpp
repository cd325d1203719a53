#include "core/api.h"
#include "core/jsonread.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QIODevice>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <cstring>
#include <nlohmann/json.hpp>

#include "core/apiexception.h"
#include "core/apilog.h"
#include "core/cookiejar.h"

namespace ov {

using namespace jsonread;

using namespace std::chrono_literals;

namespace {

constexpr auto kRepeatDelay = 600ms;
constexpr int kMaxDepth = 512;  // deeper replies are taken as text: the log walks them
const QString kStatementPath = QStringLiteral("/reports/statement");

enum class Failure {
    None,  // a reply came (any status)
    ConnectTimeout,
    ReceiveTimeout,
    Connection,
    Cancelled,
    Certificate,
    Other,
};

// A request body Qt cannot rewind. Should the connection drop after the body went out, Qt
// then fails the reply instead of quietly sending the write a second time.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool seek(qint64) override { return false; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override {
        return m_data.size() - m_pos + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return m_pos >= m_data.size() && QIODevice::atEnd(); }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = qMin(max, qint64(m_data.size()) - m_pos);
        memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

// Our own connect and receive timers for one attempt (Qt's transfer time-out cannot be told
// from a cancel). Owned by the reply.
//
// Qt reports no requestSent for a request with an empty upload body, so for a request without
// a body the two phases cannot be told apart. A write without a body (DELETE) has one timer of
// connect + receive, whose time-out counts as "may have reached the service". A read on a kept-
// alive connection goes out at once: it has the receive time-out, lengthened by the connect
// time-out when it has to open a connection first.
class AttemptWatch : public QObject {
public:
    enum class Phases { told, write, read };

    AttemptWatch(QNetworkReply* reply, std::chrono::milliseconds connect,
                 std::chrono::milliseconds receive, Phases phases)
        : QObject(reply), reportsSending(phases == Phases::told) {
        m_connect.setSingleShot(true);
        m_connect.setInterval(connect);
        m_receive.setSingleShot(true);
        m_receive.setInterval(receive);
        if (reportsSending) {
            // Also from the start: a dead kept-alive connection is reopened without a signal.
            m_connect.start();
        } else {
            if (phases == Phases::write) m_receive.setInterval(connect + receive);
            m_receive.start();
        }
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, this,
                         [this, phases, connect, receive] {
                             if (m_connect.isActive()) m_connect.start();
                             if (phases == Phases::read && m_receive.isActive()) {
                                 m_receive.setInterval(connect + receive);
                                 m_receive.start();
                             }
                         });
        QObject::connect(reply, &QNetworkReply::requestSent, this, [this] {
            sent = true;
            m_connect.stop();
            m_receive.start();
        });
        const auto arrived = [this] {
            if (m_receive.isActive()) m_receive.start();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, arrived);
        QObject::connect(reply, &QNetworkReply::downloadProgress, this, arrived);
        QObject::connect(reply, &QNetworkReply::finished, this, [this] {
            m_connect.stop();
            m_receive.stop();
        });
        QObject::connect(&m_connect, &QTimer::timeout, this, [this, reply] {
            fired = Failure::ConnectTimeout;
            firedText = QStringLiteral("Connect time-out (%1 ms)").arg(m_connect.interval());
            reply->abort();
        });
        QObject::connect(&m_receive, &QTimer::timeout, this, [this, reply] {
            fired = Failure::ReceiveTimeout;
            firedText = QStringLiteral("Receive time-out (%1 ms)").arg(m_receive.interval());
            reply->abort();
        });
    }

    const bool reportsSending;
    bool sent = false;  // the whole request was handed to the connection
    Failure fired = Failure::None;
    QString firedText;

private:
    QTimer m_connect;
    QTimer m_receive;
};

// Failures that happen before any connection exists.
bool neverConnected(QNetworkReply::NetworkError error) {
    return error == QNetworkReply::ConnectionRefusedError ||
           error == QNetworkReply::HostNotFoundError ||
           error == QNetworkReply::ProxyConnectionRefusedError ||
           error == QNetworkReply::ProxyNotFoundError;
}

Failure transportFailure(QNetworkReply::NetworkError error, bool sent) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ContentReSendError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::UnknownProxyError:
            return Failure::Connection;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
            return sent ? Failure::ReceiveTimeout : Failure::ConnectTimeout;
        case QNetworkReply::OperationCanceledError:
            return Failure::Cancelled;
        case QNetworkReply::SslHandshakeFailedError:
            return Failure::Certificate;
        default:
            return Failure::Other;
    }
}

// Failures of the transfer itself, as opposed to the error Qt attaches to a complete reply
// with a 4xx or 5xx status. A transfer can fail after the headers (a truncated body).
bool isTransportError(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::NoError) return false;
    if (error < QNetworkReply::ProxyConnectionRefusedError) return true;  // connection level
    if (error < QNetworkReply::ContentAccessDenied)
        return error != QNetworkReply::ProxyAuthenticationRequiredError;
    return error == QNetworkReply::ContentReSendError ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

QString jsonText(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString memberText(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? QStringLiteral("null") : jsonText(*it);
}

// Nothing when the bytes are not JSON (or nest absurdly deep).
std::optional<Json> parseReply(const QByteArray& bytes) {
    return parseJson(std::string_view(bytes.constData(), size_t(bytes.size())), kMaxDepth);
}

bool isJsonType(const QByteArray& contentType) {
    const QByteArray type = contentType.split(';').constFirst().trimmed().toLower();
    return type == "application/json" || type == "text/json" ||
           (type.contains('/') && type.endsWith("+json"));
}

// A JSON reply as its value (an empty body is null); anything else, and JSON that does not
// decode, as text.
Json decodeBody(const QByteArray& body, const QByteArray& contentType) {
    if (isJsonType(contentType)) {
        if (body.isEmpty()) return Json();
        if (auto value = parseReply(body)) return std::move(*value);
    }
    return Json(QString::fromUtf8(body).toStdString());
}

QString encodeQuery(const Query& query) {
    QStringList pairs;
    for (const auto& [name, value] : query)
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' +
                                     QUrl::toPercentEncoding(jsonText(value)));
    return pairs.join(QLatin1Char('&'));
}

// Runs of "/" in the path part become one; the scheme's "//" and the query stay as they are.
QString collapseSlashes(const QString& url) {
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    const qsizetype from = scheme < 0 ? 0 : scheme + 3;
    qsizetype to = url.indexOf(QLatin1Char('?'), from);
    if (to < 0) to = url.size();
    QString out = url.left(from);
    for (qsizetype i = from; i < to; ++i)
        if (url[i] != QLatin1Char('/') || !out.endsWith(QLatin1Char('/'))) out += url[i];
    return out + url.mid(to);
}

// A refusal: "success" is false. Either handle of core/jsonread.h.
template <typename Node>
bool isDeclined(Node reply) {
    const auto success = memberOf(reply, "success");
    return success && kindOf(success) == JsonKind::boolean && !boolOf(success);
}

// The reply's content is in its "data" member.
template <typename Node>
bool isEnvelope(Node reply) {
    return memberOf(reply, "data") && (memberOf(reply, "success") || memberOf(reply, "message"));
}

QString nonEmptyText(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

Json unwrap(Json reply) {
    if (isEnvelope(&reply)) return std::move(reply["data"]);
    return reply;
}

// The pause before the one repeat; a coarse timer could end it early.
QCoro::Task<> pauseBeforeRepeat() {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(kRepeatDelay);
    co_await timer;
}

bool isNetwork(Failure failure) {
    return failure == Failure::ConnectTimeout || failure == Failure::ReceiveTimeout ||
           failure == Failure::Connection;
}

QString detailLines(const Json& detail) {
    QStringList lines;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, detail.size()); ++i) {
        const Json& item = detail[i];
        if (!item.is_object()) continue;
        QStringList loc;
        const auto locIt = item.find("loc");
        if (locIt != item.end() && locIt->is_array())
            for (const Json& part : *locIt)
                if (part != "body" && part != "query") loc << jsonText(part);
        const QString joined = loc.join(QLatin1Char('.'));
        const QString msg = memberText(item, "msg");
        lines << (joined.isEmpty() ? msg : joined + QStringLiteral(": ") + msg);
    }
    if (lines.isEmpty()) return QStringLiteral("The server rejected the request.");
    return QStringLiteral("Rejected: ") + lines.join(QStringLiteral("; "));
}

}  // namespace

struct Api::Call {
    QByteArray method;
    QUrl url;
    std::optional<QByteArray> body;
    QByteArray accept = "application/json";
    std::chrono::milliseconds receive{};
};

struct Api::Outcome {
    Failure failure = Failure::None;
    bool sent = false;
    std::optional<int> status;
    QByteArray body;
    QByteArray contentType;
    QString description;  // for the log when there is no reply body

    bool hasReply() const { return failure == Failure::None; }
    bool ok() const { return hasReply() && *status >= 200 && *status <= 299; }
    // Once more only when the request cannot have reached the service, or is a GET.
    bool mayRepeat(const QByteArray& method) const {
        return isNetwork(failure) && (method == "GET" || !sent);
    }
    Json reply() const { return hasReply() ? decodeBody(body, contentType) : Json(); }
    // The reply body, or the failure's own words when there is none.
    Json forLog() const {
        if (hasReply() && !body.isEmpty()) return reply();
        return Json(description.toStdString());
    }
};

namespace {

ApiException mapFailure(const Json& reply, Failure failure, std::optional<int> status,
                        const QString& path) {
    if (reply.is_object()) {
        const auto detail = reply.find("detail");
        if (detail != reply.end() && detail->is_string())
            return ApiException(QString::fromStdString(detail->get<std::string>()), status);
        if (detail != reply.end() && detail->is_array())
            return ApiException(detailLines(*detail), status);
        const QString message = nonEmptyText(reply, "message");
        if (!message.isEmpty()) return ApiException(message, status);
    }
    if (status == 404 || status == 405)
        return ApiException(
            QStringLiteral("This action isn't available on the server (%1).").arg(path), status);
    if (failure == Failure::ConnectTimeout || failure == Failure::ReceiveTimeout)
        return ApiException(QStringLiteral("The server took too long to respond."));
    if (failure == Failure::Connection)
        return ApiException(QStringLiteral("Can't reach OrvaneTrader. Check your connection."));
    if (!status) return ApiException(QStringLiteral("Something went wrong."));
    return ApiException(QStringLiteral("Server error (%1).").arg(*status), status);
}

}  // namespace

Api::Api(const QUrl& baseUrl, const QString& cookieFolder, ApiTimeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_baseUrl(baseUrl)
    , m_base(baseUrl.toString(QUrl::FullyEncoded))
    , m_timeouts(timeouts) {
    if (!isAcceptableServiceUrl(baseUrl))
        throw ApiException(QStringLiteral("The trading service address %1 is not allowed: it must "
                                          "use https (plain http only on this computer).")
                               .arg(baseUrl.toDisplayString()));
    static const QRegularExpression tail(QStringLiteral("/t/v1/?$"));
    m_journalBase = baseUrl.toString();
    if (const auto match = tail.match(m_journalBase); match.hasMatch())
        m_journalBase.replace(match.capturedStart(), match.capturedLength(),
                              QStringLiteral("/j/v1"));
    m_cookies = std::make_unique<CookieJar>(cookieFolder, m_journalBase);
    // The reads' manager and each write's share the jar; none owns it.
    m_reads.setCookieJar(m_cookies.get());
    m_cookies->setParent(nullptr);
    connect(m_cookies.get(), &CookieJar::sessionCookiesSet, this,
            [this] { ++m_sessionGeneration; });
}

Api::~Api() = default;

QCoro::Task<std::unique_ptr<Api>> Api::create() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        throw ApiException(QStringLiteral("No application data folder is available."));
    co_return std::make_unique<Api>(defaultServiceUrl(), data + QStringLiteral("/.cookies"));
}

QUrl Api::requestUrl(const QString& path, const Query& query) const {
    const bool absolute =
        path.startsWith(QLatin1String("http:")) || path.startsWith(QLatin1String("https:"));
    QString url = absolute ? path : collapseSlashes(m_base + path);
    if (!query.empty())
        url += (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
               encodeQuery(query);
    return QUrl(url);
}

QCoro::Task<Json> Api::get(QString path, Query query) {
    co_return co_await run("GET", std::move(path), std::move(query), nullptr, m_timeouts.receive);
}

QCoro::Task<Json> Api::getSlow(QString path, Query query) {
    co_return co_await run("GET", std::move(path), std::move(query), nullptr,
                           m_timeouts.slowReceive);
}

QCoro::Task<Json> Api::post(QString path) {
    co_return co_await run("POST", std::move(path), {}, nullptr, m_timeouts.receive);
}

QCoro::Task<Json> Api::post(QString path, Json body) {
    co_return co_await run("POST", std::move(path), {}, &body, m_timeouts.receive);
}

QCoro::Task<Json> Api::patch(QString path, Json body) {
    co_return co_await run("PATCH", std::move(path), {}, &body, m_timeouts.receive);
}

QCoro::Task<Json> Api::del(QString path) {
    co_return co_await run("DELETE", std::move(path), {}, nullptr, m_timeouts.receive);
}

QCoro::Task<> Api::clearSession() {
    m_cookies->clearSession();
    ++m_sessionGeneration;
    co_return;
}

QList<QNetworkCookie> Api::sessionCookies() const {
    return m_cookies->sessionCookies();
}

void Api::restoreSession(const QList<QNetworkCookie>& cookies) {
    m_cookies->restoreSession(cookies);
    ++m_sessionGeneration;
}

QCoro::Task<Api::Outcome> Api::send(Call call) {
    QNetworkRequest request(call.url);
    request.setRawHeader("Accept", call.accept);
    // HTTP/1.1 only: the connect and receive timers rest on its requestSent signal.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Qt sends a request again by itself, at once, when its connection closes before the
    // reply: a write would go twice, and a read would reach the service before our own repeat.
    // A body Qt cannot rewind (an empty one when there is none) stops that: Qt fails the reply
    // instead. No redirects either: they would need the body again.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    const QByteArray body = call.body.value_or(QByteArray());
    if (call.body)
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* device = new OneShotBody(body);
    // Reads keep their connection alive between polls. Each write opens its own: on a kept-alive
    // connection the service has just closed, a write that never went out would count as
    // possibly sent and not be repeated. Asking for the close is not enough, Qt keeps a
    // connection whose reply did not say it closes; a manager of its own, put away with the
    // reply, takes the connection with it.
    const bool write = call.method != "GET";
    if (write) request.setRawHeader("Connection", "close");
    QNetworkAccessManager* own = nullptr;
    if (write) {
        own = new QNetworkAccessManager(this);
        own->setCookieJar(m_cookies.get());
        m_cookies->setParent(nullptr);
    }
    QNetworkAccessManager& manager = own ? *own : m_reads;
    QNetworkReply* reply = manager.sendCustomRequest(request, call.method, device);
    device->setParent(reply);
    using Phases = AttemptWatch::Phases;
    const Phases phases = call.body ? Phases::told : write ? Phases::write : Phases::read;
    const auto* watch = new AttemptWatch(reply, m_timeouts.connect, call.receive, phases);

    co_await reply;

    Outcome outcome;
    const QNetworkReply::NetworkError error = reply->error();
    // ContentReSendError: Qt wanted to send again, so the request had gone out. A request
    // without a body never reports sending; unless it never connected, it may have reached the
    // service.
    outcome.sent = watch->sent || error == QNetworkReply::ContentReSendError ||
                   (!watch->reportsSending && !neverConnected(error));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (watch->fired != Failure::None) {
        outcome.failure = watch->fired;
        outcome.description = watch->firedText;
    } else if (status.isValid() && !isTransportError(error)) {
        outcome.status = status.toInt();
        outcome.body = reply->readAll();
        outcome.contentType = reply->rawHeader("Content-Type");
        outcome.description = reply->errorString();
    } else {
        outcome.failure = transportFailure(error, outcome.sent);
        outcome.description = error == QNetworkReply::ContentReSendError
                                  ? QStringLiteral("Connection closed before the reply")
                                  : reply->errorString();
    }
    reply->deleteLater();
    if (own) own->deleteLater();
    co_return outcome;
}

QCoro::Task<Api::Outcome> Api::exchange(Call call) {
    Outcome outcome = co_await send(call);
    if (outcome.mayRepeat(call.method)) {
        co_await pauseBeforeRepeat();
        outcome = co_await send(call);
    }
    co_return outcome;
}

QCoro::Task<Json> Api::run(QByteArray method, QString path, Query query, const Json* body,
                           std::chrono::milliseconds receive) {
    Call call;
    call.method = method;
    call.url = requestUrl(path, query);
    call.receive = receive;
    if (body) call.body = QByteArray::fromStdString(body->dump());
    const Outcome outcome = co_await exchange(call);
    co_return finish(method, path, query, body, outcome);
}

Json Api::finish(const QByteArray& method, const QString& path, const Query& query,
                 const Json* body, const Outcome& outcome) const {
    const QString method16 = QString::fromLatin1(method);
    const QString logPath = query.empty() ? path : path + QLatin1Char('?') + encodeQuery(query);
    Json reply = outcome.reply();
    if (outcome.ok()) {
        if (method != "GET") ApiLog::record(method16, logPath, outcome.status, body, reply);
        if (isDeclined(&reply)) {
            QString message = nonEmptyText(reply, "message");
            if (message.isEmpty()) message = QStringLiteral("The server declined the request.");
            throw ApiException(message, outcome.status);
        }
        return unwrap(std::move(reply));
    }
    ApiLog::record(method16, logPath, outcome.status, body, outcome.forLog());
    ApiException failure = mapFailure(reply, outcome.failure, outcome.status, path);
    if (method != "GET" && outcome.sent && isNetwork(outcome.failure)) failure.setOutcomeUnknown();
    throw failure;
}

QCoro::Task<DocReply> Api::getInPlace(QString path) {
    Call call;
    call.method = "GET";
    call.url = requestUrl(path, {});
    call.receive = m_timeouts.receive;
    const Outcome outcome = co_await exchange(call);
    DocReply out;
    // A plain successful JSON reply is read in place; everything else as get() does it.
    if (outcome.ok() && isJsonType(outcome.contentType) && !outcome.body.isEmpty())
        out.doc = JsonDoc::parse(
            std::string_view(outcome.body.constData(), size_t(outcome.body.size())), kMaxDepth);
    if (out.doc && !isDeclined(out.doc->root())) {
        if (isEnvelope(out.doc->root())) out.doc->setRoot(memberOf(out.doc->root(), "data"));
        co_return out;
    }
    out.doc.reset();
    out.json = finish("GET", path, {}, nullptr, outcome);
    co_return out;
}

QCoro::Task<QByteArray> Api::getBytes(Query query) {
    Call call;
    call.method = "GET";
    call.url = requestUrl(kStatementPath, query);
    call.accept = "*/*";
    call.receive = m_timeouts.bytesReceive;

    const Outcome outcome = co_await exchange(call);
    if (outcome.ok()) {
        if (outcome.body.isEmpty())
            throw ApiException(QStringLiteral("The server sent an empty file."), outcome.status);
        co_return outcome.body;
    }

    // The server's own words, whatever the content type says; "detail" wins over "message".
    QString serverText;
    if (outcome.hasReply()) {
        if (const auto value = parseReply(outcome.body); value && value->is_object()) {
            for (const char* name : {"message", "detail"}) {
                const QString text = nonEmptyText(*value, name);
                if (!text.isEmpty()) serverText = text;
            }
        }
    }
    ApiLog::record(QStringLiteral("GET"), kStatementPath, outcome.status, nullptr,
                   outcome.forLog());
    if (outcome.status == 401)
        throw ApiException(QStringLiteral("Your session has ended. Sign in again."), 401);
    if (isNetwork(outcome.failure))
        throw ApiException(QStringLiteral("No connection. Check your network and try again."));
    if (serverText.isEmpty()) serverText = QStringLiteral("The download could not be completed.");
    throw ApiException(serverText, outcome.status);
}

QString apiFileUrl(const QString& path, const QUrl& baseUrl) {
    if (path.startsWith(QLatin1String("http"))) return path;
    QString base = baseUrl.toString(QUrl::FullyEncoded);
    for (const QLatin1String end : {QLatin1String("/t/v1/"), QLatin1String("/t/v1")}) {
        if (base.endsWith(end)) {
            base.chop(end.size());
            break;
        }
    }
    return base + path;
}

}  // namespace ov
