#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace ov {

// Wire JSON keeps member order and tells integers from floating-point numbers.
using Json = nlohmann::ordered_json;

// Parses a reply or a stored text; nothing when it is not JSON or nests deeper than maxDepth.
std::optional<Json> parseJson(std::string_view text, size_t maxDepth = 512);

}  // namespace ov
