/*
 * Turns one quote, the full quote list and the account's leverage into finished display text.
 * symbolTerms() leads: it settles the contract size and quote currency first, derives margin and
 * point value from them, converts both through toUsd() and then writes the rows, the notice and
 * the footnote. A figure that cannot be worked out stays an empty optional until the formatting
 * step, where it becomes a dash. The functions keep no state, so the same input gives the same
 * result.
 */
#include "ui/assets/symbolterms.h"

#include <cmath>

#include "core/formats.h"
#include "state/margincalc.h"
#include "ui/assets/watchlist.h"

namespace ov {

// The order of the tests matters. Metals, energy and the asset class come before the currency pair
// test, so BTCUSD with the class "crypto" gets 1 whatever isFx() says about its six letters. A
// symbol that fits nothing keeps 1, and all sizes from this table are marked as estimated.
ContractSize contractSize(const Quote& quote) {
    // A published size of 0 or less counts as not published, which keeps margin and point value
    // from coming out as zero or negative.
    if (quote.contractSize && *quote.contractSize > 0) return {*quote.contractSize, false};
    const QString s = quote.symbol.toUpper();
    const QString k = quote.assetClass.toLower();
    double size = 1;
    if (s.startsWith(QLatin1String("XAU")))
        size = 100;
    else if (s.startsWith(QLatin1String("XAG")))
        size = 5000;
    else if (s.contains(QLatin1String("NATGAS")) || s.contains(QLatin1String("NGAS")))
        size = 10000;
    else if (s.contains(QLatin1String("OIL")) || s.contains(QLatin1String("BRENT")) ||
             s.contains(QLatin1String("WTI")))
        size = 1000;
    else if (k.contains(QLatin1String("crypto")) || k.contains(QLatin1String("ind")))
        size = 1;
    else if (isFx(s))
        size = 100000;
    return {size, true};
}

QString quoteCurrency(const QString& symbol) {
    const QString s = symbol.toUpper();
    if (isFx(s)) return s.right(3);
    if (s.size() < 3) return QStringLiteral("USD");
    return isCurrencyCode(s.right(3)) ? s.right(3) : QStringLiteral("USD");
}

// The currency has to be upper-case, as it is compared with upper-cased symbols, and the match is
// on the whole symbol. With EURUSD at 1.09 / 1.11 the mid is 1.10, so 1000 EUR become 1100; with
// USDJPY at a mid of 150, 300 JPY become 2.
std::optional<double> toUsd(const QString& currency, const QList<Quote>& quotes, double amount) {
    if (currency == QLatin1String("USD")) return amount;
    const QString direct = currency + QStringLiteral("USD");
    const QString inverse = QStringLiteral("USD") + currency;
    for (const Quote& q : quotes) {
        const QString s = q.symbol.toUpper();
        const double mid = (q.bid + q.ask) / 2;
        if (s == direct) return amount * mid;
        // The check on mid avoids a division by zero for a quote without prices; the loop then
        // goes on looking.
        if (s == inverse && mid > 0) return amount / mid;
    }
    return std::nullopt;
}

QString usdText(std::optional<double> amount) {
    if (!amount || !std::isfinite(*amount)) return QStringLiteral("—");
    return QStringLiteral("$") + fixedText(*amount, 2);
}

// The sign is taken off before grouping and put back at the end, so it is not counted as a digit.
// For 1234.5 the text is "1234.50" with the point at 4; one comma goes in at 1, giving "1,234.50".
QString numText(double x) {
    if (!std::isfinite(x)) return QStringLiteral("—");
    const bool whole = x == std::floor(x);
    QString text = fixedText(std::abs(x), whole ? 0 : 2);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    qsizetype end = dot < 0 ? text.size() : dot;
    // Working from right to left keeps the remaining positions valid after an insertion. Stopping
    // at 0 avoids a leading comma: "100000" gets one at 3 and becomes "100,000".
    for (qsizetype i = end - 3; i > 0; i -= 3) text.insert(i, QLatin1Char(','));
    return x < 0 ? QStringLiteral("−") + text : text;
}

std::optional<Quote> quoteById(const QList<Quote>& quotes, qint64 instrumentId) {
    // Searching backwards makes the last duplicate win, whereas toUsd() takes the first match.
    for (qsizetype i = quotes.size() - 1; i >= 0; --i)
        if (quotes[i].id == instrumentId) return quotes[i];
    return std::nullopt;
}

SymbolTerms symbolTerms(const Quote& q, const QList<Quote>& quotes, std::optional<qint64> leverage,
                        const OvColors& c) {
    SymbolTerms t;
    t.symbol = q.symbol;
    t.description = q.description;
    const qint64 lev = leverage.value_or(100);
    const QString s = q.symbol.toUpper();
    const ContractSize size = contractSize(q);
    const QString ccy = quoteCurrency(s);
    // A leverage of 0 would divide by zero: no margin figure then.
    std::optional<double> margin;
    // A currency pair's margin is owed in its base currency, so the price does not enter: 100000
    // EUR at 1:100 is 1000 EUR, shown as $1100.00 at a mid of 1.10. Anything else is valued at the
    // ask: size 1 at 5000 and 1:100 gives 50 in the quote currency.
    if (lev > 0)
        margin = isFx(s) ? toUsd(s.left(3), quotes, size.size / double(lev))
                         : toUsd(ccy, quotes, size.size * q.ask / double(lev));
    // One point is the last shown digit. With 5 digits and a size of 100000 it is worth 1 unit of
    // the quote currency, with 3 digits 100 units, before conversion to USD.
    const std::optional<double> point = toUsd(ccy, quotes, size.size / std::pow(10.0, q.digits));
    // Close-only is tested before disabled, and the notice below uses the same order, so row and
    // box agree when both hold.
    const QString mode = q.closeOnly()  ? QStringLiteral("Close only")
                         : q.disabled() ? QStringLiteral("Disabled")
                                        : QStringLiteral("Full");
    auto opt2 = [](const std::optional<double>& v) {
        return v ? fixedText(*v, 2) : QStringLiteral("—");
    };
    // Unknown values are written as a dash and not as 0, which would read as a real price or a
    // free trade. The commission is divided by 100 before display, so 700 appears as $7.00. A row
    // with nullopt as its colour is drawn in the ordinary text colour.
    t.rows = {
        {QStringLiteral("Bid"), fmtPrice(q.bid, q.digits), c.down},
        {QStringLiteral("Ask"), fmtPrice(q.ask, q.digits), c.up},
        {QStringLiteral("Spread"), QString::number(q.spreadPoints()) + QStringLiteral(" points"),
         std::nullopt},
        {QStringLiteral("Today's range"),
         q.sessionLow && q.sessionHigh ? fmtPrice(*q.sessionLow, q.digits) + QStringLiteral(" – ") +
                                             fmtPrice(*q.sessionHigh, q.digits)
                                       : QStringLiteral("—"),
         std::nullopt},
        {QStringLiteral("Digits"), QString::number(q.digits), std::nullopt},
        {QStringLiteral("Contract size"),
         (size.estimated ? QStringLiteral("≈ ") : QString()) + numText(size.size), std::nullopt},
        {QStringLiteral("Commission per lot"),
         q.commissionPerLot ? usdText(*q.commissionPerLot / 100) : QStringLiteral("—"),
         std::nullopt},
        {QStringLiteral("Swap long"), opt2(q.swapLong), std::nullopt},
        {QStringLiteral("Swap short"), opt2(q.swapShort), std::nullopt},
        {QStringLiteral("Your leverage"), QStringLiteral("1:") + QString::number(lev),
         std::nullopt},
        {QStringLiteral("Margin for 1 lot"), QStringLiteral("≈ ") + usdText(margin), std::nullopt},
        {QStringLiteral("1 point on 1 lot"), QStringLiteral("≈ ") + usdText(point), std::nullopt},
        {QStringLiteral("Trading"), mode,
         q.closeOnly() || q.disabled() ? std::optional<QColor>(kPausedColour) : std::nullopt},
    };
    if (!q.assetClass.isEmpty())
        t.rows.append({QStringLiteral("Category"), categoryTitle(q.assetClass), std::nullopt});
    // The notice stays empty for full trading, and SymbolDetails hides its box on that.
    if (q.closeOnly())
        t.notice = QStringLiteral("New ") + q.symbol +
                   QStringLiteral(
                       " orders are paused on your account. You can still close or "
                       "reduce open positions.");
    else if (q.disabled())
        t.notice = q.symbol + QStringLiteral(" is disabled on your account.");
    t.footnote = size.estimated ? QStringLiteral(
                                      "Contract size is the standard for this kind of instrument; "
                                      "your broker has not published one. Margin and point value "
                                      "are estimates at the current price, in USD.")
                                : QStringLiteral(
                                      "Margin and point value are estimates at the current price, "
                                      "in USD. The server's figure at execution is final.");
    return t;
}

}  // namespace ov
