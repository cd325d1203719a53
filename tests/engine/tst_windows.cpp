// The window statistics bit for bit against their sums written out window by window, in the
// order in which they are meant to be added.

#include <QtTest>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "chart/engine/ops.h"

using namespace ov::engine;

namespace {

// A random walk of `count` bars with nothing at each of `gaps`, so that the stretches between
// them start and end at every place within the blocks of p bars.
Column walk(std::size_t count, const std::vector<std::size_t>& gaps, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> step(0, 1);
    Column x;
    double price = 100;
    for (std::size_t i = 0; i < count; ++i) {
        price += step(gen);
        x.push_back(price);
    }
    for (const std::size_t g : gaps) x[g] = kNothing;
    return x;
}

// Calls f(i, block) for every bar i that ends a window of p present values, block being the
// first bar of its block: within each stretch of present values the bars fall into blocks of p
// from its first bar.
template <class F>
Column perWindow(const Column& x, std::size_t p, F f) {
    Column out(x.size(), kNothing);
    std::size_t from = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (isNothing(x[i])) {
            from = i + 1;
            continue;
        }
        if (i + 1 >= from + p) out[i] = f(i, from + (i - from) / p * p);
    }
    return out;
}

// Sum, mean or weighted mean of every window, one window at a time: within each stretch of
// present values the bars fall into blocks of p from its first bar; a window is a whole block,
// summed from its first bar, or the head of a block (from its first bar) and the tail of the one
// before (from that block's last bar back), the weighted tail being the sum of the running tails.
Column blockSums(const Column& x, std::size_t p, Stat stat) {
    const double dp = static_cast<double>(p);
    return perWindow(x, p, [&](std::size_t i, std::size_t block) {
        const std::size_t u = i - block;
        double head = 0;
        double headW = 0;
        for (std::size_t k = 0; k <= u; ++k) {
            head += x[block + k];
            headW += static_cast<double>(k + 1) * x[block + k];
        }
        double sum = head;
        double weighted = headW;
        if (u + 1 < p) {
            double tail = 0;
            double tailW = 0;
            for (std::size_t k = p - 1; k > u; --k) {
                tail += x[block - p + k];
                tailW += tail;
            }
            sum = head + tail;
            weighted = headW + (tailW + static_cast<double>(p - 1 - u) * head);
        }
        if (stat == Stat::Sum) return sum;
        if (stat == Stat::Sma) return sum / dp;
        return weighted * (1 / (dp * (dp + 1) / 2));
    });
}

// Σ (w[j] - m)² in four partial sums by j mod 4, the last p mod 4 terms in the first.
double squaresOf(const double* w, std::size_t p, double m) {
    double q[4] = {};
    std::size_t j = 0;
    for (; j + 4 <= p; j += 4) {
        for (std::size_t k = 0; k < 4; ++k) q[k] += (w[j + k] - m) * (w[j + k] - m);
    }
    for (; j < p; ++j) q[0] += (w[j] - m) * (w[j] - m);
    return (q[0] + q[1]) + (q[2] + q[3]);
}

// The sums of one window's parts, each summed as its bars come, both of deviations from the first
// value kb of the head's block: the head from the block's first bar to bar i (Σd, Σd², Σud at its
// bar u), and unless the window is the block, the tail of the block before from its last bar back
// to the window's first (Σd, Σd², Σ(end - k)d).
struct Parts {
    double kb = 0, h1 = 0, h2 = 0, hu = 0, sa1 = 0, sa2 = 0, sr = 0;
    std::size_t j = 0;  // bars of the head
    bool split = false;
};

Parts partsOf(const Column& x, std::size_t p, std::size_t i, std::size_t block) {
    Parts s;
    s.j = i - block + 1;
    s.split = s.j < p;
    s.kb = x[block];
    for (std::size_t k = block; k <= i; ++k) {
        const double d = x[k] - s.kb;
        s.h1 += d;
        s.h2 += d * d;
        s.hu += static_cast<double>(k - block) * d;
    }
    if (s.split) {
        for (std::size_t k = block - 1; k >= i + 1 - p; --k) {
            const double d = x[k] - s.kb;
            s.sa1 += d;
            s.sa2 += d * d;
            s.sr += static_cast<double>(block - 1 - k) * d;
        }
    }
    return s;
}

// The squared deviations of the window from its mean, (Σd² - (Σd)²/p) with Σd the tail's and the
// head's added, into q; false where that would lose more than four digits or Σd² is no finite
// number.
bool windowSquares(const Parts& s, std::size_t p, double& q) {
    const double s1 = s.split ? s.sa1 + s.h1 : s.h1;
    const double s2 = s.split ? s.sa2 + s.h2 : s.h2;
    q = s2 - s1 * s1 * (1.0 / static_cast<double>(p));
    return q * 1e4 >= s2 && s2 < std::numeric_limits<double>::infinity();
}

double meanOf(const double* w, std::size_t p) {
    double s = 0;
    for (std::size_t k = 0; k < p; ++k) s += w[k];
    return s / static_cast<double>(p);
}

// The variance of every window, one window at a time, from the same blocks: both parts'
// deviations from the head's first value kb (the head summed from its first bar on, the tail of
// the block before from its last bar back), Σd and Σd² of the window the tail's and the head's
// added, and (Σd² - (Σd)²/p)/p; where that would lose more than four digits or Σd² is no finite
// number, from the window's mean in two passes.
Column blockVariances(const Column& x, std::size_t p) {
    const double dp = static_cast<double>(p);
    const double invP = 1.0 / dp;
    return perWindow(x, p, [&](std::size_t i, std::size_t block) {
        const double kb = x[block];
        double s1 = 0;
        double s2 = 0;
        for (std::size_t k = block; k <= i; ++k) {
            const double d = x[k] - kb;
            s1 += d;
            s2 += d * d;
        }
        if (i + 1 - block < p) {
            double t1 = 0;
            double t2 = 0;
            for (std::size_t k = block - 1; k >= i + 1 - p; --k) {
                const double d = x[k] - kb;
                t1 += d;
                t2 += d * d;
            }
            s1 = t1 + s1;
            s2 = t2 + s2;
        }
        const double q = s2 - s1 * s1 * invP;
        if (q * 1e4 >= s2 && s2 < std::numeric_limits<double>::infinity()) return q * invP;
        const double* w = x.data() + (i + 1 - p);
        return squaresOf(w, p, meanOf(w, p)) / dp;
    });
}

// The fitted line's statistic of one window in two passes: Σ (k - t)(w[k] - m) added in order.
double directLine(const double* w, std::size_t p, Stat stat) {
    const double dp = static_cast<double>(p);
    const double t = (dp - 1) / 2;
    const double sxx = dp * (dp * dp - 1) / 12;
    const double m = meanOf(w, p);
    double sxy = 0;
    for (std::size_t k = 0; k < p; ++k) sxy += (static_cast<double>(k) - t) * (w[k] - m);
    const double slope = sxy / sxx;
    if (stat == Stat::Slope) return slope;
    if (stat == Stat::Linreg) return m + slope * t;
    if (stat == Stat::Rsquared) {
        const double q = squaresOf(w, p, m);
        if (q / dp == 0) return 0;
        const double r = sxy * sxy / (sxx * q);
        return r > 1 ? 1 : r;
    }
    double e = 0;
    for (std::size_t k = 0; k < p; ++k) {
        const double d = w[k] - (m + slope * (static_cast<double>(k) - t));
        e += d * d;
    }
    return std::sqrt(e / (dp - 2));
}

// Slope, line value, r² or standard error of every window, one window at a time: Σ (k - t) w[k]
// from the parts' sums, the tail's positions counted from the window's start (the deviations'
// common shift adds nothing, the positions' deviations summing to zero); where that is no finite
// number or, for the statistics that may be near zero, would lose more than four digits, in two
// passes. A window of equal values has no slope and no spread, and its line is its value.
Column blockLines(const Column& x, std::size_t p, Stat stat) {
    const double dp = static_cast<double>(p);
    const double t = (dp - 1) / 2;
    const double sxx = dp * (dp * dp - 1) / 12;
    const bool second = stat == Stat::Rsquared || stat == Stat::Stderr;
    const bool nearZero = stat == Stat::Slope || stat == Stat::Rsquared;
    return perWindow(x, p, [&](std::size_t i, std::size_t block) {
        const double* w = x.data() + (i + 1 - p);
        bool flat = std::isfinite(w[0]);
        for (std::size_t k = 1; k < p; ++k) flat = flat && w[k] == w[0];
        if (flat) return stat == Stat::Linreg ? w[0] : 0.0;
        const Parts s = partsOf(x, p, i, block);
        double q = 0;
        if (second && !windowSquares(s, p, q)) return directLine(w, p, stat);
        const double na = dp - static_cast<double>(s.j);
        const double headTerm = (na - t) * s.h1 + s.hu;
        const double tailTerm = s.split ? (na - 1 - t) * s.sa1 - s.sr : 0;
        const double tailScale = s.split ? std::fabs((na - 1 - t) * s.sa1) + std::fabs(s.sr) : 0;
        const double sxy = headTerm + tailTerm;
        const double scale = std::fabs((na - t) * s.h1) + std::fabs(s.hu) + tailScale;
        if (!std::isfinite(sxy) || (nearZero && !(std::fabs(sxy) * 1e4 >= scale)))
            return directLine(w, p, stat);
        const double slope = sxy / sxx;
        if (stat == Stat::Slope) return slope;
        if (stat == Stat::Linreg) {
            const double m = s.kb + (s.h1 + s.sa1) * (1.0 / dp);
            return std::isfinite(m) ? m + slope * t : directLine(w, p, stat);
        }
        if (stat == Stat::Rsquared) {
            const double r = sxy * sxy / (sxx * q);
            return r > 1 ? 1 : r;
        }
        const double residual = q - sxy * slope;
        return residual * 1e4 >= q ? std::sqrt(residual / (dp - 2)) : directLine(w, p, stat);
    });
}

// Empty when a and b hold the same bits, else the first bar where they differ.
QString bitsDiffer(const Column& got, const Column& want) {
    if (got.size() != want.size())
        return QStringLiteral("size %1 vs %2").arg(got.size()).arg(want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want[i])) {
            return QStringLiteral("bar %1: %2 vs %3")
                .arg(i)
                .arg(got[i], 0, 'g', 17)
                .arg(want[i], 0, 'g', 17);
        }
    }
    return {};
}

// Stretches of every length from p - 1 to 6p + 3 bars, one after the other, as gaps.
std::vector<std::size_t> stretchGaps(std::size_t p, std::size_t& end) {
    std::vector<std::size_t> gaps;
    std::size_t at = 0;
    for (std::size_t len = p - 1; len <= 6 * p + 3; len += std::max<std::size_t>(1, p / 3)) {
        at += len;
        gaps.push_back(at);
        ++at;
    }
    end = at;
    return gaps;
}

// Stretches of every length, with jumps of a million, squares beyond the doubles, an infinity
// and a NaN (those windows take the two passes); then a run of equal values, a straight line and
// one a hair off straight, where the residuals cancel.
Column oddWalk(std::size_t p) {
    std::size_t end = 0;
    const std::vector<std::size_t> gaps = stretchGaps(p, end);
    Column x = walk(end + 12 * p + 1, gaps, static_cast<unsigned>(p) + 100);
    for (std::size_t i = 0; i < end; ++i) {
        if (!isNothing(x[i]) && i % 37 > 30) x[i] += 1e6;
    }
    for (const std::size_t at : {end / 5, end / 3, end / 2}) {
        if (isNothing(x[at])) x[at] = 1;
    }
    x[end / 5] = 1e200;
    x[end / 3] = std::numeric_limits<double>::infinity();
    x[end / 2] = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t k = 0; k < 2 * p + 3; ++k) x[end + p + k] = 42.5;
    for (std::size_t k = 0; k < 3 * p; ++k) {
        x[end + 4 * p + k] = 50 + 0.25 * static_cast<double>(k);
        x[end + 8 * p + k] = 50 + 0.25 * static_cast<double>(k) + (k % 3 == 1 ? 1e-9 : 0);
    }
    return x;
}

// A walk cut by the runs the flat windows are found among, one after the other at random places:
// equal values of every length up to 3p, equal neighbours in pairs and triples, stretches of 0s
// and 1s, runs of equal infinities, a NaN, a huge value and gaps of one or more bars.
Column runsWalk(std::size_t p, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> step(0, 1);
    Column x;
    double price = 100;
    const std::size_t count = 40 * p + 2000;
    while (x.size() < count) {
        for (std::size_t k = gen() % (2 * p + 20); k > 0; --k) {
            price += step(gen);
            x.push_back(price);
        }
        const std::size_t length = 1 + gen() % (3 * p + 1);
        switch (gen() % 8) {
            case 0:
            case 1:
                x.insert(x.end(), length, price);
                break;
            case 2:
                for (std::size_t k = 0; k < 4 * length; ++k) x.push_back(price + double(k / 2));
                break;
            case 3:
                for (std::size_t k = 0; k < 3 * length; ++k) x.push_back(price + double(k / 3));
                break;
            case 4:
                for (std::size_t k = 0; k < 100; ++k) x.push_back(double(gen() % 2));
                break;
            case 5:
                x.insert(x.end(), length,
                         gen() % 2 ? std::numeric_limits<double>::infinity()
                                   : -std::numeric_limits<double>::infinity());
                break;
            case 6:
                x.push_back(gen() % 2 ? std::numeric_limits<double>::quiet_NaN() : 1e300);
                break;
            default:
                x.insert(x.end(), 1 + gen() % 3, kNothing);
                break;
        }
    }
    return x;
}

// The windows of p equal finite values set to `flat`(value) over `want`.
template <class F>
Column withFlats(const Column& x, std::size_t p, Column want, F flat) {
    for (std::size_t i = p - 1; i < x.size(); ++i) {
        const double v = x[i];
        bool same = std::isfinite(v);
        for (std::size_t k = i + 1 - p; same && k < i; ++k) same = x[k] == v;
        if (same) want[i] = flat(v);
    }
    return want;
}

// The largest or smallest value of every window (of values without signed zeros), NaN where it
// holds one.
Column blockExtremes(const Column& x, std::size_t p, bool highest) {
    return perWindow(x, p, [&](std::size_t i, std::size_t) {
        double best = x[i];
        for (std::size_t k = i + 1 - p; k <= i; ++k) {
            if (std::isnan(x[k])) return std::numeric_limits<double>::quiet_NaN();
            best = highest ? std::max(best, x[k]) : std::min(best, x[k]);
        }
        return best;
    });
}

}  // namespace

class TstWindows : public QObject {
    Q_OBJECT

private slots:
    void sumsMatchBlockDefinition_data();
    void sumsMatchBlockDefinition();
    void variancesMatchBlockDefinition_data();
    void variancesMatchBlockDefinition();
    void linesMatchBlockDefinition_data();
    void linesMatchBlockDefinition();
    void flatWindowsAmongRuns_data();
    void flatWindowsAmongRuns();
    void meansTellWhetherFinite_data();
    void meansTellWhetherFinite();
};

void TstWindows::sumsMatchBlockDefinition_data() {
    QTest::addColumn<int>("stat");
    QTest::addColumn<int>("per");
    for (const int per : {2, 3, 4, 5, 7, 9, 20, 64, 97, 300}) {
        const QByteArray p = QByteArray::number(per);
        QTest::newRow("sum " + p) << int(Stat::Sum) << per;
        QTest::newRow("sma " + p) << int(Stat::Sma) << per;
        QTest::newRow("wma " + p) << int(Stat::Wma) << per;
    }
}

void TstWindows::sumsMatchBlockDefinition() {
    QFETCH(int, stat);
    QFETCH(int, per);
    const auto p = static_cast<std::size_t>(per);
    std::size_t end = 0;
    const std::vector<std::size_t> gaps = stretchGaps(p, end);
    const Column x = walk(end + 5 * p + 1, gaps, static_cast<unsigned>(per));
    const Column got = rolling(x, x.size(), per, static_cast<Stat>(stat));
    const QString diff = bitsDiffer(got, blockSums(x, p, static_cast<Stat>(stat)));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TstWindows::variancesMatchBlockDefinition_data() {
    QTest::addColumn<int>("per");
    for (const int per : {2, 3, 4, 5, 7, 20, 21, 64, 97})
        QTest::newRow(QByteArray::number(per)) << per;
}

// The root of each variance is the standard deviation.
void TstWindows::variancesMatchBlockDefinition() {
    QFETCH(int, per);
    const auto p = static_cast<std::size_t>(per);
    const Column x = oddWalk(p);
    const Column want = blockVariances(x, p);
    const QString diff = bitsDiffer(rolling(x, x.size(), per, Stat::Variance), want);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    Column roots = want;
    for (double& v : roots) v = isNothing(v) ? v : std::sqrt(v);
    const QString rootDiff = bitsDiffer(rolling(x, x.size(), per, Stat::Std), roots);
    QVERIFY2(rootDiff.isEmpty(), qPrintable(rootDiff));
}

void TstWindows::linesMatchBlockDefinition_data() {
    QTest::addColumn<int>("stat");
    QTest::addColumn<int>("per");
    for (const int per : {2, 3, 4, 5, 7, 20, 21, 64, 97}) {
        const QByteArray p = QByteArray::number(per);
        QTest::newRow("slope " + p) << int(Stat::Slope) << per;
        QTest::newRow("linreg " + p) << int(Stat::Linreg) << per;
        QTest::newRow("rsquared " + p) << int(Stat::Rsquared) << per;
        if (per > 2) QTest::newRow("stderr " + p) << int(Stat::Stderr) << per;
    }
}

void TstWindows::linesMatchBlockDefinition() {
    QFETCH(int, stat);
    QFETCH(int, per);
    const Column x = oddWalk(static_cast<std::size_t>(per));
    const Column want = blockLines(x, static_cast<std::size_t>(per), static_cast<Stat>(stat));
    const QString diff = bitsDiffer(rolling(x, x.size(), per, static_cast<Stat>(stat)), want);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TstWindows::flatWindowsAmongRuns_data() {
    QTest::addColumn<int>("stat");
    QTest::addColumn<int>("per");
    QTest::addColumn<bool>("clean");
    for (const int per : {1, 2, 3, 4, 5, 6, 7, 9, 20, 64, 65, 97, 300}) {
        const QByteArray p = QByteArray::number(per);
        const std::pair<Stat, const char*> stats[] = {
            {Stat::Sum, "sum"},           {Stat::Sma, "sma"},   {Stat::Wma, "wma"},
            {Stat::Variance, "variance"}, {Stat::Std, "std"},   {Stat::Slope, "slope"},
            {Stat::Linreg, "linreg"},     {Stat::High, "high"}, {Stat::Low, "low"}};
        for (const auto& [s, name] : stats) {
            // One bar is a window of its own, not a run.
            if (per == 1 && s != Stat::Sum && s != Stat::Sma && s != Stat::High) continue;
            QTest::newRow(p + " " + name) << int(s) << per << false;
        }
        QTest::newRow(p + " high, clean") << int(Stat::High) << per << true;
        QTest::newRow(p + " low, clean") << int(Stat::Low) << per << true;
        QTest::newRow(p + " sma, clean") << int(Stat::Sma) << per << true;
    }
    // Longer than the bars.
    QTest::newRow("beyond the bars") << int(Stat::Sma) << 100000 << false;
}

// Runs of equal values among equal neighbours, infinities, NaNs and gaps: the windows of p equal
// finite values are exactly their value (p times it for sums, no spread, no slope), the others as
// the blocks give them, bar for bar.
void TstWindows::flatWindowsAmongRuns() {
    QFETCH(int, stat);
    QFETCH(int, per);
    QFETCH(bool, clean);
    const auto p = static_cast<std::size_t>(per);
    const auto s = static_cast<Stat>(stat);
    for (unsigned seed = 0; seed < 4; ++seed) {
        Column x =
            runsWalk(std::min<std::size_t>(p, 400), seed * 1000 + static_cast<unsigned>(per));
        if (clean) {
            for (double& v : x) v = std::isfinite(v) ? v : kNothing;
        }
        Column want;
        if (p > x.size()) {
            want = Column(x.size(), kNothing);
        } else if (s == Stat::High || s == Stat::Low) {
            want = blockExtremes(x, p, s == Stat::High);
        } else if (s == Stat::Sum || s == Stat::Sma || s == Stat::Wma) {
            const double times = s == Stat::Sum ? static_cast<double>(p) : 1.0;
            want = withFlats(x, p, blockSums(x, p, s), [times](double v) { return v * times; });
        } else if (s == Stat::Variance || s == Stat::Std) {
            Column v = blockVariances(x, p);
            if (s == Stat::Std) {
                for (double& e : v) e = isNothing(e) ? e : std::sqrt(e);
            }
            want = withFlats(x, p, v, [](double) { return 0.0; });
        } else {
            want = blockLines(x, p, s);
        }
        const QString diff = bitsDiffer(rolling(x, x.size(), per, s, clean), want);
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("seed %1, %2").arg(seed).arg(diff)));
    }
}

void TstWindows::meansTellWhetherFinite_data() {
    QTest::addColumn<int>("stat");
    QTest::addColumn<int>("per");
    QTest::addColumn<int>("at");  // where two values add up beyond the doubles; -1: nowhere
    QTest::addColumn<bool>("finite");
    for (const int per : {2, 3, 4, 20, 21}) {
        const QByteArray p = QByteArray::number(per);
        for (const auto& [s, name] : {std::pair(Stat::Sma, "sma"), std::pair(Stat::Wma, "wma")}) {
            QTest::newRow(name + (" " + p)) << int(s) << per << -1 << true;
            // In the first block, in the middle of the walk, in the last bars.
            for (const int at : {0, 500, 996}) {
                QTest::newRow(name + (" " + p) + " over at " + QByteArray::number(at))
                    << int(s) << per << at << false;
            }
        }
        QTest::newRow("sum " + p) << int(Stat::Sum) << per << -1 << false;
    }
}

// A mean over clean values tells whether every one is a finite number; sums never do.
void TstWindows::meansTellWhetherFinite() {
    QFETCH(int, stat);
    QFETCH(int, per);
    QFETCH(int, at);
    QFETCH(bool, finite);
    Column x = walk(1000, {100, 101, 333}, 5);
    if (at >= 0) {
        x[std::size_t(at)] = 1.5e308;
        x[std::size_t(at) + 1] = 1.6e308;
    }
    bool finished = !finite;
    const Column got = rolling(x, x.size(), per, static_cast<Stat>(stat), true, &finished);
    QCOMPARE(finished, finite);
    bool allFinite = true;
    for (const double v : got) allFinite = allFinite && (isNothing(v) || std::isfinite(v));
    QCOMPARE(allFinite, finite || stat == int(Stat::Sum));
}

QTEST_APPLESS_MAIN(TstWindows)
#include "tst_windows.moc"
