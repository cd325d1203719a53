// One figure, one amount: the screens that show the same figure of the same positions or deals
// print the same text, against the local trading service.

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "broker.h"
#include "e2eapp.h"
#include "market.h"
#include "service.h"
#include "shots.h"
#include "state/live.h"
#include "ui/common/paintedtexts.h"
#include "ui/deals/dealstab.h"
#include "ui/desktop/desktoppositions.h"
#include "ui/desktop/desktopstrip.h"
#include "ui/desktop/desktopterminal.h"
#include "widgetfind.h"

using namespace ov;

namespace {

constexpr int kWait = 20000;

}  // namespace

class TestFigures : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    PlatformRegistry m_registry;
    Scope* m_scope = nullptr;
    ls::Account* m_account = nullptr;

    DesktopTerminal* desk() { return test::findWidget<DesktopTerminal>(m_window.get()); }
    QString usd(qint64 minor, bool withSign = false) {
        return Money(minor, QStringLiteral("USD")).format(withSign);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home, test::ClosedTrades::lastTwoWeeks);
        QVERIFY(m_service->url().port() > 0);
        m_service->broker().setFeedPaused(true);
        m_window = std::make_unique<QMainWindow>();
        QVERIFY(test::startSignedIn(*m_window, m_registry, *m_service, m_home));
        m_scope = appScope();
        QVERIFY(m_scope);
        QVERIFY((m_account = test::signedInAccount(*m_service)));
        QVERIFY(desk());
    }

    void cleanupTestCase() {
        m_window.reset();
        m_service.reset();
    }

    // The running result over the chart and the Orders pane's and positions table's floating
    // result: one amount for the same positions, commission and swap included in each.
    void floatingResultIsOneAmount() {
        ls::Broker& broker = m_service->broker();
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        const ls::Instrument* gbp = m_service->market().findSymbol("GBPUSD");
        QVERIFY(eur && gbp);
        qint64 id = 0;
        broker.marketOrder(*m_account, eur->id, ls::Side::Buy, 1.5, std::nullopt, std::nullopt, id);
        broker.marketOrder(*m_account, gbp->id, ls::Side::Sell, 0.7, std::nullopt, std::nullopt,
                           id);
        m_service->advance(60000);
        const ls::Figures figures = broker.figures(*m_account);
        qint64 commission = 0;
        for (const ls::Position& p : m_account->positions) commission += p.commission;
        QVERIFY(commission > 0);
        const QString floating = usd(figures.floating, true);

        DesktopTerminal* terminal = desk();
        terminal->choosePane(1);
        DealsTab* orders = nullptr;
        QTRY_VERIFY((orders = test::findWidget<DealsTab>(m_window.get())));
        QTRY_COMPARE_WITH_TIMEOUT(orders->floatingText(), QStringLiteral("Floating ") + floating,
                                  kWait);
        QTRY_COMPARE(terminal->strip()->me().floating.format(true), floating);
        {
            PaintedTexts painted;
            terminal->strip()->grab();
            QVERIFY2(!painted.of(floating).isEmpty(), qPrintable(floating));
        }
        test::shot(m_window.get(), QStringLiteral("figures-orders"));

        terminal->choosePane(0);
        DesktopPositions* table = nullptr;
        QTRY_VERIFY((table = test::findWidget<DesktopPositions>(m_window.get())));
        QTRY_COMPARE(table->floatingText(), QStringLiteral("Floating ") + floating);
        test::shot(m_window.get(), QStringLiteral("figures-positions"));
    }
};

QTEST_MAIN(TestFigures)
#include "tst_figures.moc"
