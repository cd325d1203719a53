// One full chart frame at 1400x800: 700 candles, 3 overlay studies (one with a cloud), 2 pane
// studies, 10 drawings, 5 price lines, a crosshair and the slippage lines; and the same frame
// for each bar style.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "chart/engine/bars.h"
#include "core/theme/ovtheme.h"
#include "ui/chart/chartpainter.h"

using namespace ov;

namespace {

constexpr qint64 kT0 = 1'741'158'000'000;  // 5 March 2025 07:00 UTC
constexpr qint64 kBarMs = 900'000;

DPoint at(int index, double price) {
    return DPoint::fromMs(kT0 + index * kBarMs, price);
}

std::shared_ptr<const IndResult> study(const char* key, const engine::Bars& bars,
                                       const OvColors& colours) {
    return std::make_shared<const IndResult>(defFor(key)->compute(bars, {}, colours));
}

ChartPaintInput frame(int count) {
    const OvColors colours = themeFor(QStringLiteral("dark")).colors;
    std::mt19937 gen(3);
    std::normal_distribution<double> step(0, 0.00045);
    std::uniform_real_distribution<double> wick(0.00002, 0.0004);
    ChartPaintInput in;
    engine::Bars bars;
    double close = 1.0850;
    for (int i = 0; i < count; ++i) {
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
    in.colors = colours;
    in.overlays = {study("ema", bars, colours), study("bollinger", bars, colours),
                   study("ichimoku", bars, colours)};
    in.panes = {study("rsi", bars, colours), study("macd", bars, colours)};
    in.lines = {
        ChartLine{px - 0.0012, colours.blue, QStringLiteral("BUY 0.50  +42.10"), false,
                  QStringLiteral("1001"), true},
        ChartLine{px + 0.0016, colours.down, QStringLiteral("SELL 1.00  -18.40"), false,
                  QStringLiteral("1002"), true},
        ChartLine{px - 0.0032, colours.down, QStringLiteral("SL"), true, std::nullopt, false},
        ChartLine{px + 0.0030, colours.up, QStringLiteral("TP"), true, std::nullopt, false},
        ChartLine{px - 0.0022, colours.blue, QStringLiteral("S1"), true, std::nullopt, false},
    };
    in.slippage = SlippageRule{15, QStringLiteral("symmetric"), QStringLiteral("buy")};
    const int n = count;
    in.drawings = {
        Drawing(QStringLiteral("d1"), DrawTool::trendline,
                {at(n - 150, px - 0.004), at(n - 40, px + 0.001)}),
        Drawing(QStringLiteral("d2"), DrawTool::horizontal, {at(n - 60, px + 0.0024)}),
        Drawing(QStringLiteral("d3"), DrawTool::fib,
                {at(n - 130, px + 0.003), at(n - 90, px - 0.003)}),
        Drawing(QStringLiteral("d4"), DrawTool::position,
                {at(n - 30, px), at(n - 10, px - 0.001), at(n - 10, px + 0.002)}),
        Drawing(QStringLiteral("d5"), DrawTool::rectangle,
                {at(n - 80, px + 0.001), at(n - 65, px - 0.0005)}),
        Drawing(QStringLiteral("d6"), DrawTool::ray,
                {at(n - 120, px - 0.002), at(n - 100, px - 0.0015)}),
        Drawing(QStringLiteral("d7"), DrawTool::vertical, {at(n - 20, px)}),
        Drawing(QStringLiteral("d8"), DrawTool::arrow,
                {at(n - 50, px + 0.003), at(n - 45, px + 0.0015)}),
        Drawing(QStringLiteral("d9"), DrawTool::channel,
                {at(n - 160, px - 0.003), at(n - 140, px - 0.002), at(n - 160, px - 0.0015)}),
        Drawing(QStringLiteral("d10"), DrawTool::text, {at(n - 110, px + 0.0035)},
                QStringLiteral("Breakout level")),
    };
    in.selectedId = QStringLiteral("d1");
    in.crosshair = QPointF(900, 300);
    return in;
}

// slot 8 shows about 167 of the bars; slot 2 shows all 700.
void BM_ChartFrame(benchmark::State& state) {
    ChartPaintInput in = frame(700);
    in.slot = static_cast<double>(state.range(0));
    in.style = static_cast<ChartStyle>(state.range(1));
    QImage image(1400, 800, QImage::Format_ARGB32_Premultiplied);
    ChartGeom geom;
    const ChartPainter painter(std::move(in), geom);
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter p(&image);
        painter.paint(p, QSizeF(1400, 800));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ChartFrame)
    ->ArgNames({"slot", "style"})
    ->Args({8, 0})
    ->Args({2, 0})
    ->Args({8, 1})
    ->Args({8, 2})
    ->Unit(benchmark::kMillisecond);

// The chart screen builds a new painter from fresh inputs at every rebuild.
void BM_ChartRebuildAndFrame(benchmark::State& state) {
    const ChartPaintInput in = frame(700);
    QImage image(1400, 800, QImage::Format_ARGB32_Premultiplied);
    ChartGeom geom;
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter p(&image);
        ChartPainter(in, geom).paint(p, QSizeF(1400, 800));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ChartRebuildAndFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
