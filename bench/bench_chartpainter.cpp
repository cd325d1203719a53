// Full chart frames into a 1480x920 ARGB32 premultiplied image, the format of a window's backing
// store: 6,000 M15 bars of history, 12 studies (8 over the price, among them Bollinger bands,
// Ichimoku with its cloud and parabolic SAR dots; RSI, MACD, stochastic and ATR panes), 60
// drawings (six of each tool, half of them read back from storage with colour and width), 10
// position lines with close boxes, stops, targets and key levels, a dragged target, a drawing
// being placed, the slippage lines and a held crosshair: every layer the painter draws.
//
// The argument "bars" is the number of visible bars; the slot width follows from it (178 bars is
// the default 8-pixel slot, 700 bars the chart screen's narrowest 2-pixel slot, 2,800 bars a
// half-pixel slot beyond what the chart screen allows, as a stress figure).
//
// OV_CHART_PNG=<prefix> saves the third frame of every case as <prefix>-bars<N>-<style>.png
// first; OV_CHART_THEME names the theme (dark unless told).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "chart/engine/bars.h"
#include "core/theme/ovtheme.h"
#include "ui/chart/chartpainter.h"

using namespace ov;

namespace {

constexpr qint64 kT0 = 1'741'158'000'000;  // 5 March 2025 07:00 UTC
constexpr qint64 kBarMs = 900'000;
constexpr int kHistory = 6000;
const QSize kCanvas(1480, 920);

DPoint at(int index, double price) {
    return DPoint::fromMs(kT0 + index * kBarMs, price);
}

std::shared_ptr<const IndResult> study(const char* key, const engine::Bars& bars,
                                       const OvColors& colours) {
    return std::make_shared<const IndResult>(defFor(key)->compute(bars, {}, colours));
}

const OvColors& colours() {
    static const OvColors c = themeFor(qEnvironmentVariableIsEmpty("OV_CHART_THEME")
                                           ? QStringLiteral("dark")
                                           : qEnvironmentVariable("OV_CHART_THEME"))
                                  .colors;
    return c;
}

// Six drawings of every tool, spread over the newest 700 bars.
std::vector<Drawing> drawings(const QList<Candle>& candles) {
    const auto n = static_cast<int>(candles.size());
    const auto stored = std::make_shared<const Json>(Json{{"colour", "#68a9ed"}, {"width", 1}});
    const QString notes[3] = {QStringLiteral("Breakout level"), QString(),
                              QStringLiteral("London open \u2014 watch the range")};
    std::vector<Drawing> out;
    for (int j = 0; j < 6; ++j) {
        for (int t = 0; t < 10; ++t) {
            const int i = n - 30 - (j * 10 + t) * 11;
            const double px = candles[i].close;
            const QString id = QStringLiteral("d%1").arg(out.size() + 1);
            const auto attrs = (j + t) % 2 == 0 ? stored : nullptr;
            const DrawTool tool = kDrawTools[t];
            std::vector<DPoint> pts;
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
            out.emplace_back(id, tool, std::move(pts),
                             tool == DrawTool::text ? notes[j % 3] : QString(), attrs);
        }
    }
    return out;
}

ChartPaintInput busyInput() {
    const OvColors& k = colours();
    std::mt19937 gen(3);
    std::normal_distribution<double> step(0, 0.00045);
    std::uniform_real_distribution<double> wick(0.00002, 0.0004);
    ChartPaintInput in;
    engine::Bars bars;
    double close = 1.0850;
    for (int i = 0; i < kHistory; ++i) {
        const double open = close;
        close = open + step(gen);
        const Candle c{QDateTime::fromMSecsSinceEpoch(kT0 + i * kBarMs),
                       open,
                       std::max(open, close) + wick(gen),
                       std::min(open, close) - wick(gen),
                       close,
                       std::nullopt};
        in.candles.append(c);
        bars.push(kT0 + i * kBarMs, c.open, c.high, c.low, c.close,
                  std::numeric_limits<double>::quiet_NaN());
    }
    const double px = close;
    in.digits = 5;
    in.bid = px;
    in.ask = px + 0.00012;
    in.colors = k;
    in.gridLines = 5;
    in.overlays = {study("sma", bars, k),       study("ema", bars, k),      study("wma", bars, k),
                   study("bollinger", bars, k), study("ichimoku", bars, k), study("sar", bars, k),
                   study("keltner", bars, k),   study("donchian", bars, k)};
    in.panes = {study("rsi", bars, k), study("macd", bars, k), study("stochastic", bars, k),
                study("atr", bars, k)};
    for (int i = 0; i < 10; ++i) {
        const bool buy = i % 2 == 0;
        const double open = px + (i - 5) * 0.0004;
        in.lines.push_back(
            ChartLine{open, buy ? k.blue : k.down,
                      (buy ? QStringLiteral("BUY 0.50  +") : QStringLiteral("SELL 1.00  \u2212")) +
                          QString::number(10 + i * 3.1, 'f', 2),
                      false, QStringLiteral("10%1").arg(i), true});
    }
    for (int i = 0; i < 3; ++i) {
        in.lines.push_back(ChartLine{px - 0.003 - i * 0.0004, k.down, QStringLiteral("SL"), true,
                                     std::nullopt, false});
        in.lines.push_back(ChartLine{px + 0.003 + i * 0.0004, k.up, QStringLiteral("TP"), true,
                                     std::nullopt, false});
    }
    in.lines.push_back(
        ChartLine{px - 0.0045, k.blue, QStringLiteral("S1"), true, std::nullopt, false});
    in.lines.push_back(
        ChartLine{px + 0.0045, k.blue, QStringLiteral("R1"), true, std::nullopt, false});
    in.dragLine =
        ChartLine{px + 0.0025, k.up, QStringLiteral("TP  +25 pts"), true, std::nullopt, false};
    in.slippage = SlippageRule{15, QStringLiteral("symmetric"), QStringLiteral("buy")};
    in.drawings = drawings(in.candles);
    in.selectedId = QStringLiteral("d1");
    const int n = kHistory;
    in.draftPoints = {at(n - 12, px + 0.001), at(n - 4, px - 0.0005)};
    in.draft = Drawing(QStringLiteral("draft"), DrawTool::trendline,
                       {at(n - 12, px + 0.001), at(n - 4, px - 0.0005)});
    in.crosshair = QPointF(900, 300);
    return in;
}

// The input of one case: the slot width that shows exactly `visible` bars, and the style.
ChartPaintInput caseInput(int visible, int style) {
    static const ChartPaintInput busy = busyInput();
    ChartPaintInput in = busy;
    const double right = kCanvas.width() - 66;
    in.slot = right / (visible - 1.5);
    in.style = static_cast<ChartStyle>(style);
    return in;
}

int visibleBars(const ChartPaintInput& in) {
    const auto f = chartFrame(in, QSizeF(kCanvas));
    return f ? f->end - f->first + 1 : 0;
}

QImage canvas() {
    return QImage(kCanvas, QImage::Format_ARGB32_Premultiplied);
}

void paintFrame(QImage& image, const ChartPainter& painter) {
    image.fill(colours().background);
    QPainter p(&image);
    painter.paint(p, QSizeF(kCanvas));
}

void BM_ChartFrame(benchmark::State& state) {
    const auto visible = static_cast<int>(state.range(0));
    ChartPaintInput in = caseInput(visible, static_cast<int>(state.range(1)));
    if (visibleBars(in) != visible) {
        state.SkipWithError("wrong number of visible bars");
        return;
    }
    QImage image = canvas();
    ChartGeom geom;
    ChartPaintCache cache;
    const ChartPainter painter(std::move(in), geom, cache);
    // A steady chart: the bar times converted and the pictures kept by the first paints.
    for (int i = 0; i < 2; ++i) paintFrame(image, painter);
    for (auto _ : state) {
        paintFrame(image, painter);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void frameCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bars", "style"});
    b->Args({178, 0});
    for (int bars : {700, 2800}) {
        for (int style : {0, 1, 2}) b->Args({bars, style});
    }
}
BENCHMARK(BM_ChartFrame)->Apply(frameCases)->Unit(benchmark::kMillisecond);

// The chart screen builds a new painter from fresh inputs at every rebuild, with the cache it
// keeps.
void BM_ChartRebuildAndFrame(benchmark::State& state) {
    const ChartPaintInput in = caseInput(static_cast<int>(state.range(0)), 0);
    QImage image = canvas();
    ChartGeom geom;
    ChartPaintCache cache;
    for (int i = 0; i < 2; ++i) paintFrame(image, ChartPainter(in, geom, cache));
    for (auto _ : state) {
        paintFrame(image, ChartPainter(in, geom, cache));
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ChartRebuildAndFrame)->ArgName("bars")->Arg(700)->Unit(benchmark::kMillisecond);

// Frames of a chart that moves, `move` changing the input before each.
template <class Move>
void movingFrames(benchmark::State& state, Move move) {
    ChartPaintInput in = caseInput(static_cast<int>(state.range(0)), 0);
    QImage image = canvas();
    ChartGeom geom;
    ChartPaintCache cache;
    for (int k = 0; state.KeepRunning(); ++k) {
        move(in, k);
        paintFrame(image, ChartPainter(in, geom, cache));
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Scrolling: every frame at a new offset, and so a new price range and new offsets of every
// shape from the pixel grid; shapes are drawn through pictures that are not kept yet.
void BM_ChartScroll(benchmark::State& state) {
    movingFrames(state, [](ChartPaintInput& in, int k) {
        in.xOffset = 40 + std::fmod(k * 0.6180339887, 300.0);
    });
}
BENCHMARK(BM_ChartScroll)->ArgName("bars")->Arg(178)->Arg(700)->Unit(benchmark::kMillisecond);

// The crosshair moves every frame: new tags and legends, the rest kept.
void BM_ChartCrosshair(benchmark::State& state) {
    movingFrames(state, [](ChartPaintInput& in, int k) {
        in.crosshair = QPointF(200 + (k % 997), 100 + (k * 7 % 500));
    });
}
BENCHMARK(BM_ChartCrosshair)->ArgName("bars")->Arg(700)->Unit(benchmark::kMillisecond);

void savePictures(const QString& prefix) {
    const char* styles[3] = {"candles", "bars", "line"};
    for (int visible : {178, 700, 2800}) {
        for (int style : {0, 1, 2}) {
            QImage image = canvas();
            ChartGeom geom;
            ChartPaintCache cache;
            const ChartPainter painter(caseInput(visible, style), geom, cache);
            // The third frame of a steady chart.
            for (int i = 0; i < 3; ++i) paintFrame(image, painter);
            image.save(QStringLiteral("%1-bars%2-%3.png")
                           .arg(prefix)
                           .arg(visible)
                           .arg(QLatin1String(styles[style])));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (const QString png = qEnvironmentVariable("OV_CHART_PNG"); !png.isEmpty()) {
        savePictures(png);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
