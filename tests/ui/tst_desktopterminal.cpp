/*
 * Checks the wide terminal in two ways: its rules for panes, widths, labels and feed age are
 * called directly with tables of values, and the window itself is opened over a served account and
 * driven with clicks, drags and keys. The fixture is started and stopped around each test. A
 * window test sets the replies of its own that it needs, signs in, then calls open, and only then
 * looks at widgets. Values that reach the terminal through providers come later and are waited
 * for, while clicks and keys are handled before the call returns.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include <cmath>

#include "chart/drawing.h"
#include "core/sounds.h"
#include "gestures.h"
#include "shellfixture.h"
#include "shots.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/chart/chartcontrols.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/chart/drawsheet.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovsheet.h"
#include "ui/common/scopeof.h"
#include "ui/desktop/desktopstrip.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/shell/demoband.h"
#include "ui/shell/terminalheader.h"
#include "widgetfind.h"

Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(ov::PaneWidths)

using namespace ov;
using namespace ov::test;

namespace {

// Tabs are found in the order they were added to their parent, which has to match the pane
// numbers. Past the last one this gives null, and the callers use the result unchecked.
QAbstractButton* paneTab(DesktopTerminal& t, int i) {
    const auto tabs = t.paneTabs()->findChildren<QAbstractButton*>();
    return i < tabs.size() ? tabs[i] : nullptr;
}

// The points are in the divider's own coordinates, and the whole distance is covered by one move.
// A dx far beyond the window is fine and shows where a pane stops.
void drag(QWidget* divider, int dx) {
    const QPoint start(divider->width() / 2, 100);
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    QTest::mouseMove(divider, start + QPoint(dx, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(dx, 0));
}

// sendEvent hands the key straight to the target and returns when it is handled, so the effect can
// be checked on the next line. A key the target leaves alone goes on to its parents.
void pressKey(QWidget* target, int key, Qt::KeyboardModifiers mods, bool repeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, mods, QString(), repeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, QString(), repeat);
    QApplication::sendEvent(target, &release);
}

// Counts the Esc presses that reach it.
class EscCounter : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    int escapes = 0;

protected:
    // When the terminal takes a key for itself, this is not called, so the count tells a key used
    // up from one passed on. QLineEdit still gets the event afterwards and behaves as an ordinary
    // field.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) ++escapes;
        QLineEdit::keyPressEvent(event);
    }
};

}  // namespace

class TestDesktopTerminal : public QObject, private TerminalFixture<DesktopTerminal> {
    Q_OBJECT
private:
    bool signIn(bool demo = false, int positions = 0) { return signInWith(demo, positions); }
    DesktopTerminal& open(int width = 1480, int height = 920) {
        return openAt(QRect(100, 100, width, height), true);
    }
    // EURUSD (id 7) at 1.1 / 1.1001 with these M15 candles.
    void serveEurusd(const Json& candles) {
        f.server->on("GET", t(QStringLiteral("/candles/7"))).json(200, Json{{"candles", candles}});
        f.server->on("GET", t(QStringLiteral("/quotes")))
            .json(200, Json{{"quotes", Json::array({Json{{"id", 7},
                                                         {"symbol", "EURUSD"},
                                                         {"bid", 1.1},
                                                         {"ask", 1.1001},
                                                         {"digits", 5}}})}});
    }
    // The strip shows only once the account figures are there, so its visibility serves as the
    // sign that they have loaded. Gives false after five seconds.
    bool figuresShown() {
        return QTest::qWaitFor([this] { return m_terminal->strip()->isVisible(); }, 5000);
    }

private slots:
    void init() { start(); }
    void cleanup() { stop(); }

    void paneRules_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("pane");
        // A tab without a pane on the right leaves the current one alone; from tab 2 on, the pane
        // is the tab less one. So tab 2, called Positions here, opens pane 1, Orders, and not pane
        // 0.
        QTest::newRow("Markets leaves it") << 0 << 2 << 2;
        QTest::newRow("Chart leaves it") << 1 << 3 << 3;
        QTest::newRow("Positions: Orders") << 2 << 0 << 1;
        QTest::newRow("History") << 3 << 0 << 2;
        QTest::newRow("Settings: Account") << 4 << 1 << 3;
    }
    void paneRules() {
        QFETCH(int, tab);
        QFETCH(int, current);
        QFETCH(int, pane);
        QCOMPARE(paneForTab(tab, current), pane);
    }

    void paneLabels_data() {
        QTest::addColumn<int>("pane");
        QTest::addColumn<int>("positions");
        QTest::addColumn<QString>("label");
        QTest::newRow("none open") << 0 << 0 << QStringLiteral("Positions");
        QTest::newRow("one open") << 0 << 1 << QStringLiteral("Positions · 1");
        QTest::newRow("twelve open") << 0 << 12 << QStringLiteral("Positions · 12");
        // The count of 5 belongs to pane 0 alone; other labels ignore it, and a count of 0 is left
        // out rather than written.
        QTest::newRow("orders") << 1 << 5 << QStringLiteral("Orders");
        QTest::newRow("history") << 2 << 5 << QStringLiteral("History");
        QTest::newRow("account") << 3 << 5 << QStringLiteral("Account");
    }
    void paneLabels() {
        QFETCH(int, pane);
        QFETCH(int, positions);
        QFETCH(QString, label);
        QCOMPARE(paneTabLabel(pane, positions), label);
    }

    void firstPaneTabCountsOpenPositions_data() {
        QTest::addColumn<int>("positions");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << 0 << QStringLiteral("Positions");
        QTest::newRow("one") << 1 << QStringLiteral("Positions · 1");
    }
    void firstPaneTabCountsOpenPositions() {
        QFETCH(int, positions);
        QFETCH(QString, label);
        QVERIFY(signIn(false, positions));
        DesktopTerminal& t = open();
        // Without this wait, the row with none open could pass on a label written before the
        // positions had been counted at all.
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(positionsProvider).hasValue(); }));
        QTRY_COMPARE(paneTab(t, 0)->text(), label);
    }

    void thePaneFollowsTheTab_data() {
        QTest::addColumn<int>("chosen");  // pane chosen by hand first, -1 for none
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("pane");
        QTest::newRow("2: Orders") << -1 << 2 << 1;
        QTest::newRow("3: History") << -1 << 3 << 2;
        QTest::newRow("4: Account") << -1 << 4 << 3;
        QTest::newRow("1 leaves History") << 2 << 1 << 2;
        QTest::newRow("0 leaves Account") << 3 << 0 << 3;
        QTest::newRow("2 replaces Account") << 3 << 2 << 1;
    }
    void thePaneFollowsTheTab() {
        QFETCH(int, chosen);
        QFETCH(int, tab);
        QFETCH(int, pane);
        QVERIFY(signIn());
        DesktopTerminal& t = open();
        QCOMPARE(t.pane(), 0);
        if (chosen >= 0) {
            QTest::mouseClick(paneTab(t, chosen), Qt::LeftButton);
            QCOMPARE(t.pane(), chosen);
        }
        f.scope->notifier(tabProvider).set(tab);
        // The terminal hears of the tab through the provider, so this waits. The number, the stack
        // and the checked button are three records of one choice and must agree.
        QTRY_COMPARE(t.pane(), pane);
        QCOMPARE(t.paneStack()->currentIndex(), pane);
        QVERIFY(paneTab(t, pane)->isChecked());
    }

    void theFirstBuildFollowsTheTab() {
        QVERIFY(signIn());
        // Set before the terminal exists, so it has to read the tab's value when built and not
        // just listen for changes.
        f.scope->notifier(tabProvider).set(4);
        DesktopTerminal& t = open();
        QCOMPARE(t.pane(), 3);
    }

    void choosingPanesSetsTheTab() {
        QVERIFY(signIn());
        DesktopTerminal& t = open();
        QTest::mouseClick(paneTab(t, 2), Qt::LeftButton);
        QCOMPARE(f.scope->read(tabProvider), 3);
        QCOMPARE(t.pane(), 2);
        // Pane 0 has no tab of its own, so the tab stays at 3. Events are run before checking,
        // since a terminal that applied tab 3 again would jump back to pane 2.
        QTest::mouseClick(paneTab(t, 0), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(t.pane(), 0);
        QCOMPARE(t.paneStack()->currentIndex(), 0);
        QCOMPARE(f.scope->read(tabProvider), 3);
    }

    void theRightPaneScreensStayAlive() {
        QVERIFY(signIn());
        DesktopTerminal& t = open();
        QList<QWidget*> screens;
        for (int i = 0; i < 4; ++i) screens << t.paneStack()->widget(i);
        // Visits all four panes out of order. The same pointers afterwards mean no screen was
        // rebuilt, so what a screen holds, such as a scroll position, can survive a change of
        // pane.
        for (int i : {3, 1, 0, 2}) QTest::mouseClick(paneTab(t, i), Qt::LeftButton);
        for (int i = 0; i < 4; ++i) QCOMPARE(t.paneStack()->widget(i), screens[i]);
    }

    void dividers() {
        QVERIFY(signIn());
        DesktopTerminal& t = open();
        QCOMPARE(t.paneWidths(), (PaneWidths{360, 520}));
        QCOMPARE(t.leftPane()->width(), 360);
        QCOMPARE(t.rightPane()->width(), 520);
        QVERIFY(t.leftDivider()->cursor().shape() == Qt::SplitHCursor);
        QCOMPARE(t.leftDivider()->width(), 7);

        // The right pane grows to the left, so a negative distance widens it. The stop is its own
        // maximum of 760: the chart would still have 1480 - 360 - 760 - 14 = 346, more than its
        // 320.
        drag(t.rightDivider(), -2000);
        QCOMPARE(t.paneWidths().right, 760);
        QCOMPARE(t.rightPane()->width(), 760);
        drag(t.rightDivider(), 2000);
        QCOMPARE(t.paneWidths().right, 460);

        drag(t.leftDivider(), -100);
        QCOMPARE(t.paneWidths().left, 340);
        QCOMPARE(t.leftPane()->width(), 340);
        // Starts from the 340 where the last drag stopped, not from the 260 it asked for: 340 + 50
        // = 390.
        drag(t.leftDivider(), 50);
        QCOMPARE(t.paneWidths().left, 390);
        // The chart takes the rest, between the dividers.
        QCOMPARE(t.chartArea()->geometry().left(), t.leftDivider()->geometry().right() + 1);
        // QRect's right() is left + width - 1, hence the 1 added wherever edges must meet.
        QCOMPARE(t.chartArea()->geometry().right() + 1, t.rightDivider()->geometry().left());
        QCOMPARE(t.rightPane()->geometry().right() + 1, 1480);
    }

    void fitting_data() {
        QTest::addColumn<PaneWidths>("asked");
        QTest::addColumn<int>("window");
        QTest::addColumn<PaneWidths>("fitted");
        QTest::newRow("room for all") << PaneWidths{.left = 360, .right = 520} << 1480
                                      << PaneWidths{.left = 360, .right = 520};
        QTest::newRow("own bounds") << PaneWidths{.left = 100, .right = 2000} << 2400
                                    << PaneWidths{.left = 340, .right = 760};
        // The two dividers take 14 and the chart 320, which leaves 1480 - 334 = 1146 for panes
        // that ask for 1320. Both give way: 486 + 660 = 1146.
        QTest::newRow("chart kept at 320") << PaneWidths{.left = 560, .right = 760} << 1480
                                           << PaneWidths{.left = 486, .right = 660};
        // Even the minimums, 340 + 460 = 800, do not fit in 1100 - 334 = 766. The chart's minimum
        // comes before theirs, so the panes shrink below them in about the same ratio: 326 + 440 =
        // 766.
        QTest::newRow("the minimum window") << PaneWidths{.left = 360, .right = 520} << 1100
                                            << PaneWidths{.left = 326, .right = 440};
        QTest::newRow("far too narrow")
            << PaneWidths{.left = 360, .right = 520} << 300 << PaneWidths{.left = 0, .right = 0};
    }
    void fitting() {
        QFETCH(PaneWidths, asked);
        QFETCH(int, window);
        const PaneWidths fitted = fitPanes(asked, window);
        QTEST(fitted, "fitted");
        // 334 is the chart's 320 plus two dividers of 7. In a narrower window the chart cannot
        // have its minimum, so the check is left out.
        QVERIFY(window < 334 || window - fitted.left - fitted.right - 14 >= 320);
    }

    void dragBounds_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("leftDivider");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("width");
        QTest::newRow("left to its minimum") << 1480 << true << -100 << 340;
        QTest::newRow("left to its maximum") << 2400 << true << 1000 << 560;
        // 1400 - 14 - 320 leaves 1066, and the right pane holds 520 of it, so the left one stops
        // at 546, short of its maximum of 560.
        QTest::newRow("left stops before the chart") << 1400 << true << 1000 << 546;
        QTest::newRow("right to its maximum") << 1480 << false << -1000 << 760;
        QTest::newRow("right to its minimum") << 1480 << false << 1000 << 460;
        QTest::newRow("right stops before the chart") << 1300 << false << -1000 << 606;
    }
    void dragBounds() {
        QFETCH(int, window);
        QFETCH(bool, leftDivider);
        QFETCH(int, dx);
        QFETCH(int, width);
        const PaneWidths now = fitPanes({360, 520}, window);
        QCOMPARE(leftDivider ? dragLeft(now, window, dx) : dragRight(now, window, dx), width);
    }

    void theChartKeepsItsWidthInTheMinimumWindow() {
        QVERIFY(signIn());
        DesktopTerminal& t = open(1100, 700);
        QVERIFY(t.chartArea()->width() >= kMinChartWidth);
        drag(t.leftDivider(), 600);
        drag(t.rightDivider(), -600);
        QVERIFY(t.chartArea()->width() >= kMinChartWidth);
        QCOMPARE(t.leftPane()->width() + t.rightPane()->width() + t.chartArea()->width() + 14,
                 1100);

        // Wider again, and the panes may grow; narrower, and they give way to the chart.
        resizeTo(1480);
        // The left pane goes first and reaches its maximum of 560; the right one then gets what
        // remains, 1480 - 334 - 560 = 586.
        drag(t.leftDivider(), 600);
        drag(t.rightDivider(), -600);
        QCOMPARE(t.leftPane()->width(), 560);
        QCOMPARE(t.rightPane()->width(), 586);
        QCOMPARE(t.chartArea()->width(), 320);
        resizeTo(1100);
        QCOMPARE(t.chartArea()->width(), 320);
        // Back at 560 and 586 without a drag: fitting to 1100 changed what is shown and not what
        // was asked for, or the panes would stay narrow after the window widens.
        resizeTo(1480);
        QCOMPARE(t.leftPane()->width(), 560);
        QCOMPARE(t.rightPane()->width(), 586);
    }

    void statusTexts_data() {
        QTest::addColumn<std::optional<qint64>>("age");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("dot");
        const QColor green = QColor::fromRgba(0xFF4FCF84);
        const QColor amber = QColor::fromRgba(0xFFE5A93D);
        QTest::newRow("999 ms") << std::optional<qint64>(999) << QStringLiteral("Feed 999 ms")
                                << green;
        // The colour goes by the age itself and the text by the rounded one. 2999 rounds to 3.0 s
        // but is still under the limit of 3000, so two equal texts can carry different dots.
        QTest::newRow("2999 ms") << std::optional<qint64>(2999) << QStringLiteral("Feed 3.0 s")
                                 << green;
        QTest::newRow("3000 ms") << std::optional<qint64>(3000) << QStringLiteral("Feed 3.0 s")
                                 << amber;
        QTest::newRow("1050 ms, half up")
            << std::optional<qint64>(1050) << QStringLiteral("Feed 1.1 s") << green;
        QTest::newRow("no status") << std::optional<qint64>() << QStringLiteral("Feed —") << amber;
    }
    void statusTexts() {
        QFETCH(std::optional<qint64>, age);
        QFETCH(QString, text);
        QFETCH(QColor, dot);
        QCOMPARE(feedText(age), text);
        QCOMPARE(feedDotColor(age), dot);
    }

    void theStatusBarShowsTheFeedAndServer() {
        QVERIFY(signIn());
        DesktopTerminal& t = open();
        QTRY_COMPARE(t.statusFeedText(), QStringLiteral("Feed 420 ms"));
        QTRY_COMPARE(t.statusServer(), QStringLiteral("Orvane-Live"));
        QCOMPARE(t.statusBar()->height(), 26);
        QCOMPARE(t.statusBar()->geometry().bottom() + 1, 920);
    }

    void theStripNeedsTheFigures() {
        f.server->on("GET", kMe).json(500, Json{{"detail", "Figures down."}});
        QVERIFY(f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1"))));
        DesktopTerminal& t = open();
        // Waiting for the error makes the next check one about failed figures, not about figures
        // still on their way.
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(meProvider).hasError(); }));
        QVERIFY(!t.strip()->isVisible());
        QVERIFY(t.header()->isVisible());
        f.server->on("GET", kMe).json(200, meReply());
        f.scope->invalidate(meProvider);
        QVERIFY(figuresShown());
        QCOMPARE(t.header()->info().login, QStringLiteral("5012345"));
    }

    void keys_data() {
        QTest::addColumn<QList<int>>("keys");  // key and modifiers, combined
        QTest::addColumn<bool>("full");
        using K = QList<int>;
        const int f11 = Qt::Key_F11;
        const int esc = Qt::Key_Escape;
        // Key and modifiers are packed into one int so that a column can hold a list of them; the
        // test takes them apart again with fromCombined.
        const int ctrlShiftF = (Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_F).toCombined();
        const int metaShiftF = (Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_F).toCombined();
        QTest::newRow("F11") << K{f11} << true;
        QTest::newRow("F11 twice") << K{f11, f11} << false;
        QTest::newRow("Esc in the normal layout") << K{esc} << false;
        QTest::newRow("F11 then Esc") << K{f11, esc} << false;
        QTest::newRow("Ctrl+Shift+F") << K{ctrlShiftF} << true;
        QTest::newRow("Meta+Shift+F") << K{metaShiftF} << true;
        // The modifiers have to match exactly: an extra Alt here, or Shift with F11 or Esc below,
        // makes it a different key that the terminal does not act on.
        QTest::newRow("Ctrl+Alt+Shift+F") << K{ctrlShiftF | int(Qt::AltModifier)} << false;
        QTest::newRow("Meta+Alt+Shift+F") << K{metaShiftF | int(Qt::AltModifier)} << false;
        QTest::newRow("Ctrl+F") << K{(Qt::ControlModifier | Qt::Key_F).toCombined()} << false;
        QTest::newRow("Shift+F11") << K{(Qt::ShiftModifier | Qt::Key_F11).toCombined()} << false;
        QTest::newRow("Ctrl+Shift+F, Esc") << K{ctrlShiftF, esc} << false;
        QTest::newRow("Shift+Esc stays")
            << K{f11, (Qt::ShiftModifier | Qt::Key_Escape).toCombined()} << true;
    }
    void keys() {
        QFETCH(QList<int>, keys);
        QFETCH(bool, full);
        QVERIFY(signIn());
        DesktopTerminal& t = open();
        QTRY_VERIFY(t.hasFocus());
        for (int combined : keys) {
            const QKeyCombination k = QKeyCombination::fromCombined(combined);
            pressKey(&t, k.key(), k.keyboardModifiers());
        }
        QCOMPARE(t.isFullScreenChart(), full);
    }

    void keysWorkWhereverTheFocusIs() {
        QVERIFY(signIn());
        DesktopTerminal& t = open();
        auto* field = new EscCounter(t.leftPane());
        field->show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        pressKey(field, Qt::Key_F11, Qt::NoModifier);
        QVERIFY(t.isFullScreenChart());
        // The left pane is hidden in full screen, and the field with it, but sendEvent still
        // addresses the field. The terminal has to catch the key before it gets there.
        pressKey(field, Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(!t.isFullScreenChart());
        QCOMPARE(field->escapes, 0);  // taken by the terminal
        pressKey(field, Qt::Key_Escape, Qt::NoModifier);
        QCOMPARE(field->escapes, 1);  // passed on: not full screen
    }

    void aHeldKeyRepeats() {
        QVERIFY(signIn());
        DesktopTerminal& t = open();
        pressKey(&t, Qt::Key_F11, Qt::NoModifier);
        // Each repeat counts as a press of its own, so the layout goes on, off and on again while
        // the key is held.
        pressKey(&t, Qt::Key_F11, Qt::NoModifier, true);
        QVERIFY(!t.isFullScreenChart());
        pressKey(&t, Qt::Key_F11, Qt::NoModifier, true);
        QVERIFY(t.isFullScreenChart());
    }

    void anOpenSheetKeepsTheKeys() {
        QVERIFY(signIn());
        DesktopTerminal& t = open();
        const SheetBuilder<bool> builder = [](const SheetRef<bool>&) { return new QWidget; };
        showOvSheet<bool>(&t, builder);
        QCOMPARE(OvSheet::openSheets(m_window.get()).size(), 1);
        pressKey(&t, Qt::Key_F11, Qt::NoModifier);
        QVERIFY(!t.isFullScreenChart());
        OvSheet::openSheets(m_window.get()).first()->dismiss();
        // The sheet need not be gone when dismiss returns, so the next F11 waits until no sheet is
        // left to hold the keys.
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        pressKey(&t, Qt::Key_F11, Qt::NoModifier);
        QVERIFY(t.isFullScreenChart());
    }

    void theFullScreenLayout_data() {
        QTest::addColumn<bool>("demo");
        QTest::newRow("live") << false;
        QTest::newRow("demo") << true;
    }
    void theFullScreenLayout() {
        QFETCH(bool, demo);
        QVERIFY(signIn(demo));
        DesktopTerminal& t = open();
        QVERIFY(figuresShown());
        QCOMPARE(t.demoBand()->isVisible(), demo);
        auto* button = t.fullScreenButton();
        QCOMPARE(button->toolTip(), QStringLiteral("Chart full screen (F11)"));
        QCOMPARE(button->size(), QSize(30, 30));
        // The button is 30 wide with 10 to spare on the right, hence 40 from the edge. It is
        // placed against the chart area, so it has to move when that area grows to 1480 in full
        // screen.
        QCOMPARE(button->geometry().topLeft(), QPoint(t.chartArea()->width() - 40, 8));

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(t.isFullScreenChart());
        QCOMPARE(button->toolTip(), QStringLiteral("Exit full screen (Esc)"));
        for (QWidget* w :
             {static_cast<QWidget*>(t.header()), static_cast<QWidget*>(t.strip()), t.leftPane(),
              t.leftDivider(), t.rightDivider(), t.rightPane(), t.statusBar()})
            QVERIFY(!w->isVisible());
        QCOMPARE(t.demoBand()->isVisible(), demo);
        // The demo band stays in full screen while the other bars go; the chart starts under its
        // 30 pixels and loses them in height.
        const int top = demo ? 30 : 0;
        QCOMPARE(t.chartArea()->mapTo(&t, QPoint(0, 0)), QPoint(0, top));
        QCOMPARE(t.chartArea()->size(), QSize(1480, 920 - top));
        QCOMPARE(button->geometry().topLeft(), QPoint(1480 - 40, 8));

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!t.isFullScreenChart());
        QVERIFY(t.header()->isVisible());
        QVERIFY(t.strip()->isVisible());
        QVERIFY(t.statusBar()->isVisible());
        QCOMPARE(t.leftPane()->width(), 360);
    }

    // Esc in full screen first ends drawing mode or abandons a drag, as it does outside full
    // screen; the next Esc leaves full screen.
    void escInFullScreenCancelsFirst_data() {
        QTest::addColumn<bool>("drawing");
        QTest::newRow("drawing mode") << true;
        QTest::newRow("a drag of a drawing") << false;
    }
    void escInFullScreenCancelsFirst() {
        QFETCH(bool, drawing);
        // Rounded down to a quarter of an hour, 900 seconds, so that the candles begin on M15
        // borders and the last one is the candle now running.
        const qint64 end = f.now.toSecsSinceEpoch() / 900 * 900;
        Json rows = Json::array();
        for (int i = 0; i < 200; ++i) {
            const double o = 1.1 + 0.001 * std::sin(i / 7.0);
            rows.push_back(Json::array(
                {end - qint64(199 - i) * 900, o, o + 0.0006, o - 0.0005, o + 0.0002, 10}));
        }
        // The line lies at 1.1005, within the prices the sine wave covers, so there is a place on
        // the chart to grab it. Its point takes milliseconds, while the candles are sent in
        // seconds.
        const Drawing line(QStringLiteral("d1"), DrawTool::horizontal,
                           {DPoint::fromMs((end - 20 * 900) * 1000, 1.1005)});
        serveEurusd(rows);
        // Kept in a variable, because t becomes the terminal further down and hides the fixture's
        // t.
        const QString prefs = t(QStringLiteral("/preferences"));
        f.server->on("GET", prefs)
            .json(200,
                  Json{{"mobile",
                        Json{{"last_symbol", "EURUSD"},
                             {"timeframe", "M15"},
                             {"chart", Json{{"default_seeded", true},
                                            {"drawings",
                                             Json{{"EURUSD", Json::array({line.toJson()})}}}}}}}});
        f.server->on("PATCH", prefs).json(200, Json::object());
        QVERIFY(signIn());
        DesktopTerminal& t = open();
        ChartTab* chart = findWidget<ChartTab>(&t);
        QVERIFY(chart);
        // The pixel of a price can be worked out only once the chart has its geometry, and the
        // stored line must be there before it can be pressed.
        QTRY_VERIFY(chart->scene().bars == ChartScene::Bars::ready &&
                    chart->viewState().geom.valid && chart->scene().stored.size() == 1);
        QWidget* surface = reinterpret_cast<QWidget*>(chart->surface());
        const QPoint onLine(300, int(std::lround(chart->viewState().geom.yOf(1.1005))));
        const int patches = f.server->count("PATCH", prefs);
        if (drawing) {
            chart->armTool(DrawTool::trendline);
            click(surface, QPoint(300, 200));  // the first anchor
            QCOMPARE(chart->drawingState().draftPoints.size(), std::size_t(1));
        } else {
            // Pressed on the line and moved 40 pixels down in steps, but not released: the button
            // is still held when the keys come.
            QTest::mousePress(windowOf(surface), Qt::LeftButton, {}, windowPoint(surface, onLine));
            for (int dy = 10; dy <= 40; dy += 10)
                QTest::mouseMove(windowOf(surface), windowPoint(surface, onLine + QPoint(0, dy)));
            QCOMPARE(chart->gestureState().mode, ChartMode::body);
        }
        QVERIFY(surface->hasFocus());
        windowKey(surface, Qt::Key_F11);
        QVERIFY(t.isFullScreenChart());
        // One Esc clears the tool, the draft, the gesture and its edited drawing, and leaves full
        // screen on. The next finds nothing to cancel and ends full screen.
        windowKey(surface, Qt::Key_Escape);
        QVERIFY(t.isFullScreenChart());
        QVERIFY(!chart->drawingState().tool);
        QVERIFY(chart->drawingState().draftPoints.empty());
        QCOMPARE(chart->gestureState().mode, ChartMode::none);
        QVERIFY(!chart->gestureState().edited);
        windowKey(surface, Qt::Key_Escape);
        QVERIFY(!t.isFullScreenChart());
        if (!drawing) {
            // The button is let go only now, after the cancel. This late release must not bring
            // the edit back: the price is still 1.1005 and nothing was saved.
            QTest::mouseRelease(windowOf(surface), Qt::LeftButton, {},
                                windowPoint(surface, onLine + QPoint(0, 40)));
            QCOMPARE(chart->scene().stored.front().pts().front().price(), 1.1005);
            QCOMPARE(f.server->count("PATCH", prefs), patches);
        }
    }

    // A tool picked from the pencil ends at Esc wherever the focus is, in full screen before
    // full screen itself.
    void escEndsAPickedToolWhereverTheFocusIs_data() {
        QTest::addColumn<bool>("full");
        QTest::newRow("chart pane") << false;
        QTest::newRow("full screen") << true;
    }
    void escEndsAPickedToolWhereverTheFocusIs() {
        QFETCH(bool, full);
        const qint64 end = f.now.toSecsSinceEpoch() / 900 * 900;
        Json rows = Json::array();
        for (int i = 0; i < 100; ++i)
            rows.push_back(
                Json::array({end - qint64(99 - i) * 900, 1.1, 1.1006, 1.0995, 1.1002, 10}));
        serveEurusd(rows);
        QVERIFY(signIn());
        DesktopTerminal& t = open();
        ChartTab* chart = findWidget<ChartTab>(&t);
        QVERIFY(chart);
        QTRY_VERIFY(chart->scene().bars == ChartScene::Bars::ready);
        if (full) windowKey(&t, Qt::Key_F11);
        QCOMPARE(t.isFullScreenChart(), full);

        click(chart->topBar()->drawButton());
        QWidget* tools = nullptr;
        QTRY_VERIFY((tools = findWidget<DrawSheet>(t.window())));
        QVERIFY(waitForSheet(t.window()));
        click(static_cast<DrawSheet*>(tools)->tile(DrawTool::trendline));
        QTRY_VERIFY(OvSheet::openSheets(t.window()).isEmpty());
        QCOMPARE(chart->drawingState().tool, std::optional(DrawTool::trendline));
        // With the focus elsewhere the chart's surface does not get the key first, so the Esc
        // below has to find the armed tool by way of the terminal.
        QVERIFY(!chart->surface()->hasFocus());
        shot(t.window(), full ? QStringLiteral("esc-armed-full") : QStringLiteral("esc-armed"));
        windowKey(&t, Qt::Key_Escape);
        QVERIFY(!chart->drawingState().tool);
        QCOMPARE(t.isFullScreenChart(), full);
        shot(t.window(), full ? QStringLiteral("esc-ended-full") : QStringLiteral("esc-ended"));

        // With the focus in a field of the watchlist, once the chart is shown there.
        if (full) windowKey(&t, Qt::Key_Escape);
        QVERIFY(!t.isFullScreenChart());
        // Added after full screen has ended, since the left pane is hidden there and a hidden
        // field cannot take the focus.
        auto* field = new EscCounter(t.leftPane());
        field->show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        chart->armTool(DrawTool::ray);
        windowKey(field, Qt::Key_Escape);
        QVERIFY(!chart->drawingState().tool);
        QCOMPARE(field->escapes, 0);
        windowKey(field, Qt::Key_Escape);
        QCOMPARE(field->escapes, 1);  // nothing armed: the field's own
    }

    void soundSwitchesFollowThePreferences_data() {
        QTest::addColumn<bool>("sounds");
        QTest::addColumn<QString>("silent");  // the JSON of "sounds_silent", empty for none
        QTest::addColumn<bool>("playInSilentMode");
        QTest::newRow("on, silent true") << true << QStringLiteral("true") << true;
        QTest::newRow("off, silent false") << false << QStringLiteral("false") << false;
        // Just the JSON value true turns it on; a text, a number or a missing key counts as off.
        QTest::newRow("a text is not true") << true << QStringLiteral("\"true\"") << false;
        QTest::newRow("a number is not true") << true << QStringLiteral("1") << false;
        QTest::newRow("none") << false << QString() << false;
    }
    void soundSwitchesFollowThePreferences() {
        QFETCH(bool, sounds);
        QFETCH(QString, silent);
        QFETCH(bool, playInSilentMode);
        QVERIFY(signIn());
        // Both switches are static and shared by the whole program. They are set to the opposite
        // of what is expected, so the test passes only if they are written again after this.
        Sounds::enabled = !sounds;
        Sounds::playInSilentMode = !playInSilentMode;
        open();
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(prefsProvider).hasValue(); }));
        auto& prefs = f.scope->notifier(prefsProvider);
        Json chart = Json::object();
        if (!silent.isEmpty()) chart["sounds_silent"] = Json::parse(silent.toStdString());
        awaitTask(prefs.setChart(chart));
        awaitTask(prefs.setSounds(sounds));
        QTRY_COMPARE(Sounds::enabled, sounds);
        QTRY_COMPARE(Sounds::playInSilentMode, playInSilentMode);
    }
};

QTEST_MAIN(TestDesktopTerminal)
#include "tst_desktopterminal.moc"
