// The operations that compute from their argument values alone.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "chart/engine/ops.h"

#include "chart/engine/lanes.h"

namespace ov::engine {

using namespace lanes;

namespace {

// ---- selection and shifting ----------------------------------------------------------------

// The lanes that hold nothing: all 64 bits equal, as two equal halves.
inline Lanes gapLanes(Lanes v) {
    return sameBits(v, kNothingBits);
}

// `opIf` over bars 0 .. n - 1, two at a time, by masks rather than branches (the conditions of
// studies come as they come): a branch that is no column is its value at index 0. Returns how
// many bars were done.
template <bool YesColumn, bool NoColumn>
std::size_t pickLanes(const double* cond, const double* yes, const double* no, std::size_t n,
                      double* out) {
    const Lanes nothing = splat(kNothing);
    // A column may be empty (no bars): only a number is read ahead of the loop.
    const Lanes yesFixed = YesColumn ? zeros() : splat(yes[0]);
    const Lanes noFixed = NoColumn ? zeros() : splat(no[0]);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const Lanes k = load(cond + i);
        const Lanes y = YesColumn ? load(yes + i) : yesFixed;
        const Lanes o = NoColumn ? load(no + i) : noFixed;
        const Lanes zero = equal(k, zeros());  // a NaN condition is "not 0"
        const Lanes pick = select(zero, o, y);
        store(out + i, select(gapLanes(k), nothing, pick));
    }
    return i;
}

// x holds only finite numbers and nothing.
bool cleanArgument(const OpCall& c) {
    if (c.args.empty()) return true;
    const Value& a = c.args[0];
    if (a.isColumn()) return a.clean;
    return !a.isNumber() || std::isfinite(a.number);
}

// A value read as a column, element by element: nothing beyond a column's end.
struct Reader {
    const double* data = nullptr;
    std::size_t size = 0;
    double scalar = kNothing;

    explicit Reader(const Value& v) {
        if (v.isColumn()) {
            data = v.column->data();
            size = v.column->size();
        } else if (v.isNumber()) {
            scalar = v.number;
        }
    }
    double at(std::size_t i) const { return data ? (i < size ? data[i] : kNothing) : scalar; }
};

Value opIf(const OpCall& c) {
    const Column& cond = c.x();
    static const Value absent;
    const Value& yes = c.args.size() > 1 ? c.args[1] : absent;
    const Value& no = c.args.size() > 2 ? c.args[2] : absent;
    Column out = newColumnRaw(c.n);
    const auto whole = [&](const Value& v) { return !v.isColumn() || v.column->size() >= c.n; };
    if (whole(yes) && whole(no)) {
        // Each branch at bar i is data[i & mask]: a number or nothing stands at index 0.
        const auto source = [](const Value& v, const double*& data, std::size_t& mask) {
            static const double none = kNothing;
            mask = v.isColumn() ? ~std::size_t(0) : 0;
            data = v.isColumn() ? v.column->data() : v.isNumber() ? &v.number : &none;
        };
        const double* yd = nullptr;
        const double* nd = nullptr;
        std::size_t ym = 0;
        std::size_t nm = 0;
        source(yes, yd, ym);
        source(no, nd, nm);
        std::size_t i = 0;
        const double* k = cond.data();
        if (ym && nm) {
            i = pickLanes<true, true>(k, yd, nd, c.n, out.data());
        } else if (ym) {
            i = pickLanes<true, false>(k, yd, nd, c.n, out.data());
        } else if (nm) {
            i = pickLanes<false, true>(k, yd, nd, c.n, out.data());
        } else {
            i = pickLanes<false, false>(k, yd, nd, c.n, out.data());
        }
        for (; i < c.n; ++i) {
            const double k = cond[i];
            const double pick = k != 0 ? yd[i & ym] : nd[i & nm];  // a NaN condition is "not 0"
            out[i] = isNothing(k) ? kNothing : pick;
        }
    } else {
        const Reader y(yes);
        const Reader n(no);
        for (std::size_t i = 0; i < c.n; ++i) {
            const double k = cond[i];
            out[i] = isNothing(k) ? kNothing : k != 0 ? y.at(i) : n.at(i);
        }
    }
    const auto cleanBranch = [](const Value& v) {
        return v.isColumn() ? v.clean : !v.isNumber() || std::isfinite(v.number);
    };
    return Value::col(std::move(out), cleanBranch(yes) && cleanBranch(no));
}

Value opLag(const OpCall& c) {
    std::ptrdiff_t k = 0;
    if (!lagShift(c.num(1), k)) return Value::col(newColumn(c.n, kNothing), true);
    const auto n = static_cast<std::ptrdiff_t>(c.n);
    const std::ptrdiff_t size = c.runsAhead && k > 0 ? n + k : n;
    const Column& x = c.x();
    Column out = newColumnRaw(static_cast<std::size_t>(size));
    // Bars lo .. hi - 1 read x[i - k]; the others have nothing.
    const std::ptrdiff_t lo = std::min(std::max<std::ptrdiff_t>(0, k), size);
    const std::ptrdiff_t hi = std::max(lo, std::min(size, n + k));
    std::fill(out.begin(), out.begin() + lo, kNothing);
    if (hi > lo) std::copy(x.begin() + (lo - k), x.begin() + (hi - k), out.begin() + lo);
    std::fill(out.begin() + hi, out.end(), kNothing);
    return Value::col(std::move(out), cleanArgument(c));
}

// ---- windows and smoothing -------------------------------------------------------------------

template <Stat S>
Value window(const OpCall& c) {
    const bool clean = cleanArgument(c);
    // The extremes of finite numbers are finite numbers.
    constexpr bool kept = S == Stat::High || S == Stat::Low;
    bool finished = false;
    Column out = rolling(c.x(), c.n, c.per, S, clean, &finished);
    return Value::col(std::move(out), (kept && clean) || finished);
}

template <bool Wilder>
Value opSmooth(const OpCall& c) {
    bool clean = false;
    Column out = smooth(c.x(), c.n, c.per, Wilder, &clean);
    return Value::col(std::move(out), clean);
}

// The lanes of a or b that hold nothing. `Clean`: a and b hold only finite numbers and nothing,
// so that nothing is any NaN.
template <bool Clean>
inline Lanes gapLanes(Lanes a, Lanes b) {
    if constexpr (Clean) {
        return unordered(a, b);
    } else {
        return bitsOr(gapLanes(a), gapLanes(b));
    }
}

// Stores pairs of results, nothing in the lanes skipped, and tells whether a result stored is
// not finite: the bits of r - r (0 for a finite r) or-ed over them.
class LaneStore {
public:
    void put(double* to, Lanes skip, Lanes r) {
        m_unfinished = bitsOr(m_unfinished, bitsAndNot(skip, sub(r, r)));
        store(to, select(skip, m_nothing, r));
    }
    bool spoilt() const {
        alignas(16) double lanes[2];
        store(lanes, m_unfinished);
        return !(lanes[0] + lanes[1] == 0);
    }

private:
    Lanes m_nothing = splat(kNothing);
    Lanes m_unfinished = zeros();
};

// `opRoc` from bar i on, two bars at a time. Returns the first bar not done and sets `spoilt` when
// a result is not finite.
template <bool Clean>
std::size_t rocLanes(const double* x, std::size_t n, std::size_t p, std::size_t i, double* out,
                     bool& spoilt) {
    const Lanes one = splat(1);
    const Lanes hundred = splat(100);
    LaneStore store;
    for (; i + 2 <= n; i += 2) {
        const Lanes now = load(x + i);
        const Lanes base = load(x + i - p);
        const Lanes skip = bitsOr(gapLanes<Clean>(now, base), equal(base, zeros()));
        store.put(out + i, skip, mul(hundred, sub(div(now, base), one)));
    }
    spoilt = store.spoilt();
    return i;
}

Value opRoc(const OpCall& c) {
    const Column& x = c.x();
    const auto p = std::min(static_cast<std::size_t>(c.per), c.n);
    Column out = newColumnRaw(c.n);
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(p), kNothing);
    bool spoilt = false;
    std::size_t i = p;
    i = cleanArgument(c) ? rocLanes<true>(x.data(), c.n, p, i, out.data(), spoilt)
                         : rocLanes<false>(x.data(), c.n, p, i, out.data(), spoilt);
    for (; i < c.n; ++i) {
        const double now = x[i];
        const double base = x[i - p];
        const bool skip = isNothing(now) || isNothing(base) || base == 0;
        const double r = skip ? kNothing : 100 * (now / base - 1);
        spoilt |= spoils(r);
        out[i] = r;
    }
    return Value::col(std::move(out), !spoilt);
}

Value opCum(const OpCall& c) {
    const Column& x = c.x();
    Column out = newColumnRaw(c.n);
    const double total = runningTotal(x.data(), c.n, 0, out.data());
    // Once not finite, the running total stays so.
    return Value::col(std::move(out), std::isfinite(total));
}

// `opSwma` from bar i on, two bars at a time, as `rocLanes`.
template <bool Clean>
std::size_t swmaLanes(const double* x, std::size_t n, std::size_t i, double* out, bool& spoilt) {
    const Lanes two = splat(2);
    const Lanes six = splat(6);
    LaneStore store;
    for (; i + 2 <= n; i += 2) {
        const Lanes a = load(x + i - 3);
        const Lanes b = load(x + i - 2);
        const Lanes d = load(x + i - 1);
        const Lanes e = load(x + i);
        const Lanes skip = bitsOr(gapLanes<Clean>(a, b), gapLanes<Clean>(d, e));
        const Lanes sum = add(add(add(a, mul(two, b)), mul(two, d)), e);
        store.put(out + i, skip, div(sum, six));
    }
    spoilt = store.spoilt();
    return i;
}

Value opSwma(const OpCall& c) {
    const Column& x = c.x();
    Column out = newColumnRaw(c.n);
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, c.n)),
              kNothing);
    bool spoilt = false;
    std::size_t i = 3;
    i = cleanArgument(c) ? swmaLanes<true>(x.data(), c.n, i, out.data(), spoilt)
                         : swmaLanes<false>(x.data(), c.n, i, out.data(), spoilt);
    for (; i < c.n; ++i) {
        const double a = x[i - 3];
        const double b = x[i - 2];
        const double d = x[i - 1];
        const double e = x[i];
        if (isNothing(a) || isNothing(b) || isNothing(d) || isNothing(e)) {
            out[i] = kNothing;
            continue;
        }
        out[i] = (a + 2 * b + 2 * d + e) / 6;
        spoilt |= spoils(out[i]);
    }
    return Value::col(std::move(out), !spoilt);
}

// The gain and the loss from bar a to bar b, both numbers.
void gainAndLoss(double a, double b, double& gain, double& loss) {
    const double change = b - a;
    // As `larger`, by masks: whether a bar gains or loses comes as it comes.
    const Lanes c = splat(change);
    const Lanes none = zeros();
    const Lanes nan = bitsAnd(unordered(c, c), splat(kNaN));
    const Lanes number = ordered(c, c);
    const Lanes up = larger(c, none);  // c when c > 0, else 0
    const Lanes down = larger(sub(none, c), none);
    gain = low(bitsOr(nan, bitsAnd(number, up)));
    loss = low(bitsOr(nan, bitsAnd(number, down)));
}

// The index from the two smoothings, both numbers.
double strength(double g, double l) {
    const double total = g + l;
    return total == 0 ? 50 : 100 * g / total;
}

Value opRsi(const OpCall& c) {
    const Column& x = c.x();
    // Gains and losses, their two Wilder smoothings and the index in one walk: the smoothings
    // wait on their previous values, and the rest fills that time.
    const auto p = static_cast<std::size_t>(std::max(c.per, 1));
    Smoother gains(p, true);
    Smoother losses(p, true);
    Column out = newColumnRaw(c.n);
    bool spoilt = false;
    for (std::size_t i = 0; i < c.n;) {
        // Bar by bar through warm-ups and gaps.
        for (; i < c.n; ++i) {
            double gain = kNothing;
            double loss = kNothing;
            if (i >= 1 && !isNothing(x[i]) && !isNothing(x[i - 1])) {
                gainAndLoss(x[i - 1], x[i], gain, loss);
            }
            const double g = gains.step(gain);
            const double l = losses.step(loss);
            if (isNothing(g) || isNothing(l)) {
                out[i] = kNothing;
                continue;
            }
            out[i] = strength(g, l);
            spoilt |= spoils(out[i]);
            ++i;
            break;
        }
        // Both smoothings have a previous value, and so a present bar before this one: up to the
        // next gap every bar takes the smoothing step alone. A bar that does not move shrinks
        // both smoothings alike and keeps the index as it was: computed again, it would move by
        // the rounding, which a stochastic of the index over a flat stretch blows up.
        const std::size_t end = nextNothing(x.data(), i, c.n);
        const double alpha = gains.alpha;
        double g = gains.prev;
        double l = losses.prev;
        for (; i < end; ++i) {
            double gain = 0;
            double loss = 0;
            gainAndLoss(x[i - 1], x[i], gain, loss);
            g = g + alpha * (gain - g);
            l = l + alpha * (loss - l);
            const double r = x[i] - x[i - 1] == 0 ? out[i - 1] : strength(g, l);
            spoilt |= spoils(r);
            out[i] = r;
        }
        gains.prev = g;
        losses.prev = l;
    }
    return Value::col(std::move(out), !spoilt);
}

Value opStreak(const OpCall& c) {
    const Column& x = c.x();
    Column out = newColumnRaw(c.n);
    // A count of bars, whole: kept as an integer, its next value waits on integer steps only.
    std::int64_t s = 0;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (i == 0 || isNothing(x[i]) || isNothing(x[i - 1])) {
            s = 0;
            out[i] = isNothing(x[i]) ? kNothing : 0.0;
            continue;
        }
        // Equal, up, or else down (a NaN too), by masks: the bars go up and down as they go.
        const std::int64_t rise = (s & ~(s >> 63)) + 1;  // (s > 0 ? s : 0) + 1
        const std::int64_t fall = (s & (s >> 63)) - 1;   // (s < 0 ? s : 0) - 1
        const std::int64_t up = 0 - static_cast<std::int64_t>(x[i] > x[i - 1]);
        const std::int64_t flat = 0 - static_cast<std::int64_t>(x[i] == x[i - 1]);
        s = ~flat & ((up & rise) | (~up & fall));
        out[i] = static_cast<double>(s);
    }
    return Value::col(std::move(out), true);  // counts of bars
}

Value opAlma(const OpCall& c) {
    const Column& x = c.x();
    const auto p = static_cast<std::size_t>(c.per);
    if (p > c.n) return Value::col(newColumn(c.n, kNothing));
    Column out = newColumnRaw(c.n);
    const double m = c.num(2) * (static_cast<double>(p) - 1);
    const double s = static_cast<double>(p) / c.num(3);
    Scratch weights(p);
    double* w = weights.data();
    double total = 0;
    for (std::size_t j = 0; j < p; ++j) {
        const double d = static_cast<double>(j) - m;
        w[j] = std::exp(-(d * d) / (2 * s * s));
        total += w[j];
    }
    std::size_t present = 0;
    bool spoilt = false;
    for (std::size_t i = 0; i < c.n; ++i) {
        present = isNothing(x[i]) ? 0 : present + 1;
        out[i] = kNothing;
        if (present < p) continue;
        const double* win = x.data() + (i + 1 - p);
        // Four sums side by side (two to a register where there are registers of two).
        double a0 = 0;
        double a1 = 0;
        double a2 = 0;
        double a3 = 0;
        std::size_t j = 0;
        Lanes a01 = zeros();
        Lanes a23 = zeros();
        for (; j + 4 <= p; j += 4) {
            a01 = add(a01, mul(load(w + j), load(win + j)));
            a23 = add(a23, mul(load(w + j + 2), load(win + j + 2)));
        }
        spill(a01, a23, a0, a1, a2, a3);
        for (; j + 4 <= p; j += 4) {
            a0 += w[j] * win[j];
            a1 += w[j + 1] * win[j + 1];
            a2 += w[j + 2] * win[j + 2];
            a3 += w[j + 3] * win[j + 3];
        }
        for (; j < p; ++j) a0 += w[j] * win[j];
        out[i] = ((a0 + a1) + (a2 + a3)) / total;
        spoilt |= spoils(out[i]);
    }
    return Value::col(std::move(out), !spoilt);
}

// a·b as hi + lo exactly: by a fused multiply-add where `Fused`, else by Dekker's product (no
// fused multiply-add assumed). Both give the one exact lo when nothing overflows or underflows.
template <bool Fused>
void exactProduct(double a, double b, double& hi, double& lo) {
    hi = a * b;
    if constexpr (Fused) {
        lo = std::fma(a, b, -hi);
    } else {
        constexpr double kSplit = 134217729.0;  // 2^27 + 1
        const double ca = kSplit * a;
        const double cb = kSplit * b;
        const double ah = ca - (ca - a);
        const double al = a - ah;
        const double bh = cb - (cb - b);
        const double bl = b - bh;
        lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
    }
}

// x⁴ to within rounding, as pow gives it, without pow's cost; outside the range where the
// products and their errors stay finite and normal it is pow's.
template <bool Fused>
double fourthPower(double x) {
    const double ax = std::fabs(x);
    if (!(ax > 1e-60 && ax < 1e60)) return std::pow(x, 4);
    double a = 0;
    double e = 0;
    exactProduct<Fused>(x, x, a, e);
    double b = 0;
    double f = 0;
    exactProduct<Fused>(a, a, b, f);
    double twice = 2 * a * e;
    // Rounded before the sum, as without a fused multiply-add: the compiler would fuse the two.
    keepRounded(twice);
    return b + (f + twice);
}

// McGinley's line over x, seeded with the window means: each bar waits on the one before, through
// a division, x⁴ and another division.
template <bool Fused>
bool mcginleyOver(const Column& x, const Column& mean, std::size_t n, double per, double* out) {
    double prev = kNothing;
    bool spoilt = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        double r;
        if (isNothing(v)) {
            r = kNothing;
        } else if (isNothing(prev)) {
            r = mean[i];
        } else if (prev == 0) {
            r = v;
        } else {
            const double d = fourthPower<Fused>(v / prev);
            r = per * d > 0 ? prev + (v - prev) / (per * d) : prev;
        }
        prev = r;
        spoilt |= spoils(r);
        out[i] = r;
    }
    return spoilt;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same where the processor has a fused multiply-add: x⁴ then waits on half as many steps.
__attribute__((target("fma"))) bool mcginleyFused(const Column& x, const Column& mean,
                                                  std::size_t n, double per, double* out) {
    return mcginleyOver<true>(x, mean, n, per, out);
}

bool haveFused() {
    static const bool have = __builtin_cpu_supports("fma");
    return have;
}
#endif

Value opMcginley(const OpCall& c) {
    const Column& x = c.x();
    const Column mean = rolling(x, c.n, c.per, Stat::Sma);
    Column out = newColumnRaw(c.n);  // every bar written below
    const double per = c.per;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    const bool spoilt = haveFused() ? mcginleyFused(x, mean, c.n, per, out.data())
                                    : mcginleyOver<false>(x, mean, c.n, per, out.data());
#else
    const bool spoilt = mcginleyOver<false>(x, mean, c.n, per, out.data());
#endif
    return Value::col(std::move(out), !spoilt);
}

Value opFisher(const OpCall& c) {
    const Column& x = c.x();
    const Column hi = rolling(x, c.n, c.per, Stat::High);
    const Column lo = rolling(x, c.n, c.per, Stat::Low);
    Column out = newColumnRaw(c.n);
    double v = 0;
    double f = 0;
    bool spoilt = false;
    for (std::size_t i = 0; i < c.n; ++i) {
        out[i] = kNothing;
        if (isNothing(x[i]) || isNothing(hi[i]) || isNothing(lo[i])) continue;
        const double b = hi[i] == lo[i] ? 0 : (x[i] - lo[i]) / (hi[i] - lo[i]) - 0.5;
        v = 0.66 * b + 0.67 * v;
        if (v > 0.999) v = 0.999;
        if (v < -0.999) v = -0.999;
        f = 0.5 * std::log((1 + v) / (1 - v)) + 0.5 * f;
        spoilt |= spoils(f);
        out[i] = f;
    }
    return Value::col(std::move(out), !spoilt);
}

}  // namespace

const std::vector<OpEntry>& columnOps() {
    static const std::vector<OpEntry> ops = [] {
        std::vector<OpEntry> out = pointOps();
        const std::vector<OpEntry>& ranks = rankOps();
        out.insert(out.end(), ranks.begin(), ranks.end());
        const OpEntry others[] = {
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
            {"alma", opAlma},
            {"mcginley", opMcginley},
            {"fisher", opFisher},
        };
        out.insert(out.end(), std::begin(others), std::end(others));
        return out;
    }();
    return ops;
}

bool isExtreme(OpFn fn, bool& highest) {
    highest = fn == window<Stat::High>;
    return highest || fn == window<Stat::Low>;
}

void extremesTogether(const OpCall& high, const OpCall& low, Value& highest, Value& lowest) {
    const bool cleanHigh = cleanArgument(high);
    const bool cleanLow = cleanArgument(low);
    Column h;
    Column l;
    if (high.per != low.per ||
        !rollingExtremes(high.x(), low.x(), high.n, high.per, cleanHigh, cleanLow, h, l)) {
        highest = window<Stat::High>(high);
        lowest = window<Stat::Low>(low);
        return;
    }
    // As `window` marks them: the extremes of finite numbers are finite numbers.
    highest = Value::col(std::move(h), cleanHigh);
    lowest = Value::col(std::move(l), cleanLow);
}

bool isLag(OpFn fn) {
    return fn == opLag;
}

bool isRunningTotal(OpFn fn) {
    return fn == opCum;
}

double runningTotal(const double* x, std::size_t len, double total, double* out) {
    for (std::size_t i = 0; i < len; ++i) {
        if (isNothing(x[i])) {
            out[i] = kNothing;
            continue;
        }
        total += x[i];
        out[i] = total;
    }
    return total;
}

bool lagShift(double by, std::ptrdiff_t& shift) {
    // Shifts far beyond any bar count behave alike; the bound keeps the conversion defined.
    constexpr double kMaxShift = 1'000'000;
    if (!std::isfinite(by)) return false;
    shift = static_cast<std::ptrdiff_t>(std::clamp(std::trunc(by), -kMaxShift, kMaxShift));
    return true;
}

const double* lagged(const double* x, std::size_t n, std::ptrdiff_t shift, std::size_t from,
                     std::size_t len, double* block) {
    // Bar i reads x[i - shift] where that is one of x's.
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(from) - shift;
    const auto size = static_cast<std::ptrdiff_t>(n);
    const auto count = static_cast<std::ptrdiff_t>(len);
    if (first >= 0 && first + count <= size) return x + first;
    for (std::ptrdiff_t u = 0; u < count; ++u) {
        const std::ptrdiff_t at = first + u;
        block[u] = at >= 0 && at < size ? x[at] : kNothing;
    }
    return block;
}

bool isSmoothing(OpFn fn, bool& wilder) {
    wilder = fn == opSmooth<true>;
    return wilder || fn == opSmooth<false>;
}

}  // namespace ov::engine
