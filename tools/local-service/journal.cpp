/*
 * Keeps journal users in memory and answers calls with Json values, throwing when input is
 * refused. Registering or signing in yields a random token, which user() later turns back into the
 * User that the other calls take. Closed trades are not stored here: tradesOf() reads them from
 * the Broker through the user's links on each call and pairs them with the entries written by that
 * user, keyed by deal id. The trade list, saved entries and statistics build on that join, so a
 * user sees the trades of linked accounts only. Times come from the Clock, which may differ from
 * the system's.
 */
#include "journal.h"

#include "broker.h"
#include "clock.h"
#include "secrets.h"
#include "wire.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace ov::ls {

namespace {

// Caps on what is held in memory. Accounts, links and day notes past their cap are refused on
// request, while a full session table drops existing tokens to make room.
constexpr size_t kMaxUsers = 10000;
constexpr size_t kMaxLinks = 20;
constexpr size_t kMaxSessions = 10000;
constexpr size_t kMaxDays = 5000;

std::string trimmed(const std::string& s) {
    return QString::fromStdString(s).trimmed().toStdString();
}
// Goes through QString so letters outside ASCII are lowered too. Registration and sign-in both use
// it, which makes their e-mail comparison ignore case.
std::string lower(const std::string& s) {
    return QString::fromStdString(s).toLower().toStdString();
}

// Scales up, rounds to a whole number and scales back: 66.666 with 1 decimal becomes 666.66, then
// 667, then 66.7.
double rounded(double v, int decimals) {
    const double p = pow10(decimals);
    return static_cast<double>(roundHalfAway(static_cast<long double>(v) * p)) / p;
}

// Gives the trade's result in multiples of the risk taken at the open, from prices alone, so swap
// and commission play no part. Prices are integers scaled by 10^digits: a buy opened at 110000
// with its stop at 109500 and closed at 111000 risked 500 and gained 1000, which is 2.0. There is
// no value without a stop, or with the stop exactly at the open price, where the division would be
// by zero.
std::optional<double> rMultiple(const Deal& d, const Json* entry) {
    qint64 stop = d.slAtOpen;
    // The stop planned in the entry wins over the one set at the open. saveEntry() stores null
    // when none was given; that fails is_number() and leaves slAtOpen in force. With 5 digits,
    // 1.095 becomes 109500.
    if (entry && entry->contains("planned_stop") && (*entry)["planned_stop"].is_number())
        stop = roundHalfAway(static_cast<long double>((*entry)["planned_stop"].get<double>()) *
                             pow10(d.digits));
    if (stop <= 0) return std::nullopt;
    const qint64 risk = std::llabs(d.openPrice - stop);
    if (risk == 0) return std::nullopt;
    // A sell gains when the price falls, so the difference is turned round. Risk is an absolute
    // distance, so the sign of the multiple comes from here.
    const qint64 result =
        d.side == Side::Buy ? d.closePrice - d.openPrice : d.openPrice - d.closePrice;
    return rounded(static_cast<double>(result) / static_cast<double>(risk), 2);
}

// stats() groups by this label, so codes not named here, the empty one included, share the "Closed
// by hand" row.
std::string reasonName(const std::string& reason) {
    if (reason == "tp") return "Take profit";
    if (reason == "sl") return "Stop loss";
    if (reason == "trailing") return "Trailing stop";
    if (reason == "stop_out") return "Stop-out";
    if (reason == "partial") return "Partial close";
    return "Closed by hand";
}

// Running totals behind one row of a statistics table. Trades with an R multiple are counted
// apart, because the others must not pull the average towards zero. A trade with a net of exactly
// 0 counts as a trade but not as a win.
struct Group {
    qint64 trades = 0, wins = 0, net = 0;
    double rSum = 0;
    int rCount = 0;
    void add(qint64 n, std::optional<double> r) {
        ++trades;
        if (n > 0) ++wins;
        net += n;
        if (r) {
            rSum += *r;
            ++rCount;
        }
    }
    // With no R values the average is null rather than 0, which would read as a real result. Two
    // wins in three trades give a win rate of 66.7.
    Json row(const std::string& key) const {
        return Json{
            {"key", key},
            {"trades", trades},
            {"win_rate", trades ? rounded(wins * 100.0 / static_cast<double>(trades), 1) : 0.0},
            {"avg_r", rCount ? Json(rounded(rSum / rCount, 2)) : Json(nullptr)},
            {"net", net}};
    }
};

// Best net first. The map hands over its groups sorted by key and the sort is stable, so equal
// nets stay in key order.
Json byNet(const std::map<std::string, Group>& groups) {
    std::vector<std::pair<std::string, Group>> v(groups.begin(), groups.end());
    std::stable_sort(v.begin(), v.end(),
                     [](auto& x, auto& y) { return x.second.net > y.second.net; });
    Json out = Json::array();
    for (const auto& [k, g] : v) out.push_back(g.row(k));
    return out;
}

// Keeps the order given, for weekdays and hours, where sorting by net would make no sense. Slots
// without trades are left out.
Json inOrder(const std::vector<std::pair<std::string, Group>>& groups) {
    Json out = Json::array();
    for (const auto& [k, g] : groups)
        if (g.trades) out.push_back(g.row(k));
    return out;
}

// Reads an optional list of texts; a missing key gives an empty list. Length is counted in QString
// units (UTF-16), not bytes, so an accented letter stored as two bytes still counts as one.
std::vector<std::string> textList(const FieldReader& r, const std::string& key, size_t maxItems,
                                  size_t maxChars) {
    std::vector<std::string> out;
    if (!r.has(key)) return out;
    const Json& v = r.raw()[key];
    if (!v.is_array()) throw r.error(key, "must be a list of texts");
    if (v.size() > maxItems)
        throw r.error(key, "must hold at most " + std::to_string(maxItems) + " items");
    for (const Json& item : v) {
        if (!item.is_string()) throw r.error(key, "must be a list of texts");
        const std::string s = item.get<std::string>();
        if (static_cast<size_t>(QString::fromStdString(s).size()) > maxChars)
            throw r.error(key, "items must be at most " + std::to_string(maxChars) + " characters");
        out.push_back(s);
    }
    return out;
}

// Refuses a body with a field outside the list. Saving replaces a whole entry or note, so a
// misspelt key that was merely ignored would lose what the user typed.
void onlyKeys(const FieldReader& r, std::initializer_list<const char*> keys) {
    for (auto it = r.raw().begin(); it != r.raw().end(); ++it) {
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) throw r.error(it.key(), "unknown field");
    }
}

}  // namespace

// Both are kept by reference and must outlive the journal.
Journal::Journal(Broker& broker, Clock& clock) : m_broker(broker), m_clock(clock) {}

// Checks neither the id, the e-mail nor the user cap; that is the caller's part. The returned
// reference stays valid as more users are added, since the vector moves only the pointers, and
// ends with clearUsers().
Journal::User& Journal::addUser(std::unique_ptr<User> user) {
    m_users.push_back(std::move(user));
    return *m_users.back();
}

// Sessions must go with the users: a token left behind would open whichever later user was added
// with the same id. The id counters run on.
void Journal::clearUsers() {
    m_users.clear();
    m_sessions.clear();
}

// Adds a ready-made user without the registration checks. Its link holds just a server and a
// login, so it shows trades only if the Broker has that account.
void Journal::addFixtures() {
    auto u = std::make_unique<User>();
    u->id = ++counters.user;
    u->firstName = "Alex";
    u->lastName = "Morgan";
    u->email = "trader@orvane.example";
    u->passwordHash = hashPassword("journal-pass-1");
    u->createdAt = m_clock.now() - 20 * kDayMs;
    u->links.push_back(Link{++counters.link, "orvane-demo", "1000001", u->createdAt});
    addUser(std::move(u));
}

// Each call adds a session and leaves the user's earlier ones valid. When the table is full, the
// tokens that sort first are dropped; as tokens are random, that says nothing about their age.
std::string Journal::newSession(const User& u) {
    while (m_sessions.size() >= kMaxSessions) m_sessions.erase(m_sessions.begin());
    const std::string token = randomToken();
    m_sessions[token] = u.id;
    return token;
}

// Returns null for an unknown token. A session whose user no longer exists is removed when it is
// met here. The pointer is valid until clearUsers().
Journal::User* Journal::user(const std::string& token) {
    auto it = m_sessions.find(token);
    if (it == m_sessions.end()) return nullptr;
    for (auto& u : m_users)
        if (u->id == it->second) return u.get();
    m_sessions.erase(it);
    return nullptr;
}

void Journal::signOut(const std::string& token) {
    m_sessions.erase(token);
}

// Does nothing without a trading session, with a read-only one, at the cap, or when the account is
// already linked. Registration and sign-in can therefore call it unconditionally, and a full list
// never blocks a sign-in.
void Journal::autoLink(User& u, const Session* trading) {
    if (!trading || trading->readOnly || u.links.size() >= kMaxLinks) return;
    for (const Link& l : u.links)
        if (l.server == trading->server && l.login == trading->login) return;
    u.links.push_back(Link{++counters.link, trading->server, trading->login, m_clock.now()});
}

// All checks run before the first change, so a refused request adds no user and uses up no id. The
// token is written only on success.
Json Journal::registerUser(const Json& body, const Session* trading, std::string& token) {
    const FieldReader r = FieldReader::body(body);
    onlyKeys(r, {"first_name", "last_name", "email", "password"});
    const std::string first = trimmed(r.needText("first_name", 64));
    const std::string last = trimmed(r.needText("last_name", 64));
    const std::string email = lower(trimmed(r.needText("email", 254)));
    // Not trimmed, here or in signIn(), so leading and trailing spaces are part of the password.
    const std::string password = r.needText("password", 128);
    // Tested after trimming, so a name made of spaces alone is refused.
    if (first.empty()) throw r.error("first_name", "must not be empty");
    if (last.empty()) throw r.error("last_name", "must not be empty");
    if (email.find('@') == std::string::npos || email.find('.') == std::string::npos)
        throw r.error("email", "must be an e-mail address");
    if (QString::fromStdString(password).size() < 8)
        throw r.error("password", "must be at least 8 characters");
    for (const auto& u : m_users)
        if (u->email == email)
            throw ServiceError(409, "An account with this email already exists.");
    if (m_users.size() >= kMaxUsers) throw refused("No more journal accounts can be created here.");

    auto u = std::make_unique<User>();
    u->id = ++counters.user;
    u->firstName = first;
    u->lastName = last;
    u->email = email;
    u->passwordHash = hashPassword(password);
    u->createdAt = m_clock.now();
    // u is empty after the move; from here on the user is reached through the returned reference.
    User& added = addUser(std::move(u));
    autoLink(added, trading);
    token = newSession(added);
    return Json{{"user", me(added, trading)["user"]}};
}

Json Journal::signIn(const Json& body, const Session* trading, std::string& token) {
    const FieldReader r = FieldReader::body(body);
    onlyKeys(r, {"email", "password"});
    const std::string email = lower(trimmed(r.needText("email", 254)));
    const std::string password = r.needText("password", 128);
    for (auto& u : m_users) {
        if (u->email != email) continue;
        // Registration keeps e-mails unique, so no later user can match. Leaving the loop gives a
        // wrong password the same refusal as an unknown e-mail.
        if (!verifyPassword(password, u->passwordHash)) break;
        autoLink(*u, trading);
        token = newSession(*u);
        return Json{{"user", me(*u, trading)["user"]}};
    }
    throw refused("Wrong email or password.");
}

// Lists the links even when the Broker no longer knows them. Without the server, the broker name
// is empty, the stored server id stands in for the name, and the account counts as demo only if
// the account itself says so.
Json Journal::me(const User& u, const Session* trading) const {
    Json accounts = Json::array();
    bool linked = false;
    for (const Link& l : u.links) {
        const Account* a = m_broker.account(l.server, l.login);
        const ServerInfo* srv = m_broker.server(l.server);
        accounts.push_back(Json{{"id", l.id},
                                {"login", l.login},
                                {"broker", srv ? srv->broker : ""},
                                {"server", srv ? srv->name : l.server},
                                {"is_demo", a ? a->demo : (srv && srv->demo)}});
        if (trading && l.server == trading->server && l.login == trading->login) linked = true;
    }
    Json out{{"user",
              {{"id", u.id},
               {"first_name", u.firstName},
               {"last_name", u.lastName},
               {"email", u.email}}},
             {"accounts", accounts}};
    if (trading)
        out["current_account"] = Json{{"login", trading->login},
                                      {"server", trading->server},
                                      {"linked", linked},
                                      {"read_only", trading->readOnly}};
    else
        out["current_account"] = nullptr;
    return out;
}

// Choices to offer the user. saveEntry() does not compare against them, so other texts are
// accepted too.
Json Journal::options() const {
    return Json{
        {"setups",
         {"Breakout", "Pullback", "Trend continuation", "Range fade", "Reversal", "News"}},
        {"mistakes",
         {"No stop loss", "Moved stop", "Oversized", "Chased entry", "Exited early",
          "Revenge trade", "Ignored plan"}},
        {"emotions", {"Calm", "Confident", "Anxious", "Fearful", "Greedy", "Frustrated", "Bored"}}};
}

// Linking twice is harmless: an account already linked returns its existing id, even when the list
// is full, because that test comes before the cap.
Json Journal::link(User& u, const Session* trading) {
    if (!trading) throw ServiceError(401, "Sign in to a trading account first.");
    if (trading->readOnly)
        throw ServiceError(403, "A view-only (investor) sign-in can't be linked to the journal.");
    for (const Link& l : u.links)
        if (l.server == trading->server && l.login == trading->login)
            return Json{{"account", {{"id", l.id}, {"login", l.login}}}, {"linked", true}};
    if (u.links.size() >= kMaxLinks)
        throw refused("Up to " + std::to_string(kMaxLinks) + " trading accounts per journal.");
    // The tests above have ruled out each case in which autoLink() returns early, so it appends
    // and the last link is the new one.
    autoLink(u, trading);
    const Link& l = u.links.back();
    return Json{{"account", {{"id", l.id}, {"login", l.login}}}, {"linked", true}};
}

// Entries written on the account's trades stay with the user under their deal ids, and show again
// once it is linked anew. Signing in with that trading session does so by itself, under a new link
// id.
void Journal::unlink(User& u, qint64 linkId) {
    auto it = std::find_if(u.links.begin(), u.links.end(),
                           [linkId](const Link& l) { return l.id == linkId; });
    if (it == u.links.end()) throw notFound("No linked account " + std::to_string(linkId) + ".");
    u.links.erase(it);
}

// Joins the deals of the linked accounts with the user's entries, newest close first. The results
// point into the Broker's deals and the user's entries, so use them before either changes. The
// window rolls back from the clock's now rather than from midnight: 7 days means the last 168
// hours, the boundary included.
std::vector<Journal::Trade> Journal::tradesOf(const User& u, int days) const {
    // Widened before multiplying: the 36500 days that saveEntry() asks for are about 3.15e12 ms,
    // far beyond 32 bits.
    const qint64 from = m_clock.now() - static_cast<qint64>(days) * kDayMs;
    std::vector<Trade> out;
    for (const Link& l : u.links) {
        const Account* a = m_broker.account(l.server, l.login);
        if (!a) continue;
        for (const Deal& d : a->deals) {
            if (d.closedAt < from) continue;
            auto e = u.entries.find(d.id);
            out.push_back(Trade{&d, a, e == u.entries.end() ? nullptr : &e->second});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Trade& x, const Trade& y) {
        return x.deal->closedAt > y.deal->closedAt;
    });
    return out;
}

// Turns scaled integers back into plain numbers: 110250 with 5 digits is sent as 1.1025. The
// stop_loss sent is the one at the open, while r_multiple may rest on the entry's planned stop, so
// the two need not agree.
Json Journal::tradeJson(const Trade& t) const {
    const Deal& d = *t.deal;
    const double scale = pow10(d.digits);
    const auto r = rMultiple(d, t.entry);
    return Json{
        {"id", d.id},
        {"account", t.account->login},
        {"symbol", d.symbol},
        {"side", sideName(d.side)},
        {"lots", static_cast<double>(d.lots) / kLotScale},
        {"net", d.net()},
        {"profit", d.profit},
        {"swap", d.swap},
        {"commission", d.commission},
        {"currency", t.account->currency},
        {"r_multiple", r ? Json(*r) : Json(nullptr)},
        {"opened_at", isoTime(d.openedAt)},
        {"closed_at", isoTime(d.closedAt)},
        {"open_price", static_cast<double>(d.openPrice) / scale},
        {"close_price", static_cast<double>(d.closePrice) / scale},
        {"stop_loss", d.slAtOpen ? Json(static_cast<double>(d.slAtOpen) / scale) : Json(nullptr)},
        {"close_reason", reasonName(d.reason)},
        {"entry", t.entry ? *t.entry : Json(nullptr)}};
}

Json Journal::trades(const User& u, int days) const {
    Json out = Json::array();
    for (const Trade& t : tradesOf(u, days)) out.push_back(tradeJson(t));
    return out;
}

// Replaces the whole entry: a field left out is saved as null, empty text or an empty list, not
// kept from before. The trade must belong to a linked account, and that is checked before the body
// is read.
Json Journal::saveEntry(User& u, qint64 tradeId, const Json& body) {
    const Deal* deal = nullptr;
    for (const Link& l : u.links) {
        const Account* a = m_broker.account(l.server, l.login);
        if (!a) continue;
        for (const Deal& d : a->deals)
            if (d.id == tradeId) deal = &d;
    }
    if (!deal) throw notFound("No trade " + std::to_string(tradeId) + " in your linked accounts.");
    const FieldReader r = FieldReader::body(body);
    onlyKeys(r, {"setup", "notes", "mistakes", "tags", "emotion_before", "emotion_after", "rating",
                 "planned_stop"});
    auto optText = [&](const char* key, size_t max) {
        const auto v = r.text(key, max);
        return v ? Json(*v) : Json(nullptr);
    };
    const auto rating = r.integer("rating", 1, 5);
    // 0 is accepted and means no planned stop. It is stored as null, so rMultiple() falls back to
    // the stop at the open.
    const auto stop = r.number("planned_stop", 0, 1e9);
    // Built in full before it is stored, so a field refused on the way leaves the earlier entry
    // untouched.
    Json entry{{"setup", optText("setup", 100)},
               {"mistakes", textList(r, "mistakes", 20, 100)},
               {"emotion_before", optText("emotion_before", 50)},
               {"emotion_after", optText("emotion_after", 50)},
               {"rating", rating ? Json(*rating) : Json(nullptr)},
               {"notes", r.text("notes", 5000).value_or("")},
               {"planned_stop", stop && *stop > 0 ? Json(*stop) : Json(nullptr)},
               {"tags", textList(r, "tags", 20, 50)},
               {"journaled_at", isoTime(m_clock.now())}};
    u.entries[tradeId] = entry;
    // Reads the trade back through the join, so the reply carries the R multiple worked out from
    // the stop just saved.
    for (const Trade& t : tradesOf(u, 36500))
        if (t.deal->id == tradeId) return Json{{"trade", tradeJson(t)}};
    // Reached only for a deal closed more than 36500 days before the clock's now.
    return Json{{"entry", entry}};
}

// Fills the totals and groupings in one pass. tz is in minutes added to UTC and decides which day,
// weekday and hour a trade falls in.
Json Journal::stats(const User& u, int days, int tz) const {
    std::vector<Trade> list = tradesOf(u, days);
    std::reverse(list.begin(), list.end());  // oldest first
    Json currencies = Json::array();
    std::set<std::string> seen;
    qint64 net = 0, wins = 0, losses = 0, winSum = 0, lossSum = 0, largestWin = 0, largestLoss = 0;
    qint64 journaled = 0;
    int streak = 0, maxWin = 0, maxLoss = 0;
    double rSum = 0;
    int rCount = 0;
    std::map<std::string, Group> calendar, bySetup, byMistake, bySymbol, bySide, byReason;
    std::vector<std::pair<std::string, Group>> byWeekday, byHour;
    static const char* kDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};
    // All seven days and 24 hours are created up front, so the loop below can index them directly:
    // Monday is 0 and 00:00 is 0.
    for (const char* d : kDays) byWeekday.emplace_back(d, Group{});
    for (int h = 0; h < 24; ++h) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d:00", h);
        byHour.emplace_back(buf, Group{});
    }
    for (const Trade& t : list) {
        const Deal& d = *t.deal;
        const qint64 n = d.net();
        const auto r = rMultiple(d, t.entry);
        // Amounts are added as they stand, without conversion; this list tells the reader which
        // currencies are in the sums.
        if (seen.insert(t.account->currency).second) currencies.push_back(t.account->currency);
        net += n;
        // A winning run counts up from 1, a losing run down from -1, and a net of 0 ends either.
        // Nets of 5, 3, -2, 0, -1 give 1, 2, -1, 0, -1, so the longest runs are 2 wins and 1 loss.
        if (n > 0) {
            ++wins;
            winSum += n;
            streak = streak > 0 ? streak + 1 : 1;
        } else if (n < 0) {
            ++losses;
            lossSum += n;
            streak = streak < 0 ? streak - 1 : -1;
        } else {
            streak = 0;
        }
        maxWin = std::max(maxWin, streak);
        maxLoss = std::max(maxLoss, -streak);
        largestWin = std::max(largestWin, n);
        largestLoss = std::min(largestLoss, n);
        if (r) {
            rSum += *r;
            ++rCount;
        }
        if (t.entry && (*t.entry).value("journaled_at", Json()).is_string()) ++journaled;
        // The calendar goes by closing time, while the weekday and hour tables below go by opening
        // time.
        calendar[dateKey(d.closedAt, tz)].add(n, r);
        const Json setup = t.entry ? t.entry->value("setup", Json()) : Json();
        bySetup[setup.is_string() ? setup.get<std::string>() : "No setup"].add(n, r);
        // A trade counts under each of its mistakes, so these rows can add up to more than the
        // number of trades.
        if (t.entry && (*t.entry)["mistakes"].is_array())
            for (const Json& m : (*t.entry)["mistakes"])
                if (m.is_string()) byMistake[m.get<std::string>()].add(n, r);
        bySymbol[d.symbol].add(n, r);
        bySide[d.side == Side::Buy ? "Long" : "Short"].add(n, r);
        byReason[reasonName(d.reason)].add(n, r);
        // With tz 120, a trade opened on Monday at 23:30 UTC falls under Tuesday and 01:00.
        const qint64 local = d.openedAt + static_cast<qint64>(tz) * 60000;
        const qint64 dayNo = dayStart(local) / kDayMs;
        // Day 0 gives 3, Thursday when Monday is 0. C++ keeps the sign of a remainder, so 7 is
        // added for days before 1970: day -1 gives 9 % 7 = 2, Wednesday.
        const int weekday =
            static_cast<int>(((dayNo % 7) + 7 + 3) % 7);  // 1970-01-01 was a Thursday
        byWeekday[static_cast<size_t>(weekday)].second.add(n, r);
        byHour[static_cast<size_t>((local - dayStart(local)) / 3600000)].second.add(n, r);
    }
    const qint64 trades = static_cast<qint64>(list.size());
    Json cal = Json::array();
    Json best, worst;
    // The comparisons are strict, so on a tie the day that comes first in the map stays. A single
    // day is both best and worst.
    for (const auto& [day, g] : calendar) {
        cal.push_back(Json{{"day", day}, {"net", g.net}, {"trades", g.trades}, {"wins", g.wins}});
        if (best.is_null() || g.net > best["net"].get<qint64>())
            best = Json{{"day", day}, {"net", g.net}};
        if (worst.is_null() || g.net < worst["net"].get<qint64>())
            worst = Json{{"day", day}, {"net", g.net}};
    }
    // Each ratio guards its own divisor. Without losses the profit factor is null; with wins of
    // 300 and losses of -200 it is 1.5. Averages of money are rounded to whole units, and avg_loss
    // stays negative.
    Json summary{
        {"currencies", currencies},
        {"trades", trades},
        {"net", net},
        {"win_rate",
         trades ? Json(rounded(wins * 100.0 / static_cast<double>(trades), 1)) : Json(nullptr)},
        {"profit_factor",
         lossSum ? Json(rounded(static_cast<double>(winSum) / static_cast<double>(-lossSum), 2))
                 : Json(nullptr)},
        {"expectancy", trades ? roundHalfAway(static_cast<long double>(net) / trades) : 0},
        {"avg_win", wins ? roundHalfAway(static_cast<long double>(winSum) / wins) : 0},
        {"avg_loss", losses ? roundHalfAway(static_cast<long double>(lossSum) / losses) : 0},
        {"avg_r", rCount ? Json(rounded(rSum / rCount, 2)) : Json(nullptr)},
        {"total_r", rCount ? Json(rounded(rSum, 2)) : Json(nullptr)},
        {"max_win_streak", maxWin},
        {"max_loss_streak", maxLoss},
        {"largest_win", largestWin},
        {"largest_loss", largestLoss},
        {"journaled", journaled}};
    // Without trades both keys are absent, not null.
    if (!best.is_null()) {
        summary["best_day"] = best;
        summary["worst_day"] = worst;
    }
    return Json{{"summary", summary},
                {"calendar", cal},
                {"by_setup", byNet(bySetup)},
                {"by_mistake", byNet(byMistake)},
                {"by_symbol", byNet(bySymbol)},
                {"by_weekday", inOrder(byWeekday)},
                {"by_hour", inOrder(byHour)},
                {"by_side", byNet(bySide)},
                {"by_close_reason", byNet(byReason)}};
}

// Returns the notes from start to end, both included; days without a note are skipped. The parsed
// dates serve only for checking, and a span of exactly 400 days still passes.
Json Journal::days(const User& u, const std::string& start, const std::string& end) const {
    const auto from = parseDateKey(start), to = parseDateKey(end);
    if (!from) throw invalid("query", "start", "must be a date such as 2024-03-05");
    if (!to) throw invalid("query", "end", "must be a date such as 2024-03-05");
    if (*to < *from) throw invalid("query", "end", "must not be before start");
    if (*to - *from > 400 * kDayMs)
        throw invalid("query", "end", "must be at most 400 days after start");
    Json out = Json::array();
    // Date keys put year, month and day in that order with fixed widths, so comparing them as text
    // follows the calendar.
    for (auto it = u.days.lower_bound(start); it != u.days.end() && it->first <= end; ++it)
        out.push_back(it->second);
    return out;
}

// Replaces the day's note as a whole, so a plan or review left out is saved as empty text.
Json Journal::saveDay(User& u, const std::string& day, const Json& body) {
    if (!parseDateKey(day)) throw invalid("path", "day", "must be a date such as 2024-03-05");
    const FieldReader r = FieldReader::body(body);
    onlyKeys(r, {"plan", "review", "mood"});
    const auto mood = r.text("mood", 50);
    Json note{{"day", day},
              {"plan", r.text("plan", 5000).value_or("")},
              {"review", r.text("review", 5000).value_or("")},
              {"mood", mood ? Json(*mood) : Json(nullptr)},
              {"updated_at", isoTime(m_clock.now())}};
    // The cap applies to new days only; an existing note can still be rewritten when the journal
    // is full.
    if (!u.days.count(day) && u.days.size() >= kMaxDays)
        throw refused("Up to " + std::to_string(kMaxDays) + " day notes per journal.");
    u.days[day] = note;
    return Json{{"day", note}};
}

}  // namespace ov::ls
