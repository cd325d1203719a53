#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "reactive/reactive.h"

class QAbstractScrollArea;
class QStackedWidget;

namespace ov {

class AccountStrip;
class DemoBand;
class DesktopTerminal;
class OvTabBar;
class StripPending;
class TerminalHeader;

// The terminal of a signed-in account. In a wide window (isDesktopLayout) it is a
// DesktopTerminal and nothing else; otherwise the tabbed form: header (not on the Chart tab),
// demo band, the account strip on the Positions tab, the five tab screens kept alive in one
// stack, and the floating tab bar, which turns compact while the current screen scrolls.
class Terminal : public QWidget {
    Q_OBJECT
public:
    // The tab bar is compact until this long after the last scroll update.
    static constexpr int kCompactMs = 450;
    // Kept free under the content for the tab bar.
    static constexpr int kTabBarRoom = 58;

    explicit Terminal(Scope& scope, QWidget* parent = nullptr);
    ~Terminal() override;

    // The wide form while the window is wide, else nullptr.
    DesktopTerminal* desktop() const;
    // The narrow form's pieces; nullptr while the terminal is wide.
    TerminalHeader* header() const { return m_header; }
    DemoBand* demoBand() const { return m_demo; }
    AccountStrip* accountStrip() const { return m_strip; }
    QWidget* stripPending() const;
    QStackedWidget* content() const { return m_content; }
    OvTabBar* tabBar() const { return m_tabBar; }
    // The compact flag (the tab bar also leaves it off on the Chart tab).
    bool isCompact() const { return m_compact; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void chooseForm();
    void buildNarrow();
    void dropNarrow();
    void refresh();
    void placeTabBar();
    void watchScrolls(QWidget* widget);
    void scrolled(QAbstractScrollArea* area);
    void setCompact(bool compact);

    Scope& m_scope;
    std::vector<Subscription> m_subs;
    bool m_formChosen = false;

    QPointer<DesktopTerminal> m_desktop;
    QWidget* m_narrow = nullptr;
    TerminalHeader* m_header = nullptr;
    DemoBand* m_demo = nullptr;
    QWidget* m_stripGap = nullptr;
    AccountStrip* m_strip = nullptr;
    StripPending* m_pending = nullptr;
    QStackedWidget* m_content = nullptr;
    OvTabBar* m_tabBar = nullptr;

    bool m_compact = false;
    QTimer m_compactTimer;
};

}  // namespace ov
