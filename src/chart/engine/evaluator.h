#pragma once

#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "chart/engine/bars.h"
#include "chart/engine/column.h"
#include "chart/engine/normalize.h"
#include "core/json.h"

namespace ov::engine {

// The request names no study of the library (after the key aliases).
class UnknownStudyError : public std::invalid_argument {
public:
    UnknownStudyError() : std::invalid_argument("Unknown study") {}
};

// An expression calls an operation that the study language does not have.
class StudyOperationError : public std::runtime_error {
public:
    explicit StudyOperationError(const std::string& name)
        : std::runtime_error("Study operation: " + name), m_name(name) {}
    const std::string& operation() const { return m_name; }

private:
    std::string m_name;
};

// One output series: finite numbers and nothing (`isNothing`), one per bar; the series of a study
// that runs ahead ("runsAhead" in its entry) may run past the newest bar.
struct SeriesValues {
    std::string label;
    std::string kind;  // "line", "histogram" or "dots"
    Column values;
};

struct StudyResult {
    const Json* definition = nullptr;  // the library entry itself
    std::vector<SeriesValues> series;  // in the entry's order
};

// Computes a study of the built-in library over the bars. The request goes through
// `normalizeStudy` first (key and parameter aliases, defaults, bounds). Throws UnknownStudyError
// for a key that names no study and StudyOperationError for an unknown operation.
StudyResult evaluate(std::string_view key, const Bars& bars, const Json& params);
StudyResult evaluate(std::string_view key, const Bars& bars, const ParamValues& params);

// The same over a given list of study entries (the library document's "indicators").
StudyResult evaluate(const Json& indicators, std::string_view key, const Bars& bars,
                     const Json& params);

// Computes one study entry ("key", "defs", "series" with their expression trees) with parameter
// values that are already canonical; a parameter missing from `params` reads as nothing.
StudyResult evaluateEntry(const Json& entry, const Bars& bars, const ParamValues& params);

}  // namespace ov::engine
