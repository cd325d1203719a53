// Exponential and Wilder smoothing, and several smoothings walked together.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "chart/engine/lanes.h"
#include "chart/engine/ops.h"

namespace ov::engine {

using namespace lanes;

namespace {

// Stages J... in one walk, each smoother's state held in registers of its own: each waits only on
// its own previous value, so the stages' steps overlap instead of following each other. A stage
// that reads an earlier one reads the value that one made at the same bar. Warm-ups and gaps go
// bar by bar through `Smoother::step`. While every stage has a previous value the walk takes
// blocks of bars with the smoothing step alone, the same operations on the same values: a gap (a
// NaN to the arithmetic), a NaN or an infinity leaves a previous value that is not finite at the
// end of the block, and only then is the block walked again bar by bar.
template <std::size_t... J>
void walkTogether(std::index_sequence<J...>, const SmoothStage* stages,
                  const double* const* sources, double* const* outs, std::size_t n, bool* spoilt) {
    constexpr std::size_t kBlock = 64;
    Smoother walks[] = {
        Smoother(static_cast<std::size_t>(std::max(stages[J].per, 1)), stages[J].wilder)...};
    const double* const src[] = {sources[J]...};
    double* const out[] = {outs[J]...};
    const double alpha[] = {walks[J].alpha...};
    std::size_t until = 0;  // bar by bar at least up to here
    for (std::size_t i = 0; i < n;) {
        for (; i < n; ++i) {
            (
                [&] {
                    const double r = walks[J].step(src[J][i]);
                    spoilt[J] |= spoils(r);
                    out[J][i] = r;
                }(),
                ...);
            if (i + 1 >= until && (!isNothing(walks[J].prev) && ...)) {
                ++i;
                break;
            }
        }
        double prev[] = {walks[J].prev...};
        while (i < n) {
            const std::size_t end = std::min(n, i + kBlock);
            const double start[] = {prev[J]...};
            for (std::size_t b = i; b < end; ++b) {
                ((out[J][b] = prev[J] = prev[J] + alpha[J] * (src[J][b] - prev[J])), ...);
            }
            // A number that is not finite stays so from one step to the next.
            if ((std::isfinite(prev[J]) && ...)) {
                i = end;
                continue;
            }
            ((prev[J] = start[J]), ...);
            until = end;
            break;
        }
        ((walks[J].prev = prev[J]), ...);
    }
}

template <std::size_t K>
void walkOf(const SmoothStage* stages, const double* const* sources, double* const* outs,
            std::size_t n, bool* spoilt) {
    walkTogether(std::make_index_sequence<K>(), stages, sources, outs, n, spoilt);
}

}  // namespace

Column smooth(const Column& x, std::size_t n, int per, bool wilder, bool* clean) {
    Column out = newColumnRaw(n);
    const std::size_t m = std::min(n, x.size());
    SmoothStage stage;
    stage.per = per;
    stage.wilder = wilder;
    const double* const source = x.data();
    double* const to = out.data();
    bool spoilt = false;
    walkOf<1>(&stage, &source, &to, m, &spoilt);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(m), out.end(), kNothing);
    if (clean) *clean = !spoilt;
    return out;
}

void smoothTogether(std::vector<SmoothStage>& stages, std::size_t n) {
    const std::size_t k = stages.size();
    std::vector<double*> outs(k);
    std::vector<const double*> sources(k);
    for (std::size_t j = 0; j < k; ++j) {
        stages[j].out = newColumnRaw(n);
        outs[j] = stages[j].out.data();
    }
    // Up to kWidth at a time: a stage reads only earlier ones, done by then or in the same walk.
    using Walk =
        void (*)(const SmoothStage*, const double* const*, double* const*, std::size_t, bool*);
    constexpr std::size_t kWidth = 8;
    static constexpr Walk kWalks[kWidth] = {
        walkOf<1>, walkOf<2>, walkOf<3>, walkOf<4>, walkOf<5>, walkOf<6>, walkOf<7>, walkOf<8>,
    };
    for (std::size_t j = 0; j < k;) {
        const std::size_t w = std::min(kWidth, k - j);
        bool bad[kWidth] = {};
        for (std::size_t s = j; s < j + w; ++s) {
            const int from = stages[s].from;
            sources[s] = from >= 0 ? outs[static_cast<std::size_t>(from)] : stages[s].x;
        }
        kWalks[w - 1](stages.data() + j, sources.data() + j, outs.data() + j, n, bad);
        for (std::size_t t = 0; t < w; ++t) stages[j + t].clean = !bad[t];
        j += w;
    }
}

}  // namespace ov::engine
