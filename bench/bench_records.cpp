// Decoding cost of the polled replies: GET /quotes (1,000 instruments, every second on the UI
// thread) and GET /positions (200 positions, every 2 seconds).

#include <benchmark/benchmark.h>

#include <QString>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/jsonread.h"
#include "core/wire.h"
#include "data/account.h"
#include "data/quote.h"

using namespace ov;

namespace {

// Times the turning of reply text into Quote and Position values, with parsing and row decoding
// measured both apart and together. Quotes go by two routes: a Json tree read through
// decodeQuotes(), or a JsonDoc whose nodes decodeQuotesInPlace() reads directly. Positions use the
// tree route only. The decoders skip a row that raises WireError, so the cases that time parsing
// and decoding together first check that the full count comes back; otherwise dropped rows would
// pass for speed.
constexpr std::array<std::string_view, 2> kQuoteKeys{"quotes", "prices"};
constexpr std::array<std::string_view, 1> kPositionKeys{"positions"};

const char* const kClasses[] = {"forex", "metals", "indices", "energy", "crypto", "stocks"};

// A quotes reply as the service sends it: prices on the row, the instrument's conditions in a
// nested object (nested = true) or all members flat on the row.
std::string quotesReply(int count, bool nested) {
    // Values are computed from the row index without random numbers, so the text is the same on
    // each run. Bids rise from 1.0 to about 8.30 over 1,000 rows.
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        const double bid = 1.0 + i * 0.00731;
        const std::string symbol = "SYM" + std::to_string(i) + "USD";
        // One instrument in 50 is close_only, which makes 20 of 1,000; the rest are full.
        Json inst = {
            {"id", 1000 + i},
            {"symbol", symbol},
            {"description", "Instrument " + std::to_string(i) + " vs US Dollar"},
            {"asset_class", kClasses[i % 6]},
            {"digits", 5},
            {"contract_size", 100000},
            {"min_lot", 0.01},
            {"max_lot", 100.0},
            {"lot_step", 0.01},
            {"commission_per_lot", 700},
            {"swap_long", -6.53},
            {"swap_short", 1.27},
            {"trade_mode", i % 50 == 0 ? "close_only" : "full"},
            {"margin_currency", "USD"},
        };
        Json row = {
            {"instrument_id", 1000 + i},    {"bid", bid},
            {"ask", bid + 0.00012},         {"change_pct", -0.37 + i * 0.001},
            {"session_high", bid + 0.0045}, {"session_low", bid - 0.0038},
            {"time", 1700000000123LL + i},
        };
        // Both shapes carry the same conditions, so their timings differ by layout and not by
        // content. The flat form leaves out "id", whose value the row already holds as
        // instrument_id.
        if (nested) {
            row["instrument"] = std::move(inst);
        } else {
            for (auto& [key, value] : inst.items())
                if (key != "id") row[key] = value;
        }
        rows.push_back(std::move(row));
    }
    return Json{{"quotes", std::move(rows)}, {"server_time", 1700000000123LL}}.dump();
}

// Spreads the positions over 40 instruments, so 200 positions give five on each. Odd rows have a
// stop of 0.0, and three rows in four a target of 0.0. Profit starts at -1250 and grows by 37 a
// row, turning positive at i = 34 (-1250 + 1258 = 8), so both signs are decoded.
std::string positionsReply(int count) {
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        rows.push_back({
            {"id", std::to_string(880000 + i)},
            {"instrument_id", 1000 + i % 40},
            {"symbol", "SYM" + std::to_string(i % 40) + "USD"},
            {"side", i % 3 == 0 ? "sell" : "buy"},
            {"lots", 0.1 * (1 + i % 7)},
            {"open_price", 1.08451 + i * 0.0001},
            {"current_price", 1.08512 + i * 0.0001},
            {"sl", i % 2 == 0 ? 1.07 : 0.0},
            {"tp", i % 4 == 0 ? 1.1 : 0.0},
            {"profit", -1250 + i * 37},
            {"swap", -18},
            {"commission", -700},
            {"opened_at", "2024-05-01T12:00:00Z"},
            {"order_id", std::to_string(770000 + i)},
            {"comment", ""},
            {"magic", 0},
        });
    }
    return Json{{"positions", std::move(rows)}}.dump();
}

// asList() yields pointers to rows inside the reply, so the reply has to live until the loop is
// done. The result can be shorter than the row list, because a row that fails with WireError is
// left out and the rest go on; other exceptions pass to the caller.
std::vector<Quote> decodeQuotes(const Json& reply) {
    std::vector<Quote> out;
    const std::vector<const Json*> rows = asList(reply, u"/quotes", kQuoteKeys);
    out.reserve(rows.size());
    for (const Json* row : rows) {
        try {
            out.push_back(Quote::fromJson(*row));
        } catch (const WireError&) {
        }
    }
    return out;
}

// As the quotes poll reads its reply: in place in the fast parser's document.
std::vector<Quote> decodeQuotesInPlace(const JsonDoc& reply) {
    std::vector<Quote> out;
    const std::vector<DomNode> rows = asList(reply.root(), u"/quotes", kQuoteKeys);
    out.reserve(rows.size());
    for (const DomNode& row : rows) {
        try {
            out.push_back(Quote::fromDom(row));
        } catch (const WireError&) {
        }
    }
    return out;
}

// Works as decodeQuotes() does, with the currency handed in because the generated rows don't carry
// one.
std::vector<Position> decodePositions(const Json& reply, const QString& currency) {
    std::vector<Position> out;
    const std::vector<const Json*> rows = asList(reply, u"/positions", kPositionKeys);
    out.reserve(rows.size());
    for (const Json* row : rows) {
        try {
            out.push_back(Position::fromJson(*row, currency));
        } catch (const WireError&) {
        }
    }
    return out;
}

// Call this after the timed loop: the iteration count is still zero before it, and so would be the
// byte total. The total is iterations times the text size, from which the library derives bytes
// per second.
void quotesCounters(benchmark::State& state, size_t bytes) {
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Arg: 1 = instrument conditions nested under "instrument", 0 = flat rows.
void BM_QuotesParse(benchmark::State& state) {
    const std::string text = quotesReply(1000, state.range(0) != 0);
    // The parsed tree is a temporary that dies at the end of the statement, so the cost of freeing
    // it is part of each iteration.
    for (auto _ : state) benchmark::DoNotOptimize(*ov::parseJson(text));
    quotesCounters(state, text.size());
}

// The tree is parsed once before the loop, which leaves only row lookup and conversion in the
// timing.
void BM_QuotesDecode(benchmark::State& state) {
    const std::string text = quotesReply(1000, state.range(0) != 0);
    const Json reply = *ov::parseJson(text);
    for (auto _ : state) benchmark::DoNotOptimize(decodeQuotes(reply));
    quotesCounters(state, text.size());
}

// The poll's whole cost from the reply text: parsed once, read in place.
void BM_QuotesParseAndDecode(benchmark::State& state) {
    const std::string text = quotesReply(1000, state.range(0) != 0);
    // This trial decode runs untimed. Once SkipWithError is called, the loop below ends without
    // running its body and the case is reported as an error.
    if (decodeQuotesInPlace(*JsonDoc::parse(text)).size() != 1000)
        state.SkipWithError("rows dropped");
    for (auto _ : state) benchmark::DoNotOptimize(decodeQuotesInPlace(*JsonDoc::parse(text)));
    quotesCounters(state, text.size());
}

// The fast parser alone, without reading rows. Set against BM_QuotesParse it compares the two
// parsers on the same text.
void BM_QuotesParseInPlace(benchmark::State& state) {
    const std::string text = quotesReply(1000, state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(JsonDoc::parse(text));
    quotesCounters(state, text.size());
}

void BM_QuotesDecodeInPlace(benchmark::State& state) {
    const std::string text = quotesReply(1000, state.range(0) != 0);
    // The document is kept for the whole loop because the nodes are read in place inside it.
    const std::optional<JsonDoc> reply = JsonDoc::parse(text);
    for (auto _ : state) benchmark::DoNotOptimize(decodeQuotesInPlace(*reply));
    quotesCounters(state, text.size());
}

// The same through a Json tree, as replies the fast parser declines go.
void BM_QuotesParseAndDecodeTree(benchmark::State& state) {
    const std::string text = quotesReply(1000, state.range(0) != 0);
    // The temporary tree lasts until the end of the full expression, long enough for
    // decodeQuotes(), which returns its quotes by value.
    if (decodeQuotes(*ov::parseJson(text)).size() != 1000) state.SkipWithError("rows dropped");
    for (auto _ : state) benchmark::DoNotOptimize(decodeQuotes(*ov::parseJson(text)));
    quotesCounters(state, text.size());
}

void BM_PositionsParseAndDecode(benchmark::State& state) {
    const std::string text = positionsReply(200);
    const QString currency = QStringLiteral("USD");
    if (decodePositions(*ov::parseJson(text), currency).size() != 200)
        state.SkipWithError("rows dropped");
    for (auto _ : state) benchmark::DoNotOptimize(decodePositions(*ov::parseJson(text), currency));
    // Only the size is reported here, with no bytes per second as in the quotes cases.
    state.counters["bytes"] = double(text.size());
}

void BM_PositionsDecode(benchmark::State& state) {
    // Json::parse throws on malformed text, where ov::parseJson returns an optional. It runs once,
    // outside the timing.
    const Json reply = Json::parse(positionsReply(200));
    const QString currency = QStringLiteral("USD");
    for (auto _ : state) benchmark::DoNotOptimize(decodePositions(reply, currency));
}

}  // namespace

// Each quotes case runs twice, first with nested rows (1) and then with flat ones (0).
BENCHMARK(BM_QuotesParse)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotesDecode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotesParseAndDecode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotesParseInPlace)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotesDecodeInPlace)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotesParseAndDecodeTree)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// Positions are reported in microseconds, as 200 rows are far less work than 1,000 quotes.
BENCHMARK(BM_PositionsParseAndDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PositionsDecode)->Unit(benchmark::kMicrosecond);

// Supplies main(). No QApplication is created, since these cases use Qt value types such as
// QString and no widgets.
BENCHMARK_MAIN();
