#pragma once

// How an evaluation is run, for the tests that hold the fast paths to the plain ones. Private to
// the engine and its tests.

#include <functional>
#include <string_view>

#include "chart/engine/evaluator.h"
#include "chart/engine/ops.h"

namespace ov::engine {

struct Execution {
    // False: every operation on its own, one after the other as the series need them, with no
    // chains of point operations and no smoothings walked together. The results are the same.
    bool fused = true;
    // Called after every operation that runs on its own, with its call and its value.
    std::function<void(std::string_view op, const OpCall& call, const Value& out)> watch;
};

StudyResult evaluateEntry(const Json& entry, const Bars& bars, const ParamValues& params,
                          const Execution& execution);

// The plain form of every operation (reference.cpp), by name; null for a name that is none.
OpFn findReferenceOp(std::string_view name);
const std::vector<OpEntry>& referenceOps();

}  // namespace ov::engine
