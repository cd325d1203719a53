/*
 * Draws each icon from coordinates given as fractions of the box width, so one set of numbers
 * serves every size. The pen is set up once for all icons, and the cases that need a filled shape
 * set the brush themselves.
 */
#include "ui/common/marketicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace ov {

void paintMarketIcon(QPainter& painter, const QRectF& box, MarketIcon icon, const QColor& colour) {
    const qreal s = box.width();
    // Both axes scale by the width, which is why the box should be square: in a box 20 wide,
    // at(0.5, 0.25) lies 10 right of and 5 below its top left corner.
    auto at = [&](qreal x, qreal y) { return box.topLeft() + QPointF(x * s, y * s); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is 8% of the width but not under 1.2, so small icons stay legible: 24 wide gives
    // 1.92, while 12 wide would give 0.96 and gets 1.2.
    QPen pen(colour, std::max<qreal>(1.2, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
        case MarketIcon::star:
        case MarketIcon::starFilled: {
            QPainterPath path;
            for (int i = 0; i < 10; ++i) {
                // Ten points 36 degrees apart alternate between the outer and inner radius. The
                // first is at -90 degrees, straight up since y grows downwards; the next, at -54,
                // is an inner one.
                const qreal r = (i % 2 == 0 ? 0.46 : 0.2) * s;
                const qreal a = qDegreesToRadians(-90.0 + 36.0 * i);
                // A star reaches further up (0.46) than down (0.46 * sin 54, about 0.37), so it is
                // moved down by 0.03 to look centred.
                const QPointF p =
                    box.center() + QPointF(r * std::cos(a), r * std::sin(a) + 0.03 * s);
                if (i == 0)
                    path.moveTo(p);
                else
                    path.lineTo(p);
            }
            path.closeSubpath();
            if (icon == MarketIcon::starFilled) painter.setBrush(colour);
            painter.drawPath(path);
            break;
        }
        case MarketIcon::chart: {
            const QPointF line[] = {at(0.12, 0.78), at(0.38, 0.5), at(0.58, 0.64), at(0.88, 0.24)};
            painter.drawPolyline(line, 4);
            painter.drawLine(at(0.1, 0.9), at(0.9, 0.9));
            break;
        }
        case MarketIcon::info:
            painter.drawEllipse(QRectF(at(0.1, 0.1), QSizeF(0.8 * s, 0.8 * s)));
            painter.drawLine(at(0.5, 0.46), at(0.5, 0.72));
            // Set after the ring is drawn, so the dot is filled and the ring stays hollow.
            painter.setBrush(colour);
            painter.drawEllipse(at(0.5, 0.31), 0.035 * s, 0.035 * s);
            break;
        case MarketIcon::chevronRight: {
            const QPointF c[] = {at(0.38, 0.22), at(0.64, 0.5), at(0.38, 0.78)};
            painter.drawPolyline(c, 3);
            break;
        }
        case MarketIcon::chevronDown: {
            const QPointF c[] = {at(0.22, 0.38), at(0.5, 0.64), at(0.78, 0.38)};
            painter.drawPolyline(c, 3);
            break;
        }
        case MarketIcon::bin:
            painter.drawLine(at(0.16, 0.26), at(0.84, 0.26));
            painter.drawLine(at(0.4, 0.26), at(0.42, 0.14));
            painter.drawLine(at(0.42, 0.14), at(0.58, 0.14));
            painter.drawLine(at(0.58, 0.14), at(0.6, 0.26));
            painter.drawRoundedRect(QRectF(at(0.24, 0.26), at(0.76, 0.88)), 0.06 * s, 0.06 * s);
            painter.drawLine(at(0.42, 0.42), at(0.42, 0.74));
            painter.drawLine(at(0.58, 0.42), at(0.58, 0.74));
            break;
        case MarketIcon::refresh: {
            const QRectF arc(at(0.18, 0.18), QSizeF(0.64 * s, 0.64 * s));
            // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: this one
            // runs from 60 to 340 degrees and leaves a gap of 80 at the right, with the arrowhead
            // at its 60 degree end.
            painter.drawArc(arc, 60 * 16, 280 * 16);
            const QPointF head[] = {at(0.62, 0.1), at(0.68, 0.24), at(0.54, 0.3)};
            painter.drawPolyline(head, 3);
            break;
        }
    }
    // Gives the caller back its own pen, brush and render hints.
    painter.restore();
}

}  // namespace ov
