#pragma once

// A closed trade as the journal lists it, with its journal entry, read once when the list
// arrives so the list and the entry sheet never go back to the reply.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

#include "core/json.h"
#include "data/account.h"

namespace ov {

struct JournalEntry {
    std::optional<QString> setup;
    QStringList mistakes;  // items as text, in order
    std::optional<QString> emotionBefore;
    std::optional<QString> emotionAfter;
    std::optional<int> rating;  // rounded into 0..5; absent when missing or not a number
    QString notes;
    std::optional<double> plannedStop;
    QStringList tags;
    bool journaled = false;  // "journaled_at" is a text
};

struct JournalTrade {
    qint64 id = 0;  // rounded; 0 when not a number
    QString symbol;
    Side side = Side::buy;
    double lots = 0;
    std::optional<qint64> net;  // minor units of currency; absent when not a number
    QString currency;
    std::optional<double> rMultiple;
    QString rText;                     // rMultiple as received
    std::optional<qint64> closedAtMs;  // milliseconds since the epoch
    double openPrice = 0;
    std::optional<double> closePrice;
    bool hasStopLoss = false;
    JournalEntry entry;
};

JournalTrade readJournalTrade(const Json& row);
std::vector<JournalTrade> readJournalTrades(const std::vector<Json>& rows);

// The entry sheet's choices and texts, as the request body carries them.
struct EntryDraft {
    std::optional<QString> setup;
    QStringList mistakes;
    std::optional<QString> emotionBefore;
    std::optional<QString> emotionAfter;
    int rating = 0;  // 0: none
    QString notes;
    QString stop;  // the planned stop as typed
    QString tags;  // as typed, comma separated
};

// The planned stop typed: nothing for an empty field, a number, or a failure (false) for text
// that is not a number.
struct StopInput {
    bool ok = true;
    std::optional<double> value;
};
StopInput parsePlannedStop(const QString& typed);
// The pieces between commas, trimmed, empty ones dropped.
QStringList splitTags(const QString& typed);
// The body of POST /trades/{id}; the stop must have parsed.
Json entryBody(const EntryDraft& draft, std::optional<double> stop);

// The journal account form's checks, in order; nothing when the form may be sent.
std::optional<QString> authProblem(bool creating, const QString& first, const QString& last,
                                   const QString& email, const QString& password);
Json registerBody(const QString& first, const QString& last, const QString& email,
                  const QString& password);

// The body of POST /days/{day}: the texts as typed and the mood or null.
Json dayBody(const QString& plan, const QString& review, const std::optional<QString>& mood);

}  // namespace ov
