#pragma once

// What the state tests share: a scripted service on 127.0.0.1, a real client with its own
// cookie folder, in-memory stores, a fixed clock and one Scope wired to all of them.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

#include "awaittask.h"
#include "core/api.h"
#include "core/apiexception.h"
#include "core/apiprovider.h"
#include "data/vault.h"
#include "platform/prefsstore.h"
#include "platform/securestore.h"
#include "scriptserver.h"
#include "state/live.h"
#include "state/session.h"
#include "state/stores.h"

namespace ov::test {

inline QString t(const QString& path) {
    return QStringLiteral("/api/t/v1") + path;
}

inline SavedAccount account(const QString& server, const QString& login,
                            const QString& password = QStringLiteral("pw")) {
    SavedAccount a;
    a.serverCode = server;
    a.serverName = server + QStringLiteral(" name");
    a.login = login;
    a.password = password;
    return a;
}

// The JSON body of a recorded request.
inline Json bodyOf(const RecordedRequest& r) {
    return Json::parse(r.body.toStdString());
}

class StateFixture {
public:
    StateFixture() { reset(); }
    ~StateFixture() {
        scope.reset();
        retired().push_back(std::shared_ptr<void>(std::move(api)));
        retired().push_back(std::shared_ptr<void>(std::move(server)));
    }
    StateFixture(const StateFixture&) = delete;
    StateFixture& operator=(const StateFixture&) = delete;

    // A fresh service, client and stores. The earlier client is kept, never destroyed: a poll
    // of the test before may still wait for its reply, and a client must outlive its requests.
    void reset() {
        scope.reset();
        if (api) retired().push_back(std::shared_ptr<void>(std::move(api)));
        if (server) retired().push_back(std::shared_ptr<void>(std::move(server)));
        server = std::make_unique<ScriptServer>();
        const QString cookies = m_folder.path() + QLatin1Char('/') + QString::number(++m_runs);
        ApiTimeouts timeouts;
        timeouts.connect = timeouts.receive = std::chrono::milliseconds(3000);
        api = std::make_unique<Api>(server->baseUrl(), cookies, timeouts);
        secure = std::make_shared<MemorySecureStore>();
        prefs = std::make_shared<MemoryPrefsStore>();
        now = QDateTime(QDate(2024, 5, 6), QTime(12, 0));
    }

    // A new Scope over the same service and stores (a restart of the terminal).
    Scope& start() {
        scope.reset();
        scope = std::make_unique<Scope>(std::vector<Override>{
            apiProvider.overrideWithValue(api.get()),
            secureStoreProvider.overrideWithValue(secure),
            prefsStoreProvider.overrideWithValue(prefs),
            clockProvider.overrideWithValue([this] { return now; }),
        });
        return *scope;
    }

    void save(const SavedAccount& a) {
        Vault vault(secure);
        awaitTask(vault.upsert(a));
    }
    QList<SavedAccount> saved() {
        Vault vault(secure);
        return awaitTask(vault.all());
    }
    // Empty when there is none.
    QString activeKey() {
        Vault vault(secure);
        return awaitTask(vault.activeKey()).value_or(QString());
    }

    // Every sign-in accepted, with a session cookie.
    void acceptLogins() {
        server->on("POST", t(QStringLiteral("/login")))
            .json(200, Json{{"ok", true}})
            .header("Set-Cookie", "sid=s1; Path=/");
    }

    SessionController& controller() { return scope->notifier(sessionProvider); }
    Async<std::optional<Session>> sessionState() { return scope->read(sessionProvider); }
    // The session key, empty when nobody is signed in.
    QString key() { return scope->read(sessionKeyProvider).value_or(QString()); }

    // Waits until the session holder is no longer loading.
    bool settle() {
        return QTest::qWaitFor([this] { return !sessionState().isLoading(); }, 10000);
    }
    // Signed in to a (saved, active) at start-up.
    bool signedIn(const SavedAccount& a) {
        save(a);
        acceptLogins();
        start();
        if (!settle()) return false;
        return key() == a.key();
    }
    // Signed in as signedIn does, with the app marked inactive so that no periodic refresh
    // runs: the test drives the holders.
    bool signedInPaused(const SavedAccount& a) {
        if (!signedIn(a)) return false;
        scope->notifier(appActiveProvider).set(false);
        return true;
    }

    std::unique_ptr<ScriptServer> server;
    std::unique_ptr<Api> api;
    std::shared_ptr<MemorySecureStore> secure;
    std::shared_ptr<MemoryPrefsStore> prefs;
    QDateTime now;
    std::unique_ptr<Scope> scope;

private:
    static std::vector<std::shared_ptr<void>>& retired() {
        static auto* kept = new std::vector<std::shared_ptr<void>>();
        return *kept;
    }
    QTemporaryDir m_folder;  // the cookie folders
    int m_runs = 0;
};

// Runs one turn of the event loop (the container's coalesced rebuilds).
inline void turn() {
    QCoreApplication::processEvents();
}

}  // namespace ov::test
