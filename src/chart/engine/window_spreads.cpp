// The spread statistics of every window (variance, deviation, the fitted line): sums of
// deviations over the parts of the window, combined; two passes where that would lose digits.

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
    spill(q01, q23, q0, q1, q2, q3);
    for (; j + 4 <= p; j += 4) {
        q0 += std::fabs(w[j] - m);
        q1 += std::fabs(w[j + 1] - m);
        q2 += std::fabs(w[j + 2] - m);
        q3 += std::fabs(w[j + 3] - m);
    }
    for (; j < p; ++j) q0 += std::fabs(w[j] - m);
    return (q0 + q1) + (q2 + q3);
}

}  // namespace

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

namespace {

// How far a result built from sums may lose digits before the window is computed in two passes:
// the sums it was taken from may be at most this many times larger than the result.
constexpr double kCancellation = 1e4;

// absDeviations(w, p, m[0]) · invP and absDeviations(w + 1, p, m[1]) · invP into out[0] and
// out[1]: each window's four sums as absDeviations makes them (the last p % 4 terms into the
// first, the second gaining zeros), the two windows' chains side by side and their sums added up
// two at a time.
void absDeviations2(const double* w, std::size_t p, const double* m, double invP, double* out) {
    const Lanes magnitude = splatBits(0x7fffffffffffffffULL);
    const Lanes ma = splat(m[0]);
    const Lanes mb = splat(m[1]);
    Lanes a01 = zeros();
    Lanes a23 = zeros();
    Lanes b01 = zeros();
    Lanes b23 = zeros();
    std::size_t j = 0;
    for (; j + 4 <= p; j += 4) {
        const double* v = w + j;
        a01 = add(a01, bitsAnd(sub(load(v), ma), magnitude));
        a23 = add(a23, bitsAnd(sub(load(v + 2), ma), magnitude));
        b01 = add(b01, bitsAnd(sub(load(v + 1), mb), magnitude));
        b23 = add(b23, bitsAnd(sub(load(v + 3), mb), magnitude));
    }
    for (; j < p; ++j) {
        // A sum of magnitudes is never -0: adding 0 leaves it as it is.
        a01 = add(a01, pairOf(std::fabs(w[j] - m[0]), 0.0));
        b01 = add(b01, pairOf(std::fabs(w[j + 1] - m[1]), 0.0));
    }
    const auto highOf = [](Lanes x) { return low(shiftIn(x, x)); };
    // Lanes (a, b): q0 + q1, then q2 + q3, then their sum.
    const Lanes s01 = add(pairOf(low(a01), low(b01)), pairOf(highOf(a01), highOf(b01)));
    const Lanes s23 = add(pairOf(low(a23), low(b23)), pairOf(highOf(a23), highOf(b23)));
    store(out, mul(add(s01, s23), splat(invP)));
}

// The mean absolute deviation of every window of the present values w[0 .. len), into
// out[p - 1 .. len): the window's mean from the sums of its parts (deviations from the head's
// first value and from the previous block's last), the deviations from the window itself.
void windowMad(const double* w, std::size_t len, std::size_t p, double* out) {
    const double dp = static_cast<double>(p);
    const double invP = 1.0 / dp;
    std::vector<double> buffer(3 * (p + 1), 0.0);
    double* tail1 = buffer.data();  // the previous block's Σd from its bar j to its end
    double* next1 = tail1 + (p + 1);
    double* const before = next1 + (p + 1);  // per place j: the bars of the window before it
    for (std::size_t j = 1; j <= p; ++j) before[j] = dp - static_cast<double>(j);
    double ka = 0;
    // The means of a block's windows go into out first, their deviations two windows at a time
    // after it (from bar `done` on); a NaN or an infinity among the means takes the two passes.
    std::size_t done = p - 1;
    const auto single = [&](std::size_t i) {
        const double* win = w + (i + 1 - p);
        out[i] = std::isfinite(out[i]) ? absDeviations(win, p, out[i]) * invP
                                       : direct(win, p, Stat::Mad);
    };
    const auto deviations = [&](std::size_t to) {
        for (; done + 2 <= to; done += 2) {
            const double* m = out + done;
            if ((m[0] - m[0]) + (m[1] - m[1]) == 0) {
                absDeviations2(w + (done + 1 - p), p, m, invP, out + done);
            } else {
                single(done);
                single(done + 1);
            }
        }
        if (to == len && done < to) single(done++);
    };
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
            const double sa1 = split ? tail1[j] : 0;
            const double shift = split ? before[j] * (ka - kb) : 0;
            const double m = kb + (h1 + sa1 + shift) * invP;
            out[i] = m;  // its deviations below
        }
        ka = kNext;
        std::swap(tail1, next1);
        deviations(e);
    }
}

// The running sums of one block b[0 .. m) of deviations d from its first value kb: Σd, Σd²
// (`Second`) and Σud (`Line`) after each bar u; and, when the next block reads them, its tail's
// from each bar j to its end, deviations from kNext (Σ(end - k)d for the line), an independent
// chain alongside. `tail*` hold the previous block's, swapped with `next*` after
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
void runningSums(const double* b, std::size_t m, std::size_t p, bool tails, double kNext,
                 const RunningSums& r) {
    const double kb = b[0];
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

// Each block of p bars of w[0 .. len) in turn: its running sums (its tail's from the next block's
// first value), then the windows that end in it (kb: the block's first value, from which every
// part of those windows sums its deviations): `pairs`(s, splits, kb) does the split windows two at
// a time as far as it goes and returns where it stopped, `one`(i, j, kb) the window ending at bar
// i, place j of its block, for the rest.
template <bool Second, bool Line, class Pairs, class One>
[[gnu::always_inline]] inline void overBlocks(const double* w, std::size_t len, std::size_t p,
                                              RunningSums& r, Pairs pairs, One one) {
    for (std::size_t s = 0; s < len; s += p) {
        const std::size_t e = std::min(len, s + p);
        const std::size_t m = e - s;
        const double kb = w[s];
        const bool tails = m == p && e < len;  // the next block reads this one's tails
        runningSums<Second, Line>(w + s, m, p, tails, tails ? w[e] : 0, r);
        if (s > 0) {
            // The split windows, ending at places j = u + 1 < p.
            const std::size_t splits = std::min(m, p - 1);
            for (std::size_t u = pairs(s, splits, kb); u < splits; ++u) one(s + u, u + 1, kb);
        }
        if (m == p) one(s + p - 1, p, kb);
        std::swap(r.tail1, r.next1);
        std::swap(r.tail2, r.next2);
        std::swap(r.tailR, r.nextR);
    }
}

// The variance of every window of the present values w[0 .. len), into out[p - 1 .. len). Each
// block sums its deviations from its first value kb (Σd, Σd² after each bar) and, for the block
// after it, its tail's deviations from that block's first value: a window, the tail of one block
// and the head of the next, then sums deviations from one of its own values, and its variance is
// (Σd² - (Σd)²/p) / p. Where that would lose digits the window is computed in two passes instead.
// The split windows go two at a time, each lane doing what one window does. `Root`: the root of
// each variance as it is made (the deviation), not in a pass of its own. A window kept from its
// sums has a finite variance: only those computed in two passes are looked at. `Mean`: the mean
// of each window too, into `mean`, as the sums' own means make it (plain sums of the values over
// the same blocks, each divided by p), their Σ (v - v) added to `meanSpoiled`.
template <bool Root, bool Mean = false>
double windowVariances(const double* w, std::size_t len, std::size_t p, double* out,
                       double* mean = nullptr, double* meanSpoiled = nullptr) {
    double spoiled = 0;
    const double dp = static_cast<double>(p);
    const double invP = 1.0 / dp;
    std::vector<double> buffer((Mean ? 9 : 6) * (p + 1), 0.0);
    RunningSums r(buffer.data(), p, false);
    // The plain sums' tails: the previous block's, this one's (or the first of two blocks').
    double* meanTail = Mean ? buffer.data() + 6 * (p + 1) : nullptr;
    double* meanNext = Mean ? meanTail + (p + 1) : nullptr;
    double* const meanTailA = Mean ? meanNext + (p + 1) : nullptr;
    double meanBad = 0;
    const Lanes dd = splat(dp);
    // The means of the windows that end in the block from bar s (m bars), as the sums make them.
    const auto meansOf = [&](std::size_t s, std::size_t m) {
        const double* b = w + s;
        double* o = mean + s;
        const auto put = [&](double* at, double sum) {
            const double q = sum / dp;
            meanBad += q - q;
            *at = q;
        };
        double head = 0;
        if (m < p) {
            for (std::size_t u = 0; u < m; ++u) {
                head += b[u];
                put(o + u, head + meanTail[u + 1]);
            }
        } else {
            double back = 0;
            for (std::size_t u = 0; u + 1 < p; ++u) {
                head += b[u];
                if (s > 0) put(o + u, head + meanTail[u + 1]);
                back += b[p - 1 - u];
                meanNext[p - 1 - u] = back;
            }
            put(o + p - 1, head + b[p - 1]);  // the window is the block
        }
        std::swap(meanTail, meanNext);
    };
    const auto twoPasses = [&](std::size_t i) {
        const double v = direct(w + (i + 1 - p), p, Stat::Variance);
        out[i] = Root ? std::sqrt(v) : v;
        spoiled += out[i] - out[i];
    };
    // Kept where q·10⁴ >= Σd² and Σd² is finite: q is no larger then, a square that overflows
    // makes q minus infinity, and a NaN passes neither.
    constexpr double kHuge = std::numeric_limits<double>::infinity();
    // The window ending at bar i, from its Σd and Σd².
    const auto one = [&](std::size_t i, double s1, double s2) {
        const double q = s2 - s1 * s1 * invP;
        if (!(q * kCancellation >= s2 && s2 < kHuge)) return twoPasses(i);
        const double v = q * invP;
        out[i] = Root ? std::sqrt(v) : v;
    };
    const Lanes vInvP = splat(invP);
    const Lanes vCancel = splat(kCancellation);
    const Lanes vHuge = splat(kHuge);
    // One block from bar s: its running sums, then the windows that end in it.
    const auto block = [&](std::size_t s) {
        const std::size_t e = std::min(len, s + p);
        const std::size_t m = e - s;
        if constexpr (Mean) meansOf(s, m);
        const bool tails = m == p && e < len;  // the next block reads this one's tails
        runningSums<true, false>(w + s, m, p, tails, tails ? w[e] : 0, r);
        if (s > 0) {
            // The split windows, ending at places j = u + 1 < p.
            const std::size_t splits = std::min(m, p - 1);
            const std::size_t pairs = splits / 2 * 2;
            Lanes all = splatBits(~std::uint64_t(0));
            for (std::size_t u = 0; u < pairs; u += 2) {
                const Lanes s1 = add(load(r.tail1 + u + 1), load(r.head1 + u));
                const Lanes s2 = add(load(r.tail2 + u + 1), load(r.head2 + u));
                const Lanes q = sub(s2, mul(mul(s1, s1), vInvP));
                all = bitsAnd(all, bitsAnd(atLeast(mul(q, vCancel), s2), less(s2, vHuge)));
                const Lanes v = mul(q, vInvP);
                store(out + s + u, Root ? root(v) : v);
            }
            // Rare: the windows not kept are found again one by one.
            if (signs(all) != 3) {
                for (std::size_t u = 0; u < pairs; ++u) {
                    one(s + u, r.tail1[u + 1] + r.head1[u], r.tail2[u + 1] + r.head2[u]);
                }
            }
            for (std::size_t u = pairs; u < splits; ++u) {
                one(s + u, r.tail1[u + 1] + r.head1[u], r.tail2[u + 1] + r.head2[u]);
            }
        }
        if (m == p) one(e - 1, r.head1[p - 1], r.head2[p - 1]);
        std::swap(r.tail1, r.next1);
        std::swap(r.tail2, r.next2);
    };
    const auto highOf = [](Lanes v) { return low(shiftIn(v, v)); };
    // Two full blocks from bar s (s >= p) side by side, the first in the low lanes, the second in
    // the high ones: the same sums and windows as `block` gives each, with the chains of both in
    // one register. Their tails first, from the end (the first block's where the rows of the
    // heads would be, the second's where the next block reads them), then their heads, each
    // window as its head's sums are made: the first's tails are those of the block before, the
    // second's those of the first.
    const auto twoBlocks = [&](std::size_t s) {
        const double* a = w + s;
        const double* b = a + p;
        double* const tailA1 = r.head1;
        double* const tailA2 = r.head2;
        if constexpr (Mean) {
            // The means first, in loops of their own while the two blocks are at hand.
            Lanes back = zeros();
            for (std::size_t k = p - 1; k >= 1; --k) {
                back = add(back, pairOf(a[k], b[k]));
                meanTailA[k] = low(back);
                meanNext[k] = highOf(back);
            }
            Lanes head = zeros();
            Lanes meanBads = zeros();
            for (std::size_t u = 0; u + 1 < p; ++u) {
                head = add(head, pairOf(a[u], b[u]));
                const Lanes q = div(add(head, pairOf(meanTail[u + 1], meanTailA[u + 1])), dd);
                meanBads = add(meanBads, sub(q, q));
                mean[s + u] = low(q);
                mean[s + p + u] = highOf(q);
            }
            // The blocks themselves.
            const Lanes q = div(add(head, pairOf(a[p - 1], b[p - 1])), dd);
            meanBads = add(meanBads, sub(q, q));
            mean[s + p - 1] = low(q);
            mean[s + 2 * p - 1] = highOf(q);
            meanBad += low(meanBads) + highOf(meanBads);
            std::swap(meanTail, meanNext);
        }
        const Lanes kNext = pairOf(b[0], s + 2 * p < len ? b[p] : 0);
        Lanes b1 = zeros();
        Lanes b2 = zeros();
        for (std::size_t u = 0; u + 1 < p; ++u) {
            const std::size_t k = p - 1 - u;
            const Lanes d = sub(pairOf(a[k], b[k]), kNext);
            b1 = add(b1, d);
            tailA1[k] = low(b1);
            r.next1[k] = highOf(b1);
            b2 = add(b2, mul(d, d));
            tailA2[k] = low(b2);
            r.next2[k] = highOf(b2);
        }
        const Lanes kb = pairOf(a[0], b[0]);
        Lanes h1 = zeros();
        Lanes h2 = zeros();
        for (std::size_t u = 0; u + 1 < p; ++u) {
            const std::size_t j = u + 1;
            const Lanes d = sub(pairOf(a[u], b[u]), kb);
            h1 = add(h1, d);
            h2 = add(h2, mul(d, d));
            const Lanes s1 = add(pairOf(r.tail1[j], tailA1[j]), h1);
            const Lanes s2 = add(pairOf(r.tail2[j], tailA2[j]), h2);
            const Lanes q = sub(s2, mul(mul(s1, s1), vInvP));
            const Lanes kept = bitsAnd(atLeast(mul(q, vCancel), s2), less(s2, vHuge));
            const Lanes v = mul(q, vInvP);
            const Lanes result = Root ? root(v) : v;
            out[s + u] = low(result);
            out[s + p + u] = highOf(result);
            // Rare: a window not kept is found again on its own.
            if (const int lanes = signs(kept); lanes != 3) {
                if (!(lanes & 1)) one(s + u, low(s1), low(s2));
                if (!(lanes & 2)) one(s + p + u, highOf(s1), highOf(s2));
            }
        }
        const Lanes d = sub(pairOf(a[p - 1], b[p - 1]), kb);
        h1 = add(h1, d);
        h2 = add(h2, mul(d, d));
        one(s + p - 1, low(h1), low(h2));
        one(s + 2 * p - 1, highOf(h1), highOf(h2));
        std::swap(r.tail1, r.next1);
        std::swap(r.tail2, r.next2);
    };
    block(0);
    std::size_t s = p;
    for (; s + 2 * p <= len; s += 2 * p) twoBlocks(s);
    for (; s < len; s += p) block(s);
    if constexpr (Mean) *meanSpoiled += meanBad;
    return spoiled;
}

// Slope, line value, r² or standard error of the fitted line of every window of the present
// values w[0 .. len), into out[p - 1 .. len). Both parts of a window sum deviations d from the
// first value kb of its head's block (the head Σd, Σd², Σud at its bar u, the previous block's
// tail from its bar j to its end Σd, Σd², Σ(end - k)d), so Σ (k - t) w[k] over the window is the
// parts' sums with their positions and nothing for the shift; the running sums of a block come
// first, then the windows that end in it two at a time, each lane doing what one window does.
// Returns Σ (v - v) over the results, 0 while every one is a finite number. `Line` (with the
// standard error): the line's value too, into `line`, as the line's own statistic makes it from
// the same sums; the Σ (v - v) returned is then over those.
template <Stat S, bool Line = false>
double windowLines(const double* w, std::size_t len, std::size_t p, double* out,
                   double* line = nullptr) {
    double spoiled = 0;
    static_assert(S == Stat::Slope || S == Stat::Linreg || S == Stat::Rsquared ||
                  S == Stat::Stderr);
    static_assert(!Line || S == Stat::Stderr);
    constexpr bool second = S == Stat::Rsquared || S == Stat::Stderr;
    // Where the result may be near zero, digits lost to cancellation send it to the two passes.
    constexpr bool nearZero = S == Stat::Slope || S == Stat::Rsquared;
    const double dp = static_cast<double>(p);
    const double t = (dp - 1) / 2;
    const double sxx = dp * (dp * dp - 1) / 12;
    // Per place j (1 .. p) of a window's end in its block, the factors of the cross sum: p - j - t
    // and p - j - 1 - t.
    std::vector<double> buffer(11 * (p + 1), 0.0);
    double* naT = buffer.data();
    double* na1T = naT + (p + 1);
    // The head's sums after its bar u; the previous block's from its bar j to its end.
    RunningSums r(na1T + (p + 1), p, true);
    const double* const head1 = r.head1;
    const double* const head2 = r.head2;
    const double* const headU = r.headU;
    double* const& tail1 = r.tail1;
    double* const& tail2 = r.tail2;
    double* const& tailR = r.tailR;
    for (std::size_t k = 1; k <= p; ++k) {
        const double na = dp - static_cast<double>(k);
        naT[k] = na - t;
        na1T[k] = na - 1 - t;
    }
    const double invP = 1.0 / dp;
    // The squared deviations q of a window from its Σd and Σd², kept where q·10⁴ >= Σd² and Σd²
    // is finite (q is no larger then, a square that overflows makes q minus infinity, and a NaN
    // passes neither).
    constexpr double kHuge = std::numeric_limits<double>::infinity();
    const auto window = [&](std::size_t i, std::size_t j, double kb) {
        // The window ending at bar i, at place j of its block (j = p: the block itself).
        const bool split = j < p;
        const double* win = w + (i + 1 - p);
        const double h1 = head1[j - 1];
        const double hu = headU[j - 1];
        const double sa1 = split ? tail1[j] : 0;
        double q = 0;
        bool kept = true;  // so far
        if constexpr (second) {
            const double s1 = split ? sa1 + h1 : h1;
            const double s2 = split ? tail2[j] + head2[j - 1] : head2[j - 1];
            q = s2 - s1 * s1 * invP;
            kept = q * kCancellation >= s2 && s2 < kHuge;
            if (!kept && !Line) {
                out[i] = direct(win, p, S);
                return;
            }
        }
        // Σ (j - t) w[j] over the window's positions, from both parts' sums.
        const double headTerm = naT[j] * h1 + hu;
        double tailTerm = 0;
        double tailScale = 0;
        if (split) {
            tailTerm = na1T[j] * sa1 - tailR[j];
            tailScale = std::fabs(na1T[j] * sa1) + std::fabs(tailR[j]);
        }
        const double sxy = headTerm + tailTerm;
        const double scale = std::fabs(naT[j] * h1) + std::fabs(hu) + tailScale;
        if (!std::isfinite(sxy) || (nearZero && !(std::fabs(sxy) * kCancellation >= scale))) {
            out[i] = direct(win, p, S);
            if constexpr (Line) line[i] = direct(win, p, Stat::Linreg);
            return;
        }
        const double slope = sxx == 0 ? 0 : sxy / sxx;
        if constexpr (Line) {
            const double m = kb + (h1 + sa1) * invP;
            line[i] = std::isfinite(m) ? m + slope * t : direct(win, p, Stat::Linreg);
            if (!kept) {
                out[i] = direct(win, p, S);
                return;
            }
        }
        if constexpr (S == Stat::Slope) {
            out[i] = slope;
        } else if constexpr (S == Stat::Linreg) {
            // The window's mean.
            const double m = kb + (h1 + sa1) * invP;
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
    const auto one = [&](std::size_t i, std::size_t j, double kb) {
        window(i, j, kb);
        spoiled += Line ? line[i] - line[i] : out[i] - out[i];
    };
    const auto pairs = [&](std::size_t s, std::size_t splits, double kb) {
        std::size_t u = 0;
        const Lanes zero = zeros();
        const Lanes magnitude = splatBits(0x7fffffffffffffffULL);
        const Lanes vCancel = splat(kCancellation);
        const Lanes vHuge = splat(kHuge);
        const Lanes vSxx = splat(sxx);
        const Lanes vInvP = splat(invP);
        Lanes spoilt = zero;
        for (; u + 2 <= splits; u += 2) {
            const std::size_t j = u + 1;
            const Lanes h1v = load(head1 + u);
            const Lanes huv = load(headU + u);
            const Lanes sa1 = load(tail1 + j);
            const Lanes tr = load(tailR + j);
            Lanes q = zero;
            Lanes kept = equal(zero, zero);
            if constexpr (second) {
                const Lanes s1 = add(sa1, h1v);
                const Lanes s2 = add(load(tail2 + j), load(head2 + u));
                q = sub(s2, mul(mul(s1, s1), vInvP));
                kept = bitsAnd(atLeast(mul(q, vCancel), s2), less(s2, vHuge));
            }
            const Lanes headProduct = mul(load(naT + j), h1v);
            const Lanes tailProduct = mul(load(na1T + j), sa1);
            const Lanes sxy = add(add(headProduct, huv), sub(tailProduct, tr));
            kept = bitsAnd(kept, equal(sub(sxy, sxy), zero));
            if constexpr (nearZero) {
                const Lanes tailScale =
                    add(bitsAnd(tailProduct, magnitude), bitsAnd(tr, magnitude));
                const Lanes scale =
                    add(add(bitsAnd(headProduct, magnitude), bitsAnd(huv, magnitude)), tailScale);
                kept = bitsAnd(kept, atLeast(mul(bitsAnd(sxy, magnitude), vCancel), scale));
            }
            const Lanes slope = div(sxy, vSxx);  // sxx > 0: p >= 2
            Lanes result = slope;
            Lanes keptLine = kept;
            if constexpr (Line) {
                // Kept where sxy is (not where q is): then it is what the line's own pairs give.
                const Lanes mean = add(splat(kb), mul(add(h1v, sa1), vInvP));
                keptLine = bitsAnd(equal(sub(sxy, sxy), zero), equal(sub(mean, mean), zero));
                const Lanes value = add(mean, mul(slope, splat(t)));
                store(line + s + u, value);
                spoilt = add(spoilt, sub(value, value));
            }
            if constexpr (S == Stat::Linreg) {
                const Lanes mean = add(splat(kb), mul(add(h1v, sa1), vInvP));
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
            if constexpr (!Line) spoilt = add(spoilt, sub(result, result));
            if constexpr (Line) {
                if (const int lanes = signs(keptLine); lanes != 3) {
                    for (std::size_t k = 0; k < 2; ++k) {
                        if (lanes & (1 << k)) continue;
                        const std::size_t i = s + u + k;
                        line[i] = direct(w + (i + 1 - p), p, Stat::Linreg);
                        spoiled += line[i] - line[i];
                    }
                }
            }
            const int lanes = signs(kept);
            if (lanes != 3) {
                for (std::size_t k = 0; k < 2; ++k) {
                    if (lanes & (1 << k)) continue;
                    const std::size_t i = s + u + k;
                    out[i] = direct(w + (i + 1 - p), p, S);
                    if constexpr (!Line) spoiled += out[i] - out[i];
                }
            }
        }
        alignas(16) double both[2];
        store(both, spoilt);
        spoiled += both[0] + both[1];
        return u;
    };
    overBlocks<second, true>(w, len, p, r, pairs, one);
    return spoiled;
}

}  // namespace

Column spreads(const Column& x, std::size_t n, std::size_t p, Stat stat, bool& finite) {
    if (stat == Stat::Stderr && p < 3) {
        finite = true;
        return newColumn(n, kNothing);
    }
    const Layout layout = layoutOf(x, n, p, false, true);
    // Σ (v - v) over the results: 0 while every one is a finite number.
    double spoiled = 0;
    Column out = overStretches(x, n, p, layout, [&](const double* w, std::size_t len, double* o) {
        switch (stat) {
            case Stat::Variance:
                spoiled += windowVariances<false>(w, len, p, o);
                return;
            case Stat::Std:
                // The root of each variance as it is made.
                spoiled += windowVariances<true>(w, len, p, o);
                return;
            case Stat::Mad:
                // Not looked at: a mean deviation is read by operations that clean what they make.
                windowMad(w, len, p, o);
                spoiled = kNaN;
                return;
            case Stat::Slope:
                spoiled += windowLines<Stat::Slope>(w, len, p, o);
                return;
            case Stat::Linreg:
                spoiled += windowLines<Stat::Linreg>(w, len, p, o);
                return;
            case Stat::Rsquared:
                spoiled += windowLines<Stat::Rsquared>(w, len, p, o);
                return;
            case Stat::Stderr:
                spoiled += windowLines<Stat::Stderr>(w, len, p, o);
                return;
            case Stat::Sum:
            case Stat::Sma:
            case Stat::Wma:
            case Stat::High:
            case Stat::Low:
                return;  // no spreads: `windowed` sends these elsewhere
        }
    });
    // Flat: no spread, no slope, the line through the value itself (a finite number).
    patchFlat(x, p, layout, out, 1.0, stat == Stat::Linreg, 0.0);
    finite = spoiled == 0;
    return out;
}

}  // namespace ov::engine::windows

namespace ov::engine {

namespace {

// rolling(x, n, per, a, clean) into `first` and rolling(x, n, per, b, clean) into `second`, from
// one pass over each stretch of present values: `fill`(w, len, p, first, second, firstBad,
// secondBad) makes both over the windows of p bars that end in w[p - 1 .. len), adding v - v of
// each result to its Bad (or making it NaN: not looked at). Each on its own where there are no
// such windows or p is under `least`. The flat windows: the first statistic their value, the
// second none.
template <class Fill>
void windowPair(const Column& x, std::size_t n, int per, bool clean, Stat a, Stat b,
                std::size_t least, Column& first, bool& firstFinished, Column& second,
                bool& secondFinished, Fill fill) {
    const std::size_t p = static_cast<std::size_t>(std::max(per, 1));
    if (p < least || p > n || x.size() < n) {
        first = rolling(x, n, per, a, clean, &firstFinished);
        second = rolling(x, n, per, b, clean, &secondFinished);
        return;
    }
    using namespace windows;
    const Layout layout = layoutOf(x, n, p, false, true);
    first = newColumnRaw(n);
    second = newColumnRaw(n);
    const auto nothing = [&](std::size_t from, std::size_t to) {
        for (Column* c : {&first, &second}) {
            std::fill(c->begin() + static_cast<std::ptrdiff_t>(from),
                      c->begin() + static_cast<std::ptrdiff_t>(to), kNothing);
        }
    };
    double firstBad = 0;
    double secondBad = 0;
    std::size_t done = 0;
    for (const Stretch& s : layout.present) {
        nothing(done, s.from + p - 1);
        fill(x.data() + s.from, s.to - s.from, p, first.data() + s.from, second.data() + s.from,
             firstBad, secondBad);
        done = s.to;
    }
    nothing(done, n);
    patchFlat(x, p, layout, first, 1.0, true);
    patchFlat(x, p, layout, second, 1.0, false, 0.0);
    // Means are known to be finite numbers for a clean x only, as the sums say.
    firstFinished = firstBad == 0 && (a != Stat::Sma || clean);
    secondFinished = secondBad == 0;
}

}  // namespace

void lineAndError(const Column& x, std::size_t n, int per, Column& line, bool& lineFinished,
                  Column& error, bool& errorFinished) {
    // Fewer than three bars make no error of a line.
    windowPair(x, n, per, false, Stat::Linreg, Stat::Stderr, 3, line, lineFinished, error,
               errorFinished,
               [](const double* w, std::size_t len, std::size_t p, double* l, double* e,
                  double& lineBad, double& errorBad) {
                   lineBad += windows::windowLines<Stat::Stderr, true>(w, len, p, e, l);
                   errorBad = kNaN;  // its readers clean what they make
               });
}

void meanAndDeviation(const Column& x, std::size_t n, int per, bool clean, Column& mean,
                      bool& meanFinished, Column& deviation, bool& deviationFinished) {
    windowPair(x, n, per, clean, Stat::Sma, Stat::Std, 2, mean, meanFinished, deviation,
               deviationFinished,
               [](const double* w, std::size_t len, std::size_t p, double* m, double* d,
                  double& meanBad, double& deviationBad) {
                   deviationBad += windows::windowVariances<true, true>(w, len, p, d, m, &meanBad);
               });
}

}  // namespace ov::engine
