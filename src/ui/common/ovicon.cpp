/*
 * Draws icons from QPainter strokes and fills, so they scale with their box and take any colour.
 * paintOvIcon picks one of nine painters by where the icon falls in the enum. Each painter saves
 * the painter's state, directly or through IconBox, sets its own pen and an empty brush, draws one
 * icon and restores. The looks with many shapes keep them as methods of a struct built on Art,
 * which turns fractions of the side into points, while the others use a switch or branch with
 * local helpers. An icon that a switch has no case for draws nothing.
 */
#include "ui/common/ovicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace ov {

namespace {

// The line's width as a share of the icon's side.
qreal lineWeight(OvIcon icon) {
    // Only paintShared reads these shares; the other looks work out their own pens. With a side of
    // 24 an arrow's line is 2.88 wide and a default one 2.16. There is no lower limit, so lines
    // keep thinning as the icon shrinks.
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

// The five-pointed star of every look: ten points round the box's centre, set a little low,
// the outer ones `outer` of the side out, the inner ones 0.2.
QPolygonF starPoints(const QRectF& box, qreal outer) {
    // The width alone sets the size, while the height only moves the centre, so callers should
    // pass a square box.
    const qreal s = box.width();
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 == 0 ? outer : 0.2) * s;
        // Starts straight up (y grows downwards, so -90 degrees is the top) and turns 36 degrees a
        // step: even steps are tips, odd ones notches. With a side of 100 and `outer` 0.46, the
        // top tip lands at y = 50 - 46 + 3 = 7 and the two lowest at about 90.2. Without the shift
        // of 0.03 the margins would be 4 above and nearly 13 below.
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        star << box.center() + QPointF(r * std::cos(a), r * std::sin(a) + 0.03 * s);
    }
    return star;
}

QPainterPath starPath(const QRectF& box, qreal outer) {
    QPainterPath path;
    path.addPolygon(starPoints(box, outer));
    // addPolygon leaves the outline open. A fill would close it by itself, but a stroke would miss
    // the edge from the last notch back to the top tip.
    path.closeSubpath();
    return path;
}

// One icon being drawn: the painter with the look's pen set, the icon's colour, and points as
// fractions of the square's side from its top left corner (upside down for a flipped twin).
struct Art {
    // Both references point at the paint function's own arguments, so an Art must not outlive that
    // call. Since p is a reference, the const drawing methods can still change the pen and brush.
    QPainter& p;
    const QColor& colour;
    QPointF o;
    qreal s;
    bool flip = false;

    // A flip mirrors y only: 0.16 becomes 0.84. Lengths given as multiples of s are not mirrored,
    // and a QRectF made from two flipped corners would get a negative height. The flipped shapes,
    // arrow and expand, are built from points alone, which is why this is enough for them.
    QPointF at(qreal x, qreal y) const { return o + QPointF(x * s, (flip ? 1 - y : y) * s); }
};

// The shared look, which the position actions are drawn in too.
struct SharedArt : Art {
    void draw(OvIcon icon) const;

    void back() const {
        const QPointF points[] = {at(0.6, 0.2), at(0.3, 0.5), at(0.6, 0.8)};
        p.drawPolyline(points, 3);
    }
    void search() const {
        p.drawEllipse(at(0.44, 0.44), 0.27 * s, 0.27 * s);
        // The handle starts at the ring's edge: along the diagonal that edge lies at 0.44 + 0.27 *
        // 0.707, about 0.63. Moving the ring or changing its radius means moving this point too.
        p.drawLine(at(0.64, 0.64), at(0.86, 0.86));
    }
    void close() const {
        p.drawLine(at(0.26, 0.26), at(0.74, 0.74));
        p.drawLine(at(0.74, 0.26), at(0.26, 0.74));
    }
    void eye(bool off) const {
        QPainterPath outline;
        outline.moveTo(at(0.06, 0.5));
        // The control points pull a cubic only three quarters of the way, so the upper lid peaks
        // at y 0.245, not 0.16. The second curve mirrors it and ends at the starting corner, which
        // closes the eye.
        outline.cubicTo(at(0.3, 0.16), at(0.7, 0.16), at(0.94, 0.5));
        outline.cubicTo(at(0.7, 0.84), at(0.3, 0.84), at(0.06, 0.5));
        p.drawPath(outline);
        p.drawEllipse(at(0.5, 0.5), 0.12 * s, 0.12 * s);
        if (off) p.drawLine(at(0.16, 0.16), at(0.84, 0.84));
    }
    void more() const {
        // Without a pen the dots keep their exact radius; a stroke would add half its width all
        // round. The pen and brush stay changed until paintShared restores the painter, so any
        // line added to this icon has to be drawn before this.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (const qreal y : {0.22, 0.5, 0.78}) p.drawEllipse(at(0.5, y), 0.08 * s, 0.08 * s);
    }
    // Points up; arrowDown is its flipped twin.
    void arrow() const {
        p.drawLine(at(0.5, 0.16), at(0.5, 0.86));
        const QPointF head[] = {at(0.22, 0.44), at(0.5, 0.16), at(0.78, 0.44)};
        p.drawPolyline(head, 3);
    }
    void warning() const {
        const QPointF triangle[] = {at(0.5, 0.1), at(0.94, 0.88), at(0.06, 0.88)};
        p.drawPolygon(triangle, 3);
        p.drawLine(at(0.5, 0.38), at(0.5, 0.6));
        // The triangle and the bar need the pen and an empty brush, so both are drawn before the
        // switch to a plain filled dot.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(at(0.5, 0.74), s * 0.055, s * 0.055);
    }
    void bell(bool filled) const {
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
        // Path arcs take whole degrees, counter-clockwise from the right: 180 plus 180 runs from
        // the left end through the bottom to the right end. The box's middle is at y 0.76, level
        // with the moveTo above, so no extra line joins the two.
        clapper.arcTo(QRectF(at(0.38, 0.64), at(0.62, 0.88)), 180, 180);
        p.drawLine(at(0.5, 0.1), at(0.5, 0.19));
        if (filled) {
            // The filled body keeps its stroke so that it comes out as large as the outlined one.
            // The pen goes only afterwards, which turns the clapper from an open arc into a solid
            // half disc.
            p.setBrush(colour);
            p.drawPath(body);
            p.setPen(Qt::NoPen);
        } else {
            p.drawPath(body);
        }
        p.drawPath(clapper);
    }
    void chevronDown() const {
        const QPointF points[] = {at(0.3, 0.42), at(0.5, 0.62), at(0.7, 0.42)};
        p.drawPolyline(points, 3);
    }
    // Points down; collapse is its flipped twin.
    void expand() const {
        const QPointF points[] = {at(0.28, 0.4), at(0.5, 0.62), at(0.72, 0.4)};
        p.drawPolyline(points, 3);
    }
    // A push pin: a head, a wide collar and the needle below.
    void pin(bool filled) const {
        QPainterPath head;
        head.moveTo(at(0.36, 0.14));
        head.lineTo(at(0.64, 0.14));
        head.lineTo(at(0.6, 0.42));
        head.lineTo(at(0.74, 0.56));
        head.lineTo(at(0.26, 0.56));
        head.lineTo(at(0.4, 0.42));
        head.closeSubpath();
        // The brush affects the head alone, because the needle is a plain line. It starts at y
        // 0.56, on the collar's lower edge.
        if (filled) p.setBrush(colour);
        p.drawPath(head);
        p.drawLine(at(0.5, 0.56), at(0.5, 0.88));
    }
    // Three sliders with their knobs at different places.
    void tune() const {
        // Each pair is a row's y and its knob's x. The track stops 0.08, the knob's radius, on
        // either side, so no line shows through the hollow knob: in the first row it runs from
        // 0.14 to 0.58 and from 0.74 to 0.86.
        for (const auto& [y, x] :
             {std::pair{0.24, 0.66}, std::pair{0.5, 0.34}, std::pair{0.76, 0.58}}) {
            p.drawLine(at(0.14, y), at(x - 0.08, y));
            p.drawLine(at(x + 0.08, y), at(0.86, y));
            p.drawEllipse(at(x, y), 0.08 * s, 0.08 * s);
        }
    }
    void scissors() const {
        p.drawEllipse(at(0.28, 0.72), 0.12 * s, 0.12 * s);
        p.drawEllipse(at(0.72, 0.72), 0.12 * s, 0.12 * s);
        // Each blade starts on its ring's edge, 0.08 across and 0.09 up from the centre, about the
        // radius of 0.12. It leans to the opposite side, so the two cross at x 0.5.
        p.drawLine(at(0.36, 0.63), at(0.74, 0.14));
        p.drawLine(at(0.64, 0.63), at(0.26, 0.14));
    }
    void candles() const {
        // Each row holds the candle's x, the top and bottom of its body, and the upper end of its
        // wick. The lower wick is 0.16 long but stops at 0.9: the first ends at 0.78, while the
        // second would reach 0.94 and is cut to 0.9.
        for (const auto& [x, top, low, high] :
             {std::array{0.3, 0.3, 0.62, 0.12}, std::array{0.7, 0.42, 0.78, 0.26}}) {
            p.drawLine(at(x, high), at(x, top));
            p.drawLine(at(x, low), at(x, std::min(0.9, low + 0.16)));
            p.drawRect(QRectF(at(x - 0.1, top), at(x + 0.1, low)));
        }
    }
    // A level through the middle between a box above and a box below.
    void alignCenter() const {
        p.drawLine(at(0.1, 0.5), at(0.9, 0.5));
        p.drawRect(QRectF(at(0.32, 0.16), at(0.68, 0.38)));
        p.drawRect(QRectF(at(0.32, 0.62), at(0.68, 0.84)));
    }
    void trendFlat() const {
        p.drawLine(at(0.12, 0.5), at(0.84, 0.5));
        const QPointF points[] = {at(0.66, 0.32), at(0.86, 0.5), at(0.66, 0.68)};
        p.drawPolyline(points, 3);
    }
    void lineChart() const {
        const QPointF points[] = {at(0.12, 0.76), at(0.36, 0.48), at(0.56, 0.62), at(0.88, 0.24)};
        p.drawPolyline(points, 4);
        p.drawLine(at(0.12, 0.88), at(0.88, 0.88));
    }
    // Stacked lines, the last one struck out.
    void clearAll() const {
        p.drawLine(at(0.14, 0.28), at(0.7, 0.28));
        p.drawLine(at(0.22, 0.5), at(0.78, 0.5));
        p.drawLine(at(0.3, 0.72), at(0.86, 0.72));
    }
    void checklist() const {
        for (const qreal y : {0.3, 0.7}) {
            // The tick is placed around the row's y, dipping 0.08 below it and rising 0.08 above,
            // so it stays level with the line beside it.
            const QPointF tick[] = {at(0.12, y), at(0.2, y + 0.08), at(0.34, y - 0.08)};
            p.drawPolyline(tick, 3);
            p.drawLine(at(0.46, y), at(0.88, y));
        }
    }
};

void SharedArt::draw(OvIcon icon) const {
    // Variants share a method. Off and filled ones pass a flag, while arrowDown and collapse call
    // the same method as their twins, because the flip already sits in at().
    switch (icon) {
        case OvIcon::back:
            return back();
        case OvIcon::search:
            return search();
        case OvIcon::close:
            return close();
        case OvIcon::eye:
        case OvIcon::eyeOff:
            return eye(icon == OvIcon::eyeOff);
        case OvIcon::more:
            return more();
        case OvIcon::arrowUp:
        case OvIcon::arrowDown:
            return arrow();
        case OvIcon::warning:
            return warning();
        case OvIcon::bell:
        case OvIcon::bellFilled:
            return bell(icon == OvIcon::bellFilled);
        case OvIcon::chevronDown:
            return chevronDown();
        case OvIcon::expand:
        case OvIcon::collapse:
            return expand();
        case OvIcon::pin:
        case OvIcon::pinFilled:
            return pin(icon == OvIcon::pinFilled);
        case OvIcon::tune:
            return tune();
        case OvIcon::scissors:
            return scissors();
        case OvIcon::candles:
            return candles();
        case OvIcon::alignCenter:
            return alignCenter();
        case OvIcon::trendFlat:
            return trendFlat();
        case OvIcon::lineChart:
            return lineChart();
        case OvIcon::clearAll:
            return clearAll();
        case OvIcon::checklist:
            return checklist();
        default:
            return;
    }
}

void paintShared(QPainter& painter, const QRectF& box, OvIcon icon, const QColor& colour) {
    // arrowDown and collapse are their twins upside down.
    const bool flip = icon == OvIcon::arrowDown || icon == OvIcon::collapse;
    // The inner braces fill the Art base, in the order of its fields. The side is the box's width
    // and the origin its top left corner, so the box's height plays no part and a square box is
    // expected.
    const SharedArt art{{painter, colour, box.topLeft(), box.width(), flip}};
    // The drawing methods may leave any pen or brush behind; this pair of save and restore keeps
    // that from reaching the caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(
        QPen(colour, art.s * lineWeight(icon), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    art.draw(icon);
    painter.restore();
}

void paintMarket(QPainter& painter, const QRectF& box, OvIcon icon, const QColor& colour) {
    const qreal s = box.width();
    auto at = [&](qreal x, qreal y) { return box.topLeft() + QPointF(x * s, y * s); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The line is 8% of the side but not below 1.2, a limit that takes effect under a side of 15.
    // At 12, for example, 0.96 is raised to 1.2.
    QPen pen(colour, std::max<qreal>(1.2, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
        case OvIcon::star:
        case OvIcon::starFilled:
            // Both stars use the same path and pen and differ only in the brush, so switching
            // between them doesn't change the icon's size.
            if (icon == OvIcon::starFilled) painter.setBrush(colour);
            painter.drawPath(starPath(box, 0.46));
            break;
        case OvIcon::chart: {
            const QPointF line[] = {at(0.12, 0.78), at(0.38, 0.5), at(0.58, 0.64), at(0.88, 0.24)};
            painter.drawPolyline(line, 4);
            painter.drawLine(at(0.1, 0.9), at(0.9, 0.9));
            break;
        }
        case OvIcon::info:
            painter.drawEllipse(QRectF(at(0.1, 0.1), QSizeF(0.8 * s, 0.8 * s)));
            painter.drawLine(at(0.5, 0.46), at(0.5, 0.72));
            // Set only after the ring, which would otherwise be filled as well. The pen stays on
            // and makes the dot larger: at a side of 20 its radius is 0.7 plus half of the 1.6
            // line, so 1.5.
            painter.setBrush(colour);
            painter.drawEllipse(at(0.5, 0.31), 0.035 * s, 0.035 * s);
            break;
        case OvIcon::chevronRightMarket: {
            const QPointF c[] = {at(0.38, 0.22), at(0.64, 0.5), at(0.38, 0.78)};
            painter.drawPolyline(c, 3);
            break;
        }
        case OvIcon::chevronDownMarket: {
            const QPointF c[] = {at(0.22, 0.38), at(0.5, 0.64), at(0.78, 0.38)};
            painter.drawPolyline(c, 3);
            break;
        }
        case OvIcon::bin:
            painter.drawLine(at(0.16, 0.26), at(0.84, 0.26));
            painter.drawLine(at(0.4, 0.26), at(0.42, 0.14));
            painter.drawLine(at(0.42, 0.14), at(0.58, 0.14));
            painter.drawLine(at(0.58, 0.14), at(0.6, 0.26));
            // The body's top edge lies on the lid's line at y 0.26. The three short lines above
            // form the handle, wider at its foot than at its top.
            painter.drawRoundedRect(QRectF(at(0.24, 0.26), at(0.76, 0.88)), 0.06 * s, 0.06 * s);
            painter.drawLine(at(0.42, 0.42), at(0.42, 0.74));
            painter.drawLine(at(0.58, 0.42), at(0.58, 0.74));
            break;
        case OvIcon::refresh: {
            const QRectF arc(at(0.18, 0.18), QSizeF(0.64 * s, 0.64 * s));
            // drawArc counts in sixteenths of a degree, counter-clockwise from the right. The arc
            // starts at 60 degrees and sweeps 280 to end at 340, which leaves a gap of 80 on the
            // right. It starts near (0.66, 0.22), beside the middle point of the arrow head below;
            // a new start angle means moving the head.
            painter.drawArc(arc, 60 * 16, 280 * 16);
            const QPointF head[] = {at(0.62, 0.1), at(0.68, 0.24), at(0.54, 0.3)};
            painter.drawPolyline(head, 3);
            break;
        }
        default:
            break;
    }
    painter.restore();
}

// The account screens' look.
struct AccountArt : Art {
    void draw(OvIcon icon) const;

    // Takes a corner and a size, unlike the QRectF(at(), at()) calls elsewhere, which take two
    // opposite corners. The size ignores flip, which paintAccount leaves false.
    QRectF rect(qreal x, qreal y, qreal w, qreal h) const {
        return QRectF(at(x, y), QSizeF(w * s, h * s));
    }
    // A filled spot of radius r, leaving the pen and brush as they were.
    void dot(qreal x, qreal y, qreal r) const {
        // Saving here lets a shape go on stroking after a dot, so dots and lines may come in any
        // order. Setting the pen and brush directly, as SharedArt::more does, would lose the
        // strokes that follow.
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(at(x, y), r * s, r * s);
        p.restore();
    }

    void flask() const {
        const QPointF outline[] = {at(0.38, 0.12), at(0.38, 0.4),  at(0.16, 0.82), at(0.22, 0.9),
                                   at(0.78, 0.9),  at(0.84, 0.82), at(0.62, 0.4),  at(0.62, 0.12)};
        p.drawPolyline(outline, 8);
        p.drawLine(at(0.32, 0.12), at(0.68, 0.12));
        // The liquid's surface has to meet the sloping walls: at y 0.64 the left wall is at about
        // x 0.25, just outside the line's start at 0.27. Move the line up or down and its ends
        // must move as well.
        p.drawLine(at(0.27, 0.64), at(0.73, 0.64));
    }
    void bolt() const {
        const QPointF points[] = {at(0.56, 0.08), at(0.2, 0.56), at(0.48, 0.56),
                                  at(0.42, 0.92), at(0.8, 0.42), at(0.52, 0.42)};
        p.drawPolygon(points, 6);
    }
    void candles() const {
        p.drawLine(at(0.32, 0.1), at(0.32, 0.9));
        p.drawLine(at(0.68, 0.14), at(0.68, 0.8));
        // Only the first body is filled. The brush is cleared again before the second, which stays
        // hollow with its wick showing through.
        p.setBrush(p.pen().color());
        p.drawRect(rect(0.22, 0.3, 0.2, 0.38));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect(0.58, 0.26, 0.2, 0.34));
    }
    void swap() const {
        p.drawLine(at(0.14, 0.34), at(0.84, 0.34));
        const QPointF right[] = {at(0.66, 0.16), at(0.84, 0.34), at(0.66, 0.52)};
        p.drawPolyline(right, 3);
        p.drawLine(at(0.86, 0.68), at(0.16, 0.68));
        const QPointF left[] = {at(0.34, 0.5), at(0.16, 0.68), at(0.34, 0.86)};
        p.drawPolyline(left, 3);
    }
    void palette() const {
        // Six curves run counter-clockwise from the top middle and back to it, so the outline
        // needs no closeSubpath. The third and fourth cut the notch at the lower right.
        QPainterPath shape;
        shape.moveTo(at(0.5, 0.1));
        shape.cubicTo(at(0.2, 0.1), at(0.08, 0.34), at(0.1, 0.54));
        shape.cubicTo(at(0.12, 0.8), at(0.34, 0.92), at(0.5, 0.9));
        shape.cubicTo(at(0.62, 0.88), at(0.6, 0.76), at(0.56, 0.7));
        shape.cubicTo(at(0.5, 0.62), at(0.58, 0.56), at(0.68, 0.58));
        shape.cubicTo(at(0.84, 0.62), at(0.92, 0.52), at(0.9, 0.4));
        shape.cubicTo(at(0.86, 0.2), at(0.7, 0.1), at(0.5, 0.1));
        p.drawPath(shape);
        dot(0.3, 0.46, 0.06);
        dot(0.4, 0.28, 0.06);
        dot(0.62, 0.28, 0.06);
    }
    void speaker() const {
        const QPointF cone[] = {at(0.12, 0.38), at(0.3, 0.38), at(0.52, 0.18),
                                at(0.52, 0.82), at(0.3, 0.62), at(0.12, 0.62)};
        p.drawPolygon(cone, 6);
        // Both waves run from -60 to +60 degrees, the right-hand side of an ellipse centred at the
        // cone's middle height, y 0.5. They reach furthest right at x 0.7 and 0.88.
        p.drawArc(rect(0.5, 0.34, 0.2, 0.32), -60 * 16, 120 * 16);
        p.drawArc(rect(0.48, 0.2, 0.4, 0.6), -60 * 16, 120 * 16);
    }
    void shield() const {
        QPainterPath outline;
        outline.moveTo(at(0.5, 0.08));
        outline.lineTo(at(0.84, 0.2));
        outline.cubicTo(at(0.84, 0.56), at(0.72, 0.78), at(0.5, 0.92));
        outline.cubicTo(at(0.28, 0.78), at(0.16, 0.56), at(0.16, 0.2));
        outline.closeSubpath();
        p.drawPath(outline);
        // The tick is a separate open polyline; as part of the outline's path it would come after
        // closeSubpath and need its own moveTo.
        const QPointF tick[] = {at(0.34, 0.5), at(0.46, 0.62), at(0.68, 0.38)};
        p.drawPolyline(tick, 3);
    }
    void calculator() const {
        p.drawRoundedRect(rect(0.2, 0.08, 0.6, 0.84), 0.1 * s, 0.1 * s);
        p.drawRect(rect(0.32, 0.2, 0.36, 0.16));
        // Three rows of three keys. A dot's radius of 0.04 against a spacing of 0.14 leaves a gap
        // of 0.06 between neighbours.
        for (const qreal y : {0.52, 0.66, 0.8})
            for (const qreal x : {0.36, 0.5, 0.64}) dot(x, y, 0.04);
    }
    void receipt() const {
        // After the two top corners the points run back along the lower edge, alternating between
        // y 0.92 and 0.84 for the torn paper. drawPolygon adds the left side by joining the last
        // point to the first.
        const QPointF paper[] = {at(0.22, 0.08), at(0.78, 0.08), at(0.78, 0.92),
                                 at(0.68, 0.84), at(0.58, 0.92), at(0.5, 0.84),
                                 at(0.42, 0.92), at(0.32, 0.84), at(0.22, 0.92)};
        p.drawPolygon(paper, 9);
        p.drawLine(at(0.34, 0.3), at(0.66, 0.3));
        p.drawLine(at(0.34, 0.46), at(0.66, 0.46));
        p.drawLine(at(0.34, 0.62), at(0.54, 0.62));
    }
    void bank() const {
        const QPointF roof[] = {at(0.1, 0.34), at(0.5, 0.1), at(0.9, 0.34)};
        p.drawPolygon(roof, 3);
        for (const qreal x : {0.24, 0.42, 0.58, 0.76}) p.drawLine(at(x, 0.42), at(x, 0.76));
        p.drawLine(at(0.1, 0.88), at(0.9, 0.88));
    }
    void document() const {
        const QPointF page[] = {at(0.22, 0.08), at(0.6, 0.08), at(0.8, 0.28), at(0.8, 0.92),
                                at(0.22, 0.92)};
        p.drawPolygon(page, 5);
        // The page's outline already has the slanted cut from (0.6, 0.08) to (0.8, 0.28). These
        // points add the other two sides of the turned-down corner, so they must share both ends
        // of the cut.
        const QPointF fold[] = {at(0.6, 0.08), at(0.6, 0.28), at(0.8, 0.28)};
        p.drawPolyline(fold, 3);
        p.drawLine(at(0.34, 0.5), at(0.68, 0.5));
        p.drawLine(at(0.34, 0.66), at(0.68, 0.66));
    }
    void padlock() const {
        p.drawRoundedRect(rect(0.2, 0.44, 0.6, 0.46), 0.08 * s, 0.08 * s);
        // The upper half of an ellipse from y 0.12 to 0.62, so it ends at the middle height, 0.37.
        // The two short lines carry it down to the body's top at 0.44.
        p.drawArc(rect(0.32, 0.12, 0.36, 0.5), 0, 180 * 16);
        p.drawLine(at(0.32, 0.37), at(0.32, 0.44));
        p.drawLine(at(0.68, 0.37), at(0.68, 0.44));
        dot(0.5, 0.64, 0.05);
    }
    void devices() const {
        p.drawRoundedRect(rect(0.08, 0.18, 0.6, 0.44), 0.05 * s, 0.05 * s);
        p.drawLine(at(0.22, 0.74), at(0.5, 0.74));
        p.drawRoundedRect(rect(0.66, 0.36, 0.26, 0.48), 0.05 * s, 0.05 * s);
    }
    void logout() const {
        const QPointF door[] = {at(0.46, 0.14), at(0.16, 0.14), at(0.16, 0.86), at(0.46, 0.86)};
        p.drawPolyline(door, 4);
        p.drawLine(at(0.38, 0.5), at(0.88, 0.5));
        const QPointF head[] = {at(0.72, 0.32), at(0.88, 0.5), at(0.72, 0.68)};
        p.drawPolyline(head, 3);
    }
    void server() const {
        p.drawRoundedRect(rect(0.12, 0.14, 0.76, 0.3), 0.06 * s, 0.06 * s);
        p.drawRoundedRect(rect(0.12, 0.56, 0.76, 0.3), 0.06 * s, 0.06 * s);
        // The lamps sit at the middle height of their boxes: 0.14 + 0.3 / 2 = 0.29 and 0.56 + 0.3
        // / 2 = 0.71.
        dot(0.28, 0.29, 0.045);
        dot(0.28, 0.71, 0.045);
    }
    void mail() const {
        p.drawRoundedRect(rect(0.1, 0.22, 0.8, 0.56), 0.06 * s, 0.06 * s);
        const QPointF flap[] = {at(0.12, 0.26), at(0.5, 0.54), at(0.88, 0.26)};
        p.drawPolyline(flap, 3);
    }
    void phone() const {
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
        // The last curve comes back to the first point, which closes the handset without
        // closeSubpath.
        handset.cubicTo(at(0.1, 0.18), at(0.14, 0.12), at(0.22, 0.12));
        p.drawPath(handset);
    }
    void globe() const {
        p.drawEllipse(at(0.5, 0.5), 0.4 * s, 0.4 * s);
        // The meridian is as tall as the globe, so the two ellipses touch at the top and bottom,
        // and the equator ends on the outer circle at x 0.1 and 0.9.
        p.drawEllipse(at(0.5, 0.5), 0.17 * s, 0.4 * s);
        p.drawLine(at(0.1, 0.5), at(0.9, 0.5));
    }
    void place() const {
        QPainterPath pin;
        pin.moveTo(at(0.5, 0.92));
        pin.cubicTo(at(0.3, 0.68), at(0.18, 0.52), at(0.18, 0.38));
        pin.cubicTo(at(0.18, 0.2), at(0.32, 0.08), at(0.5, 0.08));
        pin.cubicTo(at(0.68, 0.08), at(0.82, 0.2), at(0.82, 0.38));
        pin.cubicTo(at(0.82, 0.52), at(0.7, 0.68), at(0.5, 0.92));
        p.drawPath(pin);
        p.drawEllipse(at(0.5, 0.38), 0.11 * s, 0.11 * s);
    }
    void badge() const {
        QPolygonF star;
        // Sixteen points 22.5 degrees apart give eight tips at 0.42 with notches at 0.34. Here r
        // is a fraction, since at() applies the side; in starPoints it is already a length. Point
        // 1, for example, is at about (0.81, 0.63).
        for (int i = 0; i < 16; ++i) {
            const qreal angle = i * M_PI / 8;
            const qreal r = (i % 2 == 0) ? 0.42 : 0.34;
            star << at(0.5 + r * std::cos(angle), 0.5 + r * std::sin(angle));
        }
        p.drawPolygon(star);
        const QPointF tick[] = {at(0.36, 0.5), at(0.46, 0.6), at(0.66, 0.4)};
        p.drawPolyline(tick, 3);
    }
    void openNew() const {
        // The frame stays open from (0.44, 0.18) round the top right corner to (0.82, 0.56), which
        // leaves that corner free for the arrow.
        const QPointF frame[] = {at(0.44, 0.18), at(0.18, 0.18), at(0.18, 0.82), at(0.82, 0.82),
                                 at(0.82, 0.56)};
        p.drawPolyline(frame, 5);
        p.drawLine(at(0.46, 0.54), at(0.84, 0.16));
        const QPointF head[] = {at(0.6, 0.16), at(0.84, 0.16), at(0.84, 0.4)};
        p.drawPolyline(head, 3);
    }
    void chevronRight() const {
        const QPointF points[] = {at(0.38, 0.2), at(0.66, 0.5), at(0.38, 0.8)};
        p.drawPolyline(points, 3);
    }
};

void AccountArt::draw(OvIcon icon) const {
    switch (icon) {
        case OvIcon::flask:
            return flask();
        case OvIcon::bolt:
            return bolt();
        case OvIcon::candlesAccount:
            return candles();
        case OvIcon::swap:
            return swap();
        case OvIcon::palette:
            return palette();
        case OvIcon::speaker:
            return speaker();
        case OvIcon::shield:
            return shield();
        case OvIcon::calculator:
            return calculator();
        case OvIcon::receipt:
            return receipt();
        case OvIcon::bank:
            return bank();
        case OvIcon::document:
            return document();
        case OvIcon::padlock:
            return padlock();
        case OvIcon::devices:
            return devices();
        case OvIcon::logout:
            return logout();
        case OvIcon::server:
            return server();
        case OvIcon::mail:
            return mail();
        case OvIcon::phone:
            return phone();
        case OvIcon::globe:
            return globe();
        case OvIcon::place:
            return place();
        case OvIcon::badge:
            return badge();
        case OvIcon::openNew:
            return openNew();
        case OvIcon::chevronRight:
            return chevronRight();
        default:
            return;
    }
}

void paintAccount(QPainter& painter, const QRectF& box, OvIcon icon, const QColor& colour) {
    const AccountArt art{{painter, colour, box.topLeft(), box.width()}};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The same rule as in paintMarket: 8% of the side, but at least 1.2.
    painter.setPen(
        QPen(colour, std::max(1.2, art.s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    art.draw(icon);
    painter.restore();
}

void paintJournal(QPainter& p, const QRectF& box, OvIcon icon, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // This look fits itself into boxes of any shape: it takes the shorter side and centres the
    // square. A box 30 wide and 20 high at the origin gives a side of 20 starting at (5, 0).
    const qreal s = std::min(box.width(), box.height());
    const QPointF o(box.center().x() - s / 2, box.center().y() - s / 2);
    auto at = [&](qreal x, qreal y) { return QPointF(o.x() + x * s, o.y() + y * s); };
    // A twelfth of the side, and at least 1.4, which applies below a side of 16.8.
    QPen pen(colour, std::max(1.4, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
        case OvIcon::book: {
            // One outline runs round both pages, down the left edge, along the bottom and up the
            // right, and returns to the top of the spine. The spine is stroked separately, between
            // the outline's two middle points.
            QPainterPath left;
            left.moveTo(at(0.5, 0.25));
            left.cubicTo(at(0.38, 0.17), at(0.22, 0.15), at(0.1, 0.18));
            left.lineTo(at(0.1, 0.8));
            left.cubicTo(at(0.22, 0.77), at(0.38, 0.79), at(0.5, 0.87));
            left.cubicTo(at(0.62, 0.79), at(0.78, 0.77), at(0.9, 0.8));
            left.lineTo(at(0.9, 0.18));
            left.cubicTo(at(0.78, 0.15), at(0.62, 0.17), at(0.5, 0.25));
            p.drawPath(left);
            p.drawLine(at(0.5, 0.25), at(0.5, 0.87));
            break;
        }
        case OvIcon::person:
            p.drawEllipse(QRectF(at(0.35, 0.12), at(0.65, 0.42)));
            // The shoulders are the upper half of a circle centred at y 0.9. The rectangle reaches
            // 1.22, below the icon's square, but the half that would fall there is not drawn.
            p.drawArc(QRectF(at(0.18, 0.58), at(0.82, 1.22)), 0, 180 * 16);
            break;
        case OvIcon::bulb: {
            p.drawEllipse(QRectF(at(0.24, 0.08), at(0.76, 0.6)));
            p.drawLine(at(0.38, 0.72), at(0.62, 0.72));
            p.drawLine(at(0.4, 0.86), at(0.6, 0.86));
            break;
        }
        case OvIcon::chevronLeft:
            p.drawPolyline(QPolygonF({at(0.62, 0.2), at(0.34, 0.5), at(0.62, 0.8)}));
            break;
        case OvIcon::chevronRightJournal:
            p.drawPolyline(QPolygonF({at(0.38, 0.2), at(0.66, 0.5), at(0.38, 0.8)}));
            break;
        case OvIcon::starJournal:
        case OvIcon::starOutlineJournal:
            // The filled star has no stroke, so its tips end exactly at 0.48 of the side. The
            // outlined one gets a thinner pen than the rest of this look: a sixteenth of the side,
            // at least 1.2.
            if (icon == OvIcon::starJournal) {
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
            } else {
                pen.setWidthF(std::max(1.2, s / 16));
                p.setPen(pen);
            }
            // Passes the centred square and not `box`, because starPoints takes its size from the
            // width alone. drawPolygon closes the star itself, so starPath isn't needed here.
            p.drawPolygon(starPoints(QRectF(o, QSizeF(s, s)), 0.48));
            break;
        default:
            break;
    }
    p.restore();
}

// The chart's look.
struct ChartArt : Art {
    void draw(OvIcon icon) const;

    void chevronDown() const {
        p.drawPolyline(QPolygonF({at(0.28, 0.4), at(0.5, 0.62), at(0.72, 0.4)}));
    }
    void chevronRight() const {
        p.drawPolyline(QPolygonF({at(0.4, 0.28), at(0.62, 0.5), at(0.4, 0.72)}));
    }
    void pencil() const {
        p.drawPolygon(QPolygonF(
            {at(0.2, 0.8), at(0.24, 0.62), at(0.66, 0.2), at(0.8, 0.34), at(0.38, 0.76)}));
        // A line across the shaft near its upper end that sets off the pencil's butt; the writing
        // tip is the point at (0.2, 0.8).
        p.drawLine(at(0.58, 0.28), at(0.72, 0.42));
    }
    void dots() const {
        // The pen and brush are left changed here; the IconBox in paintChart puts them back.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (const qreal x : {0.22, 0.5, 0.78}) p.drawEllipse(at(x, 0.5), 0.08 * s, 0.08 * s);
    }
    // Four corners; the focus frame adds a ring in the middle.
    void corners(bool ring) const {
        for (const auto& c : {std::pair{0.2, 0.2}, {0.8, 0.2}, {0.2, 0.8}, {0.8, 0.8}}) {
            // Both arms point towards the middle, so their signs depend on the corner. The one at
            // (0.8, 0.2) gets dx -0.18 and dy 0.18 and runs (0.62, 0.2), (0.8, 0.2), (0.8, 0.38).
            const qreal dx = c.first < 0.5 ? 0.18 : -0.18;
            const qreal dy = c.second < 0.5 ? 0.18 : -0.18;
            p.drawPolyline(QPolygonF(
                {at(c.first + dx, c.second), at(c.first, c.second), at(c.first, c.second + dy)}));
        }
        if (ring) p.drawEllipse(at(0.5, 0.5), 0.1 * s, 0.1 * s);
    }
    void function() const {
        QPainterPath f;
        f.moveTo(at(0.66, 0.2));
        f.cubicTo(at(0.5, 0.14), at(0.46, 0.3), at(0.44, 0.5));
        f.lineTo(at(0.4, 0.74));
        f.cubicTo(at(0.38, 0.86), at(0.28, 0.86), at(0.24, 0.8));
        p.drawPath(f);
        p.drawLine(at(0.3, 0.44), at(0.62, 0.44));
    }
    void layers() const {
        p.drawPolygon(QPolygonF({at(0.5, 0.2), at(0.82, 0.38), at(0.5, 0.56), at(0.18, 0.38)}));
        // The lower sheet is the upper one moved down by 0.18. Only its two front edges are drawn,
        // as the upper sheet would cover the others.
        p.drawPolyline(QPolygonF({at(0.18, 0.56), at(0.5, 0.74), at(0.82, 0.56)}));
    }
    void levels() const {
        p.drawLine(at(0.16, 0.3), at(0.84, 0.3));
        p.drawLine(at(0.16, 0.5), at(0.84, 0.5));
        p.drawLine(at(0.16, 0.7), at(0.84, 0.7));
        p.drawPolyline(QPolygonF({at(0.2, 0.8), at(0.42, 0.58), at(0.58, 0.66), at(0.8, 0.4)}));
    }
    void candles() const {
        p.drawLine(at(0.34, 0.16), at(0.34, 0.84));
        p.drawLine(at(0.66, 0.24), at(0.66, 0.76));
        // The fill is for the first body only, as in the account look, and the hollow second one
        // lets its wick show.
        p.setBrush(colour);
        p.drawRect(QRectF(at(0.26, 0.3), at(0.42, 0.66)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(at(0.58, 0.38), at(0.74, 0.6)));
    }
    void sliders() const {
        // Each pair is a row's y and then its knob's x. The track may run straight through, unlike
        // in SharedArt::tune, because the knob is filled with the same colour.
        for (const auto& r : {std::pair{0.3, 0.34}, {0.5, 0.66}, {0.7, 0.44}}) {
            p.drawLine(at(0.16, r.first), at(0.84, r.first));
            p.setBrush(colour);
            p.drawEllipse(at(r.second, r.first), 0.07 * s, 0.07 * s);
            p.setBrush(Qt::NoBrush);
        }
    }
    void eye(bool off) const {
        QPainterPath e;
        e.moveTo(at(0.12, 0.5));
        // A quadratic curve goes only halfway to its control point, so the lid peaks at y 0.31
        // although the point is at 0.12.
        e.quadTo(at(0.5, 0.12), at(0.88, 0.5));
        e.quadTo(at(0.5, 0.88), at(0.12, 0.5));
        p.drawPath(e);
        p.drawEllipse(at(0.5, 0.5), 0.11 * s, 0.11 * s);
        if (off) p.drawLine(at(0.18, 0.18), at(0.82, 0.82));
    }
    void camera() const {
        p.drawRoundedRect(QRectF(at(0.14, 0.3), at(0.86, 0.8)), 0.08 * s, 0.08 * s);
        p.drawPolyline(QPolygonF({at(0.36, 0.3), at(0.42, 0.2), at(0.58, 0.2), at(0.64, 0.3)}));
        p.drawEllipse(at(0.5, 0.55), 0.14 * s, 0.14 * s);
    }
    void close() const {
        p.drawLine(at(0.26, 0.26), at(0.74, 0.74));
        p.drawLine(at(0.74, 0.26), at(0.26, 0.74));
    }
    void search() const {
        p.drawEllipse(at(0.44, 0.44), 0.24 * s, 0.24 * s);
        // Goes with the smaller ring of this look: its edge on the diagonal is at about 0.61, just
        // before the handle's start.
        p.drawLine(at(0.62, 0.62), at(0.84, 0.84));
    }
    void trash() const {
        p.drawLine(at(0.18, 0.28), at(0.82, 0.28));
        p.drawPolyline(QPolygonF({at(0.4, 0.28), at(0.42, 0.16), at(0.58, 0.16), at(0.6, 0.28)}));
        p.drawPolyline(QPolygonF({at(0.26, 0.28), at(0.3, 0.84), at(0.7, 0.84), at(0.74, 0.28)}));
        p.drawLine(at(0.43, 0.42), at(0.44, 0.7));
        p.drawLine(at(0.57, 0.42), at(0.56, 0.7));
    }
    void check() const { p.drawPolyline(QPolygonF({at(0.2, 0.52), at(0.42, 0.72), at(0.8, 0.3)})); }
    void repeat() const {
        p.drawPolyline(QPolygonF({at(0.2, 0.56), at(0.2, 0.34), at(0.76, 0.34)}));
        p.drawPolyline(QPolygonF({at(0.64, 0.22), at(0.76, 0.34), at(0.64, 0.46)}));
        // The second arrow is the first turned by 180 degrees about the centre, each point (x, y)
        // becoming (1 - x, 1 - y). A change to one has to be made to both to keep the symmetry.
        p.drawPolyline(QPolygonF({at(0.8, 0.44), at(0.8, 0.66), at(0.24, 0.66)}));
        p.drawPolyline(QPolygonF({at(0.36, 0.54), at(0.24, 0.66), at(0.36, 0.78)}));
    }
    void editNote() const {
        // The lines get shorter downwards, ending at 0.56, 0.46 and 0.34, to make room for the
        // pencil at the lower right.
        p.drawLine(at(0.16, 0.3), at(0.56, 0.3));
        p.drawLine(at(0.16, 0.48), at(0.46, 0.48));
        p.drawLine(at(0.16, 0.66), at(0.34, 0.66));
        p.drawPolygon(QPolygonF(
            {at(0.44, 0.86), at(0.47, 0.74), at(0.74, 0.47), at(0.84, 0.57), at(0.57, 0.84)}));
    }
};

void ChartArt::draw(OvIcon icon) const {
    switch (icon) {
        case OvIcon::chevronDownChart:
            return chevronDown();
        case OvIcon::chevronRightChart:
            return chevronRight();
        case OvIcon::pencil:
            return pencil();
        case OvIcon::dots:
            return dots();
        case OvIcon::fitScreen:
        case OvIcon::focusFrame:
            return corners(icon == OvIcon::focusFrame);
        case OvIcon::function:
            return function();
        case OvIcon::layers:
            return layers();
        case OvIcon::levels:
            return levels();
        case OvIcon::candlesChart:
            return candles();
        case OvIcon::sliders:
            return sliders();
        case OvIcon::eyeChart:
        case OvIcon::eyeOffChart:
            return eye(icon == OvIcon::eyeOffChart);
        case OvIcon::camera:
            return camera();
        case OvIcon::closeChart:
            return close();
        case OvIcon::searchChart:
            return search();
        case OvIcon::trash:
            return trash();
        case OvIcon::check:
            return check();
        case OvIcon::repeat:
            return repeat();
        case OvIcon::editNote:
            return editNote();
        default:
            return;
    }
}

void paintChart(QPainter& p, const QRectF& box, OvIcon icon, const QColor& colour) {
    // Sets up the pen now and restores the painter when it goes out of scope, so it has to be a
    // named local that lives past art.draw. A temporary would restore at once and the icon would
    // be drawn with the caller's pen.
    const IconBox icon_(p, box, colour);
    // The box's points from its top left corner.
    const ChartArt art{{p, colour, icon_.at(0, 0), icon_.side()}};
    art.draw(icon);
}

void paintDockChip(QPainter& p, const QRectF& box, OvIcon icon, const QColor& colour) {
    const QPointF o = box.center();
    // Points here are measured from the centre in fourteenths of the width, so the box spans -7 to
    // 7. At a width of 28, k is 2, at(5, -4) lies 10 right of the centre and 8 above it, and the
    // line is 2.8 wide.
    const qreal k = box.width() / 14;
    auto at = [&](qreal x, qreal y) { return o + QPointF(x * k, y * k); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.4 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
        case OvIcon::hand:
            // Four fingers stand at x -4.5, -1.5, 1.5 and 4.5. They all start at y 1, and the
            // first ends at -3 where the others reach -6. The palm below is the lower half of an
            // ellipse whose ends are at y 1.5, just under the fingers.
            for (int i = 0; i < 4; ++i)
                p.drawLine(at(-4.5 + i * 3, 1), at(-4.5 + i * 3, i == 0 ? -3 : -6));
            p.drawArc(QRectF(o.x() - 5 * k, o.y() - 3 * k, 10 * k, 9 * k), 180 * 16, 180 * 16);
            break;
        case OvIcon::boltDock: {
            const QPointF bolt[] = {at(2, -6),   at(-3, 1),   at(0.5, 1),
                                    at(-1.5, 6), at(3.5, -1), at(0, -1)};
            p.drawPolygon(bolt, 6);
            break;
        }
        case OvIcon::stop:
            p.setBrush(colour);
            // With no outline the square stays exactly 9 units wide; the corners are rounded by
            // their radius alone.
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(o.x() - 4.5 * k, o.y() - 4.5 * k, 9 * k, 9 * k), 2 * k, 2 * k);
            break;
        case OvIcon::shieldDock: {
            QPainterPath s;
            s.moveTo(at(0, -6));
            s.lineTo(at(5, -4));
            s.cubicTo(at(5, 2), at(3, 5), at(0, 6.5));
            s.cubicTo(at(-3, 5), at(-5, 2), at(-5, -4));
            s.closeSubpath();
            p.drawPath(s);
            break;
        }
        case OvIcon::clock:
            p.drawEllipse(o, 5.5 * k, 5.5 * k);
            p.drawLine(o, at(0, -3.5));
            p.drawLine(o, at(2.5, 1.5));
            break;
        case OvIcon::slidersDock:
            // i sets both the row and the knob: the rows are at y -4, 0 and 4 and their knobs at x
            // -2.5, 0 and 2.5, which puts them on a falling diagonal.
            for (int i = -1; i <= 1; ++i) {
                p.drawLine(at(-5.5, i * 4), at(5.5, i * 4));
                p.drawEllipse(at(i * 2.5, i * 4), 1.3 * k, 1.3 * k);
            }
            break;
        default:
            break;
    }
    p.restore();
}

void paintDockRound(QPainter& p, const QRectF& box, OvIcon icon, const QColor& colour) {
    const QPointF o = box.center();
    // One unit is a 38th of the width, measured from the centre, so the arrows, 10 units long,
    // fill only the middle of the box.
    const qreal k = box.width() / 38.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The line grows with the box only up to k = 1.3, a width of 49.4, and then stays at 2.08. At
    // a width of 76 the shapes are twice as large, but the line is 2.08 and not 3.2.
    p.setPen(QPen(colour, 1.6 * std::min(k, 1.3), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // `at` is the arrow's centre here, not the function from fractions to points used by the other
    // looks. With k 1 and dir -1 the shaft runs from 5 below the centre to the tip 5 above, and
    // the barbs end 1.5 above it.
    auto arrow = [&](QPointF at, int dir) {  // dir -1 up, +1 down
        p.drawLine(at + QPointF(0, -5 * k * dir), at + QPointF(0, 5 * k * dir));
        p.drawLine(at + QPointF(0, 5 * k * dir), at + QPointF(-3.5 * k, 1.5 * k * dir));
        p.drawLine(at + QPointF(0, 5 * k * dir), at + QPointF(3.5 * k, 1.5 * k * dir));
    };
    switch (icon) {
        case OvIcon::arrowUpDock:
            arrow(o, -1);
            break;
        case OvIcon::arrowDownDock:
            arrow(o, +1);
            break;
        case OvIcon::swapDock:
            // The centres are 7 units apart and each barb reaches 3.5 sideways, so the inner barbs
            // meet the middle line, but at different heights, 1.5 above and 1.5 below the centre.
            arrow(o + QPointF(-3.5 * k, 0), -1);
            arrow(o + QPointF(3.5 * k, 0), +1);
            break;
        case OvIcon::closeDock:
            p.drawLine(o + QPointF(-4.5 * k, -4.5 * k), o + QPointF(4.5 * k, 4.5 * k));
            p.drawLine(o + QPointF(4.5 * k, -4.5 * k), o + QPointF(-4.5 * k, 4.5 * k));
            break;
        default:
            break;
    }
    p.restore();
}

void paintIndicators(QPainter& p, const QRectF& box, OvIcon icon, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = box.width();
    // A twelfth of the side, but at least 1.5, which applies below a side of 18.
    const qreal w = std::max(1.5, s / 12);
    p.setPen(QPen(colour, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const auto at = [&](qreal x, qreal y) { return box.topLeft() + QPointF(x * s, y * s); };
    switch (icon) {
        case OvIcon::slidersIndicators:
            for (const auto& [y, knob] : {std::pair{0.25, 0.65}, {0.5, 0.35}, {0.75, 0.55}}) {
                p.drawLine(at(0.12, y), at(0.88, y));
                p.setBrush(colour);
                p.drawEllipse(at(knob, y), s * 0.08, s * 0.08);
                // Cleared after each knob, so the loop leaves the empty brush it started with.
                p.setBrush(Qt::NoBrush);
            }
            break;
        case OvIcon::cross:
            p.drawLine(at(0.22, 0.22), at(0.78, 0.78));
            p.drawLine(at(0.78, 0.22), at(0.22, 0.78));
            break;
        case OvIcon::starIndicators:
        case OvIcon::starFilledIndicators:
            if (icon == OvIcon::starFilledIndicators) p.setBrush(colour);
            p.drawPath(starPath(box, 0.44));
            break;
        case OvIcon::plusCircle:
            // box.center() is the same point as at(0.5, 0.5) only in a square box, because at()
            // scales y by the width as well. In any other box the plus would leave the ring's
            // middle.
            p.drawEllipse(box.center(), s * 0.4, s * 0.4);
            p.drawLine(at(0.5, 0.3), at(0.5, 0.7));
            p.drawLine(at(0.3, 0.5), at(0.7, 0.5));
            break;
        case OvIcon::copy:
            p.drawRoundedRect(QRectF(at(0.32, 0.32), at(0.88, 0.88)), s * 0.08, s * 0.08);
            // The back sheet is an open line that leaves out the part behind the front one. Both
            // ends stop at 0.2, short of the front sheet's edge at 0.32, so the two never touch.
            p.drawPolyline(QPolygonF{at(0.2, 0.68), at(0.12, 0.68), at(0.12, 0.12), at(0.68, 0.12),
                                     at(0.68, 0.2)});
            break;
        case OvIcon::download:
            p.drawLine(at(0.5, 0.12), at(0.5, 0.66));
            p.drawPolyline(QPolygonF{at(0.28, 0.44), at(0.5, 0.66), at(0.72, 0.44)});
            p.drawPolyline(QPolygonF{at(0.14, 0.7), at(0.14, 0.86), at(0.86, 0.86), at(0.86, 0.7)});
            break;
        case OvIcon::cloudOff: {
            QPainterPath cloud;
            cloud.addEllipse(QRectF(at(0.14, 0.42), at(0.46, 0.74)));
            cloud.addEllipse(QRectF(at(0.3, 0.26), at(0.7, 0.66)));
            cloud.addEllipse(QRectF(at(0.54, 0.42), at(0.86, 0.74)));
            // The three circles overlap. simplified() merges them into one outline; without it,
            // the arcs inside the cloud would be stroked too.
            p.drawPath(cloud.simplified());
            p.drawLine(at(0.12, 0.12), at(0.88, 0.88));
            break;
        }
        default:
            break;
    }
    p.restore();
}

void paintLimits(QPainter& p, const QRectF& box, OvIcon icon, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The width is fixed at 1.6 and doesn't follow the box, unlike the pens of the other looks.
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Width and height scale separately, so in a box that isn't square these two shapes stretch to
    // fill it.
    const qreal w = box.width(), h = box.height();
    const qreal x = box.left(), y = box.top();
    // The only look without a case that draws nothing: whatever icon arrives here other than
    // shieldLimits becomes the padlock.
    if (icon == OvIcon::shieldLimits) {
        QPainterPath path;
        path.moveTo(x + w / 2, y + h * 0.06);
        path.lineTo(x + w * 0.86, y + h * 0.2);
        path.cubicTo(x + w * 0.86, y + h * 0.62, x + w * 0.68, y + h * 0.84, x + w / 2,
                     y + h * 0.95);
        path.cubicTo(x + w * 0.32, y + h * 0.84, x + w * 0.14, y + h * 0.62, x + w * 0.14,
                     y + h * 0.2);
        path.closeSubpath();
        p.drawPath(path);
    } else {
        const QRectF body(x + w * 0.18, y + h * 0.45, w * 0.64, h * 0.48);
        p.drawRoundedRect(body, 2.5, 2.5);
        QPainterPath shackle;
        shackle.moveTo(x + w * 0.32, body.top());
        shackle.lineTo(x + w * 0.32, y + h * 0.3);
        // The negative sweep goes clockwise, from the left end over the top to the right; +180
        // would hang the arc below, as in the bell's clapper. The ellipse's middle is at 0.08 +
        // 0.44 / 2 = 0.3 of the height, where the left leg ends, so the legs join without a step.
        shackle.arcTo(QRectF(x + w * 0.32, y + h * 0.08, w * 0.36, h * 0.44), 180, -180);
        shackle.lineTo(x + w * 0.68, body.top());
        p.drawPath(shackle);
    }
    p.restore();
}

}  // namespace

// The tests run in enum order and the first that holds wins, so the enum's blocks and these
// branches must keep the same order. flask, for instance, is not below flask, so it goes on to the
// next test and reaches paintAccount. An icon added in the wrong block is sent to a painter that
// has no case for it.
void paintOvIcon(QPainter& painter, const QRectF& box, OvIcon icon, const QColor& colour) {
    // Each look is one block of the enum, from its first icon to the next look's first.
    if (icon < OvIcon::star)
        paintShared(painter, box, icon, colour);
    else if (icon < OvIcon::flask)
        paintMarket(painter, box, icon, colour);
    else if (icon < OvIcon::book)
        paintAccount(painter, box, icon, colour);
    else if (icon < OvIcon::chevronDownChart)
        paintJournal(painter, box, icon, colour);
    else if (icon < OvIcon::hand)
        paintChart(painter, box, icon, colour);
    else if (icon < OvIcon::arrowUpDock)
        paintDockChip(painter, box, icon, colour);
    else if (icon < OvIcon::slidersIndicators)
        paintDockRound(painter, box, icon, colour);
    else if (icon < OvIcon::shieldLimits)
        paintIndicators(painter, box, icon, colour);
    else
        paintLimits(painter, box, icon, colour);
}

// Centres the largest square that fits: a box of 30 by 20 at the origin gives a side of 20 and an
// origin of (5, 0). m_origin is worked out from m_side, and members are initialised in the order
// the class declares them, so m_side has to be declared first.
IconBox::IconBox(QPainter& painter, const QRectF& box, const QColor& colour)
    : m_painter(painter)
    , m_side(std::min(box.width(), box.height()))
    , m_origin(box.center() - QPointF(m_side / 2, m_side / 2)) {
    // Paired with the restore in the destructor. Painter states form a stack, so the caller's own
    // saves made while this object lives must be restored before it ends.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, std::max<qreal>(1.4, m_side / 12));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
}

IconBox::~IconBox() {
    // Uses the reference taken in the constructor, so the painter has to outlive this object and
    // still be active.
    m_painter.restore();
}

}  // namespace ov
