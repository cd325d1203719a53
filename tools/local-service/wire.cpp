/*
 * Turns the service's internal values into reply JSON and reads request bodies and queries back
 * into bounded values. Prices and lots are held as scaled integers and times as epoch
 * milliseconds; the WireStyle methods pass them through fixed, floorDiv and isoTime to get text or
 * numbers, depending on its settings. On the way in, a body goes through parseBody to a
 * FieldReader, and a query through queryObject to queryInteger. Input they refuse is thrown as a
 * ServiceError, which errorStatus and errorBody turn into a reply.
 */
#include "wire.h"

#include <QUrlQuery>

#include <cmath>
#include <cstdio>

namespace ov::ls {

namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day is the last day of a year and needs no special
    // case. 2024-03-01 gives era 5, yoe 24, doy 0 and doe 8766, hence day 19783.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

void civilFromDays(qint64 z, qint64& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Rounds the era down for days before year 0, so that doe stays within 0 to 146096.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of doe before dividing by 365. For day 19783, doe is 8766, less 6
    // leap days is 8760, and 8760 / 365 is year 24 of the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Rounds towards minus infinity for a positive b: -1 ms over 1000 is second -1, where plain
// division would give 0.
qint64 floorDiv(qint64 a, qint64 b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

bool wholeText(const std::string& s, qint64& out) {
    if (s.empty() || s.size() > 19) return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        i = 1;
    }
    // At most 18 digits, so v stays below 10^18 and cannot overflow a qint64. A sign alone is
    // refused, and out is written only on success.
    if (i >= s.size() || s.size() - i > 18) return false;
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = neg ? -v : v;
    return true;
}

std::string describe(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

}  // namespace

double pow10(int digits) {
    double p = 1;
    for (int i = 0; i < digits; ++i) p *= 10;
    return p;
}

// Works on the magnitude so that both signs round alike: 2.5 gives 3 and -2.5 gives -3. NaN and
// infinities give 0.
qint64 roundHalfAway(long double value) {
    if (!std::isfinite(static_cast<double>(value))) return 0;
    return static_cast<qint64>(value < 0 ? -std::floor(-value + 0.5L) : std::floor(value + 0.5L));
}

std::string fixed(qint64 scaled, int decimals) {
    const bool neg = scaled < 0;
    // Adds 1 before negating because the lowest qint64 has no positive counterpart.
    const quint64 mag =
        neg ? static_cast<quint64>(-(scaled + 1)) + 1 : static_cast<quint64>(scaled);
    std::string digits = std::to_string(mag);
    if (decimals > 0) {
        // Pads so that a digit stands before the point: fixed(5, 2) goes from "5" to "005" to
        // "0.05".
        if (static_cast<int>(digits.size()) <= decimals)
            digits.insert(0, static_cast<size_t>(decimals + 1) - digits.size(), '0');
        digits.insert(digits.size() - static_cast<size_t>(decimals), ".");
    }
    return neg ? "-" + digits : digits;
}

std::string isoTime(qint64 ms) {
    const qint64 day = floorDiv(ms, kDayMs);
    // Never negative, since day was rounded down: -1 ms is day -1 with 86399999 ms left, written
    // 1969-12-31T23:59:59Z. Milliseconds are dropped.
    const qint64 rest = ms - day * kDayMs;
    qint64 y;
    unsigned m, d;
    civilFromDays(day, y, m, d);
    const qint64 secs = rest / 1000;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(y), m, d, static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return buf;
}

std::string dateKey(qint64 ms, int offsetMinutes) {
    const qint64 day = floorDiv(ms + static_cast<qint64>(offsetMinutes) * 60000, kDayMs);
    qint64 y;
    unsigned m, d;
    civilFromDays(day, y, m, d);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buf;
}

std::optional<qint64> parseDateKey(const std::string& key, int offsetMinutes) {
    if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
    // With only digits left in these places, the std::stoi calls below cannot throw.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (key[i] < '0' || key[i] > '9') return std::nullopt;
    const int y = std::stoi(key.substr(0, 4));
    const unsigned m = static_cast<unsigned>(std::stoi(key.substr(5, 2)));
    const unsigned d = static_cast<unsigned>(std::stoi(key.substr(8, 2)));
    // The month must be checked before it indexes kDays.
    if (y < 1970 || m < 1 || m > 12 || d < 1) return std::nullopt;
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const unsigned limit = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
    if (d > limit) return std::nullopt;
    // The inverse of the shift in dateKey: "1970-01-02" with an offset of 60 gives 86400000 -
    // 3600000 = 82800000.
    return daysFromCivil(y, m, d) * kDayMs - static_cast<qint64>(offsetMinutes) * 60000;
}

std::string cleanText(const QByteArray& bytes, int maxChars) {
    // The limit counts UTF-16 units after decoding, not bytes: two euro signs fit in maxChars 2
    // but come back as 6 bytes.
    return QString::fromUtf8(bytes).left(maxChars).toStdString();
}

std::string dumpJson(const Json& value) {
    // With the default handler, dump throws on invalid UTF-8; replace writes a substitute
    // character instead.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parseBody(const QByteArray& body, int maxDepth) {
    // The nullptr becomes a JSON null, which FieldReader::body reads as an object without members.
    if (body.trimmed().isEmpty()) return nullptr;
    // The parser recurses per level: refuse deep nesting before it can exhaust the stack.
    int depth = 0;
    // Brackets inside strings are text and must not count. The escape flag keeps \" from ending a
    // string early.
    bool inString = false, escaped = false;
    for (char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') inString = true;
        if (c == '[' || c == '{') {
            if (++depth > maxDepth) throw ServiceError(400, "The request body nests too deeply.");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    // The false turns off the library's exceptions, so bad text comes back as a discarded value
    // and can be answered with a 400.
    Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded()) throw ServiceError(400, "The request body is not valid JSON.");
    return parsed;
}

// ---- WireStyle ----

Json WireStyle::price(qint64 points, int digits) const {
    if (textNumbers) return fixed(points, digits);
    return static_cast<double>(points) / pow10(digits);
}

Json WireStyle::lots(qint64 units, int decimals) const {
    if (textNumbers) {
        // Shortens only when nothing is lost. With 2 decimals div is 100: 1500 units give "0.15",
        // but 1234 units leave a remainder and are written in full as "0.1234".
        qint64 div = 1;
        for (int i = decimals; i < 4; ++i) div *= 10;
        if (decimals < 4 && units % div == 0) return fixed(units / div, decimals);
        return fixed(units, 4);
    }
    return static_cast<double>(units) / static_cast<double>(kLotScale);
}

Json WireStyle::real(double value, int decimals) const {
    const double p = pow10(decimals);
    // Rounded before the form is chosen, so text and number agree: 1.25 at 1 decimal is 13 tenths,
    // "1.3" or 1.3.
    const qint64 scaled = roundHalfAway(static_cast<long double>(value) * p);
    if (textNumbers) return fixed(scaled, decimals);
    return static_cast<double>(scaled) / p;
}

Json WireStyle::id(qint64 value) const {
    if (textNumbers) return std::to_string(value);
    return value;
}

Json WireStyle::time(qint64 ms) const {
    switch (times) {
        case Times::Seconds:
            return floorDiv(ms, 1000);
        case Times::Millis:
            return ms;
        case Times::Iso:
            break;
    }
    return isoTime(ms);
}

Json WireStyle::barTime(qint64 ms) const {
    if (times == Times::Millis) return ms;
    return floorDiv(ms, 1000);
}

Json WireStyle::wrap(Json data) const {
    if (!envelope) return data;
    return Json{{"success", true}, {"data", std::move(data)}};
}

namespace {
// Statuses the Declined form sends as a 200 with success false. Others, such as 401 or 500, keep
// their status and get a detail body. errorStatus and errorBody must share this test, or status
// and body would disagree.
bool declinable(int status) {
    return status == 400 || status == 403 || status == 409 || status == 422;
}
}  // namespace

int WireStyle::errorStatus(const ServiceError& error) const {
    if (errors == Errors::Declined && declinable(error.status())) return 200;
    return error.status();
}

Json WireStyle::errorBody(const ServiceError& error) const {
    if (errors == Errors::Declined && declinable(error.status()))
        return Json{{"success", false}, {"message", error.text()}};
    if (errors == Errors::Message) return Json{{"message", error.text()}};
    if (!error.items().is_null()) return Json{{"detail", error.items()}};
    return Json{{"detail", error.text()}};
}

Json WireStyle::toJson() const {
    // The keys and words here are the ones apply reads, so change both together.
    const char* t = times == Times::Iso ? "iso" : times == Times::Seconds ? "s" : "ms";
    const char* e = errors == Errors::Detail    ? "detail"
                    : errors == Errors::Message ? "message"
                                                : "declined";
    return Json{{"envelope", envelope},
                {"aliases", aliases},
                {"text_numbers", textNumbers},
                {"times", t},
                {"candles", candleArrays ? "arrays" : "objects"},
                {"errors", e}};
}

void WireStyle::apply(const Json& patch) {
    const FieldReader r(patch, "body");
    // Changes go to a copy, so a bad member throws before anything is altered. Absent and null
    // members keep their setting, and unknown ones are ignored.
    WireStyle next = *this;
    if (auto v = r.boolean("envelope")) next.envelope = *v;
    if (auto v = r.boolean("aliases")) next.aliases = *v;
    if (auto v = r.boolean("text_numbers")) next.textNumbers = *v;
    if (auto v = r.text("times", 8)) {
        if (*v == "iso")
            next.times = Times::Iso;
        else if (*v == "s")
            next.times = Times::Seconds;
        else if (*v == "ms")
            next.times = Times::Millis;
        else
            throw r.error("times", "must be one of iso, s, ms");
    }
    if (auto v = r.text("candles", 8)) {
        if (*v != "objects" && *v != "arrays")
            throw r.error("candles", "must be objects or arrays");
        next.candleArrays = *v == "arrays";
    }
    if (auto v = r.text("errors", 10)) {
        if (*v == "detail")
            next.errors = Errors::Detail;
        else if (*v == "message")
            next.errors = Errors::Message;
        else if (*v == "declined")
            next.errors = Errors::Declined;
        else
            throw r.error("errors", "must be one of detail, message, declined");
    }
    *this = next;
}

// ---- FieldReader ----

FieldReader::FieldReader(const Json& object, std::string where)
    : m_object(object), m_where(std::move(where)) {
    // The reader keeps a reference to the object, which must therefore outlive it.
    if (!m_object.is_object()) throw invalid(m_where, "", "must be a JSON object");
}

FieldReader FieldReader::body(const Json& body) {
    // Static because the returned reader goes on referring to it.
    static const Json kEmpty = Json::object();
    if (body.is_null()) return FieldReader(kEmpty, "body");
    return FieldReader(body, "body");
}

ServiceError FieldReader::error(const std::string& key, const std::string& msg) const {
    return invalid(m_where, key, msg);
}

bool FieldReader::present(const std::string& key) const {
    return m_object.contains(key);
}

bool FieldReader::has(const std::string& key) const {
    auto it = m_object.find(key);
    return it != m_object.end() && !it->is_null();
}

std::optional<double> FieldReader::number(const std::string& key, double min, double max) const {
    auto it = m_object.find(key);
    // A null counts as missing here and in the other typed reads.
    if (it == m_object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) throw error(key, "must be a number");
    const double v = it->get<double>();
    if (!std::isfinite(v) || v < min || v > max)
        throw error(key, "must be between " + describe(min) + " and " + describe(max));
    return v;
}

std::optional<qint64> FieldReader::integer(const std::string& key, qint64 min, qint64 max) const {
    auto it = m_object.find(key);
    if (it == m_object.end() || it->is_null()) return std::nullopt;
    const std::string range =
        "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    // Must come before the signed test, which is also true for unsigned values. Comparing as
    // quint64 keeps 2^63 from turning negative and slipping under max; the min > 0 guard keeps a
    // negative min from becoming a huge bound.
    if (it->is_number_unsigned()) {
        const auto u = it->get<quint64>();
        if (u > static_cast<quint64>(max) || (min > 0 && u < static_cast<quint64>(min)))
            throw error(key, range);
        return static_cast<qint64>(u);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<qint64>();
        if (v < min || v > max) throw error(key, range);
        return v;
    }
    // Accepts a float that holds a whole number: 5.0 reads as 5, while 5.5 is refused.
    if (it->is_number_float()) {
        const double v = it->get<double>();
        if (!std::isfinite(v) || std::floor(v) != v || v < static_cast<double>(min) ||
            v > static_cast<double>(max))
            throw error(key, range);
        return static_cast<qint64>(v);
    }
    throw error(key, range);
}

std::optional<std::string> FieldReader::text(const std::string& key, size_t maxChars) const {
    auto it = m_object.find(key);
    if (it == m_object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw error(key, "must be text");
    const std::string& s = it->get_ref<const std::string&>();
    // Measured in UTF-16 units, as in cleanText, though the UTF-8 text is returned as it came.
    if (static_cast<size_t>(QString::fromStdString(s).size()) > maxChars)
        throw error(key, "must be at most " + std::to_string(maxChars) + " characters");
    return s;
}

std::optional<bool> FieldReader::boolean(const std::string& key) const {
    auto it = m_object.find(key);
    if (it == m_object.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) throw error(key, "must be true or false");
    return it->get<bool>();
}

double FieldReader::needNumber(const std::string& key, double min, double max) const {
    auto v = number(key, min, max);
    if (!v) throw error(key, "field required");
    return *v;
}

qint64 FieldReader::needInteger(const std::string& key, qint64 min, qint64 max) const {
    auto v = integer(key, min, max);
    if (!v) throw error(key, "field required");
    return *v;
}

std::string FieldReader::needText(const std::string& key, size_t maxChars) const {
    auto v = text(key, maxChars);
    if (!v) throw error(key, "field required");
    return *v;
}

std::optional<double> FieldReader::eitherNumber(const std::string& a, const std::string& b,
                                                double min, double max) const {
    // Both are read even when a is enough, so a bad b is still refused. The tolerance grows with
    // the value: 50000 allows a difference of 0.00005.
    const auto va = number(a, min, max);
    const auto vb = number(b, min, max);
    if (va && vb && std::fabs(*va - *vb) > 1e-9 * std::max(1.0, std::fabs(*va)))
        throw error(b, "must equal " + a);
    return va ? va : vb;
}

Json queryObject(const QByteArray& rawQuery) {
    Json out = Json::object();
    if (rawQuery.isEmpty()) return out;
    const QUrlQuery q(QString::fromUtf8(rawQuery));
    const auto items = q.queryItems(QUrl::FullyDecoded);
    if (items.size() > 50) throw invalid("query", "", "too many parameters");
    for (const auto& [name, value] : items) {
        if (value.size() > 2000) throw invalid("query", name.left(50).toStdString(), "too long");
        // A long name is cut, not refused, so two names with the same first 100 characters share a
        // key and the first one wins.
        const std::string key = name.left(100).toStdString();
        if (!out.contains(key)) out[key] = value.toStdString();
    }
    return out;
}

std::optional<qint64> queryInteger(const Json& query, const std::string& key, qint64 min,
                                   qint64 max) {
    auto it = query.find(key);
    if (it == query.end()) return std::nullopt;
    qint64 v = 0;
    // Relies on the values being text, as queryObject stores them. A name with an empty value is
    // an error, not a missing one.
    const std::string s = it->get<std::string>();
    if (!wholeText(s, v) || v < min || v > max)
        throw invalid(
            "query", key,
            "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return v;
}

}  // namespace ov::ls
