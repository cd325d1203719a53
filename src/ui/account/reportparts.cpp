#include "ui/account/reportparts.h"

#include <QPainter>

#include "ui/common/ovcontext.h"

namespace ov {

ReportHairline::ReportHairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

void ReportHairline::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), OvContext::colors().hairline);
}

}  // namespace ov
