#include "state/traderules.h"

#include <algorithm>
#include <cmath>

#include "core/formats.h"

namespace ov {

std::optional<QString> protectRule(Side side, std::optional<double> sl, std::optional<double> tp,
                                   int digits, double ref) {
    const bool buy = side == Side::buy;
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

std::optional<QString> pendingRule(OrderKind kind, const Quote& quote, double price) {
    const QString ask = fmtPrice(quote.ask, quote.digits);
    const QString bid = fmtPrice(quote.bid, quote.digits);
    switch (kind) {
        case OrderKind::market:
            return std::nullopt;
        case OrderKind::buyLimit:
            if (price < quote.ask) return std::nullopt;
            return QStringLiteral("A Buy Limit must be below the ask (") + ask +
                   QStringLiteral(").");
        case OrderKind::sellLimit:
            if (price > quote.bid) return std::nullopt;
            return QStringLiteral("A Sell Limit must be above the bid (") + bid +
                   QStringLiteral(").");
        case OrderKind::buyStop:
            if (price > quote.ask) return std::nullopt;
            return QStringLiteral("A Buy Stop must be above the ask (") + ask +
                   QStringLiteral(").");
        case OrderKind::sellStop:
            if (price < quote.bid) return std::nullopt;
            return QStringLiteral("A Sell Stop must be below the bid (") + bid +
                   QStringLiteral(").");
    }
    return std::nullopt;
}

double pendingStartPrice(OrderKind kind, const Quote& quote) {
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
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

int ticketStep(int lotsC, int direction) {
    const int step = lotsC < 100 ? 1 : 10;
    return std::clamp(lotsC + direction * step, kMinLotsC, kMaxLotsC);
}

}  // namespace ov
