// The margin calculator's figures on each quotes poll (the conversion looks through the whole
// quote list) and the costs report read into its page's texts.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "state/margincalc.h"
#include "ui/account/costreports.h"

using namespace ov;

namespace {

// n instruments, the conversion quotes for the cross pair last: the slowest look-up.
QList<Quote> quotes(int n) {
    QList<Quote> out;
    // The id is taken before the append, so it equals the quote's index in the list: SYM0 gets 0
    // and, with n = 36, EURGBP gets 36.
    const auto add = [&out](const QString& symbol, double bid, double ask, int digits) {
        Quote q;
        q.id = out.size();
        q.symbol = symbol;
        q.bid = bid;
        q.ask = ask;
        q.digits = digits;
        out.append(q);
    };
    for (int i = 0; i < n; ++i)
        add(QStringLiteral("SYM") + QString::number(i), 100 + i, 100.1 + i, 2);
    // BM_MarginFigures finds EURGBP as the third quote from the end, so these three must stay last
    // and in this order.
    add(QStringLiteral("EURGBP"), 0.8659, 0.8661, 5);
    add(QStringLiteral("EURUSD"), 1.0999, 1.1001, 5);
    add(QStringLiteral("GBPUSD"), 1.2699, 1.2701, 5);
    return out;
}

void BM_MarginFigures(benchmark::State& state) {
    const QList<Quote> list = quotes(int(state.range(0)));
    // With Arg(36) the list holds 39 quotes and this is index 36. The reference stays valid
    // because the list is const and outlives the loop.
    const Quote& cross = list[list.size() - 3];
    Me me;
    me.equity = Money(1000000, QStringLiteral("USD"));
    me.freeMargin = me.equity;
    for (auto _ : state) {
        calc::MarginFigures f = calc::marginFigures(cross, list, Side::buy, QStringLiteral("1.00"),
                                                    QStringLiteral("100"), me);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_MarginFigures)->Arg(36)->Arg(500);

void BM_CostReportView(benchmark::State& state) {
    // Parsed once, before the timed loop, so that the figure covers building the view from the
    // reply and not the parsing of JSON text.
    Json reply = Json::parse(R"({"currency":"USD","total":{"trades":400,"cost_share":0.12,
        "spread_unknown":3,"avg_slippage_points":0.4,"gross":1000000,"spread":12500,
        "commission":7000,"swap":-300,"net":980200},"months":[]})");
    // The month text has a fixed leading zero, 2026-01 to 2026-06, which works for one-digit
    // months only.
    for (int m = 1; m <= 6; ++m)
        reply["months"].push_back(Json{{"month", "2026-0" + std::to_string(m)},
                                       {"net", 1000 * m},
                                       {"trades", 60},
                                       {"gross", 2000 * m},
                                       {"spread", 300},
                                       {"swap", -20}});
    for (auto _ : state) {
        CostReportView v = costReportView(reply);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CostReportView);

}  // namespace

BENCHMARK_MAIN();
