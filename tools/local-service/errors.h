#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace ov::ls {

using Json = nlohmann::ordered_json;

// A refusal that becomes an error reply: a plain "detail" text, or a validation list of
// {"loc": [...], "msg": ...} items.
class ServiceError : public std::runtime_error {
public:
    ServiceError(int status, std::string detail)
        : std::runtime_error(detail), m_status(status), m_text(std::move(detail)) {}
    ServiceError(int status, std::string text, Json items)
        : std::runtime_error(text)
        , m_status(status)
        , m_text(std::move(text))
        , m_items(std::move(items)) {}

    int status() const { return m_status; }
    const std::string& text() const { return m_text; }
    // The validation items, or null for a plain refusal.
    const Json& items() const { return m_items; }

private:
    int m_status;
    std::string m_text;
    Json m_items;
};

// A 422 with one validation item: {"loc": [where, field], "msg": msg}.
inline ServiceError invalid(const std::string& where, const std::string& field,
                            const std::string& msg) {
    Json loc = Json::array({where});
    if (!field.empty()) loc.push_back(field);
    std::string text = field.empty() ? msg : field + ": " + msg;
    return ServiceError(422, text,
                        Json::array({Json{{"loc", loc}, {"msg", msg}, {"type", "value_error"}}}));
}

inline ServiceError notFound(const std::string& what) {
    return ServiceError(404, what);
}
inline ServiceError refused(const std::string& what) {
    return ServiceError(400, what);
}

}  // namespace ov::ls
