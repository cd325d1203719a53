// Where the windows of p bars can be computed, and the window statistics by statistic.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "chart/engine/lanes.h"
#include "chart/engine/windows.h"

namespace ov::engine {

namespace windows {

using namespace lanes;

namespace {

// Groups of 64 bars from bar i on while they end by n: the start of the first that holds a NaN
// (nothing included) or, with `Neighbours` (i >= 1), a bar equal to the one before it; or where
// the groups end. Most bars differ from the one before: this only looks whether any does not; the
// bits are read where one does.
template <bool Neighbours>
std::size_t plainGroups(const double* xp, std::size_t i, std::size_t n) {
    for (; i + 64 <= n; i += 64) {
        Lanes odd = zeros();
#pragma GCC unroll 16
        for (unsigned k = 0; k < 64; k += 4) {
            const double* v = xp + i + k;
            const Lanes a = load(v);
            const Lanes b = load(v + 2);
            if constexpr (Neighbours) {
                odd = bitsOr(odd, bitsOr(equal(a, load(v - 1)), equal(b, load(v + 1))));
            }
            odd = bitsOr(odd, unordered(a, b));
        }
        if (signs(odd) != 0) break;
    }
    return i;
}

// Of the 64 bars from i on (i >= 1): which equal the bar before (bit k for bar i + k), and
// whether any is not a finite number (a gap among them, or a value that makes no run).
std::uint64_t neighbourBits(const double* xp, std::size_t i, bool& odd) {
    std::uint64_t same = 0;
    Lanes unfinished = zeros();
    Lanes last = pairOf(0, xp[i - 1]);  // its upper lane: bar i - 1
#pragma GCC unroll 16
    for (unsigned k = 0; k < 64; k += 4) {
        const Lanes a = load(xp + i + k);
        const Lanes b = load(xp + i + k + 2);
        const Lanes ea = equal(a, shiftIn(last, a));
        const Lanes eb = equal(b, shiftIn(a, b));
        // v - v is NaN for an infinity.
        unfinished = bitsOr(unfinished, unordered(sub(a, a), sub(b, b)));
        // One bit per bar: the low half of each lane's mask.
        same |= static_cast<std::uint64_t>(maskBits(ea, eb)) << k;
        last = b;
    }
    odd = signs(unfinished) != 0;
    return same;
}

// The bits of `bits` that lie in runs of at least `length` (1 to 63) set bits in a row.
std::uint64_t runsOf(std::uint64_t bits, std::size_t length) {
    std::uint64_t starts = bits;
    for (std::size_t k = 1; k < length && starts != 0;) {
        const std::size_t step = std::min(k, length - k);
        starts &= starts >> step;  // bit j: bits j .. j + k + step - 1 are all set
        k += step;
    }
    std::uint64_t cover = starts;
    for (std::size_t k = 1; k < length && cover != 0;) {
        const std::size_t step = std::min(k, length - k);
        cover |= cover << step;
        k += step;
    }
    return cover;
}

// The stretches of present values of x[0 .. n) that hold at least p bars and, with `findNaN`,
// the bars that hold a computed NaN. Groups with no NaN at all are passed over in one scan.
void stretchesOf(const double* xp, std::size_t n, std::size_t p, bool findNaN, Layout& out) {
    std::size_t from = 0;
    bool inStretch = false;
    std::size_t i = 0;
    while (i < n) {
        if (inStretch) i = plainGroups<false>(xp, i, n);
        for (const std::size_t stop = std::min(n, i + 64); i < stop; ++i) {
            const double v = xp[i];
            if (isNothing(v)) {
                if (inStretch && i - from >= p) out.present.push_back({from, i});
                inStretch = false;
                continue;
            }
            if (findNaN && std::isnan(v)) out.nan.push_back(i);
            if (!inStretch) {
                inStretch = true;
                from = i;
            }
        }
    }
    if (inStretch && n - from >= p) out.present.push_back({from, n});
}

// The runs of at least p equal finite values (p >= 2) among the present values xp[from .. to),
// bar by bar: a count of the bars equal to the one before them, p - 1 in a row making a flat
// window. 64 bars at a time are looked at through masks when all are finite numbers: the run
// through their first bars goes on from the bars before, the one through their last into the next
// ones, and the runs between are read from the masks.
void flatsByMasks(const double* xp, std::size_t from, std::size_t to, std::size_t p,
                  std::vector<Stretch>& flats) {
    const std::size_t flat = p - 1;
    std::size_t run = 0;  // equal neighbours in a row up to the bar before
    std::size_t i = from + 1;
    while (i < to) {
        // After a group with equal neighbours the next is read bit by bit straight away: where
        // they are common, looking first whether it has any would read it twice.
        bool dense = false;
        while (i + 64 <= to) {
            if (const std::size_t plain = dense ? i : plainGroups<true>(xp, i, to); plain != i) {
                // No bar of those groups equals the one before: a run ends with their first.
                run = 0;
                i = plain;
                if (i + 64 > to) break;
            }
            bool odd = false;
            const std::uint64_t equal = neighbourBits(xp, i, odd);
            if (odd) break;
            dense = equal != 0;
            const auto lead = static_cast<std::size_t>(std::countr_one(equal));
            const std::size_t runEnd = run + lead;  // up to bar i + lead - 1
            if (runEnd >= flat) {
                if (run >= flat) {
                    flats.back().to = i + lead;
                } else {
                    flats.push_back({i + lead - 1 - runEnd, i + lead});
                }
            }
            if (lead == 64) {
                run = runEnd;
                i += 64;
                continue;
            }
            const auto top = static_cast<std::size_t>(std::countl_one(equal));
            // The runs between the first and the last (bit lead is clear, and the one below the
            // last run).
            std::uint64_t inner = lead >= 63 ? 0 : equal & (~std::uint64_t(0) << (lead + 1));
            if (top > 0) inner &= (std::uint64_t(1) << (64 - top)) - 1;
            std::uint64_t cover = inner != 0 && flat < 63 ? runsOf(inner, flat) : 0;
            while (cover != 0) {
                const auto a = static_cast<std::size_t>(std::countr_zero(cover));
                const auto len = static_cast<std::size_t>(std::countr_one(cover >> a));
                flats.push_back({i + a - 1, i + a + len});
                cover &= ~(((std::uint64_t(1) << len) - 1) << a);  // len < 63 here
            }
            run = top;
            if (run >= flat) flats.push_back({i + 63 - run, i + 64});
            i += 64;
        }
        for (const std::size_t stop = std::min(to, i + 64); i < stop; ++i) {
            // Equal infinities make no run; a NaN equals nothing. As numbers, not branches: equal
            // neighbours come as they come.
            const double v = xp[i];
            const auto equal =
                static_cast<std::size_t>(v == xp[i - 1]) & static_cast<std::size_t>(v - v == 0);
            run = (run + 1) & (0 - equal);
            if (run >= flat) {
                if (run == flat) {
                    flats.push_back({i + 1 - p, i + 1});
                } else {
                    flats.back().to = i + 1;
                }
            }
        }
    }
}

// The same runs for longer windows: every p - 1 bars in a row hold a bar at a multiple of p - 1
// from the stretch's start, so only those bars are compared with the one before, and the bars
// around one that is equal are read one by one. Where equal neighbours turn out to be common the
// masks take over for the rest of the stretch.
void flatsBySamples(const double* xp, std::size_t from, std::size_t to, std::size_t p,
                    std::vector<Stretch>& flats) {
    const std::size_t flat = p - 1;
    // Bar i equals the bar before, a finite number (i > from).
    const auto same = [xp](std::size_t i) {
        const double v = xp[i];
        return v == xp[i - 1] && v - v == 0;
    };
    std::size_t done = from;  // every run up to here is found, and this bar ends none
    std::size_t looked = 0;
    std::size_t hits = 0;
    for (std::size_t s = from + flat; s < to; s += flat) {
        ++looked;
        if (!(xp[s] == xp[s - 1])) continue;
        if (++hits >= 4 && hits * 64 > looked * flat) return flatsByMasks(xp, done, to, p, flats);
        if (!same(s)) continue;
        std::size_t a = s;
        while (a > done + 1 && same(a - 1)) --a;
        std::size_t b = s + 1;
        while (b < to && same(b)) ++b;
        // Bars a - 1 .. b - 1 are equal.
        if (b - a >= flat) flats.push_back({a - 1, b});
        done = b;
        s = from + (b - from) / flat * flat;
    }
}

}  // namespace

Layout layoutOf(const Column& x, std::size_t n, std::size_t p, bool findNaN, bool findFlat) {
    Layout out;
    stretchesOf(x.data(), n, p, findNaN, out);
    if (findFlat) findFlats(x, p, out);
    return out;
}

void findFlats(const Column& x, std::size_t p, Layout& layout) {
    if (p < 2) return;
    const double* xp = x.data();
    // Shorter windows put the samples too close together to gain on the masks.
    constexpr std::size_t kSampled = 5;
    for (const Stretch& s : layout.present) {
        if (p < kSampled) {
            flatsByMasks(xp, s.from, s.to, p, layout.flat);
        } else {
            flatsBySamples(xp, s.from, s.to, p, layout.flat);
        }
    }
}

// The windows over the runs of equal values: their value (times `times`), or `spread`.
void patchFlat(const Column& x, std::size_t p, const Layout& layout, Column& out, double times,
               bool value, double spread) {
    for (const Stretch& r : layout.flat) {
        for (std::size_t i = r.from + p - 1; i < r.to; ++i) out[i] = value ? x[i] * times : spread;
    }
}

namespace {

// Windows of one bar: each present value on its own.
Column single(const Column& x, std::size_t n, Stat stat) {
    Column out = newColumnRaw(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (isNothing(v)) {
            out[i] = kNothing;
            continue;
        }
        switch (stat) {
            case Stat::High:
            case Stat::Low:
                out[i] = std::isnan(v) ? kNaN : v;
                break;
            case Stat::Sum:
            case Stat::Sma:
            case Stat::Wma:
                out[i] = v;
                break;
            case Stat::Linreg:
                out[i] = std::isfinite(v) ? v : direct(&x[i], 1, stat);
                break;
            case Stat::Variance:
            case Stat::Std:
            case Stat::Mad:
            case Stat::Slope:
            case Stat::Rsquared:
            case Stat::Stderr:
                out[i] = std::isfinite(v) ? 0 : direct(&x[i], 1, stat);
                break;
        }
    }
    return out;
}

// `rolling`, with `finite` set where the result is known to hold only finite numbers and nothing.
Column windowed(const Column& x, std::size_t n, int per, Stat stat, bool clean, bool& finite) {
    const std::size_t p = static_cast<std::size_t>(std::max(per, 1));
    if (p > n || x.size() < n) {
        finite = true;
        return newColumn(n, kNothing);
    }
    if (p == 1) return stat == Stat::Stderr ? newColumn(n, kNothing) : single(x, n, stat);
    switch (stat) {
        case Stat::Sum:
        case Stat::Sma:
        case Stat::Wma:
            return sums(x, n, p, stat, clean, finite);
        case Stat::High:
            return extremes(x, n, p, true, clean);
        case Stat::Low:
            return extremes(x, n, p, false, clean);
        case Stat::Variance:
        case Stat::Std:
        case Stat::Mad:
        case Stat::Slope:
        case Stat::Linreg:
        case Stat::Rsquared:
        case Stat::Stderr:
            return spreads(x, n, p, stat, finite);
    }
    return newColumn(n, kNothing);
}

}  // namespace

}  // namespace windows

Column rolling(const Column& x, std::size_t n, int per, Stat stat, bool clean, bool* finished) {
    bool finite = false;
    Column out = windows::windowed(x, n, per, stat, clean, finite);
    if (finished) *finished = finite;
    return out;
}

bool rollingExtremes(const Column& x, const Column& y, std::size_t n, int per, bool cleanX,
                     bool cleanY, Column& high, Column& low) {
    const std::size_t p = static_cast<std::size_t>(std::max(per, 1));
    if (p < 2 || p > n || x.size() < n || y.size() < n) return false;
    windows::bothExtremes(x, y, n, p, cleanX, cleanY, high, low);
    return true;
}

}  // namespace ov::engine
