#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <chrono>
#include <optional>

#include "data/candle.h"

namespace ov {

// Timeframe codes: a unit ("M" minutes, "H" hours, "D" days, "W" weeks, "MN" months) followed by
// one to three decimal digits, the count, at least 1 ("M15", "H4", "MN1"; "M015" is M15).
enum class TfUnit { minute, hour, day, week, month };

struct Timeframe {
    TfUnit unit = TfUnit::minute;
    int count = 1;  // 1 to 999

    bool operator==(const Timeframe&) const = default;
};

// The unit and count, or nothing for a text that is no timeframe code (M0, m5, M1000, "").
std::optional<Timeframe> parseTf(QStringView code);

// Parses and keeps within the unit's largest count: M720, H48, D31, W12, MN24.
bool isValidTf(QStringView code);

// The timeframes the service serves bars for, shortest first: M1 M5 M15 M30 H1 H4 D1.
const QStringList& servedTimeframes();

// Length in minutes; nothing for months and for a text that does not parse.
std::optional<qint64> tfMinutes(QStringView code);

// Length of one bar: the minutes when known, 30 days per month for MN, 30 days otherwise.
std::chrono::milliseconds tfDuration(QStringView code);

// "15m", "4H", "1D", "1W", "1M"; a text that does not parse comes back unchanged.
QString tfShort(const QString& code);

// "1 minute", "4 hours", "2 days"; a text that does not parse comes back unchanged.
QString tfLabel(const QString& code);

// The served timeframe whose bars build this one (H6 from H1, M45 from M15, any D/W/MN from D1).
QString baseFor(const QString& code);

// Open time of the bar of `code` that holds `time`. Months open on the 1st at 00:00 UTC, counted
// from January of year 0 (three months: January, April, July, October); weeks on Monday 00:00 UTC;
// every other length, unparsable codes included, is aligned to the epoch. Weeks and months come
// back as UTC times, the others as local times of the same instant.
QDateTime bucketStart(const QString& code, const QDateTime& time);

// Folds served bars (oldest first) into the bars of `code`: bars of one bucket merge into one
// opening at the bucket's start, with the first open, the last close, the extreme high and low,
// and the summed volume when every merged bar has one.
QList<Candle> aggregate(const QList<Candle>& bars, const QString& code);

}  // namespace ov
