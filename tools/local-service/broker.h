#pragma once

#include "errors.h"

#include <QtGlobal>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov::ls {

class Clock;
class Market;
struct Instrument;

enum class Side { Buy, Sell };
const char* sideName(Side side);

// Prices are points of the instrument, lots units of 1/10000 lot, money minor units of the
// account currency.
struct Position {
    qint64 id = 0, instrumentId = 0, orderId = 0;
    Side side = Side::Buy;
    qint64 lots = 0, openPrice = 0;
    qint64 sl = 0, tp = 0;                  // 0: none
    qint64 trailPoints = 0, trailStep = 0;  // 0: no trailing stop
    qint64 swap = 0;                        // signed, accumulated at each roll
    qint64 commission = 0;                  // a cost, charged when the position closes
    qint64 margin = 0, spreadCost = 0;
    qint64 openedAt = 0;
    qint64 slAtOpen = 0;
};

struct PendingOrder {
    qint64 id = 0, instrumentId = 0;
    Side side = Side::Buy;
    bool limit = true;
    qint64 lots = 0, price = 0, sl = 0, tp = 0;
    qint64 createdAt = 0;
};

struct Deal {
    qint64 id = 0, positionId = 0, instrumentId = 0;
    std::string symbol;
    Side side = Side::Buy;
    qint64 lots = 0;
    int digits = 5;
    qint64 openPrice = 0, closePrice = 0;
    qint64 profit = 0, swap = 0, commission = 0, spreadCost = 0;
    qint64 openedAt = 0, closedAt = 0;
    qint64 slAtOpen = 0;
    std::string reason;  // "manual", "partial", "sl", "tp", "trailing", "stop_out"
    qint64 net() const { return profit + swap - commission; }
};

// A balance operation (deposits, withdrawals); amount is signed.
struct Operation {
    qint64 id = 0;
    std::string kind, method, counterparty;
    qint64 amount = 0, at = 0;
};

struct Alert {
    qint64 id = 0, instrumentId = 0;
    bool above = true;
    qint64 price = 0, createdAt = 0, firedAt = 0;
};

struct Account {
    std::string server, login, passwordHash, investorHash;
    std::string name, currency = "USD", group;
    int leverage = 100;
    bool demo = false;
    qint64 balance = 0, credit = 0;
    int marginCall = 100, stopOut = 50;
    qint64 createdAt = 0;
    std::vector<Position> positions;
    std::vector<PendingOrder> orders;
    std::vector<Deal> deals;  // oldest close first
    std::vector<Operation> operations;
    std::vector<Alert> alerts;
    std::deque<qint64> opens;  // when positions were opened, for the trades-a-day limit
    Json limits = Json::object();
    Json prefs = Json::object();

    std::string key() const { return server + ":" + login; }
};

struct Session {
    std::string token, server, login;
    bool readOnly = false;
    qint64 createdAt = 0, lastSeen = 0;
    std::string device, ip;
};

struct ServerInfo {
    std::string code, name, broker;
    bool demo = false;
};

struct Figures {
    qint64 balance = 0, credit = 0, equity = 0, floating = 0, margin = 0, freeMargin = 0;
    std::optional<qint64> level;
};

int minorDigits(const std::string& currency);
std::string moneyText(qint64 minor, const std::string& currency);

class Broker {
public:
    Broker(Market& market, Clock& clock);
    ~Broker();

    Market& market() { return m_market; }
    const Market& market() const { return m_market; }
    Clock& clock() { return m_clock; }
    const Clock& clock() const { return m_clock; }

    const std::vector<ServerInfo>& servers() const { return m_servers; }
    const ServerInfo* server(const std::string& code) const;
    const std::vector<std::unique_ptr<Account>>& accounts() const { return m_accounts; }
    Account* account(const std::string& server, const std::string& login);
    const Account* account(const std::string& server, const std::string& login) const;
    Account& addAccount(std::unique_ptr<Account> account);
    void clearAccounts();
    // The built-in accounts; with history, each gets a deposit and some closed trades.
    void addFixtures(bool history, quint64 seed);
    Account& openDemo(const std::string& currency, qint64 deposit, int leverage,
                      const std::string& name, std::string& password);

    // Sessions; signIn throws a ServiceError for a refusal.
    Session& signIn(const std::string& server, const std::string& login,
                    const std::string& password, const std::string& device, const std::string& ip);
    Session* session(const std::string& token);
    void endSession(const std::string& token);
    void endAllSessions();
    std::vector<const Session*> sessionsOf(const Account& account) const;

    // Trading; every refusal is a ServiceError. The returned texts are soft-limit warnings.
    std::vector<std::string> marketOrder(Account& a, qint64 instrumentId, Side side, double lots,
                                         std::optional<double> sl, std::optional<double> tp,
                                         qint64& positionId);
    std::vector<std::string> pendingOrder(Account& a, qint64 instrumentId, Side side, bool limit,
                                          double price, double lots, std::optional<double> sl,
                                          std::optional<double> tp, qint64& orderId);
    void cancelPending(Account& a, qint64 orderId);
    void closePosition(Account& a, qint64 positionId, std::optional<double> lots);
    int closeAll(Account& a, const std::string& which);
    // Absent values remove the level.
    void modifyPosition(Account& a, qint64 positionId, std::optional<double> sl,
                        std::optional<double> tp);
    void setTrailing(Account& a, qint64 positionId, std::optional<double> points,
                     std::optional<double> step);
    qint64 addAlert(Account& a, qint64 instrumentId, bool above, double price);
    void deleteAlert(Account& a, qint64 alertId);
    void changePassword(Account& a, const std::string& current, const std::string& next);

    Json limits(Account& a);  // {"limits": ..., "today": ...}
    Json patchLimits(Account& a, const Json& patch);

    // Figures at the current prices.
    qint64 profit(const Account& a, const Position& p) const;
    Figures figures(const Account& a) const;
    // Account minor units of an amount in `currency` (units, not minor).
    qint64 toAccount(const Account& a, const std::string& currency, long double amount) const;
    // Account minor units per point of a position of these lots.
    long double pointValue(const Account& a, const Instrument& in, qint64 lots) const;

    // Moves the market to `now` one second at a time, running every trigger after each step.
    void advanceTo(qint64 now);
    // Runs the triggers at the current prices (after a price was put by hand).
    void runTriggers();
    void setFeedPaused(bool paused);
    bool feedPaused() const { return m_feedPaused; }

    // Whether a trigger changed an account since the last call.
    bool takeChanged();

    struct Counters {
        qint64 position = 100000, order = 500000, deal = 900000, alert = 0, operation = 0;
        qint64 demoLogin = 3000000;
    } counters;

private:
    struct Violations;
    const Instrument& instrument(qint64 id) const;
    qint64 parseLots(const Instrument& in, double lots, const char* field) const;
    qint64 toPoints(const Instrument& in, double price) const;
    qint64 profitAt(const Account& a, const Instrument& in, Side side, qint64 lots, qint64 open,
                    qint64 close) const;
    qint64 marginFor(const Account& a, const Instrument& in, qint64 lots, qint64 price) const;
    qint64 commissionFor(const Account& a, const Instrument& in, qint64 lots) const;
    void checkLevels(const Instrument& in, Side side, qint64 reference, qint64 sl, qint64 tp,
                     const std::string& what) const;
    std::vector<std::string> checkLimits(Account& a, const Instrument& in, qint64 lots,
                                         qint64 price, qint64 sl);
    void applyDueLimits(Account& a);
    qint64 openPosition(Account& a, const Instrument& in, Side side, qint64 lots, qint64 sl,
                        qint64 tp, qint64 orderId);
    void closeLots(Account& a, size_t index, qint64 lots, const std::string& reason);
    void tickAccount(Account& a);
    void roll(Account& a);
    void seedHistory(Account& a, quint64 seed);

    Market& m_market;
    Clock& m_clock;
    std::vector<ServerInfo> m_servers;
    std::vector<std::unique_ptr<Account>> m_accounts;
    std::map<std::string, Session> m_sessions;
    bool m_feedPaused = false;
    bool m_skipGap = false;
    bool m_changed = false;
};

}  // namespace ov::ls
