// A trading day against the local service through the terminal's own client and repository.
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include "awaittask.h"
#include "core/api.h"
#include "core/apiexception.h"
#include "data/repo.h"
#include "service.h"

using namespace ov;
using ov::test::awaitTask;

// The functions share one service, client and repository, and Qt Test runs them in the order
// declared, so later ones see the state earlier ones left. The members are destroyed in reverse
// order: the repository goes before the client it was built on, and the service goes last.
class TestRepoDay : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ls::LocalService> m_service;
    QTemporaryDir m_cookies;
    std::unique_ptr<Api> m_api;
    std::unique_ptr<Repo> m_repo;

    // Asks the service for a fresh list each time, so a result shows the state at that call and
    // must be fetched again after a change. The first match wins, and no match gives nullopt.
    std::optional<Position> positionOn(const QString& symbol) {
        const auto positions = awaitTask(m_repo->positions(QStringLiteral("USD")));
        for (const Position& p : positions)
            if (p.symbol == symbol) return p;
        return std::nullopt;
    }

private slots:
    // Qt Test calls this once before the other functions. startMs stays 0, so the manual clock
    // starts at the present time, which the history range in aWholeDay() relies on. With port 0
    // the real port is known only after start(), hence the client is built after it.
    void initTestCase() {
        ls::ServiceConfig config;
        config.port = 0;
        config.quiet = true;
        config.manualClock = true;
        m_service = std::make_unique<ls::LocalService>(config);
        QString error;
        QVERIFY2(m_service->start(&error), qPrintable(error));
        m_api = std::make_unique<Api>(m_service->url(QStringLiteral("/api/t/v1")), m_cookies.path());
        // The session's re-sign-in: the same account again.
        m_repo = std::make_unique<Repo>(*m_api, [this]() -> QCoro::Task<bool> {
            // This account exists because the fixtures stay switched on in the default
            // configuration.
            Json body{{"server_code", "orvane-demo"}, {"login", "1000002"}, {"password", "demo-pass-2"}};
            co_await m_api->post(QStringLiteral("/login"), std::move(body));
            co_return true;
        });
    }

    // Declared ahead of aWholeDay() so that no test has signed in yet when the search runs.
    void serverSearchBeforeSignIn() {
        const auto servers = awaitTask(m_repo->servers(QStringLiteral("demo")));
        QVERIFY(!servers.isEmpty());
        QVERIFY(std::any_of(servers.begin(), servers.end(),
                            [](const ServerInfo& s) { return s.code == "orvane-demo" && s.isDemo; }));
    }

    void aWholeDay() {
        // No cookie yet: the first call is answered 401 and signs in through the re-sign-in.
        const Me me = awaitTask(m_repo->me());
        QCOMPARE(me.login, QStringLiteral("1000002"));
        QCOMPARE(me.currency, QStringLiteral("USD"));
        const qint64 balanceBefore = me.balance.minor();

        const auto quotes = awaitTask(m_repo->quotes());
        QVERIFY(quotes.size() >= 20);
        const auto eur = std::find_if(quotes.begin(), quotes.end(),
                                      [](const Quote& q) { return q.symbol == "EURUSD"; });
        QVERIFY(eur != quotes.end());
        QVERIFY(eur->ask > eur->bid);

        // The order carries a stop 0.0100 below the bid and no take profit. The checks that follow
        // rely on both: sl is set now, and tp appears only after the change below.
        awaitTask(m_repo->marketOrder(eur->id, Side::buy, eur->bid - 0.0100, std::nullopt,
                                      eur->snapLots(1.0)));
        auto position = positionOn(QStringLiteral("EURUSD"));
        QVERIFY(position);
        QCOMPARE(position->lots, 1.0);
        QVERIFY(position->sl);

        awaitTask(m_repo->modifyPosition(position->id, eur->bid - 0.0200, eur->ask + 0.0200));
        position = positionOn(QStringLiteral("EURUSD"));
        QVERIFY(position && position->tp);
        QCOMPARE(*position->tp, eur->ask + 0.0200);

        // Closing 0.4 of 1.0 lots leaves the position listed with 0.6. The call without a size
        // further down closes that rest.
        awaitTask(m_repo->closePosition(position->id, 0.4));
        position = positionOn(QStringLiteral("EURUSD"));
        QVERIFY(position);
        QCOMPARE(position->lots, 0.6);

        // The clock is manual, so market time passes only through this call; here it is one
        // minute.
        m_service->advance(60'000);
        awaitTask(m_repo->closePosition(position->id));
        QVERIFY(!positionOn(QStringLiteral("EURUSD")));

        // A day on either side covers the service's clock, which began at the present time and has
        // moved on by a minute, and leaves room for time zone differences.
        const QDateTime now = QDateTime::currentDateTime();
        const HistoryPage page = awaitTask(m_repo->history(now.addDays(-1), now.addDays(1),
                                                           QStringLiteral("USD"), 0));
        // The two closes give at least two deals. The test asks for no exact number because the
        // fixture history is on and may add its own.
        QVERIFY(std::count_if(page.deals().begin(), page.deals().end(),
                              [](const HistoryDeal& d) { return d.symbol == "EURUSD"; }) >= 2);

        const Me after = awaitTask(m_repo->me());
        QVERIFY(after.balance.minor() != balanceBefore);  // the closes were booked

        const Json statement = awaitTask(m_repo->statement(dateKey(now.date().addDays(-1)),
                                                           dateKey(now.date().addDays(1))));
        QVERIFY(statement.is_object());
        const QByteArray csv = awaitTask(m_repo->statementFile(
            QStringLiteral("csv"), dateKey(now.date().addDays(-1)), dateKey(now.date().addDays(1))));
        QVERIFY(!csv.isEmpty());
        QVERIFY(awaitTask(m_repo->costReport()).is_object());
        QVERIFY(awaitTask(m_repo->exposureReport()).is_object());
        QVERIFY(!awaitTask(m_repo->candles(eur->id, QStringLiteral("M5"))).isEmpty());
    }

    void refusalsArriveAsTexts() {
        try {
            awaitTask(m_repo->closePosition(QStringLiteral("no-such-position")));
            QFAIL("expected a refusal");
        } catch (const ApiException& e) {
            // An exception without an HTTP status counts as 0 and fails here, so only a refusal
            // from the service passes, not a broken connection.
            QVERIFY(e.status().value_or(0) >= 400);
            QVERIFY(!e.message().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestRepoDay)
#include "tst_repoday.moc"
