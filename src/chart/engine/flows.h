#pragma once

// The money flow of a bar, on its own and two bars at a time, for the loops that total it.
// Private to the engine.

#include <cmath>
#include <cstddef>

#include "chart/engine/column.h"
#include "chart/engine/lanes.h"

namespace ov::engine {

// One bar's money flow: nothing where an operation of it gives nothing. A product or a
// difference that is no finite number gives none further on, so the last ones test for the
// earlier; the quotient is not read where the range is 0, so the difference above it is tested.
inline double flowOf(double c, double h, double l, double v) {
    const double num = 2 * c - h - l;
    const double range = h - l;
    if (!std::isfinite(num) || !std::isfinite(range)) return kNothing;
    const double x = (range == 0 ? 0.0 : num / range) * v;
    return std::isfinite(x) ? x : kNothing;
}

// x added to the running total: the total, or nothing where x is nothing.
inline double addFlow(double x, double& total) {
    if (isNothing(x)) return kNothing;
    total += x;
    return total;
}

// Bars i and i + 1 of the running total of the money flow into to[0] and to[1], the total in
// order: both flows side by side, each bar on its own where one is not a finite number.
inline void flowPair(const double* closes, const double* highs, const double* lows,
                     const double* volumes, std::size_t i, double* to, double& total) {
    using namespace lanes;
    const Lanes h = load(highs + i);
    const Lanes l = load(lows + i);
    const Lanes num = sub(sub(mul(splat(2), load(closes + i)), h), l);
    const Lanes range = sub(h, l);
    const Lanes flat = equal(range, zeros());
    const Lanes x = mul(bitsAndNot(flat, div(num, range)), load(volumes + i));
    // v - v is 0 for a finite v, else NaN: the three are finite where the sum is 0.
    const Lanes keep = equal(add(add(sub(num, num), sub(range, range)), sub(x, x)), zeros());
    if (signs(keep) == 3) {
        const double first = total + low(x);
        total = first + low(shiftIn(x, x));
        store(to, pairOf(first, total));
    } else {
        to[0] = addFlow(flowOf(closes[i], highs[i], lows[i], volumes[i]), total);
        to[1] = addFlow(flowOf(closes[i + 1], highs[i + 1], lows[i + 1], volumes[i + 1]), total);
    }
}

}  // namespace ov::engine
