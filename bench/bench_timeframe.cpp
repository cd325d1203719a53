// Aggregating a long M1 history into the timeframes the service does not serve.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QList>

#include <cmath>

#include "data/candle.h"
#include "data/timeframe.h"

namespace {

// Each bar opens at the previous close and the close follows a sine of the index, so the bars are
// the same on every run, with no gaps between them.
QList<ov::Candle> minuteBars(int count) {
    QList<ov::Candle> bars;
    bars.reserve(count);
    const qint64 start = 1'700'000'040'000;  // a minute boundary
    double price = 1.08;
    for (int i = 0; i < count; ++i) {
        const double next = price + 0.0002 * std::sin(i * 0.37);
        ov::Candle c;
        // Widened before multiplying: at i = 99,999 the product is 5,999,940,000, more than a
        // 32-bit int holds.
        c.time = QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 60'000, Qt::UTC);
        c.open = price;
        c.close = next;
        c.high = std::max(price, next) + 0.0001;
        c.low = std::min(price, next) - 0.0001;
        c.volume = 10 + i % 7;
        bars.append(c);
        price = next;
    }
    return bars;
}

void BM_Aggregate(benchmark::State& state, const char* code) {
    const QList<ov::Candle> bars = minuteBars(100'000);
    // The text conversion of `code` is timed with the aggregation; building the bars is not.
    for (auto _ : state) benchmark::DoNotOptimize(ov::aggregate(bars, QString::fromLatin1(code)));
    // Counts input bars, so the reported rate is M1 bars per second.
    state.SetItemsProcessed(state.iterations() * bars.size());
}

}  // namespace

BENCHMARK_CAPTURE(BM_Aggregate, H4, "H4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Aggregate, MN1, "MN1")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
