#pragma once

// The money figures more than one screen shows, worked out once so that every screen prints
// the same amount for the same positions and deals.

#include <QList>
#include <QString>
#include <QtGlobal>

#include "core/money.h"
#include "data/account.h"
#include "data/history.h"

namespace ov {

// A cost as the deduction it is: minus its size, whichever sign the service sent it with; zero
// stays zero. The smallest 64-bit amount has no size of its own and is kept as it is.
qint64 costMinor(qint64 amount);
Money asCost(const Money& amount);

// What a position adds to the equity: its profit and swap less its commission.
Money positionResult(const Position& position);
// The floating result of these positions in `currency`: the sum of their results, the figure
// the account reports as its floating result for the same positions.
Money floatingResult(const QList<Position>& positions, const QString& currency);

// An amount followed by its currency's code, "21,643.20 USD", with its sign when asked: for
// amounts that stand beside another currency's name or on their own.
QString amountWithCode(const Money& amount, bool withSign = false);

// What a period's trades made or lost before any charges: the gross profit less the gross loss
// (which the service sends as a size). With the swap and the commission as a cost it adds up
// to the period's net result.
Money tradesResult(const HistoryPage& page);

}  // namespace ov
