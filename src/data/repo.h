#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "core/apiexception.h"
#include "core/json.h"
#include "data/account.h"
#include "data/candle.h"
#include "data/history.h"
#include "data/quote.h"
#include "data/slippage.h"
#include "data/tradeask.h"

namespace ov {

class Api;

// The failure of a request made when nobody is signed in (the session ended): refused before
// it leaves, in the service's words.
ApiException notSignedIn();

// A calendar day as the service and the journal write it: 2024-03-05.
QString dateKey(const QDate& day);

// Every endpoint of the trading service and the journal but the three session calls. Each
// trading operation signs in again once and repeats itself when the service answers 401 (the
// server search aside, which runs before anybody is signed in). The journal's have a session
// of their own and pass its 401 on. A trading write that went out and got no reply fails with
// UnconfirmedTrade, which says what it asked for. Holds no mutable state.
class Repo {
public:
    // Signs the current account in again; true when that worked.
    using Reauth = std::function<QCoro::Task<bool>()>;

    // ready, when given, runs before every attempt: it waits while a re-sign-in runs, and false
    // means nobody is signed in any more, so the request is refused without being sent.
    Repo(Api& api, Reauth reauth, Reauth ready = {});

    QCoro::Task<Me> me();
    QCoro::Task<QList<Quote>> quotes();
    QCoro::Task<QList<Position>> positions(QString currency);
    QCoro::Task<QList<PendingOrder>> pending();
    QCoro::Task<std::optional<qint64>> feedAgeMs();
    QCoro::Task<HistoryPage> history(QDateTime start, QDateTime end, QString currency,
                                     int tzMinutes);
    QCoro::Task<QList<Candle>> candles(qint64 instrumentId, QString timeframe);
    QCoro::Task<Json> levels(qint64 instrumentId, QString tf);
    // Never fails: any failure is the zero rule.
    QCoro::Task<SlippageRule> slippage(qint64 instrumentId);
    QCoro::Task<QList<PriceAlert>> alerts();
    QCoro::Task<> addAlert(qint64 instrumentId, bool above, double price);
    QCoro::Task<> deleteAlert(QString alertId);

    QCoro::Task<> marketOrder(qint64 instrumentId, Side side, std::optional<double> sl,
                              std::optional<double> tp, double lots);
    // type: "limit" or "stop".
    QCoro::Task<> pendingOrder(qint64 instrumentId, QString type, Side side,
                               std::optional<double> sl, std::optional<double> tp, double lots,
                               double price);
    // Without lots the whole position is closed.
    QCoro::Task<> closePosition(QString positionId, std::optional<double> lots = std::nullopt);
    // which: "all", "winners" or "losers".
    QCoro::Task<> closeAll(QString which);
    QCoro::Task<> cancelPending(QString orderId);
    // An absent level is sent as null, so leaving out tp removes the take profit.
    QCoro::Task<> modifyPosition(QString positionId, std::optional<double> sl,
                                 std::optional<double> tp = std::nullopt);
    QCoro::Task<> setTrailing(QString positionId, std::optional<double> points,
                              std::optional<double> step);

    QCoro::Task<Json> statement(QString start, QString end);
    // format: "pdf" or "csv".
    QCoro::Task<QByteArray> statementFile(QString format, QString start, QString end);
    QCoro::Task<Json> costReport();
    QCoro::Task<Json> exposureReport();
    QCoro::Task<Json> getLimits();
    QCoro::Task<Json> setLimits(Json patch);
    QCoro::Task<> changePassword(QString current, QString newPassword);
    QCoro::Task<QList<SessionInfo>> sessions();
    QCoro::Task<QList<ServerInfo>> servers(QString q);
    QCoro::Task<Json> preferences();
    QCoro::Task<> savePreferences(Json patch);

    // The journal, on the same host: the trading base with "/t/v1" replaced by "/j/v1". A 401
    // here means no journal session.
    QCoro::Task<Json> journalMe();
    QCoro::Task<Json> journalOptions();
    QCoro::Task<std::vector<Json>> journalTrades(int days);
    QCoro::Task<Json> journalStats(int days, int tz);
    QCoro::Task<std::vector<Json>> journalDays(QString start, QString end);
    // The writes give the reply as it came, whatever it is (the screens do not read it).
    QCoro::Task<Json> journalLogin(QString email, QString password);
    QCoro::Task<Json> journalRegister(Json body);
    QCoro::Task<> journalLogout();
    QCoro::Task<Json> journalLink();
    QCoro::Task<> journalUnlink(qint64 accountId);
    QCoro::Task<Json> journalSaveEntry(qint64 tradeId, Json body);
    QCoro::Task<Json> journalSaveDay(QString day, Json body);

    const QString& journalBase() const;

private:
    using Request = std::function<QCoro::Task<Json>()>;
    // Runs the request; on a 401 signs in again once and runs it once more. Pass a named
    // request: GCC 12 destroys a lambda made inside the co_await expression twice.
    QCoro::Task<Json> call(const Request& request);
    QCoro::Task<Json> getJson(QString path);
    QCoro::Task<Json> postJson(QString path);  // without a body
    QCoro::Task<Json> postJson(QString path, Json body);
    // Runs a trading write; a failure without a reply becomes UnconfirmedTrade with `ask`.
    QCoro::Task<> trade(const Request& request, TradeAsk ask);
    QString journalUrl(const QString& path) const;

    Api& m_api;
    Reauth m_reauth;
    Reauth m_ready;
};

}  // namespace ov
