// The chart painter's fast paths against its plain one: the stroke layer and kept pictures
// against QPainter alone, and a warm cache against a fresh one.

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "chart/engine/bars.h"
#include "checkdigest.h"
#include "core/theme/ovtheme.h"
#include "ui/chart/chartpainter.h"

using namespace ov;

Q_DECLARE_METATYPE(ov::ChartPaintInput)

namespace {

const QSize kCanvas(1200, 760);
constexpr qint64 kT0 = 1'741'158'000'000;  // 5 March 2025 07:00 UTC
constexpr qint64 kBarMs = 900'000;

const OvColors& colours() {
    static const OvColors c = themeFor(QStringLiteral("dark")).colors;
    return c;
}

DPoint at(int index, double price) {
    return DPoint::fromMs(kT0 + index * kBarMs, price);
}

// Bars swinging around 1.1 in two waves, so that lines run flat, slanted and steep.
ChartPaintInput scene(int count, double slot) {
    ChartPaintInput in;
    engine::Bars bars;
    double close = 1.1;
    for (int i = 0; i < count; ++i) {
        const double open = close;
        close = 1.1 + 0.004 * std::sin(i * 0.05) + 0.0012 * std::sin(i * 0.73);
        const double high = std::max(open, close) + 0.0002 + 0.0001 * std::cos(i * 1.3);
        const double low = std::min(open, close) - 0.0002 - 0.0001 * std::sin(i * 0.9);
        in.candles.append(Candle{QDateTime::fromMSecsSinceEpoch(kT0 + i * kBarMs), open, high, low,
                                 close, std::nullopt});
        bars.push(kT0 + i * kBarMs, open, high, low, close, std::nan(""));
    }
    in.slot = slot;
    in.digits = 5;
    in.bid = close;
    in.ask = close + 0.0001;
    in.colors = colours();
    in.gridLines = 0;
    return in;
}

std::shared_ptr<const IndResult> study(const char* key, const ChartPaintInput& in) {
    engine::Bars bars;
    for (const Candle& c : in.candles) {
        bars.push(c.time.toMSecsSinceEpoch(), c.open, c.high, c.low, c.close, std::nan(""));
    }
    return std::make_shared<const IndResult>(defFor(key)->compute(bars, {}, colours()));
}

// An overlay line jumping between two prices every other bar: every segment is steep.
std::shared_ptr<const IndResult> zigzag(int count, double low, double high) {
    IndResult r;
    r.name = QStringLiteral("Zigzag");
    engine::Column values(std::size_t(count), low);
    for (int i = 1; i < count; i += 2) values[std::size_t(i)] = high;
    r.series = {Series{QStringLiteral("z"), std::move(values), colours().purple, SeriesKind::line}};
    return std::make_shared<const IndResult>(std::move(r));
}

ChartPaintInput withDrawing(DrawTool tool, double width, bool selected) {
    ChartPaintInput in = scene(200, 8);
    const int n = 200;
    const double px = in.candles.back().close;
    std::vector<DPoint> pts;
    switch (tool) {
        case DrawTool::horizontal:
        case DrawTool::vertical:
        case DrawTool::text:
            pts = {at(n - 60, px + 0.0021)};
            break;
        case DrawTool::position:
            pts = {at(n - 90, px), at(n - 40, px - 0.002), at(n - 40, px + 0.003)};
            break;
        case DrawTool::channel:
            pts = {at(n - 120, px - 0.002), at(n - 60, px + 0.001), at(n - 120, px + 0.0015)};
            break;
        default:
            pts = {at(n - 130, px - 0.0035), at(n - 50, px + 0.0025)};
            break;
    }
    auto attrs = std::make_shared<const Json>(Json{{"colour", "#e8b04a"}, {"width", width}});
    in.drawings = {Drawing(QStringLiteral("d"), tool, std::move(pts),
                           tool == DrawTool::text ? QStringLiteral("Range top") : QString(),
                           std::move(attrs))};
    if (selected) in.selectedId = QStringLiteral("d");
    return in;
}

QImage painted(const ChartPaintInput& in, ChartPaintCache& cache, double ratio = 1,
               bool plain = false, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    QImage image(kCanvas * ratio, format);
    image.setDevicePixelRatio(ratio);
    image.fill(colours().background);
    QPainter p(&image);
    ChartGeom geom;
    const ChartPainter painter(in, geom, cache);
    if (plain) {
        painter.paintPlain(p, QSizeF(kCanvas));
    } else {
        painter.paint(p, QSizeF(kCanvas));
    }
    return image;
}

// Everything the painter draws at once.
ChartPaintInput busy(double slot) {
    ChartPaintInput in = scene(900, slot);
    in.gridLines = 5;
    in.overlays = {study("ema", in), study("bollinger", in), study("ichimoku", in),
                   study("sar", in)};
    in.panes = {study("rsi", in), study("macd", in)};
    const double px = in.candles.back().close;
    in.lines = {
        ChartLine{px - 0.001, colours().blue, QStringLiteral("BUY 0.50  +12.40"), false,
                  QStringLiteral("7"), true},
        ChartLine{px + 0.002, colours().up, QStringLiteral("TP"), true, std::nullopt, false}};
    in.slippage = SlippageRule{10, QStringLiteral("symmetric"), QStringLiteral("both")};
    for (std::size_t t = 0; t < std::size(kDrawTools); ++t) {
        ChartPaintInput one = withDrawing(kDrawTools[t], 1 + double(t % 4), t == 2);
        Drawing d = one.drawings.front();
        in.drawings.emplace_back(QStringLiteral("d%1").arg(t), d.tool(), d.pts(), d.text(),
                                 std::make_shared<const Json>(d.attrs()));
    }
    in.selectedId = QStringLiteral("d2");
    in.crosshair = QPointF(700, 260);
    return in;
}

}  // namespace

class TestChartRaster : public QObject {
    Q_OBJECT

private slots:
    void freshCacheGivesTheSamePicture_data();
    void freshCacheGivesTheSamePicture();
    void overBudgetKeepsWhatThePaintUsed();
    void rasterNearQPainter_data();
    void rasterNearQPainter();
    void digest();
};

void TestChartRaster::freshCacheGivesTheSamePicture_data() {
    QTest::addColumn<ChartPaintInput>("input");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<std::size_t>("budget");
    QTest::newRow("busy") << busy(8) << 1.0 << ChartPaintCache::kDefaultBudget;
    QTest::newRow("busy, narrow bars") << busy(2) << 1.0 << ChartPaintCache::kDefaultBudget;
    QTest::newRow("busy, scaled twice") << busy(8) << 2.0 << ChartPaintCache::kDefaultBudget;
    QTest::newRow("busy, scaled one and a half")
        << busy(8) << 1.5 << ChartPaintCache::kDefaultBudget;
    QTest::newRow("busy, no budget") << busy(8) << 1.0 << std::size_t(0);
}

// What the cache kept from other charts and earlier frames changes no pixel.
void TestChartRaster::freshCacheGivesTheSamePicture() {
    QFETCH(ChartPaintInput, input);
    QFETCH(double, ratio);
    QFETCH(std::size_t, budget);

    ChartPaintCache fresh;
    const QImage first = painted(input, fresh, ratio);

    ChartPaintCache warm(budget);
    ChartPaintInput other = input;
    for (int k = 0; k < 4; ++k) {
        // Scrolled, moved crosshair, other bar widths: pictures at other offsets, other texts.
        other.xOffset = 3.3 * k;
        other.slot = input.slot * (1 + 0.15 * k);
        other.crosshair = QPointF(300 + 90 * k, 120 + 40 * k);
        painted(other, warm, ratio);
        painted(input, warm, ratio);
    }
    const QImage again = painted(input, warm, ratio);
    QVERIFY(first == again);
}

// Over its budget the cache holds just what the latest paint used: after a few paints of a steady
// chart, what it holds after those paints alone, whatever it held before.
void TestChartRaster::overBudgetKeepsWhatThePaintUsed() {
    const ChartPaintInput a = busy(8);
    ChartPaintInput b = busy(3);
    b.crosshair = QPointF(400, 500);
    const auto steady = [&b](ChartPaintCache& cache) {
        for (int k = 0; k < 3; ++k) painted(b, cache);
        return cache.bytes();
    };

    ChartPaintCache tight(0);
    const std::size_t alone = steady(tight);
    QVERIFY(alone > 0);
    QCOMPARE(steady(tight), alone);
    painted(a, tight);
    QVERIFY(tight.bytes() != alone);
    QCOMPARE(steady(tight), alone);

    ChartPaintCache roomy;
    steady(roomy);
    painted(a, roomy);
    QVERIFY(steady(roomy) > alone);
}

void TestChartRaster::rasterNearQPainter_data() {
    QTest::addColumn<ChartPaintInput>("input");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("maxDifference");  // largest channel difference, of 255
    QTest::addColumn<double>("maxShare");    // per cent of pixels differing by more than 32

    // Bounds a little above what was measured.
    const auto row = [](const char* name, const ChartPaintInput& in, double ratio, int difference,
                        double share) {
        QTest::newRow(name) << in << ratio << difference << share;
    };
    const auto with = [](int count, double slot, auto fill) {
        ChartPaintInput in = scene(count, slot);
        fill(in);
        return in;
    };
    row("thin study lines",
        with(400, 8,
             [](ChartPaintInput& in) {
                 in.overlays = {study("ema", in), study("sma", in), study("wma", in)};
             }),
        1, 170, 0.03);
    row("price line", with(400, 8, [](ChartPaintInput& in) { in.style = ChartStyle::line; }), 1,
        130, 0.015);
    row("steep lines",
        with(400, 8, [](ChartPaintInput& in) { in.overlays = {zigzag(400, 1.096, 1.104)}; }), 1, 70,
        0.03);
    row("steep lines, narrow bars",
        with(1400, 2,
             [](ChartPaintInput& in) {
                 in.overlays = {zigzag(1400, 1.097, 1.103), study("ema", in),
                                study("bollinger", in)};
             }),
        1, 190, 0.07);
    row("dots", with(400, 8, [](ChartPaintInput& in) { in.overlays = {study("sar", in)}; }), 1, 40,
        0.005);
    // Rectangles of whole pixels are filled exactly as the engine fills them.
    row("candles", scene(400, 8), 1, 0, 0);
    row("open-high-low-close bars",
        with(400, 8, [](ChartPaintInput& in) { in.style = ChartStyle::bars; }), 1, 0, 0);
    row("cloud and histogram",
        with(400, 8,
             [](ChartPaintInput& in) {
                 in.overlays = {study("ichimoku", in)};
                 in.panes = {study("macd", in)};
             }),
        1, 170, 0.03);
    const auto linesAndDots = [](ChartPaintInput& in) {
        in.overlays = {study("ema", in), study("sar", in), zigzag(400, 1.097, 1.103)};
        in.panes = {study("rsi", in)};
    };
    row("lines and dots, scaled twice", with(400, 8, linesAndDots), 2, 190, 0.03);
    row("lines and dots, scaled one and a half", with(400, 8, linesAndDots), 1.5, 180, 0.03);

    // Long straight drawing lines go through the stroke layer, the other shapes through kept
    // pictures drawn by QPainter.
    struct ToolBounds {
        DrawTool tool;
        int thin;
        double thinShare;
        int thick;
        double thickShare;
    };
    const ToolBounds tools[] = {
        {DrawTool::horizontal, 2, 0, 2, 0},
        {DrawTool::vertical, 2, 0, 2, 0},
        {DrawTool::trendline, 95, 0.16, 24, 0.005},
        {DrawTool::ray, 95, 0.25, 24, 0.005},
        {DrawTool::rectangle, 2, 0, 2, 0},
        {DrawTool::fib, 2, 0, 2, 0},
        {DrawTool::position, 2, 0, 2, 0},
        {DrawTool::text, 2, 0, 2, 0},
        {DrawTool::arrow, 2, 0, 2, 0},
        {DrawTool::channel, 4, 0, 4, 0},
    };
    static_assert(std::size(tools) == std::size(kDrawTools));
    for (const ToolBounds& t : tools) {
        const QString name = QString::fromUtf8(drawToolName(t.tool));
        QTest::addRow("%s", qPrintable(name))
            << withDrawing(t.tool, 1, false) << 1.0 << t.thin << t.thinShare;
        QTest::addRow("%s, thick, selected", qPrintable(name))
            << withDrawing(t.tool, 4, true) << 1.0 << t.thick << t.thickShare;
    }
    row("busy", busy(8), 1, 180, 0.05);
}

// The stroke layer and the kept pictures against QPainter drawing the same chart alone:
// antialiasing may differ at the edges of lines, nothing may be missing or misplaced.
void TestChartRaster::rasterNearQPainter() {
    QFETCH(ChartPaintInput, input);
    QFETCH(double, ratio);
    QFETCH(int, maxDifference);
    QFETCH(double, maxShare);

    ChartPaintCache cache;
    const QImage fast = painted(input, cache, ratio);
    const QImage plain = painted(input, cache, ratio, true);
    int largest = 0;
    qint64 beyond = 0;
    for (int y = 0; y < fast.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(fast.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
        for (int x = 0; x < fast.width(); ++x) {
            const int d =
                std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                          std::abs(qBlue(a[x]) - qBlue(b[x]))});
            largest = std::max(largest, d);
            if (d > 32) ++beyond;
        }
    }
    const double share = 100.0 * double(beyond) / (double(fast.width()) * fast.height());
    qInfo("largest difference %d of 255 (bound %d), %.3f %% of pixels beyond 32 (bound %.3f %%)",
          largest, maxDifference, share, maxShare);
    QVERIFY(largest <= maxDifference);
    QVERIFY(share <= maxShare);
}

// One number from every pixel of busy charts at several scales and bar widths, painted on an
// image the strokes and pictures are blended into directly and on one they reach through the
// paint engine: a build with the painter's lanes as plain arrays is held to the SSE2 build by it
// (OV_RASTER_DIGEST_OUT writes it to a file, OV_RASTER_DIGEST_IN compares with one).
void TestChartRaster::digest() {
    ov::test::Digest digest;
    ChartPaintInput steep = scene(1400, 2);
    steep.overlays = {zigzag(1400, 1.097, 1.103), study("sar", steep)};
    const std::pair<ChartPaintInput, double> charts[] = {{busy(8), 1}, {busy(8), 1.5}, {busy(8), 2},
                                                         {busy(2), 1}, {busy(0.5), 1}, {steep, 1},
                                                         {steep, 1.5}};
    for (const QImage::Format format :
         {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32}) {
        for (const auto& [input, ratio] : charts) {
            ChartPaintCache cache;
            const QImage image = painted(input, cache, ratio, false, format);
            for (int y = 0; y < image.height(); ++y) {
                const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x) digest.mix(row[x]);
            }
        }
    }
    digest.check("OV_RASTER_DIGEST_OUT", "OV_RASTER_DIGEST_IN");
}

QTEST_MAIN(TestChartRaster)
#include "tst_chartraster.moc"
