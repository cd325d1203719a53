#pragma once

#include <nlohmann/json_fwd.hpp>

namespace ov {

// Wire JSON keeps member order and tells integers from floating-point numbers.
using Json = nlohmann::ordered_json;

}  // namespace ov
