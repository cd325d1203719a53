// The terminal under a service that fails now and then, against the local trading service: a
// refresh that fails keeps what is shown and says since when it is not up to date, a single
// failed status tick changes nothing, figures look stale and Buy and Sell say why they are off
// while the service cannot be reached, and alerts the service fired reach the bell and the
// sheet.

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "broker.h"
#include "clock.h"
#include "core/formats.h"
#include "e2eapp.h"
#include "faults.h"
#include "main.h"
#include "market.h"
#include "platform/registry.h"
#include "service.h"
#include "shots.h"
#include "state/alertbadge.h"
#include "state/candles.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/alerts/alertssheet.h"
#include "ui/assets/assetstab.h"
#include "ui/assets/watchmodel.h"
#include "ui/chart/chartcontrols.h"
#include "ui/chart/charttab.h"
#include "ui/chart/tradedock.h"
#include "ui/common/errorretry.h"
#include "ui/common/ovsheet.h"
#include "ui/common/stalenote.h"
#include "ui/desktop/desktoppositions.h"
#include "ui/desktop/desktopstrip.h"
#include "ui/desktop/desktoptable.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/shell/terminalheader.h"
#include "ui/trade/tradewidgets.h"
#include "widgetfind.h"

using namespace ov;
using ov::test::shot;

namespace {

// Requests received whose line starts with `prefix` ("GET /api/t/v1/alerts").
long receivedCount(const ls::LocalService& service, const std::string& prefix) {
    const auto& all = service.received();
    return std::count_if(all.begin(), all.end(),
                         [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
}

ls::FaultRule fault(ls::FaultRule::Kind kind, const char* method, const char* path, int times) {
    ls::FaultRule f;
    f.kind = kind;
    f.method = method;
    f.path = path;
    f.times = times;
    return f;
}

bool faultsLeft(ls::LocalService& service) {
    return !service.faults().rules.empty();
}

}  // namespace

class TestStale : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    Scope* m_scope = nullptr;
    ls::Account* m_account = nullptr;
    const ls::Instrument* m_eur = nullptr;

    // Signed in to the built-in demo account with the chart on EURUSD.
    bool start() {
        m_window = std::make_unique<QMainWindow>();
        PlatformRegistry registry;
        if (!test::startSignedIn(*m_window, registry, *m_service, m_home, 15000,
                                 test::savedStore(test::builtInDemo())))
            return false;
        m_scope = appScope();
        return m_scope != nullptr;
    }
    ChartTab* readyChart() {
        ChartTab* chart = nullptr;
        if (!QTest::qWaitFor([&] { return (chart = test::findWidget<ChartTab>(m_window.get())); },
                             10000))
            return nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    return chart->scene().bars == ChartScene::Bars::ready &&
                           chart->scene().quote.id == m_eur->id && chart->viewState().geom.valid;
                },
                15000))
            return nullptr;
        return chart;
    }
    // A price of EURUSD this many points from the service's bid.
    double eurAt(int points) const {
        const double unit = std::pow(10.0, -m_eur->digits);
        return double(m_service->market().bid(m_eur->id)) * unit + points * unit;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
        m_account = m_service->broker().account("orvane-demo", "1000001");
        QVERIFY(m_account);
        m_eur = m_service->market().findSymbol("EURUSD");
        QVERIFY(m_eur);
    }
    void cleanup() {
        m_window.reset();
        m_scope = nullptr;
        m_service->faults().rules.clear();
        m_service->broker().setFeedPaused(false);
        m_account->alerts.clear();
        m_account->positions.clear();
    }
    void cleanupTestCase() { m_service.reset(); }

    // A refresh of the bars that fails or is dropped keeps the bars, the studies and the trade
    // lines, and says since when they were not updated; the next refresh brings them back up
    // to date. (A dropped request is repeated once, so two drops make the refresh fail.)
    void aFailedBarsRefreshKeepsTheChart_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("times");
        QTest::newRow("fail") << int(ls::FaultRule::Kind::Fail) << 1;
        QTest::newRow("drop") << int(ls::FaultRule::Kind::Drop) << 2;
    }
    void aFailedBarsRefreshKeepsTheChart() {
        QFETCH(int, kind);
        QFETCH(int, times);
        m_account->prefs = {
            {"mobile",
             {{"last_symbol", "EURUSD"},
              {"timeframe", "M15"},
              {"chart",
               {{"indicators", {{{"id", "7"}, {"key", "sma"}, {"params", Json::object()}}}},
                {"default_seeded", true}}}}}};
        qint64 id = 0;
        m_service->broker().marketOrder(*m_account, m_eur->id, ls::Side::Buy, 0.1, eurAt(-500),
                                        std::nullopt, id);
        QVERIFY(id > 0);
        QVERIFY(start());
        ChartTab* chart = readyChart();
        QVERIFY(chart);
        QTRY_COMPARE_WITH_TIMEOUT(chart->paintInput().overlays.size(), std::size_t(1), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(chart->scene().lines.size() >= 2, 10000);  // entry and stop
        const qsizetype bars = chart->viewState().candles.size();
        const std::size_t lines = chart->scene().lines.size();
        QVERIFY(chart->staleNote()->isHidden());

        const std::string path = "/api/t/v1/candles/" + std::to_string(m_eur->id);
        const std::string get = "GET " + path;
        const long before = receivedCount(*m_service, get);
        m_service->faults().rules.push_back(
            fault(ls::FaultRule::Kind(kind), "GET", path.c_str(), times));
        // What the minute's timer does: the member fetches again.
        m_scope->invalidate(candlesProvider(m_eur->id, QStringLiteral("M15")));
        QTRY_VERIFY_WITH_TIMEOUT(!faultsLeft(*m_service), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_scope->read(candlesProvider(m_eur->id, QStringLiteral("M15"))).hasError(), 10000);
        QTRY_VERIFY(!chart->staleNote()->isHidden());
        QCOMPARE(receivedCount(*m_service, get), before + times);
        QCOMPARE(chart->scene().bars, ChartScene::Bars::ready);
        QVERIFY(chart->barsError()->isHidden());
        QCOMPARE(chart->viewState().candles.size(), bars);
        QCOMPARE(chart->paintInput().overlays.size(), std::size_t(1));
        QCOMPARE(chart->scene().lines.size(), lines);
        QVERIFY2(chart->staleNote()->text().startsWith(QStringLiteral("Last updated ")),
                 qPrintable(chart->staleNote()->text()));
        shot(m_window.get(), QStringLiteral("stale-bars"));

        // The next refresh succeeds: up to date again.
        m_scope->invalidate(candlesProvider(m_eur->id, QStringLiteral("M15")));
        QTRY_VERIFY_WITH_TIMEOUT(chart->staleNote()->isHidden(), 10000);
        QCOMPARE(receivedCount(*m_service, get), before + times + 1);
        QCOMPARE(chart->scene().bars, ChartScene::Bars::ready);
    }

    // Bars the chart never had that fail show the error panel, not a stale note.
    void aFailureOfNewBarsIsTheErrorPanel() {
        QVERIFY(start());
        ChartTab* chart = readyChart();
        QVERIFY(chart);
        const ls::Instrument* gbp = m_service->market().findSymbol("GBPUSD");
        QVERIFY(gbp);
        const std::string path = "/api/t/v1/candles/" + std::to_string(gbp->id);
        m_service->faults().rules.push_back(
            fault(ls::FaultRule::Kind::Fail, "GET", path.c_str(), 1));
        m_scope->notifier(chartSymbolProvider).set(gbp->id);
        QTRY_COMPARE_WITH_TIMEOUT(chart->scene().bars, ChartScene::Bars::failed, 10000);
        QVERIFY(!chart->barsError()->isHidden());
        QVERIFY(chart->staleNote()->isHidden());
    }

    // One failed status tick keeps the feed word and age shown; the next good one goes on.
    void oneFailedStatusTickChangesNothing() {
        QVERIFY(start());
        auto* header = test::findWidget<TerminalHeader>(m_window.get());
        auto* desk = test::findWidget<DesktopTerminal>(m_window.get());
        QVERIFY(header && desk);
        StatusN& status = m_scope->notifier(statusProvider);
        QTRY_COMPARE_WITH_TIMEOUT(header->feedText(), QStringLiteral("Live"), 10000);
        QTRY_VERIFY(!status.ticking());
        const QString feed = desk->statusFeedText();
        QVERIFY2(feed.startsWith(QStringLiteral("Feed ")) && feed != QStringLiteral("Feed —"),
                 qPrintable(feed));

        const long before = receivedCount(*m_service, "GET /api/t/v1/status");
        m_service->faults().rules.push_back(
            fault(ls::FaultRule::Kind::Fail, "GET", "/api/t/v1/status", 1));
        status.tick();
        QTRY_VERIFY_WITH_TIMEOUT(!faultsLeft(*m_service), 10000);
        QTRY_VERIFY(!status.ticking());
        QCOMPARE(receivedCount(*m_service, "GET /api/t/v1/status"), before + 1);
        QCOMPARE(header->feedText(), QStringLiteral("Live"));
        QCOMPARE(desk->statusFeedText(), feed);
        QVERIFY(!m_scope->read(linkProvider));

        status.tick();
        QTRY_COMPARE_WITH_TIMEOUT(receivedCount(*m_service, "GET /api/t/v1/status"), before + 2,
                                  10000);
        QTRY_VERIFY(!status.ticking());
        QCOMPARE(header->feedText(), QStringLiteral("Live"));
    }

    // With the service unreachable, prices, positions, account figures and the chart are muted
    // with the time they last arrived, and Buy and Sell say that the terminal cannot reach the
    // service; all of it is live again once a poll gets through.
    void figuresLookStaleWhileTheServiceIsDown() {
        qint64 id = 0;
        m_service->broker().marketOrder(*m_account, m_eur->id, ls::Side::Buy, 0.1, std::nullopt,
                                        std::nullopt, id);
        QVERIFY(start());
        ChartTab* chart = readyChart();
        QVERIFY(chart);
        auto* desk = test::findWidget<DesktopTerminal>(m_window.get());
        auto* assets = test::findWidget<AssetsTab>(m_window.get());
        auto* positions = test::findWidget<DesktopPositions>(m_window.get());
        QVERIFY(desk && assets && positions);
        TradeDock* dock = chart->dock();
        QTRY_VERIFY_WITH_TIMEOUT(dock->buyButton()->isEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(positions->model()->rowCount() == 1, 10000);
        QVERIFY(!m_scope->read(linkProvider));
        QVERIFY(assets->staleNote()->isHidden());
        QVERIFY(!assets->model()->stale());
        QVERIFY(!desk->strip()->stale());
        QVERIFY(!positions->summaryText().contains(QStringLiteral("Last updated")));
        QVERIFY(chart->staleNote()->isHidden());
        QCOMPARE(dock->buyButton()->toolTip(), QString());
        auto* header = test::findWidget<TerminalHeader>(m_window.get());
        QVERIFY(header);
        QTRY_COMPARE_WITH_TIMEOUT(header->feedText(), QStringLiteral("Live"), 10000);
        QVERIFY(positions->floatingColoured());
        QVERIFY(!chart->equityChip()->muted());
        QVERIFY(!chart->topBar()->quoteMuted());

        // Every trading request is cut off.
        m_service->faults().rules.push_back(fault(ls::FaultRule::Kind::Drop, "", "/api/t/v1", -1));
        QTRY_VERIFY_WITH_TIMEOUT(m_scope->read(linkProvider), 15000);
        const QString offline = QStringLiteral("Can't reach OrvaneTrader. Check your connection.");
        QTRY_VERIFY(!assets->staleNote()->isHidden());
        QVERIFY2(assets->staleNote()->text().startsWith(QStringLiteral("Last updated ")),
                 qPrintable(assets->staleNote()->text()));
        QVERIFY(assets->model()->stale());
        QVERIFY(desk->strip()->stale());
        QVERIFY2(desk->strip()->shareLine().startsWith(QStringLiteral("Last updated ")),
                 qPrintable(desk->strip()->shareLine()));
        QVERIFY2(positions->summaryText().contains(QStringLiteral(" · Last updated ")),
                 qPrintable(positions->summaryText()));
        QTRY_VERIFY(!chart->staleNote()->isHidden());
        QVERIFY(chart->staleNote()->text().startsWith(QStringLiteral("Last updated ")));
        QTRY_VERIFY(!dock->buyButton()->isEnabled());
        QVERIFY(!dock->sellButton()->isEnabled());
        QCOMPARE(dock->buyButton()->toolTip(), offline);
        QCOMPARE(dock->sellButton()->accessibleDescription(), offline);
        QCOMPARE(dock->buyButton()->line(), QStringLiteral("Offline"));
        QCOMPARE(dock->disabledReason(), std::optional<QString>(offline));
        QVERIFY(!positions->floatingColoured());
        QVERIFY(chart->equityChip()->muted());
        QVERIFY(chart->topBar()->quoteMuted());
        // The header says so at once, not only after the feed status has failed three times.
        QCOMPARE(header->feedText(), QStringLiteral("Offline"));
        QCOMPARE(desk->statusFeedText(), QStringLiteral("Feed \u2014"));
        shot(m_window.get(), QStringLiteral("stale-offline"));

        // The service answers again: the next poll puts everything back.
        const long quotes = receivedCount(*m_service, "GET /api/t/v1/quotes");
        m_service->faults().rules.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!m_scope->read(linkProvider), 15000);
        QVERIFY(receivedCount(*m_service, "GET /api/t/v1/quotes") > quotes);
        QTRY_VERIFY(assets->staleNote()->isHidden());
        QVERIFY(!assets->model()->stale());
        QVERIFY(!desk->strip()->stale());
        QTRY_VERIFY(!positions->summaryText().contains(QStringLiteral("Last updated")));
        QTRY_VERIFY(chart->staleNote()->isHidden());
        QTRY_VERIFY(dock->buyButton()->isEnabled());
        QCOMPARE(dock->buyButton()->toolTip(), QString());
        QVERIFY(dock->buyButton()->line() != QStringLiteral("Offline"));
        QTRY_VERIFY(positions->floatingColoured());
        QTRY_VERIFY(!chart->equityChip()->muted());
        QVERIFY(!chart->topBar()->quoteMuted());
        QTRY_COMPARE_WITH_TIMEOUT(header->feedText(), QStringLiteral("Live"), 10000);
    }

    // A service that answers, if only with errors, is not unreachable: Buy and Sell stay on.
    void errorRepliesAreNotOffline() {
        QVERIFY(start());
        ChartTab* chart = readyChart();
        QVERIFY(chart);
        QTRY_VERIFY_WITH_TIMEOUT(chart->dock()->buyButton()->isEnabled(), 10000);
        const long quotes = receivedCount(*m_service, "GET /api/t/v1/quotes");
        m_service->faults().rules.push_back(
            fault(ls::FaultRule::Kind::Fail, "GET", "/api/t/v1", -1));
        QTRY_VERIFY_WITH_TIMEOUT(receivedCount(*m_service, "GET /api/t/v1/quotes") >= quotes + 3,
                                 10000);
        QVERIFY(!m_scope->read(linkProvider));
        QVERIFY(chart->dock()->buyButton()->isEnabled());
        QCOMPARE(chart->dock()->buyButton()->toolTip(), QString());
    }

    // An alert the service fires while the trader works is shown: the list is fetched again
    // when a live price reaches its level and when the sheet opens, and the bell counts it.
    void aFiredAlertReachesTheBellAndTheSheet() {
        m_service->broker().setFeedPaused(true);
        const double level = eurAt(50);
        m_service->broker().addAlert(*m_account, m_eur->id, true, level);
        const std::string alerts = "GET /api/t/v1/alerts";
        const long base = receivedCount(*m_service, alerts);
        QVERIFY(start());
        AlertBell* bell = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((bell = test::findWidget<AlertBell>(m_window.get())), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(receivedCount(*m_service, alerts), base + 1, 10000);
        QTRY_VERIFY(m_scope->read(alertsProvider).hasValue());
        QCOMPARE(bell->unseen(), 0);

        // Opening the sheet asks for the list again.
        QTest::mouseClick(bell, Qt::LeftButton);
        AlertsSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = test::findWidget<AlertsSheet>(m_window.get())));
        QTRY_COMPARE_WITH_TIMEOUT(receivedCount(*m_service, alerts), base + 2, 10000);
        const QString row = QStringLiteral("EURUSD above ") + fmtPrice(level, m_eur->digits);
        QTRY_COMPARE(sheet->rowTexts(), QStringList{row});
        for (OvSheet* open : OvSheet::openSheets(m_window.get())) open->dismiss();
        QTRY_VERIFY(!test::findWidget<AlertsSheet>(m_window.get()));

        // The price reaches the level after the bell was opened (fired times are whole
        // seconds at the service): the service fires it, the next quote shows the price, and
        // the list comes again with the alert fired.
        const std::optional<QDateTime> seen = m_scope->read(alertSeenProvider);
        QVERIFY(seen);
        QTRY_VERIFY_WITH_TIMEOUT(m_service->clock().now() / 1000 * 1000 > seen->toMSecsSinceEpoch(),
                                 5000);
        QVERIFY(m_service->setBid("EURUSD", eurAt(60)));
        QVERIFY(m_account->alerts[0].firedAt != 0);
        QTRY_COMPARE_WITH_TIMEOUT(bell->unseen(), 1, 10000);
        QCOMPARE(bell->badgeText(), QStringLiteral("1"));
        QCOMPARE(bell->toolTip(), QStringLiteral("1 alert fired"));
        QCOMPARE(receivedCount(*m_service, alerts), base + 3);
        shot(m_window.get(), QStringLiteral("alert-fired-bell"));

        // More quotes at that price ask for nothing more.
        const long quotes = receivedCount(*m_service, "GET /api/t/v1/quotes");
        QTRY_VERIFY_WITH_TIMEOUT(receivedCount(*m_service, "GET /api/t/v1/quotes") >= quotes + 3,
                                 10000);
        QCOMPARE(receivedCount(*m_service, alerts), base + 3);

        QTest::mouseClick(bell, Qt::LeftButton);
        QTRY_VERIFY((sheet = test::findWidget<AlertsSheet>(m_window.get())));
        QTRY_COMPARE(sheet->rowTexts(), QStringList{row + QStringLiteral(" FIRED")});
        QTRY_COMPARE_WITH_TIMEOUT(receivedCount(*m_service, alerts), base + 4, 10000);
        QTRY_COMPARE(bell->unseen(), 0);
        shot(m_window.get(), QStringLiteral("alert-fired-sheet"));
        for (OvSheet* open : OvSheet::openSheets(m_window.get())) open->dismiss();
        QTRY_VERIFY(!test::findWidget<AlertsSheet>(m_window.get()));
    }
};

QTEST_MAIN(TestStale)
#include "tst_stale.moc"
