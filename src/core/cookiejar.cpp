/*
 * Mirrors a Qt cookie jar into one file and tells trading cookies from kept ones by a set of
 * identities. The constructor loads the file; later a reply's cookies arrive through
 * setCookiesFromUrl, whose base version calls the overridden insertCookie and deleteCookie, where
 * marks are set and dropped. Code that swaps the whole list with setAllCookies bypasses those
 * overrides, so it has to put the marks and the file in order itself.
 */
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
// On Unix a folder needs the execute bit to be entered.
constexpr auto kFolderOwnerOnly = kOwnerOnly | QFileDevice::ExeOwner;

// Part of the file format: if this word changes, kept cookies already on disk load as trading
// cookies.
constexpr auto kKeptMark = "kept";

bool expired(const QNetworkCookie& cookie, const QDateTime& now) {
    return !cookie.isSessionCookie() && cookie.expirationDate() < now;
}

// The value is left out, so a cookie renewed with another value is still the same one.
QByteArray identity(const QNetworkCookie& cookie) {
    return cookie.name() + '\n' + cookie.domain().toUtf8() + '\n' + cookie.path().toUtf8();
}

}  // namespace

CookieJar::CookieJar(const QString& folder, const QString& keptBase, QObject* parent)
    : QNetworkCookieJar(parent), m_folder(folder), m_keptBase(keptBase) {
    makeFolder();
    load();
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
    const QString from = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    m_batch = true;
    // The added slash lets a base ending in /j/v1 cover /j/v1/x but not /j/v10.
    m_fromKept = !m_keptBase.isEmpty() &&
                 (from == m_keptBase || from.startsWith(m_keptBase + QLatin1Char('/')));
    const bool added = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    // Copied before the flags are reset, because the signal below depends on it. The reset comes
    // before the signal so that a receiver changing the jar gets its change saved.
    const bool kept = m_fromKept;
    m_batch = false;
    m_fromKept = false;
    // Also when nothing was added: an expired cookie from the service deletes one.
    if (!cookies.isEmpty()) save();
    if (!cookies.isEmpty() && !kept) emit sessionCookiesSet();
    return added;
}

bool CookieJar::insertCookie(const QNetworkCookie& cookie) {
    // Replaces a cookie of the same identity through deleteCookie, which drops its mark.
    const bool done = QNetworkCookieJar::insertCookie(cookie);
    if (done && m_fromKept) m_kept.insert(identity(cookie));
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
    if (done) m_kept.remove(identity(cookie));
    if (done && !m_batch) save();
    return done;
}

bool CookieJar::isKept(const QNetworkCookie& cookie) const {
    return m_kept.contains(identity(cookie));
}

// setAllCookies does not go through deleteCookie, so a mark can outlive its cookie. Left behind,
// it would make clearSession spare a later trading cookie of the same identity.
void CookieJar::dropStaleMarks() {
    QSet<QByteArray> held;
    for (const QNetworkCookie& cookie : allCookies()) held.insert(identity(cookie));
    m_kept.intersect(held);
}

QList<QNetworkCookie> CookieJar::sessionCookies() const {
    QList<QNetworkCookie> out;
    for (const QNetworkCookie& cookie : allCookies())
        if (!isKept(cookie)) out.append(cookie);
    return out;
}

void CookieJar::clearSession() {
    restoreSession({});
}

void CookieJar::restoreSession(const QList<QNetworkCookie>& cookies) {
    QList<QNetworkCookie> next;
    for (const QNetworkCookie& cookie : allCookies())
        if (isKept(cookie)) next.append(cookie);
    // With nothing left to hold, the folder is emptied instead of an empty file being written.
    if (next.isEmpty() && cookies.isEmpty()) {
        clear();
        return;
    }
    for (const QNetworkCookie& cookie : cookies) {
        // Where a kept cookie has the same identity, the one held now wins and the one passed in
        // is dropped.
        if (!isKept(cookie)) next.append(cookie);
    }
    setAllCookies(next);
    dropStaleMarks();
    save();
}

// Everything in the folder goes, not just the cookie file, so the folder must belong to this jar
// alone.
void CookieJar::clear() {
    setAllCookies({});
    m_kept.clear();
    QDir dir(m_folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A link to a folder is removed as a link; following it would delete files elsewhere.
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
    // A line: the cookie's full form in base64, then " kept" for a cookie of the kept base.
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The piece after the last newline is blank; split still gives it a first part, which
        // decodes to nothing and is skipped.
        const QList<QByteArray> parts = line.trimmed().split(' ');
        const auto decoded = QByteArray::fromBase64Encoding(parts.first());
        if (!decoded || decoded.decoded.isEmpty()) continue;
        const bool kept = parts.size() > 1 && parts.at(1) == kKeptMark;
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(decoded.decoded)) {
            if (cookie.domain().isEmpty() || expired(cookie, now)) continue;
            cookies.append(cookie);
            if (kept) m_kept.insert(identity(cookie));
        }
    }
    // Set in one go, since insertCookie would rewrite the file for each cookie while it is being
    // loaded.
    setAllCookies(cookies);
    dropStaleMarks();
}

void CookieJar::makeFolder() {
    const QFileInfo info(m_folder);
    if (!info.exists()) {
        QDir().mkpath(info.absolutePath());
        QDir().mkdir(m_folder, kFolderOwnerOnly);
    }
    // Applies to a folder that already existed too, whatever permissions it had.
    QFile::setPermissions(m_folder, kFolderOwnerOnly);
}

void CookieJar::save() {
    makeFolder();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray out;
    for (const QNetworkCookie& cookie : allCookies()) {
        if (expired(cookie, now)) continue;
        // Base64 contains no spaces or newlines, so these can separate the mark and the lines
        // whatever the cookie holds.
        out += cookie.toRawForm(QNetworkCookie::Full).toBase64();
        if (isKept(cookie)) out += QByteArray(" ") + kKeptMark;
        out += '\n';
    }
    // The data goes to a temporary file that commit renames into place, so a failed write leaves
    // the previous file as it was.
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
