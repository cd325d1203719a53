#pragma once

// How the journal screens read and write the journal's figures. Amounts arrive as whole minor
// units and are shown through Money in the statistics' currency; rates, R-multiples and counts
// print in the form the reply carried them.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

#include "core/json.h"

namespace ov {

// The member of an object, or nullptr (also when obj is not an object or is nullptr).
const Json* member(const Json* obj, const char* key);

// A number rounded to whole units (halves away from zero); nothing for anything else or a
// value outside 64 bits.
std::optional<qint64> wholeOf(const Json* value);
// A number as a double; nothing for anything else.
std::optional<double> numberOf(const Json* value);
// A text as it is, a number or truth value in its JSON form; nothing for null or absent.
std::optional<QString> textOf(const Json* value);
// Items of a list as text (see textOf); empty for anything but a list.
QStringList textsOf(const Json* list);

// A number in the form it arrived (U+2212 for a minus): an integer without a decimal point, any
// other number in the shortest decimal form that reads back as the same value with at least one
// decimal (55.5, 2.0); nothing for anything that is not a number.
std::optional<QString> asReceived(const Json* value);

// "—" when value is not a number; else the amount rounded to whole minor units as Money writes
// it ("+" before a positive amount when signedText).
QString journalMoney(const Json* value, const QString& currency, bool signedText = false);
QString journalMoney(std::optional<qint64> minor, const QString& currency, bool signedText = false);
// The compact signed amount of a calendar cell: 12.3k from 1,000 major units up, else whole
// units; "+" above zero, U+2212 below, nothing at zero.
QString journalShort(double minor, const QString& currency);
// +1 above zero, -1 below, 0 at zero and for anything that is not a number.
int signOf(const Json* value);

// An ISO 8601 date-time text as local time; nothing otherwise.
std::optional<QDateTime> journalTime(const Json* value);
// The same instant in milliseconds since the epoch, read without building a QDateTime for the
// service's own form (2026-03-05T10:15:00Z, with optional fraction and offset); any other text
// goes through journalTime.
std::optional<qint64> journalMillis(const Json* value);
// The UTC offset of a local time in whole minutes, east positive.
int tzMinutes(const QDateTime& now);

// The currency of a statistics document: the first of "summary"."currencies" as text, "USD"
// when there is none.
QString statsCurrency(const Json& stats);

// Periods of the home, in order.
struct JournalPeriod {
    int days;
    const char* label;
};
inline constexpr JournalPeriod kJournalPeriods[] = {
    {7, "7D"}, {30, "30D"}, {90, "90D"}, {365, "1Y"}, {3650, "All"}};

// ---- calendar

// The statistics window that reaches 40 days before the month's first day from now.
int calendarWindow(const QDate& monthStart, const QDateTime& now);
// Empty cells before the first day in a Monday-first week.
int leadingBlanks(const QDate& monthStart);

struct CalendarDay {
    int day = 0;
    double net = 0;                // 0 when not a number
    const Json* trades = nullptr;  // as received
    const Json* wins = nullptr;
    const Json* netValue = nullptr;
};
struct CalendarMonth {
    std::vector<std::optional<CalendarDay>> days;  // index 0 is the 1st
    double maxAbs = 1.0;
    int green = 0;
    int traded = 0;
    qint64 sum = 0;
};
// The month's rows of a statistics document (pointers into it).
CalendarMonth calendarMonth(const Json& stats, const QDate& monthStart);
// The opacity of a traded day's tone: 0.14 for zero up to 0.64 for the month's largest result.
double shadeOpacity(double net, double maxAbs);
// "January 2026".
QString monthTitle(const QDate& monthStart);

// ---- dashboard

// The cumulative daily result: 0, then the running sum of each row's net (n rows, n + 1
// points); empty for fewer than 2 rows.
std::vector<double> equityPoints(const Json* calendar);

// ---- reports

// The texts of the insights card, in order (none, one or two).
QStringList reportInsights(const Json& stats, const QString& currency);

}  // namespace ov
