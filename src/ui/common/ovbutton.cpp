/*
 * Paints a button whose look follows from three things: its kind, whether it has an action and
 * whether it is busy. The setters store the state and ask for a repaint; paintEvent then works out
 * colours and opacity afresh from the palette in force. A busy button stays enabled and drops its
 * taps in tap(), while one without an action is disabled.
 */
#include "ui/common/ovbutton.h"

#include <QPainter>
#include <QVariantAnimation>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

OvButton::OvButton(const QString& label, std::function<void()> onTap, BtnKind kind, QWidget* parent)
    : OvTappable(false, parent), m_kind(kind) {
    setLabel(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m_height);
    // Runs from 0 to 1 every 900 ms without end while the button is busy; each step repaints, and
    // paintEvent reads the current value as the spinner's phase.
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(900);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    setOnTap(std::move(onTap));
}

void OvButton::setOnTap(std::function<void()> onTap) {
    // Tested before the move below, after which onTap can no longer be relied on to tell whether
    // there was an action.
    setEnabled(bool(onTap));
    OvTappable::setOnTap(std::move(onTap));
    update();
}

void OvButton::setLabel(const QString& label) {
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

void OvButton::setKind(BtnKind kind) {
    m_kind = kind;
    update();
}

void OvButton::setBusy(bool busy) {
    // Setting the same state again must not restart the running spinner.
    if (busy == m_busy) return;
    m_busy = busy;
    if (busy)
        m_spin->start();
    else
        m_spin->stop();
    update();
}

void OvButton::setButtonHeight(int height) {
    // Kept as well as applied, since both size hints report m_height.
    m_height = height;
    setFixedHeight(height);
}

void OvButton::tap() {
    if (m_busy) return;
    OvTappable::tap();
}

QColor OvButton::labelColor() const {
    const OvColors& c = OvContext::colors();
    switch (m_kind) {
        case BtnKind::primary:
            return c.onAccent;
        case BtnKind::ghost:
            return c.text;
        case BtnKind::danger:
            return c.down;
    }
    // Reached only if m_kind holds none of the enumerators.
    return c.text;
}

QColor OvButton::fillColor() const {
    return m_kind == BtnKind::primary ? OvContext::colors().accent : QColor(Qt::transparent);
}

QColor OvButton::borderColor() const {
    const OvColors& c = OvContext::colors();
    switch (m_kind) {
        case BtnKind::primary:
            return QColor(Qt::transparent);
        case BtnKind::ghost:
            return c.line;
        case BtnKind::danger:
            return withOpacity(c.down, 0.45);
    }
    return QColor(Qt::transparent);
}

qreal OvButton::paintOpacity() const {
    // Busy plays no part here, so a busy button with an action keeps full opacity.
    return hasOnTap() && isEnabled() ? 1.0 : 0.45;
}

QSize OvButton::sizeHint() const {
    // Leaves 40 beyond the label, more than the 12 on each side that paintEvent takes off, so the
    // label has room at its natural size.
    return QSize(int(textWidth(text::rowStrong(labelColor()), text())) + 40, m_height);
}

QSize OvButton::minimumSizeHint() const {
    return QSize(40, m_height);
}

void OvButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(paintOpacity());
    const QRectF box = rect();
    constexpr qreal radius = 12;
    paintBox(painter, box, radius, fillColor(), borderColor());
    const QColor label = labelColor();
    if (m_busy) {
        // An 18 by 18 square, moved back by half its side to sit on the centre.
        const QRectF spinner(box.center() - QPointF(9, 9), QSizeF(18, 18));
        paintSpinner(painter, spinner, label, 2, m_spin->currentValue().toReal());
    } else {
        drawTextLine(painter, box.adjusted(12, 0, -12, 0), Qt::AlignCenter, text::rowStrong(label),
                     text());
    }
    if (showsFocusRing()) {
        // On the accent fill: a ring in the label colour, a little inside the edge so that the
        // fill frames it whatever lies around the button.
        if (m_kind == BtnKind::primary)
            paintFocusRing(painter, box.adjusted(3, 3, -3, -3), radius - 3, label);
        else
            paintFocusRing(painter, box, radius);
    }
}

}  // namespace ov
