/*
 * Serves HTTP/1.x on the loopback address, handling one request at a time on each connection.
 * Arriving data drives process(), which gathers bytes until a whole request is there, calls the
 * handler and passes the result to respond(), at once or after a delay. finish() then either
 * closes the socket or clears the busy flag and schedules process() again for bytes already
 * waiting. The connection map owns the per-socket state, so code that runs later must look the
 * socket up again instead of keeping a pointer to that state.
 */
#include "httpserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace ov::ls {

struct HttpServer::Connection {
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
    bool busy = false;     // a request is being answered
    bool stalled = false;  // a request will never be answered
    // Serves two limits: the wait for request data, and the time a stalled request is held before
    // the socket is aborted.
    QTimer idle;
};

// The name must be passed in lower case, since process() stores names that way; the first match
// wins and a missing header gives an empty value.
QByteArray HttpRequest::header(const QByteArray& lowerName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerName) return value;
    return {};
}

QByteArray HttpRequest::cookie(const QByteArray& name) const {
    for (const auto& [header, value] : headers) {
        if (header != "cookie") continue;
        for (const QByteArray& part : value.split(';')) {
            const QByteArray item = part.trimmed();
            const qsizetype eq = item.indexOf('=');
            // Only the first '=' separates, so "sid=ab==" yields "ab=="; items without a name are
            // skipped.
            if (eq > 0 && item.left(eq).trimmed() == name) return item.mid(eq + 1).trimmed();
        }
    }
    return {};
}

QByteArray HttpServer::reason(int status) {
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
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Status";
    }
}

HttpServer::HttpServer(Handler handler, Limits limits, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_limits(limits) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
}

HttpServer::~HttpServer() {
    close();
}

bool HttpServer::listen(quint16 port) {
    // Port 0 lets the system choose a free port, which port() then reports.
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const {
    return m_server.serverPort();
}

void HttpServer::close() {
    m_server.close();
    auto connections = std::move(m_connections);
    m_connections.clear();
    for (auto& [socket, c] : connections) {
        // Our handlers are cut off before abort(), which would otherwise emit disconnected and run
        // the cleanup for a socket deleted here directly.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

HttpServer::Connection* HttpServer::connection(QTcpSocket* socket) {
    auto it = m_connections.find(socket);
    return it == m_connections.end() ? nullptr : it->second.get();
}

void HttpServer::accept() {
    while (m_server.hasPendingConnections()) {
        QTcpSocket* socket = m_server.nextPendingConnection();
        // Over the limit the socket is dropped without a reply and never enters the map.
        if (static_cast<int>(m_connections.size()) >= m_limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Bounded: Qt stops reading from the system once this much waits unread.
        socket->setReadBufferSize(m_limits.maxHead + m_limits.maxBody + 64 * 1024);
        auto c = std::make_unique<Connection>();
        c->socket = socket;
        c->idle.setSingleShot(true);
        // Queued, so the timer is not destroyed inside its own signal.
        connect(
            &c->idle, &QTimer::timeout, socket, [socket] { socket->abort(); },
            Qt::QueuedConnection);
        c->idle.start(m_limits.idleMs);
        m_connections[socket] = std::move(c);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { process(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The socket is scheduled for deletion only if its entry was still there, and erasing
            // the entry also destroys the idle timer.
            if (m_connections.erase(socket)) socket->deleteLater();
        });
    }
}

void HttpServer::fail(QTcpSocket* socket, int status, const QByteArray& detail) {
    Connection* c = connection(socket);
    // Staying busy keeps process() from reading more input while the connection closes. The detail
    // goes into the JSON unescaped, so it must hold no quotes or backslashes.
    if (c) c->busy = true;
    HttpResponse r;
    r.status = status;
    r.headers.emplaceBack("Content-Type", "application/json");
    r.body = "{\"detail\":\"" + detail + "\"}";
    r.close = true;
    respond(socket, r, false);
}

void HttpServer::process(QTcpSocket* socket) {
    Connection* c = connection(socket);
    // While a request is being answered new bytes stay in the socket, bounded by its read buffer;
    // finish() comes back for them.
    if (!c || c->busy || c->stalled) return;
    c->buffer += socket->readAll();
    c->idle.start(m_limits.idleMs);

    const qsizetype end = c->buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (c->buffer.size() > m_limits.maxHead) fail(socket, 431, "Request head too large.");
        return;
    }
    // Needed besides the check above, because an oversized head can arrive together with its
    // closing blank line.
    if (end > m_limits.maxHead) return fail(socket, 431, "Request head too large.");

    const QList<QByteArray> lines = c->buffer.left(end).split('\n');
    const QList<QByteArray> start = lines[0].trimmed().split(' ');
    // Splitting on single spaces turns a doubled space into an empty extra part, so such a line is
    // refused by the count.
    if (start.size() != 3 || start[0].isEmpty() || !start[1].startsWith('/') ||
        (start[2] != "HTTP/1.1" && start[2] != "HTTP/1.0"))
        return fail(socket, 400, "Malformed request line.");
    for (char ch : start[0])
        if (ch < 'A' || ch > 'Z') return fail(socket, 400, "Malformed request line.");

    HttpRequest req;
    req.method = start[0];
    const qsizetype q = start[1].indexOf('?');
    req.path = q < 0 ? start[1] : start[1].left(q);
    req.query = q < 0 ? QByteArray() : start[1].mid(q + 1);
    req.peer = socket->peerAddress();
    if (lines.size() - 1 > m_limits.maxHeaders) return fail(socket, 431, "Too many headers.");
    qint64 length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // Refuses continuation lines, which start with a space or tab, and names containing a
        // space.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t') ||
            line.left(colon).contains(' '))
            return fail(socket, 400, "Malformed header.");
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Body length comes from Content-Length alone, so a body framed any other way could not be
        // told apart from the next request.
        if (name == "transfer-encoding")
            return fail(socket, 501, "Chunked request bodies are not accepted.");
        if (name == "content-length") {
            // At most 12 digits are taken, which always fit in 64 bits. A repeated header passes
            // only if it gives the same number.
            bool ok = value.size() <= 12 && !value.isEmpty();
            for (char ch : value) ok = ok && ch >= '0' && ch <= '9';
            const qint64 v = ok ? value.toLongLong(&ok) : -1;
            if (!ok || (length >= 0 && v != length))
                return fail(socket, 400, "Bad Content-Length.");
            length = v;
        }
        req.headers.append({name, value});
    }
    if (length > m_limits.maxBody) return fail(socket, 413, "Request body too large.");
    if (length < 0) length = 0;
    // The 4 is the blank-line marker: a head ending at 100 with a 20-byte body makes 124 bytes,
    // the body starting at 104.
    const qsizetype total = end + 4 + length;
    // Nothing has been removed from the buffer yet, so the next call parses the head again from
    // the start.
    if (c->buffer.size() < total) return;  // the rest of the body is still on its way
    req.body = c->buffer.mid(end + 4, length);
    c->buffer.remove(0, total);

    const QByteArray connectionHeader = req.header("connection").toLower();
    // HTTP/1.1 connections persist unless "close" is given; HTTP/1.0 ones close unless
    // "keep-alive" is given.
    const bool keepAlive = start[2] == "HTTP/1.1" ? !connectionHeader.contains("close")
                                                  : connectionHeader.contains("keep-alive");
    c->busy = true;
    // The idle limit must not cut off a reply that is being delayed on purpose.
    c->idle.stop();

    HttpResponse r;
    try {
        r = m_handler(req);
    } catch (...) {
        r = HttpResponse{};
        r.status = 500;
        r.headers.emplaceBack("Content-Type", "application/json");
        r.body = "{\"detail\":\"Internal error.\"}";
    }

    // The handler has already run, but busy stays set and nothing is written; the timer aborts the
    // socket after stallMs.
    if (r.fate == HttpResponse::Fate::Stall) {
        c->stalled = true;
        c->idle.start(m_limits.stallMs);
        return;
    }
    if (r.delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(r.delayMs, this, [this, guard, r, keepAlive] {
            // The client may leave during the delay. The guard turns null once the socket is
            // deleted, and the lookup covers a socket already removed but still awaiting deletion.
            if (guard && connection(guard)) respond(guard, r, keepAlive);
        });
        return;
    }
    respond(socket, r, keepAlive);
}

void HttpServer::respond(QTcpSocket* socket, const HttpResponse& r, bool keepAlive) {
    if (r.fate == HttpResponse::Fate::Drop) {
        m_connections.erase(socket);
        socket->disconnect(this);
        socket->abort();
        // Deferred, because this can run inside the socket's own readyRead signal.
        socket->deleteLater();
        return;
    }
    const bool hangUp = r.fate == HttpResponse::Fate::HangUp;
    const bool keep = keepAlive && !r.close && !hangUp;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    // A hang-up leaves the header out, so an HTTP/1.1 client expects the connection to persist,
    // and then it is closed.
    if (!hangUp) out += keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += r.body;
    socket->write(out);
    finish(socket, keep);
}

void HttpServer::finish(QTcpSocket* socket, bool keepAlive) {
    if (!keepAlive) {
        // Closes only after the pending reply bytes are written; the disconnected handler then
        // removes the entry.
        socket->disconnectFromHost();
        return;
    }
    Connection* c = connection(socket);
    if (!c) return;
    c->busy = false;
    c->idle.start(m_limits.idleMs);
    // A pipelined request may already wait; handle it on the next turn, not recursively.
    if (!c->buffer.isEmpty() || socket->bytesAvailable() > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard) process(guard);
        });
    }
}

}  // namespace ov::ls
