/*
 * Drives the saved-accounts list, and the switcher sheet that holds it, with mouse clicks against
 * a scripted server, and checks its rows, switching, forgetting and adding. A test first builds a
 * StateFixture and signs in, then makes a Host on the fixture's scope and puts the list or the
 * sheet on it; SwitchingList bundles those last steps for the switch tests. Widgets are found by
 * object name, so a renamed object breaks these tests. Results that come through the event loop
 * are polled for, while a result that must not come gets a short fixed wait before the check.
 */
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "shellfixture.h"
#include "ui/account/accountslist.h"
#include "ui/auth/serversearchscreen.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/pill.h"
#include "ui/common/scopeof.h"
#include "ui/common/sheetheader.h"
#include "ui/common/toast.h"
#include "widgetfind.h"

using namespace ov;
using namespace ov::test;

namespace {

// The demo flag is what turns the row's pill from LIVE to DEMO.
SavedAccount demoAccount(const QString& server, const QString& login) {
    SavedAccount a = account(server, login);
    a.isDemo = true;
    return a;
}

// As the terminal gives the header.
struct Host : NavHost {
    // Shown at once, so that the tests can click in the window and wait for its layout without a
    // step of their own.
    explicit Host(Scope& scope) : NavHost(scope, QSize(900, 820)) { show(); }
};

// Looked up afresh on each call. The list makes its rows again when new data arrives, so a row
// pointer kept while the event loop runs may be stale.
QList<QAbstractButton*> rows(const QWidget* list) {
    return buttonsNamed(list, QStringLiteral("accountRow"));
}

QStringList rowTitles(const QWidget* list) {
    return buttonTexts(list, QStringLiteral("accountRow"));
}

// The last open sheet counts as the top one. Gives null when no sheet is open, so callers check
// the result before they use it.
OvSheet* topSheet(const QWidget& window) {
    const QList<OvSheet*> sheets = OvSheet::openSheets(&window);
    return sheets.isEmpty() ? nullptr : sheets.last();
}

// Two saved accounts, signed in to #5001 (LIVE-1); #7002 (LIVE-2) saved before it.
SavedAccount current() {
    return account(QStringLiteral("LIVE-1"), QStringLiteral("5001"));
}
SavedAccount other() {
    return account(QStringLiteral("LIVE-2"), QStringLiteral("7002"));
}
// The order of saving decides the order of the rows: the account saved last comes first. So
// current() is row 0 and other() is row 1, the row that the tests click.
bool signedInWithTwo(StateFixture& f) {
    f.save(other());
    return f.signedIn(current());
}

// The list on the host's home page, done at a switch.
AccountsList* openList(
    Scope& scope, Host& host, std::function<void()> onDone = [] {}) {
    // The home page is passed as the parent and owns the list, so the tests do not delete it.
    auto* list = new AccountsList(scope, std::move(onDone), {}, host.home);
    list->show();
    return list;
}

// Gives the scope back so that the tab can be set inside an initialiser list, before the host is
// built.
Scope& onTab(Scope& scope, int tab) {
    scope.notifier(tabProvider).set(tab);
    return scope;
}

// The list on the Positions tab; counts the switches it reports done.
struct SwitchingList {
    // Members are built in this order, and the order matters: the scope is put on tab 2 first, the
    // host is built on it, and the list needs both. The callback captures this, so an object of
    // this type must stay where it was built.
    Scope& scope;
    Host host;
    int done = 0;
    AccountsList* list;

    explicit SwitchingList(Scope& s)
        : scope(onTab(s, 2)), host(scope), list(openList(scope, host, [this] { ++done; })) {}
};

// Adds count successful answers to the login route, each setting the session cookie.
void acceptLogins(StateFixture& f, int count) {
    ScriptRoute& route = f.server->on("POST", t(QStringLiteral("/login")));
    for (int i = 0; i < count; ++i)
        route.json(200, Json{{"ok", true}}).header("Set-Cookie", "sid=s1; Path=/");
}

}  // namespace

class TestAccountsList : public QObject {
    Q_OBJECT
private slots:
    // Sheets and pages closed by a test's end let their waiting callers finish.
    void cleanup() {
        // Deletions asked for with deleteLater() are delivered by name, as processEvents() alone
        // can leave them pending. The second call then runs whatever those deletions have woken.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void rowsFollowTheSavedAccounts() {
        StateFixture f;
        // The route stands before the sign-in, so the figures have an answer whenever they are
        // asked for. Equity is in minor units: 123456 is 1,234.56 USD.
        f.server->on("GET", t(QStringLiteral("/me")))
            .json(200, Json{{"login", "5001"}, {"balance", 100000}, {"equity", 123456}});
        const SavedAccount b = demoAccount(QStringLiteral("DEMO-2"), QStringLiteral("7002"));
        const SavedAccount a = account(QStringLiteral("LIVE-1"), QStringLiteral("5001"));
        f.save(b);
        QVERIFY(f.signedIn(a));  // a is saved last, so it comes first
        Scope& scope = *f.scope;
        Host host(scope);
        AccountsList* list = openList(scope, host);

        QTRY_COMPARE(rowTitles(list), QStringList({"#5001", "#7002"}));
        // The figures arrive after the list (the rows are made again then).
        QTRY_VERIFY(list->findChild<QWidget*>(QStringLiteral("accountEquity")));
        // From here the two rows are checked as opposites: the signed-in one has the check mark
        // and the equity but no forget button, the other has the forget button and neither of
        // those.
        const QList<QAbstractButton*> r = rows(list);
        QVERIFY(r[0]->findChild<QWidget*>(QStringLiteral("accountCheck")));
        QVERIFY(!r[0]->findChild<QWidget*>(QStringLiteral("accountForget")));
        QCOMPARE(r[0]->findChild<Pill*>(QStringLiteral("accountPill"))->label(),
                 QStringLiteral("LIVE"));
        QCOMPARE(r[0]->findChild<OvLabel*>(QStringLiteral("accountServer"))->text(),
                 QStringLiteral("LIVE-1 name"));
        // A row must take the focus neither by Tab nor by a click.
        QCOMPARE(r[0]->focusPolicy(), Qt::NoFocus);
        QCOMPARE(r[0]->findChild<OvLabel*>(QStringLiteral("accountEquity"))->text(),
                 Money(123456, QStringLiteral("USD")).format());

        QVERIFY(!r[1]->findChild<QWidget*>(QStringLiteral("accountCheck")));
        QVERIFY(!r[1]->findChild<QWidget*>(QStringLiteral("accountEquity")));
        auto* forget = r[1]->findChild<OvIconButton*>(QStringLiteral("accountForget"));
        QVERIFY(forget);
        QCOMPARE(forget->toolTip(), QStringLiteral("Forget account"));
        QCOMPARE(r[1]->findChild<Pill*>(QStringLiteral("accountPill"))->label(),
                 QStringLiteral("DEMO"));
        auto* add = list->findChild<QAbstractButton*>(QStringLiteral("accountAdd"));
        QVERIFY(add);
        QCOMPARE(add->text(), QStringLiteral("Sign in to a broker account"));
    }

    void oneAccountShowsItsCheckAndTheAddRow() {
        StateFixture f;
        QVERIFY(f.signedIn(account(QStringLiteral("LIVE-1"), QStringLiteral("5001"))));
        Scope& scope = *f.scope;
        Host host(scope);
        AccountsList* list = openList(scope, host);
        QTRY_COMPARE(rowTitles(list), QStringList({"#5001"}));
        QVERIFY(rows(list)[0]->findChild<QWidget*>(QStringLiteral("accountCheck")));
        // Having nothing to switch to must not hide the way to add an account.
        QVERIFY(list->findChild<QAbstractButton*>(QStringLiteral("accountAdd")));
    }

    void aSwitchSelectsTheFirstTabAndIsDone() {
        StateFixture f;
        QVERIFY(signedInWithTwo(f));
        SwitchingList l(*f.scope);
        QTRY_COMPARE(rows(l.list).size(), 2);
        // Signing in may already have posted to this route, so the switch is counted from here and
        // must add exactly one request.
        const int logins = f.server->count("POST", t(QStringLiteral("/login")));

        QTest::mouseClick(rows(l.list)[1], Qt::LeftButton);
        // Once the list reports the switch, the tab, the key and the request count are compared
        // without more waiting, so they must be settled by the time the callback runs.
        QTRY_COMPARE(l.done, 1);
        QCOMPARE(l.scope.read(tabProvider), 0);
        QCOMPARE(f.key(), other().key());
        QCOMPARE(f.server->count("POST", t(QStringLiteral("/login"))), logins + 1);
        // Each match overwrites the pointer, so the loop ends on the latest login request, the one
        // made by the switch. It stays null if there was none.
        const RecordedRequest* login = nullptr;
        for (const RecordedRequest& r : f.server->requests())
            if (r.method == "POST" && r.path == t(QStringLiteral("/login"))) login = &r;
        QVERIFY(login && bodyOf(*login)["login"] == "7002");
        // The check mark moves to the new account; the order stays.
        QTRY_VERIFY(rows(l.list).size() == 2 &&
                    rows(l.list)[1]->findChild<QWidget*>(QStringLiteral("accountCheck")));
        QCOMPARE(rowTitles(l.list), QStringList({"#5001", "#7002"}));
    }

    void aFailedSwitchIsToasted() {
        StateFixture f;
        QVERIFY(signedInWithTwo(f));
        // Set after the sign-in, so that the refusal meets the switch. The detail text of the
        // answer is what the toast must show.
        f.server->on("POST", t(QStringLiteral("/login")))
            .json(401, Json{{"detail", "The saved password was not accepted."}});
        SwitchingList l(*f.scope);
        QTRY_COMPARE(rows(l.list).size(), 2);

        QTest::mouseClick(rows(l.list)[1], Qt::LeftButton);
        QTRY_VERIFY(currentToast(&l.host.window));
        QCOMPARE(currentToast(&l.host.window)->accessibleName(),
                 QStringLiteral("The saved password was not accepted."));
        QCOMPARE(currentToast(&l.host.window)->property("error").toBool(), true);
        // A failed switch leaves the user where they were: nothing is reported done and the tab
        // stays at 2.
        QCOMPARE(l.done, 0);
        QCOMPARE(l.scope.read(tabProvider), 2);
    }

    // While another sign-in runs, switchTo does nothing; the list must not say it is done.
    void aSwitchThatDidNotHappenIsNotDone() {
        StateFixture f;
        QVERIFY(signedInWithTwo(f));
        // The delay of 600 ms keeps the first sign-in unanswered while the row is clicked.
        f.server->on("POST", t(QStringLiteral("/login"))).json(200, Json{{"ok", true}}).delay(600);
        SwitchingList l(*f.scope);
        QTRY_COMPARE(rows(l.list).size(), 2);

        ServerInfo server;
        server.code = QStringLiteral("LIVE-3");
        server.name = QStringLiteral("LIVE-3 name");
        bool signedIn = false;
        const QString login = QStringLiteral("9003");
        const QString password = QStringLiteral("pw");
        // The coroutine uses this function's locals by reference and goes on after the call
        // returns, so they and the lambda itself have to live until signedIn is set.
        auto signIn = [&]() -> QCoro::Task<> {
            QCoro::Task<> running = f.controller().signIn(server, login, password);
            co_await std::move(running);
            signedIn = true;
        };
        // Not awaited: the task runs up to its first suspension and comes back, which leaves the
        // controller busy for the click.
        signIn();
        QVERIFY(f.controller().busy());
        QTest::mouseClick(rows(l.list)[1], Qt::LeftButton);
        QTRY_VERIFY(signedIn);
        QTest::qWait(50);  // time for a switch to be reported, to show that none is
        QCOMPARE(l.done, 0);
        QCOMPARE(l.scope.read(tabProvider), 2);
        // A switch that was passed over is not a failure either, so no toast may appear.
        QVERIFY(!currentToast(&l.host.window));
    }

    // Escape has to count as a cancel: of the three answers, just the confirm button removes the
    // account.
    void forgetAsksFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("forget") << "confirm" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("dismissed") << "escape" << false;
    }
    void forgetAsksFirst() {
        QFETCH(QString, answer);
        QFETCH(bool, forgotten);
        StateFixture f;
        QVERIFY(signedInWithTwo(f));
        Scope& scope = *f.scope;
        Host host(scope);
        AccountsList* list = openList(scope, host);
        QTRY_COMPARE(rows(list).size(), 2);

        QTest::mouseClick(rows(list)[1]->findChild<QWidget*>(QStringLiteral("accountForget")),
                          Qt::LeftButton);
        // Read straight after the click with no polling, so the sheet must open within the click
        // itself.
        OvSheet* sheet = topSheet(host.window);
        QVERIFY(sheet);
        // The panel moves into place after opening; a click sent before it rests could miss the
        // button.
        QTRY_COMPARE(sheet->panel()->geometry(), sheet->panelTarget());
        const QStringList texts = labelTexts(sheet);
        auto* header = findWidget<SheetHeader>(sheet, false);
        QVERIFY(texts.contains(QStringLiteral(
            "Removes this account and its saved password from this device. You can sign in "
            "again any time.")));
        auto* confirm = sheet->findChild<OvButton*>(QStringLiteral("confirmAccept"));
        QCOMPARE(confirm->text(), QStringLiteral("Forget"));
        QCOMPARE(confirm->kind(), BtnKind::danger);
        // The title may stand in a sheet header or in a plain label; both layouts are accepted.
        if (header) {
            QCOMPARE(header->title(), QStringLiteral("Forget #7002?"));
        } else {
            QVERIFY(texts.contains(QStringLiteral("Forget #7002?")));
        }

        // Escape goes to whichever widget has the focus, as a real key press would, and not
        // straight to the sheet.
        if (answer == QLatin1String("confirm"))
            QTest::mouseClick(confirm, Qt::LeftButton);
        else if (answer == QLatin1String("cancel"))
            QTest::mouseClick(sheet->findChild<OvButton*>(QStringLiteral("confirmCancel")),
                              Qt::LeftButton);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

        if (forgotten) {
            QTRY_COMPARE(rowTitles(list), QStringList({"#5001"}));
            QCOMPARE(f.saved().size(), 1);
        } else {
            QTRY_VERIFY(OvSheet::openSheets(&host.window).isEmpty());
            QTest::qWait(50);  // time for a forget to reach the list, to show that none does
            QCOMPARE(rowTitles(list), QStringList({"#5001", "#7002"}));
            QCOMPARE(f.saved().size(), 2);
        }
        // Whatever the answer, the session stays on #5001. This also shows that a click on the
        // forget button does not pass through to its row and start a switch.
        QCOMPARE(f.key(), current().key());
    }

    void theSwitcherSheetClosesAfterASwitch() {
        StateFixture f;
        QVERIFY(signedInWithTwo(f));
        acceptLogins(f, 1);
        Scope& scope = *f.scope;
        // Starts away from tab 0, so that reading 0 at the end proves that the switch changed it.
        scope.notifier(tabProvider).set(1);
        Host host(scope);
        showAccountSwitcher(host.home);
        OvSheet* sheet = topSheet(host.window);
        QVERIFY(sheet);
        auto* header = findWidget<SheetHeader>(sheet, false);
        QVERIFY(header);
        QCOMPARE(header->title(), QStringLiteral("Accounts"));
        QTRY_COMPARE(rows(sheet).size(), 2);
        QTRY_COMPARE(sheet->panel()->geometry(), sheet->panelTarget());
        QTest::mouseClick(rows(sheet)[1], Qt::LeftButton);
        QTRY_VERIFY(OvSheet::openSheets(&host.window).isEmpty());
        QCOMPARE(scope.read(tabProvider), 0);
        QCOMPARE(f.key(), other().key());
    }

    void theSwitcherAddRowClosesTheSheetThenOpensTheSearch() {
        StateFixture f;
        // An empty server list is enough, as the test looks at which screen opens and not at what
        // it finds.
        f.server->on("GET", t(QStringLiteral("/servers"))).json(200, Json::array());
        QVERIFY(f.signedIn(account(QStringLiteral("LIVE-1"), QStringLiteral("5001"))));
        Scope& scope = *f.scope;
        Host host(scope);
        showAccountSwitcher(host.home);
        OvSheet* sheet = topSheet(host.window);
        QVERIFY(sheet);
        QTRY_COMPARE(sheet->panel()->geometry(), sheet->panelTarget());
        QTest::mouseClick(sheet->findChild<QAbstractButton*>(QStringLiteral("accountAdd")),
                          Qt::LeftButton);
        // Checked without polling: when the click returns, the sheet must be off the open list and
        // the search already on top of the navigator.
        QVERIFY(OvSheet::openSheets(&host.window).isEmpty());
        auto* search = qobject_cast<ServerSearchScreen*>(host.nav->top());
        QVERIFY(search);
        // The search was opened from a signed-in home page, so it must not take itself for the
        // app's first screen.
        QVERIFY(!search->isFirstScreen());
    }
};

QTEST_MAIN(TestAccountsList)
#include "tst_accountslist.moc"
