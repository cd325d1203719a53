#pragma once

// The trading conditions of one instrument as the symbol details show them: contract size,
// quote currency, the USD estimates through a live quote, and the rows in their order.

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

#include "core/theme/ovcolors.h"
#include "data/quote.h"

namespace ov {

struct ContractSize {
    double size = 1;
    bool estimated = false;
};

// The quote's own size when above 0, else the standard for its kind of instrument.
ContractSize contractSize(const Quote& quote);
// The symbol's quote currency: the second half of a pair, a trailing currency code, else USD.
QString quoteCurrency(const QString& symbol);
// The amount in USD through the first quote of the currency against USD (multiplying by the mid
// of CCYUSD, dividing by the mid of USDCCY), or nothing without such a quote.
std::optional<double> toUsd(const QString& currency, const QList<Quote>& quotes, double amount);
// "$1100.00", "—" for nothing.
QString usdText(std::optional<double> amount);
// 100,000 and 1,234.50.
QString numText(double x);

struct TermRow {
    QString label;
    QString value;
    std::optional<QColor> colour;
};

struct SymbolTerms {
    QString symbol;
    QString description;
    QList<TermRow> rows;
    QString notice;    // the trade-mode box, empty for full trading
    QString footnote;  // estimate or final-figure note
};

// The quote with this instrument id (the last one in the list), or nothing.
std::optional<Quote> quoteById(const QList<Quote>& quotes, qint64 instrumentId);
// Leverage: the account's, 100 without one.
SymbolTerms symbolTerms(const Quote& quote, const QList<Quote>& quotes,
                        std::optional<qint64> leverage, const OvColors& c);

// The warning colour of close-only and disabled instruments, and its background.
inline const QColor kPausedColour{0xFF, 0xB0, 0x20};
inline const QColor kPausedBackground{0xFF, 0xB0, 0x20, 0x1F};

}  // namespace ov
