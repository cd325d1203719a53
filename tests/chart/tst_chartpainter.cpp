/*
 * Paints charts into off-screen images and checks two results against each other: the pixels, and
 * the geometry the painter hands back for turning prices, times and bars into positions. Tests
 * start from baseInput, change the few fields they are about, and call paintInto, which supplies a
 * plain background and an empty cache. Expected positions mostly come from the returned geometry,
 * so a test also proves that this geometry matches what was painted. Bars are 15 minutes apart
 * from a common start, and colours come from one dark theme used by painter and checks alike. The
 * time zone has to be set to UTC before axis labels are compared.
 */
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QtTest>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "chart/engine/bars.h"
#include "core/theme/ovtheme.h"
#include "ui/chart/chartpainter.h"

using namespace ov;
using namespace std::chrono_literals;

namespace {

// Marks a manual scale as unset in the price range rows, and serves as a hostile input in the
// tests of degenerate values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The price axis takes 66 on the right and the time axis 20 at the bottom, so without panes the
// plot is 1334 by 780. At 8 pixels a bar that shows about 166 bars.
const QSize kCanvas(1400, 800);
// 5 March 2025 07:00 UTC.
constexpr qint64 kT0 = 1'741'158'000'000;

const OvColors& colours() {
    // Built once, on the first call. Input and expectations share it, so a changed theme colour
    // moves both sides together.
    static const OvColors c = themeFor(QStringLiteral("dark")).colors;
    return c;
}

Candle bar(qint64 ms, double o, double h, double l, double c) {
    return Candle{QDateTime::fromMSecsSinceEpoch(ms), o, h, l, c, std::nullopt};
}

// A random walk of M15 bars around 1.0850.
QList<Candle> walk(int n, unsigned seed = 7) {
    // The seed makes runs of one build repeat. The standard does not fix the output of the
    // distributions, though, so tests should rely on the shape of the walk and not on exact prices
    // from another library.
    std::mt19937 gen(seed);
    std::normal_distribution<double> step(0, 0.00045);
    std::uniform_real_distribution<double> wick(0.00002, 0.0004);
    QList<Candle> out;
    double close = 1.0850;
    for (int i = 0; i < n; ++i) {
        // The open is the previous close, so the walk has no gaps between bars.
        const double open = close;
        close = open + step(gen);
        // Wicks are at least 0.00002 long, which keeps the high above the body and the low below
        // it, even for a bar that hardly moves.
        out.append(bar(kT0 + i * 900'000LL, open, std::max(open, close) + wick(gen),
                       std::min(open, close) - wick(gen), close));
    }
    return out;
}

// Ten M15 bars at slot 40: bar 3 rises from 1.1000 to 1.1040, bar 6 falls from 1.1040 to 1.1000,
// the others sit at 1.1020.
QList<Candle> tenBars() {
    // The high of bar 3 (1.1060) and the low of bar 6 (1.0980) span the prices. The quiet bars
    // cover just 1.1019 to 1.1021, which leaves the rest of the pane empty for samples of the
    // background.
    QList<Candle> out;
    for (int i = 0; i < 10; ++i) {
        const qint64 t = kT0 + i * 900'000LL;
        if (i == 3) {
            out.append(bar(t, 1.1000, 1.1060, 1.0990, 1.1040));
        } else if (i == 6) {
            out.append(bar(t, 1.1040, 1.1050, 1.0980, 1.1000));
        } else {
            out.append(bar(t, 1.1020, 1.1021, 1.1019, 1.1020));
        }
    }
    return out;
}

ChartPaintInput baseInput(QList<Candle> candles, int digits = 4) {
    ChartPaintInput in;
    in.candles = std::move(candles);
    in.digits = digits;
    // Read from in.candles, as the parameter has been moved from. Without bars, back() would be
    // undefined, hence the 0.
    in.bid = in.candles.isEmpty() ? 0 : in.candles.back().close;
    in.ask = in.bid;
    in.colors = colours();
    // Grid lines would cross the places where tests expect the bare background.
    in.gridLines = 0;
    return in;
}

// geom goes in and out: what the caller put there is still visible to the painter, and a paint
// that stops early may leave it as it was. The cache lives for one call, so nothing carries over
// between tests; widgetPaintMatchesImage covers a reused one.
QImage paintInto(const ChartPaintInput& in, ChartGeom& geom, QSize size = kCanvas) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colours().background);
    QPainter p(&image);
    ChartPaintCache cache;
    ChartPainter(in, geom, cache).paint(p, QSizeF(size));
    return image;
}

// Compares channel by channel and ignores alpha. Tolerance 0 asks for the exact colour, for solid
// fills; larger values admit antialiased edges.
bool near(const QColor& a, const QColor& b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor pixel(const QImage& image, double x, double y) {
    // floor and not a plain cast, which would pull -0.5 to column 0 and read a pixel inside the
    // image for a point outside it.
    return image.pixelColor(int(std::floor(x)), int(std::floor(y)));
}

// Pixels on the circle of radius 6 around a point that show the accent colour.
int accentRing(const QImage& image, QPointF centre) {
    // Counts samples, one each 7.5 degrees, not distinct pixels: the circle is about 38 pixels
    // round, so neighbouring samples can land on the same one. A complete ring gives up to 48.
    int n = 0;
    for (int i = 0; i < 48; ++i) {
        const double a = i * 2 * M_PI / 48;
        const QPointF q = centre + QPointF(6 * std::cos(a), 6 * std::sin(a));
        if (near(pixel(image, q.x(), q.y()), colours().accent, 24)) ++n;
    }
    return n;
}

std::shared_ptr<const IndResult> study(const char* key, const QList<Candle>& candles,
                                       IndValues values = {}) {
    // Runs the real study over the candles, so the painter is fed what the chart would show. The
    // key must be one defFor knows, since its result is dereferenced at once. bar() leaves the
    // candle's last member empty, and NaN is pushed in its place.
    engine::Bars bars;
    for (const Candle& c : candles) {
        bars.push(c.time.toMSecsSinceEpoch(), c.open, c.high, c.low, c.close, kNaN);
    }
    return std::make_shared<const IndResult>(defFor(key)->compute(bars, values, colours()));
}

Drawing drawingOf(const QString& id, DrawTool tool, std::vector<DPoint> pts, Json attrs = {}) {
    // The default argument is a null Json and becomes a null pointer. A parsed "{}" is an empty
    // object and not null, so it reaches the drawing as attributes without entries.
    return Drawing(id, tool, std::move(pts), QString(),
                   attrs.is_null() ? nullptr : std::make_shared<const Json>(std::move(attrs)));
}

DPoint at(int barIndex, double price) {
    // The index may lie outside the candles: -60 is 15 hours before the first bar, and an index
    // past the last bar lies in the future.
    return DPoint::fromMs(kT0 + barIndex * 900'000LL, price);
}

// An overlay of one series, `kind`, at `price` on every bar of `count` but the missing ones.
std::shared_ptr<const IndResult> flatSeries(int count, double price, std::vector<int> missing,
                                            SeriesKind kind = SeriesKind::line) {
    IndResult r;
    r.name = QStringLiteral("Flat");
    engine::Column values(std::size_t(count), price);
    // Indices must be below count. The value stays in the column as a gap, so later values keep
    // their bars.
    for (int i : missing) values[std::size_t(i)] = engine::kNothing;
    r.series = {Series{QStringLiteral("f"), std::move(values), colours().purple, kind}};
    return std::make_shared<const IndResult>(std::move(r));
}

// How much of the colour `ink` a pixel shows over the background, 0 to 1.
double inkOf(const QColor& px, const QColor& ink) {
    // A blended channel is p = b + a * (i - b), solved here for a. The channel where ink and
    // background differ most is used, because rounding weighs least there: background 20, ink 220
    // and pixel 120 give 100 / 200 = 0.5. If ink equals background no channel qualifies and the
    // result is 0.
    const QColor bg = colours().background;
    double best = 0;
    int spread = 0;
    for (const auto& [p, i, b] : {std::tuple(px.red(), ink.red(), bg.red()),
                                  std::tuple(px.green(), ink.green(), bg.green()),
                                  std::tuple(px.blue(), ink.blue(), bg.blue())}) {
        if (std::abs(i - b) > spread) {
            spread = std::abs(i - b);
            best = double(p - b) / (i - b);
        }
    }
    return std::clamp(best, 0.0, 1.0);
}

// The ink of a column of pixels between y0 and y1 (device pixels), in pixels.
double columnInk(const QImage& image, int x, int y0, int y1, const QColor& ink) {
    double sum = 0;
    for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y) {
        sum += inkOf(image.pixelColor(x, y), ink);
    }
    return sum;
}

ChartLine line(double price, std::optional<QString> label, std::optional<QString> id, bool closable,
               bool dashed = false) {
    // The bools are easy to swap: in ChartLine the dash flag comes before the id and the closable
    // flag after it.
    return ChartLine{price, colours().blue, std::move(label), dashed, std::move(id), closable};
}

// Everything at once: the chart a trader with a few studies, drawings and positions sees.
ChartPaintInput busyChart(int barCount) {
    // The oldest drawing point is 160 bars back, inside the roughly 166 bars that fit on kCanvas
    // at 8 pixels a bar. Prices are taken relative to the last close, so lines and drawings follow
    // the walk wherever it ends.
    ChartPaintInput in = baseInput(walk(barCount), 5);
    const QList<Candle>& c = in.candles;
    in.bid = c.back().close;
    // A spread of 12 points at 5 digits, enough to tell bid from ask.
    in.ask = in.bid + 0.00012;
    in.gridLines = 5;
    in.overlays = {study("ema", c), study("bollinger", c), study("ichimoku", c)};
    in.panes = {study("rsi", c), study("macd", c)};
    const int n = barCount;
    const double px = c.back().close;
    const OvColors& k = colours();
    // The first two lines have a label, an id and the closable flag together, which is what a
    // close box needs; the other three are dashed levels without an id.
    in.lines = {
        ChartLine{px - 0.0012, k.blue, QStringLiteral("BUY 0.50  +42.10"), false,
                  QStringLiteral("1001"), true},
        ChartLine{px + 0.0016, k.down, QStringLiteral("SELL 1.00  \u221218.40"), false,
                  QStringLiteral("1002"), true},
        ChartLine{px - 0.0032, k.down, QStringLiteral("SL"), true, std::nullopt, false},
        ChartLine{px + 0.0030, k.up, QStringLiteral("TP"), true, std::nullopt, false},
        ChartLine{px - 0.0022, k.blue, QStringLiteral("S1 \u00b7 3\u00d7"), true, std::nullopt,
                  false},
    };
    in.slippage = SlippageRule{15, QStringLiteral("symmetric"), QStringLiteral("buy")};
    in.drawings = {
        drawingOf(QStringLiteral("d1"), DrawTool::trendline,
                  {at(n - 150, px - 0.004), at(n - 40, px + 0.001)}),
        drawingOf(QStringLiteral("d2"), DrawTool::horizontal, {at(n - 60, px + 0.0024)}),
        drawingOf(QStringLiteral("d3"), DrawTool::fib,
                  {at(n - 130, px + 0.003), at(n - 90, px - 0.003)}),
        drawingOf(QStringLiteral("d4"), DrawTool::position,
                  {at(n - 30, px), at(n - 10, px - 0.001), at(n - 10, px + 0.002)}),
        drawingOf(QStringLiteral("d5"), DrawTool::rectangle,
                  {at(n - 80, px + 0.001), at(n - 65, px - 0.0005)},
                  Json{{"colour", "#a06cd5"}, {"width", 1}}),
        drawingOf(QStringLiteral("d6"), DrawTool::ray,
                  {at(n - 120, px - 0.002), at(n - 100, px - 0.0015)}),
        drawingOf(QStringLiteral("d7"), DrawTool::vertical, {at(n - 20, px)}),
        drawingOf(QStringLiteral("d8"), DrawTool::arrow,
                  {at(n - 50, px + 0.003), at(n - 45, px + 0.0015)}),
        drawingOf(QStringLiteral("d9"), DrawTool::channel,
                  {at(n - 160, px - 0.003), at(n - 140, px - 0.002), at(n - 160, px - 0.0015)}),
        Drawing(QStringLiteral("d10"), DrawTool::text, {at(n - 110, px + 0.0035)},
                QStringLiteral("Breakout level")),
    };
    // Selecting the trendline adds its handles to the picture, and the crosshair stands inside the
    // plot.
    in.selectedId = QStringLiteral("d1");
    in.crosshair = QPointF(900, 300);
    return in;
}

}  // namespace

// Qt Test runs the private slots and feeds a test from the slot of the same name ending in _data,
// once per row; initTestCase runs before the others. A test without a _data slot runs once.
class TestChartPainter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void nothingToPaint_data();
    void nothingToPaint();
    void layout_data();
    void layout();
    void visibleRange_data();
    void visibleRange();
    void frozenGeometryWins();
    void priceRange_data();
    void priceRange();
    void oneBarPaints();
    void barColours_data();
    void barColours();
    void timeAxis_data();
    void timeAxis();
    void timeLabelsOnMultiples();
    void niceStepAndNumbers_data();
    void niceStepAndNumbers();
    void paneValues_data();
    void paneValues();
    void closeBoxes_data();
    void closeBoxes();
    void handles_data();
    void handles();
    void drawingStyle_data();
    void drawingStyle();
    void horizontalTags_data();
    void horizontalTags();
    void slippageLines_data();
    void slippageLines();
    void paneScales();
    void seriesRuns_data();
    void seriesRuns();
    void lineWidths_data();
    void lineWidths();
    void widgetPaintMatchesImage();
    void degenerateInputsStayFinite_data();
    void degenerateInputsStayFinite();
    void busyChart();
};

void TestChartPainter::initTestCase() {
    // QDateTime made from milliseconds shows local time, so the clock labels would shift with the
    // machine's zone. tzset makes the C library read the changed variable again.
    qputenv("TZ", "UTC");
    tzset();
}

void TestChartPainter::nothingToPaint_data() {
    QTest::addColumn<int>("bars");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("panes");
    QTest::addColumn<double>("xOffset");

    // In these rows the paint has to stop before it draws anything or touches the geometry.
    QTest::newRow("no bars") << 0 << kCanvas << 0 << 0.0;
    // The width equals that of the price axis, which leaves a plot 0 wide.
    QTest::newRow("no plot width") << 10 << QSize(66, 800) << 0 << 0.0;
    // 80 less the time axis of 20 leaves a price pane of 60, which still counts as too low.
    QTest::newRow("price pane of 60") << 10 << QSize(1400, 80) << 0 << 0.0;
    QTest::newRow("panes leave 60") << 10 << QSize(1400, 130) << 10 << 0.0;
    // Scrolled 400 bars into the future, far more than the 166 that fit, so the ten bars have left
    // the plot on the left.
    QTest::newRow("scrolled past the future") << 10 << kCanvas << 0 << -400.0;
}

void TestChartPainter::nothingToPaint() {
    QFETCH(int, bars);
    QFETCH(QSize, size);
    QFETCH(int, panes);
    QFETCH(double, xOffset);

    ChartPaintInput in = baseInput(walk(bars));
    in.xOffset = xOffset;
    // An empty result will do, and one object can serve for the panes together: what matters here
    // is how many there are.
    const auto pane = std::make_shared<const IndResult>();
    for (int i = 0; i < panes; ++i) in.panes.push_back(pane);
    ChartGeom geom;
    // A marker put there beforehand. If it survives, the early return left the hits of the
    // previous paint alone; closeBoxes checks the opposite, that a real paint replaces them.
    geom.hits.push_back({QRectF(1, 2, 3, 4), QStringLiteral("kept")});
    const QImage image = paintInto(in, geom, size);

    QVERIFY(!geom.valid);
    QCOMPARE(geom.hits.size(), std::size_t(1));
    QVERIFY(geom.times.empty());
    QCOMPARE(geom.slot, 8.0);
    // Same size and format as the painted image, so the comparison covers the whole picture and a
    // single drawn pixel fails it.
    QImage blank(size, QImage::Format_ARGB32_Premultiplied);
    blank.fill(colours().background);
    QCOMPARE(image, blank);
}

void TestChartPainter::layout_data() {
    QTest::addColumn<int>("panes");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("mainH");

    QTest::newRow("no panes") << 0 << 800 << 780.0;
    // 600 less the axis is 580; three panes of 78 take 234 and leave 346.
    QTest::newRow("three panes capped at 78") << 3 << 600 << 346.0;
    // Ten panes of 78 would need 780, more than there is. They share 48 % of the 580, which is
    // 278.4 or 27.84 each, and the price pane keeps 301.6.
    QTest::newRow("ten panes") << 10 << 600 << 301.6;
}

void TestChartPainter::layout() {
    QFETCH(int, panes);
    QFETCH(int, height);
    QFETCH(double, mainH);

    ChartPaintInput in = baseInput(walk(50));
    const auto pane = std::make_shared<const IndResult>();
    for (int i = 0; i < panes; ++i) in.panes.push_back(pane);
    ChartGeom geom;
    paintInto(in, geom, QSize(1000, height));

    QVERIFY(geom.valid);
    // 1000 less the 66 of the price axis, whatever the number of panes.
    QCOMPARE(geom.right, 934.0);
    QVERIFY(std::fabs(geom.height - mainH) < 1e-9);
    QCOMPARE(geom.times.size(), std::size_t(50));
    QCOMPARE(geom.times.front(), kT0);
    // The test sets no timeframe in the input, so the 15 minutes have to come out of the spacing
    // of the candles.
    QCOMPARE(geom.tf, std::chrono::milliseconds(15min));
}

void TestChartPainter::visibleRange_data() {
    QTest::addColumn<double>("xOffset");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("last");

    // The whole bars of the scroll move `last` and the fraction remains as `offset`, with last =
    // 99 - floor(xOffset). For 2.3 the floor is 2, giving 97 and 0.3. For -1.5 it is -2, giving
    // 101 and 0.5: the offset stays positive and `last` may pass the newest bar, 99.
    QTest::newRow("resting") << 0.0 << 0.0 << 99;
    QTest::newRow("back 2.3 bars") << 2.3 << 0.3 << 97;
    QTest::newRow("into the future") << -1.5 << 0.5 << 101;
}

void TestChartPainter::visibleRange() {
    QFETCH(double, xOffset);
    QFETCH(double, offset);
    QFETCH(int, last);

    ChartPaintInput in = baseInput(walk(100));
    in.xOffset = xOffset;
    ChartGeom geom;
    paintInto(in, geom);
    QVERIFY(std::fabs(geom.offset - offset) < 1e-9);
    QCOMPARE(geom.last, last);
    // The mappings of the geometry are the ones the bars were painted with: bar `last` - 1 sits
    // one slot left of the slot anchored at the right edge.
    QVERIFY(std::fabs(geom.xOf(last - 1) - (geom.right - (1.5 - offset) * 8)) < 1e-9);
    // Position by time and position by index must agree on a bar's own time, or drawings, which
    // are anchored in time, would drift from the bars.
    QVERIFY(std::fabs(geom.xOfTime(geom.times[50]) - geom.xOf(50)) < 1e-9);
}

void TestChartPainter::frozenGeometryWins() {
    ChartPaintInput in = baseInput(walk(100));
    // The manual scale and the scroll below contradict the frozen geometry on purpose, so a value
    // taken from them would show up in the comparisons.
    in.priceCenter = 2.0;
    in.priceRange = 0.5;
    ChartGeom frozen;
    frozen.top = 1.2;
    frozen.bottom = 1.0;
    frozen.offset = 0.25;
    frozen.last = 90;
    // Two times one minute apart, unlike the hundred candles 15 minutes apart: a list rebuilt from
    // the candles could not pass as this one.
    frozen.times = {kT0, kT0 + 60'000};
    frozen.valid = true;
    in.frozen = frozen;
    in.xOffset = 5.7;

    ChartGeom geom;
    paintInto(in, geom);
    QCOMPARE(geom.top, 1.2);
    QCOMPARE(geom.bottom, 1.0);
    QCOMPARE(geom.offset, 0.25);
    QCOMPARE(geom.last, 90);
    QCOMPARE(geom.times, frozen.times);
}

void TestChartPainter::priceRange_data() {
    QTest::addColumn<double>("centre");  // NaN: no manual scale
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("bottom");

    // Flat bars at 1.1 with 4 digits: 20 points around the price, then 8 % either side.
    const double autoHalf = 0.001 * 1.16;
    // 20 points of 0.0001 are 0.002, half of it 0.001. 8 % of the 0.002 on either side adds
    // 0.00016, so the half is 0.00116 and the pane runs from 1.09884 to 1.10116.
    QTest::newRow("automatic") << kNaN << kNaN << 1.1 + autoHalf << 1.1 - autoHalf;
    // A manual scale that can't be used falls back to the automatic one as a whole; the centre of
    // 1.2 is dropped along with the span.
    QTest::newRow("manual span 0 ignored") << 1.2 << 0.0 << 1.1 + autoHalf << 1.1 - autoHalf;
    QTest::newRow("manual span below 0 ignored") << 1.2 << -1.0 << 1.1 + autoHalf << 1.1 - autoHalf;
    QTest::newRow("manual span NaN ignored") << 1.2 << kNaN << 1.1 + autoHalf << 1.1 - autoHalf;
    QTest::newRow("manual centre NaN ignored") << kNaN << 0.01 << 1.1 + autoHalf << 1.1 - autoHalf;
    // The span is used as given, without the 8 % margin: 1.2 plus and minus 0.005.
    QTest::newRow("manual, no margin") << 1.2 << 0.01 << 1.205 << 1.195;
    // Two points are 0.0002, so 0.0001 on either side.
    QTest::newRow("manual span bounded below at 2 points") << 1.2 << 1e-300 << 1.2001 << 1.1999;
    // The limit is 1000 times the automatic range. Its half is then 1.16, which gives 2.36 and
    // 0.04, so an infinite span still yields finite prices.
    QTest::newRow("manual span bounded above")
        << 1.2 << kInf << 1.2 + 1000 * autoHalf << 1.2 - 1000 * autoHalf;
}

void TestChartPainter::priceRange() {
    QFETCH(double, centre);
    QFETCH(double, span);
    QFETCH(double, top);
    QFETCH(double, bottom);

    QList<Candle> flat;
    // Open, high, low and close are equal, so the bars have no range of their own and the minimum
    // of 20 points decides.
    for (int i = 0; i < 30; ++i) flat.append(bar(kT0 + i * 900'000LL, 1.1, 1.1, 1.1, 1.1));
    ChartPaintInput in = baseInput(flat);
    // With both NaN the optional fields stay unset, as on a chart nobody has scaled. With one NaN
    // both are set, which makes the painter itself reject the NaN.
    if (!std::isnan(centre) || !std::isnan(span)) {
        in.priceCenter = centre;
        in.priceRange = span;
    }
    ChartGeom geom;
    paintInto(in, geom);
    QVERIFY2(std::fabs(geom.top - top) < 1e-9, qPrintable(QString::number(geom.top, 'g', 12)));
    QVERIFY2(std::fabs(geom.bottom - bottom) < 1e-9,
             qPrintable(QString::number(geom.bottom, 'g', 12)));
}

void TestChartPainter::oneBarPaints() {
    // A single bar gives no spacing from which to work out the timeframe, and makes the first and
    // the last bar the same.
    ChartPaintInput in = baseInput({bar(kT0, 1.1000, 1.1015, 1.0995, 1.1010)});
    in.bid = in.ask = 1.1010;
    in.slot = 40;
    ChartGeom geom;
    const QImage image = paintInto(in, geom);

    QVERIFY(geom.valid);
    QCOMPARE(geom.last, 0);
    QCOMPARE(geom.times, std::vector<qint64>{kT0});
    // Strict comparisons: the margin has to leave room above the high and below the low.
    QVERIFY(geom.top > 1.1015 && geom.bottom < 1.0995);
    // 1.1004 lies inside the rising body from 1.1000 to 1.1010, where the fill must be the pure up
    // colour.
    QVERIFY(near(pixel(image, geom.xOf(0), geom.yOf(1.1004)), colours().up, 0));
}

void TestChartPainter::barColours_data() {
    QTest::addColumn<ChartStyle>("style");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("dx");  // from the bar's centre column
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("role");

    QTest::newRow("rising body") << ChartStyle::candles << 3 << 0.0 << 1.1010 << "up";
    // At a slot of 40 the body reaches at least 12 pixels from its centre column. 1.1030 is still
    // below the close at 1.1040.
    QTest::newRow("rising body edge") << ChartStyle::candles << 3 << 12.0 << 1.1030 << "up";
    QTest::newRow("rising wick") << ChartStyle::candles << 3 << 0.0 << 1.1050 << "up";
    // 1.1050 is above the body and below the high of 1.1060, where just the thin wick is drawn; 8
    // pixels aside the background must show.
    QTest::newRow("beside the wick") << ChartStyle::candles << 3 << 8.0 << 1.1050 << "none";
    QTest::newRow("falling body") << ChartStyle::candles << 6 << -12.0 << 1.1010 << "down";
    QTest::newRow("falling lower wick") << ChartStyle::candles << 6 << 0.0 << 1.0990 << "down";
    QTest::newRow("bars: wick") << ChartStyle::bars << 3 << 0.0 << 1.1010 << "up";
    QTest::newRow("bars: open tick left") << ChartStyle::bars << 3 << -6.0 << 1.1000 << "up";
    // The next two rows tell the ticks apart: the open, 1.1000, is marked on the left alone. Bar 6
    // closes at 1.1000, so there the same price has its tick on the right.
    QTest::newRow("bars: nothing right at open")
        << ChartStyle::bars << 3 << 6.0 << 1.1000 << "none";
    QTest::newRow("bars: close tick right") << ChartStyle::bars << 6 << 6.0 << 1.1000 << "down";
}

void TestChartPainter::barColours() {
    QFETCH(ChartStyle, style);
    QFETCH(int, index);
    QFETCH(double, dx);
    QFETCH(double, price);
    QFETCH(QString, role);

    ChartPaintInput in = baseInput(tenBars());
    in.slot = 40;
    in.style = style;
    ChartGeom geom;
    const QImage image = paintInto(in, geom);
    // "none" stands for the bare background, so a row can also demand that nothing is drawn.
    const QColor expected = role == QLatin1String("up")     ? colours().up
                            : role == QLatin1String("down") ? colours().down
                                                            : colours().background;
    // The floor comes first, so dx counts whole pixels from the column that holds the centre.
    // Tolerance 0 below needs such exact columns, as a neighbour may be an edge.
    const double x = std::floor(geom.xOf(index)) + dx;
    const double y = geom.yOf(price);
    QVERIFY2(near(pixel(image, x, y), expected, 0),
             qPrintable(pixel(image, x, y).name() + QStringLiteral(" at %1,%2").arg(x).arg(y)));
}

void TestChartPainter::timeAxis_data() {
    QTest::addColumn<qint64>("tfMinutes");
    QTest::addColumn<QString>("label");

    // 5 March 2025 07:05 UTC.
    QTest::newRow("M15: clock") << qint64(15) << "07:05";
    QTest::newRow("H1: clock") << qint64(60) << "07:05";
    // The pair 239 and 240 pins the limit: from exactly four hours the label shows the day.
    QTest::newRow("just under 4 hours: clock") << qint64(239) << "07:05";
    // Day before month, without leading zeros: the date is 5 March.
    QTest::newRow("H4: day") << qint64(240) << "5/3";
    QTest::newRow("D1: day") << qint64(1440) << "5/3";
}

void TestChartPainter::timeAxis() {
    QFETCH(qint64, tfMinutes);
    QFETCH(QString, label);
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(kT0 + 5 * 60'000);
    QCOMPARE(timeAxisLabel(t, std::chrono::minutes(tfMinutes)), label);
}

void TestChartPainter::timeLabelsOnMultiples() {
    // The results match 84 pixels divided by the slot and rounded up: 84 / 8 = 10.5 gives 11, 84 /
    // 40 = 2.1 gives 3. From 84 upwards each bar may have a label, and the result does not fall
    // below 1.
    QCOMPARE(timeLabelEvery(4), 21);
    QCOMPARE(timeLabelEvery(8), 11);
    QCOMPARE(timeLabelEvery(40), 3);
    QCOMPARE(timeLabelEvery(84), 1);
    QCOMPARE(timeLabelEvery(120), 1);

    // Labels start 14 pixels left of the bars whose index is a multiple of 11, and the axis
    // stays empty between them.
    ChartPaintInput in = baseInput(walk(200));
    ChartGeom geom;
    const QImage image = paintInto(in, geom);
    // Looks for one pixel unlike the background in rows 784 to 797, inside the time axis that
    // starts at 780. x1 is excluded.
    const auto inked = [&image](double x0, double x1) {
        for (int x = int(x0); x < int(x1); ++x) {
            for (int y = 784; y < 798; ++y) {
                if (!near(image.pixelColor(x, y), colours().background, 4)) return true;
            }
        }
        return false;
    };
    // Visits the bars 187, 176 and so on down to 121. Labels are 11 * 8 = 88 pixels apart, so the
    // next one starts 74 right of this bar; the empty stretch tested, 34 to 70, ends before it.
    for (int i = 187; i > 120; i -= 11) {
        QVERIFY2(inked(geom.xOf(i) - 14, geom.xOf(i) + 20), qPrintable(QString::number(i)));
        QVERIFY2(!inked(geom.xOf(i) + 34, geom.xOf(i) + 70), qPrintable(QString::number(i)));
    }
}

void TestChartPainter::niceStepAndNumbers_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");

    // Steps are 1, 2 or 5 times a power of ten: 0.00037 goes to 0.0005, 2.4 to 2 and 7 to 10. The
    // text has digits + 1 decimals for the values below 1 here, and fewer as the value grows.
    QTest::newRow("0.00037") << 0.00037 << 0.0005 << 5 << "0.000370";
    QTest::newRow("2.4") << 2.4 << 2.0 << 5 << "2.40";
    QTest::newRow("7") << 7.0 << 10.0 << 2 << "7.00";
    // Zero has no power of ten to work from, so its step is 1.
    QTest::newRow("0") << 0.0 << 1.0 << 2 << "0.000";
    // Four digits before the point leave no decimals, and the half is rounded up.
    QTest::newRow("1234.5") << 1234.5 << 1000.0 << 5 << "1235";
    // The step of a negative value is not checked; its column just fills the row.
    QTest::newRow("-12.34") << -12.34 << 1.0 << 5 << "-12.3";
    QTest::newRow("0.00123 at 5 digits") << 0.00123 << 0.001 << 5 << "0.001230";
    QTest::newRow("0.5 at 1 digit") << 0.5 << 0.5 << 1 << "0.50";
}

// A pane's values take their decimals from the pane's own scale, whatever the price digits.
void TestChartPainter::paneValues_data() {
    QTest::addColumn<double>("v");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<QString>("text");
    // Decimals follow the span of the scale: 4.8 gives two, 100 gives one, 0.003 gives five and
    // 0.0001 gives six.
    QTest::newRow("z-score") << 0.827474 << -2.4 << 2.4 << "0.83";
    QTest::newRow("z-score above 1") << -1.2345 << -2.4 << 2.4 << "-1.23";
    QTest::newRow("RSI") << 45.27 << 0.0 << 100.0 << "45.3";
    // One decimal, although the value is below 1, where chartNumText would add more: labels of one
    // pane keep the same precision.
    QTest::newRow("RSI below 1") << 0.42 << 0.0 << 100.0 << "0.4";
    QTest::newRow("ATR of a 5-digit pair") << 0.000123 << 0.0001 << 0.0002 << "0.000123";
    QTest::newRow("MACD of a 5-digit pair") << -0.00045 << -0.002 << 0.001 << "-0.00045";
    // A scale without a span has no size to derive decimals from and gets two.
    QTest::newRow("flat scale") << 0.5 << 1.0 << 1.0 << "0.50";
}

void TestChartPainter::paneValues() {
    QFETCH(double, v);
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(QString, text);
    QCOMPARE(chartPaneText(v, lo, hi), text);
}

void TestChartPainter::niceStepAndNumbers() {
    QFETCH(double, x);
    QFETCH(double, step);
    QFETCH(int, digits);
    QFETCH(QString, text);
    // The tolerance is relative to the step, because the expected steps reach from 0.0005 to 1000.
    if (x >= 0) QVERIFY(std::fabs(chartNiceStep(x) - step) < step * 1e-12);
    QCOMPARE(chartNumText(x, digits), text);
}

void TestChartPainter::closeBoxes_data() {
    QTest::addColumn<QList<ChartLine>>("lines");
    QTest::addColumn<QStringList>("ids");

    // A line that meets the conditions for a close box. The rows after the first one take away the
    // flag, the label, the id or the visibility in turn.
    const auto pos = [](double price, const char* id) {
        return line(price, QStringLiteral("BUY 0.10  +1.00"), QString::fromLatin1(id), true);
    };
    QTest::newRow("closable position") << QList<ChartLine>{pos(1.1030, "7")} << QStringList{"7"};
    QTest::newRow("read-only position")
        << QList<ChartLine>{line(1.1030, QStringLiteral("BUY"), QStringLiteral("7"), false)}
        << QStringList{};
    QTest::newRow("no label") << QList<ChartLine>{line(1.1030, std::nullopt, QStringLiteral("7"),
                                                       true)}
                              << QStringList{};
    QTest::newRow("no id") << QList<ChartLine>{line(1.1030, QStringLiteral("SL"), std::nullopt,
                                                    true, true)}
                           << QStringList{};
    // 1.2 is far above the bars, which end at 1.1060. The line does not stretch the price range to
    // itself, so it gets no box, while its visible neighbour still does.
    QTest::newRow("scrolled out of the pane")
        << QList<ChartLine>{pos(1.2, "7"), pos(1.1010, "8")} << QStringList{"8"};
    // Both boxes must remain, in the order of the lines, so that either position can be closed.
    QTest::newRow("two at one price, stacked")
        << QList<ChartLine>{pos(1.1030, "7"), pos(1.1030, "8")} << QStringList{"7", "8"};
}

void TestChartPainter::closeBoxes() {
    QFETCH(QList<ChartLine>, lines);
    QFETCH(QStringList, ids);

    ChartPaintInput in = baseInput(tenBars());
    in.lines.assign(lines.begin(), lines.end());
    ChartGeom geom;
    // A stale hit over the whole chart would catch each tap if the painter appended to the list
    // instead of replacing it.
    geom.hits.push_back({QRectF(0, 0, 2000, 2000), QStringLiteral("stale")});
    const QImage image = paintInto(in, geom);

    QStringList got;
    for (const ChartHit& hit : geom.hits) got << hit.id;
    QCOMPARE(got, ids);
    for (const ChartHit& hit : geom.hits) {
        // The hit area is larger than the painted box by 8 on each side, which makes the small
        // square easier to tap; taking that off gives the box itself.
        const QRectF box = hit.rect.adjusted(8, 8, -8, -8);
        // The search finds a line, since the comparison above has shown that the ids are those of
        // the row.
        const ChartLine& l = *std::find_if(
            lines.begin(), lines.end(), [&hit](const ChartLine& c) { return c.closeId == hit.id; });
        // A square right of the label, filled in the down colour: centred on the line, or for
        // a line at an earlier one's price, stacked clear below that one's box.
        QVERIFY(std::fabs(box.width() - box.height()) < 1e-9);
        // The label lies between the plot's left edge and the box, so the box can't start near 0.
        QVERIFY(box.left() > 40);
        if (hit.id == ids.front())
            QVERIFY(std::fabs(box.center().y() - geom.yOf(l.price)) < 1e-9);
        else
            QVERIFY(box.top() > geom.hits.front().rect.adjusted(8, 8, -8, -8).bottom());
        QVERIFY(near(pixel(image, box.left() + 3, box.center().y()), colours().down, 0));
        // Painting and tapping use the same rectangles, so the centre of a box has to lead back to
        // its own id, also when two are stacked.
        QCOMPARE(geom.hitAt(box.center()), std::optional<QString>(hit.id));
    }
}

void TestChartPainter::handles_data() {
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("asDraft");

    QTest::newRow("selected trendline") << int(DrawTool::trendline) << true << false;
    QTest::newRow("trendline") << int(DrawTool::trendline) << false << false;
    QTest::newRow("selected rectangle") << int(DrawTool::rectangle) << true << false;
    QTest::newRow("selected channel") << int(DrawTool::channel) << true << false;
    QTest::newRow("draft position") << int(DrawTool::position) << false << true;
    QTest::newRow("draft horizontal") << int(DrawTool::horizontal) << false << true;
}

void TestChartPainter::handles() {
    QFETCH(int, tool);
    QFETCH(bool, selected);
    QFETCH(bool, asDraft);

    // One bar at 1.1000 at the right edge; the drawings live in the empty plot left of it, at
    // times extrapolated by whole bars.
    ChartPaintInput in = baseInput({bar(kT0, 1.1, 1.1, 1.1, 1.1)});
    // Three points for the tools that need them, cut below to the number the tool asks for. The
    // prices differ, so the handles don't overlap.
    std::vector<DPoint> pts = {at(-60, 1.1005), at(-30, 1.0996), at(-60, 1.0993)};
    pts.resize(std::size_t(drawToolMinPoints(DrawTool(tool))));
    const Drawing d = drawingOf(QStringLiteral("d1"), DrawTool(tool), pts);
    // A draft is passed apart from the stored drawings and shows its handles without being
    // selected.
    if (asDraft) {
        in.draft = d;
    } else {
        in.drawings = {d};
    }
    if (selected) in.selectedId = QStringLiteral("d1");
    ChartGeom geom;
    const QImage image = paintInto(in, geom);

    // The chart screen finds handles with the geometry's mappings: they must be where painted.
    const std::vector<QPointF> spots = handleOffsets(d, geom.xOfTimeFn(), geom.yOfFn());
    QCOMPARE(spots.size(), pts.size());
    for (const QPointF& spot : spots) {
        // Keeps the spots well inside the plot and left of the price axis, so the ring around them
        // is not cut off.
        QVERIFY(spot.x() > 300 && spot.x() < geom.right);
        if (selected || asDraft) {
            // 30 of the 48 samples are enough, as the drawing's own lines cross the ring and
            // antialiasing weakens parts of it.
            QVERIFY2(accentRing(image, spot) >= 30,
                     qPrintable(QString::number(accentRing(image, spot))));
            // The handle is hollow: a ring with the background colour inside, covering the line
            // that runs through the point.
            QVERIFY(near(pixel(image, spot.x(), spot.y()), colours().background, 4));
        } else {
            // Without selection not one sample may show the accent colour.
            QCOMPARE(accentRing(image, spot), 0);
        }
    }
}

void TestChartPainter::drawingStyle_data() {
    QTest::addColumn<QString>("attrs");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("minRows");
    QTest::addColumn<int>("maxRows");

    const QColor blue = colours().blue;
    // A colour counts when it is a hash and six hex digits, in either case. The rows from the
    // named colour on break that form one way each and fall back to blue.
    QTest::newRow("hex colour") << "{\"colour\":\"#ff0000\"}" << false << QColor(255, 0, 0) << 1
                                << 3;
    QTest::newRow("upper-case hex")
        << "{\"colour\":\"#00FF00\"}" << false << QColor(0, 255, 0) << 1 << 3;
    QTest::newRow("named colour") << "{\"colour\":\"red\"}" << false << blue << 1 << 3;
    QTest::newRow("short hex") << "{\"colour\":\"#f00\"}" << false << blue << 1 << 3;
    QTest::newRow("seven digits") << "{\"colour\":\"#ff00000\"}" << false << blue << 1 << 3;
    QTest::newRow("not a hex digit") << "{\"colour\":\"#ff00g0\"}" << false << blue << 1 << 3;
    QTest::newRow("no hash") << "{\"colour\":\"ff0000\"}" << false << blue << 1 << 3;
    // In UTF-8 the accented letter takes two bytes, so the text is as long in bytes as a valid
    // colour. A check of the length alone would let it through.
    QTest::newRow("letter beyond ASCII")
        << "{\"colour\":\"#ff00\u00e9\"}" << false << blue << 1 << 3;
    QTest::newRow("colour as number") << "{\"colour\":16711680}" << false << blue << 1 << 3;
    QTest::newRow("no colour") << "{}" << false << blue << 1 << 3;
    // The width is limited to 4. A line that thick covers four rows, or five when it falls between
    // them.
    QTest::newRow("width 7 drawn 4") << "{\"width\":7}" << false << blue << 4 << 5;
    QTest::newRow("width as text") << "{\"width\":\"3\"}" << false << blue << 1 << 3;
    // Selection overrides the stored width of 4, so two or three rows are expected and not four.
    QTest::newRow("selected is 2 wide") << "{\"width\":4}" << true << blue << 2 << 3;
}

void TestChartPainter::drawingStyle() {
    QFETCH(QString, attrs);
    QFETCH(bool, selected);
    QFETCH(QColor, colour);
    QFETCH(int, minRows);
    QFETCH(int, maxRows);

    ChartPaintInput in = baseInput({bar(kT0, 1.1, 1.1, 1.1, 1.1)});
    in.drawings = {drawingOf(QStringLiteral("h"), DrawTool::horizontal, {at(-20, 1.1006)},
                             Json::parse(attrs.toStdString()))};
    if (selected) in.selectedId = QStringLiteral("h");
    ChartGeom geom;
    const QImage image = paintInto(in, geom);

    // A column in the empty plot, far from the bar at the right edge; the horizontal line crosses
    // it because it spans the plot and does not start at its point.
    const int column = 400;
    const double y = geom.yOf(1.1006);
    int rows = 0;
    bool hasColour = false;
    // Looks at 13 rows around the line. Faint antialiased rows within 40 of the background are not
    // counted, which keeps the count close to the real width.
    for (int r = int(y) - 6; r <= int(y) + 6; ++r) {
        const QColor px = image.pixelColor(column, r);
        if (!near(px, colours().background, 40)) ++rows;
        if (near(px, colour, 30)) hasColour = true;
    }
    QVERIFY2(hasColour, qPrintable(image.pixelColor(column, int(y)).name()));
    QVERIFY2(rows >= minRows && rows <= maxRows, qPrintable(QString::number(rows)));
}

void TestChartPainter::horizontalTags_data() {
    QTest::addColumn<bool>("asDraft");
    QTest::addColumn<bool>("tagged");

    QTest::newRow("stored, another selected") << false << true;
    QTest::newRow("preview being placed") << true << false;
}

void TestChartPainter::horizontalTags() {
    QFETCH(bool, asDraft);
    QFETCH(bool, tagged);

    ChartPaintInput in = baseInput({bar(kT0, 1.1, 1.1, 1.1, 1.1)});
    // Red, so that a blue pixel on the axis can't come from the line's own colour.
    const Drawing h = drawingOf(QStringLiteral("h"), DrawTool::horizontal, {at(-20, 1.1006)},
                                Json{{"colour", "#ff0000"}});
    const Drawing other =
        drawingOf(QStringLiteral("t"), DrawTool::trendline, {at(-50, 1.0995), at(-40, 1.0996)});
    // The trendline is present and selected in both rows. The tag of a stored horizontal therefore
    // can't depend on that line being the selected one.
    in.drawings = {other};
    if (asDraft) {
        in.draft = h;
    } else {
        in.drawings.push_back(h);
    }
    in.selectedId = QStringLiteral("t");
    ChartGeom geom;
    const QImage image = paintInto(in, geom);
    // The tag is blue on the price axis whatever the drawing's own colour.
    const QColor tag = pixel(image, geom.right + 3, geom.yOf(1.1006));
    // Three pixels right of the plot is already inside the price axis. For the draft this pixel
    // must not be blue.
    QCOMPARE(near(tag, colours().blue, 2), tagged);
}

void TestChartPainter::slippageLines_data() {
    QTest::addColumn<double>("points");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<double>>("rising");   // prices of the up-coloured lines
    QTest::addColumn<QList<double>>("falling");  // and of the down-coloured ones
    QTest::addColumn<QList<double>>("none");

    // Bid 1.1010, ask 1.1030, 4 digits: 5 points are 0.0005.
    QTest::newRow("symmetric") << 5.0 << "symmetric" << QList<double>{1.1035, 1.1025}
                               << QList<double>{1.1005, 1.1015} << QList<double>{};
    // Empty text is passed on as no mode. Then just the outer sides get a line, 1.1030 + 0.0005
    // and 1.1010 - 0.0005; the inner two, 1.1025 and 1.1015, appear in the symmetric mode.
    QTest::newRow("one side") << 5.0 << "" << QList<double>{1.1035} << QList<double>{1.1005}
                              << QList<double>{1.1025, 1.1015};
    // With a tolerance of 0 points the lines would fall on bid and ask, so none are drawn.
    QTest::newRow("none") << 0.0 << "symmetric" << QList<double>{} << QList<double>{}
                          << QList<double>{1.1035, 1.1025, 1.1005, 1.1015};
}

void TestChartPainter::slippageLines() {
    QFETCH(double, points);
    QFETCH(QString, mode);
    QFETCH(QList<double>, rising);
    QFETCH(QList<double>, falling);
    QFETCH(QList<double>, none);

    ChartPaintInput in = baseInput(tenBars());
    // Ten bars of 40 take up the right 400 pixels of the plot and leave column 1 free.
    in.slot = 40;
    in.bid = 1.1010;
    in.ask = 1.1030;
    in.slippage = SlippageRule{points, mode.isEmpty() ? std::nullopt : std::optional(mode),
                               QStringLiteral("both")};
    ChartGeom geom;
    const QImage image = paintInto(in, geom);
    // Dashes start at x 0; the bars stand far to the right.
    for (double price : rising) {
        const QColor px = pixel(image, 1, geom.yOf(price));
        // Asks for a clear lead of green over red and not for the exact up colour, so a
        // translucent or antialiased dash passes too. The falling lines use the reverse.
        QVERIFY2(px.green() > px.red() + 40, qPrintable(QString::number(price)));
    }
    for (double price : falling) {
        const QColor px = pixel(image, 1, geom.yOf(price));
        QVERIFY2(px.red() > px.green() + 40, qPrintable(QString::number(price)));
    }
    for (double price : none) {
        QVERIFY2(near(pixel(image, 1, geom.yOf(price)), colours().background, 2),
                 qPrintable(QString::number(price)));
    }
}

void TestChartPainter::paneScales() {
    // Pane 0: fixed range 0..100 with levels 30 and 70; pane 1: a histogram wholly above 0.
    IndResult fixed;
    fixed.name = QStringLiteral("Fixed");
    fixed.range = std::pair(0.0, 100.0);
    fixed.levels = {30, 70};
    // The series stays at 99, less than a pixel below the top of the scale, and so keeps away from
    // the levels at 30 and 70.
    fixed.series = {
        Series{QStringLiteral("v"), engine::Column(20, 99.0), colours().purple, SeriesKind::line}};
    IndResult hist;
    hist.name = QStringLiteral("Hist");
    hist.series = {Series{QStringLiteral("h"), engine::Column(20, 5.0), colours().blue,
                          SeriesKind::histogram}};
    // Even bars are 10 and odd ones 5, which gives the histogram a range of its own.
    for (int i = 0; i < 20; i += 2) hist.series[0].values[i] = 10;

    ChartPaintInput in = baseInput(walk(20));
    in.slot = 30;
    in.panes = {std::make_shared<const IndResult>(fixed), std::make_shared<const IndResult>(hist)};
    ChartGeom geom;
    const QImage image = paintInto(in, geom);
    const double paneH = 78;
    // 780 less two panes of 78, which is 624.
    QCOMPARE(geom.height, 780 - 2 * paneH);

    // Levels: dashes of 4 every 7 pixels from x 0 at py(v) = top + 4 + (100 - v) / 100 * 70.
    const double top0 = geom.height;
    for (double level : {30.0, 70.0}) {
        // The scale uses 70 of the 78 pixels, with 4 free at either end: level 70 lies 25 below
        // the pane's top and level 30 lies 53 below it.
        const double y = top0 + 4 + (100 - level) / 100 * (paneH - 8);
        QVERIFY(near(pixel(image, 1, y), colours().muted, 2));
        // Column 5 lies in the gap from 4 to 7, and column 8 in the second dash.
        QVERIFY(near(pixel(image, 5, y), colours().background, 2));
        QVERIFY(near(pixel(image, 8, y), colours().muted, 2));
    }
    // The histogram (values 5 and 10, range 4.5 to 10.5) grows from the pane's low, 4 px above
    // the pane's bottom, not from 0.
    const double top1 = top0 + paneH;
    // Bar 10 is an even one, so its value is 10 and the column is (10 - 4.5) / 6 * 70, about 64
    // pixels high.
    const double x = std::floor(geom.xOf(10));
    const QColor bottomOfBar = pixel(image, x, top1 + paneH - 6);
    QVERIFY(!near(bottomOfBar, colours().background, 8));
    QVERIFY(bottomOfBar.green() > bottomOfBar.red());
    // Two pixels above the pane's bottom is inside the free margin, so a column that ran down to
    // the edge would fail here.
    QVERIFY(near(pixel(image, x, top1 + paneH - 2), colours().background, 2));
}

void TestChartPainter::seriesRuns_data() {
    QTest::addColumn<SeriesKind>("kind");
    QTest::addColumn<double>("at");  // bar index, fractional between bars
    QTest::addColumn<bool>("drawn");

    // Missing at 5 and 9; 14 and 16 missing leave 15 alone.
    QTest::newRow("run to 4") << SeriesKind::line << 3.5 << true;
    // A line is not drawn towards a gap: between bar 4 and the missing bar 5 nothing may appear,
    // neither a stub nor a bridge to bar 6.
    QTest::newRow("gap after 4") << SeriesKind::line << 4.6 << false;
    QTest::newRow("missing 5") << SeriesKind::line << 5.0 << false;
    QTest::newRow("run from 6") << SeriesKind::line << 6.5 << true;
    QTest::newRow("run to 8") << SeriesKind::line << 7.9 << true;
    QTest::newRow("missing 9") << SeriesKind::line << 9.0 << false;
    QTest::newRow("run from 10") << SeriesKind::line << 10.5 << true;
    // A line needs two neighbours, so a single value between gaps leaves nothing. As a dot the
    // same value is visible, as the last row shows.
    QTest::newRow("alone at 15") << SeriesKind::line << 15.0 << false;
    QTest::newRow("dot at 4") << SeriesKind::dots << 4.0 << true;
    QTest::newRow("between dots") << SeriesKind::dots << 3.5 << false;
    QTest::newRow("no dot at 5") << SeriesKind::dots << 5.0 << false;
    QTest::newRow("dot alone at 15") << SeriesKind::dots << 15.0 << true;
}

void TestChartPainter::seriesRuns() {
    QFETCH(SeriesKind, kind);
    QFETCH(double, at);
    QFETCH(bool, drawn);

    ChartPaintInput in = baseInput(walk(20));
    // Wide slots keep the samples apart: half a bar is 20 pixels, well outside a dot.
    in.slot = 40;
    // 0.004 is almost nine times the typical step of the walk, which keeps the flat series away
    // from the candles near the end.
    const double price = in.candles.back().close + 0.004;
    in.overlays = {flatSeries(20, price, {5, 9, 14, 16}, kind)};
    ChartGeom geom;
    const QImage image = paintInto(in, geom);
    const double x = geom.xOf(at);
    const double y = geom.yOf(price);
    const double ink =
        columnInk(image, int(std::floor(x)), int(y) - 4, int(y) + 4, colours().purple);
    // The two limits are far apart so that antialiasing can't decide the result: a drawn line or
    // dot leaves nearly a full pixel of ink, a gap leaves practically none.
    QVERIFY2(drawn ? ink > 0.9 : ink < 0.05, qPrintable(QString::number(ink)));
}

void TestChartPainter::lineWidths_data() {
    QTest::addColumn<double>("ratio");    // device pixels per logical pixel
    QTest::addColumn<bool>("mirrored");   // a transform only the paint engine draws through
    QTest::addColumn<bool>("closeLine");  // the close line of the line style, else a study
    QTest::addColumn<double>("width");    // logical pixels

    QTest::newRow("study") << 1.0 << false << false << 1.3;
    QTest::newRow("study at ratio 2") << 2.0 << false << false << 1.3;
    QTest::newRow("study, mirrored") << 1.0 << true << false << 1.3;
    QTest::newRow("close line") << 1.0 << false << true << 1.6;
    QTest::newRow("close line at ratio 2") << 2.0 << false << true << 1.6;
}

// A flat line leaves as much ink in a column as it is wide, on every painter.
void TestChartPainter::lineWidths() {
    QFETCH(double, ratio);
    QFETCH(bool, mirrored);
    QFETCH(bool, closeLine);
    QFETCH(double, width);

    QList<Candle> bars;
    // Open and close are equal, so there is no tall body. The wick does cross the price measured
    // below, which is why the sample is taken between two bars.
    for (int i = 0; i < 20; ++i) bars.append(bar(kT0 + i * 900'000LL, 1.1, 1.102, 1.098, 1.1));
    ChartPaintInput in = baseInput(bars);
    in.slot = 30;
    const double price = 1.1013;
    QColor ink = colours().purple;
    if (closeLine) {
        // Changed after baseInput has taken bid and ask from the old close. They stay at 1.1, away
        // from the line at 1.1013.
        for (Candle& c : in.candles) c.close = price;
        in.style = ChartStyle::line;
        ink = colours().accent;
    } else {
        in.overlays = {flatSeries(20, price, {})};
    }
    // The image has kCanvas times ratio device pixels. With the ratio set on it, QPainter works in
    // logical pixels, so the painter gets the same size of 1400 by 800 in each row.
    QImage image(kCanvas * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(colours().background);
    ChartGeom geom;
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&image);
        if (mirrored) {
            // Together the two calls map x to 1400 - x, which the choice of the column below has
            // to undo.
            p.translate(kCanvas.width(), 0);
            p.scale(-1, 1);
        }
        ChartPaintCache cache;
        ChartPainter(in, geom, cache).paint(p, QSizeF(kCanvas));
    }
    // Halfway between bars 12 and 13, at 15 pixels from either centre, just the line crosses the
    // column.
    const double x = geom.xOf(12.5);
    const int column = int((mirrored ? kCanvas.width() - x : x) * ratio);
    const int y = int(geom.yOf(price) * ratio);
    // The ink is counted in device rows: a line of 1.3 at ratio 2 covers 2.6 of them, and the
    // division brings it back to logical pixels.
    const double inked = columnInk(image, column, y - 6, y + 6, ink) / ratio;
    QVERIFY2(std::fabs(inked - width) < 0.15, qPrintable(QString::number(inked)));
}

// Through a widget the painter paints at an offset, redirected into the window's image and
// clipped to the region painted: the same pixels as into an image of its own.
void TestChartPainter::widgetPaintMatchesImage() {
    // Keeps its cache from one paint to the next, as a real chart widget would, whereas paintInto
    // starts with a new one each time.
    class ChartWidget : public QWidget {
    public:
        ChartPaintInput input;
        ChartGeom geom;
        ChartPaintCache cache;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            ChartPainter(input, geom, cache).paint(p, QSizeF(size()));
        }
    };
    ChartWidget widget;
    // The leading colons are needed, because inside the class busyChart means the test slot of the
    // same name.
    widget.input = ::busyChart(300);
    widget.resize(kCanvas);
    ChartGeom geom;
    const QImage alone = paintInto(widget.input, geom);

    // Two different values other than 0, so a painter that ignored the offset or mixed up the axes
    // would be caught.
    const QPoint offset(17, 23);
    QImage window(kCanvas + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    // The first pass fills the widget's cache and the later ones paint from it. The window is
    // cleared in between, so the picture compared is that of the last pass alone.
    for (int pass = 0; pass < 3; ++pass) {
        window.fill(colours().background);
        // The empty region stands for the whole widget. Passing no flags leaves out the widget's
        // background, so the fill above provides it.
        widget.render(&window, offset, QRegion(), QWidget::RenderFlags());
    }
    const QImage part = window.copy(QRect(offset, kCanvas));
    int worst = 0;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            const QRgb a = alone.pixel(x, y);
            const QRgb b = part.pixel(x, y);
            // Keeps the largest difference of a colour channel over the whole picture, so one
            // misplaced pixel is enough to fail.
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    // Antialiasing may differ by a few levels; anything misplaced would differ by far more.
    QVERIFY2(worst <= 8, qPrintable(QString::number(worst)));
    // Nothing outside the widget.
    QCOMPARE(window.pixelColor(offset.x() - 1, offset.y() + 100), colours().background);
    // The widget covers the columns 17 to 1416; this is the first one to the right of it.
    QCOMPARE(window.pixelColor(offset.x() + kCanvas.width(), offset.y() + 100),
             colours().background);
}

void TestChartPainter::degenerateInputsStayFinite_data() {
    QTest::addColumn<QString>("what");
    for (const char* row :
         {"slot 0", "slot NaN", "slot infinite", "offset NaN", "offset huge", "bid NaN",
          "digits 99", "digits -5", "manual span infinite", "frozen flat", "huge flat price",
          "crosshair far left", "empty pane and overlay", "flat fixed pane range",
          "drawing far away", "series far away"}) {
        // The row's name is also the value the test compares. A new row needs its own branch
        // there, or it will just paint the plain walk and pass.
        QTest::newRow(row) << QString::fromLatin1(row);
    }
}

void TestChartPainter::degenerateInputsStayFinite() {
    QFETCH(QString, what);

    ChartPaintInput in = baseInput(walk(60));
    if (what == "slot 0") in.slot = 0;
    if (what == "slot NaN") in.slot = kNaN;
    if (what == "slot infinite") in.slot = kInf;
    if (what == "offset NaN") in.xOffset = kNaN;
    if (what == "offset huge") in.xOffset = 1e300;
    if (what == "bid NaN") in.bid = in.ask = kNaN;
    if (what == "digits 99") in.digits = 99;
    if (what == "digits -5") in.digits = -5;
    if (what == "manual span infinite") {
        in.priceCenter = 1.0;
        in.priceRange = kInf;
    }
    // Top and bottom are equal and the offset is NaN, so a painter that took them over unchecked
    // would have no span to divide by.
    if (what == "frozen flat") {
        ChartGeom frozen;
        frozen.top = frozen.bottom = 1.1;
        frozen.offset = kNaN;
        in.frozen = frozen;
    }
    // Near 1e20 neighbouring doubles are 16384 apart, so adding points of 1e-10 changes nothing.
    // The painter has to find a wider range itself for top to stay above bottom.
    if (what == "huge flat price") {
        in = baseInput({bar(kT0, 1e20, 1e20, 1e20, 1e20)}, 10);
    }
    // Far outside the range of an int; a plain cast of this coordinate would be undefined.
    if (what == "crosshair far left") in.crosshair = QPointF(-1e300, 10);
    // The column has a value for each bar but no number among them, so there is no lowest or
    // highest to scale by. The cloud names 0 and 5 although there is one series.
    if (what == "empty pane and overlay") {
        IndResult empty;
        empty.series = {Series{QStringLiteral("x"), engine::Column(60, engine::kNothing),
                               colours().blue, SeriesKind::line}};
        empty.cloud = std::pair(0, 5);
        in.panes = {std::make_shared<const IndResult>(empty)};
        in.overlays = {std::make_shared<const IndResult>(empty)};
    }
    if (what == "flat fixed pane range") {
        IndResult flat;
        // Low and high of the fixed range are the same, which leaves the pane no span.
        flat.range = std::pair(5.0, 5.0);
        flat.series = {Series{QStringLiteral("x"), engine::Column(60, 5.0), colours().blue,
                              SeriesKind::histogram}};
        in.panes = {std::make_shared<const IndResult>(flat)};
    }
    if (what == "series far away") {
        // Values a million times the price range away, and a pane swinging wildly.
        IndResult far;
        far.series = {
            Series{QStringLiteral("x"), engine::Column(60, 1e9), colours().blue, SeriesKind::line},
            Series{QStringLiteral("y"), engine::Column(60, -1e300), colours().blue,
                   SeriesKind::dots}};
        // One value inside the chart between two at 1e9, so the line has to come in from far
        // outside and leave again.
        far.series[0].values[30] = 1.1;
        in.overlays = {std::make_shared<const IndResult>(far)};
        IndResult wild;
        wild.range = std::pair(0.0, 1.0);
        wild.series = {
            Series{QStringLiteral("w"), engine::Column(60, 0.5), colours().blue, SeriesKind::line}};
        // Alternates between 1e12 and 0.5 in a pane fixed to 0 to 1, so the line leaves the pane
        // between neighbouring bars.
        for (int i = 0; i < 60; i += 2) wild.series[0].values[std::size_t(i)] = 1e12;
        in.panes = {std::make_shared<const IndResult>(wild)};
    }
    if (what == "drawing far away") {
        // The first point lies 9e13 milliseconds back, some 2850 years, which a qint64 still
        // holds. The ray runs from there through bar 50 inside the chart.
        in.drawings = {
            drawingOf(QStringLiteral("far"), DrawTool::ray, {at(-100'000'000, 1e9), at(50, 1.1)})};
        // Selected, so the handle of the far point is placed as well.
        in.selectedId = QStringLiteral("far");
    }

    ChartGeom geom;
    paintInto(in, geom);
    // Scrolled a million bars back there is nothing to show.
    QCOMPARE(geom.valid, what != "offset huge");
    if (!geom.valid) return;
    // Finite numbers are checked first, since a comparison with NaN is false and would not name
    // the bad value.
    for (double v : {geom.top, geom.bottom, geom.height, geom.right, geom.slot, geom.offset}) {
        QVERIFY2(std::isfinite(v), qPrintable(QString::number(v)));
    }
    // Strictly above, also for flat prices and a flat frozen geometry, as the mappings divide the
    // height over this span.
    QVERIFY(geom.top > geom.bottom);
    QVERIFY(geom.slot > 0);
    QVERIFY(std::isfinite(geom.yOf(in.candles.front().close)));
    QVERIFY(std::isfinite(geom.xOf(0)));
    // The way back from a position to a price must work too; taps and the crosshair depend on it.
    QVERIFY(std::isfinite(geom.pointAt(QPointF(10, 10)).price()));
}

void TestChartPainter::busyChart() {
    const ChartPaintInput in = ::busyChart(300);
    ChartGeom geom;
    const QImage image = paintInto(in, geom);
    QVERIFY(geom.valid);
    // Of the five lines two can be closed, and their boxes come in the order of the lines.
    QCOMPARE(geom.hits.size(), std::size_t(2));
    QCOMPARE(geom.hits[0].id, QStringLiteral("1001"));
    QCOMPARE(geom.hits[1].id, QStringLiteral("1002"));
    // Set OV_CHART_PNG to a file name to look at the picture.
    const QString out = qEnvironmentVariable("OV_CHART_PNG");
    // Without the variable the test writes no file.
    if (!out.isEmpty()) QVERIFY(image.save(out));
}

// With Qt Widgets in use, QTEST_MAIN creates a QApplication, which the widget test needs. The moc
// output is included after the class because a Q_OBJECT class defined in a source file must be
// complete by then.
QTEST_MAIN(TestChartPainter)
#include "tst_chartpainter.moc"
