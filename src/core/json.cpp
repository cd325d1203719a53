#include "core/json.h"

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace ov {

namespace {

// Builds the value in place; false when an object repeats a key (the slow path decides then).
bool convert(simdjson::dom::element e, Json& out) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
        case T::OBJECT: {
            const simdjson::dom::object object(e);
            out = Json::object();
            auto& members = out.get_ref<Json::object_t&>();
            members.reserve(object.size());
            for (const auto [key, value] : object) {
                for (const auto& m : members)
                    if (m.first == key) return false;
                members.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                     std::forward_as_tuple());
                if (!convert(value, members.back().second)) return false;
            }
            return true;
        }
        case T::ARRAY: {
            const simdjson::dom::array array(e);
            out = Json::array();
            auto& items = out.get_ref<Json::array_t&>();
            items.reserve(array.size());
            for (const auto value : array) {
                items.emplace_back();
                if (!convert(value, items.back())) return false;
            }
            return true;
        }
        case T::STRING:
            out = std::string_view(e);
            return true;
        case T::INT64:
            out = int64_t(e);
            return true;
        case T::UINT64:
            out = uint64_t(e);
            return true;
        case T::DOUBLE:
            out = double(e);
            return true;
        case T::BOOL:
            out = bool(e);
            return true;
        case T::NULL_VALUE:
            out = nullptr;
            return true;
    }
    return false;
}

}  // namespace

std::optional<Json> parseJson(std::string_view text, size_t maxDepth) {
    // The fast parser reads replies several times faster; what it declines (numbers beyond
    // 64 bits, repeated keys) goes through the general one, so both give the same value.
    static simdjson::dom::parser parser;
    simdjson::error_code error = simdjson::SUCCESS;
    if (parser.max_depth() != maxDepth || parser.capacity() < text.size())
        error = parser.allocate(std::max(parser.capacity(), text.size()), maxDepth);
    simdjson::dom::element root;
    if (!error) error = parser.parse(text.data(), text.size()).get(root);
    if (!error) {
        Json value;
        if (convert(root, value)) return value;
    } else if (error == simdjson::DEPTH_ERROR) {
        return std::nullopt;
    }
    bool tooDeep = false;
    Json value = Json::parse(
        text.begin(), text.end(),
        [&](int depth, Json::parse_event_t, Json&) {
            if (size_t(depth) > maxDepth) tooDeep = true;
            return !tooDeep;
        },
        false);
    if (tooDeep || value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace ov
