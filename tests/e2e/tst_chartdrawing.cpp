// A trend line drawn with the mouse on the chart against the local trading service: the
// preference upload the service received for it, and the line on the chart again after a new
// sign-in to the same account on a fresh profile. Wheel and trackpad scrolls over a line move
// the view and upload nothing.

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "awaittask.h"
#include "e2eapp.h"
#include "gestures.h"
#include "service.h"
#include "shots.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/chart/chartcontrols.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/chart/drawsheet.h"
#include "ui/common/ovsheet.h"
#include "widgetfind.h"

using namespace ov;
using ov::test::shot;

namespace {

// Lines are drawn with simulated mouse and wheel input, then compared across the chart's scene,
// the local preferences and the upload bodies the service kept. Both test slots pass through the
// helper here, which waits up to 10 s for the chart tab and up to 15 s more for its content, and
// returns null when either wait runs out. The slots share one service, so its request list goes on
// growing from one to the next. Request lines and bodies are read as parallel lists: the same
// index means the same request.
ChartTab* readyChart(QMainWindow& window) {
    ChartTab* chart = nullptr;
    if (!QTest::qWaitFor([&] { return (chart = test::findWidget<ChartTab>(&window)); }, 10000))
        return nullptr;
    if (!QTest::qWaitFor(
            [&] {
                // All three are needed before a line is drawn: bars to draw on, a valid geometry
                // to turn pixels into chart points, and the loaded preferences that hold the
                // stored lines.
                return chart->scene().bars == ChartScene::Bars::ready &&
                       chart->viewState().geom.valid && chart->scene().prefsLoaded;
            },
            15000))
        return nullptr;
    return chart;
}

}  // namespace

class TestChartDrawingEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
    }

    void trendLineIsSyncedAndComesBack() {
        // These three outlive the inner block and carry the account, the symbol and the stored
        // list over to the second profile.
        Session session;
        QString symbol;
        Json stored;
        {
            // The block ends the first window and its registry before the second pair is made.
            PlatformRegistry registry;
            QMainWindow window;
            QVERIFY(test::startSignedIn(window, registry, *m_service, m_home));
            Scope* scope = appScope();
            QVERIFY(scope);
            ChartTab* chart = readyChart(window);
            QVERIFY(chart);
            session = *scope->read(sessionProvider).value();
            symbol = chart->scene().quote.symbol;
            // The counts of one further down rely on the symbol starting without lines.
            QVERIFY(chart->scene().stored.empty());

            // The tools sheet from the top bar, its trend line tile, then a drag on the plot.
            QTest::mouseClick(chart->topBar()->drawButton(), Qt::LeftButton);
            DrawSheet* tools = nullptr;
            QTRY_VERIFY((tools = test::findWidget<DrawSheet>(&window)));
            shot(&window, QStringLiteral("draw-sheet"));
            QTest::mouseClick(tools->tile(DrawTool::trendline), Qt::LeftButton);
            QTRY_VERIFY(OvSheet::openSheets(&window).isEmpty());
            // The click on the tile does two things: it closes the sheet and arms the tool, so the
            // next drag on the plot draws.
            QCOMPARE(chart->drawingState().tool, std::optional(DrawTool::trendline));
            QWidget* surface = reinterpret_cast<QWidget*>(chart->surface());
            // From 30% across and 40% down to the middle: on a surface of 1000 by 500, from (300,
            // 200) to (500, 250).
            const QPoint from(surface->width() * 3 / 10, surface->height() * 4 / 10);
            const QPoint to(surface->width() / 2, surface->height() / 2);
            // Taken before the press, with the geometry the line's first point is expected to come
            // from.
            const DPoint a = chart->viewState().geom.pointAt(QPointF(from));
            QTest::mousePress(surface, Qt::LeftButton, {}, from);
            for (int i = 1; i <= 10; ++i) QTest::mouseMove(surface, from + (to - from) * i / 10);
            // Read while the button is still down, from the geometry the drawing state holds for
            // the drag; the release ends that drag.
            const DPoint b = chart->drawingState().frozenGeom->pointAt(QPointF(to));
            QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
            QTRY_COMPARE(chart->scene().stored.size(), std::size_t(1));
            const Drawing line = chart->scene().stored.front();
            QCOMPARE(line.tool(), DrawTool::trendline);
            // An exact comparison: both ends must be the very points under the pointer, in the
            // order they were drawn.
            QCOMPARE(line.pts(), (std::vector<DPoint>{a, b}));
            shot(&window, QStringLiteral("draw-trendline-selected"));

            // The upload carries exactly the symbol's new list, in both places it is kept.
            const UiPrefs prefs = scope->read(prefsProvider).value();
            stored = prefs.chart()["drawings"][symbol.toStdString()];
            QCOMPARE(stored.size(), std::size_t(1));
            QVERIFY(stored[0] == line.toJson());
            // The same object, symbol to list, goes into both branches of the expected body.
            const Json drawings = Json{{symbol.toStdString(), stored}};
            const Json expected = {{"mobile", {{"chart", {{"drawings", drawings}}}}},
                                   {"chart_settings", {{"analysis_drawings", drawings}}}};
            std::optional<Json> body;
            // The lambda is called on the spot and again at each attempt, so requests that arrive
            // during the wait are seen. It stops at the first upload that fits.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const auto& lines = m_service->received();
                    const auto& bodies = m_service->receivedBodies();
                    for (std::size_t i = 0; i < lines.size() && i < bodies.size(); ++i) {
                        // rfind with position 0 tests only the start of the line.
                        if (lines[i].rfind("PATCH /api/t/v1/preferences", 0) != 0) continue;
                        // Other preferences are uploaded to the same path; only a body with
                        // drawings counts.
                        if (bodies[i].find("analysis_drawings") == std::string::npos) continue;
                        // With exceptions off, a malformed body becomes a discarded value, which
                        // then fails the comparison instead of throwing.
                        body = Json::parse(bodies[i], nullptr, false);
                        return true;
                    }
                    return false;
                }(),
                10000);
            // The whole body is compared, so an extra key fails too. As strings, both sides are
            // printed on a mismatch.
            QCOMPARE(QString::fromStdString(body->dump()), QString::fromStdString(expected.dump()));
        }
        // A turn of the event loop lets what the closed window left queued run before the next one
        // is built.
        QCoreApplication::processEvents();

        // A fresh profile: nothing cached, another demo opened first, then the same account,
        // whose chart opens on the symbol its preferences recorded.
        QTemporaryDir home;
        PlatformRegistry registry;
        QMainWindow window;
        QVERIFY(
            test::startSignedIn(window, registry, *m_service, home, 15000, nullptr, std::nullopt));
        Scope* scope = appScope();
        QVERIFY(scope);
        // The fresh profile must start on a different account, or finding the line there would not
        // show that signing in brought it.
        QVERIFY(scope->read(sessionKeyProvider) != std::optional(session.account.key()));
        ServerInfo server;
        server.code = session.account.serverCode;
        server.name = session.account.serverName;
        server.isDemo = session.account.isDemo;
        QCoro::Task<> signingIn =
            scope->notifier(sessionProvider)
                .signIn(server, session.account.login, session.account.password);
        // The task is moved in, as a QCoro task cannot be copied.
        test::awaitTask(std::move(signingIn));
        QTRY_VERIFY_WITH_TIMEOUT(
            scope->read(sessionKeyProvider) == std::optional(session.account.key()), 15000);
        // hasValue() is asked first, so value() is read only once the preferences are there.
        QTRY_VERIFY_WITH_TIMEOUT(
            scope->read(prefsProvider).hasValue() &&
                !drawingsFor(scope->read(prefsProvider).value().chart(), symbol).empty(),
            15000);
        QVERIFY(scope->read(prefsProvider).value().chart()["drawings"][symbol.toStdString()] ==
                stored);
        ChartTab* chart = readyChart(window);
        QVERIFY(chart);
        // A ready chart may still be on another symbol for a moment, so the symbol is awaited
        // before the lines are counted.
        QTRY_COMPARE_WITH_TIMEOUT(chart->scene().quote.symbol, symbol, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(chart->scene().stored.size(), std::size_t(1), 10000);
        // Comparing the JSON covers all that is stored for the line, not just its points.
        QVERIFY(chart->scene().stored.front().toJson() == stored[0]);
        shot(&window, QStringLiteral("draw-trendline-fresh-profile"));
    }

    void scrollsOverALineUploadNothing() {
        PlatformRegistry registry;
        QMainWindow window;
        QVERIFY(test::startSignedIn(window, registry, *m_service, m_home));
        ChartTab* chart = readyChart(window);
        QVERIFY(chart);
        const std::string symbol = chart->scene().quote.symbol.toStdString();
        QWidget* surface = reinterpret_cast<QWidget*>(chart->surface());
        // Requests of the slot before and of this sign-in lie below this index and are not
        // counted.
        const std::size_t before = m_service->received().size();
        // The uploads of drawings the service received since the test began.
        const auto uploads = [&] {
            // Built anew at each call, so a waiting check on its size follows the uploads as they
            // arrive.
            std::vector<Json> out;
            const auto& lines = m_service->received();
            const auto& bodies = m_service->receivedBodies();
            for (std::size_t i = before; i < lines.size() && i < bodies.size(); ++i)
                if (lines[i].rfind("PATCH /api/t/v1/preferences", 0) == 0 &&
                    bodies[i].find("analysis_drawings") != std::string::npos)
                    out.push_back(Json::parse(bodies[i], nullptr, false));
            return out;
        };

        // A horizontal line by a click; it is selected, its anchor under the click.
        chart->armTool(DrawTool::horizontal);
        const QPoint at(surface->width() / 2, surface->height() * 4 / 10);
        test::click(surface, at);
        QTRY_COMPARE(chart->scene().stored.size(), std::size_t(1));
        // The line as first stored; each later comparison is made against this.
        const Json line = chart->scene().stored.front().toJson();
        QTRY_COMPARE_WITH_TIMEOUT(uploads().size(), std::size_t(1), 10000);
        // The line has to be selected, since the scrolls are to run over an anchor that could be
        // dragged.
        QVERIFY(chart->drawingState().selectedId);

        // A trackpad scroll over the selected anchor, five wheel notches over the line, and a
        // scroll over the line abandoned with Esc.
        test::trackpadScroll(surface, at, {{0, 48}, {0, 48}});
        // Checked at once, unlike after the wheel below: plain wheel notches bring no end event,
        // so that gesture needs time to come to rest.
        QCOMPARE(chart->gestureState().mode, ChartMode::none);
        test::wheelTurn(surface, at + QPoint(40, 0), {0, 5});
        QTRY_COMPARE(chart->gestureState().mode, ChartMode::none);
        // The view did move, so the scrolls reached the chart; otherwise an unmoved line would
        // prove nothing.
        QVERIFY(chart->viewState().offset > 0);
        QVERIFY(!chart->viewState().manualCenter);
        // Begin, one update, Esc, another update, end: the update after Esc still belongs to the
        // abandoned scroll and must not touch the line either.
        test::sendWheel(surface, at, {}, {}, Qt::ScrollBegin, {}, test::trackpad());
        test::sendWheel(surface, at, {0, 48}, {0, 48}, Qt::ScrollUpdate, {}, test::trackpad());
        test::windowKey(surface, Qt::Key_Escape);
        test::sendWheel(surface, at, {0, 48}, {0, 48}, Qt::ScrollUpdate, {}, test::trackpad());
        test::sendWheel(surface, at, {}, {}, Qt::ScrollEnd, {}, test::trackpad());
        QVERIFY(chart->scene().stored.front().toJson() == line);

        // A second line: the upload after it is the only one, and carries the first unmoved.
        chart->armTool(DrawTool::horizontal);
        // 60 pixels lower, clear of the first line, so the click places a new one.
        test::click(surface, at + QPoint(0, 60));
        QTRY_COMPARE(chart->scene().stored.size(), std::size_t(2));
        QTRY_COMPARE_WITH_TIMEOUT(uploads().size(), std::size_t(2), 10000);
        const Json last = uploads().back()["mobile"]["chart"]["drawings"][symbol];
        // Had the scrolls caused an upload, it could have been the second one counted, with one
        // line in its list instead of two.
        QCOMPARE(last.size(), std::size_t(2));
        QVERIFY(last[0] == line);
    }

private:
    // Members are destroyed in reverse order, so the service stops before its home folder is
    // deleted.
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
};

QTEST_MAIN(TestChartDrawingEndToEnd)
#include "tst_chartdrawing.moc"
