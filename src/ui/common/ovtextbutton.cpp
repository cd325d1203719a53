/*
 * Shows a button as one line of accent-coloured text, with the size worked out from that text and
 * the colour read from the current theme at each call. The base class handles clicks and keys;
 * this code only measures and paints.
 */
#include "ui/common/ovtextbutton.h"

#include <QPainter>

#include <cmath>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

OvTextButton::OvTextButton(const QString& label, std::function<void()> onTap, QWidget* parent)
    : OvTappable(false, parent) {
    setText(label);
    setAccessibleName(label);
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

OvText OvTextButton::labelStyle() const {
    return text::labelStrong(OvContext::colors().accentText);
}

QSize OvTextButton::sizeHint() const {
    // The 24 covers the 12 on each side that paintEvent insets. A label 30.2 wide gives 31 + 24 =
    // 55, which is raised to 64.
    return QSize(std::max(64, int(std::ceil(textWidth(labelStyle(), text()))) + 24), 40);
}

void OvTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dimmed like OvButton when there is nothing to do.
    painter.setOpacity(hasOnTap() && isEnabled() ? 1.0 : 0.45);
    drawTextLine(painter, QRectF(rect()).adjusted(12, 0, -12, 0), Qt::AlignCenter, labelStyle(),
                 text());
    if (showsFocusRing()) paintFocusRing(painter, rect(), 10);
}

}  // namespace ov
