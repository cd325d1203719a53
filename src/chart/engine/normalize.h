#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace ov {
struct StudyEntry;
}

namespace ov::engine {

// Parameter values by parameter key, in the library's order.
using ParamValues = std::vector<std::pair<std::string, double>>;

// The canonical form of a study record: the library key, every parameter of that study as a
// finite number within its bounds, and an identifier.
struct StudyRecord {
    std::string id;
    std::string key;
    ParamValues params;

    // The value of parameter `key`, if the study has it.
    std::optional<double> param(std::string_view key) const;
    // {"id", "key", "params": {key: number, ...}}, in this order.
    Json toJson() const;

    bool operator==(const StudyRecord&) const = default;
};

// Any stored or requested study record (older keys and parameter names included) in its
// canonical form, or nothing when it is no map or names no study of the built-in library.
std::optional<StudyRecord> normalizeStudy(const Json& record);

// The same against a given list of study entries (the library document's "indicators").
std::optional<StudyRecord> normalizeStudy(const Json& record, const Json& indicators);

// Every parameter of a library study, in its order, from values given by name as a study record's
// "params" would hold them (older names included; of a name given twice the later value counts):
// what `normalizeStudy` makes of such a record, without the detour through a document.
ParamValues canonicalParams(const StudyEntry& study, const ParamValues& given);

// The first entry of `indicators` whose "key" is exactly `key`, or null.
const Json* findStudyEntry(const Json& indicators, std::string_view key);

// The built-in library's list of study entries.
const Json& builtinIndicators();

}  // namespace ov::engine
