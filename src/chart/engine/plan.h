#pragma once

// The plan of one evaluation: the nodes of a compiled program in the order they are computed,
// in groups that run together (point operations a block of bars at a time, smoothings walked side
// by side), and where each series is complete. Every node of a group gets the value it would get
// computed on its own. Private to the engine.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "chart/engine/bars.h"
#include "chart/engine/normalize.h"
#include "chart/engine/program.h"

namespace ov::engine {

// A point operation of a chain: its arguments are earlier steps (>= 0) or inputs of the chain
// (-1 - their index).
struct ChainStep {
    int node = -1;
    std::vector<int> args;
    bool whole = false;  // its value is made whole, as the last step's is
};

// What a chain reads: node `source`'s value; where `lag` >= 0, that lag's argument read shifted
// by `shift` (the lag itself is never made).
struct ChainInput {
    int source = -1;
    int lag = -1;
    std::ptrdiff_t shift = 0;
};

// A smoothing of a walk, over node `x`'s column or over the walk's stage `from`.
struct WalkStage {
    int node = -1;
    int x = -1;
    int from = -1;
    int per = 1;
    bool wilder = false;
};

// A point operation made a block at a time between the two levels of a walk: per argument, a
// stage of the first level, an earlier one of these operations, or a node's value (the others
// kNone).
struct LevelPoint {
    static constexpr int kNone = -1;
    int node = -1;
    std::vector<int> stage;
    std::vector<int> made;
    std::vector<int> value;
};

struct Group {
    enum class Kind : std::uint8_t {
        Node,    // `node` on its own: a leaf (number, parameter, bar field, text) or an operation
        Chain,   // `steps` a block of bars at a time; the last step is `node`, or (`total`) the
                 // running total of the last step is; the values of `whole` steps are made too
        Walk,    // `stages` walked together; stage 0 is `node`
        Levels,  // `first`, then `points` over them a block behind, then `stages` over those
        Series,  // series `series` is complete (`node` its root, or -1)
        Flow,    // `node` is the running total of the money flow (`flowTotal`) of the bar fields
                 // `fields` (close, high, low, volume)
        SignedVolume,  // `node` is `signedVolumeTotal` of `fields` (close, volume)
        Quotient,      // `node` is `differenceQuotient` of `fields` and the number `neutral`
        Extremes,      // `node` (a "high") and `other` (a "low" of the same length) made together
        FlowIndex,     // `node` is `flowIndex` of `fields` (three added, the volume), the
                       // numbers `factors` (divisor, scale), `neutral` and the window `per`;
                       // where that declines, the calls `plain` one after the other
        LineAndError,  // `node` is linreg(x, length) and `other` stderr(x, length): both from
                       // `lineAndError`
        MeanAndDeviation,  // `node` is sma(x, length) and `other` std(x, length): both from
                           // `meanAndDeviation`
        MeanOfMeans,    // `node` is `meanOfMeans` of `fields` (one column) over the two `windows`;
                        // the calls it stands for are `plain`
        LagDifference,  // `node` is `lagDifference` of `fields` (one column) by `per`; the calls
                        // it stands for are `plain`
        Oscillator,     // `node` is `rangeOscillator` of `fields` (close, low, high), the
                        // `windows` with their weights and the scale (`factors`); where that
                        // declines, the calls `plain` one after the other
        Directional,    // `node` is the smoothed index of `directionalMovement` of `fields` (high,
                        // low, then the plus and minus lines it makes too), with the lengths of
                        // `stages`; `inner` the nodes it makes no value of
        WalkChain,      // `stages` a block of bars at a time, `steps` (as a Chain, its last
                        // step `node`; a weighted sum of them, or the difference of two, where
                        // `summed`) over each block as it is walked; a stage not `kept` is read
                        // by these alone and makes no column. Where `flow` is a node, the stages
                        // over it read the money flow total of `fields`, made as the walk goes
        // `node` is `rangePosition` of `fields` (x, low, high), the scale `factors` and
        // `neutral`; where that declines, the calls `plain` one after the other
        Position,
        // `node` is `deviationRatio` of `fields` (x, mean, spread), the scale `factors` and
        // `neutral`; where that declines, the calls `plain` one after the other
        Deviation,
        // `node` is `rangeSmoothing` of the bars over `per` bars: rma(tr) or, with a column in
        // `fields`, mul(the number `factors`, div(rma(tr), that)); `inner` the nodes it makes no
        // value of
        RangeSmoothing,
    };
    Kind kind = Kind::Node;
    int node = -1;
    int series = -1;
    int other = -1;
    bool total = false;
    std::vector<int> fields;
    double neutral = 0;
    int per = 1;
    std::vector<double> factors;
    std::vector<int> windows;
    std::vector<int> plain;
    std::vector<ChainStep> steps;
    std::vector<ChainInput> inputs;
    std::vector<WalkStage> first;
    std::vector<LevelPoint> points;
    std::vector<WalkStage> stages;
    std::vector<int> inner;
    std::vector<char> kept;
    bool summed = false;
    int flow = -1;
};

struct Plan {
    std::vector<Group> groups;
};

// `fused` false: every node on its own. The bars and the parameters give the numbers that the
// groups depend on (window lengths, shifts); their columns are not read.
Plan makePlan(const Program& program, const Bars& bars, const std::vector<std::int64_t>& day,
              const ParamValues& params, bool fused);

// makePlan's plan of a program that lives as long as the process (a built-in one), kept for the
// next evaluation with the same parameters: a plan depends on the bars only through whether there
// are any, and making it costs a study about as much as computing it over a thousand bars. At most
// kKeptPlans are kept; beyond that the one used least recently goes.
inline constexpr std::size_t kKeptPlans = 128;
std::shared_ptr<const Plan> keptPlan(const Program& program, const Bars& bars,
                                     const std::vector<std::int64_t>& day,
                                     const ParamValues& params, bool fused);
// How many plans are kept now.
std::size_t keptPlanCount();

// The most arguments of a point operation that runs as a step of a chain.
inline constexpr std::size_t kChainArgs = 8;

}  // namespace ov::engine
