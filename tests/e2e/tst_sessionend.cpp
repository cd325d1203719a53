// The terminal against the local trading service when the service ends its sessions: a burst
// of 401s shares one sign-in and every 401'd request is repeated once after it; a sign-out the
// service forces ends the old session's work and offers the saved account again.

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "awaittask.h"
#include "core/apiexception.h"
#include "e2eapp.h"
#include "e2ereceived.h"
#include "faults.h"
#include "main.h"
#include "platform/registry.h"
#include "service.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/auth/serversearchscreen.h"
#include "ui/auth/signinscreen.h"
#include "ui/common/ovlabel.h"
#include "ui/common/toast.h"
#include "ui/shell/appshell.h"
#include "widgetfind.h"

using namespace ov;

namespace {

const std::string kT = "/api/t/v1";

// One request the service received, with how it answered it.
struct Seen {
    std::string request;  // "GET /api/t/v1/me"
    int status = 0;
    bool withSession = false;
};

std::vector<Seen> seenSince(const ls::LocalService& service, size_t from) {
    std::vector<Seen> out;
    const auto& all = service.received();
    const auto& answers = service.receivedAnswers();
    for (size_t i = from; i < all.size(); ++i)
        out.push_back({all[i], answers[i].status, answers[i].withSession});
    return out;
}

int countOf(const std::vector<Seen>& seen, const std::string& request) {
    int n = 0;
    for (const Seen& s : seen) n += s.request == request ? 1 : 0;
    return n;
}

// The statuses the service gave `request`, in order.
std::vector<int> statusesOf(const std::vector<Seen>& seen, const std::string& request) {
    std::vector<int> out;
    for (const Seen& s : seen)
        if (s.request == request) out.push_back(s.status);
    return out;
}

// Which of the visible texts in the window (painted labels and the toast) read `text`.
int shownTimes(const QWidget* window, const QString& text) {
    int n = 0;
    for (const OvLabel* label : window->findChildren<OvLabel*>())
        n += label->isVisible() && label->text() == text ? 1 : 0;
    if (const QWidget* shown = currentToast(window))
        n += shown->isVisible() && shown->accessibleName() == text ? 1 : 0;
    return n;
}

// Every trading request since `from` but the server search, which the sign-in page sends.
std::vector<std::string> tradingCallsSince(const ls::LocalService& service, size_t from) {
    std::vector<std::string> out;
    for (const Seen& s : seenSince(service, from))
        if (s.request.rfind("GET " + kT + "/servers", 0) != 0) out.push_back(s.request);
    return out;
}

QWidget* tappableNamed(QWidget* root, const QString& text) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) continue;
        if (w->accessibleName().contains(text)) return w;
    }
    return nullptr;
}

}  // namespace

class TestSessionEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        m_window = std::make_unique<QMainWindow>();
        QVERIFY(test::startSignedIn(*m_window, m_registry, *m_service, m_home, 15000,
                                    test::savedStore(test::builtInDemo())));
    }
    void cleanupTestCase() {
        m_window.reset();
        m_service.reset();
    }

    // After a restart of the service every session is gone: the polls in flight are answered
    // 401 together. One sign-in follows; every 401'd poll goes once more, after it; requests made
    // while it runs wait for it rather than go out with the emptied cookie store.
    void endedSessionsShareOneSignIn_data() {
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<int>("signInDelayMs");
        QTest::newRow("sign-in slower than the polls") << 100 << 700;
        QTest::newRow("polls slower than the sign-in") << 300 << 0;
    }
    void endedSessionsShareOneSignIn() {
        QFETCH(int, latencyMs);
        QFETCH(int, signInDelayMs);
        Scope* scope = appScope();
        // Only the test's own ticks from here, so each request the service sees is accounted for.
        scope->notifier(appActiveProvider).set(false);
        auto settled = [scope](const auto& provider) {
            const auto state = scope->read(provider);
            return state.hasValue() && !state.isLoading() && !scope->notifier(provider).ticking();
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(quotesProvider) && settled(positionsProvider) &&
                                     settled(meProvider) && settled(pendingProvider) &&
                                     settled(statusProvider),
                                 10000);
        m_service->faults().latencyMs = latencyMs;
        if (signInDelayMs) test::delayOnce(*m_service, "POST", "/api/t/v1/login", signInDelayMs);
        const size_t from = m_service->received().size();
        QVERIFY(test::control(*m_service, R"({"expire_sessions": true})"));

        std::vector<QCoro::Task<>> polls;
        polls.push_back(scope->notifier(quotesProvider).refresh());
        polls.push_back(scope->notifier(positionsProvider).refresh());
        polls.push_back(scope->notifier(meProvider).refresh());
        polls.push_back(scope->notifier(pendingProvider).refresh());
        polls.push_back(scope->notifier(statusProvider).refresh());
        // Requests made while the sign-in runs.
        QTRY_VERIFY_WITH_TIMEOUT(test::receivedSince(*m_service, from, "POST " + kT + "/login"),
                                 5000);
        const std::shared_ptr<Repo> repo = scope->read(repoProvider);
        auto alerts = repo->alerts();
        auto sessions = repo->sessions();
        for (QCoro::Task<>& poll : polls) test::awaitTask(std::move(poll));
        test::awaitTask(std::move(alerts));
        test::awaitTask(std::move(sessions));

        const std::vector<Seen> seen = seenSince(*m_service, from);
        QCOMPARE(countOf(seen, "POST " + kT + "/login"), 1);
        size_t login = 0;
        while (seen[login].request != "POST " + kT + "/login") ++login;
        for (size_t i = 0; i < seen.size(); ++i) {
            if (i == login) continue;
            const Seen& s = seen[i];
            QVERIFY2(s.withSession, ("went without the session: " + s.request).c_str());
            if (i > login)
                QVERIFY2(s.status == 200, ("refused after the sign-in: " + s.request).c_str());
        }
        // Each 401'd poll went once more after the sign-in (the window's first fetches, if
        // still under way, as well).
        for (const char* poll :
             {"/quotes", "/positions?status=open", "/me", "/orders/pending", "/status"}) {
            const std::string request = "GET " + kT + poll;
            const std::vector<int> statuses = statusesOf(seen, request);
            const auto refused = std::count(statuses.begin(), statuses.end(), 401);
            QVERIFY2(refused >= 1 && size_t(2 * refused) == statuses.size(),
                     ("not each 401 repeated once: " + request).c_str());
        }
        QVERIFY(!statusesOf(seen, "GET " + kT + "/alerts").empty());
        QVERIFY(!statusesOf(seen, "GET " + kT + "/sessions").empty());

        // The trader stays in the terminal and is told nothing.
        auto* shell = test::findWidget<AppShell>(m_window.get(), false);
        QCOMPARE(shell->page(), AppShell::Page::signedIn);
        QCOMPARE(shownTimes(m_window.get(), QStringLiteral("Not signed in.")), 0);
        m_service->faults().latencyMs = 0;
        scope->notifier(appActiveProvider).set(true);
    }

    // A burst of 401s that also hits the re-sign-in ends the session: the trader is told once,
    // the ended session's polls stop, and the saved account is a tap away.
    void forcedSignOutEndsTheOldSession() {
        Scope* scope = appScope();
        auto* shell = test::findWidget<AppShell>(m_window.get(), false);
        const size_t from = m_service->received().size();
        QVERIFY(test::control(*m_service, R"({"add_faults": [
            {"kind": "unauthorized", "method": "GET", "path": "*", "times": 8},
            {"kind": "unauthorized", "method": "POST", "path": "/api/t/v1/login", "times": 1}]})"));
        QTRY_VERIFY_WITH_TIMEOUT(shell->page() == AppShell::Page::signedOut, 10000);
        QCOMPARE(countOf(seenSince(*m_service, from), "POST " + kT + "/login"), 1);
        QVERIFY(!vo(scope->read(sessionProvider)).value_or(std::nullopt));

        // Told once, on the first screen.
        auto* search = test::findWidget<ServerSearchScreen>(m_window.get());
        QVERIFY(search);
        QTRY_COMPARE(shownTimes(m_window.get(), QStringLiteral("Not signed in.")), 1);

        // The ended session's polls stop, and it calls the service no more: not within two and
        // a half periods of its quickest poll.
        QTRY_VERIFY_WITH_TIMEOUT(!scope->notifier(quotesProvider).polling() &&
                                     !scope->notifier(positionsProvider).polling() &&
                                     !scope->notifier(meProvider).polling() &&
                                     !scope->notifier(pendingProvider).polling() &&
                                     !scope->notifier(statusProvider).polling(),
                                 5000);
        const size_t out = m_service->received().size();
        QTest::qWait(2500);
        QCOMPARE(tradingCallsSince(*m_service, out), std::vector<std::string>{});
        QCOMPARE(shownTimes(m_window.get(), QStringLiteral("Not signed in.")), 1);

        // The saved account is offered as at start-up: one tap signs in, nothing typed.
        QWidget* saved = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((saved = tappableNamed(search, QStringLiteral("1000001"))), 5000);
        const size_t tap = m_service->received().size();
        QTest::mouseClick(saved, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shell->page() == AppShell::Page::signedIn, 10000);
        QVERIFY(!test::findWidget<SignInScreen>(m_window.get(), false));
        const std::vector<std::string> login =
            test::bodiesSince(*m_service, tap, "POST " + kT + "/login");
        QCOMPARE(login.size(), size_t(1));
        QVERIFY(QByteArray::fromStdString(login[0]).contains("\"demo-pass-1\""));
        QCOMPARE(scope->read(sessionKeyProvider).value_or(QString()),
                 QStringLiteral("orvane-demo:1000001"));
        // Polling again, for the new session.
        const size_t back = m_service->received().size();
        QTRY_VERIFY_WITH_TIMEOUT(test::receivedSince(*m_service, back, "GET " + kT + "/quotes"),
                                 5000);
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    PlatformRegistry m_registry;
    std::unique_ptr<QMainWindow> m_window;
};

QTEST_MAIN(TestSessionEnd)
#include "tst_sessionend.moc"
