/*
 * Sends real HTTP requests to a LocalService in the same process and returns status, headers and
 * body as plain values. The verb helpers and the sign-in helpers all end in send(), which runs a
 * local event loop while it waits, so a service living on the same thread can answer meanwhile.
 * rawExchange() goes around the network manager and writes the given bytes straight to a socket.
 * Rig starts the service first and builds the client afterwards, because a service on port 0 has
 * its address only once it listens.
 */
#include "lsclient.h"

#include <QEventLoop>
#include <QNetworkCookieJar>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace ov::ls::test {

QByteArray Reply::header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

Json Reply::json() const {
    return Json::parse(body.begin(), body.end(), nullptr, false);
}

// Unwraps only when "success" or "message" stands beside "data": {"success":true,"data":1} gives
// 1, while {"data":1} comes back whole.
Json Reply::data() const {
    Json j = json();
    if (j.is_object() && j.contains("data") && (j.contains("success") || j.contains("message")))
        return j["data"];
    return j;
}

Client::Client(QUrl root) : m_root(std::move(root)) {}

// A null body sends no body and no content type, which differs from a pointer to empty bytes.
Reply Client::send(const QByteArray& method, const QString& path, const QByteArray* body,
                   const QByteArray& contentType) {
    QUrl url = m_root;
    // The query is split off by hand because setPath() would encode the question mark as part of
    // the path.
    const qsizetype q = path.indexOf(QLatin1Char('?'));
    url.setPath(q < 0 ? path : path.left(q), QUrl::TolerantMode);
    if (q >= 0) url.setQuery(path.mid(q + 1));
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "service-test/1.0");
    request.setTransferTimeout(timeoutMs);
    if (body) request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = body ? m_nam.sendCustomRequest(request, method, *body)
                                : m_nam.sendCustomRequest(request, method);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    // The transfer timeout starts again whenever bytes move, so this second timer bounds the whole
    // wait, 20 seconds by default. abort() makes the reply emit finished, which ends the loop.
    QObject::connect(&guard, &QTimer::timeout, reply, &QNetworkReply::abort);
    guard.start(timeoutMs + 5000);
    // A quit that comes before exec() has no effect, so a reply that is already finished must not
    // enter the loop.
    if (!reply->isFinished()) loop.exec();
    Reply out;
    // Without an HTTP answer the attribute is an invalid variant, and toInt() turns that into 0.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.error = reply->error();
    if (reply->isOpen()) out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return out;
}

Reply Client::get(const QString& path, const QList<QPair<QString, QString>>& query) {
    QString full = path;
    if (!query.isEmpty()) {
        QUrlQuery q;
        // Values are encoded first because QUrlQuery expects encoded text: "a&b" goes out as a%26b
        // and stays one value. Keys go in as they are.
        for (const auto& [k, v] : query)
            q.addQueryItem(k, QString::fromUtf8(QUrl::toPercentEncoding(v)));
        full += QLatin1Char('?') + q.toString(QUrl::FullyEncoded);
    }
    return send("GET", full, nullptr);
}

Reply Client::post(const QString& path, const Json& body) {
    if (body.is_null()) return send("POST", path, nullptr);
    const QByteArray bytes = QByteArray::fromStdString(body.dump());
    return send("POST", path, &bytes);
}

Reply Client::patch(const QString& path, const Json& body) {
    const QByteArray bytes = QByteArray::fromStdString(body.dump());
    return send("PATCH", path, &bytes);
}

Reply Client::del(const QString& path) {
    return send("DELETE", path, nullptr);
}

Reply Client::login(const QString& server, const QString& login, const QString& password) {
    return post(t(QStringLiteral("/login")), Json{{"server_code", server.toStdString()},
                                                  {"login", login.toStdString()},
                                                  {"password", password.toStdString()}});
}

// Gives an empty string when the opening or the sign-in is refused, so callers check for that
// before going on.
QString Client::openDemoAndLogin(qint64 deposit, int leverage) {
    const Reply demo = post(t(QStringLiteral("/demo/open")), Json{{"platform", "mobile"},
                                                                  {"currency", "USD"},
                                                                  {"deposit", deposit},
                                                                  {"leverage", leverage}});
    const Json d = demo.data();
    if (demo.status != 200 || !d.is_object()) return {};
    const QString loginText = QString::fromStdString(d["login"].get<std::string>());
    const Reply in = login(QString::fromStdString(d["server_code"].get<std::string>()), loginText,
                           QString::fromStdString(d["password"].get<std::string>()));
    return in.status == 200 ? loginText : QString();
}

void Client::clearCookies() {
    // The manager takes ownership of the new jar. Later requests go out without the old session
    // cookie.
    m_nam.setCookieJar(new QNetworkCookieJar(&m_nam));
}

// Returns what arrived when the server closes or the time is up. A connection that is kept open
// costs the full waitMs, so requests should ask for it to be closed.
QByteArray rawExchange(quint16 port, const QByteArray& bytes, int waitMs) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(waitMs)) return {};
    socket.write(bytes);
    QByteArray out;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] { out += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    // If the socket has already disconnected, its signal is gone and the loop would only wait for
    // the timer.
    if (socket.state() == QAbstractSocket::ConnectedState) loop.exec();
    out += socket.readAll();
    return out;
}

// The fixed seed, fixed start and manual clock let tests compare exact times and amounts.
ServiceConfig testConfig() {
    ServiceConfig c;
    c.port = 0;
    c.seed = 7;
    c.manualClock = true;
    c.startMs = 1709553600000;  // 2024-03-04T12:00:00Z, a Monday
    c.fixtures = false;
    c.fixtureHistory = false;
    c.fineDays = 2;
    c.coarseDays = 40;
    c.quiet = true;
    return c;
}

// A failed start does not throw; it is recorded in started and error.
Rig::Rig(ServiceConfig config) {
    service = std::make_unique<LocalService>(std::move(config));
    started = service->start(&error);
    client = std::make_unique<Client>(service->url());
}

QString str(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

}  // namespace ov::ls::test
