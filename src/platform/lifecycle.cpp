/*
 * Turns a window's visibility and state signals into one resumed flag, announced when it changes.
 */
#include "platform/lifecycle.h"

#include <QWindow>

namespace ov {

void AppLifecycle::watch(QWindow* window) {
    // Without this, signals from the earlier window would keep calling update().
    if (m_window) disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (!window) return;
    connect(window, &QWindow::visibilityChanged, this, &AppLifecycle::update);
    connect(window, &QWindow::windowStateChanged, this, &AppLifecycle::update);
    // The window may already be hidden or minimised, and no signal would come for that.
    update();
}

void AppLifecycle::setResumed(bool resumed) {
    if (resumed == m_resumed) return;
    m_resumed = resumed;
    emit resumedChanged(resumed);
}

void AppLifecycle::update() {
    if (!m_window) return;
    const auto v = m_window->visibility();
    setResumed(v != QWindow::Hidden && v != QWindow::Minimized &&
               !(m_window->windowStates() & Qt::WindowMinimized));
}

}  // namespace ov
