/*
 * Tests protective levels in price terms alone and words the refusal itself, so a caller needs
 * only to show the returned text or, on nullopt, carry on.
 */
#include "ui/deals/modifysheet.h"

#include "core/formats.h"

namespace ov {

std::optional<QString> protectRule(Side side, std::optional<double> sl, std::optional<double> tp,
                                   int digits, double ref) {
    const bool buy = side == Side::buy;
    // The negated test also refuses a level equal to ref: a buy at 1.1000 with sl 1.1000 fails.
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

void showModifySheet(QWidget*, const Position&, int) {}

}  // namespace ov
