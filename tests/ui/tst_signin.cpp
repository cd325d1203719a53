/*
 * Drives the sign-in page through real key presses and clicks, against a scripted server that
 * records each request. A fixture supplies the server, the state scope and the saved sign-ins, and
 * a shown navigation host holds the pages on a stack above its home page. The tests act on the
 * page, then check what the user sees, what was sent and how deep the stack is. Replies arrive
 * through the event loop, so results that depend on one are awaited with the QTRY macros, while
 * direct effects of a click are checked at once.
 */
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "shellfixture.h"
#include "ui/auth/serversearchscreen.h"
#include "ui/auth/signinscreen.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/scopeof.h"

using namespace ov;
using namespace ov::test;

namespace {

const QString kLogin = QStringLiteral("/login");

// The code is what the tests later find in the request's server_code and, joined to the account
// number, in the key "orvane-live:5001". The name and broker are only for display.
ServerInfo orvaneLive() {
    ServerInfo s;
    s.code = QStringLiteral("orvane-live");
    s.name = QStringLiteral("Orvane-Live");
    s.broker = QStringLiteral("Orvane Markets");
    return s;
}

struct Host : NavHost {
    // The window has to be shown: isVisible() is false for any child of a hidden window, so the
    // checks on the error label would mean nothing.
    explicit Host(Scope& scope) : NavHost(scope, QSize(520, 820)) { show(); }
    // Each call pushes another page on top of whatever is there, so a first call on a new host
    // gives depth 2. The result is null if the top page is of another type.
    SignInScreen* signIn(const ServerInfo& server = orvaneLive()) {
        nav->push(new SignInScreen(server));
        settle();
        return qobject_cast<SignInScreen*>(nav->top());
    }
    // Lets a pushed page lay itself out, so that clicks land where its controls are.
    static void settle() {
        // Handling one layout event can post others for child widgets, hence more than one pass.
        // This only drains what is queued; it does not wait for a server reply.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

// Widgets are looked up by object name, so these strings must match the names the page sets;
// otherwise the lookup gives null.
OvButton* button(const SignInScreen* screen) {
    return screen->findChild<OvButton*>(QStringLiteral("signInButton"));
}
OvLabel* error(const SignInScreen* screen) {
    return screen->findChild<OvLabel*>(QStringLiteral("signInError"));
}

// Started with nobody signed in; the start's requests forgotten.
bool startedSignedOut(StateFixture& f) {
    f.start();
    if (!f.settle()) return false;
    // Clearing comes after the state has settled, so that requests made by the start are not mixed
    // with those a test counts.
    f.server->clearRequests();
    return true;
}

// Keys are added to what a field already holds, so this suits a freshly opened page.
void fill(SignInScreen* screen, const QString& login, const QString& password) {
    QTest::keyClicks(screen->loginField(), login);
    QTest::keyClicks(screen->passwordField(), password);
}

}  // namespace

// In each test the fixture is declared before the host. Locals are destroyed in reverse order, so
// the pages go first, while the scope they refer to still exists.
class TestSignIn : public QObject {
    Q_OBJECT
private slots:
    void showsTheServerAndTheNote() {
        StateFixture f;
        Scope& scope = f.start();
        Host host(scope);
        SignInScreen* screen = host.signIn();
        QCOMPARE(screen->findChild<OvLabel*>(QStringLiteral("signInServer"))->text(),
                 QStringLiteral("Orvane-Live"));
        QCOMPARE(screen->findChild<OvLabel*>(QStringLiteral("signInBroker"))->text(),
                 QStringLiteral("Orvane Markets"));
        QCOMPARE(button(screen)->text(), QStringLiteral("Sign in"));
        QCOMPARE(button(screen)->kind(), BtnKind::primary);
        QVERIFY(!error(screen)->isVisible());
        QVERIFY(labelTexts(screen).contains(QStringLiteral(
            "An investor password signs you in read-only: you can see positions but not trade.")));

        // Without a broker the label must be absent altogether, not merely empty. This page is
        // pushed over the first one.
        ServerInfo bare = orvaneLive();
        bare.broker.clear();
        SignInScreen* other = host.signIn(bare);
        QVERIFY(!other->findChild<OvLabel*>(QStringLiteral("signInBroker")));
    }

    // An account number of three blanks counts as missing, just like an empty one. For the
    // password only the empty case belongs here, since blanks are a valid password.
    void missingInputIsReportedWithoutAsking_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("blank account number") << "   "
                                              << "secret";
        QTest::newRow("no account number") << ""
                                           << "secret";
        QTest::newRow("no password") << "5001"
                                     << "";
    }
    void missingInputIsReportedWithoutAsking() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        StateFixture f;
        f.acceptLogins();
        QVERIFY(startedSignedOut(f));
        Host host(*f.scope);
        SignInScreen* screen = host.signIn();
        fill(screen, login, password);
        QTest::mouseClick(button(screen), Qt::LeftButton);
        QVERIFY(error(screen)->isVisible());
        QCOMPARE(error(screen)->text(), QStringLiteral("Enter your account number and password."));
        QVERIFY(!button(screen)->isBusy());
        QTest::qWait(50);  // time for a sign-in to go out, to show that none does
        QCOMPARE(f.server->count("POST", t(kLogin)), 0);
    }

    // The account number is trimmed and the password is not: " 5001 " goes out as "5001", while
    // three blanks stay three blanks.
    void aPasswordOfBlanksIsSentAsTyped() {
        StateFixture f;
        f.acceptLogins();
        QVERIFY(startedSignedOut(f));
        Host host(*f.scope);
        SignInScreen* screen = host.signIn();
        fill(screen, QStringLiteral(" 5001 "), QStringLiteral("   "));
        QTest::mouseClick(button(screen), Qt::LeftButton);
        QTRY_COMPARE(f.server->count("POST", t(kLogin)), 1);
        const Json body = bodyOf(f.server->requests().last());
        QVERIFY(body["password"] == "   ");
        QVERIFY(body["login"] == "5001");
        QVERIFY(body["server_code"] == "orvane-live");
    }

    void aSecondTapWhileBusyDoesNothing() {
        StateFixture f;
        // The 400 ms delay keeps the first request pending while the second click and the Return
        // key arrive.
        f.server->on("POST", t(kLogin))
            .json(200, Json{{"ok", true}})
            .header("Set-Cookie", "sid=s1; Path=/")
            .delay(400);
        QVERIFY(startedSignedOut(f));
        Host host(*f.scope);
        SignInScreen* screen = host.signIn();
        fill(screen, QStringLiteral("5001"), QStringLiteral("secret"));
        QTest::mouseClick(button(screen), Qt::LeftButton);
        // Busy must already be set when the click returns; if it were set later, the next click
        // could start a second request.
        QVERIFY(button(screen)->isBusy());
        QTest::mouseClick(button(screen), Qt::LeftButton);
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);  // the submit key too
        // The page closes only once the delayed reply is in, so the count below is taken after the
        // whole exchange.
        QTRY_COMPARE(host.nav->depth(), 1);
        QCOMPARE(f.server->count("POST", t(kLogin)), 1);
    }

    void aRefusalIsShownAndTheButtonWorksAgain() {
        StateFixture f;
        f.server->on("POST", t(kLogin))
            .json(401, Json{{"detail", "Invalid account number or password."}});
        QVERIFY(startedSignedOut(f));
        Host host(*f.scope);
        SignInScreen* screen = host.signIn();
        fill(screen, QStringLiteral("5001"), QStringLiteral("wrong"));
        QTest::mouseClick(button(screen), Qt::LeftButton);
        QTRY_VERIFY(error(screen)->isVisible());
        QCOMPARE(error(screen)->text(), QStringLiteral("Invalid account number or password."));
        QVERIFY(!button(screen)->isBusy());
        // Both fields keep their text, so the user can correct one and try again.
        QCOMPARE(screen->loginField()->text(), QStringLiteral("5001"));
        QCOMPARE(screen->passwordField()->text(), QStringLiteral("wrong"));
        QCOMPARE(host.nav->top(), screen);
        QVERIFY(f.saved().isEmpty());

        // A second request proves that the refusal really released the button, beyond its no
        // longer looking busy.
        QTest::mouseClick(button(screen), Qt::LeftButton);
        QTRY_COMPARE(f.server->count("POST", t(kLogin)), 2);
    }

    void successReturnsToTheFirstPageOnTheFirstTab() {
        StateFixture f;
        f.server->on("GET", t(QStringLiteral("/servers")))
            .json(200, Json::array({Json{{"name", "Orvane-Live"}, {"code", "orvane-live"}}}));
        Scope& scope = f.start();
        QVERIFY(f.settle());
        f.acceptLogins();
        // Starting on another tab makes the final check for tab 0 meaningful.
        scope.notifier(tabProvider).set(3);
        Host host(scope);
        openServerSearch(host.home);
        auto* search = qobject_cast<ServerSearchScreen*>(host.nav->top());
        QVERIFY(search);
        QTRY_COMPARE(search->findChildren<QAbstractButton*>(QStringLiteral("serverRow")).size(), 1);
        QTest::mouseClick(search->findChild<QAbstractButton*>(QStringLiteral("serverRow")),
                          Qt::LeftButton);
        Host::settle();
        auto* screen = qobject_cast<SignInScreen*>(host.nav->top());
        QVERIFY(screen);
        // Home, search and sign-in make three; success must remove both upper pages, not just the
        // top one.
        QCOMPARE(host.nav->depth(), 3);

        // Return moves on to the password, and Return there signs in.
        QTest::keyClicks(screen->loginField(), QStringLiteral("5001"));
        QTest::keyClick(screen->loginField(), Qt::Key_Return);
        QVERIFY(screen->passwordField()->hasFocus());
        QTest::keyClicks(screen->passwordField(), QStringLiteral("secret"));
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);

        QTRY_COMPARE(host.nav->depth(), 1);
        QCOMPARE(host.nav->top(), host.home);
        QCOMPARE(scope.read(tabProvider), 0);
        QCOMPARE(f.key(), QStringLiteral("orvane-live:5001"));
        QCOMPARE(f.saved().size(), 1);
    }

    void changeReturnsToTheSearchAsItWas() {
        StateFixture f;
        // The replies differ in length, two servers and then one, so waiting for a single row also
        // waits for the reply to the typed text.
        f.server->on("GET", t(QStringLiteral("/servers")))
            .json(200, Json::array({Json{{"name", "Alpha"}}, Json{{"name", "XM-Real"}}}))
            .json(200, Json::array({Json{{"name", "XM-Real"}}}));
        Scope& scope = f.start();
        Host host(scope);
        openServerSearch(host.home);
        auto* search = qobject_cast<ServerSearchScreen*>(host.nav->top());
        QTest::keyClicks(search->searchField(), QStringLiteral("xm"));
        auto rows = [&] {
            return search->findChildren<QAbstractButton*>(QStringLiteral("serverRow"));
        };
        QTRY_COMPARE(rows().size(), 1);
        QTest::mouseClick(rows().first(), Qt::LeftButton);
        Host::settle();
        auto* screen = qobject_cast<SignInScreen*>(host.nav->top());
        QVERIFY(screen);
        // Taken before going back, as the baseline that shows whether the return itself triggers a
        // search.
        const int searches = f.server->count("GET", t(QStringLiteral("/servers")));

        QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("signInChange")),
                          Qt::LeftButton);
        // Comparing pointers shows that the same search page is uncovered, not a new one built
        // with the same text.
        QCOMPARE(host.nav->top(), search);
        QCOMPARE(search->searchField()->text(), QStringLiteral("xm"));
        QCOMPARE(rows().size(), 1);
        QCOMPARE(rows().first()->text(), QStringLiteral("XM-Real"));
        QTest::qWait(ServerSearchScreen::kDebounceMs + 100);  // past the debounce: no new search
        QCOMPARE(f.server->count("GET", t(QStringLiteral("/servers"))), searches);
    }

    // The tooltip names what the next click will do, so it reads "Show password" while the text is
    // hidden.
    void theEyeShowsAndHidesThePassword() {
        StateFixture f;
        Scope& scope = f.start();
        Host host(scope);
        SignInScreen* screen = host.signIn();
        auto* eye = screen->findChild<OvIconButton*>(QStringLiteral("signInEye"));
        QCOMPARE(screen->passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->toolTip(), QStringLiteral("Show password"));
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(screen->passwordField()->echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->toolTip(), QStringLiteral("Hide password"));
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(screen->passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->toolTip(), QStringLiteral("Show password"));
    }

    void theBackButtonClosesThePage() {
        StateFixture f;
        Scope& scope = f.start();
        Host host(scope);
        SignInScreen* screen = host.signIn();
        QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("appBarBack")),
                          Qt::LeftButton);
        QCOMPARE(host.nav->depth(), 1);
    }
};

QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
