#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <optional>

namespace ov {

// Rounds the decimal value of x to `decimals` places, exact halves away from zero, and writes it
// in fixed-point notation with hyphen-minus. Every fixed-decimal text goes through it.
QString fixedText(double x, int decimals);
// The number fixedText writes: x rounded the same way, without the binary noise of a
// computation (1.0885200000000002 at 5 decimals is 1.08852).
double roundedTo(double x, int decimals);

// The shortest decimal text that reads back as x, always with a decimal point (1.0, 0.1,
// 1.08412); hyphen-minus.
QString plainNumber(double x);

QString groupDigits(qint64 n);                 // 1,234,567 and "−1,000" (U+2212)
QString fmtPrice(double x, int digits);        // exactly `digits` decimals, no grouping
QString fmtLots(double x);                     // exactly two decimals
QString fmtPct(double x);                      // +1.23%, −0.50%, 0.00%, NaN%
QString fmtClock(const QDateTime& t);          // 07:05
QString fmtDate(const QDateTime& t);           // 5 Mar 2025
QString fmtHeld(std::chrono::milliseconds d);  // 2d 5h, 3h 05m, 42m, 9s

struct PipParts {
    QString lead;
    QString pips;
    QString last;
    bool operator==(const PipParts&) const = default;
};
PipParts splitPips(const QString& price);

// A typed non-negative amount with at most two decimals, as whole hundredths; nothing otherwise.
std::optional<qint64> parseMinor(const QString& text);

}  // namespace ov
