/*
 * Downloads a picture by address and reports it through loaded. load answers at once from the
 * process-wide store or for a refused address; otherwise it starts a request whose handlers check
 * redirects and size, and whose finished handler decodes the bytes and passes the image to finish.
 * m_reply marks the current request, so a finished signal from a dropped one is recognised and
 * ignored.
 */
#include "data/logoloader.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "core/config.h"

namespace ov {

namespace {

// Logos fetched in this process, by address; a handful at most.
QHash<QString, QImage>& keptLogos() {
    // Shared by all loaders and not locked, so use has to stay on one thread.
    static QHash<QString, QImage> kept;
    return kept;
}

QImage decodeLogo(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    // The size comes from the picture's header, without unpacking pixels. A side of exactly 2048
    // passes, 2049 does not.
    const QSize size = reader.size();
    // A small file can still unpack into a huge picture: refuse before decoding.
    if (size.isValid() &&
        (size.width() > LogoLoader::kMaxSide || size.height() > LogoLoader::kMaxSide))
        return {};
    return reader.read();
}

}  // namespace

LogoLoader::LogoLoader(QObject* parent) : QObject(parent), m_net(new QNetworkAccessManager(this)) {
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // m_reply stays set here, so the finished handler treats the aborted reply as current and
        // reports a null image.
        if (m_reply) m_reply->abort();
    });
}

LogoLoader::~LogoLoader() {
    cancel();
}

bool LogoLoader::isAllowed(const QUrl& url) {
    return isAcceptableServiceUrl(url);
}

QImage LogoLoader::cached(const QString& url) {
    return keptLogos().value(url);
}

void LogoLoader::load(const QString& url) {
    // Runs before m_url changes. The dropped fetch emits no loaded signal.
    cancel();
    m_url = url;
    if (const QImage kept = cached(url); !kept.isNull()) {
        emit loaded(url, kept);
        return;
    }
    const QUrl target(url);
    if (!isAllowed(target)) {
        emit loaded(url, QImage());
        return;
    }
    QNetworkRequest request(target);
    // The logo is a public picture: it never gets the session's cookie or any credentials.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Under this policy a redirect is followed only after redirectAllowed is emitted, which lets
    // the handler below put each new address through isAllowed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    request.setTransferTimeout(kTimeoutMs);
    request.setRawHeader("Accept", "image/*");
    QNetworkReply* reply = m_net->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (isAllowed(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    // Stops an oversized logo as soon as its declared length is known, before the body is fetched.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        bool known = false;
        const qint64 length =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > kMaxBytes) reply->abort();
    });
    // Counts the bytes that really arrive, for replies that declare no length or a wrong one.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // A reply dropped by cancel is still deleted, but must not stop the deadline or report for
        // its successor.
        if (reply != m_reply) return;
        m_reply = nullptr;
        m_deadline.stop();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QImage image;
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            const QByteArray bytes = reply->readAll();
            if (bytes.size() <= kMaxBytes) image = decodeLogo(bytes);
        }
        finish(image);
    });
    // The transfer timeout above ends a stalled connection; this timer limits the whole fetch,
    // even one that keeps trickling.
    m_deadline.start(kTimeoutMs);
}

void LogoLoader::cancel() {
    m_deadline.stop();
    if (QNetworkReply* reply = m_reply) {
        // Cleared before abort, which can emit finished at once; the handler then sees a reply
        // that is no longer current.
        m_reply = nullptr;
        reply->abort();
    }
}

void LogoLoader::finish(const QImage& image) {
    if (!image.isNull()) {
        QHash<QString, QImage>& kept = keptLogos();
        // The store is emptied rather than trimmed: with 16 logos kept, the next one stored
        // becomes the only entry. Failed logos are not kept, so a later load tries them again.
        if (kept.size() >= 16) kept.clear();
        kept.insert(m_url, image);
    }
    emit loaded(m_url, image);
}

}  // namespace ov
