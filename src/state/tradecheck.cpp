/*
 * Settles how a trade ended when its reply was lost, by comparing the account's lists from before
 * and after it. tradeBefore has to run before the trade is sent; checkTrade later fetches a fresh
 * list and passes both to judgeTrade, which works on its arguments alone and answers done, not
 * done or unknown. An earlier list that had not loaded is missing evidence, not an empty account,
 * so it turns some answers into unknown. The trading holders are refreshed last, whatever the
 * verdict.
 */
#include "state/tradecheck.h"

#include <QSet>

#include <cmath>
#include <exception>

#include "core/formats.h"
#include "data/repo.h"
#include "reactive/reactive.h"
#include "state/live.h"
#include "state/refresh.h"
#include "state/session.h"

namespace ov {

namespace {

using Kind = TradeAsk::Kind;
using Verdict = TradeCheck::Verdict;

// Volumes are doubles, so 0.1 + 0.2 has to equal 0.3 here; the tolerance lies far below a
// hundredth of a lot.
bool sameLots(double a, double b) {
    return std::fabs(a - b) < 1e-6;
}

// The tolerance grows with the price above 1 and stays at 1e-9 below it: near 2000 two prices may
// differ by 0.000002 and still count as the same.
bool samePrice(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// Two absent levels are equal, and an absent one differs from any price, so taking a stop loss
// away is seen as a change.
bool sameLevel(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return !a && !b;
    return samePrice(*a, *b);
}

QString sideWord(Side side) {
    return side == Side::buy ? QStringLiteral("Buy") : QStringLiteral("Sell");
}

// The pointer leads into the caller's list and holds only while that list lives unchanged.
const Position* findPosition(const QList<Position>& list, const QString& id) {
    for (const Position& p : list)
        if (p.id == id) return &p;
    return nullptr;
}

// What the trade is called in "Could not confirm the …".
QString noun(Kind kind) {
    switch (kind) {
        case Kind::order:
        case Kind::pending:
            return QStringLiteral("order");
        case Kind::modify:
        case Kind::trailing:
            return QStringLiteral("change");
        case Kind::cancel:
            return QStringLiteral("cancellation");
        default:
            return QStringLiteral("close");
    }
}

QString notDoneText(Kind kind) {
    switch (kind) {
        case Kind::order:
        case Kind::pending:
            return QStringLiteral("The order was not placed.");
        case Kind::modify:
        case Kind::trailing:
            return QStringLiteral("The change was not made.");
        case Kind::cancel:
            return QStringLiteral("The order was not cancelled.");
        case Kind::closeGroup:
            return QStringLiteral("The positions were not closed.");
        default:
            return QStringLiteral("The position was not closed.");
    }
}

TradeCheck done(const QString& what) {
    return {Verdict::done, what};
}

TradeCheck notDone(Kind kind) {
    return {Verdict::notDone, notDoneText(kind)};
}

}  // namespace

TradeCheck unconfirmedTrade(const TradeAsk& ask) {
    return {Verdict::unknown, QStringLiteral("Could not confirm the ") + noun(ask.kind) +
                                  QStringLiteral(". Check Positions before you try again.")};
}

TradeCheck judgeTrade(const TradeAsk& ask, const TradeBefore& before,
                      const QList<Position>& positions, const QList<PendingOrder>& pending,
                      const QString& symbol, int digits) {
    switch (ask.kind) {
        case Kind::order: {
            QSet<QString> known;
            if (before.positions)
                for (const Position& p : *before.positions) known.insert(p.id);
            for (const Position& p : positions) {
                if (p.instrumentId != ask.instrumentId || p.side != ask.side ||
                    !sameLots(p.lots, ask.lots))
                    continue;
                // This position fits the request, but without the earlier list it could just as
                // well have been open before the trade.
                if (!before.positions) return unconfirmedTrade(ask);
                // An equal position opened earlier is passed over and the search goes on: with Buy
                // 0.10 held as id 1 before and ids 1 and 2 now, id 2 is the new one.
                if (known.contains(p.id)) continue;
                return done(QStringLiteral("Your order went through: ") + sideWord(p.side) +
                            QLatin1Char(' ') + fmtLots(p.lots) + QStringLiteral(" lots ") +
                            p.symbol + QStringLiteral(" at ") + fmtPrice(p.openPrice, digits) +
                            QLatin1Char('.'));
            }
            // Reached when nothing new fits. With no fitting position at all, this holds even if
            // the earlier list is absent.
            return notDone(ask.kind);
        }
        case Kind::pending: {
            QSet<QString> known;
            if (before.pending)
                for (const PendingOrder& o : *before.pending) known.insert(o.id);
            for (const PendingOrder& o : pending) {
                // The symbol is empty when no quote matched the instrument; the test on it is then
                // dropped and side, kind, volume and price decide.
                if ((!symbol.isEmpty() && o.symbol != symbol) || o.side != ask.side ||
                    o.kind != ask.type || !sameLots(o.lots, ask.lots) ||
                    !samePrice(o.price, ask.price))
                    continue;
                if (!before.pending) return unconfirmedTrade(ask);
                if (known.contains(o.id)) continue;
                return done(QStringLiteral("Your order went through: ") + sideWord(o.side) +
                            QLatin1Char(' ') + o.kind + QLatin1Char(' ') + fmtLots(o.lots) +
                            QStringLiteral(" lots ") + o.symbol + QStringLiteral(" at ") +
                            fmtPrice(o.price, digits) + QLatin1Char('.'));
            }
            return notDone(ask.kind);
        }
        case Kind::close: {
            // The position's absence now is proof enough, so this case needs no earlier list; that
            // list only supplies the symbol for the text.
            if (findPosition(positions, ask.id)) return notDone(ask.kind);
            const Position* was =
                before.positions ? findPosition(*before.positions, ask.id) : nullptr;
            return done(QStringLiteral("Your close went through: ") +
                        (was ? was->symbol + QStringLiteral(" position closed.")
                             : QStringLiteral("the position is closed.")));
        }
        case Kind::partialClose: {
            const Position* now = findPosition(positions, ask.id);
            const Position* was =
                before.positions ? findPosition(*before.positions, ask.id) : nullptr;
            // Has to come before the volume test below, which reads the earlier position whenever
            // the present one exists.
            if (now && !was) return unconfirmedTrade(ask);
            // Any drop in volume counts as done: 1.00 lots before and 0.70 now. A position that is
            // gone altogether falls through to done as well.
            if (now && now->lots >= was->lots - 1e-9) return notDone(ask.kind);
            return done(QStringLiteral("Your close went through: ") + fmtLots(ask.lots) +
                        QStringLiteral(" lots") +
                        (was ? QStringLiteral(" of ") + was->symbol : QString()) +
                        QStringLiteral(" closed."));
        }
        case Kind::modify: {
            const Position* now = findPosition(positions, ask.id);
            // With the position gone its levels can't be compared, so neither answer is proved.
            if (!now) return unconfirmedTrade(ask);
            // Tested before the comparison with the old levels, so a request for the levels
            // already set is answered as done rather than not done.
            if (sameLevel(now->sl, ask.sl) && sameLevel(now->tp, ask.tp))
                return done(QStringLiteral("Your change went through: the new levels are set."));
            const Position* was =
                before.positions ? findPosition(*before.positions, ask.id) : nullptr;
            // Not done needs both levels unchanged. If the stop loss was 1.0800, 1.0850 was asked
            // and 1.0820 is found, the outcome is unknown.
            if (was && sameLevel(now->sl, was->sl) && sameLevel(now->tp, was->tp))
                return notDone(ask.kind);
            return unconfirmedTrade(ask);
        }
        case Kind::trailing: {
            const Position* now = findPosition(positions, ask.id);
            if (!now) return unconfirmedTrade(ask);
            // An absent ask.points asks for no trailing stop, and it matches a position that has
            // none.
            if (sameLevel(now->trailing, ask.points))
                return done(ask.points ? QStringLiteral("Your change went through: the trailing "
                                                        "stop is set.")
                                       : QStringLiteral("Your change went through: the trailing "
                                                        "stop is off."));
            const Position* was =
                before.positions ? findPosition(*before.positions, ask.id) : nullptr;
            if (was && sameLevel(now->trailing, was->trailing)) return notDone(ask.kind);
            return unconfirmedTrade(ask);
        }
        case Kind::cancel:
            for (const PendingOrder& o : pending)
                if (o.id == ask.id) return notDone(ask.kind);
            return done(QStringLiteral("Your cancellation went through: the order is cancelled."));
        case Kind::closeGroup: {
            if (!before.positions) {
                // Without the earlier list only one outcome is certain: everything was to be
                // closed and nothing is open.
                if (positions.isEmpty() && ask.which == QLatin1String("all"))
                    return done(
                        QStringLiteral("Your close went through: the positions are "
                                       "closed."));
                return unconfirmedTrade(ask);
            }
            // Counts earlier positions whose ids have vanished. One is enough for done: three
            // before and one left gives "2 positions closed."
            int gone = 0;
            for (const Position& p : *before.positions)
                if (!findPosition(positions, p.id)) ++gone;
            if (gone == 0) return notDone(ask.kind);
            return done(QStringLiteral("Your close went through: ") + QString::number(gone) +
                        (gone == 1 ? QStringLiteral(" position closed.")
                                   : QStringLiteral(" positions closed.")));
        }
    }
    return unconfirmedTrade(ask);
}

// Taken after sending, the lists might already hold the new position, and judgeTrade would pass
// over it as known.
TradeBefore tradeBefore(Scope& scope) {
    TradeBefore before;
    before.positions = vo(scope.read(positionsProvider));
    before.pending = vo(scope.read(pendingProvider));
    return before;
}

// The request and the earlier lists are taken by value, so they live in the coroutine across the
// fetch; the scope is a reference and must outlive it.
QCoro::Task<TradeCheck> checkTrade(Scope& scope, TradeAsk ask, TradeBefore before) {
    const std::shared_ptr<Repo> repo = scope.read(repoProvider);
    QString symbol;
    int digits = 5;
    // When no quote has the instrument's id, the symbol stays empty and prices are shown with 5
    // digits.
    for (const Quote& q : vo(scope.read(quotesProvider)).value_or(QList<Quote>()))
        if (q.id == ask.instrumentId) symbol = q.symbol, digits = q.digits;
    const std::optional<Me> me = vo(scope.read(meProvider));
    const QString currency = me ? me->currency : QStringLiteral("USD");
    // Set before the fetch, so that a null repository or an exception leaves this answer standing.
    TradeCheck check = unconfirmedTrade(ask);
    if (repo) {
        try {
            // Only one list is fetched and the other stays empty, so this choice must agree with
            // the list judgeTrade reads for the kind. A cancellation judged on an unfetched, empty
            // list would look carried out.
            const bool orders = ask.kind == Kind::pending || ask.kind == Kind::cancel;
            QList<Position> positions;
            QList<PendingOrder> pending;
            if (orders)
                pending = co_await repo->pending();
            else
                positions = co_await repo->positions(currency);
            check = judgeTrade(ask, before, positions, pending, symbol, digits);
        } catch (const std::exception&) {
            // Nothing could be read: the outcome stays unknown.
        }
    }
    // Stands outside the try block so that the holders are refreshed after a failed fetch too.
    refreshTrading(scope);
    co_return check;
}

}  // namespace ov
