#pragma once

#include <QString>

#include <array>

namespace ov {

// The currencies a forex symbol is made of, in this order.
inline constexpr std::array<const char*, 21> kCurrencyCodes = {
    "USD", "EUR", "GBP", "JPY", "CHF", "CAD", "AUD", "NZD", "ZAR", "NGN", "KES",
    "GHS", "SEK", "NOK", "DKK", "SGD", "HKD", "MXN", "TRY", "PLN", "CNH"};

// Exactly one of the codes above (case-sensitive).
bool isCurrencyCode(const QString& code);

// Six letters, both halves currency codes. Case-sensitive: callers pass the symbol upper-cased.
bool isFx(const QString& symbol);

}  // namespace ov
