/*
 * Translates mouse, touch, wheel, trackpad and Escape into gestures of ChartTab: tap, hold, drag,
 * pinch, wheel pan or zoom, and view reset. The single pointer's gesture is a small state machine
 * in m_track, while m_pinching and m_wheel hold the two other kinds of gesture. Timers decide when
 * a press becomes a hold, when a click is no double click and when a wheel has come to rest. The
 * drawing input layer gets the pointers in parallel, whatever state the gestures are in.
 */
#include "ui/chart/chartsurface.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

#include "ui/chart/charttab.h"
#include "ui/chart/drawinginput.h"

namespace ov {

namespace {

// Each wheel step starts this wait afresh, so a wheel gesture ends after this many milliseconds
// without a step.
constexpr int kWheelRestMs = 250;
// One wheel notch (120 eighths of a degree) pans this many pixels, or zooms by this factor.
constexpr double kNotchPixels = 48;
constexpr double kNotchZoom = 1.1;
// The mouse's pointer id for the drawing input layer; touch points have ids of 0 and up.
constexpr qint64 kMousePointer = -1;

bool onTouchScreen(const QPointerEvent* event) {
    const QPointingDevice* device = event->pointingDevice();
    return device && device->type() == QInputDevice::DeviceType::TouchScreen;
}

}  // namespace

ChartSurface::ChartSurface(ChartTab& tab, QWidget* parent) : QWidget(parent), m_tab(tab) {
    setObjectName(QStringLiteral("ChartSurface"));
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Qt does not clear the background for an opaque widget, so paintChart() has to cover the
    // whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

// With tracking on, moves without a button arrive too, and mouseMoveEvent() passes them to the
// drawing input as hovering.
void ChartSurface::setDrawingArmed(bool armed) {
    if (armed == m_armed) return;
    m_armed = armed;
    setMouseTracking(armed);
    if (armed) {
        setCursor(Qt::CrossCursor);
    } else {
        unsetCursor();
    }
}

void ChartSurface::leaveEvent(QEvent* event) {
    m_tab.drawingInput().leave();
    QWidget::leaveEvent(event);
}

void ChartSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_tab.paintChart(p, QSizeF(size()));
}

// ---- one pointer

void ChartSurface::press(QPointF pos) {
    // A press that does not make a double click: the click before it acts first.
    flushClick();
    // Escape reaches keyPressEvent() only while the surface has the focus.
    setFocus(Qt::MouseFocusReason);
    m_tab.pointerPress(pos);
    // With gestures off the track stays idle, so the moves and the release that follow do nothing
    // in this state machine.
    if (!m_tab.gesturesOn()) {
        m_track = Track::idle;
        return;
    }
    m_track = Track::pressed;
    m_pressAt = pos;
    m_hold.start(QGuiApplication::styleHints()->mousePressAndHoldInterval(), this);
}

void ChartSurface::move(QPointF pos) {
    switch (m_track) {
        case Track::pressed: {
            const QPointF d = pos - m_pressAt;
            // Below the drag distance the press is still a tap or a hold, and the hold timer runs
            // on. With a distance of 10, a move of 6 across and 8 down is exactly 10 and starts
            // the drag.
            if (std::hypot(d.x(), d.y()) < QGuiApplication::styleHints()->startDragDistance())
                return;
            m_hold.stop();
            m_track = Track::scaling;
            // The drag starts at the press point and is then moved to the pointer at once, so the
            // pixels travelled before it was recognised are not lost.
            m_tab.scaleStart(m_pressAt, 1);
            m_tab.scaleUpdate(pos, 1, 1, 1);
            return;
        }
        case Track::scaling:
            m_tab.scaleUpdate(pos, 1, 1, 1);
            return;
        case Track::holding:
            m_tab.holdMove(pos);
            return;
        default:
            return;
    }
}

// A mouse click waits for the double click interval, as a second press may turn the pair into a
// view reset. Touch passes false for clickLater and taps at once.
void ChartSurface::release(QPointF pos, bool clickLater) {
    m_hold.stop();
    const Track was = m_track;
    // Reset before the tab is called, so busy() no longer counts this pointer during the tap or
    // the end of the gesture.
    m_track = Track::idle;
    switch (was) {
        case Track::pressed:
            if (clickLater) {
                m_clickAt = pos;
                m_click.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
            } else {
                m_tab.onTap(pos);
            }
            break;
        case Track::scaling:
            m_tab.scaleEnd();
            break;
        case Track::holding:
            m_tab.holdEnd();
            break;
        default:
            break;
    }
}

// Neither scaleEnd() nor holdEnd() is called here: pointerCancel() is all the tab hears. A wheel
// gesture and a waiting click are left alone.
void ChartSurface::cancel() {
    m_hold.stop();
    m_track = Track::idle;
    m_pinching = false;
    m_tab.pointerCancel();
}

// Runs when the interval is over, but also early, before a new press or the start of a wheel
// gesture. The click is dropped if gestures were turned off while it waited.
void ChartSurface::flushClick() {
    if (!m_click.isActive()) return;
    m_click.stop();
    if (m_tab.gesturesOn()) m_tab.onTap(m_clickAt);
}

void ChartSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) press(event->position());
    // The drawing input hears of every button. The flag is true only when the left button is the
    // only one down.
    m_tab.drawingInput().down(kMousePointer, event->position(), event->buttons() == Qt::LeftButton,
                              onTouchScreen(event));
}

void ChartSurface::mouseMoveEvent(QMouseEvent* event) {
    DrawingInput& input = m_tab.drawingInput();
    if (event->buttons() == Qt::NoButton) {
        input.hover(event->position());
    } else {
        input.move(kMousePointer, event->position());
    }
    if (!(event->buttons() & Qt::LeftButton)) return;
    move(event->position());
}

void ChartSurface::mouseReleaseEvent(QMouseEvent* event) {
    // The mouse is one pointer: it is up once no button is down.
    if (event->buttons() == Qt::NoButton) m_tab.drawingInput().up(kMousePointer, event->position());
    if (event->button() != Qt::LeftButton) return;
    release(event->position(), true);
}

void ChartSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click, which the window system sends in place of a press.
    if (event->button() == Qt::LeftButton) {
        // The first click never acts: the pair only resets the view.
        m_click.stop();
        setFocus(Qt::MouseFocusReason);
        // press() is not called for the second press, so the tab is told here.
        m_tab.pointerPress(event->position());
        m_hold.stop();
        // Until the button is up, moves of this pointer do nothing in the state machine and no
        // hold can start.
        m_track = Track::swallow;
        if (m_tab.gesturesOn()) m_tab.resetView();
    }
    // To the drawing input layer it is a press like any other: a quick pair places two anchors.
    m_tab.drawingInput().down(kMousePointer, event->position(), event->buttons() == Qt::LeftButton,
                              onTouchScreen(event));
}

void ChartSurface::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_hold.timerId()) {
        // A basic timer repeats until it is stopped, so this makes it fire once.
        m_hold.stop();
        // Gestures may have been turned off since the press, so they are asked about again. The
        // hold begins at the press point, not at small moves made since.
        if (m_track == Track::pressed && m_tab.gesturesOn()) {
            m_track = Track::holding;
            m_tab.holdStart(m_pressAt);
        }
        return;
    }
    if (event->timerId() == m_click.timerId()) {
        flushClick();
        return;
    }
    if (event->timerId() == m_wheelRest.timerId()) {
        endWheel();
        return;
    }
    QWidget::timerEvent(event);
}

// ---- the wheel and the trackpad

void ChartSurface::wheelStep(Wheel kind, QPointF pos, double amount) {
    if (!m_tab.gesturesOn()) return;
    // Steps of an abandoned gesture move nothing but keep the wait going, so the rest of a long
    // spin stays dead until the wheel pauses.
    if (m_wheel == Wheel::abandoned) {
        m_wheelRest.start(kWheelRestMs, this);
        return;
    }
    if (m_wheel != kind) {
        // Going from pan to zoom, or back, closes the running gesture before the other one starts.
        endWheel();
        if (m_track != Track::idle) return;  // a drag or hold runs
        // A waiting click has to act before the view moves, or it would hit something else than
        // what was under it.
        flushClick();
        m_wheel = kind;
        m_wheelAt = pos;
        // Zoom steps multiply, so they start from 1; pan steps add up from 0.
        m_wheelAmount = kind == Wheel::zoom ? 1.0 : 0.0;
        // A wheel moves the view only, whatever lies under the pointer.
        if (kind == Wheel::zoom) {
            m_tab.scaleStart(pos, 2);
        } else {
            m_tab.panStart(pos);
        }
    }
    if (kind == Wheel::zoom) {
        m_wheelAmount *= amount;
        // The tab gets the total since the start, not the step: two notches of 1.1 arrive as 1.21.
        // The focal point stays where the gesture began.
        m_tab.scaleUpdate(m_wheelAt, 2, m_wheelAmount, 1);
    } else {
        m_wheelAmount += amount;
        // A pan is played as a one-finger drag from the starting point: three notches of 48 pixels
        // put the pointer 144 pixels to the side.
        m_tab.scaleUpdate(m_wheelAt + QPointF(m_wheelAmount, 0), 1, 1, 1);
    }
    m_wheelRest.start(kWheelRestMs, this);
}

void ChartSurface::endWheel() {
    m_wheelRest.stop();
    const Wheel was = m_wheel;
    m_wheel = Wheel::none;
    // An abandoned gesture gets no scaleEnd(); it just goes back to none.
    if (was == Wheel::pan || was == Wheel::zoom) m_tab.scaleEnd();
}

void ChartSurface::abandonWheel() {
    if (m_wheel == Wheel::none) return;
    m_wheel = Wheel::abandoned;
    m_wheelRest.start(kWheelRestMs, this);
}

void ChartSurface::wheelEvent(QWheelEvent* event) {
    event->accept();
    // A trackpad tells where its gestures begin and end; a plain wheel's end is its rest. An
    // abandoned gesture stays so through its end and any momentum after it.
    if (event->phase() == Qt::ScrollBegin) endWheel();
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch up is 120 / 120 = 1 and zooms by 1.1, one notch down by 1 / 1.1, about 0.91.
        // The horizontal angle counts when the vertical one is 0.
        const double notches = (angle.y() != 0 ? angle.y() : angle.x()) / 120.0;
        if (notches != 0) wheelStep(Wheel::zoom, event->position(), std::pow(kNotchZoom, notches));
    } else {
        double dx = 0;
        if (!pixels.isNull()) {
            // The larger axis wins and keeps its sign, so a vertical scroll pans sideways too: (3,
            // -10) gives -10.
            dx = std::abs(pixels.x()) >= std::abs(pixels.y()) ? pixels.x() : pixels.y();
        } else {
            const int a = std::abs(angle.x()) >= std::abs(angle.y()) ? angle.x() : angle.y();
            // Half a notch, an angle of 60, pans 60 / 120 * 48 = 24 pixels.
            dx = a / 120.0 * kNotchPixels;
        }
        if (dx != 0) wheelStep(Wheel::pan, event->position(), dx);
    }
    if (event->phase() == Qt::ScrollEnd && m_wheel != Wheel::abandoned) endWheel();
}

// ---- touch points and native gestures

void ChartSurface::touchToDrawing(QTouchEvent* event) {
    DrawingInput& input = m_tab.drawingInput();
    const bool screen = onTouchScreen(event);
    // Each finger is reported on its own under its own id. Fingers that did not move are skipped,
    // and a cancelled sequence cancels every point in it.
    for (const QEventPoint& p : event->points()) {
        if (event->type() == QEvent::TouchCancel) {
            input.cancel(p.id());
            continue;
        }
        switch (p.state()) {
            case QEventPoint::Pressed:
                input.down(p.id(), p.position(), true, screen);
                break;
            case QEventPoint::Updated:
                input.move(p.id(), p.position());
                break;
            case QEventPoint::Released:
                input.up(p.id(), p.position());
                break;
            default:
                break;
        }
    }
}

bool ChartSurface::touch(QTouchEvent* event) {
    // The drawing input comes first, ahead of all the early returns below, so it also sees fingers
    // that the gestures swallow.
    touchToDrawing(event);
    const QList<QEventPoint>& points = event->points();
    int down = 0;
    QPointF sum;
    for (const QEventPoint& p : points) {
        // Fingers lifted in this very event do not count, so `down` is what stays on the surface
        // and the focal point is the mean of those.
        if (p.state() == QEventPoint::Released) continue;
        ++down;
        sum += p.position();
    }
    if (event->type() == QEvent::TouchCancel) {
        cancel();
        return true;
    }
    if (m_track == Track::swallow) {
        // The swallowed state lasts until the last finger is up.
        if (down == 0) m_track = Track::idle;
        return true;
    }
    // A new press, whichever finger it is.
    for (const QEventPoint& p : points)
        if (p.state() == QEventPoint::Pressed && down > 1) m_tab.pointerPress(p.position());

    if (down >= 2) {
        const QPointF a = points[0].position();
        const QPointF b = points[1].position();
        const QPointF span(std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
        const QPointF focal = sum / down;
        if (!m_pinching) {
            m_hold.stop();
            if (m_track == Track::scaling) {
                // A second finger during a drag: the tab abandons a drawing drag itself, and
                // then these fingers do nothing more.
                m_tab.scaleUpdate(focal, 2, 1, 1);
                if (m_tab.gestureState().gestureCancelled) {
                    m_track = Track::swallow;
                    return true;
                }
                // The drag is closed properly before the pinch opens as a new gesture.
                m_tab.scaleEnd();
            }
            m_track = Track::idle;
            if (!m_tab.gesturesOn()) return true;
            m_pinching = true;
            m_pinchSpan = span;
            m_tab.scaleStart(focal, 2);
            return true;
        }
        // The factors are totals since the pinch began: a span that grows from 100 to 150 gives
        // 1.5. An axis that started at 1 pixel or less keeps 1, since dividing by so little would
        // make the factor jump, as with two fingers side by side.
        const double h = m_pinchSpan.x() > 1 ? span.x() / m_pinchSpan.x() : 1;
        const double v = m_pinchSpan.y() > 1 ? span.y() / m_pinchSpan.y() : 1;
        m_tab.scaleUpdate(focal, 2, h, v);
        return true;
    }
    if (m_pinching) {
        // With one finger left the pinch stays open, and a second finger put back goes on from the
        // same starting span.
        if (down == 0) {
            m_pinching = false;
            m_tab.scaleEnd();
        }
        return true;  // the rest of a pinch is no drag
    }
    if (points.isEmpty()) return true;
    const QEventPoint& p = points[0];
    switch (p.state()) {
        case QEventPoint::Pressed:
            press(p.position());
            break;
        case QEventPoint::Updated:
            move(p.position());
            break;
        case QEventPoint::Released:
            release(p.position(), false);
            break;
        default:
            break;
    }
    return true;
}

bool ChartSurface::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            // An accepted TouchBegin is what makes Qt send the rest of the sequence here.
            event->accept();
            return touch(static_cast<QTouchEvent*>(event));
        case QEvent::NativeGesture: {
            auto* g = static_cast<QNativeGestureEvent*>(event);
            if (g->gestureType() == Qt::ZoomNativeGesture) {
                // The native value is the change in scale, so 0.02 becomes a step factor of 1.02.
                wheelStep(Wheel::zoom, g->position(), 1 + g->value());
            } else if (g->gestureType() == Qt::EndNativeGesture) {
                endWheel();
            }
            event->accept();
            return true;
        }
        case QEvent::UngrabMouse:
            // The mouse has been taken away in the middle of a gesture, so its release may not
            // come and the gesture is cancelled.
            if (m_track != Track::idle) cancel();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void ChartSurface::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        escape();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChartSurface::escape() {
    m_hold.stop();
    // The pointers still down and the wheel still turning do nothing more.
    if (m_track != Track::idle || m_pinching) m_track = Track::swallow;
    m_pinching = false;
    // An active wheel gesture turns into an abandoned one, and endWheel() will then not report an
    // end for it.
    abandonWheel();
    m_tab.escape();
}

// Swallowed pointers and an abandoned wheel no longer move anything and do not count as busy, nor
// does a click that is still waiting.
bool ChartSurface::busy() const {
    return (m_track != Track::idle && m_track != Track::swallow) || m_pinching ||
           (m_wheel != Wheel::none && m_wheel != Wheel::abandoned);
}

}  // namespace ov
