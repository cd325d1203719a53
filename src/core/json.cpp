#include "core/json.h"
#include "core/jsonread.h"

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace ov {

using namespace jsonread;

namespace {

// Spots repeated keys in a member list: a cheap fingerprint of each key rules most pairs out,
// so only keys whose fingerprints meet are compared with the earlier ones.
class KeySet {
public:
    // False when the key may have come before; the caller compares then.
    bool surelyNew(uint64_t head, size_t size) {
        const uint64_t h = (head ^ size) * 0x9E3779B97F4A7C15u;
        uint64_t& word = m_bits[h >> 62];
        const uint64_t bit = uint64_t(1) << ((h >> 56) & 63u);
        const bool fresh = !(word & bit);
        word |= bit;
        return fresh;
    }
    bool surelyNew(std::string_view key) {
        return surelyNew(DomNode::Entry::headOf(key), key.size());
    }

private:
    uint64_t m_bits[4] = {};
};

bool holds(const Json::object_t& members, std::string_view key) {
    for (const auto& m : members)
        if (sameKey(m.first, key)) return true;
    return false;
}

JsonKind kindOfElement(simdjson::dom::element e) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
        case T::BOOL:
            return JsonKind::boolean;
        case T::INT64:
            return JsonKind::integer;
        case T::UINT64:
            return JsonKind::unsignedInt;
        case T::DOUBLE:
            return JsonKind::floating;
        case T::STRING:
            return JsonKind::text;
        case T::ARRAY:
            return JsonKind::list;
        case T::OBJECT:
            return JsonKind::object;
        case T::NULL_VALUE:
            break;
    }
    return JsonKind::null;
}

// False when a key or text is too long for the entry's sizes.
bool entryOf(std::string_view key, simdjson::dom::element value, DomNode::Entry& e) {
    if (key.size() > UINT32_MAX) return false;
    e.keyData = key.data();
    e.keySize = uint32_t(key.size());
    e.keyHead = DomNode::Entry::headOf(key);
    e.value = value;
    e.kind = kindOfElement(value);
    switch (e.kind) {
        case JsonKind::boolean:
            e.scalar.integer = bool(value) ? 1 : 0;
            break;
        case JsonKind::integer:
            e.scalar.integer = int64_t(value);
            break;
        case JsonKind::unsignedInt:
            e.scalar.whole = uint64_t(value);
            break;
        case JsonKind::floating:
            e.scalar.real = double(value);
            break;
        case JsonKind::text: {
            const std::string_view text(value);
            if (text.size() > UINT32_MAX) return false;
            e.scalar.text = text.data();
            e.first = uint32_t(text.size());
            break;
        }
        default:
            break;
    }
    return true;
}

// Appends the members or items of entries[at] side by side, then theirs; false when an
// object repeats a key (or the document is too large to index).
bool indexChildren(std::vector<DomNode::Entry>& entries, size_t at) {
    const simdjson::dom::element e = entries[at].value;
    const JsonKind kind = entries[at].kind;
    const size_t first = entries.size();
    if (kind == JsonKind::object) {
        KeySet keys;
        for (const auto [key, value] : simdjson::dom::object(e)) {
            DomNode::Entry member;
            if (!entryOf(key, value, member)) return false;
            if (!keys.surelyNew(member.keyHead, key.size()))
                for (size_t i = first; i < entries.size(); ++i)
                    if (entries[i].keyHead == member.keyHead && sameKey(entries[i].key(), key))
                        return false;
            entries.push_back(member);
        }
    } else if (kind == JsonKind::list) {
        for (const auto value : simdjson::dom::array(e)) {
            DomNode::Entry item;
            if (!entryOf({}, value, item)) return false;
            entries.push_back(item);
        }
    } else {
        return true;
    }
    const size_t end = entries.size();
    if (end > UINT32_MAX) return false;
    entries[at].first = uint32_t(first);
    entries[at].count = uint32_t(end - first);
    for (size_t i = first; i < end; ++i)
        if (!indexChildren(entries, i)) return false;
    return true;
}

// Sets a scalar in place; assigning would build and move a temporary value first.
template <typename T>
void put(Json& out, T v) {
    Json::json_serializer<T, void>::to_json(out, v);
}

// Builds the value in place into a null out; false when an object repeats a key (the slow path
// decides then).
bool convert(simdjson::dom::element e, Json& out) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
        case T::OBJECT: {
            const simdjson::dom::object object(e);
            out = Json::object();
            auto& members = out.get_ref<Json::object_t&>();
            members.reserve(object.size());
            KeySet keys;
            for (const auto [key, value] : object) {
                if (!keys.surelyNew(key) && holds(members, key)) return false;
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
            put(out, std::string_view(e));
            return true;
        case T::INT64:
            put(out, int64_t(e));
            return true;
        case T::UINT64:
            put(out, uint64_t(e));
            return true;
        case T::DOUBLE:
            put(out, double(e));
            return true;
        case T::BOOL:
            put(out, bool(e));
            return true;
        case T::NULL_VALUE:
            return true;  // out is null already
    }
    return false;
}

simdjson::error_code parseWith(simdjson::dom::parser& parser, std::string_view text,
                               size_t maxDepth, simdjson::dom::element& root) {
    simdjson::error_code error = simdjson::SUCCESS;
    if (parser.max_depth() != maxDepth || parser.capacity() < text.size())
        error = parser.allocate(std::max(parser.capacity(), text.size()), maxDepth);
    if (!error) error = parser.parse(text.data(), text.size()).get(root);
    return error;
}

// Kept for the next document of this thread: parsing and indexing reuse their memory.
thread_local std::unique_ptr<JsonDoc::Buffers> t_spareBuffers;

}  // namespace

std::optional<Json> parseJson(std::string_view text, size_t maxDepth) {
    // The fast parser reads replies several times faster; what it declines (numbers beyond
    // 64 bits, repeated keys) goes through the general one, so both give the same value.
    static simdjson::dom::parser parser;
    simdjson::dom::element root;
    const simdjson::error_code error = parseWith(parser, text, maxDepth, root);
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

struct JsonDoc::Buffers {
    simdjson::dom::parser parser;
    std::vector<DomNode::Entry> entries;
};

std::optional<JsonDoc> JsonDoc::parse(std::string_view text, size_t maxDepth) {
    JsonDoc doc;
    doc.m_buffers = t_spareBuffers ? std::move(t_spareBuffers) : std::make_unique<Buffers>();
    simdjson::dom::element root;
    if (parseWith(doc.m_buffers->parser, text, maxDepth, root)) return std::nullopt;
    std::vector<DomNode::Entry>& entries = doc.m_buffers->entries;
    entries.clear();
    DomNode::Entry top;
    if (!entryOf({}, root, top)) return std::nullopt;
    entries.push_back(top);
    if (!indexChildren(entries, 0)) return std::nullopt;
    doc.m_root = DomNode(entries.data(), entries.data());
    return std::optional<JsonDoc>(std::move(doc));
}

JsonDoc::JsonDoc(JsonDoc&&) noexcept = default;
JsonDoc& JsonDoc::operator=(JsonDoc&&) noexcept = default;

JsonDoc::~JsonDoc() {
    if (m_buffers && !t_spareBuffers) t_spareBuffers = std::move(m_buffers);
}

}  // namespace ov
