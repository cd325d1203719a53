#include "ui/common/oviconbutton.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <utility>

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

// The line's width as a share of the icon's side.
qreal lineWeight(OvIcon icon) {
    switch (icon) {
        case OvIcon::arrowUp:
        case OvIcon::arrowDown:
            return 0.12;
        case OvIcon::chevronDown:
        case OvIcon::expand:
        case OvIcon::collapse:
            return 0.1;
        case OvIcon::bell:
        case OvIcon::bellFilled:
            return 0.08;
        default:
            return 0.09;
    }
}

}  // namespace

void paintOvIcon(QPainter& painter, const QRectF& box, OvIcon icon, const QColor& colour) {
    const qreal s = box.width();
    const QPointF o = box.topLeft();
    // arrowDown and collapse are their twins upside down.
    const bool flip = icon == OvIcon::arrowDown || icon == OvIcon::collapse;
    auto at = [&](qreal x, qreal y) { return o + QPointF(x * s, (flip ? 1 - y : y) * s); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, s * lineWeight(icon), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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
        case OvIcon::arrowUp:
        case OvIcon::arrowDown: {
            painter.drawLine(at(0.5, 0.16), at(0.5, 0.86));
            const QPointF head[] = {at(0.22, 0.44), at(0.5, 0.16), at(0.78, 0.44)};
            painter.drawPolyline(head, 3);
            break;
        }
        case OvIcon::warning: {
            const QPointF triangle[] = {at(0.5, 0.1), at(0.94, 0.88), at(0.06, 0.88)};
            painter.drawPolygon(triangle, 3);
            painter.drawLine(at(0.5, 0.38), at(0.5, 0.6));
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(at(0.5, 0.74), s * 0.055, s * 0.055);
            break;
        }
        case OvIcon::bell:
        case OvIcon::bellFilled: {
            QPainterPath body;
            body.moveTo(at(0.16, 0.74));
            body.lineTo(at(0.84, 0.74));
            body.cubicTo(at(0.76, 0.66), at(0.74, 0.58), at(0.74, 0.46));
            body.cubicTo(at(0.74, 0.29), at(0.64, 0.19), at(0.5, 0.19));
            body.cubicTo(at(0.36, 0.19), at(0.26, 0.29), at(0.26, 0.46));
            body.cubicTo(at(0.26, 0.58), at(0.24, 0.66), at(0.16, 0.74));
            body.closeSubpath();
            QPainterPath clapper;
            clapper.moveTo(at(0.38, 0.76));
            clapper.arcTo(QRectF(at(0.38, 0.64), at(0.62, 0.88)), 180, 180);
            painter.drawLine(at(0.5, 0.1), at(0.5, 0.19));
            if (icon == OvIcon::bellFilled) {
                painter.setBrush(colour);
                painter.drawPath(body);
                painter.setPen(Qt::NoPen);
            } else {
                painter.drawPath(body);
            }
            painter.drawPath(clapper);
            break;
        }
        case OvIcon::chevronDown: {
            const QPointF points[] = {at(0.3, 0.42), at(0.5, 0.62), at(0.7, 0.42)};
            painter.drawPolyline(points, 3);
            break;
        }
        case OvIcon::expand:
        case OvIcon::collapse: {
            const QPointF points[] = {at(0.28, 0.4), at(0.5, 0.62), at(0.72, 0.4)};
            painter.drawPolyline(points, 3);
            break;
        }
        case OvIcon::pin:
        case OvIcon::pinFilled: {
            // A push pin: a head, a wide collar and the needle below.
            QPainterPath head;
            head.moveTo(at(0.36, 0.14));
            head.lineTo(at(0.64, 0.14));
            head.lineTo(at(0.6, 0.42));
            head.lineTo(at(0.74, 0.56));
            head.lineTo(at(0.26, 0.56));
            head.lineTo(at(0.4, 0.42));
            head.closeSubpath();
            if (icon == OvIcon::pinFilled) painter.setBrush(colour);
            painter.drawPath(head);
            painter.drawLine(at(0.5, 0.56), at(0.5, 0.88));
            break;
        }
        case OvIcon::tune:
            // Three sliders with their knobs at different places.
            for (const auto& [y, x] :
                 {std::pair{0.24, 0.66}, std::pair{0.5, 0.34}, std::pair{0.76, 0.58}}) {
                painter.drawLine(at(0.14, y), at(x - 0.08, y));
                painter.drawLine(at(x + 0.08, y), at(0.86, y));
                painter.drawEllipse(at(x, y), 0.08 * s, 0.08 * s);
            }
            break;
        case OvIcon::scissors:
            painter.drawEllipse(at(0.28, 0.72), 0.12 * s, 0.12 * s);
            painter.drawEllipse(at(0.72, 0.72), 0.12 * s, 0.12 * s);
            painter.drawLine(at(0.36, 0.63), at(0.74, 0.14));
            painter.drawLine(at(0.64, 0.63), at(0.26, 0.14));
            break;
        case OvIcon::candles:
            for (const auto& [x, top, low, high] :
                 {std::array{0.3, 0.3, 0.62, 0.12}, std::array{0.7, 0.42, 0.78, 0.26}}) {
                painter.drawLine(at(x, high), at(x, top));
                painter.drawLine(at(x, low), at(x, std::min(0.9, low + 0.16)));
                painter.drawRect(QRectF(at(x - 0.1, top), at(x + 0.1, low)));
            }
            break;
        case OvIcon::alignCenter:
            // A level through the middle between a box above and a box below.
            painter.drawLine(at(0.1, 0.5), at(0.9, 0.5));
            painter.drawRect(QRectF(at(0.32, 0.16), at(0.68, 0.38)));
            painter.drawRect(QRectF(at(0.32, 0.62), at(0.68, 0.84)));
            break;
        case OvIcon::trendFlat: {
            painter.drawLine(at(0.12, 0.5), at(0.84, 0.5));
            const QPointF points[] = {at(0.66, 0.32), at(0.86, 0.5), at(0.66, 0.68)};
            painter.drawPolyline(points, 3);
            break;
        }
        case OvIcon::lineChart: {
            const QPointF points[] = {at(0.12, 0.76), at(0.36, 0.48), at(0.56, 0.62),
                                      at(0.88, 0.24)};
            painter.drawPolyline(points, 4);
            painter.drawLine(at(0.12, 0.88), at(0.88, 0.88));
            break;
        }
        case OvIcon::clearAll:
            // Stacked lines, the last one struck out.
            painter.drawLine(at(0.14, 0.28), at(0.7, 0.28));
            painter.drawLine(at(0.22, 0.5), at(0.78, 0.5));
            painter.drawLine(at(0.3, 0.72), at(0.86, 0.72));
            break;
        case OvIcon::checklist: {
            for (const qreal y : {0.3, 0.7}) {
                const QPointF tick[] = {at(0.12, y), at(0.2, y + 0.08), at(0.34, y - 0.08)};
                painter.drawPolyline(tick, 3);
                painter.drawLine(at(0.46, y), at(0.88, y));
            }
            break;
        }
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

void OvIconButton::setIconSide(qreal side) {
    m_iconSide = side;
    update();
}

void OvIconButton::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (isDown() || underMouse())
        paintBox(painter, box, box.height() / 2, c.raised, Qt::transparent);
    paintIcon(painter, box, c);
    if (showsFocusRing()) paintFocusRing(painter, box, box.height() / 2);
}

void OvIconButton::paintIcon(QPainter& painter, const QRectF& box, const OvColors& c) {
    const qreal icon = std::min(m_iconSide, std::min(box.width(), box.height()) - 6);
    paintOvIcon(painter,
                QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon),
                m_icon, m_colour(c));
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
