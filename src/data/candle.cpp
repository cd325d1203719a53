#include "data/candle.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/wire.h"

namespace ov {

namespace {

using Alias = std::string_view;

constexpr std::array<Alias, 5> kTime{"t", "time", "ts", "timestamp", "open_time"};
constexpr std::array<Alias, 2> kOpen{"o", "open"};
constexpr std::array<Alias, 2> kHigh{"h", "high"};
constexpr std::array<Alias, 2> kLow{"l", "low"};
constexpr std::array<Alias, 2> kClose{"c", "close"};
constexpr std::array<Alias, 3> kVolume{"v", "volume", "tick_volume"};
constexpr std::array<Alias, 1> kSlot{"v"};

constexpr QStringView kWhere = u"/candles";

QString elementText(const Json& v) {
    if (std::optional<QString> t = scalarText(v)) return *t;
    return QString::fromStdString(v.dump());
}

// The wire readers look values up by key; a bare list element is read through a one-member
// object that is kept per thread, so a bar costs no allocation beyond copying a text element.
const Json* holding(const Json& element) {
    thread_local Json holder = Json::object({{"v", nullptr}});
    holder.front() = element;
    return &holder;
}

double priceElement(const Json& element) {
    if (std::optional<double> n = numOrNull({holding(element)}, kSlot)) return *n;
    throw WireError(kWhere.toString() + QLatin1String(": not a number: ") + elementText(element));
}

Candle fromList(const Json& row) {
    Candle c;
    std::optional<QDateTime> t;
    try {
        t = time({holding(row[0])}, kSlot);
    } catch (const WireError&) {
        // Out of the supported dates: reported like any other unreadable time element.
    }
    if (!t) throw WireError(kWhere.toString() + QLatin1String(": bad time ") + elementText(row[0]));
    c.time = t->toLocalTime();  // bars are bucketed and labelled in local time
    c.open = priceElement(row[1]);
    c.high = priceElement(row[2]);
    c.low = priceElement(row[3]);
    c.close = priceElement(row[4]);
    if (row.size() >= 6 && !row[5].is_null()) c.volume = priceElement(row[5]);
    return c;
}

Candle fromObject(const Json& row) {
    Candle c;
    std::optional<QDateTime> t = time({&row}, kTime);
    if (!t) throw WireError(kWhere.toString() + QLatin1String(": missing t/time"));
    c.time = t->toLocalTime();
    c.open = numReq({&row}, kOpen, kWhere);
    c.high = numReq({&row}, kHigh, kWhere);
    c.low = numReq({&row}, kLow, kWhere);
    c.close = numReq({&row}, kClose, kWhere);
    c.volume = numOrNull({&row}, kVolume);
    return c;
}

}  // namespace

Candle Candle::fromWire(const Json& row) {
    if (row.is_array() && row.size() >= 5) return fromList(row);
    return fromObject(asMap(row, kWhere));
}

}  // namespace ov
