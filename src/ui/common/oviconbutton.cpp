/*
 * Draws a tappable icon button and a passive icon view, both from line icons coloured at paint
 * time. The button keeps its colour as a function of the theme's colours and calls it on each
 * paint, so a theme change needs no new value here. Setters that change the look store it and ask
 * for a repaint.
 */
#include "ui/common/oviconbutton.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <utility>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"

namespace ov {

OvIconButton::OvIconButton(OvIcon icon, const QString& tooltip, std::function<void()> onTap,
                           QWidget* parent)
    : OvTappable(false, parent), m_icon(icon), m_colour([](const OvColors& c) { return c.text2; }) {
    setTip(tooltip);
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);  // the hover disc
}

void OvIconButton::setIcon(OvIcon icon) {
    m_icon = icon;
    update();
}

void OvIconButton::setTip(const QString& tooltip) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

void OvIconButton::setColour(ColourFn colour) {
    m_colour = std::move(colour);
    update();
}

void OvIconButton::setIconSide(qreal side) {
    m_iconSide = side;
    update();
}

void OvIconButton::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // A radius of half the height turns the square box into a disc; the transparent outline leaves
    // only its fill.
    if (isDown() || underMouse())
        paintBox(painter, box, box.height() / 2, c.raised, Qt::transparent);
    paintIcon(painter, box, c);
    if (showsFocusRing()) paintFocusRing(painter, box, box.height() / 2);
}

void OvIconButton::paintIcon(QPainter& painter, const QRectF& box, const OvColors& c) {
    // A 36 box has room for 30, so the default 20 stands; a 22 box gives min(20, 16) = 16.
    const qreal icon = std::min(m_iconSide, std::min(box.width(), box.height()) - 6);
    paintOvIcon(painter,
                QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon),
                m_icon, m_colour(c));
}

OvIconView::OvIconView(OvIcon icon, int size, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size) {
    setFixedSize(size, size);
    // Presses fall through to what lies beneath, so an icon used as an OvInput prefix still lets a
    // press focus the field.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(this);
}

void OvIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintOvIcon(painter, QRectF(rect()), m_icon, OvContext::colors().muted);
}

}  // namespace ov
