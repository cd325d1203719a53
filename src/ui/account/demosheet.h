#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "reactive/reactive.h"
#include "ui/common/ovsheet.h"

class QLineEdit;

namespace ov {

class OvButton;
class OvLabel;
class Segmented;

// "Open a demo account": a practice account on the demo server with a chosen starting balance
// and leverage, saved on this device and signed in to.
class OpenDemoSheet : public QWidget {
public:
    // The choices, in the order of their segments.
    static constexpr qint64 kDeposits[] = {100000, 1000000, 10000000};  // minor units of USD
    static constexpr int kLeverages[] = {50, 100, 200, 500};

    OpenDemoSheet(Scope& scope, SheetRef<bool> sheet, QWidget* parent = nullptr);

    Segmented* balanceChoice() const { return m_balanceChoice; }
    Segmented* leverageChoice() const { return m_leverageChoice; }
    QLineEdit* nameField() const { return m_name; }
    OvButton* openButton() const { return m_open; }
    // The failure shown above the button; empty when none.
    QString errorShown() const;
    bool isBusy() const { return m_busy; }

private:
    QCoro::Task<> submit();

    Scope& m_scope;
    SheetRef<bool> m_sheet;
    int m_balance = 1;
    int m_leverage = 1;
    bool m_busy = false;
    std::optional<QString> m_error;

    Segmented* m_balanceChoice = nullptr;
    Segmented* m_leverageChoice = nullptr;
    QLineEdit* m_name = nullptr;
    OvLabel* m_errorLabel = nullptr;
    OvButton* m_open = nullptr;
};

inline const QString kDemoNotEnabled =
    QStringLiteral("Demo accounts aren't enabled on the server yet.");

}  // namespace ov
