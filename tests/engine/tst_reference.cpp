// Every study of the library, at its defaults and with its windows at their largest, over clean
// bars and over bars with gaps, NaNs, flat stretches, huge values and spoilt ranges: the fast
// run against the run with every operation on its own (bit for bit), and every operation of that
// run against its plain form over the same arguments (reference.cpp): bit for bit where the two
// compute the same way, within a bound in units of the last place where the fast form sums in
// another order.

#include <QtTest>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

#include "chart/engine/execution.h"
#include "chart/engine/lanes.h"
#include "chart/engine/plan.h"
#include "chart/engine/program.h"
#include "chart/engine/studylibrary.h"

using namespace ov::engine;

namespace {

constexpr std::int64_t kStart = 1'704'067'200'000;  // 2024-01-01T00:00:00Z
constexpr std::int64_t kStep = 900'000;
constexpr int kCount = 1'600;  // room for the largest windows of the chained studies

enum class Rough { Clean, Gaps, Flat, Huge, Spoilt };

// A random walk around 1.085; `rough` spoils it in one way.
Bars makeBars(Rough rough) {
    std::mt19937 gen(11);
    std::normal_distribution<double> step(0, 0.0008);
    std::uniform_real_distribution<double> spread(0.00005, 0.0015);
    std::uniform_real_distribution<double> vol(50, 4000);
    std::uniform_int_distribution<int> die(0, 59);
    Bars b;
    double close = 1.085;
    for (int i = 0; i < kCount; ++i) {
        double open = close;
        close = std::max(0.5, close + step(gen));
        double high = std::max(open, close) + spread(gen);
        double low = std::min(open, close) - spread(gen);
        double volume = vol(gen);
        const int d = die(gen);
        switch (rough) {
            case Rough::Clean:
                break;
            case Rough::Gaps:
                // A close now and then, and many volumes, missing; the odd infinity of a bad
                // tick. The stretches between missing closes hold the largest windows.
                if (i % 700 == 350 || (i > 1'000 && d == 0)) {
                    close = std::numeric_limits<double>::quiet_NaN();
                }
                if (d == 1) volume = std::numeric_limits<double>::quiet_NaN();
                if (d == 2) high = std::numeric_limits<double>::infinity();
                if (d == 3) low = -std::numeric_limits<double>::infinity();
                break;
            case Rough::Flat:
                // Long stretches of one unmoving price and volume (and a market that is shut).
                if (i % 800 >= 150) {
                    open = high = low = close = 1.25;
                    volume = i % 800 >= 500 ? 0 : 100;
                }
                break;
            case Rough::Huge:
                if (d < 3) {
                    const double f = d == 0 ? 1e300 : d == 1 ? 1e154 : 1e-300;
                    open *= f;
                    high *= f;
                    low *= f;
                    close *= f;
                    volume *= f;
                }
                break;
            case Rough::Spoilt:
                // Bars of no range whose close is no number or infinite, and ranges too wide to
                // be a number, between clean bars.
                if (d < 2) {
                    high = low = open;
                    close = d == 0 ? std::numeric_limits<double>::quiet_NaN()
                                   : std::numeric_limits<double>::infinity();
                }
                if (d == 2) {
                    high = std::numeric_limits<double>::max();
                    low = -high;
                }
                break;
        }
        b.push(kStart + i * kStep, open, high, low, close, volume);
    }
    if (rough == Rough::Gaps) b.close[5] = b.close[6] = kNothing;
    return b;
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The operations whose fast form adds up in another order than the plain loop (running sums over
// blocks, sums side by side, x⁴ by exact products), with the most units of the last place of the
// largest magnitude of the column they may differ by. Every other operation is bit for bit.
const std::map<std::string, double>& inexact() {
    static const std::map<std::string, double> bounds = {
        // Sums and means of the window's values.
        {"sum", 64},
        {"sma", 64},
        {"wma", 64},
        {"alma", 64},
        {"linreg", 64},
        {"kama", 64},
        {"mcginley", 64},
        {"fisher", 64},
        // Sums of deviations, combined from the parts of the window.
        {"variance", 1024},
        {"std", 1024},
        {"mad", 1024},
        {"slope", 1024},
        {"rsquared", 1024},
        {"stderr", 1024},
    };
    return bounds;
}

double ulp(double v) {
    const double a = std::fabs(v);
    return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

// A NaN that is not nothing, or an infinity.
bool computedNonFinite(double v) {
    return !std::isfinite(v) && !isNothing(v);
}

// Where the fast value of an operation leaves its plain one, or empty. `worst` gets the largest
// difference found in units of the last place.
QString compare(const std::string& op, const Value& fast, const Value& plain, double& worst) {
    if (fast.kind != plain.kind) return "kinds differ";
    if (fast.isNumber()) {
        return sameBits(fast.number, plain.number) ||
                       (std::isnan(fast.number) && std::isnan(plain.number))
                   ? QString()
                   : QString("number %1 against %2").arg(fast.number).arg(plain.number);
    }
    if (!fast.isColumn()) return {};
    const Column& a = *fast.column;
    const Column& b = *plain.column;
    if (a.size() != b.size()) return QString("%1 entries against %2").arg(a.size()).arg(b.size());
    const auto bound = inexact().find(op);
    double scale = 0;
    for (const double v : b) {
        if (std::isfinite(v)) scale = std::max(scale, std::fabs(v));
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double x = a[i];
        const double y = b[i];
        if (sameBits(x, y) ||
            (computedNonFinite(x) && std::isnan(x) && std::isnan(y) && computedNonFinite(y))) {
            continue;
        }
        const QString at =
            QString("bar %1: %2 against %3")
                .arg(i)
                .arg(isNothing(x) ? QString("nothing") : QString::number(x, 'g', 17))
                .arg(isNothing(y) ? QString("nothing") : QString::number(y, 'g', 17));
        if (bound == inexact().end()) return at;
        // Summed in another order: a number may overflow on one side only.
        if (computedNonFinite(x) && computedNonFinite(y)) continue;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            if (isNothing(x) || isNothing(y)) return at;
            continue;
        }
        const double units = std::fabs(x - y) / ulp(scale);
        worst = std::max(worst, units);
        if (!(units <= bound->second)) return at + QString(" (%1 units)").arg(units);
    }
    return {};
}

}  // namespace

class TestReference : public QObject {
    Q_OBJECT

private slots:
    void libraryAgainstReference_data();
    void libraryAgainstReference();
    void everyOperationHasItsPlainForm();
    void planGroups_data();
    void planGroups();
    void flatWindowsOfSums_data();
    void flatWindowsOfSums();
    void flowIndexInEitherEncoding_data();
    void flowIndexInEitherEncoding();
    void keptPlansAreBounded();
    void digest();
};

void TestReference::libraryAgainstReference_data() {
    QTest::addColumn<int>("rough");
    QTest::addColumn<bool>("largest");
    const char* names[] = {"clean", "gaps", "flat", "huge", "spoilt"};
    for (int r = 0; r < 5; ++r) {
        for (const bool largest : {false, true}) {
            QTest::addRow("%s %s", names[r], largest ? "largest windows" : "defaults")
                << r << largest;
        }
    }
}

void TestReference::libraryAgainstReference() {
    QFETCH(int, rough);
    QFETCH(bool, largest);
    const Bars bars = makeBars(Rough(rough));
    std::map<std::string, double> worst;
    QStringList troubles;
    int checked = 0;
    for (const ov::StudyEntry& study : ov::studyDefinitions()) {
        ParamValues params;
        for (const ov::StudyParam& p : study.params) {
            const bool window = !p.decimal && p.key != "annual";
            params.emplace_back(p.key, largest && window ? p.max : p.value);
        }
        const StudyResult fused = evaluateEntry(*study.entry, bars, params);

        QString trouble;
        Execution apart;
        apart.fused = false;
        apart.watch = [&](std::string_view name, const OpCall& call, const Value& out) {
            if (!trouble.isEmpty()) return;
            const std::string op(name);
            const OpFn plain = findReferenceOp(op);
            if (!plain) {
                trouble = QString::fromStdString(op) + ": no plain form";
                return;
            }
            const Value want = plain(call);
            const QString at = compare(op, out, want, worst[op]);
            ++checked;
            if (!at.isEmpty()) trouble = QString::fromStdString(op) + ", " + at;
        };
        const StudyResult alone = evaluateEntry(*study.entry, bars, params, apart);
        if (!trouble.isEmpty()) {
            troubles << QString::fromStdString(study.key) + ": " + trouble;
            continue;
        }

        QCOMPARE(alone.series.size(), fused.series.size());
        for (std::size_t s = 0; s < fused.series.size(); ++s) {
            const Column& a = fused.series[s].values;
            const Column& b = alone.series[s].values;
            QCOMPARE(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!sameBits(a[i], b[i])) {
                    QFAIL(qPrintable(QString("%1 %2, bar %3: fused %4, alone %5")
                                         .arg(QString::fromStdString(study.key))
                                         .arg(QString::fromStdString(fused.series[s].label))
                                         .arg(i)
                                         .arg(a[i], 0, 'g', 17)
                                         .arg(b[i], 0, 'g', 17)));
                }
            }
        }
    }
    QVERIFY2(troubles.isEmpty(), qPrintable(troubles.join("\n")));
    QVERIFY(checked > 500);
    for (const auto& [op, units] : worst) {
        if (units > 0) qInfo("%s: %g units of the last place at most", op.c_str(), units);
    }
}

// Every operation of the language, of the columns and of the bars, has a plain form.
void TestReference::everyOperationHasItsPlainForm() {
    for (const auto* table : {&columnOps(), &barOps()}) {
        for (const OpEntry& e : *table) {
            QVERIFY2(findReferenceOp(e.name) != nullptr, e.name.data());
        }
    }
    QCOMPARE(referenceOps().size(), columnOps().size() + barOps().size());
}

void TestReference::planGroups_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("groups");  // the fused groups of the plan at the defaults
    // The signal line walks a block behind the two averages it is the difference of.
    QTest::newRow("macd") << QByteArray("macd") << "levels of 2, 1 and 1";
    // Six averages each of the one before in one walk, the weighted sum of four over each block
    // of bars as the walk takes it.
    QTest::newRow("t3") << QByteArray("t3") << "walk of 6 into a chain of 5, summed as it walks";
    // The highest and lowest of the index in one pass, and where the index stands between them
    // in one loop; the smoothing reads that column.
    QTest::newRow("stochrsi") << QByteArray("stochrsi") << "extremes, position";
    QTest::newRow("stochastic") << QByteArray("stochastic") << "extremes, position";
    // The highest high and the lowest low in one pass.
    QTest::newRow("donchian") << QByteArray("donchian") << "extremes, chain of 2";
    QTest::newRow("williams") << QByteArray("williams") << "extremes, chain of 4";
    // The mean and the deviation of each window in one pass; the width a block at a time, the
    // upper and the lower line made from each block of it.
    QTest::newRow("bollinger") << QByteArray("bollinger") << "mean and deviation, chain of 3";
    // The money flow of each bar and its running total in one loop, for both averages of it.
    QTest::newRow("adl") << QByteArray("adl") << "money flow";
    // The money flow total made in one pass, both averages of it walked side by side in lanes
    // over its column, their difference made as they walk.
    QTest::newRow("chaikinosc") << QByteArray("chaikinosc")
                                << "money flow, walk of 2 into a chain of 1, summed as it walks";
    QTest::newRow("obv") << QByteArray("obv") << "signed volume";
    // The move over the range of each bar in one loop.
    QTest::newRow("bop") << QByteArray("bop") << "quotient";
    // The fitted line's value and its standard error from one pass over the windows.
    QTest::newRow("stderr") << QByteArray("stderr") << "line and error, chain of 3";
    // The change since the bar before times the volume a block at a time, the bar before read
    // in place, and its running total taken over each block.
    QTest::newRow("pvt") << QByteArray("pvt") << "running total of a chain of 3";
    // The typical price, its flow, both sides' sums and the index in one pass over the bars.
    QTest::newRow("mfi") << QByteArray("mfi") << "flow index";
    // The pressures and ranges, their sums over three windows and the oscillator in one pass.
    QTest::newRow("ultimate") << QByteArray("ultimate") << "oscillator";
    // The moves, the true range, their smoothings, both lines and the index in one walk.
    QTest::newRow("adx") << QByteArray("adx") << "directional movement";
    // The typical price a block at a time; its distance from the mean over the deviation in
    // one loop.
    QTest::newRow("cci") << QByteArray("cci") << "chain of 2, deviation";
    // The true range of each bar made as its smoothing walks, and the quotient by the close.
    QTest::newRow("atr") << QByteArray("atr") << "range smoothing";
    QTest::newRow("natr") << QByteArray("natr") << "range smoothing";
    // Its average of the range walks beside the average of the close instead.
    QTest::newRow("keltner") << QByteArray("keltner") << "walk of 2, chain of 3";
    // The close against itself shifted, without the lag's column.
    QTest::newRow("momentum") << QByteArray("momentum") << "lag difference";
    // The outer mean knows where the inner one's means are without looking.
    QTest::newRow("trima") << QByteArray("trima") << "mean of means";
}

// The planner's groups for a few studies; unfused, every node is a group of its own.
void TestReference::planGroups() {
    QFETCH(QByteArray, key);
    QFETCH(QString, groups);
    const ov::StudyEntry* study = ov::findStudy(key.toStdString());
    QVERIFY(study);
    ParamValues params;
    for (const ov::StudyParam& p : study->params) params.emplace_back(p.key, p.value);
    const Bars bars = makeBars(Rough::Clean);
    const Program program = compileEntry(*study->entry);
    QStringList got;
    const Plan fused = makePlan(program, bars, bars.day, params, true);
    // The series are taken once everything is made, so that the last reader of a series that
    // other values read too is the series itself.
    const auto series = [](const Group& g) { return g.kind == Group::Kind::Series; };
    QVERIFY(std::is_partitioned(fused.groups.begin(), fused.groups.end(),
                                [&](const Group& g) { return !series(g); }));
    QCOMPARE(std::count_if(fused.groups.begin(), fused.groups.end(), series),
             std::ptrdiff_t(study->series.size()));
    for (const Group& g : fused.groups) {
        switch (g.kind) {
            case Group::Kind::Chain:
                got << QString(g.total ? "running total of a chain of %1" : "chain of %1")
                           .arg(g.steps.size());
                break;
            case Group::Kind::Walk:
                got << QString("walk of %1").arg(g.stages.size());
                break;
            case Group::Kind::Levels:
                got << QString("levels of %1, %2 and %3")
                           .arg(g.first.size())
                           .arg(g.points.size())
                           .arg(g.stages.size());
                break;
            case Group::Kind::Flow:
                got << "money flow";
                break;
            case Group::Kind::SignedVolume:
                got << "signed volume";
                break;
            case Group::Kind::Quotient:
                got << "quotient";
                break;
            case Group::Kind::Extremes:
                got << "extremes";
                break;
            case Group::Kind::FlowIndex:
                got << "flow index";
                break;
            case Group::Kind::LineAndError:
                got << "line and error";
                break;
            case Group::Kind::MeanAndDeviation:
                got << "mean and deviation";
                break;
            case Group::Kind::Oscillator:
                got << "oscillator";
                break;
            case Group::Kind::Directional:
                got << "directional movement";
                break;
            case Group::Kind::Position:
                got << "position";
                break;
            case Group::Kind::Deviation:
                got << "deviation";
                break;
            case Group::Kind::RangeSmoothing:
                got << "range smoothing";
                break;
            case Group::Kind::MeanOfMeans:
                got << "mean of means";
                break;
            case Group::Kind::LagDifference:
                got << "lag difference";
                break;
            case Group::Kind::WalkChain:
                got << QString("%1walk of %2 into a chain of %3%4")
                           .arg(g.flow >= 0 ? "money flow, " : "")
                           .arg(g.stages.size())
                           .arg(g.steps.size())
                           .arg(g.summed ? ", summed as it walks" : "");
                break;
            case Group::Kind::Node:
            case Group::Kind::Series:
                break;
        }
    }
    QCOMPARE(got.join(", "), groups);
    for (const Group& g : makePlan(program, bars, bars.day, params, false).groups) {
        QVERIFY(g.kind == Group::Kind::Node || g.kind == Group::Kind::Series);
    }
}

void TestReference::flatWindowsOfSums_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("moving");
    QTest::addColumn<int>("period");  // 0: the study's own
    // Negative prices that fall and rise in turn, rising on no volume, after windows of prices
    // that move on a moving volume: the rising side's flows are -0 among its zeros, the falling
    // side's are numbers.
    QTest::newRow("mfi, flows of -0") << QByteArray("mfi") << true << 0;
    // A price that does not move on a volume that does: flows that differ, on neither side, in
    // windows after the first.
    QTest::newRow("mfi, no side") << QByteArray("mfi") << false << 0;
    // Windows of two, whose equal flows are neighbours, and of an odd length, whose blocks end
    // within a pair of bars.
    QTest::newRow("mfi 2, flows of -0") << QByteArray("mfi") << true << 2;
    QTest::newRow("mfi 2, no side") << QByteArray("mfi") << false << 2;
    QTest::newRow("mfi 13, flows of -0") << QByteArray("mfi") << true << 13;
    QTest::newRow("mfi 13, no side") << QByteArray("mfi") << false << 13;
    // One unmoving bar: the same pressure and range at every bar.
    QTest::newRow("ultimate, equal pressures") << QByteArray("ultimate") << false << 0;
}

// A window of equal values is their value times the length, not the rounding of its sums (nor
// +0 for a window of zeros that ends in -0): the fused loops give such windows as the operations
// one after the other do.
void TestReference::flatWindowsOfSums() {
    QFETCH(QByteArray, key);
    QFETCH(bool, moving);
    QFETCH(int, period);
    Bars bars;
    for (int i = 0; i < 120; ++i) {
        if (key == "mfi" && moving && i < 45) {
            const double price = 1.25 + 0.01 * (i % 3) + 0.001 * i;
            bars.push(kStart + i * kStep, price, price, price, price, 100 + i);
        } else if (key == "mfi" && moving) {
            const double price = i % 2 == 0 ? -2 : -1;
            bars.push(kStart + i * kStep, price, price, price, price, i % 2 == 0 ? 100 : 0);
        } else if (key == "mfi") {
            const double price = i < 30 ? 1.25 + 0.01 * (i % 3) : 1.25;
            bars.push(kStart + i * kStep, price, price, price, price, 100 + i);
        } else {
            bars.push(kStart + i * kStep, 1.9205, 1.9626, 1.6039, 1.9205, 100);
        }
    }
    const ov::StudyEntry* study = ov::findStudy(key.toStdString());
    QVERIFY(study);
    ParamValues params;
    for (const ov::StudyParam& p : study->params) {
        params.emplace_back(p.key, period != 0 ? double(period) : p.value);
    }
    const StudyResult fused = evaluateEntry(*study->entry, bars, params);
    Execution apart;
    apart.fused = false;
    const StudyResult alone = evaluateEntry(*study->entry, bars, params, apart);
    QCOMPARE(fused.series.size(), alone.series.size());
    int numbers = 0;
    for (std::size_t s = 0; s < fused.series.size(); ++s) {
        const Column& a = fused.series[s].values;
        const Column& b = alone.series[s].values;
        QCOMPARE(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            QVERIFY2(sameBits(a[i], b[i]), qPrintable(QString("bar %1: fused %2, alone %3")
                                                          .arg(i)
                                                          .arg(a[i], 0, 'g', 17)
                                                          .arg(b[i], 0, 'g', 17)));
            numbers += std::isfinite(a[i]) ? 1 : 0;
        }
    }
    QVERIFY(numbers > 50);
}

void TestReference::flowIndexInEitherEncoding_data() {
    QTest::addColumn<int>("rough");
    QTest::addColumn<int>("period");
    const char* names[] = {"clean", "gaps", "flat", "huge", "spoilt"};
    for (int r = 0; r < 5; ++r) {
        for (const int period : {2, 13, 14}) {
            QTest::addRow("%s, %d bars", names[r], period) << r << period;
        }
    }
}

// The money flow index in the processor's wider encoding, where it has one, and in the plain one
// gives the bits of the operations one after the other.
void TestReference::flowIndexInEitherEncoding() {
    QFETCH(int, rough);
    QFETCH(int, period);
    const Bars bars = makeBars(Rough(rough));
    const ov::StudyEntry* study = ov::findStudy("mfi");
    QVERIFY(study);
    const ParamValues params = {{"period", double(period)}};
    Execution apart;
    apart.fused = false;
    const Column alone = evaluateEntry(*study->entry, bars, params, apart).series[0].values;
    for (const bool wide : {true, false}) {
        lanes::vexAllowed() = wide;
        const Column fused = evaluateEntry(*study->entry, bars, params).series[0].values;
        lanes::vexAllowed() = true;
        QCOMPARE(fused.size(), alone.size());
        for (std::size_t i = 0; i < fused.size(); ++i) {
            QVERIFY2(sameBits(fused[i], alone[i]),
                     qPrintable(QString("%1 encoding, bar %2: fused %3, alone %4")
                                    .arg(wide ? "wide" : "plain")
                                    .arg(i)
                                    .arg(fused[i], 0, 'g', 17)
                                    .arg(alone[i], 0, 'g', 17)));
        }
    }
}

// Plans are kept per parameters, at most kKeptPlans of them: more lengths of one study than that
// leave no more plans, and each length, evaluated again after its plan went, gets its own.
void TestReference::keptPlansAreBounded() {
    const Bars bars = makeBars(Rough::Clean);
    const ov::StudyEntry* study = ov::findStudy("dema");
    QVERIFY(study);
    Execution apart;
    apart.fused = false;
    const int lengths = int(kKeptPlans) + 20;
    for (const int round : {0, 1}) {
        for (int length = 2; length < 2 + lengths; ++length) {
            const ParamValues params = {{"period", double(length)}};
            const Column fused = evaluateEntry(*study->entry, bars, params).series[0].values;
            const Column alone = evaluateEntry(*study->entry, bars, params, apart).series[0].values;
            QCOMPARE(fused.size(), alone.size());
            for (std::size_t i = 0; i < fused.size(); ++i) {
                QVERIFY2(sameBits(fused[i], alone[i]),
                         qPrintable(
                             QString("round %1, period %2, bar %3").arg(round).arg(length).arg(i)));
            }
            QVERIFY(keptPlanCount() <= kKeptPlans);
        }
    }
    QCOMPARE(keptPlanCount(), kKeptPlans);
}

// One number from every bit of every series of every study, at the defaults and the largest
// windows, over all the bars above: a build with the lanes as plain doubles is held to the SSE2
// build by it (OV_ENGINE_DIGEST_OUT writes it to a file, OV_ENGINE_DIGEST_IN compares with one).
void TestReference::digest() {
    std::uint64_t h = 1469598103934665603ULL;
    const auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ULL;
    };
    for (const Rough rough : {Rough::Clean, Rough::Gaps, Rough::Flat, Rough::Huge, Rough::Spoilt}) {
        const Bars bars = makeBars(rough);
        for (const bool largest : {false, true}) {
            for (const ov::StudyEntry& study : ov::studyDefinitions()) {
                ParamValues params;
                for (const ov::StudyParam& p : study.params) {
                    const bool window = !p.decimal && p.key != "annual";
                    params.emplace_back(p.key, largest && window ? p.max : p.value);
                }
                for (const SeriesValues& s : evaluateEntry(*study.entry, bars, params).series) {
                    mix(s.values.size());
                    for (const double v : s.values) mix(std::bit_cast<std::uint64_t>(v));
                }
            }
        }
    }
    const QString text = QString::number(h, 16);
    qInfo("digest %s", qPrintable(text));
    if (const QByteArray out = qgetenv("OV_ENGINE_DIGEST_OUT"); !out.isEmpty()) {
        QFile f(QString::fromLocal8Bit(out));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toLatin1());
    }
    if (const QByteArray in = qgetenv("OV_ENGINE_DIGEST_IN"); !in.isEmpty()) {
        QFile f(QString::fromLocal8Bit(in));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLatin1(f.readAll()), text);
    }
}

QTEST_GUILESS_MAIN(TestReference)
#include "tst_reference.moc"
