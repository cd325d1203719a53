// Order entry from the chart against the local trading service: the trade-mode sheet, one-click
// Buy from the dock, the order ticket's pending order, a refused view-only session, a failing
// and a dropped order request, and the exact bodies the service received. With OV_SHOTS set to
// a folder, it also saves pictures of the dock, the ticket and the trade-mode sheet.

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "awaittask.h"
#include "broker.h"
#include "core/formats.h"
#include "core/sounds.h"
#include "e2eapp.h"
#include "faults.h"
#include "main.h"
#include "platform/prefsstore.h"
#include "platform/registry.h"
#include "platform/securestore.h"
#include "service.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/chart/charttab.h"
#include "ui/chart/ticketpanel.h"
#include "ui/chart/tradedock.h"
#include "ui/chart/trademodesheet.h"
#include "ui/chart/tradewidgets.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovsheet.h"
#include "ui/common/toast.h"
#include "ui/shell/appshell.h"
#include "widgetfind.h"

using namespace ov;

// Generous waits: the suite runs beside other builds and tests.
#define WAIT_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 20000)
#define WAIT_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 20000)

namespace {

void shot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("OV_SHOTS");
    if (folder.isEmpty() || !w) return;
    QTest::qWait(450);  // sheets slide in
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QString toastText(const QWidget* window) {
    const QWidget* t = currentToast(window);
    return t ? t->accessibleName() : QString();
}

bool toastIsError(const QWidget* window) {
    const QWidget* t = currentToast(window);
    return t && t->property("error").toBool();
}

template <typename T>
T* sheetContent(const QWidget* window) {
    for (OvSheet* sheet : OvSheet::openSheets(window))
        if (auto* found = test::findWidget<T>(sheet, false)) return found;
    return nullptr;
}

void clickConfirm(const QWidget* window) {
    QAbstractButton* yes = nullptr;
    WAIT_VERIFY((yes = [&]() -> QAbstractButton* {
        for (OvSheet* sheet : OvSheet::openSheets(window))
            if (auto* b = sheet->findChild<QAbstractButton*>(QStringLiteral("confirmAccept")))
                return b;
        return nullptr;
    }()));
    QTest::qWait(300);
    QTest::mouseClick(yes, Qt::LeftButton);
}

}  // namespace

class OrdersEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
    }

    void ordersFromTheChart() {
        PlatformRegistry registry;
        QMainWindow window;
        QVERIFY(test::startSignedIn(window, registry, *m_service, m_home, 20000));
        WAIT_VERIFY(window.isVisible());
        Scope* scope = appScope();
        QVERIFY(scope);
        ChartTab* chart = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chart = test::findWidget<ChartTab>(&window)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(chart->scene().bars == ChartScene::Bars::ready, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(scope->read(prefsProvider).hasValue(), 20000);
        TradeDock* dock = chart->dock();
        WAIT_VERIFY(dock->isVisible());
        QVERIFY(dock->buyButton()->isEnabled());
        const QString key = scope->read(sessionKeyProvider).value_or(QString());
        const QStringList parts = key.split(QLatin1Char(':'));
        QCOMPARE(parts.size(), 2);
        ls::Account* account =
            m_service->broker().account(parts[0].toStdString(), parts[1].toStdString());
        QVERIFY(account);
        shot(&window, QStringLiteral("dock-bottom"));

        // The mode chip opens "One-click trading"; a bad batch is refused, one-click is saved.
        QCOMPARE(dock->modeChip()->label(), QStringLiteral("Confirm"));
        QTest::mouseClick(dock->modeChip(), Qt::LeftButton);
        TradeModeSheet* modes = nullptr;
        WAIT_VERIFY((modes = sheetContent<TradeModeSheet>(&window)));
        QCOMPARE(modes->mode(), TradeMode::confirm);
        modes->select(TradeMode::batch);
        modes->lotsField()->setText(QStringLiteral("1000.01"));
        QTest::mouseClick(modes->saveButton(), Qt::LeftButton);
        WAIT_COMPARE(modes->error(),
                     QStringLiteral("Lots per position must be between 0.01 and 1,000."));
        modes->lotsField()->setText(QStringLiteral("0.20"));
        QCOMPARE(modes->totalText(), QStringLiteral("Total per run: 0.60 lots in 3 positions."));
        shot(&window, QStringLiteral("trade-mode-sheet"));
        modes->select(TradeMode::oneClick);
        QTest::mouseClick(modes->saveButton(), Qt::LeftButton);
        WAIT_VERIFY(OvSheet::openSheets(&window).isEmpty());
        WAIT_COMPARE(dock->modeChip()->label(), QStringLiteral("1-Click"));
        QTRY_VERIFY_WITH_TIMEOUT(
            account->prefs.dump().find("\"mode\":\"oneclick\"") != std::string::npos, 20000);
        QVERIFY(account->prefs.dump().find("\"lots_c\":20") != std::string::npos);
        WAIT_VERIFY(scope->read(prefsProvider).value().oneTap());

        // Three one-click Buy clicks send three orders at once and open three positions.
        const Quote quote = chart->scene().quote;
        const size_t before = account->positions.size();
        const size_t sent = m_service->received().size();
        for (int i = 0; i < 3; ++i) QTest::mouseClick(dock->buyButton(), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(account->positions.size() == before + 3,
                                  qPrintable(toastText(&window) + QLatin1Char(' ') +
                                             QString::number(ordersSince(sent).size())),
                                  20000);
        const std::string body = "{\"instrument_id\":" + std::to_string(quote.id) +
                                 ",\"side\":\"buy\",\"lots\":0.1,\"volume\":0.1}";
        QCOMPARE(ordersSince(sent), (std::vector<std::string>(3, body)));

        // The ticket places a buy limit below the ask, after its question.
        const size_t pendingBefore = account->orders.size();
        const size_t beforeTicket = m_service->received().size();
        QTest::mouseClick(dock->pendingChip(), Qt::LeftButton);
        TicketPanel* ticket = nullptr;
        WAIT_VERIFY((ticket = sheetContent<TicketPanel>(&window)));
        QCOMPARE(ticket->kind(), OrderKind::buyLimit);
        QVERIFY(!ticket->priceField()->text().isEmpty());
        const Quote now = chart->scene().quote;
        const double limit = now.ask - 200 * std::pow(10.0, -now.digits);
        shot(&window, QStringLiteral("ticket-pending"));
        ticket->priceField()->setText(fmtPrice(limit, now.digits));
        ticket->step(+1);
        QCOMPARE(ticket->lotsC(), 11);
        QTest::mouseClick(ticket->placeButton(), Qt::LeftButton);
        clickConfirm(&window);
        QTRY_COMPARE_WITH_TIMEOUT(account->orders.size(), pendingBefore + 1, 20000);
        WAIT_VERIFY(OvSheet::openSheets(&window).isEmpty());
        WAIT_COMPARE(toastText(&window), QStringLiteral("Buy Limit placed on ") + now.symbol);
        {
            const auto& all = m_service->received();
            const auto& bodies = m_service->receivedBodies();
            std::vector<std::string> pending;
            for (size_t i = beforeTicket; i < all.size(); ++i)
                if (all[i] == "POST /api/t/v1/orders/pending") pending.push_back(bodies[i]);
            QCOMPARE(pending.size(), size_t(1));
            const Json sentBody = Json::parse(pending[0]);
            QCOMPARE(sentBody.dump(), Json({{"instrument_id", now.id},
                                            {"side", "buy"},
                                            {"type", "limit"},
                                            {"price", sentBody["price"].get<double>()},
                                            {"lots", 0.11},
                                            {"volume", 0.11}})
                                          .dump());
            QCOMPARE(fmtPrice(sentBody["price"].get<double>(), now.digits),
                     fmtPrice(limit, now.digits));
        }

        // The market ticket with a one-tap preference sends without asking.
        QTest::mouseClick(dock->orderChip(), Qt::LeftButton);
        WAIT_VERIFY((ticket = sheetContent<TicketPanel>(&window)));
        QCOMPARE(ticket->kind(), OrderKind::market);
        shot(&window, QStringLiteral("ticket-market"));
        const size_t beforeMarket = account->positions.size();
        QTest::mouseClick(ticket->sellButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(account->positions.size(), beforeMarket + 1, 20000);
        WAIT_VERIFY(OvSheet::openSheets(&window).isEmpty());
        WAIT_COMPARE(toastText(&window), QStringLiteral("Sold 0.10 ") + now.symbol);

        // A refused order: the service's own text in an error toast.
        m_service->faults().rules.push_back(
            *ls::FaultRule::parse(QStringLiteral("fail:POST@/api/t/v1/orders:1:503"), nullptr));
        const size_t beforeFail = account->positions.size();
        QTest::mouseClick(dock->buyButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(toastText(&window), QStringLiteral("Injected failure (503)."),
                                  10000);
        QVERIFY(toastIsError(&window));
        QCOMPARE(account->positions.size(), beforeFail);

        // An order whose connection drops after it was handled is never sent again.
        m_service->faults().rules.clear();
        m_service->faults().rules.push_back(
            *ls::FaultRule::parse(QStringLiteral("drop-after:POST@/api/t/v1/orders:1"), nullptr));
        const size_t beforeDrop = m_service->received().size();
        QTest::mouseClick(dock->buyButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            toastIsError(&window) &&
                toastText(&window) != QStringLiteral("Injected failure (503)."),
            15000);
        QTest::qWait(1500);  // longer than the repeat delay of a read
        QCOMPARE(ordersSince(beforeDrop).size(), size_t(1));
        QCOMPARE(account->positions.size(), beforeFail + 1);
        m_service->faults().rules.clear();

        // A view-only session: Buy and Sell disabled, the send path refuses and sends nothing.
        QCoro::Task<> signingIn =
            scope->notifier(sessionProvider)
                .signIn(ServerInfo{QStringLiteral("orvane-demo"), QStringLiteral("orvane-demo"),
                                   QString(), true},
                        QStringLiteral("1000001"), QStringLiteral("demo-view-1"));
        test::awaitTask(std::move(signingIn));
        QTRY_VERIFY_WITH_TIMEOUT(chart->scene().readOnly, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(chart->scene().bars == ChartScene::Bars::ready, 20000);
        WAIT_VERIFY(!dock->buyButton()->isEnabled());
        QVERIFY(!dock->sellButton()->isEnabled());
        shot(&window, QStringLiteral("dock-view-only"));
        const size_t beforeView = m_service->received().size();
        QTest::mouseClick(dock->buyButton(), Qt::LeftButton);
        dock->quick(Side::buy);
        WAIT_COMPARE(toastText(&window),
                     QStringLiteral("This session is view-only (investor password)."));
        QTest::qWait(300);
        QCOMPARE(ordersSince(beforeView).size(), size_t(0));
    }

    void cleanupTestCase() {
        // The orders' sounds made real players: the run ending without a crash or a leak shows
        // they go with the application object, not after it.
        m_service.reset();
    }

private:
    // The bodies of the order posts received since the given count of requests.
    std::vector<std::string> ordersSince(size_t from) const {
        std::vector<std::string> out;
        const auto& all = m_service->received();
        const auto& bodies = m_service->receivedBodies();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i] == "POST /api/t/v1/orders") out.push_back(bodies[i]);
        return out;
    }

    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
};

QTEST_MAIN(OrdersEndToEnd)
#include "tst_orders.moc"
