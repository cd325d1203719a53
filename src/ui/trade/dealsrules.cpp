/*
 * Works out which positions are listed and in what order, the texts of their rows, and the
 * whole-number sums behind a partial close. namesPosition decides what a pinned or muted entry
 * refers to, and closedPositionEntries and symbolEntries filter a list by its answer. The row
 * texts are optional parts that stopText and metaText join. Shares and amounts go through
 * divRound; PartialClose::of makes the total at least 1, which the later divisions and clamps
 * need.
 */
#include "ui/trade/dealsrules.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "core/formats.h"
#include "state/equityshare.h"

namespace ov {

QList<Position> shownPositions(const QList<Position>& open, const QStringList& pinned,
                               const QStringList& muted) {
    const QSet<QString> pin(pinned.begin(), pinned.end());
    const QSet<QString> mute(muted.begin(), muted.end());
    QList<Position> first, rest;
    for (const Position& p : open) {
        // The mute test comes first, so a symbol both pinned and muted stays out.
        if (mute.contains(p.symbol)) continue;
        (pin.contains(p.symbol) ? first : rest).append(p);
    }
    first.append(rest);
    return first;
}

int hiddenCount(const QList<Position>& open, const QStringList& muted) {
    const QSet<QString> mute(muted.begin(), muted.end());
    // Counts positions, not symbols: two open positions in one muted symbol give 2.
    return int(std::count_if(open.begin(), open.end(),
                             [&](const Position& p) { return mute.contains(p.symbol); }));
}

bool namesPosition(const QString& entry, const QList<Position>& open, const QList<Quote>& quotes) {
    // Open ids win over symbols, and symbols over the digit pattern: "123" is a symbol while a
    // quote bears that name, otherwise a position id.
    for (const Position& p : open)
        if (p.id == entry) return true;
    for (const Quote& q : quotes)
        if (q.symbol == entry) return false;
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    return number.match(entry).hasMatch();
}

QStringList closedPositionEntries(const QStringList& list, const QList<Position>& open,
                                  const QList<Quote>& quotes) {
    QStringList out;
    for (const QString& entry : list) {
        const bool isOpen =
            std::any_of(open.begin(), open.end(), [&](const Position& p) { return p.id == entry; });
        // namesPosition is also true for open ids, hence the separate isOpen test. A repeated
        // entry is kept once.
        if (!isOpen && namesPosition(entry, open, quotes) && !out.contains(entry)) out << entry;
    }
    return out;
}

QStringList symbolEntries(const QStringList& list, const QList<Position>& open,
                          const QList<Quote>& quotes) {
    QStringList out;
    for (const QString& entry : list)
        if (!namesPosition(entry, open, quotes)) out << entry;
    return out;
}

QString shareOfLotsText(qint64 closing, qint64 total) {
    // Keeps a zero total out of the division.
    if (total <= 0) return QStringLiteral("0%");
    return QString::number(divRound(closing * 100, total)) + QLatin1Char('%');
}

std::optional<QString> pointsText(const Position& p, int digits) {
    if (!p.currentPrice) return std::nullopt;
    double points = (*p.currentPrice - p.openPrice) * std::pow(10.0, digits);
    // A sell gains when the price falls. An unmoved price still reads "+", since negative zero
    // compares equal to zero.
    if (p.side == Side::sell) points = -points;
    return (points >= 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) +
           fixedText(std::abs(points), 0) + QStringLiteral(" pts");
}

std::optional<QString> trailingText(const Position& p) {
    if (!p.trailing) return std::nullopt;
    return QStringLiteral("Trailing ") + fixedText(*p.trailing, 0) + QStringLiteral(" pts");
}

std::optional<QString> stopText(const Position& p, int digits, const QString& label) {
    QStringList parts;
    if (p.sl) parts << label + fmtPrice(*p.sl, digits);
    if (auto trailing = trailingText(p)) parts << *trailing;
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

QString metaText(const Position& p, int digits, std::optional<qint64> equityMinor) {
    QStringList parts;
    if (auto points = pointsText(p, digits)) parts << *points;
    if (auto share = equityShareText(p.profit, equityMinor)) parts << *share;
    return parts.join(QStringLiteral(" · "));
}

qint64 divRound(qint64 numerator, qint64 denominator) {
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    const qint64 magnitude = numerator < 0 ? -numerator : numerator;
    qint64 q = magnitude / denominator;
    // Doubling the remainder finds a half without fractions: for −5 / 2 the magnitude gives 2
    // remainder 1, 2 >= 2 raises it to 3, and the result is −3. The denominator must not be zero.
    if (2 * (magnitude % denominator) >= denominator) ++q;
    return numerator < 0 ? -q : q;
}

PartialClose PartialClose::of(double lots) {
    // The hundredths of the decimal number as written, not of lots × 100 (0.285 × 100 is
    // 28.499999999999996).
    const qint64 hundredths = parseMinor(fixedText(lots, 2)).value_or(0);
    // A size that comes to 0 hundredths gets total 1 and wholeOnly.
    return PartialClose{std::max<qint64>(1, hundredths), hundredths < 1};
}

qint64 PartialClose::start() const {
    return std::max<qint64>(1, divRound(total, 2));
}

qint64 PartialClose::ofPct(int percent) const {
    // 25% of 1 rounds to 0 and is lifted to 1; 25% of 10 is 2.5 and becomes 3.
    return clamp(divRound(percent * total, 100));
}

qint64 PartialClose::clamp(qint64 amount) const {
    // std::clamp needs total to be at least 1.
    return std::clamp<qint64>(amount, 1, total);
}

std::optional<double> PartialClose::lotsFor(qint64 amount) const {
    // The amount is clamped first, so one above total also means the whole position.
    if (wholeOnly || clamp(amount) == total) return std::nullopt;
    return double(clamp(amount)) / 100.0;
}

Money PartialClose::estimate(const Money& profit, qint64 amount) const {
    // Multiplies before dividing to keep the fraction until the rounding: −1001 for 1 of 2 gives
    // −501.
    return Money(divRound(profit.minor() * amount, total), profit.currency());
}

}  // namespace ov
