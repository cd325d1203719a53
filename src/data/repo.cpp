/*
 * Sends each operation on the trading service and its journal through the Api client and turns the
 * replies into records or Json. Most trading calls wrap the sending in a callable, so that
 * withReauth can run it again after a 401, and trading writes also pass through trade(), which
 * marks a write whose outcome is unknown. Lists are then read by rows(), which tolerates some bad
 * rows, while other replies have their own checks. The journal calls and the server search go
 * straight to the client with no repeat. The object holds a reference to the client and two
 * callbacks, so it and the client must outlive the tasks it has started.
 */
#include "data/repo.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <exception>
#include <utility>

#include "core/api.h"
#include "core/apiexception.h"
#include "core/jsonread.h"
#include "core/wire.h"

namespace ov {

namespace {

// Used by both branches of quotes(), so the in-place reader and the Json reader look for the list
// under the same names.
constexpr std::array<std::string_view, 2> kQuoteKeys{"quotes", "prices"};

// The list of a Json reply holds pointers, while that of an in-place document holds nodes; these
// two overloads let rows() treat them alike. The result is only a reference, so the list and the
// reply behind it must still be alive.
const Json& rowOf(const Json* row) {
    return *row;
}
const DomNode& rowOf(const DomNode& row) {
    return row;
}

// Turns a reply (a Json tree or a DomNode) into records: good rows are kept, and only a list
// whose every row failed fails.
template <typename Reply, typename Read>
auto rows(const Reply& reply, QStringView where, Keys keys, Read read) {
    // The call to front() below stands inside decltype and is not evaluated, so an empty list is
    // fine there.
    const auto list = asList(reply, where, keys);
    using Record = decltype(read(rowOf(list.front())));
    QList<Record> out;
    out.reserve(qsizetype(list.size()));
    // Only the first failure is kept, with its row index, for the error at the end; later ones are
    // dropped.
    std::optional<QString> firstFailure;
    size_t firstFailingRow = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        try {
            out.append(read(rowOf(list[i])));
        } catch (const WireError& e) {
            // The comma keeps both assignments under the if, so the message and the index belong
            // to the same row.
            if (!firstFailure) firstFailure = e.message(), firstFailingRow = i;
        } catch (const std::exception& e) {
            if (!firstFailure) firstFailure = QString::fromUtf8(e.what()), firstFailingRow = i;
        }
    }
    // An empty list has no failure and returns as an empty success. Of three rows where 0 and 1
    // fail and 2 reads, the result is one record and no error; when all three fail, the error
    // carries the message and the keys of row 0.
    if (out.isEmpty() && firstFailure)
        throw WireError(*firstFailure + QStringLiteral(" · row has: ") +
                        describeKeys(rowOf(list[firstFailingRow])));
    return out;
}

// Runs the request; on a 401 signs in again once and runs it once more. No attempt goes out
// while a re-sign-in runs (it waits for it, so never with an emptied cookie store), nor once the
// session ended. When the session's cookies changed while it ran (a sign-in or a switch ended
// meanwhile), the 401 may be about the cookies it went with: it first only runs once more. The
// cookies also change when a switch starts, so a second 401 there means the new session was not
// in place yet: sign in after all.
template <typename T>
QCoro::Task<T> withReauth(const std::function<QCoro::Task<T>()>& request, Api& api,
                          const Repo::Reauth& reauth, const Repo::Reauth& ready) {
    // Stands outside the try blocks, so this 401 goes to the caller and does not start a sign-in
    // of its own.
    if (ready && !co_await ready()) throw notSignedIn();
    // Read after the wait above, so a re-sign-in that ready() waited for is already counted and
    // does not look like a change made during the request.
    const quint64 generation = api.sessionGeneration();
    // C++ allows no co_await inside a catch handler, so the 401 is stored here and the recovery
    // goes on after the block.
    std::exception_ptr first;
    try {
        co_return co_await request();
    } catch (const ApiException& e) {
        // Any other status goes to the caller unchanged, and so does a 401 when no reauth callback
        // was given.
        if (e.status() != 401 || !reauth) throw;
        first = std::current_exception();
    }
    // With the generation unchanged, control goes straight to the sign-in and the request runs at
    // most twice. If it was 4 at the start and is 5 now, the request can run three times: first,
    // here, and after the sign-in.
    if (api.sessionGeneration() != generation) {
        if (ready && !co_await ready()) std::rethrow_exception(first);
        try {
            co_return co_await request();
        } catch (const ApiException& e) {
            if (e.status() != 401) throw;
            // From here on the newer 401 is the one reported if the sign-in does not work.
            first = std::current_exception();
        }
    }
    // When the sign-in returns false the caller gets the service's own 401, with its status and
    // text, and not an error about the sign-in.
    if (!co_await reauth()) std::rethrow_exception(first);
    if (ready && !co_await ready()) std::rethrow_exception(first);
    // Not guarded: a 401 on this last run goes to the caller, which keeps a refused session from
    // looping through sign-ins.
    co_return co_await request();
}

// Ids go into the path as one segment whatever they hold; an empty one names nothing.
QString segment(const QString& id) {
    // An empty id would leave a path such as "/alerts/" that names no item. The callers build the
    // path before they create the request, so nothing has been sent when this is thrown, and it
    // cannot turn into an UnconfirmedTrade.
    if (id.isEmpty()) throw ApiException(QStringLiteral("This item has no identifier."));
    // "a/b" becomes "a%2Fb", so a slash in an id cannot add a path segment. The encoded text is
    // plain ASCII, which is why Latin-1 is enough.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

const char* sideText(Side s) {
    return s == Side::buy ? "buy" : "sell";
}

// Gives an explicit null for an absent value, so the key is still sent. Orders use addProtection
// instead, which leaves the key out.
Json orNull(const std::optional<double>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Each level is written under two names with the same value, and an absent level writes neither.
// Keep the pairs in step when one changes.
void addProtection(Json& body, const std::optional<double>& sl, const std::optional<double>& tp) {
    if (sl) {
        body["sl"] = *sl;
        body["stop_loss"] = *sl;
    }
    if (tp) {
        body["tp"] = *tp;
        body["take_profit"] = *tp;
    }
}

// A list, a null or a plain value becomes {}, so callers can look up members without checking the
// kind first. A failed request still throws before this is reached.
Json objectOrEmpty(Json reply) {
    return reply.is_object() ? std::move(reply) : Json::object();
}

// Takes the reply: the objects are moved out, not copied (a year of trades is thousands).
std::vector<Json> maps(Json reply) {
    std::vector<Json> out;
    // A reply that is not a list gives an empty result and no error, and elements that are not
    // objects are dropped: [{...}, null, 3] gives one entry.
    if (!reply.is_array()) return out;
    out.reserve(reply.size());
    for (Json& e : reply)
        if (e.is_object()) out.push_back(std::move(e));
    return out;
}

// The rule read from an object, or nothing when a member has the wrong kind.
std::optional<SlippageRule> readSlippage(const Json& o) {
    // Starts as the zero rule; a member that is absent or null keeps its default.
    SlippageRule r;
    if (const auto it = o.find("points"); it != o.end() && !it->is_null()) {
        // One member of the wrong kind rejects the whole rule: points 2 with a mode of 5 gives
        // nothing, not a rule of 2 points, and slippage() then falls back to the zero rule.
        if (!it->is_number()) return std::nullopt;
        r.points = it->get<double>();
        if (!std::isfinite(r.points)) return std::nullopt;
    }
    // Each key is paired with a pointer to its field in r, so both go through the same checks.
    for (auto [key, field] : {std::pair{"mode", &r.mode}, std::pair{"applies_to", &r.appliesTo}}) {
        const auto it = o.find(key);
        if (it == o.end() || it->is_null()) continue;
        if (!it->is_string()) return std::nullopt;
        *field = QString::fromStdString(it->get<std::string>());
    }
    return r;
}

}  // namespace

// Carries status 401 although nothing was sent, so code that looks at the status sees it as it
// would the service's own refusal.
ApiException notSignedIn() {
    return ApiException(QStringLiteral("Not signed in."), 401);
}

// Month and day are padded to two digits, the year is not. An invalid date has 0 for all three
// parts and gives "0-00-00", so callers pass valid dates.
QString dateKey(const QDate& day) {
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

// Either callback may be empty, as withReauth tests each one before calling it. Without reauth a
// 401 is final, and without ready no attempt waits.
Repo::Repo(Api& api, Reauth reauth, Reauth ready)
    : m_api(api), m_reauth(std::move(reauth)), m_ready(std::move(ready)) {}

// The request is held by reference while the task runs and may be invoked more than once, so the
// caller keeps it as a local until the task has finished.
QCoro::Task<Json> Repo::call(const Request& request) {
    co_return co_await withReauth(request, m_api, m_reauth, m_ready);
}

// The path is taken by value, so the coroutine frame owns it; a reference to a temporary would
// dangle if the task were awaited in a later statement.
QCoro::Task<Json> Repo::getJson(QString path) {
    const Request request = [this, path] { return m_api.get(path); };
    co_return co_await call(request);
}

QCoro::Task<Json> Repo::postJson(QString path) {
    const Request request = [this, path] { return m_api.post(path); };
    co_return co_await call(request);
}

// The lambda passes its own body without moving it, so a repeat after a 401 sends the same content
// as the first attempt.
QCoro::Task<Json> Repo::postJson(QString path, Json body) {
    const Request request = [this, path, body] { return m_api.post(path, body); };
    co_return co_await call(request);
}

// The repeat after a 401 happens inside call(), so only the final failure arrives here. The ask is
// taken by value because it must survive the suspension and is needed only once the request has
// failed.
QCoro::Task<> Repo::trade(const Request& request, TradeAsk ask) {
    try {
        co_await call(request);
    } catch (const ApiException& e) {
        // A failure with a known outcome keeps its type. Only an unknown one becomes
        // UnconfirmedTrade, because the order may have been carried out and sending it again could
        // place it twice.
        if (!e.outcomeUnknown()) throw;
        throw UnconfirmedTrade(e, std::move(ask));
    }
}

QCoro::Task<Me> Repo::me() {
    const Json reply = co_await getJson(QStringLiteral("/me"));
    co_return Me::fromJson(asMap(reply, u"/me"));
}

QCoro::Task<QList<Quote>> Repo::quotes() {
    // Polled every second with a thousand rows: read in place, without a Json tree.
    const std::function<QCoro::Task<DocReply>()> request = [this] {
        return m_api.getInPlace(QStringLiteral("/quotes"));
    };
    // Calls withReauth directly, because call() takes only requests that give Json.
    const DocReply reply = co_await withReauth(request, m_api, m_reauth, m_ready);
    // The nodes are read out of the document held by reply, so reply stays a local until rows()
    // has built the records. Without a document the rows come from the Json member.
    if (reply.doc) co_return rows(reply.doc->root(), u"/quotes", kQuoteKeys, &Quote::fromDom);
    co_return rows(reply.json, u"/quotes", kQuoteKeys, &Quote::fromJson);
}

QCoro::Task<QList<Position>> Repo::positions(QString currency) {
    const Request request = [this] {
        return m_api.get(QStringLiteral("/positions"), {{QStringLiteral("status"), "open"}});
    };
    const Json reply = co_await call(request);
    // The lambda may capture currency by reference: rows() runs to its end here without
    // suspending.
    co_return rows(reply, u"/positions", {"positions"},
                   [&](const Json& row) { return Position::fromJson(row, currency); });
}

QCoro::Task<QList<PendingOrder>> Repo::pending() {
    const Json reply = co_await getJson(QStringLiteral("/orders/pending"));
    co_return rows(reply, u"/orders/pending", {"orders", "pending"}, &PendingOrder::fromJson);
}

// Nothing means the reply had no usable age; a failed request still throws.
QCoro::Task<std::optional<qint64>> Repo::feedAgeMs() {
    const Json reply = co_await getJson(QStringLiteral("/status"));
    if (!reply.is_object()) co_return std::nullopt;
    // An age in milliseconds wins over one in seconds when the reply has both.
    if (auto ms = intOrNull({&reply}, {"feed_age_ms", "age_ms"})) co_return ms;
    if (auto s =
            numOrNull({&reply}, {"feed_age", "feed_age_s", "feed_age_seconds", "age", "age_s"})) {
        // An age of 2.5 seconds becomes 2500.
        const double ms = std::round(*s * 1000.0);
        // Converting a double that qint64 cannot hold is undefined behaviour. The bound stays a
        // little under the qint64 maximum of about 9.22e18, and a value outside it counts as no
        // age.
        if (std::isfinite(ms) && std::fabs(ms) < 9.0e18) co_return qint64(ms);
    }
    co_return std::nullopt;
}

QCoro::Task<HistoryPage> Repo::history(QDateTime start, QDateTime end, QString currency,
                                       int tzMinutes) {
    // Only the calendar days are sent, each taken in the time zone its QDateTime carries; the time
    // of day is dropped.
    const Query query{{QStringLiteral("start"), dateKey(start.date()).toStdString()},
                      {QStringLiteral("end"), dateKey(end.date()).toStdString()},
                      {QStringLiteral("tz_minutes"), tzMinutes}};
    const Request request = [this, query] { return m_api.get(QStringLiteral("/history"), query); };
    Json reply = co_await call(request);
    // The deals must be read before the next statement, which moves the whole reply into the page.
    QList<HistoryDeal> deals =
        rows(reply, u"/history", {"trades", "deals", "history", "positions"},
             [&](const Json& row) { return HistoryDeal::fromJson(row, currency); });
    co_return HistoryPage(std::move(deals), std::move(reply), currency);
}

QCoro::Task<QList<Candle>> Repo::candles(qint64 instrumentId, QString timeframe) {
    const QString path = QStringLiteral("/candles/%1").arg(instrumentId);
    const Request request = [this, path, timeframe] {
        return m_api.getSlow(path, {{QStringLiteral("timeframe"), timeframe.toStdString()}});
    };
    const Json reply = co_await call(request);
    // Points into reply and is never null once the search below is done.
    const Json* list = &reply;
    if (reply.is_object()) {
        list = nullptr;
        for (const char* key : {"candles", "bars", "data", "items"}) {
            const auto it = reply.find(key);
            // The first key that is present and not null wins whatever it holds: with a number
            // under "candles" and a list under "bars", the call fails and does not try "bars".
            if (it != reply.end() && !it->is_null()) {
                list = &*it;
                break;
            }
        }
        // With none of the keys found, the object itself goes to the check below, so the error
        // names the kind that really came.
        if (!list) list = &reply;
    }
    if (!list->is_array())
        throw WireError(QStringLiteral("/candles: expected a list, got ") + kindName(*list));
    QList<Candle> bars;
    bars.reserve(qsizetype(list->size()));
    // Unlike rows(), this gives an empty list and no error when no bar can be read.
    for (const Json& row : *list) {
        try {
            bars.append(Candle::fromWire(row));
        } catch (const std::exception&) {
            // A bar that cannot be read is left out.
        }
    }
    // aggregate() merges only neighbouring bars of one bucket, so they must be in time order. The
    // stable sort leaves bars with equal times in the order they came; duplicates are not removed.
    std::stable_sort(bars.begin(), bars.end(),
                     [](const Candle& a, const Candle& b) { return a.time < b.time; });
    co_return bars;
}

QCoro::Task<Json> Repo::levels(qint64 instrumentId, QString tf) {
    const QString path = QStringLiteral("/levels/%1").arg(instrumentId);
    const Request request = [this, path, tf] {
        return m_api.get(path, {{QStringLiteral("tf"), tf.toStdString()}});
    };
    const Json reply = co_await call(request);
    co_return asMap(reply, u"/levels");
}

QCoro::Task<SlippageRule> Repo::slippage(qint64 instrumentId) {
    Json reply;
    // The catch also covers a refused or failed sign-in, so a caller cannot tell "no allowance"
    // from "could not ask".
    try {
        reply = co_await getJson(QStringLiteral("/slippage/%1").arg(instrumentId));
    } catch (const std::exception&) {
        co_return SlippageRule{};
    }
    if (!reply.is_object()) co_return SlippageRule{};
    const Json* source = &reply;
    // The presence of "points" decides which object is read. A null there still counts as present,
    // so "data" is then ignored and the points stay 0.
    if (!reply.contains("points")) {
        const auto data = reply.find("data");
        if (data == reply.end() || !data->is_object()) co_return SlippageRule{};
        source = &*data;
    }
    co_return readSlippage(*source).value_or(SlippageRule{});
}

QCoro::Task<QList<PriceAlert>> Repo::alerts() {
    const Json reply = co_await getJson(QStringLiteral("/alerts"));
    co_return rows(reply, u"/alerts", {"alerts"}, &PriceAlert::fromJson);
}

QCoro::Task<> Repo::addAlert(qint64 instrumentId, bool above, double price) {
    Json body = Json::object();
    body["instrument_id"] = instrumentId;
    // Both keys carry the same word and have to change together.
    body["direction"] = above ? "above" : "below";
    body["condition"] = above ? "above" : "below";
    body["price"] = price;
    // Not sent through trade(), so a lost reply arrives as a plain ApiException; deleteAlert
    // behaves the same way.
    co_await postJson(QStringLiteral("/alerts"), std::move(body));
}

QCoro::Task<> Repo::deleteAlert(QString alertId) {
    const QString path = QStringLiteral("/alerts/") + segment(alertId);
    const Request request = [this, path] { return m_api.del(path); };
    co_await call(request);
}

QCoro::Task<> Repo::marketOrder(qint64 instrumentId, Side side, std::optional<double> sl,
                                std::optional<double> tp, double lots) {
    Json body = Json::object();
    body["instrument_id"] = instrumentId;
    body["side"] = sideText(side);
    // The size goes out under two names, here and in the other writes that carry one.
    body["lots"] = lots;
    body["volume"] = lots;
    addProtection(body, sl, tp);
    const Request request = [this, body] { return m_api.post(QStringLiteral("/orders"), body); };
    // trade() is called in a statement of its own, so the TradeAsk temporary is not made inside a
    // co_await expression; the header gives the GCC 12 reason for request lambdas. The request
    // stays in this frame until the task ends, since trade() holds it by reference. The other
    // trading writes follow the same pattern.
    QCoro::Task<> sending = trade(
        request,
        {.kind = TradeAsk::Kind::order, .instrumentId = instrumentId, .side = side, .lots = lots});
    co_await std::move(sending);
}

QCoro::Task<> Repo::pendingOrder(qint64 instrumentId, QString type, Side side,
                                 std::optional<double> sl, std::optional<double> tp, double lots,
                                 double price) {
    Json body = Json::object();
    body["instrument_id"] = instrumentId;
    body["side"] = sideText(side);
    // Sent as given, so the caller must pass one of the two words the header allows.
    body["type"] = type.toStdString();
    body["price"] = price;
    body["lots"] = lots;
    body["volume"] = lots;
    addProtection(body, sl, tp);
    const Request request = [this, body] {
        return m_api.post(QStringLiteral("/orders/pending"), body);
    };
    QCoro::Task<> sending = trade(request, {.kind = TradeAsk::Kind::pending,
                                            .instrumentId = instrumentId,
                                            .side = side,
                                            .lots = lots,
                                            .type = type,
                                            .price = price});
    co_await std::move(sending);
}

QCoro::Task<> Repo::closePosition(QString positionId, std::optional<double> lots) {
    const QString path =
        QStringLiteral("/positions/") + segment(positionId) + QStringLiteral("/close");
    // Closing the whole position posts no body at all. Giving lots makes it a partialClose in the
    // TradeAsk, even when they equal the full size.
    if (!lots) {
        const Request request = [this, path] { return m_api.post(path); };
        QCoro::Task<> sending = trade(request, {.kind = TradeAsk::Kind::close, .id = positionId});
        co_await std::move(sending);
        co_return;
    }
    Json body = Json::object();
    body["lots"] = *lots;
    body["volume"] = *lots;
    const Request request = [this, path, body] { return m_api.post(path, body); };
    QCoro::Task<> sending =
        trade(request, {.kind = TradeAsk::Kind::partialClose, .lots = *lots, .id = positionId});
    co_await std::move(sending);
}

QCoro::Task<> Repo::closeAll(QString which) {
    // The word is encoded, so an "&" or "#" in it stays part of the value and does not end the
    // query parameter.
    const QString path = QStringLiteral("/positions/close-all?which=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(which));
    const Request request = [this, path] { return m_api.post(path); };
    QCoro::Task<> sending = trade(request, {.kind = TradeAsk::Kind::closeGroup, .which = which});
    co_await std::move(sending);
}

QCoro::Task<> Repo::cancelPending(QString orderId) {
    const QString path = QStringLiteral("/orders/pending/") + segment(orderId);
    const Request request = [this, path] { return m_api.del(path); };
    // Cancelling is a trading write too: if the reply is lost, the order may or may not be gone,
    // and the caller gets UnconfirmedTrade.
    QCoro::Task<> sending = trade(request, {.kind = TradeAsk::Kind::cancel, .id = orderId});
    co_await std::move(sending);
}

QCoro::Task<> Repo::modifyPosition(QString positionId, std::optional<double> sl,
                                   std::optional<double> tp) {
    const QString path = QStringLiteral("/positions/") + segment(positionId);
    Json body = Json::object();
    // All four keys go out on every call, so to change one level and keep the other, the caller
    // passes the current value of the other as well.
    body["stop_loss"] = orNull(sl);
    body["take_profit"] = orNull(tp);
    body["sl"] = orNull(sl);
    body["tp"] = orNull(tp);
    const Request request = [this, path, body] { return m_api.patch(path, body); };
    QCoro::Task<> sending =
        trade(request, {.kind = TradeAsk::Kind::modify, .id = positionId, .sl = sl, .tp = tp});
    co_await std::move(sending);
}

QCoro::Task<> Repo::setTrailing(QString positionId, std::optional<double> points,
                                std::optional<double> step) {
    const QString path =
        QStringLiteral("/positions/") + segment(positionId) + QStringLiteral("/trailing");
    Json body = Json::object();
    // Built before points is reset below, so a trail of 0 still goes to the service as 0 while the
    // TradeAsk records none. Resetting first would send null instead.
    body["points"] = orNull(points);
    body["step"] = orNull(step);
    const Request request = [this, path, body] { return m_api.patch(path, body); };
    // The service keeps no trail of 0 points: that is one turned off.
    if (points && *points <= 0) points.reset();
    QCoro::Task<> sending =
        trade(request, {.kind = TradeAsk::Kind::trailing, .id = positionId, .points = points});
    co_await std::move(sending);
}

QCoro::Task<Json> Repo::statement(QString start, QString end) {
    const Query query{{QStringLiteral("format"), "json"},
                      {QStringLiteral("start"), start.toStdString()},
                      {QStringLiteral("end"), end.toStdString()}};
    const Request request = [this, query] {
        return m_api.get(QStringLiteral("/reports/statement"), query);
    };
    const Json reply = co_await call(request);
    co_return asMap(reply, u"/reports/statement");
}

QCoro::Task<QByteArray> Repo::statementFile(QString format, QString start, QString end) {
    const Query query{{QStringLiteral("format"), format.toStdString()},
                      {QStringLiteral("start"), start.toStdString()},
                      {QStringLiteral("end"), end.toStdString()}};
    // The reply is a file and not Json, so this has its own request type and goes to withReauth
    // without call().
    const std::function<QCoro::Task<QByteArray>()> request = [this, query] {
        return m_api.getBytes(query);
    };
    co_return co_await withReauth(request, m_api, m_reauth, m_ready);
}

QCoro::Task<Json> Repo::costReport() {
    co_return objectOrEmpty(co_await getJson(QStringLiteral("/reports/costs?months=6")));
}

QCoro::Task<Json> Repo::exposureReport() {
    co_return objectOrEmpty(co_await getJson(QStringLiteral("/reports/exposure")));
}

QCoro::Task<Json> Repo::getLimits() {
    co_return asMap(co_await getJson(QStringLiteral("/limits")), u"/limits");
}

QCoro::Task<Json> Repo::setLimits(Json patch) {
    const Request request = [this, patch] { return m_api.patch(QStringLiteral("/limits"), patch); };
    // The result is the service's reply and not the patch, so the caller sees what came back and
    // not what it asked for.
    const Json reply = co_await call(request);
    co_return asMap(reply, u"/limits");
}

QCoro::Task<> Repo::changePassword(QString current, QString newPassword) {
    Json body = Json::object();
    body["current_password"] = current.toStdString();
    body["new_password"] = newPassword.toStdString();
    co_await postJson(QStringLiteral("/password"), std::move(body));
}

QCoro::Task<QList<SessionInfo>> Repo::sessions() {
    const Json reply = co_await getJson(QStringLiteral("/sessions"));
    co_return rows(reply, u"/sessions", {"sessions"}, &SessionInfo::fromJson);
}

QCoro::Task<QList<ServerInfo>> Repo::servers(QString q) {
    // Runs before anybody is signed in, so a 401 is not answered with a sign-in.
    Query query{{QStringLiteral("q"), q.toStdString()}};
    // Going straight to the client also skips ready(), which would refuse the search while nobody
    // is signed in.
    const Json reply = co_await m_api.get(QStringLiteral("/servers"), std::move(query));
    co_return rows(reply, u"/servers", {"servers"}, &ServerInfo::fromJson);
}

QCoro::Task<Json> Repo::preferences() {
    co_return objectOrEmpty(co_await getJson(QStringLiteral("/preferences")));
}

QCoro::Task<> Repo::savePreferences(Json patch) {
    const Request request = [this, patch] {
        return m_api.patch(QStringLiteral("/preferences"), patch);
    };
    // The reply is dropped; only a failure reaches the caller.
    co_await call(request);
}

const QString& Repo::journalBase() const {
    return m_api.journalBase();
}

// Plain joining: the path must begin with a slash, and ids in it must already be encoded.
QString Repo::journalUrl(const QString& path) const {
    return journalBase() + path;
}

// The journal has a session of its own: its calls go straight to the client, since a journal
// 401 means no journal session, which a trading sign-in would not mend.
QCoro::Task<Json> Repo::journalMe() {
    co_return asMap(co_await m_api.get(journalUrl(QStringLiteral("/me"))), u"/j/v1/me");
}

QCoro::Task<Json> Repo::journalOptions() {
    co_return asMap(co_await m_api.get(journalUrl(QStringLiteral("/options"))), u"/j/v1/options");
}

QCoro::Task<std::vector<Json>> Repo::journalTrades(int days) {
    Query query{{QStringLiteral("days"), days}};
    // maps() drops what is not an object and raises no error for a reply of another shape, so an
    // empty result can also mean an unexpected reply. journalDays works the same way.
    co_return maps(co_await m_api.get(journalUrl(QStringLiteral("/trades")), std::move(query)));
}

QCoro::Task<Json> Repo::journalStats(int days, int tz) {
    Query query{{QStringLiteral("days"), days}, {QStringLiteral("tz"), tz}};
    const Json reply = co_await m_api.get(journalUrl(QStringLiteral("/stats")), std::move(query));
    co_return asMap(reply, u"/j/v1/stats");
}

QCoro::Task<std::vector<Json>> Repo::journalDays(QString start, QString end) {
    Query query{{QStringLiteral("start"), start.toStdString()},
                {QStringLiteral("end"), end.toStdString()}};
    co_return maps(co_await m_api.get(journalUrl(QStringLiteral("/days")), std::move(query)));
}

// The writes' replies are not read: any success is done, whatever its body (empty, a list).
QCoro::Task<Json> Repo::journalLogin(QString email, QString password) {
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    // The body can be moved because a journal call is sent only once; the trading requests have to
    // keep theirs for a repeat.
    co_return co_await m_api.post(journalUrl(QStringLiteral("/login")), std::move(body));
}

QCoro::Task<Json> Repo::journalRegister(Json body) {
    co_return co_await m_api.post(journalUrl(QStringLiteral("/register")), std::move(body));
}

QCoro::Task<> Repo::journalLogout() {
    co_await m_api.post(journalUrl(QStringLiteral("/logout")));
}

QCoro::Task<Json> Repo::journalLink() {
    co_return co_await m_api.post(journalUrl(QStringLiteral("/link")));
}

QCoro::Task<> Repo::journalUnlink(qint64 accountId) {
    co_await m_api.del(journalUrl(QStringLiteral("/link/%1").arg(accountId)));
}

QCoro::Task<Json> Repo::journalSaveEntry(qint64 tradeId, Json body) {
    co_return co_await m_api.post(journalUrl(QStringLiteral("/trades/%1").arg(tradeId)),
                                  std::move(body));
}

QCoro::Task<Json> Repo::journalSaveDay(QString day, Json body) {
    // The day is text, so it is encoded and an empty one is refused before anything is sent. The
    // ids in the calls above are numbers and need neither.
    co_return co_await m_api.post(journalUrl(QStringLiteral("/days/") + segment(day)),
                                  std::move(body));
}

}  // namespace ov
