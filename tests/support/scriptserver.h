#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include "core/json.h"

#include <deque>
#include <map>
#include <memory>

class QTcpSocket;

namespace ov::test {

// One request as it arrived, bytes untouched.
struct RecordedRequest {
    QByteArray method;
    QString path;                                  // without the query
    QString query;                                 // raw, still percent-encoded; empty without "?"
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case, in arrival order
    QByteArray body;
    qint64 atMs = 0;  // milliseconds since the server started

    // The value of the first header with that name (any case), empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QUrlQuery queryItems() const { return QUrlQuery(query); }
};

// What the server does with one request.
struct ScriptStep {
    enum class Action { Reply, Raw, Drop, Stall };
    Action action = Action::Reply;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
};

// The replies for one method and path: consumed in order, the last one repeats for ever.
class ScriptRoute {
public:
    // A reply; contentType is left out when empty.
    ScriptRoute& reply(int status, const QByteArray& body = {},
                       const QByteArray& contentType = "application/json");
    ScriptRoute& json(int status, const Json& body);
    // These bytes exactly, as the whole reply, and then the connection is closed.
    ScriptRoute& raw(const QByteArray& bytes);
    // Read the request, then close the connection without a reply.
    ScriptRoute& drop();
    // Read the request and never answer.
    ScriptRoute& stall();
    // Modifiers of the step added last.
    ScriptRoute& header(const QByteArray& name, const QByteArray& value);
    ScriptRoute& delay(int ms);

private:
    friend class ScriptServer;
    ScriptStep& last();
    ScriptStep next();
    std::deque<ScriptStep> m_steps;
};

// A scripted HTTP/1.1 server on 127.0.0.1 (a free port) for tests of the service client.
// Requests are read with their Content-Length bodies and recorded in arrival order; each is
// answered from the script of its method and path, else from otherwise(), else with 404 and
// an empty body. Connections are kept alive unless the request asks for "Connection: close".
//
//   server.on("POST", "/api/t/v1/login").json(401, {{"detail", "No"}}).json(200, reply);
//   server.on("GET", "/api/t/v1/quotes").reply(200, body).delay(500);
//   server.on("POST", "/api/t/v1/orders").drop();   // or .stall(), .raw(bytes)
class ScriptServer : public QObject {
    Q_OBJECT

public:
    explicit ScriptServer(QObject* parent = nullptr);
    ~ScriptServer() override;

    // Replaces the script of that method and path (path without query).
    ScriptRoute& on(const QByteArray& method, const QString& path);
    // The script for requests that match no route.
    ScriptRoute& otherwise();

    quint16 port() const { return m_port; }
    QUrl url(const QString& path = {}) const;
    // The trading base, "http://127.0.0.1:PORT/api/t/v1".
    QUrl baseUrl() const { return url(QStringLiteral("/api/t/v1")); }

    const QList<RecordedRequest>& requests() const { return m_requests; }
    int count(const QByteArray& method, const QString& path) const;
    void clearRequests() { m_requests.clear(); }
    // Connections accepted so far (a client that keeps its connection alive opens one).
    int connectionsAccepted() const { return m_accepted; }

    // Connections are refused: the port stops listening (it stays bound) and open connections
    // are cut.
    void refuse();
    // New connections hang in the connect phase (the accept queue is kept full); open
    // connections are cut. Only while listening.
    void hold();
    // Back to normal after refuse() or hold(), on the same port.
    void resume();

    // A base URL on a port where nothing listens.
    static QUrl refusedBaseUrl();

private:
    struct Connection;
    void accept();
    void readFrom(QTcpSocket* socket);
    void serve(QTcpSocket* socket, const RecordedRequest& request);
    void write(QTcpSocket* socket, const ScriptStep& step, bool close);
    void finished(QTcpSocket* socket, bool close);
    void closeAll();

    QTcpServer m_server;
    quint16 m_port = 0;
    QElapsedTimer m_clock;
    std::map<QPair<QByteArray, QString>, ScriptRoute> m_routes;
    ScriptRoute m_fallback;
    QList<RecordedRequest> m_requests;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> m_connections;
    QTcpSocket* m_filler = nullptr;
    bool m_refusing = false;
    int m_accepted = 0;
};

}  // namespace ov::test
