#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

#include "core/money.h"

namespace ov {

// |amount| ÷ equity × 100, both in minor units; nothing when the equity is unknown or 0. A
// negative equity gives a negative share.
std::optional<double> equityShare(qint64 amountMinor, std::optional<qint64> equityMinor);
// "1.25%": a share at two decimals, halves away from zero.
QString shareText(double share);
// "0.25% of equity": a position's result as a share of the equity; nothing when the equity is
// unknown or 0.
std::optional<QString> equityShareText(const Money& profit, std::optional<qint64> equityMinor);

}  // namespace ov
