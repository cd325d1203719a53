#pragma once

#include <QString>

#include <optional>
#include <utility>

#include "data/account.h"
#include "data/chartview.h"
#include "data/quote.h"
#include "data/trademode.h"

namespace ov {

// The instrument's volume step (0.01 when it gives none) and largest volume (100 lots when it
// gives none), as the dock's stepper and volume sheet take them.
double dockLotStep(const Quote& quote);
double dockMaxLots(const Quote& quote);
// The dock volume as sent: snapped to the instrument's step and lot limits.
double dockLotsFor(double lots, const Quote& quote);
// "STD" from 1 lot, "MINI" from 0.1, else "MICRO", of the snapped volume.
QString dockLotClass(double snapped);
// "mini · 10k EUR": the size word of the stored volume and, with a contract size, its units.
QString dockLotMeaning(double lots, const Quote& quote);
// One press of the dock's minus or plus: ten steps at a time from ten steps on, snapped.
double dockStep(double lots, int direction, const Quote& quote);
// The default stop loss and take profit of a dock order from the distances in points, each
// rounded to the quote's price digits.
std::pair<std::optional<double>, std::optional<double>> dockProtectFor(Side side,
                                                                       const Quote& quote,
                                                                       const ChartView& view);
// A default level that is not above zero (a distance larger than the price) is refused with
// this text; nothing when both levels are above zero or absent.
std::optional<QString> dockLevelsAboveZero(std::optional<double> sl, std::optional<double> tp);
// The mode chip's text: "Confirm", "1-Click" or "Batch 3×0.10".
QString dockModeText(TradeMode mode, const BatchCfg& cfg);

}  // namespace ov
