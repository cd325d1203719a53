/*
 * Keeps the accounts, sessions and trading state of a simulated broker, and turns market prices
 * into fills, profit, margin and stop-outs. Requests enter through calls such as marketOrder or
 * patchLimits, which check everything first and then change the Account they are given. Time
 * enters through advanceTo, which steps the market one second at a time and runs tickAccount on
 * the accounts after each step. Amounts are integers throughout: money in minor units of the
 * account currency, prices in points, and volume in ten-thousandths of a lot. Trading and limit
 * changes raise m_changed, which takeChanged reads and clears.
 */
#include "broker.h"

#include "clock.h"
#include "market.h"
#include "secrets.h"
#include "wire.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace ov::ls {

namespace {

// The first four caps apply to one account. kMaxSessions covers all accounts together and
// kMaxDemoAccounts the whole demo server.
constexpr size_t kMaxPositions = 500;
constexpr size_t kMaxOrders = 200;
constexpr size_t kMaxAlerts = 200;
constexpr size_t kMaxSessionsPerAccount = 20;
constexpr size_t kMaxSessions = 10000;
constexpr size_t kMaxDemoAccounts = 2000;
constexpr qint64 kHourMs = 3600000;

// Units are ten-thousandths of a lot. With 2 decimals div is 100, so 1000 units print as 0.10,
// while 1050 do not divide evenly and fall back to four places, 0.1050, so that no digits are
// lost.
std::string lotText(qint64 units, int decimals) {
    qint64 div = 1;
    for (int i = decimals; i < 4; ++i) div *= 10;
    if (units % div == 0) return fixed(units / div, decimals);
    return fixed(units, 4);
}

std::string priceText(const Instrument& in, qint64 points) {
    return fixed(points, in.digits);
}

// A null number means that limit is off. Changes that loosen a strict setup wait in pending until
// pending_at, a time in milliseconds, and applyDueLimits then moves them up into the live keys.
Json defaultLimits() {
    return Json{{"enabled", false},
                {"mode", "soft"},
                {"daily_loss_amount", nullptr},
                {"max_trades_day", nullptr},
                {"max_risk_pct", nullptr},
                {"max_positions", nullptr},
                {"loss_streak", nullptr},
                {"cooloff_minutes", nullptr},
                {"pending", Json::object()},
                {"pending_at", nullptr}};
}

// Fills in missing keys without touching values already set, so limits stored with fewer keys
// still work. The other limit code indexes pending and pending_at directly and relies on both
// being there after this call.
void ensureLimits(Account& a) {
    if (!a.limits.is_object()) a.limits = Json::object();
    const Json defaults = defaultLimits();
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (!a.limits.contains(it.key())) a.limits[it.key()] = it.value();
    if (!a.limits["pending"].is_object()) a.limits["pending"] = Json::object();
}

// A missing key, a null and a value of another type all give no number, which callers read as
// "limit off". Zero is a real limit and is returned as such.
std::optional<double> limitNumber(const Json& limits, const char* key) {
    auto it = limits.find(key);
    if (it == limits.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace

const char* sideName(Side side) {
    return side == Side::Buy ? "buy" : "sell";
}

// Sets the scale of each stored amount: 12345 is 123.45 in USD, 12345 in JPY and 12.345 in KWD.
// Changing a currency here would change the meaning of balances already kept in it.
int minorDigits(const std::string& currency) {
    if (currency == "JPY") return 0;
    if (currency == "KWD" || currency == "BHD") return 3;
    return 2;
}

std::string moneyText(qint64 minor, const std::string& currency) {
    return fixed(minor, minorDigits(currency)) + " " + currency;
}

Broker::Broker(Market& market, Clock& clock) : m_market(market), m_clock(clock) {
    m_servers = {{"orvane-demo", "Orvane Demo", "Orvane Markets", true},
                 {"orvane-live", "Orvane Live", "Orvane Markets", false}};
}

Broker::~Broker() = default;

// The pointer leads into m_servers, so it holds only as long as that list is left alone. An
// unknown code gives null.
const ServerInfo* Broker::server(const std::string& code) const {
    for (const ServerInfo& s : m_servers)
        if (s.code == code) return &s;
    return nullptr;
}

// Accounts sit behind unique_ptr, so the pointer returned stays good while the list grows. It ends
// with clearAccounts.
Account* Broker::account(const std::string& server, const std::string& login) {
    for (auto& a : m_accounts)
        if (a->server == server && a->login == login) return a.get();
    return nullptr;
}

// The cast only lets both overloads share one search; the lookup itself changes nothing.
const Account* Broker::account(const std::string& server, const std::string& login) const {
    return const_cast<Broker*>(this)->account(server, login);
}

// A second account with the same server and login replaces the contents of the first in place.
// References to the old account therefore stay valid and see the new data, and its sessions, which
// are matched by server and login, carry on.
Account& Broker::addAccount(std::unique_ptr<Account> account) {
    ensureLimits(*account);
    if (Account* old = this->account(account->server, account->login)) {
        *old = std::move(*account);
        return *old;
    }
    m_accounts.push_back(std::move(account));
    return *m_accounts.back();
}

// Sessions go too, since they name their account only by server and login and would otherwise
// attach to a later account with the same pair.
void Broker::clearAccounts() {
    m_accounts.clear();
    m_sessions.clear();
}

// Deposits are in minor units, so 1000000 is 10,000.00 USD. The server codes must be among those
// set in the constructor, because the result of the lookup is used directly.
void Broker::addFixtures(bool history, quint64 seed) {
    struct Fixture {
        const char *server, *login, *password, *investor, *name, *currency, *group;
        int leverage;
        qint64 deposit;
    };
    static const Fixture kFixtures[] = {
        {"orvane-demo", "1000001", "demo-pass-1", "demo-view-1", "Alex Morgan", "USD",
         "demo-standard", 100, 1000000},
        {"orvane-demo", "1000002", "demo-pass-2", "", "Sam Rivera", "USD", "demo-standard", 500,
         10000000},
        {"orvane-live", "2000001", "live-pass-1", "live-view-1", "Jordan Lee", "USD", "live-pro",
         200, 2500000},
        {"orvane-live", "2000002", "live-pass-2", "", "Chris Weber", "EUR", "live-standard", 30,
         500000},
    };
    const qint64 now = m_clock.now();
    for (const Fixture& f : kFixtures) {
        auto a = std::make_unique<Account>();
        a->server = f.server;
        a->login = f.login;
        a->passwordHash = hashPassword(f.password);
        // An empty investor password leaves the hash empty, and signIn then offers no read-only
        // way in for that account.
        if (*f.investor) a->investorHash = hashPassword(f.investor);
        a->name = f.name;
        a->currency = f.currency;
        a->group = f.group;
        a->leverage = f.leverage;
        a->demo = server(f.server)->demo;
        // Twenty days back places the deposit before any seeded deal, as seedHistory opens nothing
        // earlier than 14 days ago.
        a->createdAt = now - 20 * kDayMs;
        a->balance = f.deposit;
        a->operations.push_back(Operation{++counters.operation, "deposit",
                                          a->demo ? "Demo funds" : "Bank transfer",
                                          "Orvane Markets", f.deposit, a->createdAt});
        // History is seeded on the stored account, after the move; the local pointer is empty from
        // here on.
        Account& added = addAccount(std::move(a));
        if (history) seedHistory(added, seed);
    }
}

// Returns the new account and hands the generated password back through the last parameter. That
// is the only time it is available, as the account keeps just its hash.
Account& Broker::openDemo(const std::string& currency, qint64 deposit, int leverage,
                          const std::string& name, std::string& password) {
    size_t demos = 0;
    for (const auto& a : m_accounts)
        if (a->server == "orvane-demo") ++demos;
    if (demos >= kMaxDemoAccounts) throw refused("No more demo accounts can be opened here.");
    auto a = std::make_unique<Account>();
    a->server = "orvane-demo";
    // The counter can land on a login that is already taken, by a fixture or a loaded account, so
    // it moves on until one is free.
    do {
        a->login = std::to_string(++counters.demoLogin);
    } while (account(a->server, a->login));
    password = randomPassword(12);
    a->passwordHash = hashPassword(password);
    a->name = name.empty() ? "Demo trader" : name;
    a->currency = currency;
    a->group = "demo-standard";
    a->leverage = leverage;
    a->demo = true;
    a->createdAt = m_clock.now();
    a->balance = deposit;
    a->operations.push_back(Operation{++counters.operation, "deposit", "Demo funds",
                                      "Orvane Markets", deposit, a->createdAt});
    return addAccount(std::move(a));
}

// ---- sessions ----

Session& Broker::signIn(const std::string& serverCode, const std::string& login,
                        const std::string& password, const std::string& device,
                        const std::string& ip) {
    if (!server(serverCode)) throw refused("Unknown server \"" + serverCode + "\".");
    Account* a = account(serverCode, login);
    bool readOnly = false;
    if (!a) throw ServiceError(401, "Wrong login or password.");
    if (verifyPassword(password, a->passwordHash)) {
        readOnly = false;
    } else if (!a->investorHash.empty() && verifyPassword(password, a->investorHash)) {
        readOnly = true;
    } else {
        throw ServiceError(401, "Wrong login or password.");
    }

    // Bounded: the oldest sessions of the account, and then of everyone, make room.
    std::vector<std::string> mine;
    for (const auto& [token, s] : m_sessions)
        if (s.server == serverCode && s.login == login) mine.push_back(token);
    // The test is >= because one more session is about to be added: with 20 present one is
    // dropped, and the new one makes 20 again. "Oldest" goes by lastSeen, not by createdAt, so a
    // long-lived session that is still in use stays.
    while (mine.size() >= kMaxSessionsPerAccount) {
        auto oldest = std::min_element(mine.begin(), mine.end(), [this](auto& x, auto& y) {
            return m_sessions[x].lastSeen < m_sessions[y].lastSeen;
        });
        m_sessions.erase(*oldest);
        mine.erase(oldest);
    }
    // Runs after the account's own trimming, which may already have made enough room. This pass
    // can end sessions of other accounts.
    while (m_sessions.size() >= kMaxSessions) {
        auto oldest = std::min_element(m_sessions.begin(), m_sessions.end(), [](auto& x, auto& y) {
            return x.second.lastSeen < y.second.lastSeen;
        });
        m_sessions.erase(oldest);
    }

    Session s;
    s.token = randomToken();
    s.server = serverCode;
    s.login = login;
    s.readOnly = readOnly;
    s.createdAt = s.lastSeen = m_clock.now();
    s.device = device.empty() ? "Unknown client" : device;
    s.ip = ip;
    // Returns the stored session, not the local one, so changes the caller makes to it are kept.
    return m_sessions[s.token] = s;
}

// A session whose account is gone is removed on the spot and reported as unknown, so a caller that
// gets a pointer can count on the account existing. lastSeen is not updated here.
Session* Broker::session(const std::string& token) {
    auto it = m_sessions.find(token);
    if (it == m_sessions.end()) return nullptr;
    if (!account(it->second.server, it->second.login)) {
        m_sessions.erase(it);
        return nullptr;
    }
    return &it->second;
}

// An unknown token is ignored.
void Broker::endSession(const std::string& token) {
    m_sessions.erase(token);
}
void Broker::endAllSessions() {
    m_sessions.clear();
}

// Most recently seen first. The pointers refer to the stored sessions and must not be kept past
// the end of those sessions.
std::vector<const Session*> Broker::sessionsOf(const Account& a) const {
    std::vector<const Session*> out;
    for (const auto& [token, s] : m_sessions)
        if (s.server == a.server && s.login == a.login) out.push_back(&s);
    std::sort(out.begin(), out.end(),
              [](const Session* x, const Session* y) { return x->lastSeen > y->lastSeen; });
    return out;
}

// ---- money ----

const Instrument& Broker::instrument(qint64 id) const {
    const Instrument* in = m_market.find(id);
    if (!in) throw notFound("Unknown instrument " + std::to_string(id) + ".");
    return *in;
}

// Takes an amount in whole units of the given currency and returns minor units of the account:
// 12.5 EUR at a rate of 1.1 is 13.75 USD, stored as 1375. Rounding happens once, at the end. Where
// the market has no rate for the pair, 1.0 is used.
qint64 Broker::toAccount(const Account& a, const std::string& currency, long double amount) const {
    const long double rate = m_market.rate(currency, a.currency).value_or(1.0);
    return roundHalfAway(amount * rate * static_cast<long double>(pow10(minorDigits(a.currency))));
}

// What a move of one point is worth for this volume, in minor units. One lot of a 100000 contract
// with 5 digits, quoted in the account's USD, gives 100, or one dollar a point. It stays unrounded
// because checkLimits multiplies it by a distance, which would magnify a rounding error.
long double Broker::pointValue(const Account& a, const Instrument& in, qint64 lots) const {
    const long double rate = m_market.rate(in.quote, a.currency).value_or(1.0);
    return static_cast<long double>(lots) / kLotScale * in.contractSize / pow10(in.digits) * rate *
           pow10(minorDigits(a.currency));
}

// The price difference is taken so that a gain is positive for both sides. Buying 0.10 lots (1000
// units) of a 100000 contract at 110000 and closing at 110050 with 5 digits gives 0.0005 * 0.1 *
// 100000 = 5.00 in the quote currency, then converted by toAccount.
qint64 Broker::profitAt(const Account& a, const Instrument& in, Side side, qint64 lots, qint64 open,
                        qint64 close) const {
    const qint64 diff = side == Side::Buy ? close - open : open - close;
    const long double amount = static_cast<long double>(diff) / pow10(in.digits) *
                               static_cast<long double>(lots) / kLotScale * in.contractSize;
    return toAccount(a, in.quote, amount);
}

// Uses the price the position could be closed at now: the bid for a buy, the ask for a sell. With
// unchanged prices a new position therefore starts down by the gap between the two. Swap and
// commission are not included.
qint64 Broker::profit(const Account& a, const Position& p) const {
    const Instrument& in = instrument(p.instrumentId);
    const qint64 close = p.side == Side::Buy ? m_market.bid(in.id) : m_market.ask(in.id);
    return profitAt(a, in, p.side, p.lots, p.openPrice, close);
}

qint64 Broker::marginFor(const Account& a, const Instrument& in, qint64 lots, qint64 price) const {
    int leverage = std::max(1, a.leverage);
    if (in.leverageCap > 0) leverage = std::min(leverage, in.leverageCap);
    const long double notional = static_cast<long double>(lots) / kLotScale * in.contractSize *
                                 static_cast<long double>(price) / pow10(in.digits);
    return toAccount(a, in.quote, notional / leverage);
}

// The result is a positive cost that figures subtracts: 700 per lot on half a lot is 3.50 USD, or
// 350 before any conversion.
qint64 Broker::commissionFor(const Account& a, const Instrument& in, qint64 lots) const {
    // Commission is quoted in hundredths of a US dollar per lot.
    const long double usd =
        in.commissionPerLot / 100.0L * static_cast<long double>(lots) / kLotScale;
    return toAccount(a, "USD", usd);
}

// Worked out afresh from current prices on each call; nothing is cached. Margin is the sum fixed
// when the positions were opened, so price moves change only floating. Opening does not touch the
// balance, so the commission of an open position shows up here. The level keeps its initial value
// when no margin is in use.
Figures Broker::figures(const Account& a) const {
    Figures f;
    f.balance = a.balance;
    f.credit = a.credit;
    for (const Position& p : a.positions) {
        f.floating += profit(a, p) + p.swap - p.commission;
        f.margin += p.margin;
    }
    f.equity = f.balance + f.credit + f.floating;
    f.freeMargin = f.equity - f.margin;
    if (f.margin > 0) f.level = f.equity * 100 / f.margin;
    return f;
}

// ---- checks ----

qint64 Broker::parseLots(const Instrument& in, double lots, const char* field) const {
    const int decimals = in.lotDecimals();
    const long double scaled = static_cast<long double>(lots) * kLotScale;
    const qint64 units = roundHalfAway(scaled);
    // A decimal such as 0.07 has no exact binary form, so 700 units may arrive a hair off; the
    // tolerance accepts that. 0.00005 lots scales to 0.5, is far from a whole unit and is refused.
    if (std::fabs(static_cast<double>(scaled - units)) > 1e-6 || units % in.lotStep != 0)
        throw invalid("body", field,
                      "must be a multiple of " + lotText(in.lotStep, decimals) + " lots");
    if (units < in.minLot)
        throw invalid("body", field, "must be at least " + lotText(in.minLot, decimals) + " lots");
    if (units > in.maxLot)
        throw invalid("body", field, "must be at most " + lotText(in.maxLot, decimals) + " lots");
    return units;
}

// 1.0850 with 5 digits becomes 108500. The lower bound of 1 matters because 0 stands for "no
// level" in sl and tp, and a tiny price would otherwise read as none.
qint64 Broker::toPoints(const Instrument& in, double price) const {
    return std::max<qint64>(1, roundHalfAway(static_cast<long double>(price) * pow10(in.digits)));
}

// Zero levels pass, as they are not set. A level equal to the reference is refused, because
// tickAccount triggers on equality: for a buy with a reference of 108500, a stop at 108500 fails
// and one at 108499 passes.
void Broker::checkLevels(const Instrument& in, Side side, qint64 reference, qint64 sl, qint64 tp,
                         const std::string& what) const {
    const std::string ref = priceText(in, reference);
    if (side == Side::Buy) {
        if (sl && sl >= reference)
            throw refused("Stop loss must be below " + ref + " for " + what + ".");
        if (tp && tp <= reference)
            throw refused("Take profit must be above " + ref + " for " + what + ".");
    } else {
        if (sl && sl <= reference)
            throw refused("Stop loss must be above " + ref + " for " + what + ".");
        if (tp && tp >= reference)
            throw refused("Take profit must be below " + ref + " for " + what + ".");
    }
}

// No timer runs for this. Due changes take effect when limits are next read, checked or patched,
// so those three call it first. All waiting changes share one time and are applied together.
void Broker::applyDueLimits(Account& a) {
    ensureLimits(a);
    Json& pending = a.limits["pending"];
    const Json& at = a.limits["pending_at"];
    if (pending.empty() || !at.is_number_integer() || at.get<qint64>() > m_clock.now()) return;
    for (auto it = pending.begin(); it != pending.end(); ++it) a.limits[it.key()] = it.value();
    // Must follow the loop: pending is a reference to the very object being copied from.
    pending = Json::object();
    a.limits["pending_at"] = nullptr;
    m_changed = true;
}

// Collects a message for each limit the new order meets and refuses nothing itself; the caller
// decides by mode. The price is the expected entry, in points.
std::vector<std::string> Broker::checkLimits(Account& a, const Instrument& in, qint64 lots,
                                             qint64 price, qint64 sl) {
    applyDueLimits(a);
    const Json& l = a.limits;
    std::vector<std::string> out;
    if (l.value("enabled", false) != true) return out;
    const qint64 now = m_clock.now();
    const qint64 today = dayStart(now);

    // The comparison is >= since the new position would come on top: holding 3 with a limit of 3
    // already warns.
    if (auto n = limitNumber(l, "max_positions");
        n && static_cast<double>(a.positions.size()) >= *n)
        out.push_back("You already hold " + std::to_string(a.positions.size()) +
                      " positions, your limit.");
    // Counts openings, not open positions, so one that was opened and closed today still counts.
    if (auto n = limitNumber(l, "max_trades_day")) {
        const auto opened =
            std::count_if(a.opens.begin(), a.opens.end(), [today](qint64 t) { return t >= today; });
        if (static_cast<double>(opened) >= *n)
            out.push_back(std::to_string(opened) + " positions opened today, your limit.");
    }
    // Adds the floating result of all open positions, including those from earlier days, to what
    // was closed today. With -3000 closed, -2500 floating and a limit of 5000, -5500 is past -5000
    // and warns.
    if (auto n = limitNumber(l, "daily_loss_amount")) {
        qint64 realised = 0;
        for (const Deal& d : a.deals)
            if (d.closedAt >= today) realised += d.net();
        if (static_cast<double>(realised + figures(a).floating) <= -*n)
            out.push_back("Today's loss has reached your daily limit of " +
                          moneyText(static_cast<qint64>(*n), a.currency) + ".");
    }
    if (auto n = limitNumber(l, "max_risk_pct")) {
        // Without a stop the possible loss has no bound, so there is no percentage to compare.
        if (!sl) {
            out.push_back("Your limits need a stop loss on every order.");
        } else {
            const qint64 equity = figures(a).equity;
            // Distance to the stop times the value of a point. An entry at 110000 with a stop at
            // 109900 and 100 cents a point risks 10000 cents, which is 2% of an equity of 500000.
            const long double risk =
                std::fabs(static_cast<double>(price - sl)) * pointValue(a, in, lots);
            // With no equity left there is nothing to divide by. 1000 lies above the 100 that
            // patchLimits allows as a maximum, so such an order warns under any limit set there.
            const long double pct = equity > 0 ? risk * 100 / equity : 1000;
            if (pct > *n)
                out.push_back("This trade risks " + fixed(roundHalfAway(pct * 10), 1) +
                              "% of equity, above your limit.");
        }
    }
    if (auto n = limitNumber(l, "loss_streak")) {
        int streak = 0;
        // Walks back from the newest deal to the first that did not lose, so the deals must be
        // kept in closing order. A partial close is a deal of its own and counts.
        for (auto it = a.deals.rbegin(); it != a.deals.rend() && it->net() < 0; ++it) ++streak;
        const double cooloff = limitNumber(l, "cooloff_minutes").value_or(15);
        // The streak test also protects deals.back(), which must not be called on an empty list.
        // The pause runs from the last close: with 15 minutes, a loss closed at 10:00 blocks until
        // 10:15.
        if (streak > 0 && streak >= *n &&
            now < a.deals.back().closedAt + static_cast<qint64>(cooloff * 60000))
            out.push_back("New orders pause after " + std::to_string(streak) +
                          " losing trades in a row; try again later.");
    }
    return out;
}

// ---- trading ----

qint64 Broker::openPosition(Account& a, const Instrument& in, Side side, qint64 lots, qint64 sl,
                            qint64 tp, qint64 orderId) {
    const qint64 now = m_clock.now();
    Position p;
    p.id = ++counters.position;
    p.orderId = orderId;
    p.instrumentId = in.id;
    p.side = side;
    p.lots = lots;
    p.openPrice = side == Side::Buy ? m_market.ask(in.id) : m_market.bid(in.id);
    p.sl = sl;
    p.tp = tp;
    // Kept apart from sl, which modifyPosition and the trailing stop change later, so the deal can
    // still report the first stop.
    p.slAtOpen = sl;
    p.margin = marginFor(a, in, lots, p.openPrice);
    p.commission = commissionFor(a, in, lots);
    // For the record only: figures leaves it out, because opening and closing on opposite sides of
    // the spread already puts this cost into the profit.
    p.spreadCost = toAccount(a, in.quote,
                             static_cast<long double>(in.spread) / pow10(in.digits) *
                                 static_cast<long double>(lots) / kLotScale * in.contractSize);
    p.openedAt = now;
    a.positions.push_back(p);
    // Opening times are kept apart from the positions so that closing one does not lower the day's
    // count. Entries older than two days are dropped from the front, which is more than the daily
    // limit looks back.
    a.opens.push_back(now);
    while (!a.opens.empty() && a.opens.front() < now - 2 * kDayMs) a.opens.pop_front();
    m_changed = true;
    return p.id;
}

// The checks that can refuse the order come before openPosition, so a refused order opens nothing.
// In soft mode the order goes through and the warnings are returned with it.
std::vector<std::string> Broker::marketOrder(Account& a, qint64 instrumentId, Side side,
                                             double lots, std::optional<double> sl,
                                             std::optional<double> tp, qint64& positionId) {
    const Instrument& in = instrument(instrumentId);
    if (in.tradeMode == "disabled") throw refused("Trading is disabled for " + in.symbol + ".");
    if (in.tradeMode == "close_only")
        throw refused(in.symbol + " is close-only: new positions are not accepted.");
    const qint64 units = parseLots(in, lots, "lots");
    if (a.positions.size() >= kMaxPositions)
        throw refused("Up to " + std::to_string(kMaxPositions) + " open positions per account.");
    // A missing level and one of zero or less both mean "none" and become 0, without passing
    // through toPoints, which would make them 1.
    const qint64 slPts = sl && *sl > 0 ? toPoints(in, *sl) : 0;
    const qint64 tpPts = tp && *tp > 0 ? toPoints(in, *tp) : 0;
    const qint64 fill = side == Side::Buy ? m_market.ask(in.id) : m_market.bid(in.id);
    // Stops are measured against the price the position would close at, the same side tickAccount
    // compares them with. Measured against the fill, a stop inside the spread would be accepted
    // and hit at the next tick.
    const qint64 closeRef = side == Side::Buy ? m_market.bid(in.id) : m_market.ask(in.id);
    checkLevels(in, side, closeRef, slPts, tpPts, side == Side::Buy ? "a buy" : "a sell");

    std::vector<std::string> warnings = checkLimits(a, in, units, fill, slPts);
    // Only the first message is shown in a refusal.
    if (!warnings.empty() && a.limits.value("mode", "soft") == "hard")
        throw refused("Risk limit: " + warnings.front());

    // Margin equal to what is free is still accepted. The message shows negative free margin as
    // zero.
    const qint64 need = marginFor(a, in, units, fill);
    const Figures f = figures(a);
    if (need > f.freeMargin)
        throw refused("Not enough free margin: this order needs " + moneyText(need, a.currency) +
                      " and " + moneyText(std::max<qint64>(0, f.freeMargin), a.currency) +
                      " is free.");
    positionId = openPosition(a, in, side, units, slPts, tpPts, ++counters.order);
    return warnings;
}

// Stores the order for tickAccount to fill later. No margin is reserved here; whether it is enough
// is decided when the price is reached.
std::vector<std::string> Broker::pendingOrder(Account& a, qint64 instrumentId, Side side,
                                              bool limit, double price, double lots,
                                              std::optional<double> sl, std::optional<double> tp,
                                              qint64& orderId) {
    const Instrument& in = instrument(instrumentId);
    if (in.tradeMode == "disabled") throw refused("Trading is disabled for " + in.symbol + ".");
    if (in.tradeMode == "close_only")
        throw refused(in.symbol + " is close-only: new orders are not accepted.");
    const qint64 units = parseLots(in, lots, "lots");
    if (a.orders.size() >= kMaxOrders)
        throw refused("Up to " + std::to_string(kMaxOrders) + " pending orders per account.");
    const qint64 at = toPoints(in, price);
    const qint64 bid = m_market.bid(in.id), ask = m_market.ask(in.id);
    const std::string kind =
        std::string(side == Side::Buy ? "buy" : "sell") + (limit ? " limit" : " stop");
    // The four checks make sure the order is not already triggered. With an ask of 110020, a buy
    // limit at 110019 is accepted and one at 110020 is not, since tickAccount would fill it at the
    // next tick.
    if (side == Side::Buy && limit && at >= ask)
        throw refused("A buy limit must be below the ask (" + priceText(in, ask) + ").");
    if (side == Side::Buy && !limit && at <= ask)
        throw refused("A buy stop must be above the ask (" + priceText(in, ask) + ").");
    if (side == Side::Sell && limit && at <= bid)
        throw refused("A sell limit must be above the bid (" + priceText(in, bid) + ").");
    if (side == Side::Sell && !limit && at >= bid)
        throw refused("A sell stop must be below the bid (" + priceText(in, bid) + ").");
    const qint64 slPts = sl && *sl > 0 ? toPoints(in, *sl) : 0;
    const qint64 tpPts = tp && *tp > 0 ? toPoints(in, *tp) : 0;
    // Levels are measured from the order's own price and not from the market, as the position will
    // start near there.
    checkLevels(in, side, at, slPts, tpPts, "a " + kind + " at " + priceText(in, at));

    std::vector<std::string> warnings = checkLimits(a, in, units, at, slPts);
    if (!warnings.empty() && a.limits.value("mode", "soft") == "hard")
        throw refused("Risk limit: " + warnings.front());

    PendingOrder o;
    o.id = ++counters.order;
    o.instrumentId = in.id;
    o.side = side;
    o.limit = limit;
    o.lots = units;
    o.price = at;
    o.sl = slPts;
    o.tp = tpPts;
    o.createdAt = m_clock.now();
    a.orders.push_back(o);
    orderId = o.id;
    m_changed = true;
    return warnings;
}

void Broker::cancelPending(Account& a, qint64 orderId) {
    auto it = std::find_if(a.orders.begin(), a.orders.end(),
                           [orderId](const PendingOrder& o) { return o.id == orderId; });
    if (it == a.orders.end())
        throw notFound("Unknown pending order " + std::to_string(orderId) + ".");
    a.orders.erase(it);
    m_changed = true;
}

// Closes a volume at the current price and books it as a deal. The index must be valid. A volume
// at or above the position's closes it whole; a smaller one leaves the rest open under the same
// id.
void Broker::closeLots(Account& a, size_t index, qint64 lots, const std::string& reason) {
    Position& p = a.positions[index];
    const Instrument& in = instrument(p.instrumentId);
    const qint64 close = p.side == Side::Buy ? m_market.bid(in.id) : m_market.ask(in.id);
    const bool full = lots >= p.lots;
    if (full) lots = p.lots;
    // Splits an amount by volume. Closing 1000 of 3000 units with a swap of -101 books -34 and
    // leaves -67. The rest is found by subtraction below, so the parts add up exactly, and the
    // final close takes what remains.
    auto part = [&](qint64 v) {
        return full ? v : roundHalfAway(static_cast<long double>(v) * lots / p.lots);
    };
    Deal d;
    d.id = ++counters.deal;
    d.positionId = p.id;
    d.instrumentId = in.id;
    d.symbol = in.symbol;
    d.side = p.side;
    d.lots = lots;
    d.digits = in.digits;
    d.openPrice = p.openPrice;
    d.closePrice = close;
    d.profit = profitAt(a, in, p.side, lots, p.openPrice, close);
    d.swap = part(p.swap);
    d.commission = part(p.commission);
    d.spreadCost = part(p.spreadCost);
    d.openedAt = p.openedAt;
    d.closedAt = m_clock.now();
    d.slAtOpen = p.slAtOpen;
    // Only a manual close is renamed to partial; other reasons keep their name.
    d.reason = full ? reason : (reason == "manual" ? "partial" : reason);
    // Taken before p.lots is reduced, because part divides by it.
    const qint64 margin = part(p.margin);
    a.balance += d.net();
    a.deals.push_back(d);
    if (full) {
        // From here p refers to a removed element or to its neighbour, so nothing may read it
        // afterwards. Callers that loop must not move on, as the next position has taken this
        // index.
        a.positions.erase(a.positions.begin() + static_cast<long>(index));
    } else {
        p.lots -= lots;
        p.swap -= d.swap;
        p.commission -= d.commission;
        p.spreadCost -= d.spreadCost;
        p.margin -= margin;
    }
    m_changed = true;
}

// No volume means the whole position. Only the disabled mode blocks closing, so positions in a
// close-only instrument can still be closed.
void Broker::closePosition(Account& a, qint64 positionId, std::optional<double> lots) {
    auto it = std::find_if(a.positions.begin(), a.positions.end(),
                           [positionId](const Position& p) { return p.id == positionId; });
    if (it == a.positions.end())
        throw notFound("Unknown position " + std::to_string(positionId) + ".");
    const Instrument& in = instrument(it->instrumentId);
    if (in.tradeMode == "disabled") throw refused("Trading is disabled for " + in.symbol + ".");
    qint64 units = it->lots;
    if (lots) {
        units = parseLots(in, *lots, "lots");
        const int decimals = in.lotDecimals();
        if (units > it->lots)
            throw refused("The position holds only " + lotText(it->lots, decimals) + " lots.");
        // Keeps a remainder that could never be opened by itself from being left behind: with a
        // minimum of 0.02, closing 0.02 of 0.03 is refused. Closing everything is not affected.
        if (units < it->lots && it->lots - units < in.minLot)
            throw refused("The rest would be below the minimum of " + lotText(in.minLot, decimals) +
                          " lots; close the whole position instead.");
    }
    closeLots(a, static_cast<size_t>(it - a.positions.begin()), units, "manual");
}

// Returns how many were closed. Winners and losers go by price profit alone, without swap and
// commission, and a result of exactly zero is neither. Positions in disabled instruments are
// skipped without an error, and an unknown word closes nothing.
int Broker::closeAll(Account& a, const std::string& which) {
    int closed = 0;
    for (size_t i = 0; i < a.positions.size();) {
        const qint64 pl = profit(a, a.positions[i]);
        const bool take =
            which == "all" || (which == "winners" && pl > 0) || (which == "losers" && pl < 0);
        const Instrument& in = instrument(a.positions[i].instrumentId);
        if (take && in.tradeMode != "disabled") {
            closeLots(a, i, a.positions[i].lots, "manual");
            ++closed;
        } else {
            // Advances only when nothing was closed, because closeLots moves the next position to
            // this index.
            ++i;
        }
    }
    return closed;
}

// Replaces both levels, so leaving one out removes it. They are checked against the current
// closing price before either is written.
void Broker::modifyPosition(Account& a, qint64 positionId, std::optional<double> sl,
                            std::optional<double> tp) {
    auto it = std::find_if(a.positions.begin(), a.positions.end(),
                           [positionId](const Position& p) { return p.id == positionId; });
    if (it == a.positions.end())
        throw notFound("Unknown position " + std::to_string(positionId) + ".");
    const Instrument& in = instrument(it->instrumentId);
    const qint64 slPts = sl && *sl > 0 ? toPoints(in, *sl) : 0;
    const qint64 tpPts = tp && *tp > 0 ? toPoints(in, *tp) : 0;
    const qint64 ref = it->side == Side::Buy ? m_market.bid(in.id) : m_market.ask(in.id);
    checkLevels(in, it->side, ref, slPts, tpPts, it->side == Side::Buy ? "a buy" : "a sell");
    it->sl = slPts;
    it->tp = tpPts;
    m_changed = true;
}

// Distances are in points, not in price. This only stores the settings; the stop itself first
// moves in tickAccount. Switching trailing off leaves the stop where it is.
void Broker::setTrailing(Account& a, qint64 positionId, std::optional<double> points,
                         std::optional<double> step) {
    auto it = std::find_if(a.positions.begin(), a.positions.end(),
                           [positionId](const Position& p) { return p.id == positionId; });
    if (it == a.positions.end())
        throw notFound("Unknown position " + std::to_string(positionId) + ".");
    if (!points || *points <= 0) {
        it->trailPoints = it->trailStep = 0;
    } else {
        it->trailPoints = std::max<qint64>(1, roundHalfAway(*points));
        // A step of at least 1 means that an existing stop moves only when it really improves.
        it->trailStep = step && *step >= 1 ? roundHalfAway(*step) : 1;
    }
    m_changed = true;
}

// Alerts that have fired stay in the list and count toward the cap until deleteAlert removes them.
qint64 Broker::addAlert(Account& a, qint64 instrumentId, bool above, double price) {
    const Instrument& in = instrument(instrumentId);
    if (a.alerts.size() >= kMaxAlerts)
        throw refused("Up to " + std::to_string(kMaxAlerts) + " alerts per account.");
    Alert al;
    al.id = ++counters.alert;
    al.instrumentId = in.id;
    al.above = above;
    al.price = toPoints(in, price);
    al.createdAt = m_clock.now();
    a.alerts.push_back(al);
    m_changed = true;
    return al.id;
}

void Broker::deleteAlert(Account& a, qint64 alertId) {
    auto it = std::find_if(a.alerts.begin(), a.alerts.end(),
                           [alertId](const Alert& al) { return al.id == alertId; });
    if (it == a.alerts.end()) throw notFound("Unknown alert " + std::to_string(alertId) + ".");
    a.alerts.erase(it);
    m_changed = true;
}

// Only the main password is accepted as the current one, not the investor password. The length is
// counted in bytes.
void Broker::changePassword(Account& a, const std::string& current, const std::string& next) {
    if (!verifyPassword(current, a.passwordHash))
        throw refused("The current password is not correct.");
    if (next.size() < 8) throw invalid("body", "new_password", "must be at least 8 characters");
    a.passwordHash = hashPassword(next);
    m_changed = true;
}

// ---- limits ----

Json Broker::limits(Account& a) {
    applyDueLimits(a);
    Json l = a.limits;
    const Json& at = a.limits["pending_at"];
    l["pending_at"] = at.is_number_integer() ? Json(isoTime(at.get<qint64>())) : Json(nullptr);
    const qint64 today = dayStart(m_clock.now());
    const auto trades =
        std::count_if(a.opens.begin(), a.opens.end(), [today](qint64 t) { return t >= today; });
    qint64 realised = 0;
    for (const Deal& d : a.deals)
        if (d.closedAt >= today) realised += d.net();
    return Json{{"limits", l}, {"today", {{"trades", trades}, {"realised", realised}}}};
}

// Tightening takes effect at once. Loosening waits 24 hours if the limits are on and in hard mode.
// The patch is read into changes first, so a bad field throws before any of it is applied.
Json Broker::patchLimits(Account& a, const Json& patch) {
    applyDueLimits(a);
    const FieldReader r(patch, "body");
    static const std::vector<std::string> kCounts = {"max_trades_day", "max_positions",
                                                     "loss_streak", "cooloff_minutes"};
    Json changes = Json::object();
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        const std::string& key = it.key();
        if (key == "enabled") {
            changes[key] = *r.boolean(key);
        } else if (key == "mode") {
            const std::string mode = r.needText(key, 8);
            if (mode != "hard" && mode != "soft") throw r.error(key, "must be hard or soft");
            changes[key] = mode;
        } else if (key == "daily_loss_amount") {
            const auto v = r.integer(key, 0, 1000000000000LL);
            changes[key] = v ? Json(*v) : Json(nullptr);
        } else if (key == "max_risk_pct") {
            const auto v = r.number(key, 0, 100);
            changes[key] = v ? Json(*v) : Json(nullptr);
        } else if (std::find(kCounts.begin(), kCounts.end(), key) != kCounts.end()) {
            const auto v = r.integer(key, 0, key == "cooloff_minutes" ? 10080 : 10000);
            changes[key] = v ? Json(*v) : Json(nullptr);
        } else if (key == "clear_pending") {
            // Read only so that a value of the wrong type fails here, with the others; it is acted
            // on below.
            r.boolean(key);
        } else {
            throw r.error(key, "unknown limit");
        }
    }
    // Clearing comes before the new changes are applied, so one patch can drop the old waiting
    // changes and add its own.
    if (r.boolean("clear_pending").value_or(false)) a.limits["pending"] = Json::object();

    Json& l = a.limits;
    // Taken once, before the loop. Otherwise a patch that also sets soft mode would free the
    // changes after it from the delay.
    const bool strict = l.value("enabled", false) == true && l.value("mode", "") == "hard";
    auto looser = [&](const std::string& key, const Json& next) {
        const Json& old = l[key];
        if (key == "enabled") return old == true && next == false;
        if (key == "mode") return old == "hard" && next == "soft";
        // Turned around, since a shorter pause is the looser one. Null counts as 15 minutes, the
        // default checkLimits uses.
        if (key == "cooloff_minutes") {
            const double o = old.is_number() ? old.get<double>() : 15;
            const double n = next.is_number() ? next.get<double>() : 15;
            return n < o;
        }
        // With no old limit any number is tighter. Otherwise a higher number or null is looser:
        // max_positions from 5 to 10 waits, from 5 to 3 does not.
        if (!old.is_number()) return false;
        return !next.is_number() || next.get<double>() > old.get<double>();
    };
    bool deferred = false;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (strict && looser(it.key(), it.value())) {
            l["pending"][it.key()] = it.value();
            deferred = true;
        } else {
            l[it.key()] = it.value();
            // A change applied now cancels an older one waiting for the same key, which would
            // otherwise overwrite it later.
            l["pending"].erase(it.key());
        }
    }
    // The time is shared, so a new loosening restarts the wait for those already pending: one with
    // 4 hours to go is back to 24.
    if (deferred) l["pending_at"] = m_clock.now() + 24 * kHourMs;
    if (l["pending"].empty()) l["pending_at"] = nullptr;
    m_changed = true;
    Json reply = limits(a);
    reply["message"] = deferred ? "Saved. Loosening takes effect later, in 24 hours." : "Saved.";
    return reply;
}

// ---- time ----

void Broker::roll(Account& a) {
    for (Position& p : a.positions) {
        const Instrument& in = instrument(p.instrumentId);
        const double perLot = p.side == Side::Buy ? in.swapLong : in.swapShort;
        p.swap += toAccount(a, "USD", static_cast<long double>(perLot) * p.lots / kLotScale);
    }
    if (!a.positions.empty()) m_changed = true;
}

// Works through stops, pending orders, alerts and then stop-out, at one set of prices. A position
// opened by a pending order here meets its own stop at the next tick, because the first loop is
// already over.
void Broker::tickAccount(Account& a) {
    if (a.positions.empty() && a.orders.empty() && a.alerts.empty()) return;
    const qint64 now = m_clock.now();

    for (size_t i = 0; i < a.positions.size();) {
        Position& p = a.positions[i];
        const Instrument& in = instrument(p.instrumentId);
        const qint64 bid = m_market.bid(in.id), ask = m_market.ask(in.id);
        const bool buy = p.side == Side::Buy;
        if (p.trailPoints > 0) {
            if (buy) {
                // The stop starts to follow only once it would lock in a gain. Opened at 110000
                // with a distance of 100 and a step of 10, a bid of 110150 sets it to 110050. At
                // 110159 it stays, and at 110160 it moves to 110060. It does not move back when
                // the price falls.
                const qint64 candidate = bid - p.trailPoints;
                if (candidate > p.openPrice && (p.sl == 0 || candidate >= p.sl + p.trailStep)) {
                    p.sl = candidate;
                    m_changed = true;
                }
            } else {
                const qint64 candidate = ask + p.trailPoints;
                if (candidate < p.openPrice && (p.sl == 0 || candidate <= p.sl - p.trailStep)) {
                    p.sl = candidate;
                    m_changed = true;
                }
            }
        }
        const bool hitSl = p.sl && (buy ? bid <= p.sl : ask >= p.sl);
        const bool hitTp = p.tp && (buy ? bid >= p.tp : ask <= p.tp);
        // The stop goes first if both levels are met. The deal closes at the current price, which
        // can be worse than the stop after a jump.
        if (hitSl) {
            closeLots(a, i, p.lots, p.trailPoints ? "trailing" : "sl");
        } else if (hitTp) {
            closeLots(a, i, p.lots, "tp");
        } else {
            ++i;
        }
    }

    for (size_t i = 0; i < a.orders.size();) {
        // A copy, because the element is erased before its values are used for the fill.
        const PendingOrder o = a.orders[i];
        const Instrument& in = instrument(o.instrumentId);
        const qint64 bid = m_market.bid(in.id), ask = m_market.ask(in.id);
        bool hit;
        // A limit waits for a price as good as the order's or better, a stop for one as bad or
        // worse. Buys look at the ask and sells at the bid, the side they will be filled at.
        if (o.side == Side::Buy)
            hit = o.limit ? ask <= o.price : ask >= o.price;
        else
            hit = o.limit ? bid >= o.price : bid <= o.price;
        if (!hit) {
            ++i;
            continue;
        }
        // Removed before the checks below, so a triggered order is gone whether it fills or
        // lapses.
        a.orders.erase(a.orders.begin() + static_cast<long>(i));
        m_changed = true;
        const qint64 fill = o.side == Side::Buy ? ask : bid;
        // An order that cannot be carried any more (mode, margin, count) lapses.
        if (in.tradeMode != "full" || a.positions.size() >= kMaxPositions ||
            marginFor(a, in, o.lots, fill) > figures(a).freeMargin)
            continue;
        openPosition(a, in, o.side, o.lots, o.sl, o.tp, o.id);
    }

    for (Alert& al : a.alerts) {
        if (al.firedAt) continue;
        const qint64 bid = m_market.bid(al.instrumentId);
        // Both directions watch the bid. firedAt marks the alert as done, so it does not fire
        // again when the price returns.
        if (al.above ? bid >= al.price : bid <= al.price) {
            al.firedAt = now;
            m_changed = true;
        }
    }

    // Stop-out: close the worst position while the margin level is below the stop-out level.
    while (!a.positions.empty()) {
        // Worked out again in each round, since a close frees margin and moves floating into the
        // balance. With equity 4500, margin 10000 and a stop-out of 50, the level is 45 and one
        // position goes. Zero margin ends the loop before the division.
        const Figures f = figures(a);
        if (f.margin <= 0 || f.equity * 100 / f.margin >= a.stopOut) break;
        size_t worst = 0;
        qint64 worstNet = 0;
        for (size_t i = 0; i < a.positions.size(); ++i) {
            const Position& p = a.positions[i];
            // The worst is the lowest net result with swap and commission, the same sum figures
            // adds up. On a tie the earlier position is closed.
            const qint64 net = profit(a, p) + p.swap - p.commission;
            if (i == 0 || net < worstNet) {
                worst = i;
                worstNet = net;
            }
        }
        closeLots(a, worst, a.positions[worst].lots, "stop_out");
    }
}

// Brings the market up to the given time in steps of one second, so that stops and orders see the
// prices in between. A remainder under a second is left for the next call: from 0 to 2500 it stops
// at 2000.
void Broker::advanceTo(qint64 now) {
    if (m_feedPaused) return;
    // After a pause the market jumps to the present without ticks or swap for the time in between.
    if (m_skipGap) {
        m_market.skipTo(now / 1000 * 1000);
        m_skipGap = false;
        return;
    }
    qint64 t = m_market.lastTick();
    // At most one day is made up. Anything before that is skipped, which bounds the work after a
    // long stop.
    if (now - t > kDayMs) {
        t = (now - kDayMs) / 1000 * 1000;
        m_market.skipTo(t);
    }
    while (t + 1000 <= now) {
        const qint64 next = t + 1000;
        // Swap is charged before the step into the new day, so it falls on positions held over the
        // change and not on those opened by the first tick after it.
        if (dayStart(next) != dayStart(t))
            for (auto& a : m_accounts) roll(*a);
        m_market.step(next);
        for (auto& a : m_accounts) tickAccount(*a);
        t = next;
    }
}

// Runs the same checks at the prices as they stand, without moving the market or charging swap.
void Broker::runTriggers() {
    for (auto& a : m_accounts) tickAccount(*a);
}

// Only the change from paused to running asks for a jump. Repeating the current state does
// nothing.
void Broker::setFeedPaused(bool paused) {
    if (m_feedPaused && !paused) m_skipGap = true;
    m_feedPaused = paused;
}

// Reading clears the flag, so it suits a single caller; a second one would miss the change.
bool Broker::takeChanged() {
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

// ---- fixtures ----

void Broker::seedHistory(Account& a, quint64 seed) {
    quint64 h = 1469598103934665603ULL;  // FNV-1a of the key, so each account differs
    for (char ch : a.key()) h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
    std::mt19937_64 gen(seed * 31 + h);
    static const char* kSymbols[] = {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD",
                                     "US500",  "BTCUSD", "AAPL"};
    const qint64 now = m_clock.now();
    std::vector<Deal> deals;
    for (int k = 0; k < 12; ++k) {
        const Instrument* in = m_market.findSymbol(kSymbols[gen() % 7]);
        const Side side = gen() % 2 ? Side::Sell : Side::Buy;
        const qint64 lots = in->minLot * static_cast<qint64>(1 + gen() % 5);
        // Between 14 days and one day ago, cut to the minute. Held for at least 20 minutes and
        // closed no later than an hour ago, so no deal ends in the future.
        const qint64 open =
            (now - 14 * kDayMs + static_cast<qint64>(gen() % (13 * kDayMs))) / 60000 * 60000;
        const qint64 hold = 20 * 60000 + static_cast<qint64>(gen() % (2 * kDayMs));
        const qint64 close = std::min(open + hold, now - kHourMs) / 60000 * 60000;
        const auto o = m_market.closeAt(in->id, open), c = m_market.closeAt(in->id, close);
        // A deal without a price at either end is left out, so there may be fewer than 12.
        if (!o || !c || close <= open) continue;
        Deal d;
        d.positionId = 0;
        d.instrumentId = in->id;
        d.symbol = in->symbol;
        d.side = side;
        d.lots = lots;
        d.digits = in->digits;
        // The stored price serves as the bid and the spread is added for the ask, so a buy pays it
        // on opening and a sell on closing, as in live trading.
        d.openPrice = side == Side::Buy ? *o + in->spread : *o;
        d.closePrice = side == Side::Buy ? *c : *c + in->spread;
        d.profit = profitAt(a, *in, side, lots, d.openPrice, d.closePrice);
        d.commission = commissionFor(a, *in, lots);
        // Counts changes of day, not periods of 24 hours: late Monday to early Wednesday is 2. The
        // swap is rounded per night and then multiplied, which matches what roll adds up.
        const qint64 nights = dayStart(close) / kDayMs - dayStart(open) / kDayMs;
        const double perLot = side == Side::Buy ? in->swapLong : in->swapShort;
        d.swap = nights * toAccount(a, "USD", static_cast<long double>(perLot) * lots / kLotScale);
        d.spreadCost = toAccount(a, in->quote,
                                 static_cast<long double>(in->spread) / pow10(in->digits) *
                                     static_cast<long double>(lots) / kLotScale * in->contractSize);
        d.openedAt = open;
        d.closedAt = close;
        static const char* kReasons[] = {"manual", "tp", "sl", "manual"};
        d.reason = kReasons[gen() % 4];
        deals.push_back(d);
    }
    std::sort(deals.begin(), deals.end(),
              [](const Deal& x, const Deal& y) { return x.closedAt < y.closedAt; });
    // Numbers are given after sorting so that ids rise with the closing time, and the deals are
    // added in the order that the loss streak check relies on. Each net result goes into the
    // balance along with its deal.
    for (Deal& d : deals) {
        d.positionId = ++counters.position;
        d.id = ++counters.deal;
        a.balance += d.net();
        a.deals.push_back(d);
    }
}

}  // namespace ov::ls
