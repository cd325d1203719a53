#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/money.h"

namespace ov {

enum class Side { buy, sell };

// Any value (null for absent): the integer 0 is buy, other integers sell; a text containing
// "sell", or equal to "s" or "short", in any letter case, is sell; everything else buy.
Side parseSide(const Json* value);
// The member name, as request bodies carry it: "buy" or "sell".
QString sideName(Side side);

// Broker details as text entries in the order they are filled ("name", "website", "address",
// "email", "phone", "licence", "colour", "logo", "risk"); only trimmed, non-empty texts.
class BrokerInfo {
public:
    using Entry = std::pair<QString, QString>;

    BrokerInfo() = default;
    explicit BrokerInfo(std::vector<Entry> entries) : m_entries(std::move(entries)) {}

    const std::vector<Entry>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }
    bool contains(QStringView key) const { return find(key) != nullptr; }
    // The entry's text, or empty when there is none.
    QString value(QStringView key) const;

    bool operator==(const BrokerInfo&) const = default;

private:
    const Entry* find(QStringView key) const;

    std::vector<Entry> m_entries;
};

// The signed-in account with its figures and broker information; all amounts in `currency`.
struct Me {
    QString login;
    QString server;
    QString broker;
    QString currency = QStringLiteral("USD");
    std::optional<QString> group;
    std::optional<qint64> leverage;  // 100 for 1:100
    bool isDemo = false;
    bool readOnly = false;  // signed in with the investor password
    Money balance{0, QStringLiteral("USD")};
    Money credit{0, QStringLiteral("USD")};
    Money equity{0, QStringLiteral("USD")};
    Money floating{0, QStringLiteral("USD")};
    Money margin{0, QStringLiteral("USD")};
    Money freeMargin{0, QStringLiteral("USD")};
    std::optional<qint64> marginLevel;  // percent; absent whenever no margin is in use
    qint64 marginCall = 100;            // percent
    qint64 stopOut = 50;                // percent
    BrokerInfo brokerInfo;
    std::optional<QString> logoUrl;
    std::optional<QString> traderName;

    // Throws WireError: "/me: no balance field. Response shape: ..." or a money message.
    static Me fromJson(const Json& reply);

    bool operator==(const Me&) const = default;
};

struct Position {
    QString id;  // never empty
    qint64 instrumentId = -1;
    QString symbol = QStringLiteral("—");
    Side side = Side::buy;
    double lots = 0;
    double openPrice = 0;
    std::optional<double> currentPrice;
    std::optional<double> sl;  // present only when above 0
    std::optional<double> tp;  // present only when above 0
    // The distance in points of the trailing stop the service runs; present only when above 0.
    std::optional<double> trailing;
    Money profit{0, QStringLiteral("USD")};
    Money swap{0, QStringLiteral("USD")};
    Money commission{0, QStringLiteral("USD")};
    std::optional<QDateTime> openedAt;  // UTC; shown in local time
    std::optional<QString> orderId;

    // Amounts in `currency`. Throws WireError when the id is missing or the profit is not whole
    // minor units.
    static Position fromJson(const Json& row, const QString& currency);

    bool operator==(const Position&) const = default;
};

struct PendingOrder {
    QString id;
    QString symbol = QStringLiteral("—");
    QString kind = QStringLiteral("stop");  // "limit" or "stop"
    Side side = Side::buy;
    double lots = 0;
    double price = 0;  // trigger price
    std::optional<double> sl;
    std::optional<double> tp;

    static PendingOrder fromJson(const Json& row);

    bool operator==(const PendingOrder&) const = default;
};

struct PriceAlert {
    QString id;
    QString symbol;
    bool above = true;  // fires when the price rises to the level; false for below
    bool fired = false;
    double price = 0;
    std::optional<QDateTime> firedAt;  // UTC; shown in local time

    static PriceAlert fromJson(const Json& row);

    bool operator==(const PriceAlert&) const = default;
};

// A trading server found by the server search.
struct ServerInfo {
    QString code;  // sent at sign-in
    QString name;
    QString broker;
    bool isDemo = false;

    static ServerInfo fromJson(const Json& row);

    bool operator==(const ServerInfo&) const = default;
};

// One signed-in device of the account.
struct SessionInfo {
    QString device = QStringLiteral("Unknown device");
    QString ip;
    std::optional<QDateTime> lastSeen;  // UTC; shown in local time
    bool current = false;               // this device's session

    // Never fails.
    static SessionInfo fromJson(const Json& row);

    bool operator==(const SessionInfo&) const = default;
};

}  // namespace ov
