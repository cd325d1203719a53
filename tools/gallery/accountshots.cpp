// orvane-accountshots: pictures of the account tab and its sheets for a look by eye, run by
// hand. Drawn against a scripted trading service on 127.0.0.1 and saved into $OV_SHOTS_DIR
// (default /tmp/shots):
//   account_<demo|live>_<theme>   the whole tab; account_viewonly_dark
//   account_wide_<theme>          the wide terminal with its Account pane
//   account_narrow_dark           the narrow terminal on its Settings tab
//   account_details, account_broker, account_broker_end, account_broker_bare
//   account_password, account_password_short, account_password_refused,
//   account_password_notsaved, account_sessions, account_sessions_failed, account_signout

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "shellfixture.h"
#include "shots.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/account/accountslist.h"
#include "ui/account/accounttab.h"
#include "ui/account/securitysheets.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovsheet.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/shell/terminal.h"
#include "widgetfind.h"
#include "widgettheme.h"

using namespace ov;
using namespace ov::test;
using namespace ov::shots;

namespace {

// Starts from the stock profile reply and overwrites or adds the fields that give the tab and the
// broker sheet something to show. The long risk warning also makes the text wrap over several
// lines.
Json richMe(bool demo) {
    Json me = meReply(demo);
    me["trader"] = Json{{"name", "Ada Byrne"}};
    me["credit"] = 5000;
    me["group"] = "pro-usd";
    me["floating"] = 18450;
    me["broker"] = Json{{"legal_name", "Orvane Markets Ltd"},
                        {"website", "orvane.example/support"},
                        {"support_email", "help@orvane.example"},
                        {"support_phone", "+353 1 555 0100"},
                        {"registered_address", "1 Quay Street, Dublin 2, Ireland"},
                        {"licence", "Central Bank of Ireland C123456"},
                        {"risk_warning",
                         "CFDs are complex instruments and come with a high risk of losing "
                         "money rapidly due to leverage. Consider whether you understand how "
                         "CFDs work and whether you can afford the risk."}};
    return me;
}

// The tab alone, tall enough to show it whole.
struct TabHost : NavHost {
    // Put into the layout of the host's home widget, which becomes its parent and deletes it.
    AccountTab* tab;
    explicit TabHost(Scope& scope, QSize size = QSize(420, 1560))
        : NavHost(scope, size), tab(new AccountTab(scope)) {
        auto* box = new QVBoxLayout(home);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(tab);
        show();
    }
};

// Brings a fixture to the point where the profile has arrived, which the account widgets need
// before they are built. The replies are scripted and the accounts saved before start(), so that
// they are in place for the first requests. Returns false if the fixture does not settle or no
// profile comes within 10 seconds; callers wrap it in QVERIFY, which ends the test there.
bool signedIn(StateFixture& f, const Json& me, bool readOnly = false) {
    f.server->on("GET", kMe).json(200, me);
    // The three sessions differ in shape on purpose: one has device, ip and a numeric time, one
    // has user_agent, ip_address and an ISO time, and the last has only a platform. One picture
    // thus shows how the sheet copes with each form and with missing fields.
    f.server->on("GET", t(QStringLiteral("/sessions")))
        .json(200, Json{{"sessions", Json::array({Json{{"device", "OrvaneTrader on Linux"},
                                                       {"ip", "127.0.0.1"},
                                                       {"last_seen", 1766570700},
                                                       {"current", true}},
                                                  Json{{"user_agent", "OrvaneTrader on macOS"},
                                                       {"ip_address", "10.20.0.7"},
                                                       {"updated_at", "2026-12-20T08:15:00Z"}},
                                                  Json{{"platform", "web"}}})}});
    f.server->on("POST", t(QStringLiteral("/login")))
        .json(200, Json{{"ok", true}, {"read_only", readOnly}})
        .header("Set-Cookie", "sid=s1; Path=/");
    // A second saved account beside the live one saved below; together they match the two rows
    // that sheets() waits for.
    SavedAccount other = account(QStringLiteral("Orvane-Demo"), QStringLiteral("7002"));
    other.isDemo = true;
    f.save(other);
    const SavedAccount a = account(QStringLiteral("Orvane-Live"), QStringLiteral("5012345"));
    f.save(a);
    f.start();
    if (!f.settle()) return false;
    f.scope->notifier(appActiveProvider).set(false);
    return QTest::qWaitFor([&] { return f.scope->read(meProvider).hasValue(); }, 10000);
}

}  // namespace

// Each test signs in to its own scripted service, builds the widget it needs, waits for it to come
// to rest and saves a picture. A test fails when a step does not get there or a picture is not
// saved; how the pictures look is left to the eye. In every test the fixture is declared before
// the window, so the window and its widgets are destroyed first, while the scope they refer to
// still exists.
class AccountShots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(QDir().mkpath(folder())); }
    // Runs before each test, so a light theme left by tabs() or wide() does not carry over into
    // the pictures named dark.
    void init() { useAppTheme(QStringLiteral("dark")); }
    void cleanup() {
        // Objects given to deleteLater() wait for a DeferredDelete event, which processEvents()
        // alone does not deliver. Sending them here clears one test's widgets before the next test
        // begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void tabs() {
        // Two themes by two account kinds give four pictures, such as account_live_light.
        for (const char* theme : {"dark", "light"}) {
            for (const bool demo : {true, false}) {
                useAppTheme(QString::fromLatin1(theme));
                StateFixture f;
                QVERIFY(signedIn(f, richMe(demo)));
                TabHost host(*f.scope);
                QTRY_VERIFY(host.tab->hero()->isVisible());
                noHover(host.window);
                settle();
                QVERIFY(save(host.window,
                             QStringLiteral("account_%1_%2").arg(demo ? "demo" : "live", theme)));
            }
        }
    }

    void viewOnly() {
        StateFixture f;
        Json me = meReply();
        me["investor"] = true;
        // View-only is scripted in both places that carry it: investor in the profile and
        // read_only in the login reply.
        QVERIFY(signedIn(f, me, true));
        TabHost host(*f.scope);
        QTRY_VERIFY(host.tab->hero()->isVisible());
        noHover(host.window);
        settle();
        QVERIFY(save(host.window, QStringLiteral("account_viewonly_dark")));
    }

    void wide() {
        for (const char* theme : {"dark", "light"}) {
            useAppTheme(QString::fromLatin1(theme));
            StateFixture f;
            QVERIFY(signedIn(f, richMe(false)));
            QWidget window;
            setScope(&window, f.scope.get());
            auto* terminal = new DesktopTerminal(*f.scope, &window);
            window.setGeometry(100, 100, 1480, 920);
            // The window has no layout, so the terminal is given the window's size by hand.
            terminal->setGeometry(0, 0, 1480, 920);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            terminal->choosePane(3);
            settle(600);
            QVERIFY(save(window, QStringLiteral("account_wide_%1").arg(theme)));
        }
    }

    void narrow() {
        StateFixture f;
        QVERIFY(signedIn(f, richMe(true)));
        QWidget window;
        setScope(&window, f.scope.get());
        auto* terminal = new Terminal(*f.scope, &window);
        window.setGeometry(100, 50, 420, 860);
        terminal->setGeometry(0, 0, 420, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The tab is changed through the provider rather than by a click; the longer wait lets the
        // switch finish before the picture.
        f.scope->notifier(tabProvider).set(4);
        settle(600);
        QVERIFY(save(window, QStringLiteral("account_narrow_dark")));
    }

    // Takes the sheets one after another over a single tab. Each is dismissed and waited out
    // before the next opens, because topSheet() would otherwise still find the old one and the
    // picture could show both.
    void sheets() {
        StateFixture f;
        QVERIFY(signedIn(f, richMe(false)));
        TabHost host(*f.scope, QSize(520, 900));
        QTRY_VERIFY(host.tab->hero()->isVisible());

        QTest::mouseClick(host.tab->detailsButton(), Qt::LeftButton);
        QVERIFY(sheetSettled(host.window));
        QVERIFY(save(host.window, QStringLiteral("account_details")));
        topSheet(host.window)->dismiss();
        QTRY_VERIFY(!topSheet(host.window));

        QTest::mouseClick(host.tab->hero(), Qt::LeftButton);
        QVERIFY(sheetSettled(host.window));
        // The rows can come later than the sheet itself, so a settled sheet is not enough to go
        // by.
        QTRY_COMPARE(topSheet(host.window)
                         ->findChildren<QAbstractButton*>(QStringLiteral("accountRow"))
                         .size(),
                     2);
        settle();
        QVERIFY(save(host.window, QStringLiteral("account_broker")));
        // The sheet can hold several scroll areas. The loop picks the last one that has something
        // to scroll; the first found stays as the fallback when none has.
        auto* scroll = topSheet(host.window)->findChild<QScrollArea*>();
        for (QScrollArea* s : topSheet(host.window)->findChildren<QScrollArea*>())
            if (s->verticalScrollBar()->maximum() > 0) scroll = s;
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle(100);
        QVERIFY(save(host.window, QStringLiteral("account_broker_end")));
        topSheet(host.window)->dismiss();
        QTRY_VERIFY(!topSheet(host.window));

        // An empty profile stands for a broker that gives no details, which the signed-in one
        // cannot show.
        showAccountsAndBroker(host.home, Me());
        QVERIFY(sheetSettled(host.window));
        QVERIFY(save(host.window, QStringLiteral("account_broker_bare")));
        topSheet(host.window)->dismiss();
        QTRY_VERIFY(!topSheet(host.window));

        QTest::mouseClick(host.tab->row(QStringLiteral("Sign out")), Qt::LeftButton);
        QVERIFY(sheetSettled(host.window));
        QVERIFY(save(host.window, QStringLiteral("account_signout")));
        // Dismissed without confirming, since the sessions sheet that follows needs the account
        // still signed in.
        topSheet(host.window)->dismiss();
        QTRY_VERIFY(!topSheet(host.window));

        showSessionsSheet(host.home);
        QVERIFY(sheetSettled(host.window));
        settle();
        QVERIFY(save(host.window, QStringLiteral("account_sessions")));
        topSheet(host.window)->dismiss();
        QTRY_VERIFY(!topSheet(host.window));
    }

    void passwordStates() {
        StateFixture f;
        QVERIFY(signedIn(f, richMe(false)));
        // The replies are used in order: the first request is refused, the second accepted. The
        // attempt with the short password must therefore not reach the server, or it would use up
        // the refusal.
        f.server->on("POST", t(QStringLiteral("/password")))
            .json(400, Json{{"detail", "The current password is not correct."}})
            .json(200, Json{{"changed", true}});
        TabHost host(*f.scope, QSize(520, 900));
        showPasswordSheet(host.home);
        QVERIFY(sheetSettled(host.window));
        QVERIFY(save(host.window, QStringLiteral("account_password")));
        auto* form = findWidget<PasswordSheet>(topSheet(host.window));
        QTest::keyClicks(form->currentField(), QStringLiteral("old-pass"));
        QTest::keyClicks(form->newField(), QStringLiteral("short"));
        QTest::keyClicks(form->againField(), QStringLiteral("short"));
        QTest::mouseClick(form->button(), Qt::LeftButton);
        QVERIFY(sheetSettled(host.window));
        QVERIFY(save(host.window, QStringLiteral("account_password_short")));
        // setText() replaces what is there; typing again would add to "short". The current
        // password stays as typed.
        form->newField()->setText(QStringLiteral("new-pass-123"));
        form->againField()->setText(QStringLiteral("new-pass-123"));
        QTest::mouseClick(form->button(), Qt::LeftButton);
        QTRY_VERIFY(!form->isBusy() && form->errorText().contains(QStringLiteral("not correct")));
        QVERIFY(sheetSettled(host.window));
        QVERIFY(save(host.window, QStringLiteral("account_password_refused")));
        // The server now accepts the change but storing the new password fails, which is the state
        // this picture is for.
        f.secure->failWith = QStringLiteral("The keychain is locked.");
        QTest::mouseClick(form->button(), Qt::LeftButton);
        // The refusal from the attempt before may still be on show, so the wait looks for the new
        // wording and not just for an error.
        QTRY_VERIFY(!form->isBusy() && form->errorText().contains(QStringLiteral("couldn't")));
        QVERIFY(sheetSettled(host.window));
        QVERIFY(save(host.window, QStringLiteral("account_password_notsaved")));
        f.secure->failWith.reset();
    }

    void sessionsFailed() {
        StateFixture f;
        QVERIFY(signedIn(f, richMe(false)));
        // Scripted after signedIn(), which has already set a 200 reply for the same path, and
        // before the sheet opens and asks for the list.
        f.server->on("GET", t(QStringLiteral("/sessions")))
            .json(503, Json{{"detail", "Sessions are not available right now."}});
        TabHost host(*f.scope, QSize(520, 900));
        showSessionsSheet(host.home);
        QVERIFY(sheetSettled(host.window));
        settle(500);
        QVERIFY(save(host.window, QStringLiteral("account_sessions_failed")));
    }
};

QTEST_MAIN(AccountShots)
#include "accountshots.moc"
