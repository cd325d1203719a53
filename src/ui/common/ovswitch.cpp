/*
 * Paints an on/off switch and reports a wish to flip it, by mouse or keyboard, without changing
 * its own state. The callback receives the opposite of the current value, and the switch looks the
 * same until the caller passes the new one to setOn. That keeps the picture in step with what the
 * caller has accepted.
 */
#include "ui/common/ovswitch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"

namespace ov {

OvSwitch::OvSwitch(std::function<void(bool)> onFlip, QWidget* parent)
    : QWidget(parent), m_onFlip(std::move(onFlip)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Switch"));
    repaintOnThemeChange(this);
}

// Does not call back, so a caller can use it inside the flip callback without a loop.
void OvSwitch::setOn(bool on) {
    if (m_on == on) return;
    m_on = on;
    update();
}

// The click comes with the save the callback makes.
void OvSwitch::flip() {
    if (m_onFlip) m_onFlip(!m_on);
}

void OvSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the switch before letting go cancels the flip.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) flip();
}

void OvSwitch::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        flip();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OvSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OvColors& c = OvContext::colors();
    // Without an action it is dimmed, like a button without one.
    if (!isEnabled()) p.setOpacity(0.45);
    const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
    p.setPen(m_on ? Qt::NoPen : QPen(c.line, 1));
    p.setBrush(m_on ? c.accent : c.raised);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At 46 by 28 the track is 44 by 24 and the knob 18 across, with a gap of 3 around it. Its
    // left edge is at 4 when off and at 24 when on.
    const qreal d = track.height() - 6;
    const qreal x = m_on ? track.right() - 3 - d : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(m_on ? c.onAccent : c.text2);
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));
    if (hasFocus()) paintFocusRing(p, track, track.height() / 2);
}

}  // namespace ov
