#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

#include "data/account.h"
#include "reactive/reactive.h"
#include "ui/common/ovsheet.h"
#include "ui/trade/dealsrules.h"

class QLineEdit;
class QSlider;

namespace ov {

class OvButton;
class OvChip;
class OvLabel;

// Opens the partial close sheet of an open position; returns at once.
void showPartialCloseSheet(QWidget* context, const Position& position);

// Closes part or all of one position at market, in whole hundredths of a lot. Its figures are
// those of the position when it opened.
class PartialCloseSheet : public QWidget {
public:
    PartialCloseSheet(Scope& scope, Position position, SheetRef<bool> sheet);

    qint64 total() const { return m_amounts.total; }
    qint64 amount() const { return m_c; }
    QLineEdit* lotsField() const { return m_field; }
    QSlider* slider() const { return m_slider; }
    const QList<OvChip*>& chips() const { return m_chips; }
    OvButton* closeButton() const { return m_close; }
    QString closingText() const;
    QString staysText() const;
    QString estimateText() const;
    // The failure shown, if any.
    QString error() const;

private:
    void set(qint64 amount, bool fromField);
    void update();
    QCoro::Task<> close();

    Scope& m_scope;
    Position m_position;
    SheetRef<bool> m_sheet;
    PartialClose m_amounts;
    qint64 m_c;
    bool m_busy = false;

    QList<OvChip*> m_chips;
    QSlider* m_slider = nullptr;
    QLineEdit* m_field;
    OvLabel* m_closing;
    OvLabel* m_stays;
    OvLabel* m_estimate;
    OvLabel* m_error;
    OvButton* m_close;
};

}  // namespace ov
