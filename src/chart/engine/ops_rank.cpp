// The ranks: the share of a window below the newest value ("rank") and where in the window its
// extreme lies ("aroon").

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "chart/engine/lanes.h"
#include "chart/engine/ops.h"

namespace ov::engine {

using namespace lanes;

namespace {

// How many of w[0 .. p) are below v (a NaN is below nothing and nothing is below it).
std::size_t countBelow(const double* w, std::size_t p, double v) {
    std::size_t j = 0;
    std::size_t count = 0;
    // Two lanes at a time: a true comparison is a lane of all ones, -1 as an integer.
    const Lanes value = splat(v);
    Ints c0 = zeroInts();
    Ints c1 = zeroInts();
    for (; j + 4 <= p; j += 4) {
        c0 = sub64(c0, asInts(less(load(w + j), value)));
        c1 = sub64(c1, asInts(less(load(w + j + 2), value)));
    }
    count = static_cast<std::size_t>(total64(add64(c0, c1)));
    for (; j < p; ++j) count += w[j] < v;
    return count;
}

// A key of 32 bits in the order of the numbers: the upper half of a double's bits, turned so that
// the order of signed integers follows that of the numbers. A key below another belongs to a
// number below the other's; equal keys may belong to different numbers. A NaN has a key above
// every number's.
inline std::int32_t orderKey(double v) {
    if (std::isnan(v)) return std::numeric_limits<std::int32_t>::max();
    const auto high = static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(v + 0.0) >> 32);
    return high ^ ((high >> 31) & 0x7fffffff);  // -0 + 0 is 0; below 0 the larger magnitude first
}

// How many of k[0 .. p) are above key.
std::size_t countAbove(const std::int32_t* k, std::size_t p, std::int32_t key) {
    if (p >= 4) {
        // Four lanes at a time: a true comparison is a lane of all ones, -1 as an integer.
        const Ints value = splat32(key);
        const auto above = [&](std::size_t j) { return greater32(loadInts(k + j), value); };
        Ints c0 = zeroInts();
        Ints c1 = zeroInts();
        std::size_t j = 0;
        for (; j + 8 <= p; j += 8) {
            c0 = sub32(c0, above(j));
            c1 = sub32(c1, above(j + 4));
            holdInRegisters(c0, c1);
        }
        if (j + 4 <= p) {
            c0 = sub32(c0, above(j));
            j += 4;
        }
        if (j < p) {
            // The last one to three: the last four keys, those counted already masked out.
            alignas(16) static const std::int32_t kLast[8] = {0, 0, 0, 0, -1, -1, -1, -1};
            const Ints last = loadInts(kLast + (p - j));
            c1 = sub32(c1, intsAnd(above(p - 4), last));
        }
        return static_cast<std::size_t>(total32(add32(c0, c1)));
    }
    std::size_t count = 0;
    for (std::size_t j = 0; j < p; ++j) count += k[j] > key;
    return count;
}

// Percent rank: the share of the previous p values below the current one, where all are present.
//
// The values are counted by their 32-bit keys, twice as many at a time as by the numbers: where no
// previous key equals the current one, a value is below exactly when its key is. A counting filter
// of the keys in the window tells whether one may equal it; then the numbers are counted.
Value opRank(const OpCall& c) {
    const Column& x = c.x();
    const auto p = static_cast<std::size_t>(c.per);
    const std::size_t n = c.n;
    if (p >= n) return Value::col(newColumn(n, kNothing), true);  // no bar has p before it
    Column out = newColumnRaw(n);
    // The counts of the filter go up to p.
    constexpr std::size_t kMostKeyed = std::numeric_limits<std::uint16_t>::max();
    const bool keyed = p <= kMostKeyed;
    std::vector<std::int32_t> keys(keyed ? n : 0);
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = orderKey(x[i]);
    // About 32 slots per key in the window.
    int bits = 12;
    while (bits < 16 && (std::size_t(1) << bits) < 32 * p) ++bits;
    std::vector<std::uint16_t> filter(keyed ? std::size_t(1) << bits : 0, 0);
    const auto slot = [bits](std::int32_t k) {
        return (static_cast<std::uint32_t>(k) * 0x9e3779b1u) >> (32 - bits);
    };
    std::vector<double> share(p + 1);
    for (std::size_t k = 0; k <= p; ++k) {
        share[k] = 100 * static_cast<double>(k) / static_cast<double>(p);
    }
    std::size_t present = 0;  // run of present values ending at the previous bar
    for (std::size_t i = 0; i < n; ++i) {
        if (keyed) {
            // The filter holds the keys of bars i - p .. i - 1.
            if (i >= 1) ++filter[slot(keys[i - 1])];
            if (i >= p + 1) --filter[slot(keys[i - 1 - p])];
        }
        const bool here = !isNothing(x[i]);
        out[i] = kNothing;
        if (here && i >= p && present >= p) {
            std::size_t below = 0;
            if (!keyed || filter[slot(keys[i])] != 0) {
                below = countBelow(x.data() + (i - p), p, x[i]);
            } else if (!std::isnan(x[i])) {
                below = p - countAbove(keys.data() + (i - p), p, keys[i]);
            }
            out[i] = share[below];
        }
        present = here ? present + 1 : 0;
    }
    return Value::col(std::move(out), true);  // shares of a count
}

// Position of the extreme of each window x[i - p .. i] (ties going to the most recent bar), as
// 100 × position / p. The windows of p + 1 bars are put together from blocks of p + 1 as the
// window statistics are: the extreme of the previous block's tail and of the current block's head.
// A NaN or a gap is passed over by the extremes, and the windows that hold one are marked after.
// Returns whether a window held a computed NaN (its result is NaN).
template <bool Highest>
bool aroonOver(const double* x, std::size_t n, std::size_t p, double* out) {
    if (p >= n) {
        // No window of p + 1 present values fits.
        std::fill(out, out + n, kNothing);
        return false;
    }
    constexpr double neutral = Highest ? -std::numeric_limits<double>::infinity()
                                       : std::numeric_limits<double>::infinity();
    const auto atLeast = [](double a, double b) { return Highest ? a >= b : a <= b; };
    const auto beyond = [](double a, double b) { return Highest ? a > b : a < b; };
    const std::size_t q = p + 1;
    std::vector<double> tailV(q + 1, neutral);
    std::vector<double> nextV(q + 1, neutral);
    std::vector<std::size_t> tailI(q + 1, 0);
    std::vector<std::size_t> nextI(q + 1, 0);
    // The result of each position in the window, as 100 × position / p gives it.
    std::vector<double> share(q);
    const double dp = static_cast<double>(p);
    for (std::size_t k = 0; k < q; ++k) share[k] = 100 * static_cast<double>(k) / dp;
    // The forward step of a block's bar with the backward step of another of its bars: each
    // waits on its own previous step only, so the two go on side by side.
    const auto forward = [&](std::size_t s, std::size_t i, double& hv, std::size_t& hi) {
        // Going forwards an equal value takes over.
        const double v = x[i];
        const bool take = atLeast(v, hv);
        hv = take ? v : hv;
        hi = take ? i : hi;
        // tailV[q] stays neutral, never beyond: no test of j < q. Both picks are read, for a
        // selection without a branch (which one it is comes as the bars come).
        const std::size_t j = i - s + 1;
        const std::size_t tail = 0 - static_cast<std::size_t>(beyond(tailV[j], hv));
        const std::size_t at = (tail & tailI[j]) | (~tail & hi);
        out[i] = share[at + p - i];
    };
    for (std::size_t s = 0; s < n; s += q) {
        const std::size_t e = std::min(n, s + q);
        double hv = neutral;
        std::size_t hi = s;
        std::size_t i = s;
        if (e - s == q) {
            // The extremes of this block's tails, for the windows of the next block: going
            // backwards an equal value does not take over.
            double bv = neutral;
            std::size_t bi = e - 1;
            for (std::size_t r = e - 1; r > s; --r, ++i) {
                const double w = x[r];
                const bool back = beyond(w, bv);
                bv = back ? w : bv;
                bi = back ? r : bi;
                nextV[r - s] = bv;
                nextI[r - s] = bi;
                forward(s, i, hv, hi);
            }
        }
        for (; i < e; ++i) forward(s, i, hv, hi);
        std::swap(tailV, nextV);
        std::swap(tailI, nextI);
    }
    // The windows with a gap (and the first p) have nothing, then those that hold a computed NaN
    // and no gap have NaN.
    std::fill(out, out + p, kNothing);
    std::vector<std::size_t> nans;
    std::size_t gapUntil = 0;  // the windows ending before this bar are done
    for (std::size_t k = 0; k < n; ++k) {
        // Four values at a time past those that are numbers.
        while (k + 4 <= n && signs(unordered(load(x + k), load(x + k + 2))) == 0) {
            k += 4;
        }
        if (k == n) break;
        if (!std::isnan(x[k])) continue;
        if (!isNothing(x[k])) {
            nans.push_back(k);
            continue;
        }
        const std::size_t to = std::min(n, k + q);
        std::fill(out + std::max(k, gapUntil), out + to, kNothing);
        gapUntil = to;
    }
    bool spoilt = false;
    std::size_t nanUntil = 0;
    for (const std::size_t k : nans) {
        const std::size_t to = std::min(n, k + q);
        for (std::size_t i = std::max(k, nanUntil); i < to; ++i) {
            if (isNothing(out[i])) continue;
            out[i] = kNaN;
            spoilt = true;
        }
        nanUntil = to;
    }
    return spoilt;
}

Value opAroon(const OpCall& c) {
    const Column& x = c.x();
    const auto p = static_cast<std::size_t>(c.per);
    Column out = newColumnRaw(c.n);
    const bool spoilt = c.num(2) > 0 ? aroonOver<true>(x.data(), c.n, p, out.data())
                                     : aroonOver<false>(x.data(), c.n, p, out.data());
    return Value::col(std::move(out), !spoilt);
}

}  // namespace

const std::vector<OpEntry>& rankOps() {
    static const std::vector<OpEntry> ops = {
        {"rank", opRank},
        {"aroon", opAroon},
    };
    return ops;
}

}  // namespace ov::engine
