#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <array>
#include <optional>

#include "data/trademode.h"
#include "ui/common/ovsheet.h"

class QLineEdit;

namespace ov {

class OvButton;
class OvLabel;
class OvTappable;
class Scope;

// "Total per run: 0.30 lots in 3 positions." from the typed fields; a single blank when either
// field is below 1 or does not read.
QString batchTotalText(const QString& count, const QString& lots);

// The sheet "One-click trading": how a Buy or Sell from the chart's dock is sent, with the
// batch settings. Nothing is stored until Save.
class TradeModeSheet : public QWidget {
public:
    TradeModeSheet(Scope& scope, SheetRef<bool> sheet, QWidget* parent = nullptr);

    TradeMode mode() const { return m_mode; }
    void select(TradeMode mode);
    QLineEdit* countField() const { return m_count; }
    QLineEdit* lotsField() const { return m_lots; }
    QLineEdit* delayField() const { return m_delay; }
    OvButton* saveButton() const { return m_saveBtn; }
    // The error line's text; empty while none is shown.
    QString error() const;
    QString totalText() const;
    QCoro::Task<> save();

private:
    void refresh();

    Scope& m_scope;
    SheetRef<bool> m_sheet;
    TradeMode m_mode = TradeMode::confirm;
    bool m_saving = false;
    std::array<OvTappable*, 3> m_cards{};
    QWidget* m_batchBox = nullptr;
    QLineEdit* m_count = nullptr;
    QLineEdit* m_lots = nullptr;
    QLineEdit* m_delay = nullptr;
    OvLabel* m_total = nullptr;
    OvLabel* m_note = nullptr;
    OvLabel* m_error = nullptr;
    OvButton* m_saveBtn = nullptr;
};

// Opens the sheet over context's window and returns at once.
void showTradeModeSheet(QWidget* context);

}  // namespace ov
