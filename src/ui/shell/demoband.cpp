#include "ui/shell/demoband.h"

#include <QPainter>

#include "core/theme/ovtext.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"

namespace ov {

DemoBand::DemoBand(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(kText);
    repaintOnThemeChange(this);
}

QSize DemoBand::sizeHint() const {
    return QSize(int(textWidth(ov(Qt::black, 12, 600, std::nullopt, 0.2), kText)) + 24, kHeight);
}

void DemoBand::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter painter(this);
    painter.fillRect(rect(), c.warning);
    painter.setRenderHint(QPainter::Antialiasing);
    drawTextLine(painter, QRectF(rect()).adjusted(12, 0, -12, 0), Qt::AlignCenter,
                 ov(c.onWarning, 12, 600, std::nullopt, 0.2), kText);
}

}  // namespace ov
