#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "core/json.h"

namespace ov {

// One finished request.
struct ApiLogEntry {
    QDateTime at;  // local time when the request finished
    QString method;
    QString path;
    std::optional<int> status;
    QString request;   // redacted, at most 800 characters (and the ellipsis)
    QString response;  // redacted, at most 3000 characters (and the ellipsis)
};

// The in-memory request log of the service client: newest first, at most 40 entries, for the
// life of the process. Nothing in the terminal reads it; it is there for a debugger's eyes.
class ApiLog {
public:
    static constexpr qsizetype kLimit = 40;
    static constexpr qsizetype kRequestChars = 800;
    static constexpr qsizetype kResponseChars = 3000;

    static const QList<ApiLogEntry>& entries() { return s_entries; }
    static void add(ApiLogEntry entry);

    // Adds an entry stamped now, with both bodies redacted and cut. An absent request body
    // (null) is written "null"; a text response is taken as it is.
    static void record(const QString& method, const QString& path, std::optional<int> status,
                       const Json* request, const Json& response);

private:
    static QList<ApiLogEntry> s_entries;
};

}  // namespace ov
