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

// One window extreme being made: the largest (Highest) or smallest value of every window of w,
// NaN standing as the neutral value unless Clean.
template <bool Highest, bool Clean>
struct Side {
    static constexpr double neutral = Highest ? -std::numeric_limits<double>::infinity()
                                              : std::numeric_limits<double>::infinity();
    static double better(double a, double b) { return Highest ? (a > b ? a : b) : (a < b ? a : b); }
    static double value(double v) { return !Clean && std::isnan(v) ? neutral : v; }

    Side(const double* from, double* to, std::size_t p)
        : w(from), out(to), buffer(2 * (p + 1), neutral), tail(buffer.data()), next(tail + p + 1) {}

    // The block from bar s on.
    void begin(std::size_t s) {
        b = w + s;
        o = out + s;
        head = neutral;
        back = neutral;
    }
    // The bars of a last block shorter than p.
    void shortStep(std::size_t u) {
        head = better(head, value(b[u]));
        o[u] = better(tail[u + 1], head);
    }
    // Bar u of the head and bar p - 1 - u of the tail.
    void walk(std::size_t u, std::size_t p) {
        head = better(head, value(b[u]));
        back = better(back, value(b[p - 1 - u]));
        next[p - 1 - u] = back;
    }
    void step(std::size_t u, std::size_t p) {
        walk(u, p);
        o[u] = better(tail[u + 1], head);
    }
    // Bars u and u + 1, both results at once.
    void pair(std::size_t u, std::size_t p) {
        walk(u, p);
        const double h0 = head;
        head = better(head, value(b[u + 1]));
        back = better(back, value(b[p - 2 - u]));
        next[p - 2 - u] = back;
        // better(tail, head) in each lane: maxpd and minpd pick as the comparisons do.
        const Lanes t = load(tail + u + 1);
        const Lanes h = pairOf(h0, head);
        store(o + u, Highest ? larger(t, h) : smaller(t, h));
    }
    void last(std::size_t p) { o[p - 1] = better(head, value(b[p - 1])); }
    void end() { std::swap(tail, next); }

    const double* w;
    double* out;
    std::vector<double> buffer;
    double* tail;
    double* next;
    const double* b = nullptr;
    double* o = nullptr;
    double head = neutral;
    double back = neutral;
};

// The extremes of every window of p bars over the len bars of each side: block by block like the
// sums, the windows that end in a block two at a time. Several sides go through the same loop, so
// that their running extremes, each waiting on its own previous step, go on side by side.
template <class... S>
void windowExtremes(std::size_t len, std::size_t p, S&... side) {
    for (std::size_t s = 0; s < len; s += p) {
        const std::size_t m = std::min(len - s, p);
        (side.begin(s), ...);
        if (m < p) {
            for (std::size_t u = 0; u < m; ++u) (side.shortStep(u), ...);
        } else if (s == 0) {
            // No window ends before the block's last bar.
            for (std::size_t u = 0; u + 1 < p; ++u) (side.walk(u, p), ...);
            (side.last(p), ...);
        } else {
            std::size_t u = 0;
            for (; u + 2 < p; u += 2) (side.pair(u, p), ...);
            for (; u + 1 < p; ++u) (side.step(u, p), ...);
            (side.last(p), ...);
        }
        (side.end(), ...);
    }
}

}  // namespace

namespace {

// Nothing where a window is not complete in any stretch of `layout`, NaN where a complete one
// holds a computed NaN: every complete window that ends within p bars of it holds it.
void markStretches(std::size_t n, std::size_t p, const Layout& layout, double* out) {
    std::size_t done = 0;
    for (const Stretch& s : layout.present) {
        std::fill(out + done, out + s.from + p - 1, kNothing);
        done = s.to;
    }
    std::fill(out + done, out + n, kNothing);
    for (const std::size_t at : layout.nan) {
        for (std::size_t i = at; i < at + p && i < n; ++i) {
            if (!isNothing(out[i])) out[i] = kNaN;
        }
    }
}

template <bool Highest, bool Clean>
void overLayout(const Column& x, std::size_t n, std::size_t p, const Layout& layout, double* out) {
    for (const Stretch& s : layout.present) {
        Side<Highest, Clean> side(x.data() + s.from, out + s.from, p);
        windowExtremes(s.to - s.from, p, side);
    }
    markStretches(n, p, layout, out);
}

template <bool Highest>
void overLayout(const Column& x, std::size_t n, std::size_t p, bool clean, const Layout& layout,
                double* out) {
    // Within a stretch a clean column holds numbers only.
    clean ? overLayout<Highest, true>(x, n, p, layout, out)
          : overLayout<Highest, false>(x, n, p, layout, out);
}

template <bool CleanX, bool CleanY>
void bothOver(const Column& x, const Column& y, std::size_t p, const Layout& layout, double* high,
              double* low) {
    for (const Stretch& s : layout.present) {
        Side<true, CleanX> h(x.data() + s.from, high + s.from, p);
        Side<false, CleanY> l(y.data() + s.from, low + s.from, p);
        windowExtremes(s.to - s.from, p, h, l);
    }
}

bool sameStretches(const Layout& a, const Layout& b) {
    return a.present.size() == b.present.size() &&
           std::equal(
               a.present.begin(), a.present.end(), b.present.begin(),
               [](const Stretch& u, const Stretch& v) { return u.from == v.from && u.to == v.to; });
}

}  // namespace

Column extremes(const Column& x, std::size_t n, std::size_t p, bool highest, bool clean) {
    const Layout layout = layoutOf(x, n, p, !clean, false);
    Column out = newColumnRaw(n);
    highest ? overLayout<true>(x, n, p, clean, layout, out.data())
            : overLayout<false>(x, n, p, clean, layout, out.data());
    return out;
}

void bothExtremes(const Column& x, const Column& y, std::size_t n, std::size_t p, bool cleanX,
                  bool cleanY, Column& high, Column& low) {
    high = newColumnRaw(n);
    low = newColumnRaw(n);
    const Layout lx = layoutOf(x, n, p, !cleanX, false);
    const bool same = x.data() == y.data() && cleanX == cleanY;
    const Layout ly = same ? Layout{} : layoutOf(y, n, p, !cleanY, false);
    const Layout& layoutY = same ? lx : ly;
    if (!sameStretches(lx, layoutY)) {
        overLayout<true>(x, n, p, cleanX, lx, high.data());
        overLayout<false>(y, n, p, cleanY, layoutY, low.data());
        return;
    }
    if (cleanX) {
        cleanY ? bothOver<true, true>(x, y, p, lx, high.data(), low.data())
               : bothOver<true, false>(x, y, p, lx, high.data(), low.data());
    } else {
        cleanY ? bothOver<false, true>(x, y, p, lx, high.data(), low.data())
               : bothOver<false, false>(x, y, p, lx, high.data(), low.data());
    }
    markStretches(n, p, lx, high.data());
    markStretches(n, p, layoutY, low.data());
}

}  // namespace ov::engine::windows

namespace ov::engine {

namespace {

using namespace lanes;

// What the loops of quotients with a neutral value share, two bars at a time: the scale that the
// product of the operation starts with, and the pieces of the operations' lane forms.
struct Quotients {
    double by;
    Lanes zero = zeros();
    Lanes nothing = splat(kNothing);
    Lanes factor;
    Lanes otherwise;

    Quotients(double scale, double neutral)
        : by(1.0 * scale), factor(splat(by)), otherwise(splat(neutral)) {}
    Lanes finite(Lanes v) const { return equal(sub(v, v), zero); }
    // a / b, or the neutral value where b is 0.
    Lanes quotient(Lanes a, Lanes b) const {
        const Lanes flat = equal(b, zero);
        return bitsOr(bitsAnd(flat, otherwise), bitsAndNot(flat, div(a, b)));
    }
};

}  // namespace

void rangePosition(const double* x, const double* low, const double* high, double scale,
                   double neutral, std::size_t n, double* out) {
    const Quotients k(scale, neutral);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const Lanes l = load(low + i);
        const Lanes above = sub(load(x + i), l);
        const Lanes range = sub(load(high + i), l);
        const Lanes q =
            select(bitsAnd(k.finite(above), k.finite(range)), k.quotient(above, range), k.nothing);
        const Lanes r = mul(k.factor, q);
        store(out + i, select(k.finite(r), r, k.nothing));
    }
    for (; i < n; ++i) {
        const double above = x[i] - low[i];
        const double range = high[i] - low[i];
        const bool numbers = std::isfinite(above) && std::isfinite(range);
        const double r = k.by * (numbers ? (range == 0 ? neutral : above / range) : kNothing);
        out[i] = clean(r);
    }
}

void deviationRatio(const double* x, const double* mean, const double* spread, double scale,
                    double neutral, std::size_t n, double* out) {
    const Quotients k(scale, neutral);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const Lanes away = sub(load(x + i), load(mean + i));
        const Lanes scaled = mul(k.factor, load(spread + i));
        const Lanes r = k.quotient(away, scaled);
        const Lanes keep = bitsAnd(bitsAnd(k.finite(away), k.finite(scaled)), k.finite(r));
        store(out + i, select(keep, r, k.nothing));
    }
    for (; i < n; ++i) {
        const double away = x[i] - mean[i];
        const double scaled = k.by * spread[i];
        const bool numbers = std::isfinite(away) && std::isfinite(scaled);
        out[i] = numbers ? clean(scaled == 0 ? neutral : away / scaled) : kNothing;
    }
}

}  // namespace ov::engine
