#pragma once

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

#include "data/account.h"
#include "data/chartview.h"
#include "data/quote.h"
#include "data/trademode.h"
#include "data/uiprefs.h"
#include "state/dockrules.h"
#include "ui/common/ovicon.h"
#include "ui/common/ovtappable.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ov {

class OvLabel;
class Scope;
class SideButton;
class TradeBox;

// The longest distance the volume sheet takes, in digits of points.
inline constexpr int kDistanceDigits = 7;

// A chip of the dock's row: a small icon and a label.
class DockChip : public OvTappable {
public:
    DockChip(OvIcon icon, const QString& label, std::function<void()> onTap, QWidget* parent);
    void setIcon(OvIcon icon);
    void setLabel(const QString& label);
    const QString& label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OvIcon m_icon;
    QString m_label;
};

// A circular icon button: 38 wide in the chip row, 56 for the dock's restore button.
class DockRound : public OvTappable {
public:
    DockRound(OvIcon icon, int size, bool accent, std::function<void()> onTap, QWidget* parent);
    void setIcon(OvIcon icon);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OvIcon m_icon;
    int m_size;
    bool m_accent;
};

// The dock's volume and its running sends. Held and changed by the TradeDock alone; the chart and
// the tests read it through TradeDock::state().
struct DockState {
    double lots = 0.1;  // the dock's volume
    bool busy = false;  // a dock send runs
    int batchDone = 0;
    int batchTotal = 0;
    bool batchStop = false;
};

// The order panel over the chart: the chip row, the volume's meaning and the bar with Sell,
// the volume box and Buy. Sends from it go the way the trade mode says.
class TradeDock : public QWidget {
public:
    explicit TradeDock(QWidget* parent);

    const DockState& state() const { return m_state; }

    // The quote, the preferences and the session's flag of the chart's latest build.
    void setData(Scope& scope, const Quote& quote, const UiPrefs& prefs, bool readOnly);
    // Redraws from its state and the latest data.
    void refresh();
    int preferredHeight() const;

    SideButton* buyButton() const { return m_buy; }
    SideButton* sellButton() const { return m_sell; }
    DockChip* modeChip() const { return m_mode; }
    DockChip* batchChip() const { return m_batch; }
    DockChip* protectChip() const { return m_protect; }
    DockChip* pendingChip() const { return m_pending; }
    DockChip* orderChip() const { return m_order; }
    DockRound* moveButton() const { return m_move; }
    DockRound* hideButton() const { return m_hide; }
    TradeBox* lotsBox() const { return m_lotsBox; }
    OvLabel* meaningLine() const { return m_meaning; }

    void step(int direction);
    QCoro::Task<> editLots();
    QCoro::Task<> quick(Side side);
    // Whether the account's preferences (and so the default protection) are in.
    bool prefsLoaded() const;
    // Whether the service stopped answering the polls.
    bool offline() const;
    // Why Buy and Sell take no order now (the session, the service, the preferences); nothing
    // when they do (a running send aside).
    std::optional<QString> disabledReason() const;
    // The default stop loss and take profit an order carries.
    using Levels = std::pair<std::optional<double>, std::optional<double>>;
    QCoro::Task<> sendOne(Side side, Quote quote, bool busy, double lots, Levels levels);
    QCoro::Task<> runBatch(Side side, Quote quote, BatchCfg cfg, Levels levels);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The refusal of levels at or below zero, and for a single order of the protection rule.
    static std::optional<QString> levelsRefusal(Side side, const Quote& quote, const Levels& levels,
                                                bool single);
    // "Stop loss 1.07714, take profit 1.08364"; empty without levels.
    static QString levelsText(const Levels& levels, int digits);
    void fail(const QString& text);
    void refreshTrading();
    void storeView(const ChartView::Change& change);
    UiPrefs prefsNow() const;
    void relayout();

    DockState m_state;
    Scope* m_scope = nullptr;
    Quote m_quote;
    UiPrefs m_prefs;
    bool m_readOnly = false;
    // The ended batch's chip keeps its place while the pointer is over the chips, so the next
    // chip does not slide under a click meant for Stop.
    bool m_batchHeld = false;
    QVBoxLayout* m_column = nullptr;
    QScrollArea* m_chipScroll = nullptr;
    QWidget* m_chipRow = nullptr;
    QWidget* m_bar = nullptr;
    DockChip* m_mode = nullptr;
    DockChip* m_batch = nullptr;
    DockChip* m_protect = nullptr;
    DockChip* m_pending = nullptr;
    DockChip* m_order = nullptr;
    DockRound* m_move = nullptr;
    DockRound* m_hide = nullptr;
    OvLabel* m_meaning = nullptr;
    SideButton* m_buy = nullptr;
    SideButton* m_sell = nullptr;
    TradeBox* m_minus = nullptr;
    TradeBox* m_lotsBox = nullptr;
    TradeBox* m_plus = nullptr;
    bool m_onTop = false;
    bool m_buyLeft = false;
};

}  // namespace ov
