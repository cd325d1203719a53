/*
 * Qt Test cases for timeframe codes such as "M15" or "MN3": parsing, limits, lengths, texts, the
 * base timeframe, bucket starts and the merging of bars. Slots ending in _data fill tables whose
 * rows feed the test slot of the same name. Small helpers turn compact strings into candles and
 * back, so expected results can be compared as text. Times are written and compared in UTC while
 * the process runs in a chosen local zone, which exposes a result that depends on local time. The
 * zone is process-wide state, so it is set again before each test runs.
 */
#include <QtTest>

#include <ctime>

#include "data/timeframe.h"

using namespace ov;

namespace {

constexpr qint64 kDayMs = 86'400'000;

// Changes the zone for the whole process. tzset() makes the C library read TZ again; without it,
// Qt::LocalTime conversions could go on using the previous zone. The setting lasts until the next
// call.
void setZone(const char* zone) {
    qputenv("TZ", zone);
    tzset();
}

// The text needs a trailing Z or an offset. Without one Qt reads it as local time, and the result
// would change with the zone set by setZone().
qint64 utcMs(const QString& iso) {
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    Q_ASSERT(t.isValid());
    return t.toMSecsSinceEpoch();
}

// Converting to UTC first keeps the current zone out of the compared text. The format writes three
// millisecond digits and a Z, which is how the expected strings must be spelled.
QString utcText(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// Gives the unit as text so that it fits a QString column and reads well in a failure message.
// There is no default branch, so a compiler that checks enum switches can warn when a unit is
// added; a value outside the listed ones yields an empty string.
QString unitName(TfUnit u) {
    switch (u) {
        case TfUnit::minute:
            return QStringLiteral("minute");
        case TfUnit::hour:
            return QStringLiteral("hour");
        case TfUnit::day:
            return QStringLiteral("day");
        case TfUnit::week:
            return QStringLiteral("week");
        case TfUnit::month:
            return QStringLiteral("month");
    }
    return {};
}

// "HH:mm o h l c [v]" on a fixed UTC day, or a full ISO time before the first space.
Candle bar(const QString& spec) {
    const QStringList p = spec.split(u' ');
    // "10:05" has no T and becomes 2024-05-06T10:05. Seconds and the Z are appended below, so a
    // full ISO time in a spec must stop at the minutes, as in "2024-05-07T00:00".
    const QString when = p[0].contains(u'T') ? p[0] : QStringLiteral("2024-05-06T") + p[0];
    Candle c;
    // The instant is given in UTC but carried with a local time spec, so the tests can tell a
    // start returned as local time from one returned as UTC.
    c.time = QDateTime::fromMSecsSinceEpoch(utcMs(when + QStringLiteral(":00Z")), Qt::LocalTime);
    c.open = p[1].toDouble();
    c.high = p[2].toDouble();
    c.low = p[3].toDouble();
    c.close = p[4].toDouble();
    // A missing sixth field leaves the volume unset, which differs from a volume of 0.
    if (p.size() > 5) c.volume = p[5].toDouble();
    return c;
}

// The inverse of bar() for comparisons. QString::number() drops trailing zeros, so expected rows
// say "3" and not "3.0". The volume test asks whether a value is present: a volume of 0 is
// printed, an absent one adds nothing.
QString text(const Candle& c) {
    QString s = utcText(c.time) + u' ' + QString::number(c.open) + u' ' + QString::number(c.high) +
                u' ' + QString::number(c.low) + u' ' + QString::number(c.close);
    if (c.volume) s += u' ' + QString::number(*c.volume);
    return s;
}

}  // namespace

class TestTimeframe : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void parse_data();
    void parse();
    void validity_data();
    void validity();
    void lengthsAndTexts_data();
    void lengthsAndTexts();
    void base_data();
    void base();

    void bucket_data();
    void bucket();
    void bucketMatchesCalendar_data();
    void bucketMatchesCalendar();
    void bucketOfInvalidTime();

    void aggregateBars_data();
    void aggregateBars();
    void aggregateKeepsServedBars();
};

void TestTimeframe::initTestCase() {
    setZone("Asia/Kathmandu");  // +05:45: no whole-hour offset can hide a local-time slip
}

// bucket() changes the zone for its row and the change outlives it, so the default is restored
// before every row.
void TestTimeframe::init() {
    setZone("Asia/Kathmandu");
}

// In rows that must not parse, the unit and count are fillers: parse() returns before it reads
// them.
void TestTimeframe::parse_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("count");

    QTest::newRow("M15") << "M15" << true << "minute" << 15;
    QTest::newRow("leading zeros") << "M015" << true << "minute" << 15;
    QTest::newRow("H4") << "H4" << true << "hour" << 4;
    QTest::newRow("D31") << "D31" << true << "day" << 31;
    QTest::newRow("W2") << "W2" << true << "week" << 2;
    QTest::newRow("MN2 is months") << "MN2" << true << "month" << 2;
    // Parsing checks only the shape of the code. 999 minutes parses here, yet validity_data()
    // expects the same code to be invalid because of its size.
    QTest::newRow("three digits over the limit") << "M999" << true << "minute" << 999;
    QTest::newRow("count 0") << "M0" << false << "" << 0;
    QTest::newRow("MN0") << "MN000" << false << "" << 0;
    QTest::newRow("lower case") << "m5" << false << "" << 0;
    QTest::newRow("lower case months") << "mn1" << false << "" << 0;
    QTest::newRow("four digits") << "M1000" << false << "" << 0;
    QTest::newRow("unit only") << "M" << false << "" << 0;
    QTest::newRow("MN only") << "MN" << false << "" << 0;
    QTest::newRow("empty") << "" << false << "" << 0;
    QTest::newRow("unknown unit") << "X5" << false << "" << 0;
    QTest::newRow("trailing space") << "M5 " << false << "" << 0;
    QTest::newRow("sign") << "M-5" << false << "" << 0;
    QTest::newRow("doubled unit") << "MNN1" << false << "" << 0;
    // U+0661 is a digit in Unicode, so a parser relying on a general digit test such as
    // QChar::isDigit() would let it through.
    QTest::newRow("non-ASCII digit") << QStringLiteral("M\u0661") << false << "" << 0;
}

void TestTimeframe::parse() {
    QFETCH(QString, code);
    QFETCH(bool, parses);
    const std::optional<Timeframe> tf = parseTf(code);
    QCOMPARE(tf.has_value(), parses);
    // QCOMPARE leaves the function on a mismatch, so reaching this line with no value means that
    // none was expected. The dereferences below depend on this return.
    if (!tf) return;
    QTEST(unitName(tf->unit), "unit");
    QTEST(tf->count, "count");
}

void TestTimeframe::validity_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("valid");
    // Largest accepted count of each unit, plus the smallest count for minutes and months. The
    // next list starts with each limit plus one, so an off-by-one in either direction fails a row.
    for (const char* c : {"M720", "H48", "D31", "W12", "MN24", "M1", "MN1"})
        QTest::newRow(c) << c << true;
    for (const char* c : {"M721", "H49", "D32", "W13", "MN25", "M999", "M0", "m5", "M1000"})
        QTest::newRow(c) << c << false;
}

void TestTimeframe::validity() {
    QFETCH(QString, code);
    QTEST(isValidTf(code), "valid");
}

void TestTimeframe::lengthsAndTexts_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<qint64>("minutes");  // -1: none
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<QString>("shortText");
    QTest::addColumn<QString>("label");

    // QTest requires a streamed value to have its column's exact type. qint64 is long long, hence
    // the LL suffixes and the type of m; a plain int would be refused.
    const qint64 m = 60'000;
    QTest::newRow("M1") << "M1" << 1LL << m << "1m"
                        << "1 minute";
    QTest::newRow("M015") << "M015" << 15LL << 15 * m << "15m"
                          << "15 minutes";
    QTest::newRow("H1") << "H1" << 60LL << 60 * m << "1H"
                        << "1 hour";
    QTest::newRow("H4") << "H4" << 240LL << 240 * m << "4H"
                        << "4 hours";
    QTest::newRow("D2") << "D2" << 2880LL << 2 * kDayMs << "2D"
                        << "2 days";
    QTest::newRow("W1") << "W1" << 10080LL << 7 * kDayMs << "1W"
                        << "1 week";
    QTest::newRow("W2") << "W2" << 20160LL << 14 * kDayMs << "2W"
                        << "2 weeks";
    // A month has no fixed number of minutes, so that column says none, while the duration counts
    // 30 days per month: MN2 gives 60 days.
    QTest::newRow("MN1") << "MN1" << -1LL << 30 * kDayMs << "1M"
                         << "1 month";
    QTest::newRow("MN2") << "MN2" << -1LL << 60 * kDayMs << "2M"
                         << "2 months";
    // The limits do not apply to lengths and texts: H100 is above the 48-hour limit and still
    // gives 100 * 60 = 6000 minutes.
    QTest::newRow("over the limit still has a length") << "H100" << 6000LL << 6000 * m << "100H"
                                                       << "100 hours";
    // Text that does not parse has no minutes, gets the 30-day duration and comes back as its own
    // short text and label. M0 below follows the same rule.
    QTest::newRow("not a code") << "junk" << -1LL << 30 * kDayMs << "junk"
                                << "junk";
    QTest::newRow("M0") << "M0" << -1LL << 30 * kDayMs << "M0"
                        << "M0";
}

void TestTimeframe::lengthsAndTexts() {
    QFETCH(QString, code);
    QFETCH(qint64, minutes);
    const std::optional<qint64> got = tfMinutes(code);
    QCOMPARE(got.value_or(-1), minutes);
    // The cast gives the count the exact type of the column, which QTEST needs.
    QTEST(qint64(tfDuration(code).count()), "durationMs");
    QTEST(tfShort(code), "shortText");
    QTEST(tfLabel(code), "label");
}

void TestTimeframe::base_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("base");

    // The rows come from the served list itself, so they follow changes to it: each served
    // timeframe must be its own base.
    for (const QString& served : servedTimeframes())
        QTest::newRow(qPrintable(served + QStringLiteral(" is served"))) << served << served;
    QTest::newRow("H2") << "H2"
                        << "H1";
    QTest::newRow("M10") << "M10"
                         << "M5";
    // The base must divide the bar evenly. M45 cannot be built from M30, since 45 / 30 is not
    // whole, so M15 is expected; M90 does fit M30, three times.
    QTest::newRow("M45") << "M45"
                         << "M15";
    QTest::newRow("M90") << "M90"
                         << "M30";
    QTest::newRow("H6") << "H6"
                        << "H1";
    QTest::newRow("H8") << "H8"
                        << "H4";
    // 36 hours is one and a half days, so D1 cannot build it, while nine H4 bars can.
    QTest::newRow("H36 is no whole day") << "H36"
                                         << "H4";
    QTest::newRow("H60 is no whole day") << "H60"
                                         << "H4";
    // 2160 minutes equals 36 hours, but unlike H36 this code does not parse, so it gets D1, the
    // same answer as "junk".
    QTest::newRow("four digits do not parse") << "M2160"
                                              << "D1";
    QTest::newRow("H24 is a whole day") << "H24"
                                        << "D1";
    QTest::newRow("M1440") << "M1440"
                           << "D1";
    QTest::newRow("M7") << "M7"
                        << "M1";
    // M01 means one minute but is not spelled like the served code; the base must come back as
    // "M1".
    QTest::newRow("M01 is not the served text") << "M01"
                                                << "M1";
    QTest::newRow("D3") << "D3"
                        << "D1";
    QTest::newRow("W1") << "W1"
                        << "D1";
    QTest::newRow("MN1") << "MN1"
                         << "D1";
    QTest::newRow("not a code") << "junk"
                                << "D1";
}

void TestTimeframe::base() {
    QFETCH(QString, code);
    QTEST(baseFor(code), "base");
}

void TestTimeframe::bucket_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("time");   // UTC
    QTest::addColumn<QString>("start");  // UTC
    QTest::addColumn<bool>("utcSpec");   // weeks and months come back as UTC times

    const QByteArray ktm = "Asia/Kathmandu";
    const QByteArray ny = "America/New_York";
    QTest::newRow("M15") << ktm << "M15"
                         << "2024-05-06T10:14:59.999Z"
                         << "2024-05-06T10:00:00.000Z" << false;
    // 07:30 UTC is 13:15 in Kathmandu. Alignment to local hours would open the bar at 12:00 there,
    // which is 06:15 UTC.
    QTest::newRow("H4 aligned to the epoch in UTC") << ktm << "H4"
                                                    << "2024-05-06T07:30:00.000Z"
                                                    << "2024-05-06T04:00:00.000Z" << false;
    QTest::newRow("D1 opens at 00:00 UTC") << ktm << "D1"
                                           << "2024-05-06T23:59:59.999Z"
                                           << "2024-05-06T00:00:00.000Z" << false;
    // New York moves its clocks from 02:00 to 03:00 at 07:00 UTC on this day, so the expected
    // start is the very instant of the change.
    QTest::newRow("H1 across a clock change") << ny << "H1"
                                              << "2024-03-10T07:30:00.000Z"
                                              << "2024-03-10T07:00:00.000Z" << false;
    QTest::newRow("D1 on a clock change day") << ny << "D1"
                                              << "2024-03-10T06:59:00.000Z"
                                              << "2024-03-10T00:00:00.000Z" << false;
    // Times before 1970 are negative. Division that truncates toward zero would give 1970-01-01, a
    // start later than the input; the row demands rounding down.
    QTest::newRow("D1 before the epoch") << ktm << "D1"
                                         << "1969-12-31T12:00:00.000Z"
                                         << "1969-12-31T00:00:00.000Z" << false;
    // 15 May 2024 is day 19858 after the epoch. 19858 % 30 is 28, and 28 days earlier is 17 April.
    QTest::newRow("not a code: 30-day buckets") << ktm << "junk"
                                                << "2024-05-15T12:00:00.000Z"
                                                << "2024-04-17T00:00:00.000Z" << false;

    QTest::newRow("W1 Sunday gives the Monday before") << ktm << "W1"
                                                       << "2024-05-12T23:59:59.999Z"
                                                       << "2024-05-06T00:00:00.000Z" << true;
    QTest::newRow("W1 Monday midnight") << ktm << "W1"
                                        << "2024-05-06T00:00:00.000Z"
                                        << "2024-05-06T00:00:00.000Z" << true;
    // It is already 05:44 on Monday in Kathmandu, but still Sunday in UTC, so the bar belongs to
    // the week of 29 April.
    QTest::newRow("W1 Sunday night in a zone already on Monday")
        << ktm << "W1"
        << "2024-05-05T23:59:59.999Z"
        << "2024-04-29T00:00:00.000Z" << true;
    QTest::newRow("W1 in New York") << ny << "W1"
                                    << "2024-05-06T02:00:00.000Z"
                                    << "2024-05-06T00:00:00.000Z" << true;
    // 12 May 2024 is 19851 days after Monday 1970-01-05. 19851 % 14 is 13, and 13 days back is 29
    // April.
    QTest::newRow("W2 counted from 1970-01-05") << ktm << "W2"
                                                << "2024-05-12T12:00:00.000Z"
                                                << "2024-04-29T00:00:00.000Z" << true;
    QTest::newRow("W2 next bar") << ktm << "W2"
                                 << "2024-05-13T00:00:00.000Z"
                                 << "2024-05-13T00:00:00.000Z" << true;
    QTest::newRow("W1 before the epoch") << ktm << "W1"
                                         << "1969-12-31T00:00:00.000Z"
                                         << "1969-12-29T00:00:00.000Z" << true;
    QTest::newRow("W3 before the epoch") << ktm << "W3"
                                         << "1969-12-31T00:00:00.000Z"
                                         << "1969-12-15T00:00:00.000Z" << true;

    QTest::newRow("MN3 15 May") << ktm << "MN3"
                                << "2024-05-15T12:00:00.000Z"
                                << "2024-04-01T00:00:00.000Z" << true;
    QTest::newRow("MN3 December") << ktm << "MN3"
                                  << "2024-12-31T23:59:59.999Z"
                                  << "2024-10-01T00:00:00.000Z" << true;
    QTest::newRow("MN1 leap day") << ktm << "MN1"
                                  << "2024-02-29T23:59:59.999Z"
                                  << "2024-02-01T00:00:00.000Z" << true;
    // In New York this instant is still 19:00 on 29 February; the UTC month decides.
    QTest::newRow("MN1 first instant of March") << ny << "MN1"
                                                << "2024-03-01T00:00:00.000Z"
                                                << "2024-03-01T00:00:00.000Z" << true;
    QTest::newRow("MN1 last instant of February in New York") << ny << "MN1"
                                                              << "2024-02-29T23:59:59.999Z"
                                                              << "2024-02-01T00:00:00.000Z" << true;
    // Months are numbered year * 12 + month - 1, so May 2024 is 24292. 24292 % 5 is 2, which leads
    // back to March. Since 5 does not divide 12, these buckets do not restart each January.
    QTest::newRow("MN5 counted from year 0") << ktm << "MN5"
                                             << "2024-05-15T00:00:00.000Z"
                                             << "2024-03-01T00:00:00.000Z" << true;
    QTest::newRow("MN12 opens in January") << ktm << "MN12"
                                           << "2024-11-30T00:00:00.000Z"
                                           << "2024-01-01T00:00:00.000Z" << true;
    QTest::newRow("MN1 before the epoch") << ktm << "MN1"
                                          << "1969-12-15T00:00:00.000Z"
                                          << "1969-12-01T00:00:00.000Z" << true;
}

void TestTimeframe::bucket() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, code);
    QFETCH(QString, time);
    QFETCH(bool, utcSpec);
    // Must come before the local times below are built, as their offset is taken from the current
    // zone.
    setZone(zone.constData());

    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs(time), Qt::LocalTime);
    const QDateTime start = bucketStart(code, local);
    QTEST(utcText(start), "start");
    // QDateTime equality compares instants and ignores the time spec, so the spec needs its own
    // check.
    QCOMPARE(start.timeSpec(), utcSpec ? Qt::UTC : Qt::LocalTime);

    // The input's own time spec does not matter; only its instant does.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(utcMs(time), Qt::UTC);
    QCOMPARE(bucketStart(code, utc), start);
    // The start is its own bucket's start.
    QCOMPARE(bucketStart(code, start), start);
}

void TestTimeframe::bucketMatchesCalendar_data() {
    QTest::addColumn<QString>("code");
    // MN5 crosses year ends and MN24 spans two years. D7 is as long as W1 but counts from
    // 1970-01-01, a Thursday, so its buckets open on Thursdays and not on Mondays.
    for (const char* c : {"MN1", "MN3", "MN5", "MN24", "W1", "W3", "D1", "D7"})
        QTest::newRow(c) << c;
}

// Against the calendar through QDate, every 37 hours from 1890 to 2110.
void TestTimeframe::bucketMatchesCalendar() {
    QFETCH(QString, code);
    // Dereferenced unchecked, so each code in the table must parse.
    const Timeframe tf = *parseTf(code);
    const QDate monday(1970, 1, 5);
    const qint64 from = utcMs(QStringLiteral("1890-01-01T00:00:00Z"));
    const qint64 to = utcMs(QStringLiteral("2110-01-01T00:00:00Z"));
    // 37 hours is not a whole number of days, so the time of day shifts with each sample, and the
    // extra 1234 ms moves it off full hours. That makes about 52,000 samples per code.
    for (qint64 ms = from; ms < to; ms += 37 * 3'600'000LL + 1234) {
        const QDate day = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).date();
        QDate expected;
        if (tf.unit == TfUnit::month) {
            const int n = day.year() * 12 + day.month() - 1;
            // For MN24, November 2023 is month 24286. 24286 % 24 is 22, which leaves 24264, or
            // January 2022.
            const int first = n - n % tf.count;  // years here are positive
            expected = QDate(first / 12, first % 12 + 1, 1);
        } else if (tf.unit == TfUnit::week) {
            const qint64 len = 7LL * tf.count;
            const qint64 d = monday.daysTo(day);
            // In C++, % keeps the sign of the dividend, so len is added before the second %. For
            // W3 and 1969-12-31, d is -5: -5 + 21 = 16, and 5 + 16 = 21 days before the Monday is
            // 1969-12-15.
            expected = monday.addDays(d - (((d % len) + len) % len));
        } else {
            const qint64 d = QDate(1970, 1, 1).daysTo(day);
            expected = QDate(1970, 1, 1).addDays(d - (((d % tf.count) + tf.count) % tf.count));
        }
        const QDateTime got = bucketStart(code, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        // A plain comparison with QFAIL lets the message name the sample that failed. It compares
        // instants, so day buckets returned as local time still match the UTC value.
        if (got != QDateTime(expected, QTime(0, 0), Qt::UTC)) {
            QFAIL(qPrintable(
                QStringLiteral("%1 at %2: got %3, expected %4")
                    .arg(code, QString::number(ms), utcText(got), expected.toString(Qt::ISODate))));
        }
    }
}

void TestTimeframe::bucketOfInvalidTime() {
    // A default-constructed QDateTime is invalid, and that must carry through to the result
    // instead of becoming some real bucket.
    QVERIFY(!bucketStart(QStringLiteral("M5"), QDateTime()).isValid());
}

void TestTimeframe::aggregateBars_data() {
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("expected");

    // Shows the merge rule: first open 1, highest high 3, lowest low 0.5, last close 2.5, volumes
    // 10 + 5 = 15. The 10:10 bar fills only half of its bucket and is still returned.
    QTest::newRow("M5 into M10") << QStringList{"10:00 1 2 0.5 1.5 10", "10:05 1.5 3 1 2.5 5",
                                                "10:10 2.5 2.6 2 2.1 1"}
                                 << "M10"
                                 << QStringList{"2024-05-06T10:00:00.000Z 1 3 0.5 2.5 15",
                                                "2024-05-06T10:10:00.000Z 2.5 2.6 2 2.1 1"};
    QTest::newRow("no volumes: none merged, extremes kept")
        << QStringList{"10:00 5 6 4 5.5", "10:01 5.5 9 5 6", "10:02 6 6.5 1 2"} << "M5"
        << QStringList{"2024-05-06T10:00:00.000Z 5 9 1 2"};
    // The sum is unknown once one part is missing, so the result has no volume instead of 4 + 7 =
    // 11.
    QTest::newRow("one bar without volume makes the bar's volume absent")
        << QStringList{"10:00 1 1 1 1 4", "10:01 1 1 1 1", "10:02 1 1 1 1 7"} << "M5"
        << QStringList{"2024-05-06T10:00:00.000Z 1 1 1 1"};
    QTest::newRow("partial first bucket opens at the bucket start")
        << QStringList{"10:03 7 8 6 7.5 1", "10:04 7.5 7.6 7.4 7.5 1"} << "M5"
        << QStringList{"2024-05-06T10:00:00.000Z 7 8 6 7.5 2"};
    // The 10:07 bar is stamped 10:05. Buckets without any bars, 10:10 to 10:25, produce no output.
    QTest::newRow("gap: a bucket with one late bar")
        << QStringList{"10:00 1 2 1 2 1", "10:01 2 3 2 3 1", "10:07 3 4 3 4 1", "10:31 4 5 4 5 1"}
        << "M5"
        << QStringList{"2024-05-06T10:00:00.000Z 1 3 1 3 2", "2024-05-06T10:05:00.000Z 3 4 3 4 1",
                       "2024-05-06T10:30:00.000Z 4 5 4 5 1"};
    // The split falls at 00:00 UTC although all four bars are on 7 May in Kathmandu, where 22:00
    // UTC is already 03:45.
    QTest::newRow("H1 into H4 across midnight UTC")
        << QStringList{"2024-05-06T22:00 1 2 1 2", "2024-05-06T23:00 2 3 2 3",
                       "2024-05-07T00:00 3 4 3 4", "2024-05-07T01:00 4 5 4 5"}
        << "H4"
        << QStringList{"2024-05-06T20:00:00.000Z 1 3 1 3", "2024-05-07T00:00:00.000Z 3 5 3 5"};
    QTest::newRow("D1 into W1: weekend joins the week, Monday opens the next")
        << QStringList{"2024-05-10T00:00 1 2 1 2 1", "2024-05-11T00:00 2 3 2 3 1",
                       "2024-05-12T00:00 3 4 3 4 1", "2024-05-13T00:00 4 5 4 5 1"}
        << "W1"
        << QStringList{"2024-05-06T00:00:00.000Z 1 4 1 4 3", "2024-05-13T00:00:00.000Z 4 5 4 5 1"};
    QTest::newRow("D1 into MN1 over month ends")
        << QStringList{"2024-01-31T00:00 1 2 1 2", "2024-02-01T00:00 2 3 2 3",
                       "2024-02-29T00:00 3 4 3 4", "2024-03-01T00:00 4 5 4 5"}
        << "MN1"
        << QStringList{"2024-01-01T00:00:00.000Z 1 2 1 2", "2024-02-01T00:00:00.000Z 2 4 2 4",
                       "2024-03-01T00:00:00.000Z 4 5 4 5"};
    QTest::newRow("nothing in, nothing out") << QStringList{} << "H4" << QStringList{};
}

void TestTimeframe::aggregateBars() {
    QFETCH(QStringList, input);
    QFETCH(QString, code);
    QList<Candle> bars;
    for (const QString& s : input) bars.append(bar(s));

    const QList<Candle> out = aggregate(bars, code);
    QStringList got;
    for (const Candle& c : out) got.append(text(c));
    QTEST(got, "expected");

    // The month test needs both letters: minute codes also begin with M, and their bars must stay
    // in local time.
    const bool utc = code.startsWith(u'W') || code.startsWith(u"MN");
    for (const Candle& c : out) {
        QCOMPARE(c.time.timeSpec(), utc ? Qt::UTC : Qt::LocalTime);
        QCOMPARE(c.time, bucketStart(code, c.time));
    }
}

// Served bars aggregated into their own timeframe come back unchanged.
void TestTimeframe::aggregateKeepsServedBars() {
    QList<Candle> bars;
    // The second bar has no volume and there is no bar at 10:10, so both the absent value and the
    // gap must survive.
    for (const char* s : {"10:00 1 2 0.5 1.5 10", "10:05 1.5 3 1 2.5", "10:15 2.5 2.6 2 2.1 1"})
        bars.append(bar(QLatin1String(s)));
    const QList<Candle> out = aggregate(bars, QStringLiteral("M5"));
    QCOMPARE(out, bars);
    for (qsizetype i = 0; i < out.size(); ++i) QCOMPARE(out[i].time.timeSpec(), Qt::LocalTime);
}

// Qt Test finds the slots through the class's meta-object. The class is declared in a .cpp file,
// so the moc output is included right below.
QTEST_MAIN(TestTimeframe)
#include "tst_timeframe.moc"
