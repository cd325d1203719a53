#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

#include "data/account.h"
#include "reactive/reactive.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovtappable.h"
#include "ui/deals/dealsmodel.h"

namespace ov {

class BoxButton;
class DealsListView;
class DealsModel;
class EmptyNote;
class OvButton;
class OvLabel;
class OvTextButton;
class Segmented;
class StatePane;

// One symbol of the hidden-positions sheet: an eye, the symbol and "Unhide"; the whole row
// unhides it.
class HiddenRow : public OvTappable {
    Q_OBJECT
public:
    HiddenRow(const QString& symbol, std::function<void()> onTap);
    const QString& symbol() const { return m_symbol; }
    static constexpr OvIcon kIcon = OvIcon::eye;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

// Open positions and pending orders: Positions tab and the right pane's Orders.
class DealsTab : public QWidget {
public:
    explicit DealsTab(Scope& scope, QWidget* parent = nullptr);
    ~DealsTab() override;

    DealsModel* model() const { return m_model; }
    DealsListView* list() const { return m_list; }
    Segmented* segments() const { return m_segments; }
    int segment() const { return m_segment; }
    void setSegment(int segment);
    bool selectMode() const { return m_selectMode; }
    bool busy() const { return m_busy; }
    // A group or list close is running; no other may start until it ends.
    bool closing() const { return m_closing; }
    const QStringList& selection() const { return m_selection; }
    const QList<Position>& shown() const { return m_shown; }
    QString summaryText() const;
    QString floatingText() const;
    OvTappable* bulkButton() const;
    OvTappable* hiddenChip() const;
    OvButton* closeSelectedButton() const { return m_closeSelected; }
    OvTextButton* selectAllButton() const { return m_selectAll; }
    // Runs a bulk menu entry by its value ("all", "winners", "losers", "buys", "sells",
    // "select", "cancel_all").
    void runBulk(const QString& value);
    // Opens the actions sheet of the shown row (what a tap on it does).
    void openActions(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void rebuild();
    void openBulkMenu();
    void tapRow(int row);
    void longPress(int row);
    void protect(int row);
    void exitSelect();
    void toggleSelected(const QString& id);

    QCoro::Task<> closeAll(QString which);
    QCoro::Task<> closeMany(QStringList ids, QString what);
    QCoro::Task<> cancel(PendingOrder order);
    QCoro::Task<> cancelAll(QList<PendingOrder> orders);
    void hiddenSheet(QStringList muted);

    // Position actions (dealsactions.cpp).
    struct PositionAction {
        QString label;
        OvIcon icon;
        bool down = false;  // drawn in the down colour
        std::function<void(DealsTab*)> act;
        bool enabled = true;
    };
    // The actions sheet's entries for a position, in order, fixed when they are made.
    QList<PositionAction> positionActions(const Position& position, int digits) const;
    void actions(const Position& position, int digits);
    // The same entries as a menu, for a right click on the row.
    void rowMenu(int row, QPoint globalPos);
    void swiped(int row, SwipeAction action);
    void openChart(const Position& position, bool trade);
    QCoro::Task<> breakEven(Position position, int digits);
    QCoro::Task<> trailing(Position position);
    // Sends a change of levels; refreshes on success; toasts `done` or the failure.
    QCoro::Task<> settle(QCoro::Task<> request, QString done);
    void togglePinned(const QString& symbol);
    void toggleMuted(const QString& symbol);

    Scope* m_scope;
    Subscription m_positionsSub, m_pendingSub, m_meSub, m_quotesSub, m_sessionSub, m_prefsSub;

    int m_segment = 0;
    bool m_selectMode = false;
    bool m_busy = false;
    bool m_closing = false;
    QStringList m_selection;  // in the order chosen
    QList<Position> m_shown;
    QList<PendingOrder> m_pending;
    QStringList m_muted;     // its symbols
    QStringList m_dropping;  // ids of closed positions on their way out of the lists
    bool m_readOnly = false;

    QWidget* m_topBar;
    Segmented* m_segments;
    BoxButton* m_bulk;
    QWidget* m_selectBar;
    OvLabel* m_selectCount;
    OvTextButton* m_selectAll;
    QWidget* m_summary;
    OvLabel* m_summaryText;
    BoxButton* m_hiddenChip;
    OvLabel* m_floating;
    StatePane* m_pane;
    EmptyNote* m_empty;
    DealsModel* m_model;
    DealsListView* m_list;
    QWidget* m_divider;
    QWidget* m_bottomBar;
    OvButton* m_closeSelected;
};

}  // namespace ov
