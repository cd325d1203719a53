#pragma once

#include <QNetworkCookieJar>
#include <QString>

namespace ov {

// A cookie jar that keeps every cookie, session cookies included, in a private folder, so the
// trading session survives a restart. Every change is written at once.
class CookieJar : public QNetworkCookieJar {
    Q_OBJECT

public:
    // Loads what the folder holds; creates the folder (owner only) when missing.
    explicit CookieJar(const QString& folder, QObject* parent = nullptr);

    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

    // Forgets every cookie, in memory and on disk.
    void clear();

    const QString& folder() const { return m_folder; }

private:
    void makeFolder();
    void load();
    void save();

    QString m_folder;
    bool m_batch = false;  // inside setCookiesFromUrl: write once at its end
};

}  // namespace ov
