// Window statistics and smoothing, in O(1) per bar.
//
// A window needs p present values, so the statistics run over each stretch of present values on
// its own. Within a stretch the bars are cut into blocks of p: a window of p bars is the tail of
// one block and the head of the next (or exactly one block), so every statistic built from sums
// is put together from running sums over the head (forwards from the block's start, as the bars
// come) and over the previous block's tail (backwards from its end). Those hold only values of
// the window itself: a huge value, a NaN or an infinity leaves no trace once it has left the
// window, and nothing drifts. The spread statistics sum deviations from a value of their own part
// and combine the parts with the parallel-variance formula; where that would cost more than a few
// of the sixteen digits (values that nearly cancel) the window is computed in two passes instead.
// A flat window (p equal values) gives exactly its value, or zero spread.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "chart/engine/ops.h"

#include "chart/engine/lanes.h"

namespace ov::engine {

using namespace lanes;

namespace {

struct Stretch {
    std::size_t from = 0;  // first bar
    std::size_t to = 0;    // one past the last bar
};

// Where the windows of p bars over x can be computed: the stretches of at least p present values,
// the runs of at least p equal finite values within them (for the statistics that give those
// windows their exact value), and the bars that hold a computed NaN.
struct Layout {
    std::vector<Stretch> present;
    std::vector<Stretch> flat;
    std::vector<std::size_t> nan;
};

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

// Where the windows of p bars over x can be computed; the flat runs only with `findFlat`.
Layout layoutOf(const Column& x, std::size_t n, std::size_t p, bool findNaN, bool findFlat) {
    Layout out;
    const double* xp = x.data();
    stretchesOf(xp, n, p, findNaN, out);
    if (!findFlat || p < 2) return out;
    // Shorter windows put the samples too close together to gain on the masks.
    constexpr std::size_t kSampled = 5;
    for (const Stretch& s : out.present) {
        if (p < kSampled) {
            flatsByMasks(xp, s.from, s.to, p, out.flat);
        } else {
            flatsBySamples(xp, s.from, s.to, p, out.flat);
        }
    }
    return out;
}

// Nothing everywhere but at the windows the stretches complete; those `fill` computes.
template <class F>
Column overStretches(const Column& x, std::size_t n, std::size_t p, const Layout& layout, F fill) {
    Column out = newColumnRaw(n);
    std::size_t done = 0;
    for (const Stretch& s : layout.present) {
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(done),
                  out.begin() + static_cast<std::ptrdiff_t>(s.from + p - 1), kNothing);
        fill(x.data() + s.from, s.to - s.from, out.data() + s.from);
        done = s.to;
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), kNothing);
    return out;
}

// The windows over the runs of equal values: their value (times `times`), or `spread`.
void patchFlat(const Column& x, std::size_t p, const Layout& layout, Column& out, double times,
               bool value, double spread = 0) {
    for (const Stretch& r : layout.flat) {
        for (std::size_t i = r.from + p - 1; i < r.to; ++i) out[i] = value ? x[i] * times : spread;
    }
}

// v[k] / d for every k, two lanes at a time where there are lanes: the same divisions. Returns
// whether every quotient is a finite number (q - q is 0 for those, NaN for the others; their
// bits are or-ed, which waits on nothing).
bool divideAll(double* v, std::size_t count, double d) {
    std::size_t k = 0;
    double spread = 0;
    const Lanes dd = splat(d);
    Lanes acc = zeros();
    for (; k + 2 <= count; k += 2) {
        const Lanes q = div(load(v + k), dd);
        acc = bitsOr(acc, sub(q, q));
        store(v + k, q);
    }
    alignas(16) double lanes[2];
    store(lanes, acc);
    spread = lanes[0] + lanes[1];
    for (; k < count; ++k) {
        v[k] /= d;
        spread += v[k] - v[k];
    }
    return spread == 0;
}

// v[k] = √v[k] for every k, two lanes at a time where there are lanes: the same roots.
void rootAll(double* v, std::size_t count) {
    std::size_t k = 0;
    for (; k + 2 <= count; k += 2) store(v + k, root(load(v + k)));
    for (; k < count; ++k) v[k] = std::sqrt(v[k]);
}

// The weighted sums over the tails of G consecutive full blocks of p bars from b (each followed
// by at least `room` bars, 1 .. p - 1): for a block's bar j (1 .. room), the sum over bars j ..
// end of the sums from each of them to the block's end, added from the end and written where the
// window that starts at bar j ends, in the next block. G blocks at a time, their chains side by
// side.
template <std::size_t G>
void blockTails(const double* b, std::size_t p, std::size_t room, double* out) {
    double back[G] = {};
    double backW[G] = {};
    for (std::size_t j = p - 1; j >= 1; --j) {
#pragma GCC unroll 4
        for (std::size_t g = 0; g < G; ++g) {
            back[g] += b[g * p + j];
            backW[g] += back[g];
        }
        if (j > room) continue;
#pragma GCC unroll 4
        for (std::size_t g = 0; g < G; ++g) out[g * p + p + j - 1] = backW[g];
    }
}

// The weighted windows that end in G consecutive blocks from b, each holding m bars (m = p: full)
// and preceded by a full block whose tails `blockTails` left in out: the head of the block
// (weighted 1 at its first bar) with the previous block's tail, or the block itself at its last
// bar.
template <std::size_t G>
void blockHeads(const double* b, std::size_t p, std::size_t m, double* out) {
    double head[G] = {};
    double headW[G] = {};
    const std::size_t last = std::min(m, p - 1);
    double weight = 1;                         // u + 1
    double rest = static_cast<double>(p - 1);  // p - 1 - u
    for (std::size_t u = 0; u < last; ++u) {
#pragma GCC unroll 4
        for (std::size_t g = 0; g < G; ++g) {
            head[g] += b[g * p + u];
            headW[g] += weight * b[g * p + u];
            double* o = out + g * p + u;
            *o = headW[g] + (*o + rest * head[g]);
        }
        weight += 1;
        rest -= 1;
    }
    if (m < p) return;
#pragma GCC unroll 4
    for (std::size_t g = 0; g < G; ++g) {
        headW[g] += weight * b[g * p + p - 1];
        out[g * p + p - 1] = headW[g];
    }
}

// Sums of every window of w[0 .. len), into out[p - 1 .. len), block by block: the head of each
// block as the bars come, with an independent chain alongside for its tail, which the next
// block's windows read. `Mean`: each sum divided by d as it is made, two at a time, instead of in
// a pass of its own; returns whether every mean is a finite number (false for sums).
template <bool Mean>
bool plainSums(const double* w, std::size_t len, std::size_t p, double* out, double d) {
    std::vector<double> buffer(2 * (p + 1), 0.0);
    double* tail = buffer.data();  // of the previous block, from its bar j to its end
    double* next = tail + (p + 1);
    // The bits of q - q over the means: 0 for a finite q, a NaN's for the others.
    std::uint64_t spoilt = 0;
    const auto put = [&](double* o, double sum) {
        if constexpr (Mean) {
            const double q = sum / d;
            spoilt |= std::bit_cast<std::uint64_t>(q - q);
            *o = q;
        } else {
            *o = sum;
        }
    };
    const Lanes dd = splat(d);
    Lanes unfinished = zeros();
    for (std::size_t s = 0; s < len; s += p) {
        const std::size_t m = std::min(len - s, p);
        const double* b = w + s;
        double* o = out + s;
        double head = 0;
        if (m < p) {
            for (std::size_t u = 0; u < m; ++u) {
                head += b[u];
                put(o + u, head + tail[u + 1]);
            }
        } else if (s == 0) {
            // No window ends before the block's last bar.
            double back = 0;
            for (std::size_t u = 0; u + 1 < p; ++u) {
                head += b[u];
                back += b[p - 1 - u];
                next[p - 1 - u] = back;
            }
            put(o + p - 1, head + b[p - 1]);  // the window is the block
        } else {
            double back = 0;
            std::size_t u = 0;
            // The window ending at bar u starts at bar u + 1 of the block before.
            for (; u + 2 < p; u += 2) {
                head += b[u];
                const double s0 = head + tail[u + 1];
                back += b[p - 1 - u];
                next[p - 1 - u] = back;
                head += b[u + 1];
                const double s1 = head + tail[u + 2];
                back += b[p - 2 - u];
                next[p - 2 - u] = back;
                if constexpr (Mean) {
                    const Lanes q = div(pairOf(s0, s1), dd);
                    unfinished = bitsOr(unfinished, sub(q, q));
                    store(o + u, q);
                    continue;
                }
                put(o + u, s0);
                put(o + u + 1, s1);
            }
            for (; u + 1 < p; ++u) {
                head += b[u];
                back += b[p - 1 - u];
                next[p - 1 - u] = back;
                put(o + u, head + tail[u + 1]);
            }
            put(o + p - 1, head + b[p - 1]);
        }
        std::swap(tail, next);
    }
    alignas(16) std::uint64_t lanes[2];
    store(reinterpret_cast<double*>(lanes), unfinished);
    spoilt |= lanes[0] | lanes[1];
    return Mean && spoilt == 0;
}

// Sum, mean or weighted mean (weights 1 .. p, the newest p) of every window of the present
// values w[0 .. len), into out[p - 1 .. len). Returns whether the means are all finite numbers
// (false for sums, which are not tested).
//
// Weighted: the bars are cut into blocks of p, and a window is the head of one block and the
// tail of the one before, or a block. The tails go out first, to where their windows end, and the
// heads are added to them after: every block's chains are its own, so several blocks are summed
// side by side instead of one bar after the other waiting on the last addition. Plain sums are
// two chains of one addition per bar, where the blocks side by side gain nothing.
template <Stat S>
bool windowSums(const double* w, std::size_t len, std::size_t p, double* out) {
    const double dp = static_cast<double>(p);
    if constexpr (S != Stat::Wma) {
        return plainSums<S == Stat::Sma>(w, len, p, out, dp);
    } else {
        constexpr std::size_t kSide = 4;
        const std::size_t full = len / p;
        const std::size_t rest = len % p;
        // The first block is only its own window.
        double firstW = 0;
        for (std::size_t u = 0; u < p; ++u) firstW += static_cast<double>(u + 1) * w[u];
        out[p - 1] = firstW;
        // The tails of every full block followed by more bars, each followed by the heads of the
        // blocks after it while those bars are still at hand.
        const std::size_t tails = rest > 0 ? full : full - 1;
        std::size_t k = 0;
        for (; k + kSide <= tails && (k + kSide + 1) * p <= len; k += kSide) {
            blockTails<kSide>(w + k * p, p, p - 1, out + k * p);
            blockHeads<kSide>(w + (k + 1) * p, p, p, out + (k + 1) * p);
        }
        for (; k < tails; ++k) {
            const std::size_t m = std::min(p, len - (k + 1) * p);  // bars of the next block
            blockTails<1>(w + k * p, p, std::min(p - 1, m), out + k * p);
            blockHeads<1>(w + (k + 1) * p, p, m, out + (k + 1) * p);
        }
        return divideAll(out + (p - 1), len - (p - 1), dp * (dp + 1) / 2);
    }
}

// `finite`: every window's result is a finite number (known for the means of a clean x only).
Column sums(const Column& x, std::size_t n, std::size_t p, Stat stat, bool clean, bool& finite) {
    const Layout layout = layoutOf(x, n, p, false, true);
    bool allFinite = true;
    Column out = overStretches(x, n, p, layout, [&](const double* w, std::size_t len, double* o) {
        switch (stat) {
            case Stat::Sum:
                allFinite = windowSums<Stat::Sum>(w, len, p, o) && allFinite;
                return;
            case Stat::Sma:
                allFinite = windowSums<Stat::Sma>(w, len, p, o) && allFinite;
                return;
            case Stat::Wma:
                allFinite = windowSums<Stat::Wma>(w, len, p, o) && allFinite;
                return;
            case Stat::High:
            case Stat::Low:
            case Stat::Variance:
            case Stat::Std:
            case Stat::Mad:
            case Stat::Slope:
            case Stat::Linreg:
            case Stat::Rsquared:
            case Stat::Stderr:
                return;  // no sums: `windowed` sends these elsewhere
        }
    });
    // A flat window: its mean is its value, not the rounding of p repeated additions.
    patchFlat(x, p, layout, out, stat == Stat::Sum ? static_cast<double>(p) : 1.0, true);
    finite = clean && stat != Stat::Sum && allFinite;
    return out;
}

// Largest or smallest value of every window of w[0 .. len), NaN standing as the neutral value:
// block by block like the sums, the windows that end in a block two at a time.
template <bool Highest, bool Clean>
void windowExtremes(const double* w, std::size_t len, std::size_t p, double* out) {
    constexpr double neutral = Highest ? -std::numeric_limits<double>::infinity()
                                       : std::numeric_limits<double>::infinity();
    const auto better = [](double a, double b) {
        return Highest ? (a > b ? a : b) : (a < b ? a : b);
    };
    const auto value = [](double v) { return !Clean && std::isnan(v) ? neutral : v; };
    std::vector<double> buffer(2 * (p + 1), neutral);
    double* tail = buffer.data();
    double* next = tail + (p + 1);
    for (std::size_t s = 0; s < len; s += p) {
        const std::size_t m = std::min(len - s, p);
        const double* b = w + s;
        double* o = out + s;
        double head = neutral;
        if (m < p) {
            for (std::size_t u = 0; u < m; ++u) {
                head = better(head, value(b[u]));
                o[u] = better(tail[u + 1], head);
            }
        } else if (s == 0) {
            // No window ends before the block's last bar.
            double back = neutral;
            for (std::size_t u = 0; u + 1 < p; ++u) {
                head = better(head, value(b[u]));
                back = better(back, value(b[p - 1 - u]));
                next[p - 1 - u] = back;
            }
            o[p - 1] = better(head, value(b[p - 1]));
        } else {
            double back = neutral;
            std::size_t u = 0;
            for (; u + 2 < p; u += 2) {
                head = better(head, value(b[u]));
                const double h0 = head;
                back = better(back, value(b[p - 1 - u]));
                next[p - 1 - u] = back;
                head = better(head, value(b[u + 1]));
                back = better(back, value(b[p - 2 - u]));
                next[p - 2 - u] = back;
                // better(tail, head) in each lane: maxpd and minpd pick as the comparisons do.
                const Lanes t = load(tail + u + 1);
                const Lanes h = pairOf(h0, head);
                store(o + u, Highest ? larger(t, h) : smaller(t, h));
            }
            for (; u + 1 < p; ++u) {
                head = better(head, value(b[u]));
                back = better(back, value(b[p - 1 - u]));
                next[p - 1 - u] = back;
                o[u] = better(tail[u + 1], head);
            }
            o[p - 1] = better(head, value(b[p - 1]));
        }
        std::swap(tail, next);
    }
}

Column extremes(const Column& x, std::size_t n, std::size_t p, bool highest, bool clean) {
    const Layout layout = layoutOf(x, n, p, !clean, false);
    Column out = overStretches(x, n, p, layout, [&](const double* w, std::size_t len, double* o) {
        // Within a stretch a clean column holds numbers only.
        if (highest) {
            clean ? windowExtremes<true, true>(w, len, p, o)
                  : windowExtremes<true, false>(w, len, p, o);
        } else {
            clean ? windowExtremes<false, true>(w, len, p, o)
                  : windowExtremes<false, false>(w, len, p, o);
        }
    });
    // A window that holds a computed NaN has no extreme.
    for (const std::size_t at : layout.nan) {
        // Every complete window that ends within p bars of it holds it.
        for (std::size_t i = at; i < at + p && i < n; ++i) {
            if (!isNothing(out[i])) out[i] = kNaN;
        }
    }
    return out;
}

// ---- the spread statistics -------------------------------------------------------------------

// Σ (w[j] - m)², in four interleaved partial sums (the order of these terms is free).
double squares(const double* w, std::size_t p, double m) {
    double q0 = 0;
    double q1 = 0;
    double q2 = 0;
    double q3 = 0;
    std::size_t j = 0;
    for (; j + 4 <= p; j += 4) {
        const double d0 = w[j] - m;
        const double d1 = w[j + 1] - m;
        const double d2 = w[j + 2] - m;
        const double d3 = w[j + 3] - m;
        q0 += d0 * d0;
        q1 += d1 * d1;
        q2 += d2 * d2;
        q3 += d3 * d3;
    }
    for (; j < p; ++j) q0 += (w[j] - m) * (w[j] - m);
    return (q0 + q1) + (q2 + q3);
}

// Σ (j - t)(w[j] - m).
double crossSum(const double* w, std::size_t p, double m, double t) {
    double sxy = 0;
    for (std::size_t j = 0; j < p; ++j) sxy += (static_cast<double>(j) - t) * (w[j] - m);
    return sxy;
}

// Σ |w[j] - m|, in four partial sums.
double absDeviations(const double* w, std::size_t p, double m) {
    double q0 = 0;
    double q1 = 0;
    double q2 = 0;
    double q3 = 0;
    std::size_t j = 0;
    // The same four sums, two to a register.
    const Lanes mean = splat(m);
    const Lanes magnitude = splatBits(0x7fffffffffffffffULL);
    Lanes q01 = zeros();
    Lanes q23 = zeros();
    for (; j + 4 <= p; j += 4) {
        q01 = add(q01, bitsAnd(sub(load(w + j), mean), magnitude));
        q23 = add(q23, bitsAnd(sub(load(w + j + 2), mean), magnitude));
    }
    alignas(16) double lanes[4];
    store(lanes, q01);
    store(lanes + 2, q23);
    q0 = lanes[0];
    q1 = lanes[1];
    q2 = lanes[2];
    q3 = lanes[3];
    for (; j + 4 <= p; j += 4) {
        q0 += std::fabs(w[j] - m);
        q1 += std::fabs(w[j + 1] - m);
        q2 += std::fabs(w[j + 2] - m);
        q3 += std::fabs(w[j + 3] - m);
    }
    for (; j < p; ++j) q0 += std::fabs(w[j] - m);
    return (q0 + q1) + (q2 + q3);
}

// One window in two passes, straight from the definitions.
double direct(const double* w, std::size_t p, Stat stat) {
    const double dp = static_cast<double>(p);
    const double t = (dp - 1) / 2;
    const double sxx = dp * (dp * dp - 1) / 12;
    const auto slopeOf = [sxx](double sxy) { return sxx == 0 ? 0 : sxy / sxx; };
    double s = 0;
    for (std::size_t j = 0; j < p; ++j) s += w[j];  // in order, from the oldest
    const double m = s / dp;
    switch (stat) {
        case Stat::Variance:
            return squares(w, p, m) / dp;
        case Stat::Std:
            return std::sqrt(squares(w, p, m) / dp);
        case Stat::Mad:
            return absDeviations(w, p, m) / dp;
        case Stat::Slope:
            return slopeOf(crossSum(w, p, m, t));
        case Stat::Linreg:
            return m + slopeOf(crossSum(w, p, m, t)) * t;
        case Stat::Rsquared: {
            const double q = squares(w, p, m);
            if (q / dp == 0) return 0;
            const double sxy = crossSum(w, p, m, t);
            const double r = sxy * sxy / (sxx * q);
            return r > 1 ? 1 : r;
        }
        case Stat::Stderr: {
            const double b = slopeOf(crossSum(w, p, m, t));
            double e = 0;
            for (std::size_t j = 0; j < p; ++j) {
                const double d = w[j] - (m + b * (static_cast<double>(j) - t));
                e += d * d;
            }
            return std::sqrt(e / (dp - 2));
        }
        case Stat::Sum:
        case Stat::Sma:
        case Stat::Wma:
        case Stat::High:
        case Stat::Low:
            break;  // no spreads: the sums and the extremes make these
    }
    return kNaN;
}

// How far a result built from sums may lose digits before the window is computed in two passes:
// the sums it was taken from may be at most this many times larger than the result.
constexpr double kCancellation = 1e4;

// The mean absolute deviation of every window of the present values w[0 .. len), into
// out[p - 1 .. len): the window's mean from the sums of its parts (deviations from the head's
// first value and from the previous block's last), the deviations from the window itself.
void windowMad(const double* w, std::size_t len, std::size_t p, double* out) {
    const double dp = static_cast<double>(p);
    const double invP = 1.0 / dp;
    std::vector<double> buffer(2 * (p + 1), 0.0);
    double* tail1 = buffer.data();  // the previous block's Σd from its bar j to its end
    double* next1 = tail1 + (p + 1);
    double ka = 0;
    for (std::size_t s = 0; s < len; s += p) {
        const std::size_t e = std::min(len, s + p);
        const bool full = e - s == p;
        const double kb = w[s];
        const double kNext = w[e - 1];
        double h1 = 0;
        double b1 = 0;
        for (std::size_t u = 0; u < e - s; ++u) {
            const std::size_t i = s + u;
            h1 += w[i] - kb;
            if (full && u + 1 < p) {
                b1 += w[e - 1 - u] - kNext;
                next1[p - 1 - u] = b1;
            }
            if (i + 1 < p) continue;
            const std::size_t j = u + 1;
            const bool split = j < p;  // else the window is this block
            const double* win = w + (i + 1 - p);
            const double na = dp - static_cast<double>(j);
            const double sa1 = split ? tail1[j] : 0;
            const double shift = split ? na * (ka - kb) : 0;
            const double m = kb + (h1 + sa1 + shift) * invP;
            out[i] = std::isfinite(m) ? absDeviations(win, p, m) / dp : direct(win, p, Stat::Mad);
        }
        ka = kNext;
        std::swap(tail1, next1);
    }
}

// The variance of one window from its parts: the head of a block (h1, h2: Σd and Σd² of its
// deviations from its first value kb) and, when the window is split, the tail of the block before
// (sa1, sa2, from that block's last value ka; kakb = ka - kb). Returns false where that would lose
// digits and the window is computed in two passes instead.
struct VarianceParts {
    double invB, invA, nb, na, invP;
};
inline bool varianceOf(double h1, double h2, double sa1, double sa2, double kakb, bool split,
                       const VarianceParts& c, double& q) {
    // A square that overflows leaves a part of minus infinity, which the clamp would hide.
    const double rb = h2 - h1 * h1 * c.invB;
    const double qb = std::max(0.0, rb);
    bool parts = std::isfinite(rb);
    q = qb;
    double scale = h2;
    if (split) {
        const double ra = sa2 - sa1 * sa1 * c.invA;
        const double qa = std::max(0.0, ra);
        parts = parts && std::isfinite(ra);
        const double delta = kakb + (sa1 * c.invA - h1 * c.invB);
        const double between = delta * delta * c.na * c.nb * c.invP;
        q = qa + qb + between;
        scale = sa2 + h2 + between;
    }
    return parts && q * kCancellation >= scale && std::isfinite(q);
}

// What `varianceOf` reads of a block: the per-place factors and the running sums.
struct SplitSums {
    const double *invB, *invA, *nbs, *nas, *head1, *head2, *tail1, *tail2;
};

// `varianceOf` of the split windows ending at places j and j + 1 (both < p), one in each lane of
// q; the lanes of the mask returned are set where it holds.
inline Lanes variancePair(const SplitSums& v, std::size_t j, Lanes kakb, Lanes invP, Lanes& q) {
    const Lanes zero = zeros();
    const Lanes h1 = load(v.head1 + j - 1);
    const Lanes h2 = load(v.head2 + j - 1);
    const Lanes sa1 = load(v.tail1 + j);
    const Lanes sa2 = load(v.tail2 + j);
    const Lanes ib = load(v.invB + j);
    const Lanes ia = load(v.invA + j);
    // max(x, 0) is x where x > 0, else 0, NaN included: std::max(0.0, x).
    const Lanes rb = sub(h2, mul(mul(h1, h1), ib));
    const Lanes ra = sub(sa2, mul(mul(sa1, sa1), ia));
    const Lanes qb = larger(rb, zero);
    const Lanes qa = larger(ra, zero);
    const Lanes parts = bitsAnd(equal(sub(rb, rb), zero), equal(sub(ra, ra), zero));
    const Lanes delta = add(kakb, sub(mul(sa1, ia), mul(h1, ib)));
    const Lanes between = mul(mul(mul(mul(delta, delta), load(v.nas + j)), load(v.nbs + j)), invP);
    q = add(add(qa, qb), between);
    const Lanes scale = add(add(sa2, h2), between);
    // Kept where both parts and q are finite (x - x is 0) and q·10⁴ >= scale.
    return bitsAnd(parts,
                   bitsAnd(atLeast(mul(q, splat(kCancellation)), scale), equal(sub(q, q), zero)));
}

// Per place j (1 .. p) of a window's end in its block: 1 / j, 1 / (p - j), j and p - j, in rows
// of p + 1 from `from` on; `rest` is the first row after them.
struct Places {
    double *invB, *invA, *nbs, *nas, *rest;
    Places(double* from, std::size_t p)
        : invB(from)
        , invA(from + (p + 1))
        , nbs(invA + (p + 1))
        , nas(nbs + (p + 1))
        , rest(nas + (p + 1)) {
        const double dp = static_cast<double>(p);
        for (std::size_t k = 1; k <= p; ++k) {
            invB[k] = 1.0 / static_cast<double>(k);
            nbs[k] = static_cast<double>(k);
            nas[k] = dp - nbs[k];
        }
        for (std::size_t k = 1; k < p; ++k) invA[k] = invB[p - k];
    }
};

// The running sums of one block b[0 .. m) of deviations d from its first value kb: Σd, Σd²
// (`Second`) and Σud (`Line`) after each bar u; and, when the next block reads them, its tail's
// from each bar j to its end, deviations from its last value kNext (Σ(end - k)d for the line),
// an independent chain alongside. `tail*` hold the previous block's, swapped with `next*` after
// each block.
struct RunningSums {
    double *head1, *head2, *headU, *tail1, *tail2, *tailR, *next1, *next2, *nextR;

    // Rows of p + 1 from `from` on: nine with the line's sums, six without.
    RunningSums(double* from, std::size_t p, bool line) {
        double** const rows[] = {&head1, &head2, &headU, &tail1, &tail2,
                                 &tailR, &next1, &next2, &nextR};
        for (std::size_t k = 0; k < 9; ++k) {
            if (!line && k % 3 == 2) {
                *rows[k] = nullptr;
                continue;
            }
            *rows[k] = from;
            from += p + 1;
        }
    }
};
template <bool Second, bool Line>
void runningSums(const double* b, std::size_t m, std::size_t p, bool tails, const RunningSums& r) {
    const double kb = b[0];
    const double kNext = b[m - 1];
    double h1 = 0;
    double h2 = 0;
    double hu = 0;
    const auto headAt = [&](std::size_t u) {
        const double d = b[u] - kb;
        h1 += d;
        r.head1[u] = h1;
        if constexpr (Second) {
            h2 += d * d;
            r.head2[u] = h2;
        }
        if constexpr (Line) {
            hu += static_cast<double>(u) * d;
            r.headU[u] = hu;
        }
    };
    std::size_t u = 0;
    if (tails) {
        double b1 = 0;
        double b2 = 0;
        double br = 0;
        for (; u + 1 < p; ++u) {
            headAt(u);
            const double db = b[p - 1 - u] - kNext;
            b1 += db;
            r.next1[p - 1 - u] = b1;
            if constexpr (Second) {
                b2 += db * db;
                r.next2[p - 1 - u] = b2;
            }
            if constexpr (Line) {
                br += static_cast<double>(u) * db;
                r.nextR[p - 1 - u] = br;
            }
        }
    }
    for (; u < m; ++u) headAt(u);
}

// Each block of p bars of w[0 .. len) in turn: its running sums, then the windows that end in it
// (kb: the block's first value, kakb: the previous block's last value less kb): `pairs`(s,
// splits, kb, kakb) does the split windows two at a time as far as it goes and returns where it
// stopped, `one`(i, j, kb, kakb) the window ending at bar i, place j of its block, for the rest.
template <bool Second, bool Line, class Pairs, class One>
void overBlocks(const double* w, std::size_t len, std::size_t p, RunningSums& r, Pairs pairs,
                One one) {
    double ka = 0;
    for (std::size_t s = 0; s < len; s += p) {
        const std::size_t e = std::min(len, s + p);
        const std::size_t m = e - s;
        const double kb = w[s];
        const bool tails = m == p && e < len;  // the next block reads this one's tails
        runningSums<Second, Line>(w + s, m, p, tails, r);
        const double kakb = ka - kb;
        if (s > 0) {
            // The split windows, ending at places j = u + 1 < p.
            const std::size_t splits = std::min(m, p - 1);
            for (std::size_t u = pairs(s, splits, kb, kakb); u < splits; ++u) {
                one(s + u, u + 1, kb, kakb);
            }
        }
        if (m == p) one(s + p - 1, p, kb, kakb);
        ka = w[e - 1];
        std::swap(r.tail1, r.next1);
        std::swap(r.tail2, r.next2);
        std::swap(r.tailR, r.nextR);
    }
}

// The variance of every window of the present values w[0 .. len), into out[p - 1 .. len): the
// running sums of each block first and then the windows that end in it two at a time, each lane
// doing what one window did.
void windowVariances(const double* w, std::size_t len, std::size_t p, double* out) {
    const double dp = static_cast<double>(p);
    std::vector<double> buffer(10 * (p + 1), 0.0);
    const Places places(buffer.data(), p);
    const double* const invB = places.invB;
    const double* const invA = places.invA;
    const double* const nbs = places.nbs;
    const double* const nas = places.nas;
    // The head's sums after its bar u; the previous block's from its bar j to its end.
    RunningSums r(places.rest, p, false);
    const double* const head1 = r.head1;
    const double* const head2 = r.head2;
    double* const& tail1 = r.tail1;
    double* const& tail2 = r.tail2;
    const double invP = invB[p];
    const auto one = [&](std::size_t i, std::size_t j, double, double kakb) {
        // The window ending at bar i, at place j of its block (j = p: the block itself).
        const VarianceParts c{invB[j], invA[j], nbs[j], nas[j], invP};
        double q = 0;
        const bool split = j < p;
        if (varianceOf(head1[j - 1], head2[j - 1], split ? tail1[j] : 0, split ? tail2[j] : 0, kakb,
                       split, c, q)) {
            out[i] = q / dp;
        } else {
            out[i] = direct(w + (i + 1 - p), p, Stat::Variance);
        }
    };
    const auto pairs = [&](std::size_t s, std::size_t splits, double, double kakb) {
        std::size_t u = 0;
        const SplitSums sums{invB, invA, nbs, nas, head1, head2, tail1, tail2};
        const Lanes vKakb = splat(kakb);
        const Lanes vInvP = splat(invP);
        const Lanes vDp = splat(dp);
        for (; u + 2 <= splits; u += 2) {
            Lanes q;
            const Lanes kept = variancePair(sums, u + 1, vKakb, vInvP, q);
            store(out + s + u, div(q, vDp));
            const int lanes = signs(kept);
            if (lanes != 3) {
                if (!(lanes & 1)) out[s + u] = direct(w + (s + u + 1 - p), p, Stat::Variance);
                if (!(lanes & 2)) out[s + u + 1] = direct(w + (s + u + 2 - p), p, Stat::Variance);
            }
        }
        return u;
    };
    overBlocks<true, false>(w, len, p, r, pairs, one);
}

// Slope, line value, r² or standard error of the fitted line of every window of the present
// values w[0 .. len), into out[p - 1 .. len). The head of a block sums deviations d from its
// first value kb (Σd, Σd², Σud at its bar u), the previous block's tail from its bar j to its end
// deviations from that end's value ka (Σd, Σd², Σ(end - k)d); the running sums of a block come
// first, then the windows that end in it two at a time, each lane doing what one window does.
template <Stat S>
void windowLines(const double* w, std::size_t len, std::size_t p, double* out) {
    static_assert(S == Stat::Slope || S == Stat::Linreg || S == Stat::Rsquared ||
                  S == Stat::Stderr);
    constexpr bool second = S == Stat::Rsquared || S == Stat::Stderr;
    // Where the result may be near zero, digits lost to cancellation send it to the two passes.
    constexpr bool nearZero = S == Stat::Slope || S == Stat::Rsquared;
    const double dp = static_cast<double>(p);
    const double t = (dp - 1) / 2;
    const double sxx = dp * (dp * dp - 1) / 12;
    // Per place j (1 .. p) of a window's end in its block, besides `Places`, the factors of the
    // cross sum: p - j - t, p - j - 1 - t, (p - j - 1) / 2 - t.
    std::vector<double> buffer(16 * (p + 1), 0.0);
    const Places places(buffer.data(), p);
    const double* const invB = places.invB;
    const double* const invA = places.invA;
    const double* const nbs = places.nbs;
    const double* const nas = places.nas;
    double* naT = places.rest;
    double* na1T = naT + (p + 1);
    double* halfT = na1T + (p + 1);
    // The head's sums after its bar u; the previous block's from its bar j to its end.
    RunningSums r(halfT + (p + 1), p, true);
    const double* const head1 = r.head1;
    const double* const head2 = r.head2;
    const double* const headU = r.headU;
    double* const& tail1 = r.tail1;
    double* const& tail2 = r.tail2;
    double* const& tailR = r.tailR;
    for (std::size_t k = 1; k <= p; ++k) {
        naT[k] = nas[k] - t;
        na1T[k] = nas[k] - 1 - t;
        halfT[k] = (nas[k] - 1) / 2 - t;
    }
    const double invP = invB[p];
    const auto one = [&](std::size_t i, std::size_t j, double kb, double kakb) {
        // The window ending at bar i, at place j of its block (j = p: the block itself).
        const bool split = j < p;
        const double* win = w + (i + 1 - p);
        const double h1 = head1[j - 1];
        const double hu = headU[j - 1];
        const double sa1 = split ? tail1[j] : 0;
        double q = 0;
        if constexpr (second) {
            const VarianceParts c{invB[j], invA[j], nbs[j], nas[j], invP};
            if (!varianceOf(h1, head2[j - 1], sa1, split ? tail2[j] : 0, kakb, split, c, q)) {
                out[i] = direct(win, p, S);
                return;
            }
        }
        // Σ (j - t) w[j] over the window's positions, from both parts' sums.
        const double headTerm = naT[j] * h1 + hu;
        double tailTerm = 0;
        double crossTerm = 0;
        double tailScale = 0;
        if (split) {
            tailTerm = na1T[j] * sa1 - tailR[j];
            crossTerm = kakb * nas[j] * halfT[j];
            tailScale = std::fabs(na1T[j] * sa1) + std::fabs(tailR[j]);
        }
        const double sxy = headTerm + tailTerm + crossTerm;
        const double scale =
            std::fabs(naT[j] * h1) + std::fabs(hu) + tailScale + std::fabs(crossTerm);
        if (!std::isfinite(sxy) || (nearZero && !(std::fabs(sxy) * kCancellation >= scale))) {
            out[i] = direct(win, p, S);
            return;
        }
        const double slope = sxx == 0 ? 0 : sxy / sxx;
        if constexpr (S == Stat::Slope) {
            out[i] = slope;
        } else if constexpr (S == Stat::Linreg) {
            // The window's mean.
            const double shift = split ? nas[j] * kakb : 0;
            const double m = kb + (h1 + sa1 + shift) * invP;
            out[i] = std::isfinite(m) ? m + slope * t : direct(win, p, S);
        } else if constexpr (S == Stat::Rsquared) {
            const double r = sxy * sxy / (sxx * q);
            out[i] = r > 1 ? 1 : r;
        } else {
            static_assert(S == Stat::Stderr, "a statistic of the fitted line");
            // The residual sum of squares; near a perfect fit it is a small difference.
            const double residual = q - sxy * slope;
            out[i] =
                residual * kCancellation >= q ? std::sqrt(residual / (dp - 2)) : direct(win, p, S);
        }
    };
    const auto pairs = [&](std::size_t s, std::size_t splits, double kb, double kakb) {
        std::size_t u = 0;
        const Lanes zero = zeros();
        const Lanes magnitude = splatBits(0x7fffffffffffffffULL);
        const Lanes vKakb = splat(kakb);
        const Lanes vCancel = splat(kCancellation);
        const Lanes vSxx = splat(sxx);
        const Lanes vInvP = splat(invP);
        const SplitSums sums{invB, invA, nbs, nas, head1, head2, tail1, tail2};
        for (; u + 2 <= splits; u += 2) {
            const std::size_t j = u + 1;
            const Lanes h1v = load(head1 + u);
            const Lanes huv = load(headU + u);
            const Lanes sa1 = load(tail1 + j);
            const Lanes tr = load(tailR + j);
            const Lanes na = load(nas + j);
            Lanes q = zero;
            Lanes kept = equal(zero, zero);
            if constexpr (second) kept = variancePair(sums, j, vKakb, vInvP, q);
            const Lanes nt = load(naT + j);
            const Lanes n1t = load(na1T + j);
            const Lanes headProduct = mul(nt, h1v);
            const Lanes tailProduct = mul(n1t, sa1);
            const Lanes crossTerm = mul(mul(vKakb, na), load(halfT + j));
            const Lanes sxy = add(add(add(headProduct, huv), sub(tailProduct, tr)), crossTerm);
            kept = bitsAnd(kept, equal(sub(sxy, sxy), zero));
            if constexpr (nearZero) {
                const Lanes tailScale =
                    add(bitsAnd(tailProduct, magnitude), bitsAnd(tr, magnitude));
                const Lanes scale = add(
                    add(add(bitsAnd(headProduct, magnitude), bitsAnd(huv, magnitude)), tailScale),
                    bitsAnd(crossTerm, magnitude));
                kept = bitsAnd(kept, atLeast(mul(bitsAnd(sxy, magnitude), vCancel), scale));
            }
            const Lanes slope = div(sxy, vSxx);  // sxx > 0: p >= 2
            Lanes result = slope;
            if constexpr (S == Stat::Linreg) {
                const Lanes mean = add(splat(kb), mul(add(add(h1v, sa1), mul(na, vKakb)), vInvP));
                kept = bitsAnd(kept, equal(sub(mean, mean), zero));
                result = add(mean, mul(slope, splat(t)));
            } else if constexpr (S == Stat::Rsquared) {
                const Lanes r = div(mul(sxy, sxy), mul(vSxx, q));
                const Lanes over = greater(r, splat(1.0));
                result = bitsOr(bitsAnd(over, splat(1.0)), bitsAndNot(over, r));
            } else if constexpr (S == Stat::Stderr) {
                const Lanes residual = sub(q, mul(sxy, slope));
                kept = bitsAnd(kept, atLeast(mul(residual, vCancel), q));
                result = root(div(residual, splat(dp - 2)));
            }
            store(out + s + u, result);
            const int lanes = signs(kept);
            if (lanes != 3) {
                if (!(lanes & 1)) out[s + u] = direct(w + (s + u + 1 - p), p, S);
                if (!(lanes & 2)) out[s + u + 1] = direct(w + (s + u + 2 - p), p, S);
            }
        }
        return u;
    };
    overBlocks<second, true>(w, len, p, r, pairs, one);
}

Column spreads(const Column& x, std::size_t n, std::size_t p, Stat stat) {
    if (stat == Stat::Stderr && p < 3) return newColumn(n, kNothing);
    const Layout layout = layoutOf(x, n, p, false, true);
    Column out = overStretches(x, n, p, layout, [&](const double* w, std::size_t len, double* o) {
        switch (stat) {
            case Stat::Variance:
                return windowVariances(w, len, p, o);
            case Stat::Std:
                // The root of each variance, window by window as computed, two at a time.
                windowVariances(w, len, p, o);
                return rootAll(o + (p - 1), len - (p - 1));
            case Stat::Mad:
                return windowMad(w, len, p, o);
            case Stat::Slope:
                return windowLines<Stat::Slope>(w, len, p, o);
            case Stat::Linreg:
                return windowLines<Stat::Linreg>(w, len, p, o);
            case Stat::Rsquared:
                return windowLines<Stat::Rsquared>(w, len, p, o);
            case Stat::Stderr:
                return windowLines<Stat::Stderr>(w, len, p, o);
            case Stat::Sum:
            case Stat::Sma:
            case Stat::Wma:
            case Stat::High:
            case Stat::Low:
                return;  // no spreads: `windowed` sends these elsewhere
        }
    });
    // Flat: no spread, no slope, the line through the value itself.
    patchFlat(x, p, layout, out, 1.0, stat == Stat::Linreg, 0.0);
    return out;
}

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
            return spreads(x, n, p, stat);
    }
    return newColumn(n, kNothing);
}

}  // namespace

Column rolling(const Column& x, std::size_t n, int per, Stat stat, bool clean, bool* finished) {
    bool finite = false;
    Column out = windowed(x, n, per, stat, clean, finite);
    if (finished) *finished = finite;
    return out;
}

std::size_t nextNothing(const double* x, std::size_t i, std::size_t end) {
    // Nothing is a NaN: look for NaNs four bars at a time and at the bits only where there are.
    for (; i + 4 <= end; i += 4) {
        const Lanes a = load(x + i);
        const Lanes b = load(x + i + 2);
        if (signs(bitsOr(unordered(a, a), unordered(b, b))) == 0) {
            continue;
        }
        for (std::size_t k = i; k < i + 4; ++k) {
            if (isNothing(x[k])) return k;
        }
    }
    for (; i < end; ++i) {
        if (isNothing(x[i])) return i;
    }
    return end;
}

namespace {

// Bars i .. end - 1 of K smoothings, each over the one before and the first over x, all with a
// previous value. Stage j takes bar b - j at step b: what it reads was made at the step before,
// so a step's stages do not wait on each other (a chain of six held up a step by all of their
// latencies together). Each stage takes its bars in order with the same operations.
template <std::size_t K>
void skewedBlock(const double* x, double* const* out, const double* alpha, double* prev,
                 std::size_t i, std::size_t end) {
    double p[K];
    std::copy(prev, prev + K, p);
    const auto stage = [&]<std::size_t J>(std::size_t b) __attribute__((always_inline)) {
        const double e = J == 0 ? x[b] : p[J == 0 ? 0 : J - 1];
        p[J] = p[J] + alpha[J] * (e - p[J]);
        out[J][b - J] = p[J];
    };
    // Later stages first: each reads the value of the one before from the step before.
    const auto some = [&]<std::size_t... J>(std::index_sequence<J...>, std::size_t b)
        __attribute__((always_inline)) {
        ((b >= i + (K - 1 - J) && b < end + (K - 1 - J) ? stage.template operator()<K - 1 - J>(b)
                                                        : void()),
         ...);
    };
    const auto all = [&]<std::size_t... J>(std::index_sequence<J...>, std::size_t b)
        __attribute__((always_inline)) {
        (stage.template operator()<K - 1 - J>(b), ...);
    };
    const std::size_t last = end + K - 1;
    std::size_t b = i;
    for (; b < std::min(i + K - 1, last); ++b) some(std::make_index_sequence<K>(), b);
    for (; b < end; ++b) all(std::make_index_sequence<K>(), b);
    for (; b < last; ++b) some(std::make_index_sequence<K>(), b);
    std::copy(p, p + K, prev);
}

// Stages J... in one walk, each smoother's state held in registers of its own. Warm-ups and
// gaps go bar by bar through `Smoother::step`. While every stage has a previous value the walk
// takes blocks of bars with the smoothing step alone, the same operations on the same values: a
// gap (a NaN to the arithmetic), a NaN or an infinity leaves a previous value that is not finite
// at the end of the block, and only then is the block walked again bar by bar. `Chained`: every
// stage but the first reads the one before it, whose value the block passes on in a register.
template <bool Chained, std::size_t... J>
void walkTogether(std::index_sequence<J...>, const SmoothStage* stages,
                  const double* const* sources, double* const* outs, std::size_t n, bool* spoilt) {
    constexpr std::size_t kBlock = 64;
    Smoother walks[] = {
        Smoother(static_cast<std::size_t>(std::max(stages[J].per, 1)), stages[J].wilder)...};
    const double* const src[] = {sources[J]...};
    double* const out[] = {outs[J]...};
    const double alpha[] = {walks[J].alpha...};
    std::size_t until = 0;  // bar by bar at least up to here
    for (std::size_t i = 0; i < n;) {
        for (; i < n; ++i) {
            (
                [&] {
                    const double r = walks[J].step(src[J][i]);
                    spoilt[J] |= spoils(r);
                    out[J][i] = r;
                }(),
                ...);
            if (i + 1 >= until && (!isNothing(walks[J].prev) && ...)) {
                ++i;
                break;
            }
        }
        double prev[] = {walks[J].prev...};
        while (i < n) {
            const std::size_t end = std::min(n, i + kBlock);
            const double start[] = {prev[J]...};
            if constexpr (Chained) {
                skewedBlock<sizeof...(J)>(src[0], out, alpha, prev, i, end);
            } else {
                for (std::size_t b = i; b < end; ++b) {
                    ((out[J][b] = prev[J] = prev[J] + alpha[J] * (src[J][b] - prev[J])), ...);
                }
            }
            // A number that is not finite stays so from one step to the next.
            if ((std::isfinite(prev[J]) && ...)) {
                i = end;
                continue;
            }
            ((prev[J] = start[J]), ...);
            until = end;
            break;
        }
        ((walks[J].prev = prev[J]), ...);
    }
}

template <std::size_t K, bool Chained = false>
void walkOf(const SmoothStage* stages, const double* const* sources, double* const* outs,
            std::size_t n, bool* spoilt) {
    walkTogether<Chained>(std::make_index_sequence<K>(), stages, sources, outs, n, spoilt);
}

// One level of a walk in two: K smoothings, each over a column or an earlier one of the level.
template <std::size_t K>
struct Level {
    std::array<Smoother, K> walks;
    const double* src[K];
    double* out[K];
    double alpha[K];
    bool* spoilt;

    template <std::size_t... J>
    static std::array<Smoother, K> make(const SmoothStage* s, std::index_sequence<J...>) {
        return {Smoother(static_cast<std::size_t>(std::max(s[J].per, 1)), s[J].wilder)...};
    }
    Level(const SmoothStage* s, const double* const* sources, double* const* outs, bool* bad)
        : walks(make(s, std::make_index_sequence<K>())), spoilt(bad) {
        for (std::size_t j = 0; j < K; ++j) {
            src[j] = sources[j];
            out[j] = outs[j];
            alpha[j] = walks[j].alpha;
        }
    }
    bool steady() const {
        for (std::size_t j = 0; j < K; ++j) {
            if (isNothing(walks[j].prev)) return false;
        }
        return true;
    }
    void stepBar(std::size_t i) {
#pragma GCC unroll 8
        for (std::size_t j = 0; j < K; ++j) {
            const double r = walks[j].step(src[j][i]);
            spoilt[j] |= spoils(r);
            out[j][i] = r;
        }
    }
    // The smoothing step alone over bars [from, to), kept when every stage ends finite.
    bool plain(std::size_t from, std::size_t to) {
        double prev[K];
        for (std::size_t j = 0; j < K; ++j) prev[j] = walks[j].prev;
        for (std::size_t b = from; b < to; ++b) {
#pragma GCC unroll 8
            for (std::size_t j = 0; j < K; ++j) {
                prev[j] = prev[j] + alpha[j] * (src[j][b] - prev[j]);
                out[j][b] = prev[j];
            }
        }
        for (std::size_t j = 0; j < K; ++j) {
            if (!std::isfinite(prev[j])) return false;
        }
        for (std::size_t j = 0; j < K; ++j) walks[j].prev = prev[j];
        return true;
    }
    // Bars [from, to) as `walkTogether` takes them.
    void advance(std::size_t from, std::size_t to) {
        std::size_t i = from;
        for (; i < to && !steady(); ++i) stepBar(i);
        if (i < to && !plain(i, to)) {
            for (; i < to; ++i) stepBar(i);
        }
    }
};

// Two levels of smoothings, the later over columns that `fill` makes from the values of the
// earlier: level a takes each block of bars together with level c on the block before, whose
// columns were filled after a's walk over it. The two wait on their own previous values only, so
// the walks overlap. Where either level is not ready for the step alone, each takes its block
// on its own.
template <std::size_t KA, std::size_t KC>
void walkLevels(const SmoothStage* sa, const double* const* srcA, double* const* outA, bool* badA,
                const SmoothStage* sc, const double* const* srcC, double* const* outC, bool* badC,
                std::size_t n, const BlockFill& fill) {
    constexpr std::size_t kBlock = 64;
    Level<KA> a(sa, srcA, outA, badA);
    Level<KC> c(sc, srcC, outC, badC);
    for (std::size_t from = 0; from < n + kBlock; from += kBlock) {
        const std::size_t aTo = std::min(n, from + kBlock);
        const std::size_t cFrom = from >= kBlock ? from - kBlock : 0;
        const std::size_t cTo = std::min(n, from);
        bool aDone = from >= aTo;
        bool cDone = cFrom >= cTo;
        if (!aDone && !cDone && aTo - from == kBlock && cTo - cFrom == kBlock && a.steady() &&
            c.steady()) {
            double pa[KA];
            double pc[KC];
            for (std::size_t j = 0; j < KA; ++j) pa[j] = a.walks[j].prev;
            for (std::size_t j = 0; j < KC; ++j) pc[j] = c.walks[j].prev;
            for (std::size_t t = 0; t < kBlock; ++t) {
                const std::size_t ba = from + t;
                const std::size_t bc = cFrom + t;
#pragma GCC unroll 8
                for (std::size_t j = 0; j < KA; ++j) {
                    pa[j] = pa[j] + a.alpha[j] * (a.src[j][ba] - pa[j]);
                    a.out[j][ba] = pa[j];
                }
#pragma GCC unroll 8
                for (std::size_t j = 0; j < KC; ++j) {
                    pc[j] = pc[j] + c.alpha[j] * (c.src[j][bc] - pc[j]);
                    c.out[j][bc] = pc[j];
                }
            }
            // A number that is not finite stays so: a level that ends finite saw none.
            aDone = std::all_of(pa, pa + KA, [](double v) { return std::isfinite(v); });
            cDone = std::all_of(pc, pc + KC, [](double v) { return std::isfinite(v); });
            for (std::size_t j = 0; aDone && j < KA; ++j) a.walks[j].prev = pa[j];
            for (std::size_t j = 0; cDone && j < KC; ++j) c.walks[j].prev = pc[j];
        }
        if (!aDone) a.advance(from, aTo);
        if (from < aTo) fill(from, aTo - from);
        if (!cDone) c.advance(cFrom, cTo);
    }
}

template <std::size_t KA, std::size_t KC>
void levelsOf(SmoothStage* sa, const double* const* srcA, double* const* outA, bool* badA,
              SmoothStage* sc, const double* const* srcC, double* const* outC, bool* badC,
              std::size_t n, const BlockFill& fill) {
    walkLevels<KA, KC>(sa, srcA, outA, badA, sc, srcC, outC, badC, n, fill);
}

}  // namespace

Column smooth(const Column& x, std::size_t n, int per, bool wilder, bool* clean) {
    Column out = newColumnRaw(n);
    const std::size_t m = std::min(n, x.size());
    SmoothStage stage;
    stage.per = per;
    stage.wilder = wilder;
    const double* const source = x.data();
    double* const to = out.data();
    bool spoilt = false;
    walkOf<1>(&stage, &source, &to, m, &spoilt);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(m), out.end(), kNothing);
    if (clean) *clean = !spoilt;
    return out;
}

void smoothTogether(std::vector<SmoothStage>& stages, std::size_t n) {
    const std::size_t k = stages.size();
    std::vector<double*> outs(k);
    std::vector<const double*> sources(k);
    for (std::size_t j = 0; j < k; ++j) {
        stages[j].out = newColumnRaw(n);
        outs[j] = stages[j].out.data();
    }
    // Up to kWidth at a time: a stage reads only earlier ones, done by then or in the same walk.
    using Walk =
        void (*)(const SmoothStage*, const double* const*, double* const*, std::size_t, bool*);
    constexpr std::size_t kWidth = 8;
    static constexpr Walk kWalks[kWidth] = {
        walkOf<1>, walkOf<2>, walkOf<3>, walkOf<4>, walkOf<5>, walkOf<6>, walkOf<7>, walkOf<8>,
    };
    static constexpr Walk kChains[kWidth] = {
        walkOf<1>,       walkOf<2, true>, walkOf<3, true>, walkOf<4, true>,
        walkOf<5, true>, walkOf<6, true>, walkOf<7, true>, walkOf<8, true>,
    };
    for (std::size_t j = 0; j < k;) {
        const std::size_t w = std::min(kWidth, k - j);
        bool bad[kWidth] = {};
        bool chained = true;
        for (std::size_t s = j; s < j + w; ++s) {
            const int from = stages[s].from;
            sources[s] = from >= 0 ? outs[static_cast<std::size_t>(from)] : stages[s].x;
            chained = chained && (s == j || from == static_cast<int>(s) - 1);
        }
        (chained ? kChains : kWalks)[w - 1](stages.data() + j, sources.data() + j, outs.data() + j,
                                            n, bad);
        for (std::size_t t = 0; t < w; ++t) stages[j + t].clean = !bad[t];
        j += w;
    }
}

bool smoothInLevels(std::vector<SmoothStage>& stages, std::vector<SmoothStage>& late,
                    const BlockFill& fill, std::size_t n) {
    const std::size_t ka = stages.size();
    const std::size_t kc = late.size();
    if (ka < 1 || ka > kLevelWidth || kc < 1 || kc > kLateWidth) return false;
    for (const SmoothStage& s : late) {
        if (s.from >= 0) return false;
    }
    std::vector<double*> outA(ka);
    std::vector<const double*> srcA(ka);
    for (std::size_t j = 0; j < ka; ++j) {
        stages[j].out = newColumnRaw(n);
        outA[j] = stages[j].out.data();
    }
    for (std::size_t j = 0; j < ka; ++j) {
        const int from = stages[j].from;
        srcA[j] = from >= 0 ? outA[static_cast<std::size_t>(from)] : stages[j].x;
    }
    std::vector<double*> outC(kc);
    std::vector<const double*> srcC(kc);
    for (std::size_t j = 0; j < kc; ++j) {
        late[j].out = newColumnRaw(n);
        outC[j] = late[j].out.data();
        srcC[j] = late[j].x;
    }
    bool badA[kLevelWidth] = {};
    bool badC[kLateWidth] = {};
    using Walk =
        void (*)(SmoothStage*, const double* const*, double* const*, bool*, SmoothStage*,
                 const double* const*, double* const*, bool*, std::size_t, const BlockFill&);
    static constexpr Walk kWalks[kLevelWidth][kLateWidth] = {
        {levelsOf<1, 1>, levelsOf<1, 2>},
        {levelsOf<2, 1>, levelsOf<2, 2>},
        {levelsOf<3, 1>, levelsOf<3, 2>},
        {levelsOf<4, 1>, levelsOf<4, 2>},
    };
    kWalks[ka - 1][kc - 1](stages.data(), srcA.data(), outA.data(), badA, late.data(), srcC.data(),
                           outC.data(), badC, n, fill);
    for (std::size_t j = 0; j < ka; ++j) stages[j].clean = !badA[j];
    for (std::size_t j = 0; j < kc; ++j) late[j].clean = !badC[j];
    return true;
}

}  // namespace ov::engine
