#pragma once

#include <QString>

#include <optional>

#include "data/account.h"

class QWidget;

namespace ov {

// Checks a stop loss and a take profit against a reference price before anything is sent: for
// a buy sl < ref < tp, for a sell tp < ref < sl, each level optional and compared as given. The
// stop loss is tested first and only the first failure is told, as the text the screen shows.
std::optional<QString> protectRule(Side side, std::optional<double> sl, std::optional<double> tp,
                                   int digits, double ref);

// Opens the modify sheet of an open position with the instrument's price digits. The sheet
// itself comes with the positions screens; until then this shows nothing.
void showModifySheet(QWidget* context, const Position& position, int digits);

}  // namespace ov
