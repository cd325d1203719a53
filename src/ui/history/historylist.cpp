/*
 * Turns one page of deals and balance operations into plain rows, numbers and formatted text.
 * buildHistoryList gathers closed deals and readable operations as entries, sorts them, and groups
 * those that pass the filter by local day, with LocalDays giving the day. Rows point to entries by
 * index and entries point to the page's deals by index, so a list is only meaningful next to the
 * page it was built from. The figures, summary and curve read the page's own totals, not the
 * entries, so the filter does not touch them. The JSON helpers answer a missing or mistyped value
 * with null or empty, which lets the builders fall back to zero or default text.
 */
#include "ui/history/historylist.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/formats.h"
#include "core/wire.h"
#include "data/repo.h"
#include "state/figures.h"

namespace ov {

namespace {

// The bound of 9.0e18 lies below the qint64 limit of about 9.22e18, so llround cannot overflow.
// Halves round away from zero: 1250.6 gives 1251 and -2.5 gives -3. A null pointer, a non-number
// or a non-finite value gives nothing, and the caller picks the fallback.
std::optional<qint64> roundedMinor(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    const double x = v->get<double>();
    if (!std::isfinite(x) || std::fabs(x) > 9.0e18) return std::nullopt;
    return qint64(std::llround(x));
}

// The pointer leads into `map` itself, so it holds only while that value lives unchanged. A key
// present with a JSON null still yields a non-null pointer, which is why callers check the type as
// well.
const Json* member(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// A number or a JSON null reads as empty, just as a missing key does, so callers need only test
// for empty text.
QString textOf(const Json* v) {
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

// The flag is off for zero, so a zero amount is formatted without the sign that other amounts ask
// for.
QString signedMoney(const Money& m) {
    return m.format(m.minor() != 0);
}

// The lowest qint64 has no positive counterpart and negating it would overflow, so that one value
// comes back unchanged.
Money negated(const Money& m) {
    if (m.minor() == std::numeric_limits<qint64>::min()) return m;
    return Money(-m.minor(), m.currency());
}

QColor pnl(const OvColors& c, qint64 minor) {
    return minor > 0 ? c.up : minor < 0 ? c.down : c.text;
}

}  // namespace

LocalDays::LocalDays(QTimeZone zone) : m_zone(std::move(zone)) {}

// Also the fallback of day() when the zone is invalid or its transitions do not enclose the
// moment.
qint64 LocalDays::plainDay(qint64 ms) const {
    return QDateTime::fromMSecsSinceEpoch(ms, m_zone).date().toJulianDay();
}

// Tries the stretch that answered last, then the other cached ones, and asks the zone only when
// none holds the moment. Entries arrive sorted by time, so neighbouring calls tend to stay in one
// stretch. The cache belongs to one zone and grows by at most one span per call.
qint64 LocalDays::day(qint64 ms) {
    auto inSpan = [ms](const Span& s) { return ms >= s.from && ms < s.to; };
    // The test for a negative m_last must come first, since it guards the index into m_spans.
    // Resetting it before the search makes a negative value afterwards mean that no cached span
    // fits.
    if (m_last < 0 || !inSpan(m_spans[m_last])) {
        m_last = -1;
        for (int i = 0; i < m_spans.size(); ++i)
            if (inSpan(m_spans[i])) {
                m_last = i;
                break;
            }
    }
    if (m_last < 0) {
        if (!m_zone.isValid()) return plainDay(ms);
        // The span starts open at both ends, so a zone without transitions, such as a fixed
        // offset, is served by this single span from then on.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        Span span{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                  m_zone.offsetFromUtc(at)};
        if (m_zone.hasTransitions()) {
            // previousTransition looks strictly before its argument. The added millisecond lets a
            // moment exactly on a transition find that transition as its own start, in line with
            // the inclusive `from`; nextTransition looks strictly after, in line with the
            // exclusive `to`.
            const QTimeZone::OffsetData prev = m_zone.previousTransition(at.addMSecs(1));
            const QTimeZone::OffsetData next = m_zone.nextTransition(at);
            // An invalid transition means there is none on that side, and the bound stays open.
            if (prev.atUtc.isValid()) span.from = prev.atUtc.toMSecsSinceEpoch();
            if (next.atUtc.isValid()) span.to = next.atUtc.toMSecsSinceEpoch();
        }
        // A zone without transition data answers with the moment's own stretch only.
        if (!(ms >= span.from && ms < span.to)) return plainDay(ms);
        m_spans.append(span);
        m_last = int(m_spans.size()) - 1;
    }
    const qint64 local = ms + qint64(m_spans[m_last].offsetSecs) * 1000;
    // Division in C++ truncates toward zero, so negative times need rounding down by hand. For
    // local = -1 this gives -(86400000 / 86400000) = -1, the day before the epoch, where a plain
    // division would give 0. At -86400000, the first moment of that day, it still gives -1.
    const qint64 days = local >= 0 ? local / 86400000 : -((-local + 86399999) / 86400000);
    return days + 2440588;  // the Julian day of 1970-01-01
}

// The comparison is on text, so `key` must have the form dateKey produces or it falls through
// unchanged.
QString dayLabel(const QString& key, const QDate& today) {
    if (key == dateKey(today)) return QStringLiteral("TODAY");
    // The calendar day before, not 24 hours before: a daylight-saving change has days of 23
    // and 25 hours.
    if (key == dateKey(today.addDays(-1))) return QStringLiteral("YESTERDAY");
    return key;
}

QString hhmm(const QDateTime& t) {
    return t.toString(QStringLiteral("HH:mm"));
}

// The entry keeps deal = -1, which is what marks it as money. Only an unreadable time drops the
// operation: a missing amount becomes zero and a missing kind gets the default title.
std::optional<HistoryEntry> moneyEntry(const Json& op, const QString& currency) {
    const Json* atValue = member(op, "at");
    if (!atValue || !atValue->is_string()) return std::nullopt;
    std::optional<QDateTime> at;
    try {
        at = time({&op}, {"at"});
    } catch (...) {
    }
    // A time that does not read leaves the operation out; the rest of the list still shows.
    if (!at || !at->isValid()) return std::nullopt;
    HistoryEntry e;
    e.at = *at;
    e.ms = at->toMSecsSinceEpoch();
    MoneyMove& m = e.move;
    // Any direction other than exactly "in", a missing one included, counts as outgoing. The
    // amount below keeps the sign it was sent with, whatever the direction.
    m.in = textOf(member(op, "direction")) == QLatin1String("in");
    m.amount = Money(roundedMinor(member(op, "amount")).value_or(0), currency);
    // Only the first letter is raised: "bank_transfer" becomes "Bank transfer".
    QString kind = textOf(member(op, "kind"));
    kind.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!kind.isEmpty()) kind = kind.left(1).toUpper() + kind.mid(1);
    m.title = kind.isEmpty() ? QStringLiteral("Movement") : kind;
    QString detail;
    const QString counterparty = textOf(member(op, "counterparty"));
    // A counterparty takes precedence; the method is looked at only when there is none. With
    // neither, the subline is the time alone.
    if (!counterparty.isEmpty())
        detail = m.in ? counterparty + QStringLiteral(" → this account")
                      : QStringLiteral("this account → ") + counterparty;
    else if (const Json* method = member(op, "method"); method && method->is_string())
        detail = textOf(method);
    QStringList parts{hhmm(e.at.toLocalTime())};
    if (!detail.isEmpty()) parts << detail;
    m.subline = parts.join(QStringLiteral(" · "));
    return e;
}

// Works in four steps: gather, sort, group by day, flatten to rows. `entries` holds trades and
// money whatever the filter says; only `rows` is filtered. A filter text other than "trades" or
// "money" lets everything through, and `today` affects nothing but the labels.
HistoryList buildHistoryList(const HistoryPage& page, const QString& filter, const QDate& today) {
    HistoryList out;
    const QList<HistoryDeal>& deals = page.deals();
    out.entries.reserve(deals.size());
    for (int i = 0; i < deals.size(); ++i) {
        // A deal without a closing time has no day to stand under. Skipping it makes positions in
        // entries differ from positions in deals, so the entry records i.
        if (!deals[i].closedAt) continue;
        HistoryEntry e;
        e.at = *deals[i].closedAt;
        e.ms = e.at.toMSecsSinceEpoch();
        e.deal = i;
        out.entries.append(std::move(e));
    }
    for (const Json& op : page.operations())
        if (std::optional<HistoryEntry> e = moneyEntry(op, page.currency()))
            out.entries.append(std::move(*e));

    // Newest first; the times as numbers so that the sort does not convert them again.
    std::vector<std::pair<qint64, int>> order;
    order.reserve(size_t(out.entries.size()));
    for (int i = 0; i < out.entries.size(); ++i) order.emplace_back(out.entries[i].ms, i);
    // Being stable, the sort leaves entries of the same millisecond in the order gathered: deals
    // before operations, each in page order.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<HistoryEntry> sorted;
    sorted.reserve(out.entries.size());
    // `order` holds each index exactly once, so no entry is moved from twice.
    for (const auto& [ms, i] : order) sorted.append(std::move(out.entries[i]));
    out.entries = std::move(sorted);

    // Keyed by the day's text, which must match dateKey for the lookup below to find it. A
    // repeated day replaces the earlier one, and an unreadable net is stored as zero, which the
    // header then leaves out.
    QHash<QString, qint64> dayNet;
    for (const Json& row : page.byDay()) {
        const Json* day = member(row, "day");
        if (!day) continue;
        const QString key = day->is_string() ? textOf(day) : scalarText(*day).value_or(QString());
        dayNet.insert(key, roundedMinor(member(row, "net")).value_or(0));
    }

    // Days descending (by date, which is the key's text order); within a day trades first,
    // each kind newest first, which the stable partition of the sorted entries keeps.
    struct Day {
        qint64 date;
        QList<int> trades;
        QList<int> money;
    };
    QList<Day> days;
    // Maps a Julian day to a position in `days`. Positions stay right while the list grows;
    // pointers to its elements would not survive a reallocation.
    QHash<qint64, int> dayIndex;
    LocalDays local;
    for (int i = 0; i < out.entries.size(); ++i) {
        const HistoryEntry& e = out.entries[i];
        if (filter == QLatin1String("trades") && e.isMoney()) continue;
        if (filter == QLatin1String("money") && !e.isMoney()) continue;
        const qint64 date = local.day(e.ms);
        auto it = dayIndex.constFind(date);
        int d;
        if (it == dayIndex.constEnd()) {
            d = int(days.size());
            dayIndex.insert(date, d);
            days.append(Day{date, {}, {}});
        } else {
            d = *it;
        }
        (e.isMoney() ? days[d].money : days[d].trades).append(i);
    }
    // First-seen order is not always descending: where clocks go back across midnight, a later
    // moment can fall on an earlier date. Days exist only once an entry has passed the filter, so
    // no header stands without rows.
    std::stable_sort(days.begin(), days.end(),
                     [](const Day& a, const Day& b) { return a.date > b.date; });
    for (const Day& day : days) {
        HistoryRow header;
        header.kind = HistoryRow::Kind::day;
        const QString key = dateKey(QDate::fromJulianDay(day.date));
        header.label = dayLabel(key, today);
        // The net is the page's figure for the whole day, so it reads the same under each filter.
        if (auto it = dayNet.constFind(key); it != dayNet.constEnd() && *it != 0)
            header.dayNet = Money(*it, page.currency());
        out.rows.append(header);
        for (int i : day.trades) out.rows.append(HistoryRow{HistoryRow::Kind::deal, {}, {}, i});
        for (int i : day.money) out.rows.append(HistoryRow{HistoryRow::Kind::money, {}, {}, i});
    }
    return out;
}

// The fallback of 5 digits is the same one dealPoints uses, so the two texts of a deal agree on
// what a point is.
QString dealPrices(const HistoryDeal& d) {
    if (!d.openPrice || !d.closePrice) return QStringLiteral("—");
    const int digits = d.digits.value_or(5);
    return fmtPrice(*d.openPrice, digits) + QStringLiteral(" → ") + fmtPrice(*d.closePrice, digits);
}

// One point is one unit of the last digit. A buy from 1.10000 to 1.09900 with 5 digits gives
// -0.001 * 100000 = -100; for a sell the sign turns and the text is "+100 pts". No movement reads
// "+0 pts". The sign is written separately because QString::number would put a hyphen instead of
// the typographic minus.
QString dealPoints(const HistoryDeal& d) {
    if (!d.openPrice || !d.closePrice) return {};
    double points = (*d.closePrice - *d.openPrice) * std::pow(10.0, d.digits.value_or(5));
    if (d.side == Side::sell) points = -points;
    // Prices read from text carry binary noise: 1.09900 - 1.10000 is not exactly -0.001.
    const qint64 whole = std::llround(points);
    return (whole >= 0 ? QStringLiteral("+") : QStringLiteral("−")) +
           QString::number(std::abs(whole)) + QStringLiteral(" pts");
}

// A missing count shows as 0 trades, while a missing win rate or profit factor drops its part of
// the line, separator included.
QString tradesLine(const HistoryPage& page) {
    const qint64 n = page.trades().value_or(0);
    QString line =
        QString::number(n) + (n == 1 ? QStringLiteral(" trade") : QStringLiteral(" trades"));
    if (const auto rate = page.winRate())
        line += QStringLiteral(" · ") + fixedText(*rate, 1) + QStringLiteral("% won");
    if (const auto factor = page.profitFactor())
        line += QStringLiteral(" · profit factor ") + fixedText(*factor, 2);
    return line;
}

QList<FigureCell> figureCells(const HistoryPage& page, const OvColors& c) {
    const Money net = page.net().value_or(Money(0, page.currency()));
    // The sign is turned for display, so a gross loss of 1250 minor units is shown as -1250.
    const Money loss(-page.grossLoss().minor(), page.currency());
    // The colour depends on whether there is an amount at all, not on its sign.
    auto cost = [&](const Money& m) { return m.minor() != 0 ? c.warning : c.text2; };
    return {
        {QStringLiteral("GROSS PROFIT"), signedMoney(page.grossProfit()), c.up},
        {QStringLiteral("GROSS LOSS"), signedMoney(loss), c.down},
        {QStringLiteral("NET"), signedMoney(net), pnl(c, net.minor())},
        {QStringLiteral("SWAP"), signedMoney(page.swap()), cost(page.swap())},
        {QStringLiteral("COMMISSION"), signedMoney(asCost(page.commission())),
         cost(page.commission())},
        // The service counts costs as a charge: commission less swap.
        {QStringLiteral("COSTS"), signedMoney(negated(page.costs())), cost(page.costs())},
        {QStringLiteral("DEPOSITS"), signedMoney(page.deposits()),
         page.deposits().minor() != 0 ? c.accentText : c.text2},
        {QStringLiteral("WITHDRAWALS"), signedMoney(page.withdrawals()), c.text2},
        {QStringLiteral("BALANCE"), page.closingBalance().format(), c.text},
    };
}

// A row without a numeric value still adds a point at 0, so the curve keeps one point per row of
// byDay().
QList<double> curveValues(const HistoryPage& page) {
    QList<double> out;
    for (const Json& row : page.byDay()) {
        const Json* v = member(row, "cumulative");
        out << (v && v->is_number() ? v->get<double>() : 0.0);
    }
    return out;
}

// Both ends start at 0, which keeps the zero line in view: values 20 and 50 give 0 to 50, values
// -30 and -10 give -30 to 0. Non-finite values are skipped so that they cannot spoil the range.
CurveScale curveScale(const QList<double>& values) {
    CurveScale s;
    s.lo = 0;
    s.hi = 0;
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        s.lo = std::min(s.lo, v);
        s.hi = std::max(s.hi, v);
    }
    // With no values, or only zeros, the range would be empty and CurveScale::y would divide by
    // zero; it becomes 0 to 1.
    if (s.lo == s.hi) s.hi = s.lo + 1;
    return s;
}

// The bars share one scale, the larger of gross profit and gross loss, so their lengths can be
// compared across the trading and the moved lines.
HistorySummary historySummary(const HistoryPage& page, const QString& periodLabel,
                              const QDate& first, const QDate& last, const OvColors& c) {
    HistorySummary s;
    const QString& ccy = page.currency();
    s.periodLine = periodLabel + QStringLiteral(" · ") + dateKey(first) + QStringLiteral(" to ") +
                   dateKey(last);
    const Money net = page.net().value_or(Money(0, ccy));
    const qint64 profit = page.grossProfit().minor();
    const qint64 loss = page.grossLoss().minor();
    const double max = double(std::max(std::llabs(loss), std::llabs(profit)));
    // With profit 8000 and loss 5000 the scale is 8000: a commission of -400 gives a bar of 0.05,
    // and a deposit of 20000 is held at 1. Without any profit or loss each bar is empty instead of
    // dividing by zero.
    auto fraction = [max](qint64 share) {
        return max == 0 ? 0.0 : std::clamp(double(std::llabs(share)) / max, 0.0, 1.0);
    };
    auto line = [&](const QString& label, const Money& amount, std::optional<QColor> tone,
                    qint64 share, const QString& note) {
        return SummaryLine{label, signedMoney(amount), tone.value_or(c.text2), fraction(share),
                           note};
    };
    const Money profitLine = tradesResult(page);
    auto costTone = [&](const Money& m) {
        return m.minor() != 0 ? std::optional<QColor>(c.warning) : std::nullopt;
    };
    // Profit passes the scale itself as its share, so its bar is full whenever the scale is not
    // zero and the charges read as parts of it.
    s.trading = {
        line(QStringLiteral("Profit"), profitLine, pnl(c, net.minor()), qint64(max),
             QStringLiteral("What the trades made or lost, before any charges.")),
        line(QStringLiteral("Swap"), page.swap(), costTone(page.swap()), page.swap().minor(),
             QStringLiteral("Overnight financing on positions held past the roll.")),
        line(QStringLiteral("Commission"), asCost(page.commission()), costTone(page.commission()),
             page.commission().minor(), QStringLiteral("The per-lot fee your group is charged.")),
    };
    s.net = signedMoney(net);
    s.netTone = pnl(c, net.minor());
    s.moved = {
        line(QStringLiteral("Deposits"), page.deposits(),
             page.deposits().minor() != 0 ? std::optional<QColor>(c.accentText) : std::nullopt,
             page.deposits().minor(), QStringLiteral("Money you put into this account.")),
        line(QStringLiteral("Withdrawals"), page.withdrawals(), std::nullopt,
             page.withdrawals().minor(), QStringLiteral("Money you took out.")),
    };
    s.reconciles = page.reconciles();
    // These rows lead up to the balance, but the balance below is the page's own closing figure,
    // not their sum. The two can differ, and that is what the reconciliation note is for.
    s.landed = {
        {QStringLiteral("Opening balance"), page.openingBalance().format(), c.text},
        {QStringLiteral("Deposits less withdrawals"), signedMoney(page.netFunding()), c.accentText},
        {QStringLiteral("Net result"), signedMoney(net), pnl(c, net.minor())},
    };
    s.balance = page.closingBalance().format();
    // The comparison with false holds only for a known mismatch. When the page cannot tell, the
    // optional is empty and no note appears; a plain negation would treat both cases alike.
    if (s.reconciles == false)
        s.unaccounted =
            signedMoney(page.unexplained()) + QStringLiteral(" is unaccounted for in this period.");
    s.went = {
        {QStringLiteral("Best trade"), signedMoney(page.best()), c.up},
        {QStringLiteral("Worst trade"), signedMoney(page.worst()), c.down},
        {QStringLiteral("Average win"), page.avgWin().format(), c.text},
        {QStringLiteral("Average loss"), page.avgLoss().format(), c.text},
        {QStringLiteral("Per trade on average"), signedMoney(page.expectancy()),
         pnl(c, page.expectancy().minor())},
        {QStringLiteral("Deepest drawdown"), page.maxDrawdown().format(), c.down},
    };
    return s;
}

}  // namespace ov
