/*
 * Turns the broker's accounts and the journal's users into one JSON state and back, and keeps that
 * state in a file. Saving runs stateToJson and then writeStateFile; loading runs readStateFile and
 * then stateFromJson, which needs a broker that already has its servers and market. A wrong
 * overall shape throws, while a bad account, user or list item is left out with a warning so that
 * the rest still loads. Id counters are only ever raised while loading.
 */
#include "persistence.h"

#include "broker.h"
#include "clock.h"
#include "journal.h"
#include "market.h"
#include "secrets.h"
#include "wire.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <stdexcept>

namespace ov::ls {

namespace {

// Text other than "sell" reads as a buy; a value that isn't text throws, and the caller then skips
// the item.
Side sideOf(const Json& j) {
    return j.get<std::string>() == "sell" ? Side::Sell : Side::Buy;
}

// The keys must match those in positionOf. If one is renamed here alone, an optional field
// silently loads as zero and a required one makes the position be skipped. The other pairs of
// functions below depend on each other in the same way.
Json positionJson(const Position& p) {
    return Json{{"id", p.id},
                {"instrument_id", p.instrumentId},
                {"order_id", p.orderId},
                {"side", sideName(p.side)},
                {"lots", p.lots},
                {"open_price", p.openPrice},
                {"sl", p.sl},
                {"tp", p.tp},
                {"trail_points", p.trailPoints},
                {"trail_step", p.trailStep},
                {"swap", p.swap},
                {"commission", p.commission},
                {"margin", p.margin},
                {"spread_cost", p.spreadCost},
                {"opened_at", p.openedAt},
                {"sl_at_open", p.slAtOpen}};
}

Position positionOf(const Json& j) {
    Position p;
    // at() throws when the key is missing, so id, instrument, side, lots and open price are
    // required. value() falls back only when the key is missing; a value of the wrong type still
    // throws.
    p.id = j.at("id").get<qint64>();
    p.instrumentId = j.at("instrument_id").get<qint64>();
    // The default is written as qint64{0} because value() returns the type of its default. A plain
    // 0 would read the number as an int and cut off large values.
    p.orderId = j.value("order_id", qint64{0});
    p.side = sideOf(j.at("side"));
    p.lots = j.at("lots").get<qint64>();
    p.openPrice = j.at("open_price").get<qint64>();
    p.sl = j.value("sl", qint64{0});
    p.tp = j.value("tp", qint64{0});
    p.trailPoints = j.value("trail_points", qint64{0});
    p.trailStep = j.value("trail_step", qint64{0});
    p.swap = j.value("swap", qint64{0});
    p.commission = j.value("commission", qint64{0});
    p.margin = j.value("margin", qint64{0});
    p.spreadCost = j.value("spread_cost", qint64{0});
    p.openedAt = j.value("opened_at", qint64{0});
    p.slAtOpen = j.value("sl_at_open", qint64{0});
    // Zero is accepted for sl, tp and margin, as it is also their default. Throwing here drops
    // just this position, since readList catches it.
    if (p.lots <= 0 || p.openPrice <= 0 || p.sl < 0 || p.tp < 0 || p.margin < 0)
        throw std::runtime_error("position out of range");
    return p;
}

Json orderJson(const PendingOrder& o) {
    return Json{{"id", o.id},
                {"instrument_id", o.instrumentId},
                {"side", sideName(o.side)},
                {"limit", o.limit},
                {"lots", o.lots},
                {"price", o.price},
                {"sl", o.sl},
                {"tp", o.tp},
                {"created_at", o.createdAt}};
}

PendingOrder orderOf(const Json& j) {
    PendingOrder o;
    o.id = j.at("id").get<qint64>();
    o.instrumentId = j.at("instrument_id").get<qint64>();
    o.side = sideOf(j.at("side"));
    // Required, with no default: an order without this flag is skipped, not guessed to be of one
    // kind.
    o.limit = j.at("limit").get<bool>();
    o.lots = j.at("lots").get<qint64>();
    o.price = j.at("price").get<qint64>();
    o.sl = j.value("sl", qint64{0});
    o.tp = j.value("tp", qint64{0});
    o.createdAt = j.value("created_at", qint64{0});
    if (o.lots <= 0 || o.price <= 0) throw std::runtime_error("order out of range");
    return o;
}

Json dealJson(const Deal& d) {
    return Json{{"id", d.id},
                {"position_id", d.positionId},
                {"instrument_id", d.instrumentId},
                {"symbol", d.symbol},
                {"side", sideName(d.side)},
                {"lots", d.lots},
                {"digits", d.digits},
                {"open_price", d.openPrice},
                {"close_price", d.closePrice},
                {"profit", d.profit},
                {"swap", d.swap},
                {"commission", d.commission},
                {"spread_cost", d.spreadCost},
                {"opened_at", d.openedAt},
                {"closed_at", d.closedAt},
                {"sl_at_open", d.slAtOpen},
                {"reason", d.reason}};
}

// A deal brings its own symbol and digits, so it can be read without looking up its instrument.
Deal dealOf(const Json& j) {
    Deal d;
    d.id = j.at("id").get<qint64>();
    d.positionId = j.value("position_id", qint64{0});
    d.instrumentId = j.at("instrument_id").get<qint64>();
    d.symbol = j.at("symbol").get<std::string>();
    d.side = sideOf(j.at("side"));
    d.lots = j.at("lots").get<qint64>();
    d.digits = j.at("digits").get<int>();
    d.openPrice = j.at("open_price").get<qint64>();
    d.closePrice = j.at("close_price").get<qint64>();
    d.profit = j.value("profit", qint64{0});
    d.swap = j.value("swap", qint64{0});
    d.commission = j.value("commission", qint64{0});
    d.spreadCost = j.value("spread_cost", qint64{0});
    d.openedAt = j.value("opened_at", qint64{0});
    // The closing time is required, while the opening time may be missing and becomes zero.
    d.closedAt = j.at("closed_at").get<qint64>();
    d.slAtOpen = j.value("sl_at_open", qint64{0});
    d.reason = j.value("reason", std::string("manual"));
    // Limits the decimals to 0 to 10 and refuses deals without volume. Prices and profit are taken
    // as they stand.
    if (d.digits < 0 || d.digits > 10 || d.lots <= 0) throw std::runtime_error("deal out of range");
    return d;
}

Json alertJson(const Alert& a) {
    return Json{{"id", a.id},       {"instrument_id", a.instrumentId}, {"above", a.above},
                {"price", a.price}, {"created_at", a.createdAt},       {"fired_at", a.firedAt}};
}

Alert alertOf(const Json& j) {
    Alert a;
    a.id = j.at("id").get<qint64>();
    a.instrumentId = j.at("instrument_id").get<qint64>();
    a.above = j.at("above").get<bool>();
    a.price = j.at("price").get<qint64>();
    a.createdAt = j.value("created_at", qint64{0});
    a.firedAt = j.value("fired_at", qint64{0});
    if (a.price <= 0) throw std::runtime_error("alert out of range");
    return a;
}

// Returns the hash to store, or empty text when there is none; the caller decides whether that is
// an error. The hash key wins over the plain one, and an empty hash ends the search even if a
// plain password is given as well.
std::string hashOf(const Json& j, const char* hashKey, const char* plainKey) {
    // contains() has to come first: on a constant JSON object, operator[] with a missing key is
    // undefined behaviour.
    if (j.contains(hashKey) && j[hashKey].is_string()) {
        const std::string h = j[hashKey].get<std::string>();
        if (h.empty()) return {};
        // Refuses text that doesn't have the form of a hash, for example a plain password put
        // under the hash key by mistake. The exception skips the whole account or user.
        if (!looksHashed(h)) throw std::runtime_error(std::string(hashKey) + " is not a hash");
        return h;
    }
    if (j.contains(plainKey) && j[plainKey].is_string()) {
        const std::string plain = j[plainKey].get<std::string>();
        if (plain.empty()) return {};
        // Lets a hand-written file give a plain password. Only the hash is kept, and stateToJson
        // writes only the hash key, so the plain text is gone from the state after the next save.
        return hashPassword(plain);
    }
    return {};
}

template <typename T, typename F>
void readList(const Json& j, const char* key, std::vector<T>& out, F read, const std::string& where,
              QStringList& warnings) {
    // A missing list is not an error and leaves the target as it was.
    if (!j.contains(key)) return;
    for (const Json& item : j.at(key)) {
        try {
            // read() finishes before push_back starts, so an item that throws leaves nothing
            // behind in the list and the loop goes on with the next one.
            out.push_back(read(item));
        } catch (const std::exception& e) {
            warnings << QString::fromStdString(where + ": skipped one of " + key + " (" + e.what() +
                                               ")");
        }
    }
}

}  // namespace

Json stateToJson(const Broker& broker, const Journal& journal) {
    // Json::array() makes an empty list come out as []. A default Json would be null, and
    // stateFromJson throws when "accounts" is not a list.
    Json accounts = Json::array();
    for (const auto& a : broker.accounts()) {
        Json positions = Json::array(), orders = Json::array(), deals = Json::array();
        Json operations = Json::array(), alerts = Json::array();
        for (const Position& p : a->positions) positions.push_back(positionJson(p));
        for (const PendingOrder& o : a->orders) orders.push_back(orderJson(o));
        for (const Deal& d : a->deals) deals.push_back(dealJson(d));
        for (const Operation& op : a->operations)
            operations.push_back(Json{{"id", op.id},
                                      {"kind", op.kind},
                                      {"method", op.method},
                                      {"counterparty", op.counterparty},
                                      {"amount", op.amount},
                                      {"at", op.at}});
        for (const Alert& al : a->alerts) alerts.push_back(alertJson(al));
        accounts.push_back(
            Json{{"server", a->server},
                 {"login", a->login},
                 {"password_hash", a->passwordHash},
                 {"investor_hash", a->investorHash},
                 {"name", a->name},
                 {"currency", a->currency},
                 {"group", a->group},
                 {"leverage", a->leverage},
                 {"demo", a->demo},
                 {"balance", a->balance},
                 {"credit", a->credit},
                 {"margin_call", a->marginCall},
                 {"stop_out", a->stopOut},
                 {"created_at", a->createdAt},
                 {"opens", Json(std::vector<qint64>(a->opens.begin(), a->opens.end()))},
                 {"positions", positions},
                 {"orders", orders},
                 {"deals", deals},
                 {"operations", operations},
                 {"alerts", alerts},
                 {"limits", a->limits},
                 {"prefs", a->prefs}});
    }
    Json users = Json::array();
    for (const auto& u : journal.users()) {
        // Entries and days are objects, links a list. Starting them as empty objects keeps them
        // readable as such when a user has none.
        Json links = Json::array(), entries = Json::object(), days = Json::object();
        for (const Journal::Link& l : u->links)
            links.push_back(Json{
                {"id", l.id}, {"server", l.server}, {"login", l.login}, {"linked_at", l.linkedAt}});
        // JSON object keys are text, so the number is written as a string and turned back with
        // stoll when loading.
        for (const auto& [id, e] : u->entries) entries[std::to_string(id)] = e;
        for (const auto& [day, note] : u->days) days[day] = note;
        users.push_back(Json{{"id", u->id},
                             {"first_name", u->firstName},
                             {"last_name", u->lastName},
                             {"email", u->email},
                             {"password_hash", u->passwordHash},
                             {"created_at", u->createdAt},
                             {"links", links},
                             {"entries", entries},
                             {"days", days}});
    }
    // Counters are saved beside the items because the item with the highest id may be gone by now.
    // Taking the maximum of what is left would hand out its id again.
    const auto& c = broker.counters;
    return Json{{"version", 1},
                {"counters",
                 {{"position", c.position},
                  {"order", c.order},
                  {"deal", c.deal},
                  {"alert", c.alert},
                  {"operation", c.operation},
                  {"demo_login", c.demoLogin}}},
                {"accounts", accounts},
                {"journal",
                 {{"counters", {{"user", journal.counters.user}, {"link", journal.counters.link}}},
                  {"users", users}}}};
}

// Sections missing from the state leave the broker or journal untouched, while a list that is
// present replaces what was there. Counters come first, because an opening deposit made further
// down takes its id from them.
void stateFromJson(const Json& state, Broker& broker, Journal& journal, QStringList& warnings) {
    if (!state.is_object()) throw std::runtime_error("the state is not a JSON object");
    if (state.contains("counters") && state["counters"].is_object()) {
        const Json& c = state["counters"];
        auto& bc = broker.counters;
        // Takes the larger of the running and the stored counter, so loading an older state can't
        // bring back ids already handed out. A missing key falls back to the current value and
        // changes nothing.
        bc.position = std::max(bc.position, c.value("position", bc.position));
        bc.order = std::max(bc.order, c.value("order", bc.order));
        bc.deal = std::max(bc.deal, c.value("deal", bc.deal));
        bc.alert = std::max(bc.alert, c.value("alert", bc.alert));
        bc.operation = std::max(bc.operation, c.value("operation", bc.operation));
        bc.demoLogin = std::max(bc.demoLogin, c.value("demo_login", bc.demoLogin));
    }
    if (state.contains("accounts")) {
        // Checked before clearAccounts, so a value of the wrong type throws while the existing
        // accounts are still in place.
        if (!state["accounts"].is_array()) throw std::runtime_error("\"accounts\" is not a list");
        broker.clearAccounts();
        for (const Json& j : state["accounts"]) {
            try {
                // The account is built apart from the broker and handed over at the end. An
                // exception on the way therefore drops it whole and never leaves half an account
                // behind.
                auto a = std::make_unique<Account>();
                a->server = j.at("server").get<std::string>();
                a->login = j.at("login").get<std::string>();
                const std::string where = a->server + ":" + a->login;
                // Must stay ahead of the demo line below, which uses the server pointer without a
                // check.
                if (!broker.server(a->server))
                    throw std::runtime_error("unknown server " + a->server);
                if (a->login.empty() || a->login.size() > 50) throw std::runtime_error("bad login");
                a->passwordHash = hashOf(j, "password_hash", "password");
                // A main password is required, but the investor hash may stay empty.
                if (a->passwordHash.empty()) throw std::runtime_error("no password");
                a->investorHash = hashOf(j, "investor_hash", "investor_password");
                a->name = j.value("name", std::string());
                a->currency = j.value("currency", std::string("USD"));
                // The currency must convert to dollars through the market's forex pairs. EUR
                // passes by EURUSD and CHF by the inverse of USDCHF; a currency without such a
                // pair skips the account.
                if (!broker.market().rate(a->currency, "USD"))
                    throw std::runtime_error("unknown currency");
                a->group = j.value("group", std::string("standard"));
                // Values out of range are pulled to the nearest limit instead of failing the
                // account: 5000 becomes 1000 and 0 becomes 1.
                a->leverage = std::clamp(j.value("leverage", 100), 1, 1000);
                // The default is evaluated even when "demo" is present, so the server has to exist
                // in either case.
                a->demo = j.value("demo", broker.server(a->server)->demo);
                a->balance = j.value("balance", qint64{0});
                a->credit = j.value("credit", qint64{0});
                a->marginCall = std::clamp(j.value("margin_call", 100), 0, 1000);
                a->stopOut = std::clamp(j.value("stop_out", 50), 0, 1000);
                a->createdAt = j.value("created_at", broker.clock().now());
                // These times are not read through readList, so a single value that isn't a number
                // skips the whole account.
                if (j.contains("opens"))
                    for (const Json& t : j["opens"]) a->opens.push_back(t.get<qint64>());
                auto known = [&](qint64 id) { return broker.market().find(id) != nullptr; };
                readList(j, "positions", a->positions, positionOf, where, warnings);
                readList(j, "orders", a->orders, orderOf, where, warnings);
                readList(j, "deals", a->deals, dealOf, where, warnings);
                readList(j, "alerts", a->alerts, alertOf, where, warnings);
                // Positions, orders and alerts for an instrument the market doesn't have are
                // removed without a warning, because Market::bid throws for an unknown id. Deals
                // stay, as they carry their own symbol and digits.
                std::erase_if(a->positions,
                              [&](const Position& p) { return !known(p.instrumentId); });
                std::erase_if(a->orders,
                              [&](const PendingOrder& o) { return !known(o.instrumentId); });
                std::erase_if(a->alerts, [&](const Alert& al) { return !known(al.instrumentId); });
                readList(
                    j, "operations", a->operations,
                    [](const Json& o) {
                        // Id, kind, amount and time are required; a missing method or counterparty
                        // becomes empty text.
                        return Operation{o.at("id").get<qint64>(),
                                         o.at("kind").get<std::string>(),
                                         o.value("method", std::string()),
                                         o.value("counterparty", std::string()),
                                         o.at("amount").get<qint64>(),
                                         o.at("at").get<qint64>()};
                    },
                    where, warnings);
                // An account with a balance but no "operations" key gets one deposit that explains
                // the balance: a balance of 1000000 gives a deposit of 1000000 at the creation
                // time. An empty list counts as present and prevents this.
                if (j.contains("operations") == false && a->balance != 0)
                    a->operations.push_back(Operation{++broker.counters.operation, "deposit",
                                                      "Bank transfer", "Orvane Markets", a->balance,
                                                      a->createdAt});
                // Anything other than an object is ignored here, and the account keeps the
                // defaults it was created with.
                if (j.contains("limits") && j["limits"].is_object()) a->limits = j["limits"];
                if (j.contains("prefs") && j["prefs"].is_object()) a->prefs = j["prefs"];
                // Last step on purpose: the pointer is given away here, so the account must be
                // complete and must not be used afterwards.
                broker.addAccount(std::move(a));
            } catch (const std::exception& e) {
                warnings
                    << QStringLiteral("skipped an account: %1").arg(QString::fromUtf8(e.what()));
            }
        }
    }
    // A journal of the wrong type is passed over, unlike "accounts", which throws.
    if (state.contains("journal") && state["journal"].is_object()) {
        const Json& jj = state["journal"];
        if (jj.contains("counters") && jj["counters"].is_object()) {
            journal.counters.user =
                std::max(journal.counters.user, jj["counters"].value("user", qint64{0}));
            journal.counters.link =
                std::max(journal.counters.link, jj["counters"].value("link", qint64{0}));
        }
        if (jj.contains("users") && jj["users"].is_array()) {
            // Existing users are removed only once a real list is there to replace them.
            journal.clearUsers();
            for (const Json& j : jj["users"]) {
                try {
                    auto u = std::make_unique<Journal::User>();
                    u->id = j.at("id").get<qint64>();
                    u->firstName = j.value("first_name", std::string());
                    u->lastName = j.value("last_name", std::string());
                    u->email = j.at("email").get<std::string>();
                    u->passwordHash = hashOf(j, "password_hash", "password");
                    // As with accounts, a user without a usable password is skipped.
                    if (u->passwordHash.empty()) throw std::runtime_error("no password");
                    u->createdAt = j.value("created_at", qint64{0});
                    // Links are read without readList, so one bad link drops the user and not just
                    // the link.
                    if (j.contains("links"))
                        for (const Json& l : j["links"])
                            u->links.push_back(Journal::Link{
                                l.at("id").get<qint64>(), l.at("server").get<std::string>(),
                                l.at("login").get<std::string>(), l.value("linked_at", qint64{0})});
                    if (j.contains("entries") && j["entries"].is_object())
                        for (auto it = j["entries"].begin(); it != j["entries"].end(); ++it)
                            u->entries[std::stoll(it.key())] = it.value();
                    if (j.contains("days") && j["days"].is_object())
                        for (auto it = j["days"].begin(); it != j["days"].end(); ++it)
                            if (parseDateKey(it.key())) u->days[it.key()] = it.value();
                    // Has to happen before addUser, because u is moved away there. It raises the
                    // counters above ids that the stored counters may not cover.
                    journal.counters.user = std::max(journal.counters.user, u->id);
                    for (const auto& l : u->links)
                        journal.counters.link = std::max(journal.counters.link, l.id);
                    journal.addUser(std::move(u));
                } catch (const std::exception& e) {
                    warnings << QStringLiteral("skipped a journal user: %1")
                                    .arg(QString::fromUtf8(e.what()));
                }
            }
        }
    }
    // Ids must stay unique after a hand-edited file.
    for (const auto& a : broker.accounts()) {
        auto& bc = broker.counters;
        // If the file says the position counter is 5 but holds a position with id 12, the counter
        // becomes 12. This runs after all accounts are loaded, so every account's ids count.
        for (const Position& p : a->positions) bc.position = std::max(bc.position, p.id);
        for (const PendingOrder& o : a->orders) bc.order = std::max(bc.order, o.id);
        for (const Deal& d : a->deals) bc.deal = std::max(bc.deal, d.id);
        for (const Alert& al : a->alerts) bc.alert = std::max(bc.alert, al.id);
        for (const Operation& op : a->operations) bc.operation = std::max(bc.operation, op.id);
    }
}

// An empty result means only that the file doesn't exist, as on a first start. Every other problem
// throws, so a damaged file can't be taken for a fresh one.
std::optional<Json> readStateFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    // The size is checked before readAll, so a file above 256 MiB is never loaded into memory.
    if (file.size() > 256LL * 1024 * 1024)
        throw std::runtime_error(path.toStdString() + " is too large");
    const QByteArray bytes = file.readAll();
    Json parsed;
    try {
        // The parser reports its own error type; it is turned into a runtime_error that names the
        // file, like the other failures here.
        parsed = parseBody(bytes, 512);
    } catch (const ServiceError& e) {
        throw std::runtime_error(path.toStdString() + " is not readable JSON: " + e.text());
    }
    if (!parsed.is_object())
        throw std::runtime_error(path.toStdString() + " does not hold a JSON object");
    return parsed;
}

// Returns false on failure and fills error if the caller passed a pointer; null is allowed.
bool writeStateFile(const QString& path, const Json& state, QString* error) {
    // QSaveFile writes to a temporary file and replaces the real one on commit. If the program
    // stops or the disk fills up in between, the previous state file remains.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    // Set before the first byte is written, because the state holds password hashes and other
    // users should not be able to read the temporary file either.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Text that isn't valid UTF-8 is written with replacement characters. With the default handler
    // dump() would throw, and one broken name would stop every save.
    const std::string text = state.dump(1, ' ', false, Json::error_handler_t::replace);
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.write("\n");
    // The writes above are not checked one by one: QSaveFile remembers a failed write, and commit
    // then returns false and leaves the old file alone.
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

}  // namespace ov::ls
