#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include <QCoro/QCoroTask>

#include "data/account.h"
#include "reactive/reactive.h"
#include "state/traderules.h"
#include "ui/common/ovsheet.h"

class QLineEdit;

namespace ov {

class OvButton;
class OvLabel;
class OvTappable;
class SheetHeader;
struct Outcome;

// Opens the modify sheet of an open position with the instrument's price digits; returns at
// once.
void showModifySheet(QWidget* context, const Position& position, int digits);

// The stop loss and take profit of one open position, and its close. It follows the live quote
// and position while open; the fields keep what the trader typed.
class ModifySheet : public QWidget {
public:
    ModifySheet(Scope& scope, Position position, int digits, SheetRef<bool> sheet);

    // The price the position closes at now: the quote's bid for a buy, its ask for a sell;
    // without a quote the live position's current price, else its open price.
    double reference() const;
    const Position& live() const { return m_live; }

    QLineEdit* slField() const { return m_sl; }
    QLineEdit* tpField() const { return m_tp; }
    OvButton* saveButton() const { return m_save; }
    OvButton* closeButton() const { return m_close; }
    QString error() const;
    // The note on the trailing stop the service runs, empty without one.
    QString trailingNote() const;
    // Moves a field 10 points up (+1) or down (−1) from its value, or from the reference.
    void nudge(QLineEdit* field, int direction);

private:
    void update();
    QWidget* levelRow(const QString& label, QLineEdit* field);
    QCoro::Task<> save(double ref);
    QCoro::Task<> close();
    void fail(const QString& text);
    void showError(const QString& text);
    // After a save or close: the sheet closes on success, else shows the failure.
    static void endSheet(const QPointer<ModifySheet>& self, const SheetRef<bool>& sheet,
                         const Outcome& outcome);
    void buttons();

    Scope& m_scope;
    Position m_position;  // as it was at opening
    Position m_live;
    int m_digits;
    SheetRef<bool> m_sheet;
    std::optional<double> m_bid, m_ask;
    bool m_saving = false;
    bool m_closing = false;
    Subscription m_quotesSub, m_positionsSub;

    SheetHeader* m_header;
    OvLabel* m_now;
    OvLabel* m_profit;
    OvLabel* m_trailing;
    QLineEdit* m_sl;
    QLineEdit* m_tp;
    OvLabel* m_error;
    OvButton* m_save;
    OvButton* m_close;
};

}  // namespace ov
