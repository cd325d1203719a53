#pragma once

#include <QWidget>

namespace ov {

// The price alerts sheet's content.
class AlertsSheet : public QWidget {
public:
    explicit AlertsSheet(QWidget* parent = nullptr);
};

// Opens the price alerts in the window's bottom sheet over `context` and returns at once.
void showAlertsSheet(QWidget* context);

}  // namespace ov
