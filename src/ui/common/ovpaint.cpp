/*
 * Draws single text lines, boxes, small icons and rings with a painter the caller has already
 * begun. The shape painters save the painter's state, switch antialiasing on and restore the state
 * at the end, so a caller's pen and brush survive them. Drawing a text line is different: it
 * leaves its font and pen set on the painter. Strokes are centred on their path, which is why
 * outlines here are moved inward by half their width to stay inside the given rectangle.
 */
#include "ui/common/ovpaint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

#include "ui/common/ovcontext.h"
#include "ui/common/paintedtexts.h"

namespace ov {

QColor withOpacity(const QColor& colour, qreal opacity) {
    QColor c = colour;
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

qreal textWidth(const OvText& style, const QString& text) {
    return QFontMetricsF(style.font).horizontalAdvance(text);
}

// Cuts the text to the width of rect before drawing, so the ellipsis depends on the same font
// metrics as the drawing. The font and pen stay changed on the painter afterwards.
void drawTextLine(QPainter& painter, const QRectF& rect, Qt::Alignment alignment,
                  const OvText& style, const QString& text) {
    const QFontMetricsF metrics(style.font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    painter.setFont(style.font);
    painter.setPen(style.color);
    painter.drawText(rect, int(alignment | Qt::TextSingleLine), shown);
    // Records the full text beside what was really shown. The rectangle is mapped through the
    // device transform, so it is in device coordinates whatever translation or scale the painter
    // has.
    PaintedTexts::record(text, shown, painter.deviceTransform().mapRect(rect));
}

void paintBox(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
              const QColor& border, qreal borderWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(rect, radius, radius);
        painter.fillPath(shape, fill);
    }
    if (border.alpha() > 0 && borderWidth > 0) {
        // With radius 18 and a border 1 wide, the outline runs 0.5 inside rect with radius 17.5,
        // so its outer edge meets the edge of the fill. The radius stops at 0 when the border is
        // thicker than the corner.
        const qreal inset = borderWidth / 2;
        painter.setPen(QPen(border, borderWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal r = std::max<qreal>(0, radius - inset);
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), r, r);
    }
    painter.restore();
}

QPainterPath topRoundedRect(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    // Arc angles count counter-clockwise from three o'clock. Starting at 180 and sweeping -90 goes
    // clockwise from the left side to the top; the second arc goes on from 90 to the right side.
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

void paintCheckMark(QPainter& painter, const QRectF& box, const QColor& colour) {
    const qreal s = box.width();
    QPen pen(colour, s * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF points[] = {box.topLeft() + QPointF(0.2 * s, 0.53 * s),
                              box.topLeft() + QPointF(0.41 * s, 0.73 * s),
                              box.topLeft() + QPointF(0.8 * s, 0.3 * s)};
    painter.drawPolyline(points, 3);
    painter.restore();
}

void paintPlusIcon(QPainter& painter, const QRectF& box, const QColor& colour) {
    const qreal s = box.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, s * 0.1, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = box.center();
    painter.drawLine(QPointF(c.x() - 0.32 * s, c.y()), QPointF(c.x() + 0.32 * s, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - 0.32 * s), QPointF(c.x(), c.y() + 0.32 * s));
    painter.restore();
}

// The 3-unit shoulders and the 1.3 pen are fixed, so they do not grow with the box as the other
// icons' proportions do.
void paintShieldMark(QPainter& p, const QRectF& s, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shield;
    shield.moveTo(s.center().x(), s.top());
    shield.lineTo(s.right(), s.top() + 3);
    shield.quadTo(s.right(), s.bottom() - 3, s.center().x(), s.bottom());
    shield.quadTo(s.left(), s.bottom() - 3, s.left(), s.top() + 3);
    shield.closeSubpath();
    p.setPen(QPen(colour, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shield);
    p.restore();
}

void paintEditIcon(QPainter& painter, const QRectF& box, const QColor& colour) {
    const qreal s = box.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes below are laid out upright around the origin. Moving the origin to the box's
    // centre and then turning by 45 degrees points the tip to the lower left.
    painter.translate(box.center());
    painter.rotate(45);
    // A pencil lying along the diagonal: body, tip and a line under it.
    QPainterPath body;
    body.addRect(QRectF(-0.1 * s, -0.42 * s, 0.2 * s, 0.62 * s));
    QPainterPath tip;
    tip.moveTo(-0.1 * s, 0.24 * s);
    tip.lineTo(0.1 * s, 0.24 * s);
    tip.lineTo(0, 0.4 * s);
    tip.closeSubpath();
    painter.fillPath(body, colour);
    painter.fillPath(tip, colour);
    painter.restore();
}

void paintSpinner(QPainter& painter, const QRectF& box, const QColor& colour, qreal stroke,
                  qreal phase) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = stroke / 2;
    const QRectF arc = box.adjusted(inset, inset, -inset, -inset);
    // Qt measures arcs in sixteenths of a degree, and negative angles go clockwise. Phase 0.25
    // gives -1440, a quarter turn clockwise; the arc's length stays at 270 degrees.
    const int start = int(-phase * 360 * 16);
    painter.drawArc(arc, start, 270 * 16);
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // An invalid colour, the default argument, selects the theme's accentText. The pen is 2 wide,
    // so an inset of 1 keeps the ring inside rect.
    painter.setPen(QPen(colour.isValid() ? colour : OvContext::colors().accentText, 2));
    painter.setBrush(Qt::NoBrush);
    // Concentric with the control's own corners.
    const qreal r = std::max<qreal>(0, radius - 1);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), r, r);
    painter.restore();
}

}  // namespace ov
