// Orders, positions, triggers and account figures of the local service, over HTTP.

#include "broker.h"
#include "lsclient.h"
#include "market.h"

#include <QtTest>

using namespace ov::ls;
using namespace ov::ls::test;

namespace {

// Sends the lots under both names, lots and volume, with the same value. Entries in extra are
// copied last, so they can add keys such as type and price or replace one of the basic ones.
Json order(qint64 instrument, const char* side, double lots, Json extra = Json::object()) {
    Json body{{"instrument_id", instrument}, {"side", side}, {"lots", lots}, {"volume", lots}};
    for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
    return body;
}

// The lookup result is dereferenced without a check, so the symbol has to exist in the simulated
// market.
qint64 idOf(const char* symbol, LocalService& s) {
    return s.market().findSymbol(symbol)->id;
}

}  // namespace

// Tests start their own service with a fresh demo account and, where the price matters, set the
// bid by hand, so the expected figures can be worked out on paper. Money is in whole cents, and
// the ask follows from the bid by the instrument's spread, 0.00012 for EURUSD.
class TestTrading : public QObject {
    Q_OBJECT

private slots:
    void marketOrderProfitAndMargin_data();
    void marketOrderProfitAndMargin();
    void accountFiguresFollowPrices();
    void pendingOrdersTrigger_data();
    void pendingOrdersTrigger();
    void pendingOrderOnTheWrongSideIsRefused_data();
    void pendingOrderOnTheWrongSideIsRefused();
    void stopLossAndTakeProfitClose_data();
    void stopLossAndTakeProfitClose();
    void trailingStopFollowsAndCloses();
    void stopOutClosesTheWorstPosition();
    void partialCloseSplitsCosts();
    void partialCloseBounds_data();
    void partialCloseBounds();
    void closeAllByWhich_data();
    void closeAllByWhich();
    void modifyChecksLevelsAndRemovesWithNull();
    void lotRules_data();
    void lotRules();
    void marginAndModeRefusals();
    void swapIsChargedAtTheRoll();
    void cancelPending();
};

// The price columns are bids; openPrice is what the order must fill at, the ask for a buy and the
// bid for a sell. The first row gains 0.005 on 10,000 units, so 50.00, and ties up 1.10012 *
// 10,000 / 100 = 110.01.
void TestTrading::marketOrderProfitAndMargin_data() {
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("side");
    QTest::addColumn<double>("lots");
    QTest::addColumn<double>("bidAtOpen");
    QTest::addColumn<double>("bidLater");
    QTest::addColumn<double>("openPrice");
    QTest::addColumn<qint64>("profit");
    QTest::addColumn<qint64>("margin");
    QTest::addColumn<qint64>("commission");
    // Profit converts from the quote currency at the mid; margin uses the open price and the
    // smaller of the account's leverage (100) and the instrument's cap.
    QTest::newRow("EURUSD buy at the ask")
        << "EURUSD"
        << "buy" << 0.1 << 1.1 << 1.10512 << 1.10012 << qint64(5000) << qint64(11001) << qint64(60);
    // A sell closes at the ask, 1.10512 + 0.00012 = 1.10524. The loss is 0.00524 * 20,000 =
    // 104.80, and the commission is 6.00 a lot, so 1.20 for 0.2 lots.
    QTest::newRow("EURUSD sell closes at the ask")
        << "EURUSD"
        << "sell" << 0.2 << 1.1 << 1.10512 << 1.1 << qint64(-10480) << qint64(22000) << qint64(120);
    // One yen on 100,000 units is 100,000 JPY, divided by the later mid of 151.021 gives 662.16
    // USD. The margin isn't exactly 1,000.00 because the open price is the ask while the
    // conversion uses the mid: 15,001,400 / 150.007 / 100 = 1,000.05.
    QTest::newRow("USDJPY profit in yen") << "USDJPY"
                                          << "buy" << 1.0 << 150.0 << 151.014 << 150.014
                                          << qint64(66216) << qint64(100005) << qint64(600);
    // Half a lot is 50 units. The profit of 485.00 means a move of 9.70 rather than 10.00, because
    // the sell closes at an ask 0.30 above the bid.
    QTest::newRow("XAUUSD sell") << "XAUUSD"
                                 << "sell" << 0.5 << 2000.0 << 1990.0 << 2000.0 << qint64(48500)
                                 << qint64(100000) << qint64(0);
    // The cap of 20 beats the account's 100: 5000.5 * 2 / 20 = 500.05. The profit is 9.5 points on
    // 2 units.
    QTest::newRow("US500 index, leverage cap 20")
        << "US500"
        << "buy" << 2.0 << 5000.0 << 5010.0 << 5000.5 << qint64(1900) << qint64(50005) << qint64(0);
    // With a cap of 5 the margin is 51,025 * 0.1 / 5 = 1,020.50, and the profit is 975 * 0.1 =
    // 97.50.
    QTest::newRow("BTCUSD, leverage cap 5") << "BTCUSD"
                                            << "buy" << 0.1 << 51000.0 << 52000.0 << 51025.0
                                            << qint64(9750) << qint64(102050) << qint64(0);
}

// Takes one position through its whole life: fill, price move, close, then the balance and the
// history. The profit shown while the position is open must be the very amount booked when it
// closes, so the price isn't touched between the two.
void TestTrading::marketOrderProfitAndMargin() {
    QFETCH(QString, symbol);
    QFETCH(QString, side);
    QFETCH(double, lots);
    QFETCH(double, bidAtOpen);
    QFETCH(double, bidLater);
    QFETCH(double, openPrice);
    QFETCH(qint64, profit);
    QFETCH(qint64, margin);
    QFETCH(qint64, commission);
    Rig rig;
    QVERIFY2(rig.started, qPrintable(rig.error));
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin(1000000, 100).isEmpty());
    // Named, so that the c_str() handed to idOf below points into a string that stays alive.
    const std::string sym = symbol.toStdString();
    QVERIFY(rig.service->setBid(sym, bidAtOpen));

    const Reply placed = c.post(Client::t("/orders"), order(idOf(sym.c_str(), *rig.service),
                                                            side.toUtf8().constData(), lots));
    QCOMPARE(placed.status, 200);
    const Json pos = placed.json()["position"];
    QCOMPARE(pos["open_price"].get<double>(), openPrice);
    QCOMPARE(pos["margin"].get<qint64>(), margin);
    QCOMPARE(pos["commission"].get<qint64>(), commission);
    QCOMPARE(pos["lots"].get<double>(), lots);

    QVERIFY(rig.service->setBid(sym, bidLater));
    const Json rows = c.get(Client::t("/positions"), {{"status", "open"}}).json()["positions"];
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0]["profit"].get<qint64>(), profit);
    // Reading a JSON number as qint64 would also accept 5000.0 and hide the difference, so the
    // type is checked separately.
    QVERIFY(rows[0]["profit"].is_number_integer());

    const QString id = str(pos["id"]);
    QCOMPARE(c.post(Client::t("/positions/") + id + "/close").status, 200);
    const Json me = c.get(Client::t("/me")).json();
    // Profit and commission reach the balance together at the close. For the first row that is
    // 1000000 + 5000 - 60 = 1004940.
    QCOMPARE(me["balance"].get<qint64>(), 1000000 + profit - commission);
    QCOMPARE(me["margin"].get<qint64>(), 0);
    // Without open positions the margin is zero and there is no ratio to give, so the level is
    // null and not a number.
    QVERIFY(me["margin_level"].is_null());
    const Json deals =
        c.get(Client::t("/history"), {{"start", "2024-03-04"}, {"end", "2024-03-04"}})
            .json()["trades"];
    QCOMPARE(deals.size(), size_t(1));
    QCOMPARE(deals[0]["profit"].get<qint64>(), profit);
    QCOMPARE(deals[0]["commission"].get<qint64>(), commission);
    QCOMPARE(deals[0]["net"].get<qint64>(), profit - commission);
    // A buy closes at the bid that was set. For a sell the close is at the ask, which is taken
    // from the current price of the open row instead of repeating each instrument's spread here.
    QCOMPARE(deals[0]["close_price"].get<double>(),
             pos["side"] == "buy" ? bidLater : rows[0]["current_price"].get<double>());
}

// Checks how the figures build on one another while a position is open: the balance stays put,
// floating holds the price loss and the commission, equity is their sum, and free margin is equity
// less margin.
void TestTrading::accountFiguresFollowPrices() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin(1000000, 100).isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    QCOMPARE(c.post(Client::t("/orders"), order(1, "buy", 1.0)).status, 200);
    rig.service->setBid("EURUSD", 1.09012);  // 1000 points below the open at 1.10012
    const Json me = c.get(Client::t("/me")).json();
    // -1,000.00 on the price and 6.00 commission; margin 1,100.12.
    QCOMPARE(me["balance"].get<qint64>(), 1000000);
    QCOMPARE(me["floating"].get<qint64>(), -100600);
    QCOMPARE(me["equity"].get<qint64>(), 899400);
    QCOMPARE(me["margin"].get<qint64>(), 110012);
    QCOMPARE(me["free_margin"].get<qint64>(), 899400 - 110012);
    // Whole percent, rounded down by integer division: 89940000 / 110012 is 817.5, so 817.
    QCOMPARE(me["margin_level"].get<qint64>(), 899400 * 100 / 110012);
    QCOMPARE(me["margin_call"].get<int>(), 100);
    QCOMPARE(me["stop_out"].get<int>(), 50);
}

void TestTrading::pendingOrdersTrigger_data() {
    QTest::addColumn<QString>("side");
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("price");
    // This bid comes close without reaching the order. For the buy limit at 1.099, a bid of 1.0995
    // puts the ask at 1.09962, still too high.
    QTest::addColumn<double>("bidBefore");
    QTest::addColumn<double>("bidTrigger");
    QTest::addColumn<double>("openPrice");
    // EURUSD starts at 1.10000 / 1.10012; buys fill at the ask, sells at the bid.
    QTest::newRow("buy limit") << "buy"
                               << "limit" << 1.099 << 1.0995 << 1.0988 << 1.09892;
    // The ask decides, and the fill is at the market rather than at the order's price: at a bid of
    // 1.101 the ask is 1.10112, past the stop at 1.101, and the position opens there.
    QTest::newRow("buy stop") << "buy"
                              << "stop" << 1.101 << 1.1005 << 1.101 << 1.10112;
    // For sells the bid decides. It passes the limit by 5 points, and the fill takes the better
    // price of 1.10105.
    QTest::newRow("sell limit") << "sell"
                                << "limit" << 1.101 << 1.1009 << 1.10105 << 1.10105;
    // A stop passed by the market fills at the worse price, 1.09895 for an order at 1.099.
    QTest::newRow("sell stop") << "sell"
                               << "stop" << 1.099 << 1.0991 << 1.09895 << 1.09895;
}

// Moves the price in two steps, one that must leave the order waiting and one that must fill it,
// so a trigger that fires too early is caught as well as one that never fires.
void TestTrading::pendingOrdersTrigger() {
    QFETCH(QString, side);
    QFETCH(QString, type);
    QFETCH(double, price);
    QFETCH(double, bidBefore);
    QFETCH(double, bidTrigger);
    QFETCH(double, openPrice);
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    // A null stop loss sent with the order has to be accepted and to mean no stop.
    Json body = order(1, side.toUtf8().constData(), 0.1,
                      Json{{"type", type.toStdString()}, {"price", price}, {"sl", nullptr}});
    const Reply placed = c.post(Client::t("/orders/pending"), body);
    QCOMPARE(placed.status, 200);
    QCOMPARE(placed.json()["order"]["type"].get<std::string>(), type.toStdString());

    rig.service->setBid("EURUSD", bidBefore);
    QCOMPARE(c.get(Client::t("/orders/pending")).json()["orders"].size(), size_t(1));
    QCOMPARE(c.get(Client::t("/positions")).json()["positions"].size(), size_t(0));

    rig.service->setBid("EURUSD", bidTrigger);
    QCOMPARE(c.get(Client::t("/orders/pending")).json()["orders"].size(), size_t(0));
    const Json positions = c.get(Client::t("/positions")).json()["positions"];
    QCOMPARE(positions.size(), size_t(1));
    QCOMPARE(positions[0]["side"].get<std::string>(), side.toStdString());
    QCOMPARE(positions[0]["open_price"].get<double>(), openPrice);
    // The position refers back to the pending order it came from.
    QCOMPARE(positions[0]["order_id"], placed.json()["order"]["id"]);
}

// A pending order that the market has already passed is refused. The two prices of 1.1001 lie
// between the bid of 1.10000 and the ask of 1.10012, so these rows also show which side is used:
// the buy stop fails against the ask and the sell stop against the bid.
void TestTrading::pendingOrderOnTheWrongSideIsRefused_data() {
    QTest::addColumn<QString>("side");
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("detail");
    QTest::newRow("buy limit above the ask")
        << "buy"
        << "limit" << 1.1002 << "A buy limit must be below the ask (1.10012).";
    QTest::newRow("buy stop below the ask")
        << "buy"
        << "stop" << 1.1001 << "A buy stop must be above the ask (1.10012).";
    QTest::newRow("sell limit below the bid")
        << "sell"
        << "limit" << 1.0999 << "A sell limit must be above the bid (1.10000).";
    QTest::newRow("sell stop above the bid")
        << "sell"
        << "stop" << 1.1001 << "A sell stop must be below the bid (1.10000).";
}

void TestTrading::pendingOrderOnTheWrongSideIsRefused() {
    QFETCH(QString, side);
    QFETCH(QString, type);
    QFETCH(double, price);
    QFETCH(QString, detail);
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    const Reply r = c.post(Client::t("/orders/pending"),
                           order(1, side.toUtf8().constData(), 0.1,
                                 Json{{"type", type.toStdString()}, {"price", price}}));
    // The request itself is well formed and only the market speaks against it, so the answer is
    // 400 with a plain sentence in detail; field errors come as 422 with a list.
    QCOMPARE(r.status, 400);
    QCOMPARE(str(r.json()["detail"]), detail);
    QCOMPARE(c.get(Client::t("/orders/pending")).json()["orders"].size(), size_t(0));
}

// Closing happens at the market price that reached the level, not at the level. The buy stop at
// 1.098 closes at a bid of 1.0979, so the loss is (1.10012 - 1.0979) * 10,000 = 22.20, not 21.20.
void TestTrading::stopLossAndTakeProfitClose_data() {
    QTest::addColumn<QString>("side");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("bidAfter");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<qint64>("profit");
    QTest::newRow("buy stop loss") << "buy"
                                   << "stop_loss" << 1.098 << 1.0979 << "sl" << qint64(-2220);
    QTest::newRow("buy take profit") << "buy"
                                     << "take_profit" << 1.103 << 1.1031 << "tp" << qint64(2980);
    // The bid of 1.1019 is still below the level, but the ask of 1.10202 has passed it, and a sell
    // is closed at the ask. The loss is 0.00202 * 10,000 = 20.20.
    QTest::newRow("sell stop loss on the ask")
        << "sell"
        << "stop_loss" << 1.102 << 1.1019 << "sl" << qint64(-2020);
    // The ask has to come down to the level too: a bid of 1.0968 puts it at 1.09692, for a profit
    // of 0.00308 * 10,000 = 30.80.
    QTest::newRow("sell take profit on the ask")
        << "sell"
        << "take_profit" << 1.097 << 1.0968 << "tp" << qint64(3080);
}

void TestTrading::stopLossAndTakeProfitClose() {
    QFETCH(QString, side);
    QFETCH(QString, key);
    QFETCH(double, level);
    QFETCH(double, bidAfter);
    QFETCH(QString, reason);
    QFETCH(qint64, profit);
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    const Reply placed = c.post(Client::t("/orders"), order(1, side.toUtf8().constData(), 0.1,
                                                            Json{{key.toStdString(), level}}));
    QCOMPARE(placed.status, 200);
    rig.service->setBid("EURUSD", (level + 1.1) / 2);  // halfway: still open
    QCOMPARE(c.get(Client::t("/positions")).json()["positions"].size(), size_t(1));
    rig.service->setBid("EURUSD", bidAfter);
    QCOMPARE(c.get(Client::t("/positions")).json()["positions"].size(), size_t(0));
    const Json deal = c.get(Client::t("/history"), {{"start", "2024-03-04"}, {"end", "2024-03-04"}})
                          .json()["trades"][0];
    QCOMPARE(str(deal["reason"]), reason);
    QCOMPARE(deal["profit"].get<qint64>(), profit);
}

// With 100 points of distance the stop follows 0.00100 behind the bid, and with a step of 10 it
// moves only when it can gain at least 0.00010. The open price is 1.10012, and the bids below are
// chosen around these limits.
void TestTrading::trailingStopFollowsAndCloses() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    const QString id =
        str(c.post(Client::t("/orders"), order(1, "buy", 0.1)).json()["position"]["id"]);
    const Reply set = c.patch(Client::t("/positions/") + id + "/trailing",
                              Json{{"points", 100.0}, {"step", 10.0}});
    QCOMPARE(set.status, 200);
    // Reads the first position in the list, so it may be called only while a position is open.
    auto sl = [&] { return c.get(Client::t("/positions")).json()["positions"][0]["sl"]; };

    rig.service->setBid("EURUSD", 1.101);  // 100 points behind is below the open: no stop yet
    QVERIFY(sl().is_null());
    // The stop would be at 1.101, now above the open price, so it is set for the first time.
    rig.service->setBid("EURUSD", 1.102);
    QCOMPARE(sl().get<double>(), 1.101);
    // The stop could move to 1.10105, a gain of 5 points where 10 are needed, so it stays.
    rig.service->setBid("EURUSD", 1.10205);  // less than a step further
    QCOMPARE(sl().get<double>(), 1.101);
    rig.service->setBid("EURUSD", 1.103);
    QCOMPARE(sl().get<double>(), 1.102);
    // The bid falls below the stop at 1.102 and the position closes at 1.1019: 0.00178 * 10,000 =
    // 17.80. The reason is trailing and not sl, so the history tells a stop that followed the
    // price from one set by hand.
    rig.service->setBid("EURUSD", 1.1019);
    QCOMPARE(c.get(Client::t("/positions")).json()["positions"].size(), size_t(0));
    const Json deal = c.get(Client::t("/history"), {{"start", "2024-03-04"}, {"end", "2024-03-04"}})
                          .json()["trades"][0];
    QCOMPARE(str(deal["reason"]), QStringLiteral("trailing"));
    QCOMPARE(deal["profit"].get<qint64>(), 1780);

    // Null points switch it off.
    const QString second =
        str(c.post(Client::t("/orders"), order(1, "buy", 0.1)).json()["position"]["id"]);
    QCOMPARE(c.patch(Client::t("/positions/") + second + "/trailing",
                     Json{{"points", 50.0}, {"step", nullptr}})
                 .status,
             200);
    QCOMPARE(c.patch(Client::t("/positions/") + second + "/trailing",
                     Json{{"points", nullptr}, {"step", nullptr}})
                 .status,
             200);
    // A rise this large would have pulled up any trailing stop that was still on. The earlier
    // patch left no stop either, as 50 points below the bid of 1.1019 is under the open at
    // 1.10202.
    rig.service->setBid("EURUSD", 1.2);
    QVERIFY(sl().is_null());
}

// Two positions share a small account, and the larger one takes it below the stop-out level of 50
// percent. Closing that one frees enough margin, so the other must be left alone.
void TestTrading::stopOutClosesTheWorstPosition() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin(100000, 100).isEmpty());  // 1,000.00
    rig.service->setBid("EURUSD", 1.1);
    rig.service->setBid("GBPUSD", 1.3);
    QCOMPARE(c.post(Client::t("/orders"), order(1, "buy", 0.5)).status, 200);
    QCOMPARE(c.post(Client::t("/orders"), order(2, "buy", 0.1)).status, 200);
    // 1.08500: the EURUSD buy loses 756.00; equity falls below half the margin.
    rig.service->setBid("EURUSD", 1.085);
    const Json positions = c.get(Client::t("/positions")).json()["positions"];
    QCOMPARE(positions.size(), size_t(1));
    QCOMPARE(str(positions[0]["symbol"]), QStringLiteral("GBPUSD"));
    const Json deal = c.get(Client::t("/history"), {{"start", "2024-03-04"}, {"end", "2024-03-04"}})
                          .json()["trades"][0];
    QCOMPARE(str(deal["reason"]), QStringLiteral("stop_out"));
    QCOMPARE(deal["profit"].get<qint64>(), -75600);
    const Json me = c.get(Client::t("/me")).json();
    // Only the closed position is booked, with its loss and its commission of 3.00 for half a lot,
    // leaving 241.00. Against the margin of about 130 that is well above 50 percent.
    QCOMPARE(me["balance"].get<qint64>(), 100000 - 75600 - 300);
    QVERIFY(me["margin_level"].get<qint64>() >= 50);
}

// Closing 0.1 of 0.3 lots books a third of the commission with the deal and leaves the rest on the
// position, which keeps its id.
void TestTrading::partialCloseSplitsCosts() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    const Json pos = c.post(Client::t("/orders"), order(1, "buy", 0.3)).json()["position"];
    QCOMPARE(pos["commission"].get<qint64>(), 180);
    rig.service->setBid("EURUSD", 1.10112);
    const QString id = str(pos["id"]);
    const Reply closed =
        c.post(Client::t("/positions/") + id + "/close", Json{{"lots", 0.1}, {"volume", 0.1}});
    QCOMPARE(closed.status, 200);
    const Json deal = closed.json()["deal"];
    QCOMPARE(deal["lots"].get<double>(), 0.1);
    // Only the closed part earns: 0.001 * 10,000 = 10.00.
    QCOMPARE(deal["profit"].get<qint64>(), 1000);
    QCOMPARE(deal["commission"].get<qint64>(), 60);
    QCOMPARE(str(deal["reason"]), QStringLiteral("partial"));
    const Json rest = c.get(Client::t("/positions")).json()["positions"][0];
    QCOMPARE(str(rest["id"]), id);
    QCOMPARE(rest["lots"].get<double>(), 0.2);
    QCOMPARE(rest["commission"].get<qint64>(), 120);
    // The margin left is the old amount less the closed share, 33004 - 11001 = 22003. Working it
    // out anew for 0.2 lots would give 22002, so subtracting is what keeps the two parts adding up
    // to the whole.
    QCOMPARE(rest["margin"].get<qint64>(), 33004 - 11001);
    QCOMPARE(c.get(Client::t("/me")).json()["balance"].get<qint64>(), 1000000 + 1000 - 60);
}

// Lots that break the instrument's rules are a field error, 422. Asking for more than the position
// holds is a valid number that doesn't fit this position, so it gets 400. Naming the full size
// closes the position like a close without a body.
void TestTrading::partialCloseBounds_data() {
    QTest::addColumn<double>("lots");
    QTest::addColumn<int>("status");
    QTest::newRow("more than held") << 0.4 << 400;
    QTest::newRow("off the lot step") << 0.015 << 422;
    QTest::newRow("zero") << 0.0 << 422;
    QTest::newRow("the whole position") << 0.3 << 200;
}

void TestTrading::partialCloseBounds() {
    QFETCH(double, lots);
    QFETCH(int, status);
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    const QString id =
        str(c.post(Client::t("/orders"), order(1, "buy", 0.3)).json()["position"]["id"]);
    const Reply r =
        c.post(Client::t("/positions/") + id + "/close", Json{{"lots", lots}, {"volume", lots}});
    QCOMPARE(r.status, status);
    // The shape of detail goes with the status: a list of field errors for 422, one sentence for
    // 400.
    if (status == 422) QVERIFY(r.json()["detail"].is_array());
    if (status == 400) QVERIFY(r.json()["detail"].is_string());
    // A refused close must leave the position in place.
    QCOMPARE(c.get(Client::t("/positions")).json()["positions"].size(),
             size_t(status == 200 ? 0 : 1));
}

// The left column names the sides of what remains, in the order opened. After the winners are
// closed, the EURUSD sell and the GBPUSD buy are left; after the losers, the EURUSD buy.
void TestTrading::closeAllByWhich_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("closed");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("all") << "all" << 3 << QStringList{};
    QTest::newRow("winners") << "winners" << 1 << QStringList{"sell", "buy"};
    QTest::newRow("losers") << "losers" << 2 << QStringList{"buy"};
}

void TestTrading::closeAllByWhich() {
    QFETCH(QString, which);
    QFETCH(int, closed);
    QFETCH(QStringList, left);
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    rig.service->setBid("GBPUSD", 1.3);
    QCOMPARE(c.post(Client::t("/orders"), order(1, "buy", 0.1)).status,
             200);  // winner after the move
    QCOMPARE(c.post(Client::t("/orders"), order(1, "sell", 0.1)).status, 200);  // loser
    QCOMPARE(c.post(Client::t("/orders"), order(2, "buy", 0.1)).status, 200);   // loser: the spread
    // At this bid the EURUSD buy is up 18.80, as 1.102 - 1.10012 is 0.00188 on 10,000 units, and
    // the sell is down 21.20 against the ask of 1.10212. GBPUSD hasn't moved, so its buy is still
    // down by the spread.
    rig.service->setBid("EURUSD", 1.102);
    const Reply r = c.post(Client::t("/positions/close-all?which=") + which);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json()["closed"].get<int>(), closed);
    QStringList sides;
    const Json listed = c.get(Client::t("/positions")).json();
    for (const Json& p : listed["positions"]) sides << str(p["side"]);
    QCOMPARE(sides, left);
}

// The levels can be sent under a long and a short name, stop_loss with sl and take_profit with tp.
// Where both are given they have to agree, and the checks run against the current price.
void TestTrading::modifyChecksLevelsAndRemovesWithNull() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    const QString path =
        Client::t("/positions/") +
        str(c.post(Client::t("/orders"), order(1, "buy", 0.1)).json()["position"]["id"]);

    Reply r = c.patch(
        path, Json{{"stop_loss", 1.095}, {"take_profit", 1.11}, {"sl", 1.095}, {"tp", 1.11}});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json()["position"]["sl"].get<double>(), 1.095);
    QCOMPARE(r.json()["position"]["tp"].get<double>(), 1.11);

    // 1.1005 is above the bid, so the stop would be hit at once. The limit in the message is the
    // current bid of 1.10000 and not the open price of 1.10012.
    r = c.patch(
        path,
        Json{{"stop_loss", 1.1005}, {"take_profit", nullptr}, {"sl", 1.1005}, {"tp", nullptr}});
    QCOMPARE(r.status, 400);
    QCOMPARE(str(r.json()["detail"]), QStringLiteral("Stop loss must be below 1.10000 for a buy."));

    // The two names carry different values. Neither is preferred: the request is refused as a
    // field error that points at sl.
    r = c.patch(path, Json{{"stop_loss", 1.095}, {"sl", 1.094}});
    QCOMPARE(r.status, 422);
    QCOMPARE(r.json()["detail"][0]["loc"], Json::array({"body", "sl"}));

    // Only a stop loss given: the take profit is sent as null and goes.
    r = c.patch(
        path, Json{{"stop_loss", 1.096}, {"take_profit", nullptr}, {"sl", 1.096}, {"tp", nullptr}});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json()["position"]["sl"].get<double>(), 1.096);
    QVERIFY(r.json()["position"]["tp"].is_null());

    QCOMPARE(c.patch(Client::t("/positions/999999"), Json{{"sl", nullptr}}).status, 404);
    // An id that isn't a number is treated like an unknown position, so it gives 404 and not a
    // field error.
    QCOMPARE(c.patch(Client::t("/positions/abc"), Json{{"sl", nullptr}}).status, 404);
}

// The messages show the order of the checks. 0.001 is below the minimum too, but the step is
// reported first; zero fits any step and so reaches the minimum check; -1 is stopped by the
// general number range before the minimum is looked at.
void TestTrading::lotRules_data() {
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<double>("lots");
    QTest::addColumn<QString>("msg");
    QTest::newRow("EURUSD below the minimum")
        << "EURUSD" << 0.001 << "must be a multiple of 0.01 lots";
    QTest::newRow("EURUSD zero") << "EURUSD" << 0.0 << "must be at least 0.01 lots";
    // 50.01 fits the step of 0.01, so the maximum is the one rule it breaks.
    QTest::newRow("EURUSD above the maximum") << "EURUSD" << 50.01 << "must be at most 50.00 lots";
    QTest::newRow("US500 off its step") << "US500" << 0.15 << "must be a multiple of 0.1 lots";
    QTest::newRow("AAPL whole shares") << "AAPL" << 1.5 << "must be a multiple of 1 lots";
    QTest::newRow("negative") << "EURUSD" << -1.0 << "must be between 0 and 1000000000";
}

// The error has to name the lots field and quote the limits of the instrument ordered, which is
// why the rows use several symbols.
void TestTrading::lotRules() {
    QFETCH(QString, symbol);
    QFETCH(double, lots);
    QFETCH(QString, msg);
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    const Reply r = c.post(Client::t("/orders"),
                           order(idOf(symbol.toUtf8().constData(), *rig.service), "buy", lots));
    QCOMPARE(r.status, 422);
    const Json item = r.json()["detail"][0];
    QCOMPARE(item["loc"], Json::array({"body", "lots"}));
    QCOMPARE(str(item["msg"]), msg);
}

// Goes through orders that are refused for different reasons on one account and checks at the end
// that none of them left a position behind.
void TestTrading::marginAndModeRefusals() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin(100000, 100).isEmpty());  // 1,000.00
    rig.service->setBid("EURUSD", 1.1);
    // One lot at the ask of 1.10012 with leverage 100 needs 1,100.12, more than the whole deposit.
    Reply r = c.post(Client::t("/orders"), order(1, "buy", 1.0));
    QCOMPARE(r.status, 400);
    QCOMPARE(str(r.json()["detail"]),
             QStringLiteral(
                 "Not enough free margin: this order needs 1100.12 USD and 1000.00 USD is free."));
    r = c.post(Client::t("/orders"), order(idOf("XPTUSD", *rig.service), "buy", 0.01));
    QCOMPARE(r.status, 400);
    QCOMPARE(str(r.json()["detail"]),
             QStringLiteral("XPTUSD is close-only: new positions are not accepted."));
    r = c.post(Client::t("/orders"), order(9999, "buy", 0.01));
    QCOMPARE(r.status, 404);
    // Written out instead of using order(), with a side the service doesn't know; the error must
    // point at that field.
    r = c.post(Client::t("/orders"), Json{{"instrument_id", 1}, {"side", "long"}, {"lots", 0.1}});
    QCOMPARE(r.status, 422);
    QCOMPARE(r.json()["detail"][0]["loc"], Json::array({"body", "side"}));
    QCOMPARE(c.get(Client::t("/positions")).json()["positions"].size(), size_t(0));
}

// Swap is booked when the clock passes midnight UTC, not spread over the hours. The service starts
// at noon, so the first step ends an hour before the roll and the second an hour after it.
void TestTrading::swapIsChargedAtTheRoll() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    QCOMPARE(c.post(Client::t("/orders"), order(1, "buy", 1.0)).status, 200);
    QCOMPARE(c.post(Client::t("/orders"), order(idOf("USDJPY", *rig.service), "buy", 0.5)).status,
             200);
    rig.service->advance(11LL * 3600 * 1000);  // 12:00 to 23:00: no roll yet
    Json rows = c.get(Client::t("/positions")).json()["positions"];
    QCOMPARE(rows[0]["swap"].get<qint64>(), 0);
    rig.service->advance(2LL * 3600 * 1000);  // past midnight UTC
    // The rows come in the order opened, so EURUSD is first and USDJPY second. Swap scales with
    // the lots and can be a credit: half a lot at 14.60 gives 7.30.
    rows = c.get(Client::t("/positions")).json()["positions"];
    QCOMPARE(rows[0]["swap"].get<qint64>(), -720);  // -7.20 per lot and night
    QCOMPARE(rows[1]["swap"].get<qint64>(), 730);   // +14.60 per lot, half a lot
}

// A cancelled order is gone for good: a second delete finds nothing, and the price can no longer
// trigger it.
void TestTrading::cancelPending() {
    Rig rig;
    Client& c = *rig.client;
    QVERIFY(!c.openDemoAndLogin().isEmpty());
    rig.service->setBid("EURUSD", 1.1);
    const QString id = str(c.post(Client::t("/orders/pending"),
                                  order(1, "buy", 0.1, Json{{"type", "limit"}, {"price", 1.09}}))
                               .json()["order"]["id"]);
    QCOMPARE(c.del(Client::t("/orders/pending/") + id).status, 200);
    QCOMPARE(c.del(Client::t("/orders/pending/") + id).status, 404);
    // The ask is now 1.08012, which would have filled the buy limit at 1.09 had it still been
    // waiting.
    rig.service->setBid("EURUSD", 1.08);
    QCOMPARE(c.get(Client::t("/positions")).json()["positions"].size(), size_t(0));
}

QTEST_GUILESS_MAIN(TestTrading)
#include "tst_trading.moc"
