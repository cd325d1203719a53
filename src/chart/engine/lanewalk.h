#pragma once

// A walk from bar to bar taken in K lanes at once, for walks whose state forgets where it
// started (a smoothing: two walks from different values over the same bars come to the same
// bits within some tens of its spans). Each step waits on the one before, so one walk runs at the
// speed of its chain of operations, with most of the processor idle; K lanes over K stretches of
// the bars fill it.
//
// Lane 0 walks from the given state. Lane k starts `lead` bars before its stretch from a state
// guessed there, and keeps what it made over its stretch only when its state at the stretch's
// start is, bit for bit, the state lane k - 1 ended with; otherwise the stretch is walked again
// from that state. Either way every step is the walk's own step from the state the one walk from
// the start would hold, so the results are its results, bit for bit.
//
// A `Walk` gives:
//   using State = ...;
//   State guess(std::size_t b) const;         a state to start a lane with at bar b
//   void step(State& s, std::size_t b) const;  bar b: makes its results and the next state
//   static bool same(const State&, const State&);  bit for bit
//   static bool finite(const State&);         false once a step met a value that is no number
//                                              (and from then on: the state stays so)

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ov::engine {

// How many lanes a walk of n bars with the given lead takes: none (0) where it is too short for
// two. Every lane's stretch is at least its lead, so a lane's early steps, which write into the
// stretch of the lane before, come before that lane's own.
template <std::size_t K>
constexpr std::size_t lanesFor(std::size_t n, std::size_t lead) {
    if (lead == 0 || n / lead < 3) return 0;
    return std::min(K, n / lead - 1);
}

// Where K lanes over [from, to) start (at), and from what (s): lane 0 from `state`, the others
// from a guess. Gives the length of a stretch.
template <std::size_t K, class Walk>
std::size_t startLanes(const Walk& walk, const typename Walk::State& state, std::size_t from,
                       std::size_t to, std::size_t lead, std::size_t* at, typename Walk::State* s) {
    const std::size_t len = (to - from - lead) / K;
    for (std::size_t k = 0; k < K; ++k) {
        at[k] = from + k * len;
        s[k] = k == 0 ? state : walk.guess(at[k]);
    }
    return len;
}

// Where lanes note their states inside their stretches: every `every` bars, `count` times (at
// the most kMarks), so that a stretch walked again can stop where it meets its lane.
constexpr std::size_t kMarks = 32;
template <class State>
struct LaneMarks {
    const State* states = nullptr;  // lane k's j-th at states[k * kMarks + j]
    std::size_t every = 0;
    std::size_t count = 0;
};

// After K lanes walked their stretches (s: their states at the ends, met: at the starts): the
// last lane walks on to `to`, and each stretch whose start does not meet the end of the one
// before is walked again from there, up to where it meets a state its lane noted, if it does.
template <std::size_t K, class Walk>
bool joinLanes(const Walk& walk, typename Walk::State& state, typename Walk::State* s,
               const typename Walk::State* met, const std::size_t* at, std::size_t len,
               std::size_t lead, std::size_t to, LaneMarks<typename Walk::State> marks = {}) {
    using State = typename Walk::State;
    for (std::size_t b = at[K - 1] + lead + len; b < to; ++b) walk.step(s[K - 1], b);
    // s[k] is the state lane k ends with, as it enters lane k + 1's stretch.
    for (std::size_t k = 1; k < K; ++k) {
        if (!Walk::finite(s[k - 1])) return false;
        if (Walk::same(met[k], s[k - 1])) continue;
        State again = s[k - 1];
        std::size_t b = at[k] + lead;
        bool joined = false;
        for (std::size_t j = 0; j < marks.count && !joined; ++j) {
            for (const std::size_t mark = at[k] + lead + (j + 1) * marks.every; b < mark; ++b) {
                walk.step(again, b);
            }
            joined = Walk::same(again, marks.states[k * kMarks + j]);
        }
        if (joined) continue;
        const std::size_t end = k + 1 < K ? at[k] + lead + len : to;
        for (; b < end; ++b) walk.step(again, b);
        s[k] = again;
    }
    if (!Walk::finite(s[K - 1])) return false;
    state = s[K - 1];
    return true;
}

template <std::size_t K, class Walk>
bool walkLanes(const Walk& walk, typename Walk::State& state, std::size_t from, std::size_t to,
               std::size_t lead) {
    using State = typename Walk::State;
    std::size_t at[K];
    State s[K];
    const std::size_t len = startLanes<K>(walk, state, from, to, lead, at, s);
    for (std::size_t t = 0; t < lead; ++t) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < K; ++k) walk.step(s[k], at[k] + t);
    }
    State met[K];
    for (std::size_t k = 0; k < K; ++k) met[k] = s[k];
    for (std::size_t t = lead; t < lead + len; ++t) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < K; ++k) walk.step(s[k], at[k] + t);
    }
    return joinLanes<K>(walk, state, s, met, at, len, lead, to);
}

// Bars [from, to) of `walk` from `state` in lanes where they are enough, else in one walk.
// False when a state was no longer finite: the results are then not to be kept.
constexpr std::size_t kLanes = 8;

template <class Walk>
bool walkInLanes(const Walk& walk, typename Walk::State& state, std::size_t from, std::size_t to,
                 std::size_t lead) {
    switch (lanesFor<kLanes>(to - from, lead)) {
        case 0:
        case 1:
            for (std::size_t b = from; b < to; ++b) walk.step(state, b);
            return Walk::finite(state);
        case 2:
            return walkLanes<2>(walk, state, from, to, lead);
        case 3:
            return walkLanes<3>(walk, state, from, to, lead);
        case 4:
        case 5:
            return walkLanes<4>(walk, state, from, to, lead);
        case 6:
        case 7:
            return walkLanes<6>(walk, state, from, to, lead);
        default:
            return walkLanes<8>(walk, state, from, to, lead);
    }
}

// The same walk with its lanes two by two in the registers of `lanes.h` (`Walk::Pair`), for a
// step whose chain is short next to its work: one lane of it alone would already keep the
// processor half busy. K is even. Besides a `Walk` as above, it gives:
//   using Pair = ...;
//   Pair pair(const State& a, const State& b) const;
//   void split(const Pair& p, State& a, State& b) const;
//   void stepPair(Pair& p, std::size_t a, std::size_t b) const;  bar a of one lane, b of the other
template <std::size_t K, class Walk>
bool walkLanePairs(const Walk& given, typename Walk::State& state, std::size_t from, std::size_t to,
                   std::size_t lead) {
    static_assert(K % 2 == 0);
    // A copy of its own, which the walk's stores cannot change: its numbers stay in registers.
    const Walk walk = given;
    using State = typename Walk::State;
    constexpr std::size_t P = K / 2;
    std::size_t at[K];
    State s[K];
    const std::size_t len = startLanes<K>(walk, state, from, to, lead, at, s);
    typename Walk::Pair p[P];
    for (std::size_t k = 0; k < P; ++k) p[k] = walk.pair(s[2 * k], s[2 * k + 1]);
    for (std::size_t t = 0; t < lead; ++t) {
#pragma GCC unroll 4
        for (std::size_t k = 0; k < P; ++k) walk.stepPair(p[k], at[2 * k] + t, at[2 * k + 1] + t);
    }
    State met[K];
    for (std::size_t k = 0; k < P; ++k) walk.split(p[k], met[2 * k], met[2 * k + 1]);
    State noted[K * kMarks];
    LaneMarks<State> marks{noted, std::max(lead, (len + kMarks - 1) / kMarks), 0};
    for (std::size_t t = lead; t < lead + len;) {
        const std::size_t stop = std::min(t + marks.every, lead + len);
        for (; t < stop; ++t) {
#pragma GCC unroll 4
            for (std::size_t k = 0; k < P; ++k) {
                walk.stepPair(p[k], at[2 * k] + t, at[2 * k + 1] + t);
            }
        }
        if (t == lead + len) break;
        State* here = noted + marks.count++;
        for (std::size_t k = 0; k < P; ++k) {
            walk.split(p[k], here[2 * k * kMarks], here[(2 * k + 1) * kMarks]);
        }
    }
    for (std::size_t k = 0; k < P; ++k) walk.split(p[k], s[2 * k], s[2 * k + 1]);
    return joinLanes<K>(walk, state, s, met, at, len, lead, to, marks);
}

// `walkInLanes` for a walk of lane pairs, in at most `Most` lanes.
template <std::size_t Most, class Walk>
bool walkInLanePairs(const Walk& walk, typename Walk::State& state, std::size_t from,
                     std::size_t to, std::size_t lead) {
    const std::size_t k = lanesFor<Most>(to - from, lead);
    if constexpr (Most >= 8) {
        if (k >= 8) return walkLanePairs<8>(walk, state, from, to, lead);
    }
    if constexpr (Most >= 6) {
        if (k >= 6) return walkLanePairs<6>(walk, state, from, to, lead);
    }
    if (k >= 4) return walkLanePairs<4>(walk, state, from, to, lead);
    if (k >= 2) return walkLanePairs<2>(walk, state, from, to, lead);
    for (std::size_t b = from; b < to; ++b) walk.step(state, b);
    return Walk::finite(state);
}

// The smoothing step from a previous value, as a walk to take in lanes.
struct SmoothWalk {
    using State = double;
    const double* x;
    double* out;
    double alpha;
    double guess(std::size_t b) const { return x[b]; }
    void step(double& p, std::size_t b) const __attribute__((always_inline)) {
        p = p + alpha * (x[b] - p);
        out[b] = p;
    }
    static bool same(double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }
    static bool finite(double p) { return std::isfinite(p); }
};

// Bars after which two smoothings from values apart by the whole range of their elements hold the
// same bits: each step leaves 1 - alpha of the distance, and e^-64 is far below a double's
// precision.
inline std::size_t forgetsAfter(double alpha) {
    return static_cast<std::size_t>(std::ceil(64.0 / alpha));
}

}  // namespace ov::engine
