// The positions screen's rules: which positions show and in what order, the totals, the points
// and meta texts, and the partial close's whole-hundredth arithmetic.

#include <QTest>

#include "state/figures.h"
#include "ui/deals/dealsmodel.h"
#include "ui/trade/dealsrules.h"

using namespace ov;

namespace {

// Builds a one-lot position without prices, so points stay absent until a test sets openPrice and
// currentPrice. The profit is in minor units: 100 is 1.00 USD.
Position pos(const QString& id, const QString& symbol, qint64 profit, Side side = Side::buy) {
    Position p;
    p.id = id;
    p.symbol = symbol;
    p.side = side;
    p.lots = 1;
    p.profit = Money(profit, QStringLiteral("USD"));
    return p;
}

QStringList ids(const QList<Position>& list) {
    QStringList out;
    for (const Position& p : list) out << p.id;
    return out;
}

}  // namespace

// A slot with a _data twin runs once for each row the twin adds, and QTEST compares a result with
// the column named in its second argument, so a column renamed in one must be renamed in both.
class TestDealsRules : public QObject {
    Q_OBJECT

private slots:
    void shownOrder_data() {
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<QStringList>("muted");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("hidden");
        QTest::addColumn<qint64>("floating");
        QTest::newRow("nothing set: the service's order")
            << QStringList() << QStringList() << QStringList{"1", "2", "3", "4"} << 0
            << qint64(100 - 250 + 40 + 5);
        // The hidden column counts positions, not symbols: one muted symbol takes out ids 1 and 3,
        // so 2 are hidden. Their 140 leaves the total as well: -105 - 140 = -245.
        QTest::newRow("EURUSD hidden: GBPUSD and USDJPY alone")
            << QStringList() << QStringList{"EURUSD"} << QStringList{"2", "4"} << 2
            << qint64(-250 + 5);
        QTest::newRow("USDJPY pinned first, others in order")
            << QStringList{"USDJPY"} << QStringList() << QStringList{"4", "1", "2", "3"} << 0
            << qint64(-105);
        // The pinned list names USDJPY before EURUSD, yet 1 and 3 come before 4. The list only
        // says what is pinned; inside the pinned group and the rest, the incoming order holds.
        QTest::newRow("pinned keep their order among themselves")
            << QStringList{"USDJPY", "EURUSD"} << QStringList() << QStringList{"1", "3", "4", "2"}
            << 0 << qint64(-105);
        QTest::newRow("pinned and hidden: hidden wins")
            << QStringList{"EURUSD"} << QStringList{"EURUSD"} << QStringList{"2", "4"} << 2
            << qint64(-245);
        QTest::newRow("all hidden") << QStringList() << QStringList{"EURUSD", "GBPUSD", "USDJPY"}
                                    << QStringList() << 4 << qint64(0);
    }
    void shownOrder() {
        QFETCH(QStringList, pinned);
        QFETCH(QStringList, muted);
        const QList<Position> open = {pos("1", "EURUSD", 100), pos("2", "GBPUSD", -250),
                                      pos("3", "EURUSD", 40), pos("4", "USDJPY", 5)};
        const QList<Position> shown = shownPositions(open, pinned, muted);
        QTEST(ids(shown), "shown");
        QTEST(hiddenCount(open, muted), "hidden");
        // The positions are labelled USD while EUR is asked for. The minor units are added as they
        // stand, with no conversion, and the result carries the currency passed in, even for an
        // empty list.
        const Money total = floatingResult(shown, QStringLiteral("EUR"));
        QTEST(total.minor(), "floating");
        QCOMPARE(total.currency(), QStringLiteral("EUR"));
    }

    void points_data() {
        QTest::addColumn<int>("side");
        QTest::addColumn<double>("open");
        QTest::addColumn<double>("current");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        // The move is the price difference times ten to the power of the digits, turned round for
        // a sell: (1.09990 - 1.10000) * 100000 = -10 for a buy and +10 for the sell below. A loss
        // is written with the minus sign U+2212, not the hyphen.
        QTest::newRow("buy falls 10 points") << 0 << 1.10000 << 1.09990 << 5 << "\u221210 pts";
        QTest::newRow("sell gains 10 points") << 1 << 1.10000 << 1.09990 << 5 << "+10 pts";
        // -0.000002 is -0.2 points, which rounds to 0. The sign comes from the move before
        // rounding, so a small loss does not read as a gain.
        QTest::newRow("just below zero keeps its minus")
            << 0 << 1.10000 << 1.099998 << 5 << "\u22120 pts";
        QTest::newRow("zero reads plus") << 0 << 150.0 << 150.0 << 2 << "+0 pts";
        QTest::newRow("three digits") << 0 << 150.0 << 150.125 << 3 << "+125 pts";
        // 0.125 has an exact binary form, so at two digits this is a true half: 12.5 points become
        // 13. The sell below turns it into -12.5 and expects -13, where rounding half up would
        // give -12.
        QTest::newRow("a half point rounds away from zero")
            << 0 << 150.0 << 150.125 << 2 << "+13 pts";
        QTest::newRow("a half point lost rounds away from zero")
            << 1 << 150.0 << 150.125 << 2 << "\u221213 pts";
    }
    void points() {
        QFETCH(int, side);
        QFETCH(double, open);
        QFETCH(double, current);
        QFETCH(int, digits);
        Position p = pos("1", "X", 0, side == 0 ? Side::buy : Side::sell);
        p.openPrice = open;
        p.currentPrice = current;
        // The result is dereferenced without a check, which needs a value to be there; both prices
        // are set above for that reason.
        QTEST(*pointsText(p, digits), "text");
    }

    void shareOfLots_data() {
        QTest::addColumn<qint64>("closing");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << qint64(50) << qint64(100) << "50%";
        // 1 of 8 is 12.5 per cent. Rounding half to even would give 12 here and 62 in the next
        // row.
        QTest::newRow("12.5 rounds up") << qint64(1) << qint64(8) << "13%";
        QTest::newRow("62.5 rounds up") << qint64(5) << qint64(8) << "63%";
        QTest::newRow("a third") << qint64(1) << qint64(3) << "33%";
        QTest::newRow("all") << qint64(7) << qint64(7) << "100%";
    }
    void shareOfLots() {
        QFETCH(qint64, closing);
        QFETCH(qint64, total);
        QTEST(shareOfLotsText(closing, total), "text");
    }

    // The lists hold symbols (positions tab) and position ids (wide table).
    void listEntries_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("closed");
        QTest::addColumn<QStringList>("symbols");
        QTest::newRow("symbols only")
            << QStringList{"EURUSD", "XAUUSD"} << QStringList() << QStringList{"EURUSD", "XAUUSD"};
        // Id 11 is neither closed nor a symbol, so it appears in neither result. The two results
        // need not add up to the list.
        QTest::newRow("an open position's id")
            << QStringList{"EURUSD", "11"} << QStringList() << QStringList{"EURUSD"};
        QTest::newRow("a closed position's id")
            << QStringList{"12", "EURUSD", "11"} << QStringList{"12"} << QStringList{"EURUSD"};
        // Digits alone do not make an entry an id. 7203 matches a quote's symbol and stays a
        // symbol; 99 matches no quote and no open position, so it counts as a closed position's
        // id.
        QTest::newRow("a number that is a quote's symbol stays")
            << QStringList{"7203", "99"} << QStringList{"99"} << QStringList{"7203"};
        QTest::newRow("a symbol without a quote or position stays")
            << QStringList{"GONE.X"} << QStringList() << QStringList{"GONE.X"};
        QTest::newRow("twice, listed once")
            << QStringList{"12", "12"} << QStringList{"12"} << QStringList();
    }
    void listEntries() {
        QFETCH(QStringList, list);
        const QList<Position> open = {pos("11", "EURUSD", 0)};
        Quote eur, numbered;
        eur.symbol = QStringLiteral("EURUSD");
        numbered.symbol = QStringLiteral("7203");
        const QList<Quote> quotes = {eur, numbered};
        QTEST(closedPositionEntries(list, open, quotes), "closed");
        QTEST(symbolEntries(list, open, quotes), "symbols");
    }

    void meta() {
        Position p = pos("1", "EURUSD", -1235);
        // Without prices there are no points. An equity that is missing or 0 gives no share
        // either, so the text is empty and the 0 never becomes a divisor.
        QCOMPARE(metaText(p, 5, std::nullopt), QString());
        QCOMPARE(metaText(p, 5, qint64(0)), QString());
        QCOMPARE(metaText(p, 5, qint64(1000000)), QStringLiteral("0.12% of equity"));
        p.openPrice = 1.1;
        p.currentPrice = 1.1001;
        // The points come from the prices and the share from the profit, each on its own, so +10
        // can stand beside a share taken from a loss. The dot appears only when both parts do.
        QCOMPARE(metaText(p, 5, qint64(1000000)), QStringLiteral("+10 pts · 0.12% of equity"));
    }

    // What the rows show of the stop: the level, the trailing stop the service runs, or both.
    void stop_data() {
        QTest::addColumn<std::optional<double>>("sl");
        QTest::addColumn<std::optional<double>>("trailing");
        QTest::addColumn<QString>("text");  // empty: nothing shown, the row asks for a stop
        using O = std::optional<double>;
        QTest::newRow("none") << O() << O() << QString();
        QTest::newRow("level") << O(1.08412) << O() << QStringLiteral("SL 1.08412");
        QTest::newRow("trailing, no level yet")
            << O() << O(150.0) << QStringLiteral("Trailing 150 pts");
        QTest::newRow("trailing has moved the level")
            << O(1.08412) << O(150.0) << QStringLiteral("SL 1.08412 · Trailing 150 pts");
    }
    void stop() {
        QFETCH(std::optional<double>, sl);
        QFETCH(std::optional<double>, trailing);
        QFETCH(QString, text);
        Position p = pos("1", "EURUSD", 0);
        p.sl = sl;
        p.trailing = trailing;
        QCOMPARE(stopText(p, 5).value_or(QString()), text);
    }

    void rounding_data() {
        QTest::addColumn<qint64>("numerator");
        QTest::addColumn<qint64>("denominator");
        QTest::addColumn<qint64>("rounded");
        QTest::newRow("half up") << qint64(3) << qint64(2) << qint64(2);
        // -1.5 becomes -2. Adding half and cutting off would give -1, so the half has to take the
        // sign of the numerator.
        QTest::newRow("half away from zero below") << qint64(-3) << qint64(2) << qint64(-2);
        QTest::newRow("-370.5") << qint64(-37050) << qint64(100) << qint64(-371);
        QTest::newRow("below half") << qint64(149) << qint64(100) << qint64(1);
        QTest::newRow("exact") << qint64(300) << qint64(100) << qint64(3);
        QTest::newRow("negative below half") << qint64(-149) << qint64(100) << qint64(-1);
    }
    void rounding() {
        QFETCH(qint64, numerator);
        QFETCH(qint64, denominator);
        QTEST(divRound(numerator, denominator), "rounded");
    }

    void partial_data() {
        QTest::addColumn<double>("lots");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QList<qint64>>("chips");
        QTest::newRow("1.00 lot") << 1.0 << qint64(100) << qint64(50)
                                  << QList<qint64>{25, 50, 75, 100};
        QTest::newRow("0.03 lots: 1.5 rounds up")
            << 0.03 << qint64(3) << qint64(2) << QList<qint64>{1, 2, 2, 3};
        // A quarter of 1 would round to 0, and an amount of 0 closes nothing; each chip is
        // therefore held at 1 or more.
        QTest::newRow("0.01 lot") << 0.01 << qint64(1) << qint64(1) << QList<qint64>{1, 1, 1, 1};
        QTest::newRow("below a hundredth counts as one")
            << 0.001 << qint64(1) << qint64(1) << QList<qint64>{1, 1, 1, 1};
        QTest::newRow("zero lots counts as one")
            << 0.0 << qint64(1) << qint64(1) << QList<qint64>{1, 1, 1, 1};
        QTest::newRow("0.07 lots") << 0.07 << qint64(7) << qint64(4) << QList<qint64>{2, 4, 5, 7};
        QTest::newRow("2.35 lots read as 235 hundredths")
            << 2.35 << qint64(235) << qint64(118) << QList<qint64>{59, 118, 176, 235};
        // The double nearest to 0.285 lies slightly below it, so scaling and rounding the binary
        // value would give 28. The lots have to be read as the decimal a user sees, 28.5
        // hundredths, which rounds up to 29.
        QTest::newRow("0.285 lots read as the decimal 0.29, not 28")
            << 0.285 << qint64(29) << qint64(15) << QList<qint64>{7, 15, 22, 29};
        QTest::newRow("1.234 lots: 123 whole hundredths")
            << 1.234 << qint64(123) << qint64(62) << QList<qint64>{31, 62, 92, 123};
    }
    void partial() {
        QFETCH(double, lots);
        QFETCH(QList<qint64>, chips);
        const PartialClose amounts = PartialClose::of(lots);
        QTEST(amounts.total, "total");
        QTEST(amounts.start(), "start");
        const int percents[] = {25, 50, 75, 100};
        for (int i = 0; i < 4; ++i) QCOMPARE(amounts.ofPct(percents[i]), chips[i]);
    }

    // What goes to the service: nothing (the whole position, exactly) at the full amount and
    // below a hundredth of a lot, else the amount in lots.
    void sentLots_data() {
        QTest::addColumn<double>("lots");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<bool>("wholeOnly");
        QTest::addColumn<std::optional<double>>("sent");
        QTest::newRow("half of 1.00") << 1.0 << qint64(50) << false << std::optional<double>(0.5);
        QTest::newRow("all of 1.00") << 1.0 << qint64(100) << false << std::optional<double>();
        // Sending 1.23 would leave 0.004 lots open. The empty optional asks for the whole position
        // instead, whatever lies beyond the second decimal.
        QTest::newRow("all of 1.234 closes 1.234, not 1.23")
            << 1.234 << qint64(123) << false << std::optional<double>();
        QTest::newRow("part of 1.234")
            << 1.234 << qint64(62) << false << std::optional<double>(0.62);
        // The total is raised to 1 here although the position is smaller, so sending 0.01 would
        // name ten times what is held. wholeOnly marks such a position, and lotsFor then gives no
        // amount.
        QTest::newRow("0.001 lot: whole only, never 0.01")
            << 0.001 << qint64(1) << true << std::optional<double>();
        QTest::newRow("0.004 lot: whole only")
            << 0.004 << qint64(1) << true << std::optional<double>();
        // The border between the two cases: 0.5 hundredths round up to 1, so wholeOnly is false,
        // while the 0.4 above rounds to 0. The amount still equals the total, so nothing is sent.
        QTest::newRow("0.005 lot is read as a hundredth")
            << 0.005 << qint64(1) << false << std::optional<double>();
        QTest::newRow("0.285: all 29 hundredths")
            << 0.285 << qint64(29) << false << std::optional<double>();
        QTest::newRow("0.285: 28 hundredths")
            << 0.285 << qint64(28) << false << std::optional<double>(0.28);
    }
    void sentLots() {
        QFETCH(double, lots);
        QFETCH(qint64, amount);
        const PartialClose amounts = PartialClose::of(lots);
        QTEST(amounts.wholeOnly, "wholeOnly");
        QTEST(amounts.lotsFor(amount), "sent");
    }

    void estimate() {
        const PartialClose amounts = PartialClose::of(1.0);
        const Money profit(-1235, QStringLiteral("USD"));
        // 1235 * 30 / 100 is 370.5, and the half goes away from zero, so a loss and a gain of one
        // size give -371 and 371.
        QCOMPARE(amounts.estimate(profit, 30).minor(), qint64(-371));
        QCOMPARE(amounts.estimate(profit, 100).minor(), qint64(-1235));
        QCOMPARE(amounts.estimate(Money(1235, QStringLiteral("USD")), 30).minor(), qint64(371));
        // clamp holds an amount between one hundredth and the total: 0 rises to 1, and 500 falls
        // to the 100 hundredths of 1.00 lot.
        QCOMPARE(amounts.clamp(0), qint64(1));
        QCOMPARE(amounts.clamp(500), qint64(100));
    }

    // A row 400 wide: the leading pane opens to 200, the trailing one to 300; the actions
    // share what the row uncovers.
    void swipePanes_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<QList<int>>("actions");
        QTest::addColumn<QList<double>>("lefts");
        QTest::addColumn<double>("width");
        QTest::newRow("closed") << 0.0 << QList<int>() << QList<double>() << 0.0;
        QTest::newRow("leading open")
            << 200.0 << QList<int>{int(SwipeAction::pin), int(SwipeAction::hide)}
            << QList<double>{0, 100} << 100.0;
        // 80 uncovered pixels split between two actions give 40 each, so the panes narrow with the
        // drag rather than being cut off.
        QTest::newRow("leading half way")
            << 80.0 << QList<int>{int(SwipeAction::pin), int(SwipeAction::hide)}
            << QList<double>{0, 40} << 40.0;
        QTest::newRow("trailing open")
            << -300.0
            << QList<int>{int(SwipeAction::modify), int(SwipeAction::partial),
                          int(SwipeAction::close)}
            << QList<double>{100, 200, 300} << 100.0;
        // -360 counts as -300, the width of the open pane; otherwise three actions would share 360
        // and be 120 wide, starting at 40.
        QTest::newRow("pulled past the end stays at the pane's width")
            << -360.0
            << QList<int>{int(SwipeAction::modify), int(SwipeAction::partial),
                          int(SwipeAction::close)}
            << QList<double>{100, 200, 300} << 100.0;
    }
    void swipePanes() {
        QFETCH(double, offset);
        QFETCH(QList<int>, actions);
        QFETCH(QList<double>, lefts);
        QFETCH(double, width);
        const QRectF row(0, 0, 400, DealsModel::kPositionHeight);
        QCOMPARE(leadingWidth(row), 200.0);
        QCOMPARE(trailingWidth(row), 300.0);
        // Qualified with ov::, because inside the class the bare name finds this test slot and not
        // the function under test.
        const QList<SwipePane> panes = ov::swipePanes(row, offset);
        QCOMPARE(panes.size(), actions.size());
        for (qsizetype i = 0; i < panes.size(); ++i) {
            QCOMPARE(int(panes[i].action), actions[i]);
            QCOMPARE(panes[i].rect.left(), lefts[i]);
            QCOMPARE(panes[i].rect.width(), width);
            QCOMPARE(panes[i].rect.height(), row.height());
        }
    }
};

QTEST_MAIN(TestDealsRules)
#include "tst_dealsrules.moc"
