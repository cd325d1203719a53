#pragma once

// The plan of one evaluation: the nodes of a compiled program in the order they are computed,
// in groups that run together (smoothings walked side by side), and where each series is
// complete. Every node of a group gets the value it would get computed on its own. Private to the
// engine.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chart/engine/bars.h"
#include "chart/engine/normalize.h"
#include "chart/engine/program.h"

namespace ov::engine {

// A smoothing of a walk, over node `x`'s column or over the walk's stage `from`.
struct WalkStage {
    int node = -1;
    int x = -1;
    int from = -1;
    int per = 1;
    bool wilder = false;
};

struct Group {
    enum class Kind : std::uint8_t {
        Node,    // `node` on its own: a leaf (number, parameter, bar field, text) or an operation
        Walk,    // `stages` walked together; stage 0 is `node`
        Series,  // series `series` is complete (`node` its root, or -1)
    };
    Kind kind = Kind::Node;
    int node = -1;
    int series = -1;
    std::vector<WalkStage> stages;
};

struct Plan {
    std::vector<Group> groups;
};

// `fused` false: every node on its own. The bars and the parameters give the numbers that the
// groups depend on (window lengths); their columns are not read.
Plan makePlan(const Program& program, const Bars& bars, const std::vector<std::int64_t>& day,
              const ParamValues& params, bool fused);

}  // namespace ov::engine
