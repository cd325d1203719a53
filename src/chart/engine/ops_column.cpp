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

// ---- point operations -------------------------------------------------------------------------

// A point operation f: `apply` gives f of finite arguments (kNothing for "no value"), and every
// result passes through `clean`. An operation whose `apply` gives a non-finite number whenever an
// argument is not finite (a NaN or an infinity spreads through a sum, a product, a logarithm)
// needs no test of its arguments: the cleaning of its result is that test.
//
// Every argument must be a finite number at the bar, also one that f ignores.

// Element i of each argument; returns false when one is missing or not finite.
struct Sources {
    struct Source {
        const double* data = nullptr;
        std::size_t size = 0;
        double scalar = kNothing;
    };
    std::vector<Source> list;

    explicit Sources(const std::vector<Value>& args) : list(args.size()) {
        for (std::size_t j = 0; j < args.size(); ++j) {
            if (args[j].isColumn()) {
                list[j].data = args[j].column->data();
                list[j].size = args[j].column->size();
            } else if (args[j].isNumber()) {
                list[j].scalar = args[j].number;
            }
        }
    }
    double at(std::size_t j, std::size_t i) const {
        const Source& s = list[j];
        return s.data ? (i < s.size ? s.data[i] : kNothing) : s.scalar;
    }
};

// K (1 to 3) arguments that are columns or numbers: argument j at bar i is data[j][i & mask[j]],
// a number standing at index 0 with a mask of 0. `Test`: every argument is tested for a finite
// number; otherwise the cleaning of the result is the test.
template <class Op, std::size_t K, bool Test>
void gatherLoop(const double* const* args, const std::size_t* masks, std::size_t lim, double* out) {
    static const double zero = 0;
    const double* data[3] = {&zero, &zero, &zero};
    std::size_t mask[3] = {0, 0, 0};
    for (std::size_t j = 0; j < K; ++j) {
        data[j] = args[j];
        mask[j] = masks[j];
    }
    for (std::size_t i = 0; i < lim; ++i) {
        const double a = data[0][i & mask[0]];
        const double b = data[1][i & mask[1]];
        const double c = data[2][i & mask[2]];
        bool ok = true;
        if constexpr (Test) {
            ok = std::isfinite(a);
            if constexpr (K >= 2) ok = ok && std::isfinite(b);
            if constexpr (K >= 3) ok = ok && std::isfinite(c);
        }
        if constexpr (Op::kFinite) {
            out[i] = ok ? Op::template at<K>(a, b, c) : kNothing;
        } else {
            out[i] = ok ? clean(Op::template at<K>(a, b, c)) : kNothing;
        }
    }
}

// r in the lanes of keep, else `otherwise`: otherwise ^ ((r ^ otherwise) & keep), one step fewer
// than putting the two together.
inline Lanes keepLanes(Lanes keep, Lanes r, Lanes otherwise) {
    return bitsXor(otherwise, bitsAnd(bitsXor(r, otherwise), keep));
}

// The lane form of the operation keeps every lane (`Op::kKeepsAll`): only the finiteness of
// its results decides.
template <class Op>
constexpr bool keepsAll() {
    return requires {
        requires Op::kKeepsAll;
    };
}

// One to three arguments, two bars at a time, for the operations that have a lane form
// (`Op::lanes`): the lanes that are not a finite number, or that the operation rejects, become
// nothing. `Numbers` has bit j set when argument j is a number (`fixed[j]`) rather than a column
// (`data[j]`), so that the loop holds no test of its own. Returns how many bars were done (an odd
// last one is left).
template <class Op, std::size_t K, unsigned Numbers>
std::size_t lanesOver(const double* const* data, const Lanes* fixed, std::size_t lim, double* out) {
    const Lanes nothing = splat(kNothing);
    const Lanes zero = zeros();
    // The columns in locals: read through `data`, they would be read again after every store.
    const double* const columns[3] = {data[0], K < 2 ? data[0] : data[1],
                                      K < 3 ? data[0] : data[2]};
    const auto argument = [&](std::size_t j, std::size_t i) {
        return (Numbers >> j) & 1u ? fixed[j] : load(columns[j] + i);
    };
    const auto pair = [&](std::size_t i) {
        const Lanes a = argument(0, i);
        const Lanes b = K < 2 ? zero : argument(1, i);
        const Lanes c = K < 3 ? zero : argument(2, i);
        Lanes keep;
        const Lanes r = Op::template lanes<K == 3>(a, b, c, keep);
        const Lanes finite = equal(sub(r, r), zero);  // r - r is 0 when finite
        keep = keepsAll<Op>() ? finite : bitsAnd(keep, finite);
        store(out + i, keepLanes(keep, r, nothing));
    };
    std::size_t i = 0;
    for (; i + 4 <= lim; i += 4) {
        pair(i);
        pair(i + 2);
    }
    for (; i + 2 <= lim; i += 2) pair(i);
    return i;
}

// `lanesOver` for the arguments' pattern of numbers and columns.
template <class Op, std::size_t K, unsigned Numbers = 0>
std::size_t lanesFor(unsigned numbers, const double* const* data, const Lanes* fixed,
                     std::size_t lim, double* out) {
    if constexpr (Numbers + 1 < (1u << K)) {
        if (numbers != Numbers) return lanesFor<Op, K, Numbers + 1>(numbers, data, fixed, lim, out);
    }
    return lanesOver<Op, K, Numbers>(data, fixed, lim, out);
}

template <class Op, std::size_t K>
std::size_t lanesLoop(const double* const* data, const std::size_t* mask, std::size_t lim,
                      double* out) {
    Lanes fixed[3] = {zeros(), zeros(), zeros()};
    unsigned numbers = 0;
    for (std::size_t j = 0; j < K; ++j) {
        if (mask[j] == 0) {
            numbers |= 1u << j;
            fixed[j] = splat(data[j][0]);
        }
    }
    return lanesFor<Op, K>(numbers, data, fixed, lim, out);
}

// Lanes that hold a finite number.
inline Lanes finiteLanes(Lanes v) {
    return equal(sub(v, v), zeros());
}
inline Lanes allLanes() {
    return splatBits(~std::uint64_t(0));
}

struct Add;

// K (4 to 8) arguments that are numbers or whole columns: argument j at bar i is
// data[j][i & mask[j]], as in `gatherLoop`, every one tested.
template <class Op, std::size_t K>
void manyLoop(const double* const* data, const std::size_t* mask, std::size_t n, double* out) {
    std::size_t i = 0;
    if constexpr (std::is_same_v<Op, Add>) {
        // Sums two bars at a time, added up in the same order.
        const Lanes nothing = splat(kNothing);
        for (; i + 2 <= n; i += 2) {
            Lanes s = zeros();
            Lanes ok = allLanes();
#pragma GCC unroll 8
            for (std::size_t j = 0; j < K; ++j) {
                const Lanes v = mask[j] ? load(data[j] + i) : splat(data[j][0]);
                ok = bitsAnd(ok, finiteLanes(v));
                s = add(s, v);
            }
            ok = bitsAnd(ok, finiteLanes(s));
            store(out + i, bitsOr(bitsAnd(ok, s), bitsAndNot(ok, nothing)));
        }
    }
    for (; i < n; ++i) {
        double vals[K];
        bool ok = true;
        // Unrolled, so that the values stay in registers instead of going through memory.
#pragma GCC unroll 8
        for (std::size_t j = 0; j < K; ++j) {
            vals[j] = data[j][i & mask[j]];
            ok = ok & std::isfinite(vals[j]);
        }
        out[i] = ok ? clean(Op::apply(vals, K)) : kNothing;
    }
}

template <class Op, std::size_t K = 4>
void manyFor(std::size_t k, const double* const* data, const std::size_t* mask, std::size_t n,
             double* out) {
    if constexpr (K < 8) {
        if (k != K) return manyFor<Op, K + 1>(k, data, mask, n, out);
    }
    manyLoop<Op, K>(data, mask, n, out);
}

// Four or more arguments.
template <class Op>
void gatherMany(const std::vector<Value>& args, std::size_t n, double* out) {
    const std::size_t k = args.size();
    constexpr std::size_t kFew = 8;
    const bool direct =
        k >= 4 && k <= kFew && std::all_of(args.begin(), args.end(), [n](const Value& v) {
            return v.isNumber() || (v.isColumn() && v.column->size() >= n);
        });
    if (direct) {
        const double* data[kFew] = {};
        std::size_t mask[kFew] = {};
        for (std::size_t j = 0; j < k; ++j) {
            const bool number = args[j].isNumber();
            data[j] = number ? &args[j].number : args[j].column->data();
            mask[j] = number ? 0 : ~std::size_t(0);
        }
        manyFor<Op>(k, data, mask, n, out);
        return;
    }
    const Sources sources(args);
    std::vector<double> vals(k);
    for (std::size_t i = 0; i < n; ++i) {
        bool ok = true;
        for (std::size_t j = 0; j < k; ++j) {
            vals[j] = sources.at(j, i);
            ok = ok && std::isfinite(vals[j]);
        }
        out[i] = ok ? clean(Op::apply(vals.data(), k)) : kNothing;
    }
}

// The operation has a lane form for one argument.
template <class Op>
constexpr bool lanesOfOne() {
    return requires {
        requires Op::kLanesOfOne;
    };
}

// Op over bars 0 .. lim - 1 of 1 to 8 arguments that are numbers or columns of at least lim
// entries: argument j at bar i is data[j][i & mask[j]]. Each bar's result depends on that bar's
// arguments alone, so any run of bars may be computed apart from the others, a block at a time.
template <class Op>
void pointRange(std::size_t k, const double* const* data, const std::size_t* mask, std::size_t lim,
                double* out) {
    if (k >= 4) return manyFor<Op>(k, data, mask, lim, out);
    constexpr bool test = Op::kTestArguments;
    const bool spreads = k <= Op::kSpreading;  // every argument it has spreads a NaN
    if constexpr (Op::kLanes) {
        if (k == 2 || k == 3) {
            const std::size_t done = k == 2 ? lanesLoop<Op, 2>(data, mask, lim, out)
                                            : lanesLoop<Op, 3>(data, mask, lim, out);
            // The odd last bar on its own.
            for (std::size_t i = done; i < lim; ++i) {
                const double x = data[0][i & mask[0]];
                const double y = data[1][i & mask[1]];
                const double z = k == 3 ? data[2][i & mask[2]] : 0;
                const bool ok = !Op::kTestArguments ||
                                (std::isfinite(x) && std::isfinite(y) && std::isfinite(z));
                out[i] = !ok      ? kNothing
                         : k == 2 ? clean(Op::template at<2>(x, y, z))
                                  : clean(Op::template at<3>(x, y, z));
            }
            return;
        }
    }
    if constexpr (lanesOfOne<Op>()) {
        if (k == 1) {
            const std::size_t done = lanesLoop<Op, 1>(data, mask, lim, out);
            for (std::size_t i = done; i < lim; ++i) {
                out[i] = clean(Op::template at<1>(data[0][i & mask[0]], 0, 0));
            }
            return;
        }
    }
    if (k == 1) {
        test || !spreads ? gatherLoop<Op, 1, true>(data, mask, lim, out)
                         : gatherLoop<Op, 1, false>(data, mask, lim, out);
    } else if (k == 2) {
        test || !spreads ? gatherLoop<Op, 2, true>(data, mask, lim, out)
                         : gatherLoop<Op, 2, false>(data, mask, lim, out);
    } else {
        test || !spreads ? gatherLoop<Op, 3, true>(data, mask, lim, out)
                         : gatherLoop<Op, 3, false>(data, mask, lim, out);
    }
}

template <class Op>
Value point(const OpCall& c) {
    const std::vector<Value>& args = c.args;
    const std::size_t k = args.size();
    const bool anyColumn =
        std::any_of(args.begin(), args.end(), [](const Value& v) { return v.isColumn(); });
    if (!anyColumn) {
        // Scalar arithmetic, for window lengths and factors: NaN when it cannot be computed.
        std::vector<double> vals(k);
        for (std::size_t j = 0; j < k; ++j) {
            if (!args[j].isNumber() || !std::isfinite(args[j].number)) return Value::num(kNaN);
            vals[j] = args[j].number;
        }
        const double r = clean(Op::apply(vals.data(), k));
        return Value::num(isNothing(r) ? kNaN : r);
    }
    Column out = newColumnRaw(c.n);
    const bool usable = std::all_of(args.begin(), args.end(),
                                    [](const Value& v) { return v.isColumn() || v.isNumber(); });
    if (usable && k <= 3) {
        // The common cases, in loops of their own: the end of the shortest column bounds them.
        std::size_t lim = c.n;
        const double* data[3] = {};
        std::size_t mask[3] = {};
        for (std::size_t j = 0; j < k; ++j) {
            const Value& v = args[j];
            if (v.isColumn()) lim = std::min(lim, v.column->size());
            data[j] = v.isNumber() ? &v.number : v.column->data();
            mask[j] = v.isNumber() ? 0 : ~std::size_t(0);
        }
        pointRange<Op>(k, data, mask, lim, out.data());
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(lim), out.end(), kNothing);
    } else {
        // Columns are read directly; numbers, texts and nothing stand for themselves at every bar.
        gatherMany<Op>(args, c.n, out.data());
    }
    return Value::col(std::move(out), true);
}

// The point operations. `apply` takes any number of arguments, `at` one to three (the unused
// ones ignored). kSpreading: up to this many arguments, a NaN or an infinity among them always
// gives a NaN or an infinity (or nothing), so the arguments need no test of their own.
constexpr std::size_t kAny = std::size_t(-1);

// `Lane`: the lane form of the function for one argument (negate, absolute, squareRoot), or None.
enum class UnaryLane { None, Negate, Absolute, Root };

template <double (*G)(double), bool Spreads, UnaryLane Lane = UnaryLane::None>
struct Unary {
    static constexpr bool kTestArguments = !Spreads;
    static constexpr bool kFinite = false;
    static constexpr bool kLanes = false;
    static constexpr bool kLanesOfOne = Lane != UnaryLane::None;
    static constexpr bool kKeepsAll = true;
    // The sign bit flipped or cleared, or the correctly rounded root (as std::sqrt gives it); a
    // NaN stays a NaN, which the loop makes nothing.
    template <bool K3>
    static Lanes lanes(Lanes a, Lanes, Lanes, Lanes& keep) {
        keep = allLanes();
        const Lanes sign = splat(-0.0);
        if constexpr (Lane == UnaryLane::Negate) return bitsXor(a, sign);
        if constexpr (Lane == UnaryLane::Absolute) return bitsAndNot(sign, a);
        return root(a);
    }
    static constexpr std::size_t kSpreading = 1;
    template <std::size_t K>
    static double at(double a, double, double) {
        return G(a);
    }
    static double apply(const double* v, std::size_t k) { return k < 1 ? kNothing : G(v[0]); }
};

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
    return pick(v > 0, 1.0, pick(v < 0, -1.0, v));  // zero keeps itself
}

struct Add {
    static constexpr bool kTestArguments = false;
    static constexpr bool kFinite = false;
    static constexpr bool kLanes = true;
    static constexpr bool kKeepsAll = true;
    template <bool K3>
    static Lanes lanes(Lanes a, Lanes b, Lanes c, Lanes& keep) {
        keep = allLanes();
        const Lanes s = add(add(zeros(), a), b);
        return K3 ? add(s, c) : s;
    }
    static constexpr std::size_t kSpreading = kAny;
    template <std::size_t K>
    static double at(double a, double b, double c) {
        double s = 0 + a;
        if constexpr (K >= 2) s += b;
        if constexpr (K >= 3) s += c;
        return s;
    }
    static double apply(const double* v, std::size_t k) {
        double s = 0;
        for (std::size_t j = 0; j < k; ++j) s += v[j];
        return s;
    }
};

struct Sub {
    static constexpr bool kTestArguments = false;
    static constexpr bool kFinite = false;
    static constexpr bool kLanes = true;
    static constexpr bool kKeepsAll = true;
    template <bool K3>
    static Lanes lanes(Lanes a, Lanes b, Lanes c, Lanes& keep) {
        keep = allLanes();
        const Lanes s = sub(a, b);
        return K3 ? sub(s, c) : s;
    }
    static constexpr std::size_t kSpreading = kAny;
    template <std::size_t K>
    static double at(double a, double b, double c) {
        double s = a;
        if constexpr (K >= 2) s -= b;
        if constexpr (K >= 3) s -= c;
        return s;
    }
    static double apply(const double* v, std::size_t k) {
        if (k == 0) return kNothing;
        double s = v[0];
        for (std::size_t j = 1; j < k; ++j) s -= v[j];
        return s;
    }
};

// A product with an infinity is an infinity or, with a zero, NaN.
struct Mul {
    static constexpr bool kTestArguments = false;
    static constexpr bool kFinite = false;
    static constexpr bool kLanes = true;
    static constexpr bool kKeepsAll = true;
    template <bool K3>
    static Lanes lanes(Lanes a, Lanes b, Lanes c, Lanes& keep) {
        keep = allLanes();
        const Lanes s = mul(mul(splat(1), a), b);
        return K3 ? mul(s, c) : s;
    }
    static constexpr std::size_t kSpreading = kAny;
    template <std::size_t K>
    static double at(double a, double b, double c) {
        double s = 1 * a;
        if constexpr (K >= 2) s *= b;
        if constexpr (K >= 3) s *= c;
        return s;
    }
    static double apply(const double* v, std::size_t k) {
        double s = 1;
        for (std::size_t j = 0; j < k; ++j) s *= v[j];
        return s;
    }
};

// A finite number over an infinity would be 0: the divisor is tested, and any further argument.
struct Div {
    static constexpr bool kTestArguments = false;
    static constexpr bool kFinite = false;
    static constexpr bool kLanes = true;
    // The divisor must be a finite number other than 0.
    template <bool K3>
    static Lanes lanes(Lanes a, Lanes b, Lanes c, Lanes& keep) {
        keep = bitsAnd(finiteLanes(b), unequal(b, zeros()));
        if (K3) keep = bitsAnd(keep, finiteLanes(c));
        return div(a, b);
    }
    static constexpr std::size_t kSpreading = kAny;
    template <std::size_t K>
    static double at(double a, double b, double c) {
        if constexpr (K < 2) {
            return kNothing;
        } else {
            if (b == 0 || !std::isfinite(b)) return kNothing;
            if constexpr (K >= 3) {
                if (!std::isfinite(c)) return kNothing;
            }
            return a / b;
        }
    }
    static double apply(const double* v, std::size_t k) {
        if (k < 2 || v[1] == 0 || !std::isfinite(v[1])) return kNothing;
        for (std::size_t j = 2; j < k; ++j) {
            if (!std::isfinite(v[j])) return kNothing;
        }
        return v[0] / v[1];
    }
};

struct DivideNeutral {
    static constexpr bool kTestArguments = true;
    static constexpr bool kFinite = false;
    static constexpr bool kLanes = true;
    // Every argument is tested; a divisor of 0 gives the neutral value, or nothing without one.
    template <bool K3>
    static Lanes lanes(Lanes a, Lanes b, Lanes c, Lanes& keep) {
        const Lanes isZero = equal(b, zeros());
        keep = bitsAnd(finiteLanes(a), finiteLanes(b));
        keep = bitsAnd(keep, K3 ? finiteLanes(c) : bitsXor(isZero, allLanes()));
        const Lanes q = div(a, b);
        return bitsOr(bitsAnd(isZero, c), bitsAndNot(isZero, q));
    }
    static constexpr std::size_t kSpreading = 0;
    template <std::size_t K>
    static double at(double a, double b, double c) {
        if constexpr (K < 2) {
            return kNothing;
        } else {
            if (b == 0) return K >= 3 ? c : kNothing;
            return a / b;
        }
    }
    static double apply(const double* v, std::size_t k) {
        if (k < 2) return kNothing;
        if (v[1] == 0) return k >= 3 ? v[2] : kNothing;
        return v[0] / v[1];
    }
};

template <bool Largest>
struct Extreme {
    static constexpr bool kTestArguments = true;
    static constexpr bool kFinite = true;  // of finite numbers
    static constexpr bool kLanes = true;
    // max(y, x) is y when y > x, else x: std::max(x, y) (and min alike), signed zeros included.
    template <bool K3>
    static Lanes lanes(Lanes a, Lanes b, Lanes c, Lanes& keep) {
        keep = bitsAnd(finiteLanes(a), finiteLanes(b));
        if (K3) keep = bitsAnd(keep, finiteLanes(c));
        const Lanes m = Largest ? larger(b, a) : smaller(b, a);
        return K3 ? (Largest ? larger(c, m) : smaller(c, m)) : m;
    }
    static constexpr std::size_t kSpreading = 0;
    static double pick(double a, double b) { return Largest ? std::max(a, b) : std::min(a, b); }
    template <std::size_t K>
    static double at(double a, double b, double c) {
        double m = a;
        if constexpr (K >= 2) m = pick(m, b);
        if constexpr (K >= 3) m = pick(m, c);
        return m;
    }
    static double apply(const double* v, std::size_t k) {
        if (k == 0) return kNothing;
        double m = v[0];
        for (std::size_t j = 1; j < k; ++j) m = pick(m, v[j]);
        return m;
    }
};

// Binary operations that ignore any further argument (it is still tested). `Compare`: the
// operation is a > b (1) or a < b (-1), 1 or 0, which has a lane form; 0 for others.
template <double (*F)(double, double), bool Finite, int Compare = 0>
struct Binary {
    static constexpr bool kTestArguments = true;
    static constexpr bool kFinite = Finite;
    static constexpr bool kLanes = Compare != 0;
    template <bool K3>
    static Lanes lanes(Lanes a, Lanes b, Lanes c, Lanes& keep) {
        keep = bitsAnd(finiteLanes(a), finiteLanes(b));
        if (K3) keep = bitsAnd(keep, finiteLanes(c));
        const Lanes yes = Compare > 0 ? greater(a, b) : less(a, b);
        return bitsAnd(yes, splat(1.0));
    }
    static constexpr std::size_t kSpreading = 0;
    template <std::size_t K>
    static double at(double a, double b, double) {
        if constexpr (K < 2) {
            return kNothing;
        } else {
            return F(a, b);
        }
    }
    static double apply(const double* v, std::size_t k) { return k < 2 ? kNothing : F(v[0], v[1]); }
};

// The square directly: one correctly rounded product, as pow gives it, at a fraction of the cost.
double power(double a, double b) {
    return b == 2 ? a * a : std::pow(a, b);
}
double isGreater(double a, double b) {
    return a > b ? 1.0 : 0.0;
}
double isLess(double a, double b) {
    return a < b ? 1.0 : 0.0;
}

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
        const Lanes pick = keepLanes(zero, o, y);
        store(out + i, keepLanes(gapLanes(k), nothing, pick));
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
        store(to, keepLanes(skip, m_nothing, r));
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
    double total = 0;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (isNothing(x[i])) {
            out[i] = kNothing;
            continue;
        }
        total += x[i];
        out[i] = total;
    }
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
    for (std::size_t s = 0; s < n; s += q) {
        const std::size_t e = std::min(n, s + q);
        if (e - s == q) {
            // The extremes of this block's tails, for the windows of the next block: going
            // backwards an equal value does not take over.
            double bv = neutral;
            std::size_t bi = e - 1;
            for (std::size_t r = e - 1; r > s; --r) {
                const double w = x[r];
                const bool back = beyond(w, bv);
                bv = back ? w : bv;
                bi = back ? r : bi;
                nextV[r - s] = bv;
                nextI[r - s] = bi;
            }
        }
        double hv = neutral;
        std::size_t hi = s;
        for (std::size_t i = s; i < e; ++i) {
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
        }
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
        alignas(16) double lanes[4];
        store(lanes, a01);
        store(lanes + 2, a23);
        a0 = lanes[0];
        a1 = lanes[1];
        a2 = lanes[2];
        a3 = lanes[3];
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

// A point operation by name, in both its forms.
struct PointOp {
    std::string_view name;
    OpFn fn;
    PointFn range;
};

template <class Op>
PointOp pointOp(std::string_view name) {
    return {name, point<Op>, pointRange<Op>};
}

const std::vector<PointOp>& pointOps() {
    static const std::vector<PointOp> ops = {
        pointOp<Unary<negate, true, UnaryLane::Negate>>("neg"),
        pointOp<Unary<absolute, true, UnaryLane::Absolute>>("abs"),
        pointOp<Unary<squareRoot, true, UnaryLane::Root>>("sqrt"),
        pointOp<Unary<logarithm, true>>("log"),
        pointOp<Unary<roundDown, true>>("floor"),
        pointOp<Unary<roundUp, true>>("ceil"),
        pointOp<Unary<signOf, false>>("sign"),  // the sign of an infinity would be 1
        pointOp<Add>("add"),
        pointOp<Sub>("sub"),
        pointOp<Mul>("mul"),
        pointOp<Div>("div"),
        pointOp<DivideNeutral>("divideNeutral"),
        pointOp<Extreme<false>>("min"),
        pointOp<Extreme<true>>("max"),
        pointOp<Binary<power, false>>("pow"),
        pointOp<Binary<isGreater, true, 1>>("gt"),
        pointOp<Binary<isLess, true, -1>>("lt"),
    };
    return ops;
}

}  // namespace

PointFn pointForm(OpFn fn) {
    for (const PointOp& p : pointOps()) {
        if (p.fn == fn) return p.range;
    }
    return nullptr;
}

const std::vector<OpEntry>& columnOps() {
    static const std::vector<OpEntry> ops = [] {
        std::vector<OpEntry> out;
        for (const PointOp& p : pointOps()) out.push_back({p.name, p.fn});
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
            {"rank", opRank},
            {"aroon", opAroon},
            {"alma", opAlma},
            {"mcginley", opMcginley},
            {"fisher", opFisher},
        };
        out.insert(out.end(), std::begin(others), std::end(others));
        return out;
    }();
    return ops;
}

bool isLag(OpFn fn) {
    return fn == opLag;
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
