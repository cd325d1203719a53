// The trade lines' rules without a widget: the hit test, stop or target, the snapping
// candidates and their ties, the preview and chip texts, the levels a drag sends and the close
// box's question.

#include <QTest>

#include <cmath>

#include "state/traderules.h"
#include "ui/chart/tradelines.h"

using namespace ov;

// Lets the test tables carry a column whose cell is either a text or nothing, so that "no label"
// and "no refusal" stay distinct from an empty string.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A fixed moment in UTC, so the times of bars and drawings don't depend on the machine's clock or
// time zone.
const QDateTime kTen = QDateTime(QDate(2024, 5, 6), QTime(10, 0), Qt::UTC);

// The spread of 0.0002 matters in levelsSent: a buy is measured against 1.1000 and a sell against
// 1.1002, so a mixed-up side shows.
Quote eurusd() {
    Quote q;
    q.id = 7;
    q.symbol = QStringLiteral("EURUSD");
    q.digits = 5;
    q.bid = 1.1000;
    q.ask = 1.1002;
    return q;
}

// The instrument and symbol agree with eurusd(), so the position counts as one of that quote's.
// Tests that need a foreign position change both fields afterwards.
Position position(const char* id, Side side, double open, std::optional<double> sl = {},
                  std::optional<double> tp = {}) {
    Position p;
    p.id = QString::fromLatin1(id);
    p.instrumentId = 7;
    p.symbol = QStringLiteral("EURUSD");
    p.side = side;
    p.lots = 0.1;
    p.openPrice = open;
    p.sl = sl;
    p.tp = tp;
    p.profit = Money(1240, QStringLiteral("USD"));
    return p;
}

PriceToY identity() {
    return [](double price) { return price; };
}

// Bars whose highs and lows are given; open and close in the middle.
QList<Candle> candles(const std::vector<double>& highs, const std::vector<double>& lows) {
    // The loop runs over the highs and reads the low at the same index, so both lists must have
    // the same length. Bars are 900 seconds apart.
    QList<Candle> out;
    for (std::size_t i = 0; i < highs.size(); ++i) {
        const double mid = (highs[i] + lows[i]) / 2;
        out.append(Candle{kTen.addSecs(qint64(i) * 900), mid, highs[i], lows[i], mid, 1.0});
    }
    return out;
}

// n flat bars (high 1.1, low 1.0) with one higher high at `spike`.
QList<Candle> spiked(int n, int spike, double high = 1.2) {
    std::vector<double> highs(std::size_t(n), 1.1), lows(std::size_t(n), 1.0);
    // A spike outside the bars is ignored and leaves them all flat.
    if (spike >= 0 && spike < n) highs[std::size_t(spike)] = high;
    return candles(highs, lows);
}

Drawing horizontal(const char* id, double price) {
    return Drawing(QString::fromLatin1(id), DrawTool::horizontal,
                   {DPoint::fromMs(kTen.toMSecsSinceEpoch(), price)});
}

// The order of the points carries their meaning: entry, stop, target. candidatesInOrder expects
// its stop and target prices from the second and third point.
Drawing riskReward(const char* id, double entry, double stop, double target) {
    const qint64 t = kTen.toMSecsSinceEpoch();
    return Drawing(QString::fromLatin1(id), DrawTool::position,
                   {DPoint::fromMs(t, entry), DPoint::fromMs(t + 900'000, stop),
                    DPoint::fromMs(t + 900'000, target)});
}

}  // namespace

class TestTradeLines : public QObject {
    Q_OBJECT

private slots:
    // The pane maps a price straight to its pixel row here: entries at y 50, 200 and 113, the
    // first position's stop loss at 100 and take profit at 10.
    void hit_data() {
        // The nearest line wins, and only within 12 pixels, the limit itself excluded: 212 is
        // exactly 12 from the entry at 200 and misses, 88.1 is 11.9 from the stop loss at 100 and
        // hits. The index is the position's place in the list.
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("index");  // -1: none
        QTest::addColumn<QString>("which");
        QTest::newRow("on the entry") << 50.0 << 0 << QStringLiteral("new");
        QTest::newRow("5 px beats 8 px") << 105.0 << 0 << QStringLiteral("sl");
        QTest::newRow("5 px beats 8 px, later line") << 108.0 << 2 << QStringLiteral("new");
        QTest::newRow("11.9 px hits") << 88.1 << 0 << QStringLiteral("sl");
        QTest::newRow("exactly 12 px misses") << 212.0 << -1 << QString();
        // 106.5 lies 6.5 from the stop loss at 100 and 6.5 from the entry at 113. A later line has
        // to be strictly nearer to take over, so the first position keeps the hit.
        QTest::newRow("tie: the first met") << 106.5 << 0 << QStringLiteral("sl");
        QTest::newRow("take profit") << 12.0 << 0 << QStringLiteral("tp");
        QTest::newRow("second position's entry") << 202.0 << 1 << QStringLiteral("new");
        QTest::newRow("far from all") << 160.0 << -1 << QString();
    }
    void hit() {
        QFETCH(double, y);
        QFETCH(int, index);
        QFETCH(QString, which);
        const QList<Position> positions{
            position("1", Side::buy, 50, 100.0, 10.0),
            position("2", Side::sell, 200),
            position("3", Side::buy, 113),
        };
        const auto hit = tradeLineAt(positions, identity(), y);
        if (index < 0) {
            // A miss has no index or name to read, so the row ends here, before the result is
            // dereferenced.
            QVERIFY(!hit);
            return;
        }
        QVERIFY(hit);
        QCOMPARE(hit->first, index);
        QCOMPARE(hit->second, which);
    }

    void hitWithoutLevels() {
        // A position without stop loss or take profit offers only its entry line.
        const QList<Position> one{position("1", Side::buy, 50)};
        // The row at 100 is where the stop loss would lie in hit(); here the only line is 50
        // pixels away.
        QVERIFY(!tradeLineAt(one, identity(), 100));
        QVERIFY(!tradeLineAt({}, identity(), 50));
    }

    void stopOrTarget_data() {
        // "sl" and "tp" keep their meaning wherever they are dragged, even to the wrong side of
        // the entry. Only "new", a drag that starts on the entry line, is decided by price:
        // against the entry of 1.1, a buy pulled down or a sell pulled up makes a stop. An unmoved
        // price counts as a target, since the comparison is strict.
        QTest::addColumn<bool>("buy");
        QTest::addColumn<QString>("which");
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("stop");
        QTest::newRow("sl above entry") << true << "sl" << 1.2 << true;
        QTest::newRow("tp below entry") << true << "tp" << 1.0 << false;
        QTest::newRow("buy entry dragged down") << true << "new" << 1.09 << true;
        QTest::newRow("buy entry dragged up") << true << "new" << 1.11 << false;
        QTest::newRow("buy entry not moved") << true << "new" << 1.1 << false;
        QTest::newRow("sell entry dragged up") << false << "new" << 1.11 << true;
        QTest::newRow("sell entry dragged down") << false << "new" << 1.09 << false;
    }
    void stopOrTarget() {
        QFETCH(bool, buy);
        QFETCH(QString, which);
        QFETCH(double, price);
        QFETCH(bool, stop);
        QCOMPARE(isStopDrag(position("1", buy ? Side::buy : Side::sell, 1.1), which, price), stop);
    }

    // The grid is 100 points wide, that is 10 to the power of 2 - digits: 0.001 at 5 digits, 1 at
    // 2, 100 at 0. For example 18249 / 100 = 182.49 rounds to 182 and gives 18200.
    void roundNumbers_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<int>("digits");
        QTest::addColumn<double>("round");
        QTest::newRow("5 digits: 0.001") << 1.08437 << 5 << 1.084;
        QTest::newRow("5 digits up") << 1.08463 << 5 << 1.085;
        QTest::newRow("5 digits half away from zero") << 1.0845 << 5 << 1.085;
        QTest::newRow("3 digits: 0.1") << 151.26 << 3 << 151.3;
        QTest::newRow("2 digits: 1") << 2345.5 << 2 << 2346.0;
        QTest::newRow("0 digits: 100") << 18249.0 << 0 << 18200.0;
    }
    void roundNumbers() {
        QFETCH(double, price);
        QFETCH(int, digits);
        QFETCH(double, round);
        // Going through the grid and back can change the last bits of a double, hence the small
        // tolerance instead of equality.
        QVERIFY2(std::fabs(roundNumber(price, digits) - round) < 1e-9,
                 qPrintable(QString::number(roundNumber(price, digits), 'g', 12)));
    }

    // The order is part of the contract, not a detail: snapTo() gives a tie to the later
    // candidate, so the place in this list decides which label wins at equal distance.
    void candidatesInOrder() {
        const Quote q = eurusd();
        // Position 11 is the one being dragged; its id is passed to snapCandidates() below, so its
        // own entry at 1.0950 is not offered as a target.
        QList<Position> positions{position("11", Side::buy, 1.0950),
                                  position("12", Side::sell, 1.0970),
                                  position("13", Side::buy, 1.0990)};
        positions[2].instrumentId = 99;  // another instrument of the same symbol still counts
        // This one differs in both instrument and symbol, and only then is a position left out.
        Position other = position("14", Side::buy, 1.5);
        other.instrumentId = 8;
        other.symbol = QStringLiteral("GBPUSD");
        positions.append(other);
        // Two of these give no candidate: the trend line, which has no single price, and the
        // position drawing with two points, which lacks its third. A complete one gives its stop
        // and target but not its entry.
        const std::vector<Drawing> drawings{
            horizontal("a", 1.0930),
            Drawing(QStringLiteral("t"), DrawTool::trendline,
                    {DPoint::fromMs(0, 1.0), DPoint::fromMs(1, 1.2)}),
            riskReward("r", 1.0940, 1.0910, 1.1000),
            Drawing(QStringLiteral("short"), DrawTool::position,
                    {DPoint::fromMs(0, 1.0), DPoint::fromMs(1, 1.2)}),
        };
        // A swing high at bar 3 and a swing low at bar 4 of 8 bars.
        const QList<Candle> bars = candles({1.10, 1.10, 1.10, 1.12, 1.10, 1.10, 1.10, 1.10},
                                           {1.05, 1.05, 1.05, 1.05, 1.01, 1.05, 1.05, 1.05});
        const auto got =
            snapCandidates(drawings, positions, q, QStringLiteral("11"), bars, 1.08437);
        const std::vector<SnapCandidate> expected{
            {1.0930, QStringLiteral("your line")},
            {1.0910, QStringLiteral("R:R stop")},
            {1.1000, QStringLiteral("R:R target")},
            {1.0970, QStringLiteral("entry #12")},
            {1.0990, QStringLiteral("entry #13")},
            {1.12, QStringLiteral("swing high")},
            {1.01, QStringLiteral("swing low")},
            {roundNumber(1.08437, 5), QStringLiteral("round number")},
        };
        // The sizes are compared first because the loop indexes the expected list by the length of
        // the actual one.
        QCOMPARE(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].label, expected[i].label);
            QCOMPARE(got[i].price, expected[i].price);
        }
    }

    // A swing needs three bars on each side, so 7 bars is the least and then only bar 3 can be
    // one; in 8 bars, bar 5 has just two after it. Of 200 bars the last 150 are searched, from bar
    // 50, and bar 196 is the newest with three later bars, 197 to 199.
    void swings_data() {
        QTest::addColumn<int>("bars");
        QTest::addColumn<int>("spike");
        QTest::addColumn<bool>("found");
        QTest::newRow("6 bars: none") << 6 << 3 << false;
        QTest::newRow("7 bars: bar 3") << 7 << 3 << true;
        QTest::newRow("too near the end") << 8 << 5 << false;
        QTest::newRow("200 bars: bar 49 not looked at") << 200 << 49 << false;
        QTest::newRow("200 bars: bar 50") << 200 << 50 << true;
        QTest::newRow("200 bars: bar 196") << 200 << 196 << true;
        QTest::newRow("200 bars: bar 197 too new") << 200 << 197 << false;
    }
    void swings() {
        QFETCH(int, bars);
        QFETCH(int, spike);
        QFETCH(bool, found);
        // No drawings, no positions and no dragged id: what comes back can only be swings and the
        // round number.
        const auto got = snapCandidates({}, {}, eurusd(), QString(), spiked(bars, spike), 1.2);
        const bool high = std::any_of(got.begin(), got.end(), [](const SnapCandidate& c) {
            return c.label == QLatin1String("swing high");
        });
        QCOMPARE(high, found);
        // The round number is offered in every row, with or without a swing, and comes last.
        QCOMPARE(got.back().label, QStringLiteral("round number"));
    }

    void swingEquals() {
        // An equal high among the three later bars still counts; among the earlier three not.
        std::vector<double> highs(10, 1.1), lows(10, 1.0);
        highs[5] = 1.2;
        highs[7] = 1.2;
        auto got = snapCandidates({}, {}, eurusd(), QString(), candles(highs, lows), 1.0);
        // The two are the one swing and the round number. Bar 7 adds nothing, having only two bars
        // after it. The level lows add nothing either: each equals an earlier one.
        QCOMPARE(got.size(), std::size_t(2));
        QCOMPARE(got[0], (SnapCandidate{1.2, QStringLiteral("swing high")}));  // bar 5 only
        // Lows the same way round: an equal low later counts.
        std::vector<double> flat(10, 1.1), dips(10, 1.0);
        // Bar 6 does have its three later bars, 7 to 9, so it is the equal low at bar 4, among its
        // earlier three, that rules it out. Counting it would make the size 3.
        dips[4] = 0.9;
        dips[6] = 0.9;
        got = snapCandidates({}, {}, eurusd(), QString(), candles(flat, dips), 1.0);
        QCOMPARE(got.size(), std::size_t(2));
        QCOMPARE(got[0], (SnapCandidate{0.9, QStringLiteral("swing low")}));
        // The high of a bar comes before its low.
        std::vector<double> h(7, 1.1), l(7, 1.0);
        // Seven bars leave bar 3 as the only possible swing, so both labels must come from the
        // same bar.
        h[3] = 1.2;
        l[3] = 0.9;
        got = snapCandidates({}, {}, eurusd(), QString(), candles(h, l), 1.0);
        QCOMPARE(got[0].label, QStringLiteral("swing high"));
        QCOMPARE(got[1].label, QStringLiteral("swing low"));
    }

    // A tolerance of 0.0010; the candidates at their distances from 1.08000.
    void walk_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("snapped");
        QTest::addColumn<std::optional<QString>>("label");
        using T = std::optional<QString>;
        // The nearest candidates are 0.0045 and 0.0055 away, beyond the tolerance, so the price
        // comes back unchanged and without a label.
        QTest::newRow("nothing near") << 1.0850 << 1.0850 << T();
        // 1.0805 is 0.0002 away and 1.0800 is 0.0003 away; both are within reach.
        QTest::newRow("nearest wins") << 1.0803 << 1.0805 << T("swing high");
        QTest::newRow("exactly at the tolerance") << 1.0915 << 1.0905 << T("your line");
        // "entry #3" and "round number" both lie at 1.0800, at distance 0. The later one replaces
        // the earlier on equality.
        QTest::newRow("tie: the later candidate") << 1.0800 << 1.0800 << T("round number");
    }
    void walk() {
        QFETCH(double, price);
        QFETCH(double, snapped);
        QFETCH(std::optional<QString>, label);
        const std::vector<SnapCandidate> candidates{
            {1.0905, QStringLiteral("your line")},
            {1.0800, QStringLiteral("entry #3")},
            {1.0805, QStringLiteral("swing high")},
            {1.0800, QStringLiteral("round number")},
        };
        // 0.00100 written so that the distance 1.0915 - 1.0905 equals it exactly.
        const double tolerance = 1.0915 - 1.0905;
        const auto [p, l] = snapTo(candidates, price, tolerance);
        QCOMPARE(p, snapped);
        QCOMPARE(l, label);
    }

    void roundNumberBeatsALineAtTheSameDistance() {
        // A horizontal line 0.0002 above and the round number 0.0002 below the dragged price.
        ChartGeom g;
        // Ten pixels' worth of price is the reach: a range of 0.1 over 1000 pixels makes 0.0001 a
        // pixel, so 0.001 in all. Both candidates below, at 0.0002, are well inside it.
        g.top = 1.1;
        g.bottom = 1.0;
        g.height = 1000;
        QCOMPARE(snapTolerance(g), (1.1 - 1.0) * 10 / 1000);
        const double price = 1.0842;
        // The line is mirrored from the round number about the dragged price: 1.0842 rounds to
        // 1.084, so the line comes to 1.0844.
        const double line = 1.0842 + (1.0842 - roundNumber(price, 5));
        const auto c = snapCandidates({horizontal("a", line)}, {}, eurusd(), QString(), {}, price);
        const auto [p, l] = snapTo(c, price, snapTolerance(g));
        QCOMPARE(l, std::optional<QString>(QStringLiteral("round number")));
        QCOMPARE(p, roundNumber(price, 5));
        ChartGeom flat;
        flat.top = 1.1;
        flat.bottom = 1.0;
        QCOMPARE(snapTolerance(flat), (1.1 - 1.0) * 10);  // a height of 0 counts as 1
    }

    void previewAndChip() {
        OvColors c;
        c.down = Qt::red;
        c.up = Qt::green;
        const Position buy = position("5", Side::buy, 1.08500);
        // A drag from the entry of a buy to below its price is a stop. The distance is 1.08250 -
        // 1.08500 = -0.0025, which is -250 points at 5 digits, and the preview shows it with its
        // sign.
        const ChartLine stop = dragPreviewLine(c, buy, QStringLiteral("new"), 1.08250, 5);
        QCOMPARE(*stop.label, QStringLiteral("SL  −250 pts"));
        QCOMPARE(stop.color, c.down);
        // The preview is only a picture of the drag: it has no close box and names no position to
        // close.
        QVERIFY(stop.dashed && !stop.closable && !stop.closeId);
        const ChartLine target = dragPreviewLine(c, buy, QStringLiteral("sl"), 1.08250, 5);
        QCOMPARE(*target.label, QStringLiteral("SL  −250 pts"));  // "sl" is always a stop
        const ChartLine up = dragPreviewLine(c, buy, QStringLiteral("tp"), 1.08800, 5);
        QCOMPARE(*up.label, QStringLiteral("TP  +300 pts"));
        QCOMPARE(up.color, c.up);
        // Unlike the preview line, the chip shows the price itself and the distance without a
        // sign; what the price snapped to follows when there is a label.
        QCOMPARE(dragChipText(buy, QStringLiteral("sl"), 1.0825, 5, std::nullopt),
                 QStringLiteral("SL 1.08250 · 250 pts"));
        QCOMPARE(dragChipText(buy, QStringLiteral("new"), 1.087, 5, QStringLiteral("swing high")),
                 QStringLiteral("TP 1.08700 · 200 pts · swing high"));
        // Turning NaN into an integer is undefined in C++, so it has to be caught before the
        // conversion; the answer is 0 points.
        QCOMPARE(dragPoints(std::nan(""), 1.0, 5), 0LL);
        // Rounds to the nearest step of the quote, not down: 1.0824962 is 108249.62 steps and
        // becomes 108250. A half goes up, as 2345.5 shows.
        QCOMPARE(atPriceDigits(1.0824962, 5), 1.08250);
        QCOMPARE(atPriceDigits(151.2049, 3), 151.205);
        QCOMPARE(atPriceDigits(2345.5, 0), 2346.0);
    }

    // The reference is the price at which the position would close: the bid for a buy, the ask for
    // a sell. A buy's stop at 1.1001 is above the bid of 1.1000 and is refused; a sell's target at
    // 1.1010 is above the ask of 1.1002 and is refused too.
    void levelsSent_data() {
        QTest::addColumn<bool>("buy");
        QTest::addColumn<QString>("which");
        QTest::addColumn<double>("price");
        QTest::addColumn<std::optional<QString>>("refusal");
        using T = std::optional<QString>;
        // Bid 1.10000, ask 1.10020.
        QTest::newRow("buy stop below the bid") << true << "sl" << 1.0950 << T();
        QTest::newRow("buy stop above the bid")
            << true << "sl" << 1.1001 << T("Stop loss must be below 1.10000.");
        QTest::newRow("buy entry released above: target") << true << "new" << 1.1100 << T();
        QTest::newRow("sell stop above the ask") << false << "sl" << 1.1050 << T();
        QTest::newRow("sell target above the ask")
            << false << "tp" << 1.1010 << T("Take profit must be below 1.10020.");
    }
    void levelsSent() {
        QFETCH(bool, buy);
        QFETCH(QString, which);
        QFETCH(double, price);
        QFETCH(std::optional<QString>, refusal);
        const Side side = buy ? Side::buy : Side::sell;
        // Both existing levels lie on the proper side of the quote, so a refusal can only come
        // from the dragged one.
        const Position p = position("5", side, buy ? 1.0990 : 1.1010, buy ? 1.0900 : 1.1100,
                                    buy ? 1.1200 : 1.0800);
        const DragLevels l = dragLevels(p, which, eurusd(), price);
        QCOMPARE(l.reference, buy ? 1.1000 : 1.1002);
        // A drag replaces one level and carries the other over as it was. Both go on together, so
        // a level left out here would be lost.
        if (l.stop) {
            QCOMPARE(l.sl, std::optional<double>(price));
            QCOMPARE(l.tp, p.tp);
        } else {
            QCOMPARE(l.sl, p.sl);
            QCOMPARE(l.tp, std::optional<double>(price));
        }
        QCOMPARE(protectRule(side, l.sl, l.tp, 5, l.reference), refusal);
    }

    // Prices are padded to the quote's digits (151.2 at 3 digits reads 151.200) and lots to two
    // decimals (1.5 reads 1.50).
    void texts() {
        QCOMPARE(dragDoneText(true, 1.0825, 5), QStringLiteral("Stop loss set at 1.08250"));
        QCOMPARE(dragDoneText(false, 151.2, 3), QStringLiteral("Take profit set at 151.200"));
        Position sell = position("9", Side::sell, 1.1);
        sell.lots = 1.5;
        sell.profit = Money(-1240, QStringLiteral("USD"));
        const auto [title, message] = closeQuestion(sell);
        QCOMPARE(title, QStringLiteral("Close EURUSD?"));
        // The amount is formatted by the same call the question is expected to use, so this checks
        // the words around it and the sign option, not the money format itself.
        QCOMPARE(message, QStringLiteral("Sell 1.50 lots, now ") + sell.profit.format(true) +
                              QStringLiteral("."));
    }
};

QTEST_MAIN(TestTradeLines)
#include "tst_tradelines.moc"
