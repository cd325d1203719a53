#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chart/engine/column.h"

namespace ov::engine {

// The bars a study is computed over, as columns, oldest first. Built once per version of the
// chart's bars and then shared by every study of the chart; not changed once built (a new
// version of the bars is a new object, and computed studies are kept on that identity).
//
// Open, high, low and close are numbers (the bar operations read them without a presence test);
// a bar without a usable volume holds any non-finite value (NaN) in `volume`, and an empty
// `volume` means that no bar has one.
struct Bars {
    std::vector<std::int64_t> timeMs;  // open time, milliseconds since the epoch (UTC)
    Column open;
    Column high;
    Column low;
    Column close;
    Column volume;
    std::vector<std::int64_t> day;  // UTC calendar day of each bar (`dayOf`), filled by `push`

    // Kept by `push`, so that the studies need not look at every value: how many bars were
    // pushed, and per column (open, high, low, close, volume) whether one of them holds a value
    // that is not a finite number. Columns filled directly are looked at instead.
    std::size_t pushed = 0;
    std::array<bool, 5> nonFinite{};

    std::size_t size() const { return close.size(); }
    bool empty() const { return close.empty(); }

    void reserve(std::size_t n);
    void push(std::int64_t timeMs, double open, double high, double low, double close,
              double volume);
    // Fills `day` from `timeMs`, for columns that were filled directly.
    void computeDays();

    // Days since 1970-01-01 of a UTC moment; two bars are on the same day when their numbers
    // are equal.
    static std::int64_t dayOf(std::int64_t timeMs);
};

}  // namespace ov::engine
