#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

#include "data/account.h"
#include "data/quote.h"

namespace ov {

// The currencies a forex symbol is made of, in this order.
inline constexpr std::array<const char*, 21> kCurrencyCodes = {
    "USD", "EUR", "GBP", "JPY", "CHF", "CAD", "AUD", "NZD", "ZAR", "NGN", "KES",
    "GHS", "SEK", "NOK", "DKK", "SGD", "HKD", "MXN", "TRY", "PLN", "CNH"};

// Exactly one of the codes above (case-sensitive).
bool isCurrencyCode(const QString& code);

// Six letters, both halves currency codes. Case-sensitive: callers pass the symbol upper-cased.
bool isFx(const QString& symbol);

// The margin calculator's rules. Its conversion differs from the watchlist's (a direct pair
// anywhere beats an inverse one), hence a namespace of its own.
namespace calc {

// One lot's contract size from the symbol and category alone; the quote's own size is ignored.
double contractSizeFor(const Quote& quote);

// The amount in USD through a live quote: CCYUSD multiplies by its mid, else USDCCY divides by
// its mid (when above 0); nothing without either.
std::optional<double> toUsd(const QString& currency, const QList<Quote>& quotes, double amount);

// The first quote whose upper-cased symbol is `symbol`.
std::optional<Quote> findQuote(const QList<Quote>& quotes, const QString& symbol);

// "—" for nothing, else "≈ " and the amount as USD money text (1,100.00; U+2212 when negative).
QString usdText(std::optional<double> amount);

// The quote the calculator shows: the picked one, or while none is picked the chart's symbol;
// the first quote when neither is in the list. Nothing for an empty list.
std::optional<Quote> selectedQuote(const QList<Quote>& quotes, std::optional<qint64> picked,
                                   std::optional<qint64> chartSymbol);

enum class Tone { text, down, warning };

struct MarginFigures {
    double price = 0;
    double contractSize = 1;
    std::optional<double> notional;
    std::optional<double> pointValue;
    std::optional<double> margin;
    // Only with account figures in USD and a margin.
    std::optional<double> freeAfter;
    std::optional<double> levelAfter;

    QString priceLabel;  // "Price (ask)" or "Price (bid)"
    QString priceText;
    QString contractText;
    QString notionalText;
    QString pointText;
    QString marginText;
    QString freeAfterText;
    Tone freeAfterTone = Tone::text;
    QString levelAfterText;
    Tone levelAfterTone = Tone::text;
};

// Everything the calculator shows for one quote, side, typed lots and leverage, and the
// account's figures when known. The after-trade figures combine USD estimates with the
// account's money, so an account in another currency gets "—" rather than a mixed sum.
MarginFigures marginFigures(const Quote& quote, const QList<Quote>& quotes, Side side,
                            const QString& lotsText, const QString& leverageText,
                            const std::optional<Me>& me);

}  // namespace calc

}  // namespace ov
