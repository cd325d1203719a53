/*
 * Signs trading accounts in and out and publishes the current session, with saved accounts kept in
 * the vault and cookies in the shared Api. Every session comes from login, which empties the
 * cookies, posts the credentials and marks the account active, but leaves publishing the result to
 * its caller. Operations the user starts take a Busy guard and then wait for a running re-login;
 * reauth refuses while that guard is held, so the two do not overlap. Callers of reauth share one
 * attempt, and readyToSend holds requests back until it is over.
 */
#include "state/session.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <utility>

#include "core/api.h"
#include "core/apiexception.h"
#include "core/wire.h"

namespace ov {

namespace {

using State = Async<std::optional<Session>>;

const QString kDemoServerName = QStringLiteral("OrvaneTrader Demo");

// A refusal that will not change by asking again with the same password. 408 and 429 are
// temporary.
bool refusedForGood(const ApiException& e) {
    // A missing status counts as temporary too: 401 and 403 give true, while 429, 503 and no
    // status give false.
    const auto status = e.status();
    return status && *status >= 400 && *status <= 499 && *status != 408 && *status != 429;
}

bool isTrue(const Json& reply, const char* key) {
    // Only a JSON true counts. The number 1, the text "true", null or a missing key gives false,
    // without the exception get would throw for another type.
    const auto it = reply.find(key);
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

void SessionController::Flight::finish(bool ok) {
    // The result is stored before anyone is resumed, because resume runs the waiter's code right
    // here. The list is moved out first, so a waiter that touches it cannot disturb the loop.
    result = ok;
    for (auto h : std::exchange(waiters, {})) h.resume();
}

SessionController::SessionController() : m_busy(std::make_shared<int>(0)) {}

std::optional<Session> SessionController::current() const {
    // Having no value and having a value that says signed out both come out as nullopt.
    const auto value = vo(state());
    return value ? *value : std::nullopt;
}

QCoro::Task<> SessionController::waitForReauth() {
    if (!m_reauth) co_return;
    FlightWait wait{m_reauth};
    co_await wait;
}

QCoro::Task<Session> SessionController::login(SavedAccount account) {
    auto r = ref();
    Api* api = r.read(apiProvider);
    const std::shared_ptr<Vault> vault = r.read(vaultProvider);
    // From here a failed login leaves the Api without the earlier cookies, so a caller that wants
    // to keep its old session must save them beforehand, as switchTo does.
    co_await api->clearSession();
    Json body = Json::object();
    body["server_code"] = account.serverCode.toStdString();
    body["login"] = account.login.toStdString();
    body["password"] = account.password.toStdString();
    const Json reply = co_await api->post(QStringLiteral("/login"), std::move(body));
    const bool readOnly =
        reply.is_object() && (isTrue(reply, "read_only") || isTrue(reply, "investor"));
    // Reached only after the service accepted the password, so a refused login leaves the stored
    // active key at the previous account.
    co_await vault->setActive(account.key());
    Session session{std::move(account), readOnly};
    co_return session;
}

QCoro::Task<SavedAccount> SessionController::openDemoRequest(qint64 deposit, int leverage,
                                                             std::optional<QString> name) {
    auto r = ref();
    Api* api = r.read(apiProvider);
    Json body = Json::object();
    body["platform"] = "mobile";
    body["currency"] = "USD";
    body["deposit"] = deposit;
    body["leverage"] = leverage;
    // A name of blanks only is left out of the request, the same as no name.
    if (name && !name->trimmed().isEmpty()) body["name"] = name->trimmed().toStdString();
    const Json reply = co_await api->post(QStringLiteral("/demo/open"), std::move(body));
    const QStringView where = u"/demo/open";
    const Json& map = asMap(reply, where);
    SavedAccount account;
    account.serverCode = str({&map}, {"server_code", "server"}, std::nullopt, where);
    account.serverName = str({&map}, {"server_name"}, kDemoServerName, where);
    account.login = str({&map}, {"login"}, std::nullopt, where);
    account.password = str({&map}, {"password"}, std::nullopt, where);
    account.isDemo = true;
    co_return account;
}

QCoro::Task<std::optional<Session>> SessionController::build(Ref ref) {
    m_notice.reset();
    const Busy busy(m_busy);  // restoring is a sign-in too
    co_await waitForReauth();
    const std::shared_ptr<Vault> vault = ref.read(vaultProvider);
    const QList<SavedAccount> accounts = co_await vault->all();
    std::optional<ApiException> refused;
    if (accounts.isEmpty()) {
        // First start: a demo account to begin with.
        try {
            const SavedAccount demo = co_await openDemoRequest(1000000, 100, std::nullopt);
            // Stored before the login: if that fails, the next build finds this account in the
            // vault and signs in to it instead of opening another.
            co_await vault->upsert(demo);
            co_return co_await login(demo);
        } catch (const ApiException& e) {
            // No status or a 5xx is rethrown and fails the build; other refusals end as signed
            // out, with the message as notice except for 404.
            if (!e.status() || *e.status() >= 500) throw;
            refused = e;
        }
        if (refused->status() != 404) m_notice = refused->message();
        co_return std::nullopt;
    }
    const std::optional<QString> active = co_await vault->activeKey();
    // The first saved account is the fallback when no active key is stored or it matches none of
    // them.
    SavedAccount account = accounts.first();
    for (const SavedAccount& a : accounts) {
        if (active && a.key() == *active) {
            account = a;
            break;
        }
    }
    try {
        co_return co_await login(account);
    } catch (const ApiException& e) {
        if (!e.status() || *e.status() >= 500) throw;
        refused = e;
    }
    m_notice = refused->message();
    co_return std::nullopt;
}

QCoro::Task<> SessionController::signIn(ServerInfo server, QString login, QString password) {
    SavedAccount account;
    account.serverCode = server.code;
    account.serverName = server.name;
    account.login = login.trimmed();
    account.password = password;
    account.isDemo = server.isDemo;
    account.broker = server.broker;
    // Taken before the wait below, so that no new re-login can start once the running one ends;
    // one wait is then enough.
    const Busy busy(m_busy);
    auto r = ref();
    co_await waitForReauth();
    if (!r.alive()) co_return;
    const std::shared_ptr<Vault> vault = r.read(vaultProvider);
    // The parameter named login hides the method, hence this->. A refusal leaves through here,
    // before the account is stored or the state changed.
    Session session = co_await this->login(account);
    if (!r.alive()) co_return;
    co_await vault->upsert(account);
    if (!r.alive()) co_return;
    setState(State::data(std::move(session)));
}

QCoro::Task<bool> SessionController::switchTo(SavedAccount account) {
    // Must come before the guard: the guard marks the controller busy itself, and its name hides
    // the method from there on.
    if (busy()) co_return false;
    const Busy busy(m_busy);
    auto r = ref();
    co_await waitForReauth();
    if (!r.alive()) co_return false;
    // Read after the wait, since a re-login that was refused may just have ended the session.
    const std::optional<Session> was = current();
    // The sign-in empties the cookies; should it fail, the current session goes on with them.
    const QList<QNetworkCookie> wasCookies = r.read(apiProvider)->sessionCookies();
    // Loading, with the current session kept until the new one is in place.
    setState(state().loadingAgain(true));
    // The exception is carried out of the handler because C++ does not allow co_await inside a
    // catch block, and going back to the old account may need one.
    std::exception_ptr failure;
    std::optional<Session> session;
    try {
        session = co_await login(std::move(account));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!r.alive()) co_return false;
    if (failure && was) {
        // The trader stays where they were; the caller shows why the switch failed.
        if (!wasCookies.isEmpty()) {
            r.read(apiProvider)->restoreSession(wasCookies);
        } else {
            try {
                co_await login(was->account);
            } catch (...) {
                // Its requests answered 401 sign in again, or end the session for good.
            }
            if (!r.alive()) co_return false;
        }
        // Takes the state out of loading before the caller sees the exception.
        setState(State::data(was));
        std::rethrow_exception(failure);
    }
    if (failure) {
        setState(State::failure(failure));
        std::rethrow_exception(failure);
    }
    setState(State::data(std::move(session)));
    co_return true;
}

QCoro::Task<> SessionController::signOut() {
    const Busy busy(m_busy);
    auto r = ref();
    co_await waitForReauth();
    if (!r.alive()) co_return;
    const std::optional<Session> was = current();
    Api* api = r.read(apiProvider);
    const std::shared_ptr<Vault> vault = r.read(vaultProvider);
    try {
        co_await api->post(QStringLiteral("/logout"));
    } catch (...) {
        // Signing out goes on without the service.
    }
    co_await api->clearSession();
    // Signing out also removes the saved account, so it cannot be picked as the next one below.
    if (was) co_await vault->remove(was->account.key());
    const QList<SavedAccount> left = co_await vault->all();
    if (!r.alive()) co_return;
    if (left.isEmpty()) {
        co_await vault->setActive(std::nullopt);
        if (!r.alive()) co_return;
        setState(State::data(std::nullopt));
        co_return;
    }
    std::optional<Session> next;
    // With A and B saved and A signed in, A is removed and B signed in. Should B fail, the state
    // becomes signed out while B stays saved.
    try {
        next = co_await login(left.first());
    } catch (...) {
        next.reset();
    }
    if (!r.alive()) co_return;
    setState(State::data(std::move(next)));
}

QCoro::Task<> SessionController::forget(SavedAccount account) {
    const std::shared_ptr<Vault> vault = ref().read(vaultProvider);
    // Only the vault changes; a running session of this account goes on.
    co_await vault->remove(account.key());
}

QCoro::Task<> SessionController::passwordChanged(QString password) {
    const std::optional<Session> was = current();
    if (!was) co_return;
    auto r = ref();
    const std::shared_ptr<Vault> vault = r.read(vaultProvider);
    // No new login is made, so readOnly is carried over. The published session must get the new
    // password because doReauth signs in with it: the old one would be refused and end the
    // session.
    Session next{was->account.copyWith(password), was->readOnly};
    co_await vault->upsert(next.account);
    if (!r.alive()) co_return;
    setState(State::data(std::move(next)));
}

QCoro::Task<> SessionController::openDemo(qint64 deposit, int leverage,
                                          std::optional<QString> name) {
    const Busy busy(m_busy);
    auto r = ref();
    co_await waitForReauth();
    if (!r.alive()) co_return;
    const std::shared_ptr<Vault> vault = r.read(vaultProvider);
    // Runs before the state turns to loading, so a refused opening leaves the current state as it
    // was.
    const SavedAccount account = co_await openDemoRequest(deposit, leverage, std::move(name));
    co_await vault->upsert(account);
    if (!r.alive()) co_return;
    setState(state().loadingAgain(true));
    std::exception_ptr failure;
    std::optional<Session> session;
    try {
        session = co_await login(account);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!r.alive()) co_return;
    if (failure) {
        setState(State::failure(failure));
        std::rethrow_exception(failure);
    }
    setState(State::data(std::move(session)));
}

QCoro::Task<bool> SessionController::reauth() {
    // A running sign-in establishes the session itself.
    if (busy()) co_return false;
    std::shared_ptr<Flight> flight = m_reauth;
    if (!flight) {
        // Set before the attempt starts, so others asking meanwhile join it: five requests needing
        // a new session cause one login and share its result. The local pointer is still needed,
        // as runReauth may already have cleared the member.
        flight = m_reauth = std::make_shared<Flight>();
        runReauth(flight);  // may be over already when it returns
    }
    FlightWait wait{std::move(flight)};
    co_return co_await wait;
}

QCoro::Task<bool> SessionController::readyToSend() {
    auto r = ref();
    // Each waiter wakes when its flight ends; another may have started by then.
    while (r.alive() && m_reauth) {
        FlightWait wait{m_reauth};
        co_await wait;
    }
    if (!r.alive()) co_return false;
    // Loading counts as ready; signed out, or failed with no session kept, does not.
    co_return state().isLoading() || current().has_value();
}

QCoro::Task<> SessionController::runReauth(std::shared_ptr<Flight> flight) {
    auto r = ref();
    const bool ok = co_await doReauth();
    // Cleared before the waiters resume, or the loop in readyToSend would find the finished flight
    // again. The comparison keeps a newer flight in place.
    if (r.alive() && m_reauth == flight) m_reauth.reset();
    // Runs even when the controller is gone, using only the flight, so that nobody is left
    // suspended.
    flight->finish(ok);
}

QCoro::Task<bool> SessionController::doReauth() {
    const std::optional<Session> was = current();
    if (!was) co_return false;
    auto r = ref();
    const QString key = was->account.key();
    std::optional<ApiException> refused;
    bool failed = false;
    try {
        co_await login(was->account);
    } catch (const ApiException& e) {
        if (refusedForGood(e)) {
            refused = e;
        } else {
            failed = true;
        }
    } catch (...) {
        failed = true;
    }
    // A temporary failure keeps the session, so a later request can try again.
    if (failed || !r.alive()) co_return false;
    // Another account came in meanwhile: this result is not about it.
    const std::optional<Session> now = current();
    if (!now || now->account.key() != key) co_return false;
    if (refused) {
        // The saved password no longer works: end the session rather than try it at every poll.
        m_notice = refused->message();
        setState(State::data(std::nullopt));
        co_return false;
    }
    co_return true;
}

std::shared_ptr<Repo> makeRepo(Ref ref) {
    Api* api = ref.watch(apiProvider);
    // Both callbacks have the same type, so the compiler would not notice them swapped: this one
    // signs in again, the next only waits and tells whether sending makes sense. Each looks the
    // controller up when called.
    Repo::Reauth reauth = [ref]() { return ref.notifier(sessionProvider).reauth(); };
    Repo::Reauth ready = [ref]() { return ref.notifier(sessionProvider).readyToSend(); };
    return std::make_shared<Repo>(*api, std::move(reauth), std::move(ready));
}

}  // namespace ov
