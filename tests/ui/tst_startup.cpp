// Start-up: the order of its steps as far as they show, the bounded text scale, and a client
// that cannot be made.

#include <QDateEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>
#include "app.h"
#include "awaittask.h"
#include "widgetfind.h"

#include "core/json.h"
#include "core/theme/ovtext.h"
#include "main.h"
#include "platform/haptics.h"
#include "platform/prefsstore.h"
#include "platform/registry.h"
#include "platform/securestore.h"
#include "scriptserver.h"
#include "state/devicelook.h"
#include "ui/common/errorretry.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovtextbutton.h"

using namespace ov;

class TestStartup : public QObject {
    Q_OBJECT

    std::shared_ptr<MemorySecureStore> m_secure;
    std::shared_ptr<MemoryHaptics> m_haptics;
    PlatformRegistry m_registry;
    QTemporaryDir m_folder;

private slots:
    void init() {
        m_secure = std::make_shared<MemorySecureStore>();
        m_registry = PlatformRegistry();
        m_registry.registrarFor(plugin::secureStore)
            .provide<std::shared_ptr<SecureStore>>(m_secure);
        m_registry.registrarFor(plugin::preferences)
            .provide<std::shared_ptr<PrefsStore>>(std::make_shared<MemoryPrefsStore>());
        m_haptics = std::make_shared<MemoryHaptics>();
        m_registry.registrarFor(plugin::haptics).provide<std::shared_ptr<Haptics>>(m_haptics);
        setStartingLook(DeviceLook());
    }

    void textScaleIsBounded_data() {
        QTest::addColumn<qreal>("system");
        QTest::addColumn<qreal>("shown");
        QTest::newRow("2.0") << 2.0 << 1.15;
        QTest::newRow("0.5") << 0.5 << 0.85;
        QTest::newRow("1.1") << 1.1 << 1.1;
        QTest::newRow("0.85") << 0.85 << 0.85;
    }
    void textScaleIsBounded() {
        QFETCH(qreal, system);
        QFETCH(qreal, shown);
        QCOMPARE(clampTextScale(system), shown);
        setTextScale(system);
        QCOMPARE(ov::ov(Qt::white, 10).size, 10 * shown);
        setTextScale(1);
    }

    // The screen's logical DPI over the platform's standard; the bounds come after.
    void systemTextScaleRule_data() {
        QTest::addColumn<qreal>("dpi");
        QTest::addColumn<qreal>("standard");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("shown");
        QTest::newRow("standard desktop") << 96.0 << 96.0 << 1.0 << 1.0;
        QTest::newRow("standard Mac") << 72.0 << 72.0 << 1.0 << 1.0;
        QTest::newRow("larger text") << 108.0 << 96.0 << 1.125 << 1.125;
        QTest::newRow("much larger text") << 192.0 << 96.0 << 2.0 << 1.15;
        QTest::newRow("smaller text") << 72.0 << 96.0 << 0.75 << 0.85;
        QTest::newRow("no DPI") << 0.0 << 96.0 << 1.0 << 1.0;
        QTest::newRow("DPI not a number") << qQNaN() << 96.0 << 1.0 << 1.0;
    }
    void systemTextScaleRule() {
        QFETCH(qreal, dpi);
        QFETCH(qreal, standard);
        QFETCH(qreal, scale);
        QFETCH(qreal, shown);
        QCOMPARE(systemTextScale(dpi, standard), scale);
        QCOMPARE(clampTextScale(systemTextScale(dpi, standard)), shown);
    }
    void standardTextDpiOfThePlatform() {
#ifdef Q_OS_MACOS
        QCOMPARE(standardTextDpi(), 72.0);
#else
        QCOMPARE(standardTextDpi(), 96.0);
#endif
    }

    // The saved look is read before the root view exists, so its first frame has the theme.
    void firstFrameHasTheDevicesLook() {
        // The polls the root view starts keep asking; this service answers them at once and,
        // like the client, stays for the life of the process.
        static auto* service = new test::ScriptServer;
        service->otherwise().json(503, Json{{"detail", "Not here."}});
        test::awaitTask(m_secure->write(
            DeviceLook::kKey,
            DeviceLook(QStringLiteral("light"), QStringLiteral("standard"), Json::object(), true)
                .toStoredText()));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QMainWindow window;
        StartOptions options;
        options.serviceUrl = service->baseUrl();
        options.dataFolder = m_folder.path();
        test::awaitTask(appMain(&window, m_registry, options));
        QVERIFY(dynamic_cast<OrvaneApp*>(window.centralWidget()));
        QCOMPARE(OvContext::theme().brightness, Brightness::light);
        QCOMPARE(&haptics(), m_haptics.get());  // the host's facility
        // English (United States), also for Qt's own widgets made later.
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(window.centralWidget()->locale().name(), QStringLiteral("en_US"));
        QDateEdit date(QDate(2025, 3, 5));
        QCOMPARE(date.locale().monthName(3), QStringLiteral("March"));
        // The window is prepared on its own and shows itself when done.
        QTRY_VERIFY(window.isVisible());
        QCOMPARE(window.windowTitle(), QStringLiteral("OrvaneTrader"));
        // The first polls' replies have come: the service is down, and the first start says so.
        QTRY_VERIFY(test::findWidget<ErrorRetry>(window.centralWidget()));
        QCOMPARE(test::findWidget<ErrorRetry>(window.centralWidget())->messageLabel()->text(),
                 QStringLiteral("Not here."));
    }

    // A client that cannot be made shows the error page with a retry, not a blank window.
    void clientFailureShowsErrorPage() {
        QMainWindow window;
        StartOptions options;
        options.serviceUrl = QUrl(QStringLiteral("http://example.com/api/t/v1"));
        options.dataFolder = m_folder.path();
        test::awaitTask(appMain(&window, m_registry, options));
        auto* error = test::findWidget<ErrorRetry>(window.centralWidget(), false);
        QVERIFY(error);
        QVERIFY(error->messageLabel()->text().contains(QStringLiteral("not allowed")));
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QVERIFY(test::findWidget<ErrorRetry>(window.centralWidget(), false));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
