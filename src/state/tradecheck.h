#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include "data/account.h"
#include "data/tradeask.h"

namespace ov {

class Scope;

// The positions and pending orders as they were shown when a trade was sent: what it changed
// is told against them. Either list is absent when it had not loaded.
struct TradeBefore {
    std::optional<QList<Position>> positions;
    std::optional<QList<PendingOrder>> pending;
};

// Read from the trading holders, as they are now.
TradeBefore tradeBefore(Scope& scope);

// How a trade whose reply was lost ended, with the words that say so.
struct TradeCheck {
    enum class Verdict { done, notDone, unknown };
    Verdict verdict = Verdict::unknown;
    QString text;
};

// Tells from the positions and pending orders held after a trade whether it was carried out.
// `symbol` names the asked instrument when known (pending orders carry only a symbol).
TradeCheck judgeTrade(const TradeAsk& ask, const TradeBefore& before,
                      const QList<Position>& positions, const QList<PendingOrder>& pending,
                      const QString& symbol = {}, int digits = 5);

// The words for a trade whose outcome could not be looked up.
TradeCheck unconfirmedTrade(const TradeAsk& ask);

// Fetches the positions (and the pending orders where the trade is about them) at once and
// judges the trade against `before`; then refreshes the trading holders. Never fails: a fetch
// that fails leaves the outcome unknown.
QCoro::Task<TradeCheck> checkTrade(Scope& scope, TradeAsk ask, TradeBefore before);

}  // namespace ov
