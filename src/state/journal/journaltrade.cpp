/*
 * Translates between the journal's JSON and the program's own types, and checks what is typed into
 * its forms. Reading is lenient: an absent or unusable field becomes an empty value or a default,
 * so one odd field doesn't lose the whole trade. Writing goes the other way, from drafts and form
 * texts to request bodies in which an unset choice is an explicit null.
 */
#include "state/journal/journaltrade.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <algorithm>

#include "state/journal/journalformat.h"

namespace ov {

namespace {

// The key stays in the body with null as its value, rather than being left out.
Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// Starting from Json::array() makes an empty list go out as [] and not as null.
Json textList(const QStringList& texts) {
    Json out = Json::array();
    for (const QString& t : texts) out.push_back(t.toStdString());
    return out;
}

JournalEntry readEntry(const Json* entry) {
    JournalEntry e;
    if (!entry || !entry->is_object()) return e;
    e.setup = textOf(member(entry, "setup"));
    e.mistakes = textsOf(member(entry, "mistakes"));
    e.emotionBefore = textOf(member(entry, "emotion_before"));
    e.emotionAfter = textOf(member(entry, "emotion_after"));
    // Clamped while still 64 bits wide, so a huge number can't wrap in the conversion to int: 7
    // becomes 5 and -1 becomes 0.
    if (auto r = wholeOf(member(entry, "rating"))) e.rating = int(std::clamp<qint64>(*r, 0, 5));
    // Only a real string is taken here; textOf would also turn a number or an object into text.
    if (const Json* notes = member(entry, "notes"); notes && notes->is_string())
        e.notes = QString::fromStdString(notes->get<std::string>());
    e.plannedStop = numberOf(member(entry, "planned_stop"));
    e.tags = textsOf(member(entry, "tags"));
    const Json* at = member(entry, "journaled_at");
    // Whether there is a value is what counts; it isn't parsed as a time.
    e.journaled = at && !at->is_null();
    return e;
}

}  // namespace

JournalTrade readJournalTrade(const Json& row) {
    JournalTrade t;
    t.id = wholeOf(member(&row, "id")).value_or(0);
    t.symbol = textOf(member(&row, "symbol")).value_or(QString());
    // Only the exact text "sell" gives a sell; another text or a missing side reads as a buy.
    t.side = textOf(member(&row, "side")) == QStringLiteral("sell") ? Side::sell : Side::buy;
    t.lots = numberOf(member(&row, "lots")).value_or(0);
    // Left empty when unreadable, so that an unknown result differs from a result of 0.
    t.net = wholeOf(member(&row, "net"));
    t.currency = textOf(member(&row, "currency")).value_or(QString());
    const Json* r = member(&row, "r_multiple");
    t.rMultiple = numberOf(r);
    // The text is kept beside the number so that it can be shown in the form it arrived.
    if (t.rMultiple) t.rText = asReceived(r).value_or(QString());
    t.closedAtMs = journalMillis(member(&row, "closed_at"));
    t.openPrice = numberOf(member(&row, "open_price")).value_or(0);
    t.closePrice = numberOf(member(&row, "close_price"));
    const Json* sl = member(&row, "stop_loss");
    t.hasStopLoss = sl && !sl->is_null();
    t.entry = readEntry(member(&row, "entry"));
    return t;
}

std::vector<JournalTrade> readJournalTrades(const std::vector<Json>& rows) {
    std::vector<JournalTrade> out;
    out.reserve(rows.size());
    for (const Json& row : rows) out.push_back(readJournalTrade(row));
    return out;
}

// Commas are dropped before the check, so "1,234.5" reads as 1234.5. Empty or blank input returns
// early with a default StopInput.
StopInput parsePlannedStop(const QString& typed) {
    QString text = typed.trimmed();
    if (text.isEmpty()) return {};
    text.remove(QLatin1Char(','));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!decimal.match(text).hasMatch()) return {false, std::nullopt};
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) return {false, std::nullopt};
    return {true, value};
}

// " a, ,b" gives "a" and "b"; repeated tags are kept.
QStringList splitTags(const QString& typed) {
    QStringList out;
    for (const QString& piece : typed.split(QLatin1Char(','))) {
        const QString tag = piece.trimmed();
        if (!tag.isEmpty()) out << tag;
    }
    return out;
}

// The stop comes as a parsed number because the draft is not parsed for it here. A rating of 0
// goes out as null.
Json entryBody(const EntryDraft& draft, std::optional<double> stop) {
    return Json{{"setup", textOrNull(draft.setup)},
                {"notes", draft.notes.trimmed().toStdString()},
                {"mistakes", textList(draft.mistakes)},
                {"tags", textList(splitTags(draft.tags))},
                {"emotion_before", textOrNull(draft.emotionBefore)},
                {"emotion_after", textOrNull(draft.emotionAfter)},
                {"rating", draft.rating > 0 ? Json(draft.rating) : Json(nullptr)},
                {"planned_stop", stop ? Json(*stop) : Json(nullptr)}};
}

// Returns the first problem found, or nothing when the form may be sent. Names and password length
// are checked only when creating an account; the length counts UTF-16 units, spaces included.
std::optional<QString> authProblem(bool creating, const QString& first, const QString& last,
                                   const QString& email, const QString& password) {
    if (creating && (first.trimmed().isEmpty() || last.trimmed().isEmpty()))
        return QStringLiteral("Enter your first and last name.");
    const QString mail = email.trimmed();
    if (!mail.contains(QLatin1Char('@')) || !mail.contains(QLatin1Char('.')))
        return QStringLiteral("Enter a valid email address.");
    if (creating && password.size() < 8)
        return QStringLiteral("Use at least 8 characters for your password.");
    return std::nullopt;
}

// The password alone isn't trimmed, since spaces can be part of it.
Json registerBody(const QString& first, const QString& last, const QString& email,
                  const QString& password) {
    return Json{{"first_name", first.trimmed().toStdString()},
                {"last_name", last.trimmed().toStdString()},
                {"email", email.trimmed().toStdString()},
                {"password", password.toStdString()}};
}

// Unlike the notes in entryBody, plan and review go out exactly as typed.
Json dayBody(const QString& plan, const QString& review, const std::optional<QString>& mood) {
    return Json{
        {"plan", plan.toStdString()}, {"review", review.toStdString()}, {"mood", textOrNull(mood)}};
}

}  // namespace ov
