#pragma once

// What the wide positions table works out and reads: plain functions of plain values, tested
// without a screen.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/money.h"
#include "data/account.h"

namespace ov {

// The rows: positions whose id is not muted; pinned ids first, each group newest first (no
// opening time sorts last, equal times keep the service's order).
QList<Position> deskRows(const QList<Position>& open, const QStringList& pinned,
                         const QStringList& muted);

// "7 Mar 09:05" in local time.
QString deskWhen(const QDateTime& openedAt);

// "1.20% eq": |profit| ÷ equity × 100; nothing when the equity is unknown or 0.
std::optional<QString> deskEquityShare(const Money& profit, std::optional<qint64> equityMinor);

// "BUY 0.1 EURUSD at market?"
QString deskCloseQuestion(const Position& p);

// A field's text trimmed, as a decimal number with a point: digits, at most one point, an
// optional sign; nothing for anything else (a comma, an exponent, "inf", a blank).
std::optional<double> readDecimal(const QString& text);

// A price field of the modify dialog: blank removes the level; a number sets it; anything else
// is refused (`readable` false) rather than read as a removal.
struct LevelInput {
    bool readable = true;
    std::optional<double> price;
};
LevelInput readLevel(const QString& text);

// The partial close dialog's amount: a number strictly between 0 and the position's lots, as
// typed; nothing otherwise.
std::optional<double> readPartialLots(const QString& text, double lots);

// The trailing dialog's outcome: nothing without a number; else the points to send (none
// removes the trail) and the report.
struct TrailingInput {
    std::optional<double> points;
    QString report;
};
std::optional<TrailingInput> readTrailing(const QString& text);

}  // namespace ov
