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
#include "charttaps.h"
#include "core/formats.h"
#include "core/sounds.h"
#include "data/chartview.h"
#include "data/repo.h"
#include "data/trademode.h"
#include "e2eapp.h"
#include "faults.h"
#include "gestures.h"
#include "main.h"
#include "market.h"
#include "platform/haptics.h"
#include "platform/prefsstore.h"
#include "platform/registry.h"
#include "platform/securestore.h"
#include "service.h"
#include "shots.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/refresh.h"
#include "state/session.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/chart/tradedock.h"
#include "ui/chart/tradelines.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovsheet.h"
#include "ui/common/toast.h"
#include "ui/shell/appshell.h"
#include "ui/trade/modifysheet.h"
#include "ui/trade/ticketpanel.h"
#include "ui/trade/trademodesheet.h"
#include "ui/trade/tradewidgets.h"
#include "widgetfind.h"

using namespace ov;
using ov::test::shot;

// Generous waits: the suite runs beside other builds and tests.
#define WAIT_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 20000)
#define WAIT_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 20000)

namespace {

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
    QVERIFY(test::waitForSheet(window));
    QTest::mouseClick(yes, Qt::LeftButton);
}

}  // namespace

class TestOrdersEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
        // Prices stand still: the lines and levels the test works out stay where it put them.
        m_service->broker().setFeedPaused(true);
        setHaptics(m_haptics);
        QVERIFY(test::startSignedIn(window, m_registry, *m_service, m_home, 20000));
        WAIT_VERIFY(window.isVisible());
        scope = appScope();
        QVERIFY(scope);
        QTRY_VERIFY_WITH_TIMEOUT((chart = test::findWidget<ChartTab>(&window)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(chart->scene().bars == ChartScene::Bars::ready, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(scope->read(prefsProvider).hasValue(), 20000);
        // An instrument the service trades in full, whatever a first opening would draw.
        QCOMPARE(chart->scene().quote.symbol, test::kChartSymbol);
        dock = chart->dock();
        WAIT_VERIFY(dock->isVisible());
        QVERIFY(dock->buyButton()->isEnabled());
        const QString key = scope->read(sessionKeyProvider).value_or(QString());
        const QStringList parts = key.split(QLatin1Char(':'));
        QCOMPARE(parts.size(), 2);
        account = m_service->broker().account(parts[0].toStdString(), parts[1].toStdString());
        QVERIFY(account);
        // An instrument the service trades in full, whatever the first opening drew: the
        // close-only XPTUSD refuses every order.
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        QVERIFY(eur);
        scope->notifier(chartSymbolProvider).set(eur->id);
        QTRY_COMPARE_WITH_TIMEOUT(chart->scene().quote.symbol, QStringLiteral("EURUSD"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(chart->scene().bars == ChartScene::Bars::ready, 20000);
        WAIT_VERIFY(dock->buyButton()->isEnabled());
    }

    void ordersFromTheChart() {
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

        // An order whose connection drops after it was handled is never sent again; the
        // positions fetched at once show that it went through.
        m_service->faults().rules.clear();
        m_service->faults().rules.push_back(
            *ls::FaultRule::parse(QStringLiteral("drop-after:POST@/api/t/v1/orders:1"), nullptr));
        const size_t beforeDrop = m_service->received().size();
        QTest::mouseClick(dock->buyButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(toastText(&window).startsWith(
                                     QStringLiteral("Your order went through: Buy 0.10 lots ")),
                                 15000);
        QVERIFY(!toastIsError(&window));
        QTest::qWait(1500);  // longer than the repeat delay of a read
        QCOMPARE(ordersSince(beforeDrop).size(), size_t(1));
        QCOMPARE(account->positions.size(), beforeFail + 1);
        m_service->faults().rules.clear();
    }

    // A confirmed Sell opens one position; a batch of 5 stopped after 2 opens 2 or 3.
    void confirmAndBatch() {
        setMode(TradeMode::confirm, BatchCfg{});
        WAIT_COMPARE(dock->modeChip()->label(), QStringLiteral("Confirm"));
        const Quote quote = chart->scene().quote;
        const size_t before = account->positions.size();
        const size_t sent = m_service->received().size();
        QTest::mouseClick(dock->sellButton(), Qt::LeftButton);
        clickConfirm(&window);
        WAIT_COMPARE(account->positions.size(), before + 1);
        QCOMPARE(ordersSince(sent),
                 (std::vector<std::string>{"{\"instrument_id\":" + std::to_string(quote.id) +
                                           ",\"side\":\"sell\",\"lots\":0.1,\"volume\":0.1}"}));

        setMode(TradeMode::batch, BatchCfg{5, 10, 200});
        WAIT_COMPARE(dock->modeChip()->label(), QStringLiteral("Batch 5×0.10"));
        const size_t beforeBatch = account->positions.size();
        const size_t sentBatch = m_service->received().size();
        QTest::mouseClick(dock->buyButton(), Qt::LeftButton);
        clickConfirm(&window);
        WAIT_VERIFY(chart->dock()->state().batchDone >= 2);
        QVERIFY(dock->batchChip()->isVisible());
        // Through the window: the chip is what lies on top at its middle.
        const QPoint stop = test::windowPoint(dock->batchChip());
        QCOMPARE(window.childAt(stop), static_cast<QWidget*>(dock->batchChip()));
        test::click(dock->batchChip());
        QVERIFY(OvSheet::openSheets(&window).isEmpty());
        // At once: the run goes on to the next order boundary with its chip shown.
        if (const QString folder = qEnvironmentVariable("OV_SHOTS"); !folder.isEmpty())
            window.grab().save(folder + QStringLiteral("/batch-running.png"));
        WAIT_COMPARE(chart->dock()->state().batchTotal, 0);
        const size_t opened = ordersSince(sentBatch).size();
        QVERIFY2(opened == 2 || opened == 3, qPrintable(QString::number(opened)));
        WAIT_COMPARE(account->positions.size(), beforeBatch + opened);
        WAIT_COMPARE(toastText(&window), QStringLiteral("Stopped. Opened ") +
                                             QString::number(opened) +
                                             QStringLiteral(" of 5 positions"));
        QVERIFY(!toastIsError(&window));
        WAIT_VERIFY(dock->buyButton()->isEnabled());
        QTest::mouseMove(test::windowOf(surface()), test::windowPoint(surface()));
        WAIT_VERIFY(!dock->batchChip()->isVisible());
    }

    // A batch that ends under the pointer leaves its chip in place, without effect, until the
    // pointer leaves the chips: a late click on Stop opens no ticket in its place.
    void endedBatchKeepsItsChipUnderThePointer() {
        setMode(TradeMode::batch, BatchCfg{2, 10, 300});
        WAIT_COMPARE(dock->modeChip()->label(), QStringLiteral("Batch 2×0.10"));
        QVERIFY(!dock->protectChip()->isVisible());
        const size_t sent = m_service->received().size();
        QTest::mouseClick(dock->buyButton(), Qt::LeftButton);
        clickConfirm(&window);
        WAIT_VERIFY(dock->state().batchTotal > 0);
        WAIT_VERIFY(dock->batchChip()->isVisible());
        const QPoint stop = test::windowPoint(dock->batchChip());
        QTest::mouseMove(test::windowOf(surface()), stop);
        WAIT_COMPARE(dock->state().batchTotal, 0);
        QCOMPARE(ordersSince(sent).size(), size_t(2));
        shot(&window, QStringLiteral("batch-ended-under-pointer"));
        QCOMPARE(window.childAt(stop), static_cast<QWidget*>(dock->batchChip()));
        QVERIFY(!dock->batchChip()->isEnabled());
        test::click(dock->batchChip());  // a sheet opens at once
        QVERIFY(OvSheet::openSheets(&window).isEmpty());
        QCOMPARE(ordersSince(sent).size(), size_t(2));
        // Once the pointer is away, the row closes up.
        QTest::mouseMove(test::windowOf(surface()), test::windowPoint(surface()));
        WAIT_VERIFY(!dock->batchChip()->isVisible());
        WAIT_COMPARE(window.childAt(stop), static_cast<QWidget*>(dock->pendingChip()));
    }

    // The ticket places a sell stop below the bid, after its question.
    void ticketSellStop() {
        const size_t before = account->orders.size();
        const size_t sent = m_service->received().size();
        QTest::mouseClick(dock->orderChip(), Qt::LeftButton);
        TicketPanel* ticket = nullptr;
        WAIT_VERIFY((ticket = sheetContent<TicketPanel>(&window)));
        ticket->setKind(OrderKind::sellStop);
        const Quote now = chart->scene().quote;
        const double stop = now.bid - 300 * std::pow(10.0, -now.digits);
        ticket->priceField()->setText(fmtPrice(stop, now.digits));
        QTest::mouseClick(ticket->placeButton(), Qt::LeftButton);
        clickConfirm(&window);
        WAIT_COMPARE(account->orders.size(), before + 1);
        WAIT_VERIFY(OvSheet::openSheets(&window).isEmpty());
        WAIT_COMPARE(toastText(&window), QStringLiteral("Sell Stop placed on ") + now.symbol);
        const std::vector<std::string> pending = bodiesSince(sent, "POST /api/t/v1/orders/pending");
        QCOMPARE(pending.size(), size_t(1));
        const Json body = Json::parse(pending[0]);
        QCOMPARE(body.dump(), Json({{"instrument_id", now.id},
                                    {"side", "sell"},
                                    {"type", "stop"},
                                    {"price", body["price"].get<double>()},
                                    {"lots", 0.1},
                                    {"volume", 0.1}})
                                  .dump());
        QCOMPARE(fmtPrice(body["price"].get<double>(), now.digits), fmtPrice(stop, now.digits));
    }

    // A long press picks up a stop-loss line; the drag shows its chip, Esc drops it, a release
    // stores it; the close box asks, or closes at once in one-click mode.
    void tradeLines() {
        // Opened at nearly one price, the earlier positions' close boxes would lie over the
        // ones of this step.
        test::awaitTask(scope->read(repoProvider)->closeAll(QStringLiteral("all")));
        refreshTrading(*scope);
        WAIT_VERIFY(chart->scene().positions.isEmpty());
        setMode(TradeMode::confirm, BatchCfg{});
        WAIT_COMPARE(dock->modeChip()->label(), QStringLiteral("Confirm"));
        const Quote quote = chart->scene().quote;
        const ChartGeom g = chart->viewState().geom;
        QVERIFY(g.valid && quote.bid < g.top && quote.bid > g.bottom);
        const double sl = atPriceDigits(quote.bid - (quote.bid - g.bottom) * 0.5, quote.digits);
        const QString id = openBuy(sl);
        QVERIFY(!id.isEmpty());
        const QString patch = QStringLiteral("PATCH /api/t/v1/positions/") + id;

        // Picked up and dropped with Esc: nothing is sent.
        m_haptics->given.clear();
        const size_t beforeEsc = m_service->received().size();
        QVERIFY(pickUp(id, QStringLiteral("sl")));
        QCOMPARE(m_haptics->given, QList<Haptic>{Haptic::mediumImpact});
        const double yFrom = chart->viewState().geom.yOf(sl);
        QTest::mouseMove(surface(), QPoint(int(g.right / 2), int(yFrom - 15)));
        QVERIFY(chart->gestureState().tradePrice);
        DragChip* chip = chart->dragChip();
        WAIT_VERIFY(chip->isVisible());
        QVERIFY(chip->text().startsWith(QStringLiteral("SL ")));
        QTest::keyClick(surface(), Qt::Key_Escape);
        QCOMPARE(chart->gestureState().mode, ChartMode::none);
        QVERIFY(!chip->isVisible());
        QTest::mouseRelease(surface(), Qt::LeftButton, {},
                            QPoint(int(g.right / 2), int(yFrom - 15)));
        QTest::qWait(300);  // time for a change to go out, to show that none does
        QCOMPARE(bodiesSince(beforeEsc, patch.toStdString()).size(), size_t(0));

        // Dragged and released: both levels go to the service and the stop is stored.
        const size_t beforeDrag = m_service->received().size();
        const double moved = dragLine(id, QStringLiteral("sl"), -25, QStringLiteral("drag-chip"));
        QVERIFY(moved < quote.bid && moved > sl);
        WAIT_COMPARE(bodiesSince(beforeDrag, patch.toStdString()).size(), size_t(1));
        const std::vector<std::string> sent = bodiesSince(beforeDrag, patch.toStdString());
        QCOMPARE(
            sent[0],
            Json({{"stop_loss", moved}, {"take_profit", nullptr}, {"sl", moved}, {"tp", nullptr}})
                .dump());
        WAIT_COMPARE(toastText(&window),
                     QStringLiteral("Stop loss set at ") + fmtPrice(moved, quote.digits));
        QCOMPARE(m_haptics->given.back(), Haptic::lightImpact);
        WAIT_VERIFY(slOf(id) && fmtPrice(*slOf(id), quote.digits) == fmtPrice(moved, quote.digits));

        // Near a round number the line snaps to it: the chip shows the pin and the label. On the
        // round number's pixel (a fraction of a pixel off it), so that no swing lies nearer.
        {
            QVERIFY(pickUp(id, QStringLiteral("sl")));
            const ChartGeom& now = chart->viewState().geom;
            const double round = roundNumber(*slOf(id), quote.digits);
            QTest::mouseMove(surface(),
                             QPoint(int(now.right / 2), int(std::lround(now.yOf(round)))));
            QCOMPARE(chart->gestureState().snapLabel,
                     std::optional<QString>(QStringLiteral("round number")));
            QCOMPARE(*chart->gestureState().tradePrice, round);
            QVERIFY(chart->dragChip()->snapped());
            QVERIFY(chart->dragChip()->text().endsWith(QStringLiteral(" · round number")));
            shot(&window, QStringLiteral("drag-chip-snapped"));
            QTest::keyClick(surface(), Qt::Key_Escape);
            QTest::mouseRelease(surface(), Qt::LeftButton);
        }

        // A dropped reply is looked up in the positions: the level is not sent again, and the
        // toast says the service took it.
        m_service->faults().rules.push_back(*ls::FaultRule::parse(
            QStringLiteral("drop-after:PATCH@/api/t/v1/positions:1"), nullptr));
        const size_t beforeDrop = m_service->received().size();
        const double dropped = dragLine(id, QStringLiteral("sl"), -12, QString());
        WAIT_COMPARE(toastText(&window),
                     QStringLiteral("Your change went through: the new levels are set."));
        QVERIFY(!toastIsError(&window));
        QTest::qWait(1500);  // longer than the repeat delay of a read
        QCOMPARE(bodiesSince(beforeDrop, patch.toStdString()).size(), size_t(1));
        m_service->faults().rules.clear();
        // The service took the level; the tap below waits until the chart shows it, so the
        // line does not move under a click that acts only after the double-click interval.
        WAIT_VERIFY(slOf(id) &&
                    fmtPrice(*slOf(id), quote.digits) == fmtPrice(dropped, quote.digits));

        // A tap on the line opens the position's modify sheet.
        {
            const ChartGeom& now = chart->viewState().geom;
            QTest::mouseClick(surface(), Qt::LeftButton, {},
                              QPoint(int(now.right / 2), int(std::lround(now.yOf(*slOf(id))))));
            ModifySheet* modify = nullptr;
            WAIT_VERIFY((modify = sheetContent<ModifySheet>(&window)));
            QCOMPARE(modify->live().id, id);
            for (OvSheet* sheet : OvSheet::openSheets(&window))
                QTest::keyClick(sheet, Qt::Key_Escape);
            WAIT_VERIFY(OvSheet::openSheets(&window).isEmpty());
        }

        // The close box asks first, then closes the whole position, without lots.
        const size_t positionsBefore = account->positions.size();
        const size_t beforeClose = m_service->received().size();
        QVERIFY(tapCloseBox(id));
        WAIT_VERIFY(!OvSheet::openSheets(&window).isEmpty());
        shot(&window, QStringLiteral("close-box-question"));
        clickConfirm(&window);
        WAIT_COMPARE(account->positions.size(), positionsBefore - 1);
        const std::string close = "POST /api/t/v1/positions/" + id.toStdString() + "/close";
        QCOMPARE(bodiesSince(beforeClose, close), (std::vector<std::string>{""}));

        // In one-click mode the close box closes at once.
        setMode(TradeMode::oneClick, BatchCfg{});
        WAIT_COMPARE(dock->modeChip()->label(), QStringLiteral("1-Click"));
        const QString quick = openBuy(std::nullopt);
        QVERIFY(!quick.isEmpty());
        const size_t beforeQuick = account->positions.size();
        QVERIFY(tapCloseBox(quick));
        WAIT_COMPARE(account->positions.size(), beforeQuick - 1);
        QVERIFY(OvSheet::openSheets(&window).isEmpty());
    }

    // Pictures only: the dock in its four sizes at the bottom and the top, and the volume sheet.
    void dockPictures() {
        const QString folder = qEnvironmentVariable("OV_SHOTS");
        if (folder.isEmpty()) QSKIP("pictures only with OV_SHOTS");
        PrefsN& prefs = scope->notifier(prefsProvider);
        for (const char* pos : {"bottom", "top"}) {
            for (const char* size : {"xs", "s", "m", "l"}) {
                const Json chart = prefs.cur().chart();
                test::awaitTask(prefs.setChart(withChartView(
                    chart, chartViewOf(chart).copyWith({.dockSize = QString::fromLatin1(size),
                                                        .dockPos = QString::fromLatin1(pos)}))));
                WAIT_COMPARE(chartViewOf(this->chart->scene().prefs.chart()).dockSize,
                             QString::fromLatin1(size));
                shot(&window,
                     QStringLiteral("dock-%1-%2").arg(QLatin1String(pos), QLatin1String(size)));
            }
        }
        dock->editLots();
        WAIT_VERIFY(!OvSheet::openSheets(&window).isEmpty());
        shot(&window, QStringLiteral("volume-sheet"));
        for (OvSheet* sheet : OvSheet::openSheets(&window)) QTest::keyClick(sheet, Qt::Key_Escape);
        WAIT_VERIFY(OvSheet::openSheets(&window).isEmpty());
        const Json chart = prefs.cur().chart();
        test::awaitTask(prefs.setChart(withChartView(
            chart, chartViewOf(chart).copyWith(
                       {.dockSize = QStringLiteral("m"), .dockPos = QStringLiteral("bottom")}))));
    }

    void viewOnly() {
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
        QTest::qWait(300);  // time for an order to go out, to show that none does
        QCOMPARE(ordersSince(beforeView).size(), size_t(0));
    }

    void cleanupTestCase() {
        // The orders' sounds made real players: the run ending without a crash or a leak shows
        // they go with the application object, not after it.
        m_service.reset();
    }

private:
    QMainWindow window;
    PlatformRegistry m_registry;
    std::shared_ptr<MemoryHaptics> m_haptics = std::make_shared<MemoryHaptics>();
    Scope* scope = nullptr;
    ChartTab* chart = nullptr;
    TradeDock* dock = nullptr;
    ls::Account* account = nullptr;

    // The bodies of the requests received since the given count of requests.
    std::vector<std::string> bodiesSince(size_t from, const std::string& request) const {
        std::vector<std::string> out;
        const auto& all = m_service->received();
        const auto& bodies = m_service->receivedBodies();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i] == request) out.push_back(bodies[i]);
        return out;
    }
    std::vector<std::string> ordersSince(size_t from) const {
        return bodiesSince(from, "POST /api/t/v1/orders");
    }

    QWidget* surface() const { return chart->surface(); }

    void setMode(TradeMode mode, const BatchCfg& batch) {
        PrefsN& prefs = scope->notifier(prefsProvider);
        test::awaitTask(prefs.setChart(withTradeMode(prefs.cur().chart(), mode, batch)));
    }

    // A buy of 0.10 lots opened through the client; its id once the chart shows it.
    QString openBuy(std::optional<double> sl) {
        const size_t before = account->positions.size();
        const Quote q = chart->scene().quote;
        try {
            test::awaitTask(scope->read(repoProvider)->marketOrder(q.id, Side::buy, sl, {}, 0.1));
        } catch (const std::exception& e) {
            qWarning("buy refused: %s", e.what());
            return QString();
        }
        if (account->positions.size() != before + 1) return QString();
        const QString id = QString::number(account->positions.back().id);
        refreshTrading(*scope);
        const bool shown = QTest::qWaitFor(
            [&] {
                for (const Position& p : chart->scene().positions)
                    if (p.id == id) return true;
                return false;
            },
            20000);
        return shown ? id : QString();
    }

    std::optional<double> slOf(const QString& id) const {
        for (const Position& p : chart->scene().positions)
            if (p.id == id) return p.sl;
        return std::nullopt;
    }

    // A press held on the position's line until the chart picks it up.
    bool pickUp(const QString& id, const QString& which) {
        std::optional<double> price;
        for (const Position& p : chart->scene().positions)
            if (p.id == id) price = which == QLatin1String("sl") ? p.sl : p.openPrice;
        if (!price) return false;
        const ChartGeom& g = chart->viewState().geom;
        QTest::mousePress(surface(), Qt::LeftButton, {},
                          QPoint(int(g.right / 2), int(std::lround(g.yOf(*price)))));
        return QTest::qWaitFor([&] { return chart->gestureState().mode == ChartMode::trade; },
                               5000) &&
               chart->gestureState().tradePos && chart->gestureState().tradePos->id == id &&
               chart->gestureState().tradeLine == which;
    }

    // Picks up the line, moves it dy pixels in steps and releases it; the price it was
    // released at as sent.
    double dragLine(const QString& id, const QString& which, int dy, const QString& picture) {
        if (!pickUp(id, which)) return 0;
        const ChartGeom& g = chart->viewState().geom;
        const QPoint from(int(g.right / 2), int(std::lround(g.yOf(*slOf(id)))));
        QPoint at = from;
        for (int i = 1; i <= 5; ++i) {
            at = from + QPoint(0, dy * i / 5);
            QTest::mouseMove(surface(), at);
        }
        const double price =
            atPriceDigits(*chart->gestureState().tradePrice, chart->scene().quote.digits);
        if (!picture.isEmpty()) shot(&window, picture);
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, at);
        return price;
    }

    bool tapCloseBox(const QString& id) { return test::tapChartHit(*chart, id, 10000); }

    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
};

QTEST_MAIN(TestOrdersEndToEnd)
#include "tst_orders.moc"
