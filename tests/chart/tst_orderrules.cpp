// The order-entry rules: the ticket's stepper and pending-price rules, the dock's stepper, its
// volume meaning and default protection.

#include <QTest>

#include "data/chartview.h"
#include "ui/chart/ticketpanel.h"
#include "ui/chart/tradedock.h"

using namespace ov;

namespace {

// Bid and ask differ so that the expected messages show which one a rule compared: the buy kinds
// quote 1.08512, the sell kinds 1.08500.
Quote fx() {
    Quote q;
    q.id = 1;
    q.symbol = QStringLiteral("EURUSD");
    q.bid = 1.08500;
    q.ask = 1.08512;
    q.digits = 5;
    q.contractSize = 100000;
    return q;
}

}  // namespace

class OrderRules : public QObject {
    Q_OBJECT

private slots:
    // Volumes are whole hundredths of a lot: 99 is 0.99 lots. 99 goes up by 1, 100 by 10 either
    // way, to 110 or 90. A step past either end, 1 or 100000, leaves the value where it is.
    void ticketStep_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("to");
        QTest::newRow("0.99 up") << 99 << 1 << 100;
        QTest::newRow("1.00 up") << 100 << 1 << 110;
        QTest::newRow("1.00 down") << 100 << -1 << 90;
        QTest::newRow("floor") << 1 << -1 << 1;
        QTest::newRow("ceiling") << 100000 << 1 << 100000;
    }
    void ticketStep() {
        QFETCH(int, from);
        QFETCH(int, direction);
        QFETCH(int, to);
        // The ov:: is needed: inside the class, the slot of the same name hides the free function.
        QCOMPARE(ov::ticketStep(from, direction), to);
    }

    // An empty message means no objection. A price equal to the quote is refused, as the two "at"
    // rows show.
    void pendingRule_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("message");
        QTest::newRow("buy limit at ask")
            << int(OrderKind::buyLimit) << 1.08512
            << QStringLiteral("A Buy Limit must be below the ask (1.08512).");
        QTest::newRow("buy limit below") << int(OrderKind::buyLimit) << 1.08400 << QString();
        QTest::newRow("sell stop at bid")
            << int(OrderKind::sellStop) << 1.08500
            << QStringLiteral("A Sell Stop must be below the bid (1.08500).");
        QTest::newRow("sell limit below")
            << int(OrderKind::sellLimit) << 1.08400
            << QStringLiteral("A Sell Limit must be above the bid (1.08500).");
        QTest::newRow("buy stop below")
            << int(OrderKind::buyStop) << 1.08400
            << QStringLiteral("A Buy Stop must be above the ask (1.08512).");
        QTest::newRow("market") << int(OrderKind::market) << 0.0 << QString();
    }
    void pendingRule() {
        QFETCH(int, kind);
        QFETCH(double, price);
        QFETCH(QString, message);
        QCOMPARE(ov::pendingRule(OrderKind(kind), fx(), price).value_or(QString()), message);
    }

    // A comma counts as the decimal separator and outer blanks are dropped. Text without a number
    // gives nothing rather than zero.
    void ticketNumber() {
        QCOMPARE(ov::ticketNumber(QStringLiteral(" 1,0850 ")).value_or(0), 1.085);
        QVERIFY(!ov::ticketNumber(QStringLiteral("abc")));
        QVERIFY(!ov::ticketNumber(QString()));
    }

    // The step changes at 0.10: 0.09 goes up by 0.01, 0.10 by 0.10. Down is no mirror image: 0.10
    // less 0.10 would leave no volume, so the result is 0.01, not 0.09.
    void dockStep() {
        const Quote q = fx();
        QCOMPARE(ov::dockStep(0.08, 1, q), 0.09);
        QCOMPARE(ov::dockStep(0.09, 1, q), 0.10);
        QCOMPARE(ov::dockStep(0.10, 1, q), 0.20);
        QCOMPARE(ov::dockStep(0.20, -1, q), 0.10);
        QCOMPARE(ov::dockStep(0.10, -1, q), 0.01);
    }

    // The amount is lots times contract size: 0.015 x 100000 = 1500 reads 1.5k, while 0.01 x 100 =
    // 1 is written out.
    void lotMeaning_data() {
        QTest::addColumn<double>("lots");
        QTest::addColumn<double>("contract");
        QTest::addColumn<QString>("text");
        QTest::newRow("mini 10k") << 0.1 << 100000.0 << QStringLiteral("mini · 10k EUR");
        QTest::newRow("standard 150k") << 1.5 << 100000.0 << QStringLiteral("standard · 150k EUR");
        QTest::newRow("micro 1.5k") << 0.015 << 100000.0 << QStringLiteral("micro · 1.5k EUR");
        QTest::newRow("small units") << 0.01 << 100.0 << QStringLiteral("micro · 1 EUR");
        QTest::newRow("no contract") << 0.1 << 0.0 << QStringLiteral("mini");
    }
    void lotMeaning() {
        QFETCH(double, lots);
        QFETCH(double, contract);
        QFETCH(QString, text);
        Quote q = fx();
        // A contract of 0 in the table stands for a quote without a contract size; the text then
        // names the size class alone.
        if (contract > 0)
            q.contractSize = contract;
        else
            q.contractSize.reset();
        QCOMPARE(dockLotMeaning(lots, q), text);
    }

    void protectFor() {
        const Quote q = fx();
        ChartView v;
        QCOMPARE(dockProtectFor(Side::buy, q, v).first, std::optional<double>());
        // At 5 digits 200 points are 0.002, taken from the side's own opening price: a buy's stop
        // is 1.08512 - 0.002 = 1.08312, a sell's 1.08500 + 0.002 = 1.08700.
        v.slPoints = 200;
        const auto buy = dockProtectFor(Side::buy, q, v);
        QVERIFY(std::abs(*buy.first - (q.ask - 0.002)) < 1e-12);
        QVERIFY(!buy.second);
        const auto sell = dockProtectFor(Side::sell, q, v);
        QVERIFY(std::abs(*sell.first - (q.bid + 0.002)) < 1e-12);
    }
};

QTEST_MAIN(OrderRules)
#include "tst_orderrules.moc"
