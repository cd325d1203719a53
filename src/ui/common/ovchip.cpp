/*
 * Paints a pill-shaped label whose fill, border and text colours switch with the selected state.
 * The colours are looked up at each call, so painting follows both the selection and the palette.
 * sizeHint and paintEvent share the same font role and padding, which keeps the measured width in
 * step with the drawn label.
 */
#include "ui/common/ovchip.h"

#include <QPainter>

#include <cmath>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

constexpr qreal kPadding = 14;
constexpr qreal kRadius = 16;

}  // namespace

OvChip::OvChip(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent)
    : OvTappable(true, parent) {
    setText(label);
    setAccessibleName(label);
    setSelected(selected);
    setOnTap(std::move(onTap));
    // Fixed both ways, so a layout gives the chip exactly its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor OvChip::fillColor() const {
    return isSelected() ? OvContext::colors().accentSoft : QColor(Qt::transparent);
}

QColor OvChip::borderColor() const {
    return isSelected() ? OvContext::colors().accent : OvContext::colors().hairline;
}

QColor OvChip::labelColor() const {
    return isSelected() ? OvContext::colors().accentText : OvContext::colors().text2;
}

QRectF OvChip::chipRect() const {
    // The gap to the next chip is part of the widget but stays unpainted at its right, so chips
    // placed edge to edge still look apart.
    return QRectF(0, 0, width() - kGapRight, kHeight);
}

QSize OvChip::sizeHint() const {
    const qreal w = textWidth(text::bodyMedium(labelColor()), text());
    // Rounded up so that a fractional text width does not cost the label its last pixel: 50.2 plus
    // 28 of padding gives 79, then the gap is added.
    return QSize(int(std::ceil(w + 2 * kPadding)) + kGapRight, kHeight);
}

void OvChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF chip = chipRect();
    paintBox(painter, chip, kRadius, fillColor(), borderColor());
    drawTextLine(painter, chip.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignCenter,
                 text::bodyMedium(labelColor()), text());
    // Inside the accent border when selected: on the light themes the ring is that same colour.
    if (showsFocusRing()) {
        if (isSelected())
            paintFocusRing(painter, chip.adjusted(3, 3, -3, -3), kRadius - 3);
        else
            paintFocusRing(painter, chip, kRadius);
    }
}

}  // namespace ov
