// The studies that TA-Lib's C library also has, through the study engine and through the library
// on the same random-walk bars, at 10,000 and 100,000 bars: one line per study with both times
// (medians of interleaved runs) and their ratio, then the whole set's ratio (the sum of the
// engine's medians over the sum of the library's).
//
// The engine's side is one evaluation at the study's defaults, its series finished (cleaned, one
// entry per bar). The library's side is the calls that give the same series, into output arrays
// made once beforehand. Where the two do not do the same work, the note beside the study says
// what the library's side does instead.
//
// Usage: peer_studies [ROUNDS [STUDY...]]   (15 rounds and every study unless given; pin it to one
// core with taskset)

#include <ta_func.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "chart/engine/evaluator.h"
#include "chart/engine/normalize.h"
#include "chart/engine/studylibrary.h"
#include "walkbars.h"

using namespace ov::engine;

namespace {

// The library's inputs and outputs for one bar count.
struct Peer {
    int n = 0;
    const double* o = nullptr;
    const double* h = nullptr;
    const double* l = nullptr;
    const double* c = nullptr;
    const double* v = nullptr;
    std::vector<double> index;  // 0, 1, 2, ... (the x of a fitted line)
    // Each array holds n values. The library packs its results from element 0, so element k
    // belongs to bar beg + k, and the tail of the array stays unused.
    std::vector<std::vector<double>> out;
    // Every library call rewrites beg and count. A study that feeds one call's output to another
    // must copy what it still needs before the second call.
    int beg = 0;
    int count = 0;

    double* at(std::size_t k) { return out[k].data(); }
};

struct Study {
    // Both the name looked up in the engine's library and the name matched against the command
    // line.
    const char* key;
    const char* note;  // what the library's side does where it differs, or empty
    std::function<void(Peer&)> peer;
};

constexpr TA_MAType kSma = TA_MAType_SMA;
constexpr TA_MAType kEma = TA_MAType_EMA;

// The first and last bar of the range, both inclusive: 0 and 9,999 for 10,000 bars. The macro
// expects a Peer named p in scope, as OUT does.
#define END 0, p.n - 1
#define OUT &p.beg, &p.count

// The periods and factors are written out in each call, while the engine's side takes its own
// defaults. The times are comparable only while the two agree, so a changed default in the engine
// has to be repeated here.
std::vector<Study> studies() {
    return {
        {"sma", "", [](Peer& p) { TA_SMA(END, p.c, 20, OUT, p.at(0)); }},
        {"ema", "", [](Peer& p) { TA_EMA(END, p.c, 20, OUT, p.at(0)); }},
        {"wma", "", [](Peer& p) { TA_WMA(END, p.c, 20, OUT, p.at(0)); }},
        {"bollinger", "",
         [](Peer& p) { TA_BBANDS(END, p.c, 20, 2, 2, kSma, OUT, p.at(0), p.at(1), p.at(2)); }},
        {"sar", "", [](Peer& p) { TA_SAR(END, p.h, p.l, 0.02, 0.2, OUT, p.at(0)); }},
        {"rsi", "", [](Peer& p) { TA_RSI(END, p.c, 14, OUT, p.at(0)); }},
        {"macd", "peer's fast average starts where the slow one does",
         [](Peer& p) { TA_MACD(END, p.c, 12, 26, 9, OUT, p.at(0), p.at(1), p.at(2)); }},
        {"stochastic", "",
         [](Peer& p) {
             // A 14-bar range, then a 3-bar simple mean for %K and another for %D.
             TA_STOCH(END, p.h, p.l, p.c, 14, 3, kSma, 3, kSma, OUT, p.at(0), p.at(1));
         }},
        {"atr", "", [](Peer& p) { TA_ATR(END, p.h, p.l, p.c, 14, OUT, p.at(0)); }},
        {"adx", "", [](Peer& p) { TA_ADX(END, p.h, p.l, p.c, 14, OUT, p.at(0)); }},
        {"cci", "", [](Peer& p) { TA_CCI(END, p.h, p.l, p.c, 20, OUT, p.at(0)); }},
        {"stochrsi", "peer: RSI, then a slow stochastic of it (its STOCHRSI has no %K smoothing)",
         [](Peer& p) {
             TA_RSI(END, p.c, 14, OUT, p.at(0));
             // Taken now because TA_STOCH writes p.beg and p.count again. For a 14-period RSI the
             // first result belongs to bar 14, so b is 14 and m is n - 14.
             const int b = p.beg;
             const int m = p.count;
             // The packed RSI stands in for high, low and close, and the range ends at m - 1
             // because only m values were written. Shifting the outputs by b keeps the distance
             // between the two calls' results, and at most m = n - b values follow, so the writes
             // stay within the n elements.
             TA_STOCH(0, m - 1, p.at(0), p.at(0), p.at(0), 14, 3, kSma, 3, kSma, OUT, p.at(1) + b,
                      p.at(2) + b);
         }},
        {"williams", "", [](Peer& p) { TA_WILLR(END, p.h, p.l, p.c, 14, OUT, p.at(0)); }},
        {"momentum", "", [](Peer& p) { TA_MOM(END, p.c, 14, OUT, p.at(0)); }},
        {"dema", "", [](Peer& p) { TA_DEMA(END, p.c, 20, OUT, p.at(0)); }},
        {"tema", "", [](Peer& p) { TA_TEMA(END, p.c, 20, OUT, p.at(0)); }},
        {"trima", "", [](Peer& p) { TA_TRIMA(END, p.c, 20, OUT, p.at(0)); }},
        {"kama", "", [](Peer& p) { TA_KAMA(END, p.c, 10, OUT, p.at(0)); }},
        {"t3", "", [](Peer& p) { TA_T3(END, p.c, 5, 0.7, OUT, p.at(0)); }},
        {"lsma", "", [](Peer& p) { TA_LINEARREG(END, p.c, 25, OUT, p.at(0)); }},
        {"stddev", "", [](Peer& p) { TA_STDDEV(END, p.c, 20, 1, OUT, p.at(0)); }},
        {"variance", "", [](Peer& p) { TA_VAR(END, p.c, 20, 1, OUT, p.at(0)); }},
        {"natr", "", [](Peer& p) { TA_NATR(END, p.h, p.l, p.c, 14, OUT, p.at(0)); }},
        {"roc", "", [](Peer& p) { TA_ROC(END, p.c, 12, OUT, p.at(0)); }},
        {"ppo", "peer: PPO, then an EMA of it for the signal line",
         [](Peer& p) {
             // The ratio is written from element 0, with p.beg telling which bar it starts at.
             TA_PPO(END, p.c, 12, 26, kEma, OUT, p.at(0));
             const int b = p.beg;
             // Only the p.count values just written are averaged. The output is shifted by the
             // PPO's first bar, read beforehand into b since this call overwrites p.beg.
             TA_EMA(0, p.count - 1, p.at(0), 9, OUT, p.at(1) + b);
         }},
        {"aroon", "", [](Peer& p) { TA_AROON(END, p.h, p.l, 25, OUT, p.at(0), p.at(1)); }},
        {"aroonosc", "", [](Peer& p) { TA_AROONOSC(END, p.h, p.l, 25, OUT, p.at(0)); }},
        {"trix", "", [](Peer& p) { TA_TRIX(END, p.c, 15, OUT, p.at(0)); }},
        {"cmo", "", [](Peer& p) { TA_CMO(END, p.c, 14, OUT, p.at(0)); }},
        {"ultimate", "", [](Peer& p) { TA_ULTOSC(END, p.h, p.l, p.c, 7, 14, 28, OUT, p.at(0)); }},
        {"bop", "", [](Peer& p) { TA_BOP(END, p.o, p.h, p.l, p.c, OUT, p.at(0)); }},
        {"obv", "", [](Peer& p) { TA_OBV(END, p.c, p.v, OUT, p.at(0)); }},
        {"adl", "", [](Peer& p) { TA_AD(END, p.h, p.l, p.c, p.v, OUT, p.at(0)); }},
        {"mfi", "", [](Peer& p) { TA_MFI(END, p.h, p.l, p.c, p.v, 14, OUT, p.at(0)); }},
        {"chaikinosc", "peer's averages start at the first bar, without a mean of a window",
         [](Peer& p) { TA_ADOSC(END, p.h, p.l, p.c, p.v, 3, 10, OUT, p.at(0)); }},
        {"volumeroc", "", [](Peer& p) { TA_ROC(END, p.v, 14, OUT, p.at(0)); }},
        {"truerange", "", [](Peer& p) { TA_TRANGE(END, p.h, p.l, p.c, OUT, p.at(0)); }},
        {"stderr", "peer: LINEARREG and STDDEV (it has no standard error of the fitted line)",
         [](Peer& p) {
             TA_LINEARREG(END, p.c, 20, OUT, p.at(0));
             TA_STDDEV(END, p.c, 20, 1, OUT, p.at(1));
         }},
        {"slope", "", [](Peer& p) { TA_LINEARREG_SLOPE(END, p.c, 20, OUT, p.at(0)); }},
        {"rsquared", "peer: CORREL of close with the bar index (r, not squared)",
         [](Peer& p) { TA_CORREL(END, p.index.data(), p.c, 20, OUT, p.at(0)); }},
        {"imi", "", [](Peer& p) { TA_IMI(END, p.o, p.c, 14, OUT, p.at(0)); }},
        {"donchian", "peer: MAX of high and MIN of low (no middle line)",
         [](Peer& p) {
             TA_MAX(END, p.h, 20, OUT, p.at(0));
             TA_MIN(END, p.l, 20, OUT, p.at(1));
         }},
        {"highlow", "",
         [](Peer& p) {
             TA_SMA(END, p.h, 20, OUT, p.at(0));
             TA_SMA(END, p.l, 20, OUT, p.at(1));
         }},
        {"ao", "peer: MEDPRICE, two SMAs of it (no difference)",
         [](Peer& p) {
             // The median price needs no earlier bars, so it fills all n elements and the averages
             // below can run over the full range, unlike the chained RSI and PPO above.
             TA_MEDPRICE(END, p.h, p.l, OUT, p.at(0));
             TA_SMA(END, p.at(0), 5, OUT, p.at(1));
             TA_SMA(END, p.at(0), 34, OUT, p.at(2));
         }},
    };
}

#undef END
#undef OUT

using Clock = std::chrono::steady_clock;

// Seconds per run of `f`, over `reps` runs.
template <class F>
double timeOf(F&& f, int reps) {
    // One pair of clock readings spans all the runs, so the cost of reading the clock is spread
    // over them. `reps` must be at least 1, as it is the divisor.
    const auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i) f();
    return std::chrono::duration<double>(Clock::now() - t0).count() / reps;
}

// Sorts its own copy, leaving the caller's samples in order. It needs at least one sample, which
// main ensures by running at least one round. An even count gives the mean of the middle two: 1,
// 2, 4, 9 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which becomes one round. The round count
    // therefore has to be given before any study names.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (TA_Initialize() != TA_SUCCESS) {
        std::puts("Peer benchmark skipped: TA-Lib did not initialise");
        // A skipped benchmark ends with success, so a script that runs it does not stop here.
        return 0;
    }
    std::vector<Study> list = studies();
    if (argc > 2) {
        const std::vector<std::string> only(argv + 2, argv + argc);
        // The comparison is by content, since each element of `only` is a std::string. The studies
        // that remain keep the table's order, not that of the command line.
        std::erase_if(list, [&only](const Study& s) {
            return std::find(only.begin(), only.end(), s.key) == only.end();
        });
    }
    std::printf("%-11s %8s %11s %11s %7s  %s\n", "study", "bars", "engine us", "peer us", "ratio",
                "note");
    for (const int count : {10'000, 100'000}) {
        const Bars bars = randomWalkBars(count);
        Peer p;
        p.n = count;
        // These pointers borrow the arrays in `bars`, which is declared before p and lives for the
        // whole pass at this bar count.
        p.o = bars.open.data();
        p.h = bars.high.data();
        p.l = bars.low.data();
        p.c = bars.close.data();
        p.v = bars.volume.data();
        for (int i = 0; i < count; ++i) p.index.push_back(i);
        // Three arrays cover the studies with the most outputs, such as the Bollinger bands and
        // MACD.
        p.out.assign(3, std::vector<double>(std::size_t(count), 0.0));
        double engineSum = 0;
        double peerSum = 0;
        int slower = 0;
        for (const Study& s : list) {
            const ov::StudyEntry* study = ov::findStudy(std::string_view(s.key));
            // A key the engine does not know ends the whole run with a failure code, because the
            // totals would otherwise cover fewer studies than the list.
            if (!study) {
                std::printf("%-11s not in the library\n", s.key);
                return 1;
            }
            // Resolved once outside the timed function, so this work is not charged to the engine.
            const ParamValues params = canonicalParams(*study, {});
            const auto engine = [&] {
                // The result is created and destroyed within the call, so the engine's time
                // includes allocating and freeing its series.
                StudyResult r = evaluateEntry(*study->entry, bars, params);
                // An evaluation that yields nothing would look very fast; stopping here keeps it
                // out of the figures.
                if (r.series.empty()) std::abort();
            };
            const auto peer = [&] { s.peer(p); };
            // Enough runs per sample for about 2 ms of the faster side.
            engine();
            // One untimed call of each side first, so that first-use costs stay out of the
            // estimate below.
            peer();
            const double once = std::min(timeOf(engine, 3), timeOf(peer, 3));
            // Both sides use the same count. If the faster one takes 3 us, 0.002 / 0.000003 gives
            // 666 runs; at 5 ms the quotient truncates to 0 and is raised to 1. The 1e-9 floor
            // avoids dividing by zero and keeps the quotient within an int.
            const int reps = std::clamp(int(0.002 / std::max(once, 1e-9)), 1, 10'000);
            std::vector<double> te;
            std::vector<double> tp;
            for (int r = 0; r < rounds; ++r) {
                // Interleaved, each side first in every other round.
                if (r % 2) {
                    tp.push_back(timeOf(peer, reps));
                    te.push_back(timeOf(engine, reps));
                } else {
                    te.push_back(timeOf(engine, reps));
                    tp.push_back(timeOf(peer, reps));
                }
            }
            const double e = median(te);
            const double q = median(tp);
            engineSum += e;
            peerSum += q;
            // The comparison adds 1 or 0, counting the studies where the engine's median is the
            // larger.
            slower += e > q;
            // Times go from seconds to microseconds. A ratio above 1 means the engine took longer.
            std::printf("%-11s %8d %11.1f %11.1f %6.2fx  %s\n", s.key, count, e * 1e6, q * 1e6,
                        e / q, s.note);
            // Shows each row as soon as it is measured, also when the output goes to a pipe.
            std::fflush(stdout);
        }
        // Dividing the sums lets long studies weigh more than short ones: 10 against 5 us and 100
        // against 100 us give 110 / 105, about 1.05, where the mean of the two ratios would be
        // 1.5.
        std::printf("%-11s %8d %11.1f %11.1f %6.2fx  %d of %zu slower\n", "all", count,
                    engineSum * 1e6, peerSum * 1e6, engineSum / peerSum, slower, list.size());
    }
    TA_Shutdown();
    return 0;
}
