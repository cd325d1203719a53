#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "data/account.h"
#include "reactive/reactive.h"

class QKeyEvent;
class QStackedWidget;
class QVBoxLayout;

namespace ov {

class DemoBand;
class DesktopStrip;
class FullButton;
class PaneTabs;
class StatusBar;
class TerminalHeader;

// The widths of the two side panes, in logical pixels.
struct PaneWidths {
    int left = 360;
    int right = 520;
    bool operator==(const PaneWidths&) const = default;
};

inline constexpr int kLeftPaneMin = 340;
inline constexpr int kLeftPaneMax = 560;
inline constexpr int kRightPaneMin = 460;
inline constexpr int kRightPaneMax = 760;
inline constexpr int kDividerWidth = 7;
// The chart never gets less than this while the window has room for it.
inline constexpr int kMinChartWidth = 320;

// The widths as laid out in a window of this width: each within its own bounds, and both
// together leaving the dividers and kMinChartWidth for the chart. When the window is too narrow
// for both lower bounds, the panes give up the shortfall in proportion to those bounds.
PaneWidths fitPanes(PaneWidths wanted, int windowWidth);
// The left width after a divider drag of dx from the fitted widths `now`.
int dragLeft(PaneWidths now, int windowWidth, qreal dx);
// The right width after a drag of dx (to the left widens the right pane).
int dragRight(PaneWidths now, int windowWidth, qreal dx);

// The right pane a tab selects: 2, 3, 4 give Orders, History, Account (tab - 1); other tabs
// leave `current`.
int paneForTab(int tab, int current);
// The label of a right-pane tab; the first one carries the number of open positions.
QString paneTabLabel(int pane, int openPositions);

// The status bar's feed text and dot colour for a feed age (none: not known).
QString feedText(std::optional<qint64> ageMs);
QColor feedDotColor(std::optional<qint64> ageMs);

// The terminal of a wide window: header, demo band and account strip across the top; watchlist,
// chart and a four-tab right pane side by side with draggable dividers; a status bar. The chart
// can take the whole terminal (button, F11, Ctrl+Shift+F or Meta+Shift+F; Esc leaves).
// Widths, pane and full screen live as long as this widget.
class DesktopTerminal : public QWidget {
    Q_OBJECT
public:
    explicit DesktopTerminal(Scope& scope, QWidget* parent = nullptr);
    ~DesktopTerminal() override;

    // What is laid out now (fitted to the width).
    PaneWidths paneWidths() const;
    int pane() const { return m_pane; }
    // Shows a right-pane screen as a tap on its tab does: panes 1 to 3 also set the tab.
    void choosePane(int pane);
    bool isFullScreenChart() const { return m_full; }
    void toggleFull();

    // The pieces, for the window's tests.
    TerminalHeader* header() const { return m_header; }
    DemoBand* demoBand() const { return m_demo; }
    DesktopStrip* strip() const { return m_strip; }
    QWidget* leftPane() const { return m_left; }
    QWidget* chartArea() const { return m_chart; }
    QWidget* rightPane() const { return m_right; }
    QWidget* leftDivider() const { return m_leftDivider; }
    QWidget* rightDivider() const { return m_rightDivider; }
    QWidget* paneTabs() const;
    QStackedWidget* paneStack() const { return m_stack; }
    QWidget* fullScreenButton() const;
    QWidget* statusBar() const;
    QString statusFeedText() const;
    QString statusServer() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void layoutPanes();
    void dragDivider(bool left, qreal dx);
    void showMode();
    // The full-screen shortcuts.
    bool handleKey(QKeyEvent* event);

    Scope& m_scope;
    std::vector<Subscription> m_subs;

    PaneWidths m_widths;
    int m_pane = 0;
    bool m_full = false;
    std::optional<int> m_lastTab;
    int m_openPositions = 0;
    bool m_demoShown = false;
    bool m_stripShown = false;

    TerminalHeader* m_header = nullptr;
    DemoBand* m_demo = nullptr;
    DesktopStrip* m_strip = nullptr;
    QWidget* m_panes = nullptr;  // the row that holds the panes and dividers
    QWidget* m_left = nullptr;
    QWidget* m_leftDivider = nullptr;
    QWidget* m_chart = nullptr;
    QWidget* m_rightDivider = nullptr;
    QWidget* m_right = nullptr;
    PaneTabs* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    FullButton* m_fullButton = nullptr;
    StatusBar* m_status = nullptr;
    bool m_focused = false;
};

}  // namespace ov
