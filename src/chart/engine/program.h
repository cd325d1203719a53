#pragma once

// The compiled form of a study entry, as the planner and the interpreter read it. Private to the
// engine.

#include <cstdint>
#include <string>
#include <vector>

#include "chart/engine/ops.h"
#include "core/json.h"

namespace ov::engine {

// A study entry compiled once into a graph of nodes: names resolved, operations looked up, and
// equal sub-expressions merged. Operations are pure and each occurrence starts from a fresh state,
// so one run of a repeated sub-expression gives every occurrence the values it would compute.
struct Node {
    enum class Kind : std::uint8_t { Nothing, Number, Param, Input, Text, Call };

    Kind kind = Kind::Nothing;
    double number = 0;
    std::string name;  // parameter key, or operation name
    int input = 0;     // index into kInputs
    const std::string* text = nullptr;
    OpFn fn = nullptr;          // null for a name that is no operation: an error when reached
    PointFn point = nullptr;    // the bar-by-bar form of a point operation
    PointFn unclean = nullptr;  // the same, its results not cleaned
    std::vector<int> args;
    int uses = 0;  // readers among the nodes the series reach, and the series themselves
};

struct Program {
    struct Out {
        std::string label;
        std::string kind;
        int root = -1;  // -1: no expression
    };
    std::vector<Node> nodes;
    std::vector<Out> series;
    bool runsAhead = false;  // the entry's "runsAhead"
};

// The entry compiled (an entry of the built-in library once, at its first use).
Program compileEntry(const Json& entry);
const Program* builtinProgram(const Json& entry);

}  // namespace ov::engine
