#pragma once

#include "errors.h"

#include <QtGlobal>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ov::ls {

class Broker;
class Clock;
struct Account;
struct Deal;
struct Session;

// The trading journal: its own e-mail accounts, the trading accounts linked to each, and the
// entries and day notes written over the closed trades of those accounts.
class Journal {
public:
    struct Link {
        qint64 id = 0;
        std::string server, login;
        qint64 linkedAt = 0;
    };
    struct User {
        qint64 id = 0;
        std::string firstName, lastName, email, passwordHash;
        qint64 createdAt = 0;
        std::vector<Link> links;
        std::map<qint64, Json> entries;    // by deal id
        std::map<std::string, Json> days;  // by date key
    };

    Journal(Broker& broker, Clock& clock);

    const std::vector<std::unique_ptr<User>>& users() const { return m_users; }
    User& addUser(std::unique_ptr<User> user);
    void clearUsers();
    void addFixtures();

    // Each gives the journal session's token through `token`.
    Json registerUser(const Json& body, const Session* trading, std::string& token);
    Json signIn(const Json& body, const Session* trading, std::string& token);
    void signOut(const std::string& token);
    User* user(const std::string& token);
    void endAllSessions() { m_sessions.clear(); }

    Json me(const User& u, const Session* trading) const;
    Json options() const;
    Json link(User& u, const Session* trading);
    void unlink(User& u, qint64 linkId);
    Json trades(const User& u, int days) const;
    Json saveEntry(User& u, qint64 tradeId, const Json& body);
    Json stats(const User& u, int days, int tzMinutes) const;
    Json days(const User& u, const std::string& start, const std::string& end) const;
    Json saveDay(User& u, const std::string& day, const Json& body);

    struct Counters {
        qint64 user = 0, link = 0;
    } counters;

private:
    struct Trade {
        const Deal* deal;
        const Account* account;
        const Json* entry;
    };
    std::vector<Trade> tradesOf(const User& u, int days) const;
    Json tradeJson(const Trade& t) const;
    std::string newSession(const User& u);
    void autoLink(User& u, const Session* trading);

    Broker& m_broker;
    Clock& m_clock;
    std::vector<std::unique_ptr<User>> m_users;
    std::map<std::string, qint64> m_sessions;  // token -> user id
};

}  // namespace ov::ls
