// The point operations: every bar from that bar's arguments alone (arithmetic, comparisons, the
// functions of one value), over whole columns and a block of bars at a time.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "chart/engine/flows.h"
#include "chart/engine/lanes.h"
#include "chart/engine/ops.h"

namespace ov::engine {

using namespace lanes;

namespace {

// ---- point operations -------------------------------------------------------------------------

// A point operation is its scalar definition `at<K>(a, b, c)`: f of its first K (0 to 3)
// arguments, finite numbers, the unused ones ignored; kNothing for "no value". Every result passes
// through `clean`. kSpreading: up to this many arguments, a NaN or an infinity among them always
// gives a NaN or an infinity (or nothing), so the cleaning of the result is the test of the
// arguments; with more, every argument is tested. kChains: a further argument carries the
// operation on (a sum of more terms); otherwise it only needs to be a finite number.
//
// An operation may add a lane form, `lanes<K>`, two bars at a time, for the argument counts where
// it pays (the benchmark decides): it gives f of the lanes and, when it rejects lanes of its own,
// clears their bits in `keep`; the lanes whose result is not finite become nothing as well.

// f of k finite arguments, from the scalar definition.
template <class Op>
double applyAll(const double* v, std::size_t k) {
    switch (k) {
        case 0:
            return Op::template at<0>(0, 0, 0);
        case 1:
            return Op::template at<1>(v[0], 0, 0);
        case 2:
            return Op::template at<2>(v[0], v[1], 0);
        default:
            break;
    }
    double r = Op::template at<3>(v[0], v[1], v[2]);
    if constexpr (Op::kChains) {
        for (std::size_t j = 3; j < k; ++j) r = Op::template at<2>(r, v[j], 0);
    }
    return r;
}

// The lane form for K arguments, with `keep` when it rejects lanes of its own.
template <class Op, std::size_t K>
concept Rejects = requires(Lanes v, Lanes& keep) {
    Op::template lanes<K>(v, v, v, keep);
};
// The lane form's results in the lanes it keeps are finite numbers (a comparison's 1 or 0, the
// larger of finite numbers): they need no test of their own.
template <class Op>
concept KeepsFinite = requires {
    requires Op::kKeptFinite;
};
template <class Op, std::size_t K>
concept HasLanes = Rejects<Op, K> || requires(Lanes v) {
    Op::template lanes<K>(v, v, v);
};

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

// Bars from .. lim - 1 of K (1 to 3) arguments that are columns or numbers: argument j at bar i
// is data[j][i & mask[j]], a number standing at index 0 with a mask of 0. `Test`: every argument
// is tested for a finite number; otherwise the cleaning of the result is the test.
template <class Op, std::size_t K, bool Test, bool Clean>
void gatherLoop(const double* const* args, const std::size_t* masks, std::size_t from,
                std::size_t lim, double* out) {
    static const double zero = 0;
    const double* data[3] = {&zero, &zero, &zero};
    std::size_t mask[3] = {0, 0, 0};
    for (std::size_t j = 0; j < K; ++j) {
        data[j] = args[j];
        mask[j] = masks[j];
    }
    for (std::size_t i = from; i < lim; ++i) {
        const double a = data[0][i & mask[0]];
        const double b = data[1][i & mask[1]];
        const double c = data[2][i & mask[2]];
        bool ok = true;
        if constexpr (Test) {
            ok = std::isfinite(a);
            if constexpr (K >= 2) ok = ok && std::isfinite(b);
            if constexpr (K >= 3) ok = ok && std::isfinite(c);
        }
        const double r = Op::template at<K>(a, b, c);
        out[i] = ok ? (Clean ? clean(r) : r) : kNothing;
    }
}

template <class Op, std::size_t K, bool Clean>
void gatherFor(bool test, const double* const* data, const std::size_t* mask, std::size_t from,
               std::size_t lim, double* out) {
    test ? gatherLoop<Op, K, true, Clean>(data, mask, from, lim, out)
         : gatherLoop<Op, K, false, Clean>(data, mask, from, lim, out);
}

// Lanes that hold a finite number.
inline Lanes finiteLanes(Lanes v) {
    return equal(sub(v, v), zeros());  // v - v is 0 when finite
}
inline Lanes allLanes() {
    return splatBits(~std::uint64_t(0));
}

// One to three arguments, two bars at a time, through the lane form: the lanes that are not a
// finite number, or that the operation rejects, become nothing. `Numbers` has bit j set when
// argument j is a number (`fixed[j]`) rather than a column (`data[j]`), so that the loop holds no
// test of its own. Returns how many bars were done (an odd last one is left).
template <class Op, std::size_t K, bool Clean, unsigned Numbers>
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
        Lanes r;
        Lanes keep;
        if constexpr (Rejects<Op, K>) {
            r = Op::template lanes<K>(a, b, c, keep);
            if constexpr (Clean && !KeepsFinite<Op>) keep = bitsAnd(keep, finiteLanes(r));
        } else {
            r = Op::template lanes<K>(a, b, c);
            if constexpr (!Clean) {
                store(out + i, r);
                return;
            }
            keep = finiteLanes(r);
        }
        store(out + i, select(keep, r, nothing));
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
template <class Op, std::size_t K, bool Clean, unsigned Numbers = 0>
std::size_t lanesFor(unsigned numbers, const double* const* data, const Lanes* fixed,
                     std::size_t lim, double* out) {
    if constexpr (Numbers + 1 < (1u << K)) {
        if (numbers != Numbers) {
            return lanesFor<Op, K, Clean, Numbers + 1>(numbers, data, fixed, lim, out);
        }
    }
    return lanesOver<Op, K, Clean, Numbers>(data, fixed, lim, out);
}

template <class Op, std::size_t K, bool Clean>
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
    return lanesFor<Op, K, Clean>(numbers, data, fixed, lim, out);
}

struct Add;

// K (4 to 8) arguments that are numbers or whole columns: argument j at bar i is
// data[j][i & mask[j]], as in `gatherLoop`, every one tested.
template <class Op, std::size_t K, bool Clean = true>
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
            if constexpr (Clean) ok = bitsAnd(ok, finiteLanes(s));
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
        const double r = applyAll<Op>(vals, K);
        out[i] = ok ? (Clean ? clean(r) : r) : kNothing;
    }
}

// An operation that carries on over further arguments, through lanes, where a NaN or an infinity
// among its arguments always gives one: the result's test is the arguments' test.
template <class Op>
concept LanesChain =
    Op::kChains && Op::kSpreading == std::size_t(-1) && HasLanes<Op, 2>&& HasLanes<Op, 3> &&
    !Rejects<Op, 2> && !Rejects<Op, 3>;

// `manyLoop` two bars at a time for such an operation: the first three arguments, then each
// further one as the scalar form takes it. Returns how many bars were done (an odd last one is
// left).
template <class Op, std::size_t K, bool Clean>
std::size_t manyLanes(const double* const* data, const std::size_t* mask, std::size_t n,
                      double* out) {
    const Lanes nothing = splat(kNothing);
    const Lanes zero = zeros();
    Lanes fixed[K];
    bool number[K];
    for (std::size_t j = 0; j < K; ++j) {
        number[j] = mask[j] == 0;
        fixed[j] = number[j] ? splat(data[j][0]) : zero;  // a column may have no bars
    }
    const auto argument = [&](std::size_t j, std::size_t i) {
        return number[j] ? fixed[j] : load(data[j] + i);
    };
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        Lanes r = Op::template lanes<3>(argument(0, i), argument(1, i), argument(2, i));
#pragma GCC unroll 8
        for (std::size_t j = 3; j < K; ++j) r = Op::template lanes<2>(r, argument(j, i), zero);
        store(out + i, Clean ? select(finiteLanes(r), r, nothing) : r);
    }
    return i;
}

template <class Op, bool Clean = true, std::size_t K = 4>
void manyFor(std::size_t k, const double* const* data, const std::size_t* mask, std::size_t n,
             double* out) {
    if constexpr (K < 8) {
        if (k != K) return manyFor<Op, Clean, K + 1>(k, data, mask, n, out);
    }
    if constexpr (LanesChain<Op>) {
        const std::size_t done = manyLanes<Op, K, Clean>(data, mask, n, out);
        const double* rest[K];
        for (std::size_t j = 0; j < K; ++j) rest[j] = mask[j] == 0 ? data[j] : data[j] + done;
        manyLoop<Op, K, Clean>(rest, mask, n - done, out + done);
    } else {
        manyLoop<Op, K, Clean>(data, mask, n, out);
    }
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
        out[i] = ok ? clean(applyAll<Op>(vals.data(), k)) : kNothing;
    }
}

// Op over bars 0 .. lim - 1 of 1 to 8 arguments that are numbers or columns of at least lim
// entries: argument j at bar i is data[j][i & mask[j]]. Each bar's result depends on that bar's
// arguments alone, so any run of bars may be computed apart from the others, a block at a time.
// `Clean` false: a result that is no finite number is left as it came (a NaN or an infinity),
// for a value that only another point operation reads: that one takes it as it takes nothing.
struct Mul;
struct Div;

// The reciprocal of d where multiplying by it gives every quotient by d exactly: d a power of two
// (a normal number), whose reciprocal is one too. Both are the one rounding of the same number.
inline bool exactReciprocal(double d, double& r) {
    int e = 0;
    if (!std::isnormal(d) || std::abs(std::frexp(d, &e)) != 0.5) return false;
    r = 1 / d;
    return std::isnormal(r);
}

template <class Op, bool Clean = true>
void pointRange(std::size_t k, const double* const* data, const std::size_t* mask, std::size_t lim,
                double* out) {
    if constexpr (std::is_same_v<Op, Div>) {
        // Halving (a midpoint) and the like: a multiplication costs a fraction of a division.
        double r = 0;
        if (k == 2 && mask[1] == 0 && exactReciprocal(*data[1], r)) {
            const double* const by[2] = {data[0], &r};
            return pointRange<Mul, Clean>(2, by, mask, lim, out);
        }
    }
    if (k >= 4) return manyFor<Op, Clean>(k, data, mask, lim, out);
    std::size_t done = 0;
    if constexpr (HasLanes<Op, 1>) {
        if (k == 1) done = lanesLoop<Op, 1, Clean>(data, mask, lim, out);
    }
    if constexpr (HasLanes<Op, 2>) {
        if (k == 2) done = lanesLoop<Op, 2, Clean>(data, mask, lim, out);
    }
    if constexpr (HasLanes<Op, 3>) {
        if (k == 3) done = lanesLoop<Op, 3, Clean>(data, mask, lim, out);
    }
    // The bars the lane form left (an odd last one), or all of them without one.
    const bool test = k > Op::kSpreading;
    if (k == 1) {
        gatherFor<Op, 1, Clean>(test, data, mask, done, lim, out);
    } else if (k == 2) {
        gatherFor<Op, 2, Clean>(test, data, mask, done, lim, out);
    } else {
        gatherFor<Op, 3, Clean>(test, data, mask, done, lim, out);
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
        const double r = clean(applyAll<Op>(vals.data(), k));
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

// The point operations.
constexpr std::size_t kAny = std::size_t(-1);

// `Lane`: the lane form of the function (negate, absolute, squareRoot), or None.
enum class UnaryLane { None, Negate, Absolute, Root, Sign };

template <double (*G)(double), bool Spreads, UnaryLane Lane = UnaryLane::None>
struct Unary {
    static constexpr std::size_t kSpreading = Spreads ? 1 : 0;
    static constexpr bool kChains = false;
    static constexpr bool kKeptFinite = Lane == UnaryLane::Sign;
    template <std::size_t K>
    static double at(double a, double, double) {
        return K < 1 ? kNothing : G(a);
    }
    // The sign bit flipped or cleared, or the correctly rounded root (as std::sqrt gives it); a
    // NaN stays a NaN, which the loop makes nothing.
    template <std::size_t K>
    static Lanes lanes(Lanes a, Lanes, Lanes) requires(K == 1 && Lane != UnaryLane::None &&
                                                       Lane != UnaryLane::Sign) {
        const Lanes sign = splat(-0.0);
        if constexpr (Lane == UnaryLane::Negate) return bitsXor(a, sign);
        if constexpr (Lane == UnaryLane::Absolute) return bitsAndNot(sign, a);
        return root(a);
    }
    // 1 above zero, -1 below, else the value itself (a zero keeps its sign), as `signOf` picks;
    // only finite values are taken, as the loop without lanes tests them.
    template <std::size_t K>
    static Lanes lanes(Lanes a, Lanes, Lanes,
                       Lanes& keep) requires(K == 1 && Lane == UnaryLane::Sign) {
        keep = finiteLanes(a);
        return select(greater(a, zeros()), splat(1.0), select(less(a, zeros()), splat(-1.0), a));
    }
};

double signOf(double v) {
    return pick(v > 0, 1.0, pick(v < 0, -1.0, v));  // zero keeps itself
}

struct Add {
    static constexpr std::size_t kSpreading = kAny;
    static constexpr bool kChains = true;
    template <std::size_t K>
    static double at(double a, double b, double c) {
        double s = 0;
        if constexpr (K >= 1) s += a;
        if constexpr (K >= 2) s += b;
        if constexpr (K >= 3) s += c;
        return s;
    }
    template <std::size_t K>
    static Lanes lanes(Lanes a, Lanes b, Lanes c) requires(K >= 2) {
        const Lanes s = add(add(zeros(), a), b);
        return K == 3 ? add(s, c) : s;
    }
};

struct Sub {
    static constexpr std::size_t kSpreading = kAny;
    static constexpr bool kChains = true;
    template <std::size_t K>
    static double at(double a, double b, double c) {
        if constexpr (K < 1) return kNothing;
        double s = a;
        if constexpr (K >= 2) s -= b;
        if constexpr (K >= 3) s -= c;
        return s;
    }
    template <std::size_t K>
    static Lanes lanes(Lanes a, Lanes b, Lanes c) requires(K >= 2) {
        const Lanes s = sub(a, b);
        return K == 3 ? sub(s, c) : s;
    }
};

// A product with an infinity is an infinity or, with a zero, NaN.
struct Mul {
    static constexpr std::size_t kSpreading = kAny;
    static constexpr bool kChains = true;
    template <std::size_t K>
    static double at(double a, double b, double c) {
        double s = 1;
        if constexpr (K >= 1) s *= a;
        if constexpr (K >= 2) s *= b;
        if constexpr (K >= 3) s *= c;
        return s;
    }
    template <std::size_t K>
    static Lanes lanes(Lanes a, Lanes b, Lanes c) requires(K >= 2) {
        const Lanes s = mul(mul(splat(1), a), b);
        return K == 3 ? mul(s, c) : s;
    }
};

// A finite number over an infinity would be 0: the divisor is tested, and any further argument.
struct Div {
    static constexpr std::size_t kSpreading = kAny;
    static constexpr bool kChains = false;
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
    // The divisor must be a finite number other than 0.
    template <std::size_t K>
    static Lanes lanes(Lanes a, Lanes b, Lanes c, Lanes& keep) requires(K >= 2) {
        keep = bitsAnd(finiteLanes(b), unequal(b, zeros()));
        if (K == 3) keep = bitsAnd(keep, finiteLanes(c));
        return div(a, b);
    }
};

// A divisor of 0 gives the neutral value, or nothing without one.
struct DivideNeutral {
    static constexpr std::size_t kSpreading = 0;
    static constexpr bool kChains = false;
    template <std::size_t K>
    static double at(double a, double b, double c) {
        if constexpr (K < 2) {
            return kNothing;
        } else {
            if (b == 0) return K >= 3 ? c : kNothing;
            return a / b;
        }
    }
    template <std::size_t K>
    static Lanes lanes(Lanes a, Lanes b, Lanes c, Lanes& keep) requires(K >= 2) {
        const Lanes isZero = equal(b, zeros());
        keep = bitsAnd(finiteLanes(a), finiteLanes(b));
        keep = bitsAnd(keep, K == 3 ? finiteLanes(c) : bitsXor(isZero, allLanes()));
        const Lanes q = div(a, b);
        return bitsOr(bitsAnd(isZero, c), bitsAndNot(isZero, q));
    }
};

template <bool Largest>
struct Extreme {
    static constexpr std::size_t kSpreading = 0;
    static constexpr bool kChains = true;
    static constexpr bool kKeptFinite = true;
    static double pick(double a, double b) { return Largest ? std::max(a, b) : std::min(a, b); }
    template <std::size_t K>
    static double at(double a, double b, double c) {
        if constexpr (K < 1) return kNothing;
        double m = a;
        if constexpr (K >= 2) m = pick(m, b);
        if constexpr (K >= 3) m = pick(m, c);
        return m;
    }
    // max(y, x) is y when y > x, else x: std::max(x, y) (and min alike), signed zeros included.
    template <std::size_t K>
    static Lanes lanes(Lanes a, Lanes b, Lanes c, Lanes& keep) requires(K >= 2) {
        keep = bitsAnd(finiteLanes(a), finiteLanes(b));
        if (K == 3) keep = bitsAnd(keep, finiteLanes(c));
        const Lanes m = Largest ? larger(b, a) : smaller(b, a);
        return K == 3 ? (Largest ? larger(c, m) : smaller(c, m)) : m;
    }
};

// Binary operations that ignore any further argument (it is still tested). `Compare`: the
// operation is a > b (1) or a < b (-1), 1 or 0, which has a lane form; 0 for others.
template <double (*F)(double, double), int Compare = 0>
struct Binary {
    static constexpr std::size_t kSpreading = 0;
    static constexpr bool kChains = false;
    static constexpr bool kKeptFinite = true;  // only the comparisons have lanes
    template <std::size_t K>
    static double at(double a, double b, double) {
        if constexpr (K < 2) {
            return kNothing;
        } else {
            return F(a, b);
        }
    }
    template <std::size_t K>
    static Lanes lanes(Lanes a, Lanes b, Lanes c, Lanes& keep) requires(K >= 2 && Compare != 0) {
        keep = bitsAnd(finiteLanes(a), finiteLanes(b));
        if (K == 3) keep = bitsAnd(keep, finiteLanes(c));
        const Lanes yes = Compare > 0 ? greater(a, b) : less(a, b);
        return bitsAnd(yes, splat(1.0));
    }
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

// A point operation by name, in both its forms.
struct PointOp {
    std::string_view name;
    OpFn fn;
    PointFn range;
    PointFn raw;  // results not cleaned
};

template <class Op>
PointOp pointOp(std::string_view name) {
    return {name, point<Op>, pointRange<Op>, pointRange<Op, false>};
}

const std::vector<PointOp>& pointTable() {
    static const std::vector<PointOp> ops = {
        pointOp<Unary<negate, true, UnaryLane::Negate>>("neg"),
        pointOp<Unary<absolute, true, UnaryLane::Absolute>>("abs"),
        pointOp<Unary<squareRoot, true, UnaryLane::Root>>("sqrt"),
        pointOp<Unary<logarithm, true>>("log"),
        pointOp<Unary<roundDown, true>>("floor"),
        pointOp<Unary<roundUp, true>>("ceil"),
        // The sign of an infinity would be 1: the argument is tested.
        pointOp<Unary<signOf, false, UnaryLane::Sign>>("sign"),
        pointOp<Add>("add"),
        pointOp<Sub>("sub"),
        pointOp<Mul>("mul"),
        pointOp<Div>("div"),
        pointOp<DivideNeutral>("divideNeutral"),
        pointOp<Extreme<false>>("min"),
        pointOp<Extreme<true>>("max"),
        pointOp<Binary<power>>("pow"),
        pointOp<Binary<isGreater, 1>>("gt"),
        pointOp<Binary<isLess, -1>>("lt"),
    };
    return ops;
}

// One bar's volume signed by the close's move from the bar before, as `flowOf`.
double signedVolumeOf(double before, double c, double v) {
    const double move = c - before;
    if (!std::isfinite(move)) return kNothing;
    const double x = signOf(move) * v;
    return std::isfinite(x) ? x : kNothing;
}

// The blocks of `flowTotal` from the first while the sum of the sizes of their totals stays
// within the bound, which it does only where each is a finite number within it: where the
// blocks after them start. Built in either encoding, everything it calls inlined into it.
[[gnu::always_inline]] inline std::size_t sizedBlocks(const double* closes, const double* highs,
                                                      const double* lows, const double* volumes,
                                                      std::size_t pairs, double* out, double& total,
                                                      std::size_t& sized) {
    sized = 0;
    for (std::size_t i = 0; i < pairs; i += kFlowBlock) {
        const std::size_t end = std::min(pairs, i + kFlowBlock);
        Lanes sizes = zeros();
        flowBlock(closes, highs, lows, volumes, i, end, out + i, total, &sizes);
        if (signs(atLeast(splat(kSafeSize), sizes)) != 3) return i + kFlowBlock;
        sized = end;
    }
    return pairs;
}

__attribute__((noinline, flatten)) std::size_t sizedBlocksPlain(
    const double* closes, const double* highs, const double* lows, const double* volumes,
    std::size_t pairs, double* out, double& total, std::size_t& sized) {
    return sizedBlocks(closes, highs, lows, volumes, pairs, out, total, sized);
}

OV_LANES_VEX __attribute__((noinline, flatten)) std::size_t sizedBlocksVex(
    const double* closes, const double* highs, const double* lows, const double* volumes,
    std::size_t pairs, double* out, double& total, std::size_t& sized) {
    return sizedBlocks(closes, highs, lows, volumes, pairs, out, total, sized);
}

}  // namespace

double flowTotal(const double* closes, const double* highs, const double* lows,
                 const double* volumes, std::size_t n, double* out, std::size_t* sized) {
    double total = 0;
    const std::size_t pairs = n - n % 2;
    std::size_t i = 0;
    if (sized) {
        i = vexEncoding()
                ? sizedBlocksVex(closes, highs, lows, volumes, pairs, out, total, *sized)
                : sizedBlocksPlain(closes, highs, lows, volumes, pairs, out, total, *sized);
    }
    for (; i < pairs; i += kFlowBlock) {
        flowBlock(closes, highs, lows, volumes, i, std::min(pairs, i + kFlowBlock), out + i, total);
    }
    if (pairs < n) {
        out[pairs] =
            addFlow(flowOf(closes[pairs], highs[pairs], lows[pairs], volumes[pairs]), total);
    }
    return total;
}

double signedVolumeTotal(const double* closes, const double* volumes, std::size_t n, double* out) {
    const Lanes zero = zeros();
    const Lanes one = splat(1.0);
    const Lanes negativeZero = splat(-0.0);
    double total = 0;
    if (n == 0) return total;
    out[0] = kNothing;  // no bar before
    // Bars i .. end - 1 one after the other.
    const auto plain = [&](std::size_t i, std::size_t end) {
        for (; i < end; ++i) {
            out[i] = addFlow(signedVolumeOf(closes[i - 1], closes[i], volumes[i]), total);
        }
    };
    // Pairs from bar 1 a block at a time with no test of each pair, as `flowBlock` takes them: a
    // move that is no finite number still gives a finite product, so the moves are summed too.
    const std::size_t pairs = n - (n - 1) % 2;
    for (std::size_t i = 1; i < pairs; i += kFlowBlock) {
        const std::size_t end = std::min(pairs, i + kFlowBlock);
        double sum = total;
        Lanes seen = zero;
        for (std::size_t k = i; k < end; k += 2) {
            const Lanes move = sub(load(closes + k), load(closes + k - 1));
            // 1 with the move's sign, or a zero move itself.
            const Lanes sign =
                select(equal(move, zero), move, bitsOr(bitsAnd(move, negativeZero), one));
            const Lanes x = mul(sign, load(volumes + k));
            seen = add(seen, move);
            const double first = sum + low(x);
            sum = first + low(shiftIn(x, x));
            store(out + k, pairOf(first, sum));
        }
        if (std::isfinite(sum) && bothFinite(seen)) {
            total = sum;
        } else {
            plain(i, end);
        }
    }
    plain(pairs, n);
    return total;
}

void differenceQuotient(const double* a, const double* b, const double* c, const double* d,
                        double neutral, std::size_t n, double* out) {
    const Lanes zero = zeros();
    const Lanes fallback = splat(neutral);
    // Bars i .. end - 1 one after the other.
    const auto plain = [&](std::size_t i, std::size_t end) {
        for (; i < end; ++i) {
            const double num = a[i] - b[i];
            const double range = c[i] - d[i];
            const double r = range == 0 ? neutral : num / range;
            out[i] = std::isfinite(num) && std::isfinite(range) ? clean(r) : kNothing;
        }
    };
    // Pairs a block at a time with no test of each: the block is made again bar by bar where a
    // difference or a quotient is no finite number (a sum of finite numbers is one only where
    // each of them is).
    const std::size_t pairs = n - n % 2;
    for (std::size_t i = 0; i < pairs; i += kFlowBlock) {
        const std::size_t end = std::min(pairs, i + kFlowBlock);
        Lanes seen = zero;
        for (std::size_t k = i; k < end; k += 2) {
            const Lanes num = sub(load(a + k), load(b + k));
            const Lanes range = sub(load(c + k), load(d + k));
            const Lanes r = select(equal(range, zero), fallback, div(num, range));
            seen = add(seen, add(add(num, range), r));
            store(out + k, r);
        }
        if (!bothFinite(seen)) plain(i, end);
    }
    plain(pairs, n);
}

PointFn pointForm(OpFn fn) {
    for (const PointOp& p : pointTable()) {
        if (p.fn == fn) return p.range;
    }
    return nullptr;
}

PointFn uncleanPointForm(OpFn fn) {
    for (const PointOp& p : pointTable()) {
        if (p.fn == fn) return p.raw;
    }
    return nullptr;
}

const std::vector<OpEntry>& pointOps() {
    static const std::vector<OpEntry> ops = [] {
        std::vector<OpEntry> out;
        for (const PointOp& p : pointTable()) out.push_back({p.name, p.fn});
        return out;
    }();
    return ops;
}

}  // namespace ov::engine
