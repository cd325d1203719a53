/*
 * Runs study expressions over made-up price bars and checks the columns that come out. Small
 * entries written in place pin down how numbers, names, parameters and definitions in an
 * expression are resolved, while the library tests call studies by key, as a request would.
 * Expected values come from two sources: fixed tables, compared within a tolerance, and a second
 * evaluation of the same formula by another route, compared bit for bit, so that faster ways of
 * computing may not change a result. A missing value counts as a result of its own throughout, and
 * many tests also require a finite value near the end so that two empty columns cannot pass as
 * equal.
 */
#include <QtTest>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "chart/engine/evaluator.h"
#include "chart/engine/ops.h"
#include "chart/engine/studylibrary.h"

using namespace ov::engine;
using ov::Json;

namespace {

constexpr double N = std::numeric_limits<double>::quiet_NaN();  // nothing, in expected tables
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kMay6 = 1'714'953'600'000;  // 2024-05-06T00:00:00Z

// Hourly bars whose high and low lie one above and one below the close, with a volume of 10. A
// missing close makes open, high and low missing too, which the tests of gaps rely on.
Bars closeBars(const QList<double>& closes) {
    Bars b;
    for (qsizetype i = 0; i < closes.size(); ++i) {
        const double c = closes[i];
        b.push(kMay6 + i * kHour, c, c + 1, c - 1, c, 10);
    }
    return b;
}

// A random walk of 4-hour bars with a few bars missing their volume.
Bars syntheticBars(int n) {
    // The fixed seed repeats the same bars on each run. The standard does not fix the output of
    // the distributions, though, so other platforms may get other bars; tests compare results over
    // them with each other and not with written-down numbers.
    std::mt19937 gen(42);
    std::normal_distribution<double> step(0, 0.6);
    std::uniform_real_distribution<double> spread(0.05, 1.5);
    std::uniform_real_distribution<double> vol(100, 5000);
    Bars b;
    b.reserve(static_cast<std::size_t>(n));
    double close = 100;
    for (int i = 0; i < n; ++i) {
        // Each bar opens at the close before it, so there are no price gaps between bars.
        const double open = close;
        // The floors of 1 for the close and 0.5 for the low keep prices above zero, so studies
        // that divide by a price or take its logarithm have values to work on.
        close = std::max(1.0, close + step(gen));
        const double high = std::max(open, close) + spread(gen);
        const double low = std::max(0.5, std::min(open, close) - spread(gen));
        // The volume is missing at bars 13, 110, 207 and so on. A test that needs a gap inside its
        // range, or enough bars after one, has to choose its count accordingly.
        const double volume = i % 97 == 13 ? N : vol(gen);
        b.push(kMay6 + i * 4 * kHour, open, high, low, close, volume);
    }
    return b;
}

Json entryWith(const QByteArray& defs, const QByteArray& expr) {
    // The value of "series" is a list that holds one object, hence the extra pair of braces around
    // it.
    return {{"key", "test"},
            {"defs", Json::parse(defs)},
            {"series", {{{"label", "s"}, {"kind", "line"}, {"expr", Json::parse(expr)}}}}};
}

// Returns an empty text when the columns agree and otherwise describes the first bar that differs.
// The tolerance is relative above 1 and absolute below: about 4.4e-8 for a value of 44, and 1e-9
// for 0.2.
QString mismatch(const Column& got, const QList<double>& want, double tol = 1e-9) {
    if (got.size() != static_cast<std::size_t>(want.size())) {
        return QStringLiteral("size %1, expected %2").arg(got.size()).arg(want.size());
    }
    for (qsizetype i = 0; i < want.size(); ++i) {
        const double g = got[static_cast<std::size_t>(i)];
        const double w = want[i];
        // NaN is not equal to itself, so an expected gap is tested apart from the numbers. Where a
        // number is expected, an infinity fails as well.
        const bool ok = std::isnan(w) ? isNothing(g)
                                      : std::isfinite(g) &&
                                            std::fabs(g - w) <= tol * std::max(1.0, std::fabs(w));
        if (!ok) {
            // 17 significant digits are enough to tell any two doubles apart, so a tiny difference
            // stays visible in the message.
            return QStringLiteral("bar %1: got %2, expected %3")
                .arg(i)
                .arg(isNothing(g) ? QStringLiteral("nothing") : QString::number(g, 'g', 17))
                .arg(std::isnan(w) ? QStringLiteral("nothing") : QString::number(w, 'g', 17));
        }
    }
    return {};
}

// The reference points into the given result, which has to outlive it. Where a label occurs twice,
// the first series is returned.
const Column& seriesNamed(const StudyResult& r, const std::string& label) {
    for (const SeriesValues& s : r.series) {
        if (s.label == label) return s.values;
    }
    // A label that is not found gives an empty column, static so that the reference stays valid.
    // mismatch then reports a size of 0.
    static const Column none;
    return none;
}

}  // namespace

// The class has no members besides its slots, so no test can depend on what another one left in
// it.
class TstEvaluator : public QObject {
    Q_OBJECT

private slots:
    void nodeForms_data();
    void nodeForms();
    void defsInAnyOrderGiveTheSameResult();
    void smoothingsOfOneStudyMatchEachOnItsOwn();
    void smoothingsOfSmoothingsMatchTheColumnsTheyRead_data();
    void smoothingsOfSmoothingsMatchTheColumnsTheyRead();
    void pointChainsMatchOneOperationAfterTheOther_data();
    void pointChainsMatchOneOperationAfterTheOther();
    void unknownStudy_data();
    void unknownStudy();
    void unknownOperation_data();
    void unknownOperation();
    void emptyBars();
    void ichimokuSpansRunPastTheEnd();
    void aheadByItsEntry();
    void eachOccurrenceKeepsItsOwnState();
    void requestParameters();
    void wellKnownStudies_data();
    void wellKnownStudies();
    void everyLibraryStudyEvaluates();
    void normalize_data();
    void normalize();
    void normalizingTwiceChangesNothing();
    void canonicalParamsMatchNormalizing_data();
    void canonicalParamsMatchNormalizing();
};

void TstEvaluator::nodeForms_data() {
    QTest::addColumn<QByteArray>("defs");
    QTest::addColumn<QByteArray>("expr");
    QTest::addColumn<QList<double>>("expected");
    // Every row is evaluated with the parameter "period" set to 2.
    const QByteArray none = "{}";
    // Closes 2, 3, 4, 6.
    QTest::newRow("number") << none << QByteArray("7") << QList<double>{7, 7, 7, 7};
    QTest::newRow("literal text is nothing")
        << none << QByteArray(R"("classic")") << QList<double>{N, N, N, N};
    QTest::newRow("input") << none << QByteArray(R"("high")") << QList<double>{3, 4, 5, 7};
    // The average over 2 bars has no value at the first one; after it come (2 + 3) / 2 = 2.5, 3.5
    // and (4 + 6) / 2 = 5.
    QTest::newRow("parameter as a window")
        << none << QByteArray(R"(["sma","close",{"p":"period"}])") << QList<double>{N, 2.5, 3.5, 5};
    // Outside a window argument a parameter is an ordinary number, repeated for each bar.
    QTest::newRow("parameter as a value")
        << none << QByteArray(R"({"p":"period"})") << QList<double>{2, 2, 2, 2};
    // A missing window falls back to 1 and does not empty the result, so the average is the close
    // itself.
    QTest::newRow("a parameter the study lacks is nothing, a window of 1")
        << none << QByteArray(R"(["sma","close",{"p":"nope"}])") << QList<double>{2, 3, 4, 6};
    // The definition gives 4, 6, 8, 12 and is read twice by the sum.
    QTest::newRow("def") << QByteArray(R"({"m":["mul","close",2]})")
                         << QByteArray(R"(["add","m","m"])") << QList<double>{8, 12, 16, 24};
    QTest::newRow("def naming a def") << QByteArray(R"({"a":["mul","close",2],"b":["add","a",1]})")
                                      << QByteArray(R"("b")") << QList<double>{5, 7, 9, 13};
    // A word is an operation only in the first place of a list. As an argument "neg" is looked up
    // as a definition, which gives -2 for the first bar and 2 - (-2) = 4.
    QTest::newRow("def named like an operation")
        << QByteArray(R"({"neg":["mul","close",-1]})") << QByteArray(R"(["sub","close","neg"])")
        << QList<double>{4, 6, 8, 12};
    // Computing "bad" would throw for its unknown operation, so a plain result shows that
    // definitions are worked out on demand.
    QTest::newRow("an unused def is never computed")
        << QByteArray(R"({"bad":["bogus"]})") << QByteArray(R"("close")")
        << QList<double>{2, 3, 4, 6};
    // The word "close" finds the input first, and the definition of the same name is out of reach.
    QTest::newRow("inputs come before defs")
        << QByteArray(R"({"close":5})") << QByteArray(R"("close")") << QList<double>{2, 3, 4, 6};
    // The logarithms of -1 and 0 are NaN and minus infinity. Both become nothing, and the later
    // bars are not affected.
    QTest::newRow("non-finite values become nothing, the series goes on")
        << none << QByteArray(R"(["log",["sub","close",3]])")
        << QList<double>{N, N, 0, std::log(3.0)};
    QTest::newRow("a scalar NaN becomes nothing")
        << none << QByteArray(R"(["sqrt",-1])") << QList<double>{N, N, N, N};
}

void TstEvaluator::nodeForms() {
    QFETCH(QByteArray, defs);
    QFETCH(QByteArray, expr);
    QFETCH(QList<double>, expected);
    const Json entry = entryWith(defs, expr);
    const StudyResult r = evaluateEntry(entry, closeBars({2, 3, 4, 6}), {{"period", 2}});
    // The result points at the entry it was given and holds no copy, so the entry has to live as
    // long as the definition is read.
    QCOMPARE(r.definition, &entry);
    QCOMPARE(r.series.size(), std::size_t(1));
    QCOMPARE(r.series[0].label, std::string("s"));
    QCOMPARE(r.series[0].kind, std::string("line"));
    const QString diff = mismatch(r.series[0].values, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TstEvaluator::defsInAnyOrderGiveTheSameResult() {
    const Json forward = Json::parse(R"({"key":"t","defs":{
        "m":["sub",["ema","close",3],["ema","close",5]],
        "s":["ema","m",2]},
        "series":[{"label":"a","kind":"line","expr":"s"},
                  {"label":"b","kind":"histogram","expr":["sub","m","s"]}]})");
    // The same entry with "s" written before the "m" it reads. An evaluator that worked through
    // the definitions from top to bottom would not find "m" yet.
    const Json backward = Json::parse(R"({"key":"t","defs":{
        "s":["ema","m",2],
        "m":["sub",["ema","close",3],["ema","close",5]]},
        "series":[{"label":"a","kind":"line","expr":"s"},
                  {"label":"b","kind":"histogram","expr":["sub","m","s"]}]})");
    const Bars bars = syntheticBars(50);
    const StudyResult a = evaluateEntry(forward, bars, {});
    const StudyResult b = evaluateEntry(backward, bars, {});
    QCOMPARE(a.series.size(), std::size_t(2));
    QCOMPARE(b.series[1].kind, std::string("histogram"));
    for (std::size_t s = 0; s < 2; ++s) {
        QCOMPARE(a.series[s].values.size(), std::size_t(50));
        // The last bar has to be a number; without this check two columns of nothing would count
        // as equal.
        QVERIFY(std::isfinite(a.series[s].values[49]));
        for (std::size_t i = 0; i < 50; ++i) {
            const double x = a.series[s].values[i];
            const double y = b.series[s].values[i];
            QVERIFY(isNothing(x) ? isNothing(y) : x == y);
        }
    }
}

// A study's smoothings may run in one walk, also over columns computed ahead of their turn for
// it; every series must equal the same expression computed as the only one of its study, bit for
// bit, gaps (the missing volumes) and warm-ups included.
void TstEvaluator::smoothingsOfOneStudyMatchEachOnItsOwn() {
    // The first six definitions form a chain in which each average reads the one before it. "v"
    // and "vv" bring in the missing volumes, and "d" is a plain difference for others to smooth.
    const Json defs = Json::parse(R"({
        "e1":["ema","close",{"p":"period"}], "e2":["ema","e1",{"p":"period"}],
        "e3":["ema","e2",{"p":"period"}], "e4":["ema","e3",{"p":"period"}],
        "e5":["ema","e4",{"p":"period"}], "e6":["ema","e5",{"p":"period"}],
        "v":["rma","volume",3], "vv":["ema","v",4], "d":["sub","high","low"]})");
    // The list mixes the ends and the middle of the chain, smoothings written in place, windows
    // other than the parameter, and smoothings that sit inside or on top of other operations.
    // Together they give the evaluator many ways to group the work.
    const Json exprs = Json::parse(R"([
        ["add",["mul",2,"e6"],"e3"], "e1", "e4", "vv", ["rma","d",5], ["rma",["rma","d",5],2],
        ["ema","high",{"p":"period"}], ["sub","v",["ema","low",7]], ["ema",["lag","close",3],2],
        ["div",["rma",["max","d",0],4],["rma",["tr"],4]], ["ema",["sub","e2","close"],3]])");
    Json together = {{"key", "t"}, {"defs", defs}, {"series", Json::array()}};
    for (const Json& e : exprs)
        together["series"].push_back({{"label", "s"}, {"kind", "line"}, {"expr", e}});
    const Bars bars = syntheticBars(400);
    const ParamValues params = {{"period", 6}};
    const StudyResult all = evaluateEntry(together, bars, params);
    QCOMPARE(all.series.size(), exprs.size());
    for (std::size_t s = 0; s < exprs.size(); ++s) {
        // The definitions stay complete and only the series list is cut down to one, so the
        // expression has the same meaning but nothing to share a walk with.
        Json alone = together;
        alone["series"] = Json::array({together["series"][s]});
        const StudyResult one = evaluateEntry(alone, bars, params);
        const Column& got = all.series[s].values;
        const Column& want = one.series[0].values;
        QCOMPARE(got.size(), want.size());
        // At 400 bars the last missing volume is at bar 304, so each series has to have recovered
        // from the gaps by the end.
        QVERIFY(std::isfinite(want.back()));
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Comparing bits lets a gap equal a gap, which == would not, and it tells 0.0 from
            // -0.0. It also means that nothing must have the same bit pattern on both routes.
            QVERIFY2(std::bit_cast<std::uint64_t>(got[i]) == std::bit_cast<std::uint64_t>(want[i]),
                     qPrintable(QStringLiteral("series %1, bar %2").arg(s).arg(i)));
        }
    }
}

void TstEvaluator::smoothingsOfSmoothingsMatchTheColumnsTheyRead_data() {
    QTest::addColumn<QByteArray>("x");
    QTest::addColumn<QByteArray>("smoothing");
    // In each row "x" is the expression to be smoothed and "smoothing" the operation put around
    // it. The first two smooth differences and ratios of averages that are themselves computed in
    // a walk.
    QTest::newRow("difference") << QByteArray(R"(["sub",["ema","close",3],["ema","close",5]])")
                                << QByteArray("ema");
    QTest::newRow("ratio") << QByteArray(R"(["mul",100,["div",["sub",["ema","close",3],
        ["ema","close",{"p":"period"}]],["ema","close",{"p":"period"}]]])")
                           << QByteArray("ema");
    // "pl" and "mi" each occur twice in the expression, so one column feeds several places of the
    // same operation chain.
    QTest::newRow("shared ratios") << QByteArray(R"(["mul",100,["divideNeutral",
        ["abs",["sub","pl","mi"]],["add","pl","mi"],0]])")
                                   << QByteArray("rma");
    // Here the raw volume, with its gaps, stands next to its own average, so the smoothing has to
    // meet missing values in the middle of the data.
    QTest::newRow("gaps") << QByteArray(R"(["sub","volume",["rma","volume",4]])")
                          << QByteArray("ema");
    QTest::newRow("gaps in a ratio")
        << QByteArray(R"(["div","pl",["add","mi",1e-300]])") << QByteArray("rma");
}

// A smoothing of a point operation of other smoothings may walk with them, a block behind: bit
// for bit the smoothing of the column that operation gives on its own, gaps (the missing
// volumes) and warm-ups included, and so are the columns it reads.
void TstEvaluator::smoothingsOfSmoothingsMatchTheColumnsTheyRead() {
    QFETCH(QByteArray, x);
    QFETCH(QByteArray, smoothing);
    const Json defs = Json::parse(R"({
        "pl":["div",["rma","volume",3],["rma",["tr"],3]],
        "mi":["div",["rma",["sub","high","low"],3],["rma",["tr"],3]]})");
    const Json xe = Json::parse(x.constData());
    // Two smoothings of the same expression, with windows of 4 and 7. The second is an "ema" in
    // every row, so in the "rma" rows the two kinds read the same column side by side.
    const Json smoothed = Json::array({smoothing.toStdString(), xe, 4});
    const Json other = Json::array({"ema", xe, 7});
    // The last missing volume is at bar 595, which leaves 94 bars for the averages to recover
    // before the final value is checked.
    const Bars bars = syntheticBars(690);  // ends well after a missing volume
    const ParamValues params = {{"period", 6}};
    // The result still points at the local entry through its definition, so callers may use the
    // series but not the definition.
    const auto run = [&](const Json& exprs) {
        Json entry = {{"key", "t"}, {"defs", defs}, {"series", Json::array()}};
        for (const Json& e : exprs)
            entry["series"].push_back({{"label", "s"}, {"kind", "line"}, {"expr", e}});
        return evaluateEntry(entry, bars, params);
    };
    // Evaluated with no smoothing around it, the expression has to come out as a plain column.
    // That column is the input of the reference computation below.
    const Column column = run(Json::array({xe})).series[0].values;
    const StudyResult fused = run(Json::array({smoothed, other, xe}));
    const std::pair<const Json*, int> expected[] = {{&smoothed, 4}, {&other, 7}};
    for (std::size_t s = 0; s < 2; ++s) {
        // Calls the smoothing directly on the finished column, outside the evaluator. The last
        // argument selects the "rma" form and applies to the first expression only.
        Column want =
            smooth(column, column.size(), expected[s].second, s == 0 && smoothing == "rma");
        // The direct call skips the step by which the evaluator turns values that are not finite
        // into nothing, so it is done here before bits are compared.
        for (double& v : want) v = clean(v);
        const Column& got = fused.series[s].values;
        QCOMPARE(got.size(), want.size());
        QVERIFY(std::isfinite(want.back()));
        for (std::size_t i = 0; i < got.size(); ++i) {
            QVERIFY2(std::bit_cast<std::uint64_t>(got[i]) == std::bit_cast<std::uint64_t>(want[i]),
                     qPrintable(QStringLiteral("series %1, bar %2").arg(s).arg(i)));
        }
    }
    // The third series is the smoothed expression itself. Being read by two smoothings while it is
    // also an output must not alter it.
    const Column& again = fused.series[2].values;
    QCOMPARE(again.size(), column.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        QVERIFY2(std::bit_cast<std::uint64_t>(again[i]) == std::bit_cast<std::uint64_t>(column[i]),
                 qPrintable(QStringLiteral("column, bar %1").arg(i)));
    }
}

void TstEvaluator::pointChainsMatchOneOperationAfterTheOther_data() {
    QTest::addColumn<QByteArray>("expr");
    QTest::addColumn<int>("count");
    // The expressions cover lags forward, backward, by zero, by a fraction, by more bars than
    // there are and by an infinite amount, besides products that overflow: a close of 5 times
    // 1e308 is past the largest double.
    const QByteArray exprs[] = {
        R"(["div",["sub","close",["sum","close",2]],["add","high",1]])",
        R"(["mul",100,["divideNeutral",["sub","close",["low","close",3]],
            ["sub",["high","close",3],["low","close",3]],0.5]])",
        R"(["abs",["neg",["sqrt",["sub",["sum","close",2],"close"]]]])",
        R"(["add",["mul",2,["sum","close",2]],["mul",3,"close"],["mul",-1,["sum","close",3]],
            ["max","close",0],["min",["sub","high","low"],["sum","low",2]]])",
        R"(["gt",["log",["abs","close"]],["pow",["sum","close",2],2]])",
        R"(["lt",["floor","close"],["ceil",["sum","close",2]],["sign",["sub","close",1]]])",
        R"(["sub",["mul",["add","close",{"p":"k"}],["add",{"p":"k"},1]],["div",2,["lag","close",1]]])",
        R"(["add",["mul",0,["mul","close",1e308]],["div","close",["sub","close","close"]],
            ["sqrt",["neg","close"]]])",
        R"(["sub",["lag","close",3],["lag","high",-2]])",
        R"(["abs",["sub","close",["lag","close",-300]]])",
        R"(["if",["gt","close",["lag","close",1]],["lag","low",257],0])",
        R"(["mul",["lag","close",0],["lag","close",2000]])",
        R"(["add",["lag",["sum","close",2],5],["lag","close",1e9],["lag","close",{"p":"k"}],
            ["lag","close",["div",1,0]]])",
    };
    int row = 0;
    for (const QByteArray& e : exprs) {
        // One bar, then counts just below, at and just above 256, and one that is no multiple of
        // it, so that work in blocks meets a lone bar, an exact end and a short rest.
        for (const int count : {1, 255, 256, 257, 1001}) {
            // The name gives the index of the expression and the number of bars, such as "7 over
            // 256", since the expressions are too long to serve as names.
            QTest::newRow(qPrintable(QStringLiteral("%1 over %2").arg(row).arg(count)))
                << e << count;
        }
        ++row;
    }
}

// Point operations whose values only the next one reads run together, a block of bars at a
// time: bit for bit what they give one after the other, over gaps, huge values, sums that
// overflow to infinities and the NaNs made from them; lags read by one of them alone are read
// shifted, not copied. Listing an inner operation as a series of its own makes it a whole column
// read twice, which no chain takes in.
void TstEvaluator::pointChainsMatchOneOperationAfterTheOther() {
    QFETCH(QByteArray, expr);
    QFETCH(int, count);
    std::mt19937 gen(17);
    std::uniform_int_distribution<int> pick(0, 19);
    std::normal_distribution<double> value(0, 5);
    QList<double> closes;
    for (int i = 0; i < count; ++i) {
        const int k = pick(gen);
        // Of twenty equally likely picks one gives a gap, two give values near the limit of a
        // double and one gives zero; the other sixteen are ordinary. Two neighbouring values of
        // 1e308 make a sum over 2 bars overflow.
        closes << (k == 0 ? N : k == 1 ? 1e308 : k == 2 ? -1e308 : k == 3 ? 0.0 : value(gen));
    }
    const Bars bars = closeBars(closes);
    const Json root = Json::parse(expr);
    Json chained = {{"key", "t"}, {"defs", Json::object()}, {"series", Json::array()}};
    chained["series"].push_back({{"label", "s"}, {"kind", "line"}, {"expr", root}});
    // Starts as a copy of the chained entry and only gets series added at the end, so the
    // expression under test is series 0 in both.
    Json apart = chained;
    // Walks the expression from the outside in and lists each nested operation, at any depth. It
    // is a std::function because a lambda held by auto could not name itself here.
    const std::function<void(const Json&)> listInner = [&](const Json& e) {
        if (!e.is_array()) return;
        // Index 0 holds the name of the operation, so the arguments start at 1.
        for (std::size_t j = 1; j < e.size(); ++j) {
            if (e[j].is_array()) {
                apart["series"].push_back({{"label", "inner"}, {"kind", "line"}, {"expr", e[j]}});
                listInner(e[j]);
            }
        }
    };
    listInner(root);
    // More than two series means at least two inner operations. With fewer, the two entries would
    // hardly differ and the comparison would show little.
    QVERIFY(apart["series"].size() > 2);
    const ParamValues params = {{"k", 0.25}};
    // The result is a temporary, so its column is taken by value; a reference into it would be
    // left dangling.
    const Column got = evaluateEntry(chained, bars, params).series.at(0).values;
    const Column want = evaluateEntry(apart, bars, params).series.at(0).values;
    QCOMPARE(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        QVERIFY2(std::bit_cast<std::uint64_t>(got[i]) == std::bit_cast<std::uint64_t>(want[i]),
                 qPrintable(QStringLiteral("bar %1").arg(i)));
    }
}

void TstEvaluator::unknownStudy_data() {
    QTest::addColumn<QString>("key");
    // None of these keys may be matched loosely: "RSI" fails although "rsi" is a study.
    QTest::newRow("no such key") << "nosuch";
    QTest::newRow("letter case matters") << "RSI";
    QTest::newRow("empty") << "";
}

void TstEvaluator::unknownStudy() {
    QFETCH(QString, key);
    try {
        evaluate(key.toStdString(), closeBars({1, 2}), Json::object());
        QFAIL("no error");
    } catch (const UnknownStudyError& e) {
        // The message is the same for each key and does not repeat the one that was asked for.
        QCOMPARE(QString(e.what()), QStringLiteral("Unknown study"));
    }
}

void TstEvaluator::unknownOperation_data() {
    QTest::addColumn<QByteArray>("expr");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown name") << QByteArray(R"(["bogus","close"])") << "Study operation: bogus";
    // Both names are unknown, and the message names the inner one, so arguments are worked out
    // before the outer operation is looked up.
    QTest::newRow("arguments are evaluated first")
        << QByteArray(R"(["bogus",["inner"]])") << "Study operation: inner";
    QTest::newRow("names are exact")
        << QByteArray(R"(["SMA","close",3])") << "Study operation: SMA";
}

void TstEvaluator::unknownOperation() {
    QFETCH(QByteArray, expr);
    QFETCH(QString, message);
    try {
        evaluateEntry(entryWith("{}", expr), closeBars({1, 2}), {});
        QFAIL("no error");
    } catch (const StudyOperationError& e) {
        QCOMPARE(QString(e.what()), message);
    }
}

void TstEvaluator::emptyBars() {
    for (const ov::StudyEntry& study : ov::studyDefinitions()) {
        // A base of 30 instead of the default 26 shows that the length of the spans follows the
        // parameter of this request and not the default.
        const Json params = study.key == "ichimoku" ? Json{{"base", 30}} : Json::object();
        // After an evaluation over bars, whose plan is made for some.
        evaluate(study.key, closeBars({1, 2, 4, 8, 7, 5, 6, 9, 8, 7}), params);
        const StudyResult r = evaluate(study.key, Bars{}, params);
        QCOMPARE(r.series.size(), study.series.size());
        for (const SeriesValues& s : r.series) {
            const bool span =
                study.key == "ichimoku" && (s.label == "Span A" || s.label == "Span B");
            // With no bars at all the two spans still reach 30 places ahead, and all of those
            // places are empty.
            QCOMPARE(s.values.size(), span ? std::size_t(30) : std::size_t(0));
            for (const double v : s.values) QVERIFY(isNothing(v));
        }
    }
}

// A forward lag lengthens its column where the entry says that its series run ahead, whatever
// the entry is called.
void TstEvaluator::aheadByItsEntry() {
    Json entry = entryWith("{}", R"(["lag", "close", 3])");
    // The key alone does not lengthen the column. Under this name, but without "runsAhead", the
    // result has the four places of its bars.
    entry["key"] = "ichimoku";
    QCOMPARE(evaluateEntry(entry, closeBars({1, 2, 4, 8}), {}).series.at(0).values.size(),
             std::size_t(4));
    entry["key"] = "test";
    entry["runsAhead"] = true;
    // With the flag the column has 4 + 3 = 7 places. Place 6 holds the close of bar 3, which is 8,
    // and place 2 would need a bar before the first.
    const Column ahead = evaluateEntry(entry, closeBars({1, 2, 4, 8}), {}).series.at(0).values;
    QCOMPARE(ahead.size(), std::size_t(7));
    QCOMPARE(ahead[6], 8.0);
    QVERIFY(isNothing(ahead[2]));
}

void TstEvaluator::ichimokuSpansRunPastTheEnd() {
    const Bars bars = syntheticBars(120);
    const StudyResult r = evaluate("ichimoku", bars, Json::object());
    const Column& spanA = seriesNamed(r, "Span A");
    const Column& chikou = seriesNamed(r, "Chikou");
    // The default shift is 26 bars, so the spans have 146 places while the other lines keep to the
    // 120 bars.
    QCOMPARE(spanA.size(), std::size_t(120 + 26));
    QCOMPARE(seriesNamed(r, "Span B").size(), std::size_t(120 + 26));
    QCOMPARE(seriesNamed(r, "Tenkan").size(), std::size_t(120));
    QCOMPARE(chikou.size(), std::size_t(120));
    // Span A at bar i is the average of Tenkan and Kijun of bar i - 26.
    const Column& tenkan = seriesNamed(r, "Tenkan");
    const Column& kijun = seriesNamed(r, "Kijun");
    // Place 145 is the last one of the span and belongs to the last bar, 119.
    QCOMPARE(spanA[119 + 26], (tenkan[119] + kijun[119]) / 2);
    // Kijun has its first value at bar 25, which the shift takes to place 51. Place 50 is
    // therefore the last empty one.
    QVERIFY(isNothing(spanA[26 + 24]));  // Kijun needs 26 bars
    QVERIFY(std::isfinite(spanA[26 + 25]));
    // Chikou is the close 26 bars later; the last 26 bars are empty.
    QCOMPARE(chikou[0], bars.close[26]);
    // Place 93 reads bar 119, the last one, so 94 is the first place with no bar to read.
    QVERIFY(isNothing(chikou[94]));
}

// "fisher" runs its operation twice; the second run, lagged by a bar, starts from its own state.
void TstEvaluator::eachOccurrenceKeepsItsOwnState() {
    const StudyResult r = evaluate("fisher", syntheticBars(200), Json::object());
    const Column& fisher = seriesNamed(r, "Fisher");
    const Column& trigger = seriesNamed(r, "Trigger");
    QCOMPARE(trigger.size(), std::size_t(200));
    QVERIFY(isNothing(trigger[0]));
    // Without a number at the end, the loop below could pass on two columns of nothing.
    QVERIFY(std::isfinite(trigger[199]));
    for (std::size_t i = 1; i < 200; ++i) {
        // Both columns are computed by the same steps, so exact equality is asked for. State
        // carried over from the first run would change the start of the second.
        QVERIFY(isNothing(fisher[i - 1]) ? isNothing(trigger[i]) : trigger[i] == fisher[i - 1]);
    }
}

void TstEvaluator::requestParameters() {
    const Bars bars = closeBars({1, 2, 3, 4, 5});
    // Missing: the default period 20, longer than the bars.
    const StudyResult longer = evaluate("sma", bars, Json::object());
    for (const double v : longer.series[0].values) QVERIFY(isNothing(v));
    // 0 is clamped to 1: the closes themselves; 1000 to 500.
    QCOMPARE(evaluate("sma", bars, Json{{"period", 0}}).series[0].values, bars.close);
    const QString diff =
        mismatch(evaluate("sma", bars, ParamValues{{"period", 2}, {"extra", 9}}).series[0].values,
                 {N, 1.5, 2.5, 3.5, 4.5});
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // The alias key and parameter name: "bb" with "mult" is Bollinger with "deviations".
    const Bars walk = syntheticBars(60);
    const StudyResult bb = evaluate("bb", walk, Json{{"mult", 2.5}});
    const StudyResult bollinger = evaluate("bollinger", walk, Json{{"deviations", 2.5}});
    const StudyResult defaults = evaluate("bollinger", walk, Json::object());
    // Both names lead to the same entry in memory, not just to equal ones.
    QCOMPARE(bb.definition, bollinger.definition);
    QCOMPARE((*bb.definition)["key"].get<std::string>(), std::string("bollinger"));
    QCOMPARE(seriesNamed(bb, "Upper")[59], seriesNamed(bollinger, "Upper")[59]);
    // If "mult" were dropped, the call under the alias would use the default width. The wider band
    // shows that the value was applied.
    QVERIFY(seriesNamed(bb, "Upper")[59] > seriesNamed(defaults, "Upper")[59]);
}

void TstEvaluator::wellKnownStudies_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("series");
    QTest::addColumn<int>("period");
    QTest::addColumn<QList<double>>("expected");
    const QList<double> firstFour{N, N, N, N};
    // The first value is the mean of the first five closes, 220.52 / 5 = 44.104, at bar 4. Each
    // later one drops the oldest close and takes in the next.
    QTest::newRow("SMA 5") << "sma"
                           << "Simple Moving Average" << 5
                           << firstFour + QList<double>{44.104, 44.202, 44.404, 44.658,
                                                        45.104, 45.454, 45.666, 45.852,
                                                        45.89,  45.978, 46.018, 46.04,
                                                        46.04,  46.2,   46.188, 46.06};
    // The average starts from the plain mean of five closes, 44.104, and then moves a third of the
    // way, 2 / (5 + 1), to each new close: 44.104 + (44.83 - 44.104) / 3 = 44.346.
    QTest::newRow("EMA 5") << "ema"
                           << "Exponential Moving Average" << 5
                           << firstFour + QList<double>{44.104,
                                                        44.346,
                                                        44.59733333333333,
                                                        44.87155555555555,
                                                        45.19437037037037,
                                                        45.48958024691358,
                                                        45.62305349794239,
                                                        45.758702331961594,
                                                        45.70913488797439,
                                                        45.8994232586496,
                                                        46.02628217243306,
                                                        46.01752144828871,
                                                        46.02168096552581,
                                                        46.151120643683875,
                                                        46.17408042912258,
                                                        45.99605361941506};
    // Fourteen changes need fifteen closes, so the first value is at bar 14. The gains up to there
    // add up to 3.34 and the losses to 1.40, and 100 * 3.34 / 4.74 gives 70.464.
    QList<double> rsi(14, N);
    rsi += {70.46413502109705, 66.24961855355507, 66.48094183471265,
            69.34685316290867, 66.29471265892624, 57.915020670085575};
    QTest::newRow("RSI 14") << "rsi"
                            << "RSI" << 14 << rsi;
    // No width is given, so the default of two deviations applies. The squares of the first five
    // distances from the mean add up to 0.35312; divided by 5, not 4, the root is 0.26575, and
    // 44.104 + 2 * 0.26575 gives 44.6355.
    QTest::newRow("Bollinger 5 upper")
        << "bollinger"
        << "Upper" << 5
        << firstFour + QList<double>{44.63550352773994,  44.99015226955202,  45.44949318505669,
                                     45.926536164246016, 46.129951265899116, 46.373443309834826,
                                     46.377460469738125, 46.31837324108486,  46.22057525618231,
                                     46.422953930199526, 46.52418573666195,  46.53136544445047,
                                     46.53136544445047,  46.51723808094238,  46.496648667581766,
                                     46.573030213535226};
}

void TstEvaluator::wellKnownStudies() {
    QFETCH(QString, key);
    QFETCH(QString, series);
    QFETCH(int, period);
    QFETCH(QList<double>, expected);
    // Twenty closes leave six values for the RSI and sixteen for the averages of 5, so the tables
    // check the running part and not just the first value.
    const Bars bars =
        closeBars({44.34, 44.09, 44.15, 43.61, 44.33, 44.83, 45.10, 45.42, 45.84, 46.08,
                   45.89, 46.03, 45.61, 46.28, 46.28, 46.00, 46.03, 46.41, 46.22, 45.64});
    const StudyResult r = evaluate(key.toStdString(), bars, Json{{"period", period}});
    const QString diff = mismatch(seriesNamed(r, series.toStdString()), expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// Every study of the library over a year of 4-hour bars: no error, one value or nothing per bar,
// and some value in every series.
void TstEvaluator::everyLibraryStudyEvaluates() {
    const Bars bars = syntheticBars(2200);
    // The count is fixed on purpose of the comparison: a study added to or lost from the library
    // fails here and asks for this number to be changed.
    QCOMPARE(ov::studyDefinitions().size(), std::size_t(100));
    for (const ov::StudyEntry& study : ov::studyDefinitions()) {
        const StudyResult r = evaluate(study.key, bars, Json::object());
        QCOMPARE(r.definition, study.entry);
        QCOMPARE(r.series.size(), study.series.size());
        for (std::size_t s = 0; s < r.series.size(); ++s) {
            const SeriesValues& out = r.series[s];
            const QString where = QString::fromStdString(study.key + " / " + out.label);
            QCOMPARE(out.label, study.series[s].label.toStdString());
            QCOMPARE(out.kind, study.series[s].kind);
            const bool span =
                study.key == "ichimoku" && (out.label == "Span A" || out.label == "Span B");
            // Only the two spans may be longer than the bars, by the default shift of 26.
            QVERIFY2(out.values.size() == bars.size() + (span ? 26 : 0), qPrintable(where));
            std::size_t values = 0;
            for (const double v : out.values) {
                QVERIFY2(std::isfinite(v) || isNothing(v), qPrintable(where));
                // The number of bars has to exceed the longest warm-up in the library, or a series
                // would have no value at all.
                values += std::isfinite(v) ? 1 : 0;
            }
            QVERIFY2(values > 0, qPrintable(where));
        }
    }
}

void TstEvaluator::normalize_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");  // "null": nothing
    // Three things happen at once: the older key and parameter name are replaced, the missing
    // period gets its default of 20, and the missing id is filled with the final key.
    QTest::newRow("alias key and parameter")
        << QByteArray(R"({"type":"bb","params":{"mult":2.5}})")
        << QByteArray(
               R"({"id":"bollinger","key":"bollinger","params":{"period":20,"deviations":2.5}})");
    // "mult" and "deviations" are one parameter, so the one written last counts. This depends on
    // the JSON map keeping the order in which its keys were written.
    QTest::newRow("a later value wins over an earlier alias of it")
        << QByteArray(R"({"key":"bollinger","params":{"deviations":3,"mult":2.5}})")
        << QByteArray(
               R"({"id":"bollinger","key":"bollinger","params":{"period":20,"deviations":2.5}})");
    QTest::newRow("an earlier alias loses to a later value")
        << QByteArray(R"({"key":"bollinger","params":{"mult":2.5,"deviations":3}})")
        << QByteArray(
               R"({"id":"bollinger","key":"bollinger","params":{"period":20,"deviations":3}})");
    // The older name brings its own default of 10, while "momentum" itself has 14. It applies only
    // when no period is given, as the next row shows.
    QTest::newRow("mom without a period keeps 10")
        << QByteArray(R"({"key":"mom"})")
        << QByteArray(R"({"id":"momentum","key":"momentum","params":{"period":10}})");
    QTest::newRow("mom with a period")
        << QByteArray(R"({"key":"mom","params":{"period":5}})")
        << QByteArray(R"({"id":"momentum","key":"momentum","params":{"period":5}})");
    QTest::newRow("momentum takes the default")
        << QByteArray(R"({"key":"momentum"})")
        << QByteArray(R"({"id":"momentum","key":"momentum","params":{"period":14}})");
    QTest::newRow("clamped to the maximum")
        << QByteArray(R"({"key":"rsi","params":{"period":1000}})")
        << QByteArray(R"({"id":"rsi","key":"rsi","params":{"period":500}})");
    QTest::newRow("clamped to the minimum")
        << QByteArray(R"({"key":"rsi","params":{"period":0}})")
        << QByteArray(R"({"id":"rsi","key":"rsi","params":{"period":1}})");
    QTest::newRow("decimal minimum")
        << QByteArray(R"({"key":"bollinger","params":{"deviations":0.01}})")
        << QByteArray(
               R"({"id":"bollinger","key":"bollinger","params":{"period":20,"deviations":0.1}})");
    // Text is not converted, even when it spells a number. It counts as missing, and so do null
    // and true in the row below.
    QTest::newRow("a text value takes the default")
        << QByteArray(R"({"key":"rsi","params":{"period":"7"}})")
        << QByteArray(R"({"id":"rsi","key":"rsi","params":{"period":14}})");
    QTest::newRow("null and true take the default")
        << QByteArray(R"({"key":"stochastic","params":{"k":null,"smooth":true,"d":5}})")
        << QByteArray(
               R"({"id":"stochastic","key":"stochastic","params":{"kPeriod":14,"kSmooth":3,"dPeriod":5}})");
    QTest::newRow("stochastic aliases")
        << QByteArray(R"({"key":"stoch","params":{"k":9,"smooth":2,"d":4}})")
        << QByteArray(
               R"({"id":"stochastic","key":"stochastic","params":{"kPeriod":9,"kSmooth":2,"dPeriod":4}})");
    QTest::newRow("ichimoku aliases")
        << QByteArray(R"({"key":"ichimoku","params":{"tenkan":7,"kijun":22,"senkou":44}})")
        << QByteArray(
               R"({"id":"ichimoku","key":"ichimoku","params":{"conversion":7,"base":22,"spanB":44}})");
    // Older parameter names belong to particular studies. "lookback" is not one of RSI's, so it is
    // dropped like an unknown name and the period stays at 14.
    QTest::newRow("an alias of another study is not applied")
        << QByteArray(R"({"key":"rsi","params":{"lookback":30}})")
        << QByteArray(R"({"id":"rsi","key":"rsi","params":{"period":14}})");
    QTest::newRow("unknown parameters are dropped")
        << QByteArray(R"({"key":"rsi","params":{"foo":3}})")
        << QByteArray(R"({"id":"rsi","key":"rsi","params":{"period":14}})");
    QTest::newRow("type when key is absent")
        << QByteArray(R"({"type":"ema"})")
        << QByteArray(R"({"id":"ema","key":"ema","params":{"period":20}})");
    QTest::newRow("key before type")
        << QByteArray(R"({"key":"sma","type":"ema"})")
        << QByteArray(R"({"id":"sma","key":"sma","params":{"period":20}})");
    // A "params" value of the wrong shape is treated as if it were absent and does not make the
    // whole record invalid.
    QTest::newRow("params as a list")
        << QByteArray(R"({"key":"rsi","params":[1,2]})")
        << QByteArray(R"({"id":"rsi","key":"rsi","params":{"period":14}})");
    QTest::newRow("no parameters") << QByteArray(R"({"key":"vwap","params":{"period":3}})")
                                   << QByteArray(R"({"id":"vwap","key":"vwap","params":{}})");
    QTest::newRow("a number id becomes its text")
        << QByteArray(R"({"id":5,"key":"rsi"})")
        << QByteArray(R"({"id":"5","key":"rsi","params":{"period":14}})");
    QTest::newRow("a text id stays")
        << QByteArray(R"({"id":"i17","key":"rsi"})")
        << QByteArray(R"({"id":"i17","key":"rsi","params":{"period":14}})");
    // The last five rows give no record: the key is unknown, differs in case or is absent, or the
    // input is not a map at all.
    QTest::newRow("unknown study") << QByteArray(R"({"key":"nosuch"})") << QByteArray("null");
    QTest::newRow("letter case") << QByteArray(R"({"key":"RSI"})") << QByteArray("null");
    QTest::newRow("no key") << QByteArray(R"({"params":{}})") << QByteArray("null");
    QTest::newRow("not a map") << QByteArray(R"(["rsi"])") << QByteArray("null");
    QTest::newRow("a text") << QByteArray(R"("rsi")") << QByteArray("null");
}

void TstEvaluator::normalize() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const std::optional<StudyRecord> r = normalizeStudy(Json::parse(input));
    if (expected == "null") {
        QVERIFY(!r);
        return;
    }
    QVERIFY(r);
    const Json got = r->toJson();
    QCOMPARE(got, Json::parse(expected));
    for (const auto& [key, value] : got["params"].items()) {
        // Json counts 14 and 14.0 as equal, so the comparison above cannot see whether a value was
        // stored as a double. It is checked here separately.
        QVERIFY2(value.is_number_float(), key.c_str());
    }
}

void TstEvaluator::normalizingTwiceChangesNothing() {
    for (const ov::StudyEntry& study : ov::studyDefinitions()) {
        const std::optional<StudyRecord> once =
            normalizeStudy(Json{{"key", study.key}, {"id", "x"}});
        QVERIFY(once);
        // No parameters were given, so each one the study has must have been filled in from its
        // default.
        QCOMPARE(once->params.size(), study.params.size());
        // The second pass reads the JSON form of the first, so toJson must write only names,
        // values and ids that normalizing accepts as they are.
        const std::optional<StudyRecord> twice = normalizeStudy(once->toJson());
        QVERIFY(twice);
        QVERIFY(*once == *twice);
    }
}

void TstEvaluator::canonicalParamsMatchNormalizing_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<ParamValues>("given");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("none") << QByteArray("bollinger") << ParamValues{};
    QTest::newRow("in bounds") << QByteArray("bollinger")
                               << ParamValues{{"period", 30}, {"deviations", 2.5}};
    QTest::newRow("out of bounds")
        << QByteArray("bollinger") << ParamValues{{"period", 0}, {"deviations", 1e9}};
    // Values that are not finite must be handled alike on both routes, whatever they are turned
    // into.
    QTest::newRow("not finite") << QByteArray("bollinger")
                                << ParamValues{{"period", N}, {"deviations", -inf}};
    QTest::newRow("older name") << QByteArray("bollinger") << ParamValues{{"mult", 3}};
    QTest::newRow("older name, then the name")
        << QByteArray("bollinger") << ParamValues{{"mult", 3}, {"deviations", 4}};
    QTest::newRow("the name, then the older name")
        << QByteArray("bollinger") << ParamValues{{"deviations", 4}, {"mult", 3}};
    // Of a name given twice the later value counts, where the name first stood.
    QTest::newRow("a name twice around an older one")
        << QByteArray("bollinger")
        << ParamValues{{"deviations", 3}, {"mult", 2}, {"deviations", 4}};
    QTest::newRow("unknown names")
        << QByteArray("stochrsi") << ParamValues{{"nope", 7}, {"rsi", 9}, {"k", 600}};
    QTest::newRow("no parameters") << QByteArray("kst") << ParamValues{{"period", 3}};
}

void TstEvaluator::canonicalParamsMatchNormalizing() {
    QFETCH(QByteArray, key);
    QFETCH(ParamValues, given);
    const ov::StudyEntry* study = ov::findStudy(key.toStdString());
    QVERIFY(study);
    Json params = Json::object();
    // Assigning by name folds repeated names into one: the value is replaced but the place in the
    // map is not.
    for (const auto& [name, value] : given) params[name] = value;
    const std::optional<StudyRecord> want =
        normalizeStudy(Json{{"key", key.toStdString()}, {"params", params}});
    QVERIFY(want);
    // Takes the pairs directly, without building JSON, and has to arrive at the same values as
    // normalizeStudy.
    const ParamValues got = canonicalParams(*study, given);
    QCOMPARE(got.size(), want->params.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Names are compared index by index, so the order of the parameters has to agree as well
        // as their values.
        QCOMPARE(got[i].first, want->params[i].first);
        QCOMPARE(got[i].second, want->params[i].second);
    }
}

QTEST_MAIN(TstEvaluator)
#include "tst_evaluator.moc"
