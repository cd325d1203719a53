#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "data/account.h"
#include "reactive/reactive.h"
#include "ui/trade/aftertrade.h"

class QLineEdit;

namespace ov {

class BarChip;
class DeskListView;
class DeskModel;
class OvButton;
class OvLabel;
class OvTappable;
class StatePane;
class SummaryBar;

// The wide terminal's table of open positions (the right pane's first screen): a summary, the
// column header, one painted row per visible position and, with a row selected, the action
// bar.
class DesktopPositions : public QWidget {
public:
    explicit DesktopPositions(Scope& scope, QWidget* parent = nullptr);
    ~DesktopPositions() override;

    DeskModel* model() const { return m_model; }
    DeskListView* list() const { return m_list; }
    QWidget* actionBar() const { return m_actionBar; }
    QString summaryText() const;
    QString hiddenText() const;  // empty when nothing is hidden
    QString floatingText() const;
    bool floatingColoured() const;  // in the result's colour, not muted
    QRect hiddenLinkRect() const;   // in the summary bar's coordinates
    QWidget* summaryBar() const;
    const std::optional<QString>& selectedId() const { return m_selected; }
    // The selection bar's button of that label, or null.
    OvTappable* barButton(const QString& label) const;
    bool readOnly() const { return m_readOnly; }
    // Whether a lost reply about the position, sent from this table, is being looked up.
    bool checkingTrade(const QString& id) const { return m_checking.has(id); }

    // Taps the row, as a click does.
    void tapRow(int row);

private:
    void follow();
    void rebuild();
    // Takes the instruments' digits from the quotes; true when they changed.
    bool readDigits();
    void press(int row, int part);
    const Position* selectedPosition() const;

    void modify(const Position& p);
    void close(const Position& p);
    void trailing(const Position& p);
    void partial(const Position& p);
    void breakEven(const Position& p);
    // Sends `action` for the position `id` unless a lost reply about it is being looked up.
    QCoro::Task<> run(QString id, std::function<QCoro::Task<>()> action, QString done);

    Scope* m_scope;
    Subscription m_positionsSub, m_meSub, m_prefsSub, m_sessionSub, m_quotesSub, m_linkSub;
    // The price digits of each instrument the quotes list holds, by symbol.
    QHash<QString, int> m_digits;
    std::optional<QString> m_selected;
    QList<Position> m_rows;
    QStringList m_pinned;
    bool m_readOnly = false;
    CheckingIds m_checking;

    SummaryBar* m_summary;
    QWidget* m_header;
    StatePane* m_pane;
    QWidget* m_empty;
    DeskModel* m_model;
    DeskListView* m_list;
    QWidget* m_actionBar;
    OvLabel* m_selectedLabel;
    QList<BarChip*> m_barButtons;
};

// One of the table's small modal dialogs: a title, its content, "Cancel" and a filled
// confirming button. Confirming first asks `check`, which may keep the dialog open with a
// message.
class DeskDialog : public QDialog {
    Q_OBJECT
public:
    DeskDialog(const QString& title, const QString& confirm, QWidget* parent);

    // A text field with a label above and a hint inside, and an optional note under it.
    QLineEdit* addField(const QString& label, const QString& text, const QString& hint = {},
                        const QString& note = {});
    void addMessage(const QString& text);
    void setCheck(std::function<QString()> check) { m_check = std::move(check); }
    QString problem() const;
    OvButton* confirmButton() const { return m_confirm; }

private:
    void confirm();

    QWidget* m_content;
    OvLabel* m_problem;
    OvButton* m_confirm;
    std::function<QString()> m_check;
};

}  // namespace ov
