/*
 * Reads loosely typed JSON values and turns them into numbers, times, display texts and calendar
 * or chart data. The small readers at the top take a pointer that may be null and answer with an
 * empty result instead of throwing, so lookups can be chained without checks in between. The
 * money, calendar, equity and insight functions are built on them. Calendar results point into the
 * statistics document, which must stay alive and unchanged while they are used.
 */
#include "state/journal/journalformat.h"

#include <nlohmann/json.hpp>

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/formats.h"
#include "core/money.h"
#include "data/repo.h"

namespace ov {

namespace {

constexpr QChar kMinus(0x2212);

// Only the currency's exponent is wanted; the amount 0 plays no part.
int minorDigits(const QString& currency) {
    return Money(0, currency).exponent();
}

}  // namespace

// A null obj is accepted so that calls nest, as in statsCurrency. A member whose value is JSON
// null still gives a non-null pointer, so callers that care must test is_null themselves.
const Json* member(const Json* obj, const char* key) {
    if (!obj || !obj->is_object()) return nullptr;
    const auto it = obj->find(key);
    return it == obj->end() ? nullptr : &*it;
}

std::optional<qint64> wholeOf(const Json* value) {
    if (!value) return std::nullopt;
    // is_number_integer is also true for unsigned values, hence the second test; those take the
    // range check below.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
    if (value->is_number_unsigned()) {
        const uint64_t u = value->get<uint64_t>();
        // A larger value would turn negative in the conversion to qint64.
        if (u > uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // 2^63 itself is out of range; every double below it converts.
        if (!std::isfinite(d) || std::fabs(d) >= 9223372036854775808.0) return std::nullopt;
        // 2.5 becomes 3 and -2.5 becomes -3.
        return qint64(std::llround(d));
    }
    return std::nullopt;
}

std::optional<double> numberOf(const Json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    const double d = value->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<QString> textOf(const Json* value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

QStringList textsOf(const Json* list) {
    QStringList out;
    if (!list || !list->is_array()) return out;
    out.reserve(qsizetype(list->size()));
    // Null items are left out, so the result can be shorter than the list.
    for (const Json& item : *list)
        if (auto t = textOf(&item)) out << *t;
    return out;
}

std::optional<QString> asReceived(const Json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    QString text;
    // Unsigned comes first because is_number_integer would match it too, and reading it as int64_t
    // would spoil values above 2^63 - 1.
    if (value->is_number_unsigned()) {
        text = QString::number(value->get<uint64_t>());
    } else if (value->is_number_integer()) {
        text = QString::number(value->get<int64_t>());
    } else {
        const double d = value->get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        // The longest fixed form of a double, a tiny value with its leading zeros, stays under 330
        // characters, so it fits.
        char buf[400];
        const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
        text = QString::fromLatin1(buf, qsizetype(res.ptr - buf));
        // to_chars writes 2.0 as "2"; the suffix keeps it distinct from an integer.
        if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    }
    // Fixed notation has no exponent, so a minus can only be the first character.
    if (text.startsWith(QLatin1Char('-'))) text[0] = kMinus;
    return text;
}

QString journalMoney(std::optional<qint64> minor, const QString& currency, bool signedText) {
    if (!minor) return QStringLiteral("—");
    return Money(*minor, currency).format(signedText);
}

QString journalMoney(const Json* value, const QString& currency, bool signedText) {
    return journalMoney(wholeOf(value), currency, signedText);
}

// With two minor digits, 1234567 is 12345.67 major units and becomes "+12.3k". The sign is taken
// from minor rather than from the rounded text, so a tiny non-zero amount still carries one.
QString journalShort(double minor, const QString& currency) {
    if (!std::isfinite(minor)) return QStringLiteral("—");
    const double a = std::fabs(minor) / std::pow(10.0, minorDigits(currency));
    const QString body = a >= 1000 ? fixedText(a / 1000, 1) + QLatin1Char('k') : fixedText(a, 0);
    if (minor > 0) return QLatin1Char('+') + body;
    if (minor < 0) return kMinus + body;
    return body;
}

int signOf(const Json* value) {
    const auto n = numberOf(value);
    if (!n || *n == 0) return 0;
    return *n > 0 ? 1 : -1;
}

// A text without an offset is taken by Qt as local time already; one with "Z" or an offset is
// converted.
std::optional<QDateTime> journalTime(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    const QString text = QString::fromStdString(value->get<std::string>());
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t.toLocalTime();
}

namespace {

// "2026-03-05T10:15:00", then ".123" (any digits, milliseconds kept), then "Z" or "+05:30".
std::optional<qint64> plainIsoMillis(std::string_view t) {
    // Reads exactly n digits starting at position at; fails when they would run past the end or
    // another character is among them.
    auto digits = [&](size_t at, size_t n, int& out) {
        if (at + n > t.size()) return false;
        out = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    // 19 characters reach to the seconds and at least one more must give the zone. Testing the
    // length first keeps the fixed positions below within the text.
    if (t.size() < 20 || !digits(0, 4, y) || t[4] != '-' || !digits(5, 2, mo) || t[7] != '-' ||
        !digits(8, 2, d) || (t[10] != 'T' && t[10] != 't') || !digits(11, 2, h) || t[13] != ':' ||
        !digits(14, 2, mi) || t[16] != ':' || !digits(17, 2, s))
        return std::nullopt;
    // A coarse check only: 30 February passes here and is caught by QDate::isValid below. A text
    // refused here still gets its chance in journalTime.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
    size_t at = 19;
    int ms = 0;
    if (at < t.size() && t[at] == '.') {
        ++at;
        // The weight of the next digit in milliseconds: ".5" gives 500, and ".1239" gives 100 + 20
        // + 3, the fourth digit counting for nothing because the scale has reached 0.
        int scale = 100;
        const size_t start = at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
            ms += (t[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
    }
    int offset = 0;
    if (at < t.size() && (t[at] == 'Z' || t[at] == 'z') && at + 1 == t.size()) {
        // The length is compared first, so t[at + 3] is read only when it exists.
        offset = 0;
    } else if (at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && t[at + 3] == ':') {
        int oh, om;
        if (!digits(at + 1, 2, oh) || !digits(at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" is -330.
        offset = (oh * 60 + om) * (t[at] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const QDate date(y, mo, d);
    if (!date.isValid()) return std::nullopt;
    const qint64 days = date.toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    // The offset is subtracted because local time is UTC plus offset: 10:15 at +05:30 is 615 - 330
    // = 285 minutes, that is 04:45 UTC.
    return ((days * 24 + h) * 60 + mi - offset) * 60'000 + qint64(s) * 1000 + ms;
}

}  // namespace

std::optional<qint64> journalMillis(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    // get_ref lends the string without a copy; the view is used only during this call.
    if (auto ms = plainIsoMillis(value->get_ref<const std::string&>())) return ms;
    if (auto t = journalTime(value)) return t->toMSecsSinceEpoch();
    return std::nullopt;
}

int tzMinutes(const QDateTime& now) {
    return now.offsetFromUtc() / 60;
}

// A first entry that is null or an empty text also leads to "USD"; later entries aren't tried.
QString statsCurrency(const Json& stats) {
    const Json* list = member(member(&stats, "summary"), "currencies");
    if (list && list->is_array() && !list->empty())
        if (auto t = textOf(&list->front()); t && !t->isEmpty()) return *t;
    return QStringLiteral("USD");
}

// From midnight on 1 March to 15:00 on 11 March is 10 whole days, giving 50. A month that starts
// in the future gives a negative count, and the lower bound then holds the window at 40.
int calendarWindow(const QDate& monthStart, const QDateTime& now) {
    const qint64 ms = QDateTime(monthStart, QTime(0, 0)).msecsTo(now);
    const qint64 days = ms / 86'400'000;
    return int(std::max<qint64>(40, days + 40));
}

// Qt counts Monday as 1 and Sunday as 7, so the result runs from 0 to 6.
int leadingBlanks(const QDate& monthStart) {
    return monthStart.dayOfWeek() - 1;
}

// Indexes the rows by their day text, then looks up each day of the month by its dateKey. Rows of
// other months are never looked up, and of two rows with the same day the later one wins. Days
// without a row stay empty.
CalendarMonth calendarMonth(const Json& stats, const QDate& monthStart) {
    QHash<QString, const Json*> rows;
    if (const Json* list = member(&stats, "calendar"); list && list->is_array()) {
        for (const Json& row : *list) {
            if (!row.is_object()) continue;
            if (auto day = textOf(member(&row, "day"))) rows.insert(*day, &row);
        }
    }
    CalendarMonth month;
    const int count = monthStart.daysInMonth();
    month.days.resize(size_t(count));
    for (int d = 1; d <= count; ++d) {
        const auto it = rows.constFind(dateKey(QDate(monthStart.year(), monthStart.month(), d)));
        if (it == rows.constEnd()) continue;
        const Json* row = *it;
        CalendarDay day;
        day.day = d;
        day.netValue = member(row, "net");
        // A row whose net isn't a number still counts as a traded day, with a result of 0;
        // netValue keeps what was received.
        day.net = numberOf(day.netValue).value_or(0);
        day.trades = member(row, "trades");
        day.wins = member(row, "wins");
        // maxAbs starts at 1, so it can't be zero when shadeOpacity divides by it.
        month.maxAbs = std::max(month.maxAbs, std::fabs(day.net));
        if (day.net > 0) ++month.green;
        ++month.traded;
        // Each day is rounded before it is added, so the sum is that of whole minor units.
        month.sum += qint64(std::llround(day.net));
        month.days[size_t(d - 1)] = day;
    }
    return month;
}

// A day at half the month's largest result gets 0.5 * 0.5 + 0.14 = 0.39. maxAbs must not be zero.
double shadeOpacity(double net, double maxAbs) {
    return std::fabs(net) / maxAbs * 0.5 + 0.14;
}

// Month names are English whatever the locale. The date must be valid: an invalid QDate has month
// 0, which would index before the table.
QString monthTitle(const QDate& monthStart) {
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    return QString::fromLatin1(kMonths[monthStart.month() - 1]) + QLatin1Char(' ') +
           QString::number(monthStart.year());
}

// Nets of 100 and -40 give 0, 100, 60. A row without a numeric net repeats the previous level,
// while an item that isn't an object adds no point.
std::vector<double> equityPoints(const Json* calendar) {
    std::vector<double> points;
    if (!calendar || !calendar->is_array()) return points;
    points.reserve(calendar->size() + 1);
    points.push_back(0);
    for (const Json& row : *calendar) {
        if (!row.is_object()) continue;
        points.push_back(points.back() + numberOf(member(&row, "net")).value_or(0));
    }
    if (points.size() < 3) points.clear();
    return points;
}

// Writes one sentence for the mistake with the lowest negative net and one for the first named
// setup; either is left out when no row qualifies.
QStringList reportInsights(const Json& stats, const QString& currency) {
    QStringList out;
    const Json* worst = nullptr;
    double worstNet = 0;
    if (const Json* list = member(&stats, "by_mistake"); list && list->is_array()) {
        for (const Json& row : *list) {
            if (!row.is_object()) continue;
            const double net = numberOf(member(&row, "net")).value_or(0);
            // The strict comparison keeps the first of equal rows, and a mistake that broke even
            // or gained is never picked.
            if (net < 0 && (!worst || net < worstNet)) {
                worst = &row;
                worstNet = net;
            }
        }
    }
    if (worst) {
        const auto minor = wholeOf(member(worst, "net"));
        // The amount is shown without its sign because the words already say it is a loss: -1250
        // prints as the amount 1250.
        out << QLatin1Char('"') + textOf(member(worst, "key")).value_or(QString()) +
                   QStringLiteral("\" cost you ") +
                   journalMoney(minor ? std::optional<qint64>(std::llabs(*minor)) : std::nullopt,
                                currency) +
                   QStringLiteral(" over ") +
                   asReceived(member(worst, "trades")).value_or(QStringLiteral("0")) +
                   QStringLiteral(" trades.");
    }
    // Takes the first row whose key isn't "No setup", in the order the document lists them.
    if (const Json* list = member(&stats, "by_setup"); list && list->is_array()) {
        for (const Json& row : *list) {
            if (!row.is_object()) continue;
            const QString key = textOf(member(&row, "key")).value_or(QString());
            if (key == QLatin1String("No setup")) continue;
            out << QStringLiteral("Your best setup is \"") + key + QStringLiteral("\": ") +
                       journalMoney(member(&row, "net"), currency, true) + QStringLiteral(", ") +
                       asReceived(member(&row, "win_rate")).value_or(QStringLiteral("—")) +
                       QStringLiteral("% win rate.");
            break;
        }
    }
    return out;
}

}  // namespace ov
