#pragma once

#include "errors.h"
#include "service.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

namespace ov::ls::test {

struct Reply {
    int status = 0;  // 0: no reply came
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray& name) const;
    // The body as JSON; a discarded value when it is none.
    Json json() const;
    // The "data" of an envelope, else the body itself.
    Json data() const;
};

// A client of the service over real HTTP, with its own cookie store.
class Client {
public:
    explicit Client(QUrl root);

    Reply get(const QString& path, const QList<QPair<QString, QString>>& query = {});
    Reply post(const QString& path, const Json& body = nullptr);  // null: no body
    Reply patch(const QString& path, const Json& body);
    Reply del(const QString& path);
    Reply send(const QByteArray& method, const QString& path, const QByteArray* body,
               const QByteArray& contentType = "application/json");

    // POST /login on the trading API; the session cookie is kept.
    Reply login(const QString& server, const QString& login, const QString& password);
    // Opens a demo account and signs in to it; gives its login.
    QString openDemoAndLogin(qint64 deposit = 1000000, int leverage = 100);

    void clearCookies();
    int timeoutMs = 15000;

    static QString t(const QString& path) { return QStringLiteral("/api/t/v1") + path; }
    static QString j(const QString& path) { return QStringLiteral("/api/j/v1") + path; }

private:
    QNetworkAccessManager m_nam;
    QUrl m_root;
};

// Writes the bytes on a fresh connection and reads until the server closes or waitMs pass.
QByteArray rawExchange(quint16 port, const QByteArray& bytes, int waitMs = 5000);

// A quiet service on a free port with a manual clock at a fixed start, small history.
ServiceConfig testConfig();

// A started service and a client of it.
struct Rig {
    explicit Rig(ServiceConfig config = testConfig());
    std::unique_ptr<LocalService> service;
    std::unique_ptr<Client> client;
    bool started = false;
    QString error;
};

// A JSON member as text (numbers in their JSON form), for messages and comparisons.
QString str(const Json& value);

}  // namespace ov::ls::test
