// The chart screen itself, offscreen at 1480 x 920: 1,000 M15 bars, 12 studies (among them
// Bollinger bands, Ichimoku, MACD and RSI), 60 drawings (six of each tool) and 10 positions with
// their stops and targets. The holders are fed in memory, so that a case measures the screen and
// not the network.
//
//   BM_QuoteTick  a new bid reaches the quotes holder: the screen folds it into the newest bar,
//                 recomputes the studies of the new bars and repaints.
//   BM_PanStep    one pointer move of a drag that scrolls the chart, and the repaint. The
//                 counter "studies" is the studies computed per step (none is expected).
//   BM_PlaceStep  one pointer move while a trend line is being placed: the anchor layer's
//                 preview, the state update and the repaint over the frozen geometry.
//   BM_MoveStep   one pointer move of a drag that moves a stored horizontal line, and the
//                 repaint.
//   BM_StopDragStep  one pointer move of a held stop-loss drag: the snapping over the 60
//                 drawings, the other 9 entries and the swing points of the newest 150 bars, the
//                 preview line and chip, and the repaint. The counter "snapped" is the share of
//                 steps that found a level to snap to.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>

#include "chart/drawing.h"
#include "core/theme/apptheme.h"
#include "core/theme/ovtheme.h"
#include "data/repo.h"
#include "state/candles.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/chart/tradelines.h"
#include "ui/common/ovcontext.h"

using namespace ov;

namespace {

constexpr qint64 kBarMs = 900'000;
// drawings() counts back from this as far as bar 321 (1000 - 30 - 59 * 11), so a much smaller
// history would give it negative indexes.
constexpr int kBars = 1000;
// The one instrument of the bench. The quote, the positions and the overridden candle and slippage
// providers must all carry this id to belong together.
constexpr qint64 kId = 7;
// The fixed time given to the screen's clock. It lies five minutes into the 12:00 bar, so the
// newest bar is still open and a new bid falls inside it.
const QDateTime kNow = QDateTime(QDate(2025, 3, 5), QTime(12, 5), Qt::UTC);

// What the holders below hand to the screen. makeFeed fills it once before the screen exists;
// afterwards only BM_QuoteTick changes it, and only the bid.
struct Feed {
    double bid = 1.085;
    QList<Candle> bars;
    QList<Position> positions;
    UiPrefs prefs;
};

Feed& feed() {
    static Feed f;
    return f;
}

// Built anew from the feed's bid at each call, so a refresh of the quotes holder picks up whatever
// BM_QuoteTick has just written. The spread stays at 0.00012.
Quote quote() {
    Quote q;
    q.id = kId;
    q.symbol = QStringLiteral("EURUSD");
    q.description = QStringLiteral("Euro vs US Dollar");
    q.assetClass = QStringLiteral("forex");
    q.digits = 5;
    q.bid = feed().bid;
    q.ask = feed().bid + 0.00012;
    q.changePct = 0.21;
    return q;
}

// Answers from memory and ignores the repository argument, which is a null pointer here because
// Screen overrides repoProvider with an empty one.
class BenchQuotes : public QuotesN {
protected:
    QCoro::Task<QList<Quote>> fetch(std::shared_ptr<Repo>) override {
        co_return QList<Quote>{decorate(quote())};
    }
};
class BenchPositions : public PositionsN {
protected:
    QCoro::Task<QList<Position>> fetch(std::shared_ptr<Repo>) override {
        co_return QList<Position>(feed().positions);  // a copy: QCoro moves from an lvalue
    }
};
class BenchMe : public MeN {
protected:
    QCoro::Task<Me> fetch(std::shared_ptr<Repo>) override {
        Me me;
        me.equity = Money(1268450, QStringLiteral("USD"));
        me.floating = Money(18450, QStringLiteral("USD"));
        co_return me;
    }
};
class BenchPrefs : public PrefsN {
protected:
    // The explicit UiPrefs(...) returns a copy, so the feed keeps its own preferences, as with the
    // positions above.
    QCoro::Task<UiPrefs> build(Ref) override { co_return UiPrefs(feed().prefs); }
};
class BenchSession : public SessionController {
protected:
    QCoro::Task<std::optional<Session>> build(Ref) override {
        Session s;
        s.account.serverCode = QStringLiteral("bench");
        s.account.login = QStringLiteral("1");
        co_return s;
    }
};

// The time is computed from the first bar and not looked up, so an index past the newest bar is
// allowed: 1000 is one bar after the last. The feed's bars must be filled first, since front()
// needs one.
DPoint at(int index, double price) {
    return DPoint::fromMs(feed().bars.front().time.toMSecsSinceEpoch() + index * kBarMs, price);
}

// The drawings in their stored form, as the preferences carry them. makeFeed calls this after its
// bars are made, because each anchor is set from a bar's close.
Json drawings() {
    const QList<Candle>& bars = feed().bars;
    Json list = Json::array();
    for (int j = 0; j < 6; ++j) {
        for (int t = 0; t < 10; ++t) {
            // Steps back 11 bars per drawing from the newest end: the first stands at bar 970, the
            // second at 959 and the sixtieth at 321.
            const int i = kBars - 30 - (j * 10 + t) * 11;
            const double px = bars[i].close;
            const DrawTool tool = kDrawTools[std::size_t(t)];
            std::vector<DPoint> pts;
            // The number of anchors depends on the tool: one for horizontal, vertical and text,
            // three for position and channel, two for the rest.
            switch (tool) {
                case DrawTool::horizontal:
                case DrawTool::vertical:
                case DrawTool::text:
                    pts = {at(i, px + 0.0015)};
                    break;
                case DrawTool::position:
                    pts = {at(i, px), at(i + 20, px - 0.001), at(i + 20, px + 0.002)};
                    break;
                case DrawTool::channel:
                    pts = {at(i, px - 0.001), at(i + 25, px + 0.0005), at(i, px + 0.0008)};
                    break;
                case DrawTool::fib:
                    pts = {at(i, px + 0.003), at(i + 40, px - 0.003)};
                    break;
                default:
                    pts = {at(i, px - 0.0012), at(i + 18, px + 0.0009)};
                    break;
            }
            // The id is formed before the push, so the ids run from d1 to d60. The list order
            // matters too: BM_MoveStep takes the first stored drawing as its horizontal line.
            list.push_back(Drawing(QStringLiteral("d%1").arg(list.size() + 1), tool, std::move(pts),
                                   tool == DrawTool::text ? QStringLiteral("Breakout") : QString())
                               .toJson());
        }
    }
    return list;
}

// Fills the feed in order of dependence: bars, then the bid and positions around the last close,
// then the preferences with drawings placed on the bars. It appends, so it must run once only. The
// fixed seed repeats the same price walk on every run of a build.
void makeFeed() {
    Feed& f = feed();
    std::mt19937 gen(3);
    std::normal_distribution<double> step(0, 0.00045);
    std::uniform_real_distribution<double> wick(0.00002, 0.0004);
    // Whole-number division rounds the time down to the start of its bar: 12:05 becomes 12:00. Bar
    // 999 opens there and bar 0 opens 999 * 15 minutes earlier.
    const qint64 last = kNow.toMSecsSinceEpoch() / kBarMs * kBarMs;
    double close = 1.085;
    for (int i = 0; i < kBars; ++i) {
        const double open = close;
        close = open + step(gen);
        // Both wicks are above zero, so the high lies above and the low below the open and close
        // of every bar.
        f.bars.append(Candle{QDateTime::fromMSecsSinceEpoch(last - (kBars - 1 - i) * kBarMs), open,
                             std::max(open, close) + wick(gen), std::min(open, close) - wick(gen),
                             close, 100.0});
    }
    // The first quote equals the last close, so it does not move the newest bar before a case
    // starts.
    f.bid = close;
    for (int i = 0; i < 10; ++i) {
        Position p;
        p.id = QStringLiteral("10%1").arg(i);
        p.instrumentId = kId;
        p.symbol = QStringLiteral("EURUSD");
        p.side = i % 2 == 0 ? Side::buy : Side::sell;
        p.lots = 0.5;
        // Entries are 0.0004 apart, from close - 0.0020 to close + 0.0016. The stops and targets
        // keep the same spacing 0.003 away, which gives BM_StopDragStep several lines to choose
        // from.
        p.openPrice = close + (i - 5) * 0.0004;
        p.sl = p.openPrice - 0.003;
        p.tp = p.openPrice + 0.003;
        p.profit = Money(1000 + i * 310, QStringLiteral("USD"));
        f.positions.append(p);
    }
    // Screen::ready expects exactly these 12 studies, over the price and in panes together; change
    // both when the list changes.
    Json studies = Json::array();
    for (const char* key : {"sma", "ema", "wma", "bollinger", "ichimoku", "sar", "keltner",
                            "donchian", "rsi", "macd", "stochastic", "atr"})
        studies.push_back(Json{{"key", key}});
    const Json chart = {{"indicators", studies},
                        {"drawings", Json{{"EURUSD", drawings()}}},
                        {"default_seeded", true}};
    // The symbol and timeframe must match the quote and the overridden candles provider, or the
    // chart would ask for bars that the feed does not supply.
    f.prefs = UiPrefs::parse(
        Json{{"mobile", Json{{"last_symbol", "EURUSD"}, {"timeframe", "M15"}, {"chart", chart}}}});
}

// The chart tab in its window, over a scope whose providers are replaced by the feed. Members are
// destroyed in reverse order, so the window goes before the scope that the chart was built with.
struct Screen {
    std::unique_ptr<Scope> scope;
    std::unique_ptr<QWidget> window;
    ChartTab* chart = nullptr;

    Screen() {
        scope = std::make_unique<Scope>(std::vector<Override>{
            sessionProvider.overrideWith([] { return std::make_shared<BenchSession>(); }),
            repoProvider.overrideWithValue(std::shared_ptr<Repo>()),
            appActiveProvider.overrideWith([] { return std::make_shared<ValueN<bool>>(false); }),
            quotesProvider.overrideWith([] { return std::make_shared<BenchQuotes>(); }),
            positionsProvider.overrideWith([] { return std::make_shared<BenchPositions>(); }),
            meProvider.overrideWith([] { return std::make_shared<BenchMe>(); }),
            prefsProvider.overrideWith([] { return std::make_shared<BenchPrefs>(); }),
            clockProvider.overrideWithValue(Clock([] { return kNow; })),
            candlesProvider(kId, QStringLiteral("M15"))
                .overrideWith([](Ref) -> QCoro::Task<QList<Candle>> {
                    // Copied for the same reason as in BenchPositions: the feed must keep its
                    // bars.
                    co_return QList<Candle>(feed().bars);
                }),
            slippageProvider(kId).overrideWith(
                [](Ref) -> QCoro::Task<SlippageRule> { co_return SlippageRule{}; }),
        });
        window = std::make_unique<QWidget>();
        window->resize(1480, 920);
        chart = new ChartTab(*scope, window.get());
        chart->resize(1480, 920);
        window->show();
        // The holders answer through coroutines and the event loop, so the scene has to be given
        // time to fill before a case asks ready().
        settle();
    }
    QWidget* surface() const { return reinterpret_cast<QWidget*>(chart->surface()); }
    // Several rounds, because handling one event can post the next. The repaint is immediate, so a
    // frame has been painted on return.
    void settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        surface()->repaint();
    }
    // Each case checks this first, so that a chart with missing studies, drawings or positions is
    // reported as an error and not timed as a cheaper frame.
    bool ready() const {
        return chart->scene().bars == ChartScene::Bars::ready && chart->viewState().geom.valid &&
               chart->scene().overlays.size() + chart->scene().panes.size() == 12 &&
               chart->scene().stored.size() == 60 && chart->scene().positions.size() == 10;
    }
};

// Made on first use and ended in main, while the application still runs: widgets must not
// outlive it.
std::unique_ptr<Screen>& heldScreen() {
    static std::unique_ptr<Screen> s;
    return s;
}

// Built by the first case that runs and shared by the rest, so each case has to leave the chart
// without a held button or an unfinished drawing. The application and the feed must exist before
// the first call.
Screen& screen() {
    std::unique_ptr<Screen>& s = heldScreen();
    if (!s) s = std::make_unique<Screen>();
    return *s;
}

void BM_QuoteTick(benchmark::State& state) {
    Screen& s = screen();
    if (!s.ready()) {
        state.SkipWithError("the chart did not show its scene");
        return;
    }
    // Remembers the count so far, since earlier cases and the first build have already added to
    // it; only the difference belongs to this run.
    const int runs = s.chart->studyRuns();
    const double base = feed().bid;
    int n = 0;
    for (auto _ : state) {
        // Alternates between base + 0.00003 and base - 0.00002, so that each tick differs from the
        // one before it and is a real change of price.
        feed().bid = base + ((++n % 2) ? 0.00003 : -0.00002);
        s.scope->notifier(quotesProvider).refresh();
        QCoreApplication::processEvents();  // the coalesced build
        // repaint() paints at once, where update() would only queue it, so the frame falls inside
        // the timed iteration.
        s.surface()->repaint();
    }
    // kAvgIterations divides by the number of iterations: 1,200 study runs in 100 ticks are shown
    // as 12.
    state.counters["studies"] =
        benchmark::Counter(double(s.chart->studyRuns() - runs), benchmark::Counter::kAvgIterations);
}

void BM_PanStep(benchmark::State& state) {
    Screen& s = screen();
    if (!s.ready()) {
        state.SkipWithError("the chart did not show its scene");
        return;
    }
    QWidget* w = s.surface();
    auto send = [w](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    // A press on empty chart, so the drag scrolls rather than moves a drawing.
    QPointF from;
    // Tries heights from 150 in steps of 7 pixels until press and move give a pan. When a try took
    // hold of something else, it is cancelled and the button released before the next press.
    for (int y = 150; y < 700 && s.chart->gestureState().mode != ChartMode::pan; y += 7) {
        if (s.chart->gestureState().mode != ChartMode::none) {
            s.chart->cancelDrawing();
            send(QEvent::MouseButtonRelease, from, Qt::NoButton);
        }
        from = QPointF(700, y);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        // The mode is read only after this 20-pixel move, which turns the press into a drag.
        send(QEvent::MouseMove, from + QPointF(20, 0), Qt::LeftButton);
    }
    if (s.chart->gestureState().mode != ChartMode::pan) {
        state.SkipWithError("no empty place to drag from");
        return;
    }
    const int runs = s.chart->studyRuns();
    int n = 0;
    for (auto _ : state) {
        // Back and forth over 60 pixels, so the scroll stays within its bounds.
        const double x = 20 + (n++ % 60);
        send(QEvent::MouseMove, from + QPointF(x, 0), Qt::LeftButton);
        w->repaint();
    }
    state.counters["studies"] =
        benchmark::Counter(double(s.chart->studyRuns() - runs), benchmark::Counter::kAvgIterations);
    send(QEvent::MouseButtonRelease, from + QPointF(20, 0), Qt::NoButton);
    // The view is put back because the following cases work on the same chart.
    s.chart->resetView();
}

// sendEvent delivers the event before it returns, so the handler's work is done when the caller
// repaints. `buttons` is what is held after the event: the left button while dragging, none on
// release.
void sendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void BM_PlaceStep(benchmark::State& state) {
    Screen& s = screen();
    if (!s.ready()) {
        state.SkipWithError("the chart did not show its scene");
        return;
    }
    QWidget* w = s.surface();
    s.chart->armTool(DrawTool::trendline);
    const QPointF from(500, 300);
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The frozen geometry shows that the press was taken as the first anchor. Without it the loop
    // would time pointer moves that place nothing.
    if (!s.chart->drawingState().frozenGeom) {
        state.SkipWithError("the press did not start a drawing");
        return;
    }
    const int runs = s.chart->studyRuns();
    int n = 0;
    for (auto _ : state) {
        // The pointer runs from 20 to 79 pixels from the anchor and then starts again, so the
        // preview changes at each step and stays near its start.
        const double d = 20 + (n++ % 60);
        sendMouse(w, QEvent::MouseMove, from + QPointF(d, d / 2), Qt::LeftButton);
        w->repaint();
    }
    state.counters["studies"] =
        benchmark::Counter(double(s.chart->studyRuns() - runs), benchmark::Counter::kAvgIterations);
    // Checked before cancelDrawing, which ends the placing. The release comes last, so it finds no
    // drawing to complete.
    if (!s.chart->drawingState().draft) state.SkipWithError("no preview was shown");
    s.chart->cancelDrawing();
    sendMouse(w, QEvent::MouseButtonRelease, from, Qt::NoButton);
}

void BM_MoveStep(benchmark::State& state) {
    Screen& s = screen();
    if (!s.ready()) {
        state.SkipWithError("the chart did not show its scene");
        return;
    }
    QWidget* w = s.surface();
    const Drawing& line = s.chart->scene().stored.front();  // a horizontal line
    // The drawing's price is turned into a height with the geometry of the last paint, so the
    // press lands on the line. The reference into the scene is not used after this, when events
    // may change the scene.
    const QPointF from(400, s.chart->viewState().geom.yOf(line.pts().front().price()));
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, from + QPointF(0, 20), Qt::LeftButton);
    if (s.chart->gestureState().mode != ChartMode::body) {
        state.SkipWithError("the press did not take the line");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const double d = 20 + (n++ % 60);
        sendMouse(w, QEvent::MouseMove, from + QPointF(0, d), Qt::LeftButton);
        w->repaint();
    }
    // Cancelled before the release, so that the moved line is not kept and later runs find it
    // where it was.
    s.chart->cancelDrawing();
    sendMouse(w, QEvent::MouseButtonRelease, from, Qt::NoButton);
}

void BM_StopDragStep(benchmark::State& state) {
    Screen& s = screen();
    if (!s.ready()) {
        state.SkipWithError("the chart did not show its scene");
        return;
    }
    QWidget* w = s.surface();
    // A stop-loss line well inside the price pane, not within reach of another line.
    const ChartGeom& g = s.chart->viewState().geom;
    std::optional<QPointF> from;
    for (const Position& p : s.chart->scene().positions) {
        const double y = g.yOf(*p.sl);
        // A margin of 80 pixels leaves room for the drag, which goes at most 60 pixels down from
        // the line.
        if (y < 80 || y > g.height - 80) continue;
        // Asks which trade line a press at this height would take. Entries and targets may lie
        // close by, so the height is used only when the answer is the stop-loss.
        const auto hit = tradeLineAt(s.chart->scene().positions, g.yOfFn(), y);
        if (hit && hit->second == QLatin1String("sl")) {
            from = QPointF(g.right / 2, y);
            break;
        }
    }
    if (!from) {
        state.SkipWithError("no stop-loss line on the pane");
        return;
    }
    sendMouse(w, QEvent::MouseButtonPress, *from, Qt::LeftButton);
    QElapsedTimer held;
    held.start();
    // The drag starts only after a long press, whose timer needs a running event loop. The pointer
    // stays still meanwhile, and the wait ends after 5 seconds if the mode never changes.
    while (s.chart->gestureState().mode != ChartMode::trade && held.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (s.chart->gestureState().mode != ChartMode::trade) {
        state.SkipWithError("the long press did not pick the line up");
        return;
    }
    int n = 0;
    int snapped = 0;
    for (auto _ : state) {
        // Runs from 1 to 60 pixels, never 0, so that even the first step leaves the pressed point.
        const double d = 1 + (n++ % 60);
        sendMouse(w, QEvent::MouseMove, *from + QPointF(0, d), Qt::LeftButton);
        w->repaint();
        if (s.chart->gestureState().snapLabel) ++snapped;
    }
    // Already a share, so it takes no averaging flag: 45 snapped steps of 60 give 0.75. The max
    // avoids a division by zero when no step ran.
    state.counters["snapped"] = benchmark::Counter(double(snapped) / std::max(n, 1));
    if (!s.chart->gestureState().tradePrice) state.SkipWithError("the drag did not move the line");
    // Esc drops the drag: nothing is sent.
    s.chart->escape();
    sendMouse(w, QEvent::MouseButtonRelease, *from, Qt::NoButton);
}

}  // namespace

// Each case is repeated for at least two seconds, to steady the mean of frames that take
// milliseconds.
BENCHMARK(BM_QuoteTick)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlaceStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MoveStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StopDragStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The order matters: the platform is chosen before the application is made, and theme and feed are
// set before any case builds the shared screen.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const OvTheme theme = themeFor(QStringLiteral("dark"));
    OvContext::setTheme(buildTheme(theme.colors, theme.brightness));
    makeFeed();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    heldScreen().reset();
    return 0;
}
