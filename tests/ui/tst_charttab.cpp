// The chart screen on a scripted service: its bar states, a quote tick, the reset of the view
// on another timeframe, and the gestures driven with mouse, wheel and touch events on the real
// widget.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPointingDevice>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>

#include "gestures.h"
#include "prefsfixture.h"
#include "scriptserver.h"
#include "shots.h"
#include "state/candles.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/chart/accountsheet.h"
#include "ui/chart/chartcontrols.h"
#include "ui/chart/chartholders.h"
#include "ui/chart/chartmenus.h"
#include "ui/chart/chartpicture.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/chart/tradedock.h"
#include "ui/common/emptynote.h"
#include "ui/common/errorretry.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/scopeof.h"
#include "ui/common/spinner.h"
#include "ui/common/toast.h"
#include "ui/common/urlopening.h"
#include "ui/trade/ordersheet.h"
#include "ui/trade/ticketpanel.h"
#include "widgetfind.h"
#include "widgettheme.h"

using namespace ov;
using namespace ov::test;

namespace {

const QString kQuotes = t(QStringLiteral("/quotes"));
// The 7 is the id that quotes() gives EURUSD, so these are the bars of the chart that prefsWith()
// opens.
const QString kBars = t(QStringLiteral("/candles/7"));
const QString kPrefs = t(QStringLiteral("/preferences"));

// 200 bars of 15 minutes ending at the fixture's clock (2024-05-06 12:00 local).
Json bars(const QDateTime& now, int count = 200, int minutes = 15) {
    // Integer division rounds the clock down to a whole bar, in steps of 900 seconds for 15
    // minutes. Anchors built by the same rounding, as in oneLine(), therefore fall exactly on a
    // bar's time.
    const qint64 end = now.toSecsSinceEpoch() / (minutes * 60) * (minutes * 60);
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        // The opens swing between 1.099 and 1.101, so with the highs and lows the bars stay within
        // 1.0985 and 1.1016. The prices the cases click, such as 1.1005, 1.0998 and 1.1012, lie
        // inside that band and are on screen in the automatic range.
        const double o = 1.1 + 0.001 * std::sin(i / 7.0);
        // The last row, i = count - 1, falls on the rounded clock and row 0 lies count - 1 bars
        // earlier. The values after the time are open, high, low and close.
        rows.push_back(Json::array({end - qint64(count - 1 - i) * minutes * 60, o, o + 0.0006,
                                    o - 0.0005, o + 0.0002, 10}));
    }
    return Json{{"candles", rows}};
}

// The order matters: EURUSD comes first, which a chart without preferences falls back to, and
// US500 second, which the order sheet case erases by its index. The digits set how EURUSD's price
// is written, so 1.1042 with 5 digits reads 1.10420.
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

// One open buy of 0.5 lots on EURUSD at this price.
Json onePosition(double open) {
    // The current price equals the open price whatever the quotes say, so the trade line stands at
    // a price the case has chosen.
    return Json{{"positions", Json::array({Json{{"id", "p1"},
                                                {"symbol", "EURUSD"},
                                                {"side", "buy"},
                                                {"lots", 0.5},
                                                {"open_price", open},
                                                {"current_price", open},
                                                {"profit", 1250}}})}};
}

// A seeded chart on EURUSD with these chart preferences.
Json prefsWith(Json chart) {
    // The chart is taken by value, so the caller's object stays as it was. It has to be a JSON
    // object, because setting a key on a number, string or array throws.
    chart["default_seeded"] = true;
    return Json{
        {"mobile", Json{{"last_symbol", "EURUSD"}, {"timeframe", "M15"}, {"chart", chart}}}};
}

}  // namespace

// The usual path is init(), which scripts the bars, then open(), which scripts the rest and shows
// the chart, then ready(), then gestures. Results are read from the scene (what is to be drawn),
// the view state (scroll, width, price range and painted geometry), the gesture state and the
// requests the server has recorded. A later script for the same request replaces the earlier one,
// so a case overrides the bars before open(), but quotes and preferences after it.
class TestChartTab : public QObject {
    Q_OBJECT

    StateFixture f;
    // Parent of the chart, so resetting it deletes the chart and leaves m_chart dangling until the
    // next open().
    std::unique_ptr<QWidget> m_window;
    ChartTab* m_chart = nullptr;

    // Scripts quotes, preferences and positions, signs in, then builds and shows the chart. The
    // bars are left to the caller, and nothing here waits for them: the loading, error and empty
    // cases need the chart in exactly those states. Returns false when sign-in or showing the
    // window does not succeed.
    bool open(const Json& prefs = prefsWith(Json::object()),
              const Json& positions = Json{{"positions", Json::array()}},
              std::vector<Override> more = {}, QSize size = QSize(1000, 700)) {
        f.server->on("GET", kQuotes).json(200, quotes(1.1));
        f.server->on("GET", kPrefs).json(200, prefs);
        f.server->on("PATCH", kPrefs).json(200, Json::object());
        f.server->on("GET", t(QStringLiteral("/positions"))).json(200, positions);
        const SavedAccount a = account(QStringLiteral("S"), QStringLiteral("1"));
        // Both branches are negated, so a true condition means that sign-in failed. Provider
        // overrides take the second path, since they are handed over together with the sign-in.
        if (more.empty() ? !f.signedInPaused(a) : !signedInWith(f, a, std::move(more)))
            return false;
        // Set before the chart is built, so the chart starts out in this state. The cases bring in
        // new quotes by calling refresh() themselves.
        f.scope->notifier(appActiveProvider).set(false);
        m_window = std::make_unique<QWidget>();
        setScope(m_window.get(), f.scope.get());
        m_window->resize(size);
        m_chart = new ChartTab(*f.scope, m_window.get());
        m_chart->resize(size);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }
    bool ready() {
        return QTest::qWaitFor(
            [this] {
                // Both conditions are needed. The geometry of an earlier paint stays valid while
                // other bars load, fail or come back empty, and bars that are ready may not have
                // been painted yet, in which case yOf() has no range to work from.
                return m_chart->scene().bars == ChartScene::Bars::ready &&
                       m_chart->viewState().geom.valid;
            },
            5000);
    }
    // With OV_SHOTS naming a folder, a picture of the window there.
    void shot(const QString& name) { ov::test::shot(m_window.get(), name); }
    QWidget* surface() { return reinterpret_cast<QWidget*>(m_chart->surface()); }
    // The press alone does not move the view; the moves run in equal parts and the last one, i =
    // steps, lands exactly on the end point. The release at that same point therefore adds no
    // distance, and 80 pixels of drag count as 80.
    void drag(QPoint from, QPoint to, int steps = 8) {
        QTest::mousePress(surface(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(surface(), from + (to - from) * i / steps);
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, to);
    }
    // A mouse wheel's notch, through the window.
    void wheel(QPoint at, QPoint angle, Qt::KeyboardModifiers mods = {}) {
        // An empty pixel delta and no scroll phase mark this as a plain mouse wheel, which reports
        // turns and has no begin or end. One notch is an angle of 120.
        test::sendWheel(surface(), at, QPoint(), angle, Qt::NoScrollPhase, mods);
    }

    // A horizontal line "d1" at 1.1005, its anchor 20 bars back.
    Json oneLine() {
        // Rounds the clock down to a bar of 900 seconds, steps back 20 bars and turns the result
        // into milliseconds. With the 200 bars of bars() the anchor sits on row 179, well inside
        // the plot.
        const qint64 mid = (f.now.toSecsSinceEpoch() / 900 - 20) * 900 * 1000;
        const Json line =
            Drawing(QStringLiteral("d1"), DrawTool::horizontal, {DPoint::fromMs(mid, 1.1005)})
                .toJson();
        return prefsWith(Json{{"drawings", Json{{"EURUSD", Json::array({line})}}}});
    }
    QPoint onLine() {
        // Reads the geometry at the time of the call, so ready() has to come first, and a point
        // kept from before a change of the price range may no longer be on the line. The x is free
        // because the line is horizontal.
        const ChartGeom& g = m_chart->viewState().geom;
        return QPoint(300, int(std::lround(g.yOf(1.1005))));
    }
    // A point of the plot on no line and under no control.
    QPoint empty() { return QPoint(500, int(std::lround(m_chart->viewState().geom.yOf(1.1012)))); }
    QPoint anchor() {
        // Takes the first stored drawing, so the chart must have been opened with one, as by
        // oneLine(). The point follows the present scroll and bar width.
        const Drawing& d = m_chart->scene().stored.front();
        return m_chart->viewState().geom.offsetOf(d.pts().front()).toPoint();
    }

private slots:
    void initTestCase() {
        // Clicks wait this long for a second click: short, so that the tests wait little.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(40);
    }
    void init() {
        useAppTheme(QStringLiteral("dark"));
        f.reset();
        // Scripted here and not in open(), so that a case can put its own answer in place before
        // the chart first asks. It needs the fixture's clock, hence the reset before it.
        f.server->on("GET", kBars).json(200, bars(f.now));
    }
    void cleanup() {
        // The chart was built on a reference to the scope and must be gone before the scope is.
        m_window.reset();
        f.scope.reset();
    }

    void barsFailThenRetry() {
        // Replaces the answer from init(), so the very first request for bars fails. The text
        // under "detail" is what the user has to see.
        f.server->on("GET", kBars).json(500, Json{{"detail", "Bars are resting."}});
        QVERIFY(open());
        QTRY_VERIFY(m_chart->barsError()->isVisible());
        QCOMPARE(m_chart->barsError()->messageLabel()->text(), QStringLiteral("Bars are resting."));
        QVERIFY(m_chart->topBar()->isVisible());  // the floating layers stay
        shot(QStringLiteral("state-error"));
        // The good answer must be in place before the click, because the retry asks at once.
        f.server->on("GET", kBars).json(200, bars(f.now));
        QTest::mouseClick(m_chart->barsError()->retryButton(), Qt::LeftButton);
        QVERIFY(ready());
        QVERIFY(!m_chart->barsError()->isVisible());
        QCOMPARE(m_chart->viewState().candles.size(), 200);
    }

    void barsEmpty() {
        // An empty list with status 200 is a successful answer, so the chart shows its note about
        // missing history and not the error with its retry button.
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
        // The request is held open, which keeps the chart between asking and answering for as long
        // as the checks need.
        QTRY_VERIFY(m_chart->barsSpinner()->isVisible());
        QCOMPARE(m_chart->scene().bars, ChartScene::Bars::loading);
        shot(QStringLiteral("state-loading"));
        // The stalled bars arrive (their connection cut, asked again and answered), so that no
        // request of this case is still open when the program ends.
        f.server->on("GET", kBars).json(200, bars(f.now));
        f.server->refuse();
        f.server->resume();
        QVERIFY(ready());
    }

    // A tick folds the new bid into the newest bar and repaints; no widget is made.
    void quoteTickRepaints() {
        QVERIFY(open());
        QVERIFY(ready());
        // Counted after the chart is ready, so that widgets made while it opens are not mistaken
        // for ones made by the tick.
        const int widgets = int(m_chart->findChildren<QWidget*>().size());
        const int runs = m_chart->studyRuns();
        f.server->on("GET", kQuotes).json(200, quotes(1.1042));
        awaitTask(f.scope->notifier(quotesProvider).refresh());
        // An exact comparison of doubles is right here: the bid is to become the close as it is,
        // with no arithmetic on the way.
        QTRY_COMPARE(m_chart->viewState().candles.back().close, 1.1042);
        QCOMPARE(m_chart->topBar()->priceText(), QStringLiteral("1.10420"));
        QCOMPARE(int(m_chart->findChildren<QWidget*>().size()), widgets);
        QCOMPARE(m_chart->studyRuns(), runs);  // no studies on this chart
    }

    // With the price at the top or the bottom of the automatic range, the trade lines next to it
    // keep their labels and close boxes clear of the top bar, the equity chip, the legend and the
    // dock; lines a point apart are stacked apart, each box reachable through the window.
    void tradeLinesClearTheControls_data() {
        QTest::addColumn<double>("drift");  // per bar
        QTest::addColumn<double>("bid");
        QTest::newRow("price at the bottom") << -0.0002 << 1.0994;
        QTest::newRow("price at the top") << 0.0002 << 1.1007;
    }
    void tradeLinesClearTheControls() {
        QFETCH(double, drift);
        QFETCH(double, bid);
        // Bars drifting to 1.1 at the newest, the bid just past them.
        const qint64 end = f.now.toSecsSinceEpoch() / 900 * 900;
        Json rows = Json::array();
        for (int i = 0; i < 200; ++i) {
            // The newest bar opens at 1.1 in both rows. A drift of -0.0002 starts the oldest at
            // 1.1398 and falls, which leaves the newest price at the bottom of the range; 0.0002
            // starts at 1.0602 and rises, which leaves it at the top. The newest bar spans 1.0995
            // to 1.1006, so the bids 1.0994 and 1.1007 lie just outside it.
            const double o = 1.1 - drift * (199 - i);
            rows.push_back(
                Json::array({end - qint64(199 - i) * 900, o, o + 0.0006, o - 0.0005, o, 10}));
        }
        f.server->on("GET", kBars).json(200, Json{{"candles", rows}});
        Json positions = Json::array();
        // One sell and two buys open at the bid, one point above it and two points above it. With
        // 5 digits a point is 0.00001, far less than a label's height, so the boxes have to be
        // moved apart to be readable.
        const char* sides[] = {"sell", "buy", "buy"};
        for (int i = 0; i < 3; ++i)
            positions.push_back(Json{{"id", "p" + std::to_string(i + 1)},
                                     {"symbol", "EURUSD"},
                                     {"side", sides[i]},
                                     {"lots", 0.1},
                                     {"open_price", bid + i * 0.00001},
                                     {"current_price", bid},
                                     {"profit", -100}});
        QVERIFY(open(prefsWith(Json::object()), Json{{"positions", positions}}));
        // open() has scripted its own quotes with a bid of 1.1, so this case's bid is scripted
        // afterwards and fetched by the refresh.
        f.server->on("GET", kQuotes).json(200, quotes(bid));
        awaitTask(f.scope->notifier(quotesProvider).refresh());
        QVERIFY(ready());
        QTRY_COMPARE(m_chart->scene().quote.bid, bid);
        // Hit boxes appear when the lines are painted, one for each of the three positions.
        // Waiting for the exact number keeps the checks below from passing over an empty list.
        QTRY_COMPARE(m_chart->viewState().geom.hits.size(), std::size_t(3));
        QTRY_VERIFY(m_chart->dock()->isVisible());
        shot(bid < 1.1 ? QStringLiteral("lines-bottom") : QStringLiteral("lines-top"));
        const ChartGeom& g = m_chart->viewState().geom;
        // The equity chip's place whether or not the account's figures are in.
        const std::vector<QRectF> covers{
            QRectF(m_chart->topBar()->geometry()),
            QRectF(m_chart->equityChip()->pos(), m_chart->equityChip()->sizeHint()),
            QRectF(m_chart->dock()->geometry()),
            QRectF(0, m_chart->scene().legendTop - 2, g.right, 18)};
        std::vector<QRectF> boxes;
        for (const ChartHit& h : g.hits) {
            // The area that takes a click reaches 8 beyond the painted box on each side.
            // Neighbouring click areas may therefore meet; the painted boxes must not.
            const QRectF box = h.rect.adjusted(8, 8, -8, -8);  // the box as painted
            QVERIFY(box.top() >= 0 && box.bottom() <= g.height);
            for (const QRectF& cover : covers)
                QVERIFY2(!box.intersects(cover), qPrintable(QStringLiteral("%1 under %2,%3 %4x%5")
                                                                .arg(h.id)
                                                                .arg(cover.x())
                                                                .arg(cover.y())
                                                                .arg(cover.width())
                                                                .arg(cover.height())));
            // The list holds the boxes already checked, so each pair is compared once and a box
            // never with itself.
            for (const QRectF& other : boxes) QVERIFY(!box.intersects(other));
            boxes.push_back(box);
            const QPoint middle = box.center().toPoint();
            // childAt() gives the topmost child at a window position. Getting the surface back
            // shows that no floating control would take the click meant for this box.
            QCOMPARE(m_window->childAt(m_chart->mapTo(m_window.get(), middle)), surface());
        }
    }

    // Study panes stand above a bottom dock, so none of them is drawn under it; with the dock at
    // the top or away they reach down to the time axis.
    void studyPanesClearTheDock_data() {
        QTest::addColumn<QString>("dock");
        QTest::newRow("bottom") << QStringLiteral("bottom");
        QTest::newRow("top") << QStringLiteral("top");
        QTest::newRow("off") << QStringLiteral("off");
    }
    void studyPanesClearTheDock() {
        QFETCH(QString, dock);
        // Two studies that are drawn in panes of their own, so the lower edge below is counted
        // with two pane heights.
        QVERIFY(open(prefsWith(
            Json{{"indicators", Json::array({Json{{"key", "zscore"}}, Json{{"key", "rsi"}}})},
                 {"view", Json{{"dock_pos", dock.toStdString()}}}})));
        QVERIFY(ready());
        QCOMPARE(m_chart->scene().panes.size(), std::size_t(2));
        QTRY_VERIFY(m_chart->viewState().geom.valid);
        shot(QStringLiteral("panes-dock-") + dock);
        const QSizeF size = m_chart->surface()->size();
        // Works out the layout from the same input and size that the paint uses. The comparison of
        // the main height below ties this frame to what is really on screen, so the sums made from
        // it hold for the picture too.
        const std::optional<ChartFrame> frame = chartFrame(m_chart->paintInput(), size);
        QVERIFY(frame);
        QCOMPARE(m_chart->viewState().geom.height, frame->mainH);  // as painted
        // The panes are stacked directly under the main plot, so the last one ends at the main
        // height plus two pane heights.
        const double panesBottom = frame->mainH + 2 * frame->paneH;
        // Keeps the panes from meeting the limit below merely by having shrunk to almost nothing.
        QVERIFY(frame->paneH > 40);
        if (dock == QLatin1String("bottom")) {
            QVERIFY(m_chart->dock()->isVisible());
            const QRect d = m_chart->dock()->geometry();
            QVERIFY2(panesBottom <= d.top(),
                     qPrintable(QStringLiteral("%1 > %2").arg(panesBottom).arg(d.top())));
        } else {
            // With no dock at the bottom the panes use the full height: they end exactly where the
            // time labels begin, with no gap left for a dock that stands elsewhere.
            QCOMPARE(panesBottom, size.height() - kChartTimeAxisHeight);
        }
    }

    void studiesComeFromTheCache() {
        QVERIFY(open(prefsWith(
            Json{{"indicators", Json::array({Json{{"key", "sma"}}, Json{{"key", "rsi"}}})}})));
        QVERIFY(ready());
        // The sum covers both kinds, studies drawn over the bars and studies in their own pane, so
        // the case does not depend on which study is which.
        QCOMPARE(m_chart->scene().overlays.size() + m_chart->scene().panes.size(), std::size_t(2));
        const int runs = m_chart->studyRuns();
        drag({500, 300}, {600, 300});
        QCOMPARE(m_chart->studyRuns(), runs);  // a pan computes nothing
        // Forces a build of the scene with nothing changed. It may do its other work again, but
        // the studies have to come from the results already held.
        m_chart->buildNow();
        QCOMPARE(m_chart->studyRuns(), runs);  // nor a build over the same bid
        f.server->on("GET", kQuotes).json(200, quotes(1.1042));
        awaitTask(f.scope->notifier(quotesProvider).refresh());
        // The new bid changes the newest bar, on which both studies depend, so each of the two
        // runs once more. A count that overshoots two would never settle on the expected value.
        QTRY_COMPARE(m_chart->studyRuns(), runs + 2);  // a new bid: both once
    }

    // Garbage under the chart preferences and a quote of 0 digits: the chart shows its bars.
    void badPreferences() {
        f.server->on("GET", kQuotes).json(200, quotes(1.1, 0));
        QVERIFY(open(prefsWith(Json{{"indicators", "many"},
                                    {"drawings", Json{{"EURUSD", Json::array({1, "x", nullptr})}}},
                                    {"view", Json::array({1})}})));
        // open() has put its own quotes with 5 digits in place, so the quote of 0 digits is
        // scripted again and fetched by the refresh before the chart is checked.
        f.server->on("GET", kQuotes).json(200, quotes(1.1, 0));
        awaitTask(f.scope->notifier(quotesProvider).refresh());
        QVERIFY(ready());
        // Each wrong shape falls back by itself: a text in place of the list of studies gives no
        // studies, list entries that are not objects give no drawings, and a list in place of the
        // view settings gives the default view.
        QVERIFY(m_chart->scene().specs.empty());
        QVERIFY(m_chart->scene().stored.empty());
        QCOMPARE(m_chart->scene().view, ChartView{});
        // A price range that is not finite would make every y worked out from it useless, so both
        // ends are checked although the chart already counts as ready.
        QVERIFY(std::isfinite(m_chart->viewState().geom.top));
        QVERIFY(std::isfinite(m_chart->viewState().geom.bottom));
    }

    void oneBarAndEqualTimes() {
        const Json one =
            Json{{"candles",
                  Json::array({Json::array({f.now.toSecsSinceEpoch(), 1.1, 1.2, 1.0, 1.15, 1})})}};
        f.server->on("GET", kBars).json(200, one);
        QVERIFY(open());
        // Waits for the bars alone and not for ready(), because a single bar has no neighbour to
        // measure a time step from and the geometry is not required to be valid here.
        QTRY_COMPARE(m_chart->scene().bars, ChartScene::Bars::ready);
        // grab() paints the chart at once, so this runs the paint code over the single bar.
        QVERIFY(!m_chart->grab().isNull());
        const qint64 s = f.now.toSecsSinceEpoch();
        f.server->on("GET", kBars)
            .json(200, Json{{"candles", Json::array({Json::array({s, 1.1, 1.2, 1.0, 1.15, 1}),
                                                     Json::array({s, 1.1, 1.3, 1.0, 1.2, 1})})}});
        // Makes the provider ask again, which brings in the two bars scripted above. Both have the
        // same time, so the step between them is zero, a value that must not end up as a divisor.
        f.scope->invalidate(candlesProvider(7, QStringLiteral("M15")));
        QTRY_COMPARE(m_chart->viewState().candles.size(), 2);
        QVERIFY(!m_chart->grab().isNull());
        // The geometry may be invalid for such bars; if it is valid, its range has to be finite.
        if (m_chart->viewState().geom.valid) {
            QVERIFY(std::isfinite(m_chart->viewState().geom.top));
            QVERIFY(std::isfinite(m_chart->viewState().geom.bottom));
        }
    }

    // Another timeframe resets the scroll and the manual range once its bars are shown; the
    // bar width stays.
    void viewResetsOnAnotherTimeframe() {
        f.server->on("GET", t(QStringLiteral("/candles/7"))).json(200, bars(f.now));
        QVERIFY(open());
        QVERIFY(ready());
        // Zooms first, so that the width differs from the default and the last check can tell a
        // kept width from a reset one.
        wheel({500, 300}, {0, 120}, Qt::ControlModifier);
        QTRY_COMPARE(m_chart->gestureState().mode, ChartMode::none);  // the wheel gesture rests
        // Goes 80 across and 40 down, far enough downwards for the prices to follow, so one drag
        // sets both the scroll and the manual range that the new timeframe has to clear.
        drag({500, 300}, {580, 340});
        QVERIFY(m_chart->viewState().offset > 0);
        QVERIFY(m_chart->viewState().manualCenter);
        const double width = m_chart->viewState().barWidth;
        QVERIFY(width > kDefaultBarWidth);
        // Holds back the bars of the new timeframe, so the time between choosing it and seeing it
        // can be examined. A reset made right on the choice would show up here as an offset of 0.
        f.server->on("GET", kBars).stall();  // H1 is built from served H1 bars: same path
        awaitTask(f.scope->notifier(prefsProvider).setTimeframe(QStringLiteral("H1")));
        QTRY_COMPARE(m_chart->scene().timeframe, QStringLiteral("H1"));
        QCOMPARE(m_chart->scene().bars, ChartScene::Bars::loading);
        QVERIFY(m_chart->viewState().offset > 0);  // kept while the new bars load
        f.server->on("GET", kBars).json(200, bars(f.now, 100, 60));
        // Asks anew, now that an answer with 100 bars an hour apart is in place, so the chart does
        // not stay on the held request.
        f.scope->invalidate(candlesProvider(7, QStringLiteral("H1")));
        QVERIFY(ready());
        QCOMPARE(m_chart->viewState().offset, 0.0);
        QVERIFY(!m_chart->viewState().manualCenter);
        QCOMPARE(m_chart->viewState().barWidth, width);
    }

    void dragPansAndTurnsManual() {
        QVERIFY(open());
        QVERIFY(ready());
        // At the default width of 8 a drag of 80 to the right is 10 bars. The 20 downwards are
        // taken as an unsteady hand: the range stays automatic and no chip appears.
        drag({500, 300}, {580, 320});  // 20 down: sideways only
        QCOMPARE(m_chart->viewState().offset, 10.0);
        QVERIFY(!m_chart->viewState().manualCenter);
        QVERIFY(!m_chart->manualChip()->isVisible());
        drag({500, 300}, {500, 330});  // 30 down: the prices follow
        QVERIFY(m_chart->viewState().manualCenter);
        QVERIFY(m_chart->manualChip()->isVisible());
        // The chip is also the way back: a click on it gives the price range over to the chart
        // again.
        QTest::mouseClick(m_chart->manualChip(), Qt::LeftButton);
        QVERIFY(!m_chart->viewState().manualCenter);
        // A drag of 5500 to the left is 687.5 bars and would take the offset from 10 to -677.5. It
        // stops at -8, which leaves at most 8 bars' width of empty space after the newest bar.
        drag({500, 300}, {-5000, 300}, 4);
        QCOMPARE(m_chart->viewState().offset, -8.0);
    }

    void priceAxisScales() {
        QVERIFY(open());
        QVERIFY(ready());
        // A copy on purpose: the drag changes the geometry, and the checks compare with the range
        // from before it.
        const ChartGeom g = m_chart->viewState().geom;
        const double span = g.top - g.bottom;
        // The price axis begins at the right edge of the plot, so 20 beyond that edge is on the
        // axis at any window width.
        const QPoint axis(int(g.right) + 20, 200);
        drag(axis, axis + QPoint(0, 160), 10);
        // The range grows by a power of e with the distance, and 160 downwards is exactly one
        // power, so the span is multiplied by e. The tolerance is relative to the span because the
        // span itself is a small number, around some thousandths.
        QVERIFY(std::fabs(*m_chart->viewState().manualRange - span * M_E) < span * 1e-9);
        // The stretch keeps the middle price where it was, and a drag on the axis does not scroll
        // the bars.
        QCOMPARE(*m_chart->viewState().manualCenter, (g.top + g.bottom) / 2);
        QCOMPARE(m_chart->viewState().offset, 0.0);
        // A double click resets the view.
        doubleClick(surface(), QPoint(400, 300));
        QVERIFY(!m_chart->viewState().manualRange);
        QCOMPARE(m_chart->viewState().barWidth, kDefaultBarWidth);
    }

    void wheelPansAndZooms() {
        QVERIFY(open());
        QVERIFY(ready());
        wheel({500, 300}, {0, 120});
        // One notch scrolls 48 pixels, which is 6 bars at the default width of 8.
        QCOMPARE(m_chart->viewState().offset, 48.0 / kDefaultBarWidth);
        // A wheel has no release, so its gesture ends after a pause. Waiting for that keeps the
        // scroll and the zoom that follows apart as two gestures.
        QTRY_COMPARE(m_chart->gestureState().mode, ChartMode::none);  // the wheel gesture rests
        wheel({500, 300}, {0, 120}, Qt::ControlModifier);
        wheel({500, 300}, {0, 120}, Qt::ControlModifier);
        // Each notch with Ctrl widens the bars by a tenth, so two of them give 1.1 * 1.1 = 1.21
        // times the width. The tolerance covers the rounding of that product.
        QVERIFY(std::fabs(m_chart->viewState().barWidth - kDefaultBarWidth * 1.21) < 1e-9);
        QTRY_COMPARE(m_chart->gestureState().mode, ChartMode::none);
    }

    // A wheel or trackpad scroll pans the view wherever it turns: over a line, over the
    // selected line's anchor, over the price axis. No drawing moves, the price range stays
    // automatic and nothing is saved.
    void wheelMovesOnlyTheView_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("trackpad");
        for (const bool pad : {false, true}) {
            const char* kind = pad ? "trackpad" : "wheel";
            QTest::addRow("%s over a line", kind) << QStringLiteral("line") << pad;
            QTest::addRow("%s over the selected anchor", kind) << QStringLiteral("anchor") << pad;
            QTest::addRow("%s over the price axis", kind) << QStringLiteral("axis") << pad;
        }
    }
    void wheelMovesOnlyTheView() {
        QFETCH(QString, where);
        QFETCH(bool, trackpad);
        QVERIFY(open(oneLine()));
        QVERIFY(ready());
        const DPoint stored = m_chart->scene().stored.front().pts().front();
        QPoint at = onLine();
        if (where == QLatin1String("anchor")) {
            // The anchor counts as a target once its line is selected. A click acts after the
            // double-click interval, hence the wait before the anchor's place is read.
            click(surface(), onLine());
            QTRY_VERIFY(m_chart->drawingState().selectedId);
            at = anchor();
        } else if (where == QLatin1String("axis")) {
            at.setX(int(m_chart->viewState().geom.right) + 20);
        }
        // Counted after the selection and just before the scroll, so the comparison at the end
        // concerns the scroll alone.
        const int patches = f.server->count("PATCH", kPrefs);
        if (trackpad) {
            // A trackpad sends a begin, updates with pixel deltas and an end. Five updates of 48
            // pixels cover the same distance as the five notches in the other branch, so both
            // kinds share the checks below.
            sendWheel(surface(), at, {}, {}, Qt::ScrollBegin, {}, test::trackpad());
            for (int i = 0; i < 5; ++i)
                sendWheel(surface(), at, {0, 48}, {0, 48}, Qt::ScrollUpdate, {}, test::trackpad());
        } else {
            wheelTurn(surface(), at, {0, 5});
        }
        QCOMPARE(m_chart->gestureState().mode, ChartMode::pan);
        // 5 * 48 = 240 pixels are 30 bars at the default width.
        QCOMPARE(m_chart->viewState().offset, 5 * 48.0 / kDefaultBarWidth);
        QVERIFY(!m_chart->gestureState().edited);
        QVERIFY(!m_chart->viewState().manualCenter);
        if (trackpad) {
            // The end event closes the gesture at once, so the mode is compared without waiting.
            // The wheel sends no such event, and for it the QTRY below waits out the pause.
            sendWheel(surface(), at, {}, {}, Qt::ScrollEnd, {}, test::trackpad());
            QCOMPARE(m_chart->gestureState().mode, ChartMode::none);
        }
        QTRY_COMPARE(m_chart->gestureState().mode, ChartMode::none);
        QVERIFY(!m_chart->viewState().manualCenter);
        QCOMPARE(m_chart->scene().stored.front().pts().front(), stored);
        QCOMPARE(f.server->count("PATCH", kPrefs), patches);
    }

    // Esc during a trackpad scroll ends it: the rest of that scroll moves nothing.
    void escAbandonsTheWheel() {
        QVERIFY(open(oneLine()));
        QVERIFY(ready());
        // Esc reaches the chart through the window's focus, so the surface needs the focus before
        // the scroll begins. The click is on an empty place so that it neither selects the line
        // nor opens a sheet.
        click(surface(), empty());  // the chart takes the keys
        QTRY_VERIFY(surface()->hasFocus());
        const QPoint at = onLine();
        sendWheel(surface(), at, {}, {}, Qt::ScrollBegin, {}, test::trackpad());
        sendWheel(surface(), at, {0, 48}, {0, 48}, Qt::ScrollUpdate, {}, test::trackpad());
        sendWheel(surface(), at, {0, 48}, {0, 48}, Qt::ScrollUpdate, {}, test::trackpad());
        const double offset = m_chart->viewState().offset;
        QCOMPARE(offset, 2 * 48.0 / kDefaultBarWidth);
        windowKey(surface(), Qt::Key_Escape);
        QCOMPARE(m_chart->gestureState().mode, ChartMode::none);
        // This update still belongs to the scroll that Esc ended, since no end event has come in
        // between. It has to be swallowed up to and including the end event, or the view would
        // start to slide again.
        sendWheel(surface(), at, {0, 48}, {0, 48}, Qt::ScrollUpdate, {}, test::trackpad());
        sendWheel(surface(), at, {}, {}, Qt::ScrollEnd, {}, test::trackpad());
        QCOMPARE(m_chart->viewState().offset, offset);
        QCOMPARE(m_chart->gestureState().mode, ChartMode::none);
        QVERIFY(!m_chart->gestureState().edited);
        // The next scroll is a new one.
        trackpadScroll(surface(), at, {{0, 48}});
        QCOMPARE(m_chart->viewState().offset, offset + 48.0 / kDefaultBarWidth);
    }

    // A double click resets the view and does nothing else; a single click acts once the
    // double-click interval has passed: on a trade line it opens the modify sheet, on an empty
    // chart it clears the selection, on a close box in one-click mode it closes the position.
    void doubleClickOnlyResetsTheView_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("trade line") << QStringLiteral("line");
        QTest::newRow("empty chart with a selection") << QStringLiteral("empty");
        QTest::newRow("close box in one-click mode") << QStringLiteral("box");
    }
    void doubleClickOnlyResetsTheView() {
        QFETCH(QString, where);
        const QString close = t(QStringLiteral("/positions/p1/close"));
        f.server->on("POST", close).json(200, Json::object());
        Json prefs = oneLine();
        // In one-click mode a click on a close box sends the close without asking. A first click
        // acted on too early would therefore show up as a request and not merely as an open sheet.
        prefs["mobile"]["chart"]["trade"] = Json{{"mode", "oneclick"}};
        QVERIFY(open(prefs, onePosition(1.0998)));
        QVERIFY(ready());
        QTRY_VERIFY(!m_chart->viewState().geom.hits.empty());
        const ChartGeom& g = m_chart->viewState().geom;
        // The default target is the trade line itself, at x 600 and so away from the place where
        // the drawing is clicked. The other two rows replace it below.
        QPoint at(600, int(std::lround(g.yOf(1.0998))));
        if (where == QLatin1String("box")) {
            at = g.hits.front().rect.center().toPoint();
        } else if (where == QLatin1String("empty")) {
            click(surface(), onLine());
            QTRY_VERIFY(m_chart->drawingState().selectedId);
            at = empty();
        }
        // Scrolls by 10 bars first; without that the offset would be 0 anyway and the reset could
        // not be seen.
        drag(empty(), empty() + QPoint(80, 0));
        QCOMPARE(m_chart->viewState().offset, 10.0);

        doubleClick(surface(), at);
        QCOMPARE(m_chart->viewState().offset, 0.0);
        QCOMPARE(m_chart->viewState().barWidth, kDefaultBarWidth);
        // Neither click of the pair may have been taken for a single one, so no sheet is open and
        // no close has been sent.
        QVERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        QCOMPARE(f.server->count("POST", close), 0);
        if (where == QLatin1String("empty")) {
            // The selection outlives the double click. The single click after it, at the very same
            // point, is what clears it.
            QVERIFY(m_chart->drawingState().selectedId);
            click(surface(), at);
            QTRY_VERIFY(!m_chart->drawingState().selectedId);
        } else if (where == QLatin1String("line")) {
            click(surface(), at);
            QTRY_COMPARE(OvSheet::openSheets(m_window.get()).size(), 1);
        } else {
            const QString positions = t(QStringLiteral("/positions"));
            // Counted before the click: the positions are fetched again once the close has been
            // answered, and a higher count marks that moment.
            const int refreshes = f.server->count("GET", positions);
            click(surface(), at);
            QTRY_COMPARE(f.server->count("POST", close), 1);
            // Once the close is over, the first click of the pair has sent nothing either.
            QTRY_VERIFY(f.server->count("GET", positions) > refreshes);
            QCOMPARE(f.server->count("POST", close), 1);
        }
    }

    // After a second finger gave a drawing drag up, those fingers do nothing more until they
    // are lifted; the next two fingers pinch.
    void secondFingerAfterACancelledDrag() {
        QVERIFY(open(oneLine()));
        QVERIFY(ready());
        static QPointingDevice* const screen = QTest::createTouchDevice();
        const QPoint at = onLine();
        QTest::touchEvent(surface(), screen).press(0, at);
        QTest::touchEvent(surface(), screen).move(0, at + QPoint(0, 20));
        // Two moves, 40 pixels in all, are enough for the touch to be taken as a drag of the
        // line's body and no longer as a tap.
        QTest::touchEvent(surface(), screen).move(0, at + QPoint(0, 40));
        QCOMPARE(m_chart->gestureState().mode, ChartMode::body);
        // The first finger rests while the second comes down. This ends the drag with its edit
        // dropped, and does not turn it into a pinch.
        QTest::touchEvent(surface(), screen).stationary(0).press(1, {700, 300});
        QCOMPARE(m_chart->gestureState().mode, ChartMode::none);
        QVERIFY(!m_chart->gestureState().edited);
        // The fingers move from 400 to 700 pixels apart in these two steps. If they were taken as
        // a pinch the bars would grow to 1.75 times their width, so the unchanged width and offset
        // below are a clear sign.
        QTest::touchEvent(surface(), screen).move(0, at + QPoint(-100, 40)).move(1, {800, 300});
        QTest::touchEvent(surface(), screen).move(0, at + QPoint(-150, 40)).move(1, {850, 300});
        QCOMPARE(m_chart->gestureState().mode, ChartMode::none);
        QCOMPARE(m_chart->viewState().barWidth, kDefaultBarWidth);
        QCOMPARE(m_chart->viewState().offset, 0.0);
        QTest::touchEvent(surface(), screen)
            .release(0, at + QPoint(-150, 40))
            .release(1, {850, 300});
        // The line is back at its stored price although the finger was lifted 40 pixels below it:
        // nothing of the abandoned drag is saved.
        QCOMPARE(m_chart->scene().stored.front().pts().front().price(), 1.1005);

        // Both fingers were lifted before, so this is a fresh pair. From 200 to 300 pixels apart
        // is a factor of 1.5, which takes the bar width from 8 to 12.
        QTest::touchEvent(surface(), screen).press(0, {400, 300}).press(1, {600, 300});
        QTest::touchEvent(surface(), screen).move(0, {350, 300}).move(1, {650, 300});
        QCOMPARE(m_chart->gestureState().mode, ChartMode::pinch);
        QVERIFY(std::fabs(m_chart->viewState().barWidth - kDefaultBarWidth * 1.5) < 1e-9);
        QTest::touchEvent(surface(), screen).release(0, {350, 300}).release(1, {650, 300});
    }

    // The price span is kept within what can be shown where it is stored, so that dragging
    // the axis back widens it at once.
    void axisDragHasNoDeadZone() {
        QVERIFY(open());
        QVERIFY(ready());
        const QPoint axis(int(m_chart->viewState().geom.right) + 20, 300);
        // At one power of e for 160 pixels, 3000 upwards would shrink the span by e to the power
        // of 18.75, so the lower limit is certain to be reached.
        drag(axis, axis + QPoint(0, -3000), 10);  // far narrower than two points
        const double narrow = *m_chart->viewState().manualRange;
        // The stored range and the painted one have to agree. The painted one follows with the
        // next paint, hence the wait, and the looser tolerance allows for taking the difference of
        // two nearly equal prices.
        QTRY_VERIFY(std::fabs(m_chart->viewState().geom.top - m_chart->viewState().geom.bottom -
                              narrow) < narrow * 1e-6);
        // If the unlimited value had been stored, this drag would be used up on spans too small to
        // show. Starting from the limit, 160 pixels multiply the visible span by e straight away.
        drag(axis, axis + QPoint(0, 160), 10);
        QVERIFY(std::fabs(*m_chart->viewState().manualRange - narrow * M_E) < narrow * 1e-9);
        QTRY_VERIFY(std::fabs(m_chart->viewState().geom.top - m_chart->viewState().geom.bottom -
                              narrow * M_E) < narrow * 1e-6);
    }

    void touchPinch() {
        QVERIFY(open());
        QVERIFY(ready());
        // The window system keeps the device it is registered with for the life of the process.
        static QPointingDevice* const screen = QTest::createTouchDevice();
        // The distance goes from 200 to 300 pixels about the same middle, x 500, which makes the
        // factor 1.5.
        QTest::touchEvent(surface(), screen).press(0, {400, 300}).press(1, {600, 300});
        QTest::touchEvent(surface(), screen).move(0, {350, 300}).move(1, {650, 300});
        QCOMPARE(m_chart->gestureState().mode, ChartMode::pinch);
        QVERIFY(std::fabs(m_chart->viewState().barWidth - kDefaultBarWidth * 1.5) < 1e-9);
        QTest::touchEvent(surface(), screen).release(0, {350, 300}).release(1, {650, 300});
        QCOMPARE(m_chart->gestureState().mode, ChartMode::none);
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
        // The lock is added to the saved form of the drawing, so the chart has to read it from the
        // preferences as it would after a restart.
        locked["locked"] = true;
        QVERIFY(open(prefsWith(Json{{"drawings", Json{{"EURUSD", Json::array({line, locked})}}}})));
        QVERIFY(ready());
        QCOMPARE(m_chart->scene().stored.size(), std::size_t(2));
        const ChartGeom& g = m_chart->viewState().geom;
        const QPoint onLine(300, int(std::lround(g.yOf(1.1005))));
        const QPoint onLocked(300, int(std::lround(g.yOf(1.0995))));
        QTest::mouseClick(surface(), Qt::LeftButton, {}, onLine);
        QTRY_COMPARE(m_chart->drawingState().selectedId.value_or(QString()), QStringLiteral("d1"));
        // Sent straight to the surface, near its top edge and far from both lines, so it counts as
        // a click on nothing.
        QTest::mouseClick(surface(), Qt::LeftButton, {}, QPoint(300, 5));
        QTRY_VERIFY(!m_chart->drawingState().selectedId);

        drag(onLocked, onLocked + QPoint(40, 0));
        // 40 pixels are 5 bars: the drag began on the locked line but was handled as a drag of the
        // empty chart.
        QCOMPARE(m_chart->viewState().offset, 5.0);  // scrolled, not moved

        QTest::mousePress(surface(), Qt::LeftButton, {}, onLine);
        QTest::mouseMove(surface(), onLine + QPoint(0, 20));
        QTest::mouseMove(surface(), onLine + QPoint(0, 40));
        QCOMPARE(m_chart->gestureState().mode, ChartMode::body);
        QVERIFY(m_chart->gestureState().edited);
        // The geometry is held still while a drawing is dragged, so that pixels keep meaning the
        // same prices even if the automatic range would change. It has to be let go again when the
        // drag ends in any way, Esc included.
        QVERIFY(m_chart->drawingState().frozenGeom);
        QTest::keyClick(surface(), Qt::Key_Escape);
        QCOMPARE(m_chart->gestureState().mode, ChartMode::none);
        QVERIFY(!m_chart->gestureState().edited);
        QVERIFY(!m_chart->drawingState().frozenGeom);
        // The button is still down when Esc ends the drag, so the release comes afterwards and
        // must not save the line at that place.
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, onLine + QPoint(0, 40));
        QCOMPARE(m_chart->scene().stored[0].pts()[0].price(), 1.1005);  // nothing saved
        // The selection was cleared before, so it is the drag that selected the line, and
        // abandoning the drag leaves the line selected.
        QCOMPARE(m_chart->drawingState().selectedId.value_or(QString()), QStringLiteral("d1"));

        // A drag to the end saves the moved line.
        drag(onLine, onLine + QPoint(0, 40));
        // The line moved 40 pixels down, and lower on the screen is a lower price.
        QTRY_VERIFY(m_chart->scene().stored[0].pts()[0].price() < 1.1005);
        QCOMPARE(m_chart->gestureState().mode, ChartMode::none);
    }

    // The menu's values, its rows' actions and the study badge.
    void chartMenu() {
        // Two supports and one resistance give the three lines counted below and the "3 levels" in
        // the menu; the direction gives its first word.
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
        // Clicks the menu button and returns the body of the sheet that opens, or null when no
        // sheet opens within 3 seconds or its content is something else. The pointer is good until
        // the sheet closes, so each tap below needs a newly opened menu.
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
        // Waits until no sheet counts as open, so the next openMenu() cannot find the old menu in
        // its place.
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
        // The setting and the data are two steps: the tap turns the levels on, and the prices come
        // later in an answer from the server. The lines can be counted after both.
        QTRY_VERIFY(m_chart->scene().view.levels);
        QTRY_VERIFY(m_chart->scene().levels);
        int levelLines = 0;
        // Level lines are told from other lines by their labels, which begin with S or R; a line
        // without a label is passed over.
        for (const ChartLine& l : m_chart->scene().lines)
            if (l.label && (l.label->startsWith('S') || l.label->startsWith('R'))) ++levelLines;
        QCOMPARE(levelLines, 3);
        menu = openMenu();
        QCOMPARE(menu->valueOf(QStringLiteral("Key levels")), QStringLiteral("Down · 3 levels"));
        tapRow(menu, QStringLiteral("Chart type"));
        QTRY_COMPARE(m_chart->scene().style, ChartStyle::bars);
        tapRow(openMenu(), QStringLiteral("Focus mode"));
        // Read at once and without waiting, because the provider has changed by the time the tap
        // returns. The scene follows with its next build, and with it the dock goes away.
        QVERIFY(f.scope->read(chartImmersiveProvider));
        QTRY_VERIFY(m_chart->scene().immersive);
        QVERIFY(!m_chart->scene().dockShown);
        menu = openMenu();
        QCOMPARE(menu->valueOf(QStringLiteral("Focus mode")), QStringLiteral("On"));
        tapRow(menu, QStringLiteral("Reset view"));
        f.scope->notifier(chartImmersiveProvider).set(false);
    }

    void equityChipOpensTheAccountSheet() {
        // The amounts are in hundredths of the currency: the equity of 101250 appears as 1,012.50.
        f.server->on("GET", t(QStringLiteral("/me")))
            .json(200, Json{{"login", "1"},
                            {"currency", "USD"},
                            {"balance", 100000},
                            {"equity", 101250},
                            {"floating", 1250}});
        QVERIFY(open());
        QVERIFY(ready());
        // The chip needs the account's figures, which arrive on their own and may be later than
        // the bars.
        QTRY_VERIFY(m_chart->equityChip()->isVisible());
        QCOMPARE(m_chart->equityChip()->equityText(), QStringLiteral("1,012.50"));
        QTest::mouseClick(m_chart->equityChip(), Qt::LeftButton);
        QTRY_VERIFY(findWidget<AccountSheetBody>(m_window.get()));
    }

    // An order sheet whose instrument leaves the quotes drops its ticket and waits for it.
    void anOrderSheetDropsAGoneInstrumentsTicket() {
        QVERIFY(open());
        QVERIFY(ready());
        // Opens the sheet for US500, while the chart shows EURUSD. Taking US500 out of the quotes
        // therefore changes the sheet and leaves the chart's own instrument alone.
        showOrderSheet(m_chart, 9);
        QWidget* body = nullptr;
        QTRY_VERIFY((body = m_window->findChild<QWidget*>(QStringLiteral("OrderSheet"))));
        QTRY_VERIFY(findWidget<TicketPanel>(body, false));
        Json without = quotes(1.1);
        // Index 1 is US500, the second entry that quotes() makes.
        without["quotes"].erase(1);
        f.server->on("GET", kQuotes).json(200, without);
        awaitTask(f.scope->notifier(quotesProvider).refresh());
        QTRY_VERIFY(!findWidget<TicketPanel>(body, false));
        // The sheet itself stays open and shows that it is waiting; losing the quote closes the
        // ticket and nothing more.
        QTRY_VERIFY(body->findChild<Spinner*>()->isVisible());
        f.server->on("GET", kQuotes).json(200, quotes(1.1));
        awaitTask(f.scope->notifier(quotesProvider).refresh());
        TicketPanel* ticket = nullptr;
        // A ticket is there again as soon as the instrument is back, without the user reopening
        // the sheet.
        QTRY_VERIFY((ticket = findWidget<TicketPanel>(body)));
        for (OvSheet* sheet : OvSheet::openSheets(m_window.get())) sheet->dismiss();
        // Waits until the sheet has slid away and is deleted, so that it is not still moving when
        // cleanup() takes the window down.
        QTRY_VERIFY(!m_window->findChild<QWidget*>(QStringLiteral("OrderSheet")));
    }

    // Before the preferences have a value nothing is drawn at random and nothing recorded.
    void noRecordBeforePreferences() {
        // The chart is set up by hand because open() would script an answer for the preferences,
        // and this case needs that request to stay unanswered.
        f.server->on("GET", kQuotes).json(200, quotes(1.1));
        f.server->on("GET", kPrefs).stall();
        f.server->on("GET", t(QStringLiteral("/positions")))
            .json(200, Json{{"positions", Json::array()}});
        QVERIFY(f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1"))));
        m_window = std::make_unique<QWidget>();
        setScope(m_window.get(), f.scope.get());
        m_window->resize(1000, 700);
        m_chart = new ChartTab(*f.scope, m_window.get());
        m_chart->resize(1000, 700);
        m_window->show();
        // The bars are shown although the preferences are still missing, so the chart does not
        // wait for them before it draws.
        QVERIFY(ready());
        QVERIFY(!m_chart->scene().prefsLoaded);
        QCOMPARE(m_chart->scene().quote.symbol, QStringLiteral("EURUSD"));  // the first pair
        QVERIFY(!m_chart->viewState().seedSymbol);
        QTest::qWait(200);  // time for an opening to be recorded, to show that none is
        for (const RecordedRequest& r : f.server->requests()) QVERIFY(r.method != "PATCH");
        // The stalled preferences arrive, so that no request is still open when the program ends.
        f.server->on("GET", kPrefs).json(200, Json::object());
        f.server->refuse();
        f.server->resume();
        QTRY_VERIFY(!f.scope->read(prefsProvider).isLoading());
    }

    // The picker over many instruments: all listed, the search narrows them.
    void pickerOverManyInstruments() {
        QList<Quote> many;
        for (int i = 0; i < 1500; ++i) {
            Quote q;
            q.id = i;
            q.symbol = QStringLiteral("SYM%1").arg(i);
            // Every second instrument has a description, so a search for a word in it finds 750 of
            // the 1500.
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
        // The search ignores the spaces around the word and the case of the letters, and it looks
        // at the description as well as the symbol.
        QTest::keyClicks(picker.field(), QStringLiteral(" odd "));
        QCOMPARE(picker.rowCount(), 750);
        picker.field()->clear();
        QTest::keyClicks(picker.field(), QStringLiteral("sym149"));
        // The matches are SYM149 and the ten from SYM1490 to SYM1499.
        QCOMPARE(picker.rowCount(), 11);
        // An item view takes its mouse events on the viewport, and rowRect() gives a row's place
        // there. Row 0 is the first row of the narrowed list, not of all instruments.
        QTest::mouseClick(picker.list()->viewport(), Qt::LeftButton, {},
                          picker.rowRect(0).center());
        QCOMPARE(picked, QStringLiteral("SYM149"));
    }

    void holdShowsTheCrosshair() {
        QVERIFY(open());
        QVERIFY(ready());
        QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(300, 300));
        // The button is held without moving until the crosshair comes up by itself; a move before
        // that would begin a drag.
        QTRY_VERIFY_WITH_TIMEOUT(m_chart->gestureState().crosshair, 3000);
        QTest::mouseMove(surface(), QPoint(320, 310));
        // Once the crosshair is up, moves carry it along with the pointer, and the release takes
        // it away.
        QCOMPARE(*m_chart->gestureState().crosshair, QPointF(320, 310));
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(320, 310));
        QVERIFY(!m_chart->gestureState().crosshair);
    }

    // The dock spans the chart 10 from its sides, 10 above the time axis or 104 from the top;
    // without it, its restore button stands 14 from the right and above the axis. Nothing
    // floating covers the time labels.
    void layoutKeepsTheTimeAxis_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("pos");
        QTest::newRow("bottom") << QSize(1000, 700) << QStringLiteral("bottom");
        QTest::newRow("bottom, narrow") << QSize(600, 700) << QStringLiteral("bottom");
        QTest::newRow("top") << QSize(1000, 700) << QStringLiteral("top");
        QTest::newRow("off") << QSize(1000, 700) << QStringLiteral("off");
    }
    void layoutKeepsTheTimeAxis() {
        QFETCH(QSize, size);
        QFETCH(QString, pos);
        QVERIFY(open(prefsWith(Json{{"view", Json{{"dock_pos", pos.toStdString()}}}}),
                     Json{{"positions", Json::array()}}, {}, size));
        QVERIFY(ready());
        // The time labels fill the lowest 20 pixels. In a window 700 high the axis begins at 680,
        // so a bottom dock ends at 670 and the restore button at 666.
        const int axisTop = size.height() - 20;
        if (pos == QLatin1String("off")) {
            QVERIFY(!m_chart->dock()->isVisible());
            QVERIFY(m_chart->dockFab()->isVisible());
            const QRect fab = m_chart->dockFab()->geometry();
            // QRect::right() and bottom() name the last pixel inside the rectangle, so 1 is added
            // to get the edge that the distances are measured from.
            QCOMPARE(fab.right() + 1, size.width() - 14);
            QCOMPARE(fab.bottom() + 1, axisTop - 14);
        } else {
            QVERIFY(m_chart->dock()->isVisible());
            const QRect dock = m_chart->dock()->geometry();
            QCOMPARE(dock.left(), 10);
            QCOMPARE(dock.right() + 1, size.width() - 10);
            if (pos == QLatin1String("top"))
                QCOMPARE(dock.top(), 104);
            else
                QCOMPARE(dock.bottom() + 1, axisTop - 10);
        }
        const QRect axis(0, axisTop, size.width(), 20);
        // Direct children are enough and also required: their geometry() is in the chart's
        // coordinates, as the axis rectangle is, while that of deeper widgets is not. The surface
        // is left out because it paints the axis itself.
        for (QWidget* w : m_chart->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w == m_chart->surface() || !w->isVisible()) continue;
            QVERIFY2(!w->geometry().intersects(axis), qPrintable(w->metaObject()->className()));
        }
    }

    // The dock's and the ticket's volume sheets open with the lots selected in their focused
    // field, so the trader types the new volume at once.
    void volumeSheetsOpenReadyToType_data() {
        QTest::addColumn<bool>("ticket");
        QTest::newRow("dock") << false;
        QTest::newRow("ticket") << true;
    }
    void volumeSheetsOpenReadyToType() {
        QFETCH(bool, ticket);
        QVERIFY(open());
        QVERIFY(ready());
        if (ticket) {
            showOrderSheet(m_chart, 7);
            TicketPanel* panel = nullptr;
            QTRY_VERIFY((panel = findWidget<TicketPanel>(m_window.get())));
            // The ticket's volume sheet opens on top of the order sheet, so the field has to be
            // looked for in the last of the open sheets.
            QTest::mouseClick(panel->lotsButton(), Qt::LeftButton);
        } else {
            m_chart->dock()->editLots();
        }
        QLineEdit* lots = nullptr;
        // The search runs again at each poll, since the sheet and its field may not exist at the
        // first one.
        QTRY_VERIFY((lots = [this]() -> QLineEdit* {
            const QList<OvSheet*> sheets = OvSheet::openSheets(m_window.get());
            return sheets.isEmpty()
                       ? nullptr
                       : sheets.last()->findChild<QLineEdit*>(QStringLiteral("volumeLots"));
        }()));
        QCOMPARE(QApplication::focusWidget(), lots);
        QVERIFY(!lots->text().isEmpty());
        QCOMPARE(lots->selectedText(), lots->text());
        // Sent to the window, so it lands in whatever has the focus. As the whole text is
        // selected, the digit replaces it; without the selection it would be added to the old
        // lots.
        QTest::keyClick(m_window->windowHandle(), Qt::Key_2);
        QCOMPARE(lots->text(), QStringLiteral("2"));
        for (OvSheet* sheet : OvSheet::openSheets(m_window.get())) sheet->dismiss();
    }

    // A saved picture's toast names its folder and opens it on request.
    void pictureToastShowsTheFolder() {
        QTemporaryDir dir;
        // A folder inside the temporary one, so the picture is removed together with it when the
        // case ends.
        const QString folder = dir.path() + QStringLiteral("/OrvaneTrader");
        // Records the addresses it is asked to open and starts no file manager; the pointer is
        // kept here so that the record can be read afterwards.
        auto opener = std::make_shared<MemoryUrlOpener>();
        QVERIFY(open(prefsWith(Json::object()), Json{{"positions", Json::array()}},
                     {photoLibraryProvider.overrideWithValue(std::shared_ptr<PhotoLibrary>(
                          std::make_shared<PicturesFolderLibrary>(folder))),
                      urlOpenerProvider.overrideWithValue(std::shared_ptr<UrlOpener>(opener))}));
        QVERIFY(ready());
        saveChartPicture(m_chart);
        QWidget* shown = nullptr;
        QTRY_VERIFY((shown = currentToast(m_window.get())));
        // The picture is written to disk for real. Exactly one file must be there, since its name
        // is then used to work out the toast's text.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(shown->accessibleName(), pictureSavedText(folder + u'/' + files.value(0)));
        auto* action = shown->findChild<OvTextButton*>(QStringLiteral("toastAction"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Show in folder"));
        QTest::mouseClick(action, Qt::LeftButton);
        // The action opens the folder, though the toast's text gives the path of the file.
        QCOMPARE(opener->opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
        QTRY_VERIFY(!currentToast(m_window.get()));
    }

    // Bars that failed or came back empty after a paint give no picture, and no toast.
    void pictureNeedsBars_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("failed") << 500;
        QTest::newRow("empty") << 200;
    }
    void pictureNeedsBars() {
        QFETCH(int, status);
        // Keeps the pictures in memory, so an empty list shows that none was handed over.
        auto library = std::make_shared<MemoryPhotoLibrary>();
        QVERIFY(
            open(prefsWith(Json::object()), Json{{"positions", Json::array()}},
                 {photoLibraryProvider.overrideWithValue(std::shared_ptr<PhotoLibrary>(library))}));
        // The chart must have painted good bars once; the case is about what stays behind from
        // that paint.
        QVERIFY(ready());
        if (status == 200) {
            f.server->on("GET", kBars).json(200, Json{{"candles", Json::array()}});
            f.scope->invalidate(candlesProvider(7, QStringLiteral("M15")));
        } else {
            // A failed refresh keeps the bars shown; bars of another instrument that fail do not.
            f.server->on("GET", t(QStringLiteral("/candles/9")))
                .json(status, Json{{"detail", "Bars are resting."}});
            f.scope->notifier(chartSymbolProvider).set(9);
        }
        QTRY_COMPARE(m_chart->scene().bars,
                     status == 200 ? ChartScene::Bars::empty : ChartScene::Bars::failed);
        // The geometry is left over from the earlier bars and still valid. Saving therefore has to
        // look at the state of the bars, as valid geometry alone would let a picture through.
        QVERIFY(m_chart->viewState().geom.valid);
        saveChartPicture(m_chart);
        // Lets work that the call may have queued run before the checks that nothing was saved and
        // no toast shown.
        QCoreApplication::processEvents();
        QVERIFY(library->added.isEmpty());
        QVERIFY(!currentToast(m_window.get()));
    }
};

QTEST_MAIN(TestChartTab)
#include "tst_charttab.moc"
