#include "ui/common/oviconbutton.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"

namespace ov {

namespace {

QPainterPath eyeOutline(const QRectF& box) {
    const qreal s = box.width();
    const QPointF o = box.topLeft();
    auto at = [&](qreal x, qreal y) { return o + QPointF(x * s, y * s); };
    QPainterPath path;
    path.moveTo(at(0.06, 0.5));
    path.cubicTo(at(0.3, 0.16), at(0.7, 0.16), at(0.94, 0.5));
    path.cubicTo(at(0.7, 0.84), at(0.3, 0.84), at(0.06, 0.5));
    return path;
}

}  // namespace

void paintOvIcon(QPainter& painter, const QRectF& box, OvIcon icon, const QColor& colour) {
    const qreal s = box.width();
    const QPointF o = box.topLeft();
    auto at = [&](qreal x, qreal y) { return o + QPointF(x * s, y * s); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
        case OvIcon::back: {
            const QPointF points[] = {at(0.6, 0.2), at(0.3, 0.5), at(0.6, 0.8)};
            painter.drawPolyline(points, 3);
            break;
        }
        case OvIcon::search:
            painter.drawEllipse(at(0.44, 0.44), 0.27 * s, 0.27 * s);
            painter.drawLine(at(0.64, 0.64), at(0.86, 0.86));
            break;
        case OvIcon::close:
            painter.drawLine(at(0.26, 0.26), at(0.74, 0.74));
            painter.drawLine(at(0.74, 0.26), at(0.26, 0.74));
            break;
        case OvIcon::eye:
        case OvIcon::eyeOff:
            painter.drawPath(eyeOutline(box));
            painter.drawEllipse(at(0.5, 0.5), 0.12 * s, 0.12 * s);
            if (icon == OvIcon::eyeOff) painter.drawLine(at(0.16, 0.16), at(0.84, 0.84));
            break;
        case OvIcon::more:
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            for (const qreal y : {0.22, 0.5, 0.78})
                painter.drawEllipse(at(0.5, y), 0.08 * s, 0.08 * s);
            break;
    }
    painter.restore();
}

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

void OvIconButton::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (isDown() || underMouse())
        paintBox(painter, box, box.height() / 2, c.raised, Qt::transparent);
    const qreal icon = std::min(20.0, std::min(box.width(), box.height()) - 6);
    paintOvIcon(painter,
                QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon),
                m_icon, m_colour(c));
    if (showsFocusRing()) paintFocusRing(painter, box, box.height() / 2);
}

OvIconView::OvIconView(OvIcon icon, int size, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(this);
}

void OvIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintOvIcon(painter, QRectF(rect()), m_icon, OvContext::colors().muted);
}

}  // namespace ov
