/*
 * Measures and paints a small rounded tag in two forms: free functions for a painter that is
 * already open, and a widget. Both take font and padding from the same helpers, so a label looks
 * alike in a list row and in a layout. The widget stores a function, not colours, and calls it on
 * each paint, so a repaint is enough to pick up a new theme.
 */
#include "ui/common/pill.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

constexpr qreal kPadX = 6;
constexpr qreal kPadY = 2;

OvText pillText(const QColor& colour) {
    return text::tinyBoldTightCaps(colour);
}

}  // namespace

QSizeF pillSize(const QString& label) {
    const QFontMetricsF metrics(pillText(Qt::black).font);
    return QSizeF(metrics.horizontalAdvance(label) + 2 * kPadX, metrics.height() + 2 * kPadY);
}

void paintPill(QPainter& painter, const QPointF& topLeft, const QString& label, const QColor& color,
               const QColor& background) {
    const QRectF box(topLeft, pillSize(label));
    paintBox(painter, box, 5, background, Qt::transparent);
    drawTextLine(painter, box.adjusted(kPadX, 0, -kPadX, 0), Qt::AlignCenter, pillText(color),
                 label);
}

Pill::Pill(const QString& label, ColourFn colours, QWidget* parent)
    : QWidget(parent), m_label(label), m_colours(std::move(colours)) {
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

// Wraps the two colours in a function that ignores the theme, so painting needs no special case.
Pill::Pill(const QString& label, const QColor& color, const QColor& background, QWidget* parent)
    : Pill(
          label,
          [color, background](const OvColors&) {
              return Colours{color, background};
          },
          parent) {}

void Pill::setLabel(const QString& label) {
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

// The function must not be empty: colours() calls it unchecked on each paint.
void Pill::setColours(ColourFn colours) {
    m_colours = std::move(colours);
    update();
}

Pill::Colours Pill::colours() const {
    return m_colours(OvContext::colors());
}

// Rounded up to whole pixels, because rounding down could leave the text too little room.
QSize Pill::sizeHint() const {
    const QFontMetricsF metrics(pillText(Qt::black).font);
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_label) + 2 * kPadX)),
                 int(std::ceil(metrics.height() + 2 * kPadY)));
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colours c = colours();
    paintBox(painter, rect(), 5, c.background, Qt::transparent);
    drawTextLine(painter, QRectF(rect()).adjusted(kPadX, 0, -kPadX, 0), Qt::AlignCenter,
                 pillText(c.color), m_label);
}

}  // namespace ov
