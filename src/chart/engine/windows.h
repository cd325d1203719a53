#pragma once

// The window statistics, in O(1) per bar: what their families (sums, extremes, spreads) share.
//
// A window needs p present values, so the statistics run over each stretch of present values on
// its own. Within a stretch the bars are cut into blocks of p: a window of p bars is the tail of
// one block and the head of the next (or exactly one block), so every statistic built from sums
// is put together from running sums over the head (forwards from the block's start, as the bars
// come) and over the previous block's tail (backwards from its end). Those hold only values of
// the window itself: a huge value, a NaN or an infinity leaves no trace once it has left the
// window, and nothing drifts. The spread statistics sum deviations from a value of their own part
// and combine the parts with the parallel-variance formula; where that would cost more than a few
// of the sixteen digits (values that nearly cancel) the window is computed in two passes instead.
// A flat window (p equal values) gives exactly its value, or zero spread.
//
// Private to the engine.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "chart/engine/ops.h"

namespace ov::engine::windows {

struct Stretch {
    std::size_t from = 0;  // first bar
    std::size_t to = 0;    // one past the last bar
};

// Where the windows of p bars over x can be computed: the stretches of at least p present values,
// the runs of at least p equal finite values within them (for the statistics that give those
// windows their exact value), and the bars that hold a computed NaN.
struct Layout {
    std::vector<Stretch> present;
    std::vector<Stretch> flat;
    std::vector<std::size_t> nan;
};

// Where the windows of p bars over x can be computed; the flat runs only with `findFlat`.
Layout layoutOf(const Column& x, std::size_t n, std::size_t p, bool findNaN, bool findFlat);
// The flat runs of at least p bars within the stretches of `layout`, added to it.
void findFlats(const Column& x, std::size_t p, Layout& layout);

// Nothing everywhere but at the windows the stretches complete; those `fill` computes.
template <class F>
Column overStretches(const Column& x, std::size_t n, std::size_t p, const Layout& layout, F fill) {
    Column out = newColumnRaw(n);
    std::size_t done = 0;
    for (const Stretch& s : layout.present) {
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(done),
                  out.begin() + static_cast<std::ptrdiff_t>(s.from + p - 1), kNothing);
        fill(x.data() + s.from, s.to - s.from, out.data() + s.from);
        done = s.to;
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), kNothing);
    return out;
}

// The windows over the runs of equal values: their value (times `times`), or `spread`.
void patchFlat(const Column& x, std::size_t p, const Layout& layout, Column& out, double times,
               bool value, double spread = 0);

// The families, over every window of p (2 or more) bars of the first n entries of x.
// `finite`: every window's result is a finite number (known for the means of a clean x only).
Column sums(const Column& x, std::size_t n, std::size_t p, Stat stat, bool clean, bool& finite);
// The mean over p2 bars of the means over p1 bars (both 2 or more, p1 at most n) of x, as the
// two `sums` one after the other give it: where the means are is known from where x is, so the
// second looks only for its flat runs.
Column meanOfMeans(const Column& x, std::size_t n, std::size_t p1, std::size_t p2, bool clean,
                   bool& finite);
Column extremes(const Column& x, std::size_t n, std::size_t p, bool highest, bool clean);
// The highest over x and the lowest over y, in one pass where both have the same stretches.
void bothExtremes(const Column& x, const Column& y, std::size_t n, std::size_t p, bool cleanX,
                  bool cleanY, Column& high, Column& low);
// `finite`: every window's result is a finite number.
Column spreads(const Column& x, std::size_t n, std::size_t p, Stat stat, bool& finite);
// One window in two passes, straight from the definitions (a spread statistic).
double direct(const double* w, std::size_t p, Stat stat);

}  // namespace ov::engine::windows

namespace ov::engine {

// The money flow index in one pass over the bars, every bar as the operations one after the
// other give it: mul(scale, divideNeutral(pos, add(pos, neg), neutral)), pos and neg the sums of
// the last p (2 or more) bars of if(gt(t, lag(t, 1)), f, 0) and if(lt(t, lag(t, 1)), f, 0), the
// typical price t = div(add(a, b, c), divisor) and the flow f = mul(t, v), over columns of n
// entries. False, and nothing written, where a typical price or a flow is no finite number or
// there are not p flows: the operations are left to compute it.
bool flowIndex(const double* a, const double* b, const double* c, const double* v, double divisor,
               std::size_t n, std::size_t p, double scale, double neutral, double* out);

// The oscillator of three windows of buying pressure over range in one pass, every bar as the
// operations give it: mul(scale, add(mul(w, div(sum(bp, p), sum(range, p))) for the windows `per`
// and weights `weights`)), bp = sub(close, min(low, lag(close, 1))) and range = sub(max(high,
// lag(close, 1)), min(low, lag(close, 1))), over columns of n entries. False, and nothing
// written, where a value is no finite number, a window is shorter than 2 or does not divide the
// longest, or there are not as many bars: the operations are left to compute it.
bool rangeOscillator(const double* close, const double* low, const double* high, std::size_t n,
                     const std::size_t* per, const double* weights, double scale, double* out);

// mul(scale, divideNeutral(sub(x, low), sub(high, low), neutral)) of columns of n entries and
// finite numbers, every bar as the four operations give it one after the other: where x stands
// between the two, as a share of their range.
void rangePosition(const double* x, const double* low, const double* high, double scale,
                   double neutral, std::size_t n, double* out);

// divideNeutral(sub(x, mean), mul(scale, spread), neutral) of columns of n entries and finite
// numbers, every bar as the three operations give it one after the other: how far x is from its
// mean in units of its spread.
void deviationRatio(const double* x, const double* mean, const double* spread, double scale,
                    double neutral, std::size_t n, double* out);

// sub(x, lag(x, k)) of a column of n entries and a lag k of 1 or more, every bar as the two
// operations give it.
void lagDifference(const double* x, std::size_t n, std::size_t k, double* out);

}  // namespace ov::engine
