#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/money.h"

namespace ov {

// A reply that lacks what the terminal needs. The message names the endpoint and the keys.
class WireError : public std::runtime_error {
public:
    explicit WireError(const QString& message);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Maps and Keys deliberately view the braced list of the call they are passed to.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif

// Candidate maps, looked in in order; an absent handle is an absent map. Built from a braced
// list ({&row, nested}) or a vector; it only views its source, so pass it straight to a reader.
template <typename Node>
class BasicMaps {
public:
    BasicMaps(std::initializer_list<Node> list) : m_begin(list.begin()), m_end(list.end()) {}
    BasicMaps(const std::vector<Node>& v) : m_begin(v.data()), m_end(v.data() + v.size()) {}
    const Node* begin() const { return m_begin; }
    const Node* end() const { return m_end; }

private:
    const Node* m_begin;
    const Node* m_end;
};

using Maps = BasicMaps<const Json*>;

// Key aliases, most preferred first.
class Keys {
public:
    Keys(std::initializer_list<std::string_view> list) : m_begin(list.begin()), m_end(list.end()) {}
    template <size_t N>
    Keys(const std::array<std::string_view, N>& a) : m_begin(a.data()), m_end(a.data() + N) {}
    const std::string_view* begin() const { return m_begin; }
    const std::string_view* end() const { return m_end; }
    size_t size() const { return size_t(m_end - m_begin); }
    QString joined() const;  // "symbol/name/code"

private:
    const std::string_view* m_begin;
    const std::string_view* m_end;
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

const Json* pick(Maps maps, Keys keys);
QString str(Maps maps, Keys keys, const std::optional<QString>& fallback = std::nullopt,
            QStringView where = {});
std::optional<QString> strOrNull(Maps maps, Keys keys);
std::optional<double> numOrNull(Maps maps, Keys keys);
double numReq(Maps maps, Keys keys, QStringView where);
std::optional<qint64> intOrNull(Maps maps, Keys keys);
bool boolOr(Maps maps, Keys keys);
// An instant in UTC (Qt::UTC), cheap to make for every row; screens show it in local time.
std::optional<QDateTime> time(Maps maps, Keys keys);
Money money(Maps maps, Keys keys, const QString& currency, QStringView where,
            bool optional = false);
std::vector<const Json*> asList(const Json& value, QStringView where, Keys keys);
const Json& asMap(const Json& value, QStringView where);
const Json* sub(const Json* map, Keys keys);
std::vector<const Json*> nestedMaps(const Json& map);
QString describeKeys(const Json& map);

// The text form of a scalar: "7", "7.0", "1.5", "true"; nothing for objects, lists and null.
std::optional<QString> scalarText(const Json& v);
// A fixed name per JSON kind, used after "got " in the messages.
QString kindName(const Json& v);

}  // namespace ov
