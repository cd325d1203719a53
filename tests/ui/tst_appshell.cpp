// The session gate: which page fills the window for each session state and width.

#include <QTest>

#include <stdexcept>

#include "core/apiexception.h"
#include "platform/lifecycle.h"
#include "state/live.h"
#include "statefixture.h"
#include "ui/auth/serversearchscreen.h"
#include "ui/common/errorretry.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/scopeof.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/shell/appshell.h"
#include "ui/shell/breakpoint.h"
#include "ui/shell/desktopauth.h"
#include "ui/shell/terminal.h"

using namespace ov;
using namespace ov::test;
using State = Async<std::optional<Session>>;
// Checks which page the session gate puts in the window for a given session state and width. The
// mapping from state to page is tested on hand-made states; the page tests below it save accounts,
// script the server's replies, start the session and watch the gate in a shown window that carries
// the scope. Start-up uses the saved accounts and scripted replies, so both must be in place
// before f.start(). The tests share one fixture, which is reset before each of them.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(AppShell::Page)

namespace {

const QString kLogin = t(QStringLiteral("/login"));

// Filling in the account is enough here, as the mapping test only contrasts a session with none.
Session aSession() {
    Session s;
    s.account = account(QStringLiteral("S"), QStringLiteral("1"));
    return s;
}

// Packs the exception without throwing it, in the form State::failure takes.
std::exception_ptr failure() {
    return std::make_exception_ptr(ApiException(QStringLiteral("Down."), 503));
}

}  // namespace

class TestAppShell : public QObject {
    Q_OBJECT

    // The gate in a window of its own that carries the scope.
    struct Host {
        // The window gets the scope before the gate is built as its child. No layout ties the two
        // sizes together, so the gate is sized by hand, and a test can later cross the breakpoint
        // by resizing the shell alone. The default width of 1480 is on the desktop side of 980.
        explicit Host(Scope& scope, QSize size = {1480, 920}) {
            setScope(&window, &scope);
            window.resize(size);
            shell = new AppShell(scope, &window);
            shell->resize(size);
            window.show();
        }
        QWidget window;
        // Owned by the window through its parent, so it is destroyed together with the Host.
        AppShell* shell;
    };

    StateFixture f;

private slots:
    // Qt Test runs this before each data row too, so no row sees the accounts or replies of the
    // one before.
    void init() { f.reset(); }

    void pageOfEachState_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<AppShell::Page>("page");
        using P = AppShell::Page;
        QTest::newRow("loading, nothing before") << State() << P::loading;
        QTest::newRow("failed") << State::failure(failure()) << P::failed;
        QTest::newRow("nobody signed in") << State::data(std::nullopt) << P::signedOut;
        QTest::newRow("signed in") << State::data(aSession()) << P::signedIn;
        // The argument of loadingAgain decides what a reload shows: false leaves the earlier
        // outcome in charge of the page, true gives way to loading, as the last row checks.
        QTest::newRow("retry after a failure keeps the error")
            << State::failure(failure()).loadingAgain(false) << P::failed;
        QTest::newRow("refresh keeps the terminal")
            << State::data(aSession()).loadingAgain(false) << P::signedIn;
        QTest::newRow("switch shows loading")
            << State::data(aSession()).loadingAgain(true) << P::loading;
    }
    void pageOfEachState() {
        QFETCH(State, state);
        QFETCH(AppShell::Page, page);
        QCOMPARE(AppShell::pageFor(state), page);
    }

    void breakpoint() {
        QVERIFY(!isDesktopLayout(979.5));
        QVERIFY(isDesktopLayout(980));
        // NaN has to count as narrow. Ordered comparisons with NaN are false, so a check written
        // as "not below 980" would wrongly answer wide.
        QVERIFY(!isDesktopLayout(qQNaN()));
    }

    void loadingPagesByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("979 narrow") << 979 << false;
        QTest::newRow("980 wide") << 980 << true;
    }
    void loadingPagesByWidth() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        f.save(account(QStringLiteral("S"), QStringLiteral("1")));
        // The login is left unanswered, which holds the gate on loading while both forms are
        // compared.
        f.server->on("POST", kLogin).stall();
        Host host(f.start(), {width, 800});
        QCOMPARE(host.shell->page(), AppShell::Page::loading);
        // Both casts are checked for each width, so 980 must give DesktopSplash and not Splash,
        // and 979 the reverse.
        QCOMPARE(dynamic_cast<DesktopSplash*>(host.shell->current()) != nullptr, wide);
        QCOMPARE(dynamic_cast<Splash*>(host.shell->current()) != nullptr, !wide);
        // Crossing the breakpoint swaps the form at once.
        host.shell->resize(wide ? 979 : 980, 800);
        // Nothing waits between the resize and this check, so the swap has to happen within the
        // resize itself.
        QCOMPARE(dynamic_cast<DesktopSplash*>(host.shell->current()) != nullptr, !wide);
    }

    void signedOutPagesByWidth() {
        // No account is saved and the demo request gets a 404, which leaves nobody signed in.
        f.server->on("POST", t(QStringLiteral("/demo/open"))).json(404, Json::object());
        Host wide(f.start());
        QTRY_COMPARE(wide.shell->page(), AppShell::Page::signedOut);
        QVERIFY(dynamic_cast<DesktopAuth*>(wide.shell->current()));
        wide.shell->resize(700, 800);
        auto* search = dynamic_cast<ServerSearchScreen*>(wide.shell->current());
        QVERIFY(search);
    }

    // Above 500 the error page; "Try again" keeps it until the new attempt ends.
    void serverErrorShowsErrorPageUntilRetryEnds() {
        f.save(account(QStringLiteral("S"), QStringLiteral("1")));
        // The start-up login gets the 503 and the retry gets the 200. The 400 ms delay keeps the
        // retry in flight long enough for the polling below to notice a loading page.
        f.server->on("POST", kLogin)
            .json(503, Json{{"detail", "Service down for maintenance."}})
            .json(200, Json{{"ok", true}})
            .delay(400);
        Host host(f.start());
        QTRY_COMPARE(host.shell->page(), AppShell::Page::failed);
        auto* page = dynamic_cast<Unreachable*>(host.shell->current());
        QVERIFY(page);
        QCOMPARE(page->body()->messageLabel()->text(),
                 QStringLiteral("Service down for maintenance."));

        QTest::mouseClick(page->body()->retryButton(), Qt::LeftButton);
        bool splashSeen = false;
        // On each poll the comma expression first records whether loading was showing and then
        // yields the signed-in check. The extra parentheses keep the macro from splitting it into
        // two arguments.
        QTRY_VERIFY_WITH_TIMEOUT((splashSeen |= host.shell->page() == AppShell::Page::loading,
                                  host.shell->page() == AppShell::Page::signedIn),
                                 5000);
        QVERIFY(!splashSeen);
    }

    // Below 500 nobody is signed in, and the server search carries the notice.
    void rejectionSignsOut() {
        f.save(account(QStringLiteral("S"), QStringLiteral("1")));
        f.server->on("POST", kLogin).json(403, Json{{"detail", "Account disabled."}});
        Host host(f.start());
        QTRY_COMPARE(host.shell->page(), AppShell::Page::signedOut);
        QCOMPARE(f.controller().notice().value_or(QString()), QStringLiteral("Account disabled."));
    }

    // A sign-out that signs in the next saved account keeps the terminal.
    void sessionToSessionKeepsTerminal() {
        // With S:1 saved last, the start signs in S:1 and S:2 is left for the sign-out to move on
        // to.
        f.save(account(QStringLiteral("S"), QStringLiteral("2")));
        f.save(account(QStringLiteral("S"), QStringLiteral("1")));
        f.acceptLogins();
        f.server->on("POST", t(QStringLiteral("/logout"))).json(200, Json::object());
        Host host(f.start());
        QTRY_COMPARE(host.shell->page(), AppShell::Page::signedIn);
        QWidget* terminal = host.shell->current();
        QVERIFY(dynamic_cast<Terminal*>(terminal));
        awaitTask(f.controller().signOut());
        QTRY_COMPARE(f.key(), QStringLiteral("S:2"));
        turn();
        QCOMPARE(host.shell->page(), AppShell::Page::signedIn);
        // The same pointer means the terminal was kept, not replaced by an equal one.
        QCOMPARE(host.shell->current(), terminal);
    }

    void switchPassesThroughLoading() {
        const SavedAccount other = account(QStringLiteral("S"), QStringLiteral("2"));
        f.save(other);
        f.save(account(QStringLiteral("S"), QStringLiteral("1")));
        f.acceptLogins();
        Host host(f.start());
        QTRY_COMPARE(host.shell->page(), AppShell::Page::signedIn);
        // QPointer turns null once the widget is deleted, which lets the last check tell a rebuild
        // from a reuse.
        QPointer<QWidget> before = host.shell->current();
        // Scripted after the first sign-in, so the 300 ms delay falls on the switch and gives
        // loading time to be seen.
        f.server->on("POST", kLogin).json(200, Json{{"ok", true}}).delay(300);
        // The task is held and not awaited yet, because loading shows only while the switch is
        // under way.
        auto switching = f.controller().switchTo(other);
        QTRY_COMPARE(host.shell->page(), AppShell::Page::loading);
        QVERIFY(awaitTask(std::move(switching)));
        QTRY_COMPARE(host.shell->page(), AppShell::Page::signedIn);
        QTRY_VERIFY(before.isNull());  // rebuilt from scratch
    }

    void foregroundFollowsTheWindow() {
        f.server->on("POST", t(QStringLiteral("/demo/open"))).json(404, Json::object());
        Host host(f.start());
        auto* life = host.shell->findChild<AppLifecycle*>();  // a QObject with its own meta-object
        QVERIFY(life);
        QVERIFY(f.scope->read(appActiveProvider));
        // Drives the lifecycle object directly, so the result does not depend on the desktop
        // giving the test window focus.
        life->setResumed(false);
        QVERIFY(!f.scope->read(appActiveProvider));
        life->setResumed(true);
        QVERIFY(f.scope->read(appActiveProvider));
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_appshell.moc"
