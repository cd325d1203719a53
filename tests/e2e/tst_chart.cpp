// The chart screen against the local trading service: the first opening, a symbol chosen in
// the picker, a timeframe chosen in the menu, and what the service saw of it. With OV_SHOTS set
// to a folder, it also saves pictures of the screens it went through.

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>

#include "awaittask.h"
#include "broker.h"
#include "core/theme/ovtheme.h"
#include "e2eapp.h"
#include "gestures.h"
#include "main.h"
#include "platform/prefsstore.h"
#include "platform/registry.h"
#include "platform/securestore.h"
#include "service.h"
#include "shots.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/chart/chartcontrols.h"
#include "ui/chart/chartmenus.h"
#include "ui/chart/charttab.h"
#include "ui/common/ovsheet.h"
#include "ui/shell/appshell.h"
#include "widgetfind.h"

using namespace ov;
using ov::test::shot;

namespace {

// One test slot walks a signed-in window through a chain of stages, each starting from what the
// one before left: the opening symbol, another symbol from the picker, then H1. Each stage is
// checked on both sides, in the chart's scene and top bar and in the request lines and account
// preferences of the service, which runs in the same process. The helper here searches all the
// request lines for a piece of text, so a match tells that a request was made, not when or how
// often. Waiting checks keep the event loop turning until replies and uploads have come through.
bool receivedLike(const ls::LocalService& service, const std::string& text) {
    const auto& all = service.received();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

}  // namespace

class TestChartEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A check that fails in initTestCase makes Qt Test skip the test slots, so they can count
        // on a home folder and a service with a port.
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
    }

    void chartFollowsPickerAndTimeframe() {
        // Locals go in reverse order, so the window is destroyed before the registry it was
        // started with.
        PlatformRegistry registry;
        QMainWindow window;
        QVERIFY(test::startSignedIn(window, registry, *m_service, m_home));
        QTRY_VERIFY(window.isVisible());
        Scope* scope = appScope();
        QVERIFY(scope);

        // Signed in: the chart shows bars of the instrument it opened on.
        ChartTab* chart = nullptr;
        // The assignment sits inside the waiting check: the search is repeated until it finds a
        // tab, and chart then holds that result.
        QTRY_VERIFY_WITH_TIMEOUT((chart = test::findWidget<ChartTab>(&window)), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(chart->scene().bars == ChartScene::Bars::ready, 15000);
        QVERIFY(!chart->viewState().candles.isEmpty());
        // A copy, because the scene's quote changes with the picker while the later stages still
        // compare against the opening symbol.
        const Quote first = chart->scene().quote;
        QVERIFY2(fxOrMetal(first), qPrintable(first.symbol));
        // The slash before the id and the question mark after it make the match exact: id 7 finds
        // neither 17 nor 71.
        QVERIFY(receivedLike(
            *m_service, "GET /api/t/v1/candles/" + std::to_string(first.id) + "?timeframe=M15"));
        QCOMPARE(chart->topBar()->symbolText(), first.symbol);
        // The opening is recorded once the preferences are there: here and at the service.
        QTRY_COMPARE_WITH_TIMEOUT(
            scope->read(prefsProvider).value().lastSymbol().value_or(QString()), first.symbol,
            10000);
        const ls::Account* account = nullptr;
        // The key has the form server:login. Without a session it is an empty string, which splits
        // into one part, so the count check stops the test before parts[1] is read.
        const QString key = scope->read(sessionKeyProvider).value_or(QString());
        const QStringList parts = key.split(QLatin1Char(':'));
        QCOMPARE(parts.size(), 2);
        account = m_service->broker().account(parts[0].toStdString(), parts[1].toStdString());
        QVERIFY(account);
        // The upload comes some time after the local change, so the preferences are dumped anew at
        // each attempt. dump() without an indent writes no spaces, which is why the searched text
        // has none after the colon.
        QTRY_VERIFY_WITH_TIMEOUT(
            account->prefs.dump().find("\"default_seeded\":true") != std::string::npos, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            account->prefs.dump().find(first.symbol.toStdString()) != std::string::npos, 10000);
        shot(&window, QStringLiteral("chart-wide-dark"));

        // Another symbol from the picker, found by searching.
        const QList<Quote> quotes = chart->scene().quotes;
        // The iterator points into the local copy of the quotes, so it stays valid to the end of
        // the slot, whatever the scene does with its own list.
        auto other = std::find_if(quotes.begin(), quotes.end(), [&](const Quote& q) {
            return q.symbol != first.symbol && !q.description.isEmpty();
        });
        QVERIFY(other != quotes.end());
        QTest::mouseClick(chart->topBar()->instrumentPanel(), Qt::LeftButton);
        SymbolPicker* picker = nullptr;
        QTRY_VERIFY((picker = test::findWidget<SymbolPicker>(&window)));
        // Before anything is typed, the picker lists every quote of the scene.
        QCOMPARE(picker->rowCount(), int(quotes.size()));
        shot(&window, QStringLiteral("symbol-picker"));
        // Leading blanks and lower case, as in "  gbpusd" for GBPUSD, must not keep the search
        // from finding the symbol.
        QTest::keyClicks(picker->field(), QStringLiteral("  ") + other->symbol.toLower());
        QTRY_VERIFY(picker->rowCount() >= 1);
        for (int i = 0; i < picker->rowCount(); ++i)
            QVERIFY(picker->symbolAt(i).contains(other->symbol, Qt::CaseInsensitive) ||
                    picker->symbolAt(i) == other->symbol);
        // An item view takes its mouse input on the viewport. The first row is clicked, so the id
        // check after it also requires the searched symbol to be at the top.
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                          picker->rowRect(0).center());
        // The new id is awaited before the bars, since the ready state could still be that of the
        // symbol being left.
        QTRY_COMPARE(chart->scene().quote.id, other->id);
        QTRY_VERIFY_WITH_TIMEOUT(chart->scene().bars == ChartScene::Bars::ready, 15000);
        // Still M15: choosing a symbol leaves the timeframe as it was.
        QVERIFY(receivedLike(
            *m_service, "GET /api/t/v1/candles/" + std::to_string(other->id) + "?timeframe=M15"));
        QTRY_COMPARE_WITH_TIMEOUT(
            scope->read(prefsProvider).value().lastSymbol().value_or(QString()), other->symbol,
            10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            account->prefs.dump().find("\"last_symbol\":\"" + other->symbol.toStdString() + "\"") !=
                std::string::npos,
            10000);

        // Another timeframe from the menu.
        QTRY_VERIFY(OvSheet::openSheets(&window).isEmpty());
        QTest::mouseClick(chart->topBar()->timeframeButton(), Qt::LeftButton);
        TimeframeMenu* menu = nullptr;
        // The menu is a popup, so it is looked up through the application. The cast gives null for
        // no popup or one of another type, and the wait goes on.
        QTRY_VERIFY((menu = dynamic_cast<TimeframeMenu*>(QApplication::activePopupWidget())));
        if (const QString folder = test::shotsFolder(); !folder.isEmpty())
            menu->grab().save(folder + "/timeframe-menu.png");
        // The index serves as a menu row, so the menu must list its timeframes in the order of
        // chartTimeframes().
        const int h1 = int(chartTimeframes().indexOf(QStringLiteral("H1")));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->rowRect(h1).center());
        QTRY_COMPARE(chart->scene().timeframe, QStringLiteral("H1"));
        QTRY_VERIFY_WITH_TIMEOUT(chart->scene().bars == ChartScene::Bars::ready, 15000);
        // The id of the picked symbol together with H1 shows that the change of timeframe kept the
        // symbol.
        QVERIFY(receivedLike(
            *m_service, "GET /api/t/v1/candles/" + std::to_string(other->id) + "?timeframe=H1"));
        QTRY_VERIFY_WITH_TIMEOUT(
            account->prefs.dump().find("\"timeframe\":\"H1\"") != std::string::npos, 10000);
        QCOMPARE(chart->topBar()->symbolText(), other->symbol);
        shot(&window, QStringLiteral("chart-h1"));

        // The chart menu and the pictures of the rest, when asked for.
        if (!test::shotsFolder().isEmpty()) {
            // From here to the end of the block, the checks run only when a folder for pictures is
            // set.
            QTest::mouseClick(chart->topBar()->menuButton(), Qt::LeftButton);
            QTRY_VERIFY(test::findWidget<ChartMenuBody>(&window));
            shot(&window, QStringLiteral("chart-menu"));
            // The key goes to the widget with the focus, or to the window when nothing has it.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                            Qt::Key_Escape);
            QTRY_VERIFY(OvSheet::openSheets(&window).isEmpty());
            // A pan and a zoom.
            QWidget* surface = reinterpret_cast<QWidget*>(chart->surface());
            const QPoint from(surface->width() / 2, surface->height() / 2);
            QTest::mousePress(surface, Qt::LeftButton, {}, from);
            // Ten steps of 30 pixels right and 3 down; the last ends at (300, 30) from the start,
            // just where the button is released.
            for (int i = 1; i <= 10; ++i) QTest::mouseMove(surface, from + QPoint(i * 30, i * 3));
            QTest::mouseRelease(surface, Qt::LeftButton, {}, from + QPoint(300, 30));
            test::wheelTurn(surface, from, QPoint(0, 4), Qt::ControlModifier);
            QTRY_COMPARE(chart->gestureState().mode, ChartMode::none);  // the wheel gesture rests
            shot(&window, QStringLiteral("chart-pan-zoom"));
            setTheme(scope, QStringLiteral("light"));
            shot(&window, QStringLiteral("chart-wide-light"));
            setTheme(scope, QStringLiteral("dark"));
            // The narrow terminal's Chart tab.
            window.setMinimumSize(0, 0);
            // A resize cannot go below the minimum size, so that was lifted first.
            window.resize(900, 900);
            scope->notifier(tabProvider).set(1);
            ChartTab* narrow = nullptr;
            // The tab is looked up again at each attempt, because the narrow layout may have
            // another one than chart points to. The lookup comes first, so a null result is not
            // dereferenced.
            QTRY_VERIFY_WITH_TIMEOUT((narrow = test::findWidget<ChartTab>(&window)) &&
                                         narrow->scene().bars == ChartScene::Bars::ready,
                                     15000);
            shot(&window, QStringLiteral("chart-narrow"));
        }
    }

private:
    // Waits for the task to finish, so a picture taken next shows the new theme.
    static void setTheme(Scope* scope, const QString& id) {
        test::awaitTask(scope->notifier(prefsProvider).setTheme(id));
    }

    // Declared before the service, so the folder is removed only after the service that works in
    // it is gone.
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
};

QTEST_MAIN(TestChartEndToEnd)
#include "tst_chart.moc"
