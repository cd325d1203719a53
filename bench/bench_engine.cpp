// Study evaluation over 5,000 bars: a few heavy studies one by one, then the whole library.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>

#include "chart/engine/evaluator.h"
#include "chart/engine/studylibrary.h"

using namespace ov::engine;

namespace {

const Bars& bars5000() {
    static const Bars bars = [] {
        std::mt19937 gen(1);
        std::normal_distribution<double> step(0, 0.0008);
        std::uniform_real_distribution<double> spread(0.00005, 0.0015);
        std::uniform_real_distribution<double> vol(50, 4000);
        Bars b;
        b.reserve(5000);
        double close = 1.0850;
        const std::int64_t start = 1'704'067'200'000;  // 2024-01-01T00:00:00Z
        for (int i = 0; i < 5000; ++i) {
            const double open = close;
            close = std::max(0.5, close + step(gen));
            const double high = std::max(open, close) + spread(gen);
            const double low = std::min(open, close) - spread(gen);
            b.push(start + std::int64_t(i) * 900'000, open, high, low, close, vol(gen));
        }
        return b;
    }();
    return bars;
}

void BM_Study(benchmark::State& state, const char* key, ov::Json params) {
    const Bars& bars = bars5000();
    for (auto _ : state) {
        StudyResult r = evaluate(key, bars, params);
        benchmark::DoNotOptimize(r.series.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(bars.size()));
}

void BM_AllStudies(benchmark::State& state) {
    const Bars& bars = bars5000();
    const ov::Json none = ov::Json::object();
    for (auto _ : state) {
        for (const ov::StudyEntry& study : ov::studyDefinitions()) {
            StudyResult r = evaluate(study.key, bars, none);
            benchmark::DoNotOptimize(r.series.data());
        }
    }
}

void BM_NormalizeStudy(benchmark::State& state) {
    const ov::Json record = {
        {"type", "bb"}, {"id", "i1"}, {"params", {{"mult", 2.5}, {"period", 30}}}};
    for (auto _ : state) benchmark::DoNotOptimize(normalizeStudy(record));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Study, sma, "sma", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, sma_500, "sma", ov::Json{{"period", 500}});
BENCHMARK_CAPTURE(BM_Study, bollinger, "bollinger", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, stddev_500, "stddev", ov::Json{{"period", 500}});
BENCHMARK_CAPTURE(BM_Study, ichimoku, "ichimoku", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, stochrsi, "stochrsi", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, adx, "adx", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, kst, "kst", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, connors, "connors", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, t3, "t3", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, stderr_bands, "stderr", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, trendintensity_500, "trendintensity", ov::Json{{"period", 500}});
BENCHMARK_CAPTURE(BM_Study, pivot_classic, "pivot_classic", ov::Json::object());
BENCHMARK(BM_AllStudies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeStudy);

BENCHMARK_MAIN();
