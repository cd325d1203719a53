/*
 * Builds the desktop terminal: header, demo band and account strip on top, a row with the left
 * pane, the chart and the right pane in the middle, and a status bar below. Changes in the
 * listened inputs run refresh(), which reads them afresh, hands them to the header, strip, tabs
 * and status bar, and ends in showMode() and layoutPanes(). The widths the user wants are kept
 * apart from the widths shown: fitPanes() derives the latter from the former at each layout, and
 * dragging a divider changes the former. Full screen hides the side panes and bars around the same
 * chart widget, so the chart is not rebuilt.
 */
#include "ui/desktop/desktopterminal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/formats.h"
#include "core/version.h"
#include "state/live.h"
#include "ui/account/accounttab.h"
#include "ui/assets/assetstab.h"
#include "ui/chart/charttab.h"
#include "ui/common/escapekey.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/textroles.h"
#include "ui/deals/dealstab.h"
#include "ui/desktop/desktoppositions.h"
#include "ui/desktop/desktopstrip.h"
#include "ui/history/historytab.h"
#include "ui/shell/demoband.h"
#include "ui/shell/terminalheader.h"
#include "ui/shell/terminalinputs.h"

namespace ov {

namespace {

constexpr int kPaneTabsHeight = 40;
constexpr int kStatusHeight = 26;
constexpr int kFullButtonSize = 30;
// These two do not depend on the theme, unlike lineColour(), so they can be constants.
const QColor kAmber = QColor::fromRgba(kDeskAmber);
const QColor kGreen = QColor::fromRgba(kDeskGreen);

// The scheme's on-surface colour at 8 %: dividers, the line under the pane tabs, the line above
// the status bar.
QColor lineColour() {
    // Read anew at each call: the widgets that draw with it repaint on a theme change and then get
    // the new colour.
    return withOpacity(OvContext::colors().text, 0.08);
}

// One screen of the terminal, laid out without insets and clipped to its bounds.
class Pane : public QWidget {
public:
    // The screens are created without a parent; adding them to the layout makes this pane their
    // parent and owner.
    explicit Pane(QWidget* screen, QWidget* parent = nullptr) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(screen);
    }
};

// A 7 wide drag strip with a hairline in its middle; reports every horizontal movement.
class Divider : public QWidget {
public:
    Divider(std::function<void(qreal)> onDrag, QWidget* parent)
        : QWidget(parent), m_onDrag(std::move(onDrag)) {
        setCursor(Qt::SplitHCursor);
        setFixedWidth(kDividerWidth);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(width() / 2, 0, 1, height()), lineColour());
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        // Global coordinates are needed, because the strip itself moves during the drag: a
        // position relative to the strip would shift with each layout and falsify the next
        // difference.
        m_lastX = event->globalPosition().x();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_lastX) return QWidget::mouseMoveEvent(event);
        const qreal x = event->globalPosition().x();
        const qreal dx = x - *m_lastX;
        // Each report is the step since the previous event, not since the press. A move from 100
        // over 104 to 103 reports 4 and then -1, which the receiver adds to the current width.
        m_lastX = x;
        if (dx != 0 && m_onDrag) m_onDrag(dx);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) m_lastX.reset();
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void(qreal)> m_onDrag;
    // Set from the left button's press to its release; being empty means that no drag is running.
    std::optional<qreal> m_lastX;
};

// One tab of the right pane's bar. Its width hint is ignored, so a longer label such as one with a
// position count does not take width from its neighbours.
class PaneTab : public OvTappable {
public:
    PaneTab(std::function<void()> onTap, QWidget* parent) : OvTappable(true, parent) {
        setOnTap(std::move(onTap));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OvText style =
            isSelected() ? text::bodyStrong(c.text) : text::bodyMedium(withOpacity(c.text, 0.55));
        // The lowest pixel row stays unpainted and lets the parent's line show through. At a
        // height of 40 the box ends at 39, the selected tab's accent bar covers 37 to 39, and the
        // line lies in the row below it.
        const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -1);  // above the bar's line
        drawTextLine(p, box.adjusted(8, 0, -8, 0), Qt::AlignCenter, style, text());
        if (isSelected()) p.fillRect(QRectF(0, box.bottom() - 2, width(), 2), c.accent);
        if (showsFocusRing()) paintFocusRing(p, box, 6);
    }
};

}  // namespace

// Four equal tabs over the right pane, with a line under them.
class PaneTabs : public QWidget {
public:
    PaneTabs(std::function<void(int)> onSelect, QWidget* parent) : QWidget(parent) {
        setFixedHeight(kPaneTabsHeight);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (int i = 0; i < 4; ++i) {
            auto* tab = new PaneTab([onSelect, i] { onSelect(i); }, this);
            row->addWidget(tab, 1);
            m_tabs.append(tab);
        }
        set(0, 0);
        repaintOnThemeChange(this);
    }

    // Runs at every refresh as well as on a click. A label is set only when it differs, so text
    // and accessible name stay untouched while the count is the same; selection is applied every
    // time.
    void set(int index, int openPositions) {
        for (int i = 0; i < m_tabs.size(); ++i) {
            const QString label = paneTabLabel(i, openPositions);
            if (m_tabs[i]->text() != label) {
                m_tabs[i]->setText(label);
                m_tabs[i]->setAccessibleName(label);
            }
            m_tabs[i]->setSelected(i == index);
            m_tabs[i]->update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), lineColour());
    }

private:
    QList<PaneTab*> m_tabs;
};

// The chart's full-screen switch: outward arrows to open, inward arrows to close.
class FullButton : public OvTappable {
public:
    FullButton(std::function<void()> onTap, QWidget* parent) : OvTappable(false, parent) {
        setOnTap(std::move(onTap));
        setFixedSize(kFullButtonSize, kFullButtonSize);
        setCursor(Qt::PointingHandCursor);
        setFull(false);
    }

    // The only place that changes the drawn state, so the icon, the tooltip and the accessible
    // name cannot disagree. The constructor calls it to give the button its first texts.
    void setFull(bool full) {
        m_full = full;
        const QString tip = full ? QStringLiteral("Exit full screen (Esc)")
                                 : QStringLiteral("Chart full screen (F11)");
        setToolTip(tip);
        setAccessibleName(tip);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintBox(p, rect(), 8, withOpacity(c.background, 0.85), withOpacity(c.text, 0.12));
        QPen pen(c.text, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The coordinates are fixed for a 30 by 30 button: 9.5 and 20.5 lie equally far from its
        // centre at 15. Another kFullButtonSize needs other numbers here.
        const qreal lo = 9.5, hi = 20.5, head = 4.5;
        // Two diagonal arrows, towards the top right and the bottom left corners or away from
        // them; each head is an L at the arrow's tip.
        const QPointF tr(hi, lo), bl(lo, hi), mid1(16.5, 13.5), mid2(13.5, 16.5);
        // The signs sx and sy point from the tip back towards the tail. For the arrow to the top
        // right the tip is (20.5, 9.5) and the signs are -1 and 1, so the head runs from (16, 9.5)
        // through the tip to (20.5, 14).
        auto arrow = [&](QPointF from, QPointF tip, qreal sx, qreal sy) {
            p.drawLine(from, tip);
            QPainterPath l;
            l.moveTo(tip.x() + sx * head, tip.y());
            l.lineTo(tip);
            l.lineTo(tip.x(), tip.y() + sy * head);
            p.drawPath(l);
        };
        if (!m_full) {
            arrow(mid1, tr, -1, 1);
            arrow(mid2, bl, 1, -1);
        } else {
            arrow(tr, mid1, 1, -1);
            arrow(bl, mid2, -1, 1);
        }
        if (showsFocusRing()) paintFocusRing(p, rect(), 8);
    }

private:
    bool m_full = false;
};

namespace {

// The chart in its pane with the full-screen button over its top right corner.
class ChartStack : public QWidget {
public:
    // The button is handed out through the reference during construction only; nothing keeps the
    // reference, so the caller may pass a local variable.
    ChartStack(Scope& scope, FullButton*& button, std::function<void()> onToggle, QWidget* parent)
        : QWidget(parent) {
        auto* chart = new ChartTab(scope);
        // The chart's top bar ends left of this corner's button.
        chart->setTopBarRightInset(10 + kFullButtonSize - 8 + 6);
        m_pane = new Pane(chart, this);
        m_button = new FullButton(std::move(onToggle), this);
        m_button->raise();
        button = m_button;
    }

protected:
    // Placed by hand instead of by a layout, because the button has to overlap the chart. It keeps
    // 10 from the right edge and 8 from the top.
    void resizeEvent(QResizeEvent*) override {
        m_pane->setGeometry(rect());
        m_button->move(width() - 10 - kFullButtonSize, 8);
    }

private:
    Pane* m_pane;
    FullButton* m_button;
};

// The row of panes; lays its children out by the terminal's rule whenever it is resized.
class PaneRow : public QWidget {
public:
    // This row has no layout of its own: its children stand where layoutPanes() puts them, so the
    // callback must be set and must place every one of them.
    PaneRow(std::function<void()> onResize, QWidget* parent)
        : QWidget(parent), m_onResize(std::move(onResize)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void resizeEvent(QResizeEvent*) override { m_onResize(); }

private:
    std::function<void()> m_onResize;
};

}  // namespace

// The bottom line: a dot and text for the feed's age, the server's name, and the version at the
// right. It stores the age rather than the text, so that paintEvent() and feed() derive both from
// the same value.
class StatusBar : public QWidget {
public:
    explicit StatusBar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(kStatusHeight);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        repaintOnThemeChange(this);
    }

    void set(std::optional<qint64> age, const QString& server) {
        // Without m_set, a first call with no age and an empty server would look like no change,
        // as those are also the initial values.
        if (age == m_age && server == m_server && m_set) return;
        m_age = age;
        m_server = server;
        m_set = true;
        update();
    }
    QString feed() const { return feedText(m_age); }
    const QString& server() const { return m_server; }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRect(0, 0, width(), 1), lineColour());
        const qreal mid = (height() + 1) / 2.0;
        qreal x = 12;
        p.setPen(Qt::NoPen);
        p.setBrush(feedDotColor(m_age));
        p.drawEllipse(QRectF(x, mid - 3.5, 7, 7));
        x += 7 + 7;
        const OvText plain = text::detail(withOpacity(c.text, 0.60));
        const OvText faint = text::detail(withOpacity(c.text, 0.40));
        const QString version = kVersionText;
        // Widths are rounded up, so that a text's box is not a fraction narrower than the text.
        const qreal versionWidth = std::ceil(textWidth(faint, version));
        // The limit for feed and server, 16 left of the version. In a bar 1000 wide with a version
        // 60 wide it is 912; the feed text starts at 26, and if it is 80 wide the server gets 122
        // to 912. In a narrow bar the server is the first to go.
        const qreal right = width() - 12 - versionWidth - 16;
        const QString feedLine = feedText(m_age);
        const qreal feedWidth = std::ceil(textWidth(plain, feedLine));
        drawTextLine(p, QRectF(x, 1, std::min(feedWidth, right - x), height() - 1),
                     Qt::AlignLeft | Qt::AlignVCenter, plain, feedLine);
        x += feedWidth + 16;
        if (x < right && !m_server.isEmpty())
            drawTextLine(p, QRectF(x, 1, right - x, height() - 1), Qt::AlignLeft | Qt::AlignVCenter,
                         plain, m_server);
        drawTextLine(p, QRectF(width() - 12 - versionWidth, 1, versionWidth, height() - 1),
                     Qt::AlignRight | Qt::AlignVCenter, faint, version);
    }

private:
    std::optional<qint64> m_age;
    QString m_server;
    bool m_set = false;
};

// Turns the wanted widths into ones that leave the chart its minimum. The room is what remains for
// both side panes after the chart's minimum and the two dividers; it is zero in a very narrow
// window, and then both panes get zero.
PaneWidths fitPanes(PaneWidths wanted, int windowWidth) {
    int left = std::clamp(wanted.left, kLeftPaneMin, kLeftPaneMax);
    int right = std::clamp(wanted.right, kRightPaneMin, kRightPaneMax);
    const int room = std::max(0, windowWidth - 2 * kDividerWidth - kMinChartWidth);
    const int excess = left + right - room;
    if (excess <= 0) return {left, right};
    const int slackLeft = left - kLeftPaneMin;
    const int slackRight = right - kRightPaneMin;
    // Each pane gives way in proportion to what it has above its lower bound, so neither falls
    // below it. With an excess of 30 and slacks of 100 and 50, the left gives 20 and the right 10.
    // The excess is positive here, so the sum of the slacks is not zero.
    if (excess <= slackLeft + slackRight) {
        const int takeLeft =
            int(std::lround(double(excess) * slackLeft / double(slackLeft + slackRight)));
        // The right pane takes the remainder instead of being rounded on its own, so the two cuts
        // add up to exactly the excess.
        return {left - takeLeft, right - (excess - takeLeft)};
    }
    // Too narrow for both lower bounds: share the room in their proportion.
    left = int(std::lround(double(room) * kLeftPaneMin / double(kLeftPaneMin + kRightPaneMin)));
    return {left, room - left};
}

namespace {

// The new width of one pane while the other keeps its own. The upper limit is also bound by the
// room the other pane leaves: with bounds of 200 and 400, a room of 500 and another pane of 350,
// it is 150.
int dragWithin(int now, qreal dx, int lower, int upper, int otherPane, int windowWidth) {
    const int room = std::max(0, windowWidth - 2 * kDividerWidth - kMinChartWidth);
    const int hi = std::max(0, std::min(upper, room - otherPane));
    // In a narrow window the upper limit can fall below the lower bound. Lowering the bound with
    // it keeps the range valid, as std::clamp requires; in the case above the pane is held at 150.
    const int lo = std::min(lower, hi);
    return std::clamp(int(std::lround(now + dx)), lo, hi);
}

}  // namespace

int dragLeft(PaneWidths now, int windowWidth, qreal dx) {
    return dragWithin(now.left, dx, kLeftPaneMin, kLeftPaneMax, now.right, windowWidth);
}

int dragRight(PaneWidths now, int windowWidth, qreal dx) {
    // The divider is the right pane's left edge, so moving it to the right makes the pane
    // narrower; hence the negated step.
    return dragWithin(now.right, -dx, kRightPaneMin, kRightPaneMax, now.left, windowWidth);
}

// Tabs 2, 3 and 4 of the shared tab state are panes 1, 2 and 3 here. Any other tab has no pane of
// its own on the right and leaves the current one open. choosePane() applies the reverse mapping,
// so the two must change together.
int paneForTab(int tab, int current) {
    return tab >= 2 && tab <= 4 ? tab - 1 : current;
}

QString paneTabLabel(int pane, int openPositions) {
    switch (pane) {
        case 0:
            return openPositions >= 1
                       ? QStringLiteral("Positions · ") + QString::number(openPositions)
                       : QStringLiteral("Positions");
        case 1:
            return QStringLiteral("Orders");
        case 2:
            return QStringLiteral("History");
        case 3:
            return QStringLiteral("Account");
        default:
            return {};
    }
}

// Below one second the age is shown in whole milliseconds, from there in seconds: 999 gives "Feed
// 999 ms", while 2500 is formatted from 2.5 with one decimal. An unknown age gives a dash.
QString feedText(std::optional<qint64> ageMs) {
    if (!ageMs) return QStringLiteral("Feed —");
    if (*ageMs < 1000)
        return QStringLiteral("Feed ") + QString::number(*ageMs) + QStringLiteral(" ms");
    return QStringLiteral("Feed ") + fixedText(double(*ageMs) / 1000.0, 1) + QStringLiteral(" s");
}

QColor feedDotColor(std::optional<qint64> ageMs) {
    // An unknown age counts as late: it is amber, as is everything from 3000 ms on; 2999 is still
    // green.
    return ageMs && *ageMs < 3000 ? kGreen : kAmber;
}

DesktopTerminal::DesktopTerminal(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setFocusPolicy(Qt::StrongFocus);
    repaintOnThemeChange(this);

    const TerminalColumn top = terminalColumn(scope, this, this);
    QVBoxLayout* column = top.column;
    m_header = top.header;
    m_demo = top.demo;
    m_strip = new DesktopStrip(this);
    column->addWidget(m_strip);

    // The row goes into the column before the status bar, and with stretch 1 it takes the height
    // the bars leave.
    m_panes = new PaneRow([this] { layoutPanes(); }, this);
    column->addWidget(m_panes, 1);
    m_left = new Pane(new AssetsTab(m_scope), m_panes);
    m_leftDivider = new Divider([this](qreal dx) { dragDivider(true, dx); }, m_panes);
    FullButton* button = nullptr;
    m_chart = new ChartStack(
        m_scope, button, [this] { toggleFull(); }, m_panes);
    m_fullButton = button;
    m_rightDivider = new Divider([this](qreal dx) { dragDivider(false, dx); }, m_panes);

    m_right = new QWidget(m_panes);
    auto* rightColumn = new QVBoxLayout(m_right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    m_tabs = new PaneTabs([this](int pane) { choosePane(pane); }, m_right);
    rightColumn->addWidget(m_tabs);
    m_stack = new QStackedWidget(m_right);
    // The order of these pages is the pane index used by paneTabLabel(), paneForTab() and
    // choosePane(): positions, orders, history, account. Moving a page means changing all of them.
    m_stack->addWidget(new Pane(new DesktopPositions(m_scope)));
    m_stack->addWidget(new Pane(new DealsTab(m_scope)));
    m_stack->addWidget(new Pane(new HistoryTab(m_scope)));
    m_stack->addWidget(new Pane(new AccountTab(m_scope)));
    rightColumn->addWidget(m_stack, 1);

    m_status = new StatusBar(this);
    column->addWidget(m_status);

    m_subs = listenToTerminalInputs(scope, [this] { refresh(); });
    // Fills the widgets for the first time. It has to come after the last of them is created,
    // since refresh() writes to the strip, tabs, stack and status bar and lays out the panes.
    refresh();

    // The shortcuts work wherever the focus is in this window. Esc leaves full screen once the
    // chart has nothing to cancel.
    qApp->installEventFilter(this);
    onEscape(this, EscapeRank::fullScreen, [this] {
        if (!m_full) return false;
        toggleFull();
        return true;
    });
}

DesktopTerminal::~DesktopTerminal() {
    qApp->removeEventFilter(this);
}

// The widths as shown, not as wanted. Narrowing the window leaves m_widths alone, so the panes
// return to their wanted widths when it grows again.
PaneWidths DesktopTerminal::paneWidths() const {
    return fitPanes(m_widths, m_panes->width());
}

void DesktopTerminal::refresh() {
    switchSoundsFromPrefs(m_scope);
    const TerminalInputs in = readTerminalInputs(m_scope);
    m_header->setInfo(in.info);
    m_demoShown = in.info.demo;
    // Without account data the strip keeps its last figures but showMode() hides it, so they are
    // not seen.
    m_stripShown = in.me.has_value();
    if (in.me) m_strip->setData(*in.me, in.open, int(in.me->marginCall), int(in.me->stopOut));
    if (m_scope.read(linkProvider))
        m_strip->setStale(m_scope.notifier(meProvider).updatedAt());
    else
        m_strip->setStale(std::nullopt);

    // The pane follows the shared tab only when that tab changes. With tab 3 open, a click on
    // Positions shows pane 0 and leaves the tab at 3; without this check the next refresh would
    // jump back to History.
    if (!m_lastTab || *m_lastTab != in.tab) {
        m_lastTab = in.tab;
        m_pane = paneForTab(in.tab, m_pane);
    }
    // Kept for choosePane(), which labels the tabs again without reading the inputs.
    m_openPositions = int(in.open.size());
    m_tabs->set(m_pane, m_openPositions);
    m_stack->setCurrentIndex(m_pane);
    m_status->set(in.info.feedAgeMs, in.info.server);
    showMode();
}

void DesktopTerminal::choosePane(int pane) {
    if (pane < 0 || pane > 3) return;
    // The pane is set before the shared tab, so that a refresh caused by the tab finds it already
    // in place. Pane 2 writes tab 3, which paneForTab() maps back to 2.
    m_pane = pane;
    m_tabs->set(m_pane, m_openPositions);
    m_stack->setCurrentIndex(m_pane);
    // Positions has no tab number in paneForTab(), so choosing it leaves the shared tab as it was.
    if (pane >= 1) m_scope.notifier(tabProvider).set(pane + 1);
}

void DesktopTerminal::toggleFull() {
    m_full = !m_full;
    m_fullButton->setFull(m_full);
    showMode();
}

// Applies the full-screen flag together with what refresh() last found to show. The demo band does
// not depend on m_full and stays visible over a full-screen chart.
void DesktopTerminal::showMode() {
    m_header->setVisible(!m_full);
    m_demo->setVisible(m_demoShown);
    m_strip->setVisible(!m_full && m_stripShown);
    m_left->setVisible(!m_full);
    m_leftDivider->setVisible(!m_full);
    m_rightDivider->setVisible(!m_full);
    m_right->setVisible(!m_full);
    m_status->setVisible(!m_full);
    // At once, so that the chart has its new place before anything else looks.
    if (QLayout* column = layout()) column->activate();
    // Needed even though the row lays itself out when resized: switching the mode changes the
    // children's places also where the row's size stays the same, and then no resize event comes.
    layoutPanes();
}

void DesktopTerminal::layoutPanes() {
    const int w = m_panes->width();
    const int h = m_panes->height();
    // The hidden panes and dividers keep their old geometry; leaving full screen runs through here
    // again and places them anew.
    if (m_full) {
        m_chart->setGeometry(0, 0, w, h);
        return;
    }
    const PaneWidths fitted = fitPanes(m_widths, w);
    const int chartX = fitted.left + kDividerWidth;
    // The chart gets whatever the fitted panes and dividers leave. The limit at zero matters only
    // when the row is narrower than the two dividers.
    const int chartWidth = std::max(0, w - fitted.left - fitted.right - 2 * kDividerWidth);
    m_left->setGeometry(0, 0, fitted.left, h);
    m_leftDivider->setGeometry(fitted.left, 0, kDividerWidth, h);
    m_chart->setGeometry(chartX, 0, chartWidth, h);
    m_rightDivider->setGeometry(chartX + chartWidth, 0, kDividerWidth, h);
    m_right->setGeometry(chartX + chartWidth + kDividerWidth, 0, fitted.right, h);
}

void DesktopTerminal::dragDivider(bool left, qreal dx) {
    // The drag starts from the widths on screen. Starting from a wanted width that is larger than
    // the one shown, the divider would not follow the pointer at first. Only the dragged side's
    // wanted width is overwritten.
    const PaneWidths now = paneWidths();
    if (left)
        m_widths.left = dragLeft(now, m_panes->width(), dx);
    else
        m_widths.right = dragRight(now, m_panes->width(), dx);
    layoutPanes();
}

QWidget* DesktopTerminal::paneTabs() const {
    return m_tabs;
}

QWidget* DesktopTerminal::fullScreenButton() const {
    return m_fullButton;
}

QWidget* DesktopTerminal::statusBar() const {
    return m_status;
}

QString DesktopTerminal::statusFeedText() const {
    return m_status->feed();
}

QString DesktopTerminal::statusServer() const {
    return m_status->server();
}

bool DesktopTerminal::handleKey(QKeyEvent* event) {
    // The modifiers are compared exactly below, so the keypad flag, which says only where the key
    // sits, must not take part. Any other extra modifier, such as Alt, makes the shortcut fail.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // Qt reports the Command key on macOS as ControlModifier and the Control key as MetaModifier;
    // accepting both lets either one work there together with Shift+F.
    const bool toggle = (key == Qt::Key_F11 && mods == Qt::NoModifier) ||
                        (key == Qt::Key_F && (mods == (Qt::ControlModifier | Qt::ShiftModifier) ||
                                              mods == (Qt::MetaModifier | Qt::ShiftModifier)));
    if (toggle) {
        toggleFull();
        return true;
    }
    return false;
}

bool DesktopTerminal::eventFilter(QObject* watched, QEvent* event) {
    // An application-wide filter sees the events of every object, and a key press reaches the
    // native window's object before the focus widget. Looking at widgets alone keeps one press
    // from toggling twice.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* target = static_cast<QWidget*>(watched);
    // Dialogs and popups are windows of their own, so keys typed there do not switch this
    // terminal.
    if (!isVisible() || target->window() != window()) return false;
    // A sheet over the window has the keys to itself.
    if (!OvSheet::openSheets(window()).isEmpty()) return false;
    // True ends the press here. Otherwise an unused key would travel on to the parent widgets and
    // pass this filter again at each of them.
    return handleKey(static_cast<QKeyEvent*>(event));
}

void DesktopTerminal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show takes the focus; when the terminal is shown again later, it is left
    // where it is.
    if (!m_focused) {
        m_focused = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void DesktopTerminal::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The dividers, the tab bar and the status bar draw only lines, shapes and text, so this fill
    // is the ground behind them.
    p.fillRect(rect(), OvContext::colors().background);
}

}  // namespace ov
