/*
 * Table-driven checks pin down how money, prices, lots, percentages, times and durations become
 * text, and how typed amounts become integer minor units. Qt Test calls initTestCase first to fix
 * the time zone, then runs each private slot; a slot with a matching _data method runs once per
 * row, pulling that row's columns with QFETCH. Expected texts are literal, so rounding, signs,
 * padding and separators are compared character by character. Two minus signs are in play: money,
 * grouped integers and percentages use kMinus, while fixed-decimal numbers, lots, prices and
 * durations use the ASCII hyphen.
 */
#include <QSet>
#include <QTest>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "core/formats.h"
#include "core/money.h"

using namespace ov;
using namespace std::chrono_literals;

namespace {

// U+2212, the typographic minus, built from its code point so the source stays ASCII. It looks
// much like a hyphen in a failure message, so compare the code points when two texts seem
// identical.
const QString kMinus = QString(QChar(0x2212));

}  // namespace

// Qt Test finds the tests by reflection over the private slots, so a helper placed in that section
// would be run as a test. Several slots share their name with the function they test; inside the
// class the slot hides that function, which is why the calls spell out ov::.
class TestMoney : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots, including the _data methods that build local times. Tokyo
    // is nine hours ahead of UTC and has no daylight saving, so local results don't depend on the
    // machine. tzset makes the C library reread TZ after the change.
    void initTestCase() {
        qputenv("TZ", "Asia/Tokyo");
        tzset();
    }

    // The currency decides where the point goes: 1234567 is 1,234.567 in KWD, while 1500000 JPY
    // has no point at all. Small amounts are padded with zeros, so 5 in EUR gives 0.05. The signed
    // flag only adds a plus to positive amounts; zero stays bare and a minus appears either way.
    // Numbers are wrapped in qint64 because Qt Test requires each value to match its column's type
    // exactly.
    void format_data() {
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("signedText");
        QTest::addColumn<QString>("text");
        QTest::newRow("grouped") << qint64(123456) << "USD" << false << "1,234.56";
        QTest::newRow("negative") << qint64(-123456) << "USD" << false << kMinus + "1,234.56";
        QTest::newRow("signed positive") << qint64(123456) << "USD" << true << "+1,234.56";
        QTest::newRow("signed zero") << qint64(0) << "USD" << true << "0.00";
        QTest::newRow("signed negative") << qint64(-123456) << "USD" << true << kMinus + "1,234.56";
        QTest::newRow("cents padded") << qint64(5) << "EUR" << false << "0.05";
        QTest::newRow("negative cents") << qint64(-5) << "EUR" << true << kMinus + "0.05";
        QTest::newRow("JPY") << qint64(1500000) << "JPY" << true << "+1,500,000";
        QTest::newRow("KWD") << qint64(1234567) << "KWD" << false << "1,234.567";
        QTest::newRow("BHD padded") << qint64(-7) << "BHD" << false << kMinus + "0.007";
        QTest::newRow("lower-case jpy has cents") << qint64(1500) << "jpy" << false << "15.00";
        // The lowest qint64 has no positive counterpart in 64 bits, so code that simply negates it
        // before printing the digits would overflow. The row guards that edge.
        QTest::newRow("lowest JPY") << std::numeric_limits<qint64>::min() << "JPY" << false
                                    << kMinus + "9,223,372,036,854,775,808";
        QTest::newRow("highest USD")
            << std::numeric_limits<qint64>::max() << "USD" << true << "+92,233,720,368,547,758.07";
    }
    void format() {
        QFETCH(qint64, minor);
        QFETCH(QString, currency);
        QFETCH(bool, signedText);
        QFETCH(QString, text);
        const Money m(minor, currency);
        QCOMPARE(m.format(signedText), text);
        // toString must equal the unsigned form, so it is compared only on rows whose expected
        // text was written for that form.
        if (!signedText) QCOMPARE(m.toString(), text);
        QCOMPARE(m.currency(), currency);
    }

    // Currency codes are matched by exact case. "jpy" and "Kwd" are not recognised as JPY and KWD
    // and fall back to two decimals, as does an empty code.
    void exponent_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<int>("exponent");
        QTest::newRow("USD") << "USD" << 2;
        QTest::newRow("JPY") << "JPY" << 0;
        QTest::newRow("KWD") << "KWD" << 3;
        QTest::newRow("BHD") << "BHD" << 3;
        QTest::newRow("jpy") << "jpy" << 2;
        QTest::newRow("Kwd") << "Kwd" << 2;
        QTest::newRow("empty") << "" << 2;
    }
    void exponent() {
        QFETCH(QString, currency);
        QFETCH(int, exponent);
        QCOMPARE(Money(1, currency).exponent(), exponent);
    }

    // Amount and currency both count towards equality, and the currency is case-sensitive. Equal
    // values must hash equally in both qHash and std::hash, or the Qt and standard containers
    // would keep duplicates.
    void equalityAndHash() {
        const Money a(150, "USD");
        QVERIFY(a == Money(150, "USD"));
        QVERIFY(a != Money(151, "USD"));
        QVERIFY(a != Money(150, "EUR"));
        QVERIFY(a != Money(150, "usd"));
        QCOMPARE(qHash(a), qHash(Money(150, "USD")));
        QCOMPARE(std::hash<Money>{}(a), std::hash<Money>{}(Money(150, "USD")));

        // Four values go in and three remain, because the second repeats a. The negative amount
        // counts as a separate value.
        const QSet<Money> set{a, Money(150, "USD"), Money(150, "EUR"), Money(-150, "USD")};
        QCOMPARE(set.size(), 3);
        const std::unordered_set<Money> stdSet{a, Money(150, "USD"), Money(150, "EUR")};
        QCOMPARE(stdSet.size(), size_t(2));
    }

    void subtraction() {
        const Money d = Money(1000, "USD") - Money(1500, "USD");
        QCOMPARE(d, Money(-500, "USD"));

        // Returns the message of the mismatch exception, or an empty string when nothing is
        // thrown, so a subtraction that wrongly succeeds fails the comparison. Other exception
        // types pass through uncaught.
        const auto mismatch = [](const Money& a, const Money& b) -> QString {
            try {
                (void)(a - b);
            } catch (const std::invalid_argument& e) {
                return QString::fromUtf8(e.what());
            }
            return {};
        };
        QCOMPARE(mismatch(Money(1, "USD"), Money(1, "EUR")), "Currency mismatch: USD vs EUR");
        QCOMPARE(mismatch(Money(1, "USD"), Money(1, "usd")), "Currency mismatch: USD vs usd");

        // Beyond 64 bits is an error, not a wrapped amount.
        QVERIFY_THROWS_EXCEPTION(
            std::overflow_error,
            (void)(Money(std::numeric_limits<qint64>::min(), "USD") - Money(1, "USD")));
    }

    // Commas start at four digits and the sign is not counted as one: -999 has no comma, -1000
    // does. Both ends of the 64-bit range are covered.
    void groupDigits_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("100") << qint64(100) << "100";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1,000";
        QTest::newRow("-1000") << qint64(-1000) << kMinus + "1,000";
        QTest::newRow("-999") << qint64(-999) << kMinus + "999";
        QTest::newRow("1234567") << qint64(1234567) << "1,234,567";
        QTest::newRow("1000000") << qint64(1000000) << "1,000,000";
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << "9,223,372,036,854,775,807";
        QTest::newRow("min") << std::numeric_limits<qint64>::min()
                             << kMinus + "9,223,372,036,854,775,808";
    }
    void groupDigits() {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(ov::groupDigits(n), text);
    }

    // Halves round away from zero, judged on the decimal value as written rather than the binary
    // one. The double nearest 1.005 lies slightly below it, so rounding the stored value would
    // give 1.00; the expected text is 1.01. A carry may lengthen the number, as 99.5 to 100. A
    // nonzero negative keeps its sign even when it rounds to -0.00, but negative zero loses it.
    void fixedText_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("half up") << 0.125 << 2 << "0.13";
        QTest::newRow("negative half away") << -0.125 << 2 << "-0.13";
        QTest::newRow("1.5 whole") << 1.5 << 0 << "2";
        QTest::newRow("2.5 whole, not to even") << 2.5 << 0 << "3";
        QTest::newRow("-2.5 whole") << -2.5 << 0 << "-3";
        QTest::newRow("1.25 one decimal") << 1.25 << 1 << "1.3";
        QTest::newRow("decimal 1.005") << 1.005 << 2 << "1.01";
        QTest::newRow("decimal 1.0049") << 1.0049 << 2 << "1.00";
        QTest::newRow("carry into whole") << 9.995 << 2 << "10.00";
        QTest::newRow("carry adds digit") << 99.5 << 0 << "100";
        QTest::newRow("carry negative") << -0.996 << 2 << "-1.00";
        QTest::newRow("padded") << 0.07 << 5 << "0.07000";
        QTest::newRow("whole padded") << 3.0 << 3 << "3.000";
        QTest::newRow("binary noise") << 0.1 + 0.2 << 2 << "0.30";
        QTest::newRow("product noise") << 0.29 * 100000 << 0 << "29000";
        QTest::newRow("zero") << 0.0 << 2 << "0.00";
        QTest::newRow("negative zero") << -0.0 << 2 << "0.00";
        QTest::newRow("tiny negative keeps sign") << -0.001 << 2 << "-0.00";
        QTest::newRow("tiny half") << 5e-7 << 6 << "0.000001";
        QTest::newRow("tiny") << 1e-7 << 2 << "0.00";
        QTest::newRow("large, no grouping") << 1234567.891 << 2 << "1234567.89";
        // 1e20 exceeds the 64-bit integer range, so the digits can't be produced by way of a
        // qint64.
        QTest::newRow("very large") << 1e20 << 1 << "100000000000000000000.0";
        // A negative count of decimals acts as zero: 12.5 becomes 13, not a multiple of ten.
        QTest::newRow("negative decimals") << 12.5 << -1 << "13";
        QTest::newRow("NaN") << std::nan("") << 2 << "NaN";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << "Infinity";
        QTest::newRow("-infinity") << -std::numeric_limits<double>::infinity() << 2 << "-Infinity";
    }
    void fixedText() {
        QFETCH(double, x);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(ov::fixedText(x, decimals), text);
    }

    // Rounding follows the same decimal rule as fixedText but yields a double, which must be the
    // very one the literal denotes. NaN passes through and is tested with isnan, since NaN never
    // equals itself.
    void roundedTo() {
        // A level computed from points carries binary noise; rounded it is the price itself.
        const double noisy = 1.08872 - 150 * 0.00001;
        QVERIFY(noisy != 1.08722);
        // Exact equality: QCOMPARE would forgive the noise.
        QVERIFY(ov::roundedTo(noisy, 5) == 1.08722);
        // Printing the rounded value shows that no stray digits are left behind it.
        QCOMPARE(ov::plainNumber(ov::roundedTo(1.0885200000000002, 5)), QStringLiteral("1.08852"));
        QVERIFY(ov::roundedTo(1.005, 2) == 1.01);
        QVERIFY(ov::roundedTo(-0.125, 2) == -0.13);
        QVERIFY(ov::roundedTo(149.9995, 3) == 150.0);
        QVERIFY(std::isnan(ov::roundedTo(std::nan(""), 2)));
    }

    // Lots have two decimals fixed, while prices take the count from the caller. Both share the
    // rounding of fixedText: 151.2345 at three decimals is 151.235, and 0.07 * 3, slightly above
    // 0.21 in binary, still prints 0.21.
    void priceAndLots() {
        QCOMPARE(fmtLots(0.125), "0.13");
        QCOMPARE(fmtLots(-0.125), "-0.13");
        QCOMPARE(fmtLots(0.1), "0.10");
        QCOMPARE(fmtLots(1), "1.00");
        QCOMPARE(fmtLots(0.07 * 3), "0.21");
        QCOMPARE(fmtPrice(1.5, 0), "2");
        QCOMPARE(fmtPrice(1.08765, 5), "1.08765");
        QCOMPARE(fmtPrice(151.2345, 3), "151.235");
        QCOMPARE(fmtPrice(-1.5, 1), "-1.5");
        QCOMPARE(fmtPrice(25000.5, 2), "25000.50");
    }

    // The sign comes from the value before rounding, so 0.001 gives +0.00% and -0.001 gives a
    // minus with 0.00%. Only a true zero of either sign, or NaN, is printed without one. The input
    // is already in percent: 100.0 means +100.00%, with no scaling.
    void fmtPct_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");
        QTest::newRow("positive") << 1.234 << "+1.23%";
        QTest::newRow("positive half") << 0.005 << "+0.01%";
        QTest::newRow("negative") << -0.5 << kMinus + "0.50%";
        QTest::newRow("negative half") << -1.125 << kMinus + "1.13%";
        QTest::newRow("tiny negative") << -0.001 << kMinus + "0.00%";
        QTest::newRow("tiny positive") << 0.001 << "+0.00%";
        QTest::newRow("zero") << 0.0 << "0.00%";
        QTest::newRow("negative zero") << -0.0 << "0.00%";
        QTest::newRow("hundred") << 100.0 << "+100.00%";
        QTest::newRow("NaN") << std::nan("") << "NaN%";
    }
    void fmtPct() {
        QFETCH(double, x);
        QFETCH(QString, text);
        QCOMPARE(ov::fmtPct(x), text);
    }

    // Seconds are cut off, not rounded: 23:59:59 stays 23:59 and so can't spill into the next day.
    // Hours are padded to two digits, days of the month are not. Converted to Tokyo, the UTC row
    // would read 05:15 on 1 Jul 2025, so both its texts would expose a shift.
    void clockAndDate_data() {
        QTest::addColumn<QDateTime>("t");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("date");
        QTest::newRow("morning") << QDateTime(QDate(2025, 3, 5), QTime(7, 5), Qt::LocalTime)
                                 << "07:05"
                                 << "5 Mar 2025";
        QTest::newRow("midnight") << QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::LocalTime)
                                  << "00:00"
                                  << "1 Jan 2024";
        QTest::newRow("late") << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::LocalTime)
                              << "23:59"
                              << "31 Dec 2023";
        QTest::newRow("september")
            << QDateTime(QDate(2025, 9, 15), QTime(12, 30), Qt::LocalTime) << "12:30"
            << "15 Sep 2025";
        // Formatted in its own zone: a UTC moment is not moved to Tokyo time.
        QTest::newRow("utc stays utc")
            << QDateTime(QDate(2025, 6, 30), QTime(20, 15), Qt::UTC) << "20:15"
            << "30 Jun 2025";
        // Epoch zero is midnight UTC, hence 09:00 here. This row holds only because initTestCase
        // has already set the zone.
        QTest::newRow("from epoch, local")
            << QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime) << "09:00"
            << "1 Jan 1970";
    }
    void clockAndDate() {
        QFETCH(QDateTime, t);
        QFETCH(QString, clock);
        QFETCH(QString, date);
        QCOMPARE(fmtClock(t), clock);
        QCOMPARE(fmtDate(t), date);
    }

    // At most two units are shown and the rest is dropped, so 2 days, 5 hours and 40 minutes is 2d
    // 5h. Minutes after hours are padded to two digits; hours after days are not. Nothing rounds
    // up: 59 minutes 59 seconds is 59m. Negative durations skip the larger units and are given in
    // whole seconds, truncated towards zero, so -4.9 seconds is -4s.
    void fmtHeld_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // Converts any chrono duration to a plain millisecond count, because the column holds
        // qint64.
        const auto ms = [](auto d) {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
        };
        QTest::newRow("days and hours") << ms(48h + 5h + 40min) << "2d 5h";
        QTest::newRow("exactly a day") << ms(24h) << "1d 0h";
        QTest::newRow("hours and minutes") << ms(3h + 5min) << "3h 05m";
        QTest::newRow("exactly an hour") << ms(60min) << "1h 00m";
        QTest::newRow("just under a day") << ms(23h + 59min + 59s + 999ms) << "23h 59m";
        QTest::newRow("minutes") << ms(42min) << "42m";
        QTest::newRow("just under an hour") << ms(59min + 59s) << "59m";
        QTest::newRow("seconds") << ms(9s) << "9s";
        QTest::newRow("59 seconds") << ms(59s + 999ms) << "59s";
        QTest::newRow("under a second") << ms(999ms) << "0s";
        QTest::newRow("zero") << qint64(0) << "0s";
        QTest::newRow("negative") << ms(-4s) << "-4s";
        QTest::newRow("negative truncates") << ms(-4s - 900ms) << "-4s";
        QTest::newRow("negative days in seconds") << ms(-48h) << "-172800s";
    }
    void fmtHeld() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(ov::fmtHeld(std::chrono::milliseconds(ms)), text);
    }

    // The split counts characters from the end and ignores the point: one for last, two before it
    // for pips, the remainder for lead. Thus 1.05 gives pips 1.0 and last 5. With only two
    // characters, both go to pips and last stays empty.
    void splitPips_data() {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("lead");
        QTest::addColumn<QString>("pips");
        QTest::addColumn<QString>("last");
        QTest::newRow("five digits") << "1.08765"
                                     << "1.08"
                                     << "76"
                                     << "5";
        QTest::newRow("three digits") << "151.234"
                                      << "151."
                                      << "23"
                                      << "4";
        QTest::newRow("point inside pips") << "1.05"
                                           << ""
                                           << "1.0"
                                           << "5";
        QTest::newRow("three characters") << "1.2"
                                          << ""
                                          << "1."
                                          << "2";
        QTest::newRow("two characters") << "12"
                                        << ""
                                        << "12"
                                        << "";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
        QTest::newRow("whole number") << "25000"
                                      << "25"
                                      << "00"
                                      << "0";
        QTest::newRow("negative") << "-1.2345"
                                  << "-1.2"
                                  << "34"
                                  << "5";
    }
    void splitPips() {
        QFETCH(QString, price);
        QFETCH(QString, lead);
        QFETCH(QString, pips);
        QFETCH(QString, last);
        const PipParts parts = ov::splitPips(price);
        QCOMPARE(parts.lead, lead);
        QCOMPARE(parts.pips, pips);
        QCOMPARE(parts.last, last);
        // The three parts joined in order must rebuild the input, so no character is lost or
        // repeated.
        QCOMPARE(parts.lead + parts.pips + parts.last, price);
    }

    // The result is in hundredths whatever the currency. Outer whitespace is trimmed and commas
    // are removed wherever they stand, so 1,0.5 reads as 10.5 and gives 1050. What remains needs a
    // digit before any point and at most two after it; signs, exponents and inner spaces are
    // rejected. Invalid rows carry a zero only because each row must fill its columns.
    void parseMinor_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("hundredths");
        QTest::newRow("one decimal") << "2.5" << true << qint64(250);
        QTest::newRow("commas dropped anywhere") << "1,0.5" << true << qint64(1050);
        QTest::newRow("thousands") << "1,000.00" << true << qint64(100000);
        QTest::newRow("trailing point") << "12." << true << qint64(1200);
        QTest::newRow("two decimals") << "0.07" << true << qint64(7);
        QTest::newRow("spaces around") << "  7  " << true << qint64(700);
        QTest::newRow("tab and newline") << "\t3.1\n" << true << qint64(310);
        QTest::newRow("zero") << "0" << true << qint64(0);
        // The largest qint64 must come back exactly. A double can't hold that many digits, so
        // parsing through floating point would fail here; one hundredth more must be refused
        // rather than wrapped.
        QTest::newRow("largest") << "92233720368547758.07" << true
                                 << std::numeric_limits<qint64>::max();
        QTest::newRow("sign") << "-1" << false << qint64(0);
        QTest::newRow("plus") << "+1" << false << qint64(0);
        QTest::newRow("third decimal") << "1.234" << false << qint64(0);
        QTest::newRow("leading point") << ".5" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("only spaces") << "   " << false << qint64(0);
        QTest::newRow("only comma") << "," << false << qint64(0);
        QTest::newRow("inner space") << "1 000" << false << qint64(0);
        QTest::newRow("two points") << "1.2.3" << false << qint64(0);
        QTest::newRow("letters") << "1e3" << false << qint64(0);
        QTest::newRow("just beyond 64 bits") << "92233720368547758.08" << false << qint64(0);
        QTest::newRow("far beyond 64 bits") << "99999999999999999999999" << false << qint64(0);
        // U+0663 is the Arabic-Indic digit three. Unicode-aware digit tests accept it, so this row
        // ensures that only ASCII digits count.
        QTest::newRow("other digits") << QString::fromUtf8("\u0663") << false << qint64(0);
    }
    void parseMinor() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, hundredths);
        const std::optional<qint64> r = ov::parseMinor(text);
        // Checked first because QCOMPARE leaves the function on failure, so the dereference below
        // is never reached with an empty optional.
        QCOMPARE(r.has_value(), valid);
        if (valid) QCOMPARE(*r, hundredths);
    }
};

// Supplies main and runs the slots. The class is declared in a .cpp file, so its generated
// meta-object code has to be included after it.
QTEST_MAIN(TestMoney)
#include "tst_money.moc"
