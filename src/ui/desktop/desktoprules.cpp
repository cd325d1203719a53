/*
 * Filters and orders the open positions for the table, words its short texts and reads what is
 * typed into its dialogs. The typed values all pass through readDecimal(), so the level, partial
 * close and trailing fields accept the same spelling of a number. Each reader then adds its own
 * range and its own meaning for a blank or a zero.
 */
#include "ui/desktop/desktoprules.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "core/formats.h"
#include "state/equityshare.h"

namespace ov {

QList<Position> deskRows(const QList<Position>& open, const QStringList& pinned,
                         const QStringList& muted) {
    const QSet<QString> pin(pinned.begin(), pinned.end());
    const QSet<QString> mute(muted.begin(), muted.end());
    QList<Position> rows;
    rows.reserve(open.size());
    for (const Position& p : open)
        if (!mute.contains(p.id)) rows.append(p);
    // Without a time a position counts as opened at the start of year 0.
    static const qint64 kNoTime =
        QDateTime(QDate(0, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    // Times before 1970 are negative in milliseconds, so a missing time needs a value below them
    // rather than 0.
    auto opened = [](const Position& p) {
        return p.openedAt ? p.openedAt->toMSecsSinceEpoch() : kNoTime;
    };
    // With a pinned, b and c not, and c newer than b, the order is a, c, b, however old a is.
    std::stable_sort(rows.begin(), rows.end(), [&](const Position& a, const Position& b) {
        const bool pa = pin.contains(a.id), pb = pin.contains(b.id);
        if (pa != pb) return pa;
        return opened(a) > opened(b);
    });
    return rows;
}

QString deskWhen(const QDateTime& openedAt) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The time must be valid: an invalid date reports month 0, which would index before the first
    // name.
    const QDateTime t = openedAt.toLocalTime();
    return QString::number(t.date().day()) + QLatin1Char(' ') +
           QLatin1String(kMonths[t.date().month() - 1]) + QLatin1Char(' ') +
           t.time().toString(QStringLiteral("HH:mm"));
}

std::optional<QString> deskEquityShare(const Money& profit, std::optional<qint64> equityMinor) {
    const std::optional<double> share = equityShare(profit.minor(), equityMinor);
    if (!share) return std::nullopt;
    return shareText(std::fabs(*share)) + QStringLiteral(" eq");
}

QString deskCloseQuestion(const Position& p) {
    return (p.side == Side::buy ? QStringLiteral("BUY ") : QStringLiteral("SELL ")) +
           plainNumber(p.lots) + QLatin1Char(' ') + p.symbol + QStringLiteral(" at market?");
}

std::optional<double> readDecimal(const QString& text) {
    static const QRegularExpression kDecimal(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString t = text.trimmed();
    if (!kDecimal.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    // The pattern admits a run of digits too large for a double; such a text is refused after the
    // conversion.
    const double x = t.toDouble(&ok);
    if (!ok || !std::isfinite(x)) return std::nullopt;
    return x;
}

LevelInput readLevel(const QString& text) {
    // A blank has to be caught before readDecimal(), which would refuse it.
    if (text.trimmed().isEmpty()) return {};
    const std::optional<double> x = readDecimal(text);
    return x ? LevelInput{true, x} : LevelInput{false, std::nullopt};
}

std::optional<double> readPartialLots(const QString& text, double lots) {
    const std::optional<double> x = readDecimal(text);
    // Of 0.1 lots, 0.05 passes, while 0 and 0.1 itself give nothing.
    if (!x || *x <= 0 || *x >= lots) return std::nullopt;
    return x;
}

std::optional<TrailingInput> readTrailing(const QString& text) {
    const std::optional<double> x = readDecimal(text);
    if (!x) return std::nullopt;
    // Negative numbers count as removal too, so "-5" ends the trail and is not refused.
    if (*x <= 0) return TrailingInput{std::nullopt, QStringLiteral("Trailing removed.")};
    return TrailingInput{x,
                         QStringLiteral("Trailing ") + fixedText(*x, 0) + QStringLiteral(" pts.")};
}

}  // namespace ov
