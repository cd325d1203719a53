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
        return weighted / (dp * (dp + 1) / 2);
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

// The variance of every window, one window at a time, from the same blocks: the squared
// deviations of the head from its first value and of the previous block's tail from its last,
// summed from there, joined by the parallel-variance formula; or, where that would lose more
// than four digits or is no finite number, from the window's mean in two passes.
Column blockVariances(const Column& x, std::size_t p) {
    const double dp = static_cast<double>(p);
    return perWindow(x, p, [&](std::size_t i, std::size_t block) {
        const std::size_t j = i - block + 1;
        const double kb = x[block];
        double h1 = 0;
        double h2 = 0;
        for (std::size_t k = block; k <= i; ++k) {
            h1 += x[k] - kb;
            h2 += (x[k] - kb) * (x[k] - kb);
        }
        const double nb = static_cast<double>(j);
        const double qb = std::max(0.0, h2 - h1 * h1 * (1.0 / nb));
        double q = qb;
        double scale = h2;
        if (j < p) {
            const double na = dp - nb;
            const double ka = x[block - 1];
            double sa1 = 0;
            double sa2 = 0;
            for (std::size_t k = block - 1; k >= i + 1 - p; --k) {
                sa1 += x[k] - ka;
                sa2 += (x[k] - ka) * (x[k] - ka);
            }
            const double invA = 1.0 / static_cast<double>(p - j);
            const double qa = std::max(0.0, sa2 - sa1 * sa1 * invA);
            const double delta = (ka - kb) + (sa1 * invA - h1 * (1.0 / nb));
            const double between = delta * delta * na * nb * (1.0 / dp);
            q = qa + qb + between;
            scale = sa2 + h2 + between;
        }
        if (q * 1e4 >= scale && std::isfinite(q)) return q / dp;
        const double* w = x.data() + (i + 1 - p);
        double s = 0;
        for (std::size_t k = 0; k < p; ++k) s += w[k];
        return squaresOf(w, p, s / dp) / dp;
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

}  // namespace

class TstWindows : public QObject {
    Q_OBJECT

private slots:
    void sumsMatchBlockDefinition_data();
    void sumsMatchBlockDefinition();
    void variancesMatchBlockDefinition_data();
    void variancesMatchBlockDefinition();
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

// Over jumps of a million, huge values and values that are no numbers; the root of each variance
// is the standard deviation.
void TstWindows::variancesMatchBlockDefinition() {
    QFETCH(int, per);
    const auto p = static_cast<std::size_t>(per);
    std::size_t end = 0;
    const std::vector<std::size_t> gaps = stretchGaps(p, end);
    Column x = walk(end + 5 * p + 1, gaps, static_cast<unsigned>(per) + 100);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!isNothing(x[i]) && i % 37 > 30) x[i] += 1e6;
    }
    // Squares beyond the doubles, an infinity and a NaN: those windows take the two passes.
    for (const std::size_t at : {x.size() / 5, x.size() / 3, x.size() / 2}) {
        if (isNothing(x[at])) x[at] = 1;
    }
    x[x.size() / 5] = 1e200;
    x[x.size() / 3] = std::numeric_limits<double>::infinity();
    x[x.size() / 2] = std::numeric_limits<double>::quiet_NaN();
    const Column want = blockVariances(x, p);
    const QString diff = bitsDiffer(rolling(x, x.size(), per, Stat::Variance), want);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    Column roots = want;
    for (double& v : roots) v = isNothing(v) ? v : std::sqrt(v);
    const QString rootDiff = bitsDiffer(rolling(x, x.size(), per, Stat::Std), roots);
    QVERIFY2(rootDiff.isEmpty(), qPrintable(rootDiff));
}

QTEST_APPLESS_MAIN(TstWindows)
#include "tst_windows.moc"
