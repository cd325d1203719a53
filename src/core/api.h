#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/json.h"

namespace ov {

class CookieJar;
struct DocReply;

// Query parameters in order; each value is sent as its text (a text as it is, anything else
// as its JSON form: 5, 1.5, true).
using Query = std::vector<std::pair<QString, Json>>;

struct ApiTimeouts {
    std::chrono::milliseconds connect{12'000};       // until the request is handed over
    std::chrono::milliseconds receive{20'000};       // silence while waiting for the reply
    std::chrono::milliseconds slowReceive{45'000};   // getSlow (bars)
    std::chrono::milliseconds bytesReceive{60'000};  // getBytes (statement files)
};

// The one client of the trading service. Every JSON operation returns the reply with its
// envelope removed, and fails only with ApiException (message ready for the user).
//
// A request that failed to connect is sent once more after 600 ms. A GET is also sent again
// after a time-out or a lost connection; a POST, PATCH or DELETE that may have reached the
// service is not, so that an order is never placed twice. Every request carries a body Qt
// cannot rewind (empty for most), so Qt never resends one on its own when its connection
// closes before the reply: the one repeat is ours. Reads keep their connections alive; each
// write travels on a connection of its own. (A request without a body cannot tell its connect
// phase from its wait for the reply: a write without a body has one time-out of connect +
// receive, a read the receive time-out, plus the connect time-out when it opens a connection.)
//
// Lives as long as the process; destroy it only when no request is in flight.
class Api : public QObject {
    Q_OBJECT

public:
    // Throws ApiException when baseUrl is neither https nor http to this computer.
    Api(const QUrl& baseUrl, const QString& cookieFolder, ApiTimeouts timeouts = {},
        QObject* parent = nullptr);
    ~Api() override;

    // The production client: the built-in service URL and the cookies kept in the
    // application data folder's ".cookies". The caller owns it (the root view keeps it for the
    // life of the process and hands it to setApi).
    static QCoro::Task<std::unique_ptr<Api>> create();

    QCoro::Task<Json> get(QString path, Query query = {});
    QCoro::Task<Json> getSlow(QString path, Query query);
    QCoro::Task<Json> post(QString path);  // without a body
    QCoro::Task<Json> post(QString path, Json body);
    QCoro::Task<Json> patch(QString path, Json body);
    QCoro::Task<Json> del(QString path);
    // A GET whose successful JSON reply is kept as the fast parser's document to be read in
    // place (large polled replies); the same checks and failures as get otherwise.
    QCoro::Task<DocReply> getInPlace(QString path);
    // GET /reports/statement as raw bytes.
    QCoro::Task<QByteArray> getBytes(Query query);
    // Forgets the trading session's cookies, in memory and on disk. Those the journal set stay:
    // its session is its own and outlives every trading sign-in.
    QCoro::Task<> clearSession();
    // The cookies clearSession forgets, to put back with restoreSession.
    QList<QNetworkCookie> sessionCookies() const;
    // The trading session's cookies become these (kept before a sign-in that failed).
    void restoreSession(const QList<QNetworkCookie>& cookies);
    // Counts the changes of the trading session's cookies (clearSession, restoreSession, and
    // the cookies a reply sets, as a sign-in's does): a 401 to a request sent before the latest
    // one may be about cookies no longer held, or not yet.
    quint64 sessionGeneration() const { return m_sessionGeneration; }

    const QUrl& baseUrl() const { return m_baseUrl; }
    // The journal, on the same host: the base with its ending "/t/v1" (or "/t/v1/") replaced by
    // "/j/v1".
    const QString& journalBase() const { return m_journalBase; }

private:
    struct Call;
    struct Outcome;

    // body: null for none; it lives in the calling operation's frame.
    QCoro::Task<Json> run(QByteArray method, QString path, Query query, const Json* body,
                          std::chrono::milliseconds receive);
    QCoro::Task<Outcome> send(Call call);
    // Sends, and once more where a repeat is safe.
    QCoro::Task<Outcome> exchange(Call call);
    // The reply's value for a finished exchange, or the failure thrown.
    Json finish(const QByteArray& method, const QString& path, const Query& query, const Json* body,
                const Outcome& outcome) const;
    QUrl requestUrl(const QString& path, const Query& query) const;

    QUrl m_baseUrl;
    QString m_base;  // m_baseUrl as text, for joining
    QString m_journalBase;
    quint64 m_sessionGeneration = 0;
    ApiTimeouts m_timeouts;
    std::unique_ptr<CookieJar> m_cookies;
    // Reads keep their connections alive; every write gets a manager, and so a connection, of
    // its own (see send).
    QNetworkAccessManager m_reads;
};

// A file named by the service (a broker's logo) as an absolute URL on the service's host:
// a text beginning with "http" as it is, anything else appended to the base URL without its
// trailing "/t/v1".
QString apiFileUrl(const QString& path, const QUrl& baseUrl = defaultServiceUrl());

}  // namespace ov
