#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include "core/theme/ovtext.h"

class QPainter;

namespace ov {

// Painting helpers shared by the painted controls.

// The colour with its opacity replaced (not multiplied).
QColor withOpacity(const QColor& colour, qreal opacity);

qreal textWidth(const OvText& style, const QString& text);
// The text on one line within rect, cut with an ellipsis when it does not fit.
void drawTextLine(QPainter& painter, const QRectF& rect, Qt::Alignment alignment,
                  const OvText& style, const QString& text);

// A rounded box: the fill covers the whole rect, the border lies just inside its edge. Either
// colour may be transparent.
void paintBox(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
              const QColor& border, qreal borderWidth = 1);

// A rectangle with only its top corners rounded.
QPainterPath topRoundedRect(const QRectF& rect, qreal radius);

// A check mark drawn in a square box (the icon's size).
void paintCheckMark(QPainter& painter, const QRectF& box, const QColor& colour);
// A plus and a pencil, for the theme sheet's create card.
void paintPlusIcon(QPainter& painter, const QRectF& box, const QColor& colour);
void paintEditIcon(QPainter& painter, const QRectF& box, const QColor& colour);
// A small outlined shield: a trade with a stop.
void paintShieldMark(QPainter& painter, const QRectF& box, const QColor& colour);
// An open arc that turns with phase (0..1).
void paintSpinner(QPainter& painter, const QRectF& box, const QColor& colour, qreal stroke,
                  qreal phase);
// A focus ring 2 wide just inside rect (whose corners are rounded by radius), shown only after
// keyboard focus: in `accentText`, or in the given colour where that would vanish (on an accent
// fill, whose accentText may be the same colour).
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius,
                    const QColor& colour = QColor());

}  // namespace ov
