#pragma once

#include <QDateTime>

#include <optional>

#include "core/json.h"

namespace ov {

// One price bar. Made from a reply row by `fromWire`, or directly from its six values by the bar
// aggregation and by the chart when it folds the live price into the newest bar.
struct Candle {
    QDateTime time;  // local time at which the bar opens
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    std::optional<double> volume;

    // A row is a list [time, open, high, low, close, volume?] of at least five elements or an
    // object ("t"/"o"/"h"/"l"/"c"/"v" and longer names). Throws WireError for a bar that cannot
    // be read.
    static Candle fromWire(const Json& row);

    bool operator==(const Candle&) const = default;
};

}  // namespace ov
