// The account's preferences against the local trading service when this device's copy is not
// the service's: a load that fails, a cached copy older than what another device stored since,
// and restarts. What the service holds afterwards is what it held plus what was changed here;
// the uploads carry only that, and nothing goes before the service's copy is in.

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "awaittask.h"
#include "chart/drawing.h"
#include "chart/indicators.h"
#include "data/chartview.h"
#include "data/trademode.h"
#include "data/uiprefs.h"
#include "data/vault.h"
#include "e2eapp.h"
#include "e2ereceived.h"
#include "faults.h"
#include "gestures.h"
#include "service.h"
#include "state/dockrules.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/chart/tradedock.h"
#include "ui/trade/tradewidgets.h"
#include "widgetfind.h"

using namespace ov;

#define WAIT_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 30000)
#define WAIT_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 30000)

namespace {

const std::string kPrefsPatch = "PATCH /api/t/v1/preferences";

SavedAccount demoAccount(const char* login, const char* password) {
    SavedAccount a = test::builtInDemo();
    a.login = QString::fromLatin1(login);
    a.password = QString::fromLatin1(password);
    return a;
}

// Thirteen horizontal lines, as another device stored them.
Json thirteenLines() {
    Json list = Json::array();
    for (int i = 0; i < 13; ++i) {
        const Drawing line(QStringLiteral("h%1").arg(i), DrawTool::horizontal,
                           {DPoint::fromMs(1767225600000 + i * 60000, 1.25 + i * 0.001)});
        list.push_back(line.toJson());
    }
    return list;
}

Json twelveStudies() {
    Json list = Json::array();
    for (int i = 0; i < 12; ++i)
        list.push_back(IndSpec(QStringLiteral("s%1").arg(i), "sma").toJson());
    return list;
}

const Json* at(const Json& j, std::initializer_list<const char*> path) {
    const Json* v = &j;
    for (const char* key : path) {
        if (!v->is_object() || !v->contains(key)) return nullptr;
        v = &(*v)[key];
    }
    return v;
}

std::string textAt(const Json& j, std::initializer_list<const char*> path) {
    const Json* v = at(j, path);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

size_t sizeAt(const Json& j, std::initializer_list<const char*> path) {
    const Json* v = at(j, path);
    return v && v->is_array() ? v->size() : 0;
}

}  // namespace

class TestPrefSyncEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
        m_service->broker().setFeedPaused(true);
    }

    void cleanup() {
        m_service->faults().rules.clear();
        m_window.reset();
        m_registry.reset();
    }

    // No copy on this device and the service's copy failing: the chart shows the defaults and
    // Buy and Sell wait; a line drawn meanwhile uploads nothing. Once the load goes
    // through, the line joins the thirteen stored ones, and that is all that is sent.
    void failedLoadNeverOverwritesTheService() {
        ls::Account* account = m_service->broker().account("orvane-demo", "1000002");
        QVERIFY(account);
        account->prefs =
            Json{{"mobile",
                  {{"last_symbol", "GBPUSD"},
                   {"chart",
                    {{"default_seeded", true},
                     {"trade", {{"mode", "batch"}, {"count", 3}, {"lots_c", 10}, {"delay_ms", 0}}},
                     {"view", {{"sl_points", 200}, {"tp_points", 350}}}}}}},
                 {"chart_settings",
                  {{"analysis_drawings", {{"GBPUSD", thirteenLines()}}},
                   {"indicators", twelveStudies()}}}};
        ls::FaultRule down;
        down.kind = ls::FaultRule::Kind::Fail;
        down.method = "GET";
        down.path = "/api/t/v1/preferences";
        m_service->faults().rules.push_back(down);
        const size_t from = m_service->received().size();
        start(test::savedStore(demoAccount("1000002", "demo-pass-2")), QStringLiteral("GBPUSD"));

        WAIT_COMPARE(m_scope->read(preferenceSyncErrorProvider), kPreferenceLoadNotice);
        WAIT_VERIFY(m_chart->scene().bars == ChartScene::Bars::ready &&
                    m_chart->viewState().geom.valid && m_dock->isVisible());
        QVERIFY(!m_scope->notifier(prefsProvider).fromService());
        QCOMPARE(m_chart->scene().quote.symbol, QStringLiteral("GBPUSD"));
        QVERIFY(m_chart->scene().stored.empty());
        QVERIFY(!m_dock->buyButton()->isEnabled());

        m_chart->armTool(DrawTool::horizontal);
        QWidget* surface = reinterpret_cast<QWidget*>(m_chart->surface());
        test::click(surface, QPoint(surface->width() / 2, surface->height() * 4 / 10));
        WAIT_COMPARE(m_chart->scene().stored.size(), size_t(1));
        // A failed load is tried again, and nothing goes meanwhile.
        WAIT_VERIFY(countSince(from, "GET /api/t/v1/preferences") >= 3);
        QCOMPARE(patchesSince(from).size(), size_t(0));
        QCOMPARE(sizeAt(account->prefs, {"chart_settings", "analysis_drawings", "GBPUSD"}),
                 size_t(13));

        m_service->faults().rules.clear();
        WAIT_VERIFY(m_scope->notifier(prefsProvider).fromService());
        WAIT_COMPARE(m_chart->scene().stored.size(), size_t(14));
        WAIT_COMPARE(patchesSince(from).size(), size_t(1));
        const Json sent = Json::parse(patchesSince(from).front());
        QCOMPARE(sent["mobile"].size(), size_t(1));
        QCOMPARE(sent["mobile"]["chart"].size(), size_t(1));
        QCOMPARE(sizeAt(sent, {"mobile", "chart", "drawings", "GBPUSD"}), size_t(14));
        QCOMPARE(sizeAt(sent, {"chart_settings", "analysis_drawings", "GBPUSD"}), size_t(14));
        QCOMPARE(sizeAt(account->prefs, {"chart_settings", "analysis_drawings", "GBPUSD"}),
                 size_t(14));
        QCOMPARE(sizeAt(account->prefs, {"chart_settings", "indicators"}), size_t(12));
        QCOMPARE(m_chart->scene().specs.size(), size_t(12));
        QCOMPARE(m_dock->modeChip()->label(), dockModeText(TradeMode::batch, BatchCfg{3, 10, 0}));
        QCOMPARE(m_dock->protectChip()->label(), QStringLiteral("SL 200 · TP 350"));
        WAIT_VERIFY(m_dock->buyButton()->isEnabled());
        QCOMPARE(m_scope->read(preferenceSyncErrorProvider), std::nullopt);
    }

    // A copy cached before another device set the default stop and target: a chart setting
    // changed while the service's copy loads is made on top of that copy, which keeps them.
    void staleCacheGivesWayToTheService() {
        ls::Account* account = m_service->broker().account("orvane-demo", "1000001");
        QVERIFY(account);
        const Json seeded = {{"default_seeded", true}};
        Json old = Json{{"mobile", {{"last_symbol", "USDJPY"}, {"chart", seeded}}}};
        old["mobile"]["chart"]["view"] = Json{{"sl_points", 0}, {"tp_points", 0}};
        Json now = old;
        now["mobile"]["chart"]["view"] = Json{{"sl_points", 200}, {"tp_points", 350}};
        account->prefs = now;
        const SavedAccount saved = test::builtInDemo();
        auto secure = test::savedStore(saved);
        secure->values.insert(prefsCacheKey(saved.key()), UiPrefs::parse(old).toCacheText());
        test::delayOnce(*m_service, "GET", "/api/t/v1/preferences", 3000);
        const size_t from = m_service->received().size();
        start(secure, std::nullopt);

        WAIT_VERIFY(m_dock->isVisible() && m_chart->scene().prefsLoaded);
        QCOMPARE(m_chart->scene().quote.symbol, QStringLiteral("USDJPY"));
        QVERIFY(!m_scope->notifier(prefsProvider).fromService());
        m_dock->moveButton()->click();
        WAIT_COMPARE(chartViewOf(m_chart->scene().prefs.chart()).dockPos, QStringLiteral("top"));
        QCOMPARE(patchesSince(from).size(), size_t(0));

        WAIT_VERIFY(m_scope->notifier(prefsProvider).fromService());
        WAIT_COMPARE(patchesSince(from).size(), size_t(1));
        const Json sent = Json::parse(patchesSince(from).front());
        QCOMPARE(sent["mobile"].size(), size_t(1));
        QCOMPARE(sent["mobile"]["chart"].size(), size_t(1));
        const Json& view = sent["mobile"]["chart"]["view"];
        QCOMPARE(view.value("dock_pos", std::string()), std::string("top"));
        QCOMPARE(view["sl_points"].get<double>(), 200.0);
        QCOMPARE(view["tp_points"].get<double>(), 350.0);
        const Json* stored = at(account->prefs, {"mobile", "chart", "view"});
        QVERIFY(stored);
        QCOMPARE((*stored)["sl_points"].get<double>(), 200.0);
        QCOMPARE((*stored)["tp_points"].get<double>(), 350.0);
        QCOMPARE(textAt(account->prefs, {"mobile", "last_symbol"}), std::string("USDJPY"));
        WAIT_COMPARE(m_dock->protectChip()->label(), QStringLiteral("SL 200 · TP 350"));
        QCOMPARE(m_chart->scene().quote.symbol, QStringLiteral("USDJPY"));

        // Another account, whose copy is on its way: none of this one's shows meanwhile.
        ls::Account* other = m_service->broker().account("orvane-demo", "1000002");
        QVERIFY(other);
        other->prefs = Json{{"mobile", {{"chart", {{"default_seeded", true}}}}}};
        test::delayOnce(*m_service, "GET", "/api/t/v1/preferences", 3000);
        QVERIFY(test::awaitTask(
            m_scope->notifier(sessionProvider).switchTo(demoAccount("1000002", "demo-pass-2"))));
        // While its copy loads, the holder has no value, and whatever the dock shows holds none
        // of the previous account's settings.
        QVERIFY(m_scope->read(prefsProvider).isLoading());
        QVERIFY(!m_scope->read(prefsProvider).hasValue());
        // The terminal may have made its screens again for the new account.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY((m_chart = test::findWidget<ChartTab>(m_window.get())));
        m_dock = m_chart->dock();
        m_chart->buildNow();
        QVERIFY(!(m_dock->isVisible() && m_dock->protectChip()->isVisibleTo(m_dock)));
        QVERIFY(!(m_dock->isVisible() && m_dock->buyButton()->isEnabled()));
        WAIT_VERIFY(m_scope->notifier(prefsProvider).fromService());
        const ChartView otherView = chartViewOf(m_scope->notifier(prefsProvider).cur().chart());
        QCOMPARE(otherView.slPoints, 0.0);
        QCOMPARE(otherView.tpPoints, 0.0);
        // Its opening is recorded once its own copy is in.
        WAIT_COMPARE(textAt(other->prefs, {"mobile", "last_symbol"}),
                     m_chart->scene().quote.symbol.toStdString());
    }

    // Every restart opens the chart on the instrument shown last, from a cached copy or the
    // service's, also when the service's copy comes late or only after failing; the opening
    // shown meanwhile is not recorded over the account's, and a start that changes nothing
    // sends nothing.
    void restartsReopenTheLastInstrument_data() {
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("failing");
        QTest::newRow("late, cached copy") << true << false;
        QTest::newRow("late, service's copy only") << false << false;
        QTest::newRow("failing at first, cached copy") << true << true;
        QTest::newRow("failing at first, service's copy only") << false << true;
    }
    void restartsReopenTheLastInstrument() {
        QFETCH(bool, cached);
        QFETCH(bool, failing);
        ls::Account* account = m_service->broker().account("orvane-live", "2000001");
        QVERIFY(account);
        account->prefs =
            Json{{"mobile", {{"last_symbol", "AUDUSD"}, {"chart", {{"default_seeded", true}}}}}};
        SavedAccount saved = test::builtInDemo();
        saved.serverCode = QStringLiteral("orvane-live");
        saved.serverName = QStringLiteral("Orvane Live");
        saved.login = QStringLiteral("2000001");
        saved.password = QStringLiteral("live-pass-1");
        saved.isDemo = false;
        std::shared_ptr<MemorySecureStore> secure = test::savedStore(saved);
        for (int run = 0; run < 3; ++run) {
            if (!cached) secure->values.remove(prefsCacheKey(saved.key()));
            if (failing) {
                ls::FaultRule down;
                down.kind = ls::FaultRule::Kind::Fail;
                down.method = "GET";
                down.path = "/api/t/v1/preferences";
                m_service->faults().rules.push_back(down);
            } else {
                // The service's copy a moment late, so that the chart is built before it.
                test::delayOnce(*m_service, "GET", "/api/t/v1/preferences", 1500);
            }
            const size_t from = m_service->received().size();
            start(secure, std::nullopt);
            if (failing) {
                // The chart opens on what this device has, and its opening goes nowhere.
                WAIT_COMPARE(m_scope->read(preferenceSyncErrorProvider), kPreferenceLoadNotice);
                WAIT_VERIFY(m_chart->scene().quotesReady && m_chart->scene().prefsLoaded);
                const int builds = m_chart->builds();
                m_chart->buildNow();
                QTRY_VERIFY(m_chart->builds() > builds);
                QCoreApplication::processEvents();
                m_service->faults().rules.clear();
            }
            WAIT_VERIFY(m_scope->notifier(prefsProvider).fromService() &&
                        m_chart->scene().quotesReady);
            WAIT_COMPARE(m_chart->scene().quote.symbol, QStringLiteral("AUDUSD"));
            // A record of the opening goes after the frame of a build with the service's copy.
            const int builds = m_chart->builds();
            m_chart->buildNow();
            QTRY_VERIFY(m_chart->builds() > builds);
            QCoreApplication::processEvents();
            QCOMPARE(m_chart->scene().quote.symbol, QStringLiteral("AUDUSD"));
            QCOMPARE(m_scope->notifier(prefsProvider).cur().lastSymbol(), QStringLiteral("AUDUSD"));
            QCOMPARE(textAt(account->prefs, {"mobile", "last_symbol"}), std::string("AUDUSD"));
            QCOMPARE(patchesSince(from), std::vector<std::string>{});
            cleanup();
        }
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<PlatformRegistry> m_registry;
    Scope* m_scope = nullptr;
    ChartTab* m_chart = nullptr;
    TradeDock* m_dock = nullptr;

    void start(std::shared_ptr<SecureStore> secure, const std::optional<QString>& symbol) {
        m_window = std::make_unique<QMainWindow>();
        m_registry = std::make_unique<PlatformRegistry>();
        QVERIFY(test::startSignedIn(*m_window, *m_registry, *m_service, m_home, 20000,
                                    std::move(secure), symbol));
        m_scope = appScope();
        QVERIFY(m_scope);
        WAIT_VERIFY((m_chart = test::findWidget<ChartTab>(m_window.get())));
        m_dock = m_chart->dock();
    }

    size_t countSince(size_t from, const std::string& prefix) const {
        size_t n = 0;
        const auto& all = m_service->received();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].rfind(prefix, 0) == 0) ++n;
        return n;
    }
    std::vector<std::string> patchesSince(size_t from) const {
        return test::bodiesSince(*m_service, from, kPrefsPatch);
    }
};

QTEST_MAIN(TestPrefSyncEndToEnd)
#include "tst_prefsync.moc"
