/*
 * Checks how a chart's stored settings are read, defaulted, turned into display figures and
 * written back, for the view as well as for the trade mode and its batch figures. Most slots are
 * table driven: a _data slot fills the rows, Qt Test runs the slot of the same name once per row,
 * and QFETCH or QTEST picks the columns by name. Views are compared as JSON text against
 * kDefaultView, so a changed default or member order shows in many rows at once. The two storing
 * slots send a chart through the writer and then the reader, which ties both directions together.
 */
#include <QtTest>

#include <nlohmann/json.hpp>

#include "data/chartview.h"
#include "data/trademode.h"

using namespace ov;

namespace {

// Malformed text ends in an exception, since parse is called without its no-throw flag, so a typo
// in a row cannot pass for a chart that reads as defaults.
Json parsed(const QString& text) {
    return Json::parse(text.toStdString());
}

// Without an indent, dump() gives one compact line. Two values are equal as text when their
// members stand in the same order and their numbers are of the same kind: 12 and 12.0 differ here.
QString jsonText(const Json& j) {
    return QString::fromStdString(j.dump());
}

// Member order and the spelling 0.0 count, because defaults() compares this text with the dump of
// toMap() character by character. Note that "levels" holds the texts on and off, while the other
// switches hold truth values.
const char* kDefaultView =
    R"({"dock_size":"m","levels":"off","dock_pos":"bottom","hide_dock_drawing":true,)"
    R"("grid":"normal","time_lines":false,"last_line":true,"crosshair":"hold","ohlc_bar":true,)"
    R"("sl_points":0.0,"tp_points":0.0})";

// The default stored view with some members replaced.
QString viewWith(const QString& members) {
    // The default is parsed anew on each call, so one row's changes cannot leak into the next.
    Json v = parsed(QString::fromLatin1(kDefaultView));
    // The caller passes bare members without braces. Assigning to a known key keeps its place, so
    // the result has the order toMap() writes, while a mistyped key would be appended at the end
    // and show as a difference.
    const Json changes = parsed(u'{' + members + u'}');
    for (const auto& [key, value] : changes.items()) v[key] = value;
    return jsonText(v);
}

// What a view makes of its settings: the dock's height and place, the grid's lines, the
// crosshair, and the summary on the settings row; a flag a row leaves out is false.
struct Derived {
    int height = 0;
    int gridCount = 0;
    bool off = false;
    bool top = false;
    bool showCrosshair = false;
    QString summary{};
};

}  // namespace

// addColumn and QFETCH find these types through the meta-type system. The macro specialises a Qt
// template, so it stands at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(ChartView::Change)
Q_DECLARE_METATYPE(Derived)

class TestChartView : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: renaming one half of a pair leaves the test without its table.
    // Slots with no _data partner run once.
    void defaults();
    void reading_data();
    void reading();
    void derived_data();
    void derived();
    void storing();
    void copyWith();

    void tradeMode_data();
    void tradeMode();
    void batch_data();
    void batch();
    void label_data();
    void label();
    void storingTradeMode();
};

// A default-built view, an empty object and a null value have to come to the same settings, so a
// chart with nothing stored looks like a new one.
void TestChartView::defaults() {
    const ChartView d;
    QCOMPARE(jsonText(d.toMap()), QString::fromLatin1(kDefaultView));
    QVERIFY(!d.dockOff() && !d.dockOnTop());
    QCOMPARE(chartViewOf(Json::object()), d);
    QCOMPARE(chartViewOf(Json()), d);
}

// A row gives the full view expected, so it also proves that members it does not mention kept
// their defaults. A value of the wrong kind costs that one member its setting, not the whole view.
void TestChartView::reading_data() {
    QTest::addColumn<QString>("chart");
    QTest::addColumn<QString>("view");  // the value read, as its stored form

    const QString d = QString::fromLatin1(kDefaultView);
    QTest::newRow("no view") << R"({"trade":{}})" << d;
    QTest::newRow("view is a list") << R"({"view":[1]})" << d;
    QTest::newRow("view is a text") << R"({"view":"dense"})" << d;
    QTest::newRow("view is null") << R"({"view":null})" << d;
    // All eleven members differ from their defaults here, so one that was skipped would show. The
    // whole number 12 is held as a floating value and comes back as 12.0.
    QTest::newRow("every member set")
        << R"({"view":{"dock_size":"xs","levels":"on","dock_pos":"top","hide_dock_drawing":false,)"
           R"("grid":"dense","time_lines":true,"last_line":false,"crosshair":"off",)"
           R"("ohlc_bar":false,"sl_points":12,"tp_points":0.5}})"
        << R"({"dock_size":"xs","levels":"on","dock_pos":"top","hide_dock_drawing":false,)"
           R"("grid":"dense","time_lines":true,"last_line":false,"crosshair":"off",)"
           R"("ohlc_bar":false,"sl_points":12.0,"tp_points":0.5})";
    QTest::newRow("empty dock size") << R"({"view":{"dock_size":""}})" << d;
    QTest::newRow("numeric dock size") << R"({"view":{"dock_size":3}})" << d;
    // An unknown text is kept as stored instead of being replaced, so writing the view back does
    // not lose it. The getters decide how it acts; derived_data() shows "left" counting as the
    // bottom.
    QTest::newRow("unknown dock position kept")
        << R"({"view":{"dock_pos":"left"}})" << viewWith(R"("dock_pos":"left")");
    QTest::newRow("sparse grid kept")
        << R"({"view":{"grid":"sparse"}})" << viewWith(R"("grid":"sparse")");
    QTest::newRow("crosshair not a text") << R"({"view":{"crosshair":false}})" << d;
    // The exact text "on" switches the levels on. Capitals, a truth value and an empty text leave
    // them off.
    QTest::newRow("levels ON") << R"({"view":{"levels":"ON"}})" << d;
    QTest::newRow("levels true") << R"({"view":{"levels":true}})" << d;
    QTest::newRow("levels empty") << R"({"view":{"levels":""}})" << d;
    QTest::newRow("levels on") << R"({"view":{"levels":"on"}})" << viewWith(R"("levels":"on")");
    // The text "false" is not converted to a truth value, so the flag stays at its default, which
    // is true.
    QTest::newRow("hide dock text false") << R"({"view":{"hide_dock_drawing":"false"}})" << d;
    QTest::newRow("time lines text") << R"({"view":{"time_lines":"yes"}})" << d;
    QTest::newRow("last line null") << R"({"view":{"last_line":null}})" << d;
    QTest::newRow("stop text") << R"({"view":{"sl_points":"50"}})" << d;
    // A distance below zero is not kept: -5 reads as the default 0.0.
    QTest::newRow("stop negative") << R"({"view":{"sl_points":-5}})" << d;
    QTest::newRow("stop zero") << R"({"view":{"sl_points":0}})" << d;
    QTest::newRow("stop whole") << R"({"view":{"sl_points":12}})"
                                << viewWith(R"("sl_points":12.0)");
    QTest::newRow("stop fraction")
        << R"({"view":{"sl_points":0.5}})" << viewWith(R"("sl_points":0.5)");
    // This number is 2^64 - 1, too large for a signed 64-bit integer. Read as a double it rounds
    // to 2^64, which is the expected value.
    QTest::newRow("target huge") << R"({"view":{"tp_points":18446744073709551615}})"
                                 << viewWith(R"("tp_points":1.8446744073709552e19)");
    QTest::newRow("target bool") << R"({"view":{"tp_points":true}})" << d;
}

// Dumping through toMap() compares all members at once and tests the writer along with the reader.
void TestChartView::reading() {
    QFETCH(QString, chart);
    QTEST(jsonText(chartViewOf(parsed(chart)).toMap()), "view");
}

// Expected heights by dock size are xs 44, s 54, m 66 and l 78; expected line counts by grid are
// none 0, sparse 3, normal 5 and dense 9.
void TestChartView::derived_data() {
    using Change = ChartView::Change;
    QTest::addColumn<Change>("change");
    QTest::addColumn<Derived>("derived");
    QTest::newRow("defaults")
        << Change{.dockSize = "m", .dockPos = "bottom", .grid = "normal", .crosshair = "hold"}
        << Derived{
               .height = 66, .gridCount = 5, .showCrosshair = true, .summary = "Bottom · medium"};
    QTest::newRow("top xs")
        << Change{.dockSize = "xs", .dockPos = "top", .grid = "none", .crosshair = "off"}
        << Derived{.height = 44, .gridCount = 0, .top = true, .summary = "Top · extra small"};
    QTest::newRow("small sparse")
        << Change{.dockSize = "s", .dockPos = "bottom", .grid = "sparse", .crosshair = "hold"}
        << Derived{
               .height = 54, .gridCount = 3, .showCrosshair = true, .summary = "Bottom · small"};
    // The crosshair is hidden by the exact text "off". Here "x" shows it, and in the last row
    // "OFF" does too, because letter case counts.
    QTest::newRow("large dense") << Change{.dockSize = "l",
                                           .dockPos = "top",
                                           .grid = "dense",
                                           .crosshair = "x"}
                                 << Derived{.height = 78,
                                            .gridCount = 9,
                                            .top = true,
                                            .showCrosshair = true,
                                            .summary = "Top · large"};
    // With the dock off, the height still follows the stored size, 78 for "l", so turning it on
    // again needs no new size. The summary leaves the size out.
    QTest::newRow("off hides the size")
        << Change{.dockSize = "l", .dockPos = "off", .grid = "normal", .crosshair = "hold"}
        << Derived{.height = 78,
                   .gridCount = 5,
                   .off = true,
                   .showCrosshair = true,
                   .summary = "Hidden"};
    // Texts outside the known sets act like the defaults: height 66 as for "m", five lines as for
    // "normal", and a dock at the bottom.
    QTest::newRow("unknown values")
        << Change{.dockSize = "XL", .dockPos = "left", .grid = "Dense", .crosshair = "OFF"}
        << Derived{
               .height = 66, .gridCount = 5, .showCrosshair = true, .summary = "Bottom · medium"};
}

void TestChartView::derived() {
    QFETCH(ChartView::Change, change);
    QFETCH(Derived, derived);
    // Members absent from a Change keep the value of the view it is applied to, here the default
    // one. Going through copyWith() also brings unknown texts to the getters without a JSON chart.
    const ChartView v = ChartView().copyWith(change);
    QCOMPARE(v.dockHeight(), derived.height);
    QCOMPARE(v.gridCount(), derived.gridCount);
    QCOMPARE(v.dockOff(), derived.off);
    QCOMPARE(v.dockOnTop(), derived.top);
    QCOMPARE(v.showCrosshair(), derived.showCrosshair);
    QCOMPARE(chartSettingsSummary(v), derived.summary);
}

// Three promises are checked: other members of the chart keep their content and place, the view is
// rebuilt from the typed value, and the chart passed in is left alone.
void TestChartView::storing() {
    const Json chart =
        parsed(R"({"trade":{"mode":"batch"},"view":{"dock_size":"s","extra":1,"time_lines":"yes"},)"
               R"("drawings":{"A":[]}})");
    // From this chart the size "s" is taken, while the text "yes" is no truth value and leaves
    // time_lines at false.
    const ChartView read = chartViewOf(chart);
    const Json stored = withChartView(chart, read.copyWith({.levels = true}));
    // "view" replaced in place, unknown members and unreadable values gone, the rest unchanged.
    QCOMPARE(jsonText(stored), QStringLiteral(R"({"trade":{"mode":"batch"},"view":)") +
                                   viewWith(R"("dock_size":"s","levels":"on")") +
                                   QStringLiteral(R"(,"drawings":{"A":[]}})"));
    // The source still has its extra member and the unreadable text, so withChartView() worked on
    // a copy.
    QCOMPARE(jsonText(chart.at("view")),
             QStringLiteral(R"({"dock_size":"s","extra":1,"time_lines":"yes"})"));

    // Without a view, it is added; what is written reads back as the same value.
    const ChartView v = ChartView().copyWith({.dockPos = QStringLiteral("top"), .slPoints = 2.5});
    const Json added = withChartView(parsed(R"({"indicators":[]})"), v);
    QCOMPARE(jsonText(added),
             QStringLiteral(R"({"indicators":[],"view":)") + jsonText(v.toMap()) + u'}');
    QCOMPARE(chartViewOf(added), v);
}

// The starting view differs from the defaults in three flags, so a copyWith() that began from a
// fresh view would be caught. An empty Change has to give an equal view.
void TestChartView::copyWith() {
    const ChartView read =
        chartViewOf(parsed(R"({"view":{"ohlc_bar":false,"time_lines":true,"last_line":false}})"));
    const ChartView v = read.copyWith({.levels = true});
    QVERIFY(v.levels);
    QVERIFY(!v.ohlcBar);
    QVERIFY(v.timeLines);
    QVERIFY(!v.lastLine);
    QCOMPARE(read.copyWith({}), read);

    // Eight of the eleven members are set. The bar, time line and last line flags are left out and
    // must appear with their defaults; the whole numbers 10 and 20 come out as 10.0 and 20.0.
    const ChartView all = ChartView().copyWith({.dockSize = QStringLiteral("l"),
                                                .levels = true,
                                                .dockPos = QStringLiteral("off"),
                                                .hideDockDrawing = false,
                                                .grid = QStringLiteral("none"),
                                                .crosshair = QStringLiteral("off"),
                                                .slPoints = 10,
                                                .tpPoints = 20});
    QCOMPARE(jsonText(all.toMap()),
             viewWith(R"("dock_size":"l","levels":"on","dock_pos":"off","hide_dock_drawing":false,)"
                      R"("grid":"none","crosshair":"off","sl_points":10.0,"tp_points":20.0)"));
}

// A recognised stored mode decides. Otherwise the one-tap switch does, giving oneclick when on and
// confirm when off; "OneClick" is not recognised because of its capitals, and its two rows show
// both outcomes.
void TestChartView::tradeMode_data() {
    QTest::addColumn<QString>("chart");
    QTest::addColumn<bool>("oneTap");
    QTest::addColumn<QString>("mode");

    QTest::newRow("nothing stored, one-tap off") << "{}" << false << "confirm";
    QTest::newRow("nothing stored, one-tap on") << "{}" << true << "oneclick";
    QTest::newRow("batch alone") << R"({"trade":{"mode":"batch"}})" << false << "batch";
    QTest::newRow("stored confirm wins over one-tap")
        << R"({"trade":{"mode":"confirm"}})" << true << "confirm";
    QTest::newRow("stored one-click without one-tap")
        << R"({"trade":{"mode":"oneclick"}})" << false << "oneclick";
    QTest::newRow("capitals fall back, off")
        << R"({"trade":{"mode":"OneClick"}})" << false << "confirm";
    QTest::newRow("capitals fall back, on")
        << R"({"trade":{"mode":"OneClick"}})" << true << "oneclick";
    QTest::newRow("mode not a text") << R"({"trade":{"mode":2}})" << true << "oneclick";
    QTest::newRow("trade not an object") << R"({"trade":["batch"]})" << false << "confirm";
    QTest::newRow("chart not an object") << "null" << true << "oneclick";
}

void TestChartView::tradeMode() {
    QFETCH(QString, chart);
    QFETCH(bool, oneTap);
    QTEST(tradeModeWord(tradeModeOf(parsed(chart), oneTap)), "mode");
}

// Without usable values the batch is 3, 10 and 300. Numbers are rounded to whole ones and then
// held within 1 to 50 for count, 1 to 100000 for lots_c and 0 to 5000 for delay_ms; values of
// another kind give the default.
void TestChartView::batch_data() {
    QTest::addColumn<QString>("trade");  // the "trade" member's JSON, empty for none
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("lotsC");
    QTest::addColumn<int>("delayMs");

    QTest::newRow("no trade member") << "" << 3 << 10 << 300;
    QTest::newRow("trade not an object") << R"("batch")" << 3 << 10 << 300;
    QTest::newRow("mode only") << R"({"mode":"batch"})" << 3 << 10 << 300;
    QTest::newRow("in range") << R"({"count":7,"lots_c":250,"delay_ms":0})" << 7 << 250 << 0;
    QTest::newRow("count above") << R"({"count":80})" << 50 << 10 << 300;
    QTest::newRow("count half rounds up") << R"({"count":2.5})" << 3 << 10 << 300;
    QTest::newRow("count below half") << R"({"count":1.49})" << 1 << 10 << 300;
    QTest::newRow("count zero") << R"({"count":0})" << 1 << 10 << 300;
    QTest::newRow("count negative half") << R"({"count":-2.5})" << 1 << 10 << 300;
    QTest::newRow("count as text") << R"({"count":"5"})" << 3 << 10 << 300;
    QTest::newRow("count as truth value") << R"({"count":true})" << 3 << 10 << 300;
    QTest::newRow("count null") << R"({"count":null})" << 3 << 10 << 300;
    QTest::newRow("lots zero") << R"({"lots_c":0})" << 3 << 1 << 300;
    QTest::newRow("lots half") << R"({"lots_c":123.5})" << 3 << 124 << 300;
    QTest::newRow("lots top") << R"({"lots_c":100000.4})" << 3 << 100000 << 300;
    // 1e300 fits no integer type, and converting it would be undefined in C++, so the limit has to
    // be applied while the value is still a double.
    QTest::newRow("lots enormous") << R"({"lots_c":1e300})" << 3 << 100000 << 300;
    QTest::newRow("delay negative") << R"({"delay_ms":-20})" << 3 << 10 << 0;
    QTest::newRow("delay half below the top") << R"({"delay_ms":4999.5})" << 3 << 10 << 5000;
    QTest::newRow("delay beyond 64 bits")
        << R"({"delay_ms":18446744073709551615})" << 3 << 10 << 5000;
}

void TestChartView::batch() {
    QFETCH(QString, trade);
    // An empty column means a chart with no trade member at all, which is a different case from a
    // trade member of the wrong kind.
    const Json chart =
        trade.isEmpty() ? Json::object() : parsed(QStringLiteral("{\"trade\":") + trade + u'}');
    const BatchCfg b = batchOf(chart);
    QTEST(b.count, "count");
    QTEST(b.lotsC, "lotsC");
    QTEST(b.delayMs, "delayMs");
}

// lots_c counts hundredths of a lot, so the default 10 is shown as 0.10 and 100000 as 1000.00.
void TestChartView::label_data() {
    QTest::addColumn<QString>("chart");
    QTest::addColumn<bool>("oneTap");
    QTest::addColumn<QString>("label");

    QTest::newRow("confirm") << "{}" << false << "Confirm each";
    QTest::newRow("one-click") << "{}" << true << "One-click";
    QTest::newRow("default batch") << R"({"trade":{"mode":"batch"}})" << false << "Batch 3 × 0.10";
    QTest::newRow("largest batch") << R"({"trade":{"mode":"batch","count":50,"lots_c":100000}})"
                                   << true << "Batch 50 × 1000.00";
    // The label uses the values after reading: 99 is held at 50, and 125.4 rounds to 125, shown as
    // 1.25.
    QTest::newRow("batch clamped when read")
        << R"({"trade":{"mode":"batch","count":99,"lots_c":125.4}})" << false << "Batch 50 × 1.25";
}

void TestChartView::label() {
    QFETCH(QString, chart);
    QFETCH(bool, oneTap);
    QTEST(tradeModeLabel(parsed(chart), oneTap), "label");
}

// The trade member is replaced as a whole, so its extra "x" disappears, while the view before it
// keeps its place.
void TestChartView::storingTradeMode() {
    const Json chart = parsed(R"({"view":{"grid":"none"},"trade":{"mode":"confirm","x":1}})");
    // Unvalidated values are stored as given; reading clamps them.
    const Json stored = withTradeMode(chart, TradeMode::oneClick, BatchCfg{0, 250000, 300});
    QCOMPARE(jsonText(stored),
             QStringLiteral(R"({"view":{"grid":"none"},"trade":{"mode":"oneclick","count":0,)"
                            R"("lots_c":250000,"delay_ms":300}})"));
    QCOMPARE(tradeModeOf(stored, false), TradeMode::oneClick);
    // 0 comes back as 1 and 250000 as 100000, while 300 is within its range. The outer parentheses
    // keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(batchOf(stored), (BatchCfg{1, 100000, 300}));

    // The one-tap argument is picked so that the fallback would give a different mode: true for
    // confirm and batch, false for oneClick. The stored word alone can then make the comparison
    // hold.
    for (TradeMode m : {TradeMode::confirm, TradeMode::oneClick, TradeMode::batch}) {
        const Json s = withTradeMode(Json::object(), m, BatchCfg{});
        QCOMPARE(tradeModeOf(s, m != TradeMode::oneClick), m);
        QCOMPARE(batchOf(s), BatchCfg{});
    }
}

// A Q_OBJECT class defined in a .cpp file needs its moc output included at the end, or its
// meta-object is missing when linking.
QTEST_MAIN(TestChartView)
#include "tst_chartview.moc"
