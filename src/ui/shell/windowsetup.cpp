#include "ui/shell/windowsetup.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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

QMargins frameOf(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

}  // namespace

WindowFit fitWindow(const QRect& area, const QMargins& frame) {
    // A scaled display can be smaller than the first size, even than the minimum: the window
    // then takes what the display offers, so that nothing of it lies off the screen.
    const QSize room = area.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    WindowFit fit;
    fit.minimum = kMinWindowSize.boundedTo(room);
    const QSize size = kStartWindowSize.boundedTo(room);
    const QSize outer = size.grownBy(frame);
    const QPoint topLeft(area.left() + (area.width() - outer.width()) / 2 + frame.left(),
                         area.top() + (area.height() - outer.height()) / 2 + frame.top());
    fit.geometry = QRect(topLeft, size);
    return fit;
}

void prepareWindow(QWidget* window) {
    if (!window) return;
    if (window->isFullScreen() || window->isMaximized() || window->isMinimized())
        window->setWindowState(Qt::WindowNoState);

    WindowFit fit{QRect(QPoint(0, 0), kStartWindowSize), kMinWindowSize};
    QScreen* screen = screenUnderPointer();
    if (screen) fit = fitWindow(screen->availableGeometry(), frameOf(window));
    window->setMinimumSize(fit.minimum);
    // setGeometry places the client area; move() would place the frame.
    window->setGeometry(fit.geometry);
    window->setWindowTitle(kProductName);
    window->show();
    // The frame is known once the window is shown: fit again if it makes the window too big.
    if (screen) {
        const WindowFit framed = fitWindow(screen->availableGeometry(), frameOf(window));
        if (framed.geometry != window->geometry()) {
            window->setMinimumSize(framed.minimum);
            window->setGeometry(framed.geometry);
        }
    }
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace ov
