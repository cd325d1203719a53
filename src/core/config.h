#pragma once

#include <QString>
#include <QUrl>

namespace ov {

// The trading service's base URL, fixed when the terminal is built (ORVANE_SERVICE_URL).
QUrl defaultServiceUrl();

// https anywhere; plain http only to a loopback host (the local trading service).
bool isAcceptableServiceUrl(const QUrl& url);

}  // namespace ov
