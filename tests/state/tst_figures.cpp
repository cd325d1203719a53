// The figures several screens show: a cost's sign, a position's result and a period's trades'
// result, so that the screens print one amount for the same positions and deals.

#include <QTest>

#include <nlohmann/json.hpp>

#include <limits>

#include "state/figures.h"

using namespace ov;

namespace {

// All three amounts are in EUR, the currency the tests then expect back from the result.
Position position(qint64 profit, qint64 swap, qint64 commission) {
    Position p;
    p.id = QStringLiteral("1");
    p.profit = Money(profit, QStringLiteral("EUR"));
    p.swap = Money(swap, QStringLiteral("EUR"));
    p.commission = Money(commission, QStringLiteral("EUR"));
    return p;
}

}  // namespace

class TestFigures : public QObject {
    Q_OBJECT

private slots:
    void costs_data() {
        // A cost comes out as zero or negative whichever sign it was sent with: 1707 and -1707
        // both give -1707.
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("cost");
        QTest::newRow("sent as a positive charge") << qint64(1707) << qint64(-1707);
        QTest::newRow("sent as a deduction") << qint64(-1707) << qint64(-1707);
        QTest::newRow("nothing charged") << qint64(0) << qint64(0);
        QTest::newRow("the largest amount")
            << std::numeric_limits<qint64>::max() << -std::numeric_limits<qint64>::max();
        // The smallest 64-bit value has no positive counterpart, so it must pass through
        // unchanged; taking its absolute value first would overflow.
        QTest::newRow("the smallest amount")
            << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::min();
    }
    void costs() {
        QFETCH(qint64, sent);
        QTEST(costMinor(sent), "cost");
        const Money cost = asCost(Money(sent, QStringLiteral("JPY")));
        QTEST(cost.minor(), "cost");
        QCOMPARE(cost.currency(), QStringLiteral("JPY"));
    }

    void positionResults_data() {
        QTest::addColumn<qint64>("profit");
        QTest::addColumn<qint64>("swap");
        QTest::addColumn<qint64>("commission");
        QTest::addColumn<qint64>("result");
        QTest::newRow("profit alone") << qint64(1250) << qint64(0) << qint64(0) << qint64(1250);
        // -9007 + 0 - 1271 = -10278. The next row sends the commission as -1271 and must reach the
        // same result, so the commission goes through the cost rule before it is added.
        QTest::newRow("commission charged as a positive amount")
            << qint64(-9007) << qint64(0) << qint64(1271) << qint64(-10278);
        QTest::newRow("commission sent as a deduction")
            << qint64(-9007) << qint64(0) << qint64(-1271) << qint64(-10278);
        // Unlike the commission, the swap keeps the sign it came with: 500 - 120 - 70 = 310 when
        // paid, and 500 + 120 - 70 = 550 when earned.
        QTest::newRow("a swap paid") << qint64(500) << qint64(-120) << qint64(70) << qint64(310);
        QTest::newRow("a swap earned") << qint64(500) << qint64(120) << qint64(70) << qint64(550);
    }
    void positionResults() {
        QFETCH(qint64, profit);
        QFETCH(qint64, swap);
        QFETCH(qint64, commission);
        const Position p = position(profit, swap, commission);
        QTEST(positionResult(p).minor(), "result");
        QCOMPARE(positionResult(p).currency(), QStringLiteral("EUR"));
        // Two such positions float twice the result.
        const Money floating = floatingResult({p, p}, QStringLiteral("EUR"));
        // QTEST looks up the result column by itself, but the doubled amount has to be computed,
        // so the column is fetched here too.
        QFETCH(qint64, result);
        QCOMPARE(floating, Money(2 * result, QStringLiteral("EUR")));
    }

    void tradesResults_data() {
        QTest::addColumn<qint64>("grossProfit");
        QTest::addColumn<qint64>("grossLoss");
        QTest::addColumn<qint64>("result");
        QTest::newRow("a winning day") << qint64(3665) << qint64(0) << qint64(3665);
        // The gross loss arrives as a positive amount and is subtracted: 6165 - 1200 = 4965.
        QTest::newRow("wins and losses") << qint64(6165) << qint64(1200) << qint64(4965);
        QTest::newRow("losses larger") << qint64(50000) << qint64(80000) << qint64(-30000);
        QTest::newRow("no trades") << qint64(0) << qint64(0) << qint64(0);
    }
    void tradesResults() {
        QFETCH(qint64, grossProfit);
        QFETCH(qint64, grossLoss);
        const Json summary = {{"gross_profit", grossProfit}, {"gross_loss", grossLoss}};
        // The first argument is empty, so the result can come from nothing but the two gross
        // figures in the summary.
        const HistoryPage page({}, Json{{"summary", summary}}, QStringLiteral("EUR"));
        QTEST(tradesResult(page).minor(), "result");
        QCOMPARE(tradesResult(page).currency(), QStringLiteral("EUR"));
    }

    void noPositionsFloatNothing() {
        // With no position to take a currency from, the zero is in the currency passed in.
        QCOMPARE(floatingResult({}, QStringLiteral("USD")), Money(0, QStringLiteral("USD")));
    }
};

QTEST_MAIN(TestFigures)
#include "tst_figures.moc"
