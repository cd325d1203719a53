// The indicators sheet and the chart picture against the local trading service: a study added
// from the sheet reaches the account's preferences at the service, changes made before the
// preferences arrived keep what another device stored, and the saved picture lands in the
// pictures folder with its name and size.

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

#include "broker.h"
#include "e2eapp.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/chart/chartpicture.h"
#include "ui/chart/chartsettingsscreen.h"
#include "ui/chart/charttab.h"
#include "ui/chart/indicatorssheet.h"
#include "ui/common/ovsheet.h"
#include "ui/common/segmented.h"
#include "ui/common/toast.h"
#include "widgetfind.h"

using namespace ov;

class TestChartStudiesEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
    }

    // A sheet that goes with its window hands its waiter back on the next turn of the loop.
    void cleanup() { QCoreApplication::processEvents(); }

    void studyStoredAndPictureSaved() {
        PlatformRegistry registry;
        QMainWindow window;
        QVERIFY(test::startSignedIn(window, registry, *m_service, m_home));
        Scope* scope = appScope();
        QVERIFY(scope);
        ChartTab* chart = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chart = test::findWidget<ChartTab>(&window)), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(chart->scene().bars == ChartScene::Bars::ready, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(chart->viewState().geom.valid, 10000);
        const ls::Account* account = test::signedInAccount(*m_service);
        QVERIFY(account);

        // A study tapped in the library is stored, here and at the service.
        addFromLibrary(chart, window, "rsi");
        QTRY_VERIFY_WITH_TIMEOUT(account->prefs.dump().find("\"key\":\"rsi\"") != std::string::npos,
                                 10000);
        QCOMPARE(specsFrom(scope->read(prefsProvider).value().chart()).size(), std::size_t(1));
        // And the chart computes it for its next paint.
        QTRY_VERIFY_WITH_TIMEOUT(chart->paintInput().panes.size() == 1, 10000);
        OvSheet::openSheets(&window).last()->dismiss();
        QTRY_VERIFY(OvSheet::openSheets(&window).isEmpty());

        // The chart picture: three image pixels per logical pixel and the band, in the
        // pictures folder under the symbol made safe and the time.
        const QWidget* surface = reinterpret_cast<QWidget*>(chart->surface());
        const QSize expected(surface->width() * 3, surface->height() * 3 + kPictureBand);
        saveChartPicture(chart);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
                               QStringLiteral("/OrvaneTrader");
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(folder).entryList(QDir::Files).isEmpty(), 10000);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString symbol = PicturesFolderLibrary::safeFileName(chart->scene().quote.symbol);
        QVERIFY2(QRegularExpression(QStringLiteral("^OrvaneTrader-") +
                                    QRegularExpression::escape(symbol) +
                                    QStringLiteral("-\\d{13}\\.png$"))
                     .match(files[0])
                     .hasMatch(),
                 qPrintable(files[0]));
        const QImage saved(folder + QLatin1Char('/') + files[0]);
        QCOMPARE(saved.size(), expected);
        QTRY_VERIFY(currentToast(&window));
    }

    // A study added and a dock size chosen while the account's preferences are still on their
    // way are made to them: what another device stored stays, here and at the service.
    void changesBeforeThePreferencesArrive() {
        ls::Account* account = m_service->broker().account("orvane-demo", "1000001");
        QVERIFY(account);
        const Json trade = {{"mode", "oneClick"}, {"count", 2}, {"lots_c", 10}, {"delay_ms", 0}};
        const Json drawings = Json::parse(
            R"({"EURUSD":[{"id":"d1","kind":"hline","points":[{"time":1700000000000,"price":1.1}]}]})");
        account->prefs = {
            {"mobile",
             {{"chart",
               {{"indicators", {{{"id", "7"}, {"key", "sma"}, {"params", Json::object()}}}},
                {"drawings", drawings},
                {"trade", trade},
                {"view", {{"grid", "dense"}, {"levels", "on"}}},
                {"default_seeded", true}}}}}};
        test::delayOnce(*m_service, "GET", "/api/t/v1/preferences", 4000);
        const size_t before = m_service->received().size();

        PlatformRegistry registry;
        QMainWindow window;
        QVERIFY(test::startSignedIn(window, registry, *m_service, m_home, 15000,
                                    test::savedStore(test::builtInDemo())));
        Scope* scope = appScope();
        QVERIFY(scope);
        ChartTab* chart = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chart = test::findWidget<ChartTab>(&window)), 10000);
        QVERIFY2(scope->read(prefsProvider).isLoading(), "the preferences came too soon");

        addFromLibrary(chart, window, "rsi");
        OvSheet::openSheets(&window).last()->dismiss();
        QTRY_VERIFY(OvSheet::openSheets(&window).isEmpty());
        showChartSettings(chart);
        ChartSettingsScreen* settings = nullptr;
        QTRY_VERIFY((settings = test::findWidget<ChartSettingsScreen>(&window, false)));
        QTest::mouseClick(settings->sizeChoice()->segment(3), Qt::LeftButton);
        QVERIFY2(scope->read(prefsProvider).isLoading(), "the preferences came too soon");

        // Both changes are in, on top of everything stored.
        const auto kept = [&](const Json& map) {
            QStringList keys;
            for (const IndSpec& s : specsFrom(map)) keys << QString::fromStdString(s.key());
            const ChartView view = chartViewOf(map);
            return keys == QStringList{QStringLiteral("sma"), QStringLiteral("rsi")} &&
                   map.value("drawings", Json()) == drawings &&
                   map.value("trade", Json()) == trade && view.grid == QLatin1String("dense") &&
                   view.levels && view.dockSize == QLatin1String("l") &&
                   map.value("default_seeded", false);
        };
        // The changes apply once the stored preferences are in, right after they arrive.
        QTRY_VERIFY_WITH_TIMEOUT(!scope->read(prefsProvider).isLoading(), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(kept(scope->read(prefsProvider).value().chart()),
                                  scope->read(prefsProvider).value().chart().dump().c_str(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(kept(UiPrefs::parse(account->prefs).chart()), 10000);

        // One upload for each change, carrying only what it changed.
        QStringList changed;
        for (size_t i = before; i < m_service->received().size(); ++i) {
            if (m_service->received()[i] != "PATCH /api/t/v1/preferences") continue;
            Json body = Json::parse(m_service->receivedBodies()[i]);
            const Json& map = body["mobile"]["chart"];
            if (!map.is_object()) continue;
            for (const auto& [key, value] : map.items()) changed << QString::fromStdString(key);
        }
        QCOMPARE(changed, (QStringList{QStringLiteral("indicators"), QStringLiteral("view")}));
    }

private:
    // Opens the studies sheet and taps the library row of the study.
    static void addFromLibrary(ChartTab* chart, QMainWindow& window, const char* key) {
        showIndicatorsSheet(chart);
        IndicatorsSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = test::findWidget<IndicatorsSheet>(&window, false)));
        QWidget* row = sheet->findChild<QWidget*>(QStringLiteral("add:") + QLatin1String(key));
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton);
    }

    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
};

QTEST_MAIN(TestChartStudiesEndToEnd)
#include "tst_chartstudies.moc"
