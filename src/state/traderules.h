#pragma once

#include <QString>

#include <optional>

#include "data/account.h"
#include "data/quote.h"

namespace ov {

// What an order sheet places.
enum class OrderKind { market, buyLimit, sellLimit, buyStop, sellStop };

// Checks a stop loss and a take profit against a reference price before anything is sent: for
// a buy sl < ref < tp, for a sell tp < ref < sl, each level optional and compared as given. The
// stop loss is tested first and only the first failure is told, as the text the screen shows.
std::optional<QString> protectRule(Side side, std::optional<double> sl, std::optional<double> tp,
                                   int digits, double ref);

// The limit a pending kind's price must keep to: below or above its reference (the ask for the
// buy kinds, the bid for the sell kinds); nothing for a market order.
struct PendingLimit {
    bool below = true;
    double price = 0;
};
std::optional<PendingLimit> pendingLimit(OrderKind kind, const Quote& quote);

// The broken price rule of a pending order kind, or nothing. Each rule is strict: a price equal
// to the reference breaks it.
std::optional<QString> pendingRule(OrderKind kind, const Quote& quote, double price);

// The price a pending kind's field starts with: one point past its reference on the side its
// rule allows (a Buy Limit one point below the ask), so that the price offered is one the rule
// takes; rounded to the quote's price digits. The ask for a market order.
double pendingStartPrice(OrderKind kind, const Quote& quote);

// A price typed by hand: trimmed, a comma read as a decimal point; nothing when empty or not a
// number.
std::optional<double> ticketNumber(const QString& text);

// The ticket's volume range in hundredths of a lot: 0.01 to 1,000 lots.
inline constexpr int kMinLotsC = 1;
inline constexpr int kMaxLotsC = 100000;

// The volume one press of the ticket's stepper gives, in hundredths of a lot: 0.01 below one lot
// and 0.10 from there, within 0.01 and 1,000 lots.
int ticketStep(int lotsC, int direction);

}  // namespace ov
