// The journal's own session against the local trading service: once signed in, the journal
// stays signed in across a restart of the terminal and a switch of trading account; looking at
// the journal without a session, or signing in with a wrong password, costs no trading sign-in.

#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "data/vault.h"
#include "e2eapp.h"
#include "main.h"
#include "platform/registry.h"
#include "service.h"
#include "state/journal/journal.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/common/navigator.h"
#include "ui/common/ovlabel.h"
#include "ui/common/scopeof.h"
#include "ui/common/segmented.h"
#include "ui/journal/journalscreen.h"
#include "widgetfind.h"

using namespace ov;

namespace {

constexpr int kWait = 20000;

const std::string kTradingLogin = "POST /api/t/v1/login";
const std::string kJournalLogin = "POST /api/j/v1/login";
const std::string kJournalMe = "GET /api/j/v1/me";

template <typename T = QWidget>
T* named(const QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

void click(QWidget* w) {
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

void type(QWidget* root, const QString& name, const QString& text) {
    auto* field = named<QLineEdit>(root, name);
    QVERIFY2(field, qPrintable(name));
    field->clear();
    QTest::keyClicks(field, text);
}

SavedAccount demoAccount(const QString& login, const QString& password) {
    SavedAccount a = test::builtInDemo();
    a.login = login;
    a.password = password;
    return a;
}

}  // namespace

class TestJournalSessionEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() != 0);
        m_secure = std::make_shared<MemorySecureStore>();
        Vault vault(m_secure);
        test::awaitTask(
            vault.upsert(demoAccount(QStringLiteral("1000002"), QStringLiteral("demo-pass-2"))));
        const SavedAccount first = test::builtInDemo();
        test::awaitTask(vault.upsert(first));
        test::awaitTask(vault.setActive(first.key()));
        QVERIFY(startTerminal());
        QCOMPARE(key(), first.key());
    }

    void cleanupTestCase() {
        m_host.reset();
        m_window.reset();
        m_service.reset();
    }

    // The trading sign-ins of a restart and of a switch of account leave the journal's session:
    // the journal home shows at once, for the account now in use.
    void journalSessionOutlivesRestartAndSwitch() {
        test::awaitTask(m_scope->read(repoProvider)
                            ->journalLogin(QStringLiteral("trader@orvane.example"),
                                           QStringLiteral("journal-pass-1")));
        openJournal();
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->home(), kWait);
        const int journalLogins = count(kJournalLogin);
        const int logins = count(kTradingLogin);
        QVERIFY(startTerminal());
        QCOMPARE(key(), QStringLiteral("orvane-demo:1000001"));
        QCOMPARE(count(kTradingLogin), logins + 1);

        QVERIFY(test::awaitTask(
            m_scope->notifier(sessionProvider)
                .switchTo(demoAccount(QStringLiteral("1000002"), QStringLiteral("demo-pass-2")))));
        QCOMPARE(key(), QStringLiteral("orvane-demo:1000002"));
        openJournal();
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->home() || named(m_screen, QStringLiteral("journalAuth")),
                                 kWait);
        QVERIFY(m_screen->home());
        // The profile is the one for the account switched to, which is not linked yet.
        QWidget* banner = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((banner = named(m_screen, QStringLiteral("journalBanner"))),
                                 kWait);
        QVERIFY(test::findWidget<OvLabel>(banner));
        QStringList texts;
        for (OvLabel* l : banner->findChildren<OvLabel*>()) texts << l->text();
        QVERIFY2(texts.contains(QStringLiteral("Import trades from #1000002 too?")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QCOMPARE(count(kJournalLogin), journalLogins);
    }

    // Without a journal session the form shows after one look at the profile, and a refused
    // journal password is only the journal's answer: no trading sign-in either time.
    void noJournalSessionCostsNoTradingSignIn() {
        test::awaitTask(m_scope->read(repoProvider)->journalLogout());
        m_scope->invalidate(journalMeProvider);
        const int logins = count(kTradingLogin);
        const int looks = count(kJournalMe);
        const int journalLogins = count(kJournalLogin);
        openJournal();
        QWidget* auth = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((auth = named(m_screen, QStringLiteral("journalAuth"))), kWait);
        QCOMPARE(count(kJournalMe), looks + 1);

        click(named<Segmented>(auth, QStringLiteral("journalAuthMode"))->segment(0));
        type(auth, QStringLiteral("journalEmail"), QStringLiteral("trader@orvane.example"));
        type(auth, QStringLiteral("journalPassword"), QStringLiteral("not-the-password"));
        click(named(auth, QStringLiteral("journalAuthSubmit")));
        OvLabel* error = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (error = named<OvLabel>(auth, QStringLiteral("journalAuthError"))) &&
                !error->text().isEmpty(),
            kWait);
        QCOMPARE(error->text(), QStringLiteral("Wrong email or password."));
        QCOMPARE(count(kJournalLogin), journalLogins + 1);
        QCOMPARE(count(kJournalMe), looks + 1);
        QCOMPARE(count(kTradingLogin), logins);
        QCOMPARE(key(), QStringLiteral("orvane-demo:1000002"));

        type(auth, QStringLiteral("journalPassword"), QStringLiteral("journal-pass-1"));
        click(named(auth, QStringLiteral("journalAuthSubmit")));
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->home(), kWait);
        QCOMPARE(count(kJournalLogin), journalLogins + 2);
        QCOMPARE(count(kTradingLogin), logins);
    }

private:
    int count(const std::string& line) const {
        const auto& all = m_service->received();
        return int(std::count(all.begin(), all.end(), line));
    }
    QString key() const { return m_scope->read(sessionKeyProvider).value_or(QString()); }

    // Starts the terminal on the same data folder and saved accounts, as a restart does; the
    // previous one, if any, is closed first and its polls paused.
    bool startTerminal() {
        m_host.reset();
        if (m_scope) m_scope->notifier(appActiveProvider).set(false);
        m_window.reset();
        m_registry = std::make_unique<PlatformRegistry>();
        m_window = std::make_unique<QMainWindow>();
        if (!test::startSignedIn(*m_window, *m_registry, *m_service, m_home, kWait, m_secure))
            return false;
        m_scope = appScope();
        return m_scope != nullptr;
    }
    void openJournal() {
        if (!m_host) {
            m_host = std::make_unique<QWidget>();
            setScope(m_host.get(), m_scope);
            auto* box = new QVBoxLayout(m_host.get());
            box->setContentsMargins(0, 0, 0, 0);
            m_nav = new Navigator;
            box->addWidget(m_nav);
            m_nav->push(new QWidget);
            m_host->resize(1100, 820);
            m_host->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        }
        m_screen = new JournalScreen(*m_scope);
        m_nav->push(m_screen);
    }

    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::shared_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<PlatformRegistry> m_registry;
    std::unique_ptr<QMainWindow> m_window;
    Scope* m_scope = nullptr;
    std::unique_ptr<QWidget> m_host;
    Navigator* m_nav = nullptr;
    QPointer<JournalScreen> m_screen;
};

QTEST_MAIN(TestJournalSessionEndToEnd)
#include "tst_journalsession.moc"
