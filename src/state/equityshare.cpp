/*
 * Works out an amount's size as a percentage of the equity and words it for display.
 */
#include "state/equityshare.h"

#include <cmath>

#include "core/formats.h"

namespace ov {

std::optional<double> equityShare(qint64 amountMinor, std::optional<qint64> equityMinor) {
    if (!equityMinor || *equityMinor == 0) return std::nullopt;
    // Converted before the size is taken, so the smallest 64-bit amount cannot overflow: -125
    // against 50000 gives 0.25.
    return std::fabs(double(amountMinor)) / double(*equityMinor) * 100.0;
}

QString shareText(double share) {
    return fixedText(share, 2) + QLatin1Char('%');
}

std::optional<QString> equityShareText(const Money& profit, std::optional<qint64> equityMinor) {
    const std::optional<double> share = equityShare(profit.minor(), equityMinor);
    if (!share) return std::nullopt;
    return shareText(*share) + QStringLiteral(" of equity");
}

}  // namespace ov
