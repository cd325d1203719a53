#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>

#include <functional>
#include <map>
#include <memory>

class QTcpSocket;

namespace ov::ls {

struct HttpRequest {
    QByteArray method;
    QByteArray path;                               // still percent-encoded, without the query
    QByteArray query;                              // raw, without "?"
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray body;
    QHostAddress peer;

    QByteArray header(const QByteArray& lowerName) const;
    QByteArray cookie(const QByteArray& name) const;
};

struct HttpResponse {
    // Send the reply; close without one; read the request and never answer; or send the reply
    // without saying the connection closes, then close it (the client takes it as reusable).
    enum class Fate { Send, Drop, Stall, HangUp };
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Fate fate = Fate::Send;
    int delayMs = 0;
    bool close = false;
};

// A small HTTP/1.1 server (keep-alive, Content-Length bodies, one request at a time per
// connection) that bounds what it reads and gives the handler full say over bytes and timing.
class HttpServer : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qsizetype maxHead = 32 * 1024;
        qsizetype maxBody = 1024 * 1024;
        int maxHeaders = 100;
        int maxConnections = 256;
        int idleMs = 120000;
        int stallMs = 600000;
    };
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpServer(Handler handler, Limits limits, QObject* parent = nullptr);
    ~HttpServer() override;

    // Listens on 127.0.0.1 only.
    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const { return m_server.errorString(); }
    void close();
    int connectionCount() const { return static_cast<int>(m_connections.size()); }

    static QByteArray reason(int status);

private:
    struct Connection;
    void accept();
    void process(QTcpSocket* socket);
    void fail(QTcpSocket* socket, int status, const QByteArray& detail);
    void respond(QTcpSocket* socket, const HttpResponse& response, bool keepAlive);
    void finish(QTcpSocket* socket, bool keepAlive);
    Connection* connection(QTcpSocket* socket);

    Handler m_handler;
    Limits m_limits;
    QTcpServer m_server;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> m_connections;
};

}  // namespace ov::ls
