#pragma once

// The journal's holders: the profile (who is signed in to the journal, which trading accounts
// are linked), the entry choice lists, and per period the closed trades and the statistics.
// All four are kept for the life of the program; they fetch again when invalidated, and the
// profile also when the signed-in trading account changes, which the other three follow.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "core/json.h"
#include "reactive/reactive.h"
#include "state/journal/journaltrade.h"
#include "state/live.h"

namespace ov {

// A journal reply as received; shared, never changed.
using JournalDoc = std::shared_ptr<const Json>;

// The journal profile, or nullptr when nobody is signed in to the journal ("/me" answered 401
// or 403). Any other failure is the holder's error.
class JournalMeN : public AccountBound<JournalDoc> {
protected:
    QCoro::Task<JournalDoc> build(Ref ref) override;
};
inline const AsyncNotifierProvider<JournalMeN> journalMeProvider{"journalMeProvider"};

// The choice lists of a journal entry and a day's mood.
struct JournalOptions {
    QStringList setups;
    QStringList mistakes;
    QStringList emotions;
    bool operator==(const JournalOptions&) const = default;
};
// A missing list is empty; items that are not texts are turned into text.
JournalOptions readJournalOptions(const Json& doc);

using JournalTrades = std::shared_ptr<const std::vector<JournalTrade>>;

QCoro::Task<JournalOptions> loadJournalOptions(Ref ref);
QCoro::Task<JournalTrades> loadJournalTrades(Ref ref, int days);
QCoro::Task<JournalDoc> loadJournalStats(Ref ref, int days, int tz);

inline const FutureProvider<JournalOptions> journalOptionsProvider{"journalOptionsProvider",
                                                                   &loadJournalOptions};
// Keyed by the period in whole days.
inline const Family<FutureProvider<JournalTrades>, int> journalTradesProvider{
    "journalTradesProvider", &loadJournalTrades};
// Keyed by (period in whole days, local UTC offset in minutes).
inline const Family<FutureProvider<JournalDoc>, int, int> journalStatsProvider{
    "journalStatsProvider", &loadJournalStats};

// Fetches the trades (every period), the statistics (every key) and the options again; not the
// profile.
void refreshJournal(Scope& scope);

}  // namespace ov
