#include <QtTest>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "chart/engine/evaluator.h"
#include "chart/engine/flows.h"
#include "chart/engine/lanewalk.h"
#include "chart/engine/ops.h"

using namespace ov::engine;
using ov::Json;

namespace {

// In expected tables: nothing. In input closes: a bar whose close is missing.
constexpr double N = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kMay6 = 1'714'953'600'000;  // 2024-05-06T00:00:00Z

// Bars whose open, high, low and close are all `closes`, an hour apart, volume 1.
Bars closeBars(const QList<double>& closes) {
    Bars b;
    for (qsizetype i = 0; i < closes.size(); ++i) {
        const double c = closes[i];
        b.push(kMay6 + i * kHour, c, c, c, c, 1);
    }
    return b;
}

struct Hlcv {
    std::int64_t t;
    double h, l, c, v;
};

Bars makeBars(const std::vector<Hlcv>& rows) {
    Bars b;
    for (const Hlcv& r : rows) b.push(r.t, r.c, r.h, r.l, r.c, r.v);
    return b;
}

// Eight hourly bars of one day that swing up and down.
Bars swingBars() {
    const double h[] = {10, 12, 11, 15, 14, 16, 13, 12};
    const double l[] = {8, 9, 10, 13, 12, 14, 11, 10};
    const double c[] = {9, 11, 10.5, 14, 13, 15, 12, 11};
    std::vector<Hlcv> rows;
    for (int i = 0; i < 8; ++i) rows.push_back({kMay6 + i * kHour, h[i], l[i], c[i], 1});
    return makeBars(rows);
}

// Seven bars over three UTC days: typical prices 10, 12 | 11, 11, 13 | 14, 15; one bar without
// volume and one with a negative volume.
Bars dayBars() {
    const std::int64_t d = 24 * kHour;
    return makeBars({
        {kMay6 + 9 * kHour, 11, 9, 10, 100},
        {kMay6 + 15 * kHour, 14, 11, 11, 300},
        {kMay6 + d + 1 * kHour, 13, 10, 10, 200},
        {kMay6 + d + 2 * kHour, 13, 10, 10, N},
        {kMay6 + d + 23 * kHour, 16, 11, 12, 200},
        {kMay6 + 2 * d, 16, 13, 13, -1},
        {kMay6 + 2 * d + kHour, 17, 14, 14, 100},
    });
}

// A fixture that makes one high fractal, one low fractal and two equal neighbouring highs.
Bars fractalBars() {
    const double h[] = {1, 2, 5, 2, 1, 2, 5, 5, 2, 1};
    const double l[] = {0, 1, 4, 1, 0, 1, 4, 4, 1, 0};
    std::vector<Hlcv> rows;
    for (int i = 0; i < 10; ++i) rows.push_back({kMay6 + i * kHour, h[i], l[i], h[i], 1});
    return makeBars(rows);
}

// Twelve bars that rise steadily.
Bars risingBars() {
    std::vector<Hlcv> rows;
    for (int i = 0; i < 12; ++i) rows.push_back({kMay6 + i * kHour, 10.0 + i, 9.0 + i, 9.5 + i, 1});
    return makeBars(rows);
}

Bars fixture(const QByteArray& name) {
    if (name == "swing") return swingBars();
    if (name == "days") return dayBars();
    if (name == "fractal") return fractalBars();
    return risingBars();
}

Column run(const QByteArray& expr, const Bars& bars) {
    const Json entry = {
        {"key", "test"},
        {"defs", Json::object()},
        {"series", {{{"label", "s"}, {"kind", "line"}, {"expr", Json::parse(expr)}}}}};
    return evaluateEntry(entry, bars, {}).series.at(0).values;
}

// Empty when `got` holds the bits of `want` (a NaN computed on the way may have other bits than
// the NaN the plain form computes), else a description of the first difference.
QString bitsDiffer(const Column& got, const Column& want) {
    if (got.size() != want.size()) {
        return QStringLiteral("size %1, expected %2").arg(got.size()).arg(want.size());
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
        const bool computedNaN = std::isnan(got[i]) && std::isnan(want[i]) && !isNothing(want[i]);
        if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want[i]) &&
            !computedNaN) {
            return QStringLiteral("bar %1: got %2, expected %3")
                .arg(i)
                .arg(got[i], 0, 'g', 17)
                .arg(want[i], 0, 'g', 17);
        }
    }
    return {};
}

// Empty when `expr` over `closes` is, bit for bit, what it is where a close that is not a number
// (added after the last) sends the column the plain way; else the first bar that differs.
QString unlikePlainForm(const QByteArray& expr, QList<double> closes) {
    const Column fast = run(expr, closeBars(closes));
    closes << N;
    Column plain = run(expr, closeBars(closes));
    plain.pop_back();
    return bitsDiffer(fast, plain);
}

// Empty when `got` holds `want` (NaN standing for nothing), else a description of the first
// difference.
QString mismatch(const Column& got, const QList<double>& want, double tol = 1e-9) {
    if (got.size() != static_cast<std::size_t>(want.size())) {
        return QStringLiteral("size %1, expected %2").arg(got.size()).arg(want.size());
    }
    for (qsizetype i = 0; i < want.size(); ++i) {
        const double g = got[static_cast<std::size_t>(i)];
        const double w = want[i];
        const bool ok = std::isnan(w) ? isNothing(g)
                                      : std::isfinite(g) &&
                                            std::fabs(g - w) <= tol * std::max(1.0, std::fabs(w));
        if (!ok) {
            return QStringLiteral("bar %1: got %2, expected %3")
                .arg(i)
                .arg(isNothing(g) ? QStringLiteral("nothing") : QString::number(g, 'g', 17))
                .arg(std::isnan(w) ? QStringLiteral("nothing") : QString::number(w, 'g', 17));
        }
    }
    return {};
}

// The window statistics written out directly from their definitions, for comparison.
Column reference(const Column& x, std::size_t p, Stat stat) {
    Column out(x.size(), kNothing);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i + 1 < p) continue;
        const double* w = x.data() + (i + 1 - p);
        bool present = true;
        for (std::size_t j = 0; j < p; ++j) present = present && !isNothing(w[j]);
        if (!present) continue;
        double s = 0;
        double ws = 0;
        double hi = w[0];
        double lo = w[0];
        bool nan = false;
        for (std::size_t j = 0; j < p; ++j) {
            s += w[j];
            ws += static_cast<double>(j + 1) * w[j];
            hi = std::max(hi, w[j]);
            lo = std::min(lo, w[j]);
            nan = nan || std::isnan(w[j]);
        }
        const double dp = static_cast<double>(p);
        const double m = s / dp;
        double q = 0;
        double dev = 0;
        double sxy = 0;
        const double t = (dp - 1) / 2;
        for (std::size_t j = 0; j < p; ++j) {
            q += (w[j] - m) * (w[j] - m);
            dev += std::fabs(w[j] - m);
            sxy += (static_cast<double>(j) - t) * (w[j] - m);
        }
        const double sxx = dp * (dp * dp - 1) / 12;
        const double b = sxx == 0 ? 0 : sxy / sxx;
        double e = 0;
        for (std::size_t j = 0; j < p; ++j) {
            const double d = w[j] - (m + b * (static_cast<double>(j) - t));
            e += d * d;
        }
        switch (stat) {
            case Stat::Sum:
                out[i] = s;
                break;
            case Stat::Sma:
                out[i] = m;
                break;
            case Stat::Wma:
                out[i] = ws / (static_cast<double>(p) * static_cast<double>(p + 1) / 2);
                break;
            case Stat::High:
                out[i] = nan ? N : hi;
                break;
            case Stat::Low:
                out[i] = nan ? N : lo;
                break;
            case Stat::Variance:
                out[i] = q / dp;
                break;
            case Stat::Mad:
                out[i] = dev / dp;
                break;
            case Stat::Slope:
                out[i] = b;
                break;
            case Stat::Linreg:
                out[i] = m + b * t;
                break;
            case Stat::Rsquared:
                if (q / dp == 0) {
                    out[i] = 0;
                } else {
                    const double r = sxy * sxy / (sxx * q);
                    out[i] = r > 1 ? 1 : r;
                }
                break;
            case Stat::Stderr:
                out[i] = p < 3 ? kNothing : std::sqrt(e / (dp - 2));
                break;
            default:
                out[i] = std::sqrt(q / dp);
                break;
        }
    }
    return out;
}

// A random walk of n values, spoilt as `spoil` says: "gaps" (nothing at a few bars), "huge" (two
// values near the largest of opposite signs), "huge run" (a run of values near the largest),
// "infinity", "leap" (every value from the middle on a million times larger), "fall" (values
// that fall by a factor of e^-0.5 a bar over a stretch near the middle), or "none".
Column spoiltWalk(std::size_t n, unsigned seed, const QByteArray& spoil) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> step(0, 0.0008);
    Column x(n);
    double walk = 1.085;
    for (double& v : x) v = walk += step(gen);
    if (spoil == "gaps") {
        for (const std::size_t at : {9'000, 9'001, 17'500, 29'990}) x[at] = kNothing;
    } else if (spoil == "huge") {
        x[12'345] = 1e308;
        x[12'346] = -1e308;
    } else if (spoil == "huge run") {
        for (std::size_t i = 12'345; i < 12'400; ++i) x[i] = 1.7e308;
    } else if (spoil == "infinity") {
        x[25'000] = std::numeric_limits<double>::infinity();
    } else if (spoil == "leap") {
        for (std::size_t i = 15'000; i < n; ++i) x[i] *= 1e6;
    } else if (spoil == "fall") {
        for (std::size_t i = 14'300; i < 15'600; ++i) x[i] *= std::exp(-0.5 * double(i - 14'300));
    }
    return x;
}

}  // namespace

class TstOps : public QObject {
    Q_OBJECT

private slots:
    void columnOps_data();
    void columnOps();
    void slidingWindowsMatchDirectSums_data();
    void slidingWindowsMatchDirectSums();
    void flatWindowsAreExact_data();
    void flatWindowsAreExact();
    void computedNaNIsNotAGap();
    void rankMatchesDirectCount_data();
    void rankMatchesDirectCount();
    void barOps_data();
    void barOps();
    void vwapOfOneTypicalPriceIsThatPrice();
    void trueRangeMatchesDefinition_data();
    void trueRangeMatchesDefinition();
    void rocMatchesDefinition_data();
    void rocMatchesDefinition();
    void ifPicksBarByBar_data();
    void ifPicksBarByBar();
    void pointArgumentsMatchDefinition_data();
    void pointArgumentsMatchDefinition();
    void rsiMatchesDefinition_data();
    void rsiMatchesDefinition();
    void smoothingWalksMatchStepByStep_data();
    void smoothingWalksMatchStepByStep();
    void longSmoothingsMatchStepByStep_data();
    void longSmoothingsMatchStepByStep();
    void longChainSumsMatchStepByStep_data();
    void longChainSumsMatchStepByStep();
    void lanesThatDoNotMeetWalkAgain();
    void longSarsMatchStepByStep_data();
    void longSarsMatchStepByStep();
    void flowAveragesDifferenceMatchesStepByStep_data();
    void flowAveragesDifferenceMatchesStepByStep();
    void streakAndSignMatchDefinition();
    void aroonMatchesDefinition_data();
    void swmaMatchesDefinition_data();
    void mcginleyMatchesDefinition_data();
    void mcginleyMatchesDefinition();
    void fractalsMatchDefinition_data();
    void fractalsMatchDefinition();
    void kamaOfFiniteClosesIsItsPlainForm_data();
    void kamaOfFiniteClosesIsItsPlainForm();
    void kamaOfLongWalksIsItsPlainForm_data();
    void kamaOfLongWalksIsItsPlainForm();
    void swmaMatchesDefinition();
    void aroonMatchesDefinition();
};

void TstOps::columnOps_data() {
    QTest::addColumn<QByteArray>("expr");
    QTest::addColumn<QList<double>>("input");
    QTest::addColumn<QList<double>>("expected");

    // Point operations: bar by bar, nothing where any argument is not a finite number.
    QTest::newRow("neg") << QByteArray(R"(["neg","close"])") << QList<double>{1, -2, N}
                         << QList<double>{-1, 2, N};
    QTest::newRow("abs") << QByteArray(R"(["abs","close"])") << QList<double>{-1.5, 2}
                         << QList<double>{1.5, 2};
    QTest::newRow("sqrt of a negative is nothing")
        << QByteArray(R"(["sqrt","close"])") << QList<double>{4, -1, 0} << QList<double>{2, N, 0};
    QTest::newRow("log of 0 is nothing")
        << QByteArray(R"(["log","close"])") << QList<double>{1, 0} << QList<double>{0, N};
    QTest::newRow("floor") << QByteArray(R"(["floor","close"])") << QList<double>{4.5, -4.5}
                           << QList<double>{4, -5};
    QTest::newRow("ceil") << QByteArray(R"(["ceil","close"])") << QList<double>{4.5, -4.5}
                          << QList<double>{5, -4};
    QTest::newRow("sign keeps zero")
        << QByteArray(R"(["sign","close"])") << QList<double>{3, -2, 0} << QList<double>{1, -1, 0};
    QTest::newRow("sub of one argument is itself")
        << QByteArray(R"(["sub","close"])") << QList<double>{3, N} << QList<double>{3, N};
    QTest::newRow("sub folds from the first")
        << QByteArray(R"(["sub","close",1,2])") << QList<double>{10} << QList<double>{7};
    QTest::newRow("add of three") << QByteArray(R"(["add","high","low","close"])")
                                  << QList<double>{1, 2} << QList<double>{3, 6};
    QTest::newRow("mul of scalar arithmetic and a column")
        << QByteArray(R"(["mul",100,["sqrt",4],"close"])") << QList<double>{1, 0.5}
        << QList<double>{200, 100};
    QTest::newRow("div by 0 is nothing")
        << QByteArray(R"(["div","close",0])") << QList<double>{1, 2} << QList<double>{N, N};
    QTest::newRow("div") << QByteArray(R"(["div","close",4])") << QList<double>{2}
                         << QList<double>{0.5};
    QTest::newRow("div by a power of two, to the last bit")
        << QByteArray(R"(["div","close",0.125])") << QList<double>{1e308, 3, 5e-324, -0.0}
        << QList<double>{N, 24, 4e-323, -0.0};
    QTest::newRow("an ignored argument still must be finite")
        << QByteArray(R"(["div","close",2,["div",1,0]])") << QList<double>{2, 4}
        << QList<double>{N, N};
    QTest::newRow("divideNeutral gives the neutral value for 0")
        << QByteArray(R"(["divideNeutral","close",["sub","close",2],0.5])")
        << QList<double>{4, 2, N} << QList<double>{2, 0.5, N};
    QTest::newRow("min") << QByteArray(R"(["min","close",2,3])") << QList<double>{1, 5}
                         << QList<double>{1, 2};
    QTest::newRow("max") << QByteArray(R"(["max","close",2])") << QList<double>{1, 5}
                         << QList<double>{2, 5};
    QTest::newRow("pow overflow is nothing")
        << QByteArray(R"(["pow","close",2])") << QList<double>{3, 1e200} << QList<double>{9, N};
    QTest::newRow("gt") << QByteArray(R"(["gt","close",2])") << QList<double>{1, 2, 3, N}
                        << QList<double>{0, 0, 1, N};
    QTest::newRow("lt") << QByteArray(R"(["lt","close",2])") << QList<double>{1, 2, 3}
                        << QList<double>{1, 0, 0};
    QTest::newRow("scalar arithmetic fills every bar")
        << QByteArray(R"(["floor",["div",5,2]])") << QList<double>{7, 8} << QList<double>{2, 2};
    QTest::newRow("scalar arithmetic that fails is nothing")
        << QByteArray(R"(["div",1,0])") << QList<double>{7, 8} << QList<double>{N, N};

    // Selection and shifting.
    QTest::newRow("if") << QByteArray(R"(["if",["gt","close",2],10,"close"])")
                        << QList<double>{1, 3, N} << QList<double>{1, 10, N};
    QTest::newRow("if with a NaN condition takes the first branch")
        << QByteArray(R"(["if",["div",1,0],5,7])") << QList<double>{1, 2} << QList<double>{5, 5};
    QTest::newRow("if takes the branch's own bar")
        << QByteArray(R"(["if",1,["lag","close",1],0])") << QList<double>{1, 2, 3}
        << QList<double>{N, 1, 2};
    QTest::newRow("lag 1 leaves bar 0 empty")
        << QByteArray(R"(["lag","close",1])") << QList<double>{1, 2, 3} << QList<double>{N, 1, 2};
    QTest::newRow("lag backwards leaves the last bars empty")
        << QByteArray(R"(["lag","close",-2])") << QList<double>{1, 2, 3, 4}
        << QList<double>{3, 4, N, N};
    QTest::newRow("lag cuts toward zero") << QByteArray(R"(["lag","close",-1.9])")
                                          << QList<double>{1, 2, 3} << QList<double>{2, 3, N};
    QTest::newRow("lag 0") << QByteArray(R"(["lag","close",0])") << QList<double>{1, N}
                           << QList<double>{1, N};

    // Window statistics over a column with a gap: nothing while the window holds it.
    const QList<double> gapped{1, 2, 3, 4, N, 5, 6, 7};
    QTest::newRow("sum") << QByteArray(R"(["sum","close",3])") << gapped
                         << QList<double>{N, N, 6, 9, N, N, N, 18};
    QTest::newRow("sma") << QByteArray(R"(["sma","close",3])") << gapped
                         << QList<double>{N, N, 2, 3, N, N, N, 6};
    QTest::newRow("wma") << QByteArray(R"(["wma","close",3])") << gapped
                         << QList<double>{N, N, 14.0 / 6, 20.0 / 6, N, N, N, 38.0 / 6};
    QTest::newRow("high") << QByteArray(R"(["high","close",3])") << QList<double>{3, 1, 2, 1, 0}
                          << QList<double>{N, N, 3, 2, 2};
    QTest::newRow("low") << QByteArray(R"(["low","close",2])") << QList<double>{3, 1, 2, N, 0, 4}
                         << QList<double>{N, 1, 1, N, N, 0};
    QTest::newRow("window longer than the bars")
        << QByteArray(R"(["sma","close",5])") << QList<double>{1, 2, 3} << QList<double>{N, N, N};
    QTest::newRow("window of 1 is the value")
        << QByteArray(R"(["sma","close",1])") << QList<double>{1, N, 3} << QList<double>{1, N, 3};
    // The window 1, 3, 2: mean 2, Q 2, Sxy 1, slope 1/2.
    const QList<double> bent{1, 3, 2};
    QTest::newRow("variance") << QByteArray(R"(["variance","close",3])") << bent
                              << QList<double>{N, N, 2.0 / 3};
    QTest::newRow("std") << QByteArray(R"(["std","close",3])") << bent
                         << QList<double>{N, N, std::sqrt(2.0 / 3)};
    QTest::newRow("mad") << QByteArray(R"(["mad","close",3])") << bent
                         << QList<double>{N, N, 2.0 / 3};
    QTest::newRow("slope") << QByteArray(R"(["slope","close",3])") << bent
                           << QList<double>{N, N, 0.5};
    QTest::newRow("linreg") << QByteArray(R"(["linreg","close",3])") << bent
                            << QList<double>{N, N, 2.5};
    QTest::newRow("rsquared") << QByteArray(R"(["rsquared","close",3])") << bent
                              << QList<double>{N, N, 0.25};
    QTest::newRow("stderr") << QByteArray(R"(["stderr","close",3])") << bent
                            << QList<double>{N, N, std::sqrt(1.5)};
    QTest::newRow("stderr of a window of 2 is nothing")
        << QByteArray(R"(["stderr","close",2])") << bent << QList<double>{N, N, N};
    QTest::newRow("slope of a window of 1 is 0")
        << QByteArray(R"(["slope","close",1])") << bent << QList<double>{0, 0, 0};
    QTest::newRow("rsquared of a straight line is 1")
        << QByteArray(R"(["rsquared","close",3])") << QList<double>{1, 2, 3}
        << QList<double>{N, N, 1};

    // Smoothing: seeded with the simple mean, restarted after a gap.
    QTest::newRow("ema") << QByteArray(R"(["ema","close",3])") << QList<double>{1, 2, 3, 4, 5}
                         << QList<double>{N, N, 2, 3, 4};
    QTest::newRow("rma") << QByteArray(R"(["rma","close",3])") << QList<double>{1, 2, 3, 4, 5}
                         << QList<double>{N, N, 2, 8.0 / 3, 31.0 / 9};
    QTest::newRow("ema restarts its seed after a gap")
        << QByteArray(R"(["ema","close",2])") << QList<double>{1, 2, 3, N, 4, 5, 6, 7}
        << QList<double>{N, 1.5, 2.5, N, N, 4.5, 5.5, 6.5};

    // Momentum transforms.
    QTest::newRow("roc") << QByteArray(R"(["roc","close",1])") << QList<double>{1, 2, 0, 3, N, 4}
                         << QList<double>{N, 100, -100, N, N, N};
    QTest::newRow("cum skips nothing") << QByteArray(R"(["cum","close"])")
                                       << QList<double>{1, N, 2, 3} << QList<double>{1, N, 3, 6};
    QTest::newRow("swma") << QByteArray(R"(["swma","close"])") << QList<double>{1, 2, 3, 4, 5, N}
                          << QList<double>{N, N, N, 2.5, 3.5, N};
    QTest::newRow("rsi") << QByteArray(R"(["rsi","close",2])") << QList<double>{1, 2, 3, 2, 1}
                         << QList<double>{N, N, 100, 50, 25};
    QTest::newRow("rsi of a constant is 50")
        << QByteArray(R"(["rsi","close",2])") << QList<double>{5, 5, 5, 5}
        << QList<double>{N, N, 50, 50};
    QTest::newRow("streak") << QByteArray(R"(["streak","close"])")
                            << QList<double>{1, 2, 3, 3, 2, 1} << QList<double>{0, 1, 2, 0, -1, -2};
    QTest::newRow("streak restarts after a gap")
        << QByteArray(R"(["streak","close"])") << QList<double>{1, 2, N, 3, 4}
        << QList<double>{0, 1, N, 0, 1};
    QTest::newRow("rank counts only values strictly below")
        << QByteArray(R"(["rank","close",3])") << QList<double>{1, 2, 3, 2, 5, 2}
        << QList<double>{N, N, N, 100.0 / 3, 100, 0};
    QTest::newRow("aroon up: ties go to the later bar")
        << QByteArray(R"(["aroon","close",2,1])") << QList<double>{1, 3, 3, 2, 1}
        << QList<double>{N, N, 100, 50, 0};
    QTest::newRow("aroon down") << QByteArray(R"(["aroon","close",2,-1])")
                                << QList<double>{1, 3, 3, 2, 1} << QList<double>{N, N, 0, 100, 100};
    QTest::newRow("alma") << QByteArray(R"(["alma","close",3,0.5,3])") << QList<double>{1, 2, 4, 3}
                          << QList<double>{N, N, 2.2740686190611967, 3.177794142816409};
    QTest::newRow("mcginley") << QByteArray(R"(["mcginley","close",2])")
                              << QList<double>{1, 2, 3, 4}
                              << QList<double>{N, 1.5, 1.546875, 1.5743078292234713};
    QTest::newRow("fisher") << QByteArray(R"(["fisher","close",3])") << QList<double>{1, 2, 3, 2, 2}
                            << QList<double>{N, N, 0.34282825441539394, 0.062080548537448946,
                                             -0.39614103556792124};
}

void TstOps::columnOps() {
    QFETCH(QByteArray, expr);
    QFETCH(QList<double>, input);
    QFETCH(QList<double>, expected);
    const QString diff = mismatch(run(expr, closeBars(input)), expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TstOps::slidingWindowsMatchDirectSums_data() {
    QTest::addColumn<int>("stat");
    QTest::addColumn<int>("per");
    for (const int per : {1, 2, 3, 20, 97, 500}) {
        const QByteArray p = QByteArray::number(per);
        QTest::newRow("sum " + p) << int(Stat::Sum) << per;
        QTest::newRow("sma " + p) << int(Stat::Sma) << per;
        QTest::newRow("wma " + p) << int(Stat::Wma) << per;
        QTest::newRow("high " + p) << int(Stat::High) << per;
        QTest::newRow("low " + p) << int(Stat::Low) << per;
        QTest::newRow("std " + p) << int(Stat::Std) << per;
        QTest::newRow("variance " + p) << int(Stat::Variance) << per;
        QTest::newRow("mad " + p) << int(Stat::Mad) << per;
        QTest::newRow("slope " + p) << int(Stat::Slope) << per;
        QTest::newRow("linreg " + p) << int(Stat::Linreg) << per;
        QTest::newRow("rsquared " + p) << int(Stat::Rsquared) << per;
        QTest::newRow("stderr " + p) << int(Stat::Stderr) << per;
    }
}

// A long series with gaps, flat runs, a NaN, an infinity and a jump of many orders of magnitude:
// the sliding forms agree with the windows summed in order, and recover once a non-finite value
// has left the window.
void TstOps::slidingWindowsMatchDirectSums() {
    QFETCH(int, stat);
    QFETCH(int, per);
    std::mt19937 gen(7);
    std::normal_distribution<double> step(0, 1);
    Column x;
    double price = 100;
    for (int i = 0; i < 3000; ++i) {
        price += step(gen);
        x.push_back(price);
    }
    for (int i = 500; i < 520; ++i) x[static_cast<std::size_t>(i)] = 1.1;  // flat run
    x[700] = kNothing;
    x[1000] = N;
    x[1400] = kInf;
    x[1800] = 1e15;
    x[2200] = kNothing;
    x[2201] = kNothing;
    const auto p = static_cast<std::size_t>(per);
    const Column got = rolling(x, x.size(), per, static_cast<Stat>(stat));
    const Column want = reference(x, p, static_cast<Stat>(stat));
    QCOMPARE(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (isNothing(want[i]) || !std::isfinite(want[i])) {
            QVERIFY2(isNothing(got[i]) == isNothing(want[i]), qPrintable(QString::number(i)));
            QVERIFY2(!std::isfinite(got[i]), qPrintable(QString::number(i)));
            continue;
        }
        // Near the jump to 1e15 the sums carry that magnitude's rounding.
        const double jump = i >= 1800 && i < 1800 + p ? 1e15 : 1.0;
        const double scale = std::max(jump, std::fabs(want[i]));
        QVERIFY2(std::fabs(got[i] - want[i]) <= 1e-12 * scale,
                 qPrintable(QStringLiteral("bar %1: %2 vs %3")
                                .arg(i)
                                .arg(got[i], 0, 'g', 17)
                                .arg(want[i], 0, 'g', 17)));
    }
}

void TstOps::flatWindowsAreExact_data() {
    QTest::addColumn<QByteArray>("op");
    QTest::addColumn<double>("expected");
    // 0.1 is not binary: adding it p times and dividing by p misses it by an ulp.
    QTest::newRow("sma") << QByteArray("sma") << 0.1;
    QTest::newRow("wma") << QByteArray("wma") << 0.1;
    QTest::newRow("variance") << QByteArray("variance") << 0.0;
    QTest::newRow("std") << QByteArray("std") << 0.0;
    QTest::newRow("mad") << QByteArray("mad") << 0.0;
    QTest::newRow("slope") << QByteArray("slope") << 0.0;
    QTest::newRow("linreg") << QByteArray("linreg") << 0.1;
    QTest::newRow("rsquared") << QByteArray("rsquared") << 0.0;
    QTest::newRow("stderr") << QByteArray("stderr") << 0.0;
    QTest::newRow("high") << QByteArray("high") << 0.1;
}

void TstOps::flatWindowsAreExact() {
    QFETCH(QByteArray, op);
    QFETCH(double, expected);
    const Column got = run(R"([")" + op + R"(","close",7])",
                           closeBars({1, 2, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}));
    for (std::size_t i = 8; i < got.size(); ++i) QCOMPARE(got[i], expected);
    // The same run after 0 to 19 distinct values and before more of them, so that it starts and
    // ends at every place within the groups of bars that are looked at together.
    for (int before = 0; before < 20; ++before) {
        QList<double> closes;
        for (int k = 0; k < before; ++k) closes << 1 + k * 0.37;
        for (int k = 0; k < 9; ++k) closes << 0.1;
        for (int k = 0; k < 23; ++k) closes << 3 + k * 0.41;
        const Column shifted = run(R"([")" + op + R"(","close",7])", closeBars(closes));
        for (int i = before + 6; i < before + 9; ++i) {
            QVERIFY2(shifted[std::size_t(i)] == expected, qPrintable(QString::number(before)));
        }
    }
    // Runs of every length around the groups of 64 bars, after and before values with many equal
    // neighbours (pairs of 2 and 3): only the windows within the run are flat.
    for (const int before : {57, 63, 64, 65, 120, 127}) {
        for (const int length : {6, 7, 8, 63, 64, 65, 140}) {
            QList<double> closes;
            for (int k = 0; k < before; ++k) closes << 2.0 + (k / 2) % 2;
            for (int k = 0; k < length; ++k) closes << 0.1;
            for (int k = 0; k < 150; ++k) closes << 2.0 + (k / 2) % 2;
            const Column got = run(R"([")" + op + R"(","close",7])", closeBars(closes));
            for (int i = before + 6; i < before + length; ++i) {
                QVERIFY2(got[std::size_t(i)] == expected,
                         qPrintable(QStringLiteral("%1 %2 %3").arg(before).arg(length).arg(i)));
            }
        }
    }
}

// A computed NaN is a number, not a gap: it does not restart a smoothing, it sticks.
void TstOps::computedNaNIsNotAGap() {
    Column x{1, 2, 3, N, 4, 5, 6};
    const Column sticky = smooth(x, x.size(), 2, false);
    for (std::size_t i = 3; i < x.size(); ++i)
        QVERIFY(std::isnan(sticky[i]) && !isNothing(sticky[i]));
    x[3] = kNothing;
    const Column restarted = smooth(x, x.size(), 2, false);
    QVERIFY(isNothing(restarted[3]) && isNothing(restarted[4]));
    QCOMPARE(restarted[5], 4.5);
}

void TstOps::rankMatchesDirectCount_data() {
    QTest::addColumn<int>("per");
    QTest::addColumn<bool>("fine");
    for (const bool fine : {false, true}) {
        for (const int per : {1, 3, 4, 7, 48, 49, 50, 51, 100, 500, 5000}) {
            QTest::newRow(QByteArray::number(per) + (fine ? " fine" : " grid")) << per << fine;
        }
    }
}

// Prices on a coarse grid (many ties) or spread finely (few, and neighbours a last bit apart or
// far apart in magnitude), with gaps, a computed NaN, infinities and signed zeros: every window
// length gives the count of the previous values strictly below, bar for bar.
void TstOps::rankMatchesDirectCount() {
    QFETCH(int, per);
    QFETCH(bool, fine);
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> tick(-40, 40);
    std::normal_distribution<double> spread(0, 1);
    Column x;
    for (int i = 0; i < 3000; ++i) {
        x.push_back(!fine ? tick(gen) * 0.25 : i % 97 == 0 ? -1e-310 : spread(gen));
        if (fine && i % 13 == 0) x.back() = std::nextafter(x[x.size() - 2 + (i == 0)], kInf);
        if (fine && i % 29 == 0) x.back() = std::ldexp(x.back(), i % 600 - 300);
    }
    x[100] = -0.0;
    x[101] = 0.0;
    x[900] = kNothing;
    x[1300] = N;
    x[1700] = kInf;
    x[1750] = -kInf;
    for (int i = 2000; i < 2003; ++i) x[static_cast<std::size_t>(i)] = kNothing;
    const Bars bars = closeBars(QList<double>(x.size(), 1.0));
    const std::vector<Value> args = {Value::view(x), Value::num(per)};
    Shared shared(bars, bars.day);
    const Value got = findOp("rank")(OpCall(args, bars, bars.day, false, shared));
    const Column& r = *got.column;
    const auto p = static_cast<std::size_t>(per);
    for (std::size_t i = 0; i < x.size(); ++i) {
        bool full = i >= p && !isNothing(x[i]);
        std::size_t below = 0;
        for (std::size_t j = i - std::min(i, p); j < i; ++j) {
            full = full && !isNothing(x[j]);
            below += x[j] < x[i];
        }
        const double want = full ? 100 * static_cast<double>(below) / static_cast<double>(p) : N;
        QVERIFY2(isNothing(r[i]) == !full, qPrintable(QString::number(i)));
        if (full) QVERIFY2(r[i] == want, qPrintable(QString::number(i)));
    }
}

void TstOps::barOps_data() {
    QTest::addColumn<QByteArray>("bars");
    QTest::addColumn<QByteArray>("expr");
    QTest::addColumn<QList<double>>("expected");

    QTest::newRow("tr") << QByteArray("swing") << QByteArray(R"(["tr"])")
                        << QList<double>{2, 3, 1, 4.5, 2, 3, 4, 2};
    QTest::newRow("kama") << QByteArray("swing") << QByteArray(R"(["kama",3,2,30])")
                          << QList<double>{N,
                                           N,
                                           N,
                                           11.62246759419843,
                                           11.750928981321023,
                                           12.503855462359647,
                                           12.46840997075649,
                                           12.365109486437653};
    QTest::newRow("supertrend") << QByteArray("swing") << QByteArray(R"(["supertrend",2,1])")
                                << QList<double>{N,      13,       12.25,     10.875,
                                                 10.875, 12.21875, 15.390625, 13.6953125};
    QTest::newRow("sar reverses") << QByteArray("swing") << QByteArray(R"(["sar",0.02,0.2])")
                                  << QList<double>{N, 8, 8, 8.16, 8.5704, 8.956176, 9.51968192, 16};
    QTest::newRow("sar rising: first low at bar 1, factor capped")
        << QByteArray("rising") << QByteArray(R"(["sar",0.1,0.3])")
        << QList<double>{N,       9,        9,         9.9,        10.83,       11.781,
                         12.7467, 13.72269, 14.705883, 15.6941181, 16.68588267, 17.680117869};
    QTest::newRow("autofib covers every bar when the period is longer")
        << QByteArray("swing") << QByteArray(R"(["autofib",100,0])")
        << QList<double>{16, 16, 16, 16, 16, 16, 16, 16};
    QTest::newRow("autofib ratio 1 is the lowest low")
        << QByteArray("swing") << QByteArray(R"(["autofib",100,1])")
        << QList<double>{8, 8, 8, 8, 8, 8, 8, 8};
    QTest::newRow("autofib over the last bars only")
        << QByteArray("swing") << QByteArray(R"(["autofib",3,0.5])")
        << QList<double>{N, N, N, N, N, 13, 13, 13};
    QTest::newRow("fractal highs") << QByteArray("fractal") << QByteArray(R"(["fractal",1])")
                                   << QList<double>{N, N, N, N, 5, N, N, N, N, N};
    QTest::newRow("fractal lows") << QByteArray("fractal") << QByteArray(R"(["fractal",-1])")
                                  << QList<double>{N, N, N, N, N, N, 0, N, N, N};

    // Typical prices 10, 12 | 11, (no volume), 13 | (negative volume), 15.
    QTest::newRow("vwap resets each day, skips unusable volume")
        << QByteArray("days") << QByteArray(R"(["vwap",0,0])")
        << QList<double>{10, 11.5, 11, N, 12, N, 15};
    QTest::newRow("vwap band") << QByteArray("days") << QByteArray(R"(["vwap",0,1])")
                               << QList<double>{10, 11.5 + std::sqrt(0.75), 11, N, 13, N, 15};
    QTest::newRow("anchoredvwap from 0 never resets")
        << QByteArray("days") << QByteArray(R"(["anchoredvwap",0,0])")
        << QList<double>{10, 11.5, 6800.0 / 600, N, 11.75, N, 10900.0 / 900};
    QTest::newRow("anchoredvwap from the second day")
        << QByteArray("days") << QByteArray(R"(["anchoredvwap",1715043600000,0])")
        << QList<double>{N, N, 11, N, 12, N, 6300.0 / 500};
    QTest::newRow("anchoredvwap after every bar")
        << QByteArray("days") << QByteArray(R"(["anchoredvwap",4102444800000,0])")
        << QList<double>{N, N, N, N, N, N, N};
    QTest::newRow("negative volume index")
        << QByteArray("days") << QByteArray(R"(["volumeindex",-1])")
        << QList<double>{
               1000, 1000, 10000.0 / 11, N, N, 10000.0 / 11 * 13 / 12, 10000.0 / 11 * 13 / 12};
    QTest::newRow("positive volume index")
        << QByteArray("days") << QByteArray(R"(["volumeindex",1])")
        << QList<double>{1000, 1100, 1100, N, N, 1100, 1100.0 * 14 / 13};

    // Day 1: high 14, low 9, close 11. Day 2: high 16, low 10, close 12.
    const double p1 = 34.0 / 3;
    const double p2 = 38.0 / 3;
    QTest::newRow("pivot classic P")
        << QByteArray("days") << QByteArray(R"(["pivot","classic","P"])")
        << QList<double>{N, N, p1, p1, p1, p2, p2};
    QTest::newRow("pivot classic R1")
        << QByteArray("days") << QByteArray(R"(["pivot","classic","R1"])")
        << QList<double>{N, N, 2 * p1 - 9, 2 * p1 - 9, 2 * p1 - 9, 2 * p2 - 10, 2 * p2 - 10};
    QTest::newRow("pivot classic S1")
        << QByteArray("days") << QByteArray(R"(["pivot","classic","S1"])")
        << QList<double>{N, N, 2 * p1 - 14, 2 * p1 - 14, 2 * p1 - 14, 2 * p2 - 16, 2 * p2 - 16};
    QTest::newRow("pivot classic R2")
        << QByteArray("days") << QByteArray(R"(["pivot","classic","R2"])")
        << QList<double>{N, N, p1 + 5, p1 + 5, p1 + 5, p2 + 6, p2 + 6};
    QTest::newRow("pivot classic S3")
        << QByteArray("days") << QByteArray(R"(["pivot","classic","S3"])")
        << QList<double>{N,
                         N,
                         9 - 2 * (14 - p1),
                         9 - 2 * (14 - p1),
                         9 - 2 * (14 - p1),
                         10 - 2 * (16 - p2),
                         10 - 2 * (16 - p2)};
    QTest::newRow("pivot classic R3")
        << QByteArray("days") << QByteArray(R"(["pivot","classic","R3"])")
        << QList<double>{N,
                         N,
                         14 + 2 * (p1 - 9),
                         14 + 2 * (p1 - 9),
                         14 + 2 * (p1 - 9),
                         16 + 2 * (p2 - 10),
                         16 + 2 * (p2 - 10)};
    QTest::newRow("pivot fibonacci R2")
        << QByteArray("days") << QByteArray(R"(["pivot","fibonacci","R2"])")
        << QList<double>{N,
                         N,
                         p1 + 5 * 0.618,
                         p1 + 5 * 0.618,
                         p1 + 5 * 0.618,
                         p2 + 6 * 0.618,
                         p2 + 6 * 0.618};
    QTest::newRow("pivot camarilla S3")
        << QByteArray("days") << QByteArray(R"(["pivot","camarilla","S3"])")
        << QList<double>{N,
                         N,
                         11 - 5 * 1.1 / 4,
                         11 - 5 * 1.1 / 4,
                         11 - 5 * 1.1 / 4,
                         12 - 6 * 1.1 / 4,
                         12 - 6 * 1.1 / 4};
    QTest::newRow("pivot woodie R1")
        << QByteArray("days") << QByteArray(R"(["pivot","woodie","R1"])")
        << QList<double>{
               N, N, 2 * 11.25 - 9, 2 * 11.25 - 9, 2 * 11.25 - 9, 2 * 12.5 - 10, 2 * 12.5 - 10};
    QTest::newRow("pivot over one day is nothing")
        << QByteArray("swing") << QByteArray(R"(["pivot","classic","P"])")
        << QList<double>{N, N, N, N, N, N, N, N};
    QTest::newRow("adr 1") << QByteArray("days") << QByteArray(R"(["adr",1])")
                           << QList<double>{N, N, 5, 5, 5, 6, 6};
    QTest::newRow("adr waits for its days") << QByteArray("days") << QByteArray(R"(["adr",2])")
                                            << QList<double>{N, N, N, N, N, 5.5, 5.5};
}

void TstOps::barOps() {
    QFETCH(QByteArray, bars);
    QFETCH(QByteArray, expr);
    QFETCH(QList<double>, expected);
    const QString diff = mismatch(run(expr, fixture(bars)), expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// The band of a day whose bars share one typical price is that price, whatever the volumes.
void TstOps::vwapOfOneTypicalPriceIsThatPrice() {
    const double price = (1.3 + 1.1 + 1.2) / 3;
    Bars b;
    const double volumes[] = {1, 2, 7, 0.3, 11};
    for (int i = 0; i < 5; ++i) b.push(kMay6 + i * kHour, 1.2, 1.3, 1.1, 1.2, volumes[i]);
    const Column got = run(R"(["vwap",0,2])", b);
    for (const double v : got) QCOMPARE(v, price);
}

void TstOps::trueRangeMatchesDefinition_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("one bar") << 1;
    QTest::newRow("odd") << 201;
    QTest::newRow("even") << 200;
}

// The range of every bar, bit for bit as the largest of high - low and the distances of high
// and low from the previous close, with gaps, NaNs, infinities and equal values among the bars.
void TstOps::trueRangeMatchesDefinition() {
    QFETCH(int, count);
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> price(-3, 3);
    std::vector<Hlcv> rows;
    for (int i = 0; i < count; ++i) {
        const double a = price(gen);
        const double b = price(gen);
        rows.push_back({kMay6 + i * kHour, std::max(a, b), std::min(a, b), price(gen), 1});
    }
    const auto set = [&](int i, double h, double l, double c) {
        if (i < count) rows[std::size_t(i)] = {rows[std::size_t(i)].t, h, l, c, 1};
    };
    set(0, N, 1, 2);
    set(3, 2, 2, 2);
    set(4, 2, 2, 2);
    set(10, kInf, 0, 1);
    set(11, 1, -kInf, kInf);
    set(12, 5, 4, kNothing);
    set(13, kNothing, 1, 1);
    set(20, 1, N, -kInf);
    set(21, N, N, N);
    const Bars bars = makeBars(rows);
    const std::vector<Value> args;
    Shared shared(bars, bars.day);
    const Value got = findOp("tr")(OpCall(args, bars, bars.day, false, shared));
    const Column& r = *got.column;
    QCOMPARE(r.size(), bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double hl = bars.high[i] - bars.low[i];
        const double pc = i == 0 ? 0 : bars.close[i - 1];
        const double want =
            i == 0 ? hl : std::max({hl, std::fabs(bars.high[i] - pc), std::fabs(bars.low[i] - pc)});
        QVERIFY2(std::bit_cast<std::uint64_t>(r[i]) == std::bit_cast<std::uint64_t>(want),
                 qPrintable(QString::number(i)));
    }
    QVERIFY(!got.clean);
}

void TstOps::rocMatchesDefinition_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("per");
    QTest::addColumn<bool>("clean");  // only finite numbers and nothing, and known to be
    for (const bool clean : {false, true}) {
        const QByteArray kind = clean ? " clean" : "";
        QTest::newRow("odd, 1" + kind) << 101 << 1 << clean;
        QTest::newRow("even, 1" + kind) << 100 << 1 << clean;
        QTest::newRow("odd, 4" + kind) << 101 << 4 << clean;
        QTest::newRow("period past the end" + kind) << 3 << 5 << clean;
    }
}

// The change in percent over `per` bars, bit for bit: nothing for a gap at either end or a base
// of zero, a computed NaN or infinity passed on as it comes.
void TstOps::rocMatchesDefinition() {
    QFETCH(int, count);
    QFETCH(int, per);
    QFETCH(bool, clean);
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> tick(-4, 4);
    Column x;
    for (int i = 0; i < count; ++i) x.push_back(tick(gen) * 0.5);
    const auto set = [&](int i, double v) {
        if (i < count && (!clean || std::isfinite(v) || isNothing(v))) x[std::size_t(i)] = v;
    };
    set(7, kNothing);
    set(20, N);
    set(21, kInf);
    set(22, -kInf);
    set(30, -0.0);
    set(40, 1e300);
    set(41, 1e-300);
    set(60, kNothing);
    set(63, kNothing);
    const Bars bars = closeBars(QList<double>(x.size(), 1.0));
    std::vector<Value> args = {Value::view(x), Value::num(per)};
    args[0].clean = clean;
    Shared shared(bars, bars.day);
    const Value got = findOp("roc")(OpCall(args, bars, bars.day, false, shared));
    const Column& r = *got.column;
    QCOMPARE(r.size(), x.size());
    bool unclean = false;
    const auto p = static_cast<std::size_t>(per);
    for (std::size_t i = 0; i < x.size(); ++i) {
        double want = kNothing;
        if (i >= p && !isNothing(x[i]) && !isNothing(x[i - p]) && x[i - p] != 0) {
            want = 100 * (x[i] / x[i - p] - 1);
        }
        unclean = unclean || (!std::isfinite(want) && !isNothing(want));
        QVERIFY2(std::bit_cast<std::uint64_t>(r[i]) == std::bit_cast<std::uint64_t>(want),
                 qPrintable(QString::number(i)));
    }
    QCOMPARE(got.clean, !unclean);
}

void TstOps::ifPicksBarByBar_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("yesColumn");
    QTest::addColumn<bool>("noColumn");
    QTest::newRow("columns, odd") << 61 << true << true;
    QTest::newRow("columns, even") << 60 << true << true;
    QTest::newRow("column and number") << 61 << true << false;
    QTest::newRow("number and column") << 60 << false << true;
    QTest::newRow("numbers") << 61 << false << false;
}

// Bit for bit the branch the condition picks: 0 (either sign) picks "no", anything else that is
// not nothing (a NaN too) picks "yes", and a gap in the condition gives nothing.
void TstOps::ifPicksBarByBar() {
    QFETCH(int, count);
    QFETCH(bool, yesColumn);
    QFETCH(bool, noColumn);
    std::mt19937 gen(9);
    std::uniform_int_distribution<int> pick(0, 6);
    const double conditions[] = {0.0, -0.0, 1.0, -3.5, N, kInf, kNothing};
    Column cond;
    Column yes;
    Column no;
    for (int i = 0; i < count; ++i) {
        cond.push_back(conditions[pick(gen)]);
        yes.push_back(i % 5 == 0 ? kNothing : i % 7 == 0 ? N : 10 + i);
        no.push_back(i % 6 == 0 ? kNothing : -10 - i);
    }
    const Bars bars = closeBars(QList<double>(cond.size(), 1.0));
    const std::vector<Value> args = {Value::view(cond),
                                     yesColumn ? Value::view(yes) : Value::num(2.5),
                                     noColumn ? Value::view(no) : Value::num(-0.0)};
    Shared shared(bars, bars.day);
    const Value got = findOp("if")(OpCall(args, bars, bars.day, false, shared));
    const Column& r = *got.column;
    QCOMPARE(r.size(), cond.size());
    for (std::size_t i = 0; i < cond.size(); ++i) {
        const double y = yesColumn ? yes[i] : 2.5;
        const double n = noColumn ? no[i] : -0.0;
        const double want = isNothing(cond[i]) ? kNothing : cond[i] != 0 ? y : n;
        QVERIFY2(std::bit_cast<std::uint64_t>(r[i]) == std::bit_cast<std::uint64_t>(want),
                 qPrintable(QString::number(i)));
    }
}

// Values of every kind a computed column may hold.
Column oddColumn(std::mt19937& gen, std::size_t count) {
    std::uniform_int_distribution<int> pick(0, 11);
    std::normal_distribution<double> value(0, 10);
    Column x;
    for (std::size_t i = 0; i < count; ++i) {
        const int k = pick(gen);
        x.push_back(k == 0   ? kNothing
                    : k == 1 ? N
                    : k == 2 ? kInf
                    : k == 3 ? -kInf
                    : k == 4 ? 0.0
                    : k == 5 ? -0.0
                    : k == 6 ? 1e308
                             : value(gen));
    }
    return x;
}

void TstOps::pointArgumentsMatchDefinition_data() {
    QTest::addColumn<QByteArray>("op");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("numbers");  // bit j: argument j is a number rather than a column
    for (const char* op : {"neg", "abs", "sqrt"}) {
        QTest::newRow(QByteArray(op) + " of 1") << QByteArray(op) << 1 << 0;
    }
    for (const char* op : {"add", "sub", "mul", "div", "divideNeutral", "min", "max", "gt", "lt"}) {
        for (const int count : {2, 3}) {
            for (int numbers = 0; numbers + 1 < (1 << count); ++numbers) {
                QTest::newRow(QByteArray(op) + " of " + QByteArray::number(count) + " numbers " +
                              QByteArray::number(numbers))
                    << QByteArray(op) << count << numbers;
            }
        }
        for (const int count : {4, 5, 8}) {
            int numbers = 0;
            for (int j = 2; j < count; j += 3) numbers |= 1 << j;
            QTest::newRow(QByteArray(op) + " of " + QByteArray::number(count))
                << QByteArray(op) << count << numbers;
        }
    }
}

// One to eight arguments, columns and numbers in every pattern of two or three, bit for bit:
// folded from the first in order, nothing where any argument is not a finite number or the
// result is none.
void TstOps::pointArgumentsMatchDefinition() {
    QFETCH(QByteArray, op);
    QFETCH(int, count);
    QFETCH(int, numbers);
    std::mt19937 gen(11);
    constexpr std::size_t kBars = 303;  // an odd last bar after the pairs
    std::vector<Column> columns;
    std::vector<Value> args;
    for (int j = 0; j < count; ++j) {
        if ((numbers >> j) & 1) {
            args.push_back(Value::num(j == 2 ? 0.0 : j == 1 ? -4.0 : 1.5 * j));
        } else {
            columns.push_back(oddColumn(gen, kBars));
        }
    }
    std::size_t next = 0;
    for (int j = 0; j < count; ++j) {
        if (!((numbers >> j) & 1)) args.insert(args.begin() + j, Value::view(columns[next++]));
    }
    const Bars bars = closeBars(QList<double>(kBars, 1.0));
    Shared shared(bars, bars.day);
    const Value got = findOp(op.toStdString())(OpCall(args, bars, bars.day, false, shared));
    const Column& r = *got.column;
    QCOMPARE(r.size(), kBars);
    for (std::size_t i = 0; i < kBars; ++i) {
        std::vector<double> v;
        bool ok = true;
        for (const Value& a : args) {
            v.push_back(a.isNumber() ? a.number : (*a.column)[i]);
            ok = ok && std::isfinite(v.back());
        }
        double want = v[0];
        if (op == "neg") {
            want = -v[0];
        } else if (op == "abs") {
            want = std::fabs(v[0]);
        } else if (op == "sqrt") {
            want = std::sqrt(v[0]);
        } else if (op == "add") {
            want = 0;
            for (const double d : v) want += d;
        } else if (op == "mul") {
            want = 1;
            for (const double d : v) want *= d;
        } else if (op == "sub") {
            for (std::size_t j = 1; j < v.size(); ++j) want -= v[j];
        } else if (op == "min" || op == "max") {
            for (const double d : v) want = op == "min" ? std::min(want, d) : std::max(want, d);
        } else if (op == "gt" || op == "lt") {
            want = (op == "gt" ? v[0] > v[1] : v[0] < v[1]) ? 1.0 : 0.0;
        } else if (v[1] == 0) {
            want = op == "div" || v.size() < 3 ? kNothing : v[2];
        } else {
            want = v[0] / v[1];
        }
        want = ok ? clean(want) : kNothing;
        QVERIFY2(std::bit_cast<std::uint64_t>(r[i]) == std::bit_cast<std::uint64_t>(want),
                 qPrintable(QString::number(i)));
    }
}

void TstOps::rsiMatchesDefinition_data() {
    QTest::addColumn<int>("per");
    QTest::newRow("2") << 2;
    QTest::newRow("3") << 3;
    QTest::newRow("14") << 14;
}

// The index of the Wilder smoothings of gains and losses, bit for bit, NaNs and infinities
// included: a change that is NaN is a NaN gain and loss, not nothing; no change keeps the index.
void TstOps::rsiMatchesDefinition() {
    QFETCH(int, per);
    std::mt19937 gen(13);
    Column x = oddColumn(gen, 400);
    // Long stretches of numbers, so that the smoothings get going between the odd values.
    std::normal_distribution<double> value(100, 3);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % 50 > 4) x[i] = value(gen);
    }
    const Bars bars = closeBars(QList<double>(x.size(), 1.0));
    const std::vector<Value> args = {Value::view(x), Value::num(per)};
    Shared shared(bars, bars.day);
    const Value got = findOp("rsi")(OpCall(args, bars, bars.day, false, shared));
    const Column& r = *got.column;
    QCOMPARE(r.size(), x.size());
    const auto larger = [](double a, double b) { return std::isnan(a) ? N : a > b ? a : b; };
    Smoother gains(static_cast<std::size_t>(per), true);
    Smoother losses(static_cast<std::size_t>(per), true);
    double before = kNothing;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double gain = kNothing;
        double loss = kNothing;
        if (i >= 1 && !isNothing(x[i]) && !isNothing(x[i - 1])) {
            gain = larger(x[i] - x[i - 1], 0);
            loss = larger(-(x[i] - x[i - 1]), 0);
        }
        const double g = gains.step(gain);
        const double l = losses.step(loss);
        double want = kNothing;
        if (!isNothing(g) && !isNothing(l)) want = g + l == 0 ? 50 : 100 * g / (g + l);
        // A bar that does not move keeps the index of the bar before.
        if (!isNothing(want) && x[i] - x[i - 1] == 0 && !isNothing(before)) want = before;
        QVERIFY2(std::bit_cast<std::uint64_t>(r[i]) == std::bit_cast<std::uint64_t>(want),
                 qPrintable(QString::number(i)));
        before = want;
    }
}

void TstOps::smoothingWalksMatchStepByStep_data() {
    QTest::addColumn<int>("stages");
    QTest::addColumn<int>("seed");
    QTest::addColumn<bool>("chain");  // each stage over the one before
    QTest::addColumn<int>("late");    // stages over columns made from the others, in levels
    for (const int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13}) {
        for (const int seed : {1, 2, 3, 5, 6}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 stages, %2").arg(k).arg(seed)))
                << k << seed << false << (k <= 4 ? 1 + seed % 2 : 0);
        }
    }
    for (const int k : {2, 3, 6, 8, 11}) {
        QTest::newRow(qPrintable(QStringLiteral("chain of %1").arg(k)))
            << k << 4 << true << (k <= 4 ? 2 : 0);
    }
}

// Smoothings walked together, each over a column or an earlier stage, and one on its own: bit for
// bit what `Smoother::step` gives bar by bar, over stretches of numbers broken by gaps, NaNs,
// infinities and sums that overflow; a result is clean when no bar holds anything else than a
// finite number or nothing.
void TstOps::longSmoothingsMatchStepByStep_data() {
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("period");
    QTest::addColumn<bool>("wilder");
    QTest::addColumn<QByteArray>("spoil");
    for (const int per : {1, 2, 5, 20, 100}) {
        for (const bool wilder : {false, true}) {
            QTest::addRow("%d bars, period %d%s", 20'011, per, wilder ? ", wilder" : "")
                << 20'011 << per << wilder << QByteArray("none");
        }
    }
    // Just enough bars for two lanes, and one short of it.
    QTest::newRow("two lanes") << 3 * 32 * 21 << 20 << false << QByteArray("none");
    QTest::newRow("one lane short") << 3 * 32 * 21 - 1 << 20 << false << QByteArray("none");
    QTest::newRow("gaps") << 30'000 << 14 << true << QByteArray("gaps");
    QTest::newRow("a value that overflows") << 30'000 << 14 << true << QByteArray("huge");
    QTest::newRow("an infinity") << 30'000 << 9 << false << QByteArray("infinity");
    QTest::newRow("a leap") << 30'000 << 9 << false << QByteArray("leap");
}

// Long stretches of numbers, which the smoothing walks in lanes: bit for bit what
// `Smoother::step` gives bar by bar, and clean as it tells.
void TstOps::longSmoothingsMatchStepByStep() {
    QFETCH(int, bars);
    QFETCH(int, period);
    QFETCH(bool, wilder);
    QFETCH(QByteArray, spoil);
    const auto n = static_cast<std::size_t>(bars);
    // With "leap", a lane that starts before the leap is far from the walk it must meet.
    const Column x = spoiltWalk(n, 3, spoil);
    Smoother plain(static_cast<std::size_t>(period), wilder);
    bool wantClean = true;
    Column want;
    for (const double v : x) {
        want.push_back(plain.step(v));
        wantClean = wantClean && !spoils(want.back());
    }
    bool clean = false;
    const Column got = smooth(x, n, period, wilder, &clean);
    const QString differs = bitsDiffer(got, want);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QCOMPARE(clean, wantClean);
}

void TstOps::longChainSumsMatchStepByStep_data() {
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("period");
    QTest::addColumn<bool>("wilder");
    QTest::addColumn<QByteArray>("spoil");
    for (const int per : {1, 2, 5, 20}) {
        for (const bool wilder : {false, true}) {
            QTest::addRow("%d bars, period %d%s", 30'000, per, wilder ? ", wilder" : "")
                << 30'000 << per << wilder << QByteArray("none");
        }
    }
    // Too few bars for two lanes of the slow smoothing, and just a few more than those.
    QTest::newRow("short") << 2'600 << 20 << false << QByteArray("none");
    QTest::newRow("just long enough") << 2'800 << 20 << false << QByteArray("none");
    QTest::newRow("gaps") << 30'000 << 5 << false << QByteArray("gaps");
    // Smoothings of these are numbers, their weighted sums not.
    QTest::newRow("a sum that overflows") << 30'000 << 5 << false << QByteArray("huge run");
    QTest::newRow("an infinity") << 30'000 << 5 << true << QByteArray("infinity");
    // Where the second lane starts, values fall faster than the smoothing forgets: at its
    // stretch it is still far, in the last places, from the walk it must meet.
    QTest::newRow("a fall") << 30'000 << 5 << false << QByteArray("fall");
}

// Six smoothings each over the one before and the weighted sum of the last four, the latest
// first, over long stretches of numbers, which the walk takes in lanes: bit for bit what six
// `Smoother`s give bar by bar and the sum of their values.
void TstOps::longChainSumsMatchStepByStep() {
    QFETCH(int, bars);
    QFETCH(int, period);
    QFETCH(bool, wilder);
    QFETCH(QByteArray, spoil);
    const auto n = static_cast<std::size_t>(bars);
    const Column x = spoiltWalk(n, 4, spoil);
    constexpr std::size_t kStages = 6;
    const double weight[] = {-0.343, 2.499, -6.069, 4.913};
    std::vector<Smoother> plain(kStages, Smoother(static_cast<std::size_t>(period), wilder));
    Column want(n);
    for (std::size_t i = 0; i < n; ++i) {
        double e[kStages];
        for (std::size_t j = 0; j < kStages; ++j) e[j] = plain[j].step(j == 0 ? x[i] : e[j - 1]);
        double r = 0;
        for (std::size_t m = 0; m < 4; ++m) r += weight[m] * e[kStages - 1 - m];
        want[i] = std::isfinite(r) ? r : kNothing;
    }
    std::vector<SmoothStage> stages(kStages);
    for (std::size_t j = 0; j < kStages; ++j) {
        stages[j].x = j == 0 ? x.data() : nullptr;
        stages[j].from = int(j) - 1;
        stages[j].per = period;
        stages[j].wilder = wilder;
    }
    Column got(n, 0.0);
    StageSum sum;
    sum.terms = 4;
    for (std::size_t m = 0; m < 4; ++m) {
        sum.stage[m] = kStages - 1 - m;
        sum.weight[m] = weight[m];
    }
    sum.out = got.data();
    const BlockRead read = [](std::size_t, std::size_t, const double* const*, bool summed) {
        QVERIFY(summed);
    };
    QVERIFY(smoothInBlocks(stages, n, nullptr, read, &sum));
    for (std::size_t i = 0; i < n; ++i) {
        if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want[i])) {
            QFAIL(qPrintable(QStringLiteral("bar %1: got %2, expected %3")
                                 .arg(i)
                                 .arg(got[i], 0, 'g', 17)
                                 .arg(want[i], 0, 'g', 17)));
        }
    }
}

// A walk whose lanes start too late to forget where they started: each stretch is walked again
// from the state the lane before ended with, and the results are those of one walk.
void TstOps::lanesThatDoNotMeetWalkAgain() {
    struct Slow {
        using State = double;
        const double* x;
        double* out;
        double guess(std::size_t b) const { return x[b] + 1; }
        void step(double& p, std::size_t b) const {
            p = p + 0.001 * (x[b] - p);
            out[b] = p;
        }
        static bool same(double a, double b) {
            return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
        }
        static bool finite(double p) { return std::isfinite(p); }
    };
    constexpr std::size_t n = 1'003;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(0.01 * double(i));
    std::vector<double> want(n);
    double p = 0.5;
    const Slow one{x.data(), want.data()};
    for (std::size_t b = 0; b < n; ++b) one.step(p, b);
    for (const std::size_t lead : {10, 100, 300}) {
        std::vector<double> got(n, kNothing);
        double state = 0.5;
        QVERIFY(lanesFor<kLanes>(n, lead) >= 2);
        QVERIFY(walkInLanes(Slow{x.data(), got.data()}, state, 0, n, lead));
        QCOMPARE(std::bit_cast<std::uint64_t>(state), std::bit_cast<std::uint64_t>(p));
        for (std::size_t b = 0; b < n; ++b) {
            QVERIFY2(std::bit_cast<std::uint64_t>(got[b]) == std::bit_cast<std::uint64_t>(want[b]),
                     qPrintable(QStringLiteral("lead %1, bar %2").arg(lead).arg(b)));
        }
    }
}

void TstOps::longSarsMatchStepByStep_data() {
    QTest::addColumn<int>("bars");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("cap");
    QTest::addColumn<QByteArray>("spoil");
    for (const auto& [step, cap] : {std::pair{0.02, 0.2}, {0.005, 0.05}, {0.1, 0.6}}) {
        QTest::addRow("20,011 bars, %g up to %g", step, cap)
            << 20'011 << step << cap << QByteArray("none");
    }
    // Just enough bars for two lanes, and one short of it.
    QTest::newRow("two lanes") << 2 + 3 * 96 << 0.02 << 0.2 << QByteArray("none");
    QTest::newRow("one lane short") << 1 + 3 * 96 << 0.02 << 0.2 << QByteArray("none");
    // Flat bars hold any SAR where it is: lanes that start in them do not meet.
    QTest::newRow("flat stretches") << 20'011 << 0.02 << 0.2 << QByteArray("flat");
    QTest::newRow("gaps") << 20'011 << 0.02 << 0.2 << QByteArray("gaps");
    QTest::newRow("no first bar") << 20'011 << 0.02 << 0.2 << QByteArray("first");
    QTest::newRow("bars at zero") << 20'011 << 0.02 << 0.2 << QByteArray("zero");
    QTest::newRow("below zero") << 20'011 << 0.02 << 0.2 << QByteArray("negative");
    QTest::newRow("an infinity") << 20'011 << 0.02 << 0.2 << QByteArray("infinity");
    QTest::newRow("values that overflow") << 20'011 << 0.02 << 0.2 << QByteArray("huge");
    QTest::newRow("a leap") << 20'011 << 0.02 << 0.2 << QByteArray("leap");
    QTest::newRow("a factor that falls") << 20'011 << -0.01 << 0.2 << QByteArray("none");
}

// Long stretches of bars, which the SAR walks in lanes: bit for bit its walk bar by bar.
void TstOps::longSarsMatchStepByStep() {
    QFETCH(int, bars);
    QFETCH(double, step);
    QFETCH(double, cap);
    QFETCH(QByteArray, spoil);
    const auto n = static_cast<std::size_t>(bars);
    std::mt19937 gen(11);
    std::normal_distribution<double> move(0, 0.0008);
    std::uniform_real_distribution<double> spread(0.00005, 0.0015);
    std::vector<double> high(n), low(n), close(n);
    double c = 1.085;
    for (std::size_t i = 0; i < n; ++i) {
        const double open = c;
        c += move(gen);
        high[i] = std::max(open, c) + spread(gen);
        low[i] = std::min(open, c) - spread(gen);
        close[i] = c;
    }
    const auto flat = [&](std::size_t from, std::size_t to, double v) {
        for (std::size_t i = from; i < to; ++i) high[i] = low[i] = close[i] = v;
    };
    if (spoil == "flat") {
        flat(4'000, 7'000, 1.1);
        flat(14'000, 16'000, 1.05);
    } else if (spoil == "gaps") {
        for (const std::size_t at : {5'000, 5'001, 12'000, 19'990}) high[at] = low[at] = kNothing;
    } else if (spoil == "first") {
        high[0] = low[0] = kNothing;
    } else if (spoil == "zero") {
        flat(9'000, 9'300, 0.0);
    } else if (spoil == "negative") {
        for (std::size_t i = 0; i < n; ++i) {
            high[i] -= 1.085;
            low[i] -= 1.085;
            close[i] -= 1.085;
        }
    } else if (spoil == "infinity") {
        high[11'000] = kInf;
    } else if (spoil == "huge") {
        high[8'000] = 1e308;
        low[8'001] = -1e308;
    } else if (spoil == "leap") {
        for (std::size_t i = 10'000; i < n; ++i) {
            high[i] *= 1e6;
            low[i] *= 1e6;
        }
    }
    std::vector<Hlcv> rows;
    for (std::size_t i = 0; i < n; ++i) {
        rows.push_back({kMay6 + std::int64_t(i) * kHour, high[i], low[i], close[i], 1});
    }
    const Bars b = makeBars(rows);
    // The walk bar by bar: the SAR moves toward the extreme by the factor, is held back by the
    // two bars before, and turns where the bar crosses it.
    Column want(n, kNothing);
    bool up = close[1] >= close[0];
    double ep = up ? high[0] : low[0];
    double sar = up ? low[0] : high[0];
    double af = step;
    const double most = std::max(step, cap);
    bool wantClean = true;
    for (std::size_t i = 1; i < n; ++i) {
        sar = sar + af * (ep - sar);
        const std::size_t j = i >= 2 ? i - 2 : 0;
        sar = up ? std::min({sar, low[i - 1], low[j]}) : std::max({sar, high[i - 1], high[j]});
        if (up ? low[i] < sar : high[i] > sar) {
            up = !up;
            sar = ep;
            ep = up ? high[i] : low[i];
            af = step;
        } else if (up ? high[i] > ep : low[i] < ep) {
            ep = up ? high[i] : low[i];
            af = std::min(most, af + step);
        }
        want[i] = sar;
        wantClean = wantClean && !spoils(sar);
    }
    const std::vector<Value> args = {Value::num(step), Value::num(cap)};
    Shared shared(b, b.day);
    const Value got = findOp("sar")(OpCall(args, b, b.day, false, shared));
    const QString differs = bitsDiffer(*got.column, want);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    if (got.clean) QVERIFY(wantClean);
}

void TstOps::flowAveragesDifferenceMatchesStepByStep_data() {
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("fast");
    QTest::addColumn<int>("slow");
    QTest::addColumn<QByteArray>("spoil");
    QTest::newRow("long walk") << 30'000 << 3 << 10 << QByteArray("none");
    QTest::newRow("other periods") << 20'011 << 2 << 30 << QByteArray("none");
    // Just enough bars for two lanes of the slower average, and one short of it.
    QTest::newRow("two lanes") << 3 * 352 << 3 << 10 << QByteArray("none");
    QTest::newRow("one lane short") << 3 * 352 - 1 << 3 << 10 << QByteArray("none");
    QTest::newRow("gaps") << 30'000 << 3 << 10 << QByteArray("gaps");
    QTest::newRow("a total too large") << 30'000 << 3 << 10 << QByteArray("huge");
    QTest::newRow("a difference that overflows") << 30'000 << 3 << 10 << QByteArray("apart");
    QTest::newRow("a total that overflows") << 30'000 << 3 << 10 << QByteArray("infinity");
    QTest::newRow("spikes") << 30'000 << 3 << 10 << QByteArray("spikes");
}

// The difference of two averages of the money flow total over long stretches of bars, which
// walk in lanes: bit for bit what the flow, the total, `Smoother::step` and the difference give
// bar by bar, and each average clean as it tells.
void TstOps::flowAveragesDifferenceMatchesStepByStep() {
    QFETCH(int, bars);
    QFETCH(int, fast);
    QFETCH(int, slow);
    QFETCH(QByteArray, spoil);
    const auto n = static_cast<std::size_t>(bars);
    std::mt19937 gen(5);
    std::normal_distribution<double> move(0, 0.4);
    std::uniform_real_distribution<double> part(0, 1);
    std::vector<double> c(n), h(n), l(n), v(n);
    double at = 100;
    for (std::size_t i = 0; i < n; ++i) {
        at += move(gen);
        l[i] = at - part(gen);
        h[i] = at + part(gen);
        c[i] = l[i] + (h[i] - l[i]) * part(gen);
        v[i] = 1000 + 500 * part(gen);
    }
    // A flow of `size` and one of -size after it: the total comes back (to a rounding).
    const auto spike = [&](std::size_t i, double size) {
        c[i] = h[i];
        v[i] = size;
        c[i + 1] = l[i + 1];
        v[i + 1] = size;
    };
    if (spoil == "gaps") {
        for (const std::size_t i : {9'000, 9'001, 17'500, 29'990}) v[i] = kNothing;
    } else if (spoil == "huge") {
        spike(12'345, 1e308);
    } else if (spoil == "apart") {
        // The total from 1.2e308 to -1.2e308: the averages are apart by more than a double holds.
        c[20'000] = h[20'000];
        v[20'000] = 1.2e308;
        for (const std::size_t i : {20'100, 20'101}) {
            c[i] = l[i];
            v[i] = 1.2e308;
        }
    } else if (spoil == "infinity") {
        c[25'000] = h[25'000];
        c[25'001] = h[25'001];
        v[25'000] = v[25'001] = 1e308;
    } else if (spoil == "spikes") {
        // Wherever a lane starts, the slower average has not forgotten the spike before by the
        // end of its lead, so that lanes do not meet.
        for (std::size_t i = 1'000; i + 1 < n; i += 3'000) spike(i, 1e300);
    }
    Smoother first(static_cast<std::size_t>(fast), false);
    Smoother second(static_cast<std::size_t>(slow), false);
    bool firstClean = true;
    bool secondClean = true;
    Column want(n);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = addFlow(flowOf(c[i], h[i], l[i], v[i]), total);
        const double a = first.step(x);
        const double b = second.step(x);
        firstClean = firstClean && !spoils(a);
        secondClean = secondClean && !spoils(b);
        want[i] = std::isfinite(a - b) ? a - b : kNothing;
    }
    // In the processor's wider encoding, where it has one, and in the plain one.
    for (const bool wide : {true, false}) {
        std::vector<SmoothStage> stages(2);
        stages[0].per = fast;
        stages[1].per = slow;
        Column got(n, 0.0);
        StageSum sum;
        sum.difference = true;
        sum.terms = 2;
        sum.stage[0] = 0;
        sum.stage[1] = 1;
        sum.out = got.data();
        const double* const flow[] = {c.data(), h.data(), l.data(), v.data()};
        lanes::vexAllowed() = wide;
        const bool walked = smoothInBlocks(
            stages, n, flow,
            [](std::size_t, std::size_t, const double* const*, bool summed) { QVERIFY(summed); },
            &sum);
        lanes::vexAllowed() = true;
        QVERIFY(walked);
        const QString differs = bitsDiffer(got, want);
        QVERIFY2(differs.isEmpty(),
                 qPrintable(QString(wide ? "wide encoding, " : "plain encoding, ") + differs));
        QCOMPARE(stages[0].clean, firstClean);
        QCOMPARE(stages[1].clean, secondClean);
    }
}

// The adaptive mean of closes that are all numbers takes its window sums as it walks; a close
// that is not a number sends the whole column the plain way. The bars before such a close
// (added after the last) are the same either way, bit for bit.
void TstOps::kamaOfFiniteClosesIsItsPlainForm_data() {
    QTest::addColumn<QByteArray>("closes");
    QTest::addColumn<int>("period");
    for (const int p : {1, 2, 3, 10, 33}) {
        for (const char* closes : {"walk", "alternating", "mixed"})
            QTest::addRow("%s, period %d", closes, p) << QByteArray(closes) << p;
    }
}

void TstOps::kamaOfFiniteClosesIsItsPlainForm() {
    QFETCH(QByteArray, closes);
    QFETCH(int, period);
    std::mt19937 gen(5);
    std::normal_distribution<double> step(0, 0.0008);
    QList<double> c;
    double walk = 1.085;
    // Not a multiple of any period: the last block is short.
    for (int i = 0; i < 1007; ++i) {
        walk += step(gen);
        // Alternating closes move by one same inexact amount: windows of equal moves.
        const double swing = i % 2 ? 1.7 : 1.0;
        if (closes == "walk") c << walk;
        if (closes == "alternating") c << swing;
        if (closes == "mixed") c << (i % 300 < 100 ? walk : i % 300 < 200 ? swing : 1.25);
    }
    const QByteArray expr = "[\"kama\"," + QByteArray::number(period) + ",1,1000]";
    const QString diff = unlikePlainForm(expr, c);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// Long walks of closes, which the adaptive mean takes in lanes: bit for bit the plain form
// (which a close that is not a number, added after the last, sends the column to).
void TstOps::kamaOfLongWalksIsItsPlainForm_data() {
    QTest::addColumn<QByteArray>("closes");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("bars");
    for (const int p : {1, 3, 10, 33})
        QTest::addRow("walk, period %d", p) << QByteArray("walk") << p << 30'011;
    QTest::newRow("just long enough") << QByteArray("walk") << 10 << 4'106;
    // A lane that starts while the mean is still coming down from before the drop is far from it,
    // and does not meet it.
    QTest::newRow("a drop") << QByteArray("drop") << 10 << 30'011;
    QTest::newRow("flat stretches") << QByteArray("flat") << 11 << 30'011;
    // No efficiency: the slowest constant throughout, too slow to forget within the bars.
    QTest::newRow("alternating") << QByteArray("alternating") << 10 << 30'011;
    QTest::newRow("a move past the largest number") << QByteArray("huge") << 10 << 30'011;
}

void TstOps::kamaOfLongWalksIsItsPlainForm() {
    QFETCH(QByteArray, closes);
    QFETCH(int, period);
    QFETCH(int, bars);
    std::mt19937 gen(8);
    std::normal_distribution<double> step(0, 0.0008);
    QList<double> c;
    double walk = 1.085;
    for (int i = 0; i < bars; ++i) {
        walk += step(gen);
        double v = walk;
        if (closes == "drop" && i >= 12'000) v *= 1e-300;
        if (closes == "flat" && i % 5'000 < 1'200) v = i % 5'000 < 600 ? 1.25 : 1.0 + i % 2 * 0.7;
        if (closes == "alternating") v = i % 2 ? 1.7 : 1.0;
        if (closes == "huge" && i >= 20'000) v = i % 2 ? 1e308 : -1e308;
        c << v;
    }
    const QByteArray expr = "[\"kama\"," + QByteArray::number(period) + ",2,30]";
    const QString diff = unlikePlainForm(expr, c);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TstOps::smoothingWalksMatchStepByStep() {
    QFETCH(int, stages);
    QFETCH(int, seed);
    QFETCH(bool, chain);
    QFETCH(int, late);
    std::mt19937 gen(static_cast<unsigned>(seed));
    constexpr std::size_t n = 700;
    std::normal_distribution<double> value(100, 3);
    std::vector<Column> columns;
    for (int c = 0; c < 3; ++c) {
        Column x = oddColumn(gen, n);
        // Stretches of numbers of all lengths between the odd values; the third column has one
        // odd value only.
        std::uniform_int_distribution<int> stretch(1, 90);
        for (std::size_t i = 0; i < n;) {
            const std::size_t len = static_cast<std::size_t>(stretch(gen));
            for (std::size_t j = i + 1; j < std::min(n, i + len); ++j) x[j] = value(gen);
            i += len;
        }
        if (c == 2) {
            for (std::size_t i = 0; i < n; ++i) x[i] = i == 400 ? 1e308 : value(gen);
        }
        columns.push_back(std::move(x));
    }
    std::uniform_int_distribution<int> pick(0, 9);
    const int pers[] = {1, 2, 3, 5, 7, 14, 30, 1 << 30};
    std::vector<SmoothStage> walk(static_cast<std::size_t>(stages));
    std::vector<Column> want(walk.size());
    std::vector<bool> wantClean(walk.size());
    for (std::size_t j = 0; j < walk.size(); ++j) {
        SmoothStage& s = walk[j];
        const int k = pick(gen);
        s.from = j > 0 && (chain || k < 6)
                     ? static_cast<int>(j) - 1 - (chain ? 0 : k % static_cast<int>(j))
                     : -1;
        s.x = columns[static_cast<std::size_t>(k % 3)].data();
        s.per = pers[static_cast<std::size_t>(pick(gen)) % std::size(pers)];
        s.wilder = pick(gen) < 5;
        const double* x = s.from >= 0 ? want[static_cast<std::size_t>(s.from)].data() : s.x;
        Smoother step(static_cast<std::size_t>(s.per), s.wilder);
        bool clean = true;
        for (std::size_t i = 0; i < n; ++i) {
            want[j].push_back(step.step(x[i]));
            clean = clean && !spoils(want[j].back());
        }
        wantClean[j] = clean;
    }
    // Bit for bit, but for the sign and payload of a computed NaN: which operand the processor
    // passes on depends on the order the compiler gives them, and every NaN is cleaned the same.
    const auto same = [](const Column& got, const Column& w, const QString& what) {
        if (got.size() != w.size()) return what + QStringLiteral(": size");
        const auto computedNaN = [](double v) { return std::isnan(v) && !isNothing(v); };
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(w[i]) &&
                !(computedNaN(got[i]) && computedNaN(w[i]))) {
                return what + QStringLiteral(", bar %1: got %2, expected %3")
                                  .arg(i)
                                  .arg(std::bit_cast<std::uint64_t>(got[i]), 0, 16)
                                  .arg(std::bit_cast<std::uint64_t>(w[i]), 0, 16);
            }
        }
        return QString();
    };
    std::vector<SmoothStage> levels = walk;
    smoothTogether(walk, n);
    for (std::size_t j = 0; j < walk.size(); ++j) {
        const QString what = QStringLiteral("stage %1").arg(j);
        const QString diff = same(walk[j].out, want[j], what);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QVERIFY2(walk[j].clean == wantClean[j], qPrintable(what));
    }
    for (std::size_t j = 0; j < walk.size(); ++j) {
        if (walk[j].from >= 0) continue;
        Column x(walk[j].x, walk[j].x + n);
        bool clean = false;
        const Column alone = smooth(x, n, walk[j].per, walk[j].wilder, &clean);
        const QString what = QStringLiteral("stage %1 alone").arg(j);
        const QString diff = same(alone, want[j], what);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QVERIFY2(clean == wantClean[j], qPrintable(what));
    }
    if (late == 0) return;
    // Late stage m over the difference of two stages (nothing where either is nothing), made a
    // block at a time while the walk goes.
    const std::size_t k = levels.size();
    const auto made = [k](std::size_t m, const std::vector<const double*>& from, std::size_t i) {
        const double a = from[m % k][i];
        const double b = from[(m + 1) % k][i];
        return isNothing(a) || isNothing(b) ? kNothing : a - b;
    };
    std::vector<Column> inputs(static_cast<std::size_t>(late), Column(n));
    std::vector<SmoothStage> after(static_cast<std::size_t>(late));
    std::vector<const double*> wantFrom;
    for (const Column& w : want) wantFrom.push_back(w.data());
    for (std::size_t m = 0; m < after.size(); ++m) {
        after[m].x = inputs[m].data();
        after[m].per = pers[static_cast<std::size_t>(pick(gen)) % 4];
        after[m].wilder = m == 1;
    }
    std::vector<const double*> outs(k);
    const BlockFill fill = [&](std::size_t from, std::size_t len) {
        for (std::size_t j = 0; j < k; ++j) outs[j] = levels[j].out.data();
        for (std::size_t m = 0; m < after.size(); ++m) {
            for (std::size_t i = from; i < from + len; ++i) inputs[m][i] = made(m, outs, i);
        }
    };
    QVERIFY(smoothInLevels(levels, after, fill, n));
    for (std::size_t j = 0; j < k; ++j) {
        const QString what = QStringLiteral("stage %1 in levels").arg(j);
        const QString diff = same(levels[j].out, want[j], what);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QVERIFY2(levels[j].clean == wantClean[j], qPrintable(what));
    }
    for (std::size_t m = 0; m < after.size(); ++m) {
        Smoother step(static_cast<std::size_t>(after[m].per), after[m].wilder);
        Column w;
        bool clean = true;
        for (std::size_t i = 0; i < n; ++i) {
            w.push_back(step.step(made(m, wantFrom, i)));
            clean = clean && !spoils(w.back());
        }
        const QString what = QStringLiteral("late stage %1").arg(m);
        const QString diff = same(after[m].out, w, what);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QVERIFY2(after[m].clean == clean, qPrintable(what));
    }
}

// Bar by bar as written out here, bit for bit, over equal neighbours, NaNs, infinities, signed
// zeros and gaps: the streak counts up and down bars (a NaN counts as down), the sign keeps a
// zero as it is.
void TstOps::streakAndSignMatchDefinition() {
    std::mt19937 gen(19);
    Column x = oddColumn(gen, 500);
    for (std::size_t i = 0; i < x.size(); i += 7) x[i] = x[i - (i > 0 ? 1 : 0)];
    const Bars bars = closeBars(QList<double>(x.size(), 1.0));
    const std::vector<Value> args = {Value::view(x)};
    Shared shared(bars, bars.day);
    const Value streak = findOp("streak")(OpCall(args, bars, bars.day, false, shared));
    const Value sign = findOp("sign")(OpCall(args, bars, bars.day, false, shared));
    double s = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double want = kNothing;
        if (i == 0 || isNothing(x[i]) || isNothing(x[i - 1])) {
            s = 0;
            if (!isNothing(x[i])) want = 0;
        } else {
            if (x[i] == x[i - 1]) {
                s = 0;
            } else if (x[i] > x[i - 1]) {
                s = std::max(s, 0.0) + 1;
            } else {
                s = std::min(s, 0.0) - 1;
            }
            want = s;
        }
        QVERIFY2(
            std::bit_cast<std::uint64_t>((*streak.column)[i]) == std::bit_cast<std::uint64_t>(want),
            qPrintable(QStringLiteral("streak %1").arg(i)));
        const double v = x[i];
        const double wantSign = !std::isfinite(v) ? kNothing : v > 0 ? 1.0 : v < 0 ? -1.0 : v;
        QVERIFY2(std::bit_cast<std::uint64_t>((*sign.column)[i]) ==
                     std::bit_cast<std::uint64_t>(wantSign),
                 qPrintable(QStringLiteral("sign %1").arg(i)));
    }
}

void TstOps::aroonMatchesDefinition_data() {
    QTest::addColumn<int>("per");
    QTest::addColumn<int>("direction");
    for (const int per : {1, 2, 5, 14, 25, 64, 300, 2000}) {
        for (const int direction : {1, -1}) {
            QTest::newRow(
                qPrintable(QStringLiteral("%1 %2").arg(per).arg(direction > 0 ? "up" : "down")))
                << per << direction;
        }
    }
}

// Bit for bit against the window written out bar by bar, over long stretches of numbers with
// flat runs, gaps, NaNs, infinities and signed zeros between them: nothing without p + 1 present
// values, NaN for a window with a NaN, else the place of the latest extreme as 100 × place / p.
void TstOps::aroonMatchesDefinition() {
    QFETCH(int, per);
    QFETCH(int, direction);
    std::mt19937 gen(23);
    Column x = oddColumn(gen, 1500);
    std::normal_distribution<double> value(50, 4);
    std::uniform_int_distribution<int> flat(0, 3);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % 400 < 12) continue;  // the odd values stay only here
        x[i] = flat(gen) == 0 ? x[i - 1] : i % 400 < 200 ? value(gen) : std::round(value(gen));
    }
    x[700] = kInf;
    x[760] = -kInf;
    x[761] = -kInf;
    const Bars bars = closeBars(QList<double>(x.size(), 1.0));
    const std::vector<Value> args = {Value::view(x), Value::num(per), Value::num(direction)};
    Shared shared(bars, bars.day);
    const Value got = findOp("aroon")(OpCall(args, bars, bars.day, false, shared));
    const Column& r = *got.column;
    QCOMPARE(r.size(), x.size());
    const auto p = static_cast<std::size_t>(per);
    bool anyNaN = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double want = kNothing;
        if (i >= p) {
            const std::size_t lo = i - p;
            bool present = true;
            bool nan = false;
            std::size_t at = lo;
            for (std::size_t j = lo; j <= i; ++j) {
                present = present && !isNothing(x[j]);
                nan = nan || std::isnan(x[j]);
                if (direction > 0 ? x[j] >= x[at] : x[j] <= x[at]) at = j;
            }
            if (present) {
                want = nan ? N : 100 * static_cast<double>(at - lo) / static_cast<double>(p);
            }
            anyNaN = anyNaN || (present && nan);
        }
        QVERIFY2(std::bit_cast<std::uint64_t>(r[i]) == std::bit_cast<std::uint64_t>(want),
                 qPrintable(QString::number(i)));
    }
    QCOMPARE(got.clean, !anyNaN);
}

void TstOps::swmaMatchesDefinition_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("clean");  // only finite numbers and nothing, and known to be
    for (const bool clean : {false, true}) {
        const QByteArray kind = clean ? " clean" : "";
        QTest::newRow("odd" + kind) << 301 << clean;
        QTest::newRow("even" + kind) << 300 << clean;
        QTest::newRow("short" + kind) << 4 << clean;
        QTest::newRow("shorter than the weights" + kind) << 2 << clean;
    }
}

// Bit for bit against the weights 1, 2, 2, 1 written out, over every kind of value: nothing
// where one of the four bars is a gap, a NaN or an infinity passed on as it comes.
void TstOps::swmaMatchesDefinition() {
    QFETCH(int, count);
    QFETCH(bool, clean);
    std::mt19937 gen(29);
    Column x = oddColumn(gen, static_cast<std::size_t>(count));
    for (double& v : x) {
        if (clean && !std::isfinite(v) && !isNothing(v)) v = 0.5;
    }
    const Bars bars = closeBars(QList<double>(x.size(), 1.0));
    std::vector<Value> args = {Value::view(x)};
    args[0].clean = clean;
    Shared shared(bars, bars.day);
    const Value got = findOp("swma")(OpCall(args, bars, bars.day, false, shared));
    const Column& r = *got.column;
    QCOMPARE(r.size(), x.size());
    bool unclean = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double want = kNothing;
        if (i >= 3 && !isNothing(x[i - 3]) && !isNothing(x[i - 2]) && !isNothing(x[i - 1]) &&
            !isNothing(x[i])) {
            want = (x[i - 3] + 2 * x[i - 2] + 2 * x[i - 1] + x[i]) / 6;
        }
        unclean = unclean || (!std::isfinite(want) && !isNothing(want));
        QVERIFY2(std::bit_cast<std::uint64_t>(r[i]) == std::bit_cast<std::uint64_t>(want),
                 qPrintable(QString::number(i)));
    }
    QCOMPARE(got.clean, !unclean);
}

void TstOps::fractalsMatchDefinition_data() {
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("count");
    for (const int count : {3, 4, 5, 6, 301, 302}) {
        QTest::newRow(qPrintable(QStringLiteral("highs of %1").arg(count))) << 1 << count;
        QTest::newRow(qPrintable(QStringLiteral("lows of %1").arg(count))) << -1 << count;
    }
}

// Bit for bit against the four comparisons written out, over equal neighbours and infinities: a
// bar's high (low) two bars back is a fractal when it is beyond those of the two bars on each
// side of it.
void TstOps::fractalsMatchDefinition() {
    QFETCH(int, side);
    QFETCH(int, count);
    std::mt19937 gen(37);
    std::uniform_int_distribution<int> tick(0, 8);
    std::vector<Hlcv> rows;
    for (int i = 0; i < count; ++i) {
        const int k = tick(gen);
        const double h = k == 0 ? kInf : k == 1 ? -kInf : tick(gen) * 0.5;
        rows.push_back({kMay6 + i * kHour, h,
                        k == 0   ? -kInf
                        : k == 1 ? kInf
                                 : h - tick(gen),
                        h, 1});
    }
    const Bars bars = makeBars(rows);
    const std::vector<Value> args = {Value::num(side)};
    Shared shared(bars, bars.day);
    const Value got = findOp("fractal")(OpCall(args, bars, bars.day, false, shared));
    const Column& r = *got.column;
    QCOMPARE(r.size(), rows.size());
    bool unclean = false;
    const auto of = [&](std::size_t i) { return side > 0 ? rows[i].h : rows[i].l; };
    const auto beyond = [&](double a, double b) { return side > 0 ? a > b : a < b; };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        double want = kNothing;
        if (i >= 4) {
            const double f = of(i - 2);
            if (beyond(f, of(i - 4)) && beyond(f, of(i - 3)) && beyond(f, of(i - 1)) &&
                beyond(f, of(i))) {
                want = f;
            }
        }
        unclean = unclean || spoils(want);
        QVERIFY2(std::bit_cast<std::uint64_t>(r[i]) == std::bit_cast<std::uint64_t>(want),
                 qPrintable(QString::number(i)));
    }
    QCOMPARE(got.clean, !unclean);
}

void TstOps::mcginleyMatchesDefinition_data() {
    QTest::addColumn<int>("per");
    QTest::newRow("1") << 1;
    QTest::newRow("3") << 3;
    QTest::newRow("14") << 14;
}

// a·b as hi + lo exactly, by Dekker's product: each factor split into halves of 26 bits.
void dekker(double a, double b, double& hi, double& lo) {
    const auto upper = [](double v) {
        const double c = 134217729.0 * v;  // 2^27 + 1
        return c - (c - v);
    };
    const double au = upper(a);
    const double bu = upper(b);
    hi = a * b;
    lo = ((au * bu - hi) + au * (b - bu) + (a - au) * bu) + (a - au) * (b - bu);
}

// Bit for bit against the line written out with x⁴ from exact products (pow's outside the range
// where they are exact), over gaps, zeros, NaNs, infinities and ratios of every size: whichever
// way the processor makes the products, the line is the same.
void TstOps::mcginleyMatchesDefinition() {
    QFETCH(int, per);
    std::mt19937 gen(41);
    Column x = oddColumn(gen, 700);
    std::normal_distribution<double> value(100, 30);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % 100 < 8) continue;  // the odd values stay only here
        x[i] = i % 100 == 50 ? 1e-70 : i % 100 == 51 ? 1e-30 : i % 100 == 60 ? 1e40 : value(gen);
    }
    const Bars bars = closeBars(QList<double>(x.size(), 1.0));
    const std::vector<Value> args = {Value::view(x), Value::num(per)};
    Shared shared(bars, bars.day);
    const Value got = findOp("mcginley")(OpCall(args, bars, bars.day, false, shared));
    const Column& r = *got.column;
    QCOMPARE(r.size(), x.size());
    const Column mean = rolling(x, x.size(), per, Stat::Sma);
    const auto fourth = [](double q) {
        if (!(std::fabs(q) > 1e-60 && std::fabs(q) < 1e60)) return std::pow(q, 4);
        double a = 0;
        double e = 0;
        dekker(q, q, a, e);
        double b = 0;
        double f = 0;
        dekker(a, a, b, f);
        return b + (f + 2 * a * e);
    };
    double prev = kNothing;
    bool unclean = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double want = kNothing;
        if (isNothing(x[i])) {
            want = kNothing;
        } else if (isNothing(prev)) {
            want = mean[i];
        } else if (prev == 0) {
            want = x[i];
        } else {
            const double d = fourth(x[i] / prev);
            want = per * d > 0 ? prev + (x[i] - prev) / (per * d) : prev;
        }
        prev = want;
        unclean = unclean || spoils(want);
        QVERIFY2(std::bit_cast<std::uint64_t>(r[i]) == std::bit_cast<std::uint64_t>(want),
                 qPrintable(QString::number(i)));
    }
    QCOMPARE(got.clean, !unclean);
}

QTEST_MAIN(TstOps)
#include "tst_ops.moc"
