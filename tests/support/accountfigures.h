/*
 * Builds account, position and service-reply values from a few inputs, deriving balance and free
 * margin so that the amounts agree with each other.
 */
#pragma once

// Account figures for the strips' tests and pictures: amounts in US cents.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

#include "core/json.h"
#include "core/money.h"
#include "data/account.h"
#include "ui/common/accountstrip.h"

namespace ov::test {

inline Money usd(qint64 minor) {
    return Money(minor, QStringLiteral("USD"));
}

// Balance is equity less floating profit, and free margin is equity less margin. The level is
// taken as given, not calculated from them.
inline StripData strip(qint64 equity, qint64 floating, std::optional<qint64> level,
                       qint64 margin = 0, int positions = 0, double lots = 0) {
    StripData d;
    d.equity = usd(equity);
    d.floating = usd(floating);
    d.balance = usd(equity - floating);
    d.margin = usd(margin);
    d.freeMargin = usd(equity - margin);
    d.level = level;
    d.leverage = 100;
    d.positions = positions;
    d.lots = lots;
    return d;
}

inline Me meWith(qint64 equity, qint64 floating, std::optional<qint64> level) {
    Me me;
    me.login = QStringLiteral("5001");
    me.equity = usd(equity);
    me.floating = usd(floating);
    me.balance = usd(equity - floating);
    // Integer division drops any fraction of a cent; free margin subtracts the same quotient, so
    // both still add up to equity.
    me.margin = usd(equity / 4);
    me.freeMargin = usd(equity - equity / 4);
    me.marginLevel = level;
    me.leverage = 200;
    return me;
}

inline Position position(double lots) {
    Position p;
    // The id comes from the lots, so positions of equal size share one.
    p.id = QStringLiteral("p") + QString::number(lots);
    p.lots = lots;
    return p;
}

// The service's figures of an account at a 505 % margin level (call at 100, stop-out at 50).
inline Json levelFiveHundredFive() {
    // 101000 / 20000 = 5.05, which is the 505 % given.
    return Json{{"login", "1"},    {"currency", "USD"},   {"balance", 100000},  {"equity", 101000},
                {"margin", 20000}, {"margin_level", 505}, {"margin_call", 100}, {"stop_out", 50}};
}

}  // namespace ov::test
