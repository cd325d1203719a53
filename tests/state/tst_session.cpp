/*
 * Exercises the session controller together with its API client, the vault of saved accounts and
 * the polling providers, against a server that answers with scripted replies. A test scripts the
 * replies and saves accounts, starts the fixture or asks it for a signed-in state, then calls the
 * controller and compares four things: the session state, the saved accounts, the active key and
 * the requests the server recorded. Replies have to be scripted before the call that uses them,
 * and a delay on a reply holds a sign-in or sign-out open while a second operation is tried
 * against it. The fixture is shared by the whole class and is reset before a test or data row
 * runs.
 */
#include <QTest>

#include "core/wire.h"
#include "statefixture.h"

using namespace ov;
using namespace ov::test;

namespace {

// These are the paths as the server records them, after t(). Calls through the API client take the
// bare form: a get of "/me" is answered by what is scripted for kMe.
const QString kLogin = t(QStringLiteral("/login"));
const QString kLogout = t(QStringLiteral("/logout"));
const QString kDemo = t(QStringLiteral("/demo/open"));
const QString kMe = t(QStringLiteral("/me"));

// The login here is independent of the account signed in: a test signed in as S:1 still gets
// "5001" from me().
Json meReply() {
    return Json{{"login", "5001"}, {"currency", "USD"}, {"balance", 100000}};
}

// The number of sign-in requests the service had seen when the re-sign-in ended.
QCoro::Task<int> loginsWhenDone(QCoro::Task<bool> reauth, ScriptServer* server, bool* result) {
    *result = co_await std::move(reauth);
    // The count is read in the coroutine, straight after the await. By the time a test's
    // awaitTask() returns, a switch waiting for the same re-sign-in could have sent its own
    // sign-in. Both pointers must outlive the task.
    co_return server->count("POST", kLogin);
}

// An exception_ptr can only be looked into by rethrowing it. ApiException comes first so that its
// own message() is used and not what(). The pointer must not be null, so callers check hasError()
// before; a type that matches neither handler passes through.
QString messageOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const ApiException& x) {
        return x.message();
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    }
}

}  // namespace

// Qt Test runs the private slots as tests, apart from init(), which runs before each test and data
// row, and the _data slots, which fill the table for the slot of the same name.
class TestSession : public QObject {
    Q_OBJECT
private:
    // Tests compare absolute request counts and list sizes, such as one sign-in after a start, so
    // they depend on init() clearing what the test before left here.
    StateFixture f;

    // Flattens two levels: the state may hold no value, and its value may be an empty optional.
    // Both come out as nullopt, so a test that must tell a failure from being signed out also
    // checks hasError().
    std::optional<Session> session() {
        const auto v = vo(f.sessionState());
        return v ? *v : std::nullopt;
    }

private slots:
    void init() { f.reset(); }

    void firstStart_data() {
        QTest::addColumn<int>("status");  // 0: the service cannot be reached
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("outcome");
        // An empty text stands for no notice at all; firstStart() checks has_value() against it as
        // well as the text.
        QTest::addColumn<QString>("notice");

        // The login arrives as the number 5001 and has to go out in the sign-in, and into the key,
        // as text.
        QTest::newRow("demo opened")
            << 200 << QByteArray(R"({"server_code":"DEMO-1","login":5001,"password":"p1"})")
            << "session" << QString();
        // A 404 ends quietly without a session, while the 403 below does the same but hands its
        // detail on as the notice.
        QTest::newRow("no demo opening here") << 404 << QByteArray("{}") << "none" << QString();
        QTest::newRow("refused with a message")
            << 403 << QByteArray(R"({"detail":"Demo accounts are closed."})") << "none"
            << "Demo accounts are closed.";
        // A server error and an unreachable service leave the state in error, unlike the refusals
        // above, which are a valid state with no session.
        QTest::newRow("server error") << 500 << QByteArray("{}") << "failure" << QString();
        QTest::newRow("no network") << 0 << QByteArray() << "failure" << QString();
    }
    void firstStart() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, outcome);
        QFETCH(QString, notice);
        if (status == 0) {
            f.server->refuse();
        } else {
            f.server->on("POST", kDemo).reply(status, reply);
        }
        // Sign-ins are accepted in all rows, so an outcome other than "session" can only come from
        // the demo opening.
        f.acceptLogins();
        f.start();
        QVERIFY(f.settle());
        const auto state = f.sessionState();

        if (outcome == "failure") {
            // A failure has an error and no value. The "none" outcome further down has a value,
            // which is an empty optional.
            QVERIFY(state.hasError());
            QVERIFY(!state.hasValue());
            QVERIFY(f.saved().isEmpty());
            return;
        }
        QVERIFY(!state.hasError());
        QCOMPARE(f.controller().notice().value_or(QString()), notice);
        // The comparison before this one turns a missing notice into an empty text; this one tells
        // the two apart.
        QCOMPARE(f.controller().notice().has_value(), !notice.isEmpty());
        if (outcome == "none") {
            QVERIFY(!session());
            QVERIFY(f.saved().isEmpty());
            return;
        }
        QCOMPARE(f.key(), QStringLiteral("DEMO-1:5001"));
        // The demo opening must be the very first request and the sign-in with the account it
        // returned the last.
        const auto demo = f.server->requests().first();
        QCOMPARE(demo.path, kDemo);
        // Bodies are compared as bytes, so the order of the keys counts as well as the default
        // deposit of 1000000 and leverage of 100.
        QCOMPARE(demo.body, QByteArray(R"({"platform":"mobile","currency":"USD",)"
                                       R"("deposit":1000000,"leverage":100})"));
        const auto login = f.server->requests().last();
        QCOMPARE(login.path, kLogin);
        QCOMPARE(login.body,
                 QByteArray(R"({"server_code":"DEMO-1","login":"5001","password":"p1"})"));
        const auto saved = f.saved();
        QCOMPARE(saved.size(), 1);
        // The reply had no server name, so the default one is saved.
        QCOMPARE(saved[0].serverName, QStringLiteral("OrvaneTrader Demo"));
        QVERIFY(saved[0].isDemo);
        QVERIFY(saved[0].broker.isEmpty());
        QCOMPARE(f.activeKey(), QStringLiteral("DEMO-1:5001"));
    }

    void restoreSignsInTheActiveOrTheFirst_data() {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("expected");
        QTest::newRow("active older account") << "S:1"
                                              << "S:1";
        // A key that names no saved account falls back to the first in the list, S:2, and the
        // active key is then rewritten from S:9 to S:2.
        QTest::newRow("active matches none") << "S:9"
                                             << "S:2";
        QTest::newRow("no active key") << QString() << "S:2";
    }
    void restoreSignsInTheActiveOrTheFirst() {
        QFETCH(QString, active);
        QFETCH(QString, expected);
        f.save(account("S", "1"));
        f.save(account("S", "2"));  // now first: the most recently saved
        if (!active.isEmpty()) f.secure->values.insert(Vault::kActiveKey, active);
        f.acceptLogins();
        f.start();
        QVERIFY(f.settle());
        QCOMPARE(f.key(), expected);
        // One account is chosen and signed in to; the other is not tried.
        QCOMPARE(f.server->count("POST", kLogin), 1);
        QCOMPARE(f.activeKey(), expected);
        QCOMPARE(f.saved().size(), 2);
    }

    void restoreRefusedOrFailed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("failure");
        // A 401 is an answer about the account: no session, with the detail as notice. A 503 says
        // nothing about the account and becomes an error without a notice, although both rows send
        // the same detail.
        QTest::newRow("wrong password") << 401 << false;
        QTest::newRow("server unavailable") << 503 << true;
    }
    void restoreRefusedOrFailed() {
        QFETCH(int, status);
        QFETCH(bool, failure);
        f.save(account("S", "1"));
        f.server->on("POST", kLogin).json(status, Json{{"detail", "Invalid password."}});
        f.start();
        QVERIFY(f.settle());
        QCOMPARE(f.sessionState().hasError(), failure);
        QVERIFY(!session());
        QCOMPARE(f.controller().notice().has_value(), !failure);
        if (!failure) QCOMPARE(*f.controller().notice(), QStringLiteral("Invalid password."));
        QCOMPARE(f.saved().size(), 1);  // never removed by a restore

        // The shell's retry builds it again.
        f.acceptLogins();
        // The account is still saved and sign-ins are accepted by now, so the rebuilt provider can
        // restore S:1 without any input.
        f.scope->invalidate(sessionProvider);
        QVERIFY(QTest::qWaitFor([&] { return session().has_value(); }, 10000));
        QCOMPARE(f.key(), QStringLiteral("S:1"));
        // The refusal's notice must not outlive the sign-in that succeeded.
        QVERIFY(!f.controller().notice());
    }

    // Read-only needs a JSON true in either field: the text "true" does not count, and a false in
    // read_only does not overrule a true in investor.
    void readOnlyFromTheSignInReply_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("investor true") << QByteArray(R"({"investor":true})") << true;
        QTest::newRow("investor as text") << QByteArray(R"({"investor":"true"})") << false;
        QTest::newRow("read_only true") << QByteArray(R"({"read_only":true})") << true;
        QTest::newRow("read_only false, investor true")
            << QByteArray(R"({"read_only":false,"investor":true})") << true;
        // A reply that is not an object still counts as a successful sign-in, with full access.
        QTest::newRow("a list") << QByteArray(R"([true])") << false;
        QTest::newRow("nothing to say") << QByteArray(R"({"ok":1})") << false;
    }
    void readOnlyFromTheSignInReply() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, readOnly);
        // Without a demo opening the start ends with no session, so the reply under test answers
        // only the explicit sign-in.
        f.server->on("POST", kDemo).reply(404);
        f.server->on("POST", kLogin).reply(200, reply);
        f.start();
        QVERIFY(f.settle());
        ServerInfo server{QStringLiteral("S"), QStringLiteral("Server"), QStringLiteral("B"),
                          false};
        awaitTask(f.controller().signIn(server, QStringLiteral("7"), QStringLiteral("pw")));
        QVERIFY(session());
        QCOMPARE(session()->readOnly, readOnly);
    }

    void signInSavesTheAccountAndRefusalChangesNothing() {
        f.server->on("POST", kDemo).reply(404);
        f.acceptLogins();
        f.start();
        QVERIFY(f.settle());
        // The first three fields are the code, which becomes the front of the key (LIVE-2:5001),
        // the displayed name and the broker.
        ServerInfo server{QStringLiteral("LIVE-2"), QStringLiteral("Live Two"),
                          QStringLiteral("Broker"), false};
        // The login is trimmed to "5001", but the password goes out as typed, since spaces can be
        // part of it.
        awaitTask(f.controller().signIn(server, QStringLiteral("  5001 "), QStringLiteral(" p ")));
        QCOMPARE(f.key(), QStringLiteral("LIVE-2:5001"));
        QVERIFY(bodyOf(f.server->requests().last())["password"] == " p ");
        auto saved = f.saved();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].serverName, QStringLiteral("Live Two"));
        QCOMPARE(saved[0].broker, QStringLiteral("Broker"));
        QCOMPARE(f.activeKey(), QStringLiteral("LIVE-2:5001"));
        // The provider's list catches up after the sign-in has returned, so it is waited for and
        // not compared at once.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto list = vo(f.scope->read(savedAccountsProvider));
                return list && list->size() == 1;
            },
            5000));

        // A refused sign-in: the cookie store was emptied, nothing saved, the state kept.
        f.server->on("POST", kLogin).json(401, Json{{"detail", "Invalid login."}});
        ServerInfo other{QStringLiteral("X"), QStringLiteral("X"), QString(), true};
        QVERIFY_THROWS_EXCEPTION(
            ApiException,
            awaitTask(f.controller().signIn(other, QStringLiteral("1"), QStringLiteral("2"))));
        QVERIFY(!f.server->requests().last().hasHeader("cookie"));
        QCOMPARE(f.key(), QStringLiteral("LIVE-2:5001"));
        QCOMPARE(f.saved().size(), 1);
        // The busy mark has to be released when the sign-in throws too; while it is set,
        // switchTo() returns false without doing anything.
        QVERIFY(!f.controller().busy());
    }

    void switchToLoadsThenSignsInOrFails() {
        QVERIFY(f.signedIn(account("S", "1")));
        f.save(account("S", "2"));
        QList<bool> loading;
        // The subscription has to stay in scope for the listener to be called. It records changes
        // from here on, so one switch gives exactly true, then false.
        Subscription s = f.scope->listen(sessionProvider,
                                         [&](const auto& state) { loading << state.isLoading(); });
        QVERIFY(awaitTask(f.controller().switchTo(account("S", "2"))));
        QCOMPARE(loading, (QList<bool>{true, false}));
        QCOMPARE(f.key(), QStringLiteral("S:2"));
        QCOMPARE(f.activeKey(), QStringLiteral("S:2"));
        QCOMPARE(f.saved().first().key(), QStringLiteral("S:2"));  // not reordered by a switch
    }

    // A switch the service refuses leaves the trader in the account they were using, with its
    // cookies put back, or signed in to it again when it had none.
    void failedSwitchKeepsTheSession_data() {
        QTest::addColumn<bool>("hadCookies");
        QTest::newRow("cookies put back") << true;
        QTest::newRow("signed in again") << false;
    }
    void failedSwitchKeepsTheSession() {
        QFETCH(bool, hadCookies);
        QVERIFY(f.signedIn(account("S", "1")));
        f.save(account("S", "2"));
        // With the cookies gone there is nothing to put back, so the controller has to sign in to
        // S:1 a second time.
        if (!hadCookies) awaitTask(f.api->clearSession());
        // The replies are used in order: the 401 answers the switch, and the 200 with sid=s2
        // answers the sign-in back to S:1. When the old cookies can be put back, the second reply
        // is not used.
        f.server->on("POST", kLogin)
            .json(401, Json{{"detail", "Invalid password."}})
            .json(200, Json::object())
            .header("Set-Cookie", "sid=s2; Path=/");
        // The start has already signed in once, so the check below is relative: one more request
        // for the refused switch, and a second one only when S:1 has to be signed in again.
        const int logins = f.server->count("POST", kLogin);
        try {
            awaitTask(f.controller().switchTo(account("S", "2")));
            QFAIL("expected the sign-in's failure");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid password."));
        }
        QVERIFY(!f.sessionState().hasError());
        QVERIFY(!f.sessionState().isLoading());
        QCOMPARE(f.key(), QStringLiteral("S:1"));
        QCOMPARE(f.activeKey(), QStringLiteral("S:1"));
        QVERIFY(!f.controller().busy());
        QCOMPARE(f.server->count("POST", kLogin), logins + (hadCookies ? 1 : 2));
        // The held cookies show only in a request that carries them: sid=s1 is the one from the
        // start, sid=s2 the one from the second sign-in.
        f.server->on("GET", kMe).json(200, meReply());
        awaitTask(f.api->get(QStringLiteral("/me")));
        QCOMPARE(f.server->requests().last().header("cookie"),
                 QByteArray(hadCookies ? "sid=s1" : "sid=s2"));
    }

    // Without a session to stay in, the refusal is the state.
    void failedSwitchWithoutSessionIsTheState() {
        f.save(account("S", "1"));
        f.server->on("POST", kLogin).json(401, Json{{"detail", "Invalid password."}});
        f.start();
        QVERIFY(f.settle());
        // The restore meets the same 401 and ends without a session, which sets up the case: the
        // switch has no account to go back to.
        QVERIFY(f.key().isEmpty());
        try {
            awaitTask(f.controller().switchTo(account("S", "1")));
            QFAIL("expected the sign-in's failure");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid password."));
        }
        // Here the failure is both thrown and kept as the state, whereas a refused switch out of a
        // running session is only thrown.
        QVERIFY(f.sessionState().hasError());
        QCOMPARE(messageOf(f.sessionState().error()), QStringLiteral("Invalid password."));
    }

    void switchToWhileASignInRunsDoesNothing() {
        QVERIFY(f.signedIn(account("S", "1")));
        // The delay keeps the sign-in open while the switch is tried.
        f.server->on("POST", kLogin).json(200, Json::object()).delay(300);
        ServerInfo server{QStringLiteral("S"), QStringLiteral("S"), QString(), false};
        auto signIn = f.controller().signIn(server, QStringLiteral("3"), QStringLiteral("pw"));
        // Busy is set before signIn() returns its task, so a second call made straight after it
        // already sees it.
        QVERIFY(f.controller().busy());
        // The switch is turned down and not queued: it returns false, and S:2 is never signed in
        // to.
        QCOMPARE(awaitTask(f.controller().switchTo(account("S", "2"))), false);
        QVERIFY(!f.sessionState().isLoading());
        awaitTask(std::move(signIn));
        QCOMPARE(f.key(), QStringLiteral("S:3"));
        QCOMPARE(f.server->count("POST", kLogin), 2);  // start-up and the sign-in
    }

    void signOut_data() {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<bool>("serviceDown");
        QTest::newRow("two accounts") << 2 << false;
        QTest::newRow("one account") << 1 << false;
        QTest::newRow("logout not answered") << 1 << true;
    }
    void signOut() {
        QFETCH(int, accounts);
        QFETCH(bool, serviceDown);
        if (accounts == 2) f.save(account("S", "2"));
        QVERIFY(f.signedIn(account("S", "1")));
        if (serviceDown) {
            // A logout that gets no answer must not keep the trader signed in: the account and the
            // cookies still go.
            f.server->on("POST", kLogout).drop();
        } else {
            f.server->on("POST", kLogout).json(200, Json::object());
        }
        awaitTask(f.controller().signOut());
        // The logout is sent once, even when it is not answered.
        QCOMPARE(f.server->count("POST", kLogout), 1);
        // With another account saved, signing out removes S:1 and goes on to sign in to S:2, which
        // becomes the active one.
        if (accounts == 2) {
            QCOMPARE(f.key(), QStringLiteral("S:2"));
            QCOMPARE(f.saved().size(), 1);
            QCOMPARE(f.activeKey(), QStringLiteral("S:2"));
            return;
        }
        QVERIFY(!f.sessionState().hasError());
        QVERIFY(!session());
        QVERIFY(f.saved().isEmpty());
        QVERIFY(f.activeKey().isEmpty());
        // The cookie store was emptied.
        f.server->on("GET", kMe).json(200, meReply());
        awaitTask(f.api->get(QStringLiteral("/me")));
        QVERIFY(!f.server->requests().last().hasHeader("cookie"));
    }

    // The follow-up sign-in to S:2 is refused, but signing out has still succeeded: it ends with
    // no error and no session. S:1 is removed, and S:2 stays saved for a later try.
    void signOutEndsWithoutSessionWhenTheNextSignInFails() {
        f.save(account("S", "2"));
        QVERIFY(f.signedIn(account("S", "1")));
        f.server->on("POST", kLogin).json(401, Json{{"detail", "No."}});
        awaitTask(f.controller().signOut());
        QVERIFY(!f.sessionState().hasError());
        QVERIFY(!session());
        QCOMPARE(f.saved().size(), 1);
    }

    void passwordChangedMovesTheAccountFirst() {
        f.save(account("S", "1"));
        f.save(account("S", "2"));
        // S:2 was saved last and heads the list, so the active key is needed to start in S:1 and
        // to see it move up afterwards.
        f.secure->values.insert(Vault::kActiveKey, QStringLiteral("S:1"));
        f.acceptLogins();
        f.start();
        QVERIFY(f.settle());
        QCOMPARE(f.key(), QStringLiteral("S:1"));
        awaitTask(f.controller().passwordChanged(QStringLiteral("new")));
        const auto saved = f.saved();
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved[0].key(), QStringLiteral("S:1"));
        QCOMPARE(saved[0].password, QStringLiteral("new"));
        // The running session's copy of the password changes along with the saved one, and no new
        // sign-in is made: the single one counted below is the start's.
        QCOMPARE(session()->account.password, QStringLiteral("new"));
        QCOMPARE(f.server->count("POST", kLogin), 1);
    }

    void openDemo_data() {
        QTest::addColumn<qint64>("deposit");
        QTest::addColumn<int>("leverage");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("serverName");
        // This reply names its server in "server" instead of "server_code" and gives no server
        // name, so the default is used. A name of blanks is left out of the request.
        QTest::newRow("defaults, blank name")
            << qint64(1000000) << 100 << "   "
            << QByteArray(R"({"server":"D","login":"7","password":"x"})")
            << QByteArray(R"({"platform":"mobile","currency":"USD","deposit":1000000,)"
                          R"("leverage":100})")
            << "OrvaneTrader Demo";
        // The name is trimmed, so " Alex " is sent as "Alex", and a server name in the reply wins
        // over the default.
        QTest::newRow("chosen values")
            << qint64(100000) << 500 << " Alex "
            << QByteArray(R"({"server_code":"D","server_name":"Demo 2","login":"7",)"
                          R"("password":"x"})")
            << QByteArray(R"({"platform":"mobile","currency":"USD","deposit":100000,)"
                          R"("leverage":500,"name":"Alex"})")
            << "Demo 2";
    }
    void openDemo() {
        QFETCH(qint64, deposit);
        QFETCH(int, leverage);
        QFETCH(QString, name);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, body);
        QFETCH(QString, serverName);
        QVERIFY(f.signedIn(account("S", "1")));
        f.server->on("POST", kDemo).reply(200, reply);
        QList<bool> loading;
        Subscription s = f.scope->listen(sessionProvider,
                                         [&](const auto& state) { loading << state.isLoading(); });
        awaitTask(f.controller().openDemo(deposit, leverage, name));
        // The last request is the sign-in to the new account, so the demo opening is the one
        // before it.
        QCOMPARE(f.server->requests()[f.server->requests().size() - 2].body, body);
        // Opening and signing in share one loading phase; the state does not flicker between the
        // two requests.
        QCOMPARE(loading, (QList<bool>{true, false}));
        QCOMPARE(f.key(), QStringLiteral("D:7"));
        const auto saved = f.saved();
        QCOMPARE(saved[0].key(), QStringLiteral("D:7"));
        QCOMPARE(saved[0].serverName, serverName);
        QVERIFY(saved[0].isDemo);
    }

    void openDemoWithAnIncompleteReplyChangesNothing() {
        QVERIFY(f.signedIn(account("S", "1")));
        // The login is missing, so no key can be formed and the session in use has to stay as it
        // was.
        f.server->on("POST", kDemo).json(200, Json{{"server_code", "D"}, {"password", "x"}});
        try {
            awaitTask(f.controller().openDemo());
            QFAIL("expected a WireError");
        } catch (const WireError& e) {
            QCOMPARE(e.message(), QStringLiteral("/demo/open: missing login"));
        }
        QCOMPARE(f.key(), QStringLiteral("S:1"));
        QVERIFY(!f.sessionState().isLoading());
        QCOMPARE(f.saved().size(), 1);
        QVERIFY(!f.controller().busy());
    }

    void requestsAnswered401ShareOneReSignIn() {
        QVERIFY(f.signedIn(account("S", "1")));
        // The delay gives the other 401s time to arrive while the first one's sign-in is still
        // running, so that they join it.
        f.server->on("POST", kLogin).json(200, Json::object()).delay(300);
        // The last reply goes on answering once the others are used up: three 401s, then the 200
        // for the three repeats.
        f.server->on("GET", kMe)
            .json(401, Json::object())
            .json(401, Json::object())
            .json(401, Json::object())
            .json(200, meReply());
        f.server->clearRequests();
        const auto repo = f.scope->read(repoProvider);
        auto a = repo->me();
        auto b = repo->me();
        auto c = repo->me();
        QCOMPARE(awaitTask(std::move(a)).login, QStringLiteral("5001"));
        awaitTask(std::move(b));
        awaitTask(std::move(c));
        QCOMPARE(f.server->count("POST", kLogin), 1);
        // Three first tries and three repeats make six.
        QCOMPARE(f.server->count("GET", kMe), 6);
        QCOMPARE(f.key(), QStringLiteral("S:1"));
    }

    void a401DuringASwitchIsNotRepeated() {
        f.save(account("S", "2"));
        QVERIFY(f.signedIn(account("S", "1")));
        f.server->on("POST", kLogin).json(200, Json::object()).delay(300);
        f.server->on("GET", kMe).json(401, Json{{"detail", "Session ended."}});
        f.server->clearRequests();
        // The switch is started first, so the 401 arrives while its sign-in is still open.
        auto sw = f.controller().switchTo(account("S", "2"));
        const auto repo = f.scope->read(repoProvider);
        try {
            awaitTask(repo->me());
            QFAIL("expected the 401");
        } catch (const ApiException& e) {
            QCOMPARE(e.status().value_or(0), 401);
        }
        // The 401 goes to the caller and the request is not sent again: a repeat would be answered
        // for the account being switched to.
        QCOMPARE(f.server->count("GET", kMe), 1);
        QVERIFY(awaitTask(std::move(sw)));
        QCOMPARE(f.server->count("POST", kLogin), 1);
    }

    // A sign-in path never empties the cookie store under a re-sign-in in flight.
    void signInPathsWaitForAReSignInInFlight() {
        f.save(account("S", "2"));
        QVERIFY(f.signedIn(account("S", "1")));
        f.server->on("POST", kLogin).json(200, Json::object()).delay(300);
        f.server->clearRequests();
        bool reauthed = false;
        auto reauth = loginsWhenDone(f.controller().reauth(), f.server.get(), &reauthed);
        // Until the sign-in has reached the server, the re-sign-in may not be in flight yet and
        // the switch would have nothing to wait for.
        QVERIFY(QTest::qWaitFor([&] { return f.server->count("POST", kLogin) == 1; }, 5000));
        // Unlike during another sign-in, the switch is not turned down here: it waits for the
        // re-sign-in to end, then runs and returns true.
        auto sw = f.controller().switchTo(account("S", "2"));
        QCOMPARE(awaitTask(std::move(reauth)), 1);  // the switch had not signed in yet
        QVERIFY(reauthed);
        QVERIFY(awaitTask(std::move(sw)));
        QCOMPARE(f.key(), QStringLiteral("S:2"));
        QVERIFY(bodyOf(f.server->requests().last())["login"] == "2");
    }

    void noReSignInWhileSigningOut() {
        f.save(account("S", "2"));
        QVERIFY(f.signedIn(account("S", "1")));
        f.server->on("POST", kLogout).json(200, Json::object()).delay(300);
        f.server->clearRequests();
        auto out = f.controller().signOut();
        // A re-sign-in now would renew the session that is being ended, so it returns false
        // without a request.
        QCOMPARE(awaitTask(f.controller().reauth()), false);
        // This is checked before the sign-out is awaited, because the sign-out itself goes on to
        // sign in to S:2.
        QCOMPARE(f.server->count("POST", kLogin), 0);
        awaitTask(std::move(out));
        QCOMPARE(f.key(), QStringLiteral("S:2"));
    }

    void reSignInRefused_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ends");
        QTest::newRow("401 changed password") << 401 << true;
        QTest::newRow("403 account disabled") << 403 << true;
        // 408 and 429 are client errors by number but pass with time, so they keep the session
        // just as a 500 does. Only the 401 and 403 rows end it.
        QTest::newRow("408 time-out") << 408 << false;
        QTest::newRow("429 too many") << 429 << false;
        QTest::newRow("500 server error") << 500 << false;
    }
    void reSignInRefused() {
        QFETCH(int, status);
        QFETCH(bool, ends);
        QVERIFY(f.signedIn(account("S", "1")));
        f.server->on("POST", kLogin).json(status, Json{{"detail", "Password changed."}});
        f.server->clearRequests();
        QCOMPARE(awaitTask(f.controller().reauth()), false);
        QCOMPARE(f.server->count("POST", kLogin), 1);
        QVERIFY(!f.sessionState().hasError());
        if (!ends) {
            // The session stays and no notice is shown, so a later 401 can try again.
            QCOMPARE(f.key(), QStringLiteral("S:1"));
            QVERIFY(!f.controller().notice());
            return;
        }
        QVERIFY(!session());
        QCOMPARE(f.controller().notice().value_or(QString()), QStringLiteral("Password changed."));
        // The account stays saved although its session ended, so the trader can sign in to it
        // again.
        QCOMPARE(f.saved().size(), 1);
        // The polls' next 401s find no session and sign in no more.
        QCOMPARE(awaitTask(f.controller().reauth()), false);
        QCOMPARE(f.server->count("POST", kLogin), 1);
    }

    // Nothing goes out with the cookie store the sign-in emptied: a request made while the
    // sign-in runs waits for it and goes with the new session; each 401'd one goes once more.
    void requestsMadeDuringAReSignInWaitForIt() {
        QVERIFY(f.signedIn(account("S", "1")));
        f.server->on("POST", kLogin)
            .json(200, Json::object())
            .header("Set-Cookie", "sid=s2; Path=/")
            .delay(300);
        f.server->on("GET", kMe).json(401, Json::object()).json(200, meReply());
        f.server->clearRequests();
        const auto repo = f.scope->read(repoProvider);
        auto first = repo->me();
        // By now the first 401 has started the sign-in, so the next two requests are made while it
        // runs.
        QVERIFY(QTest::qWaitFor([&] { return f.server->count("POST", kLogin) == 1; }, 5000));
        auto during = repo->me();
        auto alsoDuring = repo->me();
        awaitTask(std::move(first));
        awaitTask(std::move(during));
        awaitTask(std::move(alsoDuring));
        QCOMPARE(f.server->count("POST", kLogin), 1);
        // The first request, its repeat and the two that waited make four; those two are sent only
        // once.
        QCOMPARE(f.server->count("GET", kMe), 4);
        for (const RecordedRequest& r : f.server->requests()) {
            // Only the data requests are checked; the sign-in itself is sent from an emptied
            // store.
            if (r.path != kMe) continue;
            QVERIFY2(!r.header("cookie").isEmpty(), "a request went without the session");
        }
        const QList<RecordedRequest> requests = f.server->requests();
        QCOMPARE(requests.last().header("cookie"), QByteArray("sid=s2"));
    }

    // A re-sign-in refused for good ends the session: a request made while it ran is refused
    // without being sent, and the polls of the ended session stop.
    void anEndedSessionSendsNothing() {
        // The polls stay paused until the app is set active near the end, so that the counts hold
        // only the requests made here.
        QVERIFY(f.signedInPaused(account("S", "1")));
        const Json refused{{"detail", "Not signed in."}};
        const QString quotes = t(QStringLiteral("/quotes"));
        const QString positions = t(QStringLiteral("/positions"));
        // The first reply fills the provider, and any later request would get the 401.
        f.server->on("GET", quotes).json(200, Json{{"quotes", Json::array()}}).json(401, refused);
        f.server->on("GET", positions)
            .json(200, Json{{"positions", Json::array()}})
            .json(401, refused);
        f.server->on("GET", kMe).json(200, meReply()).json(401, refused);
        f.scope->read(quotesProvider);
        f.scope->read(positionsProvider);
        f.scope->read(meProvider);
        // The three first loads have to be in before the requests are cleared, or they would use
        // up the counts checked below.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return f.scope->read(quotesProvider).hasValue() &&
                       f.scope->read(positionsProvider).hasValue() &&
                       f.scope->read(meProvider).hasValue();
            },
            5000));
        f.server->on("POST", kLogin).json(401, refused).delay(300);
        f.server->clearRequests();

        auto tick = f.scope->notifier(meProvider).refresh();  // answered 401: signs in again
        QVERIFY(QTest::qWaitFor([&] { return f.server->count("POST", kLogin) == 1; }, 5000));
        // It is made while the sign-in is open, so it waits, and it fails with the sign-in's
        // refusal without ever reaching the server.
        auto during = f.scope->read(repoProvider)->quotes();
        awaitTask(std::move(tick));
        try {
            awaitTask(std::move(during));
            QFAIL("expected the refusal");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("Not signed in."));
        }
        QVERIFY(!session());
        QCOMPARE(f.controller().notice().value_or(QString()), QStringLiteral("Not signed in."));

        // The polls' timers stop; in front again, for longer than two periods of the quickest
        // poll, nothing is sent.
        QTRY_VERIFY_WITH_TIMEOUT(!f.scope->notifier(quotesProvider).polling() &&
                                     !f.scope->notifier(positionsProvider).polling() &&
                                     !f.scope->notifier(meProvider).polling(),
                                 5000);
        f.scope->notifier(appActiveProvider).set(true);
        QTest::qWait(2500);
        // The one request is the refresh itself: with the sign-in refused, it is not repeated.
        QCOMPARE(f.server->count("GET", kMe), 1);
        QCOMPARE(f.server->count("GET", quotes), 0);
        QCOMPARE(f.server->count("GET", positions), 0);
        QCOMPARE(f.server->count("POST", kLogin), 1);
    }

    void forgetRemovesOnlyTheAccount() {
        f.save(account("S", "2"));
        QVERIFY(f.signedIn(account("S", "1")));
        // S:2 is not the account in use, so the session and the active key must come through
        // untouched.
        awaitTask(f.controller().forget(account("S", "2")));
        QCOMPARE(f.saved().size(), 1);
        QCOMPARE(f.key(), QStringLiteral("S:1"));
        QCOMPARE(f.activeKey(), QStringLiteral("S:1"));
    }

    void aBrokenKeychainIsAFailureNotAFirstStart() {
        f.secure->failWith = QStringLiteral("The keychain is locked.");
        f.server->on("POST", kDemo).json(200, Json::object());
        f.start();
        QVERIFY(f.settle());
        QVERIFY(f.sessionState().hasError());
        // A store that cannot be read must not be taken for an empty one: that would open a new
        // demo account while the saved accounts are only locked away.
        QCOMPARE(f.server->count("POST", kDemo), 0);
    }
};

// Supplies main() with the application object whose event loop the delays, timers and awaited
// tasks run on. The moc file is included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
