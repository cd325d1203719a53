/*
 * Tests the indicator layer from stored record to drawn result. JSON text becomes an IndSpec,
 * whose parameters are completed from an IndDef, and that definition then computes series over
 * made-up bars. The helpers build fixed input and turn results into strings and lists, so that a
 * failed comparison prints something readable. Table tests take their rows from the slot with the
 * same name and a _data ending. The cache tests compare shared pointers rather than contents to
 * tell a stored result from one computed again, and newIds swaps the shared id clock and puts it
 * back at its end.
 */
#include <QtTest>
#include <bit>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "chart/engine/evaluator.h"
#include "chart/indicators.h"
#include "chart/studycache.h"

using namespace ov;

namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kMay6 = 1'714'953'600'000;  // 2024-05-06T00:00:00Z

// One bar an hour from kMay6, each opening and closing at its value with the high 1 above and the
// low 1 below. No range is ever zero, and an average over the closes can be worked out by hand.
engine::Bars barsOf(const QList<double>& closes) {
    engine::Bars b;
    for (qsizetype i = 0; i < closes.size(); ++i) {
        const double c = closes[i];
        b.push(kMay6 + i * kHour, c, c + 1, c - 1, c, 100);
    }
    return b;
}

engine::Bars rampBars(int n) {
    QList<double> closes;
    // A sine wave of height 5, about 21 bars long, on a drift of 0.1 a bar, so that studies see
    // both rises and falls. It uses no random numbers: two calls with the same n give equal bars.
    // The sum is taken before the shift, because + binds tighter than <<.
    for (int i = 0; i < n; ++i) closes << 100 + std::sin(i * 0.3) * 5 + i * 0.1;
    return barsOf(closes);
}

// Six distinct colours in the palette roles, so that every series colour names its role.
OvColors paletteColors() {
    OvColors c;
    c.accent = QColor(1, 0, 0);
    c.blue = QColor(2, 0, 0);
    c.purple = QColor(3, 0, 0);
    c.up = QColor(4, 0, 0);
    c.down = QColor(5, 0, 0);
    c.text2 = QColor(6, 0, 0);
    return c;
}

// Returns the first role whose colour matches, so the roles must differ, as those of paletteColors
// do. A colour from outside the palette gives "?", which matches no expected role and fails the
// comparison.
QString roleOf(const QColor& colour, const OvColors& c) {
    const std::pair<QColor, const char*> roles[] = {{c.accent, "accent"}, {c.blue, "blue"},
                                                    {c.purple, "purple"}, {c.up, "up"},
                                                    {c.down, "down"},     {c.text2, "text2"}};
    for (const auto& [value, name] : roles) {
        if (value == colour) return QString::fromLatin1(name);
    }
    return QStringLiteral("?");
}

QString kindName(SeriesKind k) {
    // There is no default label, so that a compiler which warns about unhandled enumerators points
    // here when a kind is added. A value outside the three gives a null string.
    switch (k) {
        case SeriesKind::line:
            return QStringLiteral("line");
        case SeriesKind::histogram:
            return QStringLiteral("histogram");
        case SeriesKind::dots:
            return QStringLiteral("dots");
    }
    return {};
}

// JSON written with ' for " to keep the tables readable.
Json parse(QByteArray text) {
    // The text is taken by value because replace changes it in place. Each single quote is
    // replaced, so a table string cannot hold an apostrophe. Empty text is not JSON and makes the
    // parser throw, so callers must rule it out first.
    return Json::parse(text.replace('\'', '"').toStdString());
}

// Gives "id:key" for each spec in list order, so that one comparison covers the ids, the keys and
// the order.
QStringList idsKeys(const std::vector<IndSpec>& specs) {
    QStringList out;
    for (const IndSpec& s : specs)
        out << s.id() + QLatin1Char(':') + QString::fromStdString(s.key());
    return out;
}

// Compares bits because nothing is held as a NaN, and a NaN is unequal even to itself under ==.
// This also tells 0.0 from -0.0, and nothing from a computed NaN. The size check comes first so
// that b is not read past its end.
bool sameColumn(const engine::Column& a, const engine::Column& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
    }
    return true;
}

// What a study gives: its name, whether it is drawn over the price, its series (labels, kinds
// and colour roles, in order), its level lines, its fixed range (empty for none) and whether a
// cloud fills between two of its series.
struct Shape {
    // The members have initialisers so that a row can name just those that matter to it; the rest
    // stay empty or false, which the test reads as "must be absent".
    QString name{};
    bool overlay = false;
    QStringList labels{};
    QStringList kinds{};
    QStringList colours{};
    QList<double> levels{};
    QList<double> range{};
    bool cloud = false;
};

}  // namespace

// Makes Shape known to Qt's type system for use as a test data column. The macro has to stand at
// global scope, after the type and outside the unnamed namespace.
Q_DECLARE_METATYPE(Shape)

class TestIndicators : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order of declaration. A slot ending in _data is not a
    // test of its own: it fills the table for the slot it is named after, which then runs once for
    // each row.
    void fromJson_data();
    void fromJson();
    void specsFrom_data();
    void specsFrom();
    void withSpecs();
    void resolved();
    void definitions();
    void paramSummary_data();
    void paramSummary();
    void seriesKind_data();
    void seriesKind();
    void compute_data();
    void compute();
    void computeValues();
    void newIds();
    void cacheHitsAndMisses();
    void cacheReleasedBarsAndCapacity();
};

void TestIndicators::fromJson_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("stored");  // empty: nothing read

    QTest::newRow("type only, no id") << QByteArray("{'type':'rsi'}")
                                      << QByteArray(
                                             "{'id':'rsi','key':'rsi','type':'rsi',"
                                             "'params':{'period':14.0}}");
    // Key and type disagree here: the key sma decides, and type is written back to match it.
    QTest::newRow("key wins over type")
        << QByteArray("{'id':'a','type':'macd','key':'sma','params':{'period':50}}")
        << QByteArray("{'id':'a','key':'sma','type':'sma','params':{'period':50.0}}");
    // bb is read as bollinger and mult as deviations. The 50 is cut to the upper limit 10, and the
    // period, being text, falls back to the default 20.
    QTest::newRow("aliases, clamp, default")
        << QByteArray("{'id':'b','key':'bb','params':{'mult':50,'period':'x'}}")
        << QByteArray(
               "{'id':'b','key':'bollinger','type':'bollinger',"
               "'params':{'period':20.0,'deviations':10.0}}");
    // The number 7 becomes the text '7', foo is dropped because sma has no such parameter, and
    // period 0 is raised to 1.
    QTest::newRow("numeric id, extra param, below min")
        << QByteArray("{'id':7,'key':'sma','params':{'period':0,'foo':3}}")
        << QByteArray("{'id':'7','key':'sma','type':'sma','params':{'period':1.0}}");
    QTest::newRow("no parameters") << QByteArray("{'id':'v','key':'vwap'}")
                                   << QByteArray(
                                          "{'id':'v','key':'vwap','type':'vwap',"
                                          "'params':{}}");
    QTest::newRow("unknown key") << QByteArray("{'id':'u','key':'nope'}") << QByteArray();
    QTest::newRow("key case matters") << QByteArray("{'key':'RSI'}") << QByteArray();
    QTest::newRow("no key") << QByteArray("{'id':'u'}") << QByteArray();
    QTest::newRow("array") << QByteArray("['rsi']") << QByteArray();
    QTest::newRow("text") << QByteArray("'rsi'") << QByteArray();
    QTest::newRow("null") << QByteArray("null") << QByteArray();
}

void TestIndicators::fromJson() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, stored);
    const std::optional<IndSpec> spec = IndSpec::fromJson(parse(record));
    QCOMPARE(spec.has_value(), !stored.isEmpty());
    // Rows that expect nothing end here. This also keeps the empty stored text away from parse,
    // which would throw on it.
    if (!spec) return;
    // dump() keeps member order and writes doubles with ".0": both are part of the stored form.
    QCOMPARE(QString::fromStdString(spec->toJson().dump()),
             QString::fromStdString(parse(stored).dump()));
    // The written form must read back as an equal spec, so normalising a record a second time may
    // change nothing.
    QCOMPARE(IndSpec::fromJson(spec->toJson()), spec);
}

void TestIndicators::specsFrom_data() {
    QTest::addColumn<QByteArray>("chart");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("unknown and unreadable between known")
        << QByteArray(
               "{'indicators':[{'id':'a','key':'rsi'},{'id':'b','key':'nope'},5,"
               "null,{'id':'c','type':'macd'}]}")
        << QStringList{"a:rsi", "c:macd"};
    // A repeated id gets the first free number after a dash: the second a becomes a-1. An empty id
    // is built on i, giving i-1 and then i-2. A record without an id takes its key, so the two rsi
    // records become rsi and rsi-1.
    QTest::newRow("repeated and empty ids")
        << QByteArray(
               "{'indicators':[{'id':'a','key':'rsi'},{'id':'a','key':'sma'},"
               "{'id':'','key':'ema'},{'key':'rsi'},{'key':'rsi'},{'id':'','key':'wma'}]}")
        << QStringList{"a:rsi", "a-1:sma", "i-1:ema", "rsi:rsi", "rsi-1:rsi", "i-2:wma"};
    // The second a cannot become a-1, since the third record already has that id stored, so it
    // becomes a-2. Stored ids later in the list therefore have to be known before an id is made.
    QTest::newRow("made id avoids stored ids")
        << QByteArray(
               "{'indicators':[{'id':'a','key':'rsi'},{'id':'a','key':'sma'},"
               "{'id':'a-1','key':'ema'}]}")
        << QStringList{"a:rsi", "a-2:sma", "a-1:ema"};
    // From here on the rows have no list to read: the member is missing or is not an array, or the
    // chart itself is not an object. The answer is an empty list, not an error.
    QTest::newRow("missing") << QByteArray("{'view':{}}") << QStringList{};
    QTest::newRow("null") << QByteArray("{'indicators':null}") << QStringList{};
    QTest::newRow("object") << QByteArray("{'indicators':{'id':'a','key':'rsi'}}") << QStringList{};
    QTest::newRow("number") << QByteArray("{'indicators':3}") << QStringList{};
    QTest::newRow("chart not an object") << QByteArray("[{'id':'a','key':'rsi'}]") << QStringList{};
}

void TestIndicators::specsFrom() {
    QFETCH(QByteArray, chart);
    QFETCH(QStringList, expected);
    const Json map = parse(chart);
    // The ov:: is needed because inside this class the plain name finds the test slot, not the
    // function under test. The same holds for withSpecs and paramSummary.
    const std::vector<IndSpec> specs = ov::specsFrom(map);
    QCOMPARE(idsKeys(specs), expected);
    // Every read of the same list gives the same ids, and writing it back keeps them.
    QCOMPARE(ov::specsFrom(map), specs);
    QCOMPARE(ov::specsFrom(ov::withSpecs(map, specs)), specs);
}

void TestIndicators::withSpecs() {
    // The list starts as a string, to show that an unusable value is replaced, and stands between
    // two other members, to show that these are kept.
    const Json chart = parse(
        "{'view':{'grid':'dense'},'indicators':'junk',"
        "'drawings':{'EURUSD':[{'id':'d1'}]}}");
    const Json before = chart;
    const std::vector<IndSpec> specs = {IndSpec("i1", "rsi", {{"period", 9}}),
                                        IndSpec("i2", "sma")};
    const Json out = ov::withSpecs(chart, specs);

    QCOMPARE(chart, before);
    // Comparing the dumped text also checks the order: the new list takes the old one's place
    // between view and drawings. The specs are written as they stand, so i2 keeps its empty
    // params, with no defaults filled in.
    QCOMPARE(
        QString::fromStdString(out.dump()),
        QString::fromStdString(parse("{'view':{'grid':'dense'},'indicators':["
                                     "{'id':'i1','key':'rsi','type':'rsi','params':{'period':9.0}},"
                                     "{'id':'i2','key':'sma','type':'sma','params':{}}],"
                                     "'drawings':{'EURUSD':[{'id':'d1'}]}}")
                                   .dump()));
    QCOMPARE(idsKeys(ov::specsFrom(out)), (QStringList{"i1:rsi", "i2:sma"}));
    // The defaults come in on reading: i2 was written without parameters and comes back with
    // period 20.
    QCOMPARE(ov::specsFrom(out)[1].params(), (IndValues{{"period", 20}}));

    // A null chart becomes an object that holds just the empty list.
    QCOMPARE(ov::withSpecs(Json(), {}), parse("{'indicators':[]}"));
}

void TestIndicators::resolved() {
    const IndDef* bollinger = defFor("bollinger");
    // defFor returns a null pointer for a key it does not know. A failed QVERIFY leaves the test,
    // so the pointer is not dereferenced below.
    QVERIFY(bollinger);
    // The spec holds its parameters as given. Only resolved drops foo, which bollinger lacks, adds
    // the missing period 20 and keeps the 3 that was set.
    const IndSpec spec("x", "bollinger", {{"foo", 1}, {"deviations", 3}});
    QCOMPARE(spec.resolved(*bollinger), (IndValues{{"period", 20}, {"deviations", 3}}));
    QCOMPARE(IndSpec("y", "bollinger").resolved(*bollinger),
             (IndValues{{"period", 20}, {"deviations", 2}}));
}

void TestIndicators::definitions() {
    const std::vector<IndDef>& defs = indicatorDefs();
    const std::vector<StudyEntry>& entries = studyDefinitions();
    // The count is fixed on purpose: adding or removing a study means changing it here too.
    QCOMPARE(defs.size(), std::size_t(100));
    QCOMPARE(defs.size(), entries.size());
    // The two lists must match index by index, not merely hold the same keys.
    for (std::size_t i = 0; i < defs.size(); ++i) QCOMPARE(defs[i].key, entries[i].key);
    // Compares addresses: a second call must return the same vector, not an equal copy.
    QCOMPARE(&indicatorDefs(), &defs);

    QVERIFY(!defFor("RSI"));
    QVERIFY(!defFor(QStringLiteral("bb")));  // aliases belong to reading stored records
    const IndDef* rsi = defFor(QStringLiteral("rsi"));
    QVERIFY(rsi);
    QCOMPARE(rsi->name, QStringLiteral("Relative Strength Index"));
    QCOMPARE(rsi->category, QStringLiteral("Momentum"));
    QVERIFY(!rsi->note);
    QVERIFY(defFor("vwap")->note);

    // Both lookups are dereferenced without a check, so the study and parameter names passed in
    // must exist.
    const auto decimal = [](const char* study, const char* param) {
        return defFor(study)->param(param)->decimal;
    };
    QVERIFY(!decimal("sma", "period"));
    QVERIFY(decimal("bollinger", "deviations"));  // min 0.1
    QVERIFY(decimal("t3", "factor"));
    QVERIFY(decimal("alma", "offset"));
}

void TestIndicators::paramSummary_data() {
    // A string literal streamed into a row is stored as a QString, which suits these columns. A
    // QByteArray column needs its constructor written out, because the stored type has to match
    // the column's.
    QTest::addColumn<QString>("key");
    QTest::addColumn<IndValues>("params");
    QTest::addColumn<QString>("summary");

    QTest::newRow("new rsi") << "rsi" << IndValues{} << "14";
    QTest::newRow("bollinger defaults") << "bollinger" << IndValues{} << "20, 2.00";
    QTest::newRow("decimal default") << "sar" << IndValues{} << "0.02, 0.20";
    QTest::newRow("whole rounds half away") << "sma" << IndValues{{"period", 14.5}} << "15";
    // Both rules in one row: the whole-number period 2.4 is rounded to 2, while the decimal
    // percent keeps its three places.
    QTest::newRow("decimal keeps its decimals")
        << "envelopes" << IndValues{{"period", 2.4}, {"percent", 0.125}} << "2, 0.125";
    // The period is not given and shows its default 20. The 1.005 must not be cut to two places,
    // where it would read 1.00.
    QTest::newRow("decimal of three places")
        << "bollinger" << IndValues{{"deviations", 1.005}} << "20, 1.005";
    QTest::newRow("decimal padded to two")
        << "bollinger" << IndValues{{"deviations", 2.5}} << "20, 2.50";
    QTest::newRow("no parameters") << "vwap" << IndValues{} << "";
    QTest::newRow("unknown key") << "nope" << IndValues{{"period", 3}} << "";
}

void TestIndicators::paramSummary() {
    QFETCH(QString, key);
    QFETCH(IndValues, params);
    QFETCH(QString, summary);
    QCOMPARE(ov::paramSummary(IndSpec("x", key.toStdString(), params)), summary);
}

void TestIndicators::seriesKind_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind");
    QTest::newRow("dots") << "dots"
                          << "dots";
    QTest::newRow("histogram") << "histogram"
                               << "histogram";
    QTest::newRow("line") << "line"
                          << "line";
    // Any text that is not exactly a known kind falls back to line: an unknown word, another
    // letter case or an empty string.
    QTest::newRow("other") << "area"
                           << "line";
    QTest::newRow("case matters") << "Dots"
                                  << "line";
    QTest::newRow("empty") << ""
                           << "line";
}

void TestIndicators::seriesKind() {
    QFETCH(QString, text);
    QFETCH(QString, kind);
    // Compares names instead of enumerators, so that a failure prints the two kinds as words.
    QCOMPARE(kindName(seriesKindOf(text.toStdString())), kind);
}

void TestIndicators::compute_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<Shape>("shape");

    // Colours start at (sum of the key's code units) mod 6: rsi 334 -> 4, macd 405 -> 3.
    QTest::newRow("rsi") << "rsi"
                         << Shape{.name = "Relative Strength Index",
                                  .labels = {"RSI"},
                                  .kinds = {"line"},
                                  .colours = {"down"},
                                  .levels = {30, 70},
                                  .range = {0, 100}};
    // The roles count from 0 in the order accent, blue, purple, up, down, text2. Start 3 therefore
    // gives up, and the next two series take down and text2. No range is named, so the result must
    // not have one.
    QTest::newRow("macd") << "macd"
                          << Shape{.name = "MACD",
                                   .labels = {"MACD", "Signal", "Histogram"},
                                   .kinds = {"line", "line", "histogram"},
                                   .colours = {"up", "down", "text2"},
                                   .levels = {0}};
    // The key's code units add up to 958, which leaves 4 when divided by 6: the first band is
    // down, the second text2, and the third wraps round to accent.
    QTest::newRow("bollinger") << "bollinger"
                               << Shape{.name = "Bollinger Bands",
                                        .overlay = true,
                                        .labels = {"Upper", "Middle", "Lower"},
                                        .kinds = {"line", "line", "line"},
                                        .colours = {"down", "text2", "accent"}};
    QTest::newRow("sar") << "sar"
                         << Shape{.name = "Parabolic SAR",
                                  .overlay = true,
                                  .labels = {"SAR"},
                                  .kinds = {"dots"},
                                  .colours = {"purple"}};
    QTest::newRow("ichimoku") << "ichimoku"
                              << Shape{.name = "Ichimoku Cloud",
                                       .overlay = true,
                                       .labels = {"Tenkan", "Kijun", "Span A", "Span B", "Chikou"},
                                       .kinds = {"line", "line", "line", "line", "line"},
                                       .colours = {"text2", "accent", "blue", "purple", "up"},
                                       .cloud = true};
}

void TestIndicators::compute() {
    QFETCH(QString, key);
    QFETCH(Shape, shape);

    const IndDef* def = defFor(key.toStdString());
    QVERIFY(def);
    const OvColors palette = paletteColors();
    const engine::Bars bars = rampBars(120);
    // The spec has no parameters, so resolved fills in the study's defaults, and these are what is
    // computed.
    const IndResult r = def->compute(bars, IndSpec("x", def->key).resolved(*def), palette);

    QCOMPARE(r.name, shape.name);
    QCOMPARE(r.overlay, shape.overlay);
    QStringList gotLabels, gotKinds, gotColours;
    for (const Series& s : r.series) {
        gotLabels << s.label;
        gotKinds << kindName(s.kind);
        gotColours << roleOf(s.color, palette);
        // A series may be longer than the bars, as the ichimoku spans are, but never shorter. The
        // label tells which series failed.
        QVERIFY2(s.values.size() >= bars.size(), qPrintable(s.label));
        // A gap must be the special nothing value; an infinity or a NaN left over from a
        // calculation fails here.
        for (double v : s.values) QVERIFY(std::isfinite(v) || engine::isNothing(v));
    }
    QCOMPARE(gotLabels, shape.labels);
    QCOMPARE(gotKinds, shape.kinds);
    QCOMPARE(gotColours, shape.colours);
    QCOMPARE(QList<double>(r.levels.begin(), r.levels.end()), shape.levels);
    QCOMPARE(r.range.has_value(), !shape.range.isEmpty());
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    if (r.range) QCOMPARE((QList<double>{r.range->first, r.range->second}), shape.range);
    QCOMPARE(r.cloud.has_value(), shape.cloud);
    if (shape.cloud) {
        // The pair holds indices into the series: 2 and 3 are Span A and Span B.
        QCOMPARE(*r.cloud, std::pair(2, 3));
        QVERIFY(r.series[2].values.size() > bars.size());  // the spans run ahead of the bars
    }
}

void TestIndicators::computeValues() {
    // The series carry the evaluator's values unchanged, nothing included; parameters go through
    // normalisation on the way in (period 0 is clamped to 1).
    const engine::Bars bars = barsOf({1, 2, 3, 4, 5, 6});
    // The first two bars have no full window of 3 and hold nothing. Bar 2 is (1 + 2 + 3) / 3 = 2
    // and bar 5 is (4 + 5 + 6) / 3 = 5.
    const IndResult sma = defFor("sma")->compute(bars, {{"period", 3}}, paletteColors());
    QCOMPARE(sma.series.size(), std::size_t(1));
    const engine::Column& v = sma.series[0].values;
    QCOMPARE(v.size(), std::size_t(6));
    QVERIFY(engine::isNothing(v[0]) && engine::isNothing(v[1]));
    QCOMPARE(v[2], 2.0);
    QCOMPARE(v[5], 5.0);

    const IndResult clamped = defFor("sma")->compute(bars, {{"period", 0}}, paletteColors());
    // With the period raised to 1 each mean covers one bar, so the result is the close itself, bit
    // for bit.
    QVERIFY(sameColumn(clamped.series[0].values, bars.close));

    // The evaluator's error for a study key that is not in the library reaches the caller.
    IndDef unknown = *defFor("sma");
    // Works on copies so that the shared library entry stays as it is. The definition holds only a
    // pointer to its entry, so the local copy has to outlive the compute call below.
    StudyEntry entry = *unknown.entry;
    entry.key = "nope";
    unknown.entry = &entry;
    QVERIFY_THROWS_EXCEPTION(engine::UnknownStudyError, unknown.compute(bars, {}, paletteColors()));
}

void TestIndicators::newIds() {
    qint64 now = 1000;
    // The clock reads now by reference, so each assignment below moves it. An id is the clock's
    // value, or the last id plus one when the clock is not past it: 1000, 1001, then 1002 although
    // the clock says 900.
    setIndicatorIdClock([&now] { return now; });
    QCOMPARE(newIndicatorId(), QStringLiteral("i1000"));
    QCOMPARE(newIndicatorId(), QStringLiteral("i1001"));  // clock has not moved
    now = 900;
    QCOMPARE(newIndicatorId(), QStringLiteral("i1002"));  // clock went back
    now = 5000;
    QCOMPARE(newIndicatorId(), QStringLiteral("i5000"));

    // An empty function brings the built-in clock back. This has to happen before now goes out of
    // scope, because the lambda refers to it.
    setIndicatorIdClock({});
    const QString a = newIndicatorId();
    const QString b = newIndicatorId();
    QVERIFY(QRegularExpression(QStringLiteral("^i[0-9]{16}$")).match(a).hasMatch());
    QVERIFY(a.mid(1).toLongLong() > 5000);
    // Two calls in a row must differ and rise even if the clock has not moved between them. mid(1)
    // drops the leading i.
    QVERIFY(b.mid(1).toLongLong() > a.mid(1).toLongLong());
}

void TestIndicators::cacheHitsAndMisses() {
    StudyCache cache;
    const IndDef& rsi = *defFor("rsi");
    const IndDef& sma = *defFor("sma");
    const auto bars = std::make_shared<const engine::Bars>(rampBars(60));
    const OvColors colours = paletteColors();
    const IndValues p14 = {{"period", 14}};

    // Holding this pointer keeps the result alive, so no later result can have its address, and a
    // differing pointer below really means a new computation.
    const auto first = cache.result(rsi, bars, p14, colours);
    QCOMPARE(cache.result(rsi, bars, p14, colours), first);
    QVERIFY(sameColumn(first->series[0].values, rsi.compute(*bars, p14, colours).series[0].values));
    QCOMPARE(cache.size(), std::size_t(1));

    // Any part of the key that differs computes anew.
    QVERIFY(cache.result(rsi, bars, {{"period", 9}}, colours) != first);
    QVERIFY(cache.result(sma, bars, p14, colours) != first);
    OvColors other = colours;
    // The single rsi series is drawn in the down role, so this change must show in its colour.
    other.down = QColor(9, 9, 9);
    const auto recoloured = cache.result(rsi, bars, p14, other);
    QVERIFY(recoloured != first);
    QCOMPARE(recoloured->series[0].color, QColor(9, 9, 9));
    // A copy with equal bars still misses: the cache goes by the bars object, not by its contents.
    const auto sameContent = std::make_shared<const engine::Bars>(*bars);
    QVERIFY(cache.result(rsi, sameContent, p14, colours) != first);
    // The first result plus one each for the other period, study, colours and bars make five. The
    // repeated call added none.
    QCOMPARE(cache.size(), std::size_t(5));
    QCOMPARE(cache.result(rsi, bars, p14, colours), first);

    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, cache.result(rsi, nullptr, p14, colours));
}

void TestIndicators::cacheReleasedBarsAndCapacity() {
    const IndDef& sma = *defFor("sma");
    const OvColors colours = paletteColors();
    const IndValues p2 = {{"period", 2}};

    // Released bars take their entries with them, and new bars never get an old result, even
    // when the allocator hands out the same address again.
    StudyCache cache;
    auto bars = std::make_shared<const engine::Bars>(barsOf({1, 3, 5}));
    QCOMPARE(cache.result(sma, bars, p2, colours)->series[0].values[2], 4.0);
    // Released before the new bars are made, so that their memory can be reused. Assigning
    // directly would allocate the new bars while the old ones still exist, and the address could
    // never be the same.
    bars.reset();
    bars = std::make_shared<const engine::Bars>(barsOf({10, 30, 50}));
    // The means of the last two closes tell the bars apart: (3 + 5) / 2 = 4 before and (30 + 50) /
    // 2 = 40 now. A 4 here would be the old result.
    QCOMPARE(cache.result(sma, bars, p2, colours)->series[0].values[2], 40.0);
    QCOMPARE(cache.size(), std::size_t(1));

    // Over capacity the entry used least recently goes.
    StudyCache small(2);
    const auto a = small.result(sma, bars, {{"period", 1}}, colours);
    const auto b = small.result(sma, bars, {{"period", 2}}, colours);
    // This hit also counts as a use: period 2 is now the one used longest ago, so adding period 3
    // pushes it out and period 1 stays.
    QCOMPARE(small.result(sma, bars, {{"period", 1}}, colours), a);
    small.result(sma, bars, {{"period", 3}}, colours);
    QCOMPARE(small.size(), std::size_t(2));
    QCOMPARE(small.result(sma, bars, {{"period", 1}}, colours), a);
    // Period 2 has to be computed again. Since b still holds the dropped result, the new one
    // cannot have the same address.
    QVERIFY(small.result(sma, bars, {{"period", 2}}, colours) != b);
}

// Supplies main, which runs the slots. The class is defined in a source file, so its moc output
// has to be included after it.
QTEST_MAIN(TestIndicators)
#include "tst_indicators.moc"
