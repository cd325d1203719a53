#pragma once

#include <QString>

#include "core/json.h"

namespace ov {

// How a Buy or Sell from the chart's trade dock is sent.
enum class TradeMode { confirm, oneClick, batch };

// The stored word: "confirm", "oneclick", "batch".
QString tradeModeWord(TradeMode mode);

// One batch run: `count` market positions of `lotsC` hundredths of a lot each, `delayMs` apart.
// Values read from the preferences are always within 1..50, 1..100000 and 0..5000.
struct BatchCfg {
    int count = 3;
    int lotsC = 10;
    int delayMs = 300;

    bool operator==(const BatchCfg&) const = default;
};

// The mode stored under the chart preferences map's "trade" object ("mode", compared exactly);
// without a known one, one-click when the account's one-tap preference is on, else confirm.
TradeMode tradeModeOf(const Json& chart, bool oneTap);

// The batch settings under "trade": numbers rounded (halves away from zero) and clamped into
// range; a missing or non-numeric member, or no "trade" object, gives the member's default.
BatchCfg batchOf(const Json& chart);

// "Confirm each", "One-click", or "Batch 3 × 0.10" for the current mode.
QString tradeModeLabel(const Json& chart, bool oneTap);

// A copy of the chart preferences map whose "trade" holds the mode and the settings as given
// (not clamped: readers clamp). Every other entry as it stood.
Json withTradeMode(const Json& chart, TradeMode mode, const BatchCfg& batch);

}  // namespace ov
