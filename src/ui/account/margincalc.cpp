/*
 * Tests a symbol's form by lookup: EURUSD splits into EUR and USD, both listed, while XAUUSD fails
 * on XAU.
 */
#include "ui/account/margincalc.h"

#include <algorithm>

namespace ov {

bool isCurrencyCode(const QString& code) {
    return std::any_of(kCurrencyCodes.begin(), kCurrencyCodes.end(),
                       [&](const char* c) { return code == QLatin1String(c); });
}

bool isFx(const QString& symbol) {
    return symbol.size() == 6 && isCurrencyCode(symbol.left(3)) && isCurrencyCode(symbol.mid(3));
}

}  // namespace ov
