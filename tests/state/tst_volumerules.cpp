// The volume conditions order entry reads from a quote: a volume below the smallest or above the
// largest lot is refused with a text naming the limit, one off the step only where it is sent as
// it is, and the ticket's stepper stays on the instrument's steps and within its limits.

#include <QTest>

#include <optional>

#include "data/quote.h"
#include "state/volumerules.h"

using namespace ov;

// Runs volumes through the limit check, the full refusal check and the ticket's stepper, each
// against a quote built with the row's own smallest lot, largest lot and step. The refusal table
// holds two expected texts per row, because a volume can lie within the limits and still be off
// the step. The stepper table counts in whole hundredths of a lot, while the quote's conditions
// are in lots.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// An empty optional leaves that condition unset on the quote. The symbol matters because the
// refusal texts name it.
Quote instrument(const QString& symbol, std::optional<double> min, std::optional<double> max,
                 std::optional<double> step) {
    Quote q;
    q.id = 1;
    q.symbol = symbol;
    q.bid = 1.08500;
    q.ask = 1.08512;
    q.digits = 5;
    q.minLot = min;
    q.maxLot = max;
    q.lotStep = step;
    return q;
}

}  // namespace

class TestVolumeRules : public QObject {
    Q_OBJECT

private slots:
    void refusals_data() {
        QTest::addColumn<std::optional<double>>("min");
        QTest::addColumn<std::optional<double>>("max");
        QTest::addColumn<std::optional<double>>("step");
        QTest::addColumn<double>("lots");
        QTest::addColumn<QString>("outside");  // empty: within the limits
        QTest::addColumn<QString>("refused");  // empty: tradable as it is
        const std::optional<double> none;
        const QString largest = QStringLiteral("The largest volume for GBPUSD is 50.00 lots.");
        QTest::newRow("far above the largest")
            << std::optional(0.01) << std::optional(50.0) << std::optional(0.01) << 5999999.0
            << largest << largest;
        // 50.01 is a whole number of steps, so only the limit can refuse it; the next row shows
        // that the limit itself is allowed.
        QTest::newRow("one step above the largest")
            << std::optional(0.01) << std::optional(50.0) << std::optional(0.01) << 50.01 << largest
            << largest;
        QTest::newRow("the largest itself")
            << std::optional(0.01) << std::optional(50.0) << std::optional(0.01) << 50.0
            << QString() << QString();
        const QString smallest = QStringLiteral("The smallest volume for GBPUSD is 0.10 lots.");
        QTest::newRow("below the smallest") << std::optional(0.1) << std::optional(50.0)
                                            << std::optional(0.01) << 0.09 << smallest << smallest;
        QTest::newRow("the smallest itself")
            << std::optional(0.1) << std::optional(50.0) << std::optional(0.01) << 0.1 << QString()
            << QString();
        // 0.12 / 0.05 = 2.4, not a whole number of steps. The volume is within the limits, so only
        // the full refusal check objects.
        QTest::newRow("off a step of 0.05")
            << std::optional(0.05) << std::optional(50.0) << std::optional(0.05) << 0.12
            << QString() << QStringLiteral("GBPUSD trades in steps of 0.05 lots.");
        // In doubles 0.07 / 0.01 comes out slightly above 7, so an exact test for whole steps
        // would wrongly refuse this volume.
        QTest::newRow("whole steps despite the binary noise")
            << std::optional(0.01) << std::optional(50.0) << std::optional(0.01) << 0.07
            << QString() << QString();
        // Without conditions the limits fall back to 0.01 and 100 lots, so 100.01 is just too
        // much.
        QTest::newRow("no conditions: 0.01 to 100")
            << none << none << none << 100.01
            << QStringLiteral("The largest volume for GBPUSD is 100.00 lots.")
            << QStringLiteral("The largest volume for GBPUSD is 100.00 lots.");
        // Zero or negative conditions count as not given. A largest lot of 0 therefore does not
        // block everything, and 0.005 is refused against the fallback of 0.01.
        QTest::newRow("conditions at zero are absent")
            << std::optional(0.0) << std::optional(0.0) << std::optional(-1.0) << 0.005
            << QStringLiteral("The smallest volume for GBPUSD is 0.01 lots.")
            << QStringLiteral("The smallest volume for GBPUSD is 0.01 lots.");
        // 0.5 is both below the smallest lot and off the step of 1; the text about the limit comes
        // first.
        QTest::newRow("whole lots")
            << std::optional(1.0) << std::optional(5000.0) << std::optional(1.0) << 0.5
            << QStringLiteral("The smallest volume for GBPUSD is 1.00 lots.")
            << QStringLiteral("The smallest volume for GBPUSD is 1.00 lots.");
    }
    void refusals() {
        QFETCH(std::optional<double>, min);
        QFETCH(std::optional<double>, max);
        QFETCH(std::optional<double>, step);
        QFETCH(double, lots);
        QFETCH(QString, outside);
        QFETCH(QString, refused);
        const Quote q = instrument(QStringLiteral("GBPUSD"), min, max, step);
        QCOMPARE(volumeOutsideLimits(lots, q).value_or(QString()), outside);
        QCOMPARE(volumeRefusal(lots, q).value_or(QString()), refused);
    }

    void ticketStepper_data() {
        QTest::addColumn<std::optional<double>>("min");
        QTest::addColumn<std::optional<double>>("max");
        QTest::addColumn<std::optional<double>>("step");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("to");
        const std::optional<double> cent = 0.01;
        QTest::newRow("hundredths below a lot")
            << cent << std::optional(50.0) << cent << 99 << 1 << 100;
        QTest::newRow("tenths from a lot")
            << cent << std::optional(50.0) << cent << 100 << 1 << 110;
        // From one lot on a step is 10 hundredths, so 4995 would become 5005; it is held at 5000,
        // the 50 lots allowed.
        QTest::newRow("held at the largest")
            << cent << std::optional(50.0) << cent << 4995 << 1 << 5000;
        QTest::newRow("held at the smallest")
            << std::optional(0.1) << std::optional(50.0) << cent << 10 << -1 << 10;
        // The instrument's step of 0.1 is 10 hundredths, coarser than the usual 1 below a lot, so
        // 10 goes to 20 and not to 11.
        QTest::newRow("a step of 0.1 moves by 0.1")
            << std::optional(0.1) << std::optional(100.0) << std::optional(0.1) << 10 << 1 << 20;
        // The start of 0.10 lots is already below the smallest lot of 1.00. Even a step down has
        // to bring it up to 100, a volume that can be traded.
        QTest::newRow("whole lots from 0.10 down")
            << std::optional(1.0) << std::optional(5000.0) << std::optional(1.0) << 10 << -1 << 100;
        QTest::newRow("whole lots up")
            << std::optional(1.0) << std::optional(5000.0) << std::optional(1.0) << 100 << 1 << 200;
    }
    void ticketStepper() {
        QFETCH(std::optional<double>, min);
        QFETCH(std::optional<double>, max);
        QFETCH(std::optional<double>, step);
        QFETCH(int, from);
        QFETCH(int, direction);
        QFETCH(int, to);
        const Quote q = instrument(QStringLiteral("GBPUSD"), min, max, step);
        QCOMPARE(ticketStepOn(from, direction, q), to);
    }
};

QTEST_MAIN(TestVolumeRules)
#include "tst_volumerules.moc"
