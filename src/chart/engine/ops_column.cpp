// The operations that compute from their argument values alone.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "chart/engine/ops.h"

namespace ov::engine {

namespace {

// ---- point operations -------------------------------------------------------------------------

// Applies f bar by bar when any argument is a column, else once to the numbers. Every argument
// must be a finite number at the bar, also one that f ignores; f returns kNothing for "no value".
template <class F>
Value point(const OpCall& c, F f) {
    const std::vector<Value>& args = c.args;
    const std::size_t k = args.size();
    constexpr std::size_t kInline = 8;
    std::vector<double> heap;
    std::array<double, kInline> small{};
    double* vals = small.data();
    if (k > kInline) {
        heap.resize(k);
        vals = heap.data();
    }
    const bool anyColumn =
        std::any_of(args.begin(), args.end(), [](const Value& v) { return v.isColumn(); });
    if (!anyColumn) {
        for (std::size_t j = 0; j < k; ++j) {
            if (!args[j].isNumber() || !std::isfinite(args[j].number)) return Value::num(kNaN);
            vals[j] = args[j].number;
        }
        const double r = f(vals, k);
        return Value::num(isNothing(r) ? kNaN : r);
    }
    if (k == 2) {
        // The common case, column with column or with a number, without the general bookkeeping.
        const Value& a = args[0];
        const Value& b = args[1];
        const bool numA = a.isNumber();
        const bool numB = b.isNumber();
        if ((a.isColumn() || numA) && (b.isColumn() || numB)) {
            const double* pa = numA ? &a.number : a.column->data();
            const double* pb = numB ? &b.number : b.column->data();
            const std::size_t lim =
                std::min({c.n, numA ? c.n : a.column->size(), numB ? c.n : b.column->size()});
            Column out(c.n, kNothing);
            for (std::size_t i = 0; i < lim; ++i) {
                const double v[2] = {pa[numA ? 0 : i], pb[numB ? 0 : i]};
                if (std::isfinite(v[0]) && std::isfinite(v[1])) out[i] = f(v, 2);
            }
            return Value::col(std::move(out));
        }
    }
    // Columns are read directly; numbers, texts and nothing stand for themselves at every bar.
    struct Source {
        const double* data = nullptr;
        std::size_t size = 0;
        double scalar = kNothing;
    };
    std::vector<Source> sources(k);
    for (std::size_t j = 0; j < k; ++j) {
        if (args[j].isColumn()) {
            sources[j].data = args[j].column->data();
            sources[j].size = args[j].column->size();
        } else if (args[j].isNumber()) {
            sources[j].scalar = args[j].number;
        }
    }
    Column out(c.n, kNothing);
    for (std::size_t i = 0; i < c.n; ++i) {
        bool ok = true;
        for (std::size_t j = 0; j < k; ++j) {
            const Source& s = sources[j];
            const double v = s.data ? (i < s.size ? s.data[i] : kNothing) : s.scalar;
            if (!std::isfinite(v)) {
                ok = false;
                break;
            }
            vals[j] = v;
        }
        if (ok) out[i] = f(vals, k);
    }
    return Value::col(std::move(out));
}

template <double (*G)(double)>
Value unary(const OpCall& c) {
    return point(c,
                 [](const double* v, std::size_t k) { return k < 1 ? kNothing : clean(G(v[0])); });
}

double negate(double v) {
    return -v;
}
double absolute(double v) {
    return std::fabs(v);
}
double squareRoot(double v) {
    return std::sqrt(v);
}
double logarithm(double v) {
    return std::log(v);
}
double roundDown(double v) {
    return std::floor(v);
}
double roundUp(double v) {
    return std::ceil(v);
}
double signOf(double v) {
    return v > 0 ? 1.0 : v < 0 ? -1.0 : v;  // zero keeps itself
}

Value opAdd(const OpCall& c) {
    return point(c, [](const double* v, std::size_t k) {
        double s = 0;
        for (std::size_t j = 0; j < k; ++j) s += v[j];
        return clean(s);
    });
}

Value opSub(const OpCall& c) {
    return point(c, [](const double* v, std::size_t k) {
        if (k == 0) return kNothing;
        double s = v[0];
        for (std::size_t j = 1; j < k; ++j) s -= v[j];
        return clean(s);
    });
}

Value opMul(const OpCall& c) {
    return point(c, [](const double* v, std::size_t k) {
        double s = 1;
        for (std::size_t j = 0; j < k; ++j) s *= v[j];
        return clean(s);
    });
}

Value opDiv(const OpCall& c) {
    return point(c, [](const double* v, std::size_t k) {
        if (k < 2 || v[1] == 0) return kNothing;
        return clean(v[0] / v[1]);
    });
}

Value opDivideNeutral(const OpCall& c) {
    return point(c, [](const double* v, std::size_t k) {
        if (k < 2) return kNothing;
        if (v[1] == 0) return k >= 3 ? v[2] : kNothing;
        return clean(v[0] / v[1]);
    });
}

Value opMin(const OpCall& c) {
    return point(c, [](const double* v, std::size_t k) {
        if (k == 0) return kNothing;
        double m = v[0];
        for (std::size_t j = 1; j < k; ++j) m = std::min(m, v[j]);
        return m;
    });
}

Value opMax(const OpCall& c) {
    return point(c, [](const double* v, std::size_t k) {
        if (k == 0) return kNothing;
        double m = v[0];
        for (std::size_t j = 1; j < k; ++j) m = std::max(m, v[j]);
        return m;
    });
}

Value opPow(const OpCall& c) {
    return point(c, [](const double* v, std::size_t k) {
        return k < 2 ? kNothing : clean(std::pow(v[0], v[1]));
    });
}

Value opGt(const OpCall& c) {
    return point(c, [](const double* v, std::size_t k) {
        return k < 2 ? kNothing : (v[0] > v[1] ? 1.0 : 0.0);
    });
}

Value opLt(const OpCall& c) {
    return point(c, [](const double* v, std::size_t k) {
        return k < 2 ? kNothing : (v[0] < v[1] ? 1.0 : 0.0);
    });
}

// ---- selection and shifting ----------------------------------------------------------------

// Element i of a value taken as a column: nothing beyond a column's end.
double elementAt(const Value& v, std::size_t i) {
    if (v.isColumn()) return i < v.column->size() ? (*v.column)[i] : kNothing;
    if (v.isNumber()) return v.number;
    return kNothing;
}

Value opIf(const OpCall& c) {
    const Column& cond = c.x();
    static const Value absent;
    const Value& yes = c.args.size() > 1 ? c.args[1] : absent;
    const Value& no = c.args.size() > 2 ? c.args[2] : absent;
    Column out(c.n, kNothing);
    for (std::size_t i = 0; i < c.n; ++i) {
        const double k = cond[i];
        if (isNothing(k)) continue;
        out[i] = elementAt(k != 0 ? yes : no, i);  // a NaN condition is "not 0"
    }
    return Value::col(std::move(out));
}

Value opLag(const OpCall& c) {
    // Shifts far beyond any bar count behave alike; the bound keeps the conversion defined.
    constexpr double kMaxShift = 1'000'000;
    const double a = c.num(1);
    if (!std::isfinite(a)) return Value::col(Column(c.n, kNothing));
    const auto k = static_cast<std::ptrdiff_t>(std::clamp(std::trunc(a), -kMaxShift, kMaxShift));
    const auto n = static_cast<std::ptrdiff_t>(c.n);
    const std::ptrdiff_t size = c.ichimoku && k > 0 ? n + k : n;
    const Column& x = c.x();
    Column out(static_cast<std::size_t>(size), kNothing);
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, k); i < size && i - k < n; ++i) {
        out[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i - k)];
    }
    return Value::col(std::move(out));
}

// ---- windows and smoothing -------------------------------------------------------------------

template <Stat S>
Value window(const OpCall& c) {
    return Value::col(rolling(c.x(), c.n, c.per, S));
}

template <bool Wilder>
Value opSmooth(const OpCall& c) {
    return Value::col(smooth(c.x(), c.n, c.per, Wilder));
}

Value opRoc(const OpCall& c) {
    const Column& x = c.x();
    const auto p = static_cast<std::size_t>(c.per);
    Column out(c.n, kNothing);
    for (std::size_t i = p; i < c.n; ++i) {
        const double now = x[i];
        const double base = x[i - p];
        if (isNothing(now) || isNothing(base) || base == 0) continue;
        out[i] = 100 * (now / base - 1);
    }
    return Value::col(std::move(out));
}

Value opCum(const OpCall& c) {
    const Column& x = c.x();
    Column out(c.n, kNothing);
    double total = 0;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (isNothing(x[i])) continue;
        total += x[i];
        out[i] = total;
    }
    return Value::col(std::move(out));
}

Value opSwma(const OpCall& c) {
    const Column& x = c.x();
    Column out(c.n, kNothing);
    for (std::size_t i = 3; i < c.n; ++i) {
        const double a = x[i - 3];
        const double b = x[i - 2];
        const double d = x[i - 1];
        const double e = x[i];
        if (isNothing(a) || isNothing(b) || isNothing(d) || isNothing(e)) continue;
        out[i] = (a + 2 * b + 2 * d + e) / 6;
    }
    return Value::col(std::move(out));
}

// The larger of a and b; NaN when either is.
double larger(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    return a > b ? a : b;
}

Value opRsi(const OpCall& c) {
    const Column& x = c.x();
    Column gain(c.n, kNothing);
    Column loss(c.n, kNothing);
    for (std::size_t i = 1; i < c.n; ++i) {
        if (isNothing(x[i]) || isNothing(x[i - 1])) continue;
        const double change = x[i] - x[i - 1];
        gain[i] = larger(change, 0);
        loss[i] = larger(-change, 0);
    }
    const Column g = smooth(gain, c.n, c.per, true);
    const Column l = smooth(loss, c.n, c.per, true);
    Column out(c.n, kNothing);
    for (std::size_t i = 0; i < c.n; ++i) {
        if (isNothing(g[i]) || isNothing(l[i])) continue;
        const double total = g[i] + l[i];
        out[i] = total == 0 ? 50 : 100 * g[i] / total;
    }
    return Value::col(std::move(out));
}

Value opStreak(const OpCall& c) {
    const Column& x = c.x();
    Column out(c.n, kNothing);
    double s = 0;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (i == 0 || isNothing(x[i]) || isNothing(x[i - 1])) {
            s = 0;
            if (!isNothing(x[i])) out[i] = 0;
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

Value opRank(const OpCall& c) {
    const Column& x = c.x();
    const auto p = static_cast<std::size_t>(c.per);
    Column out(c.n, kNothing);
    std::size_t present = 0;  // run of present values ending at the previous bar
    for (std::size_t i = 0; i < c.n; ++i) {
        const bool here = !isNothing(x[i]);
        if (here && i >= p && present >= p) {
            std::size_t below = 0;
            for (std::size_t j = i - p; j < i; ++j) below += x[j] < x[i] ? 1 : 0;
            out[i] = 100 * static_cast<double>(below) / static_cast<double>(p);
        }
        present = here ? present + 1 : 0;
    }
    return Value::col(std::move(out));
}

Value opAroon(const OpCall& c) {
    const Column& x = c.x();
    const auto p = static_cast<std::size_t>(c.per);
    const bool highest = c.num(2) > 0;
    const std::size_t n = c.n;
    Column out(n, kNothing);
    // Monotone queue over the per + 1 values x[i - per .. i]; among equal extremes the latest
    // replaces the earlier one, so ties go to the most recent bar.
    std::vector<std::size_t> queue(n);
    std::size_t head = 0;
    std::size_t tail = 0;
    std::ptrdiff_t lastNaN = -1;
    std::size_t present = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (isNothing(v)) {
            present = 0;
            head = tail = 0;
            continue;
        }
        ++present;
        if (std::isnan(v)) {
            lastNaN = static_cast<std::ptrdiff_t>(i);
        } else {
            while (tail > head && (highest ? x[queue[tail - 1]] <= v : x[queue[tail - 1]] >= v)) {
                --tail;
            }
            queue[tail++] = i;
        }
        if (present < p + 1) continue;
        const std::size_t lo = i - p;
        while (head < tail && queue[head] < lo) ++head;
        if (lastNaN >= static_cast<std::ptrdiff_t>(lo)) {
            out[i] = kNaN;
        } else {
            out[i] = 100 * static_cast<double>(queue[head] - lo) / static_cast<double>(p);
        }
    }
    return Value::col(std::move(out));
}

Value opAlma(const OpCall& c) {
    const Column& x = c.x();
    const auto p = static_cast<std::size_t>(c.per);
    Column out(c.n, kNothing);
    if (p > c.n) return Value::col(std::move(out));
    const double m = c.num(2) * (static_cast<double>(p) - 1);
    const double s = static_cast<double>(p) / c.num(3);
    std::vector<double> w(p);
    double total = 0;
    for (std::size_t j = 0; j < p; ++j) {
        const double d = static_cast<double>(j) - m;
        w[j] = std::exp(-(d * d) / (2 * s * s));
        total += w[j];
    }
    std::size_t present = 0;
    for (std::size_t i = 0; i < c.n; ++i) {
        present = isNothing(x[i]) ? 0 : present + 1;
        if (present < p) continue;
        const double* win = x.data() + (i + 1 - p);
        double acc = 0;
        for (std::size_t j = 0; j < p; ++j) acc += w[j] * win[j];
        out[i] = acc / total;
    }
    return Value::col(std::move(out));
}

Value opMcginley(const OpCall& c) {
    const Column& x = c.x();
    const Column mean = rolling(x, c.n, c.per, Stat::Sma);
    const double per = c.per;
    Column out(c.n, kNothing);
    double prev = kNothing;
    for (std::size_t i = 0; i < c.n; ++i) {
        const double v = x[i];
        double r;
        if (isNothing(v)) {
            r = kNothing;
        } else if (isNothing(prev)) {
            r = mean[i];
        } else if (prev == 0) {
            r = v;
        } else {
            const double d = std::pow(v / prev, 4);
            r = per * d > 0 ? prev + (v - prev) / (per * d) : prev;
        }
        prev = r;
        out[i] = r;
    }
    return Value::col(std::move(out));
}

Value opFisher(const OpCall& c) {
    const Column& x = c.x();
    const Column hi = rolling(x, c.n, c.per, Stat::High);
    const Column lo = rolling(x, c.n, c.per, Stat::Low);
    Column out(c.n, kNothing);
    double v = 0;
    double f = 0;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (isNothing(x[i]) || isNothing(hi[i]) || isNothing(lo[i])) continue;
        const double b = hi[i] == lo[i] ? 0 : (x[i] - lo[i]) / (hi[i] - lo[i]) - 0.5;
        v = 0.66 * b + 0.67 * v;
        if (v > 0.999) v = 0.999;
        if (v < -0.999) v = -0.999;
        f = 0.5 * std::log((1 + v) / (1 - v)) + 0.5 * f;
        out[i] = f;
    }
    return Value::col(std::move(out));
}

}  // namespace

const std::vector<OpEntry>& columnOps() {
    static const std::vector<OpEntry> ops = {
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
        {"min", opMin},
        {"max", opMax},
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
    };
    return ops;
}

}  // namespace ov::engine
