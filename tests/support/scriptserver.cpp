/*
 * Runs a small HTTP server on the Qt event loop whose answers a test scripts beforehand. Bytes
 * from an accepted socket gather in its Connection until one whole request is there; that request
 * is recorded, matched to a route, and the step taken from the route decides what is written back.
 * A connection handles one request at a time, and finishing an answer starts the next request
 * already buffered. Refusing and holding work on the listening socket itself, below QTcpServer, so
 * that the port number stays the same throughout.
 */
#include "scriptserver.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>
#include <nlohmann/json.hpp>

namespace ov::test {

namespace {

QByteArray reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 422:
            return "Unprocessable Entity";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const {
    const QByteArray lower = name.toLower();
    // Stored names were lowered when the request was parsed, so lowering the wanted name is enough
    // to ignore case.
    for (const auto& [n, v] : headers)
        if (n == lower) return v;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    const QByteArray lower = name.toLower();
    for (const auto& h : headers)
        if (h.first == lower) return true;
    return false;
}

ScriptRoute& ScriptRoute::reply(int status, const QByteArray& body, const QByteArray& contentType) {
    ScriptStep step;
    step.status = status;
    step.body = body;
    // Passing an empty content type is how a script sends a reply without that header.
    if (!contentType.isEmpty()) step.headers.append({"Content-Type", contentType});
    m_steps.push_back(step);
    return *this;
}

ScriptRoute& ScriptRoute::json(int status, const Json& body) {
    return reply(status, QByteArray::fromStdString(body.dump()));
}

ScriptRoute& ScriptRoute::raw(const QByteArray& bytes) {
    ScriptStep step;
    step.action = ScriptStep::Action::Raw;
    step.body = bytes;
    m_steps.push_back(step);
    return *this;
}

ScriptRoute& ScriptRoute::drop() {
    ScriptStep step;
    step.action = ScriptStep::Action::Drop;
    m_steps.push_back(step);
    return *this;
}

ScriptRoute& ScriptRoute::stall() {
    ScriptStep step;
    step.action = ScriptStep::Action::Stall;
    m_steps.push_back(step);
    return *this;
}

ScriptRoute& ScriptRoute::header(const QByteArray& name, const QByteArray& value) {
    last().headers.append({name, value});
    return *this;
}

ScriptRoute& ScriptRoute::delay(int ms) {
    last().delayMs = ms;
    return *this;
}

ScriptStep& ScriptRoute::last() {
    // A modifier on a route without steps first creates a 200 reply, so on(...).delay(500) alone
    // gives an empty 200 after half a second.
    if (m_steps.empty()) reply(200);
    return m_steps.back();
}

// Returns a copy, because the step may be popped here and is still needed when a delayed answer is
// written. With 401 then 200 scripted, the first request pops the 401 and all later ones get the
// 200, which stays as the last step.
ScriptStep ScriptRoute::next() {
    if (m_steps.empty()) {
        ScriptStep notFound;
        notFound.status = 404;
        return notFound;
    }
    ScriptStep step = m_steps.front();
    if (m_steps.size() > 1) m_steps.pop_front();
    return step;
}

// Per-socket state, dropped when the socket disconnects. The buffer holds bytes not yet consumed,
// which may include the start of later requests.
struct ScriptServer::Connection {
    QByteArray buffer;
    bool busy = false;  // a request is being answered (or never will be)
};

ScriptServer::ScriptServer(QObject* parent) : QObject(parent) {
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptServer::accept);
    // Bound to a port named explicitly, the socket keeps its port while refuse() has it stop
    // listening, so no other program on the machine can take it before resume().
    for (int attempt = 0; attempt < 20 && !m_server.isListening(); ++attempt) {
        // The probe finds a free port, which is then bound by number. Another program may take it
        // between close and listen, hence the repeated attempts.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) break;
        const quint16 port = probe.serverPort();
        probe.close();
        m_server.listen(QHostAddress::LocalHost, port);
    }
    if (!m_server.isListening())
        qFatal("ScriptServer: cannot listen: %s", qPrintable(m_server.errorString()));
    m_port = m_server.serverPort();
}

ScriptServer::~ScriptServer() {
    closeAll();
    delete m_filler;
}

ScriptRoute& ScriptServer::on(const QByteArray& method, const QString& path) {
    // Clearing keeps the map entry, so a route left without steps answers 404 itself and does not
    // fall through to otherwise().
    ScriptRoute& route = m_routes[{method.toUpper(), path}];
    route.m_steps.clear();
    return route;
}

ScriptRoute& ScriptServer::otherwise() {
    m_fallback.m_steps.clear();
    return m_fallback;
}

QUrl ScriptServer::url(const QString& path) const {
    // The path is appended directly after the port, so it has to begin with a slash or be empty.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

int ScriptServer::count(const QByteArray& method, const QString& path) const {
    int n = 0;
    // The method is compared exactly, without the upper-casing that on() does.
    for (const auto& r : m_requests)
        if (r.method == method && r.path == path) ++n;
    return n;
}

void ScriptServer::refuse() {
    if (m_refusing) return;
    // Undoes a hold() still in force, which frees the filler socket and restores accepting before
    // the listener is shut down.
    resume();
    // The socket stops listening but stays bound: connections are refused, the port stays ours.
    m_server.pauseAccepting();
    ::shutdown(int(m_server.socketDescriptor()), SHUT_RDWR);
    m_refusing = true;
    closeAll();
}

void ScriptServer::hold() {
    if (m_refusing || m_filler) return;
    closeAll();
    // A listen backlog of zero with one connection waiting in it: the kernel answers no
    // further handshakes, so clients stay in the connect phase.
    m_server.pauseAccepting();
    ::listen(int(m_server.socketDescriptor()), 0);
    m_filler = new QTcpSocket;
    m_filler->connectToHost(QHostAddress::LocalHost, m_port);
    // Waits until the filler has connected, so that it occupies the queue before the test's client
    // tries.
    m_filler->waitForConnected(2000);
}

void ScriptServer::resume() {
    if (m_refusing) {
        if (::listen(int(m_server.socketDescriptor()), 50) != 0)
            qFatal("ScriptServer: cannot listen again on port %d", int(m_port));
        // The socket was never unbound, so listening again brings back the same port and URLs
        // handed out earlier stay valid.
        m_server.resumeAccepting();
        m_refusing = false;
        return;
    }
    if (!m_filler) return;
    ::listen(int(m_server.socketDescriptor()), 50);
    m_server.resumeAccepting();
    delete m_filler;
    m_filler = nullptr;
}

QUrl ScriptServer::refusedBaseUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/t/v1").arg(port));
}

void ScriptServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        m_connections[socket] = std::make_unique<Connection>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.erase(socket);
            socket->deleteLater();
        });
        // Data may have arrived before readyRead was connected, and no further signal is certain
        // for it.
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

void ScriptServer::readFrom(QTcpSocket* socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    Connection& c = *it->second;
    c.buffer += socket->readAll();
    // While an answer is pending, new bytes are only stored; finished() comes back for them. After
    // a stall the flag stays set, so nothing more on that connection is answered.
    if (c.busy) return;

    const qsizetype end = c.buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = c.buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    RecordedRequest request;
    request.method = first.value(0);
    const QByteArray target = first.value(1);
    const qsizetype q = target.indexOf('?');
    // For "GET /a?x=1 HTTP/1.1" the path is "/a" and the query "x=1".
    request.path = QString::fromUtf8(q < 0 ? target : target.left(q));
    if (q >= 0) request.query = QString::fromUtf8(target.mid(q + 1));
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length") length = value.toLongLong();
        if (name == "transfer-encoding") qFatal("ScriptServer: chunked request bodies unsupported");
    }
    // The four bytes are the blank line ending the head. With end at 60 and a body of 5, 69 bytes
    // are needed; until then the buffer is left whole and parsed afresh on the next read.
    if (c.buffer.size() < end + 4 + length) return;
    request.body = c.buffer.mid(end + 4, length);
    c.buffer.remove(0, end + 4 + length);
    request.atMs = m_clock.elapsed();
    c.busy = true;
    m_requests.append(request);
    // Recording comes first, so dropped and stalled requests are counted too. The Connection must
    // not be used after this call, since closing the socket can erase it.
    serve(socket, request);
}

void ScriptServer::serve(QTcpSocket* socket, const RecordedRequest& request) {
    auto route = m_routes.find({request.method, request.path});
    const ScriptStep step = route != m_routes.end() ? route->second.next() : m_fallback.next();
    if (step.action == ScriptStep::Action::Stall) return;
    const bool close = request.header("connection").toLower() == "close";
    if (step.delayMs <= 0) {
        write(socket, step, close);
        return;
    }
    // With the socket as context, the timer's call is cancelled if the socket is deleted first.
    QTimer::singleShot(step.delayMs, socket,
                       [this, socket, step, close] { write(socket, step, close); });
}

void ScriptServer::write(QTcpSocket* socket, const ScriptStep& step, bool close) {
    // The client may have gone away during the delay.
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    switch (step.action) {
        case ScriptStep::Action::Drop:
            socket->disconnectFromHost();
            return;
        case ScriptStep::Action::Raw:
            socket->write(step.body);
            socket->disconnectFromHost();
            return;
        case ScriptStep::Action::Stall:
            return;
        case ScriptStep::Action::Reply:
            break;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(step.status) + ' ' + reason(step.status) + "\r\n";
    for (const auto& [name, value] : step.headers) out += name + ": " + value + "\r\n";
    // The length lets a client on a kept-alive connection see where the body ends; "{}" gives 2.
    out += "Content-Length: " + QByteArray::number(step.body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n" + step.body;
    socket->write(out);
    finished(socket, close);
}

void ScriptServer::finished(QTcpSocket* socket, bool close) {
    if (close) {
        socket->disconnectFromHost();
        return;
    }
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    it->second->busy = false;
    // A request that arrived during the answer raises no new readyRead, so it is taken up from
    // here.
    if (!it->second->buffer.isEmpty()) readFrom(socket);
}

void ScriptServer::closeAll() {
    // The map is emptied before any socket is touched, and each socket's signals to the server are
    // cut before abort(), which would otherwise run the disconnected handler in the middle of this
    // loop.
    auto connections = std::move(m_connections);
    m_connections.clear();
    for (auto& [socket, c] : connections) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

}  // namespace ov::test
