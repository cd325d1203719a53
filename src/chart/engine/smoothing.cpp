// Exponential and Wilder smoothing, and several smoothings walked together.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "chart/engine/flows.h"
#include "chart/engine/lanes.h"
#include "chart/engine/lanewalk.h"
#include "chart/engine/ops.h"

namespace ov::engine {

using namespace lanes;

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
// previous value. Stage j takes bar b - L * j at step b: what it reads was made L steps before,
// so a step's stages do not wait on each other (a chain of six held up a step by all of their
// latencies together). With L = 1 a stage reads the one before in a register; further behind,
// from its bars, where a stage late by a little holds up none of the later ones. Each stage
// takes its bars in order with the same operations.
struct NoSide {
    std::size_t pairsLeft() const { return 0; }
    void operator()() const {}
};

// f.template operator()<M, Difference>() for the shape of `sum`: its M terms, or its difference.
template <class F>
void bySumShape(const StageSum& sum, F&& f) {
    switch (sum.difference ? 0 : sum.terms) {
        case 0:
            f.template operator()<2, true>();
            break;
        case 1:
            f.template operator()<1, false>();
            break;
        case 2:
            f.template operator()<2, false>();
            break;
        case 3:
            f.template operator()<3, false>();
            break;
        default:
            f.template operator()<4, false>();
            break;
    }
}

// The M terms of a `StageSum` over the bars of a block walked before, two bars at a time: work
// of its own that a walk's steps take in turns, between their waits on their previous values.
// `Difference`: the first of two stages less the second instead.
template <std::size_t M, bool Difference = false>
struct PairFold {
    const double* stage[M];
    double weight[M];
    double* out;
    std::size_t at = 0;  // bars done
    std::size_t len = 0;

    void pair(std::size_t t) const __attribute__((always_inline)) {
        Lanes r = zeros();
        if constexpr (Difference) {
            r = sub(load(stage[0] + t), load(stage[1] + t));
        } else {
#pragma GCC unroll 8
            for (std::size_t k = 0; k < M; ++k) {
                r = add(r, mul(splat(weight[k]), load(stage[k] + t)));
            }
        }
        // A product that is no finite number leaves a sum that is none.
        const Lanes finite = equal(sub(r, r), zeros());
        store(out + t, select(finite, r, splat(kNothing)));
    }
    std::size_t pairsLeft() const {
        return (len - at) / 2;
    }
    void operator()() __attribute__((always_inline)) {
        pair(at);
        at += 2;
    }
    // The bars the walk left.
    void finish() {
        for (; at + 2 <= len; at += 2) pair(at);
        if (at < len) {
            double r = 0;
            if constexpr (Difference) {
                r = stage[0][at] - stage[1][at];
            } else {
                for (std::size_t k = 0; k < M; ++k) r += weight[k] * stage[k][at];
            }
            out[at] = std::isfinite(r) ? r : kNothing;
            at = len;
        }
    }
};

// `side()` runs every other step while every stage has a step of its own and it has pairs left.
template <std::size_t K, std::size_t L, class Side>
__attribute__((noinline)) void skewedBlock(const double* x, double* const* out, const double* alpha,
                                           double* prev, std::size_t i, std::size_t end,
                                           Side& given) {
    // Copies of their own: the stores below cannot change them.
    Side side = given;
    double* to[K];
    std::copy(out, out + K, to);
    double weight[K];
    std::copy(alpha, alpha + K, weight);
    double p[K];
    std::copy(prev, prev + K, p);
    const auto stage = [&]<std::size_t J>(std::size_t b) __attribute__((always_inline)) {
        const std::size_t t = b - L * J;
        const double e = J == 0 ? x[b] : L == 1 ? p[J == 0 ? 0 : J - 1] : to[J == 0 ? 0 : J - 1][t];
        p[J] = p[J] + weight[J] * (e - p[J]);
        to[J][t] = p[J];
    };
    // Later stages first: each reads the value of the one before from the step before.
    const auto some = [&]<std::size_t... J>(std::index_sequence<J...>, std::size_t b)
        __attribute__((always_inline)) {
        ((b >= i + L * (K - 1 - J) && b < end + L * (K - 1 - J)
              ? stage.template operator()<K - 1 - J>(b)
              : void()),
         ...);
    };
    const auto all = [&]<std::size_t... J>(std::index_sequence<J...>, std::size_t b)
        __attribute__((always_inline)) {
        (stage.template operator()<K - 1 - J>(b), ...);
    };
    const std::size_t last = end + L * (K - 1);
    std::size_t b = i;
    for (; b < std::min(i + L * (K - 1), last); ++b) some(std::make_index_sequence<K>(), b);
    if constexpr (!std::is_same_v<Side, NoSide>) {
        for (std::size_t turns = b < end ? std::min((end - b) / 2, side.pairsLeft()) : 0; turns > 0;
             --turns, b += 2) {
            all(std::make_index_sequence<K>(), b);
            all(std::make_index_sequence<K>(), b + 1);
            side();
        }
    }
    for (; b < end; ++b) all(std::make_index_sequence<K>(), b);
    for (; b < last; ++b) some(std::make_index_sequence<K>(), b);
    std::copy(p, p + K, prev);
    given = side;
}

template <std::size_t K, std::size_t L = 1>
void skewedBlock(const double* x, double* const* out, const double* alpha, double* prev,
                 std::size_t i, std::size_t end) {
    NoSide none;
    skewedBlock<K, L>(x, out, alpha, prev, i, end, none);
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
    bool lanesFailed = false;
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
        // A smoothing alone over values up to the next gap: in lanes, where there are enough.
        bool laned = false;
        if constexpr (!Chained && sizeof...(J) == 1) {
            const std::size_t lead = forgetsAfter(alpha[0]);
            // The gap is looked for only where the bars left could be enough.
            const std::size_t stop =
                !lanesFailed && lanesFor<kLanes>(n - i, lead) > 0 ? nextNothing(src[0], i, n) : i;
            double p = prev[0];
            if (lanesFor<kLanes>(stop - i, lead) > 0) {
                if (walkInLanes(SmoothWalk{src[0], out[0], alpha[0]}, p, i, stop, lead)) {
                    prev[0] = p;
                    i = stop;
                    until = stop + 1;
                    laned = true;
                } else {
                    lanesFailed = true;  // a value too large: the blocks below find it
                }
            }
        }
        while (!laned && i < n) {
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

// Bars b .. end - 1 of K smoothings, each over a column of its own, and with each of the first
// `turns` pairs of them a pair of bars of the money flow total of `flow` from bar `at` on into
// `to` on, the total so far in `total`, and `side()` with as many of them as it has
// pairs left: the flow's work and the side's fill the smoothings' waits on their previous
// values. Copies of their own of the pointers and values, which the stores below cannot change,
// keep the loop in registers.
template <std::size_t K, class Side>
__attribute__((noinline)) void flowWalk(const double* const* source, double* const* out,
                                        const double* alpha, double* prev, std::size_t b,
                                        std::size_t end, const double* const* flow, std::size_t at,
                                        std::size_t turns, double* to, double& total, Side& given) {
    Side side = given;
    const double* src[K];
    double* dst[K];
    double a[K];
    double p[K];
    for (std::size_t j = 0; j < K; ++j) {
        src[j] = source[j];
        dst[j] = out[j];
        a[j] = alpha[j];
        p[j] = prev[j];
    }
    const double* const closes = flow[0];
    const double* const highs = flow[1];
    const double* const lows = flow[2];
    const double* const volumes = flow[3];
    // The flow's pairs with no test of each, as `flowBlock` takes them: made again pair by pair
    // where a difference or the total is no finite number at the end.
    const double start = total;
    const std::size_t first = at;
    double* const into = to;
    double t = total;
    Lanes seen = zeros();
    const auto pair = [&]() __attribute__((always_inline)) {
        untestedPair(closes, highs, lows, volumes, at, to, t, seen);
    };
    const auto step = [&](std::size_t i) __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (std::size_t j = 0; j < K; ++j) dst[j][i] = p[j] = p[j] + a[j] * (src[j][i] - p[j]);
    };
    if constexpr (!std::is_same_v<Side, NoSide>) {
        for (std::size_t both = std::min(turns, side.pairsLeft()); both > 0;
             --both, --turns, b += 2, at += 2, to += 2) {
            pair();
            step(b);
            step(b + 1);
            side();
        }
    }
    for (; turns > 0; --turns, b += 2, at += 2, to += 2) {
        pair();
        step(b);
        step(b + 1);
    }
    for (; b < end; ++b) step(b);
    if (!untestedKept(t, seen)) {
        t = start;
        for (std::size_t k = first; k < at; k += 2) {
            flowPair(closes, highs, lows, volumes, k, into + (k - first), t);
        }
    }
    for (std::size_t j = 0; j < K; ++j) prev[j] = p[j];
    total = t;
    given = side;
}

// K smoothings each over the one before, the first over x, and the weighted sum of the last M of
// them, the latest first, as `PairFold` makes it: a walk to take in lanes, a step t at a time. At
// step t stage j takes bar t - j, reading what stage j - 1 made the step before, so that no
// stage of a step waits on another; the sum of bar t - (K - 1) is made at step t, each term's
// stage value kept the steps it is made before. The stages' values are kept nowhere but in the
// state. Sums that are no finite numbers are marked in `bad` (a zero until then); a step of two
// lanes does not make them nothing, and the walk is then not kept.
template <std::size_t K, std::size_t M>
struct ChainSumWalk {
    static_assert(M >= 1 && M <= K);
    // Term m's stage values of the m steps before, the last first, from `held(m)` on.
    static constexpr std::size_t kHeld = M * (M - 1) / 2;
    static constexpr std::size_t held(std::size_t m) { return m * (m - 1) / 2; }
    struct State {
        double p[K];
        double q[kHeld + 1];
        double bad;
    };
    struct Pair {
        Lanes p[K];
        Lanes q[kHeld + 1];
        Lanes bad;
    };
    const double* x;
    double* out;  // at bar t - (K - 1)
    double alpha[K];
    double weight[M];

    State guess(std::size_t t) const {
        State s{};
        std::fill(s.p, s.p + K, x[t]);
        std::fill(s.q, s.q + kHeld, x[t]);
        return s;
    }
    // Step t with stages [lo, hi) only, and the sum where `sum`.
    void part(State& s, std::size_t t, std::size_t lo, std::size_t hi, bool sum) const
        __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (std::size_t j = K - 1; j > 0; --j) {
            if (j >= lo && j < hi) s.p[j] = s.p[j] + alpha[j] * (s.p[j - 1] - s.p[j]);
        }
        if (lo == 0 && hi > 0) s.p[0] = s.p[0] + alpha[0] * (x[t] - s.p[0]);
        if (sum) {
            double r = 0;
            r += weight[0] * s.p[K - 1];
#pragma GCC unroll 4
            for (std::size_t m = 1; m < M; ++m) r += weight[m] * s.q[held(m) + m - 1];
            s.bad += r * 0;
            out[t - (K - 1)] = std::isfinite(r) ? r : kNothing;
        }
#pragma GCC unroll 4
        for (std::size_t m = 1; m < M; ++m) {
#pragma GCC unroll 4
            for (std::size_t i = m - 1; i > 0; --i) s.q[held(m) + i] = s.q[held(m) + i - 1];
            s.q[held(m)] = s.p[K - 1 - m];
        }
    }
    void step(State& s, std::size_t t) const __attribute__((always_inline)) {
        part(s, t, 0, K, true);
    }
    void stepPair(Pair& s, std::size_t a, std::size_t b) const __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (std::size_t j = K - 1; j > 0; --j) {
            s.p[j] = add(s.p[j], mul(splat(alpha[j]), sub(s.p[j - 1], s.p[j])));
        }
        s.p[0] = add(s.p[0], mul(splat(alpha[0]), sub(pairOf(x[a], x[b]), s.p[0])));
        Lanes r = zeros();
        r = add(r, mul(splat(weight[0]), s.p[K - 1]));
#pragma GCC unroll 4
        for (std::size_t m = 1; m < M; ++m) {
            r = add(r, mul(splat(weight[m]), s.q[held(m) + m - 1]));
        }
        // r * 0 is a zero for a number, else NaN: the bits of a NaN stay in `bad`.
        s.bad = bitsOr(s.bad, mul(r, zeros()));
        out[a - (K - 1)] = low(r);
        out[b - (K - 1)] = low(highLanes(r, r));
#pragma GCC unroll 4
        for (std::size_t m = 1; m < M; ++m) {
#pragma GCC unroll 4
            for (std::size_t i = m - 1; i > 0; --i) s.q[held(m) + i] = s.q[held(m) + i - 1];
            s.q[held(m)] = s.p[K - 1 - m];
        }
    }
    Pair pair(const State& a, const State& b) const {
        Pair t;
        for (std::size_t j = 0; j < K; ++j) t.p[j] = pairOf(a.p[j], b.p[j]);
        for (std::size_t i = 0; i <= kHeld; ++i) t.q[i] = pairOf(a.q[i], b.q[i]);
        t.bad = pairOf(a.bad, b.bad);
        return t;
    }
    static double high(Lanes v) {
        return low(highLanes(v, v));
    }
    void split(const Pair& t, State& a, State& b) const {
        for (std::size_t j = 0; j < K; ++j) {
            a.p[j] = low(t.p[j]);
            b.p[j] = high(t.p[j]);
        }
        for (std::size_t i = 0; i <= kHeld; ++i) {
            a.q[i] = low(t.q[i]);
            b.q[i] = high(t.q[i]);
        }
        a.bad = low(t.bad);
        b.bad = high(t.bad);
    }
    static bool sameBits(double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }
    static bool same(const State& a, const State& b) {
        for (std::size_t j = 0; j < K; ++j) {
            if (!sameBits(a.p[j], b.p[j])) return false;
        }
        for (std::size_t i = 0; i < kHeld; ++i) {
            if (!sameBits(a.q[i], b.q[i])) return false;
        }
        return true;
    }
    // A number that is not finite stays so from one step to the next; `bad` is 0 until a sum
    // was none.
    static bool finite(const State& s) {
        for (std::size_t j = 0; j < K; ++j) {
            if (!std::isfinite(s.p[j])) return false;
        }
        return s.bad == 0;
    }
};

// Whether a chain's sum is one that `ChainSumWalk` makes: weights of the last stages, the latest
// first.
bool sumOfLast(const StageSum& sum, std::size_t k) {
    if (sum.difference || sum.terms < 1 || sum.terms > kSumTerms || sum.terms > k) return false;
    for (std::size_t m = 0; m < sum.terms; ++m) {
        if (sum.stage[m] != k - 1 - m) return false;
    }
    return true;
}

// Bars [from, to) of a chain of K stages from `prev` (at bar from - 1) and its sum into sum.out,
// in lanes: false where a state or a sum was no finite number (nothing made is then to be
// kept). There are at least K - 1 bars.
template <std::size_t K, std::size_t M>
bool chainInLanes(const double* x, const double* alpha, const StageSum& sum, double* prev,
                  std::size_t from, std::size_t to, std::size_t lead) {
    using Walk = ChainSumWalk<K, M>;
    Walk walk{x, sum.out, {}, {}};
    std::copy(alpha, alpha + K, walk.alpha);
    std::copy(sum.weight, sum.weight + M, walk.weight);
    typename Walk::State state{};
    std::copy(prev, prev + K, state.p);
    // The first steps, until every stage has a bar of its own, and the last ones, after the
    // first has none.
    for (std::size_t t = from; t < from + K - 1; ++t) walk.part(state, t, 0, t - from + 1, false);
    if (!walkInLanePairs<2>(walk, state, from + K - 1, to, lead)) return false;
    for (std::size_t t = to; t < to + K - 1; ++t) walk.part(state, t, t - to + 1, K, true);
    if (!Walk::finite(state)) return false;
    std::copy(state.p, state.p + K, prev);
    return true;
}

template <std::size_t K>
bool chainSumInLanes(const double* x, const double* alpha, const StageSum& sum, double* prev,
                     std::size_t from, std::size_t to, std::size_t lead) {
    bool kept = false;
    bySumShape(sum, [&]<std::size_t M, bool Difference>() {
        if constexpr (!Difference && M <= K) {
            kept = chainInLanes<K, M>(x, alpha, sum, prev, from, to, lead);
        }
    });
    return kept;
}

// Stages J... a block of bars at a time, as `walkTogether` takes them: bar by bar until every
// stage has a previous value, then the step alone, the block walked again bar by bar where a
// stage ends it with a value that is not finite. Sources and outputs point at the block's first
// bar.
template <bool Chained, std::size_t... J>
void walkBlocks(std::index_sequence<J...>, SmoothStage* stages, std::size_t n,
                const double* const* flow, const BlockRead& read, const StageSum* sum) {
    constexpr std::size_t K = sizeof...(J);
    // A chain's stages walk behind each other: in longer blocks, fewer steps start and end them.
    constexpr std::size_t kBlock = Chained ? 4 * kWalkBlock : kWalkBlock;
    // How far behind each stage of a chain walks the one before.
    constexpr std::size_t kChainLag = 3;
    Smoother walks[] = {
        Smoother(static_cast<std::size_t>(std::max(stages[J].per, 1)), stages[J].wilder)...};
    const double alpha[] = {walks[J].alpha...};
    bool spoilt[K] = {};
    // Stages that make no column keep the block's bars here, in turns: the sum of a block is made
    // while the next block is walked.
    constexpr std::size_t kOwn = 2;
    // The money flow total of this block and of the next, made while this one is walked: its
    // work overlaps the smoothings' waits on their previous values. Buffers a little more than a
    // block apart: bars of two at a multiple of 4 KB from each other would make their loads wait
    // on stores they do not read.
    constexpr std::size_t kStride = kBlock + 8;
    constexpr std::size_t kBuffers = (kOwn * K + 2) * kStride;
    // A chain's longer blocks in a scratch column, the others' on the stack.
    alignas(16) double held[Chained ? 1 : kBuffers];
    std::optional<Scratch> scratch;
    if constexpr (Chained) scratch.emplace(kBuffers);
    double* const buffers = Chained ? scratch->data() : held;
    const auto own = [&](std::size_t from, std::size_t j) {
        return buffers + (2 + (from / kBlock) % kOwn * K + j) * kStride;
    };
    double* const flows[2] = {buffers, buffers + kStride};
    struct Pending {
        bool on = false;
        std::size_t from = 0;
        std::size_t len = 0;
        const double* stage[kSumTerms] = {};
    } pending;
    double flowSum = 0;
    // Bars at .. to - 1 into their block's buffer: pairs, then a last bar of its own.
    const auto flowBars = [&](std::size_t at, std::size_t to, double* block) {
        const std::size_t base = at - at % kBlock;
        std::size_t b = at;
        for (; b + 2 <= to; b += 2) {
            flowPair(flow[0], flow[1], flow[2], flow[3], b, block + (b - base), flowSum);
        }
        if (b < to) {
            block[b - base] =
                addFlow(flowOf(flow[0][b], flow[1][b], flow[2][b], flow[3][b]), flowSum);
        }
    };
    if (flow) flowBars(0, std::min(kBlock, n), flows[0]);
    // The sum of the block summed before, over the steps of `walk` (given a side to take in turns
    // with them) and after it.
    const auto foldPending = [&](const auto& walk) {
        if (!pending.on) {
            NoSide none;
            walk(none);
            return;
        }
        pending.on = false;
        bySumShape(*sum, [&]<std::size_t M, bool Difference>() {
            PairFold<M, Difference> f;
            for (std::size_t k = 0; k < M; ++k) {
                f.stage[k] = pending.stage[k];
                f.weight[k] = sum->weight[k];
            }
            f.out = sum->out + pending.from;
            f.len = pending.len;
            walk(f);
            f.finish();
        });
    };
    const auto noWalk = [](auto&) {};
    // A chain with a sum of its last stages walks its stretches of numbers in lanes, where they
    // are long enough, keeping no stage's values; lanes start early enough for all stages of the
    // slowest smoothing to forget where they started.
    bool inLanes = false;
    bool gaps = false;
    const double* const x0 = stages[0].x;
    std::size_t lead = 0;
    if constexpr (Chained) {
        inLanes = sum && !flow && x0 && sumOfLast(*sum, K) && (stages[J].out.empty() && ...);
        lead = forgetsAfter(std::min({alpha[J]...})) * 5 / 4;
    }
    for (std::size_t from = 0, nextFrom = 0; from < n; from = nextFrom) {
        const std::size_t len = std::min(kBlock, n - from);
        nextFrom = from + len;
        const double* const made = flows[(from / kBlock) & 1];
        double* const next = flows[((from / kBlock) & 1) ^ 1];
        const std::size_t ahead = from + kBlock;
        const std::size_t nextEnd = std::min(n, ahead + kBlock);  // bars ahead .. nextEnd - 1
        std::size_t m = ahead;  // the next block's bars made up to here
        double* const out[] = {stages[J].out.empty() ? own(from, J)
                                                     : stages[J].out.data() + from...};
        const double* const src[] = {stages[J].from >= 0 ? out[std::size_t(stages[J].from)]
                                     : stages[J].x       ? stages[J].x + from
                                                         : made...};
        const auto stepBar = [&](std::size_t i) __attribute__((always_inline)) {
            (
                [&] {
                    const double r = walks[J].step(src[J][i]);
                    spoilt[J] |= spoils(r);
                    out[J][i] = r;
                }(),
                ...);
        };
        std::size_t i = 0;
        for (; i < len && !(!isNothing(walks[J].prev) && ...); ++i) stepBar(i);
        // Every bar of the block is in its stages' buffers once it is walked, however the walk
        // took it: the sum reads them there.
        const bool summed = sum != nullptr;
        if constexpr (Chained) {
            const std::size_t at = from + i;
            const auto fits = [&](std::size_t stop) {
                return stop - at >= K && lanesFor<2>(stop - at - (K - 1), lead) == 2;
            };
            // Up to the end, or once a walk met a gap, up to the next one.
            std::size_t stop = !inLanes || i == len ? at : gaps ? nextNothing(x0, at, n) : n;
            if (fits(stop)) {
                foldPending(noWalk);
                // The block's bars before, from the stages' buffers.
                bySumShape(*sum, [&]<std::size_t M, bool Difference>() {
                    PairFold<M, Difference> f;
                    for (std::size_t k = 0; k < M; ++k) {
                        f.stage[k] = out[sum->stage[k]];
                        f.weight[k] = sum->weight[k];
                    }
                    f.out = sum->out + from;
                    f.len = i;
                    f.finish();
                });
                double prev[] = {walks[J].prev...};
                bool walked = chainSumInLanes<K>(x0, alpha, *sum, prev, at, stop, lead);
                if (!walked && !gaps) {
                    gaps = true;
                    stop = nextNothing(x0, at, n);
                    walked = stop < n && fits(stop) &&
                             chainSumInLanes<K>(x0, alpha, *sum, prev, at, stop, lead);
                }
                if (walked) {
                    ((walks[J].prev = prev[J]), ...);
                    nextFrom = stop;
                    continue;
                }
                // A value too large, which the blocks find; or a gap too near.
                inLanes = stop < n && !fits(stop);
            }
        }
        if (i < len) {
            double prev[] = {walks[J].prev...};
            if constexpr (Chained) {
                foldPending([&](auto& side) {
                    skewedBlock<K, kChainLag>(src[0], out, alpha, prev, i, len, side);
                });
            } else if (flow) {
                // The next block's pairs as this one's bars are walked, two by two.
                const std::size_t at = std::min(nextEnd, ahead + (i + 1) / 2 * 2);
                if (m < at) flowBars(m, at, next);
                m = std::max(m, at);
                std::size_t b = i;
                if (b % 2 == 1) {
                    ((out[J][b] = prev[J] = prev[J] + alpha[J] * (src[J][b] - prev[J])), ...);
                    ++b;
                }
                const std::size_t turns =
                    m < nextEnd ? std::min((len - b) / 2, (nextEnd - m) / 2) : 0;
                foldPending([&](auto& side) {
                    flowWalk<K>(src, out, alpha, prev, b, len, flow, m, turns, next + (m - ahead),
                                flowSum, side);
                });
                m += 2 * turns;
            } else {
                for (std::size_t b = i; b < len; ++b) {
                    ((out[J][b] = prev[J] = prev[J] + alpha[J] * (src[J][b] - prev[J])), ...);
                }
            }
            // A number that is not finite stays so from one step to the next.
            if ((std::isfinite(prev[J]) && ...)) {
                ((walks[J].prev = prev[J]), ...);
            } else {
                for (; i < len; ++i) stepBar(i);
            }
        }
        foldPending(noWalk);
        if (summed) {
            pending.on = true;
            pending.from = from;
            pending.len = len;
            for (std::size_t k = 0; k < sum->terms; ++k) pending.stage[k] = out[sum->stage[k]];
            // Without steps of a walk to take it in turns with, the block's own sum while its
            // bars are in the nearest cache.
            if (!Chained && !flow) foldPending(noWalk);
        }
        if (flow && m < nextEnd) flowBars(m, nextEnd, next);
        // In blocks the reader takes.
        for (std::size_t q = 0; q < len; q += kWalkBlock) {
            const double* const part[] = {out[J] + q...};
            read(from + q, std::min(kWalkBlock, len - q), part, summed);
        }
    }
    foldPending(noWalk);
    ((stages[J].clean = !spoilt[J]), ...);
}

// Two smoothings over one column side by side, the pair of their values in one register, and
// the first less the second into `out` as it is (over values of a safe size, a finite number):
// a walk to take in lanes. Two lanes to a pair of registers, one for each smoothing: each step
// of both takes the operations one lane's step takes, with no shuffles for the difference.
struct DifferenceWalk {
    struct State {
        Lanes both;  // the first smoothing's value, then the second's
    };
    struct Pair {
        Lanes first;
        Lanes second;
    };
    const double* x;
    double* out;
    Lanes alpha;
    Lanes firstAlpha;
    Lanes secondAlpha;
    DifferenceWalk(const double* values, double* into, double a, double b)
        : x(values), out(into), alpha(pairOf(a, b)), firstAlpha(splat(a)), secondAlpha(splat(b)) {}
    State guess(std::size_t b) const { return {splat(x[b])}; }
    void step(State& s, std::size_t b) const __attribute__((always_inline)) {
        const Lanes p = add(s.both, mul(alpha, sub(splat(x[b]), s.both)));
        s.both = p;
        out[b] = low(p) - low(shiftIn(p, p));
    }
    Pair pair(const State& a, const State& b) const {
        return {lowLanes(a.both, b.both), highLanes(a.both, b.both)};
    }
    void split(const Pair& p, State& a, State& b) const {
        a.both = lowLanes(p.first, p.second);
        b.both = highLanes(p.first, p.second);
    }
    void stepPair(Pair& p, std::size_t a, std::size_t b) const __attribute__((always_inline)) {
        const Lanes v = pairOf(x[a], x[b]);
        p.first = add(p.first, mul(firstAlpha, sub(v, p.first)));
        p.second = add(p.second, mul(secondAlpha, sub(v, p.second)));
        const Lanes d = sub(p.first, p.second);
        out[a] = low(d);
        out[b] = low(highLanes(d, d));
    }
    static bool same(const State& s, const State& t) {
        const Lanes a = s.both;
        const Lanes b = t.both;
        return SmoothWalk::same(low(a), low(b)) &&
               SmoothWalk::same(low(shiftIn(a, a)), low(shiftIn(b, b)));
    }
    static bool finite(const State& s) { return bothFinite(s.both); }
};

// Bars [from, to) of `walk` from p in lanes, in a function of its own: its loop then keeps more
// of its addresses and factors in registers. Six lanes: eight take no less time, their addresses
// spilling. Built in either encoding, everything it calls inlined into it.
[[gnu::always_inline]] inline bool differenceLanesOf(const DifferenceWalk& walk,
                                                     DifferenceWalk::State& p, std::size_t from,
                                                     std::size_t to, std::size_t lead) {
    DifferenceWalk::State state = p;
    const bool kept = walkInLanePairs<6>(walk, state, from, to, lead);
    p = state;
    return kept;
}

__attribute__((noinline, flatten)) bool differenceLanesPlain(const DifferenceWalk& walk,
                                                             DifferenceWalk::State& p,
                                                             std::size_t from, std::size_t to,
                                                             std::size_t lead) {
    return differenceLanesOf(walk, p, from, to, lead);
}

OV_LANES_VEX __attribute__((noinline, flatten)) bool differenceLanesVex(const DifferenceWalk& walk,
                                                                        DifferenceWalk::State& p,
                                                                        std::size_t from,
                                                                        std::size_t to,
                                                                        std::size_t lead) {
    return differenceLanesOf(walk, p, from, to, lead);
}

bool differenceInLanes(const DifferenceWalk& walk, DifferenceWalk::State& p, std::size_t from,
                       std::size_t to, std::size_t lead) {
    return vexEncoding() ? differenceLanesVex(walk, p, from, to, lead)
                         : differenceLanesPlain(walk, p, from, to, lead);
}

// Values no larger in size than kSafeSize keep two smoothings of them and their difference
// finite: each smoothed value lies between values smoothed (to a rounding), and the difference of
// two is at most twice the largest.
bool safeSize(double v) {
    return std::fabs(v) <= kSafeSize;
}

// The first bar from i up to end whose value is none or larger than kSafeSize, or end: eight
// bars at a time, where the sum of their sizes is no larger (which it is where each is, and
// none where one is none), and one by one only where it is.
std::size_t nextUnsafe(const double* x, std::size_t i, std::size_t end) {
    const Lanes bound = splat(kSafeSize);
    const Lanes sign = splat(-0.0);
    const auto size = [&](std::size_t k) { return bitsAndNot(sign, load(x + k)); };
    for (; i + 8 <= end; i += 8) {
        const Lanes s = add(add(size(i), size(i + 2)), add(size(i + 4), size(i + 6)));
        if (signs(bitsOr(unordered(s, s), greater(s, bound))) == 0) continue;
        for (std::size_t k = i; k < i + 8; ++k) {
            if (!safeSize(x[k])) return k;
        }
    }
    for (; i < end; ++i) {
        if (!safeSize(x[i])) return i;
    }
    return end;
}

// The difference of two smoothings of the money flow total, `sum`, with the total made first in
// one pass: a running total does not forget where it started, the smoothings do, so they walk its
// column in lanes. The values are `walkBlocks`'s, bar for bar; where the bars are too few for
// lanes, false and nothing done.
bool flowDifference(SmoothStage* stages, std::size_t n, const double* const* flow,
                    const StageSum& sum) {
    const std::size_t ka = sum.stage[0];
    const std::size_t kb = sum.stage[1];
    if (ka == kb) return false;
    const auto smootherOf = [&](std::size_t k) {
        return Smoother(static_cast<std::size_t>(std::max(stages[k].per, 1)), stages[k].wilder);
    };
    Smoother first = smootherOf(ka);
    Smoother second = smootherOf(kb);
    const std::size_t lead = forgetsAfter(std::min(first.alpha, second.alpha));
    if (lanesFor<kLanes>(n, lead) == 0) return false;
    Scratch column(n);
    const double* const x = column.data();
    std::size_t sized = 0;
    flowTotal(flow[0], flow[1], flow[2], flow[3], n, column.data(), &sized);
    double* const out = sum.out;
    bool spoilt[2] = {};
    const auto bar = [&](std::size_t i) {
        const double a = first.step(x[i]);
        const double b = second.step(x[i]);
        spoilt[0] |= spoils(a);
        spoilt[1] |= spoils(b);
        const double d = a - b;
        out[i] = std::isfinite(d) ? d : kNothing;
    };
    const DifferenceWalk walk(x, out, first.alpha, second.alpha);
    bool lanesFailed = false;
    for (std::size_t i = 0; i < n;) {
        for (; i < n && (isNothing(first.prev) || isNothing(second.prev)); ++i) bar(i);
        const std::size_t stop = nextUnsafe(x, std::max(i, sized), n);
        for (; i < stop && !(safeSize(first.prev) && safeSize(second.prev)); ++i) bar(i);
        if (!lanesFailed && lanesFor<kLanes>(stop - i, lead) > 0) {
            DifferenceWalk::State p{pairOf(first.prev, second.prev)};
            if (differenceInLanes(walk, p, i, stop, lead)) {
                first.prev = low(p.both);
                second.prev = low(shiftIn(p.both, p.both));
                i = stop;
            } else {
                lanesFailed = true;  // bar by bar from the state before
            }
        }
        for (; i < stop; ++i) bar(i);
        if (i < n) bar(i++);  // a gap, or a value too large
    }
    stages[ka].clean = !spoilt[0];
    stages[kb].clean = !spoilt[1];
    return true;
}

template <std::size_t K, bool Chained>
void blocksOf(SmoothStage* stages, std::size_t n, const double* const* flow, const BlockRead& read,
              const StageSum* sum) {
    walkBlocks<Chained>(std::make_index_sequence<K>(), stages, n, flow, read, sum);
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

namespace ov::engine {

bool smoothInBlocks(std::vector<SmoothStage>& stages, std::size_t n, const double* const* flow,
                    const BlockRead& read, const StageSum* sum) {
    const std::size_t k = stages.size();
    if (k < 1 || k > kBlockWidth) return false;
    bool chained = stages[0].from < 0;
    for (std::size_t s = 0; s < k; ++s) {
        if (stages[s].from >= int(s) || (stages[s].from < 0 && !stages[s].x && !flow)) return false;
        if (s > 0) chained = chained && stages[s].from == int(s) - 1;
    }
    // The difference of two averages of the money flow total alone: `read` has nothing to take.
    const auto ofFlow = [](const SmoothStage& s) { return s.from < 0 && !s.x && s.out.empty(); };
    if (flow && sum && sum->difference && k == 2 && ofFlow(stages[0]) && ofFlow(stages[1]) &&
        flowDifference(stages.data(), n, flow, *sum)) {
        return true;
    }
    using Walk = void (*)(SmoothStage*, std::size_t, const double* const*, const BlockRead&,
                          const StageSum*);
    static constexpr Walk kWalks[kBlockWidth] = {
        blocksOf<1, false>, blocksOf<2, false>, blocksOf<3, false>, blocksOf<4, false>,
        blocksOf<5, false>, blocksOf<6, false>, blocksOf<7, false>, blocksOf<8, false>,
    };
    static constexpr Walk kChains[kBlockWidth] = {
        blocksOf<1, false>, blocksOf<2, true>, blocksOf<3, true>, blocksOf<4, true>,
        blocksOf<5, true>,  blocksOf<6, true>, blocksOf<7, true>, blocksOf<8, true>,
    };
    (chained ? kChains : kWalks)[k - 1](stages.data(), n, flow, read, sum);
    return true;
}

}  // namespace ov::engine
