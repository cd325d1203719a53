/*
 * Passes valid URLs to the desktop's handler; an invalid one gives false.
 */
#include "platform/urlopener.h"

#include <QDesktopServices>

namespace ov {

bool DesktopUrlOpener::open(const QUrl& url) {
    return url.isValid() && QDesktopServices::openUrl(url);
}

}  // namespace ov
