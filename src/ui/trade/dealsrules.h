#pragma once

// What the positions screen works out from the live state: plain functions of plain values, so
// that the rules are tested without a screen.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/money.h"
#include "data/account.h"
#include "data/quote.h"

namespace ov {

// The positions the list shows: those whose symbol is not muted, pinned symbols first, each
// group in the order the service sent them.
QList<Position> shownPositions(const QList<Position>& open, const QStringList& pinned,
                               const QStringList& muted);
// Open positions whose symbol is muted.
int hiddenCount(const QList<Position>& open, const QStringList& muted);

// The pinned and muted lists hold symbols from this tab and position ids from the wide table.
// An entry names a position when it is an open position's id, or a number that is no symbol
// of the quotes (the id of a position closed since).
bool namesPosition(const QString& entry, const QList<Position>& open, const QList<Quote>& quotes);
// The entries of a list that name positions no longer open.
QStringList closedPositionEntries(const QStringList& list, const QList<Position>& open,
                                  const QList<Quote>& quotes);
// The symbols of a list, without the entries that name positions.
QStringList symbolEntries(const QStringList& list, const QList<Position>& open,
                          const QList<Quote>& quotes);

// The partial close's share: "50%", whole percent, halves away from zero.
QString shareOfLotsText(qint64 closing, qint64 total);

// "+10 pts" / "−10 pts": (current − open) × 10^digits, negated for a sell; the sign is that of
// the unrounded value. Nothing without a current price.
std::optional<QString> pointsText(const Position& p, int digits);
// The trailing stop the service runs: "Trailing 150 pts"; nothing without one.
std::optional<QString> trailingText(const Position& p);
// The stop as the rows show it: "SL 1.08412" (the label, then the price), the trailing stop, or
// both joined by " · "; nothing when the position has neither.
std::optional<QString> stopText(const Position& p, int digits,
                                const QString& label = QStringLiteral("SL "));
// The row's meta text: points and share joined by " · ", empty when neither applies.
QString metaText(const Position& p, int digits, std::optional<qint64> equityMinor);

// Whole numbers rounded to the nearest, halves away from zero, without floating point.
qint64 divRound(qint64 numerator, qint64 denominator);

// The amounts of a partial close, in hundredths of a lot.
struct PartialClose {
    qint64 total = 1;        // the position's size, from its lots as written to two decimals
    bool wholeOnly = false;  // below a hundredth: only the whole position can close

    static PartialClose of(double lots);
    qint64 start() const;             // half, at least 1
    qint64 ofPct(int percent) const;  // the chip's amount, within 1 … total
    qint64 clamp(qint64 amount) const;
    Money estimate(const Money& profit, qint64 amount) const;
    // The lots to send for an amount; nothing for the whole position, which then closes
    // exactly, whatever its lots beyond the hundredths.
    std::optional<double> lotsFor(qint64 amount) const;
};

}  // namespace ov
