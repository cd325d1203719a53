#pragma once

// The history screen's content worked out from one page: the entries of the period grouped by
// local day (newest day first, trades before money within a day), the figures card, the
// summary's lines and the result curve's geometry. Plain values; the screens only paint them.

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

#include "core/money.h"
#include "core/theme/ovcolors.h"
#include "data/history.h"
#include "data/repo.h"  // dateKey

namespace ov {

// A balance operation of the page, read once.
struct MoneyMove {
    bool in = false;  // "direction" is "in"
    Money amount{0, QStringLiteral("USD")};
    QString title;    // the kind in words, "Movement" without one
    QString subline;  // time and counterparty or method, joined by " · "
};

struct HistoryEntry {
    QDateTime at;  // as read; shown in local time
    qint64 ms = 0;
    int deal = -1;  // index into the page's deals, or -1 for a money entry
    MoneyMove move;
    bool isMoney() const { return deal < 0; }
};

struct HistoryRow {
    enum class Kind { day, deal, money };
    Kind kind = Kind::day;
    QString label;                // a day's "TODAY", "YESTERDAY" or its date key
    std::optional<Money> dayNet;  // a day's net when known and not zero
    int entry = -1;               // index into the entries
};

// Local calendar days of moments, with the zone's offset looked up once per stretch between two
// of its transitions instead of once per moment.
class LocalDays {
public:
    explicit LocalDays(QTimeZone zone = QTimeZone::systemTimeZone());
    // The Julian day of the moment in the zone.
    qint64 day(qint64 ms);
    // The same through a full conversion of each moment.
    qint64 plainDay(qint64 ms) const;

private:
    struct Span {
        qint64 from;
        qint64 to;  // exclusive
        int offsetSecs;
    };
    QTimeZone m_zone;
    QList<Span> m_spans;
    int m_last = -1;
};

struct HistoryList {
    QList<HistoryEntry> entries;  // newest first
    QList<HistoryRow> rows;       // the filter's entries under their day headers
};

// "TODAY", "YESTERDAY" (the calendar day before today) or the key itself.
QString dayLabel(const QString& key, const QDate& today);
// The money operation's tile; nothing when its "at" is not readable text.
std::optional<HistoryEntry> moneyEntry(const Json& op, const QString& currency);
// filter: "all", "trades" or "money".
HistoryList buildHistoryList(const HistoryPage& page, const QString& filter, const QDate& today);

// A deal's second line: "1.10000 → 1.09900" ("—" without both prices) and "+100 pts" (empty
// without both prices).
QString dealPrices(const HistoryDeal& deal);
QString dealPoints(const HistoryDeal& deal);
// hh:mm.
QString hhmm(const QDateTime& t);

// "12 trades · 58.3% won · profit factor 1.42".
QString tradesLine(const HistoryPage& page);

// One cell of the figures card; colour from the colours in force.
struct FigureCell {
    QString label;
    QString amount;
    QColor colour;
};
QList<FigureCell> figureCells(const HistoryPage& page, const OvColors& c);

// The result curve: y of a value in a height, lo and hi of the values (0 always inside).
struct CurveScale {
    double lo = 0;
    double hi = 1;
    double y(double v, double height) const {
        return (height - 3) - (v - lo) / (hi - lo) * (height - 6);
    }
};
CurveScale curveScale(const QList<double>& values);
QList<double> curveValues(const HistoryPage& page);

// The summary screen's figures.
struct SummaryLine {
    QString label;
    QString amount;
    QColor tone;          // of the amount and the bar
    double fraction = 0;  // of the bar, 0 to 1
    QString note;
};
struct SummaryRow {
    QString label;
    QString value;
    QColor tone;
};
struct HistorySummary {
    QString periodLine;
    QList<SummaryLine> trading;  // Profit, Swap, Commission
    QString net;
    QColor netTone;
    QList<SummaryLine> moved;  // Deposits, Withdrawals
    std::optional<bool> reconciles;
    QList<SummaryRow> landed;
    QString balance;
    QString unaccounted;  // the note when the figures do not add up, else empty
    QList<SummaryRow> went;
};
HistorySummary historySummary(const HistoryPage& page, const QString& periodLabel,
                              const QDate& first, const QDate& last, const OvColors& c);

}  // namespace ov
