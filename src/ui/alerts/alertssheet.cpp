#include "ui/alerts/alertssheet.h"

#include "ui/common/ovsheet.h"

namespace ov {

AlertsSheet::AlertsSheet(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AlertsSheet"));
}

void showAlertsSheet(QWidget* context) {
    const SheetBuilder<bool> builder = [](const SheetRef<bool>&) { return new AlertsSheet; };
    showOvSheet<bool>(context, builder);
}

}  // namespace ov
