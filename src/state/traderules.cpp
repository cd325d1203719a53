/*
 * Holds the price and volume arithmetic of order entry, as functions that keep no state.
 * pendingLimit is the one place that pairs a pending kind with its side and reference price;
 * pendingRule builds its test and its message on it, while pendingStartPrice repeats the pairing
 * and has to be kept in step.
 */
#include "state/traderules.h"

#include <algorithm>
#include <cmath>

#include "core/formats.h"

namespace ov {

std::optional<QString> protectRule(Side side, std::optional<double> sl, std::optional<double> tp,
                                   int digits, double ref) {
    const bool buy = side == Side::buy;
    // The wanted relation is negated as a whole, so a level equal to the reference is refused, and
    // so is a NaN.
    if (sl && !(buy ? *sl < ref : *sl > ref)) {
        return QStringLiteral("Stop loss must be ") +
               (buy ? QStringLiteral("below") : QStringLiteral("above")) + QLatin1Char(' ') +
               fmtPrice(ref, digits) + QLatin1Char('.');
    }
    if (tp && !(buy ? *tp > ref : *tp < ref)) {
        return QStringLiteral("Take profit must be ") +
               (buy ? QStringLiteral("above") : QStringLiteral("below")) + QLatin1Char(' ') +
               fmtPrice(ref, digits) + QLatin1Char('.');
    }
    return std::nullopt;
}

std::optional<PendingLimit> pendingLimit(OrderKind kind, const Quote& quote) {
    switch (kind) {
        case OrderKind::market:
            return std::nullopt;
        case OrderKind::buyLimit:
            return PendingLimit{true, quote.ask};
        case OrderKind::buyStop:
            return PendingLimit{false, quote.ask};
        case OrderKind::sellLimit:
            return PendingLimit{false, quote.bid};
        case OrderKind::sellStop:
            return PendingLimit{true, quote.bid};
    }
    return std::nullopt;
}

std::optional<QString> pendingRule(OrderKind kind, const Quote& quote, double price) {
    const std::optional<PendingLimit> limit = pendingLimit(kind, quote);
    // A market order has no limit and passes here, which is why the text below needs no words for
    // it.
    if (!limit || (limit->below ? price < limit->price : price > limit->price)) return std::nullopt;
    const bool buy = kind == OrderKind::buyLimit || kind == OrderKind::buyStop;
    const bool isLimit = kind == OrderKind::buyLimit || kind == OrderKind::sellLimit;
    return QStringLiteral("A ") + (buy ? QStringLiteral("Buy ") : QStringLiteral("Sell ")) +
           (isLimit ? QStringLiteral("Limit") : QStringLiteral("Stop")) +
           QStringLiteral(" must be ") +
           (limit->below ? QStringLiteral("below") : QStringLiteral("above")) +
           (buy ? QStringLiteral(" the ask (") : QStringLiteral(" the bid (")) +
           fmtPrice(limit->price, quote.digits) + QStringLiteral(").");
}

double pendingStartPrice(OrderKind kind, const Quote& quote) {
    // One point is the last shown digit: with 5 digits 0.00001, so an ask of 1.10000 starts a Buy
    // Limit at 1.09999. Rounding clears the binary residue of the sum.
    const double point = std::pow(10.0, -quote.digits);
    switch (kind) {
        case OrderKind::market:
            return quote.ask;
        case OrderKind::buyLimit:
            return roundedTo(quote.ask - point, quote.digits);
        case OrderKind::buyStop:
            return roundedTo(quote.ask + point, quote.digits);
        case OrderKind::sellLimit:
            return roundedTo(quote.bid + point, quote.digits);
        case OrderKind::sellStop:
            return roundedTo(quote.bid - point, quote.digits);
    }
    return quote.ask;
}

std::optional<double> ticketNumber(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Commas are not read as thousands separators: "1,085" gives 1.085, and "1,234.5" becomes
    // "1.234.5", which is no number.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

int ticketStep(int lotsC, int direction) {
    // The step follows the volume before the press: 99 goes up to 100, and 100 goes down to 90,
    // not 99.
    const int step = lotsC < 100 ? 1 : 10;
    return std::clamp(lotsC + direction * step, kMinLotsC, kMaxLotsC);
}

}  // namespace ov
