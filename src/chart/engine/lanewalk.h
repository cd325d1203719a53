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

template <std::size_t K, class Walk>
bool walkLanes(const Walk& walk, typename Walk::State& state, std::size_t from, std::size_t to,
               std::size_t lead) {
    using State = typename Walk::State;
    const std::size_t len = (to - from - lead) / K;
    std::size_t at[K];
    State s[K];
    for (std::size_t k = 0; k < K; ++k) {
        at[k] = from + k * len;
        s[k] = k == 0 ? state : walk.guess(at[k]);
    }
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
    for (std::size_t b = at[K - 1] + lead + len; b < to; ++b) walk.step(s[K - 1], b);
    // s[k] is the state lane k ends with, as it enters lane k + 1's stretch.
    for (std::size_t k = 1; k < K; ++k) {
        if (!Walk::finite(s[k - 1])) return false;
        if (Walk::same(met[k], s[k - 1])) continue;
        State again = s[k - 1];
        const std::size_t end = k + 1 < K ? at[k] + lead + len : to;
        for (std::size_t b = at[k] + lead; b < end; ++b) walk.step(again, b);
        s[k] = again;
    }
    if (!Walk::finite(s[K - 1])) return false;
    state = s[K - 1];
    return true;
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
