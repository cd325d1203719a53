// A volume the instrument cannot trade is refused where it is typed, in the dock's volume sheet
// and in the order ticket, with a text naming the limit; the volume before stays and is what the
// next order sends. Against the local trading service on a paused feed: EURUSD trades 0.01 to
// 50 lots in steps of 0.01, US500 0.1 to 100 in steps of 0.1.

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "awaittask.h"
#include "broker.h"
#include "data/chartview.h"
#include "data/trademode.h"
#include "e2eapp.h"
#include "e2ereceived.h"
#include "gestures.h"
#include "main.h"
#include "market.h"
#include "service.h"
#include "shots.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"
#include "toasts.h"
#include "ui/chart/charttab.h"
#include "ui/chart/tradedock.h"
#include "ui/common/ovsheet.h"
#include "ui/common/toast.h"
#include "ui/trade/ordersheet.h"
#include "ui/trade/ticketpanel.h"
#include "ui/trade/tradewidgets.h"
#include "widgetfind.h"

using namespace ov;

#define WAIT_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 20000)
#define WAIT_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 20000)

using test::toastIsError;
using test::toastText;

class TestVolumesEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
        m_service->broker().setFeedPaused(true);
        QVERIFY(test::startSignedIn(m_window, m_registry, *m_service, m_home, 20000));
        m_scope = appScope();
        QVERIFY(m_scope);
        WAIT_VERIFY((m_chart = test::findWidget<ChartTab>(&m_window)));
        WAIT_VERIFY(m_scope->read(prefsProvider).hasValue());
        WAIT_COMPARE(m_chart->scene().quote.symbol, QStringLiteral("EURUSD"));
        m_dock = m_chart->dock();
        WAIT_VERIFY(m_dock->isVisible() && m_dock->buyButton()->isEnabled());
        m_account = test::signedInAccount(*m_service);
        QVERIFY(m_account);
        // One click sends at once: what a refused volume leaves is what goes out.
        PrefsN& prefs = m_scope->notifier(prefsProvider);
        test::awaitTask(prefs.setChart(
            withTradeMode(prefs.cur().chart(), TradeMode::oneClick, BatchCfg{2, 10, 0})));
        test::awaitTask(prefs.setOneTap(true));
        WAIT_VERIFY(m_scope->read(prefsProvider).value().oneTap());
        WAIT_COMPARE(tradeModeOf(m_chart->scene().prefs.chart(), m_chart->scene().prefs.oneTap()),
                     TradeMode::oneClick);
    }

    void dockVolumeSheet_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("kept");  // the dock volume afterwards
        const QString largest = QStringLiteral("The largest volume for EURUSD is 50.00 lots.");
        QTest::newRow("far above the largest") << "5999999" << false << largest << 0.2;
        QTest::newRow("a step above the largest") << "50.01" << false << largest << 0.2;
        // The field takes no such text: what it held stays, and nothing is said.
        QTest::newRow("pasted letters and signs") << "-5abc,999999" << true << QString() << 0.2;
        QTest::newRow("the largest itself") << "50" << false << QString() << 50.0;
    }
    void dockVolumeSheet() {
        QFETCH(QString, typed);
        QFETCH(bool, paste);
        QFETCH(QString, message);
        QFETCH(double, kept);
        QVERIFY(setDockVolume(QStringLiteral("0.20"), false));
        WAIT_COMPARE(m_dock->state().lots, 0.2);
        dismissToast();
        QVERIFY(setDockVolume(typed, paste));
        if (!message.isEmpty()) {
            WAIT_COMPARE(toastText(&m_window), message);
            QVERIFY(toastIsError(&m_window));
            test::shot(&m_window, QStringLiteral("dock-volume-refused"));
        }
        WAIT_COMPARE(m_dock->state().lots, kept);
        if (message.isEmpty()) QVERIFY(toastText(&m_window).isEmpty());
        // The next one-click Buy sends the volume kept (50 lots are beyond a demo's margin).
        if (kept != 0.2) return;
        const size_t before = m_service->received().size();
        const size_t open = m_account->positions.size();
        QTest::mouseClick(m_dock->buyButton(), Qt::LeftButton);
        WAIT_COMPARE(m_account->positions.size(), open + 1);
        const auto orders = test::bodiesSince(*m_service, before, "POST /api/t/v1/orders");
        QCOMPARE(orders.size(), size_t(1));
        QCOMPARE(Json::parse(orders[0])["lots"].get<double>(), kept);
        m_service->broker().closeAll(*m_account, "all");
        WAIT_VERIFY(m_dock->buyButton()->isEnabled());
    }

    // The ticket knows the instrument's limits and steps: a refused volume keeps the one before,
    // which the next order sends; the stepper moves on the instrument's steps.
    void ticketVolume_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("plusTo");  // hundredths after one press of plus from 0.10
        QTest::newRow("EURUSD above the largest")
            << "EURUSD"
            << "999" << QStringLiteral("The largest volume for EURUSD is 50.00 lots.") << 11;
        QTest::newRow("US500 off its step")
            << "US500"
            << "0.25" << QStringLiteral("US500 trades in steps of 0.10 lots.") << 20;
    }
    void ticketVolume() {
        QFETCH(QString, symbol);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(int, plusTo);
        const ls::Instrument* instrument = m_service->market().findSymbol(symbol.toStdString());
        QVERIFY(instrument);
        showOrderSheet(m_chart, instrument->id);
        TicketPanel* ticket = nullptr;
        WAIT_VERIFY((ticket = test::findWidget<TicketPanel>(&m_window)));
        QVERIFY(test::waitForSheet(&m_window));
        QCOMPARE(ticket->lotsC(), 10);
        dismissToast();
        QTest::mouseClick(ticket->lotsButton(), Qt::LeftButton);
        QLineEdit* lots = nullptr;
        WAIT_VERIFY((lots = volumeField(QStringLiteral("TicketVolumeSheet"))));
        lots->selectAll();
        QTest::keyClicks(lots, typed);
        QTest::keyClick(lots, Qt::Key_Return);
        WAIT_COMPARE(toastText(&m_window), message);
        QVERIFY(toastIsError(&m_window));
        WAIT_VERIFY(OvSheet::openSheets(&m_window).size() == 1);
        test::shot(&m_window, QStringLiteral("ticket-volume-refused-") + symbol);
        QCOMPARE(ticket->lotsC(), 10);
        const size_t before = m_service->received().size();
        const size_t open = m_account->positions.size();
        QTest::mouseClick(ticket->buyButton(), Qt::LeftButton);
        WAIT_COMPARE(m_account->positions.size(), open + 1);
        const auto orders = test::bodiesSince(*m_service, before, "POST /api/t/v1/orders");
        QCOMPARE(orders.size(), size_t(1));
        QCOMPARE(Json::parse(orders[0])["lots"].get<double>(), 0.1);
        m_service->broker().closeAll(*m_account, "all");
        // The sheet closed with the order; a new one starts at 0.10 again.
        const QPointer<TicketPanel> placed(ticket);
        WAIT_VERIFY(OvSheet::openSheets(&m_window).isEmpty() && !placed);
        showOrderSheet(m_chart, instrument->id);
        WAIT_VERIFY((ticket = test::findWidget<TicketPanel>(&m_window)));
        QVERIFY(test::waitForSheet(&m_window));
        ticket->step(+1);
        QCOMPARE(ticket->lotsC(), plusTo);
        const QPointer<TicketPanel> stepped(ticket);
        for (OvSheet* sheet : OvSheet::openSheets(&m_window)) sheet->dismiss();
        WAIT_VERIFY(OvSheet::openSheets(&m_window).isEmpty() && !stepped);
    }

private:
    QMainWindow m_window;
    PlatformRegistry m_registry;
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    Scope* m_scope = nullptr;
    ChartTab* m_chart = nullptr;
    TradeDock* m_dock = nullptr;
    ls::Account* m_account = nullptr;

    QLineEdit* volumeField(const QString& sheetName) const {
        for (OvSheet* sheet : OvSheet::openSheets(&m_window))
            if (QWidget* content = sheet->findChild<QWidget*>(sheetName))
                return content->findChild<QLineEdit*>(QStringLiteral("volumeLots"));
        return nullptr;
    }

    void dismissToast() {
        if (QWidget* t = currentToast(&m_window)) delete t;
    }

    // Types (or pastes) the text over the dock's volume and sets it; true once the sheet closed.
    bool setDockVolume(const QString& text, bool paste) {
        m_dock->editLots();
        QLineEdit* lots = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (lots = volumeField(QStringLiteral("DockVolumeSheet"))) != nullptr; },
                20000) ||
            !test::waitForSheet(&m_window))
            return false;
        lots->selectAll();
        if (paste) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(lots, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(lots, text);
        }
        QTest::keyClick(lots, Qt::Key_Return);
        return QTest::qWaitFor([this] { return OvSheet::openSheets(&m_window).isEmpty(); }, 20000);
    }
};

QTEST_MAIN(TestVolumesEndToEnd)
#include "tst_volumes.moc"
