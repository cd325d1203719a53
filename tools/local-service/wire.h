#pragma once

#include "errors.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>

namespace ov::ls {

// How replies are written. Tests switch these to exercise the forms the terminal accepts.
struct WireStyle {
    enum class Times { Iso, Seconds, Millis };
    enum class Errors { Detail, Message, Declined };

    bool envelope = false;      // {"success": true, "data": ...}
    bool aliases = false;       // alternative key names and nesting
    bool textNumbers = false;   // prices, lots, rates and ids as text
    Times times = Times::Iso;   // record times; bars are epoch seconds unless Millis
    bool candleArrays = false;  // bars as [t, o, h, l, c, v]
    Errors errors = Errors::Detail;

    Json price(qint64 points, int digits) const;
    Json lots(qint64 units, int decimals) const;
    Json real(double value, int decimals) const;
    Json id(qint64 value) const;
    Json time(qint64 ms) const;
    Json barTime(qint64 ms) const;
    Json wrap(Json data) const;

    // The reply of a refusal: status and body in the chosen error form.
    int errorStatus(const ServiceError& error) const;
    Json errorBody(const ServiceError& error) const;

    Json toJson() const;
    void apply(const Json& patch);  // throws ServiceError
};

// Lots are held in ten-thousandths.
constexpr qint64 kLotScale = 10000;

double pow10(int digits);
// A scaled integer as fixed decimals: fixed(108450, 5) is "1.08450".
std::string fixed(qint64 scaled, int decimals);
// Round half away from zero.
qint64 roundHalfAway(long double value);

std::string isoTime(qint64 ms);
// Date key of the UTC day that holds ms (shifted by offsetMinutes first).
std::string dateKey(qint64 ms, int offsetMinutes = 0);
// UTC midnight of a "YYYY-MM-DD" key, minus offsetMinutes; nothing when it is no date.
std::optional<qint64> parseDateKey(const std::string& key, int offsetMinutes = 0);
constexpr qint64 kDayMs = 86400000;
inline qint64 dayStart(qint64 ms) {
    return ms >= 0 ? ms / kDayMs * kDayMs : (ms - kDayMs + 1) / kDayMs * kDayMs;
}

// External bytes as valid UTF-8 (malformed sequences replaced), cut to maxChars.
std::string cleanText(const QByteArray& bytes, int maxChars);
std::string dumpJson(const Json& value);

// A request body: null when empty; throws 400 for text that is no JSON or nests too deeply.
Json parseBody(const QByteArray& body, int maxDepth = 64);

// Typed, bounded reads of a request object; every failure is a 422 naming the member.
class FieldReader {
public:
    // where is "body" or "query".
    FieldReader(const Json& object, std::string where);
    static FieldReader body(const Json& body);  // the body must be an object (or empty)

    bool present(const std::string& key) const;  // present, even as null
    bool has(const std::string& key) const;      // present and not null

    std::optional<double> number(const std::string& key, double min, double max) const;
    std::optional<qint64> integer(const std::string& key, qint64 min, qint64 max) const;
    std::optional<std::string> text(const std::string& key, size_t maxChars) const;
    std::optional<bool> boolean(const std::string& key) const;

    double needNumber(const std::string& key, double min, double max) const;
    qint64 needInteger(const std::string& key, qint64 min, qint64 max) const;
    std::string needText(const std::string& key, size_t maxChars) const;

    // The same value under one of two names; both given and different is an error.
    std::optional<double> eitherNumber(const std::string& a, const std::string& b, double min,
                                       double max) const;

    const Json& raw() const { return m_object; }
    ServiceError error(const std::string& key, const std::string& msg) const;

private:
    const Json& m_object;
    std::string m_where;
};

// The query of a request as a JSON object of texts (first value of each name wins).
Json queryObject(const QByteArray& rawQuery);
// A query value read as a number (queries carry text).
std::optional<qint64> queryInteger(const Json& query, const std::string& key, qint64 min,
                                   qint64 max);

}  // namespace ov::ls
