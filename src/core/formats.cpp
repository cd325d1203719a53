#include "core/formats.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace ov {

namespace {

constexpr QChar kMinus(0x2212);

// ASCII digits only, unlike QChar::isDigit, which accepts those of other scripts; parseMinor
// subtracts '0' and relies on this.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

// printf and QString::number round the binary value (0.125 -> "0.12", 1.005 -> "1.00"). Rounding
// the shortest decimal text that reads back as the same double rounds what a reader of the
// number sees instead.
QString plainNumber(double x) {
    if (!std::isfinite(x)) return fixedText(x, 0);
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    QString text = QString::fromLatin1(buf, qsizetype(res.ptr - buf));
    // to_chars writes a whole number without a point: 1 comes out as "1" and becomes "1.0".
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

QString fixedText(double x, int decimals) {
    if (std::isnan(x)) return QStringLiteral("NaN");
    if (std::isinf(x)) return x < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    if (decimals < 0) decimals = 0;

    // Shortest round-trip fixed notation: at most 309 integer digits or "0." and 324 decimals.
    char buf[400];
    // Working on the magnitude makes halves round away from zero for both signs; the sign is put
    // back when the text is built.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed);
    const std::string_view text(buf, size_t(res.ptr - buf));
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view frac =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);

    // The kept digits, whole part and decimals together, padded with zeros.
    std::string digits(whole);
    const size_t keep = size_t(decimals);
    digits.append(frac.substr(0, keep));
    // 1.5 at 3 decimals: "1" and "5" give "15", padded to "1500", which is later split into
    // "1.500".
    if (frac.size() < keep) digits.append(keep - frac.size(), '0');

    // The first dropped digit alone decides. 1.005 at 2 decimals keeps "100" and drops a 5, so the
    // last digit goes up and the result is "1.01".
    if (frac.size() > keep && frac[keep] >= '5') {
        bool carry = true;
        for (size_t i = digits.size(); carry && i > 0; --i) {
            if (digits[i - 1] == '9') {
                digits[i - 1] = '0';
            } else {
                ++digits[i - 1];
                carry = false;
            }
        }
        // The carry ran through every digit, so the number grows by one. 9.995 at 2 decimals:
        // "999" turns to "000", then "1000", and the split below gives "10.00".
        if (carry) digits.insert(digits.begin(), '1');
    }

    const size_t wholeLen = digits.size() - keep;
    QString out;
    out.reserve(int(digits.size()) + 2);
    if (x < 0) out += QLatin1Char('-');
    out += QLatin1String(digits.data(), qsizetype(wholeLen));
    if (keep > 0) {
        out += QLatin1Char('.');
        out += QLatin1String(digits.data() + wholeLen, qsizetype(keep));
    }
    return out;
}

// Goes through the text and back, so the result is the double nearest to the decimal shown.
double roundedTo(double x, int decimals) {
    if (!std::isfinite(x)) return x;
    return fixedText(x, decimals).toDouble();
}

QString groupDigits(qint64 n) {
    // Subtracting as unsigned gives the right magnitude even for the lowest qint64, whose negation
    // would overflow.
    quint64 a = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    char rev[32];
    int len = 0;
    int count = 0;
    do {
        // Digits come out last first, so the comma goes in before the fourth, seventh and so on:
        // 1234567 is built as "765,432,1" and then reversed.
        if (count > 0 && count % 3 == 0) rev[len++] = ',';
        rev[len++] = char('0' + a % 10);
        a /= 10;
        ++count;
    } while (a != 0);
    QString out;
    out.reserve(len + 1);
    if (n < 0) out += kMinus;
    for (int i = len - 1; i >= 0; --i) out += QLatin1Char(rev[i]);
    return out;
}

QString fmtPrice(double x, int digits) {
    return fixedText(x, digits);
}

QString fmtLots(double x) {
    return fixedText(x, 2);
}

QString fmtPct(double x) {
    if (std::isnan(x)) return QStringLiteral("NaN%");
    if (x > 0) return QLatin1Char('+') + fixedText(x, 2) + QLatin1Char('%');
    // Negated first, so that fixedText adds no hyphen after the U+2212 sign.
    if (x < 0) return kMinus + fixedText(-x, 2) + QLatin1Char('%');
    return QStringLiteral("0.00%");
}

QString fmtClock(const QDateTime& t) {
    const QTime time = t.time();
    return QStringLiteral("%1:%2")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString fmtDate(const QDateTime& t) {
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = t.date();
    const int m = d.month();
    // An invalid date has month 0, which must not index the table.
    const QLatin1String month(m >= 1 && m <= 12 ? kMonths[size_t(m - 1)] : "");
    return QStringLiteral("%1 %2 %3").arg(d.day()).arg(month).arg(d.year());
}

QString fmtHeld(std::chrono::milliseconds d) {
    using namespace std::chrono;
    const qint64 ms = d.count();
    // Each total is cut down, not rounded, and the largest non-zero unit picks the form. 53 hours
    // give 2 days and 53 % 24 = 5, so "2d 5h"; 185 minutes give "3h 05m".
    const qint64 days = ms / duration_cast<milliseconds>(hours(24)).count();
    const qint64 hoursTotal = ms / duration_cast<milliseconds>(hours(1)).count();
    const qint64 minutesTotal = ms / duration_cast<milliseconds>(minutes(1)).count();
    if (days >= 1) return QStringLiteral("%1d %2h").arg(days).arg(hoursTotal % 24);
    if (hoursTotal >= 1)
        return QStringLiteral("%1h %2m")
            .arg(hoursTotal)
            .arg(minutesTotal % 60, 2, 10, QLatin1Char('0'));
    if (minutesTotal >= 1) return QStringLiteral("%1m").arg(minutesTotal);
    return QStringLiteral("%1s").arg(ms / 1000);
}

PipParts splitPips(const QString& price) {
    // Too short to split: the whole text goes into the middle part.
    if (price.size() < 3) return {QString(), price, QString()};
    const qsizetype restLen = price.size() - 1;
    qsizetype start = restLen;
    int digitsPassed = 0;
    while (start > 0 && digitsPassed < 2) {
        --start;
        // The point is stepped over without being counted. "1.08412" splits into "1.08", "41",
        // "2", while "2345.6" splits into "23", "45.", "6".
        if (isDigit(price[start])) ++digitsPassed;
    }
    return {price.left(start), price.mid(start, restLen - start), price.right(1)};
}

std::optional<qint64> parseMinor(const QString& text) {
    QString s = text.trimmed();
    // Commas are dropped wherever they stand, so grouping is not checked.
    s.remove(QLatin1Char(','));
    const qsizetype n = s.size();
    qsizetype i = 0;
    qint64 whole = 0;
    while (i < n && isDigit(s[i])) {
        // A typed amount beyond 64 bits is not an amount.
        if (__builtin_mul_overflow(whole, qint64(10), &whole) ||
            __builtin_add_overflow(whole, qint64(s[i].unicode() - '0'), &whole))
            return std::nullopt;
        ++i;
    }
    // At least one digit must come before the point, so an empty text, ".5" and any sign are
    // refused.
    if (i == 0) return std::nullopt;
    qint64 frac = 0;
    if (i < n) {
        if (s[i] != QLatin1Char('.')) return std::nullopt;
        ++i;
        int fracDigits = 0;
        while (i < n && isDigit(s[i]) && fracDigits < 2) {
            frac = frac * 10 + (s[i].unicode() - '0');
            ++fracDigits;
            ++i;
        }
        // Anything left over refuses the text, a third decimal included: "1.234" is not cut to
        // 1.23.
        if (i < n) return std::nullopt;
        // A single decimal means tenths: "1,234.5" has whole 1234 and frac 5, made 50, for a
        // result of 123450. "12." is accepted as 1200.
        if (fracDigits == 1) frac *= 10;
    }
    qint64 result = 0;
    // A whole part that fits 64 bits may no longer fit once multiplied by 100.
    if (__builtin_mul_overflow(whole, qint64(100), &result) ||
        __builtin_add_overflow(result, frac, &result))
        return std::nullopt;
    return result;
}

}  // namespace ov
