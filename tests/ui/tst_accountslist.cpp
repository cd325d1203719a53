#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "statefixture.h"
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

using namespace ov;
using namespace ov::test;

namespace {

SavedAccount demoAccount(const QString& server, const QString& login) {
    SavedAccount a = account(server, login);
    a.isDemo = true;
    return a;
}

// A window with the app's scope and a navigator, as the terminal gives the header.
struct Host {
    QWidget window;
    Navigator* nav = new Navigator;
    QWidget* home = new QWidget;

    explicit Host(Scope& scope) {
        setScope(&window, &scope);
        auto* box = new QVBoxLayout(&window);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(nav);
        nav->push(home);
        window.resize(900, 820);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

QList<QAbstractButton*> rows(const QWidget* list) {
    return list->findChildren<QAbstractButton*>(QStringLiteral("accountRow"));
}

QStringList rowTitles(const QWidget* list) {
    QStringList titles;
    for (QAbstractButton* row : rows(list)) titles << row->text();
    return titles;
}

OvSheet* topSheet(const QWidget& window) {
    const QList<OvSheet*> sheets = OvSheet::openSheets(&window);
    return sheets.isEmpty() ? nullptr : sheets.last();
}

void acceptLogins(StateFixture& f, int count) {
    ScriptRoute& route = f.server->on("POST", t(QStringLiteral("/login")));
    for (int i = 0; i < count; ++i)
        route.json(200, Json{{"ok", true}}).header("Set-Cookie", "sid=s1; Path=/");
}

}  // namespace

class TestAccountsList : public QObject {
    Q_OBJECT
private slots:
    void rowsFollowTheSavedAccounts() {
        StateFixture f;
        f.server->on("GET", t(QStringLiteral("/me")))
            .json(200, Json{{"login", "5001"}, {"balance", 100000}, {"equity", 123456}});
        const SavedAccount b = demoAccount(QStringLiteral("DEMO-2"), QStringLiteral("7002"));
        const SavedAccount a = account(QStringLiteral("LIVE-1"), QStringLiteral("5001"));
        f.save(b);
        QVERIFY(f.signedIn(a));  // a is saved last, so it comes first
        Scope& scope = *f.scope;
        Host host(scope);
        auto* list = new AccountsList(
            scope, [] {}, {}, host.home);
        list->show();

        QTRY_COMPARE(rowTitles(list), QStringList({"#5001", "#7002"}));
        // The figures arrive after the list (the rows are made again then).
        QTRY_VERIFY(list->findChild<QWidget*>(QStringLiteral("accountEquity")));
        const QList<QAbstractButton*> r = rows(list);
        QVERIFY(r[0]->findChild<QWidget*>(QStringLiteral("accountCheck")));
        QVERIFY(!r[0]->findChild<QWidget*>(QStringLiteral("accountForget")));
        QCOMPARE(r[0]->findChild<Pill*>(QStringLiteral("accountPill"))->label(),
                 QStringLiteral("LIVE"));
        QCOMPARE(r[0]->findChild<OvLabel*>(QStringLiteral("accountServer"))->text(),
                 QStringLiteral("LIVE-1 name"));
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
        auto* list = new AccountsList(
            scope, [] {}, {}, host.home);
        list->show();
        QTRY_COMPARE(rowTitles(list), QStringList({"#5001"}));
        QVERIFY(rows(list)[0]->findChild<QWidget*>(QStringLiteral("accountCheck")));
        QVERIFY(list->findChild<QAbstractButton*>(QStringLiteral("accountAdd")));
    }

    void aSwitchSelectsTheFirstTabAndIsDone() {
        StateFixture f;
        const SavedAccount b = account(QStringLiteral("LIVE-2"), QStringLiteral("7002"));
        const SavedAccount a = account(QStringLiteral("LIVE-1"), QStringLiteral("5001"));
        f.save(b);
        QVERIFY(f.signedIn(a));
        Scope& scope = *f.scope;
        scope.notifier(tabProvider).set(2);
        Host host(scope);
        int done = 0;
        auto* list = new AccountsList(
            scope, [&] { ++done; }, {}, host.home);
        list->show();
        QTRY_COMPARE(rows(list).size(), 2);
        const int logins = f.server->count("POST", t(QStringLiteral("/login")));

        QTest::mouseClick(rows(list)[1], Qt::LeftButton);
        QTRY_COMPARE(done, 1);
        QCOMPARE(scope.read(tabProvider), 0);
        QCOMPARE(f.key(), b.key());
        QCOMPARE(f.server->count("POST", t(QStringLiteral("/login"))), logins + 1);
        const RecordedRequest* login = nullptr;
        for (const RecordedRequest& r : f.server->requests())
            if (r.method == "POST" && r.path == t(QStringLiteral("/login"))) login = &r;
        QVERIFY(login && bodyOf(*login)["login"] == "7002");
        // The check mark moves to the new account; the order stays.
        QTRY_VERIFY(rows(list).size() == 2 &&
                    rows(list)[1]->findChild<QWidget*>(QStringLiteral("accountCheck")));
        QCOMPARE(rowTitles(list), QStringList({"#5001", "#7002"}));
    }

    void aFailedSwitchIsToasted() {
        StateFixture f;
        const SavedAccount b = account(QStringLiteral("LIVE-2"), QStringLiteral("7002"));
        const SavedAccount a = account(QStringLiteral("LIVE-1"), QStringLiteral("5001"));
        f.save(b);
        QVERIFY(f.signedIn(a));
        f.server->on("POST", t(QStringLiteral("/login")))
            .json(401, Json{{"detail", "The saved password was not accepted."}});
        Scope& scope = *f.scope;
        scope.notifier(tabProvider).set(2);
        Host host(scope);
        int done = 0;
        auto* list = new AccountsList(
            scope, [&] { ++done; }, {}, host.home);
        list->show();
        QTRY_COMPARE(rows(list).size(), 2);

        QTest::mouseClick(rows(list)[1], Qt::LeftButton);
        QTRY_VERIFY(currentToast(&host.window));
        QCOMPARE(currentToast(&host.window)->accessibleName(),
                 QStringLiteral("The saved password was not accepted."));
        QCOMPARE(currentToast(&host.window)->property("error").toBool(), true);
        QCOMPARE(done, 0);
        QCOMPARE(scope.read(tabProvider), 2);
    }

    // While another sign-in runs, switchTo does nothing; the list must not say it is done.
    void aSwitchThatDidNotHappenIsNotDone() {
        StateFixture f;
        const SavedAccount b = account(QStringLiteral("LIVE-2"), QStringLiteral("7002"));
        const SavedAccount a = account(QStringLiteral("LIVE-1"), QStringLiteral("5001"));
        f.save(b);
        QVERIFY(f.signedIn(a));
        f.server->on("POST", t(QStringLiteral("/login"))).json(200, Json{{"ok", true}}).delay(600);
        Scope& scope = *f.scope;
        scope.notifier(tabProvider).set(2);
        Host host(scope);
        int done = 0;
        auto* list = new AccountsList(
            scope, [&] { ++done; }, {}, host.home);
        list->show();
        QTRY_COMPARE(rows(list).size(), 2);

        ServerInfo server;
        server.code = QStringLiteral("LIVE-3");
        server.name = QStringLiteral("LIVE-3 name");
        bool signedIn = false;
        const QString login = QStringLiteral("9003");
        const QString password = QStringLiteral("pw");
        auto signIn = [&]() -> QCoro::Task<> {
            QCoro::Task<> running = f.controller().signIn(server, login, password);
            co_await std::move(running);
            signedIn = true;
        };
        signIn();
        QVERIFY(f.controller().busy());
        QTest::mouseClick(rows(list)[1], Qt::LeftButton);
        QTRY_VERIFY(signedIn);
        QTest::qWait(50);
        QCOMPARE(done, 0);
        QCOMPARE(scope.read(tabProvider), 2);
        QVERIFY(!currentToast(&host.window));
    }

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
        const SavedAccount b = account(QStringLiteral("LIVE-2"), QStringLiteral("7002"));
        const SavedAccount a = account(QStringLiteral("LIVE-1"), QStringLiteral("5001"));
        f.save(b);
        QVERIFY(f.signedIn(a));
        Scope& scope = *f.scope;
        Host host(scope);
        auto* list = new AccountsList(
            scope, [] {}, {}, host.home);
        list->show();
        QTRY_COMPARE(rows(list).size(), 2);

        QTest::mouseClick(rows(list)[1]->findChild<QWidget*>(QStringLiteral("accountForget")),
                          Qt::LeftButton);
        OvSheet* sheet = topSheet(host.window);
        QVERIFY(sheet);
        QTRY_COMPARE(sheet->panel()->geometry(), sheet->panelTarget());
        QStringList texts;
        SheetHeader* header = nullptr;
        for (QWidget* w : sheet->findChildren<QWidget*>()) {
            if (auto* l = dynamic_cast<OvLabel*>(w)) texts << l->text();
            if (auto* h = dynamic_cast<SheetHeader*>(w)) header = h;
        }
        QVERIFY(texts.contains(QStringLiteral(
            "Removes this account and its saved password from this device. You can sign in "
            "again any time.")));
        auto* confirm = sheet->findChild<OvButton*>(QStringLiteral("confirmAccept"));
        QCOMPARE(confirm->text(), QStringLiteral("Forget"));
        QCOMPARE(confirm->kind(), BtnKind::danger);
        if (header) {
            QCOMPARE(header->title(), QStringLiteral("Forget #7002?"));
        } else {
            QVERIFY(texts.contains(QStringLiteral("Forget #7002?")));
        }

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
            QTest::qWait(50);
            QCOMPARE(rowTitles(list), QStringList({"#5001", "#7002"}));
            QCOMPARE(f.saved().size(), 2);
        }
        QCOMPARE(f.key(), a.key());
    }

    void theSwitcherSheetClosesAfterASwitch() {
        StateFixture f;
        const SavedAccount b = account(QStringLiteral("LIVE-2"), QStringLiteral("7002"));
        const SavedAccount a = account(QStringLiteral("LIVE-1"), QStringLiteral("5001"));
        f.save(b);
        QVERIFY(f.signedIn(a));
        acceptLogins(f, 1);
        Scope& scope = *f.scope;
        scope.notifier(tabProvider).set(1);
        Host host(scope);
        showAccountSwitcher(host.home);
        OvSheet* sheet = topSheet(host.window);
        QVERIFY(sheet);
        SheetHeader* header = nullptr;
        for (QWidget* w : sheet->findChildren<QWidget*>())
            if (auto* h = dynamic_cast<SheetHeader*>(w)) header = h;
        QVERIFY(header);
        QCOMPARE(header->title(), QStringLiteral("Accounts"));
        QTRY_COMPARE(rows(sheet).size(), 2);
        QTRY_COMPARE(sheet->panel()->geometry(), sheet->panelTarget());
        QTest::mouseClick(rows(sheet)[1], Qt::LeftButton);
        QTRY_VERIFY(OvSheet::openSheets(&host.window).isEmpty());
        QCOMPARE(scope.read(tabProvider), 0);
        QCOMPARE(f.key(), b.key());
    }

    void theSwitcherAddRowClosesTheSheetThenOpensTheSearch() {
        StateFixture f;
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
        QVERIFY(OvSheet::openSheets(&host.window).isEmpty());
        auto* search = qobject_cast<ServerSearchScreen*>(host.nav->top());
        QVERIFY(search);
        QVERIFY(!search->isFirstScreen());
    }

    // A picture for a look by eye, only when OV_SHOTS is set.
    void screenshot() {
        if (!qEnvironmentVariableIsSet("OV_SHOTS")) QSKIP("OV_SHOTS not set");
        StateFixture f;
        f.server->on("GET", t(QStringLiteral("/me")))
            .json(200, Json{{"login", "5001"}, {"balance", 100000}, {"equity", 1234567}});
        f.save(demoAccount(QStringLiteral("Orvane-Demo"), QStringLiteral("7002")));
        f.save(account(QStringLiteral("Northbridge-Pro"), QStringLiteral("88001234")));
        QVERIFY(f.signedIn(account(QStringLiteral("Orvane-Live"), QStringLiteral("5001"))));
        Scope& scope = *f.scope;
        Host host(scope);
        host.window.resize(520, 820);
        showAccountSwitcher(host.home);
        OvSheet* sheet = topSheet(host.window);
        QTRY_COMPARE(rows(sheet).size(), 3);
        QTRY_VERIFY(rows(sheet)[0]->findChild<OvLabel*>(QStringLiteral("accountEquity")));
        QTRY_COMPARE(sheet->panel()->geometry(), sheet->panelTarget());
        QTest::qWait(50);
        QDir().mkpath(QStringLiteral("/tmp/shots"));
        QTest::mouseMove(host.window.windowHandle(), QPoint(260, 810));  // no hover in the pictures
        QTest::qWait(20);
        QVERIFY(host.window.grab().save(QStringLiteral("/tmp/shots/accounts.png")));
    }
};

QTEST_MAIN(TestAccountsList)
#include "tst_accountslist.moc"
