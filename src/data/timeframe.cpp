/*
 * Reads timeframe codes such as M5, H4, W1 or MN1, and folds short bars into longer ones. parseTf
 * underlies the labels, the lengths and the bucketing. To draw a timeframe the service does not
 * serve, baseFor names the one to fetch and aggregate groups its bars by the start that Bucketing
 * computes. Months follow the calendar and weeks start on Monday, both in UTC; other lengths are
 * counted in milliseconds from the epoch and given as local time.
 */
#include "data/timeframe.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ov {

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kDayMs = 86'400'000;
constexpr qint64 kWeekMinutes = 10'080;
constexpr qint64 kDayMinutes = 1'440;
// Monday 1970-01-05 00:00 UTC, where weekly bars are counted from.
constexpr qint64 kWeekOriginMs = 4 * kDayMs;

// Remainder and quotient that round towards minus infinity, so times before the epoch fall
// into the bucket that holds them.
constexpr qint64 floorMod(qint64 a, qint64 b) {
    // In C++ the remainder takes the sign of a: -1 % 7 is -1, which becomes 6 here, and
    // floorDiv(-1, 7) is then -1, not 0. b must be positive.
    const qint64 r = a % b;
    return r < 0 ? r + b : r;
}
constexpr qint64 floorDiv(qint64 a, qint64 b) {
    return (a - floorMod(a, b)) / b;
}

struct Civil {
    qint64 year;
    int month;  // 1 to 12
};

// Proleptic Gregorian calendar from and to days since 1970-01-01, without going through
// QDate so that a bar costs only integer arithmetic.
Civil civilFromDays(qint64 days) {
    // Counts from 1 March of year 0, so the leap day falls at the end of a year, and splits the
    // days into eras of 400 years, each 146,097 days long. Day 0 gives z 719,468, era 4, doe
    // 135,080 and yoe 369.
    const qint64 z = days + 719'468;
    const qint64 era = floorDiv(z, 146'097);
    const qint64 doe = z - era * 146'097;
    const qint64 yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0. Day 0 has doy 306, so mp is 10 and the month is 1; January
    // and February belong to the next calendar year, which makes 1969 into 1970.
    const qint64 mp = (5 * doy + 2) / 153;
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month};
}

// The inverse of civilFromDays for the first day of a month: 1970 and month 1 give 0.
qint64 daysFromCivil(qint64 year, int month) {
    const qint64 y = month <= 2 ? year - 1 : year;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 mp = month > 2 ? month - 3 : month + 9;
    const qint64 doy = (153 * mp + 2) / 5;  // first of the month
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

// Accepts ASCII digits only. QChar::isDigit also takes digits of other scripts, which would break
// the subtraction in parseTf.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The largest count isValidTf accepts. parseTf does not apply it, so M999 can be read but is not
// valid.
int limitOf(TfUnit unit) {
    switch (unit) {
        case TfUnit::minute:
            return 720;
        case TfUnit::hour:
            return 48;
        case TfUnit::day:
            return 31;
        case TfUnit::week:
            return 12;
        case TfUnit::month:
            return 24;
    }
    return 0;
}

std::optional<qint64> minutesOf(const Timeframe& tf) {
    switch (tf.unit) {
        case TfUnit::minute:
            return tf.count;
        case TfUnit::hour:
            return qint64(tf.count) * 60;
        case TfUnit::day:
            return qint64(tf.count) * kDayMinutes;
        case TfUnit::week:
            return qint64(tf.count) * kWeekMinutes;
        case TfUnit::month:
            // A month has no fixed number of minutes.
            return std::nullopt;
    }
    return std::nullopt;
}

// A nominal length: a month counts as 30 days, so MN2 gives 60, and an unreadable code also gives
// 30 days. Month buckets do not use it.
qint64 durationMs(const std::optional<Timeframe>& tf) {
    if (!tf) return 30 * kDayMs;
    if (const std::optional<qint64> m = minutesOf(*tf)) return *m * kMinuteMs;
    return qint64(tf->count) * 30 * kDayMs;
}

// A timeframe read once, then applied to many times.
struct Bucketing {
    enum class Kind { months, weeks, fixed } kind = Kind::fixed;
    qint64 months = 1;    // months per bar
    qint64 lengthMs = 1;  // weeks and fixed lengths

    explicit Bucketing(QStringView code) {
        const std::optional<Timeframe> tf = parseTf(code);
        if (tf && tf->unit == TfUnit::month) {
            kind = Kind::months;
            months = tf->count;
        } else if (tf && tf->unit == TfUnit::week) {
            kind = Kind::weeks;
            lengthMs = qint64(tf->count) * kWeekMinutes * kMinuteMs;
        } else {
            // An unreadable code ends up here too, as fixed bars of 30 days.
            lengthMs = durationMs(tf);
        }
    }

    qint64 startMs(qint64 t) const {
        switch (kind) {
            case Kind::months: {
                const Civil c = civilFromDays(floorDiv(t, kDayMs));
                // Months are counted from year 0. May 2024 with 3 months per bar gives n 24,292
                // and first 24,291, which is April 2024.
                const qint64 n = c.year * 12 + (c.month - 1);
                const qint64 first = n - floorMod(n, months);
                return daysFromCivil(floorDiv(first, 12), int(floorMod(first, 12)) + 1) * kDayMs;
            }
            case Kind::weeks:
                // Shifts the count so that buckets begin on the origin Monday. For W1 and t = 0, a
                // Thursday, the remainder is 3 days, so the bar starts on Monday 1969-12-29.
                return t - floorMod(floorMod(t, lengthMs) - floorMod(kWeekOriginMs, lengthMs),
                                    lengthMs);
            case Kind::fixed:
                // Counted from the epoch, so a D1 bar begins at midnight UTC even though at()
                // gives it as local time.
                return t - floorMod(t, lengthMs);
        }
        return t;
    }

    Qt::TimeSpec spec() const { return kind == Kind::fixed ? Qt::LocalTime : Qt::UTC; }

    QDateTime at(qint64 ms) const { return QDateTime::fromMSecsSinceEpoch(ms, spec()); }
};

const char* unitWord(TfUnit unit) {
    switch (unit) {
        case TfUnit::minute:
            return "minute";
        case TfUnit::hour:
            return "hour";
        case TfUnit::day:
            return "day";
        case TfUnit::week:
            return "week";
        case TfUnit::month:
            return "month";
    }
    return "";
}

// Case tells minutes from months: 5m against 1M.
QChar unitLetter(TfUnit unit) {
    switch (unit) {
        case TfUnit::minute:
            return u'm';
        case TfUnit::hour:
            return u'H';
        case TfUnit::day:
            return u'D';
        case TfUnit::week:
            return u'W';
        case TfUnit::month:
            return u'M';
    }
    return u'?';
}

}  // namespace

std::optional<Timeframe> parseTf(QStringView code) {
    Timeframe tf;
    QStringView digits;
    // Tested before the single letters, or MN1 would be taken for minutes and fail on the "N".
    if (code.startsWith(u"MN")) {
        tf.unit = TfUnit::month;
        digits = code.mid(2);
    } else if (!code.isEmpty()) {
        switch (code.front().unicode()) {
            case u'M':
                tf.unit = TfUnit::minute;
                break;
            case u'H':
                tf.unit = TfUnit::hour;
                break;
            case u'D':
                tf.unit = TfUnit::day;
                break;
            case u'W':
                tf.unit = TfUnit::week;
                break;
            default:
                return std::nullopt;
        }
        digits = code.mid(1);
    }
    // Three digits keep the count at 999 or less, so the sum below cannot overflow.
    if (digits.isEmpty() || digits.size() > 3) return std::nullopt;
    int count = 0;
    for (QChar c : digits) {
        if (!isDigit(c)) return std::nullopt;
        count = count * 10 + (c.unicode() - u'0');
    }
    // A count of 0 would make a bucket of length 0, and startMs would divide by it.
    if (count == 0) return std::nullopt;
    tf.count = count;
    return tf;
}

bool isValidTf(QStringView code) {
    const std::optional<Timeframe> tf = parseTf(code);
    return tf && tf->count <= limitOf(tf->unit);
}

const QStringList& servedTimeframes() {
    static const QStringList served{
        QStringLiteral("M1"), QStringLiteral("M5"), QStringLiteral("M15"), QStringLiteral("M30"),
        QStringLiteral("H1"), QStringLiteral("H4"), QStringLiteral("D1")};
    return served;
}

std::optional<qint64> tfMinutes(QStringView code) {
    const std::optional<Timeframe> tf = parseTf(code);
    return tf ? minutesOf(*tf) : std::nullopt;
}

std::chrono::milliseconds tfDuration(QStringView code) {
    return std::chrono::milliseconds(durationMs(parseTf(code)));
}

QString tfShort(const QString& code) {
    const std::optional<Timeframe> tf = parseTf(code);
    if (!tf) return code;
    return QString::number(tf->count) + unitLetter(tf->unit);
}

QString tfLabel(const QString& code) {
    const std::optional<Timeframe> tf = parseTf(code);
    if (!tf) return code;
    QString label = QString::number(tf->count) + u' ' + QLatin1String(unitWord(tf->unit));
    if (tf->count != 1) label += u's';
    return label;
}

QString baseFor(const QString& code) {
    if (servedTimeframes().contains(code)) return code;
    const std::optional<qint64> minutes = tfMinutes(code);
    // Months and unreadable codes are built from daily bars.
    if (!minutes) return QStringLiteral("D1");
    // Takes any whole number of days, however it is written: H48 is 2,880 minutes and uses D1, as
    // W1 does.
    if (*minutes >= kDayMinutes && *minutes % kDayMinutes == 0) return QStringLiteral("D1");
    // Intraday bases, longest first; M1 divides every length.
    static const std::array<std::pair<const char*, qint64>, 6> bases{{
        {"H4", 240},
        {"H1", 60},
        {"M30", 30},
        {"M15", 15},
        {"M5", 5},
        {"M1", 1},
    }};
    // The first length that divides evenly wins: H6 is 360 minutes, which 240 does not divide, so
    // it uses H1; M45 uses M15.
    for (const auto& [base, length] : bases) {
        if (*minutes % length == 0) return QLatin1String(base);
    }
    return QStringLiteral("M1");
}

QDateTime bucketStart(const QString& code, const QDateTime& time) {
    if (!time.isValid()) return {};
    const Bucketing bucketing(code);
    return bucketing.at(bucketing.startMs(time.toMSecsSinceEpoch()));
}

QList<Candle> aggregate(const QList<Candle>& bars, const QString& code) {
    const Bucketing bucketing(code);
    const Qt::TimeSpec spec = bucketing.spec();
    QList<Candle> out;
    out.reserve(bars.size());
    qint64 lastStart = 0;
    for (const Candle& bar : bars) {
        const qint64 t = bar.time.toMSecsSinceEpoch();
        const qint64 start = bucketing.startMs(t);
        // Compares with the last bucket only, so the bars must come in time order. The empty check
        // is needed because 0 is itself a possible start.
        if (!out.isEmpty() && start == lastStart) {
            Candle& last = out.last();
            last.high = std::max(last.high, bar.high);
            last.low = std::min(last.low, bar.low);
            last.close = bar.close;
            // One bar without a volume leaves the whole bucket without one, so a partial sum is
            // not shown as the total.
            last.volume = last.volume && bar.volume
                              ? std::optional<double>(*last.volume + *bar.volume)
                              : std::nullopt;
            continue;
        }
        // The copy gives the bucket its open; later bars change only high, low, close and volume.
        Candle copy = bar;
        // A bar that opens its bucket keeps its own time; only a bar after a gap needs a new one.
        if (start != t || bar.time.timeSpec() != spec) copy.time = bucketing.at(start);
        out.append(std::move(copy));
        lastStart = start;
    }
    return out;
}

}  // namespace ov
