// Trades whose reply never came, against the local trading service: the terminal looks the
// outcome up before it says anything, says what happened, and never sends the trade again.
// EURUSD on a paused feed at a fixed price; every case counts the trade requests the service
// received.

#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "broker.h"
#include "charttaps.h"
#include "core/formats.h"
#include "data/trademode.h"
#include "e2eapp.h"
#include "e2ereceived.h"
#include "faults.h"
#include "main.h"
#include "market.h"
#include "service.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/refresh.h"
#include "state/session.h"
#include "ui/chart/charttab.h"
#include "ui/chart/tradedock.h"
#include "ui/chart/tradelines.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovsheet.h"
#include "ui/common/toast.h"
#include "ui/deals/dealsmodel.h"
#include "ui/deals/dealstab.h"
#include "ui/desktop/desktoppositions.h"
#include "ui/desktop/desktoptable.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/trade/modifysheet.h"
#include "ui/trade/ordersheet.h"
#include "ui/trade/partialsheet.h"
#include "ui/trade/ticketpanel.h"
#include "ui/trade/tradewidgets.h"
#include "widgetfind.h"

using namespace ov;
using namespace std::chrono_literals;

// Tries the expression again and again for up to 20 seconds while the event loop runs, so an
// assignment inside it, as in (table = findWidget...), picks up a widget as soon as it exists. A
// failure returns from the enclosing function alone: inside a lambda or a helper it marks the test
// failed, but the caller runs on.
#define WAIT_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 20000)
#define WAIT_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 20000)

namespace {

// The client gives up on a stalled reply after this long.
constexpr auto kReceive = 1500ms;

// A hidden toast counts as none. init() hides the toast a former row left, so text found here
// during a row was put up by that row.
QString toastText(const QWidget* window) {
    const QWidget* t = currentToast(window);
    return t && t->isVisible() ? t->accessibleName() : QString();
}

// Looks through the open sheets for the accept button by object name; null until a confirmation is
// up, which is why confirm() polls it.
QAbstractButton* confirmButton(const QWidget* window) {
    for (OvSheet* sheet : OvSheet::openSheets(window))
        if (auto* b = sheet->findChild<QAbstractButton*>(QStringLiteral("confirmAccept"))) return b;
    return nullptr;
}

// Finds a sheet's content by its type instead of by name. The result is null until such a sheet is
// open, so the callers wait on it, while sheetError() reads null as "no such sheet".
template <typename T>
T* sheetContent(const QWidget* window) {
    for (OvSheet* sheet : OvSheet::openSheets(window))
        if (auto* found = test::findWidget<T>(sheet, false)) return found;
    return nullptr;
}

// Matches the start of the accessible name, so a label that carries more after the word, such as a
// count, is still found. Hidden buttons are passed over.
QAbstractButton* control(const QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->accessibleName().startsWith(name)) return b;
    return nullptr;
}

}  // namespace

// One terminal and one service serve all the rows. A row sets up its trade straight at the broker,
// installs a fault, sends the trade through the user interface, then compares what the terminal
// says with the list of requests the service received. init() empties trades, sheets and toast in
// between, since the checks count positions and read whichever toast is showing.
class TestLostRepliesEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
        // The expected texts hold literal prices, so the quote must not move. With the bid fixed
        // at 1.08002 a buy is expected to fill at 1.08014, which is 0.00012 above it.
        m_service->broker().setFeedPaused(true);
        QVERIFY(m_service->setBid("EURUSD", 1.08002));
        m_window = std::make_unique<QMainWindow>();
        // The short receive time-out goes in here. Without it a stalled row would wait for
        // whatever longer limit the client otherwise has before its look-up starts.
        QVERIFY(test::startSignedIn(*m_window, m_registry, *m_service, m_home, 20000, nullptr,
                                    test::kChartSymbol, kReceive));
        m_scope = appScope();
        QVERIFY(m_scope);
        // Points into the service's own state, so the checks can read positions without sending a
        // request that would show up among the received ones. It is valid only as long as
        // m_service lives.
        m_account = test::signedInAccount(*m_service);
        QVERIFY(m_account);
        m_eur = m_service->market().findSymbol("EURUSD")->id;
        auto* desk = test::findWidget<DesktopTerminal>(m_window.get());
        QVERIFY(desk);
        // The orders page is reached by its button if one is visible, otherwise by pane number;
        // the deals tab awaited below lives there.
        if (QAbstractButton* orders = control(desk, QStringLiteral("Orders")))
            orders->click();
        else
            desk->choosePane(1);
        WAIT_VERIFY((m_tab = test::findWidget<DealsTab>(m_window.get())));
        WAIT_VERIFY(m_tab->isVisible());
        WAIT_VERIFY((m_chart = test::findWidget<ChartTab>(m_window.get())));
        m_dock = m_chart->dock();
        // The new chart settings are built from the current ones, so the stored preferences have
        // to be loaded before they are changed.
        WAIT_VERIFY(!m_scope->read(prefsProvider).isLoading());
        PrefsN& prefs = m_scope->notifier(prefsProvider);
        // One-click mode lets the "order" row send with a single click and no confirmation. The
        // batch row switches the mode for itself and puts this one back.
        test::awaitTask(prefs.setChart(
            withTradeMode(prefs.cur().chart(), TradeMode::oneClick, BatchCfg{2, 10, 0})));
        WAIT_VERIFY(m_dock->buyButton()->isEnabled());
    }

    // Runs before each data row. The faults go first, so that the refresh below is answered
    // normally, and the trades are removed at the broker and not through the terminal.
    void init() {
        m_service->faults().rules.clear();
        m_service->broker().closeAll(*m_account, "all");
        m_account->orders.clear();
        refreshTrading(*m_scope);
        // The service is already empty here; this waits for the terminal to notice. A position
        // still shown from the former row could otherwise be taken for the new one.
        WAIT_COMPARE(m_tab->model()->rowCount(), 0);
        WAIT_VERIFY(vo(m_scope->read(pendingProvider)).value_or(QList<PendingOrder>()).isEmpty());
        // Escape starts closing a sheet, and the wait goes on until the sheet objects are gone.
        // The helpers pick the first matching sheet, so a leftover one could be found in place of
        // the row's own.
        for (OvSheet* sheet : OvSheet::openSheets(m_window.get()))
            QTest::keyClick(sheet, Qt::Key_Escape);
        WAIT_VERIFY(m_window->findChildren<OvSheet*>().isEmpty());
        // Hidden so that toastText() is empty at the start of a row, and the first text seen
        // belongs to this row's trade.
        if (QWidget* t = currentToast(m_window.get())) t->hide();
    }

    // The window goes first because the terminal still talks to the service. After this the raw
    // pointers to the account and the widgets dangle and must not be used.
    void cleanupTestCase() {
        m_window.reset();
        m_service.reset();
        Sounds::reset();
    }

    // Each trade kind whose request is dropped before it is handled, dropped after, or handled
    // and never answered: one request reaches the service, and the toast says what the trading
    // state shows.
    void lostReplyIsLookedUp_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        const QString placed = QStringLiteral("Your order went through: Buy 0.10 lots EURUSD at ");
        const QString notPlaced = QStringLiteral("The order was not placed.");
        const QString closed = QStringLiteral("Your close went through: EURUSD position closed.");
        const QString notClosed = QStringLiteral("The position was not closed.");
        // For each kind, the text when the service carried the trade out and the text when it did
        // not. An empty text means that no message is expected: a batch whose orders all opened
        // stays silent.
        const struct {
            const char* kind;
            QString done;
            QString notDone;
        } kinds[] = {
            {"order", placed + QStringLiteral("1.08014."), notPlaced},
            {"pending",
             QStringLiteral("Your order went through: Buy limit 0.10 lots EURUSD at "
                            "1.07500."),
             notPlaced},
            {"close", closed, notClosed},
            {"partial", QStringLiteral("Your close went through: 0.10 lots of EURUSD closed."),
             notClosed},
            {"modify", QStringLiteral("Your change went through: the new levels are set."),
             QStringLiteral("The change was not made.")},
            {"close all", QStringLiteral("Your close went through: 1 position closed."),
             QStringLiteral("The positions were not closed.")},
            {"cancel all", QStringLiteral("Pending orders cancelled"),
             QStringLiteral("1 order(s) could not be cancelled")},
            {"batch", QString(), QStringLiteral("Opened 1, 1 failed: ") + notPlaced},
            {"trailing", QStringLiteral("Your change went through: the trailing stop is set."),
             QStringLiteral("The change was not made.")},
        };
        // Nine kinds times three faults give 27 rows. Only "drop" loses the request before it is
        // handled, so "close, drop" expects the position not closed, while "close, drop-after" and
        // "close, stall" expect the success text although the client saw no reply.
        for (const auto& k : kinds)
            for (const char* fault : {"drop", "drop-after", "stall"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(k.kind, fault)))
                    << QString::fromLatin1(k.kind) << QString::fromLatin1(fault)
                    << (QLatin1String(fault) == QLatin1String("drop") ? k.notDone : k.done);
    }
    void lostReplyIsLookedUp() {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        QFETCH(QString, said);
        // The setup comes before the fault is installed and before the received requests are
        // counted, so it can neither use up the fault nor add to the count.
        const Trade trade = prepare(kind);
        ls::FaultRule rule;
        rule.kind = fault == QLatin1String("drop")         ? ls::FaultRule::Kind::Drop
                    : fault == QLatin1String("drop-after") ? ls::FaultRule::Kind::DropAfter
                                                           : ls::FaultRule::Kind::Stall;
        rule.method = trade.method;
        rule.path = trade.path;
        // The fault hits one request. In a batch the first order meets it and the second is
        // answered, hence "Opened 1, 1 failed" when the first is dropped.
        rule.times = 1;
        m_service->faults().rules.push_back(rule);
        // A position in the growing list of received requests: entries from this index on belong
        // to the trade about to be sent.
        const size_t before = m_service->received().size();
        trade.act();
        // With no message to wait for, the end of the batch is read from the service's two
        // positions and from the dock no longer being busy. Only then does an empty toast prove
        // that nothing was said.
        if (said.isEmpty()) {
            // A batch that opened every position says nothing.
            WAIT_COMPARE(m_account->positions.size(), size_t(2));
            WAIT_VERIFY(!m_dock->state().busy);
            QCOMPARE(toastText(m_window.get()), QString());
            QCOMPARE(writesSince(before, trade.method, trade.path), size_t(2));
            return;
        }
        // The modify and partial close sheets can show a failure in themselves instead of in a
        // toast, so either place ends the wait; the toast wins if both have text.
        WAIT_VERIFY(!toastText(m_window.get()).isEmpty() || !sheetError().isEmpty());
        const QString shown =
            toastText(m_window.get()).isEmpty() ? sheetError() : toastText(m_window.get());
        QCOMPARE(shown, said);
        // The trade went once; a batch sends its second order, which is answered.
        QCOMPARE(writesSince(before, trade.method, trade.path),
                 kind == QLatin1String("batch") ? size_t(2) : size_t(1));
        // The trailing row leaves the positions table in front. The next row's init() and
        // prepare() work with the deals tab, so its pane is brought back.
        showPane(1);
    }

    // While the outcome of a lost close or level change is looked up, the control it came from
    // sends nothing more for that position: a second tap, drag or confirmed dialog goes nowhere,
    // and the look-up tells the first one's fate.
    void checkedControlSendsNothingMore_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("said");
        const QString notClosed = QStringLiteral("The position was not closed.");
        QTest::newRow("chart close box") << QStringLiteral("close box") << notClosed;
        QTest::newRow("chart level drag")
            << QStringLiteral("drag") << QStringLiteral("The change was not made.");
        QTest::newRow("table close") << QStringLiteral("table close") << notClosed;
    }
    // Sends a trade that is lost, repeats the same gesture while its look-up runs, and then
    // requires a single write at the service. The same steps serve the chart and the table; the
    // control name picks the gesture, the request path and the widget asked about its checking
    // state.
    void checkedControlSendsNothingMore() {
        QFETCH(QString, control);
        QFETCH(QString, said);
        const QString id = open(ls::Side::Buy, 0.2);
        QVERIFY(!id.isEmpty());
        const bool drag = control == QLatin1String("drag");
        if (drag) {
            // A stop loss halfway down the plot, to be dragged further down.
            const ChartGeom& g = m_chart->viewState().geom;
            const double bid = m_chart->scene().quote.bid;
            // Works in prices, not pixels: were the bottom of the plot at 1.07802 with the bid at
            // 1.08002, the stop would land at 1.07902. Halfway leaves room on the plot for the
            // drag.
            const double sl = atPriceDigits(bid - (bid - g.bottom) * 0.5, 5);
            m_service->broker().modifyPosition(*m_account, id.toLongLong(), sl, std::nullopt);
            refreshTrading(*m_scope);
            // Both the tab and the chart have to know the stop loss before the drag, because the
            // line that is picked up is drawn from the chart's scene.
            WAIT_VERIFY(shown(id).sl && m_chart->scene().positions.size() == 1 &&
                        m_chart->scene().positions[0].sl);
        }
        const std::string path = "/api/t/v1/positions/" + id.toStdString() + "/close";
        // A dragged level is a PATCH of the position itself, a close is a POST below it. For a
        // position 7 that is /api/t/v1/positions/7 against /api/t/v1/positions/7/close.
        const std::string write = drag ? "/api/t/v1/positions/" + id.toStdString() : path;
        const std::string method = drag ? "PATCH" : "POST";
        // Stays null for the two chart controls; the checking lambda uses that to decide whether
        // to ask the table or the chart.
        DesktopPositions* table = nullptr;
        if (control == QLatin1String("table close")) {
            showPane(0);
            WAIT_VERIFY((table = test::findWidget<DesktopPositions>(m_window.get())));
            WAIT_VERIFY(table->isVisible() && tableRow(table, id) >= 0);
        }
        // Nothing reaches the service, and the look-up's reads take long enough to try again.
        ls::FaultRule lost;
        lost.kind = ls::FaultRule::Kind::Drop;
        lost.method = method;
        lost.path = write;
        // Only the first write is lost. A second one would be handled by the service and so show
        // up in the count below, and a second close would also remove the position.
        lost.times = 1;
        ls::FaultRule slow;
        slow.kind = ls::FaultRule::Kind::Delay;
        slow.method = "GET";
        slow.path = "/api/t/v1/positions";
        // At 1200 ms the reply still beats the 1500 ms receive time-out, so the look-up succeeds,
        // yet it stays open long enough for the second gesture.
        slow.delayMs = 1200;  // under the client's receive time-out
        m_service->faults().rules = {lost, slow};
        const size_t before = m_service->received().size();
        // Performs the whole gesture, including the table's dialog, so the second call repeats
        // everything the trader would do. A failed check in here leaves the lambda but not the
        // test.
        const auto send = [&] {
            if (control == QLatin1String("close box")) {
                QVERIFY(test::tapChartHit(*m_chart, id, 20000));
            } else if (drag) {
                QVERIFY(test::pickUpTradeLine(*m_chart, id, QStringLiteral("sl"), 5000));
                test::moveTradeLine(*m_chart, id, QStringLiteral("sl"), 20);
            } else {
                const QRect at = table->list()->partRect(tableRow(table, id), DeskPart::close);
                QVERIFY(!at.isEmpty());
                QTest::mouseClick(table->list()->viewport(), Qt::LeftButton, {}, at.center());
                DeskDialog* dialog = nullptr;
                WAIT_VERIFY((dialog = m_window->findChild<DeskDialog*>()) && dialog->isVisible());
                dialog->confirmButton()->click();
            }
        };
        const auto checking = [&] {
            return table ? table->checkingTrade(id) : m_chart->checkingTrade(id);
        };
        send();
        // The second gesture must fall inside the look-up. Sent earlier or later it would not test
        // the block, so the checking state is awaited on both sides of it.
        WAIT_VERIFY(checking());
        send();
        WAIT_VERIFY(!checking());
        WAIT_COMPARE(toastText(m_window.get()), said);
        QCOMPARE(writesSince(before, method, write), size_t(1));
        // The position must still be open: the one write was dropped, and a second close getting
        // through would have removed it.
        QCOMPARE(m_account->positions.size(), size_t(1));
        m_service->faults().rules.clear();
        showPane(1);
    }

private:
    // Members are destroyed in reverse order, so the window goes before the service, the registry
    // and the data folder it was started with, even if cleanupTestCase() has not run.
    QTemporaryDir m_home;
    PlatformRegistry m_registry;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    Scope* m_scope = nullptr;
    // Not owned: the account belongs to the service, and the tab, chart and dock below belong to
    // the window.
    ls::Account* m_account = nullptr;
    qint64 m_eur = 0;
    DealsTab* m_tab = nullptr;
    ChartTab* m_chart = nullptr;
    TradeDock* m_dock = nullptr;

    // A trade ready to go: the request it sends and what the trader does to send it.
    struct Trade {
        std::string method;
        // Used as a prefix when counting. The bulk cancel's path ends in a slash, so a DELETE
        // counts whatever order number follows it.
        std::string path;
        // Kept as a function so that the test can install the fault and note the request count
        // between the setup and the sending.
        std::function<void()> act;
    };

    // Kinds that need no position return early; the rest share the 0.20 lot position opened
    // further down. The lambdas capture ids and positions by value, as they run after this
    // function has returned.
    Trade prepare(const QString& kind) {
        const std::string base = "/api/t/v1";
        if (kind == QLatin1String("order"))
            return {"POST", base + "/orders",
                    [this] { QTest::mouseClick(m_dock->buyButton(), Qt::LeftButton); }};
        // The mode is changed here and set back inside the action, once the dock is idle, so the
        // settings do not change under a running batch and later rows find one-click mode again.
        if (kind == QLatin1String("batch")) {
            PrefsN& prefs = m_scope->notifier(prefsProvider);
            test::awaitTask(prefs.setChart(
                withTradeMode(prefs.cur().chart(), TradeMode::batch, BatchCfg{2, 10, 0})));
            return {"POST", base + "/orders", [this] {
                        QTest::mouseClick(m_dock->buyButton(), Qt::LeftButton);
                        confirm();
                        WAIT_VERIFY(!m_dock->state().busy);
                        PrefsN& prefs = m_scope->notifier(prefsProvider);
                        test::awaitTask(prefs.setChart(withTradeMode(
                            prefs.cur().chart(), TradeMode::oneClick, BatchCfg{2, 10, 0})));
                    }};
        }
        if (kind == QLatin1String("pending"))
            return {"POST", base + "/orders/pending", [this] {
                        showOrderSheet(m_chart, m_eur, OrderKind::buyLimit);
                        TicketPanel* ticket = nullptr;
                        WAIT_VERIFY((ticket = sheetContent<TicketPanel>(m_window.get())));
                        // A buy limit has to lie below the market; 1.07500 is below the fixed bid
                        // of 1.08002, so the order rests and does not fill.
                        ticket->priceField()->setText(QStringLiteral("1.07500"));
                        QTest::mouseClick(ticket->placeButton(), Qt::LeftButton);
                        confirm();
                    }};
        if (kind == QLatin1String("cancel all")) {
            qint64 order = 0;
            // The order is placed directly at the broker, which keeps its creation out of the
            // requests counted for the row.
            m_service->broker().pendingOrder(*m_account, m_eur, ls::Side::Buy, true, 1.07, 0.1,
                                             std::nullopt, std::nullopt, order);
            refreshTrading(*m_scope);
            m_tab->setSegment(1);
            return {"DELETE", base + "/orders/pending/", [this] {
                        // The bulk cancel works on what the terminal knows, so the order must have
                        // reached its pending list first.
                        WAIT_VERIFY(!vo(m_scope->read(pendingProvider))
                                         .value_or(QList<PendingOrder>())
                                         .isEmpty());
                        m_tab->runBulk(QStringLiteral("cancel_all"));
                        confirm();
                    }};
        }
        const QString id = open(ls::Side::Buy, 0.2);
        const Position p = shown(id);
        if (kind == QLatin1String("close"))
            return {"POST", base + "/positions/" + id.toStdString() + "/close", [this, p] {
                        showModifySheet(m_tab, p, 5);
                        ModifySheet* sheet = nullptr;
                        WAIT_VERIFY((sheet = sheetContent<ModifySheet>(m_window.get())));
                        sheet->closeButton()->click();
                    }};
        if (kind == QLatin1String("partial"))
            return {"POST", base + "/positions/" + id.toStdString() + "/close", [this, p] {
                        showPartialCloseSheet(m_tab, p);
                        PartialCloseSheet* sheet = nullptr;
                        WAIT_VERIFY((sheet = sheetContent<PartialCloseSheet>(m_window.get())));
                        for (OvChip* chip : sheet->chips())
                            if (chip->text() == QLatin1String("50%")) chip->click();
                        // Half of 0.20 lots: the amount reads 10 where the expected message says
                        // 0.10 lots. Checking it here tells a chip that did not work from a wrong
                        // message.
                        QCOMPARE(sheet->amount(), qint64(10));
                        sheet->closeButton()->click();
                    }};
        if (kind == QLatin1String("modify"))
            return {"PATCH", base + "/positions/" + id.toStdString(), [this, p] {
                        showModifySheet(m_tab, p, 5);
                        ModifySheet* sheet = nullptr;
                        WAIT_VERIFY((sheet = sheetContent<ModifySheet>(m_window.get())));
                        sheet->slField()->setText(QStringLiteral("1.07000"));
                        sheet->saveButton()->click();
                    }};
        if (kind == QLatin1String("trailing")) {
            showPane(0);
            // The row has to be tapped before the action bar offers "Trailing", and the dialog is
            // confirmed with the values it opens with.
            return {"PATCH", base + "/positions/" + id.toStdString() + "/trailing", [this, id] {
                        DesktopPositions* table = nullptr;
                        WAIT_VERIFY((table = test::findWidget<DesktopPositions>(m_window.get())));
                        WAIT_VERIFY(table->isVisible() && tableRow(table, id) >= 0);
                        table->tapRow(tableRow(table, id));
                        WAIT_VERIFY(table->actionBar()->isVisible());
                        WAIT_VERIFY(table->barButton(QStringLiteral("Trailing")));
                        table->barButton(QStringLiteral("Trailing"))->click();
                        DeskDialog* dialog = nullptr;
                        WAIT_VERIFY((dialog = m_window->findChild<DeskDialog*>()) &&
                                    dialog->isVisible());
                        dialog->confirmButton()->click();
                    }};
        }
        // close all
        return {"POST", base + "/positions/close-all", [this] {
                    m_tab->runBulk(QStringLiteral("all"));
                    confirm();
                }};
    }

    void showPane(int pane) { test::findWidget<DesktopTerminal>(m_window.get())->choosePane(pane); }

    // Returns -1 while the table has not loaded the position. Callers wait for a row of 0 or more
    // before using it.
    static int tableRow(const DesktopPositions* table, const QString& id) {
        for (int i = 0; i < table->model()->rowCount(); ++i)
            if (table->model()->row(i).position.id == id) return i;
        return -1;
    }

    void confirm() {
        QAbstractButton* yes = nullptr;
        WAIT_VERIFY((yes = confirmButton(m_window.get())));
        yes->click();
    }

    // The failure shown in an open modify or partial close sheet.
    QString sheetError() const {
        // Empty when neither sheet is open or the open one has no error, so the test can use it as
        // a wait condition next to the toast.
        if (auto* modify = sheetContent<ModifySheet>(m_window.get())) return modify->error();
        if (auto* partial = sheetContent<PartialCloseSheet>(m_window.get()))
            return partial->error();
        return QString();
    }

    // A EURUSD position opened at the service; its id once the tab shows it.
    QString open(ls::Side side, double lots) {
        // Opened at the broker, so no order request is recorded. The id is returned once both the
        // tab and the chart have caught up, and an empty string after a time-out on either. The
        // chart check asks only for some position, which relies on the account having been emptied
        // before.
        qint64 id = 0;
        m_service->broker().marketOrder(*m_account, m_eur, side, lots, std::nullopt, std::nullopt,
                                        id);
        const QString text = QString::number(id);
        refreshTrading(*m_scope);
        const bool seen =
            QTest::qWaitFor([&] { return shown(text).id == text; }, 20000) &&
            QTest::qWaitFor([&] { return m_chart->scene().positions.size() > 0; }, 20000);
        return seen ? text : QString();
    }

    // An unknown id gives a default position, which lets open() poll by comparing the id and makes
    // shown(id).sl unset until the row arrives.
    Position shown(const QString& id) const {
        for (const Position& p : m_tab->shown())
            if (p.id == id) return p;
        return Position();
    }

    // Requests of that method to paths starting with `path` since the first `from`.
    size_t writesSince(size_t from, const std::string& method, const std::string& path) const {
        size_t n = 0;
        const auto& all = m_service->received();
        const std::string start = method + " " + path;
        // rfind with position 0 compares the start of the entry alone. The match is a prefix:
        // "POST /api/t/v1/orders" would also count a request to /orders/pending, so a stray one of
        // those would fail the row too.
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].rfind(start, 0) == 0) ++n;
        return n;
    }
};

// Supplies main() with a QApplication. The moc file is included after it because the Q_OBJECT
// class is declared in a source file and not in a header.
QTEST_MAIN(TestLostRepliesEndToEnd)
#include "tst_lostreplies.moc"
