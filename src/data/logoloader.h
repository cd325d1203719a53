#pragma once

#include <QImage>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;

namespace ov {

// Fetches a broker's logo: over https, or plain http to this computer only; without cookies or
// credentials of any kind; at most kMaxBytes, within kTimeoutMs. A logo that arrived is kept
// for the process, so a rebuilt header shows it at once.
class LogoLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 512 * 1024;
    static constexpr int kTimeoutMs = 15000;
    static constexpr int kMaxSide = 2048;  // larger pictures are refused before decoding

    explicit LogoLoader(QObject* parent = nullptr);
    ~LogoLoader() override;

    // Whether a logo may be fetched from this address.
    static bool isAllowed(const QUrl& url);
    // A logo already fetched, or a null image.
    static QImage cached(const QString& url);

    // Starts fetching, dropping any fetch in flight; loaded() follows (at once for a refused
    // address or a kept logo), with a null image when the logo cannot be had.
    void load(const QString& url);
    void cancel();
    bool isLoading() const { return m_reply != nullptr; }

signals:
    void loaded(const QString& url, const QImage& image);

private:
    void finish(const QImage& image);

    QNetworkAccessManager* m_net;
    QPointer<QNetworkReply> m_reply;
    QString m_url;
    QTimer m_deadline;
};

}  // namespace ov
