// What the chart sends against the local trading service: dock orders wait for the account's
// preferences, carry default levels rounded to the price digits and never at or below zero,
// and the close box closes what is open when the trader says yes. EURUSD on a paused feed at
// a fixed price; every case counts the requests and checks their bodies.

#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <string>

#include "awaittask.h"
#include "broker.h"
#include "charttaps.h"
#include "core/formats.h"
#include "data/chartview.h"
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
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/chart/tradedock.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/toast.h"
#include "ui/trade/tradewidgets.h"
#include "widgetfind.h"

using namespace ov;

// Both wrappers keep the event loop running while they poll, for up to 20 seconds, well past the
// 9-second delay put on the preferences. On a time-out they leave the current function with a
// plain return, so they belong in functions returning void.
#define WAIT_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 20000)
#define WAIT_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 20000)

namespace {

// Gives an empty string while no toast is up, so a caller can poll it until the expected text
// appears.
QString toastText(const QWidget* window) {
    const QWidget* t = currentToast(window);
    return t ? t->accessibleName() : QString();
}

// The question of the open confirmation sheet; empty without one.
QString confirmQuestion(const QWidget* window) {
    // Sheets without the confirmAccept button are passed over, so another open sheet is not taken
    // for the question. Two patterns are needed: a single order reads "... at market", while the
    // batch text "Opens 2 separate market positions" does not contain that phrase.
    for (OvSheet* sheet : OvSheet::openSheets(window))
        if (sheet->findChild<QAbstractButton*>(QStringLiteral("confirmAccept")))
            for (const OvLabel* label : sheet->findChildren<OvLabel*>())
                if (label->text().contains(QLatin1String(" at market")) ||
                    label->text().startsWith(QLatin1String("Opens ")))
                    return label->text();
    return QString();
}

// Null while no confirmation is open, which lets callers wait for the button inside WAIT_VERIFY.
QAbstractButton* confirmButton(const QWidget* window) {
    for (OvSheet* sheet : OvSheet::openSheets(window))
        if (auto* b = sheet->findChild<QAbstractButton*>(QStringLiteral("confirmAccept"))) return b;
    return nullptr;
}

// Long enough for the chart to show its dock first, short of the receive time-out.
constexpr int kPrefsDelayMs = 9000;

}  // namespace

// The cases share one window, one service and one account, and Qt Test runs them in the order they
// are declared. ordersWaitForThePreferences has to stay first, because it needs the preferences to
// be still on their way after the sign-in.
class TestDockSendEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
        ls::Broker& broker = m_service->broker();
        // The feed is paused before the price is set, so no later tick replaces it. The cases
        // count on a bid of 1.08002 and an ask of 1.08014, 12 points apart at five digits.
        broker.setFeedPaused(true);
        QVERIFY(m_service->setBid("EURUSD", 1.08002));
        m_account = broker.account("orvane-demo", "1000001");
        QVERIFY(m_account);
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        QVERIFY(eur);
        m_eur = eur->id;
        // An open EURUSD position makes the chart open on EURUSD.
        qint64 id = 0;
        broker.marketOrder(*m_account, m_eur, ls::Side::Buy, 0.01, std::nullopt, std::nullopt, id);
        // The delay has to be in place before the sign-in below, or the app could have its
        // preferences before the first case looks at the dock.
        m_service->faults().rules.push_back(*ls::FaultRule::parse(
            QStringLiteral("delay:GET@/api/t/v1/preferences:1:%1").arg(kPrefsDelayMs), nullptr));
        m_service->faults().rules.back().times = 1;
        QVERIFY(test::startSignedIn(m_window, m_registry, *m_service, m_home, 20000,
                                    test::savedStore(test::builtInDemo())));
        m_scope = appScope();
        QVERIFY(m_scope);
        // The assignment sits inside the polled condition: the search repeats until the chart
        // exists, and the pointer found is kept for all cases.
        WAIT_VERIFY((m_chart = test::findWidget<ChartTab>(&m_window)));
        m_dock = m_chart->dock();
    }

    // Until the preferences are in, Buy and Sell are disabled and a tap sends nothing: the
    // default stop loss would be missing.
    void ordersWaitForThePreferences() {
        // The number of requests so far marks the start of the case; ordersSince(before) then
        // looks just at what came in later.
        const size_t before = m_service->received().size();
        // Quotes and dock come first, so that the disabled buttons checked below are not down to a
        // missing price.
        WAIT_VERIFY(m_chart->scene().quotesReady && m_dock->isVisible());
        QCOMPARE(m_chart->scene().quote.symbol, QStringLiteral("EURUSD"));
        // Guards the case itself: had the preferences already arrived, the checks on the disabled
        // buttons would fail for a misleading reason.
        QVERIFY2(m_scope->read(prefsProvider).isLoading(), "the preferences came too early");
        QVERIFY(!m_dock->buyButton()->isEnabled());
        QVERIFY(!m_dock->sellButton()->isEnabled());
        const QString loading =
            QStringLiteral("Your trading settings are still loading. Try again in a moment.");
        QCOMPARE(m_dock->buyButton()->toolTip(), loading);
        QCOMPARE(m_dock->sellButton()->accessibleDescription(), loading);
        // Calls the dock directly, because a disabled button ignores mouse clicks and the refusal
        // behind it would go untested.
        m_dock->quick(Side::buy);
        // Should a question appear after all, it is answered with yes, so that a wrongly accepted
        // order reaches the service and shows up in the count at the end.
        if (QAbstractButton* yes = confirmButton(&m_window)) yes->click();
        WAIT_COMPARE(toastText(&m_window),
                     QStringLiteral("Your trading settings are still loading. Try again in a "
                                    "moment."));
        WAIT_VERIFY(!m_scope->read(prefsProvider).isLoading());
        WAIT_VERIFY(m_dock->buyButton()->isEnabled());
        QVERIFY(m_dock->buyButton()->toolTip().isEmpty());
        // Counted after the preferences are in, so an order that was held back and sent once they
        // arrived would be caught too.
        QCOMPARE(ordersSince(before).size(), size_t(0));
    }

    // The question names the stop loss and take profit that go with the order, and what is sent
    // is what it named.
    void confirmNamesTheLevels_data() {
        // Distances are in points of 0.00001 and 0 stands for no level. From the ask of 1.08014 a
        // buy gets its stop at 1.08014 - 0.00300 = 1.07714 and its target at 1.08014 + 0.00500 =
        // 1.08514.
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("sl");
        QTest::addColumn<double>("tp");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("orders");
        QTest::newRow("confirm, both")
            << int(TradeMode::confirm) << 300.0 << 500.0
            << QStringLiteral(
                   "Buy 0.10 lots at market (now 1.08014). Stop loss 1.07714, take "
                   "profit 1.08514.")
            << 1;
        QTest::newRow("confirm, target only")
            << int(TradeMode::confirm) << 0.0 << 500.0
            << QStringLiteral("Buy 0.10 lots at market (now 1.08014). Take profit 1.08514.") << 1;
        QTest::newRow("confirm, none")
            << int(TradeMode::confirm) << 0.0 << 0.0
            << QStringLiteral("Buy 0.10 lots at market (now 1.08014)") << 1;
        // The 2 positions and the 0 ms come from the batch settings in setMode, and 2 x 0.10 gives
        // the 0.20 lots in total. Changing those settings means changing this text and the order
        // count.
        QTest::newRow("batch, both")
            << int(TradeMode::batch) << 300.0 << 500.0
            << QStringLiteral(
                   "Opens 2 separate market positions of 0.10 lots each (0.20 lots in "
                   "total), 0 ms apart. Now 1.08014. Stop loss 1.07714, take profit "
                   "1.08514 on each.")
            << 2;
    }
    void confirmNamesTheLevels() {
        QFETCH(int, mode);
        QFETCH(double, sl);
        QFETCH(double, tp);
        setDefaults(sl, tp);
        setMode(TradeMode(mode));
        const size_t before = m_service->received().size();
        QTest::mouseClick(m_dock->buyButton(), Qt::LeftButton);
        QAbstractButton* yes = nullptr;
        WAIT_VERIFY((yes = confirmButton(&m_window)));
        QTEST(confirmQuestion(&m_window), "question");
        // With the question still open nothing may have been sent; the orders counted below
        // therefore follow from the yes.
        QCOMPARE(ordersSince(before).size(), size_t(0));
        yes->click();
        QFETCH(int, orders);
        WAIT_COMPARE(ordersSince(before).size(), size_t(orders));
        // Waits for the dock to take orders again, so the next row does not click a disabled
        // button.
        WAIT_VERIFY(m_dock->buyButton()->isEnabled());
        for (const std::string& body : ordersSince(before)) {
            const Json order = Json::parse(body);
            // A level that is off must be missing from the body altogether; a key holding 0 would
            // fail here.
            QCOMPARE(order.contains("sl"), sl > 0);
            QCOMPARE(order.contains("tp"), tp > 0);
            // QCOMPARE allows doubles a tiny relative difference, so this checks the level but not
            // its last digits. defaultLevelsAreSentAtThePriceDigits does that by comparing text.
            if (sl > 0) QCOMPARE(order["sl"].get<double>(), 1.07714);
            if (tp > 0) QCOMPARE(order["tp"].get<double>(), 1.08514);
        }
        // Puts the account back to a single 0.01 lot EURUSD position, as initTestCase left it.
        // This happens at the broker, behind the app's back, hence the refresh afterwards.
        m_service->broker().closeAll(*m_account, "all");
        qint64 id = 0;
        m_service->broker().marketOrder(*m_account, m_eur, ls::Side::Buy, 0.01, std::nullopt,
                                        std::nullopt, id);
        refreshTrading(*m_scope);
    }

    // A default stop 300 points below an ask of 1.08014 is 1.07714, not 1.0771400000000002.
    void defaultLevelsAreSentAtThePriceDigits() {
        setDefaults(300, 0);
        setMode(TradeMode::oneClick);
        const Quote quote = m_chart->scene().quote;
        QCOMPARE(fmtPrice(quote.ask, 5), QStringLiteral("1.08014"));
        // The operator compares exactly, unlike QCOMPARE. If the plain subtraction gave a clean
        // 1.07714, the case would pass without any rounding and prove nothing.
        QVERIFY(quote.ask - 300 * std::pow(10.0, -5) != 1.07714);  // the noise is there
        const size_t before = m_service->received().size();
        const size_t open = m_account->positions.size();
        QTest::mouseClick(m_dock->buyButton(), Qt::LeftButton);
        // One-click mode asks no question, so the new position at the service is the sign that the
        // order went through.
        WAIT_COMPARE(m_account->positions.size(), open + 1);
        // The bodies are compared as text, where 1.07714 and 1.0771400000000002 differ. The
        // one-element list also demands exactly one order, with no take profit keys since that
        // default is 0.
        QCOMPARE(ordersSince(before), std::vector<std::string>{Json({{"instrument_id", m_eur},
                                                                     {"side", "buy"},
                                                                     {"lots", 0.1},
                                                                     {"volume", 0.1},
                                                                     {"sl", 1.07714},
                                                                     {"stop_loss", 1.07714}})
                                                                   .dump()});
    }

    // A distance beyond the price is refused with its reason before the trader is asked, for a
    // single order and a batch; the distance fields take at most seven digits.
    void levelsAtOrBelowZeroAreRefused_data() {
        // A buy can lose its stop below zero, a sell its target. 200000 points are 2.0, so the
        // buy's stop would be 1.08014 - 2 = -0.91986. 108002 points from the bid of 1.08002 land
        // exactly on 0, the edge that must be refused too. 9999999 is the largest distance seven
        // digits can hold.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("buy");
        QTest::addColumn<double>("sl");
        QTest::addColumn<double>("tp");
        QTest::addColumn<QString>("message");
        const QString stop =
            QStringLiteral("Stop loss must be above 0. Choose a smaller distance in points.");
        const QString target =
            QStringLiteral("Take profit must be above 0. Choose a smaller distance in points.");
        QTest::newRow("one-click buy, stop below zero")
            << int(TradeMode::oneClick) << true << 200000.0 << 0.0 << stop;
        QTest::newRow("one-click sell, target at zero")
            << int(TradeMode::oneClick) << false << 0.0 << 108002.0 << target;
        QTest::newRow("confirm sell, target below zero")
            << int(TradeMode::confirm) << false << 0.0 << 200000.0 << target;
        QTest::newRow("batch buy, stop below zero")
            << int(TradeMode::batch) << true << 9999999.0 << 0.0 << stop;
    }
    void levelsAtOrBelowZeroAreRefused() {
        QFETCH(int, mode);
        QFETCH(bool, buy);
        QFETCH(double, sl);
        QFETCH(double, tp);
        setDefaults(sl, tp);
        setMode(TradeMode(mode));
        const size_t before = m_service->received().size();
        QTest::mouseClick(buy ? m_dock->buyButton() : m_dock->sellButton(), Qt::LeftButton);
        // Refused at once: no question was asked.
        QVERIFY(OvSheet::openSheets(&m_window).isEmpty());
        QFETCH(QString, message);
        WAIT_COMPARE(toastText(&m_window), message);
        WAIT_VERIFY(m_dock->buyButton()->isEnabled());
        // Counted once the message is up and the dock is ready again, so the refusal has run its
        // course by then.
        QCOMPARE(ordersSince(before).size(), size_t(0));
    }

    void distanceFieldsAreBounded() {
        m_dock->editLots();
        QLineEdit* sl = nullptr;
        WAIT_VERIFY((sl = m_window.findChild<QLineEdit*>(QStringLiteral("volumeSl"))));
        // Emptied first, because typed digits would otherwise join the distance already in the
        // field and the seven-digit limit would cut elsewhere.
        sl->clear();
        QTest::keyClicks(sl, QStringLiteral("123456789"));
        QCOMPARE(sl->text(), QStringLiteral("1234567"));
        for (OvSheet* sheet : OvSheet::openSheets(&m_window))
            QTest::keyClick(sheet, Qt::Key_Escape);
        // The next case searches the open sheets for its confirmation, so none may be left behind.
        WAIT_VERIFY(OvSheet::openSheets(&m_window).isEmpty());
    }

    // The close box's question shows 1.00 lot; a partial close elsewhere leaves 0.60 before the
    // trader says yes: the close goes without lots and nothing stays open.
    void closeBoxClosesWhatIsOpen() {
        setDefaults(0, 0);
        setMode(TradeMode::confirm);
        // Clears the account first, so that the empty position list at the end speaks for this one
        // position.
        m_service->broker().closeAll(*m_account, "all");
        qint64 number = 0;
        m_service->broker().marketOrder(*m_account, m_eur, ls::Side::Buy, 1.0, std::nullopt,
                                        std::nullopt, number);
        const QString id = QString::number(number);
        refreshTrading(*m_scope);
        // The chart has to know the 1.00 lot before the tap, or the question would not be asked on
        // the old size.
        WAIT_VERIFY(chartLots(id) == 1.0);
        WAIT_VERIFY(m_chart->scene().bars == ChartScene::Bars::ready);
        QVERIFY(tapCloseBox(id));
        QAbstractButton* yes = nullptr;
        WAIT_VERIFY((yes = confirmButton(&m_window)));
        m_service->broker().closePosition(*m_account, number, 0.4);
        refreshTrading(*m_scope);
        // Yes is clicked after the chart has taken in 1.00 - 0.40 = 0.60, while the question still
        // dates from 1.00.
        WAIT_VERIFY(chartLots(id) == 0.6);
        const size_t before = m_service->received().size();
        yes->click();
        WAIT_VERIFY(m_account->positions.empty());
        // The path carries this position's number, and the one-element list means a single close
        // request: a repeated one would fail.
        QCOMPARE(bodiesSince(before, "POST /api/t/v1/positions/" + id.toStdString() + "/close"),
                 std::vector<std::string>{""});
    }

private:
    QMainWindow m_window;
    PlatformRegistry m_registry;
    // Declared ahead of m_service and so destroyed after it: the directory outlives the service
    // that was started on it.
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    // The raw pointers from here on are borrowed; initTestCase fills them and nothing in this
    // class deletes them.
    Scope* m_scope = nullptr;
    ChartTab* m_chart = nullptr;
    TradeDock* m_dock = nullptr;
    ls::Account* m_account = nullptr;
    qint64 m_eur = 0;

    // Starts from the current chart preferences and replaces the two distances, so the trade mode
    // set earlier stays. The write is awaited first, then the chart's own scene is polled, because
    // the dock must work with the new values before a case clicks.
    void setDefaults(double sl, double tp) {
        PrefsN& prefs = m_scope->notifier(prefsProvider);
        const Json chart = prefs.cur().chart();
        test::awaitTask(prefs.setChart(
            withChartView(chart, chartViewOf(chart).copyWith({.slPoints = sl, .tpPoints = tp}))));
        WAIT_COMPARE(chartViewOf(m_chart->scene().prefs.chart()).slPoints, sl);
    }

    // Changes the mode on top of the current chart preferences, leaving the distances from
    // setDefaults in place. The batch settings are passed for every mode; their 2 and 0 reappear
    // in the batch question.
    void setMode(TradeMode mode) {
        PrefsN& prefs = m_scope->notifier(prefsProvider);
        test::awaitTask(
            prefs.setChart(withTradeMode(prefs.cur().chart(), mode, BatchCfg{2, 10, 0})));
        WAIT_COMPARE(tradeModeOf(m_chart->scene().prefs.chart(), m_chart->scene().prefs.oneTap()),
                     mode);
    }

    // Returns 0 for a position the chart does not show yet, so a caller can poll until the
    // expected size appears.
    double chartLots(const QString& id) const {
        for (const Position& p : m_chart->scene().positions)
            if (p.id == id) return p.lots;
        return 0;
    }

    bool tapCloseBox(const QString& id) { return test::tapChartHit(*m_chart, id, 20000); }

    // `from` is a count of received requests taken earlier, and `request` is the method and path
    // together.
    std::vector<std::string> bodiesSince(size_t from, const std::string& request) const {
        return test::bodiesSince(*m_service, from, request);
    }
    std::vector<std::string> ordersSince(size_t from) const {
        return bodiesSince(from, "POST /api/t/v1/orders");
    }
};

QTEST_MAIN(TestDockSendEndToEnd)
#include "tst_docksend.moc"
