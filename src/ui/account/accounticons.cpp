/*
 * Draws one icon as vector strokes straight onto the caller's painter. Three small lambdas turn
 * fractions of the box width into painter coordinates, a round-capped pen in the wanted colour is
 * set up, and a switch then picks the shape. The bell is the exception: it is passed on to
 * paintOvIcon with the same painter, box and colour. Nothing is kept between calls, and the
 * painter's state is saved before the drawing and restored after it, so the caller's pen, brush
 * and render hints come back as they were.
 */
#include "ui/account/accounticons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ui/common/oviconbutton.h"

namespace ov {

// The box's width alone sets the scale for both axes, so a box that isn't square is drawn as a
// square from its top left corner: 20 by 30 leaves the lowest 10 units empty. The painter must
// already be active.
void paintAccountIcon(QPainter& painter, const QRectF& box, AccountIcon icon,
                      const QColor& colour) {
    const qreal s = box.width();
    const QPointF o = box.topLeft();
    // Maps a fraction of the box to a painter point: with a box 20 wide at (100, 50), at(0.5, 0.1)
    // is (110, 52).
    auto at = [&](qreal x, qreal y) { return o + QPointF(x * s, y * s); };
    auto rect = [&](qreal x, qreal y, qreal w, qreal h) {
        return QRectF(at(x, y), QSizeF(w * s, h * s));
    };
    // A filled circle without an outline, r being its radius as a fraction. The pen has to go,
    // since a stroke of 0.08 would add 0.04 to the radius; the inner save and restore give the
    // strokes that follow their pen and empty brush back.
    auto dot = [&](qreal x, qreal y, qreal r) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(at(x, y), r * s, r * s);
        painter.restore();
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is 8 % of the width but not under 1.2: a box of 20 gives 1.6, while from 15
    // downwards the floor holds, so that small icons stay visible.
    painter.setPen(
        QPen(colour, std::max(1.2, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this a brush left by the caller would fill the closed shapes below, which are meant
    // as outlines.
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
        case AccountIcon::flask: {
            const QPointF outline[] = {at(0.38, 0.12), at(0.38, 0.4), at(0.16, 0.82),
                                       at(0.22, 0.9),  at(0.78, 0.9), at(0.84, 0.82),
                                       at(0.62, 0.4),  at(0.62, 0.12)};
            // The point count is written by hand here and in the calls below, so it must change
            // with its array: too low drops points, too high reads past the end. A polyline stays
            // open at the top, where the next line lays a wider rim.
            painter.drawPolyline(outline, 8);
            painter.drawLine(at(0.32, 0.12), at(0.68, 0.12));
            // At 0.64 the slanted walls stand at about 0.254 and 0.746, so a line from 0.27 to
            // 0.73 ends just inside them.
            painter.drawLine(at(0.27, 0.64), at(0.73, 0.64));
            break;
        }
        case AccountIcon::bolt: {
            const QPointF bolt[] = {at(0.56, 0.08), at(0.2, 0.56), at(0.48, 0.56),
                                    at(0.42, 0.92), at(0.8, 0.42), at(0.52, 0.42)};
            painter.drawPolygon(bolt, 6);
            break;
        }
        case AccountIcon::candles:
            painter.drawLine(at(0.32, 0.1), at(0.32, 0.9));
            painter.drawLine(at(0.68, 0.14), at(0.68, 0.8));
            // The first body is filled in the pen's colour and the second is hollow, so the brush
            // must be emptied again between the two rectangles.
            painter.setBrush(painter.pen().color());
            painter.drawRect(rect(0.22, 0.3, 0.2, 0.38));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect(0.58, 0.26, 0.2, 0.34));
            break;
        case AccountIcon::swap: {
            painter.drawLine(at(0.14, 0.34), at(0.84, 0.34));
            const QPointF right[] = {at(0.66, 0.16), at(0.84, 0.34), at(0.66, 0.52)};
            painter.drawPolyline(right, 3);
            painter.drawLine(at(0.86, 0.68), at(0.16, 0.68));
            const QPointF left[] = {at(0.34, 0.5), at(0.16, 0.68), at(0.34, 0.86)};
            painter.drawPolyline(left, 3);
            break;
        }
        case AccountIcon::palette: {
            // Six curves, each starting where the last one ended. The final one returns to the
            // first point (0.5, 0.1), which closes the outline without closeSubpath.
            QPainterPath shape;
            shape.moveTo(at(0.5, 0.1));
            shape.cubicTo(at(0.2, 0.1), at(0.08, 0.34), at(0.1, 0.54));
            shape.cubicTo(at(0.12, 0.8), at(0.34, 0.92), at(0.5, 0.9));
            shape.cubicTo(at(0.62, 0.88), at(0.6, 0.76), at(0.56, 0.7));
            shape.cubicTo(at(0.5, 0.62), at(0.58, 0.56), at(0.68, 0.58));
            shape.cubicTo(at(0.84, 0.62), at(0.92, 0.52), at(0.9, 0.4));
            shape.cubicTo(at(0.86, 0.2), at(0.7, 0.1), at(0.5, 0.1));
            painter.drawPath(shape);
            dot(0.3, 0.46, 0.06);
            dot(0.4, 0.28, 0.06);
            dot(0.62, 0.28, 0.06);
            break;
        }
        case AccountIcon::bell:
            paintOvIcon(painter, box, OvIcon::bell, colour);
            break;
        case AccountIcon::speaker: {
            const QPointF cone[] = {at(0.12, 0.38), at(0.3, 0.38), at(0.52, 0.18),
                                    at(0.52, 0.82), at(0.3, 0.62), at(0.12, 0.62)};
            painter.drawPolygon(cone, 6);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
            // this runs from 60 degrees below the right-hand side to 60 above it. Both arcs are
            // centred at height 0.5 and reach 0.7 and 0.88 to the right.
            painter.drawArc(rect(0.5, 0.34, 0.2, 0.32), -60 * 16, 120 * 16);
            painter.drawArc(rect(0.48, 0.2, 0.4, 0.6), -60 * 16, 120 * 16);
            break;
        }
        case AccountIcon::shield: {
            QPainterPath shield;
            shield.moveTo(at(0.5, 0.08));
            shield.lineTo(at(0.84, 0.2));
            shield.cubicTo(at(0.84, 0.56), at(0.72, 0.78), at(0.5, 0.92));
            shield.cubicTo(at(0.28, 0.78), at(0.16, 0.56), at(0.16, 0.2));
            // Adds the missing straight edge from (0.16, 0.2) back to the top point. The two
            // curves mirror each other about 0.5: 0.84 pairs with 0.16, and 0.72 with 0.28.
            shield.closeSubpath();
            painter.drawPath(shield);
            const QPointF tick[] = {at(0.34, 0.5), at(0.46, 0.62), at(0.68, 0.38)};
            painter.drawPolyline(tick, 3);
            break;
        }
        case AccountIcon::calculator:
            painter.drawRoundedRect(rect(0.2, 0.08, 0.6, 0.84), 0.1 * s, 0.1 * s);
            painter.drawRect(rect(0.32, 0.2, 0.36, 0.16));
            for (const qreal y : {0.52, 0.66, 0.8})
                for (const qreal x : {0.36, 0.5, 0.64}) dot(x, y, 0.04);
            break;
        case AccountIcon::receipt: {
            const QPointF paper[] = {at(0.22, 0.08), at(0.78, 0.08), at(0.78, 0.92),
                                     at(0.68, 0.84), at(0.58, 0.92), at(0.5, 0.84),
                                     at(0.42, 0.92), at(0.32, 0.84), at(0.22, 0.92)};
            // Closing the polygon draws the left edge, from (0.22, 0.92) up to (0.22, 0.08); the
            // lower points swing between 0.92 and 0.84 for the torn edge.
            painter.drawPolygon(paper, 9);
            painter.drawLine(at(0.34, 0.3), at(0.66, 0.3));
            painter.drawLine(at(0.34, 0.46), at(0.66, 0.46));
            painter.drawLine(at(0.34, 0.62), at(0.54, 0.62));
            break;
        }
        case AccountIcon::bank: {
            const QPointF roof[] = {at(0.1, 0.34), at(0.5, 0.1), at(0.9, 0.34)};
            painter.drawPolygon(roof, 3);
            for (const qreal x : {0.24, 0.42, 0.58, 0.76})
                painter.drawLine(at(x, 0.42), at(x, 0.76));
            painter.drawLine(at(0.1, 0.88), at(0.9, 0.88));
            break;
        }
        case AccountIcon::document: {
            const QPointF page[] = {at(0.22, 0.08), at(0.6, 0.08), at(0.8, 0.28), at(0.8, 0.92),
                                    at(0.22, 0.92)};
            painter.drawPolygon(page, 5);
            const QPointF fold[] = {at(0.6, 0.08), at(0.6, 0.28), at(0.8, 0.28)};
            painter.drawPolyline(fold, 3);
            painter.drawLine(at(0.34, 0.5), at(0.68, 0.5));
            painter.drawLine(at(0.34, 0.66), at(0.68, 0.66));
            break;
        }
        case AccountIcon::padlock:
            painter.drawRoundedRect(rect(0.2, 0.44, 0.6, 0.46), 0.08 * s, 0.08 * s);
            // The upper half of an ellipse spanning 0.12 to 0.62, so its ends lie at the middle,
            // 0.37. The two lines below carry them down to the body's top at 0.44.
            painter.drawArc(rect(0.32, 0.12, 0.36, 0.5), 0, 180 * 16);
            painter.drawLine(at(0.32, 0.37), at(0.32, 0.44));
            painter.drawLine(at(0.68, 0.37), at(0.68, 0.44));
            dot(0.5, 0.64, 0.05);
            break;
        case AccountIcon::devices:
            painter.drawRoundedRect(rect(0.08, 0.18, 0.6, 0.44), 0.05 * s, 0.05 * s);
            painter.drawLine(at(0.22, 0.74), at(0.5, 0.74));
            painter.drawRoundedRect(rect(0.66, 0.36, 0.26, 0.48), 0.05 * s, 0.05 * s);
            break;
        case AccountIcon::logout: {
            const QPointF door[] = {at(0.46, 0.14), at(0.16, 0.14), at(0.16, 0.86), at(0.46, 0.86)};
            painter.drawPolyline(door, 4);
            painter.drawLine(at(0.38, 0.5), at(0.88, 0.5));
            const QPointF head[] = {at(0.72, 0.32), at(0.88, 0.5), at(0.72, 0.68)};
            painter.drawPolyline(head, 3);
            break;
        }
        case AccountIcon::server:
            painter.drawRoundedRect(rect(0.12, 0.14, 0.76, 0.3), 0.06 * s, 0.06 * s);
            painter.drawRoundedRect(rect(0.12, 0.56, 0.76, 0.3), 0.06 * s, 0.06 * s);
            // The dots sit at the middle of their boxes: 0.14 + 0.15 = 0.29 and 0.56 + 0.15 =
            // 0.71.
            dot(0.28, 0.29, 0.045);
            dot(0.28, 0.71, 0.045);
            break;
        case AccountIcon::mail: {
            painter.drawRoundedRect(rect(0.1, 0.22, 0.8, 0.56), 0.06 * s, 0.06 * s);
            const QPointF flap[] = {at(0.12, 0.26), at(0.5, 0.54), at(0.88, 0.26)};
            painter.drawPolyline(flap, 3);
            break;
        }
        case AccountIcon::phone: {
            QPainterPath handset;
            handset.moveTo(at(0.22, 0.12));
            handset.lineTo(at(0.36, 0.12));
            handset.lineTo(at(0.44, 0.32));
            handset.lineTo(at(0.34, 0.4));
            handset.cubicTo(at(0.4, 0.52), at(0.48, 0.6), at(0.6, 0.66));
            handset.lineTo(at(0.68, 0.56));
            handset.lineTo(at(0.88, 0.64));
            handset.lineTo(at(0.88, 0.78));
            handset.cubicTo(at(0.88, 0.86), at(0.82, 0.9), at(0.74, 0.88));
            handset.cubicTo(at(0.42, 0.82), at(0.18, 0.58), at(0.12, 0.26));
            handset.cubicTo(at(0.1, 0.18), at(0.14, 0.12), at(0.22, 0.12));
            painter.drawPath(handset);
            break;
        }
        case AccountIcon::globe:
            painter.drawEllipse(at(0.5, 0.5), 0.4 * s, 0.4 * s);
            painter.drawEllipse(at(0.5, 0.5), 0.17 * s, 0.4 * s);
            painter.drawLine(at(0.1, 0.5), at(0.9, 0.5));
            break;
        case AccountIcon::place: {
            QPainterPath pin;
            pin.moveTo(at(0.5, 0.92));
            pin.cubicTo(at(0.3, 0.68), at(0.18, 0.52), at(0.18, 0.38));
            pin.cubicTo(at(0.18, 0.2), at(0.32, 0.08), at(0.5, 0.08));
            pin.cubicTo(at(0.68, 0.08), at(0.82, 0.2), at(0.82, 0.38));
            pin.cubicTo(at(0.82, 0.52), at(0.7, 0.68), at(0.5, 0.92));
            painter.drawPath(pin);
            painter.drawEllipse(at(0.5, 0.38), 0.11 * s, 0.11 * s);
            break;
        }
        case AccountIcon::badge: {
            QPolygonF star;
            for (int i = 0; i < 16; ++i) {
                // Sixteen points, 22.5 degrees apart, with the radius going between 0.42 and 0.34,
                // give eight blunt tips. Point 0 is (0.92, 0.5) and point 1 about (0.81, 0.63).
                const qreal angle = i * M_PI / 8;
                const qreal r = (i % 2 == 0) ? 0.42 : 0.34;
                star << at(0.5 + r * std::cos(angle), 0.5 + r * std::sin(angle));
            }
            painter.drawPolygon(star);
            const QPointF tick[] = {at(0.36, 0.5), at(0.46, 0.6), at(0.66, 0.4)};
            painter.drawPolyline(tick, 3);
            break;
        }
        case AccountIcon::openNew: {
            const QPointF frame[] = {at(0.44, 0.18), at(0.18, 0.18), at(0.18, 0.82), at(0.82, 0.82),
                                     at(0.82, 0.56)};
            // The frame stays open at the top right, between (0.44, 0.18) and (0.82, 0.56), to
            // leave room for the arrow.
            painter.drawPolyline(frame, 5);
            painter.drawLine(at(0.46, 0.54), at(0.84, 0.16));
            const QPointF head[] = {at(0.6, 0.16), at(0.84, 0.16), at(0.84, 0.4)};
            painter.drawPolyline(head, 3);
            break;
        }
        case AccountIcon::chevronRight: {
            const QPointF points[] = {at(0.38, 0.2), at(0.66, 0.5), at(0.38, 0.8)};
            painter.drawPolyline(points, 3);
            break;
        }
    }
    // Pairs with the save before the switch. Each case has to leave by break: a return would skip
    // this and leave the caller's painter changed.
    painter.restore();
}

}  // namespace ov
