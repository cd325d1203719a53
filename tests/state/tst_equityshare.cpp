// The share of equity a result is: the positions list's text and the figure the account strips
// and the desktop table write.

#include <QTest>

#include "state/equityshare.h"

using namespace ov;

class TestEquityShare : public QObject {
    Q_OBJECT

private slots:
    void shareTexts_data() {
        QTest::addColumn<qint64>("profit");
        QTest::addColumn<qint64>("equity");
        QTest::addColumn<QString>("text");
        // Both amounts are in minor units: 12000 of 1000000 is 1.2%. The loss leaves no minus in
        // the text.
        QTest::newRow("1.20%") << qint64(-12000) << qint64(1000000) << "1.20% of equity";
        QTest::newRow("an exact half rounds away from zero")
            << qint64(-1) << qint64(800) << "0.13% of equity";
        // 1005 of 100000 is 1.005%. As a double that lies just below 1.005 and would print as
        // 1.00, so the rounding has to work on the decimal value.
        QTest::newRow("1.005 in decimals rounds up, not its binary value")
            << qint64(-1005) << qint64(100000) << "1.01% of equity";
        QTest::newRow("0.089 to two decimals") << qint64(5) << qint64(5600) << "0.09% of equity";
        QTest::newRow("a negative equity keeps its sign")
            << qint64(-12000) << qint64(-1000000) << "-1.20% of equity";
    }
    void shareTexts() {
        QFETCH(qint64, profit);
        QFETCH(qint64, equity);
        QTEST(*equityShareText(Money(profit, QStringLiteral("USD")), equity), "text");
    }

    // Zero and unknown equity both give no result, which avoids a division by zero. The rows above
    // have an equity, so shareTexts can dereference its result.
    void noEquity() {
        QVERIFY(!equityShare(-12000, qint64(0)));
        QVERIFY(!equityShare(-12000, std::nullopt));
        QVERIFY(!equityShareText(Money(-12000, QStringLiteral("USD")), std::nullopt));
        QVERIFY(!equityShareText(Money(-12000, QStringLiteral("USD")), qint64(0)));
    }
};

QTEST_MAIN(TestEquityShare)
#include "tst_equityshare.moc"
