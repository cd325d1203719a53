// Study evaluation over 10,000 bars: the whole library at its defaults and with every window at
// its largest, the same without the step from evaluated series to painted ones, a cache hit, and
// the heaviest studies one by one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "chart/engine/evaluator.h"
#include "chart/engine/execution.h"
#include "chart/engine/studylibrary.h"
#include "chart/indicators.h"
#include "chart/studycache.h"
#include "walkbars.h"

using namespace ov::engine;

namespace {

constexpr int kBars = 10'000;

const std::shared_ptr<const Bars>& bars() {
    static const std::shared_ptr<const Bars> b =
        std::make_shared<const Bars>(randomWalkBars(kBars));
    return b;
}

// A window parameter: a whole number other than the bars-per-year factor.
bool isWindow(const ov::IndParam& p) {
    return !p.decimal && p.key != "annual";
}

// Every study with its parameter values: the defaults, or every window at its maximum.
std::vector<std::pair<const ov::IndDef*, ov::IndValues>> library(bool maxWindows) {
    std::vector<std::pair<const ov::IndDef*, ov::IndValues>> out;
    for (const ov::IndDef& def : ov::indicatorDefs()) {
        ov::IndValues values;
        for (const ov::IndParam& p : def.params)
            values.emplace_back(p.key, maxWindows && isWindow(p) ? p.max : p.value);
        out.emplace_back(&def, std::move(values));
    }
    return out;
}

void runLibrary(benchmark::State& state, bool maxWindows) {
    const Bars& b = *bars();
    const auto studies = library(maxWindows);
    const ov::OvColors colors;
    for (auto _ : state) {
        for (const auto& [def, values] : studies) {
            ov::IndResult r = def->compute(b, values, colors);
            benchmark::DoNotOptimize(r.series.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(studies.size()));
}

void BM_AllStudiesDefault(benchmark::State& state) {
    runLibrary(state, false);
}

void BM_AllStudiesMaxPeriods(benchmark::State& state) {
    runLibrary(state, true);
}

// The library at its defaults through the evaluator alone: what BM_AllStudiesDefault spends
// beyond this is the making of parameters, series, names and colours around it.
void BM_AllStudiesEvaluateOnly(benchmark::State& state) {
    const Bars& b = *bars();
    const auto studies = library(false);
    for (auto _ : state) {
        for (const auto& [def, values] : studies) {
            StudyResult r = evaluateEntry(*def->entry->entry, b, values);
            benchmark::DoNotOptimize(r.series.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(studies.size()));
}

// The same with every operation on its own, as the planner plans it unfused: what the fused
// groups (smoothings walked together) save.
void BM_AllStudiesUnfused(benchmark::State& state) {
    const Bars& b = *bars();
    const auto studies = library(false);
    Execution apart;
    apart.fused = false;
    for (auto _ : state) {
        for (const auto& [def, values] : studies) {
            StudyResult r = evaluateEntry(*def->entry->entry, b, values, apart);
            benchmark::DoNotOptimize(r.series.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(studies.size()));
}

// A full cache of the default capacity; the study asked for is the one used longest ago.
void BM_StudyCacheHit(benchmark::State& state) {
    ov::StudyCache cache;
    const auto studies = library(false);
    const ov::OvColors colors;
    for (std::size_t i = 0; i < 32; ++i)
        cache.result(*studies[i].first, bars(), studies[i].second, colors);
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& [def, values] = studies[next];
        benchmark::DoNotOptimize(cache.result(*def, bars(), values, colors).get());
        next = (next + 1) % 32;
    }
}

void BM_Study(benchmark::State& state, const char* key, ov::Json params) {
    const Bars& b = *bars();
    for (auto _ : state) {
        StudyResult r = evaluate(key, b, params);
        benchmark::DoNotOptimize(r.series.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(b.size()));
}

void BM_NormalizeStudy(benchmark::State& state) {
    const ov::Json record = {
        {"type", "bb"}, {"id", "i1"}, {"params", {{"mult", 2.5}, {"period", 30}}}};
    for (auto _ : state) benchmark::DoNotOptimize(normalizeStudy(record));
}

}  // namespace

BENCHMARK(BM_AllStudiesDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllStudiesMaxPeriods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllStudiesEvaluateOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllStudiesUnfused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudyCacheHit);
// The heaviest studies, at their defaults and with their windows at the largest.
BENCHMARK_CAPTURE(BM_Study, sma, "sma", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, connors, "connors", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, kst, "kst", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, stochrsi, "stochrsi", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, adx, "adx", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, stc, "stc", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, t3, "t3", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, ichimoku, "ichimoku", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, pivot_classic, "pivot_classic", ov::Json::object());
BENCHMARK_CAPTURE(BM_Study, stderr_500, "stderr", ov::Json{{"period", 500}});
BENCHMARK_CAPTURE(BM_Study, cci_500, "cci", ov::Json{{"period", 500}});
BENCHMARK_CAPTURE(BM_Study, alma_500, "alma", ov::Json{{"period", 500}});
BENCHMARK_CAPTURE(BM_Study, connors_500, "connors", ov::Json{{"period", 500}});
BENCHMARK(BM_NormalizeStudy);

BENCHMARK_MAIN();
