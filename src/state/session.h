#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "core/apiprovider.h"
#include "data/account.h"
#include "data/repo.h"
#include "data/vault.h"
#include "reactive/reactive.h"
#include "state/stores.h"

namespace ov {

// The account the terminal is signed in to.
struct Session {
    SavedAccount account;
    bool readOnly = false;  // signed in with the investor password: view only

    bool operator==(const Session&) const = default;
};

// Owns the session: restores it at start-up (a demo account on the very first start), signs
// in, switches, signs out, opens demo accounts and signs in again when the service ended the
// session. The session itself lives in the client's cookie.
//
// Restoring, sign-in, switch, demo opening and sign-out hold one busy flag, and each of them
// first waits for a re-sign-in in flight, so two sign-ins never empty the cookie store under
// each other. A re-sign-in the service refuses for good ends the session.
class SessionController : public AsyncNotifier<std::optional<Session>> {
public:
    SessionController();

    // Why the automatic sign-in at start-up (or a refused re-sign-in) ended without a session;
    // for the first server search screen. Cleared when the session is restored again.
    const std::optional<QString>& notice() const { return m_notice; }
    bool busy() const { return *m_busy > 0; }

    // Fails with the sign-in's failure and leaves the state as it was.
    QCoro::Task<> signIn(ServerInfo server, QString login, QString password);
    // False when another sign-in runs (nothing happened). Fails with the sign-in's failure;
    // the account in use then stays signed in (its cookies put back, or a new sign-in), and
    // only without one is the failure also the state.
    QCoro::Task<bool> switchTo(SavedAccount account);
    // Signs out, forgets the account and signs in to the next saved one if any. Fails only
    // when the secure store or the cookie store fails.
    QCoro::Task<> signOut();
    // Removes the saved account; the state is not touched.
    QCoro::Task<> forget(SavedAccount account);
    // After the service accepted a new password: keeps it with the current account.
    QCoro::Task<> passwordChanged(QString password);
    // deposit in whole minor units of US dollars.
    QCoro::Task<> openDemo(qint64 deposit = 1000000, int leverage = 100,
                           std::optional<QString> name = std::nullopt);
    // True when the current account could be signed in again. All callers at the same time
    // share one sign-in; false at once while another sign-in runs.
    QCoro::Task<bool> reauth();
    // Before a request is sent: waits for a re-sign-in in flight, so that no request goes out
    // while the cookie store is emptied and filled again. False when nobody is signed in then
    // (the session ended): the request is not sent at all.
    QCoro::Task<bool> readyToSend();

protected:
    QCoro::Task<std::optional<Session>> build(Ref ref) override;

private:
    // One re-sign-in that any number of callers wait for.
    struct Flight {
        std::optional<bool> result;
        std::vector<std::coroutine_handle<>> waiters;
        void finish(bool ok);
    };
    struct FlightWait {
        std::shared_ptr<Flight> flight;
        bool await_ready() const noexcept { return flight->result.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
        bool await_resume() const { return *flight->result; }
    };
    // Holds the busy flag for as long as it lives (shared, so it may outlive the controller).
    class Busy {
    public:
        explicit Busy(std::shared_ptr<int> count) : m_count(std::move(count)) { ++*m_count; }
        ~Busy() { --*m_count; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        std::shared_ptr<int> m_count;
    };

    QCoro::Task<Session> login(SavedAccount account);
    QCoro::Task<SavedAccount> openDemoRequest(qint64 deposit, int leverage,
                                              std::optional<QString> name);
    QCoro::Task<bool> doReauth();
    QCoro::Task<> runReauth(std::shared_ptr<Flight> flight);
    QCoro::Task<> waitForReauth();
    std::optional<Session> current() const;

    std::optional<QString> m_notice;
    std::shared_ptr<int> m_busy;
    std::shared_ptr<Flight> m_reauth;  // the re-sign-in in flight
};

inline const AsyncNotifierProvider<SessionController> sessionProvider{"sessionProvider"};

// The signed-in account's key (server code, ":", login), or nothing.
inline const Provider<std::optional<QString>> sessionKeyProvider{
    "sessionKeyProvider", [](Ref ref) -> std::optional<QString> {
        const auto state = vo(ref.watch(sessionProvider));
        if (!state || !*state) return std::nullopt;
        return (*state)->account.key();
    }};

inline const Provider<std::shared_ptr<Vault>> vaultProvider{
    "vaultProvider",
    [](Ref ref) { return std::make_shared<Vault>(ref.watch(secureStoreProvider)); }};

// The saved accounts as stored, newest first; read again after every change of account.
inline const FutureProvider<QList<SavedAccount>> savedAccountsProvider{
    "savedAccountsProvider", [](Ref ref) -> QCoro::Task<QList<SavedAccount>> {
        ref.watch(sessionKeyProvider);
        const std::shared_ptr<Vault> vault = ref.read(vaultProvider);
        co_return co_await vault->all();
    }};

// The one repository; its re-sign-in is the session controller's.
std::shared_ptr<Repo> makeRepo(Ref ref);
inline const Provider<std::shared_ptr<Repo>> repoProvider{"repoProvider", &makeRepo};

}  // namespace ov
