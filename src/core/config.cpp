/*
 * Supplies the built-in service URL and judges whether a URL may be used, from its scheme and host
 * text alone.
 */
#include "core/config.h"

#include <QHostAddress>

#ifndef ORVANE_SERVICE_URL
#define ORVANE_SERVICE_URL "http://127.0.0.1:8470/api/t/v1"
#endif

namespace ov {

QUrl defaultServiceUrl() { return QUrl(QStringLiteral(ORVANE_SERVICE_URL)); }

bool isAcceptableServiceUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace ov
