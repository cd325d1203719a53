#include "ui/shell/windowsetup.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace ov {

namespace {

QScreen* screenUnderPointer() {
    const QPoint at = QCursor::pos();
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect f = s->geometry();
        if (at.x() >= f.left() && at.x() < f.left() + f.width() && at.y() >= f.top() &&
            at.y() < f.top() + f.height())
            return s;
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace

void prepareWindow(QWidget* window) {
    if (!window) return;
    if (window->isFullScreen() || window->isMaximized() || window->isMinimized())
        window->setWindowState(Qt::WindowNoState);

    QPoint topLeft(0, 0);
    if (QScreen* screen = screenUnderPointer()) {
        const QRect area = screen->availableGeometry();
        topLeft = QPoint(area.left() + (area.width() - kStartWindowSize.width()) / 2,
                         area.top() + (area.height() - kStartWindowSize.height()) / 2);
    }
    // setGeometry places the client area; move() would place the frame.
    window->setGeometry(QRect(topLeft, kStartWindowSize));
    window->setMinimumSize(kMinWindowSize);
    window->setWindowTitle(kProductName);
    window->show();
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace ov
