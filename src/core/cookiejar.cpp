#include "core/cookiejar.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QSaveFile>

namespace ov {

namespace {

constexpr auto kFileName = "cookies";
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kFolderOwnerOnly = kOwnerOnly | QFileDevice::ExeOwner;

bool expired(const QNetworkCookie& cookie, const QDateTime& now) {
    return !cookie.isSessionCookie() && cookie.expirationDate() < now;
}

}  // namespace

CookieJar::CookieJar(const QString& folder, QObject* parent)
    : QNetworkCookieJar(parent), m_folder(folder) {
    makeFolder();
    load();
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
    m_batch = true;
    const bool added = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    m_batch = false;
    // Also when nothing was added: an expired cookie from the service deletes one.
    if (!cookies.isEmpty()) save();
    return added;
}

bool CookieJar::insertCookie(const QNetworkCookie& cookie) {
    const bool done = QNetworkCookieJar::insertCookie(cookie);
    if (!m_batch) save();
    return done;
}

bool CookieJar::updateCookie(const QNetworkCookie& cookie) {
    const bool done = QNetworkCookieJar::updateCookie(cookie);
    if (done && !m_batch) save();
    return done;
}

bool CookieJar::deleteCookie(const QNetworkCookie& cookie) {
    const bool done = QNetworkCookieJar::deleteCookie(cookie);
    if (done && !m_batch) save();
    return done;
}

void CookieJar::clear() {
    setAllCookies({});
    QDir dir(m_folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void CookieJar::load() {
    QFile file(QDir(m_folder).filePath(QLatin1String(kFileName)));
    if (!file.open(QIODevice::ReadOnly)) return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> cookies;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const auto decoded = QByteArray::fromBase64Encoding(line.trimmed());
        if (!decoded || decoded.decoded.isEmpty()) continue;
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(decoded.decoded))
            if (!cookie.domain().isEmpty() && !expired(cookie, now)) cookies.append(cookie);
    }
    setAllCookies(cookies);
}

void CookieJar::makeFolder() {
    const QFileInfo info(m_folder);
    if (!info.exists()) {
        QDir().mkpath(info.absolutePath());
        QDir().mkdir(m_folder, kFolderOwnerOnly);
    }
    QFile::setPermissions(m_folder, kFolderOwnerOnly);
}

void CookieJar::save() {
    makeFolder();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray out;
    for (const QNetworkCookie& cookie : allCookies())
        if (!expired(cookie, now)) out += cookie.toRawForm(QNetworkCookie::Full).toBase64() + '\n';
    QSaveFile file(QDir(m_folder).filePath(QLatin1String(kFileName)));
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("CookieJar: cannot write %s", qPrintable(file.fileName()));
        return;
    }
    file.setPermissions(kOwnerOnly);
    file.write(out);
    if (!file.commit()) qWarning("CookieJar: cannot write %s", qPrintable(file.fileName()));
}

}  // namespace ov
