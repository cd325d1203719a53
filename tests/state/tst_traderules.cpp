// The order-entry rules: the protection rule, the ticket's stepper and pending-price rules, the
// dock's stepper, its volume meaning and default protection.

#include <QTest>

#include <cmath>

#include "core/formats.h"
#include "data/chartview.h"
#include "state/dockrules.h"
#include "state/traderules.h"

using namespace ov;

// Checks the order-entry functions against tables of inputs and exact expected results: refusal
// texts, prices and volumes. Qt Test first runs a slot ending in _data to fill a table, then runs
// the slot of the same name once per row, and QFETCH reads that row's cells by column name and
// type, so both must agree. The quote-based tests start from the one quote built by fx(), and
// their expected prices and messages are worked out from its bid, ask and digits. The optional
// types are registered here because table cells are stored by metatype.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// With five digits a point is 0.00001, so the spread is 12 points. The expected texts and prices
// further down are literals based on this bid and ask; changing either means recalculating those
// rows.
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

class TestTradeRules : public QObject {
    Q_OBJECT

private slots:
    // An empty level means that side is not set, and an empty expected value means the order is
    // accepted. A buy needs its stop below the reference and its target above it; a sell needs the
    // reverse.
    void protection_data() {
        QTest::addColumn<bool>("buy");
        QTest::addColumn<std::optional<double>>("sl");
        QTest::addColumn<std::optional<double>>("tp");
        QTest::addColumn<int>("digits");
        QTest::addColumn<double>("ref");
        QTest::addColumn<std::optional<QString>>("expected");
        using D = std::optional<double>;
        using T = std::optional<QString>;
        QTest::newRow("buy, sl above")
            << true << D(1.105) << D() << 5 << 1.1045 << T("Stop loss must be below 1.10450.");
        // Both levels break the rule here, and the stop equals the reference. The text must speak
        // of the stop, which fixes the order of the checks and shows that equality is refused.
        QTest::newRow("buy, sl at ref, tp wrong too")
            << true << D(1.1) << D(1.0) << 5 << 1.1 << T("Stop loss must be below 1.10000.");
        QTest::newRow("sell, tp at ref")
            << false << D() << D(1.235) << 3 << 1.235 << T("Take profit must be below 1.235.");
        // With zero digits the reference is printed as 150, without a decimal point.
        QTest::newRow("sell, sl below")
            << false << D(149) << D() << 0 << 150.0 << T("Stop loss must be above 150.");
        QTest::newRow("buy, tp below")
            << true << D() << D(1.0) << 2 << 1.5 << T("Take profit must be above 1.50.");
        QTest::newRow("neither") << true << D() << D() << 5 << 1.0 << T();
        QTest::newRow("neither, sell") << false << D() << D() << 5 << 1.0 << T();
        QTest::newRow("buy, both right") << true << D(0.9) << D(1.1) << 5 << 1.0 << T();
        QTest::newRow("sell, both right") << false << D(1.1) << D(0.9) << 5 << 1.0 << T();
    }
    void protection() {
        QFETCH(bool, buy);
        QFETCH(std::optional<double>, sl);
        QFETCH(std::optional<double>, tp);
        QFETCH(int, digits);
        QFETCH(double, ref);
        QFETCH(std::optional<QString>, expected);
        // Compares the optionals themselves, so an accepted order must give no value at all; an
        // empty text would fail.
        QCOMPARE(protectRule(buy ? Side::buy : Side::sell, sl, tp, digits, ref), expected);
    }

    // Volumes are whole hundredths of a lot, so 99 is 0.99 lots. Below one lot a step is 1, and
    // from one lot on it is 10.
    void ticketStep_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("to");
        QTest::newRow("0.99 up") << 99 << 1 << 100;
        QTest::newRow("1.00 up") << 100 << 1 << 110;
        // The starting volume picks the step, so 100 goes down by 10 to 90, although 99 goes up by
        // 1 to 100. Up and down are not inverses at this boundary.
        QTest::newRow("1.00 down") << 100 << -1 << 90;
        QTest::newRow("floor") << 1 << -1 << 1;
        // The ceiling is 100000 hundredths, or 1000 lots; a step up from there leaves the volume
        // as it is.
        QTest::newRow("ceiling") << 100000 << 1 << 100000;
    }
    void ticketStep() {
        QFETCH(int, from);
        QFETCH(int, direction);
        QFETCH(int, to);
        // The ov:: prefix is needed: inside the class the unqualified name finds this slot and
        // hides the free function.
        QCOMPARE(ov::ticketStep(from, direction), to);
    }

    // The kind travels as an int and is cast back in the test, so the enum needs no metatype. Buy
    // kinds are measured against the ask and sell kinds against the bid.
    void pendingRule_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("message");
        // A price equal to the ask is already refused: the limit has to be strictly below it.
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
        // A market order has no pending price to check, so even 0.0 passes.
        QTest::newRow("market") << int(OrderKind::market) << 0.0 << QString();
    }
    void pendingRule() {
        QFETCH(int, kind);
        QFETCH(double, price);
        QFETCH(QString, message);
        // No refusal is turned into an empty string, which lets the table use a plain QString
        // column.
        QCOMPARE(ov::pendingRule(OrderKind(kind), fx(), price).value_or(QString()), message);
    }

    // The price a pending kind opens with is one point inside its rule, never the price the rule
    // refuses.
    void pendingStartPrice_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("price");
        // One point below the ask: 1.08512 - 0.00001 = 1.08511. The other rows move one point from
        // the ask or bid in the same way.
        QTest::newRow("buy limit below the ask") << int(OrderKind::buyLimit) << "1.08511";
        QTest::newRow("buy stop above the ask") << int(OrderKind::buyStop) << "1.08513";
        QTest::newRow("sell limit above the bid") << int(OrderKind::sellLimit) << "1.08501";
        QTest::newRow("sell stop below the bid") << int(OrderKind::sellStop) << "1.08499";
    }
    void pendingStartPrice() {
        QFETCH(int, kind);
        QFETCH(QString, price);
        const double start = ov::pendingStartPrice(OrderKind(kind), fx());
        QCOMPARE(fmtPrice(start, 5), price);
        // Feeds the unrounded start price back into the rule, so the two functions cannot drift
        // apart: a kind must never open on a price that is refused at once.
        QCOMPARE(ov::pendingRule(OrderKind(kind), fx(), start).value_or(QString()), QString());
    }

    void ticketNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("value");
        // A comma counts as the decimal separator and outer spaces are ignored, so this reads as
        // 1.085.
        QTest::newRow("comma and spaces") << " 1,0850 " << std::optional<double>(1.085);
        QTest::newRow("comma") << "1,0950" << std::optional<double>(1.095);
        QTest::newRow("spaces") << "  1.2 " << std::optional<double>(1.2);
        // Blank, null and non-numeric text must all give no value rather than 0, which could be
        // mistaken for a price.
        QTest::newRow("blank") << "   " << std::optional<double>();
        QTest::newRow("null") << QString() << std::optional<double>();
        QTest::newRow("letters") << "abc" << std::optional<double>();
    }
    void ticketNumber() {
        QFETCH(QString, text);
        // QTEST fetches the named column as the type of the actual value, so the column has to
        // stay std::optional<double> like the function's result.
        QTEST(ov::ticketNumber(text), "value");
    }

    // Volumes are lots as doubles here, and QCOMPARE allows for tiny binary differences. The step
    // is 0.01 below 0.10 and 0.10 from there up; going down from 0.10 lands on 0.01, not on 0.09.
    void dockStep() {
        const Quote q = fx();
        QCOMPARE(ov::dockStep(0.08, 1, q), 0.09);
        QCOMPARE(ov::dockStep(0.09, 1, q), 0.10);
        QCOMPARE(ov::dockStep(0.10, 1, q), 0.20);
        QCOMPARE(ov::dockStep(0.20, -1, q), 0.10);
        QCOMPARE(ov::dockStep(0.10, -1, q), 0.01);
    }

    // The word follows the lots, while the amount is lots times contract size: 0.1 × 100000 =
    // 10000, shown as 10k. With a contract of 100, 0.01 lots is still micro but only 1 EUR.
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
        // A contract of 0 in the table stands for a quote without a contract size; the size set by
        // fx() must be removed, and the text then keeps only the word.
        if (contract > 0)
            q.contractSize = contract;
        else
            q.contractSize.reset();
        QCOMPARE(dockLotMeaning(lots, q), text);
    }

    // Distances in points from the price the side trades at: the ask for a buy, the bid for a
    // sell; 0 means none. Offsets are in points of the expected levels from that price.
    void protectFor_data() {
        QTest::addColumn<bool>("buy");
        QTest::addColumn<double>("slPoints");
        QTest::addColumn<double>("tpPoints");
        QTest::addColumn<double>("slOffset");  // NaN: no stop loss
        QTest::addColumn<double>("tpOffset");  // NaN: no take profit
        // NaN marks an absent level in a plain double column. It never compares equal, even to
        // itself, so the test has to use std::isnan.
        const double none = std::nan("");
        QTest::newRow("neither") << true << 0.0 << 0.0 << none << none;
        QTest::newRow("buy stop only") << true << 200.0 << 0.0 << -200.0 << none;
        QTest::newRow("buy both") << true << 150.0 << 300.0 << -150.0 << 300.0;
        QTest::newRow("sell stop only") << false << 200.0 << 0.0 << 200.0 << none;
        QTest::newRow("sell both") << false << 150.0 << 300.0 << 150.0 << -300.0;
        QTest::newRow("sell target only") << false << 0.0 << 50.0 << none << -50.0;
        QTest::newRow("negative counts as none") << true << -5.0 << 0.0 << none << none;
    }
    void protectFor() {
        QFETCH(bool, buy);
        QFETCH(double, slPoints);
        QFETCH(double, tpPoints);
        QFETCH(double, slOffset);
        QFETCH(double, tpOffset);
        const Quote q = fx();
        ChartView v;
        v.slPoints = slPoints;
        v.tpPoints = tpPoints;
        const auto [sl, tp] = dockProtectFor(buy ? Side::buy : Side::sell, q, v);
        const double from = buy ? q.ask : q.bid;
        const double point = 0.00001;
        // Presence is compared first; otherwise the conditional checks below would silently skip a
        // missing level.
        QCOMPARE(sl.has_value(), !std::isnan(slOffset));
        QCOMPARE(tp.has_value(), !std::isnan(tpOffset));
        // The tolerance is far smaller than a point and only absorbs rounding in the sum. A buy
        // with 200 points expects 1.08512 - 0.00200 = 1.08312.
        if (sl) QVERIFY(std::abs(*sl - (from + slOffset * point)) < 1e-12);
        if (tp) QVERIFY(std::abs(*tp - (from + tpOffset * point)) < 1e-12);
    }

    // The levels are prices at the quote's digits, exactly, without the noise of the sum.
    void protectForIsAPrice_data() {
        QTest::addColumn<bool>("buy");
        QTest::addColumn<double>("points");
        QTest::addColumn<QString>("sl");
        QTest::addColumn<QString>("tp");
        // The target is 1.08512 + 0.00150 = 1.08662; the row name shows the noisy value a bare sum
        // can give.
        QTest::newRow("buy 150: 1.0866200000000001 as the target") << true << 150.0 << "1.08362"
                                                                   << "1.08662";
        QTest::newRow("buy 300: 1.0821200000000002 as the stop") << true << 300.0 << "1.08212"
                                                                 << "1.08812";
        QTest::newRow("sell 300: 1.0879999999999999 as the stop") << false << 300.0 << "1.088"
                                                                  << "1.082";
        QTest::newRow("buy 50: 1.0846200000000001 as the stop") << true << 50.0 << "1.08462"
                                                                << "1.08562";
    }
    void protectForIsAPrice() {
        QFETCH(bool, buy);
        QFETCH(double, points);
        ChartView v;
        v.slPoints = points;
        v.tpPoints = points;
        const auto [sl, tp] = dockProtectFor(buy ? Side::buy : Side::sell, fx(), v);
        // Must come before the dereferences: a failed QVERIFY leaves the function.
        QVERIFY(sl && tp);
        // Compared as text, since the tolerance used in protectFor would let a value such as
        // 1.0866200000000001 through.
        QTEST(plainNumber(*sl), "sl");
        QTEST(plainNumber(*tp), "tp");
    }

    // A distance beyond the price gives a level at or below zero: refused, never sent.
    void levelsAboveZero_data() {
        QTest::addColumn<bool>("buy");
        QTest::addColumn<double>("slPoints");
        QTest::addColumn<double>("tpPoints");
        QTest::addColumn<QString>("message");
        const QString stop =
            QStringLiteral("Stop loss must be above 0. Choose a smaller distance in points.");
        const QString target =
            QStringLiteral("Take profit must be above 0. Choose a smaller distance in points.");
        QTest::newRow("buy stop below zero") << true << 200000.0 << 0.0 << stop;
        // 108512 points are 1.08512, the whole ask, so the stop is exactly 0 and refused. One
        // point less, in the next row, leaves 0.00001 and passes.
        QTest::newRow("buy stop exactly at zero") << true << 108512.0 << 0.0 << stop;
        QTest::newRow("buy stop just above zero") << true << 108511.0 << 0.0 << QString();
        QTest::newRow("buy target far above is fine") << true << 0.0 << 9999999.0 << QString();
        QTest::newRow("sell target at zero") << false << 0.0 << 108500.0 << target;
        QTest::newRow("sell stop far above is fine") << false << 9999999.0 << 0.0 << QString();
        QTest::newRow("stop told before target") << true << 200000.0 << 50.0 << stop;
        // For a sell the stop lies above the bid, at 3.085, and the target below it, at -0.915, so
        // only the target is refused.
        QTest::newRow("sell: only the target is wrong") << false << 200000.0 << 200000.0 << target;
        QTest::newRow("no levels") << true << 0.0 << 0.0 << QString();
    }
    void levelsAboveZero() {
        QFETCH(bool, buy);
        QFETCH(double, slPoints);
        QFETCH(double, tpPoints);
        ChartView v;
        v.slPoints = slPoints;
        v.tpPoints = tpPoints;
        const auto [sl, tp] = dockProtectFor(buy ? Side::buy : Side::sell, fx(), v);
        QTEST(dockLevelsAboveZero(sl, tp).value_or(QString()), "message");
    }
};

// The Q_OBJECT class is defined in this source file, so its generated moc code has to be included
// after it.
QTEST_MAIN(TestTradeRules)
#include "tst_traderules.moc"
