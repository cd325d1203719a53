/*
 * Adds up money in minor units, passing every commission through costMinor so that its sign on
 * arrival does not matter.
 */
#include "state/figures.h"

#include <limits>

namespace ov {

qint64 costMinor(qint64 amount) {
    if (amount == std::numeric_limits<qint64>::min()) return amount;
    return amount > 0 ? -amount : amount;
}

Money asCost(const Money& amount) {
    return Money(costMinor(amount.minor()), amount.currency());
}

Money positionResult(const Position& position) {
    // Profit 1000, swap -50 and commission 70 or -70 all give 880.
    return Money(
        position.profit.minor() + position.swap.minor() + costMinor(position.commission.minor()),
        position.profit.currency());
}

Money floatingResult(const QList<Position>& positions, const QString& currency) {
    // Nothing is converted: the results must already be in the given currency. No positions give
    // zero.
    qint64 sum = 0;
    for (const Position& p : positions) sum += positionResult(p).minor();
    return Money(sum, currency);
}

QString amountWithCode(const Money& amount, bool withSign) {
    return amount.format(withSign) + u' ' + amount.currency();
}

Money tradesResult(const HistoryPage& page) {
    return Money(page.grossProfit().minor() - page.grossLoss().minor(), page.currency());
}

}  // namespace ov
