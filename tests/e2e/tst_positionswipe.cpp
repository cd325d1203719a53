// The positions tab's desktop gestures against the local trading service: a row's panes opened
// by a sideways drag and by a sideways two-finger scroll, closed by scrolling the list and by
// their actions, and the right-click menu with the actions sheet's entries.

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <memory>

#include "broker.h"
#include "e2eapp.h"
#include "gestures.h"
#include "market.h"
#include "service.h"
#include "shots.h"
#include "state/prefs.h"
#include "ui/common/ovsheet.h"
#include "ui/deals/dealsmodel.h"
#include "ui/deals/dealstab.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/trade/modifysheet.h"
#include "ui/trade/partialsheet.h"
#include "widgetfind.h"

using namespace ov;
using ov::test::shot;

namespace {

// Sends the event straight to the widget and returns once it is handled, so the tests can check
// the list right after a drag. "button" is the one that changed and "buttons" those held: a move
// has none and left, a release has left and none.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A press, a sideways move in steps and a release.
void drag(QWidget* w, QPoint from, int dx) {
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Multiplying before dividing makes the last step land exactly on dx: for -40 the offsets are
    // -5, -10 and so on to -40.
    for (int i = 1; i <= 8; ++i)
        mouse(w, QEvent::MouseMove, from + QPoint(dx * i / 8, 0), Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, from + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
}

// A two-finger sideways scroll on a trackpad, through the window.
void sidewaysScroll(QWidget* w, QPoint at, int dx) {
    // Six equal steps in whole pixels, so the total can fall short of dx by up to 5: for 400 it is
    // 6 × 66 = 396.
    test::trackpadScroll(w, at, QList<QPoint>(6, QPoint(dx / 6, 0)));
}

}  // namespace

// The tests share one window and run in the order written, so one that pins, scrolls or enters
// select mode has to undo it before it ends. Throughout, a swipeRow() of -1 means that no pane is
// open.
class TestPositionSwipe : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        // Keeps prices still, so the rows are not altered by market moves while a gesture is under
        // way.
        m_service->broker().setFeedPaused(true);
        m_window = std::make_unique<QMainWindow>();
        PlatformRegistry registry;
        QVERIFY(test::startSignedIn(*m_window, registry, *m_service, m_home));
        m_account = test::signedInAccount(*m_service);
        QVERIFY(m_account);
        qint64 id = 0;
        // Enough rows for the list to scroll.
        const char* symbols[] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCAD",
                                 "USDCHF", "NZDUSD", "EURGBP", "EURJPY", "GBPJPY"};
        for (const char* symbol : symbols)
            m_service->broker().marketOrder(*m_account, m_service->market().findSymbol(symbol)->id,
                                            ls::Side::Buy, 0.1, std::nullopt, std::nullopt, id);
        auto* desk = test::findWidget<DesktopTerminal>(m_window.get());
        QVERIFY(desk);
        desk->choosePane(1);
        QTRY_VERIFY((m_tab = test::findWidget<DealsTab>(m_window.get())));
        // One row for each of the ten symbols; the tests address rows by index, so they must all
        // have arrived.
        QTRY_COMPARE_WITH_TIMEOUT(m_tab->model()->rowCount(), 10, 10000);
    }

    // Runs after each test. A sheet is first no longer open and then deleted; waiting for both
    // keeps the next test from finding the previous one's sheet.
    void cleanup() {
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        QTRY_VERIFY(m_window->findChildren<OvSheet*>().isEmpty());
        QCoreApplication::processEvents();
    }

    void cleanupTestCase() {
        // The window goes first, while the service it talks to is still running.
        m_window.reset();
        m_service.reset();
    }

    void aDragLeftOpensTheTrailingPane() {
        DealsListView* list = m_tab->list();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // Starting 100 pixels right of the centre leaves room to move left by half the row: in a
        // row 400 wide the drag runs from about x = 300 to x = 100.
        drag(list->viewport(), row.center() + QPoint(100, 0), -row.width() / 2);
        QCOMPARE(list->swipeRow(), 0);
        // Offsets to the left are negative. The pane must rest at its full width, not where the
        // pointer stopped, and the check is not retried, so this has to be so as soon as the
        // button is released.
        QCOMPARE(list->swipeOffset(), -trailingWidth(QRectF(row)));
        // No tap came of it.
        QVERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        shot(m_window.get(), QStringLiteral("swipe-trailing"));
        const QRect modify = list->swipeActionRect(SwipeAction::modify);
        // Guards the click below: the centre of an empty rectangle would hit some other place in
        // the list.
        QVERIFY(!modify.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, modify.center());
        QTRY_VERIFY(test::findWidget<ModifySheet>(m_window.get()));
        // Running an action closes the pane.
        QCOMPARE(list->swipeRow(), -1);
        OvSheet::openSheets(m_window.get()).last()->dismiss();
        QTRY_VERIFY(!test::findWidget<ModifySheet>(m_window.get()));
    }

    void aShortDragSpringsBack() {
        DealsListView* list = m_tab->list();
        const QRect row = list->visualRect(list->model()->index(1, 0));
        // 40 pixels are too few to open a pane, so the row must return to offset 0 on release.
        drag(list->viewport(), row.center(), -40);
        QCOMPARE(list->swipeRow(), -1);
        QCOMPARE(list->swipeOffset(), 0.0);
    }

    void aSidewaysScrollOpensTheLeadingPaneAndPinRuns() {
        DealsListView* list = m_tab->list();
        const QRect row = list->visualRect(list->model()->index(2, 0));
        // Read before pinning, because pinning reorders the rows and index 2 would then be another
        // symbol.
        const QString symbol = m_tab->model()->row(2).position->symbol;
        sidewaysScroll(list->viewport(), row.center(), row.width() / 2);
        // Retried, unlike after a drag: a scroll has no button release to settle the pane at once.
        QTRY_COMPARE(list->swipeOffset(), leadingWidth(QRectF(row)));
        QCOMPARE(list->swipeRow(), 2);
        shot(m_window.get(), QStringLiteral("swipe-leading"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->swipeActionRect(SwipeAction::pin).center());
        QTRY_VERIFY(vo(appScope()->read(prefsProvider))->pinned().contains(symbol));
        // A pinned symbol moves to the top, here from row 2 to row 0.
        QTRY_COMPARE(m_tab->model()->row(0).position->symbol, symbol);
        QCOMPARE(list->swipeRow(), -1);
        // Unpinned again so that later tests find the usual order.
        appScope()->notifier(prefsProvider).togglePinned(symbol);
        QTRY_VERIFY(!vo(appScope()->read(prefsProvider))->pinned().contains(symbol));
    }

    void scrollingTheListClosesThePanes() {
        DealsListView* list = m_tab->list();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        drag(list->viewport(), row.center(), row.width() / 2);
        QVERIFY(list->swipeRow() >= 0);
        // Without room to scroll, setValue(40) would be cut back to 0, nothing would move, and the
        // check below would say nothing about scrolling.
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        list->verticalScrollBar()->setValue(40);
        QCOMPARE(list->swipeRow(), -1);
        // Back to the top, so that row 0 is in view for the tests that follow.
        list->verticalScrollBar()->setValue(0);
    }

    void aRightClickOffersTheRowsActions() {
        DealsListView* list = m_tab->list();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        QStringList offered;
        // Set up before the right click because the menu is expected to hold up sendEvent while it
        // is open; the timer then fires inside that wait and works the menu. This is also why the
        // lambda may use the local list by reference.
        QTimer::singleShot(300, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // With no menu open the list stays empty, and the checks below fail.
            if (!menu) return;
            shot(menu, QStringLiteral("row-menu"));
            // All the labels are collected before an entry is triggered, as triggering may change
            // the menu.
            for (QAction* a : menu->actions()) offered << a->text();
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("Partial close…")) a->trigger();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, row.center(),
                                list->viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(list->viewport(), &event);
        QVERIFY(offered.contains(QStringLiteral("Open chart")));
        QVERIFY(offered.contains(QStringLiteral("Move stop to break even")));
        QVERIFY(offered.contains(QStringLiteral("Select several positions…")));
        // Has to follow the contains() checks: they end the test when the list is empty, where
        // first() must not be called.
        QVERIFY(offered.first().startsWith(QStringLiteral("Close position  ")));
        QTRY_VERIFY(test::findWidget<PartialCloseSheet>(m_window.get()));
        // The right click did not start select mode.
        QVERIFY(!m_tab->selectMode());
        OvSheet::openSheets(m_window.get()).last()->dismiss();
        QTRY_VERIFY(!test::findWidget<PartialCloseSheet>(m_window.get()));
    }

    void inSelectModeRowsDoNotSwipe() {
        m_tab->runBulk(QStringLiteral("select"));
        QVERIFY(m_tab->selectMode());
        DealsListView* list = m_tab->list();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // The same distance that opens a pane outside select mode, so the result is due to the
        // mode and not to a short drag.
        drag(list->viewport(), row.center(), -row.width() / 2);
        QCOMPARE(list->swipeRow(), -1);
        // Leaves select mode through the button a user would press, so the tab is back to normal
        // for whatever runs next.
        for (auto* b : m_tab->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->accessibleName() == QStringLiteral("Cancel selection"))
                b->click();
        QTRY_VERIFY(!m_tab->selectMode());
    }

private:
    // Declared first and so destroyed last, after the window and the service that was started with
    // it.
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    ls::Account* m_account = nullptr;
    DealsTab* m_tab = nullptr;
};

QTEST_MAIN(TestPositionSwipe)
#include "tst_positionswipe.moc"
