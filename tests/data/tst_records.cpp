/*
 * Checks how JSON rows from the trading server become typed records, from quotes and the account
 * to candles, deals and the history page. Tables hold small JSON texts: fieldRow() names one field
 * and its expected text, the test slot reads the record, and fieldOf() turns that field into text
 * through the txt() overloads. Failure tables compare the exact message of the WireError that
 * failureOf() catches. initTestCase() pins the time zone before the tables run, because dates
 * without a zone depend on it.
 */
#include <QtTest>

#include <cmath>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/jsonread.h"
#include "core/wire.h"
#include "data/account.h"
#include "data/candle.h"
#include "data/history.h"
#include "data/quote.h"

using namespace ov;

namespace {

// Field values as text, so that one table column can hold any kind of expected value.
const QString kAbsent = QStringLiteral("absent");

QString txt(const QString& s) {
    return s;
}
// Without this overload a truth value would be promoted to int and print as 1 or 0.
QString txt(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
QString txt(int n) {
    return QString::number(n);
}
// Without this overload a 64-bit value would be ambiguous between the int, bool and double ones.
QString txt(qint64 n) {
    return QString::number(n);
}
// The shortest text that reads back as the same double: 0.3 prints as 0.3, but a value one bit
// away prints with many more digits, so rounding noise becomes visible.
QString txt(double d) {
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}
QString txt(Side s) {
    return sideName(s);
}
// Prints the whole minor units and the currency, as in "100000 EUR", so a row fixes the amount and
// the currency it was read with.
QString txt(const Money& m) {
    return QString::number(m.minor()) + u' ' + m.currency();
}
// Milliseconds since the epoch name an instant whatever zone the QDateTime carries, so different
// spellings of one moment give equal text.
QString txt(const QDateTime& t) {
    return QStringLiteral("ms:") + QString::number(t.toMSecsSinceEpoch());
}
QString txt(const QList<double>& list) {
    QStringList parts;
    for (double d : list) parts << txt(d);
    return parts.join(u',');
}
// The pairs are joined in the order entries() gives them, so the expected texts fix that order
// too.
QString txt(const BrokerInfo& info) {
    QStringList parts;
    for (const auto& [key, value] : info.entries()) parts << key + u'=' + value;
    return parts.join(u';');
}
// This template has to stand below the plain overloads. For a built-in type such as double,
// txt(*v) is looked up at this point, and an overload added further down would not be found.
template <class T>
QString txt(const std::optional<T>& v) {
    return v ? txt(*v) : kAbsent;
}

// The macro uses the name twice, as the text compared and as the member read. It relies on the
// enclosing function calling its parameters r and field, and it returns from that function on a
// match.
#define FIELD(name) \
    if (field == #name) return txt(r.name)

// A name without a match falls through to an "unknown field" text, which no table expects, so a
// mistyped field name fails its row. A new record member needs a FIELD line before a table can
// look at it.
QString fieldOf(const Quote& r, const QByteArray& field) {
    FIELD(id);
    FIELD(symbol);
    FIELD(description);
    FIELD(assetClass);
    FIELD(bid);
    FIELD(ask);
    FIELD(digits);
    FIELD(changePct);
    FIELD(contractSize);
    FIELD(commissionPerLot);
    FIELD(swapLong);
    FIELD(swapShort);
    FIELD(minLot);
    FIELD(maxLot);
    FIELD(lotStep);
    FIELD(tradeMode);
    FIELD(sessionHigh);
    FIELD(sessionLow);
    FIELD(tickDir);
    FIELD(spark);
    return QStringLiteral("unknown field ") + field;
}

QString fieldOf(const Me& r, const QByteArray& field) {
    FIELD(login);
    FIELD(server);
    FIELD(broker);
    FIELD(currency);
    FIELD(group);
    FIELD(leverage);
    FIELD(isDemo);
    FIELD(readOnly);
    FIELD(balance);
    FIELD(credit);
    FIELD(equity);
    FIELD(floating);
    FIELD(margin);
    FIELD(freeMargin);
    FIELD(marginLevel);
    FIELD(marginCall);
    FIELD(stopOut);
    FIELD(brokerInfo);
    FIELD(logoUrl);
    FIELD(traderName);
    return QStringLiteral("unknown field ") + field;
}

QString fieldOf(const Position& r, const QByteArray& field) {
    FIELD(id);
    FIELD(instrumentId);
    FIELD(symbol);
    FIELD(side);
    FIELD(lots);
    FIELD(openPrice);
    FIELD(currentPrice);
    FIELD(sl);
    FIELD(tp);
    FIELD(trailing);
    FIELD(profit);
    FIELD(swap);
    FIELD(commission);
    FIELD(openedAt);
    FIELD(orderId);
    return QStringLiteral("unknown field ") + field;
}

QString fieldOf(const PendingOrder& r, const QByteArray& field) {
    FIELD(id);
    FIELD(symbol);
    FIELD(kind);
    FIELD(side);
    FIELD(lots);
    FIELD(price);
    FIELD(sl);
    FIELD(tp);
    return QStringLiteral("unknown field ") + field;
}

QString fieldOf(const PriceAlert& r, const QByteArray& field) {
    FIELD(id);
    FIELD(symbol);
    FIELD(above);
    FIELD(fired);
    FIELD(price);
    FIELD(firedAt);
    return QStringLiteral("unknown field ") + field;
}

QString fieldOf(const ServerInfo& r, const QByteArray& field) {
    FIELD(code);
    FIELD(name);
    FIELD(broker);
    FIELD(isDemo);
    return QStringLiteral("unknown field ") + field;
}

QString fieldOf(const SessionInfo& r, const QByteArray& field) {
    FIELD(device);
    FIELD(ip);
    FIELD(lastSeen);
    FIELD(current);
    return QStringLiteral("unknown field ") + field;
}

QString fieldOf(const HistoryDeal& r, const QByteArray& field) {
    FIELD(symbol);
    FIELD(side);
    FIELD(lots);
    FIELD(openPrice);
    FIELD(closePrice);
    FIELD(digits);
    FIELD(profit);
    FIELD(closedAt);
    return QStringLiteral("unknown field ") + field;
}

QString fieldOf(const Candle& r, const QByteArray& field) {
    FIELD(time);
    FIELD(open);
    FIELD(high);
    FIELD(low);
    FIELD(close);
    FIELD(volume);
    return QStringLiteral("unknown field ") + field;
}

#undef FIELD

// The figures of a page are methods, not data members, so FIELD cannot serve and a table of
// functions by name takes its place. Being static, the table is built on the first call and reused
// for later rows.
QString fieldOf(const HistoryPage& p, const QByteArray& field) {
    static const QHash<QByteArray, std::function<QString(const HistoryPage&)>> getters{
        {"net", [](const HistoryPage& p) { return txt(p.net()); }},
        {"grossProfit", [](const HistoryPage& p) { return txt(p.grossProfit()); }},
        {"grossLoss", [](const HistoryPage& p) { return txt(p.grossLoss()); }},
        {"swap", [](const HistoryPage& p) { return txt(p.swap()); }},
        {"commission", [](const HistoryPage& p) { return txt(p.commission()); }},
        {"costs", [](const HistoryPage& p) { return txt(p.costs()); }},
        {"deposits", [](const HistoryPage& p) { return txt(p.deposits()); }},
        {"withdrawals", [](const HistoryPage& p) { return txt(p.withdrawals()); }},
        {"netFunding", [](const HistoryPage& p) { return txt(p.netFunding()); }},
        {"openingBalance", [](const HistoryPage& p) { return txt(p.openingBalance()); }},
        {"closingBalance", [](const HistoryPage& p) { return txt(p.closingBalance()); }},
        {"unexplained", [](const HistoryPage& p) { return txt(p.unexplained()); }},
        {"best", [](const HistoryPage& p) { return txt(p.best()); }},
        {"worst", [](const HistoryPage& p) { return txt(p.worst()); }},
        {"avgWin", [](const HistoryPage& p) { return txt(p.avgWin()); }},
        {"avgLoss", [](const HistoryPage& p) { return txt(p.avgLoss()); }},
        {"expectancy", [](const HistoryPage& p) { return txt(p.expectancy()); }},
        {"maxDrawdown", [](const HistoryPage& p) { return txt(p.maxDrawdown()); }},
        {"reconciles", [](const HistoryPage& p) { return txt(p.reconciles()); }},
        {"winRate", [](const HistoryPage& p) { return txt(p.winRate()); }},
        {"profitFactor", [](const HistoryPage& p) { return txt(p.profitFactor()); }},
        {"trades", [](const HistoryPage& p) { return txt(p.trades()); }},
        {"summary",
         [](const HistoryPage& p) {
             // A page without a summary prints as absent, which keeps it apart from an empty
             // summary, printed as {}.
             return p.summary() ? QString::fromStdString(p.summary()->dump()) : kAbsent;
         }},
        {"raw", [](const HistoryPage& p) { return QString::fromStdString(p.raw().dump()); }},
        {"byDay",
         [](const HistoryPage& p) {
             // The objects are joined by single spaces, so a missing list and an empty one both
             // give an empty text.
             QStringList out;
             for (const Json& m : p.byDay()) out << QString::fromStdString(m.dump());
             return out.join(u' ');
         }},
        {"operations",
         [](const HistoryPage& p) {
             QStringList out;
             for (const Json& m : p.operations()) out << QString::fromStdString(m.dump());
             return out.join(u' ');
         }},
    };
    const auto it = getters.find(field);
    return it == getters.end() ? QStringLiteral("unknown field ") + field : (*it)(p);
}

// Reads up to the zero byte that ends a QByteArray's data, whereas quoteInPlace() hands over the
// length. Malformed text throws from the JSON library, not as a WireError.
Json parse(const QByteArray& text) {
    return Json::parse(text.constData());
}

// The row read in place from the fast parser's document.
Quote quoteInPlace(const QByteArray& text) {
    // doc is a named local so that the parsed document stays alive while fromDom() reads from its
    // root.
    const std::optional<JsonDoc> doc =
        JsonDoc::parse(std::string_view(text.constData(), size_t(text.size())));
    // A plain runtime_error is not what failureOf() catches, so a text the fast parser cannot take
    // stops the test and cannot be confused with an expected failure message.
    if (!doc) throw std::runtime_error("not read in place");
    return Quote::fromDom(doc->root());
}

// The WireError's message, or a marker when the call did not fail that way.
template <class F>
QString failureOf(F&& f) {
    try {
        f();
    } catch (const WireError& e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

// One row of a field table: the reply row, the field looked at and its value as text.
void fieldRow(const char* name, const char* json, const char* field, const QString& expected) {
    // The JSON travels as bytes and is parsed in the test slot, so a broken text is reported under
    // its own row and not while the table is being filled.
    QTest::newRow(name) << QByteArray(json) << QByteArray(field) << expected;
}

void fieldColumns() {
    // Columns have to be added before the first row, and their names and types must match the
    // QFETCH lines in the slots that use fieldRow(); a mismatch is found when the test runs, not
    // when it is compiled.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("expected");
}

void failRow(const char* name, const char* json, const QString& message) {
    QTest::newRow(name) << QByteArray(json) << message;
}

void failColumns() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
}

// Exact double comparison through the shortest round-trip text (QCOMPARE is fuzzy on doubles).
QString exact(double d) {
    return txt(d);
}

// 2023-11-14T22:13:20Z, sent as seconds or milliseconds.
const QString kT = QStringLiteral("ms:1700000000000");

// How a quote may be traded, and its spread in points; a row leaves out what is false or 0.
struct Trading {
    bool disabled = false;
    bool closeOnly = false;
    // Signed, because a bid above the ask gives a negative spread.
    qint64 spread = 0;
};

// Lots asked for and what the quote's rules make of them; its smallest lot and lot decimals.
struct Lots {
    // asked goes into snapLots() and snapped is its expected result; min and digits are what
    // lotMin() and lotDigits() must give for the same quote.
    double asked = 0;
    double snapped = 0;
    double min = 0;
    int digits = 0;
};

}  // namespace

// These types are used as table columns, which go through Qt's meta-type system. The macro
// specialises a Qt template and so stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Trading)
Q_DECLARE_METATYPE(Lots)

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test and its table.
    void initTestCase() {
        // ISO texts without a zone are local time: pin the zone (UTC+2 in May, UTC+1 in January).
        qputenv("TZ", "Europe/Berlin");
        // qputenv() changes the environment alone; tzset() makes the C library read TZ again, so
        // that a zone loaded earlier is not used on.
        tzset();
    }

    void quoteFields_data();
    void quoteFields();
    void quoteFailures_data();
    void quoteFailures();
    void quoteTradeModeAndSpread_data();
    void quoteTradeModeAndSpread();
    void quoteLotRules_data();
    void quoteLotRules();
    void quoteLiveKeepsEverythingElse();

    void parseSide_data();
    void parseSide();

    void meFields_data();
    void meFields();
    void meFailures_data();
    void meFailures();
    void meBrokerInfo_data();
    void meBrokerInfo();

    void positionFields_data();
    void positionFields();
    void positionFailures_data();
    void positionFailures();

    void pendingFields_data();
    void pendingFields();
    void pendingFailures();

    void candleFields_data();
    void candleFields();
    void candleFailures_data();
    void candleFailures();

    void alertFields_data();
    void alertFields();
    void alertFailures_data();
    void alertFailures();

    void serverFields_data();
    void serverFields();
    void serverFailures();

    void sessionFields_data();
    void sessionFields();

    void dealFields_data();
    void dealFields();
    void dealFailures_data();
    void dealFailures();

    void historyPage_data();
    void historyPage();
    void historyPageKeepsDealsAndComparesByContent();
};

// ---- Quote ----------------------------------------------------------------------------------

void TestRecords::quoteFields_data() {
    fieldColumns();
    // Identity prefers the instrument object; a separate first try takes "instrument_id".
    fieldRow("id from instrument_id over nested id",
             R"({"instrument_id":7,"instrument":{"id":9},"symbol":"X","bid":1,"ask":1})", "id",
             "7");
    // With the rows around it this fixes the order for the id: instrument_id, then the nested
    // object's id, then the row's own id.
    fieldRow("id from nested id over row id",
             R"({"id":3,"instrument":{"id":9},"symbol":"X","bid":1,"ask":1})", "id", "9");
    fieldRow("id from row id", R"({"id":3,"symbol":"X","bid":1,"ask":1})", "id", "3");
    fieldRow("id as text", R"({"instrument_id":"12","symbol":"X","bid":1,"ask":1})", "id", "12");
    // An id with a fraction is rounded, not refused: 7.5 gives 8.
    fieldRow("id as fraction rounds", R"({"id":7.5,"symbol":"X","bid":1,"ask":1})", "id", "8");
    // The nested "code" wins over the row's "symbol". All names are tried on the instrument object
    // before the row is looked at, so the place counts for more than the name.
    fieldRow("symbol: every alias of the instrument before the row",
             R"({"id":1,"symbol":"EURUSD","instrument":{"code":"GBPUSD"},"bid":1,"ask":1})",
             "symbol", "GBPUSD");
    fieldRow("symbol from name", R"({"id":1,"name":"XAUUSD","bid":1,"ask":1})", "symbol", "XAUUSD");
    fieldRow("symbol as a number", R"({"id":1,"code":42,"bid":1,"ask":1})", "symbol", "42");
    fieldRow("description absent is empty", R"({"id":1,"symbol":"X","bid":1,"ask":1})",
             "description", "");
    fieldRow("description from display_name",
             R"({"id":1,"symbol":"X","display_name":"Euro","bid":1,"ask":1})", "description",
             "Euro");
    fieldRow(
        "description from nested long_name",
        R"({"id":1,"symbol":"X","description":"row","instrument":{"long_name":"inst"},"bid":1,"ask":1})",
        "description", "inst");
    fieldRow("asset class from category",
             R"({"id":1,"symbol":"X","category":"fx","bid":1,"ask":1})", "assetClass", "fx");
    fieldRow("asset class absent is empty", R"({"id":1,"symbol":"X","bid":1,"ask":1})",
             "assetClass", "");
    // Prices may come as text, with blanks around them or in exponent form: " 1.5 " reads as 1.5
    // and, in the next row, "2e-1" as 0.2.
    fieldRow("bid as text", R"({"id":1,"symbol":"X","bid":" 1.5 ","ask":2})", "bid", "1.5");
    fieldRow("ask", R"({"id":1,"symbol":"X","bid":1,"ask":"2e-1"})", "ask", "0.2");
    // Live prices belong to the row, so the nested 5 is ignored, although the symbol and the
    // digits are taken from the instrument first.
    fieldRow("bid only from the row",
             R"({"id":1,"symbol":"X","bid":1,"ask":2,"instrument":{"bid":5}})", "bid", "1");

    // Zero is a proper number of digits. If it were mistaken for a missing one, the bid text
    // 1.08450 would turn it into 5.
    fieldRow("digits 0 kept", R"({"id":1,"symbol":"X","digits":0,"bid":"1.08450","ask":1})",
             "digits", "0");
    // Without sent digits they are counted from the bid as written. The text 1.08450 keeps its
    // trailing zero and gives 5; a JSON number carries no such zero, so 1.1 gives 1 and a whole 2
    // gives 0.
    fieldRow("digits from the bid text", R"({"id":1,"symbol":"X","bid":"1.08450","ask":1})",
             "digits", "5");
    fieldRow("digits from the bid number", R"({"id":1,"symbol":"X","bid":1.1,"ask":1})", "digits",
             "1");
    fieldRow("digits from a whole bid", R"({"id":1,"symbol":"X","bid":2,"ask":3})", "digits", "0");
    fieldRow("digits from precision", R"({"id":1,"symbol":"X","precision":3,"bid":1,"ask":1})",
             "digits", "3");
    fieldRow("digits: instrument before row",
             R"({"id":1,"symbol":"X","digits":2,"instrument":{"digits":4},"bid":1,"ask":1})",
             "digits", "4");
    fieldRow("digits as text", R"({"id":1,"symbol":"X","digits":"5","bid":1,"ask":1})", "digits",
             "5");
    // 11 counts as not sent, so the digits come from the bid text instead: 1.085 gives 3. In the
    // next row -1 is dropped the same way and 1.08 gives 2.
    fieldRow("digits out of range are not sent",
             R"({"id":1,"symbol":"X","digits":11,"bid":"1.085","ask":1})", "digits", "3");
    fieldRow("negative digits are not sent",
             R"({"id":1,"symbol":"X","digits":-1,"bid":"1.08","ask":1})", "digits", "2");
    // The bid has more than ten decimals; the count taken from it stops at 10.
    fieldRow("inferred digits capped", R"({"id":1,"symbol":"X","bid":"1.000000000000001","ask":1})",
             "digits", "10");

    fieldRow("change from day_change_pct",
             R"({"id":1,"symbol":"X","bid":1,"ask":1,"day_change_pct":-0.5})", "changePct", "-0.5");
    // An optional figure that cannot be read becomes absent and the quote is still accepted. Bid
    // and ask are stricter, as quoteFailures_data() shows.
    fieldRow("change that is no number is absent",
             R"({"id":1,"symbol":"X","bid":1,"ask":1,"change_pct":"n/a"})", "changePct", kAbsent);
    fieldRow("change only from the row",
             R"({"id":1,"symbol":"X","bid":1,"ask":1,"instrument":{"change_pct":1}})", "changePct",
             kAbsent);
    // The order is turned round compared with symbol and digits: the row's 1000 wins over the
    // instrument's 100000. Using one common lookup order for all members would break one group or
    // the other.
    fieldRow(
        "contract size: row before instrument",
        R"({"id":1,"symbol":"X","bid":1,"ask":1,"contract_size":1000,"instrument":{"contract_size":100000}})",
        "contractSize", "1000");
    fieldRow("contract size from nested contract",
             R"({"id":1,"symbol":"X","bid":1,"ask":1,"instrument":{"contract":100}})",
             "contractSize", "100");
    fieldRow("contract size absent", R"({"id":1,"symbol":"X","bid":1,"ask":1})", "contractSize",
             kAbsent);
    fieldRow("commission from the instrument",
             R"({"id":1,"symbol":"X","bid":1,"ask":1,"instrument":{"commission_per_lot":"700"}})",
             "commissionPerLot", "700");
    fieldRow("swap long", R"({"id":1,"symbol":"X","bid":1,"ask":1,"swap_long":-1.25})", "swapLong",
             "-1.25");
    fieldRow("swap short", R"({"id":1,"symbol":"X","bid":1,"ask":1,"swap_short":0.5})", "swapShort",
             "0.5");
    // A missing trade mode reads as "full", so a reply that says nothing about trading leaves the
    // instrument open for it.
    fieldRow("trade mode absent is full", R"({"id":1,"symbol":"X","bid":1,"ask":1})", "tradeMode",
             "full");
    fieldRow("trade mode from the instrument",
             R"({"id":1,"symbol":"X","bid":1,"ask":1,"instrument":{"trade_mode":"close_only"}})",
             "tradeMode", "close_only");
    fieldRow("min lot from volume_min", R"({"id":1,"symbol":"X","bid":1,"ask":1,"volume_min":0.1})",
             "minLot", "0.1");
    // Limits of 0 or below are stored unchanged. They are replaced at the time of use, in
    // snapLots() and lotMin(), which quoteLotRules_data() covers.
    fieldRow("min lot 0 kept as sent", R"({"id":1,"symbol":"X","bid":1,"ask":1,"min_lot":0})",
             "minLot", "0");
    fieldRow("max lot negative kept as sent",
             R"({"id":1,"symbol":"X","bid":1,"ask":1,"max_lot":-1})", "maxLot", "-1");
    fieldRow("lot step from volume_step",
             R"({"id":1,"symbol":"X","bid":1,"ask":1,"volume_step":"0.5"})", "lotStep", "0.5");
    fieldRow("session high from high", R"({"id":1,"symbol":"X","bid":1,"ask":1,"high":1.2})",
             "sessionHigh", "1.2");
    fieldRow("session low from day_low", R"({"id":1,"symbol":"X","bid":1,"ask":1,"day_low":0.9})",
             "sessionLow", "0.9");
    // The session range, like the daily change, is taken from the row alone; a nested session_high
    // has no effect.
    fieldRow("session range only from the row",
             R"({"id":1,"symbol":"X","bid":1,"ask":1,"instrument":{"session_high":2}})",
             "sessionHigh", kAbsent);
    // Reading leaves the tick direction at 0 and the spark list empty. They are filled later
    // through live().
    fieldRow("tick direction 0 after reading", R"({"id":1,"symbol":"X","bid":1,"ask":1})",
             "tickDir", "0");
    fieldRow("spark empty after reading", R"({"id":1,"symbol":"X","bid":1,"ask":1})", "spark", "");
}

void TestRecords::quoteFields() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    const Quote q = Quote::fromJson(parse(json));
    QCOMPARE(fieldOf(q, field), expected);
    // Reading the same text through the fast parser must give an equal quote. This compares the
    // whole record, not just the field named in the row, and so keeps the two reading paths from
    // drifting apart.
    QVERIFY(quoteInPlace(json) == q);
}

void TestRecords::quoteFailures_data() {
    failColumns();
    // The message names the route and the member names that would have been accepted, so a change
    // to the accepted names has to be made here as well.
    const QString noId = QStringLiteral("/quotes: missing instrument_id/id");
    const QString noSymbol = QStringLiteral("/quotes: missing symbol/name/code");
    failRow("no id", R"({"symbol":"X","bid":1,"ask":1})", noId);
    failRow("id that is no number", R"({"instrument_id":"abc","symbol":"X","bid":1,"ask":1})",
            noId);
    // A truth value is not taken for the number 1, and so counts as a missing id.
    failRow("id true", R"({"id":true,"symbol":"X","bid":1,"ask":1})", noId);
    failRow("no symbol", R"({"id":1,"bid":1,"ask":1})", noSymbol);
    // Objects and lists are not turned into text, so a symbol of that kind is reported exactly
    // like one left out.
    failRow("symbol object", R"({"id":1,"symbol":{"a":1},"bid":1,"ask":1})", noSymbol);
    failRow("symbol list", R"({"id":1,"name":[1],"bid":1,"ask":1})", noSymbol);
    failRow("no bid", R"({"id":1,"symbol":"X","ask":1})", "/quotes: missing bid");
    failRow("bid text no number", R"({"id":1,"symbol":"X","bid":"n/a","ask":1})",
            "/quotes: missing bid");
    failRow("bid null", R"({"id":1,"symbol":"X","bid":null,"ask":1})", "/quotes: missing bid");
    failRow("no ask", R"({"id":1,"symbol":"X","bid":1})", "/quotes: missing ask");
    failRow("row not an object", R"([1])", "/quotes: expected an object, got list");
}

void TestRecords::quoteFailures() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    const Json row = parse(json);
    QCOMPARE(failureOf([&] { Quote::fromJson(row); }), message);
    // Both reading paths have to fail with the same words, so the message cannot reveal or depend
    // on which parser was used.
    QCOMPARE(failureOf([&] { quoteInPlace(json); }), message);
}

void TestRecords::quoteTradeModeAndSpread_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Trading>("trading");
    // The spread is ask minus bid counted in units of the last digit: 1.08462 - 1.08450 is
    // 0.00012, which at 5 digits makes 12. The difference of two doubles is not exact, so it has
    // to be rounded, not cut.
    QTest::newRow("full, 12 points")
        << QByteArray(R"({"id":1,"symbol":"X","bid":1.08450,"ask":1.08462,"digits":5})")
        << Trading{.spread = 12};
    QTest::newRow("disabled")
        << QByteArray(R"({"id":1,"symbol":"X","bid":1,"ask":1,"trade_mode":"disabled"})")
        << Trading{.disabled = true};
    QTest::newRow("close only")
        << QByteArray(R"({"id":1,"symbol":"X","bid":1,"ask":1,"trade_mode":"close_only"})")
        << Trading{.closeOnly = true};
    // The mode is compared letter for letter. "Disabled" here and "CLOSE_ONLY" below set neither
    // flag.
    QTest::newRow("letter case matters")
        << QByteArray(R"({"id":1,"symbol":"X","bid":1,"ask":1,"trade_mode":"Disabled"})")
        << Trading{};
    QTest::newRow("close only in capitals")
        << QByteArray(R"({"id":1,"symbol":"X","bid":1,"ask":1,"trade_mode":"CLOSE_ONLY"})")
        << Trading{};
    // A gap of 1.5 at 0 digits gives 2, and the next row's -1.5 gives -2, so swapping bid and ask
    // changes the sign and not the size.
    QTest::newRow("half a point rounds away from zero")
        << QByteArray(R"({"id":1,"symbol":"X","bid":100,"ask":101.5,"digits":0})")
        << Trading{.spread = 2};
    QTest::newRow("negative spread")
        << QByteArray(R"({"id":1,"symbol":"X","bid":101.5,"ask":100,"digits":0})")
        << Trading{.spread = -2};
    // The bid text 150.125 gives 3 digits, and 150.150 - 150.125 = 0.025 then makes 25 points.
    QTest::newRow("digits from the bid text")
        << QByteArray(R"({"id":1,"symbol":"X","bid":"150.125","ask":"150.150"})")
        << Trading{.spread = 25};
}

void TestRecords::quoteTradeModeAndSpread() {
    QFETCH(QByteArray, json);
    QFETCH(Trading, trading);
    const Quote q = Quote::fromJson(parse(json));
    QCOMPARE(q.disabled(), trading.disabled);
    QCOMPARE(q.closeOnly(), trading.closeOnly);
    QCOMPARE(q.spreadPoints(), trading.spread);
}

void TestRecords::quoteLotRules_data() {
    QTest::addColumn<QByteArray>("volume");  // the row's volume members
    QTest::addColumn<Lots>("lots");
    // snapLots() rounds to the nearest step and then applies the limits: 0.123 is 12.3 steps of
    // 0.01, so 12 steps or 0.12. Rules that are absent or 0 give way to a step of 0.01, a smallest
    // lot equal to the step and a largest lot of 100.
    QTest::newRow("defaults: 0.123")
        << QByteArray() << Lots{.asked = 0.123, .snapped = 0.12, .min = 0.01, .digits = 2};
    QTest::newRow("defaults: 0 gives the minimum")
        << QByteArray() << Lots{.asked = 0.0, .snapped = 0.01, .min = 0.01, .digits = 2};
    QTest::newRow("defaults: 1000 gives 100")
        << QByteArray() << Lots{.asked = 1000.0, .snapped = 100.0, .min = 0.01, .digits = 2};
    QTest::newRow("defaults: negative")
        << QByteArray() << Lots{.asked = -1.0, .snapped = 0.01, .min = 0.01, .digits = 2};
    // Neither 0.29 nor 0.01 has an exact binary form, so cutting the quotient down instead of
    // rounding it could lose a step and give 0.28.
    QTest::newRow("defaults: 0.29 without noise")
        << QByteArray() << Lots{.asked = 0.29, .snapped = 0.29, .min = 0.01, .digits = 2};
    // 0.07 / 0.05 is 1.4, which rounds to one step.
    QTest::newRow("step 0.05: 0.07")
        << QByteArray(R"("lot_step":0.05)")
        << Lots{.asked = 0.07, .snapped = 0.05, .min = 0.05, .digits = 2};
    // 0.25 / 0.1 is 2.5 steps and goes up to 3. In doubles 3 * 0.1 is 0.30000000000000004, so the
    // product needs a further rounding before it equals 0.3.
    QTest::newRow("step 0.1: halves up, without noise")
        << QByteArray(R"("lot_step":0.1)")
        << Lots{.asked = 0.25, .snapped = 0.3, .min = 0.1, .digits = 1};
    // 2.5 is already a whole number of steps, five of 0.5, and is then held at the largest lot, 2.
    QTest::newRow("step 0.5, 1..2: 2.5 gives 2")
        << QByteArray(R"("lot_step":0.5,"min_lot":1,"max_lot":2)")
        << Lots{.asked = 2.5, .snapped = 2.0, .min = 1.0, .digits = 1};
    // 0.2 / 0.5 is 0.4 and rounds to no step at all; the smallest lot then lifts the result to 1.
    QTest::newRow("step 0.5, 1..2: 0.2 gives 1")
        << QByteArray(R"("lot_step":0.5,"min_lot":1,"max_lot":2)")
        << Lots{.asked = 0.2, .snapped = 1.0, .min = 1.0, .digits = 1};
    // With contradicting limits the smallest lot is tested first: 3 is below 5 and gives 5,
    // whereas in the next row 10 is not below 5 but above 2 and gives 2. std::clamp could not do
    // this, as it is undefined when the lower limit exceeds the upper.
    QTest::newRow("min above max: small gives min")
        << QByteArray(R"("lot_step":1,"min_lot":5,"max_lot":2)")
        << Lots{.asked = 3.0, .snapped = 5.0, .min = 5.0, .digits = 0};
    QTest::newRow("min above max: large gives max")
        << QByteArray(R"("lot_step":1,"min_lot":5,"max_lot":2)")
        << Lots{.asked = 10.0, .snapped = 2.0, .min = 5.0, .digits = 0};
    QTest::newRow("max 0 means 100")
        << QByteArray(R"("max_lot":0)")
        << Lots{.asked = 150.0, .snapped = 100.0, .min = 0.01, .digits = 2};
    // The decimals follow the step, here the default 0.01 with two, and not the smallest lot of
    // 0.1.
    QTest::newRow("min 0.1") << QByteArray(R"("min_lot":0.1)")
                             << Lots{.asked = 0.05, .snapped = 0.1, .min = 0.1, .digits = 2};
    // The step doubles as the smallest lot when none is sent. 0.7 / 0.5 is 1.4, which rounds to
    // one step, 0.5.
    QTest::newRow("min absent, step 0.5")
        << QByteArray(R"("lot_step":0.5)")
        << Lots{.asked = 0.7, .snapped = 0.5, .min = 0.5, .digits = 1};
    // A step of 0 would mean a division by zero, so 0.01 is used for it. 0.004 is then 0.4 of a
    // step, rounds to 0 and is lifted to the smallest lot.
    QTest::newRow("min and step 0")
        << QByteArray(R"("min_lot":0,"lot_step":0)")
        << Lots{.asked = 0.004, .snapped = 0.01, .min = 0.01, .digits = 2};
    // Negative rules are treated like missing ones: 0.333 snaps to 0.33 in steps of 0.01.
    QTest::newRow("negative min and step")
        << QByteArray(R"("min_lot":-1,"lot_step":-0.5)")
        << Lots{.asked = 0.333, .snapped = 0.33, .min = 0.01, .digits = 2};
    QTest::newRow("step 1") << QByteArray(R"("lot_step":1)")
                            << Lots{.asked = 2.5, .snapped = 3.0, .min = 1.0, .digits = 0};
    // 0.04 / 0.015 is about 2.67, which rounds to three steps, 0.045.
    QTest::newRow("step 0.015") << QByteArray(R"("lot_step":0.015)")
                                << Lots{.asked = 0.04, .snapped = 0.045, .min = 0.015, .digits = 2};
    // 1.23456 is 1234.56 steps, rounded to 1235, which gives 1.235.
    QTest::newRow("step 0.001") << QByteArray(R"("lot_step":0.001)")
                                << Lots{.asked = 1.23456,
                                        .snapped = 1.235,
                                        .min = 0.001,
                                        .digits = 3};
    QTest::newRow("step 0.0001") << QByteArray(R"("lot_step":0.0001)")
                                 << Lots{.asked = 0.00014,
                                         .snapped = 0.0001,
                                         .min = 0.0001,
                                         .digits = 4};
    // 0.000123 is 12.3 steps and gives 12 of them, 0.00012. The snapped value keeps its five
    // decimals; the limit of 4 applies to lotDigits().
    QTest::newRow("finer steps stay at 4 decimals")
        << QByteArray(R"("lot_step":0.00001,"min_lot":0.00001)")
        << Lots{.asked = 0.000123, .snapped = 0.00012, .min = 0.00001, .digits = 4};
}

void TestRecords::quoteLotRules() {
    QFETCH(QByteArray, volume);
    QFETCH(Lots, lots);
    QByteArray json = R"({"id":1,"symbol":"X","bid":1,"ask":1)";
    // The comma is added just when there are volume members, since a comma before the closing
    // brace would not be valid JSON.
    if (!volume.isEmpty()) json += ',' + volume;
    json += '}';
    const Quote q = Quote::fromJson(parse(json));
    QCOMPARE(exact(q.snapLots(lots.asked)), exact(lots.snapped));
    QCOMPARE(exact(q.lotMin()), exact(lots.min));
    QCOMPARE(q.lotDigits(), lots.digits);
}

// live() gives a changed copy. Setting the same two members by hand on a copy of the quote and
// comparing whole records shows that nothing else moved, including members added to the comparison
// later.
void TestRecords::quoteLiveKeepsEverythingElse() {
    const Quote q = Quote::fromJson(
        parse(R"({"id":4,"symbol":"X","bid":1.5,"ask":1.6,"trade_mode":"close_only","min_lot":0.1,)"
              R"("max_lot":5,"lot_step":0.1,"swap_long":-2,"contract_size":1000})"));
    const Quote live = q.live(-1, {1.55, 1.56});
    QCOMPARE(live.tickDir, -1);
    QCOMPARE(live.spark, (QList<double>{1.55, 1.56}));
    Quote expected = q;
    expected.tickDir = -1;
    expected.spark = {1.55, 1.56};
    QVERIFY(live == expected);
    QVERIFY(live.closeOnly());
    QCOMPARE(q.tickDir, 0);  // the original is untouched
    QVERIFY(q.spark.isEmpty());
    // Also shows that == takes the live members into account; if it ignored them, the comparison
    // above would prove less.
    QVERIFY(!(live == q));
}

// ---- Side -----------------------------------------------------------------------------------

void TestRecords::parseSide_data() {
    // Among whole numbers 0 is a buy, while 1, 2 and -1 are sells. Among texts, letter case is
    // ignored and "sell_limit" counts for the "sell" in it, but "s" and "short" have to match as a
    // whole, so "shorts" is a buy. What is not recognised, such as the text "1", the number 1.0 or
    // true, is a buy.
    QTest::addColumn<QByteArray>("json");  // empty: no value at all
    QTest::addColumn<QString>("side");
    const auto add = [](const char* name, const char* json, const char* side) {
        QTest::newRow(name) << QByteArray(json) << QString::fromLatin1(side);
    };
    add("0", "0", "buy");
    add("1", "1", "sell");
    add("2", "2", "sell");
    add("-1", "-1", "sell");
    add("SeLL", R"("SeLL")", "sell");
    add("sell_limit", R"("sell_limit")", "sell");
    add("s", R"("s")", "sell");
    add("S", R"("S")", "sell");
    add("short", R"("short")", "sell");
    add("Short", R"("Short")", "sell");
    add("shorts", R"("shorts")", "buy");
    add("b", R"("b")", "buy");
    add("long", R"("long")", "buy");
    add("text 1", R"("1")", "buy");
    add("float 1.0", "1.0", "buy");
    add("true", "true", "buy");
    add("null", "null", "buy");
    add("absent", "", "buy");
}

void TestRecords::parseSide() {
    QFETCH(QByteArray, json);
    QFETCH(QString, side);
    if (json.isEmpty()) {
        // A member that is not in the row is passed as a null pointer, while a JSON null goes
        // through the other branch; both give a buy. The ov:: prefix is needed because inside this
        // class parseSide means the test slot.
        QCOMPARE(sideName(ov::parseSide(nullptr)), side);
    } else {
        const Json v = parse(json);
        QCOMPARE(sideName(ov::parseSide(&v)), side);
    }
}

// ---- Me -------------------------------------------------------------------------------------

void TestRecords::meFields_data() {
    fieldColumns();
    // Only the balance is required. The rest follows from it step by step: equity takes the
    // balance, floating is 100000 - 100000 - 0, and free margin is the equity less a margin of 0.
    const char* minimal = R"({"balance":100000,"currency":"EUR"})";
    fieldRow("minimal: balance", minimal, "balance", "100000 EUR");
    fieldRow("minimal: equity is balance", minimal, "equity", "100000 EUR");
    fieldRow("minimal: free margin is equity", minimal, "freeMargin", "100000 EUR");
    fieldRow("minimal: credit 0", minimal, "credit", "0 EUR");
    fieldRow("minimal: floating 0", minimal, "floating", "0 EUR");
    fieldRow("minimal: margin 0", minimal, "margin", "0 EUR");
    // The level is a division by the margin, so with a margin of 0 there is none, instead of a
    // zero or an endless number.
    fieldRow("minimal: no margin level", minimal, "marginLevel", kAbsent);
    // 100 for the margin call and 50 for the stop out are used when neither the reply nor its
    // group sends one.
    fieldRow("minimal: margin call 100", minimal, "marginCall", "100");
    fieldRow("minimal: stop out 50", minimal, "stopOut", "50");
    fieldRow("minimal: not demo", minimal, "isDemo", "false");
    fieldRow("minimal: not read-only", minimal, "readOnly", "false");
    fieldRow("minimal: login empty", minimal, "login", "");
    fieldRow("minimal: server empty", minimal, "server", "");
    fieldRow("minimal: broker empty", minimal, "broker", "");
    fieldRow("minimal: no group", minimal, "group", kAbsent);
    fieldRow("minimal: no leverage", minimal, "leverage", kAbsent);
    fieldRow("minimal: no logo", minimal, "logoUrl", kAbsent);
    fieldRow("minimal: no trader", minimal, "traderName", kAbsent);
    fieldRow("minimal: no broker info", minimal, "brokerInfo", "");
    fieldRow("currency absent is USD", R"({"balance":1})", "currency", "USD");
    fieldRow("amounts in USD without currency", R"({"balance":1})", "balance", "1 USD");
    // The account object's currency goes before the reply's, and the amounts are labelled with it,
    // here JPY.
    fieldRow("currency from the account object",
             R"({"currency":"EUR","account":{"currency":"JPY","balance":5}})", "equity", "5 JPY");

    // Worked figures: floating is 90000 - 100000 - 0 = -10000, free margin is 90000 - 30000 =
    // 60000, and the level is 90000 * 100 / 30000 = 300.
    const char* derived = R"({"account":{"balance":100000,"equity":90000,"margin":30000}})";
    fieldRow("floating is equity - balance - credit", derived, "floating", "-10000 USD");
    fieldRow("free margin is equity - margin", derived, "freeMargin", "60000 USD");
    fieldRow("margin level computed", derived, "marginLevel", "300");
    // Credit is not a gain, so it is taken off as well: 1500 - 1000 - 200 = 300.
    fieldRow("floating with credit", R"({"balance":1000,"credit":200,"equity":1500})", "floating",
             "300 USD");
    // A sent level of 0 counts as not sent. The computed 12345 * 100 / 30000 is 41.15 and is cut
    // to 41.
    fieldRow("margin level 0 is computed and cut toward zero",
             R"({"balance":1,"equity":12345,"margin":30000,"margin_level":0})", "marginLevel",
             "41");
    // -41.15 becomes -41; rounding down would give -42, so the sign must not change the way of
    // cutting.
    fieldRow("margin level negative equity cut toward zero",
             R"({"balance":1,"equity":-12345,"margin":30000})", "marginLevel", "-41");
    fieldRow("margin level sent", R"({"balance":1,"margin":100,"margin_level":250})", "marginLevel",
             "250");
    fieldRow("margin level sent as text", R"({"balance":1,"margin":100,"level":"250"})",
             "marginLevel", "250");
    // The sent 300 is dropped, because without margin in use a level has no meaning.
    fieldRow("no margin, no level whatever is sent",
             R"({"balance":1,"margin":0,"margin_level":300})", "marginLevel", kAbsent);
    // 9000000000000000000 * 100 is beyond the range of a signed 64-bit integer, whose largest
    // value is about 9.22e18. The computation must therefore avoid that plain product to arrive at
    // 900.
    fieldRow("margin level of huge equity does not overflow",
             R"({"balance":1,"equity":9000000000000000000,"margin":1000000000000000000})",
             "marginLevel", "900");
    // Equity has to be a whole JSON number. A text here and a fraction in the next row count as
    // not sent, without an error, and the balance takes over; balance and credit do accept whole
    // numbers written as text.
    fieldRow("equity as text counts as not sent", R"({"balance":100000,"equity":"90000"})",
             "equity", "100000 USD");
    fieldRow("equity as fraction counts as not sent", R"({"balance":100000,"equity":900.5})",
             "equity", "100000 USD");
    fieldRow("equity from equity_minor", R"({"balance":100000,"equity_minor":5})", "equity",
             "5 USD");
    fieldRow("floating sent", R"({"balance":100,"equity":50,"floating":123})", "floating",
             "123 USD");
    fieldRow("floating from profit", R"({"balance":100,"profit":-7})", "floating", "-7 USD");
    // The text "123" is not used, so floating is computed: 50 - 100 - 0 = -50.
    fieldRow("floating as text counts as not sent",
             R"({"balance":100,"equity":50,"floating_pl":"123"})", "floating", "-50 USD");
    fieldRow("free margin from margin_free", R"({"balance":100,"margin_free":5})", "freeMargin",
             "5 USD");
    fieldRow("balance from balance_minor", R"({"balance_minor":7})", "balance", "7 USD");
    fieldRow("balance from balance_cents as text", R"({"balance_cents":" 100000 "})", "balance",
             "100000 USD");
    fieldRow("credit as whole text", R"({"balance":1,"credit":"500"})", "credit", "500 USD");
    fieldRow("margin from used_margin", R"({"balance":1,"used_margin":20})", "margin", "20 USD");

    // These rows fix where the figures come from: an object such as "summary" or "live" first,
    // then the account object, then the reply itself.
    fieldRow("figures object before the reply", R"({"balance":1,"summary":{"balance":2}})",
             "balance", "2 USD");
    fieldRow("account object before the reply", R"({"balance":1,"account":{"balance":3}})",
             "balance", "3 USD");
    fieldRow("figures object before the account",
             R"({"account":{"balance":3},"live":{"balance":4}})", "balance", "4 USD");
    // "equity" can name an object holding all figures. The amount is then the equity inside it, 7,
    // and not its balance.
    fieldRow("equity object as figures", R"({"equity":{"balance":5,"equity":7}})", "equity",
             "7 USD");
    // The search for a balance goes three objects deep; meFailures_data() shows that a fourth is
    // out of reach.
    fieldRow("balance three levels down", R"({"a":{"b":{"c":{"balance":9}}}})", "balance", "9 USD");

    fieldRow("server object name", R"({"balance":1,"server":{"display_name":"Acme-Live"}})",
             "server", "Acme-Live");
    fieldRow("server text", R"({"balance":1,"server_name":"Live-3"})", "server", "Live-3");
    fieldRow("server text in the account", R"({"balance":1,"account":{"server":"A-1"}})", "server",
             "A-1");
    // A server object that is present decides alone. Having no name, it gives an empty text, and
    // the account's "Z" is not tried.
    fieldRow("server object without a name",
             R"({"balance":1,"server":{"x":1},"account":{"server":"Z"}})", "server", "");
    // "demo" is looked for inside the server's name or kind, whatever the letter case, and a flag
    // can set it as well. One sign is enough.
    fieldRow("demo from the server name", R"({"balance":1,"server":{"name":"Acme-DEMO"}})",
             "isDemo", "true");
    fieldRow("demo from the server kind",
             R"({"balance":1,"server":{"name":"A","environment":"Demo"}})", "isDemo", "true");
    fieldRow("demo from the account kind", R"({"balance":1,"account":{"server_type":"demo"}})",
             "isDemo", "true");
    fieldRow("demo flag as text 1", R"({"balance":1,"demo":"1"})", "isDemo", "true");
    fieldRow("demo flag in the server object",
             R"({"balance":1,"server":{"name":"A","is_demo":true}})", "isDemo", "true");
    fieldRow("live server", R"({"balance":1,"server":{"name":"A","kind":"live"},"is_demo":false})",
             "isDemo", "false");

    fieldRow("broker object", R"({"balance":1,"broker":{"display_name":"Acme"}})", "broker",
             "Acme");
    fieldRow("branding object", R"({"balance":1,"branding":{"name":"Brand"}})", "broker", "Brand");
    fieldRow("broker_name of the reply", R"({"balance":1,"broker_name":"Co"})", "broker", "Co");
    fieldRow("broker_name of the account", R"({"balance":1,"account":{"broker_name":"Ac"}})",
             "broker", "Ac");
    // A plain text under "broker" is not read for the account, while ServerInfo does accept one.
    fieldRow("broker as text is not read", R"({"balance":1,"broker":"Text"})", "broker", "");

    fieldRow("login as a number", R"({"balance":1,"login":12345})", "login", "12345");
    fieldRow("login from the account", R"({"balance":1,"account":{"account_number":"A7"}})",
             "login", "A7");
    // Login follows the order used for the figures: the object the balance was found in goes
    // before the account.
    fieldRow("login from the figures before the account",
             R"({"summary":{"balance":1,"number":"S1"},"account":{"login":"A1"}})", "login", "S1");

    // A group object can carry terms of its own, as numbers or as text: the "30" for the stop out
    // reads as 30.
    const char* grouped =
        R"({"balance":1,"group":{"name":"pro","leverage":200,"margin_call":80,"stop_out_level":"30"}})";
    fieldRow("group object", grouped, "group", "pro");
    fieldRow("leverage from the group", grouped, "leverage", "200");
    fieldRow("margin call from the group", grouped, "marginCall", "80");
    fieldRow("stop out from the group as text", grouped, "stopOut", "30");
    fieldRow("group text", R"({"balance":1,"account_type":"ecn"})", "group", "ecn");
    // As with the server, an object that is present hides the plain alias: the empty group gives
    // no name and "group_name" is not tried.
    fieldRow("group object without a name", R"({"balance":1,"group":{},"group_name":"x"})", "group",
             kAbsent);
    // The lookup orders differ on purpose of the tables: leverage takes the account's 100 over the
    // group's 200, while the next row's margin call takes the group's 90 over the reply's 70.
    // Folding both into one helper with one order would fail a row.
    fieldRow("leverage: account before group",
             R"({"balance":1,"account":{"leverage":100},"group":{"leverage":200}})", "leverage",
             "100");
    fieldRow("margin call: group before reply",
             R"({"balance":1,"margin_call_pct":70,"group":{"margin_call_level":90}})", "marginCall",
             "90");

    fieldRow("read-only from investor", R"({"balance":1,"investor":true})", "readOnly", "true");
    fieldRow("read-only from the account", R"({"balance":1,"account":{"read_only":1}})", "readOnly",
             "true");
    // The number 1 counts as true in the row above, but the text "yes" does not, so such an
    // account is shown as one that can trade.
    fieldRow("read-only text yes is false", R"({"balance":1,"is_investor":"yes"})", "readOnly",
             "false");

    // The logo address is taken from the broker object, with logo_url before logo. A logo_url at
    // the top level is not looked at, as the next row shows.
    fieldRow("logo url prefers logo_url",
             R"({"balance":1,"broker":{"logo":"a.png","logo_url":"b.png"}})", "logoUrl", "b.png");
    fieldRow("logo url only from the broker", R"({"balance":1,"logo_url":"c.png"})", "logoUrl",
             kAbsent);
    fieldRow("trader from the account", R"({"balance":1,"account":{"full_name":"Ann Lee"}})",
             "traderName", "Ann Lee");
    fieldRow("trader from the profile", R"({"balance":1,"profile":{"name":"Bob"}})", "traderName",
             "Bob");
    // "client" comes first but holds a text, so it is passed over; the first object found is
    // "user", and the profile's name is not used.
    fieldRow("trader from the first object among the holders",
             R"({"balance":1,"client":"x","user":{"display_name":"Cy"},"profile":{"name":"Bob"}})",
             "traderName", "Cy");
}

void TestRecords::meFields() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    QCOMPARE(fieldOf(Me::fromJson(parse(json)), field), expected);
}

void TestRecords::meFailures_data() {
    failColumns();
    // Without a balance the message describes the reply's shape in the order sent: plain members
    // by name, objects with their keys in braces and lists with brackets. The amounts and other
    // values are not part of it.
    failRow("no balance", R"({"equity":5,"currency":"EUR"})",
            "/me: no balance field. Response shape: equity, currency");
    failRow("four levels down", R"({"a":{"b":{"c":{"d":{"balance":9}}}},"id":1,"tags":[]})",
            "/me: no balance field. Response shape: a{b}, id, tags[]");
    // Objects for the broker and, in the next row, the server are left out of the search, so a
    // balance inside them is not taken for the account's.
    failRow("only inside the broker", R"({"broker":{"balance":9},"x":1})",
            "/me: no balance field. Response shape: broker{balance}, x");
    failRow("only inside the server", R"({"server":{"balance":9}})",
            "/me: no balance field. Response shape: server{balance}");
    // A null balance counts as missing, though its key still appears in the shape.
    failRow("balance null", R"({"balance":null})",
            "/me: no balance field. Response shape: balance");
    failRow("balance fraction", R"({"balance":12.5})",
            "/me: balance must be integer minor units, got 12.5");
    // Even 1500.0 is refused, because a number written with a point is not in whole minor units by
    // this reading. The message repeats the number as it was sent, point included.
    failRow("balance whole float", R"({"balance":1500.0})",
            "/me: balance must be integer minor units, got 1500.0");
    failRow("balance text with point", R"({"balance_minor":"15.00"})",
            "/me: balance must be integer minor units, got 15.00");
    // Credit and margin are as strict as the balance, while a fractional equity is just ignored.
    // An unreadable credit would otherwise turn into a wrong floating result without notice.
    failRow("credit fraction", R"({"balance":1,"credit":1.5})",
            "/me: credit must be integer minor units, got 1.5");
    failRow("margin text with point", R"({"balance":1,"margin_used":"1.5"})",
            "/me: margin must be integer minor units, got 1.5");
    failRow("reply not an object", R"([])", "/me: expected an object, got list");
}

void TestRecords::meFailures() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    const Json reply = parse(json);
    QCOMPARE(failureOf([&] { Me::fromJson(reply); }), message);
}

void TestRecords::meBrokerInfo_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("info");
    // The nine entries come from the broker object, its contact and the reply's support object.
    // Their order is set by the reader and not by the JSON: the risk text is sent first and listed
    // last. The legal name goes before the plain one and loses its outer blanks.
    QTest::newRow("all sources, in filling order")
        << QByteArray(
               R"({"balance":1,"broker":{"risk_disclaimer":"Risky","name":"Acme","legal_name":" Acme Holdings ",)"
               R"("website":"https://a.example","color":"#ff0000","logo":"l.svg",)"
               R"("contact":{"support_email":"help@a.example"}},)"
               R"("support":{"telephone":"+1 555","registered_address":"1 Main St","license":"FCA 1"}})")
        << QString::fromUtf8(
               "name=Acme Holdings;website=https://a.example;address=1 Main St;"
               "email=help@a.example;phone=+1 555;licence=FCA 1;colour=#ff0000;logo=l.svg;"
               "risk=Risky");
    // A name of blanks and an empty website give no entry at all, whereas the number 7 is taken as
    // the text "7".
    QTest::newRow("blank texts are left out")
        << QByteArray(R"({"balance":1,"broker":{"name":"   ","website":"","phone":7}})")
        << QString("phone=7");
    // "company" inside the broker is one of the places searched for contact data, and it goes
    // before the reply's own contact.
    QTest::newRow("broker's contact before the reply's")
        << QByteArray(
               R"({"balance":1,"broker":{"company":{"email":"co@x"}},"contact":{"email":"r@x"}})")
        << QString("email=co@x");
    QTest::newRow("reply's contact without a broker object")
        << QByteArray(R"({"balance":1,"contact":{"website_url":"x.example"}})")
        << QString("website=x.example");
    // This entry also finds a logo among the contacts, unlike the logoUrl field, which looks at
    // the broker.
    QTest::newRow("logo entry prefers logo and searches the contacts")
        << QByteArray(R"({"balance":1,"support":{"logo_url":"s.png"}})") << QString("logo=s.png");
    QTest::newRow("branding object")
        << QByteArray(R"({"balance":1,"branding":{"brand_colour":"#00ff00"}})")
        << QString("colour=#00ff00");
}

void TestRecords::meBrokerInfo() {
    QFETCH(QByteArray, json);
    QFETCH(QString, info);
    const Me me = Me::fromJson(parse(json));
    QCOMPARE(txt(me.brokerInfo), info);
    // Looking an entry up by key has to agree with the listed pairs, so both views of the same
    // data are checked against each other.
    for (const auto& [key, value] : me.brokerInfo.entries()) {
        QVERIFY(me.brokerInfo.contains(key));
        QCOMPARE(me.brokerInfo.value(key), value);
    }
    // A key without an entry gives an empty text, so callers need no test before asking.
    QVERIFY(me.brokerInfo.value(u"nothing").isEmpty());
}

// ---- Position -------------------------------------------------------------------------------

void TestRecords::positionFields_data() {
    fieldColumns();
    // A position needs nothing but its id. The other members fall back to -1 for the instrument, a
    // dash for the symbol, buy for the side and 0 for lots, open price and amounts, while prices
    // and times that may be missing stay absent.
    const char* minimal = R"({"id":"p1"})";
    fieldRow("minimal: id", minimal, "id", "p1");
    fieldRow("minimal: instrument unknown", minimal, "instrumentId", "-1");
    fieldRow("minimal: symbol dash", minimal, "symbol", "—");
    fieldRow("minimal: buy", minimal, "side", "buy");
    fieldRow("minimal: lots 0", minimal, "lots", "0");
    fieldRow("minimal: open price 0", minimal, "openPrice", "0");
    fieldRow("minimal: no current price", minimal, "currentPrice", kAbsent);
    fieldRow("minimal: no stop loss", minimal, "sl", kAbsent);
    fieldRow("minimal: no take profit", minimal, "tp", kAbsent);
    // The row has no currency of its own; EUR is what positionFields() passes to fromJson().
    fieldRow("minimal: profit 0", minimal, "profit", "0 EUR");
    fieldRow("minimal: swap 0", minimal, "swap", "0 EUR");
    fieldRow("minimal: commission 0", minimal, "commission", "0 EUR");
    fieldRow("minimal: no open time", minimal, "openedAt", kAbsent);
    fieldRow("minimal: no order", minimal, "orderId", kAbsent);

    fieldRow("id from ticket as a number", R"({"ticket":42})", "id", "42");
    fieldRow("id from deal", R"({"deal":"d9"})", "id", "d9");
    // For the instrument's id the row goes first, 5 over 6, while for the symbol the nested object
    // goes first, as the row below shows.
    fieldRow("instrument id", R"({"id":"p","instrument_id":5,"instrument":{"id":6}})",
             "instrumentId", "5");
    fieldRow("instrument id from the instrument", R"({"id":"p","instrument":{"id":"6"}})",
             "instrumentId", "6");
    fieldRow("symbol: instrument before row",
             R"({"id":"p","symbol":"R","instrument":{"symbol_name":"I"}})", "symbol", "I");
    fieldRow("symbol from instrument_symbol", R"({"id":"p","instrument_symbol":"XAU"})", "symbol",
             "XAU");
    fieldRow("side SELL", R"({"id":"p","side":"SELL"})", "side", "sell");
    fieldRow("side from direction 1", R"({"id":"p","direction":1})", "side", "sell");
    fieldRow("side from type short", R"({"id":"p","type":"short"})", "side", "sell");
    fieldRow("lots from volume text", R"({"id":"p","volume":"0.5"})", "lots", "0.5");
    fieldRow("open price from open", R"({"id":"p","open":1.25})", "openPrice", "1.25");
    fieldRow("current price from market_price", R"({"id":"p","market_price":1.5})", "currentPrice",
             "1.5");
    // 0 and, in the next row, -1 mean that no stop loss is set. Both come out as absent, so code
    // using the record has a single test to make and draws no line at price 0.
    fieldRow("stop loss 0 is none", R"({"id":"p","sl":0})", "sl", kAbsent);
    fieldRow("stop loss negative is none", R"({"id":"p","sl":-1})", "sl", kAbsent);
    fieldRow("stop loss as text", R"({"id":"p","sl":"1.25"})", "sl", "1.25");
    fieldRow("stop loss from stop_loss", R"({"id":"p","stop_loss":1.5})", "sl", "1.5");
    fieldRow("take profit from take_profit", R"({"id":"p","take_profit":2.5})", "tp", "2.5");
    fieldRow("minimal: no trailing stop", minimal, "trailing", kAbsent);
    fieldRow("trailing stop", R"({"id":"p","trailing_points":150,"trailing_step":10})", "trailing",
             "150");
    // Trailing points of 0 mean switched off and are read as absent, like a stop loss of 0.
    fieldRow("trailing stop off", R"({"id":"p","trailing_points":0})", "trailing", kAbsent);
    fieldRow("profit", R"({"id":"p","profit":1234})", "profit", "1234 EUR");
    fieldRow("profit from pnl text", R"({"id":"p","pnl":"-50"})", "profit", "-50 EUR");
    // Swap and commission are lenient: a fraction, a text that is no number and an object all give
    // 0. Profit is strict and raises an error for a fraction, see positionFailures_data().
    fieldRow("swap fraction is 0", R"({"id":"p","swap":1.5})", "swap", "0 EUR");
    fieldRow("swap from storage", R"({"id":"p","storage":-20})", "swap", "-20 EUR");
    fieldRow("swap no number is 0", R"({"id":"p","rollover":"x"})", "swap", "0 EUR");
    fieldRow("commission from commissions", R"({"id":"p","commissions":"-7"})", "commission",
             "-7 EUR");
    fieldRow("commission object is 0", R"({"id":"p","commission":{"a":1}})", "commission", "0 EUR");
    // 1700000000 and 1700000000000 give the same instant, so seconds and milliseconds are told
    // apart by the size of the number. A floating 1.7e9 is accepted as well.
    fieldRow("opened at seconds", R"({"id":"p","opened_at":1700000000})", "openedAt", kT);
    fieldRow("opened at milliseconds", R"({"id":"p","open_time":1700000000000})", "openedAt", kT);
    fieldRow("opened at seconds as float", R"({"id":"p","created_at":1.7e9})", "openedAt", kT);
    fieldRow("opened at ISO with zone", R"({"id":"p","opened_at":"2024-05-01T12:00:00Z"})",
             "openedAt", "ms:1714564800000");
    // Without a zone the text is local time. Noon in Berlin in May is 10:00 UTC, so the result
    // lies 7200000 ms before that of the row above.
    fieldRow("opened at ISO local", R"({"id":"p","opened_at":"2024-05-01 12:00"})", "openedAt",
             "ms:1714557600000");
    // An unreadable time leaves the field absent and the position is still shown.
    fieldRow("opened at no date", R"({"id":"p","opened_at":"yesterday"})", "openedAt", kAbsent);
    fieldRow("order id from deal_id", R"({"id":"p","deal_id":77})", "orderId", "77");
}

void TestRecords::positionFields() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    QCOMPARE(fieldOf(Position::fromJson(parse(json), QStringLiteral("EUR")), field), expected);
}

void TestRecords::positionFailures_data() {
    failColumns();
    // The names listed are those that fieldRow() texts above use for the id, such as ticket and
    // deal. The message is compared as a whole, so adding a name to the reader changes this text
    // too.
    const QString noId =
        QStringLiteral("/positions: missing id/position_id/ticket/ticket_id/position/deal");
    failRow("no id", R"({"symbol":"X"})", noId);
    failRow("id object", R"({"id":{"a":1}})", noId);
    failRow("id list", R"({"position_id":[1]})", noId);
    // An empty id counts as missing, since it could not tell one position from another.
    failRow("id empty", R"({"id":""})", noId);
    failRow("profit fraction", R"({"id":"p","profit":1.5})",
            "/positions: profit must be integer minor units, got 1.5");
    // The text "12.00" is refused although its value is whole: a point hints at another unit, and
    // cutting it off would be wrong by a factor of a hundred. The message says "profit" whichever
    // alias was sent.
    failRow("profit text with point", R"({"id":"p","unrealized_pnl":"12.00"})",
            "/positions: profit must be integer minor units, got 12.00");
    failRow("row not an object", R"("p")", "/positions: expected an object, got text");
}

void TestRecords::positionFailures() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    const Json row = parse(json);
    QCOMPARE(failureOf([&] { Position::fromJson(row, QStringLiteral("USD")); }), message);
}

// ---- PendingOrder ---------------------------------------------------------------------------

void TestRecords::pendingFields_data() {
    fieldColumns();
    // One member carries two facts: BUY_STOP gives the side buy and the kind stop. Letter case and
    // a blank instead of the underscore make no difference, as "Sell Limit" shows.
    fieldRow("buy stop: side", R"({"id":"o1","order_type":"BUY_STOP"})", "side", "buy");
    fieldRow("buy stop: kind", R"({"id":"o1","order_type":"BUY_STOP"})", "kind", "stop");
    fieldRow("sell limit: side", R"({"id":"o1","type":"Sell Limit"})", "side", "sell");
    fieldRow("sell limit: kind", R"({"id":"o1","type":"Sell Limit"})", "kind", "limit");
    // Without a type the order is read as a buy stop, not refused.
    fieldRow("no type: stop", R"({"id":"o1"})", "kind", "stop");
    fieldRow("no type: buy", R"({"id":"o1"})", "side", "buy");
    // An explicit side goes before the one contained in the type, so this sell_limit is a buy.
    fieldRow("side member wins over the type",
             R"({"id":"o1","side":"buy","order_type":"sell_limit"})", "side", "buy");
    fieldRow("side from direction", R"({"id":"o1","direction":1,"kind":"limit"})", "side", "sell");
    fieldRow("id from ticket", R"({"ticket":5})", "id", "5");
    fieldRow("symbol dash", R"({"id":"o1"})", "symbol", "—");
    fieldRow("symbol: instrument before row",
             R"({"id":"o1","symbol":"R","instrument":{"code":"I"}})", "symbol", "I");
    fieldRow("lots from volume_lots", R"({"id":"o1","volume_lots":0.3})", "lots", "0.3");
    fieldRow("lots absent", R"({"id":"o1"})", "lots", "0");
    fieldRow("price from trigger_price", R"({"id":"o1","trigger_price":"1.5"})", "price", "1.5");
    fieldRow("price from level", R"({"id":"o1","level":2})", "price", "2");
    // A missing price gives 0, while a stop loss of 0 gives an absent value, so the two zeros must
    // not be handled alike.
    fieldRow("price absent", R"({"id":"o1"})", "price", "0");
    fieldRow("stop loss 0 is none", R"({"id":"o1","sl":0})", "sl", kAbsent);
    fieldRow("take profit", R"({"id":"o1","take_profit":"1.75"})", "tp", "1.75");
}

void TestRecords::pendingFields() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    QCOMPARE(fieldOf(PendingOrder::fromJson(parse(json)), field), expected);
}

void TestRecords::pendingFailures() {
    // The row has a type and a price, so the id is all that can be missing.
    const Json row = parse(R"({"order_type":"buy_limit","price":1})");
    QCOMPARE(failureOf([&] { PendingOrder::fromJson(row); }),
             QStringLiteral("/orders/pending: missing id/order_id/ticket/ticket_id"));
}

// ---- Candle ---------------------------------------------------------------------------------

void TestRecords::candleFields_data() {
    fieldColumns();
    // In list form the position gives the meaning: time, open, high, low, close and, if present,
    // volume. The five values differ from each other, so two that were swapped would show.
    const char* five = "[1700000000, 1, 2, 0.5, 1.5]";
    fieldRow("five-element list: seconds", five, "time", kT);
    fieldRow("five-element list: open", five, "open", "1");
    fieldRow("five-element list: high", five, "high", "2");
    fieldRow("five-element list: low", five, "low", "0.5");
    fieldRow("five-element list: close", five, "close", "1.5");
    fieldRow("five-element list: no volume", five, "volume", kAbsent);
    // The same list with milliseconds, prices as text and a sixth element. Text and numbers may be
    // mixed within one candle.
    const char* six = R"([1700000000000, "1.1", "1.2", "1.0", "1.15", 42])";
    fieldRow("six-element list: milliseconds", six, "time", kT);
    fieldRow("six-element list: prices as text", six, "close", "1.15");
    fieldRow("six-element list: volume", six, "volume", "42");
    fieldRow("list: seconds as float", "[1.7e9, 1, 2, 3, 4]", "time", kT);
    fieldRow("list: null volume", "[1.7e9, 1, 2, 3, 4, null]", "volume", kAbsent);
    fieldRow("list: volume as text", R"([1.7e9, 1, 2, 3, 4, "5"])", "volume", "5");
    fieldRow("list: ISO time", R"(["2024-05-01T12:00:00Z", 1, 2, 3, 4])", "time",
             "ms:1714564800000");
    // A seventh element does no harm, so a server may add values at the end of the list.
    fieldRow("list: extra elements ignored", "[1.7e9, 1, 2, 3, 4, 5, 6]", "volume", "5");
    const char* obj = R"({"t":1700000000,"o":1,"h":2,"l":0.5,"c":1.5,"v":10})";
    fieldRow("object: time", obj, "time", kT);
    fieldRow("object: open", obj, "open", "1");
    fieldRow("object: low", obj, "low", "0.5");
    fieldRow("object: volume", obj, "volume", "10");
    const char* longNames =
        R"({"timestamp":1700000000000,"open":"1","high":2,"low":0.5,"close":1.5,"tick_volume":"7"})";
    fieldRow("object long names: time", longNames, "time", kT);
    fieldRow("object long names: open as text", longNames, "open", "1");
    fieldRow("object long names: volume as text", longNames, "volume", "7");
    // A date alone is local midnight. In Berlin, 1 May 2024 begins at 22:00 UTC on 30 April, which
    // is the expected instant.
    fieldRow("object: local ISO date", R"({"open_time":"2024-05-01","o":1,"h":1,"l":1,"c":1})",
             "time", "ms:1714514400000");
    // In object form an unreadable volume is just absent, whereas in list form it is an error, see
    // candleFailures_data().
    fieldRow("object: volume no number",
             R"({"t":1700000000,"o":1,"h":1,"l":1,"c":1,"volume":"many"})", "volume", kAbsent);
    // A null member is passed over and the next alias tried, so "tick_volume" supplies the 3.
    fieldRow("object: first non-null volume",
             R"({"t":1700000000,"o":1,"h":1,"l":1,"c":1,"v":null,"tick_volume":3})", "volume", "3");
}

void TestRecords::candleFields() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    QCOMPARE(fieldOf(Candle::fromWire(parse(json)), field), expected);
}

void TestRecords::candleFailures_data() {
    failColumns();
    // A list of fewer than five elements is not taken as a candle and goes on to the object
    // reading, which is why the message complains of the kind and not of the length.
    failRow("four-element list", "[1700000000, 1, 2, 3]", "/candles: expected an object, got list");
    failRow("text", R"("bar")", "/candles: expected an object, got text");
    failRow("list: time no date", R"(["soon", 1, 2, 3, 4])", "/candles: bad time soon");
    failRow("list: time true", "[true, 1, 2, 3, 4]", "/candles: bad time true");
    failRow("list: time null", "[null, 1, 2, 3, 4]", "/candles: bad time null");
    // 1e300 is a number but no date can hold it, so it is refused before being converted to an
    // integer. The message shows it in the shortest form, 1e+300.
    failRow("list: time out of range", "[1e300, 1, 2, 3, 4]", "/candles: bad time 1e+300");
    failRow("list: open no number", R"([1.7e9, "x", 2, 3, 4])", "/candles: not a number: x");
    failRow("list: close null", "[1.7e9, 1, 2, 3, null]", "/candles: not a number: null");
    // In list form a sixth element that is present and not null has to be a number, so a shifted
    // or mislabelled list is noticed.
    failRow("list: volume no number", R"([1.7e9, 1, 2, 3, 4, "lots"])",
            "/candles: not a number: lots");
    failRow("object: no time", R"({"o":1,"h":1,"l":1,"c":1})", "/candles: missing t/time");
    // An unreadable time in object form is reported as missing, while the list form quotes the bad
    // value.
    failRow("object: time no date", R"({"time":"never","o":1,"h":1,"l":1,"c":1})",
            "/candles: missing t/time");
    // The time 1 is tiny but valid, so it passes and the missing open price is what gets reported.
    // The rows below leave out one price each in the same way.
    failRow("object: no open", R"({"t":1,"h":1,"l":1,"c":1})", "/candles: missing o/open");
    failRow("object: no high", R"({"t":1,"o":1,"l":1,"c":1})", "/candles: missing h/high");
    failRow("object: low no number", R"({"t":1,"o":1,"h":1,"low":"x","c":1})",
            "/candles: missing l/low");
    failRow("object: no close", R"({"t":1,"o":1,"h":1,"l":1})", "/candles: missing c/close");
}

void TestRecords::candleFailures() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    const Json row = parse(json);
    QCOMPARE(failureOf([&] { Candle::fromWire(row); }), message);
}

// ---- PriceAlert -----------------------------------------------------------------------------

void TestRecords::alertFields_data() {
    fieldColumns();
    // An alert needs just its id; without a direction it waits for the price to rise above, and it
    // counts as not fired.
    const char* minimal = R"({"id":"a1"})";
    fieldRow("minimal: above", minimal, "above", "true");
    fieldRow("minimal: not fired", minimal, "fired", "false");
    fieldRow("minimal: price 0", minimal, "price", "0");
    fieldRow("minimal: symbol empty", minimal, "symbol", "");
    fieldRow("minimal: no fired time", minimal, "firedAt", kAbsent);
    fieldRow("id as a number", R"({"id":1})", "id", "1");
    // Three spellings of the other direction: the sign <, the word "below" in any case, and a type
    // that contains it.
    fieldRow("condition <", R"({"id":"a","condition":"<"})", "above", "false");
    fieldRow("direction BELOW", R"({"id":"a","direction":"BELOW"})", "above", "false");
    fieldRow("type price_below", R"({"id":"a","type":"price_below"})", "above", "false");
    fieldRow("condition >", R"({"id":"a","condition":">"})", "above", "true");
    fieldRow("price from level", R"({"id":"a","level":3})", "price", "3");
    fieldRow("price from target text", R"({"id":"a","target":"1.5"})", "price", "1.5");
    // A readable fired time outweighs the flag: the alert counts as fired although "triggered" is
    // false.
    fieldRow("fired time makes fired", R"({"id":"a","triggered_at":1700000000,"triggered":false})",
             "fired", "true");
    fieldRow("fired time", R"({"id":"a","fired_at":1700000000000})", "firedAt", kT);
    fieldRow("fired flag as text", R"({"id":"a","fired":"true"})", "fired", "true");
    fieldRow("triggered 1", R"({"id":"a","triggered":1})", "fired", "true");
    // A time that cannot be read does not count as one, so the flag decides and the alert is not
    // fired.
    fieldRow("fired time that is no date", R"({"id":"a","fired_at":"soon","fired":false})", "fired",
             "false");
    fieldRow("symbol: instrument before row",
             R"({"id":"a","symbol":"EURUSD","instrument":{"symbol":"XAUUSD"}})", "symbol",
             "XAUUSD");
    fieldRow("symbol from name", R"({"id":"a","name":"GBPUSD"})", "symbol", "GBPUSD");
}

void TestRecords::alertFields() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    QCOMPARE(fieldOf(PriceAlert::fromJson(parse(json)), field), expected);
}

void TestRecords::alertFailures_data() {
    failColumns();
    // An alert without an id could not be told from others, so this is an error, as is an id that
    // is a list.
    failRow("no id", R"({"price":1})", "/alerts: missing id");
    failRow("id list", R"({"id":[1]})", "/alerts: missing id");
}

void TestRecords::alertFailures() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    const Json row = parse(json);
    QCOMPARE(failureOf([&] { PriceAlert::fromJson(row); }), message);
}

// ---- ServerInfo -----------------------------------------------------------------------------

void TestRecords::serverFields_data() {
    fieldColumns();
    const char* live = R"({"name":"Acme-Live","code":"acme1"})";
    fieldRow("code", live, "code", "acme1");
    fieldRow("name", live, "name", "Acme-Live");
    fieldRow("broker empty", live, "broker", "");
    fieldRow("not demo", live, "isDemo", "false");
    // Code and name fill in for each other: a server with a name alone uses it as its code, and in
    // the next row the code serves as the name.
    fieldRow("no code takes the name", R"({"display_name":"Acme"})", "code", "Acme");
    fieldRow("name from the code", R"({"code":"c1"})", "name", "c1");
    fieldRow("code from server_code", R"({"name":"A","server_code":"x"})", "code", "x");
    fieldRow("code from slug", R"({"name":"A","slug":"a-1"})", "code", "a-1");
    fieldRow("broker object",
             R"({"name":"A","broker":{"display_name":"Acme Ltd"},"broker_name":"O"})", "broker",
             "Acme Ltd");
    // A broker object decides even without a name, so the result is empty and "broker_name" is not
    // tried.
    fieldRow("broker object without a name", R"({"name":"A","broker":{},"broker_name":"O"})",
             "broker", "");
    fieldRow("broker text", R"({"name":"A","broker":"Acme"})", "broker", "Acme");
    fieldRow("broker from company", R"({"name":"A","company":"Co"})", "broker", "Co");
    // Against a plain text under "broker", "broker_name" wins, whereas a broker object goes before
    // it. The kind of the member therefore has to be checked before choosing.
    fieldRow("broker_name before broker text", R"({"name":"A","broker":"B","broker_name":"BN"})",
             "broker", "BN");
    fieldRow("demo in the name, any case", R"({"name":"ACME-DeMo"})", "isDemo", "true");
    fieldRow("demo from the type", R"({"name":"A","type":"Demo"})", "isDemo", "true");
    // The word "demo" is looked for within the text, so "demo-eu" counts.
    fieldRow("demo from the environment", R"({"name":"A","environment":"demo-eu"})", "isDemo",
             "true");
    fieldRow("demo flag", R"({"name":"A","is_demo":true})", "isDemo", "true");
    fieldRow("demo flag text 1", R"({"name":"A","demo":"1"})", "isDemo", "true");
    fieldRow("live environment", R"({"name":"A","environment":"live","demo":false})", "isDemo",
             "false");
}

void TestRecords::serverFields() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    QCOMPARE(fieldOf(ServerInfo::fromJson(parse(json)), field), expected);
}

void TestRecords::serverFailures() {
    // The broker's name is no replacement for the server's own name or code, so this row is
    // refused.
    const Json row = parse(R"({"broker":"Acme","is_demo":true})");
    QCOMPARE(failureOf([&] { ServerInfo::fromJson(row); }),
             QStringLiteral("/servers: missing name/display_name/server_name/code"));
}

// ---- SessionInfo ----------------------------------------------------------------------------

void TestRecords::sessionFields_data() {
    fieldColumns();
    // Nothing is required of a session. An empty object gives readable fallbacks, and the last row
    // shows that even a list is not refused, which is why there is no failure table here.
    fieldRow("empty: unknown device", "{}", "device", "Unknown device");
    fieldRow("empty: no ip", "{}", "ip", "");
    fieldRow("empty: never seen", "{}", "lastSeen", kAbsent);
    fieldRow("empty: not current", "{}", "current", "false");
    const char* full =
        R"({"user_agent":"Desktop 1.0","ip_address":"10.0.0.1","last_used":1700000000,"is_current":true})";
    fieldRow("device from user_agent", full, "device", "Desktop 1.0");
    fieldRow("ip from ip_address", full, "ip", "10.0.0.1");
    fieldRow("last seen seconds", full, "lastSeen", kT);
    fieldRow("current", full, "current", "true");
    fieldRow("device from platform", R"({"platform":"mac"})", "device", "mac");
    // The text carries its own offset, so the pinned zone plays no part: 12:00 at +02:00 is 10:00
    // UTC.
    fieldRow("last seen ISO with offset", R"({"updated_at":"2024-05-01T12:00:00+02:00"})",
             "lastSeen", "ms:1714557600000");
    fieldRow("last seen milliseconds", R"({"created_at":1700000000000})", "lastSeen", kT);
    fieldRow("this_device", R"({"this_device":"1"})", "current", "true");
    // The same number is an error for a candle; here the time is just absent, as a session stays
    // useful without it.
    fieldRow("time out of range is absent", R"({"last_seen":1e300})", "lastSeen", kAbsent);
    fieldRow("row not an object", "[1]", "device", "Unknown device");
}

void TestRecords::sessionFields() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    QCOMPARE(fieldOf(SessionInfo::fromJson(parse(json)), field), expected);
}

// ---- HistoryDeal ----------------------------------------------------------------------------

void TestRecords::dealFields_data() {
    fieldColumns();
    // A deal has no required member at all; even its profit falls back to 0.
    const char* minimal = R"({"profit":1234})";
    fieldRow("profit", minimal, "profit", "1234 USD");
    fieldRow("minimal: symbol dash", minimal, "symbol", "—");
    fieldRow("minimal: buy", minimal, "side", "buy");
    fieldRow("minimal: lots 0", minimal, "lots", "0");
    // Missing prices stay absent here, while a Position without an open price has 0. Code that
    // shows deals has to handle the empty case.
    fieldRow("minimal: no open price", minimal, "openPrice", kAbsent);
    fieldRow("minimal: no close price", minimal, "closePrice", kAbsent);
    fieldRow("minimal: no digits", minimal, "digits", kAbsent);
    fieldRow("minimal: no close time", minimal, "closedAt", kAbsent);
    fieldRow("profit absent is 0", "{}", "profit", "0 USD");
    fieldRow("profit from realized_pnl", R"({"realized_pnl":-300})", "profit", "-300 USD");
    fieldRow("profit as whole text", R"({"pnl":"25"})", "profit", "25 USD");
    fieldRow("side 1 is sell", R"({"side":1})", "side", "sell");
    fieldRow("side from type", R"({"type":"SELL"})", "side", "sell");
    fieldRow("symbol: instrument before row", R"({"symbol":"R","instrument":{"symbol":"I"}})",
             "symbol", "I");
    fieldRow("lots from volume_lots", R"({"volume_lots":"2"})", "lots", "2");
    fieldRow("open price from entry_price", R"({"entry_price":1.5})", "openPrice", "1.5");
    fieldRow("close price as text", R"({"price_close":"1.75"})", "closePrice", "1.75");
    // For a deal the row's digits go before the instrument's, the opposite of a quote.
    fieldRow("digits: row before instrument", R"({"digits":3,"instrument":{"digits":5}})", "digits",
             "3");
    fieldRow("digits from the instrument", R"({"instrument":{"digits":"5"}})", "digits", "5");
    // Digits out of range are absent and are not counted from a price, as a quote would do.
    fieldRow("digits out of range are absent", R"({"digits":11})", "digits", kAbsent);
    fieldRow("closed from time", R"({"time":1700000000})", "closedAt", kT);
    // closed_at wins although created_at stands first in the JSON, so the order of names in the
    // reader decides and not the order in the row.
    fieldRow("closed: closed_at first", R"({"created_at":1,"closed_at":1700000000000})", "closedAt",
             kT);
    // In January the pinned zone is one hour ahead of UTC, so 08:30 is 07:30 UTC. With the May
    // dates above this covers both summer and winter time.
    fieldRow("closed from exit_time local ISO", R"({"exit_time":"2024-01-15T08:30:00"})",
             "closedAt", "ms:1705303800000");
}

void TestRecords::dealFields() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    QCOMPARE(fieldOf(HistoryDeal::fromJson(parse(json), QStringLiteral("USD")), field), expected);
}

void TestRecords::dealFailures_data() {
    failColumns();
    failRow("profit fraction", R"({"profit":12.5})",
            "/history: profit must be integer minor units, got 12.5");
    // The error speaks of "profit" even when the value came from "gross_profit", and text with a
    // point is refused like a fraction.
    failRow("profit from gross_profit text", R"({"gross_profit":"1.5"})",
            "/history: profit must be integer minor units, got 1.5");
    failRow("row not an object", "[]", "/history: expected an object, got list");
}

void TestRecords::dealFailures() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    const Json row = parse(json);
    QCOMPARE(failureOf([&] { HistoryDeal::fromJson(row, QStringLiteral("USD")); }), message);
}

// ---- HistoryPage ----------------------------------------------------------------------------

void TestRecords::historyPage_data() {
    fieldColumns();
    // Summary amounts may have fractions and are rounded, unlike the profit of a deal, where a
    // fraction is an error: 1050.5 gives 1051, -1050.5 gives -1051 and 1050.4 gives 1050.
    fieldRow("gross profit rounds half up", R"({"summary":{"gross_profit":1050.5}})", "grossProfit",
             "1051 USD");
    fieldRow("gross profit rounds half away from zero", R"({"summary":{"gross_profit":-1050.5}})",
             "grossProfit", "-1051 USD");
    fieldRow("gross profit rounds down", R"({"summary":{"gross_profit":1050.4}})", "grossProfit",
             "1050 USD");
    fieldRow("gross profit whole", R"({"summary":{"gross_profit":7}})", "grossProfit", "7 USD");
    // Null, text and a number too large for an amount all give 0, so a flawed summary does not
    // keep the page from opening.
    fieldRow("amount null is 0", R"({"summary":{"gross_profit":null}})", "grossProfit", "0 USD");
    fieldRow("amount as text is 0", R"({"summary":{"gross_profit":"7"}})", "grossProfit", "0 USD");
    fieldRow("amount out of range is 0", R"({"summary":{"gross_profit":1e300}})", "grossProfit",
             "0 USD");
    // Every amount getter reads its own key.
    const struct {
        // getter is the name looked up in fieldOf(), key the member of the summary it must read.
        const char* getter;
        const char* key;
    } amounts[] = {
        {"grossLoss", "gross_loss"},
        {"swap", "swap"},
        {"commission", "commission"},
        {"costs", "costs"},
        {"deposits", "deposits"},
        {"withdrawals", "withdrawals"},
        {"netFunding", "net_funding"},
        {"openingBalance", "opening_balance"},
        {"closingBalance", "closing_balance"},
        {"unexplained", "unexplained"},
        {"best", "best"},
        {"worst", "worst"},
        {"avgWin", "avg_win"},
        {"avgLoss", "avg_loss"},
        {"expectancy", "expectancy"},
        {"maxDrawdown", "max_drawdown"},
    };
    // For swap the reply is {"summary":{"gross_profit":1,"swap":-42,"zz":5}}. A getter that read a
    // neighbour would give 1 or 5, and one with a wrong key would give 0.
    for (const auto& a : amounts) {
        // Other amounts in the same summary must not be picked up.
        const QByteArray json =
            QByteArray(R"({"summary":{"gross_profit":1,")") + a.key + R"(":-42,"zz":5}})";
        QTest::newRow(a.getter) << json << QByteArray(a.getter) << QStringLiteral("-42 USD");
    }
    fieldRow("net", R"({"summary":{"net":500}})", "net", "500 USD");
    // The net result is stricter than the other amounts: 500.0 has a point and is therefore no
    // whole number, so there is no net, while gross profit would have been rounded.
    fieldRow("net with a point is none", R"({"summary":{"net":500.0}})", "net", kAbsent);
    fieldRow("net from net_profit", R"({"summary":{"net_profit":700}})", "net", "700 USD");
    // The first key that is not null is used and then judged. 500.5 is chosen and found unfit, and
    // net_profit is not tried; in the next row a null net does let it through.
    fieldRow("fractional net hides net_profit", R"({"summary":{"net":500.5,"net_profit":700}})",
             "net", kAbsent);
    fieldRow("null net gives net_profit", R"({"summary":{"net":null,"net_profit":700}})", "net",
             "700 USD");
    fieldRow("net as text is none", R"({"summary":{"net":"500"}})", "net", kAbsent);
    // A missing net stays absent, while other missing amounts are 0, so a page can tell an unknown
    // result from a result of nothing.
    fieldRow("no net at all", R"({"summary":{}})", "net", kAbsent);
    fieldRow("no net, gross profit 0", R"({"summary":{}})", "grossProfit", "0 USD");
    fieldRow("no summary: amounts 0", R"({"trades":[]})", "closingBalance", "0 USD");
    fieldRow("no summary: no net", "{}", "net", kAbsent);
    fieldRow("no summary: no win rate", "{}", "winRate", kAbsent);
    fieldRow("no summary: no profit factor", "{}", "profitFactor", kAbsent);
    fieldRow("no summary: no trades", "{}", "trades", kAbsent);
    fieldRow("no summary: no reconciliation", "{}", "reconciles", kAbsent);
    fieldRow("no summary: summary absent", "{}", "summary", kAbsent);
    // A summary that is not an object counts as none, even when its first element looks like one.
    fieldRow("summary list is no summary", R"({"summary":[{"net":1}]})", "summary", kAbsent);
    fieldRow("summary kept", R"({"summary":{"net":1}})", "summary", R"({"net":1})");
    fieldRow("reconciles true", R"({"summary":{"reconciles":true}})", "reconciles", "true");
    fieldRow("reconciles false", R"({"summary":{"reconciles":false}})", "reconciles", "false");
    // This flag has to be a real truth value. A text leaves the question open instead of claiming
    // that the figures agree.
    fieldRow("reconciles as text is absent", R"({"summary":{"reconciles":"true"}})", "reconciles",
             kAbsent);
    fieldRow("win rate as sent", R"({"summary":{"win_rate":55.5}})", "winRate", "55.5");
    // Ratios are read more freely than amounts, so a number written as text is accepted.
    fieldRow("profit factor as text", R"({"summary":{"profit_factor":"1.25"}})", "profitFactor",
             "1.25");
    fieldRow("trades", R"({"summary":{"trades":12}})", "trades", "12");
    // The number of trades can also come from "count" and is rounded to a whole one: 3.5 gives 4.
    fieldRow("trades from count, rounded", R"({"summary":{"count":3.5}})", "trades", "4");
    // Elements that are not objects are dropped, here the 2 and the "x", so code using the list
    // can look up members directly.
    fieldRow("by day keeps the objects", R"({"by_day":[{"d":"2024-05-01"}, 2, "x"]})", "byDay",
             R"({"d":"2024-05-01"})");
    fieldRow("by day absent", "{}", "byDay", "");
    fieldRow("by day null", R"({"by_day":null})", "byDay", "");
    fieldRow("by day object is no list", R"({"by_day":{"d":1}})", "byDay", "");
    // The list is looked for beside the summary, not inside it.
    fieldRow("by day read from the top level", R"({"summary":{"by_day":[{"d":1}]}})", "byDay", "");
    fieldRow("operations in order", R"({"operations":[{"b":2},{"a":1}]})", "operations",
             R"({"b":2} {"a":1})");
    // The keys stay in the order sent, z before a, so the raw reply can be shown or compared as it
    // came.
    fieldRow("raw is the reply", R"({"z":1,"a":2})", "raw", R"({"z":1,"a":2})");
    // A reply that is not an object is replaced by an empty object, so looking up a key in raw()
    // stays possible.
    fieldRow("raw of a list reply is empty", "[1]", "raw", "{}");
}

void TestRecords::historyPage() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    // The list of deals is empty on purpose of the table: the figures checked here come from the
    // reply alone.
    const HistoryPage page({}, parse(json), QStringLiteral("USD"));
    QCOMPARE(fieldOf(page, field), expected);
}

void TestRecords::historyPageKeepsDealsAndComparesByContent() {
    const Json reply = parse(R"({"trades":[{"profit":1},{"profit":2}],"summary":{"net":3}})");
    QList<HistoryDeal> deals;
    // The caller reads the deals and hands them over finished. Their currency is fixed at this
    // point, so it has to be the one given to the page.
    for (const Json& row : reply["trades"]) deals << HistoryDeal::fromJson(row, "JPY");
    const HistoryPage page(deals, reply, QStringLiteral("JPY"));
    QCOMPARE(page.deals().size(), 2);
    QCOMPARE(txt(page.deals()[1].profit), QStringLiteral("2 JPY"));
    QCOMPARE(page.currency(), QStringLiteral("JPY"));
    QCOMPARE(txt(page.net()), QStringLiteral("3 JPY"));
    // The two deals earn 1 and 2, yet the gross profit is 0 because the summary sends none: the
    // page does not add up deals itself.
    QCOMPARE(txt(page.grossProfit()), QStringLiteral("0 JPY"));

    const HistoryPage copy = page;  // shares the reply
    QVERIFY(copy == page);
    // A page built anew from equal parts is equal, so the comparison looks at the content and not
    // at whether the reply is shared.
    QVERIFY(HistoryPage(deals, reply, QStringLiteral("JPY")) == page);
    // This and the next two lines change one part at a time, the reply, the currency and the
    // deals, and each change has to make the pages differ.
    QVERIFY(!(HistoryPage(deals, parse(R"({"summary":{"net":4}})"), "JPY") == page));
    QVERIFY(!(HistoryPage(deals, reply, QStringLiteral("USD")) == page));
    QVERIFY(!(HistoryPage({}, reply, QStringLiteral("JPY")) == page));

    // A default-built page must be usable as it is: no deals, no summary, and a raw reply that is
    // an empty object and not null.
    const HistoryPage empty;
    QVERIFY(empty.deals().isEmpty());
    QVERIFY(!empty.summary());
    QVERIFY(empty.raw().is_object() && empty.raw().empty());
    QVERIFY(!empty.net());
}

// The moc include below is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestRecords)
#include "tst_records.moc"
