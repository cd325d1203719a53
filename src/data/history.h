#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/money.h"
#include "data/account.h"

namespace ov {

// One closed deal of a history period.
struct HistoryDeal {
    QString symbol = QStringLiteral("—");
    Side side = Side::buy;
    double lots = 0;
    std::optional<double> openPrice;
    std::optional<double> closePrice;
    std::optional<int> digits;
    Money profit{0, QStringLiteral("USD")};
    std::optional<QDateTime> closedAt;  // UTC; shown in local time

    // Profit in `currency`. Throws WireError when the profit is not whole minor units.
    static HistoryDeal fromJson(const Json& row, const QString& currency);

    bool operator==(const HistoryDeal&) const = default;
};

// The history of one period: its deals and the summary the service computed. Every figure is a
// lookup in the reply with a fixed default; nothing is computed here. Copies share the reply.
class HistoryPage {
public:
    HistoryPage();
    // `reply` is the whole reply; `deals` are the rows already read from it.
    HistoryPage(QList<HistoryDeal> deals, Json reply, QString currency);

    const QList<HistoryDeal>& deals() const { return m_deals; }
    // The reply's "summary" when it is an object, else null.
    const Json* summary() const { return m_summary; }
    const QString& currency() const { return m_currency; }
    const Json& raw() const { return *m_raw; }  // the reply when it is an object, else {}

    std::optional<Money> net() const;  // only a whole number of minor units
    Money grossProfit() const;
    Money grossLoss() const;
    Money swap() const;
    Money commission() const;
    Money costs() const;
    Money deposits() const;
    Money withdrawals() const;
    Money netFunding() const;
    Money openingBalance() const;
    Money closingBalance() const;
    Money unexplained() const;
    Money best() const;
    Money worst() const;
    Money avgWin() const;
    Money avgLoss() const;
    Money expectancy() const;
    Money maxDrawdown() const;
    std::optional<bool> reconciles() const;
    std::optional<double> winRate() const;
    std::optional<double> profitFactor() const;
    std::optional<qint64> trades() const;
    std::vector<Json> byDay() const;       // the reply's "by_day" objects
    std::vector<Json> operations() const;  // the reply's "operations" objects (balance operations)

    bool operator==(const HistoryPage& other) const;

private:
    Money amount(std::string_view key) const;
    std::vector<Json> objects(std::string_view key) const;

    QList<HistoryDeal> m_deals;
    std::shared_ptr<const Json> m_raw;
    const Json* m_summary = nullptr;  // inside *m_raw
    QString m_currency;
};

}  // namespace ov
