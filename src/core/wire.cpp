/*
 * Reads loosely shaped JSON into typed values for two kinds of handle, pointers to Json and
 * DomNode. The rules sit in templates that look at a value through accessors such as kindOf and
 * memberOf, and the overloads near the end forward to them, so both handles behave alike. A field
 * reader first lets pickIn search several maps for several keys, then converts the single value
 * found. Readers of required fields throw WireError naming the place and the keys, while the
 * optional ones mostly return nothing. Handles returned by these functions point into the caller's
 * document, which must outlive them.
 */
#include "core/wire.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/jsonread.h"

namespace ov {

using namespace jsonread;

namespace {

using Object = Json::object_t;

constexpr qint64 kMaxDateMs = 8'640'000'000'000'000;  // the supported range of dates, either way
// Numbers above this are taken as milliseconds, the rest as seconds: 1'700'000'000 and
// 1'700'000'000'000 mean the same instant. Read as seconds the limit lies in the year 5138; read
// as milliseconds it is in March 1973, so earlier millisecond times are taken as seconds.
constexpr qint64 kSecondsThreshold = 100'000'000'000;

QString keyText(std::string_view k) {
    return QString::fromUtf8(k.data(), qsizetype(k.size()));
}

// A fixed ASCII set, so the result does not depend on the locale and bytes of UTF-8 text are never
// taken for spaces.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the same characters, so the source text must stay alive while it is
// used.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A leading "+" is accepted as well as "-"; the rest must be a plain decimal number.
std::string_view stripSign(std::string_view s, bool& negative) {
    negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        // One sign at most is removed. "+-5" leaves "-5", which both callers refuse because they
        // expect a digit or, for decimals, a point.
        s.remove_prefix(1);
    }
    return s;
}

// Optional sign and decimal digits only, within 64 bits.
std::optional<qint64> readWhole(std::string_view s) {
    bool negative = false;
    const std::string_view body = stripSign(s, negative);
    if (body.empty()) return std::nullopt;
    for (char c : body)
        if (!isDigit(c)) return std::nullopt;
    // The magnitude is read unsigned because the lowest 64-bit value, -9223372036854775808, has a
    // magnitude one above the highest positive one.
    quint64 mag = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), mag);
    if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        if (mag > kMax + 1) return std::nullopt;
        // Subtracting in unsigned arithmetic is defined for that lowest value too, where negating
        // a signed number would overflow.
        return qint64(quint64(0) - mag);
    }
    if (mag > kMax) return std::nullopt;
    return qint64(mag);
}

// Decimal or exponent notation; "inf", "nan" and hexadecimal forms are not numbers here, and a
// text too large for a double reads as nothing.
std::optional<double> readDecimal(std::string_view s) {
    bool negative = false;
    const std::string_view body = stripSign(s, negative);
    // from_chars would itself accept "inf", "nan" and another minus, so the first character is
    // checked beforehand.
    if (body.empty() || !(isDigit(body.front()) || body.front() == '.')) return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    // The whole text must be used up: "1e3" is 1000, but "5 kg" is refused, not read as 5.
    if (r.ec != std::errc() || r.ptr != body.data() + body.size() || !std::isfinite(v))
        return std::nullopt;
    return negative ? -v : v;
}

// Nearest integer, halves away from zero; nothing outside 64 bits.
std::optional<qint64> roundToInt(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    const double r = std::round(x);
    // The upper limit is excluded because 2 to the power 63 is a valid double but one too large
    // for qint64. The lower limit fits exactly.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
    return qint64(r);
}

// The JSON parser stores non-negative integers as unsigned, so both integer kinds have to be
// handled. An unsigned value above the signed range gives nothing, not a negative number.
template <typename H>
std::optional<qint64> intValue(H v) {
    if (kindOf(v) == JsonKind::unsignedInt) {
        const quint64 u = unsignedOf(v);
        if (u > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    if (kindOf(v) == JsonKind::integer) return intOf(v);
    return std::nullopt;
}

// to_chars without a precision writes the shortest digits that read back as the same double. The
// decimal point is then ensured, so a floating 5 shows as "5.0" and stays distinct from the
// integer 5.
QString floatText(double d) {
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    char buf[400];
    const double a = std::fabs(d);
    if (a == 0 || (a >= 1e-6 && a < 1e21)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
        QString out = QString::fromLatin1(buf, qsizetype(r.ptr - buf));
        if (!out.contains(QLatin1Char('.'))) out += QLatin1String(".0");
        return out;
    }
    // Very large or small magnitudes in exponent form, without padding zeros in the exponent.
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view s(buf, size_t(r.ptr - buf));
    const size_t e = s.find('e');
    // Copies up to and including the exponent's sign, then adds the exponent without its zeros:
    // "1.5e-07" is split into "1.5e-" and "07" and becomes "1.5e-7".
    QString out = QString::fromLatin1(buf, qsizetype(e + 2));
    std::string_view exp = s.substr(e + 2);
    while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
    out += QLatin1String(exp.data(), qsizetype(exp.size()));
    return out;
}

QString missing(QStringView where, Keys keys) {
    return where.toString() + QLatin1String(": missing ") + keys.joined();
}

QString firstKey(Keys keys) {
    return keys.size() ? keyText(*keys.begin()) : QString();
}

// ISO-8601 date, optionally "T" or a space and hh:mm[:ss[.fff]], optionally "Z" or +hh:mm, as
// an instant in UTC; a text without a zone is a time of this computer's zone.
class IsoReader {
public:
    explicit IsoReader(std::string_view s) : m_s(s) {}

    // Moves one cursor forward through the text and gives up at the first part that does not fit.
    // The cursor is not reset, so a reader serves for a single call.
    std::optional<QDateTime> read() {
        int y = 0, mo = 0, d = 0;
        if (!number(4, y) || !take('-') || !number(2, mo) || !take('-') || !number(2, d))
            return std::nullopt;
        const QDate date(y, mo, d);
        // Catches days the calendar lacks, such as 2023-02-30.
        if (!date.isValid()) return std::nullopt;
        // A bare date is local midnight, so the UTC day can differ: two hours ahead of UTC,
        // 2024-05-10 becomes 22:00 on 2024-05-09.
        if (atEnd()) return QDateTime(date, QTime(0, 0), Qt::LocalTime).toUTC();

        if (!take('T') && !take('t') && !take(' ')) return std::nullopt;
        int h = 0, mi = 0, sec = 0, ms = 0;
        if (!number(2, h) || !take(':') || !number(2, mi)) return std::nullopt;
        if (take(':')) {
            if (!number(2, sec)) return std::nullopt;
            if (take('.') || take(',')) {
                int n = 0;
                // Three digits are kept and further ones skipped without rounding: ".1239" is 123
                // ms. Shorter fractions are padded below, so ".5" becomes 500 ms.
                while (!atEnd() && isDigit(peek())) {
                    if (n < 3) ms = ms * 10 + (peek() - '0');
                    ++n;
                    ++m_pos;
                }
                if (n == 0) return std::nullopt;
                for (; n < 3; ++n) ms *= 10;
            }
        }
        // Hour 24 and a leap second of 60 are refused.
        if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
        const QTime time(h, mi, sec, ms);
        if (atEnd()) return QDateTime(date, time, Qt::LocalTime).toUTC();

        int offset = 0;
        // The branch is empty because the offset is already 0, which is UTC.
        if (take('Z') || take('z')) {
        } else if (!atEnd() && (peek() == '+' || peek() == '-')) {
            const int sign = peek() == '-' ? -1 : 1;
            ++m_pos;
            int oh = 0, om = 0;
            if (!number(2, oh)) return std::nullopt;
            // Accepts the offset as +02:00, +0200 or +02.
            if (take(':')) {
                if (!number(2, om)) return std::nullopt;
            } else if (!atEnd() && !number(2, om)) {
                return std::nullopt;
            }
            if (oh > 23 || om > 59) return std::nullopt;
            offset = sign * (oh * 3600 + om * 60);
        } else {
            return std::nullopt;
        }
        // Leftover characters after the zone make the whole text unreadable.
        if (!atEnd()) return std::nullopt;
        // The offset says how far the written time is ahead of UTC, so it is subtracted:
        // 12:00+02:00 moves back 7200 seconds to 10:00 UTC.
        return QDateTime(date, time, Qt::UTC).addSecs(-offset);
    }

private:
    bool atEnd() const { return m_pos >= m_s.size(); }
    // Must not be called at the end of the text; callers test atEnd first.
    char peek() const { return m_s[m_pos]; }
    bool take(char c) {
        if (atEnd() || peek() != c) return false;
        ++m_pos;
        return true;
    }
    // Reads exactly this many digits, so "2024-5-1" fails at the month. The cursor moves on
    // success only, but out may hold a partial number after a failure.
    bool number(int digits, int& out) {
        if (m_s.size() - m_pos < size_t(digits)) return false;
        out = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = m_s[m_pos + size_t(i)];
            if (!isDigit(c)) return false;
            out = out * 10 + (c - '0');
        }
        m_pos += size_t(digits);
        return true;
    }

    std::string_view m_s;
    size_t m_pos = 0;
};

// Objects, lists, null and binary data have no text form here and give nothing; valueText puts the
// name of the kind in their place.
template <typename H>
std::optional<QString> scalarTextOf(H v) {
    switch (kindOf(v)) {
        case JsonKind::text: {
            const std::string_view t = textOf(v);
            return QString::fromUtf8(t.data(), qsizetype(t.size()));
        }
        case JsonKind::boolean:
            return boolOf(v) ? QStringLiteral("true") : QStringLiteral("false");
        case JsonKind::integer:
            return QString::number(intOf(v));
        case JsonKind::unsignedInt:
            return QString::number(unsignedOf(v));
        case JsonKind::floating:
            return floatText(floatOf(v));
        default:
            return std::nullopt;
    }
}

template <typename H>
QString kindNameOf(H v) {
    switch (kindOf(v)) {
        case JsonKind::object:
            return QStringLiteral("object");
        case JsonKind::list:
            return QStringLiteral("list");
        case JsonKind::text:
            return QStringLiteral("text");
        case JsonKind::boolean:
            return QStringLiteral("truth value");
        case JsonKind::integer:
        case JsonKind::unsignedInt:
            return QStringLiteral("integer");
        case JsonKind::floating:
            return QStringLiteral("floating-point number");
        case JsonKind::binary:
            return QStringLiteral("binary");
        case JsonKind::null:
            break;
    }
    return QStringLiteral("null");
}

template <typename H>
QString valueText(H v) {
    return scalarTextOf(v).value_or(kindNameOf(v));
}

// Maps come before keys: with maps a and b and keys id and uid, uid in a is taken ahead of id in
// b. A null member counts as absent and the search goes on. Any other value ends the search even
// if the caller cannot convert it, so a reader does not try later keys after an unreadable one. An
// empty handle means nothing was found.
template <typename H>
H pickIn(BasicMaps<H> maps, Keys keys) {
    for (const H& map : maps) {
        if (!map || kindOf(map) != JsonKind::object) continue;
        for (std::string_view key : keys) {
            const H v = memberOf(map, key);
            if (v && kindOf(v) != JsonKind::null) return v;
        }
    }
    return H{};
}

// The fallback also covers a value that has no text form, such as an object. An empty text is a
// value, so it is returned and does not trigger the fallback.
template <typename H>
QString strIn(BasicMaps<H> maps, Keys keys, const std::optional<QString>& fallback,
              QStringView where) {
    if (const H v = pickIn(maps, keys))
        if (auto text = scalarTextOf(v)) return *std::move(text);
    if (fallback) return *fallback;
    throw WireError(missing(where, keys));
}

template <typename H>
std::optional<QString> strOrNullIn(BasicMaps<H> maps, Keys keys) {
    if (const H v = pickIn(maps, keys)) return scalarTextOf(v);
    return std::nullopt;
}

// Integers beyond 2 to the power 53 may lose their last digits as a double; intOrNullIn keeps them
// exact.
template <typename H>
std::optional<double> numOrNullIn(BasicMaps<H> maps, Keys keys) {
    const H v = pickIn(maps, keys);
    if (!v) return std::nullopt;
    switch (kindOf(v)) {
        case JsonKind::integer:
            return double(intOf(v));
        case JsonKind::unsignedInt:
            return double(unsignedOf(v));
        case JsonKind::floating: {
            const double d = floatOf(v);
            if (!std::isfinite(d)) return std::nullopt;
            return d;
        }
        case JsonKind::text:
            return readDecimal(trimmed(textOf(v)));
        default:
            return std::nullopt;
    }
}

template <typename H>
double numReqIn(BasicMaps<H> maps, Keys keys, QStringView where) {
    if (auto n = numOrNullIn(maps, keys)) return *n;
    throw WireError(missing(where, keys));
}

template <typename H>
std::optional<qint64> intOrNullIn(BasicMaps<H> maps, Keys keys) {
    const H v = pickIn(maps, keys);
    if (!v) return std::nullopt;
    switch (kindOf(v)) {
        case JsonKind::integer:
        case JsonKind::unsignedInt:
            return intValue(v);
        case JsonKind::floating:
            return roundToInt(floatOf(v));
        case JsonKind::text: {
            const std::string_view t = trimmed(textOf(v));
            // Tried first because a double would spoil long numbers: "9007199254740993" stays
            // exact here but would end in 2 by way of readDecimal. Texts such as "12.6" go on to
            // the next step and give 13.
            if (auto whole = readWhole(t)) return whole;
            if (auto d = readDecimal(t)) return roundToInt(*d);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// Finds the rows in a bare list or in an object wrapped around one. The caller's keys are tried
// first, then the common wrapper names, and a guess by size comes last. With "tags" holding three
// texts, "rows" two objects and "old" one, the guess takes "rows".
template <typename H>
std::vector<H> asListIn(H value, QStringView where, Keys keys) {
    H candidate = value;
    if (kindOf(value) == JsonKind::object) {
        H found{};
        for (std::string_view key : keys) {
            const H m = memberOf(value, key);
            if (m && kindOf(m) == JsonKind::list) {
                found = m;
                break;
            }
        }
        if (!found) {
            for (std::string_view key : {"items", "data", "results"}) {
                const H m = memberOf(value, std::string_view(key));
                if (m && kindOf(m) == JsonKind::list) {
                    found = m;
                    break;
                }
            }
        }
        if (!found) {
            // The longest list of rows among the members; the first of equally long ones.
            size_t foundSize = 0;
            forEachMember(value, [&](std::string_view, H m) {
                if (kindOf(m) != JsonKind::list) return;
                const size_t size = itemCount(m);
                // Judged by the first item only. An empty list passes, so a reply without rows
                // yields an empty result instead of an error.
                if (size > 0 && kindOf(firstItem(m)) != JsonKind::object) return;
                if (!found || size > foundSize) {
                    found = m;
                    foundSize = size;
                }
            });
        }
        if (found) candidate = found;
    }
    if (kindOf(candidate) == JsonKind::list) {
        std::vector<H> rows;
        rows.reserve(itemCount(candidate));
        forEachItem(candidate, [&](H e) {
            // Items that are not objects are dropped, so there may be fewer rows than list entries
            // and positions need not match.
            if (kindOf(e) == JsonKind::object) rows.push_back(e);
        });
        return rows;
    }
    QString message = where.toString() + QLatin1String(": expected a list");
    if (keys.size()) message += QLatin1String(" (or ") + keys.joined() + QLatin1Char(')');
    throw WireError(message + QLatin1String(", got ") + kindNameOf(value));
}

template <typename H>
H asMapIn(H value, QStringView where) {
    if (kindOf(value) == JsonKind::object) return value;
    throw WireError(where.toString() + QLatin1String(": expected an object, got ") +
                    kindNameOf(value));
}

// Unlike pickIn, this passes over values of the wrong kind: a text under the first key does not
// hide an object under the second.
template <typename H>
H subIn(H map, Keys keys) {
    if (!map || kindOf(map) != JsonKind::object) return H{};
    for (std::string_view key : keys) {
        const H v = memberOf(map, key);
        if (v && kindOf(v) == JsonKind::object) return v;
    }
    return H{};
}

// Lists names, not values, and opens nested objects one level deep: {"a":1,"b":{"c":[],"d":{}}}
// gives "a, b{c[], d}".
template <typename H>
QString describeIn(H obj, bool open) {
    QString out;
    bool first = true;
    forEachMember(obj, [&](std::string_view key, H value) {
        if (!first) out += QLatin1String(", ");
        first = false;
        out += keyText(key);
        if (kindOf(value) == JsonKind::object) {
            if (open) {
                out += QLatin1Char('{');
                out += describeIn(value, false);
                out += QLatin1Char('}');
            }
        } else if (kindOf(value) == JsonKind::list) {
            out += QLatin1String("[]");
        }
    });
    return out;
}

// Does not return, which lets time use its optional number right after the check that calls this.
[[noreturn]] void dateOutOfRange(Keys keys, const Json& v) {
    throw WireError(firstKey(keys) + QLatin1String(": date out of range, got ") + valueText(&v));
}

// Takes milliseconds; v is passed along just so that the error can show the value as it was
// received.
QDateTime fromMs(qint64 ms, Keys keys, const Json& v) {
    if (ms > kMaxDateMs || ms < -kMaxDateMs) dateOutOfRange(keys, v);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Objects under these keys are left out together with everything inside them.
bool isSkippedNest(std::string_view key) {
    return key == "broker" || key == "branding" || key == "server" || key == "group";
}

// Adds a parent before its children and stops after three levels: for a{b{c{d{}}}} it adds a, b
// and c but not d. Objects inside lists are not reached.
void collectNested(const Object& obj, int level, std::vector<const Json*>& out) {
    for (const auto& kv : obj) {
        if (isSkippedNest(kv.first)) continue;
        const Object* child = kv.second.get_ptr<const Object*>();
        if (!child) continue;
        out.push_back(&kv.second);
        if (level < 3) collectNested(*child, level + 1, out);
    }
}

}  // namespace

// The message is held twice, as UTF-8 for what() and as a QString for Qt callers.
WireError::WireError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

QString Keys::joined() const {
    QString out;
    for (const std::string_view* k = m_begin; k != m_end; ++k) {
        if (k != m_begin) out += QLatin1Char('/');
        out += keyText(*k);
    }
    return out;
}

std::optional<QString> scalarText(const Json& v) {
    return scalarTextOf(&v);
}

QString kindName(const Json& v) {
    return kindNameOf(&v);
}

const Json* pick(Maps maps, Keys keys) {
    return pickIn(maps, keys);
}

QString str(Maps maps, Keys keys, const std::optional<QString>& fallback, QStringView where) {
    return strIn(maps, keys, fallback, where);
}

std::optional<QString> strOrNull(Maps maps, Keys keys) {
    return strOrNullIn(maps, keys);
}

std::optional<double> numOrNull(Maps maps, Keys keys) {
    return numOrNullIn(maps, keys);
}

double numReq(Maps maps, Keys keys, QStringView where) {
    return numReqIn(maps, keys, where);
}

std::optional<qint64> intOrNull(Maps maps, Keys keys) {
    return intOrNullIn(maps, keys);
}

// Missing, null and unsuitable values are false. Texts must match exactly, so "True" and " true"
// are false as well, while any number other than 0 is true.
bool boolOr(Maps maps, Keys keys) {
    const Json* v = pick(maps, keys);
    if (!v) return false;
    switch (v->type()) {
        case Json::value_t::boolean:
            return v->get<bool>();
        case Json::value_t::number_integer:
            return v->get<qint64>() != 0;
        case Json::value_t::number_unsigned:
            return v->get<quint64>() != 0;
        case Json::value_t::number_float:
            return v->get<double>() != 0.0;
        case Json::value_t::string: {
            const auto& s = v->get_ref<const std::string&>();
            return s == "true" || s == "1";
        }
        default:
            return false;
    }
}

// A number out of range throws, but an unreadable text gives nothing. Texts are read as dates
// only, untrimmed, so the text "1700000000" is not taken as seconds.
std::optional<QDateTime> time(Maps maps, Keys keys) {
    const Json* v = pick(maps, keys);
    if (!v) return std::nullopt;
    switch (v->type()) {
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: {
            const std::optional<qint64> n = intValue(v);
            // Empty only for an unsigned number above the signed range, which is far beyond the
            // supported dates.
            if (!n) dateOutOfRange(keys, *v);
            if (*n > kSecondsThreshold) return fromMs(*n, keys, *v);
            // Seconds; checked before multiplying so that the product cannot overflow.
            if (*n < -kMaxDateMs / 1000) dateOutOfRange(keys, *v);
            // The upper end needs no check: the number is at most 100'000'000'000 here, so the
            // product stays within 64 bits.
            return fromMs(*n * 1000, keys, *v);
        }
        case Json::value_t::number_float: {
            const double x = v->get<double>();
            const double ms = x > double(kSecondsThreshold) ? x : x * 1000.0;
            // Must come before the conversion below, because turning a double that is too large or
            // not a number into qint64 is undefined.
            if (!std::isfinite(ms) || std::fabs(ms) > double(kMaxDateMs) + 0.5)
                dateOutOfRange(keys, *v);
            return fromMs(qint64(std::round(ms)), keys, *v);
        }
        case Json::value_t::string:
            return IsoReader(v->get_ref<const std::string&>()).read();
        default:
            return std::nullopt;
    }
}

// Amounts are never rounded: 1250 and "1250" are accepted, while 12.5 and "12.50" throw, unlike in
// intOrNull. The optional flag excuses a missing or null amount, giving zero in the currency, but
// not one that is present and unreadable.
Money money(Maps maps, Keys keys, const QString& currency, QStringView where, bool optional) {
    const Json* v = pick(maps, keys);
    if (!v) {
        if (optional) return Money(0, currency);
        throw WireError(missing(where, keys));
    }
    std::optional<qint64> minor;
    // This test holds for unsigned integers too, and intValue then refuses those that do not fit.
    if (v->is_number_integer())
        minor = intValue(v);
    else if (v->is_string())
        minor = readWhole(trimmed(v->get_ref<const std::string&>()));
    if (minor) return Money(*minor, currency);
    throw WireError(where.toString() + QLatin1String(": ") + firstKey(keys) +
                    QLatin1String(" must be integer minor units, got ") + valueText(v));
}

std::vector<const Json*> asList(const Json& value, QStringView where, Keys keys) {
    return asListIn(&value, where, keys);
}

const Json& asMap(const Json& value, QStringView where) {
    // Dereferencing is fine because asMapIn either returns the pointer it was given or throws. The
    // result is the caller's own object, not a copy.
    return *asMapIn(&value, where);
}

const Json* sub(const Json* map, Keys keys) {
    return subIn(map, keys);
}

// The map itself is not in the result, and a value that is not an object gives an empty list.
std::vector<const Json*> nestedMaps(const Json& map) {
    std::vector<const Json*> out;
    if (const Object* obj = map.get_ptr<const Object*>()) collectNested(*obj, 1, out);
    return out;
}

QString describeKeys(const Json& map) {
    return describeIn(&map, true);
}

// Where the Json overload returns a null pointer, this one returns a default-constructed DomNode,
// which tests as false.
DomNode pick(DomMaps maps, Keys keys) {
    return pickIn(maps, keys);
}

QString str(DomMaps maps, Keys keys, const std::optional<QString>& fallback, QStringView where) {
    return strIn(maps, keys, fallback, where);
}

std::optional<QString> strOrNull(DomMaps maps, Keys keys) {
    return strOrNullIn(maps, keys);
}

std::optional<double> numOrNull(DomMaps maps, Keys keys) {
    return numOrNullIn(maps, keys);
}

double numReq(DomMaps maps, Keys keys, QStringView where) {
    return numReqIn(maps, keys, where);
}

std::optional<qint64> intOrNull(DomMaps maps, Keys keys) {
    return intOrNullIn(maps, keys);
}

std::vector<DomNode> asList(DomNode value, QStringView where, Keys keys) {
    return asListIn(value, where, keys);
}

DomNode asMap(DomNode value, QStringView where) {
    return asMapIn(value, where);
}

// An empty node or one that is not an object gives an empty node, so calls can be chained without
// checks in between.
DomNode sub(DomNode map, Keys keys) {
    return subIn(map, keys);
}

QString describeKeys(DomNode map) {
    return describeIn(map, true);
}

std::optional<QString> scalarText(DomNode v) {
    return scalarTextOf(v);
}

QString kindName(DomNode v) {
    return kindNameOf(v);
}

}  // namespace ov
