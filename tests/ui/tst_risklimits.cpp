// The risk-limit editor's reading and scaling per currency, the amounts shown and the line on
// changes waiting to take effect.

#include <QTest>

#include <nlohmann/json.hpp>

#include "core/formats.h"
#include "ui/account/risklimits.h"

using namespace ov;

// Tests the conversion functions directly, without a page or a service. Values are given as JSON
// text and parsed in the test, so a number, a string and null can share one column.
class TestRiskLimits : public QObject {
    Q_OBJECT

private slots:
    void parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("money");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("sent");  // the JSON sent, or "refused"
        // Scaled by 100 this is 1234.5, and the half is rounded up; 12.344 gives 1234.4 and goes
        // down.
        QTest::newRow("half a cent up") << "12.345" << true << "USD"
                                        << "1235";
        QTest::newRow("below half a cent") << "12.344" << true << "USD"
                                           << "1234";
        QTest::newRow("whole dollars") << "1500" << true << "USD"
                                       << "150000";
        QTest::newRow("a leading point") << ".5" << true << "USD"
                                         << "50";
        QTest::newRow("a trailing point") << "7." << true << "USD"
                                          << "700";
        // -0.005 dollars is -0.5 cents, which becomes -1; rounding halves towards zero or upwards
        // would give 0.
        QTest::newRow("negative halves away from zero") << "-0.005" << true << "USD"
                                                        << "-1";
        QTest::newRow("blanks around") << "  20.10 " << true << "USD"
                                       << "2010";
        QTest::newRow("yen have no minor digits") << "1500" << true << "JPY"
                                                  << "1500";
        // With no minor digits the factor is 1, so 12.5 is rounded as it stands.
        QTest::newRow("yen round to whole") << "12.5" << true << "JPY"
                                            << "13";
        // The dinar has three minor digits, so the factor is 1000: 1.2345 becomes 1234.5 and then
        // 1235.
        QTest::newRow("three digits") << "1.2345" << true << "KWD"
                                      << "1235";
        QTest::newRow("three digits, whole") << "2" << true << "BHD"
                                             << "2000";
        QTest::newRow("empty switches it off") << "" << true << "USD"
                                               << "null";
        // Blanks count as empty, whether the field is money or not.
        QTest::newRow("blank switches it off") << "   " << false << "USD"
                                               << "null";
        QTest::newRow("a comma") << "1,5" << true << "USD"
                                 << "refused";
        QTest::newRow("a comma, not money") << "1,5" << false << "USD"
                                            << "refused";
        QTest::newRow("words") << "ten" << false << "USD"
                               << "refused";
        QTest::newRow("a lone point") << "." << true << "USD"
                                      << "refused";
        // Exponents and "inf" are refused although common number parsers accept them; only plain
        // decimal notation gets through.
        QTest::newRow("exponent") << "1e3" << false << "USD"
                                  << "refused";
        QTest::newRow("infinity") << "inf" << false << "USD"
                                  << "refused";
        // Times 100 this is about 1.2e18, which a 64-bit integer could still hold, so the refusal
        // comes before that type would overflow.
        QTest::newRow("too large for minor units") << "12345678901234567" << true << "USD"
                                                   << "refused";
        // Other values stay floating-point, which is why 5 is written 5.0 here while money amounts
        // are written as integers.
        QTest::newRow("a count is sent as a float") << "5" << false << "USD"
                                                    << "5.0";
        QTest::newRow("a percent") << "1.5" << false << "USD"
                                   << "1.5";
    }
    void parsing() {
        QFETCH(QString, text);
        QFETCH(bool, money);
        QFETCH(QString, currency);
        QFETCH(QString, sent);
        // Two kinds of nothing must be kept apart: an empty optional means the text was refused,
        // while a JSON null is a valid value that switches the limit off.
        const std::optional<Json> value = parseLimitInput(text, money, currency);
        if (sent == QLatin1String("refused")) {
            // In the passing case the optional is empty, so the message may only read the value
            // after checking that it is there.
            QVERIFY2(!value, value ? value->dump().c_str() : "");
            return;
        }
        QVERIFY(value);
        // Compared as text because the JSON library treats 5 and 5.0 as equal numbers, which would
        // hide a change in what is sent.
        QCOMPARE(QString::fromStdString(value->dump()), sent);
    }

    void editorText_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("money");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text");
        // No thousands separator here, unlike the displayed amount: the parser refuses commas, so
        // "1,500.00" could not be saved again.
        QTest::newRow("dollars") << "150000" << true << "USD"
                                 << "1500.00";
        // Amounts below one whole unit are padded with zeros, so 5 cents read 0.05 and not 0.5.
        QTest::newRow("cents") << "5" << true << "USD"
                               << "0.05";
        QTest::newRow("yen") << "1500" << true << "JPY"
                             << "1500";
        QTest::newRow("three digits") << "1500" << true << "KWD"
                                      << "1.500";
        // The editor uses a plain hyphen that the parser can read; only the displayed amount has
        // the typographic minus.
        QTest::newRow("negative") << "-250" << true << "USD"
                                  << "-2.50";
        QTest::newRow("absent") << "null" << true << "USD"
                                << "";
        // A value of the wrong kind opens an empty editor, just as null does.
        QTest::newRow("text where a number belongs") << "\"abc\"" << true << "USD"
                                                     << "";
        QTest::newRow("a count as sent") << "5" << false << "USD"
                                         << "5";
        QTest::newRow("a percent as sent") << "2.5" << false << "USD"
                                           << "2.5";
        QTest::newRow("a count absent") << "null" << false << "USD"
                                        << "";
    }
    void editorText() {
        QFETCH(QString, value);
        QFETCH(bool, money);
        QFETCH(QString, currency);
        QFETCH(QString, text);
        QCOMPARE(limitEditText(Json::parse(value.toStdString()), money, currency), text);
    }

    void editorTextReadsBack() {
        // What the editor opens with is sent back unchanged.
        for (const QString& currency :
             {QStringLiteral("USD"), QStringLiteral("JPY"), QStringLiteral("KWD")}) {
            // Covers zero, the smallest unit, a large amount and a negative one. The unit 1
            // becomes 0.01, 1 or 0.001 depending on the currency and must come back as 1 each
            // time.
            for (const qint64 minor : {qint64(0), qint64(1), qint64(150000), qint64(-7)}) {
                const std::optional<Json> back =
                    parseLimitInput(limitEditText(Json(minor), true, currency), true, currency);
                QVERIFY(back);
                QCOMPARE(back->get<qint64>(), minor);
            }
        }
    }

    void moneyText_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text");
        QTest::newRow("dollars") << "150000"
                                 << "USD"
                                 << "1,500.00 USD";
        // A fractional amount is rounded to whole minor units before it is divided: 149.6 becomes
        // 150, shown as 1.50.
        QTest::newRow("rounded to minor units") << "149.6"
                                                << "USD"
                                                << "1.50 USD";
        QTest::newRow("yen") << "150000"
                             << "JPY"
                             << "150,000 JPY";
        QTest::newRow("three digits") << "150000"
                                      << "KWD"
                                      << "150.000 KWD";
        QTest::newRow("negative") << "-2500"
                                  << "USD" << QStringLiteral("\u221225.00 USD");
        QTest::newRow("absent") << "null"
                                << "USD"
                                << "Off";
        // Text is no amount here, even when it consists of digits only.
        QTest::newRow("text") << "\"1500\""
                              << "USD"
                              << "Off";
        // 1e300 is a valid JSON number but has no 64-bit integer value, so it is shown as no
        // limit.
        QTest::newRow("beyond 64 bits") << "1e300"
                                        << "USD"
                                        << "Off";
    }
    void moneyText() {
        QFETCH(QString, value);
        QFETCH(QString, currency);
        QFETCH(QString, text);
        QCOMPARE(limitMoneyText(Json::parse(value.toStdString()), currency), text);
    }

    void pending_data() {
        QTest::addColumn<QString>("limits");
        QTest::addColumn<QString>("text");
        // The reply gives the moment in UTC while the text shows a local date, so the expected
        // date is converted as well and the test holds in any time zone.
        const QDateTime at = QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::UTC);
        QTest::newRow("one, no moment") << R"({"pending":{"max_positions":9}})"
                                        << "1 change apply soon.";
        // A key whose new value is null counts as a change too, since switching a limit off also
        // has to wait.
        QTest::newRow("two, with the moment")
            << R"({"pending":{"max_positions":9,"loss_streak":null},
                   "pending_at":"2025-03-05T12:00:00.000Z"})"
            << "2 changes apply on " + fmtDate(at.toLocalTime()) + ".";
        QTest::newRow("a moment that is no time reads soon")
            << R"({"pending":{"a":1},"pending_at":"tomorrow"})"
            << "1 change apply soon.";
        QTest::newRow("a moment of another kind reads soon")
            << R"({"pending":{"a":1},"pending_at":12})"
            << "1 change apply soon.";
        QTest::newRow("nothing waiting") << R"({"pending":{}})"
                                         << "";
        // An array is not counted even though it has two entries; only an object of changes gives
        // a text.
        QTest::newRow("pending of another kind") << R"({"pending":[1,2]})"
                                                 << "";
        QTest::newRow("no pending") << R"({})"
                                    << "";
    }
    void pending() {
        QFETCH(QString, limits);
        QFETCH(QString, text);
        QCOMPARE(pendingText(Json::parse(limits.toStdString())), text);
    }
};

QTEST_MAIN(TestRiskLimits)
#include "tst_risklimits.moc"
