// The plain form of every operation: one loop each, written to be read as the definition of what
// the operation computes, with none of the fast forms' blocks, lanes and running sums. Built in
// every build; the tests hold the fast forms to these, bar by bar.
//
// What they share:
//  - nothing (no value) at a bar never takes part in arithmetic; it gives nothing, restarts a
//    warm-up, or breaks a window;
//  - a NaN or an infinity computed inside a study is a number here, spreading as arithmetic
//    spreads it, until the evaluator cleans the finished series;
//  - a window needs p present values, the newest being the bar's own.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_map>

#include "chart/engine/execution.h"

namespace ov::engine {

namespace {

// ---- reading the arguments -------------------------------------------------------------------

// Argument j at bar i: a column's entry (nothing past its end), a number, else nothing.
double argAt(const OpCall& c, std::size_t j, std::size_t i) {
    if (j >= c.args.size()) return kNothing;
    const Value& v = c.args[j];
    if (v.isColumn()) return i < v.column->size() ? (*v.column)[i] : kNothing;
    return v.isNumber() ? v.number : kNothing;
}

// The first argument at every bar.
Column firstArgument(const OpCall& c) {
    Column x(c.n);
    for (std::size_t i = 0; i < c.n; ++i) x[i] = argAt(c, 0, i);
    return x;
}

std::size_t windowOf(const OpCall& c) {
    return static_cast<std::size_t>(c.per);
}

// ---- point operations ------------------------------------------------------------------------

// Every bar from that bar's arguments alone: nothing unless every argument is a finite number
// there, and a result that is not a finite number is nothing too. Over numbers only, the result
// is a number, NaN when it cannot be computed.
template <class F>
Value pointwise(const OpCall& c, F f) {
    const std::size_t k = c.args.size();
    std::vector<double> v(k);
    const bool anyColumn =
        std::any_of(c.args.begin(), c.args.end(), [](const Value& a) { return a.isColumn(); });
    if (!anyColumn) {
        for (std::size_t j = 0; j < k; ++j) {
            if (!c.args[j].isNumber() || !std::isfinite(c.args[j].number)) return Value::num(kNaN);
            v[j] = c.args[j].number;
        }
        const double r = clean(f(v.data(), k));
        return Value::num(isNothing(r) ? kNaN : r);
    }
    Column out(c.n);
    for (std::size_t i = 0; i < c.n; ++i) {
        bool all = true;
        for (std::size_t j = 0; j < k; ++j) {
            v[j] = argAt(c, j, i);
            all = all && std::isfinite(v[j]);
        }
        out[i] = all ? clean(f(v.data(), k)) : kNothing;
    }
    return Value::col(std::move(out));
}

template <double (*G)(double)>
Value unary(const OpCall& c) {
    return pointwise(c, [](const double* v, std::size_t k) { return k < 1 ? kNothing : G(v[0]); });
}

double signOf(double v) {
    return v > 0 ? 1.0 : v < 0 ? -1.0 : v;  // a zero keeps its own sign
}

Value opAdd(const OpCall& c) {
    return pointwise(c, [](const double* v, std::size_t k) {
        double s = 0;
        for (std::size_t j = 0; j < k; ++j) s += v[j];
        return s;
    });
}

Value opSub(const OpCall& c) {
    return pointwise(c, [](const double* v, std::size_t k) {
        if (k == 0) return kNothing;
        double s = v[0];
        for (std::size_t j = 1; j < k; ++j) s -= v[j];
        return s;
    });
}

Value opMul(const OpCall& c) {
    return pointwise(c, [](const double* v, std::size_t k) {
        double s = 1;
        for (std::size_t j = 0; j < k; ++j) s *= v[j];
        return s;
    });
}

// a / b; a divisor of zero has no quotient. Arguments after the second only need to be there.
Value opDiv(const OpCall& c) {
    return pointwise(c, [](const double* v, std::size_t k) {
        return k < 2 || v[1] == 0 ? kNothing : v[0] / v[1];
    });
}

// a / b, or the neutral value (the third argument) where b is zero.
Value opDivideNeutral(const OpCall& c) {
    return pointwise(c, [](const double* v, std::size_t k) {
        if (k < 2) return kNothing;
        if (v[1] == 0) return k >= 3 ? v[2] : kNothing;
        return v[0] / v[1];
    });
}

template <bool Largest>
Value extreme(const OpCall& c) {
    return pointwise(c, [](const double* v, std::size_t k) {
        if (k == 0) return kNothing;
        double m = v[0];
        for (std::size_t j = 1; j < k; ++j) m = Largest ? std::max(m, v[j]) : std::min(m, v[j]);
        return m;
    });
}

Value opPow(const OpCall& c) {
    return pointwise(c, [](const double* v, std::size_t k) {
        if (k < 2) return kNothing;
        return v[1] == 2 ? v[0] * v[0] : std::pow(v[0], v[1]);  // a square as its product
    });
}

Value opGt(const OpCall& c) {
    return pointwise(c, [](const double* v, std::size_t k) {
        return k < 2 ? kNothing : v[0] > v[1] ? 1.0 : 0.0;
    });
}

Value opLt(const OpCall& c) {
    return pointwise(c, [](const double* v, std::size_t k) {
        return k < 2 ? kNothing : v[0] < v[1] ? 1.0 : 0.0;
    });
}

// ---- selection and shifting ------------------------------------------------------------------

// The second argument where the condition is not zero (a NaN is not zero), else the third;
// nothing where the condition is nothing.
Value opIf(const OpCall& c) {
    Column out(c.n);
    for (std::size_t i = 0; i < c.n; ++i) {
        const double k = argAt(c, 0, i);
        out[i] = isNothing(k) ? kNothing : k != 0 ? argAt(c, 1, i) : argAt(c, 2, i);
    }
    return Value::col(std::move(out));
}

// Bar i takes bar i - k; a study whose series run past the newest bar gets k more bars.
Value opLag(const OpCall& c) {
    std::ptrdiff_t k = 0;
    if (!lagShift(c.num(1), k)) return Value::col(Column(c.n, kNothing));
    const auto n = static_cast<std::ptrdiff_t>(c.n);
    const std::ptrdiff_t size = c.runsAhead && k > 0 ? n + k : n;
    Column out(static_cast<std::size_t>(size));
    for (std::ptrdiff_t i = 0; i < size; ++i) {
        const std::ptrdiff_t from = i - k;
        out[std::size_t(i)] = from >= 0 && from < n ? argAt(c, 0, std::size_t(from)) : kNothing;
    }
    return Value::col(std::move(out));
}

// ---- window statistics -----------------------------------------------------------------------

// One window w[0 .. p) of present values, oldest first, in two passes from the definitions.
// `Stat` lists what is asked; every case is here.
double statistic(const double* w, std::size_t p, Stat stat) {
    const double dp = static_cast<double>(p);
    double s = 0;
    for (std::size_t j = 0; j < p; ++j) s += w[j];
    const double m = s / dp;
    const double t = (dp - 1) / 2;               // the middle of the positions 0 .. p - 1
    const double sxx = dp * (dp * dp - 1) / 12;  // Σ (j - t)²
    double sqq = 0;                              // Σ (w - m)²
    double sxy = 0;                              // Σ (j - t)(w - m)
    double sad = 0;                              // Σ |w - m|
    for (std::size_t j = 0; j < p; ++j) {
        sqq += (w[j] - m) * (w[j] - m);
        sxy += (static_cast<double>(j) - t) * (w[j] - m);
        sad += std::fabs(w[j] - m);
    }
    const double b = sxx == 0 ? 0 : sxy / sxx;
    switch (stat) {
        case Stat::Sum:
            return s;
        case Stat::Sma:
            return m;
        case Stat::Wma: {
            double weighted = 0;
            for (std::size_t j = 0; j < p; ++j) weighted += static_cast<double>(j + 1) * w[j];
            return weighted / (dp * (dp + 1) / 2);
        }
        case Stat::High:
        case Stat::Low: {
            double e = w[0];
            for (std::size_t j = 0; j < p; ++j) {
                if (std::isnan(w[j])) return kNaN;  // a computed NaN has no order
                e = stat == Stat::High ? std::max(e, w[j]) : std::min(e, w[j]);
            }
            return e;
        }
        case Stat::Variance:
            return sqq / dp;
        case Stat::Std:
            return std::sqrt(sqq / dp);
        case Stat::Mad:
            return sad / dp;
        case Stat::Slope:
            return b;
        case Stat::Linreg:
            return m + b * t;
        case Stat::Rsquared: {
            if (sqq / dp == 0) return 0;
            const double r = sxy * sxy / (sxx * sqq);
            return r > 1 ? 1 : r;
        }
        case Stat::Stderr: {
            if (p < 3) return kNothing;  // two points leave no error to measure
            double e = 0;
            for (std::size_t j = 0; j < p; ++j) {
                const double d = w[j] - (m + b * (static_cast<double>(j) - t));
                e += d * d;
            }
            return std::sqrt(e / (dp - 2));
        }
    }
    return kNothing;
}

// A window of p equal finite values (v the newest: a zero of either sign equals the other): its
// own value for the means and the line through it, p times it for the sum, no spread or slope.
// The extremes take no part: they are exact anyway.
double flatStatistic(double v, std::size_t p, Stat stat) {
    switch (stat) {
        case Stat::Sum:
            return v * static_cast<double>(p);
        case Stat::Sma:
        case Stat::Wma:
        case Stat::High:
        case Stat::Low:
        case Stat::Linreg:
            return v;
        case Stat::Variance:
        case Stat::Std:
        case Stat::Mad:
        case Stat::Slope:
        case Stat::Rsquared:
            return 0;
        case Stat::Stderr:
            return p < 3 ? kNothing : 0;
    }
    return kNothing;
}

// A window of one value: the value for the means, the sum and the line; a NaN for the extremes
// of a NaN; no spread; no standard error.
double singleStatistic(double v, Stat stat) {
    switch (stat) {
        case Stat::Sum:
        case Stat::Sma:
        case Stat::Wma:
            return v;
        case Stat::High:
        case Stat::Low:
            return std::isnan(v) ? kNaN : v;
        case Stat::Linreg:
            return std::isfinite(v) ? v : statistic(&v, 1, stat);
        case Stat::Variance:
        case Stat::Std:
        case Stat::Mad:
        case Stat::Slope:
        case Stat::Rsquared:
            return std::isfinite(v) ? 0 : statistic(&v, 1, stat);
        case Stat::Stderr:
            return kNothing;
    }
    return kNothing;
}

Column windowStatistic(const Column& x, std::size_t n, std::size_t p, Stat stat) {
    Column out(n, kNothing);
    if (p > n || x.size() < n) return out;
    for (std::size_t i = p - 1; i < n; ++i) {
        const double* w = x.data() + (i + 1 - p);
        if (std::any_of(w, w + p, isNothing)) continue;
        if (p == 1) {
            out[i] = singleStatistic(w[0], stat);
        } else if (stat != Stat::High && stat != Stat::Low && std::isfinite(w[0]) &&
                   std::all_of(w, w + p, [&](double v) { return v == w[0]; })) {
            out[i] = flatStatistic(w[p - 1], p, stat);
        } else {
            out[i] = statistic(w, p, stat);
        }
    }
    return out;
}

template <Stat S>
Value window(const OpCall& c) {
    const Column x = firstArgument(c);
    return Value::col(windowStatistic(x, c.n, std::max<std::size_t>(windowOf(c), 1), S));
}

// ---- smoothing -------------------------------------------------------------------------------

// Seeded with the mean of the first p values after the start or a gap, then each bar moves
// alpha of the way from the previous value towards its own.
Column smoothing(const Column& x, std::size_t n, std::size_t p, bool wilder) {
    const double dp = static_cast<double>(p);
    const double alpha = wilder ? 1.0 / dp : 2.0 / (dp + 1);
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
        if (isNothing(prev)) {
            seedSum += e;
            ++seeds;
            if (seeds < p) continue;
            prev = seedSum / dp;
        } else {
            prev = prev + alpha * (e - prev);
        }
        out[i] = prev;
    }
    return out;
}

template <bool Wilder>
Value opSmooth(const OpCall& c) {
    const Column x = firstArgument(c);
    return Value::col(smoothing(x, c.n, std::max<std::size_t>(windowOf(c), 1), Wilder));
}

// ---- changes, totals and patterns ------------------------------------------------------------

// The percent change over p bars; nothing from a base of zero.
Value opRoc(const OpCall& c) {
    const Column x = firstArgument(c);
    const std::size_t p = windowOf(c);
    Column out(c.n, kNothing);
    for (std::size_t i = p; i < c.n; ++i) {
        const double now = x[i];
        const double base = x[i - p];
        if (isNothing(now) || isNothing(base) || base == 0) continue;
        out[i] = 100 * (now / base - 1);
    }
    return Value::col(std::move(out));
}

// The running total of the present values; a gap has nothing and adds nothing.
Value opCum(const OpCall& c) {
    const Column x = firstArgument(c);
    Column out(c.n, kNothing);
    double total = 0;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (isNothing(x[i])) continue;
        total += x[i];
        out[i] = total;
    }
    return Value::col(std::move(out));
}

// The mean of four bars weighted 1, 2, 2, 1.
Value opSwma(const OpCall& c) {
    const Column x = firstArgument(c);
    Column out(c.n, kNothing);
    for (std::size_t i = 3; i < c.n; ++i) {
        const double* w = x.data() + (i - 3);
        if (std::any_of(w, w + 4, isNothing)) continue;
        out[i] = (w[0] + 2 * w[1] + 2 * w[2] + w[3]) / 6;
    }
    return Value::col(std::move(out));
}

// Wilder's relative strength index: the smoothed gains against the smoothed losses, 50 where
// neither moved. A change that is a NaN is a gain and a loss of NaN. A bar that does not move
// after one with an index keeps that index: both smoothings shrink by the same factor.
Value opRsi(const OpCall& c) {
    const Column x = firstArgument(c);
    const std::size_t p = std::max<std::size_t>(windowOf(c), 1);
    Column gains(c.n, kNothing);
    Column losses(c.n, kNothing);
    for (std::size_t i = 1; i < c.n; ++i) {
        if (isNothing(x[i]) || isNothing(x[i - 1])) continue;
        const double change = x[i] - x[i - 1];
        gains[i] = std::isnan(change) ? kNaN : change > 0 ? change : 0;
        losses[i] = std::isnan(change) ? kNaN : -change > 0 ? -change : 0;
    }
    const Column g = smoothing(gains, c.n, p, true);
    const Column l = smoothing(losses, c.n, p, true);
    Column out(c.n, kNothing);
    for (std::size_t i = 0; i < c.n; ++i) {
        if (isNothing(g[i]) || isNothing(l[i])) continue;
        if (i >= 1 && x[i] - x[i - 1] == 0 && !isNothing(out[i - 1])) {
            out[i] = out[i - 1];
            continue;
        }
        const double total = g[i] + l[i];
        out[i] = total == 0 ? 50 : 100 * g[i] / total;
    }
    return Value::col(std::move(out));
}

// Bars in a row that rose (counted up) or fell (counted down); an unchanged bar or a gap ends
// the run at zero. A NaN counts as a fall.
Value opStreak(const OpCall& c) {
    const Column x = firstArgument(c);
    Column out(c.n);
    double s = 0;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (i == 0 || isNothing(x[i]) || isNothing(x[i - 1])) {
            s = 0;
            out[i] = isNothing(x[i]) ? kNothing : 0.0;
            continue;
        }
        if (x[i] == x[i - 1]) {
            s = 0;
        } else if (x[i] > x[i - 1]) {
            s = (s > 0 ? s : 0) + 1;
        } else {
            s = (s < 0 ? s : 0) - 1;
        }
        out[i] = s;
    }
    return Value::col(std::move(out));
}

// The share (in percent) of the previous p values that are below the current one, where the
// current and all p before it are present. A NaN is below nothing and nothing is below it.
Value opRank(const OpCall& c) {
    const Column x = firstArgument(c);
    const std::size_t p = windowOf(c);
    Column out(c.n, kNothing);
    for (std::size_t i = p; i < c.n; ++i) {
        const double* w = x.data() + (i - p);
        if (std::any_of(w, w + p + 1, isNothing)) continue;
        std::size_t below = 0;
        for (std::size_t j = 0; j < p; ++j) below += w[j] < x[i];
        out[i] = 100 * static_cast<double>(below) / static_cast<double>(p);
    }
    return Value::col(std::move(out));
}

// Where in the window of the last p + 1 values the highest (or lowest) lies, the most recent of
// equal ones: 100 at the bar itself, 0 at the oldest. NaN for a window that holds a NaN.
Value opAroon(const OpCall& c) {
    const Column x = firstArgument(c);
    const std::size_t p = windowOf(c);
    const bool highest = c.num(2) > 0;
    Column out(c.n, kNothing);
    for (std::size_t i = p; i < c.n; ++i) {
        const double* w = x.data() + (i - p);
        if (std::any_of(w, w + p + 1, isNothing)) continue;
        if (std::any_of(w, w + p + 1, [](double v) { return std::isnan(v); })) {
            out[i] = kNaN;
            continue;
        }
        std::size_t at = 0;
        for (std::size_t j = 1; j <= p; ++j) {
            if (highest ? w[j] >= w[at] : w[j] <= w[at]) at = j;
        }
        out[i] = 100 * static_cast<double>(at) / static_cast<double>(p);
    }
    return Value::col(std::move(out));
}

// The mean of the last p values weighted by a bell curve: centred at offset × (p - 1), its
// width p / sigma.
Value opAlma(const OpCall& c) {
    const Column x = firstArgument(c);
    const std::size_t p = windowOf(c);
    Column out(c.n, kNothing);
    if (p > c.n) return Value::col(std::move(out));
    const double m = c.num(2) * (static_cast<double>(p) - 1);
    const double s = static_cast<double>(p) / c.num(3);
    std::vector<double> weight(p);
    double total = 0;
    for (std::size_t j = 0; j < p; ++j) {
        const double d = static_cast<double>(j) - m;
        weight[j] = std::exp(-(d * d) / (2 * s * s));
        total += weight[j];
    }
    for (std::size_t i = p - 1; i < c.n; ++i) {
        const double* w = x.data() + (i + 1 - p);
        if (std::any_of(w, w + p, isNothing)) continue;
        double sum = 0;
        for (std::size_t j = 0; j < p; ++j) sum += weight[j] * w[j];
        out[i] = sum / total;
    }
    return Value::col(std::move(out));
}

// McGinley's line: seeded with the window mean, then each bar moves towards its value by
// (value - line) / (p × (value / line)⁴).
Value opMcginley(const OpCall& c) {
    const Column x = firstArgument(c);
    const double per = c.per;
    const Column mean = windowStatistic(x, c.n, windowOf(c), Stat::Sma);
    Column out(c.n);
    double prev = kNothing;
    for (std::size_t i = 0; i < c.n; ++i) {
        const double v = x[i];
        if (isNothing(v)) {
            prev = kNothing;
        } else if (isNothing(prev)) {
            prev = mean[i];
        } else if (prev == 0) {
            prev = v;
        } else {
            const double d = per * std::pow(v / prev, 4);
            prev = d > 0 ? prev + (v - prev) / d : prev;
        }
        out[i] = prev;
    }
    return Value::col(std::move(out));
}

// Ehlers' Fisher transform of the position within the window's range.
Value opFisher(const OpCall& c) {
    const Column x = firstArgument(c);
    const Column hi = windowStatistic(x, c.n, windowOf(c), Stat::High);
    const Column lo = windowStatistic(x, c.n, windowOf(c), Stat::Low);
    Column out(c.n, kNothing);
    double v = 0;
    double f = 0;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (isNothing(x[i]) || isNothing(hi[i]) || isNothing(lo[i])) continue;
        const double b = hi[i] == lo[i] ? 0 : (x[i] - lo[i]) / (hi[i] - lo[i]) - 0.5;
        v = std::clamp(0.66 * b + 0.67 * v, -0.999, 0.999);
        f = 0.5 * std::log((1 + v) / (1 - v)) + 0.5 * f;
        out[i] = f;
    }
    return Value::col(std::move(out));
}

// ---- operations over the bars ----------------------------------------------------------------

// The true range: the largest of high - low and the distances of high and low from the close
// before.
Column trueRange(const Bars& b) {
    Column out(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        const double hl = b.high[i] - b.low[i];
        if (i == 0) {
            out[i] = hl;
            continue;
        }
        const double pc = b.close[i - 1];
        out[i] = std::max({hl, std::fabs(b.high[i] - pc), std::fabs(b.low[i] - pc)});
    }
    return out;
}

Value opTr(const OpCall& c) {
    return Value::col(trueRange(c.bars));
}

// Kaufman's adaptive mean: the efficiency of the move over p bars sets how far each bar moves
// it, between the fast and the slow weight.
Value opKama(const OpCall& c) {
    const Bars& b = c.bars;
    const std::size_t n = c.n;
    const auto p = static_cast<std::size_t>(period(c.num(0)));
    const double fast = 2 / (c.num(1) + 1);
    const double slow = 2 / (c.num(2) + 1);
    Column out(n, kNothing);
    if (p >= n) return Value::col(std::move(out));
    Column moves(n, 0.0);
    for (std::size_t j = 1; j < n; ++j) moves[j] = std::fabs(b.close[j] - b.close[j - 1]);
    const Column volatility = windowStatistic(moves, n, p, Stat::Sum);
    double prev = kNothing;
    for (std::size_t i = p; i < n; ++i) {
        const double v = volatility[i];
        if (isNothing(v)) {
            prev = kNothing;  // a gap: the line starts again from the close before
            continue;
        }
        if (isNothing(prev)) prev = b.close[i - 1];
        const double e = v == 0 ? 0 : std::fabs(b.close[i] - b.close[i - p]) / v;
        const double k = e * (fast - slow) + slow;
        prev = prev + k * k * (b.close[i] - prev);
        out[i] = prev;
    }
    return Value::col(std::move(out));
}

}  // namespace

const std::vector<OpEntry>& referenceOps() {
    static const std::vector<OpEntry> ops = [] {
        std::vector<OpEntry> out = {
            {"neg", unary<negate>},
            {"abs", unary<absolute>},
            {"sqrt", unary<squareRoot>},
            {"log", unary<logarithm>},
            {"floor", unary<roundDown>},
            {"ceil", unary<roundUp>},
            {"sign", unary<signOf>},
            {"add", opAdd},
            {"sub", opSub},
            {"mul", opMul},
            {"div", opDiv},
            {"divideNeutral", opDivideNeutral},
            {"min", extreme<false>},
            {"max", extreme<true>},
            {"pow", opPow},
            {"gt", opGt},
            {"lt", opLt},
            {"if", opIf},
            {"lag", opLag},
            {"sum", window<Stat::Sum>},
            {"sma", window<Stat::Sma>},
            {"wma", window<Stat::Wma>},
            {"high", window<Stat::High>},
            {"low", window<Stat::Low>},
            {"variance", window<Stat::Variance>},
            {"std", window<Stat::Std>},
            {"mad", window<Stat::Mad>},
            {"slope", window<Stat::Slope>},
            {"linreg", window<Stat::Linreg>},
            {"rsquared", window<Stat::Rsquared>},
            {"stderr", window<Stat::Stderr>},
            {"ema", opSmooth<false>},
            {"rma", opSmooth<true>},
            {"roc", opRoc},
            {"cum", opCum},
            {"swma", opSwma},
            {"rsi", opRsi},
            {"streak", opStreak},
            {"rank", opRank},
            {"aroon", opAroon},
            {"alma", opAlma},
            {"mcginley", opMcginley},
            {"fisher", opFisher},
            {"tr", opTr},
            {"kama", opKama},
        };
        // The other operations over the bars are one plain loop already: they are their own
        // definition.
        for (const OpEntry& e : barOps()) {
            const bool have = std::any_of(out.begin(), out.end(),
                                          [&](const OpEntry& o) { return o.name == e.name; });
            if (!have) out.push_back(e);
        }
        return out;
    }();
    return ops;
}

OpFn findReferenceOp(std::string_view name) {
    static const std::unordered_map<std::string_view, OpFn> table = [] {
        std::unordered_map<std::string_view, OpFn> t;
        for (const OpEntry& e : referenceOps()) t.emplace(e.name, e.fn);
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace ov::engine
