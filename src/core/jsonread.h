#pragma once

// Read access to reply values, either in a Json tree or in place in the fast parser's
// document, so that every reading rule is written once for both. Large polled replies are
// read in place: building and freeing their Json tree would cost several times the parse.

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/wire.h"

namespace ov {

enum class JsonKind : uint8_t {
    null,
    boolean,
    integer,
    unsignedInt,
    floating,
    text,
    list,
    object,
    binary
};

class JsonDoc;

// One value of a document, or nothing (an absent member). Cheap to copy; valid while its
// JsonDoc lives.
class DomNode {
public:
    // A value with, for objects and lists, its members or items side by side: lookups scan
    // them without walking the parser's tape.
    struct Entry {
        const char* keyData = nullptr;  // no key for items of a list and the root
        uint32_t keySize = 0;
        uint32_t count = 0;    // members or items
        uint64_t keyHead = 0;  // headOf(key): most keys differ in it
        simdjson::dom::element value;
        // Scalars read once, so that readers do not go back to the parser's tape.
        union {
            int64_t integer;
            uint64_t whole;
            double real;
            const char* text;
        } scalar{0};
        uint32_t first = 0;  // index of the first member or item; the size of a text
        JsonKind kind = JsonKind::null;

        std::string_view key() const { return {keyData, keySize}; }

        // The first 8 bytes of a key, zero-padded.
        static uint64_t headOf(std::string_view key) {
            uint64_t head = 0;
            if (!key.empty())
                std::memcpy(&head, key.data(), std::min<size_t>(key.size(), sizeof head));
            return head;
        }
    };

    DomNode() = default;
    explicit operator bool() const { return m_entry; }
    const Entry& entry() const { return *m_entry; }
    simdjson::dom::element element() const { return m_entry->value; }
    JsonKind kind() const { return m_entry->kind; }
    // Members or items; empty for scalars.
    const Entry* childrenBegin() const { return m_base + m_entry->first; }
    const Entry* childrenEnd() const { return m_base + m_entry->first + m_entry->count; }
    DomNode at(const Entry* child) const { return DomNode(child, m_base); }

private:
    friend class JsonDoc;
    DomNode(const Entry* entry, const Entry* base) : m_entry(entry), m_base(base) {}

    const Entry* m_entry = nullptr;
    const Entry* m_base = nullptr;
};

using DomMaps = BasicMaps<DomNode>;

// A JSON text parsed by the fast parser and kept as its document.
class JsonDoc {
public:
    // Nothing when the fast parser declines the text (not JSON, too deep, numbers beyond 64
    // bits) or an object repeats a key: parseJson decides those.
    static std::optional<JsonDoc> parse(std::string_view text, size_t maxDepth = 512);

    JsonDoc(JsonDoc&&) noexcept;
    JsonDoc& operator=(JsonDoc&&) noexcept;
    ~JsonDoc();

    DomNode root() const { return m_root; }
    // Reads from a value inside the document from now on (an envelope's content).
    void setRoot(DomNode node) { m_root = node; }

    // The parser and the entries, kept for the next document of the thread.
    struct Buffers;

private:
    JsonDoc() = default;

    std::unique_ptr<Buffers> m_buffers;
    DomNode m_root;
};

// A reply read in place, or its Json tree when the fast parser declined it.
struct DocReply {
    std::optional<JsonDoc> doc;
    Json json;
};

// In a namespace of their own: names this short would otherwise meet a function of the same
// name and arguments elsewhere in ov, and the linker would keep one of the two.
namespace jsonread {

// ---- Accessors shared by the readers ----
// A handle is a `const Json*` or a DomNode; the value accessors need a present handle.

inline JsonKind kindOf(const Json* v) {
    switch (v->type()) {
        case Json::value_t::boolean:
            return JsonKind::boolean;
        case Json::value_t::number_integer:
            return JsonKind::integer;
        case Json::value_t::number_unsigned:
            return JsonKind::unsignedInt;
        case Json::value_t::number_float:
            return JsonKind::floating;
        case Json::value_t::string:
            return JsonKind::text;
        case Json::value_t::array:
            return JsonKind::list;
        case Json::value_t::object:
            return JsonKind::object;
        case Json::value_t::binary:
            return JsonKind::binary;
        case Json::value_t::null:
        case Json::value_t::discarded:
            break;
    }
    return JsonKind::null;
}

inline JsonKind kindOf(DomNode v) {
    return v.kind();
}

inline bool boolOf(const Json* v) {
    return v->get<bool>();
}
inline bool boolOf(DomNode v) {
    return v.entry().scalar.integer != 0;
}
inline int64_t intOf(const Json* v) {
    return v->get<int64_t>();
}
inline int64_t intOf(DomNode v) {
    return v.entry().scalar.integer;
}
inline uint64_t unsignedOf(const Json* v) {
    return v->get<uint64_t>();
}
inline uint64_t unsignedOf(DomNode v) {
    return v.entry().scalar.whole;
}
inline double floatOf(const Json* v) {
    return v->get<double>();
}
inline double floatOf(DomNode v) {
    return v.entry().scalar.real;
}
inline std::string_view textOf(const Json* v) {
    return v->get_ref<const std::string&>();
}
inline std::string_view textOf(DomNode v) {
    return {v.entry().scalar.text, v.entry().first};
}

// Calls f(key, value) for each member of an object, in order; nothing for other kinds.
template <typename F>
void forEachMember(const Json* obj, F&& f) {
    if (const auto* members = obj->get_ptr<const Json::object_t*>())
        for (const auto& kv : *members) f(std::string_view(kv.first), &kv.second);
}
template <typename F>
void forEachMember(DomNode obj, F&& f) {
    if (obj.kind() != JsonKind::object) return;
    for (auto* c = obj.childrenBegin(); c != obj.childrenEnd(); ++c) f(c->key(), obj.at(c));
}

// Calls f(item) for each item of a list; nothing for other kinds.
template <typename F>
void forEachItem(const Json* list, F&& f) {
    if (const auto* items = list->get_ptr<const Json::array_t*>())
        for (const Json& item : *items) f(&item);
}
template <typename F>
void forEachItem(DomNode list, F&& f) {
    if (list.kind() != JsonKind::list) return;
    for (auto* c = list.childrenBegin(); c != list.childrenEnd(); ++c) f(list.at(c));
}

inline size_t itemCount(const Json* list) {
    return list->is_array() ? list->size() : 0;
}
inline size_t itemCount(DomNode list) {
    return list.kind() == JsonKind::list ? list.entry().count : 0;
}

// The first item of a list that has one.
inline const Json* firstItem(const Json* list) {
    return &list->front();
}
inline DomNode firstItem(DomNode list) {
    return list.at(list.childrenBegin());
}

// Keys are short: comparing them in line beats calling memcmp.
inline bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The member named key of an object (a null value included); absent for other kinds. Keys
// are compared as they are: no key text is built.
inline const Json* memberOf(const Json* obj, std::string_view key) {
    if (const auto* members = obj ? obj->get_ptr<const Json::object_t*>() : nullptr)
        for (const auto& kv : *members)
            if (sameKey(kv.first, key)) return &kv.second;
    return nullptr;
}
inline DomNode memberOf(DomNode obj, std::string_view key) {
    if (!obj || obj.kind() != JsonKind::object) return {};
    // A document holds no repeated keys (JsonDoc::parse), so the first match is the value.
    const uint64_t head = DomNode::Entry::headOf(key);
    for (auto* c = obj.childrenBegin(); c != obj.childrenEnd(); ++c)
        if (c->keyHead == head && c->keySize == key.size() &&
            (key.size() <= sizeof head || sameKey(c->key(), key)))
            return obj.at(c);
    return {};
}

}  // namespace jsonread

// ---- The readers of wire.h over a document ----

DomNode pick(DomMaps maps, Keys keys);
QString str(DomMaps maps, Keys keys, const std::optional<QString>& fallback = std::nullopt,
            QStringView where = {});
std::optional<QString> strOrNull(DomMaps maps, Keys keys);
std::optional<double> numOrNull(DomMaps maps, Keys keys);
double numReq(DomMaps maps, Keys keys, QStringView where);
std::optional<qint64> intOrNull(DomMaps maps, Keys keys);
std::vector<DomNode> asList(DomNode value, QStringView where, Keys keys);
DomNode asMap(DomNode value, QStringView where);
DomNode sub(DomNode map, Keys keys);
QString describeKeys(DomNode map);
std::optional<QString> scalarText(DomNode v);
QString kindName(DomNode v);

}  // namespace ov
