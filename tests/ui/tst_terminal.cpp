/*
 * Drives the terminal on a host window against a scripted service and checks its two forms: the
 * narrow one with header, tab screens and floating tab bar, and the wide desktop one. Each test
 * signs in first, then opens the terminal and acts on it through providers, clicks, scroll bars or
 * a new window size. The selected tab lives in tabProvider, and the header, the account strip and
 * the visible screen follow it. Figures arrive from the service later, so checks on them wait,
 * while checks on layout mostly follow directly after events have run.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

#include <memory>

#include "core/sounds.h"
#include "shellfixture.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/common/accountstrip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/sheetheader.h"
#include "ui/common/spinner.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/shell/demoband.h"
#include "ui/shell/ovtabbar.h"
#include "ui/shell/terminal.h"
#include "ui/shell/terminalheader.h"
#include "widgetfind.h"

using namespace ov;
using namespace ov::test;

namespace {

// Finds a button by its label among the visible ones only, so a button that exists but is hidden
// counts as missing. It returns null when there is none, which is why the tests check the result
// before clicking it.
OvTappable* action(QWidget* parent, const QString& label) {
    for (OvTappable* b : parent->findChildren<OvTappable*>())
        if (b->text() == label && b->isVisible()) return b;
    return nullptr;
}

// A scroll area placed in a screen, with a tall page; optionally another one inside it.
struct Scrollers {
    QScrollArea* outer = nullptr;
    QScrollArea* inner = nullptr;
};
// Puts a 300 high scroll area with a 2000 high page into the screen, and a smaller one with a 1500
// high page inside that, so both have plenty of room to scroll. The areas own their pages, and the
// screen owns the outer one. It needs show() because a child added to a visible parent stays
// hidden otherwise.
Scrollers addScrollers(QWidget* screen) {
    Scrollers s;
    s.outer = new QScrollArea(screen);
    s.outer->setGeometry(0, 0, 300, 300);
    auto* page = new QWidget;
    page->resize(280, 2000);
    s.inner = new QScrollArea(page);
    s.inner->setGeometry(0, 0, 260, 200);
    auto* innerPage = new QWidget;
    innerPage->resize(240, 1500);
    s.inner->setWidget(innerPage);
    s.outer->setWidget(page);
    s.outer->show();
    return s;
}

}  // namespace

class TestTerminal : public QObject, private TerminalFixture<Terminal> {
    Q_OBJECT
private:
    // The 3 returns in the tests below as the tab bar's badge and as the number of positions in
    // the strip.
    bool signIn(bool demo = false) { return signInWith(demo, 3); }
    // The default width of 420 is well under the 980 at which the wide form begins, so tests that
    // give no size get the narrow one.
    Terminal& open(int width = 420, int height = 860) {
        return openAt(QRect(100, 50, width, height), false);
    }
    // Changes the provider instead of clicking the bar, then runs events so the terminal has
    // followed by the time this returns. Without that, the direct visibility checks after it could
    // see the old tab.
    void setTab(int tab) {
        f.scope->notifier(tabProvider).set(tab);
        QCoreApplication::processEvents();
    }

private slots:
    // Qt Test runs init() and cleanup() around every test function and every data row, so each
    // starts with a fresh fixture and its own sign-in.
    void init() { start(); }
    void cleanup() { stop(); }

    void theNarrowForm() {
        QVERIFY(signIn());
        Terminal& t = open();
        QVERIFY(!t.desktop());
        QVERIFY(t.header() && t.header()->isVisible());
        QCOMPARE(t.header()->height(), 60);
        QTRY_COMPARE(t.header()->info().login, QStringLiteral("5012345"));
        QVERIFY(!t.demoBand()->isVisible());
        // The first tab is showing, so neither the strip nor its placeholder may appear, whether
        // the figures have arrived or not.
        QVERIFY(!t.accountStrip()->isVisible() && !t.stripPending()->isVisible());
        QCOMPARE(t.content()->count(), 5);
        // 58 free under the content, the bar centred over it, 8 above the bottom.
        QCOMPARE(t.content()->mapTo(&t, QPoint(0, t.content()->height())).y(),
                 860 - Terminal::kTabBarRoom);
        const QRect bar = t.tabBar()->geometry();
        QCOMPARE(bar.size(), t.tabBar()->sizeHint());
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height.
        // Adding 1 gives the edge, which must be at 852 in a window 860 high.
        QCOMPARE(bar.bottom() + 1, 860 - 8);
        QCOMPARE(bar.left(), (420 - bar.width()) / 2);
    }

    void theTabBarSetsTheTab() {
        QVERIFY(signIn());
        Terminal& t = open();
        QTRY_COMPARE(t.tabBar()->badge(), 3);
        // The signal is emitted by hand, so the test doesn't depend on where the bar paints its
        // tabs. The provider must hold the new tab at once; the content may follow a little later.
        emit t.tabBar()->tapped(3);
        QCOMPARE(f.scope->read(tabProvider), 3);
        QTRY_COMPARE(t.content()->currentIndex(), 3);
        QCOMPARE(t.tabBar()->index(), 3);
        QCOMPARE(t.tabBar()->badge(), 3);  // on every tab
    }

    void theHeaderOpensTheSheets() {
        QVERIFY(signIn());
        Terminal& t = open();
        QTest::mouseClick(t.header()->accountButton(), Qt::LeftButton);
        QTRY_COMPARE(OvSheet::openSheets(m_window.get()).size(), 1);
        OvSheet::openSheets(m_window.get()).first()->dismiss();
        // The first sheet has to be gone before the bell is clicked, since the count of 1 below
        // would otherwise not prove that a new sheet opened. Dismissing may take a while, hence
        // the wait.
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        QTest::mouseClick(t.header()->bell(), Qt::LeftButton);
        QTRY_COMPARE(OvSheet::openSheets(m_window.get()).size(), 1);
        QCOMPARE(OvSheet::openSheets(m_window.get()).first()->content()->objectName(),
                 QStringLiteral("AlertsSheet"));
    }

    void theChartTab_data() {
        QTest::addColumn<bool>("demo");
        QTest::newRow("live") << false;
        QTest::newRow("demo") << true;
    }
    // The chart tab hides the header to gain room, but the demo band stays for a demo account. The
    // demo flag comes with the account's figures, so it is waited for before the band is checked.
    void theChartTab() {
        QFETCH(bool, demo);
        QVERIFY(signIn(demo));
        Terminal& t = open();
        QTRY_COMPARE(t.header()->info().demo, demo);
        QCOMPARE(t.demoBand()->isVisible(), demo);
        setTab(1);
        QVERIFY(!t.header()->isVisible());
        QCOMPARE(t.demoBand()->isVisible(), demo);
        QCOMPARE(t.content()->currentIndex(), 1);
        // With the header gone, the band moves up to the terminal's top left corner.
        if (demo) QCOMPARE(t.demoBand()->mapTo(&t, QPoint(0, 0)), QPoint(0, 0));
        setTab(0);
        QVERIFY(t.header()->isVisible());
    }

    // Follows the placeholder that stands in for the strip on the positions tab: a spinner while
    // loading, then the failure with its two actions, then the strip itself. The same placeholder
    // widget serves throughout, so the pointer is fetched once.
    void thePendingStrip() {
        // Scripted before signing in, so the first request for the figures already fails. The
        // delay leaves time to see the spinner before the failure arrives.
        f.server->on("GET", kMe)
            .json(500, Json{{"detail", "Account figures are not available."}})
            .delay(300);
        f.server->on("GET", kPositions).json(200, Json{{"positions", Json::array()}});
        QVERIFY(signInOnly());
        // Selected before the terminal is opened, so the placeholder must be right from the first
        // showing and not only after a change of tab.
        setTab(2);
        Terminal& t = open();
        QWidget* pending = t.stripPending();
        QVERIFY(pending->isVisible());
        QVERIFY(!t.accountStrip()->isVisible());
        QCOMPARE(pending->height(), 108);
        QVERIFY(findWidget<Spinner>(pending));
        QVERIFY(!action(pending, QStringLiteral("Retry")));

        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(meProvider).hasError(); }, 10000));
        // The provider has its error now, but the widgets may not have followed yet. Running
        // events lets them catch up before they are checked directly.
        QCoreApplication::processEvents();
        const QString failure = errorText(f.scope->read(meProvider).error());
        QCOMPARE(failure, QStringLiteral("Account figures are not available."));
        QVERIFY(!findWidget<Spinner>(pending));
        auto* message = findWidget<OvLabel>(pending);
        QVERIFY(message);
        QCOMPARE(message->text(), failure);
        QVERIFY(action(pending, QStringLiteral("Retry")));
        QVERIFY(action(pending, QStringLiteral("Details")));

        // Details: the whole text, selectable, under "Response details".
        QTest::mouseClick(action(pending, QStringLiteral("Details")), Qt::LeftButton);
        QCOMPARE(OvSheet::openSheets(m_window.get()).size(), 1);
        OvSheet* sheet = OvSheet::openSheets(m_window.get()).first();
        auto* header = findWidget<SheetHeader>(sheet->content());
        QVERIFY(header);
        QCOMPARE(header->title(), QStringLiteral("Response details"));
        auto* text = sheet->content()->findChild<QTextEdit*>();
        QVERIFY(text);
        QCOMPARE(text->toPlainText(), failure);
        QVERIFY(text->isReadOnly());
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        sheet->dismiss();
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());

        // Retry fetches at once; the failure stays until the figures arrive.
        f.server->on("GET", kMe).json(200, meReply()).delay(300);
        // Counted before the click, so that a higher number afterwards means a new request. The
        // good reply is held back for 300 ms, which gives the checks below time to see the old
        // failure still standing.
        const int before = f.server->count("GET", kMe);
        QTest::mouseClick(action(pending, QStringLiteral("Retry")), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return f.server->count("GET", kMe) > before; }, 5000));
        QVERIFY(pending->isVisible());
        QCOMPARE(findWidget<OvLabel>(pending)->text(), failure);
        QTRY_VERIFY_WITH_TIMEOUT(t.accountStrip()->isVisible(), 10000);
        QVERIFY(!pending->isVisible());
        QCOMPARE(t.accountStrip()->data().balance.minor(), 1250000);
        // The positions were scripted as an empty list, so the strip shows 0 and does not wait for
        // more.
        QCOMPARE(t.accountStrip()->data().positions, 0);
    }

    void theStripOnlyOnPositions() {
        QVERIFY(signIn());
        Terminal& t = open();
        // Waits for both the account's figures and the positions, so the strip being hidden below
        // is due to the tab and not to missing data.
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(meProvider).hasValue(); }));
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(positionsProvider).hasValue(); }));
        QVERIFY(!t.accountStrip()->isVisible());
        setTab(2);
        QVERIFY(t.accountStrip()->isVisible());
        QCOMPARE(t.accountStrip()->data().positions, 3);
        QCOMPARE(t.accountStrip()->data().lots, 1.6);
        // The strip begins at 68, which is the header's 60 plus a gap of 8.
        QCOMPARE(t.accountStrip()->mapTo(&t, QPoint(0, 0)).y(), 60 + 8);
        setTab(3);
        QVERIFY(!t.accountStrip()->isVisible());
    }

    // Compares pointers to show that changing tabs neither rebuilds nor reorders the screens, so
    // what a screen holds, such as its scroll position, can survive. The order visits each tab
    // once and comes back to the first.
    void theTabScreensStayAlive() {
        QVERIFY(signIn());
        Terminal& t = open();
        QList<QWidget*> screens;
        for (int i = 0; i < 5; ++i) screens << t.content()->widget(i);
        for (int tab : {3, 0, 1, 4, 2, 0}) {
            setTab(tab);
            QCOMPARE(t.content()->currentWidget(), screens[tab]);
        }
        for (int i = 0; i < 5; ++i) QCOMPARE(t.content()->widget(i), screens[i]);
    }

    void scrollingMakesTheBarCompact() {
        QVERIFY(signIn());
        Terminal& t = open();
        const Scrollers s = addScrollers(t.content()->widget(0));
        QCoreApplication::processEvents();
        QVERIFY(!t.isCompact());
        // Moving the scroll bar's value counts as scrolling. The bar must turn compact within this
        // call, so no wait follows.
        s.outer->verticalScrollBar()->setValue(100);
        QVERIFY(t.isCompact());
        QVERIFY(t.tabBar()->isCompact());
        s.outer->verticalScrollBar()->setValue(160);  // a later update keeps it compact
        QVERIFY(t.isCompact());
        // Nothing scrolls any more, and the bar must return to full size without help. The 5
        // seconds are only an upper limit for the wait.
        QVERIFY(QTest::qWaitFor([&] { return !t.isCompact(); }, 5000));
        QVERIFY(!t.tabBar()->isCompact());
    }

    // Only the outer scroller of a screen counts; a list inside its page must leave the bar alone.
    // Events are run before the check, so a reaction that comes late would be noticed too.
    void aNestedScrollerDoesNot() {
        QVERIFY(signIn());
        Terminal& t = open();
        const Scrollers s = addScrollers(t.content()->widget(0));
        QCoreApplication::processEvents();
        s.inner->verticalScrollBar()->setValue(200);
        QCoreApplication::processEvents();
        QVERIFY(!t.isCompact());
        QVERIFY(!t.tabBar()->isCompact());
    }

    // The scroller did not exist when the terminal was built, and it sits on another tab than the
    // first. A single search for scrollers at construction would miss it.
    void aScrollerAddedLaterCounts() {
        QVERIFY(signIn());
        Terminal& t = open();
        setTab(3);
        const Scrollers s = addScrollers(t.content()->widget(3));
        QCoreApplication::processEvents();
        s.outer->verticalScrollBar()->setValue(50);
        QVERIFY(t.isCompact());
    }

    // Covers two cases at once with the chart tab selected: its own scroller is ignored although
    // it is visible, and the one on the first tab is ignored because its screen is hidden.
    void hiddenScreensAndTheChartNever() {
        QVERIFY(signIn());
        Terminal& t = open();
        const Scrollers markets = addScrollers(t.content()->widget(0));
        const Scrollers chart = addScrollers(t.content()->widget(1));
        QCoreApplication::processEvents();
        setTab(1);
        chart.outer->verticalScrollBar()->setValue(100);
        markets.outer->verticalScrollBar()->setValue(100);
        QCoreApplication::processEvents();
        QVERIFY(!t.isCompact());
        QVERIFY(!t.tabBar()->isCompact());
    }

    void soundSwitchesFollowThePreferences() {
        QVERIFY(signIn());
        // Both switches are static and belong to no terminal. They are set to the opposite of the
        // defaults first, so seeing the defaults afterwards proves that the preferences were
        // applied.
        Sounds::enabled = false;
        Sounds::playInSilentMode = true;
        open();
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(prefsProvider).hasValue(); }));
        QTRY_VERIFY(Sounds::enabled);  // the defaults: on, not in silent mode
        QVERIFY(!Sounds::playInSilentMode);
        auto& prefs = f.scope->notifier(prefsProvider);
        awaitTask(prefs.setChart(Json{{"sounds_silent", true}}));
        QTRY_VERIFY(Sounds::playInSilentMode);
        awaitTask(prefs.setSounds(false));
        QTRY_VERIFY(!Sounds::enabled);
        // The two settings are independent: turning sounds off leaves the choice for silent mode
        // as it was.
        QVERIFY(Sounds::playInSilentMode);
    }

    void theWidthChoosesTheForm() {
        QVERIFY(signIn());
        Terminal& t = open(1000, 800);
        QVERIFY(t.desktop());
        QVERIFY(!t.content() && !t.header() && !t.tabBar());
        QCOMPARE(t.desktop()->geometry(), QRect(0, 0, 1000, 800));
        // A QPointer turns null when its object is deleted. It shows below that the wide form is
        // destroyed when the window narrows, not just hidden.
        QPointer<DesktopTerminal> wide = t.desktop();

        // One pixel under the limit: 979 is narrow, 980 is wide. Only one form exists at a time,
        // and the other form's accessors return null.
        resizeTo(979);
        QVERIFY(!wide);
        QVERIFY(!t.desktop());
        QVERIFY(t.content() && t.tabBar() && t.header());
        QCOMPARE(t.content()->count(), 5);

        resizeTo(980);
        QVERIFY(t.desktop());
        QVERIFY(!t.content());
        // A new wide terminal starts over.
        QCOMPARE(t.desktop()->pane(), 0);
        QVERIFY(!t.desktop()->isFullScreenChart());
    }

    // Changes the wide form in two ways, by a wider left pane and by the full screen chart, then
    // passes through the narrow form. Neither change may come back, because the wide form is built
    // anew.
    void aNewWideFormStartsOver() {
        QVERIFY(signIn());
        Terminal& t = open(1480, 900);
        QWidget* divider = t.desktop()->leftDivider();
        // The drag goes from x = 3 to x = 103, so the left pane grows by 100 from its default of
        // 360 to 460.
        QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(3, 100));
        QTest::mouseMove(divider, QPoint(103, 100));
        QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(103, 100));
        QCOMPARE(t.desktop()->paneWidths().left, 460);
        t.desktop()->choosePane(0);
        t.desktop()->toggleFull();
        // 900 is below 980, so this deletes the wide form together with its pane widths. Going
        // back to 1480 must bring the default widths of 360 and 520.
        resizeTo(900);
        resizeTo(1480);
        QVERIFY(!t.desktop()->isFullScreenChart());
        QCOMPARE(t.desktop()->paneWidths(), (PaneWidths{360, 520}));
    }
};

QTEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
