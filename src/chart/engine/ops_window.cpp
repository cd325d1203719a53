// Window statistics and smoothing. Sums and the weighted mean slide in O(1) per bar, highs and
// lows come from block-wise running extremes; the spread statistics take two passes over each
// window so that a flat window gives exactly zero.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "chart/engine/ops.h"

namespace ov::engine {

namespace {

// Compensated (Neumaier) running sum, so that adding and removing values does not drift.
struct RunningSum {
    double s = 0;
    double c = 0;

    void reset(double v) {
        s = v;
        c = 0;
    }
    void add(double v) {
        const double t = s + v;
        if (std::fabs(s) >= std::fabs(v)) {
            c += (s - t) + v;
        } else {
            c += (v - t) + s;
        }
        s = t;
    }
    double value() const { return s + c; }
};

// The sums of one window w[0 .. p - 1] (and its weighted sum, weights 1 .. p), computed afresh.
struct Fresh {
    RunningSum sum;
    RunningSum weighted;
    std::ptrdiff_t lastBad = -1;  // offset of the last non-finite value, or -1
};

Fresh freshSums(const double* w, std::size_t p, bool weighted) {
    Fresh f;
    for (std::size_t j = 0; j < p; ++j) {
        if (!std::isfinite(w[j])) f.lastBad = static_cast<std::ptrdiff_t>(j);
    }
    if (f.lastBad >= 0) {
        // NaN and infinity come out as a plain sum in order gives them.
        double s = 0;
        double n = 0;
        for (std::size_t j = 0; j < p; ++j) {
            s += w[j];
            if (weighted) n += static_cast<double>(j + 1) * w[j];
        }
        f.sum.reset(s);
        f.weighted.reset(n);
        return f;
    }
    // Compensated, so that a huge value leaves no trace once it has left the window.
    for (std::size_t j = 0; j < p; ++j) {
        f.sum.add(w[j]);
        if (weighted) {
            const double k = static_cast<double>(j + 1);
            const double prod = k * w[j];
            f.weighted.add(prod);
            f.weighted.add(std::fma(k, w[j], -prod));
        }
    }
    return f;
}

// Counts, bar by bar, the run of present values and the run of equal finite values ending here.
struct Runs {
    std::size_t present = 0;
    std::size_t equal = 0;

    void step(const Column& x, std::size_t i) {
        const double v = x[i];
        if (isNothing(v)) {
            present = 0;
            equal = 0;
            return;
        }
        ++present;
        if (!std::isfinite(v)) {
            equal = 0;
        } else if (equal > 0 && x[i - 1] == v) {
            ++equal;
        } else {
            equal = 1;
        }
    }
};

// Sum, mean and weighted mean slide in O(1): the compensated sums of the window are carried from
// bar to bar, and computed afresh when the window does not follow the last one (after a gap or a
// flat run), now and then (every p bars, at least 1024), and while a non-finite number is inside.
Column sums(const Column& x, std::size_t n, std::size_t p, Stat stat) {
    Column out(n, kNothing);
    const bool weighted = stat == Stat::Wma;
    const double dp = static_cast<double>(p);
    const double weights = dp * (dp + 1) / 2;
    const std::size_t resync = std::max<std::size_t>(p, 1024);
    RunningSum sum;
    RunningSum wsum;
    bool have = false;
    std::size_t last = 0;
    std::size_t sync = 0;
    std::ptrdiff_t lastBad = -1;
    Runs runs;
    for (std::size_t i = 0; i < n; ++i) {
        runs.step(x, i);
        if (runs.present < p) continue;
        if (runs.equal >= p) {
            // A flat window: its mean is its value, not the rounding of p repeated additions.
            out[i] = stat == Stat::Sum ? x[i] * dp : x[i];
            continue;
        }
        const std::size_t lo = i + 1 - p;
        const bool next = have && last + 1 == i;
        if (next && !std::isfinite(x[i])) lastBad = static_cast<std::ptrdiff_t>(i);
        have = true;
        last = i;
        bool fresh = !next || lastBad >= static_cast<std::ptrdiff_t>(lo) || i - sync >= resync;
        if (!fresh) {
            const double entering = x[i];
            if (weighted) {
                // Every weight drops by one, the entering value takes the top weight p; both
                // parts of the sum and of the product go in, so no rounding is carried along.
                wsum.add(-sum.s);
                wsum.add(-sum.c);
                const double top = dp * entering;
                wsum.add(top);
                wsum.add(std::fma(dp, entering, -top));
            }
            sum.add(entering);
            sum.add(-x[lo - 1]);
            fresh = !std::isfinite(sum.value()) || (weighted && !std::isfinite(wsum.value()));
        }
        if (fresh) {
            const Fresh f = freshSums(x.data() + lo, p, weighted);
            sum = f.sum;
            wsum = f.weighted;
            if (f.lastBad >= 0) {
                lastBad = std::max(lastBad, static_cast<std::ptrdiff_t>(lo) + f.lastBad);
            }
            sync = i;
        }
        switch (stat) {
            case Stat::Sum:
                out[i] = sum.value();
                break;
            case Stat::Sma:
                out[i] = sum.value() / dp;
                break;
            default:
                out[i] = wsum.value() / weights;
                break;
        }
    }
    return out;
}

// Largest or smallest value of each window in O(1) per bar without branching on the data: within
// blocks of p bars, running extremes from the block's start (g) and to the block's end (h); a
// window covers the end of one block and the start of the next, so its extreme is the better of
// h at its first bar and g at its last. Gaps and NaN stand as the neutral value in g and h; the
// windows that hold them are decided apart.
Column extremes(const Column& x, std::size_t n, std::size_t p, bool highest) {
    const double neutral = highest ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity();
    const auto better = [highest](double a, double b) {
        return highest ? (a > b ? a : b) : (a < b ? a : b);
    };
    Column g(n);
    Column h(n);
    for (std::size_t start = 0; start < n; start += p) {
        const std::size_t end = std::min(n, start + p);
        double run = neutral;
        for (std::size_t i = start; i < end; ++i) {
            run = better(run, std::isnan(x[i]) ? neutral : x[i]);  // nothing is a NaN too
            g[i] = run;
        }
        run = neutral;
        for (std::size_t i = end; i-- > start;) {
            run = better(run, std::isnan(x[i]) ? neutral : x[i]);
            h[i] = run;
        }
    }
    Column out(n, kNothing);
    std::ptrdiff_t lastNaN = -1;
    std::size_t present = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        present = isNothing(v) ? 0 : present + 1;
        if (std::isnan(v) && !isNothing(v)) lastNaN = static_cast<std::ptrdiff_t>(i);
        if (present < p) continue;
        const std::size_t lo = i + 1 - p;
        // h[lo] reaches to the end of lo's block, g[i] from the start of i's: together, the window
        // (when lo starts a block, h[lo] is that whole block, the window itself).
        out[i] = lastNaN >= static_cast<std::ptrdiff_t>(lo) ? kNaN : better(h[lo], g[i]);
    }
    return out;
}

// Σ (w[j] - m)², in four interleaved partial sums (the order of these terms is free).
double squares(const double* w, std::size_t p, double m) {
    double q[4] = {0, 0, 0, 0};
    std::size_t j = 0;
    for (; j + 4 <= p; j += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            const double d = w[j + k] - m;
            q[k] += d * d;
        }
    }
    for (; j < p; ++j) q[0] += (w[j] - m) * (w[j] - m);
    return (q[0] + q[1]) + (q[2] + q[3]);
}

// Σ (j - t)(w[j] - m).
double crossSum(const double* w, std::size_t p, double m, double t) {
    double sxy = 0;
    for (std::size_t j = 0; j < p; ++j) sxy += (static_cast<double>(j) - t) * (w[j] - m);
    return sxy;
}

Column spreads(const Column& x, std::size_t n, std::size_t p, Stat stat) {
    Column out(n, kNothing);
    if (stat == Stat::Stderr && p < 3) return out;
    const double dp = static_cast<double>(p);
    const double t = (dp - 1) / 2;
    const double sxx = dp * (dp * dp - 1) / 12;
    const auto slopeOf = [sxx](double sxy) { return sxx == 0 ? 0 : sxy / sxx; };
    Runs runs;
    for (std::size_t i = 0; i < n; ++i) {
        runs.step(x, i);
        if (runs.present < p) continue;
        if (runs.equal >= p) {
            // Flat: no spread, no slope, the line through the value itself.
            out[i] = stat == Stat::Linreg ? x[i] : 0;
            continue;
        }
        const double* w = x.data() + (i + 1 - p);
        double s = 0;
        for (std::size_t j = 0; j < p; ++j) s += w[j];  // in order, from the oldest
        const double m = s / dp;
        switch (stat) {
            case Stat::Variance:
                out[i] = squares(w, p, m) / dp;
                break;
            case Stat::Std:
                out[i] = std::sqrt(squares(w, p, m) / dp);
                break;
            case Stat::Mad: {
                double dev = 0;
                for (std::size_t j = 0; j < p; ++j) dev += std::fabs(w[j] - m);
                out[i] = dev / dp;
                break;
            }
            case Stat::Slope:
                out[i] = slopeOf(crossSum(w, p, m, t));
                break;
            case Stat::Linreg:
                out[i] = m + slopeOf(crossSum(w, p, m, t)) * t;
                break;
            case Stat::Rsquared: {
                const double q = squares(w, p, m);
                if (q / dp == 0) {
                    out[i] = 0;
                } else {
                    const double sxy = crossSum(w, p, m, t);
                    const double r = sxy * sxy / (sxx * q);
                    out[i] = r > 1 ? 1 : r;
                }
                break;
            }
            case Stat::Stderr: {
                const double b = slopeOf(crossSum(w, p, m, t));
                double e = 0;
                for (std::size_t j = 0; j < p; ++j) {
                    const double d = w[j] - (m + b * (static_cast<double>(j) - t));
                    e += d * d;
                }
                out[i] = std::sqrt(e / (dp - 2));
                break;
            }
            default:
                break;
        }
    }
    return out;
}

}  // namespace

Column rolling(const Column& x, std::size_t n, int per, Stat stat) {
    const std::size_t p = static_cast<std::size_t>(std::max(per, 1));
    if (p > n || x.size() < n) return Column(n, kNothing);
    switch (stat) {
        case Stat::Sum:
        case Stat::Sma:
        case Stat::Wma:
            return sums(x, n, p, stat);
        case Stat::High:
            return extremes(x, n, p, true);
        case Stat::Low:
            return extremes(x, n, p, false);
        default:
            return spreads(x, n, p, stat);
    }
}

Column smooth(const Column& x, std::size_t n, int per, bool wilder) {
    const std::size_t p = static_cast<std::size_t>(std::max(per, 1));
    const double alpha = wilder ? 1.0 / static_cast<double>(p) : 2.0 / (static_cast<double>(p) + 1);
    Column out(n, kNothing);
    double prev = kNothing;
    double seedSum = 0;
    std::size_t seeds = 0;
    for (std::size_t i = 0; i < n && i < x.size(); ++i) {
        const double e = x[i];
        if (isNothing(e)) {
            prev = kNothing;
            seedSum = 0;
            seeds = 0;
            continue;
        }
        double r;
        if (isNothing(prev)) {
            seedSum += e;
            ++seeds;
            r = seeds < p ? kNothing : seedSum / static_cast<double>(p);
        } else {
            r = prev + alpha * (e - prev);
        }
        prev = r;
        out[i] = r;
    }
    return out;
}

}  // namespace ov::engine
