/*
 * Paints one centred line of warning text on a filled band of fixed height, and repaints it when
 * the theme changes.
 */
#include "ui/shell/demoband.h"

#include <QPainter>

#include "core/theme/ovtext.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

DemoBand::DemoBand(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(kText);
    repaintOnThemeChange(this);
}

QSize DemoBand::sizeHint() const {
    // Colour does not affect the width, so black will do here; the 24 is the 12 that paintEvent
    // keeps free on either side.
    return QSize(int(textWidth(text::footnoteStrong.tracked(0.2)(Qt::black), kText)) + 24, kHeight);
}

void DemoBand::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter painter(this);
    painter.fillRect(rect(), c.warning);
    painter.setRenderHint(QPainter::Antialiasing);
    drawTextLine(painter, QRectF(rect()).adjusted(12, 0, -12, 0), Qt::AlignCenter,
                 text::footnoteStrong.tracked(0.2)(c.onWarning), kText);
}

}  // namespace ov
