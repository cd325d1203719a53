#pragma once

// Gestures delivered as the window system delivers them: to the widget's QWindow, which routes
// them to the widget under the pointer (or with the focus), with the timestamps, phases and
// devices a real mouse, wheel or trackpad gives. And waits for sheets to stand in place.

#include <QtTest/qtestspontaneevent.h>
#include <QCoreApplication>
#include <QList>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#include "ui/common/ovsheet.h"

namespace ov::test {

// The window-local point of `pos` in `w` (its centre when null), and the window it is in.
inline QWindow* windowOf(const QWidget* w) {
    return w ? w->window()->windowHandle() : nullptr;
}
inline QPoint windowPoint(const QWidget* w, QPoint pos = {}) {
    if (pos.isNull()) pos = w->rect().center();
    return windowOf(w)->mapFromGlobal(w->mapToGlobal(pos));
}

// A double click: press, release, press with the double click, release.
inline void doubleClick(const QWidget* w, QPoint pos = {}, Qt::KeyboardModifiers mods = {},
                        Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseDClick(windowOf(w), button, mods, windowPoint(w, pos));
}

// A single click through the window.
inline void click(const QWidget* w, QPoint pos = {}, Qt::KeyboardModifiers mods = {},
                  Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(windowOf(w), button, mods, windowPoint(w, pos));
}

// A key press and release to the window, which hands it to its focus widget.
inline void windowKey(const QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    QTest::keyClick(windowOf(w), key, mods);
}

// A two-finger trackpad: it scrolls in pixels with begin, update and end phases.
inline const QPointingDevice* trackpad() {
    static const QPointingDevice device(
        QStringLiteral("test trackpad"), 0x7e57, QInputDevice::DeviceType::TouchPad,
        QPointingDevice::PointerType::Finger,
        QInputDevice::Capability::Position | QInputDevice::Capability::Scroll |
            QInputDevice::Capability::PixelScroll,
        2, 0);
    return &device;
}

// One wheel event at `pos` in `w`, delivered through its window, a frame after the last input
// event.
inline void sendWheel(const QWidget* w, QPoint pos, QPoint pixelDelta, QPoint angleDelta,
                      Qt::ScrollPhase phase, Qt::KeyboardModifiers mods = {},
                      const QPointingDevice* device = QPointingDevice::primaryPointingDevice()) {
    QWindow* window = windowOf(w);
    const QPointF local = windowPoint(w, pos);
    QWheelEvent event(local, window->mapToGlobal(local), pixelDelta, angleDelta, Qt::NoButton, mods,
                      phase, false, Qt::MouseEventNotSynthesized, device);
    QTest::lastMouseTimestamp += 16;
    event.setTimestamp(ulong(QTest::lastMouseTimestamp));
    // As from the platform: the window hands it to the widget under the pointer, and on to its
    // parents or the widget that took the scroll's begin (sendEvent would do neither).
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(window, &event);
}

// A mouse wheel turned by `notches` (x sideways, y away from the user), one event of 120 per
// notch, with no scroll phase.
inline void wheelTurn(const QWidget* w, QPoint pos, QPoint notches,
                      Qt::KeyboardModifiers mods = {}) {
    const auto step = [](int n) { return n > 0 ? 120 : n < 0 ? -120 : 0; };
    const int count = std::max(std::abs(notches.x()), std::abs(notches.y()));
    for (int i = 0; i < count; ++i) {
        const QPoint angle(i < std::abs(notches.x()) ? step(notches.x()) : 0,
                           i < std::abs(notches.y()) ? step(notches.y()) : 0);
        sendWheel(w, pos, QPoint(), angle, Qt::NoScrollPhase, mods);
    }
}

// A trackpad scroll: a begin, one update per step of pixels, an end.
inline void trackpadScroll(const QWidget* w, QPoint pos, const QList<QPoint>& steps,
                           Qt::KeyboardModifiers mods = {}) {
    sendWheel(w, pos, QPoint(), QPoint(), Qt::ScrollBegin, mods, trackpad());
    for (const QPoint& step : steps)
        sendWheel(w, pos, step, step, Qt::ScrollUpdate, mods, trackpad());
    sendWheel(w, pos, QPoint(), QPoint(), Qt::ScrollEnd, mods, trackpad());
}

// The top sheet open over `window`'s window, once it has slid in; nullptr when none arrives
// within timeoutMs.
inline OvSheet* waitForSheet(const QWidget* window, int timeoutMs = 20000) {
    const QWidget* top = window ? window->window() : nullptr;
    OvSheet* sheet = nullptr;
    const auto ready = [&] {
        const QList<OvSheet*> open = OvSheet::openSheets(top);
        sheet = open.isEmpty() ? nullptr : open.last();
        return sheet && sheet->hasArrived();
    };
    return QTest::qWaitFor(ready, timeoutMs) ? sheet : nullptr;
}

// Whether every sheet over `window`'s window stands in place and none is still sliding out;
// waits up to timeoutMs for it.
inline bool waitForSheetsSettled(const QWidget* window, int timeoutMs = 20000) {
    const QWidget* top = window ? window->window() : nullptr;
    return QTest::qWaitFor(
        [top] {
            if (!top) return true;
            for (QObject* child : top->children())
                if (auto* sheet = qobject_cast<OvSheet*>(child);
                    sheet && (sheet->isClosing() || !sheet->hasArrived()))
                    return false;
            return true;
        },
        timeoutMs);
}

}  // namespace ov::test
