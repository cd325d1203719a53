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
// bar; each weighted sum times `scale` as it is made. `spoilt` gets q - q of every result q:
// nothing but zeros where all are finite numbers.
template <std::size_t G>
void blockHeads(const double* b, std::size_t p, std::size_t m, double* out, double scale,
                double& spoilt) {
    double head[G] = {};
    double headW[G] = {};
    double bad[G] = {};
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
            bad[g] += q - q;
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
            bad[g] += q - q;
            out[g * p + p - 1] = q;
        }
    }
    for (std::size_t g = 0; g < G; ++g) spoilt += bad[g];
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

}  // namespace ov::engine::windows

namespace ov::engine {

using namespace lanes;

namespace {

inline Lanes finiteLanes(Lanes v) {
    return equal(sub(v, v), zeros());  // v - v is 0 when finite
}

// One bar of the index from its two sums, as add, divideNeutral and mul give it (`scale1` is
// 1 * scale, as the product starts from 1).
double indexOf(double sp, double sn, double scale1, double neutral) {
    const double total = (0 + sp) + sn;
    if (!std::isfinite(total) || !std::isfinite(sp)) return kNothing;
    const double q = total == 0 ? neutral : sp / total;
    if (!std::isfinite(q)) return kNothing;
    const double r = scale1 * q;
    return std::isfinite(r) ? r : kNothing;
}

}  // namespace

// The flows from bar 1 on are cut into blocks of p as `plainSums` cuts them, and the block is
// made first (typical prices, flows and their two sides), then its sums, then the index from
// them: one pass over the bars, the rest within a few blocks of p that stay in the nearest cache.
bool flowIndex(const double* a, const double* b, const double* c, const double* v, double divisor,
               std::size_t n, std::size_t p, double scale, double neutral, double* out) {
    if (p < 2 || n < p + 1 || divisor == 0 || !std::isfinite(divisor) || !std::isfinite(neutral)) {
        return false;
    }
    const std::size_t len = n - 1;
    const std::size_t room = p + 1;
    Scratch buffer(8 * room);
    double* pos = buffer.data();
    double* neg = pos + room;
    double* sumP = neg + room;
    double* sumN = sumP + room;
    double* tailP = sumN + room;  // of the previous block, from its bar j to its end
    double* nextP = tailP + room;
    double* tailN = nextP + room;
    double* nextN = tailN + room;
    const double first = (((0 + a[0]) + b[0]) + c[0]) / divisor;
    if (!std::isfinite(first)) return false;
    const Lanes zero = zeros();
    const Lanes d = splat(divisor);
    const Lanes nothing = splat(kNothing);
    const Lanes fallback = splat(neutral);
    const double scale1 = 1 * scale;
    const Lanes times = splat(scale1);
    const double dp = static_cast<double>(p);
    const std::size_t flat = p - 1;
    Lanes before = pairOf(0, first);  // its upper lane: the bar before the block
    double lastT = first;
    double lastP = kNaN;
    double lastN = kNaN;
    std::size_t runP = 0;  // equal neighbours in a row up to the bar before
    std::size_t runN = 0;
    std::fill(out, out + p, kNothing);
    for (std::size_t s = 0; s < len; s += p) {
        const std::size_t m = std::min(len - s, p);
        const std::size_t at = 1 + s;  // the block's first bar
        // t - t and f - f: zeros while every price and flow is a finite number.
        Lanes spoilt = zero;
        std::size_t u = 0;
        for (; u + 2 <= m; u += 2) {
            const std::size_t i = at + u;
            const Lanes t = div(add(add(add(zero, load(a + i)), load(b + i)), load(c + i)), d);
            const Lanes f = mul(t, load(v + i));
            const Lanes prev = shiftIn(before, t);
            spoilt = add(spoilt, add(sub(t, t), sub(f, f)));
            store(pos + u, bitsAnd(greater(t, prev), f));
            store(neg + u, bitsAnd(less(t, prev), f));
            before = t;
        }
        alignas(16) double lanesOf[2];
        store(lanesOf, before);
        if (u > 0) lastT = lanesOf[1];
        double odd = 0;
        for (; u < m; ++u) {
            const std::size_t i = at + u;
            const double t = (((0 + a[i]) + b[i]) + c[i]) / divisor;
            const double f = t * v[i];
            odd += (t - t) + (f - f);
            pos[u] = t > lastT ? f : 0.0;
            neg[u] = t < lastT ? f : 0.0;
            lastT = t;
            before = pairOf(0, t);
        }
        if (signs(equal(spoilt, zero)) != 3 || !(odd == 0)) return false;

        // The sums, block by block as `plainSums` makes them.
        double hp = 0;
        double hn = 0;
        if (m < p) {
            for (u = 0; u < m; ++u) {
                hp += pos[u];
                hn += neg[u];
                sumP[u] = hp + tailP[u + 1];
                sumN[u] = hn + tailN[u + 1];
            }
        } else {
            double bp = 0;
            double bn = 0;
            for (u = 0; u + 1 < p; ++u) {
                hp += pos[u];
                hn += neg[u];
                if (s > 0) {
                    sumP[u] = hp + tailP[u + 1];
                    sumN[u] = hn + tailN[u + 1];
                }
                bp += pos[p - 1 - u];
                nextP[p - 1 - u] = bp;
                bn += neg[p - 1 - u];
                nextN[p - 1 - u] = bn;
            }
            sumP[p - 1] = hp + pos[p - 1];
            sumN[p - 1] = hn + neg[p - 1];
            std::swap(tailP, nextP);
            std::swap(tailN, nextN);
        }
        // A window of p equal flows is their value times p.
        for (u = 0; u < m; ++u) {
            // As numbers, not branches: equal neighbours come as they come.
            runP = (runP + 1) & (0 - static_cast<std::size_t>(pos[u] == lastP));
            runN = (runN + 1) & (0 - static_cast<std::size_t>(neg[u] == lastN));
            lastP = pos[u];
            lastN = neg[u];
            if (runP >= flat) sumP[u] = pos[u] * dp;
            if (runN >= flat) sumN[u] = neg[u] * dp;
        }

        // The index where the windows end.
        u = s == 0 ? p - 1 : 0;
        for (; u + 2 <= m; u += 2) {
            const Lanes sp = load(sumP + u);
            const Lanes total = add(add(zero, sp), load(sumN + u));
            Lanes keep = bitsAnd(finiteLanes(sp), finiteLanes(total));
            const Lanes q = select(equal(total, zero), fallback, div(sp, total));
            const Lanes r = mul(times, q);
            keep = bitsAnd(keep, bitsAnd(finiteLanes(q), finiteLanes(r)));
            store(out + at + u, select(keep, r, nothing));
        }
        for (; u < m; ++u) out[at + u] = indexOf(sumP[u], sumN[u], scale1, neutral);
    }
    return true;
}

}  // namespace ov::engine
