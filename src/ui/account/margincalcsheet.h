#pragma once

#include <QList>
#include <QWidget>

#include <optional>

#include "data/quote.h"
#include "reactive/reactive.h"
#include "state/margincalc.h"

class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace ov {

class OvLabel;
class Segmented;

// "Margin calculator": a symbol, side, lots and leverage in, the USD estimates of price,
// contract, notional, point value and margin out, and with the account's figures what would be
// left after the trade. Follows the quote and account polls while open; sends nothing.
class MarginCalcSheet : public QWidget {
public:
    explicit MarginCalcSheet(Scope& scope, QWidget* parent = nullptr);

    QComboBox* symbolPicker() const { return m_picker; }
    Segmented* sideChoice() const { return m_side; }
    QLineEdit* lotsField() const { return m_lots; }
    QLineEdit* leverageField() const { return m_lev; }
    bool waitingForQuotes() const;
    // The figures on show; nothing while there are no quotes.
    const std::optional<calc::MarginFigures>& figures() const { return m_figures; }
    // The value shown in the row with this label, empty when there is no such row on show.
    QString valueOf(const QString& label) const;
    OvLabel* valueLabel(const QString& label) const;

private:
    struct Row {
        OvLabel* label;
        OvLabel* value;
    };

    void recompute();
    void fillPicker(const QList<Quote>& quotes, qint64 selectedId);
    Row addRow(QVBoxLayout* rows, const QString& label, bool strong);
    void applyPickerLook();

    Scope& m_scope;
    Subscription m_quotesSub;
    Subscription m_meSub;
    std::optional<qint64> m_symbolId;
    Side m_sideValue = Side::buy;
    std::optional<calc::MarginFigures> m_figures;
    QList<qint64> m_pickerIds;

    QWidget* m_waiting = nullptr;
    QWidget* m_form = nullptr;
    QComboBox* m_picker = nullptr;
    Segmented* m_side = nullptr;
    QLineEdit* m_lots = nullptr;
    QLineEdit* m_lev = nullptr;
    Row m_price{};
    Row m_contract{};
    Row m_notional{};
    Row m_point{};
    Row m_margin{};
    QWidget* m_after = nullptr;
    Row m_freeAfter{};
    Row m_levelAfter{};
};

}  // namespace ov
