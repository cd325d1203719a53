#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

#include "core/apiexception.h"
#include "data/account.h"

namespace ov {

// What a trading write asked the service to do, in the terms its outcome can be recognised
// by in the positions and pending orders that follow.
struct TradeAsk {
    enum class Kind { order, pending, close, partialClose, modify, cancel, closeGroup, trailing };
    Kind kind = Kind::order;
    qint64 instrumentId = -1;       // order, pending
    Side side = Side::buy;          // order, pending
    double lots = 0;                // order, pending, partialClose
    QString type = {};              // pending: "limit" or "stop"
    double price = 0;               // pending
    QString id = {};                // the position (close, partialClose, modify) or order (cancel)
    std::optional<double> sl = {};  // modify
    std::optional<double> tp = {};  // modify
    QString which = {};             // closeGroup: "all", "winners" or "losers"
    std::optional<double> points = {};  // trailing: the distance, none to turn it off
};

// A trading write that went out and got no reply: it may or may not have been carried out.
// Its message is the client's, until the outcome has been looked up.
class UnconfirmedTrade : public ApiException {
public:
    UnconfirmedTrade(const ApiException& failure, TradeAsk ask)
        : ApiException(failure), m_ask(std::move(ask)) {}
    const TradeAsk& ask() const { return m_ask; }

private:
    TradeAsk m_ask;
};

}  // namespace ov
