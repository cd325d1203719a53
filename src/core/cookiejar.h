#pragma once

#include <QNetworkCookieJar>
#include <QSet>
#include <QString>

namespace ov {

// A cookie jar that keeps every cookie, session cookies included, in a private folder, so the
// trading session survives a restart. Every change is written at once.
//
// Cookies set by replies from under the kept base (the journal) are a session of their own:
// clearSession and restoreSession leave them alone, and they stay marked across restarts.
class CookieJar : public QNetworkCookieJar {
    Q_OBJECT

public:
    // Loads what the folder holds; creates the folder (owner only) when missing. keptBase: a
    // URL without a trailing "/", or empty for none.
    explicit CookieJar(const QString& folder, const QString& keptBase = {},
                       QObject* parent = nullptr);

    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

    // Forgets every cookie, in memory and on disk.
    void clear();
    // Forgets every cookie but the kept base's.
    void clearSession();
    // The cookies clearSession forgets.
    QList<QNetworkCookie> sessionCookies() const;
    // clearSession, then these cookies in place of the forgotten ones.
    void restoreSession(const QList<QNetworkCookie>& cookies);

    const QString& folder() const { return m_folder; }

signals:
    // A reply set or ended cookies of the trading session (a sign-in, for one).
    void sessionCookiesSet();

private:
    void makeFolder();
    void load();
    void save();
    bool isKept(const QNetworkCookie& cookie) const;
    // After the jar's content was replaced: the marks of cookies no longer held go.
    void dropStaleMarks();

    QString m_folder;
    QString m_keptBase;
    QSet<QByteArray> m_kept;  // identities of the kept base's cookies
    bool m_batch = false;     // inside setCookiesFromUrl: write once at its end
    bool m_fromKept = false;  // inside setCookiesFromUrl for a URL under the kept base
};

}  // namespace ov
