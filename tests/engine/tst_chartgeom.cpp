/*
 * Checks how a chart layout turns bar times and prices into pixels and back. Free functions map a
 * time to a fractional bar index and an index to a time; ChartGeom maps index to x and price to y,
 * and its offsetOf and pointAt chain both steps for a whole point. Most tests run one mapping and
 * then its inverse, so the two directions have to change together. The rest cover the fresh state,
 * snapshots, hit boxes, drawing handles, style names and the check for unchanged bars. The fixture
 * holds no state, so the tests can run in any order.
 */
#include <QtTest>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "chart/chartgeom.h"

using ov::ChartGeom;
using ov::DPoint;

namespace {

// Reads bar times from text so a data row can carry them in a QString column. Empty parts are
// skipped, so an empty text gives an empty list rather than a single zero.
std::vector<qint64> timesOf(const QString& spec) {
    std::vector<qint64> out;
    for (const QString& t : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        out.push_back(t.toLongLong());
    }
    return out;
}

constexpr qint64 kMin = 60'000;
constexpr qint64 kHour = 60 * kMin;
// A whole multiple of 15 minutes (1888889 × 900000), and so of a second; the last check in
// handleOffsets counts on that when it takes times modulo 1000.
constexpr qint64 kT0 = 1'700'000'100'000;  // a bar open time, in ms

// 15-minute bars from kT0 with a two-day gap after bar 49 (a week-end), 100 bars in all.
std::vector<qint64> barsWithGap() {
    std::vector<qint64> out;
    // Bar 49 opens at kT0 + 735 minutes and bar 50 at kT0 + 750 minutes + 48 hours, so these
    // neighbours lie 48 h 15 min apart while their indexes still differ by one.
    for (int i = 0; i < 100; ++i) out.push_back(kT0 + i * 15 * kMin + (i >= 50 ? 48 * kHour : 0));
    return out;
}

// A filled-in layout for the tests that need real bars. With slot 8 and offset 0.375 the centre of
// bar 99 lies at 1334 - 8 × (0.5 - 0.375) = 1333, and 0.001 of price is 52 pixels high.
ChartGeom painted() {
    ChartGeom g;
    g.top = 1.1050;
    g.bottom = 1.0950;
    g.height = 520;
    g.right = 1334;
    g.slot = 8;
    g.offset = 0.375;
    // Has to stay the index of the last entry in times: x is counted from this bar, while a time
    // becomes an index by its place in the list.
    g.last = 99;
    g.times = barsWithGap();
    g.tf = std::chrono::minutes(15);
    g.valid = true;
    return g;
}

// A scroll offset, and a bar index with its x and a price with its y, as mapped both ways.
struct Mapping {
    double offset = 0;
    double index = 0;
    double x = 0;
    double price = 0;
    double y = 0;
};

}  // namespace

// Lets QTest carry a Mapping through a data column. It has to stand after the struct is complete
// and outside every namespace, the unnamed one included.
Q_DECLARE_METATYPE(Mapping)

class TestChartGeom : public QObject {
    Q_OBJECT

private slots:
    void indexOfTimeMs_data();
    void indexOfTimeMs();
    void timeAtIndexMs_data();
    void timeAtIndexMs();
    void timeAtIndexMsLimits();
    void timeRoundTrip_data();
    void timeRoundTrip();
    void freshGeometry();
    void mappings_data();
    void mappings();
    void pointAtInvertsOffsetOf_data();
    void pointAtInvertsOffsetOf();
    void degenerateLayoutStaysFinite_data();
    void degenerateLayoutStaysFinite();
    void snapshotIsIndependent();
    void hitAt_data();
    void hitAt();
    void handleOffsets();
    void chartStyleNames();
    void timesMatch();
};

void TestChartGeom::indexOfTimeMs_data() {
    QTest::addColumn<QString>("times");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("tf");
    QTest::addColumn<double>("expected");
    const QString six = QStringLiteral("0 60000 120000 180000 240000 300000");
    QTest::newRow("empty") << "" << qint64(5) << kMin << 0.0;
    // Outside the list the index goes on in steps of tf, so even one bar is enough: two minutes
    // before it is -2.
    QTest::newRow("one time, before") << "1000" << qint64(1000 - 2 * kMin) << kMin << -2.0;
    QTest::newRow("one time, after") << "1000" << qint64(1000 + 30000) << kMin << 0.5;
    QTest::newRow("first bar") << six << qint64(0) << kMin << 0.0;
    QTest::newRow("exact bar") << six << qint64(180000) << kMin << 3.0;
    QTest::newRow("last bar") << six << qint64(300000) << kMin << 5.0;
    QTest::newRow("halfway 3 to 4") << six << qint64(210000) << kMin << 3.5;
    // Between bars the index follows the actual distance of the two neighbours, not tf: (1920000 -
    // 120000) / 3600000 = 0.5 past index 2.
    QTest::newRow("inside a gap") << "0 60000 120000 3720000" << qint64(1920000) << kMin << 2.5;
    // Among equal times the last one counts, index 3 here and not 1. The neighbours used for the
    // fraction are then never the two equal ones, whose distance is zero.
    QTest::newRow("run of equal times")
        << "0 60000 60000 60000 120000" << qint64(60000) << kMin << 3.0;
    QTest::newRow("before the first") << six << qint64(-90000) << kMin << -1.5;
    QTest::newRow("after the last") << six << qint64(420000) << kMin << 7.0;
    QTest::newRow("after, 15 minute bars") << six << qint64(300000 + 45 * kMin) << 15 * kMin << 8.0;
    // A tf of zero or less is replaced by one minute, which avoids a division by zero: two minutes
    // after index 1 gives 3.
    QTest::newRow("tf 0 steps a minute") << "0 1000" << qint64(1000 + 2 * kMin) << qint64(0) << 3.0;
    QTest::newRow("negative tf steps a minute") << "0 1000" << qint64(-kMin) << qint64(-5) << -1.0;
}

void TestChartGeom::indexOfTimeMs() {
    QFETCH(QString, times);
    QFETCH(qint64, ms);
    QFETCH(qint64, tf);
    QFETCH(double, expected);
    QCOMPARE(ov::indexOfTimeMs(timesOf(times), ms, tf), expected);
}

void TestChartGeom::timeAtIndexMs_data() {
    QTest::addColumn<QString>("times");
    QTest::addColumn<qint64>("tf");
    QTest::addColumn<double>("index");
    QTest::addColumn<qint64>("expected");
    const QString gap = QStringLiteral("0 60000 120000 3720000");
    QTest::newRow("index -2") << "1000 61000" << kMin << -2.0 << qint64(1000 - 2 * kMin);
    QTest::newRow("index 0") << gap << kMin << 0.0 << qint64(0);
    // A quarter of the way through the hour-long gap: 120000 + 0.25 × 3600000 = 1020000.
    QTest::newRow("inside a gap") << gap << kMin << 2.25 << qint64(1020000);
    QTest::newRow("last bar") << gap << kMin << 3.0 << qint64(3720000);
    QTest::newRow("beyond the last") << gap << kMin << 5.5 << qint64(3720000 + 150000);
    QTest::newRow("one time, ahead") << "500" << kMin << 2.0 << qint64(500 + 2 * kMin);
    QTest::newRow("tf 0 steps a minute") << "500" << qint64(0) << -1.0 << qint64(500 - kMin);
    // 0.5 × 3 = 1.5 becomes 2, and in the next row -1.5 becomes -2: halves round away from zero on
    // both sides.
    QTest::newRow("half rounds up") << "0 3" << kMin << 0.5 << qint64(2);
    QTest::newRow("negative half rounds away") << "0 3" << qint64(3) << -0.5 << qint64(-2);
}

void TestChartGeom::timeAtIndexMs() {
    QFETCH(QString, times);
    QFETCH(qint64, tf);
    QFETCH(double, index);
    QFETCH(qint64, expected);
    // The plain millisecond form and the QDateTime form must agree on every row.
    QCOMPARE(ov::msAtIndex(timesOf(times), tf, index), expected);
    QCOMPARE(ov::timeAtIndexMs(timesOf(times), tf, index).toMSecsSinceEpoch(), expected);
}

void TestChartGeom::timeAtIndexMsLimits() {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // With no bars there is nothing to count from, so the index is ignored and the current time
    // comes back. The clock moves on during the call, hence a lower and an upper bound instead of
    // one value.
    const QDateTime now = ov::timeAtIndexMs({}, kMin, 42);
    QVERIFY(now.toMSecsSinceEpoch() >= before);
    QVERIFY(now.toMSecsSinceEpoch() <= QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(now.timeSpec(), Qt::LocalTime);

    const std::vector<qint64> one{0};
    // With one bar at 0 and a tf of 1 ms the index is the result itself, so this hits the limit
    // exactly; one more millisecond throws. Doubles still hold both whole numbers exactly.
    QCOMPARE(ov::msAtIndex(one, 1, 8.64e15), qint64(8'640'000'000'000'000));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, ov::msAtIndex(one, 1, 8.64e15 + 1));
    // The limit applies to the resulting time, not to the index: -1.5e11 × 60000 = -9e15, below
    // -8.64e15.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, ov::msAtIndex(one, kMin, -1.5e11));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range,
                             ov::msAtIndex(one, kMin, std::numeric_limits<double>::quiet_NaN()));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range,
                             ov::msAtIndex(one, kMin, std::numeric_limits<double>::infinity()));
}

void TestChartGeom::timeRoundTrip_data() {
    QTest::addColumn<qint64>("ms");
    const qint64 last = barsWithGap().back();
    QTest::newRow("first bar") << kT0;
    QTest::newRow("inside a bar") << kT0 + 7 * kMin + 123;
    QTest::newRow("inside the week-end gap") << kT0 + 49 * 15 * kMin + 20 * kHour + 1;
    QTest::newRow("last bar") << last;
    QTest::newRow("a millisecond after the last") << last + 1;
    QTest::newRow("ten days ahead") << last + 240 * kHour + 7;
    QTest::newRow("a week before") << kT0 - 168 * kHour - 3;
}

// Times survive the trip through a bar index to the millisecond, inside and outside the bars.
void TestChartGeom::timeRoundTrip() {
    QFETCH(qint64, ms);
    const auto times = barsWithGap();
    const qint64 tf = 15 * kMin;
    // Mind the argument order: indexOfTimeMs takes the time before tf, msAtIndex takes tf before
    // the index. The exact comparison works because msAtIndex rounds to a whole millisecond, which
    // absorbs the tiny error of the fractional index.
    QCOMPARE(ov::msAtIndex(times, tf, ov::indexOfTimeMs(times, ms, tf)), ms);
}

void TestChartGeom::freshGeometry() {
    const ChartGeom g;
    QVERIFY(!g.valid);
    // Slot width and bar length start at usable values, while the price range and the height stay
    // zero until a layout is set.
    QCOMPARE(g.slot, 8.0);
    QCOMPARE(g.tf, std::chrono::milliseconds(15 * kMin));
    QCOMPARE(g.last, 0);
    QCOMPARE(g.top, 0.0);
    QCOMPARE(g.height, 0.0);
    QVERIFY(g.times.empty());
    QVERIFY(g.hits.empty());
}

// The rows follow x = right - slot × (last - index - offset + 0.5) and y = (top - price) / (top -
// bottom) × height. Scrolled by 0.25, bar 99 lies at 800 - 10 × 0.25 = 797.5, and price 104 at 6 /
// 10 × 500 = 300. Values outside the plot are not clamped.
void TestChartGeom::mappings_data() {
    QTest::addColumn<Mapping>("m");
    // right 800, slot 10, last 99; top 110, bottom 100, height 500
    QTest::newRow("anchored bar's centre")
        << Mapping{.offset = 0.0, .index = 99.0, .x = 795.0, .price = 110.0, .y = 0.0};
    QTest::newRow("one bar left") << Mapping{
        .offset = 0.0, .index = 98.0, .x = 785.0, .price = 100.0, .y = 500.0};
    QTest::newRow("scrolled a quarter")
        << Mapping{.offset = 0.25, .index = 99.0, .x = 797.5, .price = 104.0, .y = 300.0};
    QTest::newRow("future slot") << Mapping{
        .offset = 0.0, .index = 101.5, .x = 820.0, .price = 111.0, .y = -50.0};
    QTest::newRow("left of the plot")
        << Mapping{.offset = 0.5, .index = 0.0, .x = -190.0, .price = 98.0, .y = 600.0};
}

void TestChartGeom::mappings() {
    QFETCH(Mapping, m);
    ChartGeom g;
    g.right = 800;
    g.slot = 10;
    g.last = 99;
    g.offset = m.offset;
    g.top = 110;
    g.bottom = 100;
    g.height = 500;
    // QCOMPARE allows doubles a small relative error, but an expected 0 has to be met exactly, as
    // in the rows with y 0 and index 0.
    QCOMPARE(g.xOf(m.index), m.x);
    QCOMPARE(g.indexAtX(m.x), m.index);
    QCOMPARE(g.yOf(m.price), m.y);
    QCOMPARE(g.priceAt(m.y), m.price);
    QCOMPARE(g.yOfFn()(m.price), m.y);
}

void TestChartGeom::pointAtInvertsOffsetOf_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<double>("price");
    const auto times = barsWithGap();
    QTest::newRow("a bar's open") << times[70] << 1.1;
    QTest::newRow("between bars") << times[20] + 4 * kMin + 17 << 1.10037;
    QTest::newRow("in the gap") << times[49] + 30 * kHour << 1.0961;
    QTest::newRow("right of the newest") << times.back() + 5 * kHour + 9 << 1.1049;
    QTest::newRow("left of the oldest") << kT0 - 3 * kHour - 1 << 1.2;
    // Price 1.05 gives y = 0.055 / 0.01 × 520 = 2860, far below the 520 pixels of the pane, and
    // must still come back unclamped.
    QTest::newRow("below the pane") << times[99] << 1.05;
}

void TestChartGeom::pointAtInvertsOffsetOf() {
    QFETCH(qint64, ms);
    QFETCH(double, price);
    const ChartGeom g = painted();
    const DPoint p = DPoint::fromMs(ms, price);
    const DPoint back = g.pointAt(g.offsetOf(p));
    QCOMPARE(back.timeMs(), ms);
    // The time returns exactly because it is rounded to milliseconds; the price is not rounded and
    // keeps a small floating-point error.
    QVERIFY(std::fabs(back.price() - price) < 1e-12);
    QCOMPARE(g.offsetOf(p).x(), g.xOfTime(QDateTime::fromMSecsSinceEpoch(ms)));
}

void TestChartGeom::degenerateLayoutStaysFinite_data() {
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("slot");
    QTest::newRow("flat price range") << 1.1 << 1.1 << 500.0 << 8.0;
    QTest::newRow("no pane height") << 1.2 << 1.1 << 0.0 << 8.0;
    QTest::newRow("no slot width") << 1.2 << 1.1 << 500.0 << 0.0;
    QTest::newRow("all zero") << 0.0 << 0.0 << 0.0 << 0.0;
}

// A flat price range, a collapsed pane or a zero slot never divide by zero.
void TestChartGeom::degenerateLayoutStaysFinite() {
    QFETCH(double, top);
    QFETCH(double, bottom);
    QFETCH(double, height);
    QFETCH(double, slot);
    ChartGeom g = painted();
    g.top = top;
    g.bottom = bottom;
    g.height = height;
    g.slot = slot;
    // The inputs cover both ways a zero divisor shows: with a flat range, yOf(1.15) would be
    // infinite and yOf(top) would be 0 / 0, not a number. priceAt(250) and priceAt(0) do the same
    // for the height, indexAtX(400) and indexAtX(right) for the slot.
    for (double v : {g.yOf(1.15), g.yOf(top), g.priceAt(250), g.priceAt(0), g.xOf(50),
                     g.indexAtX(400), g.indexAtX(g.right)}) {
        QVERIFY(std::isfinite(v));
    }
    // With no slot width the call still has to return a point; an exception for a time out of
    // range would fail the test.
    const DPoint p = g.pointAt(QPointF(g.right / 2, height / 2));
    QVERIFY(std::isfinite(p.price()));
    // Being finite is not enough: both directions must use the same replacement for a zero. If yOf
    // gave 0 for each price in a pane without height, 1.1 could not be recovered.
    QCOMPARE(g.priceAt(g.yOf(1.1)), 1.1);
    QVERIFY(std::fabs(g.indexAtX(g.xOf(42)) - 42) < 1e-3);
}

// A snapshot copies the layout and the bar times but leaves the hit boxes behind, and later
// changes to the source must not reach it.
void TestChartGeom::snapshotIsIndependent() {
    ChartGeom g = painted();
    g.hits.push_back({QRectF(10, 10, 30, 30), QStringLiteral("p1")});
    const ChartGeom s = g.snapshot();
    QCOMPARE(s.top, g.top);
    QCOMPARE(s.bottom, g.bottom);
    QCOMPARE(s.height, g.height);
    QCOMPARE(s.right, g.right);
    QCOMPARE(s.slot, g.slot);
    QCOMPARE(s.offset, g.offset);
    QCOMPARE(s.last, g.last);
    QCOMPARE(s.tf, g.tf);
    QCOMPARE(s.valid, g.valid);
    QVERIFY(s.times == g.times);
    QVERIFY(s.hits.empty());
    QCOMPARE(g.hits.size(), std::size_t(1));

    const qint64 lastBefore = s.times.back();
    // Growing the list and overwriting its first entry would both show in the snapshot if it
    // shared the times.
    g.times.push_back(g.times.back() + 15 * kMin);
    g.times[0] = 0;
    QCOMPARE(s.times.size(), std::size_t(100));
    QCOMPARE(s.times.front(), kT0);
    QCOMPARE(s.times.back(), lastBefore);
}

void TestChartGeom::hitAt_data() {
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<QString>("id");  // empty: no box
    QTest::newRow("top left corner") << QPointF(10, 10) << "p1";
    QTest::newRow("just inside") << QPointF(29.999, 29.999) << "p1";
    // Right and bottom edges lie outside the box, the top left corner inside. QRectF::contains
    // counts its edges as inside, so it would not give this result on its own.
    QTest::newRow("right edge") << QPointF(30, 15) << "";
    QTest::newRow("bottom edge") << QPointF(15, 30) << "";
    QTest::newRow("other box") << QPointF(105, 105) << "p3";
    QTest::newRow("nothing") << QPointF(0, 0) << "";
}

void TestChartGeom::hitAt() {
    QFETCH(QPointF, at);
    QFETCH(QString, id);
    ChartGeom g = painted();
    // Two positions at one price: the first line's box wins.
    g.hits = {{QRectF(10, 10, 20, 20), QStringLiteral("p1")},
              {QRectF(10, 10, 20, 20), QStringLiteral("p2")},
              {QRectF(100, 100, 10, 10), QStringLiteral("p3")}};
    // No hit becomes an empty text, which matches the rows whose id is empty.
    QCOMPARE(g.hitAt(at).value_or(QString()), id);
}

void TestChartGeom::handleOffsets() {
    const ChartGeom g = painted();
    // Two points make a position with three handles. The second point is put 7 ms after a bar's
    // open so that its time can be told from the bar's own.
    const auto d = ov::makePosition(QStringLiteral("d1"), DPoint::fromMs(g.times[60], 1.1010),
                                    DPoint::fromMs(g.times[80] + 7, 1.0990));
    const auto handles = ov::handleOffsets(d, g.xOfTimeFn(), g.yOfFn());
    QCOMPARE(handles.size(), std::size_t(3));
    for (std::size_t i = 0; i < 3; ++i) QCOMPARE(handles[i], g.offsetOf(d.pts()[i]));
    QCOMPARE(handles[0].x(), g.xOf(60));
    QCOMPARE(handles[1].x(), handles[2].x());  // stop and target share one time

    // Any mappings will do: the painter passes those of the paint under way.
    const auto mine = ov::handleOffsets(
        d, [](qint64 ms) { return double(ms % 1000); }, [](double p) { return p * 10; });
    // Point 1 is the second one passed in: its time modulo 1000 leaves the 7 ms, and 1.0990 × 10 =
    // 10.99.
    QCOMPARE(mine[1], QPointF(7, 10.99));
}

void TestChartGeom::chartStyleNames() {
    using ov::ChartStyle;
    QCOMPARE(ov::chartStyleFromName("bars"), ChartStyle::bars);
    QCOMPARE(ov::chartStyleFromName("line"), ChartStyle::line);
    QCOMPARE(ov::chartStyleFromName("candles"), ChartStyle::candles);
    // Names are case-sensitive, and an unknown or empty one falls back to candles instead of
    // failing.
    QCOMPARE(ov::chartStyleFromName("Line"), ChartStyle::candles);
    QCOMPARE(ov::chartStyleFromName(""), ChartStyle::candles);
    for (ChartStyle s : {ChartStyle::candles, ChartStyle::bars, ChartStyle::line}) {
        QCOMPARE(ov::chartStyleFromName(ov::chartStyleName(s)), s);
    }
}

void TestChartGeom::timesMatch() {
    const ChartGeom g = painted();
    // Only the count and the two end times are handed over, so a bar changed in the middle goes
    // unnoticed. The next lines alter one of the three at a time.
    QVERIFY(g.timesMatch(100, g.times.front(), g.times.back()));
    QVERIFY(!g.timesMatch(101, g.times.front(), g.times.back()));
    QVERIFY(!g.timesMatch(100, g.times.front() + 1, g.times.back()));
    QVERIFY(!g.timesMatch(100, g.times.front(), g.times.back() + 1));
    // An empty geometry matches a count of 0, so the first and last times must not be read from
    // the empty list.
    QVERIFY(ChartGeom().timesMatch(0, 0, 0));
}

QTEST_MAIN(TestChartGeom)
#include "tst_chartgeom.moc"
