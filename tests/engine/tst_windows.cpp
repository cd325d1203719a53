// The window statistics bit for bit against their sums written out window by window, in the
// order in which they are meant to be added.

#include <QtTest>
#include <bit>
#include <cmath>
#include <cstdint>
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

// Sum, mean or weighted mean of every window, one window at a time: within each stretch of
// present values the bars fall into blocks of p from its first bar; a window is a whole block,
// summed from its first bar, or the head of a block (from its first bar) and the tail of the one
// before (from that block's last bar back), the weighted tail being the sum of the running tails.
Column blockSums(const Column& x, std::size_t p, Stat stat) {
    const double dp = static_cast<double>(p);
    Column out(x.size(), kNothing);
    std::size_t from = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (isNothing(x[i])) {
            from = i + 1;
            continue;
        }
        if (i + 1 < from + p) continue;
        const std::size_t block = from + (i - from) / p * p;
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
        if (stat == Stat::Sum) out[i] = sum;
        if (stat == Stat::Sma) out[i] = sum / dp;
        if (stat == Stat::Wma) out[i] = weighted / (dp * (dp + 1) / 2);
    }
    return out;
}

}  // namespace

class TstWindows : public QObject {
    Q_OBJECT

private slots:
    void sumsMatchBlockDefinition_data();
    void sumsMatchBlockDefinition();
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
    // Stretches of every length from p - 1 to 6p + 3 bars, one after the other.
    std::vector<std::size_t> gaps;
    std::size_t at = 0;
    for (std::size_t len = p - 1; len <= 6 * p + 3; len += std::max<std::size_t>(1, p / 3)) {
        at += len;
        gaps.push_back(at);
        ++at;
    }
    const Column x = walk(at + 5 * p + 1, gaps, static_cast<unsigned>(per));
    const Column got = rolling(x, x.size(), per, static_cast<Stat>(stat));
    const Column want = blockSums(x, p, static_cast<Stat>(stat));
    QCOMPARE(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        QVERIFY2(std::bit_cast<std::uint64_t>(got[i]) == std::bit_cast<std::uint64_t>(want[i]),
                 qPrintable(QStringLiteral("bar %1: %2 vs %3")
                                .arg(i)
                                .arg(got[i], 0, 'g', 17)
                                .arg(want[i], 0, 'g', 17)));
    }
}

QTEST_APPLESS_MAIN(TstWindows)
#include "tst_windows.moc"
