// The chart screen's rules without a widget: the opening instrument, the live bar, the view
// transform's clamps, the hit tests of drawings, the lines and the menu texts.

#include <QTest>

#include <nlohmann/json.hpp>

#include <cmath>

#include "ui/chart/chartrules.h"

using namespace ov;

// Feeds hand-built quotes, positions, candles and drawings to the chart's free functions and
// compares what comes back with values worked out by hand. The helpers in the unnamed namespace
// build those inputs, and the geometry and anchor helpers share one time origin and one bar
// length, so pixel positions can be computed on paper. Table-driven slots fetch their columns by
// name from the matching _data slot. The live bar tests pass one LiveBar through several calls, so
// the order of calls inside them matters. The metatype declaration here lets an optional number be
// a table column.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Class and description are empty unless given, so by default a test's outcome rests on the symbol
// alone.
Quote quote(qint64 id, const char* symbol, const char* cls = "", const char* description = "") {
    Quote q;
    q.id = id;
    q.symbol = QString::fromUtf8(symbol);
    q.assetClass = QString::fromUtf8(cls);
    q.description = QString::fromUtf8(description);
    q.bid = 1;
    q.ask = 1;
    return q;
}

// The id is built from the instrument, "p1" for instrument 1, so two positions on one instrument
// share an id until the test changes one of them.
Position position(qint64 instrument, const char* symbol) {
    Position p;
    p.id = QStringLiteral("p") + QString::number(instrument);
    p.instrumentId = instrument;
    p.symbol = QString::fromUtf8(symbol);
    return p;
}

// A round hour in UTC, hence also the start of an M15 bar. Tests move from it in seconds: 900 is
// one bar later, 1200 is 10:20 and still inside the 10:15 bar.
const QDateTime kTen = QDateTime(QDate(2024, 5, 6), QTime(10, 0), Qt::UTC);

// The fixed volume of 5 tells a bar that was served from one made out of bids, which has no
// volume.
Candle bar(const QDateTime& t, double o, double h, double l, double c) {
    return Candle{t, o, h, l, c, 5.0};
}

// 50 bars of 15 minutes; the price pane 100 high from 110 down to 100; the plot 500 wide.
ChartGeom geometry() {
    // Fifty slots of 10 fill the width of 500 exactly: bar 0 is centred at x = 5 and bar 49 at x =
    // 495. `last` has to stay the index of the final entry in `times`, and the 15-minute step has
    // to match the one in at().
    ChartGeom g;
    g.top = 110;
    g.bottom = 100;
    g.height = 100;
    g.right = 500;
    g.slot = 10;
    g.offset = 0;
    g.last = 49;
    for (int i = 0; i < 50; ++i) g.times.push_back(kTen.toMSecsSinceEpoch() + i * 900'000LL);
    g.valid = true;
    return g;
}

// The anchor at bar `index` (x = 500 - (49 - index + 0.5) * 10) and `price` (y = (110 - price) *
// 10).
DPoint at(double index, double price) {
    // The index is scaled to milliseconds before it is truncated, so a fractional index lands
    // between two bars.
    return DPoint::fromMs(kTen.toMSecsSinceEpoch() + qint64(index * 900'000), price);
}

}  // namespace

// Qt Test runs the private slots and takes a slot ending in _data as the row source of its
// namesake. The class has no fields, so no slot depends on what another left behind.
class TestChartRules : public QObject {
    Q_OBJECT

private slots:
    void fxOrMetalTable_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<bool>("expected");
        // Values are streamed in the order the columns were added, and string literals become
        // QString on the way in.
        QTest::newRow("pair") << "EURUSD"
                              << "" << true;
        // The slash and the suffix must not hide the two currency codes.
        QTest::newRow("pair with marks") << "EUR/USD.m"
                                         << "" << true;
        QTest::newRow("gold") << "XAUUSD"
                              << "" << true;
        // Lower case must be recognised as well, and a metal counts in the first half of the pair.
        QTest::newRow("palladium") << "xpdusd"
                                   << "" << true;
        QTest::newRow("index") << "US500"
                               << "" << false;
        QTest::newRow("crypto") << "BTCUSD"
                                << "" << false;
        // One letter short of two three-letter codes.
        QTest::newRow("five letters") << "EURUS"
                                      << "" << false;
        // A known first half is not enough; the second half has to be known too.
        QTest::newRow("second not a currency") << "USDXYZ"
                                               << "" << false;
        // From here the symbols are not pairs, so a true result can come only from the asset
        // class, in whatever letter case it is written.
        QTest::newRow("class forex") << "ABC"
                                     << "Forex" << true;
        QTest::newRow("class metals") << "GOLD"
                                      << "Metals" << true;
        QTest::newRow("class fx") << "X"
                                  << "fx" << true;
        QTest::newRow("class currencies") << "X"
                                          << "Currencies" << true;
        QTest::newRow("class index") << "EU50"
                                     << "index" << false;
    }
    void fxOrMetalTable() {
        QFETCH(QString, symbol);
        QFETCH(QString, cls);
        QFETCH(bool, expected);
        Quote q;
        q.symbol = symbol;
        q.assetClass = cls;
        QCOMPARE(fxOrMetal(q), expected);
    }

    // The rows pin an order of precedence: the chart's instrument, a position's, the last symbol,
    // the kept seed, then a draw among currency and metal pairs. Each row disables the earlier
    // choices to reach the next. `seedAfter` shows that the seed is filled by a draw and left as
    // it was otherwise.
    void openOnOrder_data() {
        QTest::addColumn<qint64>("chartSymbol");  // 0: none
        QTest::addColumn<QString>("positionSymbol");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("seed");
        QTest::addColumn<bool>("mayDraw");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("seedAfter");
        // Id 3 is US500, an index, so an explicit choice is not limited to currencies and metals.
        QTest::newRow("chart symbol first") << qint64(3) << "GBPUSD"
                                            << "USDJPY"
                                            << "" << true << "US500"
                                            << "";
        // No quote has id 99, so the choice falls through to the position's symbol.
        QTest::newRow("unknown chart symbol, then a position") << qint64(99) << "GBPUSD"
                                                               << "USDJPY"
                                                               << "" << true << "GBPUSD"
                                                               << "";
        QTest::newRow("position without a quote, then last") << qint64(0) << "NOPE"
                                                             << "USDJPY"
                                                             << "" << true << "USDJPY"
                                                             << "";
        // GONE is not among the quotes, so the seed from an earlier draw is used again and stays
        // unchanged.
        QTest::newRow("last symbol gone, seed kept") << qint64(0) << ""
                                                     << "GONE"
                                                     << "XAUUSD" << true << "XAUUSD"
                                                     << "XAUUSD";
        QTest::newRow("drawn") << qint64(0) << ""
                               << ""
                               << "" << true << "USDJPY"
                               << "USDJPY";
        QTest::newRow("empty last symbol counts as none") << qint64(0) << ""
                                                          << ""
                                                          << "" << true << "USDJPY"
                                                          << "USDJPY";
        // Without permission to draw, the first currency pair is taken: US30 at index 0 is passed
        // over for GBPUSD. The seed stays empty, so this stopgap is not remembered.
        QTest::newRow("no preferences yet: nothing drawn") << qint64(0) << ""
                                                           << ""
                                                           << "" << false << "GBPUSD"
                                                           << "";
    }
    void openOnOrder() {
        QFETCH(qint64, chartSymbol);
        QFETCH(QString, positionSymbol);
        QFETCH(QString, last);
        QFETCH(QString, seed);
        QFETCH(bool, mayDraw);
        QFETCH(QString, expected);
        QFETCH(QString, seedAfter);
        const QList<Quote> quotes = {quote(1, "US30"), quote(2, "GBPUSD"), quote(3, "US500"),
                                     quote(4, "USDJPY"), quote(5, "XAUUSD")};
        QList<Position> positions;
        // Instrument -1 matches no quote id, which leaves the symbol as the only way to find the
        // position's quote.
        if (!positionSymbol.isEmpty()) positions.append(position(-1, qPrintable(positionSymbol)));
        std::optional<QString> seedSymbol;
        if (!seed.isEmpty()) seedSymbol = seed;
        int draws = 0;
        // A chart symbol of 0 is passed as no value, while `last` is passed as a present value
        // even when empty, so an empty string has to be treated like no last symbol.
        const int i =
            openOn(quotes, chartSymbol ? std::optional<qint64>(chartSymbol) : std::nullopt,
                   std::optional<QString>(last), positions, seedSymbol, mayDraw, [&draws](int n) {
                       ++draws;
                       return n - 2;  // of GBPUSD, USDJPY, XAUUSD: USDJPY
                   });
        QCOMPARE(quotes[i].symbol, expected);
        // An unset seed reads as an empty string here, which is how the table writes it.
        QCOMPARE(seedSymbol.value_or(QString()), seedAfter);
        if (!mayDraw) QCOMPARE(draws, 0);
    }

    // The position's symbol matches no quote, so only its instrument id 2 can lead to US500. The
    // result 1 is an index into the list, not an id.
    void openOnPositionByInstrument() {
        const QList<Quote> quotes = {quote(1, "EURUSD"), quote(2, "US500")};
        std::optional<QString> seed;
        QCOMPARE(openOn(quotes, std::nullopt, std::nullopt, {position(2, "other")}, seed, true,
                        [](int) { return 0; }),
                 1);
    }

    // With nothing to draw from, the first quote is used. The draw function must not be called, as
    // it would be asked to pick from zero candidates, and no seed may be stored.
    void openOnWithoutCurrencies() {
        const QList<Quote> quotes = {quote(1, "US500"), quote(2, "BTCUSD")};
        std::optional<QString> seed;
        int draws = 0;
        QCOMPARE(openOn(quotes, std::nullopt, std::nullopt, {}, seed, true,
                        [&](int) {
                            ++draws;
                            return 0;
                        }),
                 0);
        QCOMPARE(draws, 0);
        QVERIFY(!seed);
    }

    // The newest bar began at 10:00 on M15 and the clock reads 10:20: a 10:15 bar is appended
    // and follows the bids; the fetch that delivers it keeps the tracked extremes widened by
    // the service's own.
    void foldNewBucketThenFetched() {
        // Carries the tracked high and low from one fold to the next; a new one for each call
        // would lose the extremes the later checks expect.
        LiveBar live;
        const QList<Candle> served = {bar(kTen.addSecs(-900), 1.0, 1.2, 0.9, 1.1),
                                      bar(kTen, 1.1, 1.3, 1.0, 1.2)};
        // 10:20 falls in the bar that starts at 10:15, which was not served. The added bar opens
        // at the previous close of 1.2, so the first bid of 1.25 gives high 1.25 and low 1.2.
        QList<Candle> out = foldBid(served, 1.25, QStringLiteral("M15"), kTen.addSecs(1200), live);
        QCOMPARE(out.size(), 3);
        QCOMPARE(out[2].time, kTen.addSecs(900));
        QCOMPARE(out[2].open, 1.2);
        QCOMPARE(out[2].high, 1.25);
        QCOMPARE(out[2].low, 1.2);
        QCOMPARE(out[2].close, 1.25);
        QVERIFY(!out[2].volume);
        // The same two candles are passed again, so the high of 1.25 can come only from `live`.
        // The bid of 1.15 lowers the low of the new bar and must leave the finished 10:00 bar
        // untouched.
        out = foldBid(served, 1.15, QStringLiteral("M15"), kTen.addSecs(1260), live);
        QCOMPARE(out[2].high, 1.25);
        QCOMPARE(out[2].low, 1.15);
        QCOMPARE(out[1], served[1]);

        // The service delivers the 10:15 bar: its open and volume, the tracked high and low.
        QList<Candle> fetched = served;
        // The served range of 1.17 to 1.22 is narrower than the tracked 1.15 to 1.25, so the
        // checks below show which fields come from the service and which from the bids.
        fetched.append(bar(kTen.addSecs(900), 1.19, 1.22, 1.17, 1.18));
        out = foldBid(fetched, 1.18, QStringLiteral("M15"), kTen.addSecs(1300), live);
        QCOMPARE(out.size(), 3);
        QCOMPARE(out[2].open, 1.19);
        QCOMPARE(out[2].volume, std::optional<double>(5.0));
        QCOMPARE(out[2].high, 1.25);
        QCOMPARE(out[2].low, 1.15);
        QCOMPARE(out[2].close, 1.18);
        // A later fetch whose bar reached further than any bid seen: the bar is never narrower.
        fetched.back() = bar(kTen.addSecs(900), 1.19, 1.31, 1.10, 1.2);
        // The range is the union of both: 1.31 beats the tracked 1.25 and 1.10 beats 1.15. At
        // 10:23:20 the clock is still inside the same bar.
        out = foldBid(fetched, 1.2, QStringLiteral("M15"), kTen.addSecs(1400), live);
        QCOMPARE(out[2].high, 1.31);
        QCOMPARE(out[2].low, 1.10);
    }

    // One and two minutes past ten are inside the served bar, so nothing is appended and its own
    // range is widened from 1.0 to 1.3 outwards.
    void foldSameBucket() {
        LiveBar live;
        const QList<Candle> served = {bar(kTen, 1.1, 1.3, 1.0, 1.2)};
        QList<Candle> out = foldBid(served, 1.4, QStringLiteral("M15"), kTen.addSecs(60), live);
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].high, 1.4);
        QCOMPARE(out[0].low, 1.0);
        QCOMPARE(out[0].close, 1.4);
        QCOMPARE(out[0].open, 1.1);
        // The served high is still 1.3, so 1.4 has to be remembered from the previous bid.
        out = foldBid(served, 0.95, QStringLiteral("M15"), kTen.addSecs(120), live);
        QCOMPARE(out[0].high, 1.4);
        QCOMPARE(out[0].low, 0.95);
    }

    void foldBadInput() {
        LiveBar live;
        // With no candle there is no close to open a bar from, so a bid alone creates nothing.
        QCOMPARE(foldBid({}, 1.0, QStringLiteral("M15"), kTen, live).size(), 0);
        const QList<Candle> one = {bar(kTen, 1, 1, 1, 1)};
        QCOMPARE(foldBid(one, std::nan(""), QStringLiteral("M15"), kTen, live), one);
        // Equal times and a timeframe that is no code: the newest bar takes the bid.
        const QList<Candle> equal = {bar(kTen, 1, 2, 0.5, 1), bar(kTen, 1, 2, 0.5, 1.5)};
        // Two equal times are 0 apart and "junk" names no length, so neither yields a bar length.
        // No bar may be added, and the high and low must remain finite numbers.
        const QList<Candle> out = foldBid(equal, 1.7, QStringLiteral("junk"), kTen, live);
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[1].close, 1.7);
        QVERIFY(std::isfinite(out[1].high) && std::isfinite(out[1].low));
    }

    // The width is the starting width times the scale, held between 2 and 40: 10 × 1.02 = 10.2, 30
    // × 1.5 = 45 becomes 40, and 30 × 0.01 = 0.3 becomes 2. An empty result means the width stays
    // as it is.
    void pinchWidth_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("h");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("1% is no change") << 8.0 << 1.01 << std::optional<double>();
        QTest::newRow("just over 1%") << 10.0 << 1.02 << std::optional<double>(10.2);
        QTest::newRow("capped at 40") << 30.0 << 1.5 << std::optional<double>(40);
        QTest::newRow("floored at 2") << 30.0 << 0.01 << std::optional<double>(2);
        QTest::newRow("zero counts as 1") << 8.0 << 0.0 << std::optional<double>();
        QTest::newRow("negative counts as 1") << 8.0 << -3.0 << std::optional<double>();
        QTest::newRow("NaN counts as 1") << 8.0 << std::nan("") << std::optional<double>();
    }
    void pinchWidth() {
        QFETCH(double, start);
        QFETCH(double, h);
        QFETCH(std::optional<double>, expected);
        QCOMPARE(pinchBarWidth(start, h), expected);
    }

    // The span is divided by the scale, so spreading the fingers zooms in: 12 / 3 = 4. It is held
    // between a twelfth and twelve times the start: 12 / 20 = 0.6 becomes 1, and 12 / 0.01 = 1200
    // becomes 144.
    void pinchSpan_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("v");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("three times") << 12.0 << 3.0 << std::optional<double>(4);
        QTest::newRow("capped at a twelfth") << 12.0 << 20.0 << std::optional<double>(1);
        QTest::newRow("capped at twelve times") << 12.0 << 0.01 << std::optional<double>(144);
        QTest::newRow("1% is no change") << 12.0 << 0.99 << std::optional<double>();
        QTest::newRow("no span") << 0.0 << 3.0 << std::optional<double>();
        QTest::newRow("NaN span") << std::nan("") << 3.0 << std::optional<double>();
    }
    void pinchSpan() {
        QFETCH(double, start);
        QFETCH(double, v);
        QFETCH(std::optional<double>, expected);
        QCOMPARE(pinchRange(start, v), expected);
    }

    // Offsets count bars, and the test uses bars 8 pixels wide, so a move of 80 gives 10. The
    // upper limit is the bar count less ten but not below 0: 90 for 100 bars, 0 for five. The
    // lower limit is -8, so -40 pixels gives -5 unclamped.
    void panBounds_data() {
        QTest::addColumn<double>("dx");
        QTest::addColumn<int>("bars");
        QTest::addColumn<double>("expected");
        QTest::newRow("right shows older") << 80.0 << 100 << 10.0;
        QTest::newRow("up to the oldest ten") << 8000.0 << 100 << 90.0;
        QTest::newRow("eight bars of room") << -8000.0 << 100 << -8.0;
        QTest::newRow("five bars: no past") << 80.0 << 5 << 0.0;
        QTest::newRow("five bars: pulled left") << -40.0 << 5 << -5.0;
        QTest::newRow("NaN move") << std::nan("") << 100 << 0.0;
    }
    void panBounds() {
        QFETCH(double, dx);
        QFETCH(int, bars);
        QFETCH(double, expected);
        // The first argument is the offset before the move, which is also what a NaN move must
        // give back.
        QCOMPARE(panOffset(0, dx, 8, bars), expected);
    }

    // The span grows by e for each 160 pixels: 10 × exp(160 / 160) = 10e, and the opposite move
    // divides by e.
    void axisScale() {
        QVERIFY(std::fabs(*axisRange(10, 160) - 10 * M_E) < 1e-9);
        QVERIFY(std::fabs(*axisRange(10, -160) - 10 / M_E) < 1e-9);
        QCOMPARE(axisRange(10, 0), std::optional<double>(10));
        QVERIFY(!axisRange(0, 10));
        QVERIFY(!axisRange(10, std::nan("")));
        // 1e6 / 160 = 6250, and exp(6250) is far beyond the largest double.
        QVERIFY(!axisRange(10, 1e6));  // overflows: no span
    }

    void segmentDistance() {
        QCOMPARE(segDist({5, 5}, {0, 0}, {10, 0}), 5.0);
        QCOMPARE(segDist({-3, 4}, {0, 0}, {10, 0}), 5.0);  // beyond the start: to the end point
        // The point lies 10 past the end and 3 off the line, so the distance is to the end point;
        // the ray on the next line counts only the 3.
        QCOMPARE(segDist({20, 3}, {0, 0}, {10, 0}), std::hypot(10, 3));
        QCOMPARE(segDist({20, 3}, {0, 0}, {10, 0}, true), 3.0);  // a ray runs on
        QCOMPARE(segDist({-3, 4}, {0, 0}, {10, 0}, true), 5.0);  // but not backwards
        // A segment without length has no direction to project on, so the distance to its one
        // point is taken: 3 and 4 give 5.
        QCOMPARE(segDist({3, 4}, {0, 0}, {0, 0}), 5.0);          // coinciding ends
    }

    // The tool travels as an int and is cast back in the test, so DrawTool needs no metatype here.
    // An expected 0 means the point is inside a shape or on a line, and 999 means a miss.
    void hitDistances_data() {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("expected");
        // Anchors: bar 29 (x = 295) at 105 (y = 50) and bar 39 (x = 395) at 103 (y = 70).
        const int h = int(DrawTool::horizontal), v = int(DrawTool::vertical);
        const int tl = int(DrawTool::trendline), ray = int(DrawTool::ray);
        const int rect = int(DrawTool::rectangle), fib = int(DrawTool::fib);
        const int text = int(DrawTool::text), pos = int(DrawTool::position);
        QTest::newRow("horizontal") << h << QPointF(10, 58) << 8.0;
        QTest::newRow("vertical") << v << QPointF(300, 0) << 5.0;
        QTest::newRow("trend line middle") << tl << QPointF(345, 60) << 0.0;
        // 100 right of the end at (395, 70) and 20 below it. The line falls 20 in 100, so the ray,
        // once extended, passes exactly through (495, 90).
        QTest::newRow("trend line past its end") << tl << QPointF(495, 90) << std::hypot(100, 20);
        QTest::newRow("ray past its end") << ray << QPointF(495, 90) << 0.0;
        QTest::newRow("rectangle inside") << rect << QPointF(300, 60) << 0.0;
        // The rectangle spans x 295 to 395 and y 50 to 70. Grown by 8 its corner is (287, 42),
        // which still counts as inside; x = 286 in the next row does not.
        QTest::newRow("rectangle grown by 8") << rect << QPointF(287, 42) << 0.0;
        QTest::newRow("rectangle outside") << rect << QPointF(286, 60) << 999.0;
        // Halfway between y 50 and 70 is 60, one pixel from the point. At x = 450 the point is
        // right of the second anchor, so the levels reach beyond it.
        QTest::newRow("fib level 0.5") << fib << QPointF(450, 61) << 1.0;
        QTest::newRow("fib left of its start") << fib << QPointF(286, 50) << 999.0;
        // 29.9 below the anchor at y = 50 still hits; exactly 30 does not.
        QTest::newRow("text near") << text << QPointF(295, 79.9) << 0.0;
        QTest::newRow("text at 30") << text << QPointF(295, 80) << 999.0;
        QTest::newRow("position inside") << pos << QPointF(300, 60) << 0.0;
        // The right edge itself is outside, unlike the grown edge of the rectangle.
        QTest::newRow("position right edge") << pos << QPointF(395, 60) << 999.0;
    }
    void hitDistances() {
        QFETCH(int, tool);
        QFETCH(QPointF, point);
        QFETCH(double, expected);
        const auto t = DrawTool(tool);
        std::vector<DPoint> pts = {at(29, 105), at(39, 103)};
        // The position tool needs three points; these lie at y 60, 50 and 80 and give a box from x
        // 295 to 395.
        if (t == DrawTool::position) pts = {at(29, 104), at(39, 105), at(39, 102)};
        const Drawing d(QStringLiteral("d1"), t, pts);
        const double got = distTo(d, point, geometry());
        // The tolerance is absolute because a relative comparison is no use where the expected
        // distance is 0.
        QVERIFY2(std::fabs(got - expected) < 1e-9,
                 qPrintable(QString::number(got) + " != " + QString::number(expected)));
    }

    void nearestDrawingWins() {
        const ChartGeom g = geometry();
        const std::vector<Drawing> drawings = {
            Drawing(QStringLiteral("a"), DrawTool::horizontal, {at(10, 105)}),    // y 50
            Drawing(QStringLiteral("b"), DrawTool::horizontal, {at(10, 104.5)}),  // y 55
            Drawing(QStringLiteral("c"), DrawTool::horizontal, {at(10, 104)}),    // y 60
        };
        // The distances are 6, 1 and 4, so the middle line wins. The result is an index into the
        // list.
        QCOMPARE(hitDrawing(drawings, {0, 56}, g), std::optional<int>(1));
        QCOMPARE(hitDrawing(drawings, {0, 52.5}, g), std::optional<int>(0));  // a tie: the earlier
        QCOMPARE(hitDrawing(drawings, {0, 76.5}, g), std::optional<int>());   // 16 or more: no hit
        // 15.9 from the lowest line, just under the limit of 16.
        QCOMPARE(hitDrawing(drawings, {0, 75.9}, g), std::optional<int>(2));
        // A NaN price gives a NaN distance, for which every ordered comparison is false; it must
        // end as no hit and not be taken for the nearest.
        const std::vector<Drawing> nan = {
            Drawing(QStringLiteral("n"), DrawTool::horizontal, {at(10, std::nan(""))})};
        QCOMPARE(hitDrawing(nan, {0, 50}, g), std::optional<int>());
    }

    void handles() {
        const Drawing d(QStringLiteral("d"), DrawTool::trendline, {at(29, 105), at(39, 103)});
        const ChartGeom g = geometry();
        // A handle is caught at less than 24 pixels: 23.9 counts and 24 does not. The result is
        // the index of the anchor in the drawing's points.
        QCOMPARE(handleAt(d, {295, 50 + 23.9}, g), std::optional<int>(0));
        QCOMPARE(handleAt(d, {295, 50 + 24}, g), std::optional<int>());
        QCOMPARE(handleAt(d, {390, 70}, g), std::optional<int>(1));
    }

    void linesOfPositions() {
        Position buy = position(1, "EURUSD");
        buy.lots = 0.5;
        buy.openPrice = 1.1;
        buy.sl = 1.09;
        // Money takes hundredths here: 12450 is shown as +124.50.
        buy.profit = Money(12450, QStringLiteral("USD"));
        Position sell = position(1, "EURUSD");
        // The helper would give both positions the id "p1", and the close box must identify just
        // one.
        sell.id = QStringLiteral("p2");
        sell.side = Side::sell;
        sell.lots = 1;
        sell.openPrice = 1.2;
        sell.tp = 1.15;
        sell.profit = Money(-500, QStringLiteral("USD"));
        // Distinct colours, so that each check shows which theme entry was picked.
        OvColors c;
        c.blue = Qt::blue;
        c.down = Qt::red;
        c.up = Qt::green;
        auto lines = positionLines({buy, sell}, c, false);
        // Each position gives its own line, then one for each stop or target that is set: two for
        // the buy and two for the sell, in the order of the positions.
        QCOMPARE(lines.size(), std::size_t(4));
        QCOMPARE(*lines[0].label, QStringLiteral("BUY 0.50  +124.50"));
        QCOMPARE(lines[0].color, c.blue);
        QVERIFY(lines[0].closable && lines[0].closeId == QStringLiteral("p1"));
        QCOMPARE(*lines[1].label, QStringLiteral("SL"));
        QVERIFY(lines[1].dashed && !lines[1].closable);
        // The label uses the typographic minus sign, not a hyphen, so the two strings differ if it
        // is replaced.
        QCOMPARE(*lines[2].label, QStringLiteral("SELL 1.00  −5.00"));
        QCOMPARE(lines[2].color, c.down);
        QCOMPARE(*lines[3].label, QStringLiteral("TP"));
        QCOMPARE(lines[3].color, c.up);
        lines = positionLines({buy}, c, true);
        QVERIFY(!lines[0].closable);  // view only: no close box
    }

    void linesOfLevels() {
        OvColors c;
        c.blue = Qt::blue;
        c.warning = Qt::yellow;
        // The second support has no price and the fourth is no object, so both are skipped. The
        // number in a label is the place in the list, which is why the second line drawn is S3.
        const Json reply = Json::parse(R"({"support": [{"price": 1.1, "touches": 3},
            {"touches": 2}, {"price": 1.05, "touches": 1}, 7],
            "resistance": [{"price": 1.2, "touches": 4}]})");
        const auto lines = levelLines(c, &reply);
        QCOMPARE(lines.size(), std::size_t(3));
        QCOMPARE(*lines[0].label, QStringLiteral("S1 · 3×"));
        QCOMPARE(*lines[1].label, QStringLiteral("S3 · 1×"));
        QCOMPARE(*lines[2].label, QStringLiteral("R1 · 4×"));
        QCOMPARE(lines[2].color, c.warning);
        QVERIFY(lines[0].dashed && !lines[0].closable);
        // A reply that is valid JSON but no object yields no lines, the same as no reply at all.
        const Json list = Json::array({1, 2});
        QVERIFY(levelLines(c, &list).empty());
        QVERIFY(levelLines(c, nullptr).empty());
    }

    void levelsText_data() {
        QTest::addColumn<QString>("reply");  // empty: none yet
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("expected");
        // Switched off wins even though a reply is present.
        QTest::newRow("off") << R"({"direction": "up"})" << false << "Off";
        QTest::newRow("loading") << "" << true << "Loading…";
        // Both lists are added up, 2 + 3 = 5. Only their lengths matter here, so plain numbers
        // serve as entries.
        QTest::newRow("down") << R"({"direction": "down", "support": [1, 2],
            "resistance": [1, 2, 3]})"
                              << true << "Down · 5 levels";
        QTest::newRow("no direction")
            << R"({"support": [], "resistance": []})" << true << "Range · 0 levels";
        // A missing list counts as 0, "sideways" reads as Range, and the word "levels" stays
        // plural for one.
        QTest::newRow("one level")
            << R"({"direction": "sideways", "support": [1]})" << true << "Range · 1 levels";
        QTest::newRow("up, lists not lists")
            << R"({"direction": "up", "support": 3})" << true << "Up · 0 levels";
    }
    void levelsText() {
        QFETCH(QString, reply);
        QFETCH(bool, on);
        QFETCH(QString, expected);
        // An empty text stands for no reply, passed as a null pointer; parsing it would throw.
        if (reply.isEmpty()) {
            QCOMPARE(levelsValue(nullptr, on), expected);
        } else {
            const Json j = Json::parse(reply.toStdString());
            QCOMPARE(levelsValue(&j, on), expected);
        }
    }

    void symbolSearch() {
        const QList<Quote> quotes = {quote(1, "EURUSD", "", "Euro vs US Dollar"),
                                     quote(2, "XAUUSD", "", "Gold vs US Dollar"),
                                     quote(3, "US500", "", "S&P 500 index"), quote(4, "EURGBP")};
        // Case is ignored and the results are list indices in list order. "gold" further down is
        // found only through the description, as the symbol is XAUUSD.
        QCOMPARE(matchingQuotes(quotes, QStringLiteral("usd")), QList<int>({0, 1}));
        QCOMPARE(matchingQuotes(quotes, QStringLiteral("  usd  ")), QList<int>({0, 1}));
        QCOMPARE(matchingQuotes(quotes, QStringLiteral("gold")), QList<int>({1}));
        // An empty search keeps every quote, including one without a description.
        QCOMPARE(matchingQuotes(quotes, QString()), QList<int>({0, 1, 2, 3}));
        QCOMPARE(matchingQuotes(quotes, QStringLiteral("zzz")), QList<int>());
    }

    void manyInstruments() {
        QList<Quote> quotes;
        // The temporary string behind qPrintable lasts only to the end of the statement, which is
        // enough because quote() copies the text.
        for (int i = 0; i < 1500; ++i)
            quotes.append(quote(i, qPrintable(QStringLiteral("SYM%1").arg(i))));
        // SYM149 itself and SYM1490 to SYM1499 make 11. The next check shows that a long list is
        // not cut short.
        QCOMPARE(matchingQuotes(quotes, QStringLiteral("sym149")).size(), 11);
        QCOMPARE(matchingQuotes(quotes, QString()).size(), 1500);
    }

    void menuTexts() {
        QCOMPARE(chartTimeframes().size(), 12);
        QCOMPARE(chartTimeframes().front(), QStringLiteral("M1"));
        QCOMPARE(chartTimeframes().back(), QStringLiteral("MN1"));
        QCOMPARE(timeframeEntryText(QStringLiteral("M15")), QStringLiteral("M15  ·  15 minutes"));
        QCOMPARE(timeframeEntryText(QStringLiteral("H1")), QStringLiteral("H1  ·  1 hour"));
        // The three styles form a cycle, so the last one leads back to candles.
        QCOMPARE(nextChartStyle(QStringLiteral("candles")), QStringLiteral("bars"));
        QCOMPARE(nextChartStyle(QStringLiteral("bars")), QStringLiteral("line"));
        QCOMPARE(nextChartStyle(QStringLiteral("line")), QStringLiteral("candles"));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc file has to be included after it;
// otherwise its meta-object would be missing when linking.
QTEST_MAIN(TestChartRules)
#include "tst_chartrules.moc"
