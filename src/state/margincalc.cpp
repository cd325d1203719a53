/*
 * Works out what a trade would cost in margin and turns the numbers into display texts.
 * marginFigures drives the rest: it takes the contract size from the symbol, finds the currency
 * each amount is in, converts it to USD through the quotes at hand and formats the results last. A
 * figure that cannot be worked out stays an empty optional and shows as a dash, so a missing
 * conversion rate blanks only the figures that need it. No state is kept between calls.
 */
#include "state/margincalc.h"

#include <algorithm>
#include <cmath>

#include "core/formats.h"
#include "core/money.h"
#include "state/figures.h"

namespace ov {

bool isCurrencyCode(const QString& code) {
    return std::any_of(kCurrencyCodes.begin(), kCurrencyCodes.end(),
                       [&](const char* c) { return code == QLatin1String(c); });
}

// EURUSD splits into EUR and USD and passes; XAUUSD does not, because XAU is not among the codes.
bool isFx(const QString& symbol) {
    return symbol.size() == 6 && isCurrencyCode(symbol.left(3)) && isCurrencyCode(symbol.mid(3));
}

namespace calc {

namespace {

const QString kDash = QStringLiteral("—");

// A whole number of cents only within what a 64-bit count holds; anything else has no text.
std::optional<qint64> cents(double amount) {
    const double c = std::round(amount * 100.0);
    // The bound lies just under the 64-bit limit of about 9.22e18, beyond which the cast would be
    // undefined. NaN needs the finite test, since it passes the comparison.
    if (!std::isfinite(c) || std::abs(c) >= 9.0e18) return std::nullopt;
    return qint64(c);
}

// The quote currency: the second half of a pair; a short symbol is priced in USD; a longer one
// in its trailing code when that is a currency.
QString quoteCurrencyOf(const QString& s) {
    if (isFx(s)) return s.right(3);
    if (s.size() <= 3) return QStringLiteral("USD");
    // GER40EUR gives EUR; US500 ends in 500, which is no currency, and gives USD.
    return isCurrencyCode(s.right(3)) ? s.right(3) : QStringLiteral("USD");
}

}  // namespace

// The first match wins, so the order matters: names go before categories, and a currency pair gets
// 100000 only when no earlier test took it.
double contractSizeFor(const Quote& quote) {
    const QString s = quote.symbol.toUpper();
    const QString k = quote.assetClass.toLower();
    if (s.startsWith(QLatin1String("XAU"))) return 100;
    if (s.startsWith(QLatin1String("XAG"))) return 5000;
    if (s.startsWith(QLatin1String("XPT"))) return 100;
    if (s.startsWith(QLatin1String("XPD"))) return 100;
    if (s.contains(QLatin1String("NATGAS")) || s.contains(QLatin1String("NGAS"))) return 10000;
    if (s.contains(QLatin1String("OIL")) || s.contains(QLatin1String("BRENT")) ||
        s.contains(QLatin1String("WTI")))
        return 1000;
    if (k.contains(QLatin1String("crypto"))) return 1;
    if (k.contains(QLatin1String("ind"))) return 1;
    if (isFx(s)) return 100000;
    return 1;
}

// Only the quote's symbol is upper-cased here, so the caller must pass an upper-case one.
std::optional<Quote> findQuote(const QList<Quote>& quotes, const QString& symbol) {
    for (const Quote& q : quotes)
        if (q.symbol.toUpper() == symbol) return q;
    return std::nullopt;
}

std::optional<double> toUsd(const QString& currency, const QList<Quote>& quotes, double amount) {
    if (currency == QLatin1String("USD")) return amount;
    // With EURUSD at 1.0998/1.1002, 100 EUR become 110 USD. With only USDJPY at a mid of 150,
    // 15000 JPY become 100 USD.
    if (const std::optional<Quote> direct = findQuote(quotes, currency + QStringLiteral("USD")))
        return amount * (direct->bid + direct->ask) / 2;
    if (const std::optional<Quote> inverse = findQuote(quotes, QStringLiteral("USD") + currency)) {
        const double mid = (inverse->bid + inverse->ask) / 2;
        if (mid > 0) return amount / mid;
    }
    return std::nullopt;
}

QString usdText(std::optional<double> amount) {
    const std::optional<qint64> c = amount ? cents(*amount) : std::nullopt;
    if (!c) return kDash;
    return QStringLiteral("≈ ") + amountWithCode(Money(*c, QStringLiteral("USD")));
}

std::optional<Quote> selectedQuote(const QList<Quote>& quotes, std::optional<qint64> picked,
                                   std::optional<qint64> chartSymbol) {
    if (quotes.isEmpty()) return std::nullopt;
    // A picked id that is not in the list leads to the first quote; the chart's symbol is not
    // tried then.
    const std::optional<qint64> id = picked ? picked : chartSymbol;
    if (id)
        for (const Quote& q : quotes)
            if (q.id == *id) return q;
    return quotes.first();
}

MarginFigures marginFigures(const Quote& quote, const QList<Quote>& quotes, Side side,
                            const QString& lotsText, const QString& leverageText,
                            const std::optional<Me>& me) {
    MarginFigures f;
    const QString s = quote.symbol.toUpper();
    std::optional<double> lots;
    if (const std::optional<qint64> h = parseMinor(lotsText)) lots = double(*h) / 100.0;
    bool leverageRead = false;
    // Only a whole number is read: "1:100" or "100.5" leaves leverageRead false, and the USD
    // figures stay empty.
    const qlonglong leverage = leverageText.trimmed().toLongLong(&leverageRead);

    const bool buy = side == Side::buy;
    f.price = buy ? quote.ask : quote.bid;
    f.contractSize = contractSizeFor(quote);
    if (lots && *lots > 0 && leverageRead && leverage > 0) {
        const QString q = quoteCurrencyOf(s);
        const double units = *lots * f.contractSize;
        const double lev = double(leverage);
        // A pair's margin is counted in its base currency, without the price: 0.5 lots of EURUSD
        // at leverage 100 are 50000 / 100 = 500 EUR. Otherwise the price counts: 2 lots of XAUUSD
        // at 2000 are 2 * 100 * 2000 / 100 = 4000 USD.
        f.margin = isFx(s) ? toUsd(s.left(3), quotes, units / lev)
                           : toUsd(q, quotes, units * f.price / lev);
        f.notional = toUsd(q, quotes, units * f.price);
        // The worth of one step in the last digit: one lot of EURUSD with 5 digits gives 100000 *
        // 0.00001 = 1 USD.
        f.pointValue = toUsd(q, quotes, units * std::pow(10.0, -quote.digits));
    }

    f.priceLabel = buy ? QStringLiteral("Price (ask)") : QStringLiteral("Price (bid)");
    f.priceText = fmtPrice(f.price, quote.digits);
    const double size = std::round(f.contractSize);
    f.contractText =
        std::isfinite(size) && std::abs(size) < 9.0e18 ? groupDigits(qint64(size)) : kDash;
    f.notionalText = usdText(f.notional);
    f.pointText = usdText(f.pointValue);
    f.marginText = usdText(f.margin);

    f.freeAfterText = kDash;
    f.levelAfterText = kDash;
    if (me && f.margin && me->currency == QLatin1String("USD")) {
        auto whole = [](const Money& m) { return double(m.minor()) / 100.0; };
        f.freeAfter = whole(me->freeMargin) - *f.margin;
        const double used = whole(me->margin) + *f.margin;
        // Equity of 10000 with 1500 margin in use and 500 more gives 10000 / 2000, a level of
        // 500%.
        if (used > 0) f.levelAfter = whole(me->equity) / used * 100.0;
        f.freeAfterText = usdText(f.freeAfter);
        if (f.freeAfterText != kDash && *f.freeAfter < 0) f.freeAfterTone = Tone::down;
        if (f.levelAfter && std::isfinite(*f.levelAfter)) {
            QString level = fixedText(*f.levelAfter, 0);
            if (level.startsWith(QLatin1Char('-'))) level.replace(0, 1, QStringLiteral("−"));
            f.levelAfterText = level + QLatin1Char('%');
            // The warning starts at twice the margin call level and tests the unrounded value: a
            // call level of 100 warns from 200% down.
            if (*f.levelAfter <= 2.0 * double(me->marginCall)) f.levelAfterTone = Tone::warning;
        }
    }
    return f;
}

}  // namespace calc

}  // namespace ov
