// The terminal against the local trading service: first start, sign-out, sign-in to another
// account through the server search, and what the service saw of it.

#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "awaittask.h"
#include "broker.h"
#include "data/vault.h"
#include "e2eapp.h"
#include "main.h"
#include "platform/registry.h"
#include "platform/securestore.h"
#include "service.h"
#include "state/session.h"
#include "ui/auth/serversearchscreen.h"
#include "ui/auth/signinscreen.h"
#include "ui/common/navigator.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/shell/appshell.h"
#include "ui/shell/desktopauth.h"
#include "ui/shell/terminal.h"
#include "widgetfind.h"

using namespace ov;

namespace {

template <typename T>
T* shown(QWidget* root) {
    return test::findWidget<T>(root);
}

QWidget* rowWithText(QWidget* root, const QString& text);

}  // namespace

class TestFirstStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
    }

    void firstStartSignOutAndSignInElsewhere() {
        // First start with nothing saved: a demo account is opened, saved and signed in.
        m_secure = std::make_shared<MemorySecureStore>();
        PlatformRegistry registry;
        QMainWindow window;
        QVERIFY(test::startSignedIn(window, registry, *m_service, m_home, 15000, m_secure));
        QVERIFY(window.isVisible());
        QCOMPARE(window.size(), QSize(1480, 920));
        auto* shell = shown<AppShell>(&window);
        QVERIFY(shell);
        QVERIFY(shell->wide());
        QVERIFY(shown<Terminal>(&window));
        Vault vault(m_secure);
        const QList<SavedAccount> first = test::awaitTask(vault.all());
        QCOMPARE(first.size(), 1);
        QVERIFY(first[0].isDemo);
        const ls::Account* demo = m_service->broker().account(first[0].serverCode.toStdString(),
                                                              first[0].login.toStdString());
        QVERIFY2(demo, "the service opened the saved demo account");
        QVERIFY(demo->demo);
        QCOMPARE(m_service->broker().sessionsOf(*demo).size(), size_t(1));

        // Signing out of the only account leaves the wide sign-in frame.
        Scope* scope = appScope();
        QVERIFY(scope);
        test::awaitTask(scope->notifier(sessionProvider).signOut());
        QTRY_VERIFY_WITH_TIMEOUT(shell->page() == AppShell::Page::signedOut, 10000);
        auto* auth = shown<DesktopAuth>(&window);
        QVERIFY(auth);
        QVERIFY(m_service->broker().sessionsOf(*demo).empty());

        // Server search inside the frame: type, pick the live server, sign in.
        auto* search = shown<ServerSearchScreen>(auth);
        QVERIFY(search);
        QLineEdit* field = shown<QLineEdit>(search);
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("live"));
        QWidget* row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = rowWithText(search, QStringLiteral("Orvane Live"))), 10000);
        QTest::mouseClick(row, Qt::LeftButton);
        SignInScreen* signIn = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((signIn = shown<SignInScreen>(auth)), 5000);
        QVERIFY(auth->isVisible());  // the brand panel stays

        const QList<QLineEdit*> fields = signIn->findChildren<QLineEdit*>();
        QCOMPARE(fields.size(), 2);
        QTest::keyClicks(fields[0], QStringLiteral("2000001"));
        QTest::keyClicks(fields[1], QStringLiteral("live-pass-1"));
        QTest::keyClick(fields[1], Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shell->page() == AppShell::Page::signedIn, 10000);
        QCOMPARE(scope->read(sessionKeyProvider).value_or(QString()),
                 QStringLiteral("orvane-live:2000001"));

        const ls::Account* live = m_service->broker().account("orvane-live", "2000001");
        QVERIFY(live);
        QCOMPARE(m_service->broker().sessionsOf(*live).size(), size_t(1));
        QVERIFY(!m_service->broker().sessionsOf(*live)[0]->readOnly);
        // The signed-out demo account was removed; the new one is saved.
        const QList<SavedAccount> now = test::awaitTask(vault.all());
        QCOMPARE(now.size(), 1);
        QCOMPARE(now[0].login, QStringLiteral("2000001"));
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::shared_ptr<MemorySecureStore> m_secure;
};

namespace {

// The innermost visible widget whose painted texts (OvLabel) include `text`.
QWidget* rowWithText(QWidget* root, const QString& text) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) continue;
        const QString name = w->accessibleName();
        if (name.contains(text)) return w;
    }
    return nullptr;
}

}  // namespace

QTEST_MAIN(TestFirstStart)
#include "tst_firststart.moc"
