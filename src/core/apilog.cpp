/*
 * Turns finished requests into capped text entries held in one process-wide list. record passes
 * both bodies through redact and then shortText and hands the entry to add, which puts it first
 * and drops the oldest beyond the limit. An entry given straight to add is stored as it comes,
 * neither redacted nor cut.
 */
#include "core/apilog.h"

#include <nlohmann/json.hpp>

namespace ov {

QList<ApiLogEntry> ApiLog::s_entries;

namespace {

// Password-like members, at any depth, never reach the log.
Json redact(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Matched anywhere in the key and in either case, so "newPassword" counts. The
            // member's whole value is replaced, even an object or a list.
            const bool secret =
                QString::fromStdString(it.key()).toLower().contains(QLatin1String("password"));
            out[it.key()] = secret ? Json("\u2022\u2022\u2022") : redact(it.value());
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(redact(item));
        return out;
    }
    return value;
}

QString shortText(const Json& value, qsizetype limit) {
    QString text;
    if (value.is_string()) {
        text = QString::fromStdString(value.get<std::string>());
    } else {
        try {
            text = QString::fromStdString(value.dump(2));
        } catch (const Json::exception&) {
            // dump throws on text that is not valid UTF-8; this compact form writes replacement
            // characters for the bad bytes instead.
            text =
                QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    }
    if (text.size() > limit) text = text.left(limit) + QChar(0x2026);
    return text;
}

}  // namespace

void ApiLog::add(ApiLogEntry entry) {
    s_entries.prepend(std::move(entry));
    while (s_entries.size() > kLimit) s_entries.removeLast();
}

void ApiLog::record(const QString& method, const QString& path, std::optional<int> status,
                    const Json* request, const Json& response) {
    ApiLogEntry entry;
    entry.at = QDateTime::currentDateTime();
    entry.method = method;
    entry.path = path;
    entry.status = status;
    entry.request = shortText(request ? redact(*request) : Json(), kRequestChars);
    entry.response = shortText(redact(response), kResponseChars);
    add(std::move(entry));
}

}  // namespace ov
