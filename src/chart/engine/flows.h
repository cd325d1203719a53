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

// The money flows of bars i and i + 1 side by side, with the differences they come from.
inline lanes::Lanes flowLanes(const double* closes, const double* highs, const double* lows,
                              const double* volumes, std::size_t i, lanes::Lanes& num,
                              lanes::Lanes& range) {
    using namespace lanes;
    const Lanes h = load(highs + i);
    const Lanes l = load(lows + i);
    num = sub(sub(mul(splat(2), load(closes + i)), h), l);
    range = sub(h, l);
    const Lanes flat = equal(range, zeros());
    return mul(bitsAndNot(flat, div(num, range)), load(volumes + i));
}

// Bars i and i + 1 of the running total of the money flow into to[0] and to[1], the total in
// order: both flows side by side, each bar on its own where one is not a finite number.
inline void flowPair(const double* closes, const double* highs, const double* lows,
                     const double* volumes, std::size_t i, double* to, double& total) {
    using namespace lanes;
    Lanes num;
    Lanes range;
    const Lanes x = flowLanes(closes, highs, lows, volumes, i, num, range);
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

// Bars i and i + 1 of the running total into to[0] and to[1] as `flowPair` gives them where
// their differences and flows are finite numbers, with no test: the differences are added into
// `seen`, and a flow that is none leaves the total none. `sizes`, where given, adds up the sizes
// of the two totals.
inline void untestedPair(const double* closes, const double* highs, const double* lows,
                         const double* volumes, std::size_t i, double* to, double& total,
                         lanes::Lanes& seen, lanes::Lanes* sizes = nullptr) {
    using namespace lanes;
    Lanes num;
    Lanes range;
    const Lanes x = flowLanes(closes, highs, lows, volumes, i, num, range);
    seen = add(seen, add(num, range));
    const double first = total + low(x);
    total = first + low(shiftIn(x, x));
    const Lanes made = pairOf(first, total);
    store(to, made);
    if (sizes) *sizes = add(*sizes, bitsAndNot(splat(-0.0), made));
}

// Whether pairs from `untestedPair` are as `flowPair` gives them: the total they ran on to and
// the sum of their differences are finite numbers (a sum of finite numbers is one only where
// each of them is).
inline bool untestedKept(double total, lanes::Lanes seen) {
    using namespace lanes;
    return std::isfinite(total) && bothFinite(seen);
}

// Bars of the running total of the money flow taken a block at a time, for `flowBlock`.
inline constexpr std::size_t kFlowBlock = 32;

// Bars i .. end - 1 (an even count, at most kFlowBlock) of the running total into to[0 ..], as
// `flowPair` gives them but with no test of each pair: the block is made again pair by pair
// where a difference or the total is no finite number at its end. A flow that is none leaves
// the total none, and a sum of finite numbers is one only where each of them is. `sizes`, where
// given, adds up the sizes of the block's totals, or is made none where the block has a bar
// that is none.
inline void flowBlock(const double* closes, const double* highs, const double* lows,
                      const double* volumes, std::size_t i, std::size_t end, double* to,
                      double& total, lanes::Lanes* sizes = nullptr) {
    using namespace lanes;
    const double start = total;
    double sum = total;
    Lanes seen = zeros();
    Lanes size = zeros();
    for (std::size_t k = i; k < end; k += 2) {
        untestedPair(closes, highs, lows, volumes, k, to + (k - i), sum, seen,
                     sizes ? &size : nullptr);
    }
    if (untestedKept(sum, seen)) {
        total = sum;
        if (sizes) *sizes = add(*sizes, size);
        return;
    }
    if (sizes) *sizes = splat(kNothing);
    total = start;
    for (std::size_t k = i; k < end; k += 2) {
        flowPair(closes, highs, lows, volumes, k, to + (k - i), total);
    }
}

}  // namespace ov::engine
