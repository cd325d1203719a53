#pragma once

// The history screen's period and the history of that period for the signed-in account.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

#include <QCoro/QCoroTask>

#include "data/history.h"
#include "reactive/reactive.h"
#include "state/live.h"

namespace ov {

// A range of whole local calendar days; the last day is included. A named period is computed
// from the day it is made on and keeps its dates.
struct Period {
    QString label;    // as on its chip
    QDateTime start;  // midnight of the first day
    QDateTime end;    // midnight of the last day

    Period(QString label, const QDate& firstDay, const QDate& lastDay);

    static Period today(const QDate& day = currentDay());
    static Period thisWeek(const QDate& today = currentDay());  // weeks start on Monday
    static Period lastWeek(const QDate& today = currentDay());
    static Period thisMonth(const QDate& today = currentDay());
    static Period days(const QDate& today = currentDay());  // "30 days", today included

    // Today's local date.
    static QDate currentDay();

    bool isCustom() const { return label == QLatin1String("Custom"); }

    // Label and both days, so that a second custom range counts as a change.
    bool operator==(const Period& other) const {
        return label == other.label && start.date() == other.start.date() &&
               end.date() == other.end.date();
    }
};

// The selected period; "This week" of the day it is first read.
inline const NotifierProvider<ValueN<Period>> historyPeriodProvider{
    "historyPeriodProvider", [] { return std::make_shared<ValueN<Period>>(Period::thisWeek()); }};

// The history of the selected period. It waits for the account figures, so that the amounts
// are read in the account's currency ("USD" only when the figures failed to arrive).
class HistoryN : public AccountBound<HistoryPage> {
protected:
    QCoro::Task<HistoryPage> build(Ref ref) override;
};

inline const AsyncNotifierProvider<HistoryN> historyProvider{"historyProvider"};

}  // namespace ov
