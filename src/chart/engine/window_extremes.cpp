// The highest and lowest value of every window: blocks of p bars, like the sums.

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
#include "chart/engine/windows.h"

namespace ov::engine::windows {

using namespace lanes;

namespace {

// Largest or smallest value of every window of w[0 .. len), NaN standing as the neutral value:
// block by block like the sums, the windows that end in a block two at a time.
template <bool Highest, bool Clean>
void windowExtremes(const double* w, std::size_t len, std::size_t p, double* out) {
    constexpr double neutral = Highest ? -std::numeric_limits<double>::infinity()
                                       : std::numeric_limits<double>::infinity();
    const auto better = [](double a, double b) {
        return Highest ? (a > b ? a : b) : (a < b ? a : b);
    };
    const auto value = [](double v) { return !Clean && std::isnan(v) ? neutral : v; };
    std::vector<double> buffer(2 * (p + 1), neutral);
    double* tail = buffer.data();
    double* next = tail + (p + 1);
    for (std::size_t s = 0; s < len; s += p) {
        const std::size_t m = std::min(len - s, p);
        const double* b = w + s;
        double* o = out + s;
        double head = neutral;
        if (m < p) {
            for (std::size_t u = 0; u < m; ++u) {
                head = better(head, value(b[u]));
                o[u] = better(tail[u + 1], head);
            }
        } else if (s == 0) {
            // No window ends before the block's last bar.
            double back = neutral;
            for (std::size_t u = 0; u + 1 < p; ++u) {
                head = better(head, value(b[u]));
                back = better(back, value(b[p - 1 - u]));
                next[p - 1 - u] = back;
            }
            o[p - 1] = better(head, value(b[p - 1]));
        } else {
            double back = neutral;
            std::size_t u = 0;
            for (; u + 2 < p; u += 2) {
                head = better(head, value(b[u]));
                const double h0 = head;
                back = better(back, value(b[p - 1 - u]));
                next[p - 1 - u] = back;
                head = better(head, value(b[u + 1]));
                back = better(back, value(b[p - 2 - u]));
                next[p - 2 - u] = back;
                // better(tail, head) in each lane: maxpd and minpd pick as the comparisons do.
                const Lanes t = load(tail + u + 1);
                const Lanes h = pairOf(h0, head);
                store(o + u, Highest ? larger(t, h) : smaller(t, h));
            }
            for (; u + 1 < p; ++u) {
                head = better(head, value(b[u]));
                back = better(back, value(b[p - 1 - u]));
                next[p - 1 - u] = back;
                o[u] = better(tail[u + 1], head);
            }
            o[p - 1] = better(head, value(b[p - 1]));
        }
        std::swap(tail, next);
    }
}

}  // namespace

Column extremes(const Column& x, std::size_t n, std::size_t p, bool highest, bool clean) {
    const Layout layout = layoutOf(x, n, p, !clean, false);
    Column out = overStretches(x, n, p, layout, [&](const double* w, std::size_t len, double* o) {
        // Within a stretch a clean column holds numbers only.
        if (highest) {
            clean ? windowExtremes<true, true>(w, len, p, o)
                  : windowExtremes<true, false>(w, len, p, o);
        } else {
            clean ? windowExtremes<false, true>(w, len, p, o)
                  : windowExtremes<false, false>(w, len, p, o);
        }
    });
    // A window that holds a computed NaN has no extreme.
    for (const std::size_t at : layout.nan) {
        // Every complete window that ends within p bars of it holds it.
        for (std::size_t i = at; i < at + p && i < n; ++i) {
            if (!isNothing(out[i])) out[i] = kNaN;
        }
    }
    return out;
}

}  // namespace ov::engine::windows
