// The sums and means of every window: running sums over blocks of p bars.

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

namespace ov::engine::windows {

using namespace lanes;

namespace {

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
// bar; each weighted sum times `scale` as it is made. `spoilt` gets a NaN where a result q is not
// a finite number: q * 0 is a zero of either sign for the others. That product, or-ed as bits,
// leaves the adders to the sums.
template <std::size_t G>
void blockHeads(const double* b, std::size_t p, std::size_t m, double* out, double scale,
                double& spoilt) {
    double head[G] = {};
    double headW[G] = {};
    std::uint64_t bad[G] = {};
    const std::size_t last = std::min(m, p - 1);
    double weight = 1;                         // u + 1
    double rest = static_cast<double>(p - 1);  // p - 1 - u
    for (std::size_t u = 0; u < last; ++u) {
#pragma GCC unroll 4
        for (std::size_t g = 0; g < G; ++g) {
            head[g] += b[g * p + u];
            headW[g] += weight * b[g * p + u];
            double* o = out + g * p + u;
            const double q = (headW[g] + (*o + rest * head[g])) * scale;
            bad[g] |= std::bit_cast<std::uint64_t>(q * 0);
            *o = q;
        }
        weight += 1;
        rest -= 1;
    }
    if (m == p) {
#pragma GCC unroll 4
        for (std::size_t g = 0; g < G; ++g) {
            headW[g] += weight * b[g * p + p - 1];
            const double q = headW[g] * scale;
            bad[g] |= std::bit_cast<std::uint64_t>(q * 0);
            out[g * p + p - 1] = q;
        }
    }
    std::uint64_t any = 0;
    for (std::size_t g = 0; g < G; ++g) any |= bad[g];
    if ((any & 0x7fffffffffffffffULL) != 0) spoilt += kNaN;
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
        // The mean is the weighted sum times this, as each sum is made.
        const double scale = 1 / (dp * (dp + 1) / 2);
        double spoilt = 0;
        // The first block is only its own window.
        double firstW = 0;
        for (std::size_t u = 0; u < p; ++u) firstW += static_cast<double>(u + 1) * w[u];
        out[p - 1] = firstW * scale;
        spoilt += out[p - 1] - out[p - 1];
        // The tails of every full block followed by more bars, each followed by the heads of the
        // blocks after it while those bars are still at hand.
        const std::size_t tails = rest > 0 ? full : full - 1;
        std::size_t k = 0;
        for (; k + kSide <= tails && (k + kSide + 1) * p <= len; k += kSide) {
            blockTails<kSide>(w + k * p, p, p - 1, out + k * p);
            blockHeads<kSide>(w + (k + 1) * p, p, p, out + (k + 1) * p, scale, spoilt);
        }
        for (; k < tails; ++k) {
            const std::size_t m = std::min(p, len - (k + 1) * p);  // bars of the next block
            blockTails<1>(w + k * p, p, std::min(p - 1, m), out + k * p);
            blockHeads<1>(w + (k + 1) * p, p, m, out + (k + 1) * p, scale, spoilt);
        }
        return spoilt == 0;
    }
}

}  // namespace

// `finite`: every window's result is a finite number (known for the means of a clean x only).
namespace {

// The longest window whose means `shortMeans` makes.
constexpr std::size_t kShortMean = 4;

Column sumsOver(const Column& x, std::size_t n, std::size_t p, Stat stat, bool clean,
                const Layout& layout, bool& finite) {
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

// The means of every window of P (2 to kShortMean) bars of the present values w[0 .. len) into
// out[P - 1 .. len), each sum added as `plainSums` adds it, and a flat window (P values equal by
// ==, finite) given its last value as `patchFlat` gives it: a chunk of bars at a time, its sums
// first, then their quotients with the flat windows picked in, while the chunk is in the nearest
// cache. Looking for the runs of equal values first and patching after costs more than the sums
// of so short a window. Returns whether every quotient (before the flat windows) is a finite
// number.
template <std::size_t P>
bool shortMeans(const double* w, std::size_t len, double* out) {
    constexpr std::size_t kChunk = 64 * P;  // whole blocks
    // The previous block's bars j .. P - 1 summed from the end, at j = 1 .. P - 1.
    double tail[P] = {};
    const Lanes d = splat(static_cast<double>(P));
    const Lanes zero = zeros();
    Lanes unfinished = zeros();
    std::uint64_t spoilt = 0;
    for (std::size_t c = 0; c < len; c += kChunk) {
        const std::size_t end = std::min(len, c + kChunk);
        for (std::size_t s = c; s < end; s += P) {
            const double* b = w + s;
            double* o = out + s;
            double head = 0;
            if (s + P > len) {
                for (std::size_t u = 0; u < len - s; ++u) {
                    head += b[u];
                    o[u] = head + tail[u + 1];
                }
                break;
            }
            double back = 0;
            double next[P] = {};
#pragma GCC unroll 4
            for (std::size_t u = 0; u + 1 < P; ++u) {
                head += b[u];
                // No window ends before the first block's last bar.
                if (s > 0) o[u] = head + tail[u + 1];
                back += b[P - 1 - u];
                next[P - 1 - u] = back;
            }
            o[P - 1] = head + b[P - 1];
#pragma GCC unroll 4
            for (std::size_t j = 1; j < P; ++j) tail[j] = next[j];
        }
        std::size_t i = std::max(c, P - 1);
        for (; i + 2 <= end; i += 2) {
            const Lanes q = div(load(out + i), d);
            unfinished = bitsOr(unfinished, sub(q, q));
            const Lanes v = load(w + i);
            Lanes flat = equal(sub(v, v), zero);
#pragma GCC unroll 4
            for (std::size_t k = 0; k + 1 < P; ++k) {
                flat = bitsAnd(flat, equal(load(w + i - k), load(w + i - k - 1)));
            }
            store(out + i, select(flat, v, q));
        }
        for (; i < end; ++i) {
            const double q = out[i] / static_cast<double>(P);
            spoilt |= std::bit_cast<std::uint64_t>(q - q);
            const double v = w[i];
            bool flat = v - v == 0;
            for (std::size_t k = 0; k + 1 < P; ++k) flat = flat && w[i - k] == w[i - k - 1];
            out[i] = flat ? v : q;
        }
    }
    alignas(16) std::uint64_t lanes[2];
    store(reinterpret_cast<double*>(lanes), unfinished);
    return (spoilt | lanes[0] | lanes[1]) == 0;
}

Column meansOfShortWindows(const Column& x, std::size_t n, std::size_t p, bool clean,
                           bool& finite) {
    bool allFinite = true;
    const Layout layout = layoutOf(x, n, p, false, false);
    Column out = overStretches(x, n, p, layout, [&](const double* w, std::size_t len, double* o) {
        switch (p) {
            case 2:
                allFinite = shortMeans<2>(w, len, o) && allFinite;
                return;
            case 3:
                allFinite = shortMeans<3>(w, len, o) && allFinite;
                return;
            default:
                allFinite = shortMeans<4>(w, len, o) && allFinite;
                return;
        }
    });
    finite = clean && allFinite;
    return out;
}

}  // namespace

Column sums(const Column& x, std::size_t n, std::size_t p, Stat stat, bool clean, bool& finite) {
    if (stat == Stat::Sma && p <= kShortMean) return meansOfShortWindows(x, n, p, clean, finite);
    return sumsOver(x, n, p, stat, clean, layoutOf(x, n, p, false, true), finite);
}

Column meanOfMeans(const Column& x, std::size_t n, std::size_t p1, std::size_t p2, bool clean,
                   bool& finite) {
    const Layout first = layoutOf(x, n, p1, false, true);
    bool meansFinite = false;
    Column means = sumsOver(x, n, p1, Stat::Sma, clean, first, meansFinite);
    // The means are nothing but where a stretch of x completes a window; a computed NaN among
    // them is a value as any other.
    Layout second;
    for (const Stretch& s : first.present) {
        if (s.to - s.from >= p1 - 1 + p2) second.present.push_back({s.from + p1 - 1, s.to});
    }
    findFlats(means, p2, second);
    Column out = sumsOver(means, n, p2, Stat::Sma, meansFinite, second, finite);
    recycle(std::move(means));
    return out;
}

}  // namespace ov::engine::windows

namespace ov::engine {

using namespace lanes;

namespace {

// The high lane.
inline double upper(Lanes v) {
    return low(shiftIn(v, v));
}

// The sums of the windows of p bars that end in one block of m bars of pairs (two values a bar,
// the block a whole block of p but the last), as `plainSums` makes each: the head of the block
// with `tail`, the previous block's tails, which a full block replaces with its own (`next`
// takes the old ones). In the first block only its last bar ends a window.
void pairSums(const double* pairs, std::size_t m, std::size_t p, bool first, double*& tail,
              double*& next, double* sums) {
    Lanes head = zeros();
    if (m < p) {
        for (std::size_t u = 0; u < m; ++u) {
            head = add(head, load(pairs + 2 * u));
            store(sums + 2 * u, add(head, load(tail + 2 * u + 2)));
        }
        return;
    }
    Lanes back = zeros();
    if (first) {
        for (std::size_t u = 0; u + 1 < p; ++u) {
            head = add(head, load(pairs + 2 * u));
            back = add(back, load(pairs + 2 * (p - 1 - u)));
            store(next + 2 * (p - 1 - u), back);
        }
    } else {
        for (std::size_t u = 0; u + 1 < p; ++u) {
            head = add(head, load(pairs + 2 * u));
            store(sums + 2 * u, add(head, load(tail + 2 * u + 2)));
            back = add(back, load(pairs + 2 * (p - 1 - u)));
            store(next + 2 * (p - 1 - u), back);
        }
    }
    store(sums + 2 * (p - 1), add(head, load(pairs + 2 * (p - 1))));
    std::swap(tail, next);
}

// A window of p equal values is their value times p, not what the sums give. Over the m bars of
// pairs of a block (of `span` bars, the one before it in `before`, none before the first), for
// each of the `count` window lengths `per` with its sums.
void patchFlats(const double* before, const double* pairs, std::size_t m, std::size_t span,
                bool first, const std::size_t* per, double* const* sums, std::size_t count) {
    for (std::size_t k = 0; k < 2; ++k) {
        // The equal neighbours in a row up to the block's first bar.
        std::size_t run = 0;
        double last = kNaN;
        if (!first) {
            last = before[2 * (span - 1) + k];
            for (std::size_t j = span - 1; j >= 1 && before[2 * j + k] == before[2 * j - 2 + k];
                 --j) {
                ++run;
            }
        }
        for (std::size_t u = 0; u < m; ++u) {
            const double x = pairs[2 * u + k];
            run = x == last ? run + 1 : 0;
            last = x;
            for (std::size_t w = 0; w < count; ++w) {
                if (run + 1 >= per[w]) sums[w][2 * u + k] = x * static_cast<double>(per[w]);
            }
        }
    }
}

// One window length's running sums over pairs, for `windowsTogether`: where the bars are within
// the current block of p, its head and back chains, the previous block's tails and where the new
// ones go, and where the sums go.
struct Stack {
    std::size_t p = 2;
    std::size_t pos = 0;
    Lanes head = zeros();
    Lanes back = zeros();
    double* tail = nullptr;
    double* next = nullptr;
    double* sums = nullptr;
};

// `pairSums` of three window lengths over m bars of pairs (a chunk whose length every p divides,
// the last one shorter), the blocks of each as they come and the three side by side: their
// chains wait on their own previous steps only. The bars go in runs that no block ends within;
// a window that ends before the first block is full reads the zeros that stand for its tail.
void windowsTogether(const double* pairs, std::size_t m, Stack* stacks) {
    for (std::size_t k = 0; k < 3; ++k) stacks[k].pos = 0;
    for (std::size_t u = 0; u < m;) {
        std::size_t run = m - u;
        for (std::size_t k = 0; k < 3; ++k) run = std::min(run, stacks[k].p - stacks[k].pos);
        for (std::size_t t = 0; t + 1 < run; ++t) {
            const Lanes x = load(pairs + 2 * (u + t));
#pragma GCC unroll 3
            for (std::size_t k = 0; k < 3; ++k) {
                Stack& w = stacks[k];
                const std::size_t j = w.pos + t;
                w.head = add(w.head, x);
                store(w.sums + 2 * (u + t), add(w.head, load(w.tail + 2 * j + 2)));
                w.back = add(w.back, load(pairs + 2 * (u - w.pos + w.p - 1 - j)));
                store(w.next + 2 * (w.p - 1 - j), w.back);
            }
        }
        const std::size_t last = u + run - 1;
        const Lanes x = load(pairs + 2 * last);
        for (std::size_t k = 0; k < 3; ++k) {
            Stack& w = stacks[k];
            const std::size_t j = w.pos + run - 1;
            w.head = add(w.head, x);
            if (j + 1 == w.p) {
                store(w.sums + 2 * last, w.head);  // the window is the block
                std::swap(w.tail, w.next);
                w.head = zeros();
                w.back = zeros();
                w.pos = 0;
                continue;
            }
            store(w.sums + 2 * last, add(w.head, load(w.tail + 2 * j + 2)));
            w.back = add(w.back, load(pairs + 2 * (u - w.pos + w.p - 1 - j)));
            store(w.next + 2 * (w.p - 1 - j), w.back);
            w.pos += run;
        }
        u += run;
    }
}

// One bar of the money flow index from its two sums, as add, divideNeutral and mul give it
// (`scale1` is 1 * scale, as the product starts from 1).
double indexOf(double sp, double sn, double scale1, double neutral) {
    const double total = (0 + sp) + sn;
    if (!std::isfinite(total) || !std::isfinite(sp)) return kNothing;
    const double q = total == 0 ? neutral : sp / total;
    if (!std::isfinite(q)) return kNothing;
    const double r = scale1 * q;
    return std::isfinite(r) ? r : kNothing;
}

// The money flow index over a full block of p bars of pairs after the first, with no flow of
// its own that has its sign bit, two bars at a time: the sums of its windows as `pairSums` makes
// them (the tail's entry p is -0, which adds nothing to a head), and the index from each pair of
// them as they are made, with no test of its own. No sum is -0 (a head starts from +0), so 0 + sp
// is sp; a total of 0 gives a quotient that is NaN. Where a total or an index in the block is no
// finite number, the block's sums are made again and the index from each as `indexOf` gives it.
struct BlockIndex {
    const double* pairs;
    std::size_t p;
    double*& tail;
    double*& next;
    double scale1;
    double neutral;
    double* out;
    Lanes head = zeros();
    Lanes back = zeros();

    // Bars u and u + 1, the total and index's product added into `checks`. `Whole`: the steps
    // are laid out whole, so u is known in each: the chains start from the first pair, not 0 +
    // it (no flow of the block has its sign bit, so no pair holds -0), and the last window reads
    // no tail (its -0 adds nothing).
    template <bool Whole = false>
    void step(std::size_t u, Lanes& checks) {
        const Lanes x0 = load(pairs + 2 * u);
        head = Whole && u == 0 ? x0 : add(head, x0);
        const Lanes s0 = add(head, load(tail + 2 * u + 2));
        const Lanes y0 = load(pairs + 2 * (p - 1 - u));
        back = Whole && u == 0 ? y0 : add(back, y0);
        store(next + 2 * (p - 1 - u), back);
        head = add(head, load(pairs + 2 * u + 2));
        const Lanes s1 = Whole && u + 2 == p ? head : add(head, load(tail + 2 * u + 4));
        back = add(back, load(pairs + 2 * (p - 2 - u)));
        store(next + 2 * (p - 2 - u), back);
        const Lanes sp = lowLanes(s0, s1);
        const Lanes total = add(sp, highLanes(s0, s1));
        const Lanes r = mul(splat(scale1), div(sp, total));
        // Finite only where both are: an infinite total times the 0 it gives is NaN. A product
        // too large for a number sends a block of finite ones the slow way, to the same values.
        checks = add(checks, mul(total, r));
        store(out + u, r);
    }

    // After the steps up to bar u: the last bar where p is odd, the tails handed on.
    void handOn(std::size_t u) {
        if (u < p) {
            head = add(head, load(pairs + 2 * u));
            const Lanes s = add(head, load(tail + 2 * u + 2));
            out[u] = indexOf(low(s), upper(s), scale1, neutral);
        }
        std::swap(tail, next);
    }

    // The block's index again from its sums, each as `indexOf` gives it, after `handOn`.
    void redo() {
        head = zeros();
        for (std::size_t u = 0; u < p; ++u) {
            head = add(head, load(pairs + 2 * u));
            const Lanes s = add(head, load(next + 2 * u + 2));
            out[u] = indexOf(low(s), upper(s), scale1, neutral);
        }
    }
};

// The buying and selling sides of the money flow, two bars at a time: the typical price
// div(add(a, b, c), divisor) and the flow times the volume, the flow on the side the price moved
// to from the bar before (upper lanes of `lastT` and `lastF`), as pairs (up, down) a bar. Along
// with them the flows' sum (finite while every flow, and so every typical price, is) and the
// flows with their sign bit or equal to the one `Lag` (1 or 2) bars before, for the windows to
// patch: a window of three or more equal flows has two of them two bars apart, which the pair
// before gives with no shuffle. The falling side is where the price is not at least the one
// before, as less gives it for numbers; where a price is no number its flow is none, and the
// sum sends the whole to the operations.
template <std::size_t Lag>
struct FlowSides {
    const double* a;
    const double* b;
    const double* c;
    const double* v;
    Lanes d;
    Lanes lastT;
    Lanes lastF;
    Lanes spoilt = zeros();
    Lanes odd = zeros();

    void step(std::size_t i, double* to) {
        const Lanes t = div(add(add(add(zeros(), load(a + i)), load(b + i)), load(c + i)), d);
        const Lanes f = mul(t, load(v + i));
        const Lanes prev = shiftIn(lastT, t);
        const Lanes up = bitsAnd(greater(t, prev), f);
        const Lanes down = bitsAndNot(atLeast(t, prev), f);
        spoilt = add(spoilt, f);
        const Lanes earlier = Lag == 1 ? shiftIn(lastF, f) : lastF;
        odd = bitsOr(odd, bitsOr(equal(f, earlier), f));
        lastT = t;
        lastF = f;
        store(to, lowLanes(up, down));
        store(to + 2, highLanes(up, down));
    }
    bool finite() const { return bothFinite(spoilt); }
};

// The flows from bar 1 on are cut into blocks of p as `plainSums` cuts them. Each block is made
// first (typical prices, flows and their two sides, each bar's pair side by side), then the sums
// of both sides as one pair, then the index from them: one pass over the bars, the rest within a
// few blocks of p that stay in the nearest cache. A full block's sums and index are made in the
// loop that makes the next block's sides, where p is even: the two wait on nothing of each other.
// A window of p equal values can give other bits than its sums only where two of its flows are
// equal (neighbours, or two bars apart where p is 3 or more), or a flow has its sign bit (a zero
// flow of -0 among the zeros of the side not taken): only such blocks are looked at for them.
// `P`, where not 0, is the window's length known beforehand.
template <std::size_t Lag, std::size_t P>
[[gnu::always_inline]] inline bool flowIndexOf(const double* a, const double* b, const double* c,
                                               const double* v, double divisor, std::size_t n,
                                               std::size_t length, double scale, double neutral,
                                               double* out) {
    const std::size_t p = P != 0 ? P : length;
    const std::size_t len = n - 1;
    const std::size_t room = 2 * (p + 1);
    Scratch buffer(6 * room);
    double* sides = buffer.data();
    double* before = sides + room;     // the block before's
    double* upcoming = before + room;  // the block after's
    double* sums = upcoming + room;
    double* tail = sums + room;
    double* next = tail + room;
    // Where the window that ends at a block's last bar would read a tail.
    for (double* t : {tail, next}) t[2 * p] = t[2 * p + 1] = -0.0;
    const double first = (((0 + a[0]) + b[0]) + c[0]) / divisor;
    if (!std::isfinite(first)) return false;
    const Lanes zero = zeros();
    const Lanes nothing = splat(kNothing);
    const Lanes fallback = splat(neutral);
    const double scale1 = 1 * scale;
    const Lanes times = splat(scale1);
    // Upper lanes: the typical price and flow of the bar before the block.
    FlowSides<Lag> flows{a, b, c, v, splat(divisor), pairOf(0, first), splat(kNaN)};
    // The sides of the block from s on its own into `to`; false where a flow is no finite number.
    // Inlined where it is called, so that the flows stay in registers, in the caller's encoding.
    const auto sidesOf = [&](std::size_t s, double* to, bool& odd) __attribute__((always_inline)) {
        const std::size_t m = std::min(len - s, p);
        const std::size_t at = 1 + s;
        flows.spoilt = zero;
        flows.odd = zero;
        std::size_t u = 0;
        for (; u + 2 <= m; u += 2) flows.step(at + u, to + 2 * u);
        bool oddOne = false;
        if (u < m) {
            const std::size_t i = at + u;
            const double t = (((0 + a[i]) + b[i]) + c[i]) / divisor;
            const double f = t * v[i];
            const double prev = upper(flows.lastT);
            to[2 * u] = t > prev ? f : 0.0;
            to[2 * u + 1] = t < prev ? f : 0.0;
            flows.spoilt = add(flows.spoilt, pairOf(f, 0));
            oddOne = f == upper(flows.lastF) || std::signbit(f);
            flows.lastT = pairOf(0, t);
            flows.lastF = pairOf(upper(flows.lastF), f);
        }
        odd = signs(flows.odd) != 0 || oddOne;
        return flows.finite();
    };
    std::fill(out, out + p, kNothing);
    bool odd = false;
    if (!sidesOf(0, sides, odd)) return false;
    std::size_t s = 0;
    while (s < len) {
        if (p % 2 == 0 && s != 0 && !odd && s + 2 * p <= len) {
            // A run of full blocks, each with a full one after it: a block's index and the next
            // one's flows in one loop, the totals and products of the one and the flows of the
            // other in one sum tested once. Where that is no finite number, both are made again
            // the careful way.
            do {
                const std::size_t after = s + p;
                BlockIndex index{sides, p, tail, next, scale1, neutral, out + 1 + s};
                const Lanes startT = flows.lastT;
                const Lanes startF = flows.lastF;
                flows.spoilt = zero;
                flows.odd = zero;
                std::size_t u = 0;
                if constexpr (P != 0) {
                    // Laid out whole: no count, no pointers stepped, the steps overlapping.
                    static_assert(P / 2 <= 8);
#pragma GCC unroll 8
                    for (; u < P; u += 2) {
                        flows.step(1 + after + u, upcoming + 2 * u);
                        index.step<true>(u, flows.spoilt);
                    }
                } else {
                    for (; u < p; u += 2) {
                        flows.step(1 + after + u, upcoming + 2 * u);
                        index.step(u, flows.spoilt);
                    }
                }
                index.handOn(u);
                if (flows.finite()) {
                    odd = signs(flows.odd) != 0;
                } else {
                    index.redo();
                    flows.lastT = startT;
                    flows.lastF = startF;
                    if (!sidesOf(after, upcoming, odd)) return false;
                }
                double* const freed = before;
                before = sides;
                sides = upcoming;
                upcoming = freed;
                s = after;
            } while (!odd && s + 2 * p <= len);
            continue;
        }
        const std::size_t m = std::min(len - s, p);
        const std::size_t at = 1 + s;  // the block's first bar
        const std::size_t after = s + p;
        bool oddAfter = false;
        if (s != 0 && m == p && !odd) {
            BlockIndex index{sides, p, tail, next, scale1, neutral, out + at};
            Lanes checks = zero;
            std::size_t u = 0;
            for (; u + 2 <= p; u += 2) index.step(u, checks);
            index.handOn(u);
            if (!bothFinite(checks)) index.redo();
            if (after < len && !sidesOf(after, upcoming, oddAfter)) return false;
        } else {
            pairSums(sides, m, p, s == 0, tail, next, sums);
            if (odd) {
                double* const patched[1] = {sums};
                patchFlats(before, sides, m, p, s == 0, &p, patched, 1);
            }
            // The index where the windows end.
            std::size_t u = s == 0 ? p - 1 : 0;
            for (; u + 2 <= m; u += 2) {
                const Lanes s0 = load(sums + 2 * u);
                const Lanes s1 = load(sums + 2 * u + 2);
                const Lanes sp = lowLanes(s0, s1);
                const Lanes total = add(add(zero, sp), highLanes(s0, s1));
                const Lanes q = select(equal(total, zero), fallback, div(sp, total));
                const Lanes r = mul(times, q);
                // A finite total has finite sums; a finite r a finite quotient.
                const Lanes keep = equal(add(sub(total, total), sub(r, r)), zero);
                store(out + at + u, select(keep, r, nothing));
            }
            for (; u < m; ++u) {
                out[at + u] = indexOf(sums[2 * u], sums[2 * u + 1], scale1, neutral);
            }
            if (after < len && !sidesOf(after, upcoming, oddAfter)) return false;
        }
        double* const freed = before;
        before = sides;
        sides = upcoming;
        upcoming = freed;
        odd = oddAfter;
        s = after;
    }
    return true;
}

// The study's own length has its blocks laid out whole. Two equal flows in a window of two are
// neighbours.
[[gnu::always_inline]] inline bool flowIndexFor(const double* a, const double* b, const double* c,
                                                const double* v, double divisor, std::size_t n,
                                                std::size_t p, double scale, double neutral,
                                                double* out) {
    if (p == 14) return flowIndexOf<2, 14>(a, b, c, v, divisor, n, p, scale, neutral, out);
    return p == 2 ? flowIndexOf<1, 0>(a, b, c, v, divisor, n, p, scale, neutral, out)
                  : flowIndexOf<2, 0>(a, b, c, v, divisor, n, p, scale, neutral, out);
}

bool flowIndexPlain(const double* a, const double* b, const double* c, const double* v,
                    double divisor, std::size_t n, std::size_t p, double scale, double neutral,
                    double* out) {
    return flowIndexFor(a, b, c, v, divisor, n, p, scale, neutral, out);
}

OV_LANES_VEX bool flowIndexVex(const double* a, const double* b, const double* c, const double* v,
                               double divisor, std::size_t n, std::size_t p, double scale,
                               double neutral, double* out) {
    return flowIndexFor(a, b, c, v, divisor, n, p, scale, neutral, out);
}

}  // namespace

bool flowIndex(const double* a, const double* b, const double* c, const double* v, double divisor,
               std::size_t n, std::size_t p, double scale, double neutral, double* out) {
    if (p < 2 || n < p + 1 || divisor == 0 || !std::isfinite(divisor) || !std::isfinite(neutral)) {
        return false;
    }
    return vexEncoding() ? flowIndexVex(a, b, c, v, divisor, n, p, scale, neutral, out)
                         : flowIndexPlain(a, b, c, v, divisor, n, p, scale, neutral, out);
}

// The bars from bar 1 on in chunks of the longest window, P, each cut into the blocks of every
// window (P a multiple of each, so the blocks of all three begin at the chunk's start): the
// chunk's buying pressures and ranges first, then the sums of each window over its blocks, then
// the oscillator from the three. As `flowIndex`, a chunk is only looked at for flat windows where
// two neighbouring values are equal or a value has its sign bit.
bool rangeOscillator(const double* close, const double* low, const double* high, std::size_t n,
                     const std::size_t* per, const double* weights, double scale, double* out) {
    std::size_t span = 0;
    for (std::size_t k = 0; k < 3; ++k) span = std::max(span, per[k]);
    for (std::size_t k = 0; k < 3; ++k) {
        if (per[k] < 2 || span % per[k] != 0) return false;
    }
    if (n < span + 1 || !std::isfinite(close[0])) return false;
    const std::size_t len = n - 1;
    const std::size_t room = 2 * (span + 1);
    // Zeros first: the windows that end in the first block of each read a tail before any.
    Scratch buffer(11 * room, 0.0);
    double* pairs = buffer.data();
    double* before = pairs + room;  // the chunk before's
    double* sums[3];
    Stack stacks[3];
    for (std::size_t k = 0; k < 3; ++k) {
        sums[k] = before + room * (1 + 3 * k);
        stacks[k].p = per[k];
        stacks[k].sums = sums[k];
        stacks[k].tail = sums[k] + room;
        stacks[k].next = stacks[k].tail + room;
    }
    const Lanes zero = zeros();
    const Lanes nothing = splat(kNothing);
    Lanes w[3];
    double w1[3];
    for (std::size_t k = 0; k < 3; ++k) {
        w1[k] = 1 * weights[k];
        w[k] = splat(w1[k]);
    }
    const double scale1 = 1 * scale;
    const Lanes times = splat(scale1);
    // Upper lanes: the pressure and range of the bar before the chunk.
    Lanes lastB = pairOf(0, kNaN);
    Lanes lastR = pairOf(0, kNaN);
    std::fill(out, out + span, kNothing);
    for (std::size_t s = 0; s < len; s += span) {
        const std::size_t m = std::min(len - s, span);
        const std::size_t at = 1 + s;
        std::swap(pairs, before);
        Lanes spoilt = zero;
        Lanes odd = zero;
        std::size_t u = 0;
        for (; u + 2 <= m; u += 2) {
            const std::size_t i = at + u;
            const Lanes lo = load(low + i);
            const Lanes hi = load(high + i);
            const Lanes was = load(close + i - 1);
            // min(low, lag) and max(high, lag) as the extremes of two give them.
            const Lanes floor = smaller(was, lo);
            const Lanes bp = sub(load(close + i), floor);
            const Lanes range = sub(larger(was, hi), floor);
            // A NaN or an infinity among them makes the sum none; the close before was tested
            // as the bar before's pressure.
            const Lanes all = add(add(lo, hi), add(bp, range));
            spoilt = add(spoilt, sub(all, all));
            odd = bitsOr(
                odd, bitsOr(equal(bp, shiftIn(lastB, bp)), equal(range, shiftIn(lastR, range))));
            odd = bitsOr(odd, bitsOr(bp, range));
            lastB = bp;
            lastR = range;
            store(pairs + 2 * u, lowLanes(bp, range));
            store(pairs + 2 * u + 2, highLanes(bp, range));
        }
        bool oddOne = false;
        if (u < m) {
            const std::size_t i = at + u;
            const double was = close[i - 1];
            const double floor = std::min(low[i], was);
            const double bp = close[i] - floor;
            const double range = std::max(high[i], was) - floor;
            const double all = (low[i] + high[i]) + (bp + range);
            spoilt = add(spoilt, pairOf(all - all, 0));
            oddOne = bp == upper(lastB) || range == upper(lastR) || std::signbit(bp) ||
                     std::signbit(range);
            pairs[2 * u] = bp;
            pairs[2 * u + 1] = range;
            lastB = pairOf(0, bp);
            lastR = pairOf(0, range);
        }
        if (signs(equal(spoilt, zero)) != 3) return false;
        windowsTogether(pairs, m, stacks);
        if (signs(odd) != 0 || oddOne) patchFlats(before, pairs, m, span, s == 0, per, sums, 3);
        u = s == 0 ? span - 1 : 0;
        for (; u + 2 <= m; u += 2) {
            Lanes total = zero;
            Lanes bad = zero;
            for (std::size_t k = 0; k < 3; ++k) {
                const Lanes s0 = load(sums[k] + 2 * u);
                const Lanes s1 = load(sums[k] + 2 * u + 2);
                const Lanes range = highLanes(s0, s1);
                total = add(total, mul(w[k], div(lowLanes(s0, s1), range)));
                bad = add(bad, sub(range, range));
            }
            const Lanes r = mul(times, total);
            // A finite r has finite quotients, and those a divisor other than 0.
            store(out + at + u, select(equal(add(bad, sub(r, r)), zero), r, nothing));
        }
        for (; u < m; ++u) {
            double total = 0;
            bool ok = true;
            for (std::size_t k = 0; k < 3; ++k) {
                const double range = sums[k][2 * u + 1];
                total += w1[k] * (sums[k][2 * u] / range);
                ok = ok && std::isfinite(range);
            }
            const double r = scale1 * total;
            out[at + u] = ok && std::isfinite(r) ? r : kNothing;
        }
    }
    return true;
}

// Two bars at a time, the results stored as they come; a block that holds one that is no finite
// number is cleaned after.
void lagDifference(const double* x, std::size_t n, std::size_t k, double* out) {
    const std::size_t lead = std::min(k, n);
    std::fill(out, out + lead, kNothing);
    constexpr std::size_t kBlock = 512;
    for (std::size_t from = lead; from < n; from += kBlock) {
        const std::size_t to = std::min(n, from + kBlock);
        // r - r: zeros while every r is a finite number.
        Lanes spoilt = zeros();
        Lanes spoilt2 = zeros();
        std::size_t i = from;
        for (; i + 4 <= to; i += 4) {
            const Lanes r = sub(load(x + i), load(x + i - k));
            const Lanes r2 = sub(load(x + i + 2), load(x + i + 2 - k));
            spoilt = bitsOr(spoilt, sub(r, r));
            spoilt2 = bitsOr(spoilt2, sub(r2, r2));
            store(out + i, r);
            store(out + i + 2, r2);
        }
        for (; i + 2 <= to; i += 2) {
            const Lanes r = sub(load(x + i), load(x + i - k));
            spoilt = bitsOr(spoilt, sub(r, r));
            store(out + i, r);
        }
        if (signs(equal(bitsOr(spoilt, spoilt2), zeros())) != 3) {
            for (std::size_t j = from; j < i; ++j) out[j] = clean(out[j]);
        }
        for (; i < to; ++i) out[i] = clean(x[i] - x[i - k]);
    }
}

}  // namespace ov::engine
