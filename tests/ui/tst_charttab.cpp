// The chart screen on a scripted service: its bar states, a quote tick, the reset of the view
// on another timeframe, and the gestures driven with mouse, wheel and touch events on the real
// widget.

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>

#include "prefsfixture.h"
#include "scriptserver.h"
#include "state/candles.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/chart/accountsheet.h"
#include "ui/chart/chartcontrols.h"
#include "ui/chart/chartholders.h"
#include "ui/chart/chartmenus.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/common/emptynote.h"
#include "ui/common/errorretry.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/scopeof.h"
#include "ui/common/spinner.h"
#include "widgetfind.h"
#include "widgettheme.h"

using namespace ov;
using namespace ov::test;

namespace {

const QString kQuotes = t(QStringLiteral("/quotes"));
const QString kBars = t(QStringLiteral("/candles/7"));
const QString kPrefs = t(QStringLiteral("/preferences"));

// 200 bars of 15 minutes ending at the fixture's clock (2024-05-06 12:00 local).
Json bars(const QDateTime& now, int count = 200, int minutes = 15) {
    const qint64 end = now.toSecsSinceEpoch() / (minutes * 60) * (minutes * 60);
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        const double o = 1.1 + 0.001 * std::sin(i / 7.0);
        rows.push_back(Json::array({end - qint64(count - 1 - i) * minutes * 60, o, o + 0.0006,
                                    o - 0.0005, o + 0.0002, 10}));
    }
    return Json{{"candles", rows}};
}

Json quotes(double bid, int digits = 5) {
    return Json{
        {"quotes",
         Json::array(
             {Json{{"id", 7},
                   {"symbol", "EURUSD"},
                   {"bid", bid},
                   {"ask", bid + 0.0001},
                   {"digits", digits},
                   {"asset_class", "forex"}},
              Json{{"id", 9}, {"symbol", "US500"}, {"bid", 5200}, {"ask", 5201}, {"digits", 1}}})}};
}

// A seeded chart on EURUSD with these chart preferences.
Json prefsWith(Json chart) {
    chart["default_seeded"] = true;
    return Json{
        {"mobile", Json{{"last_symbol", "EURUSD"}, {"timeframe", "M15"}, {"chart", chart}}}};
}

}  // namespace

class TestChartTab : public QObject {
    Q_OBJECT

    StateFixture f;
    std::unique_ptr<QWidget> m_window;
    ChartTab* m_chart = nullptr;

    bool open(const Json& prefs = prefsWith(Json::object())) {
        f.server->on("GET", kQuotes).json(200, quotes(1.1));
        f.server->on("GET", kPrefs).json(200, prefs);
        f.server->on("PATCH", kPrefs).json(200, Json::object());
        f.server->on("GET", t(QStringLiteral("/positions")))
            .json(200, Json{{"positions", Json::array()}});
        if (!f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1")))) return false;
        m_window = std::make_unique<QWidget>();
        setScope(m_window.get(), f.scope.get());
        m_window->resize(1000, 700);
        m_chart = new ChartTab(m_window.get());
        m_chart->resize(1000, 700);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }
    bool ready() {
        return QTest::qWaitFor(
            [this] {
                return m_chart->scene().bars == ChartScene::Bars::ready &&
                       m_chart->state().geom.valid;
            },
            5000);
    }
    // With OV_SHOTS naming a folder, a picture of the window there.
    void shot(const QString& name) {
        const QString folder = qEnvironmentVariable("OV_SHOTS");
        if (folder.isEmpty()) return;
        QTest::qWait(300);
        m_window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    QWidget* surface() { return reinterpret_cast<QWidget*>(m_chart->surface()); }
    void drag(QPoint from, QPoint to, int steps = 8) {
        QTest::mousePress(surface(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(surface(), from + (to - from) * i / steps);
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, to);
    }
    void wheel(QPoint at, QPoint angle, Qt::KeyboardModifiers mods = {}) {
        QWheelEvent e(QPointF(at), surface()->mapToGlobal(QPointF(at)), QPoint(), angle,
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface(), &e);
    }

private slots:
    void init() {
        useAppTheme(QStringLiteral("dark"));
        f.reset();
        f.server->on("GET", kBars).json(200, bars(f.now));
    }
    void cleanup() {
        m_window.reset();
        f.scope.reset();
    }

    void barsFailThenRetry() {
        f.server->on("GET", kBars).json(500, Json{{"detail", "Bars are resting."}});
        QVERIFY(open());
        QTRY_VERIFY(m_chart->barsError()->isVisible());
        QCOMPARE(m_chart->barsError()->messageLabel()->text(), QStringLiteral("Bars are resting."));
        QVERIFY(m_chart->topBar()->isVisible());  // the floating layers stay
        shot(QStringLiteral("state-error"));
        f.server->on("GET", kBars).json(200, bars(f.now));
        QTest::mouseClick(m_chart->barsError()->retryButton(), Qt::LeftButton);
        QVERIFY(ready());
        QVERIFY(!m_chart->barsError()->isVisible());
        QCOMPARE(m_chart->state().candles.size(), 200);
    }

    void barsEmpty() {
        f.server->on("GET", kBars).json(200, Json{{"candles", Json::array()}});
        QVERIFY(open());
        QTRY_VERIFY(m_chart->barsEmpty()->isVisible());
        QCOMPARE(m_chart->barsEmpty()->text(),
                 QStringLiteral("No price history for this timeframe yet."));
        QVERIFY(m_chart->topBar()->isVisible());
        shot(QStringLiteral("state-empty"));
    }

    void barsLoading() {
        f.server->on("GET", kBars).stall();
        QVERIFY(open());
        QTRY_VERIFY(m_chart->barsSpinner()->isVisible());
        QCOMPARE(m_chart->scene().bars, ChartScene::Bars::loading);
        shot(QStringLiteral("state-loading"));
    }

    // A tick folds the new bid into the newest bar and repaints; no widget is made.
    void quoteTickRepaints() {
        QVERIFY(open());
        QVERIFY(ready());
        const int widgets = int(m_chart->findChildren<QWidget*>().size());
        const int runs = m_chart->studyRuns();
        f.server->on("GET", kQuotes).json(200, quotes(1.1042));
        awaitTask(f.scope->notifier(quotesProvider).refresh());
        QTRY_COMPARE(m_chart->state().candles.back().close, 1.1042);
        QCOMPARE(m_chart->topBar()->priceText(), QStringLiteral("1.10420"));
        QCOMPARE(int(m_chart->findChildren<QWidget*>().size()), widgets);
        QCOMPARE(m_chart->studyRuns(), runs);  // no studies on this chart
    }

    void studiesComeFromTheCache() {
        QVERIFY(open(prefsWith(
            Json{{"indicators", Json::array({Json{{"key", "sma"}}, Json{{"key", "rsi"}}})}})));
        QVERIFY(ready());
        QCOMPARE(m_chart->scene().overlays.size() + m_chart->scene().panes.size(), std::size_t(2));
        const int runs = m_chart->studyRuns();
        drag({500, 300}, {600, 300});
        QCOMPARE(m_chart->studyRuns(), runs);  // a pan computes nothing
        m_chart->buildNow();
        QCOMPARE(m_chart->studyRuns(), runs);  // nor a build over the same bid
        f.server->on("GET", kQuotes).json(200, quotes(1.1042));
        awaitTask(f.scope->notifier(quotesProvider).refresh());
        QTRY_COMPARE(m_chart->studyRuns(), runs + 2);  // a new bid: both once
    }

    // Garbage under the chart preferences and a quote of 0 digits: the chart shows its bars.
    void badPreferences() {
        f.server->on("GET", kQuotes).json(200, quotes(1.1, 0));
        QVERIFY(open(prefsWith(Json{{"indicators", "many"},
                                    {"drawings", Json{{"EURUSD", Json::array({1, "x", nullptr})}}},
                                    {"view", Json::array({1})}})));
        f.server->on("GET", kQuotes).json(200, quotes(1.1, 0));
        awaitTask(f.scope->notifier(quotesProvider).refresh());
        QVERIFY(ready());
        QVERIFY(m_chart->scene().specs.empty());
        QVERIFY(m_chart->scene().stored.empty());
        QCOMPARE(m_chart->scene().view, ChartView{});
        QVERIFY(std::isfinite(m_chart->state().geom.top));
        QVERIFY(std::isfinite(m_chart->state().geom.bottom));
    }

    void oneBarAndEqualTimes() {
        const Json one =
            Json{{"candles",
                  Json::array({Json::array({f.now.toSecsSinceEpoch(), 1.1, 1.2, 1.0, 1.15, 1})})}};
        f.server->on("GET", kBars).json(200, one);
        QVERIFY(open());
        QTRY_COMPARE(m_chart->scene().bars, ChartScene::Bars::ready);
        QVERIFY(!m_chart->grab().isNull());
        const qint64 s = f.now.toSecsSinceEpoch();
        f.server->on("GET", kBars)
            .json(200, Json{{"candles", Json::array({Json::array({s, 1.1, 1.2, 1.0, 1.15, 1}),
                                                     Json::array({s, 1.1, 1.3, 1.0, 1.2, 1})})}});
        f.scope->invalidate(candlesProvider(7, QStringLiteral("M15")));
        QTRY_COMPARE(m_chart->state().candles.size(), 2);
        QVERIFY(!m_chart->grab().isNull());
        if (m_chart->state().geom.valid) {
            QVERIFY(std::isfinite(m_chart->state().geom.top));
            QVERIFY(std::isfinite(m_chart->state().geom.bottom));
        }
    }

    // Another timeframe resets the scroll and the manual range once its bars are shown; the
    // bar width stays.
    void viewResetsOnAnotherTimeframe() {
        f.server->on("GET", t(QStringLiteral("/candles/7"))).json(200, bars(f.now));
        QVERIFY(open());
        QVERIFY(ready());
        wheel({500, 300}, {0, 120}, Qt::ControlModifier);
        QTest::qWait(300);
        drag({500, 300}, {580, 340});
        QVERIFY(m_chart->state().offset > 0);
        QVERIFY(m_chart->state().manualCenter);
        const double width = m_chart->state().barWidth;
        QVERIFY(width > kDefaultBarWidth);
        f.server->on("GET", kBars).stall();  // H1 is built from served H1 bars: same path
        awaitTask(f.scope->notifier(prefsProvider).setTimeframe(QStringLiteral("H1")));
        QTRY_COMPARE(m_chart->scene().timeframe, QStringLiteral("H1"));
        QCOMPARE(m_chart->scene().bars, ChartScene::Bars::loading);
        QVERIFY(m_chart->state().offset > 0);  // kept while the new bars load
        f.server->on("GET", kBars).json(200, bars(f.now, 100, 60));
        f.scope->invalidate(candlesProvider(7, QStringLiteral("H1")));
        QVERIFY(ready());
        QCOMPARE(m_chart->state().offset, 0.0);
        QVERIFY(!m_chart->state().manualCenter);
        QCOMPARE(m_chart->state().barWidth, width);
    }

    void dragPansAndTurnsManual() {
        QVERIFY(open());
        QVERIFY(ready());
        drag({500, 300}, {580, 320});  // 20 down: sideways only
        QCOMPARE(m_chart->state().offset, 10.0);
        QVERIFY(!m_chart->state().manualCenter);
        QVERIFY(!m_chart->manualChip()->isVisible());
        drag({500, 300}, {500, 330});  // 30 down: the prices follow
        QVERIFY(m_chart->state().manualCenter);
        QVERIFY(m_chart->manualChip()->isVisible());
        QTest::mouseClick(m_chart->manualChip(), Qt::LeftButton);
        QVERIFY(!m_chart->state().manualCenter);
        drag({500, 300}, {-5000, 300}, 4);
        QCOMPARE(m_chart->state().offset, -8.0);
    }

    void priceAxisScales() {
        QVERIFY(open());
        QVERIFY(ready());
        const ChartGeom g = m_chart->state().geom;
        const double span = g.top - g.bottom;
        const QPoint axis(int(g.right) + 20, 200);
        drag(axis, axis + QPoint(0, 160), 10);
        QVERIFY(std::fabs(*m_chart->state().manualRange - span * M_E) < span * 1e-9);
        QCOMPARE(*m_chart->state().manualCenter, (g.top + g.bottom) / 2);
        QCOMPARE(m_chart->state().offset, 0.0);
        // A double click resets the view.
        QTest::mouseDClick(surface(), Qt::LeftButton, {}, QPoint(400, 300));
        QVERIFY(!m_chart->state().manualRange);
        QCOMPARE(m_chart->state().barWidth, kDefaultBarWidth);
    }

    void wheelPansAndZooms() {
        QVERIFY(open());
        QVERIFY(ready());
        wheel({500, 300}, {0, 120});
        QCOMPARE(m_chart->state().offset, 48.0 / kDefaultBarWidth);
        QTest::qWait(350);  // the wheel gesture rests
        QCOMPARE(m_chart->state().mode, ChartMode::none);
        wheel({500, 300}, {0, 120}, Qt::ControlModifier);
        wheel({500, 300}, {0, 120}, Qt::ControlModifier);
        QVERIFY(std::fabs(m_chart->state().barWidth - kDefaultBarWidth * 1.21) < 1e-9);
        QTest::qWait(350);
        QCOMPARE(m_chart->state().mode, ChartMode::none);
    }

    void touchPinch() {
        QVERIFY(open());
        QVERIFY(ready());
        // The window system keeps the device it is registered with for the life of the process.
        static QPointingDevice* const screen = QTest::createTouchDevice();
        QTest::touchEvent(surface(), screen).press(0, {400, 300}).press(1, {600, 300});
        QTest::touchEvent(surface(), screen).move(0, {350, 300}).move(1, {650, 300});
        QCOMPARE(m_chart->state().mode, ChartMode::pinch);
        QVERIFY(std::fabs(m_chart->state().barWidth - kDefaultBarWidth * 1.5) < 1e-9);
        QTest::touchEvent(surface(), screen).release(0, {350, 300}).release(1, {650, 300});
        QCOMPARE(m_chart->state().mode, ChartMode::none);
    }

    // Taps select a drawing and clear the selection; a locked drawing scrolls when dragged;
    // a body drag moves a drawing and Esc abandons it.
    void drawingsTapDragEscape() {
        const qint64 mid = (f.now.toSecsSinceEpoch() / 900 - 20) * 900 * 1000;
        const Json line =
            Drawing(QStringLiteral("d1"), DrawTool::horizontal, {DPoint::fromMs(mid, 1.1005)})
                .toJson();
        Json locked =
            Drawing(QStringLiteral("d2"), DrawTool::horizontal, {DPoint::fromMs(mid, 1.0995)})
                .toJson();
        locked["locked"] = true;
        QVERIFY(open(prefsWith(Json{{"drawings", Json{{"EURUSD", Json::array({line, locked})}}}})));
        QVERIFY(ready());
        QCOMPARE(m_chart->scene().stored.size(), std::size_t(2));
        const ChartGeom& g = m_chart->state().geom;
        const QPoint onLine(300, int(std::lround(g.yOf(1.1005))));
        const QPoint onLocked(300, int(std::lround(g.yOf(1.0995))));
        QTest::mouseClick(surface(), Qt::LeftButton, {}, onLine);
        QCOMPARE(m_chart->state().selectedId.value_or(QString()), QStringLiteral("d1"));
        QTest::mouseClick(surface(), Qt::LeftButton, {}, QPoint(300, 5));
        QVERIFY(!m_chart->state().selectedId);

        drag(onLocked, onLocked + QPoint(40, 0));
        QCOMPARE(m_chart->state().offset, 5.0);  // scrolled, not moved

        QTest::mousePress(surface(), Qt::LeftButton, {}, onLine);
        QTest::mouseMove(surface(), onLine + QPoint(0, 20));
        QTest::mouseMove(surface(), onLine + QPoint(0, 40));
        QCOMPARE(m_chart->state().mode, ChartMode::body);
        QVERIFY(m_chart->state().edited);
        QVERIFY(m_chart->state().frozenGeom);
        QTest::keyClick(surface(), Qt::Key_Escape);
        QCOMPARE(m_chart->state().mode, ChartMode::none);
        QVERIFY(!m_chart->state().edited);
        QVERIFY(!m_chart->state().frozenGeom);
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, onLine + QPoint(0, 40));
        QCOMPARE(m_chart->scene().stored[0].pts()[0].price(), 1.1005);  // nothing saved
        QCOMPARE(m_chart->state().selectedId.value_or(QString()), QStringLiteral("d1"));

        // A drag to the end saves the moved line.
        drag(onLine, onLine + QPoint(0, 40));
        QTRY_VERIFY(m_chart->scene().stored[0].pts()[0].price() < 1.1005);
        QCOMPARE(m_chart->state().mode, ChartMode::none);
    }

    // The menu's values, its rows' actions and the study badge.
    void chartMenu() {
        f.server->on("GET", t(QStringLiteral("/levels/7")))
            .json(200, Json{{"direction", "down"},
                            {"support", Json::array({Json{{"price", 1.099}, {"touches", 2}},
                                                     Json{{"price", 1.098}, {"touches", 1}}})},
                            {"resistance", Json::array({Json{{"price", 1.102}, {"touches", 3}}})}});
        QVERIFY(open(
            prefsWith(Json{{"indicators", Json::array({Json{{"key", "sma"}}, Json{{"key", "ema"}},
                                                       Json{{"key", "rsi"}}})}})));
        QVERIFY(ready());
        QCOMPARE(m_chart->topBar()->menuButton()->badge(), 3);
        auto openMenu = [this]() -> ChartMenuBody* {
            QTest::mouseClick(m_chart->topBar()->menuButton(), Qt::LeftButton);
            // The sheet that is open now, not one still sliding away.
            if (!QTest::qWaitFor([this] { return !OvSheet::openSheets(m_window.get()).isEmpty(); },
                                 3000))
                return nullptr;
            auto* menu =
                dynamic_cast<ChartMenuBody*>(OvSheet::openSheets(m_window.get()).last()->content());
            return menu;
        };
        auto tapRow = [this](ChartMenuBody* menu, const QString& label) {
            QTest::mouseClick(menu->row(label), Qt::LeftButton);
            QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        };
        ChartMenuBody* menu = openMenu();
        QVERIFY(menu);
        QCOMPARE(menu->valueOf(QStringLiteral("Indicators")), QStringLiteral("3 on"));
        QCOMPARE(menu->valueOf(QStringLiteral("Key levels")), QStringLiteral("Off"));
        QCOMPARE(menu->valueOf(QStringLiteral("Chart type")), QStringLiteral("candles"));
        QCOMPARE(menu->valueOf(QStringLiteral("Focus mode")), QStringLiteral("Off"));
        tapRow(menu, QStringLiteral("Key levels"));
        QTRY_VERIFY(m_chart->scene().view.levels);
        QTRY_VERIFY(m_chart->state().levels);
        int levelLines = 0;
        for (const ChartLine& l : m_chart->scene().lines)
            if (l.label && (l.label->startsWith('S') || l.label->startsWith('R'))) ++levelLines;
        QCOMPARE(levelLines, 3);
        menu = openMenu();
        QCOMPARE(menu->valueOf(QStringLiteral("Key levels")), QStringLiteral("Down · 3 levels"));
        tapRow(menu, QStringLiteral("Chart type"));
        QTRY_COMPARE(m_chart->scene().style, ChartStyle::bars);
        tapRow(openMenu(), QStringLiteral("Focus mode"));
        QVERIFY(f.scope->read(chartImmersiveProvider));
        QTRY_VERIFY(m_chart->scene().immersive);
        QVERIFY(!m_chart->scene().dockShown);
        menu = openMenu();
        QCOMPARE(menu->valueOf(QStringLiteral("Focus mode")), QStringLiteral("On"));
        tapRow(menu, QStringLiteral("Reset view"));
        f.scope->notifier(chartImmersiveProvider).set(false);
    }

    void equityChipOpensTheAccountSheet() {
        f.server->on("GET", t(QStringLiteral("/me")))
            .json(200, Json{{"login", "1"},
                            {"currency", "USD"},
                            {"balance", 100000},
                            {"equity", 101250},
                            {"floating", 1250}});
        QVERIFY(open());
        QVERIFY(ready());
        QTRY_VERIFY(m_chart->equityChip()->isVisible());
        QCOMPARE(m_chart->equityChip()->equityText(), QStringLiteral("1,012.50"));
        QTest::mouseClick(m_chart->equityChip(), Qt::LeftButton);
        QTRY_VERIFY(findWidget<AccountSheetBody>(m_window.get()));
    }

    // Before the preferences have a value nothing is drawn at random and nothing recorded.
    void noRecordBeforePreferences() {
        f.server->on("GET", kQuotes).json(200, quotes(1.1));
        f.server->on("GET", kPrefs).stall();
        f.server->on("GET", t(QStringLiteral("/positions")))
            .json(200, Json{{"positions", Json::array()}});
        QVERIFY(f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1"))));
        m_window = std::make_unique<QWidget>();
        setScope(m_window.get(), f.scope.get());
        m_window->resize(1000, 700);
        m_chart = new ChartTab(m_window.get());
        m_chart->resize(1000, 700);
        m_window->show();
        QVERIFY(ready());
        QVERIFY(!m_chart->scene().prefsLoaded);
        QCOMPARE(m_chart->scene().quote.symbol, QStringLiteral("EURUSD"));  // the first pair
        QVERIFY(!m_chart->state().seedSymbol);
        QTest::qWait(200);
        for (const RecordedRequest& r : f.server->requests()) QVERIFY(r.method != "PATCH");
    }

    // The picker over many instruments: all listed, the search narrows them.
    void pickerOverManyInstruments() {
        QList<Quote> many;
        for (int i = 0; i < 1500; ++i) {
            Quote q;
            q.id = i;
            q.symbol = QStringLiteral("SYM%1").arg(i);
            q.description = i % 2 ? QStringLiteral("Odd one") : QString();
            q.bid = i;
            q.digits = i % 6;
            many.append(q);
        }
        QString picked;
        SymbolPicker picker(
            many, [&](const Quote& q) { picked = q.symbol; }, 500);
        picker.resize(600, 500);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QCOMPARE(picker.rowCount(), 1500);
        QTest::keyClicks(picker.field(), QStringLiteral(" odd "));
        QCOMPARE(picker.rowCount(), 750);
        picker.field()->clear();
        QTest::keyClicks(picker.field(), QStringLiteral("sym149"));
        QCOMPARE(picker.rowCount(), 11);
        QTest::mouseClick(picker.list()->viewport(), Qt::LeftButton, {},
                          picker.rowRect(0).center());
        QCOMPARE(picked, QStringLiteral("SYM149"));
    }

    void holdShowsTheCrosshair() {
        QVERIFY(open());
        QVERIFY(ready());
        QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(300, 300));
        QTRY_VERIFY_WITH_TIMEOUT(m_chart->state().crosshair, 3000);
        QTest::mouseMove(surface(), QPoint(320, 310));
        QCOMPARE(*m_chart->state().crosshair, QPointF(320, 310));
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(320, 310));
        QVERIFY(!m_chart->state().crosshair);
    }
};

QTEST_MAIN(TestChartTab)
#include "tst_charttab.moc"
