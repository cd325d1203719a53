// The account tab through its widgets against the local trading service: the hero against the
// service's account, the sessions list, a password change (and one the keychain refuses), a
// switch the service refuses, switching to a second saved account and forgetting the first, and
// signing out.

#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "awaittask.h"
#include "broker.h"
#include "core/money.h"
#include "data/vault.h"
#include "e2eapp.h"
#include "secrets.h"
#include "service.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/account/accounttab.h"
#include "ui/account/securitysheets.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovsheet.h"
#include "ui/common/sheetheader.h"
#include "ui/common/toast.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/shell/appshell.h"
#include "widgetfind.h"

using namespace ov;

namespace {

// The test slots run in the order they are declared and share one service, one window and one
// in-memory secure store, so a slot starts from the accounts and passwords the one before it left.
// Account 1000001 goes from demo-pass-1 to fresh-pass-1 to fresh-pass-2, and is then left for
// 1000002, which ends signed out. The slots act through the widgets, then compare what these show
// with the service's broker, the saved accounts and the session in the scope. Adding, moving or
// dropping a slot therefore changes what the later ones find. The wait is in milliseconds and
// bounds the steps that depend on an answer from the service.
constexpr int kWait = 20000;

// The server code and the login together make the key the tests compare with, such as
// "orvane-demo:1000001", so a change to the code here has to be made in those literals too.
SavedAccount demoAccount(const QString& login, const QString& password) {
    SavedAccount a;
    a.serverCode = QStringLiteral("orvane-demo");
    a.serverName = QStringLiteral("Orvane Demo");
    a.login = login;
    a.password = password;
    a.isDemo = true;
    return a;
}

// Takes the last open sheet as the top one. With a confirmation open over the accounts list this
// gives the confirmation, so a test that still needs the list keeps its own pointer to it. Null
// with no sheet open, which lets callers use it as a condition.
OvSheet* topSheet(const QWidget* window) {
    const QList<OvSheet*> sheets = OvSheet::openSheets(window);
    return sheets.isEmpty() ? nullptr : sheets.last();
}

// Looks the sheet up again on each poll, so it can be called right after the click, before the
// sheet exists. Clicks inside a sheet wait for this, because a panel still moving to its target
// would not be where the click is aimed. Gives false after five seconds.
bool sheetInPlace(const QWidget* window) {
    return QTest::qWaitFor(
        [&] {
            OvSheet* sheet = topSheet(window);
            return sheet && sheet->panel()->geometry() == sheet->panelTarget();
        },
        5000);
}

// Reads the toast's accessible name. With no toast it gives an empty string instead of failing, so
// a test can poll it until the message appears.
QString toastText(const QWidget* window) {
    QWidget* shown = currentToast(window);
    return shown ? shown->accessibleName() : QString();
}

// Counts whole lines that are equal, not prefixes, over the service's entire run. Tests therefore
// take the count before an action and compare with that count plus one, unless they mean the total
// since the start.
int countReceived(const ls::LocalService& service, const std::string& line) {
    int n = 0;
    for (const std::string& r : service.received()) n += r == line ? 1 : 0;
    return n;
}

}  // namespace

class TestAccountEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() != 0);
        // The store outlives the vaults made over it: this test, its helpers and the app all work
        // on the same saved accounts through this one pointer.
        m_secure = std::make_shared<MemorySecureStore>();
        Vault vault(m_secure);
        test::awaitTask(
            vault.upsert(demoAccount(QStringLiteral("1000002"), QStringLiteral("demo-pass-2"))));
        const SavedAccount first =
            demoAccount(QStringLiteral("1000001"), QStringLiteral("demo-pass-1"));
        test::awaitTask(vault.upsert(first));
        // Both accounts have to be saved, and the first made active, before the app starts: the
        // start signs in as the active account, which the key check below confirms.
        test::awaitTask(vault.setActive(first.key()));
        m_window = std::make_unique<QMainWindow>();
        QVERIFY(test::startSignedIn(*m_window, m_registry, *m_service, m_home, kWait, m_secure));
        m_scope = appScope();
        QVERIFY(m_scope);
        QCOMPARE(key(), first.key());
        QVERIFY(tab());
    }

    void cleanup() {
        // Runs after every slot, so a sheet left open by one does not cover the terminal for the
        // next. It dismisses the top sheet and then waits until none is open.
        if (OvSheet* sheet = topSheet(m_window.get())) sheet->dismiss();
        QTRY_VERIFY(!topSheet(m_window.get()));
        // Widgets released with deleteLater are not destroyed by a plain processEvents at this
        // loop level. Sending the deferred deletions here keeps a later widget search from finding
        // the last slot's sheet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void cleanupTestCase() {
        // The window goes first, while the service it talks to still exists.
        m_window.reset();
        m_service.reset();
    }

    void heroMatchesTheServiceAccount() {
        const ls::Account* account = m_service->broker().account("orvane-demo", "1000001");
        QVERIFY(account);
        QTRY_VERIFY_WITH_TIMEOUT(tab()->hero()->isVisible(), kWait);
        const HeroText& text = tab()->hero()->texts();
        const QString currency = QString::fromStdString(account->currency);
        QCOMPARE(text.balance, Money(account->balance, currency).format());
        QCOMPARE(text.balanceCaption, QStringLiteral("BALANCE · ") + currency);
        const QString name = QString::fromStdString(account->name);
        // A name that is empty or all spaces has to show as the login. Any other name is compared
        // as the service holds it, untrimmed.
        QCOMPARE(text.name, name.trimmed().isEmpty() ? QStringLiteral("Account #1000001") : name);
        QCOMPARE(text.pill, QStringLiteral("DEMO"));
        const ls::ServerInfo* server = m_service->broker().server("orvane-demo");
        QVERIFY(server);
        QVERIFY2(text.subtitle.contains(QString::fromStdString(server->name)),
                 qPrintable(text.subtitle));
        QVERIFY(tab()->demoInvite()->isVisible());
    }

    void sessionsListShowsThisDevice() {
        QTest::mouseClick(tab()->row(QStringLiteral("Active sessions")), Qt::LeftButton);
        QVERIFY(sheetInPlace(m_window.get()));
        auto* sheet = test::findWidget<SessionsSheet>(topSheet(m_window.get()));
        QVERIFY(sheet);
        // The list arrives from the service after the sheet has opened. Counting lines before the
        // sheet shows its list would find none.
        QTRY_COMPARE_WITH_TIMEOUT(sheet->shows(), SessionsSheet::Shows::list, kWait);
        int mine = 0;
        for (QWidget* line : sheet->findChildren<QWidget*>(QStringLiteral("sessionLine")))
            mine += line->property("thisDevice").toBool() ? 1 : 0;
        // Exactly one line may be marked. Zero would mean the terminal does not recognise its own
        // session, and two that it takes another session for its own.
        QCOMPARE(mine, 1);
    }

    void passwordChangeReachesTheServiceAndSignsInAgain() {
        PasswordSheet* form = openPasswordSheet();
        QVERIFY(form);
        fill(form, QStringLiteral("demo-pass-1"), QStringLiteral("fresh-pass-1"));
        QTest::mouseClick(form->button(), Qt::LeftButton);
        // The sheet closing is the sign that the whole change is done, so the toast, the service's
        // hash and the saved copy are checked after it without further waiting.
        QTRY_VERIFY_WITH_TIMEOUT(!topSheet(m_window.get()), kWait);
        QCOMPARE(toastText(m_window.get()), QStringLiteral("Password changed"));
        const ls::Account* account = m_service->broker().account("orvane-demo", "1000001");
        // The service keeps a hash, so the new password is verified against it and cannot be
        // compared as text.
        QVERIFY(ls::verifyPassword("fresh-pass-1", account->passwordHash));
        QCOMPARE(saved().first().login, QStringLiteral("1000001"));
        QCOMPARE(saved().first().password, QStringLiteral("fresh-pass-1"));

        // The next sign-in takes the saved password: end the service's sessions and sign in again.
        const int logins = countReceived(*m_service, "POST /api/t/v1/login");
        QVERIFY(test::awaitTask(m_scope->notifier(sessionProvider).reauth()));
        QCOMPARE(countReceived(*m_service, "POST /api/t/v1/login"), logins + 1);
        // The sign-in's body, whatever polls came in after it.
        std::string login;
        // Requests and bodies share an index. The loop runs to the end without a break, so the
        // last login's body is kept, not that of the sign-in at the start.
        for (size_t i = 0; i < m_service->received().size(); ++i)
            if (m_service->received()[i] == "POST /api/t/v1/login")
                login = m_service->receivedBodies()[i];
        QVERIFY(QString::fromStdString(login).contains("fresh-pass-1"));
        QCOMPARE(key(), QStringLiteral("orvane-demo:1000001"));
    }

    // The service takes the change but the keychain refuses the new copy: the sheet stays with
    // what happened, and a second tap only saves it.
    void passwordTheKeychainRefuses() {
        PasswordSheet* form = openPasswordSheet();
        QVERIFY(form);
        fill(form, QStringLiteral("fresh-pass-1"), QStringLiteral("fresh-pass-2"));
        const int changes = countReceived(*m_service, "POST /api/t/v1/password");
        // Set after the form is filled and just before the tap, so the failure meets the saving of
        // the new password.
        m_secure->failWith = QStringLiteral("The keychain is locked.");
        QTest::mouseClick(form->button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!form->errorText().isEmpty(), kWait);
        // The store has to work again before the saved accounts are read below and before the
        // second tap tries to save.
        m_secure->failWith.reset();
        QCOMPARE(form->errorText(),
                 QStringLiteral("Your password was changed, but this device couldn't save it. "
                                "Tap Change password to try saving it again."));
        QVERIFY(topSheet(m_window.get()));
        const ls::Account* account = m_service->broker().account("orvane-demo", "1000001");
        QVERIFY(ls::verifyPassword("fresh-pass-2", account->passwordHash));
        // The two sides now differ: the service accepts fresh-pass-2 while the saved copy is still
        // fresh-pass-1.
        QCOMPARE(saved().first().password, QStringLiteral("fresh-pass-1"));

        QTest::mouseClick(form->button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!topSheet(m_window.get()), kWait);
        // Still one change in total, so the second tap sent none. A repeated request with
        // fresh-pass-1 as the current password would no longer match the service's hash.
        QCOMPARE(countReceived(*m_service, "POST /api/t/v1/password"), changes + 1);
        QCOMPARE(saved().first().password, QStringLiteral("fresh-pass-2"));
    }

    // A saved account whose password was changed elsewhere: the service refuses the switch, the
    // refusal shows over the list, and the account in use goes on with its own cookie.
    void refusedSwitchKeepsTheAccountInUse() {
        // Alters the saved copy alone. The service still expects demo-pass-2 for this account,
        // which is why the switch is refused.
        setSavedPassword(QStringLiteral("stale-pass-2"));
        QTRY_VERIFY(tab()->hero()->isVisible());
        QTest::mouseClick(tab()->hero(), Qt::LeftButton);
        QVERIFY(sheetInPlace(m_window.get()));
        OvSheet* sheet = topSheet(m_window.get());
        QAbstractButton* stale = nullptr;
        // The assignment inside the macro is repeated on each poll, so the pointer is set as soon
        // as the row has loaded.
        QTRY_VERIFY((stale = accountRow(sheet, QStringLiteral("orvane-demo:1000002"))));
        const int logins = countReceived(*m_service, "POST /api/t/v1/login");
        QTest::mouseClick(stale, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(toastText(m_window.get()),
                                  QStringLiteral("Wrong login or password."), kWait);
        QVERIFY(currentToast(m_window.get())->property("error").toBool());
        QCOMPARE(countReceived(*m_service, "POST /api/t/v1/login"), logins + 1);
        QCOMPARE(key(), QStringLiteral("orvane-demo:1000001"));
        QVERIFY(!m_scope->read(sessionProvider).hasError());
        QCOMPARE(test::findWidget<AppShell>(m_window.get(), false)->page(),
                 AppShell::Page::signedIn);
        // The same sheet object is still on top: a refusal leaves the list open, whereas the
        // successful switch in the next slot closes it.
        QCOMPARE(topSheet(m_window.get()), sheet);
        // The service still knows this terminal as the account in use, without a new sign-in.
        const Me me = test::awaitTask(m_scope->read(repoProvider)->me());
        QCOMPARE(me.login, QStringLiteral("1000001"));
        QCOMPARE(countReceived(*m_service, "POST /api/t/v1/login"), logins + 1);
        // Puts the right password back, since the next slot switches to this account and would be
        // refused with the stale one.
        setSavedPassword(QStringLiteral("demo-pass-2"));
    }

    void switchToTheSecondAccountAndForgetTheFirst() {
        QTRY_VERIFY(tab()->hero()->isVisible());
        QTest::mouseClick(tab()->hero(), Qt::LeftButton);
        QVERIFY(sheetInPlace(m_window.get()));
        OvSheet* sheet = topSheet(m_window.get());
        QAbstractButton* second = nullptr;
        QTRY_VERIFY((second = accountRow(sheet, QStringLiteral("orvane-demo:1000002"))));
        QTest::mouseClick(second, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(key(), QStringLiteral("orvane-demo:1000002"), kWait);
        QTRY_VERIFY(!topSheet(m_window.get()));
        // Read before the next call to tab(), which moves the terminal to the Account pane itself
        // and could hide where the switch left it.
        QCOMPARE(m_scope->read(tabProvider), 0);
        const ls::Account* account = m_service->broker().account("orvane-demo", "1000002");
        QTRY_COMPARE_WITH_TIMEOUT(tab()->hero()->texts().balance,
                                  Money(account->balance, QStringLiteral("USD")).format(), kWait);

        QTest::mouseClick(tab()->hero(), Qt::LeftButton);
        QVERIFY(sheetInPlace(m_window.get()));
        sheet = topSheet(m_window.get());
        QAbstractButton* first = nullptr;
        QTRY_VERIFY((first = accountRow(sheet, QStringLiteral("orvane-demo:1000001"))));
        QTest::mouseClick(first->findChild<QWidget*>(QStringLiteral("accountForget")),
                          Qt::LeftButton);
        // The confirmation opens over the list, so topSheet() now gives the confirmation while
        // `sheet` still points at the list, whose row has to disappear below.
        QVERIFY(sheetInPlace(m_window.get()));
        auto* forget =
            topSheet(m_window.get())->findChild<OvButton*>(QStringLiteral("confirmAccept"));
        QVERIFY(forget);
        QTest::mouseClick(forget, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(saved().size(), 1, kWait);
        QCOMPARE(saved().first().login, QStringLiteral("1000002"));
        QTRY_VERIFY(!accountRow(sheet, QStringLiteral("orvane-demo:1000001")));
    }

    void signOutAsksFirst() {
        QTest::mouseClick(tab()->row(QStringLiteral("Sign out")), Qt::LeftButton);
        QVERIFY(sheetInPlace(m_window.get()));
        OvSheet* question = topSheet(m_window.get());
        auto* header = test::findWidget<SheetHeader>(question, false);
        QVERIFY(header);
        QCOMPARE(header->title(), QStringLiteral("Sign out of #1000002?"));
        QTest::mouseClick(question->findChild<OvButton*>(QStringLiteral("confirmCancel")),
                          Qt::LeftButton);
        QTRY_VERIFY(!topSheet(m_window.get()));
        QCOMPARE(key(), QStringLiteral("orvane-demo:1000002"));
        // This is the total for the whole run, so it also shows that switching and forgetting sent
        // no logout. The count of 1 after the second tap relies on it.
        QCOMPARE(countReceived(*m_service, "POST /api/t/v1/logout"), 0);

        QTest::mouseClick(tab()->row(QStringLiteral("Sign out")), Qt::LeftButton);
        QVERIFY(sheetInPlace(m_window.get()));
        QTest::mouseClick(
            topSheet(m_window.get())->findChild<OvButton*>(QStringLiteral("confirmAccept")),
            Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(countReceived(*m_service, "POST /api/t/v1/logout"), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(key().isEmpty(), kWait);
        // Signing out also removes the account from the saved ones. The list is empty because
        // 1000001 was forgotten in the slot before.
        QVERIFY(saved().isEmpty());
        auto* shell = test::findWidget<AppShell>(m_window.get(), false);
        QTRY_COMPARE_WITH_TIMEOUT(shell->page(), AppShell::Page::signedOut, kWait);
    }

private:
    // The Account pane of the terminal shown now: a change of account builds a new terminal.
    AccountTab* tab() {
        // The last pane found is reused while it is visible. After a change of account the pointer
        // is null or its pane hidden, and the search below finds the new terminal's pane. Call
        // this again after a switch instead of keeping the result.
        if (m_tab && m_tab->isVisible()) return m_tab;
        const bool found = QTest::qWaitFor(
            [this] {
                auto* desk = test::findWidget<DesktopTerminal>(m_window.get());
                if (!desk) return false;
                if (desk->pane() != 3) desk->choosePane(3);
                m_tab = test::findWidget<AccountTab>(m_window.get());
                return bool(m_tab);
            },
            kWait);
        return found ? m_tab.data() : nullptr;
    }
    // An empty string stands for no session, which is what the sign-out test waits for.
    QString key() const { return m_scope->read(sessionKeyProvider).value_or(QString()); }
    QList<SavedAccount> saved() {
        // A new vault reads the store itself, so the result does not depend on the list the app
        // has already loaded.
        Vault vault(m_secure);
        return test::awaitTask(vault.all());
    }
    // Saves the second account with this password, as another device's change would leave it.
    void setSavedPassword(const QString& password) {
        Vault vault(m_secure);
        test::awaitTask(vault.upsert(demoAccount(QStringLiteral("1000002"), password)));
        // The write above goes past the app, so its list of accounts has to be read again. The
        // wait that follows keeps a test from opening the sheet with the former password still in
        // it.
        m_scope->invalidate(savedAccountsProvider);
        QTRY_VERIFY(savedPasswordShown(password));
    }
    // False while the list is not available or lacks the second account, so it can be polled
    // during the reload.
    bool savedPasswordShown(const QString& password) {
        const auto accounts = vo(m_scope->read(savedAccountsProvider));
        if (!accounts) return false;
        for (const SavedAccount& a : *accounts)
            if (a.login == QLatin1String("1000002")) return a.password == password;
        return false;
    }
    // Null when no row has this key. Tests use it both to wait for a row to appear and to see that
    // it has gone.
    static QAbstractButton* accountRow(QWidget* root, const QString& key) {
        for (QAbstractButton* b :
             root->findChildren<QAbstractButton*>(QStringLiteral("accountRow")))
            if (b->property("accountKey").toString() == key) return b;
        return nullptr;
    }
    // Gives null if the row is missing or hidden, or the sheet does not settle, so the calling
    // test can stop at its own check.
    PasswordSheet* openPasswordSheet() {
        NavRow* row = tab()->row(QStringLiteral("Change password"));
        if (!row || !row->isVisible()) return nullptr;
        QTest::mouseClick(row, Qt::LeftButton);
        if (!sheetInPlace(m_window.get())) return nullptr;
        return test::findWidget<PasswordSheet>(topSheet(m_window.get()));
    }
    static void fill(PasswordSheet* form, const QString& current, const QString& next) {
        // Typing adds to what a field already holds and nothing is cleared here, so this needs a
        // newly opened form.
        QTest::keyClicks(form->currentField(), current);
        QTest::keyClicks(form->newField(), next);
        QTest::keyClicks(form->againField(), next);
    }

    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::shared_ptr<MemorySecureStore> m_secure;
    PlatformRegistry m_registry;
    std::unique_ptr<QMainWindow> m_window;
    Scope* m_scope = nullptr;
    QPointer<AccountTab> m_tab;
};

QTEST_MAIN(TestAccountEndToEnd)
#include "tst_account.moc"
