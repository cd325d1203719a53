// The operations that read the bars themselves.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "chart/engine/ops.h"

#include "chart/engine/lanes.h"
#include "chart/engine/lanewalk.h"

namespace ov::engine {

using namespace lanes;

namespace {

Column trueRange(const Bars& b, bool* clean = nullptr) {
    const std::size_t n = b.size();
    Column out = newColumnRaw(n);
    if (n == 0) return out;
    const double* high = b.high.data();
    const double* low = b.low.data();
    const double* close = b.close.data();
    out[0] = high[0] - low[0];
    bool spoilt = spoils(out[0]);
    std::size_t i = 1;
    // Two bars at a time. max(x, y) is x when x > y, else y (also when one is NaN): max(a, hl)
    // and then max(c, that) pick as std::max over {hl, a, c} does, NaNs included. The bits of
    // r - r (0 for a finite r) or-ed over the bars tell whether any range is not finite.
    const Lanes magnitude = splatBits(0x7fffffffffffffffULL);
    Lanes finite = zeros();
    for (; i + 2 <= n; i += 2) {
        const Lanes h = load(high + i);
        const Lanes l = load(low + i);
        const Lanes pc = load(close + i - 1);
        const Lanes hl = sub(h, l);
        const Lanes a = bitsAnd(sub(h, pc), magnitude);
        const Lanes c = bitsAnd(sub(l, pc), magnitude);
        const Lanes r = larger(c, larger(a, hl));
        finite = bitsOr(finite, sub(r, r));
        store(out.data() + i, r);
    }
    alignas(16) double lanes[2];
    store(lanes, finite);
    spoilt = spoilt || !(lanes[0] + lanes[1] == 0);
    for (; i < n; ++i) {
        const double hl = high[i] - low[i];
        const double pc = close[i - 1];
        const double r = std::max({hl, std::fabs(high[i] - pc), std::fabs(low[i] - pc)});
        spoilt |= spoils(r);
        out[i] = r;
    }
    if (clean) *clean = !spoilt;
    return out;
}

// The larger of a bar's range and its distances from the close before, picked as `trueRange`
// picks them (NaNs included).
inline double rangeFrom(double high, double low, double before) {
    const double hl = high - low;
    const double a = std::fabs(high - before);
    const double c = std::fabs(low - before);
    const double m = a > hl ? a : hl;
    return c > m ? c : m;
}

// Volume of bar i when it is usable.
double volumeAt(const Bars& b, std::size_t i) {
    return i < b.volume.size() ? b.volume[i] : kNaN;
}

Value opTr(const OpCall& c) {
    bool clean = false;
    Column out = trueRange(c.bars, &clean);
    return Value::col(std::move(out), clean);
}

}  // namespace

bool directionalMovement(const double* highs, const double* lows, const Bars& bars, const int* per,
                         double* index, double* plus, double* minus) {
    const std::size_t n = bars.size();
    const double* h = bars.high.data();
    const double* l = bars.low.data();
    const double* c = bars.close.data();
    const auto length = [per](int k) { return static_cast<std::size_t>(std::max(per[k], 1)); };
    Smoother rises(length(0), true);
    Smoother falls(length(1), true);
    Smoother ranges(length(2), true);
    Smoother spreads(length(3), true);
    bool spoilt = false;
    // One bar as the operations give it one after the other, gaps and numbers that are not
    // finite included.
    const auto bar = [&](std::size_t i) {
        const double rise = clean(highs[i] - (i > 0 ? highs[i - 1] : kNothing));
        const double fall = clean((i > 0 ? lows[i - 1] : kNothing) - lows[i]);
        const bool moved = std::isfinite(rise) && std::isfinite(fall);
        const double up = moved ? (rise > fall ? std::max(rise, 0.0) : 0.0) : kNothing;
        const double down = moved ? (fall > rise ? std::max(fall, 0.0) : 0.0) : kNothing;
        const double range = i > 0 ? rangeFrom(h[i], l[i], c[i - 1]) : h[0] - l[0];
        const double su = rises.step(up);
        const double sd = falls.step(down);
        const double sr = ranges.step(range);
        const bool divides = sr != 0 && std::isfinite(sr);
        const double pl = clean(100 * (divides ? su / sr : kNaN));
        const double mi = clean(100 * (divides ? sd / sr : kNaN));
        const double size = std::fabs(pl - mi);
        const double sum = (0.0 + pl) + mi;
        const double q = std::isfinite(size) && std::isfinite(sum)
                             ? clean(sum == 0 ? 0.0 : size / sum)
                             : kNothing;
        const double r = spreads.step(clean(100 * q));
        spoilt |= spoils(r);
        index[i] = r;
        plus[i] = pl;
        minus[i] = mi;
    };
    const auto steady = [&] {
        return !isNothing(rises.prev) && !isNothing(falls.prev) && !isNothing(ranges.prev) &&
               !isNothing(spreads.prev);
    };
    const Lanes moveWeights = pairOf(rises.alpha, falls.alpha);
    const double a2 = ranges.alpha;
    const double a3 = spreads.alpha;
    const Lanes zero = zeros();
    const Lanes hundred = splat(100);
    constexpr std::size_t kBlock = 64;
    std::size_t i = 0;
    while (i < n) {
        for (; i < n && !steady(); ++i) bar(i);
        // With every smoothing under way, blocks of bars by the arithmetic alone: a move, a
        // range, a quotient or a smoothing that is not a finite number (a gap among them) gives
        // one in a check or at the end of the block, and only then is the block taken bar by
        // bar. The up and the down side side by side: [rise, fall], their moves and smoothings.
        while (i < n && steady()) {
            const std::size_t end = std::min(n, i + kBlock);
            Lanes moves = pairOf(rises.prev, falls.prev);
            double p2 = ranges.prev;
            double p3 = spreads.prev;
            Lanes checkMoves = zero;
            double check = 0;
            for (std::size_t b = i; b < end; ++b) {
                const Lanes move =
                    sub(pairOf(highs[b], lows[b - 1]), pairOf(highs[b - 1], lows[b]));
                // max(move, 0) where the move is the larger of the two, else 0.
                const Lanes beyond = greater(move, shiftIn(move, move));
                const Lanes dm = bitsAnd(beyond, larger(zero, move));
                checkMoves = add(checkMoves, mul(move, zero));
                moves = add(moves, mul(moveWeights, sub(dm, moves)));
                const double range = rangeFrom(h[b], l[b], c[b - 1]);
                p2 = p2 + a2 * (range - p2);
                const Lanes lines = mul(hundred, div(moves, splat(p2)));
                const double pl = low(lines);
                const double mi = low(shiftIn(lines, lines));
                const double size = std::fabs(pl - mi);
                const double sum = (0.0 + pl) + mi;
                const double dx = 100 * (sum == 0 ? 0.0 : size / sum);
                p3 = p3 + a3 * (dx - p3);
                // A sum of numbers is finite only when each is (or it overflows: taken again).
                check += (size + sum + dx) * 0;
                index[b] = p3;
                plus[b] = pl;
                minus[b] = mi;
            }
            const double p0 = low(moves);
            const double p1 = low(shiftIn(moves, moves));
            const double movesChecked = low(checkMoves) + low(shiftIn(checkMoves, checkMoves));
            if (check == 0 && movesChecked == 0 && std::isfinite(p0) && std::isfinite(p1) &&
                std::isfinite(p2) && std::isfinite(p3)) {
                rises.prev = p0;
                falls.prev = p1;
                ranges.prev = p2;
                spreads.prev = p3;
            } else {
                for (std::size_t b = i; b < end; ++b) bar(b);
            }
            i = end;
        }
    }
    return !spoilt;
}

bool rangeSmoothing(const Bars& bars, int per, const double* divisor, double scale, double* out) {
    const std::size_t n = bars.size();
    if (n == 0) return true;
    const double* h = bars.high.data();
    const double* l = bars.low.data();
    const double* c = bars.close.data();
    Smoother ranges(static_cast<std::size_t>(std::max(per, 1)), true);
    // The quotient of smoothing s at bar i: a divisor that is no finite number or 0 gives
    // nothing, and so does a product that is no finite number.
    const auto put = [&](std::size_t i, double s) __attribute__((always_inline)) {
        if (!divisor) {
            out[i] = s;
            return;
        }
        const double d = divisor[i];
        out[i] = std::isfinite(d) && d != 0 ? clean(scale * (s / d)) : kNothing;
    };
    bool spoilt = false;
    // One bar as the operations give it, gaps and numbers that are not finite included.
    const auto bar = [&](std::size_t i) {
        const double s = ranges.step(i > 0 ? rangeFrom(h[i], l[i], c[i - 1]) : h[0] - l[0]);
        spoilt |= spoils(s);
        put(i, s);
    };
    // Once the smoothing is under way, blocks of bars by its step alone: the range and the
    // quotient fill its wait on its previous value. A block that ends with a smoothing that is
    // not finite (a gap in it, or a range that is not a number) is taken again bar by bar.
    constexpr std::size_t kBlock = 64;
    const double alpha = ranges.alpha;
    std::size_t i = 0;
    while (i < n) {
        if (isNothing(ranges.prev)) {
            bar(i++);
            continue;
        }
        const std::size_t end = std::min(n, i + kBlock);
        double p = ranges.prev;
        for (std::size_t b = i; b < end; ++b) {
            p = p + alpha * (rangeFrom(h[b], l[b], c[b - 1]) - p);
            put(b, p);
        }
        if (std::isfinite(p)) {
            ranges.prev = p;
        } else {
            for (std::size_t b = i; b < end; ++b) bar(b);
        }
        i = end;
    }
    return divisor || !spoilt;
}

namespace {

// Kaufman's adaptive mean, walked block by block of p bars with the window sums of the close's
// moves made as it goes, the way `rolling` sums them: a window is the head of its block of p moves
// added to the tail of the block before, and a window of p equal moves is p times the move. The
// sums' work then hides under the walk's wait on its previous value.
//
// One lane of the walk: the tails of the block before, the last move, how many moves in a row were
// equal to the one before them, the check of the block sums and the walk's value.
struct KamaLane {
    double* tail;  // p + 1
    double* next;
    double last = 0;
    std::size_t run = 0;
    // 0 while every move is a finite number. Checked once a block, on the sum of its moves: a
    // move that is not finite makes that sum so (one that overflows also does: the plain form
    // then takes the column, as it would for such a move).
    double check = 0;
    double prev = 0;
};

struct KamaBars {
    const double* c;
    double* out;
    std::size_t p;
    double fast;
    double slow;

    double move(std::size_t j) const { return std::fabs(c[j] - c[j - 1]); }
    double moveOr0(std::size_t j) const {
        return j == 0 ? 0.0 : move(j);
    }  // the first bar has none

    // The lane as the walk holds it where block s starts (s at least p), walking on from `prev`.
    void enter(KamaLane& lane, std::size_t s, double prev) const {
        double back = 0;
        for (std::size_t u = 0; u + 1 < p; ++u) {
            back += move(s - 1 - u);
            lane.tail[p - 1 - u] = back;
        }
        lane.last = moveOr0(s - 1);
        lane.run = 0;
        for (std::size_t j = s - 1; j >= 1 && lane.run < p && move(j) == moveOr0(j - 1); --j)
            ++lane.run;
        lane.check = 0;
        lane.prev = prev;
    }

    // `blocks` whole blocks from bar s on. The lane's state is held in locals: the stores of
    // results could otherwise be taken to change it.
    void walk(KamaLane& lane, std::size_t s, std::size_t blocks) const {
        const double dp = static_cast<double>(p);
        double* tail = lane.tail;
        double* next = lane.next;
        double last = lane.last;
        std::size_t run = lane.run;
        double check = lane.check;
        double prev = lane.prev;
        const auto step = [&](std::size_t i, double mv, double sum) {
            run = mv == last ? run + 1 : 0;
            last = mv;
            const double v = run + 1 >= p ? mv * dp : sum;
            const double e = v == 0 ? 0 : std::fabs(c[i] - c[i - p]) / v;
            const double k = e * (fast - slow) + slow;
            const double now = prev + k * k * (c[i] - prev);
            out[i] = now;
            prev = now;
        };
        for (std::size_t t = 0; t < blocks; ++t) {
            const std::size_t b = s + t * p;
            double head = 0;
            double back = 0;
            for (std::size_t u = 0; u + 1 < p; ++u) {
                const double mv = move(b + u);
                head += mv;
                back += move(b + p - 1 - u);
                next[p - 1 - u] = back;
                step(b + u, mv, head + tail[u + 1]);
            }
            const double mv = move(b + p - 1);
            const double whole = head + mv;
            check += whole - whole;
            step(b + p - 1, mv, whole);
            std::swap(tail, next);
        }
        lane = {tail, next, last, run, check, prev};
    }

    // As `walk`, for two lanes side by side, lane 0's from bar s on and lane 1's `apart` bars after
    // it: each step of both in one pair of lanes. `buffer` holds 4 (p + 1).
    void pairs(KamaLane* lanes, std::size_t s, std::size_t apart, std::size_t blocks,
               double* buffer) const {
        double* tail = buffer;  // lane 0's and lane 1's side by side
        double* next = buffer + 2 * (p + 1);
        for (std::size_t j = 0; j <= p; ++j) {
            tail[2 * j] = lanes[0].tail[j];
            tail[2 * j + 1] = lanes[1].tail[j];
        }
        const Lanes magnitude = splatBits(0x7fffffffffffffffULL);
        const Lanes one = splat(1);
        const Lanes dp = splat(static_cast<double>(p));
        const Lanes flatFrom = splat(static_cast<double>(p - 1));
        const Lanes span = splat(fast - slow);
        const Lanes least = splat(slow);
        const Lanes tiniest = splat(std::numeric_limits<double>::denorm_min());
        Lanes last = pairOf(lanes[0].last, lanes[1].last);
        // Moves equal to the one before, in a row: whole numbers, exact as doubles.
        Lanes run = pairOf(static_cast<double>(lanes[0].run), static_cast<double>(lanes[1].run));
        Lanes check = pairOf(lanes[0].check, lanes[1].check);
        Lanes prev = pairOf(lanes[0].prev, lanes[1].prev);
        // Locals, and pointers to walk with: the stores of pairs may be taken to change members.
        const std::size_t n = p;
        const double* const c0 = c;
        const double* const c1 = c + apart;
        double* const out0 = out;
        double* const out1 = out + apart;
        Lanes before = pairOf(c0[s - 1], c1[s - 1]);  // the close before the bar
        for (std::size_t t = 0; t < blocks; ++t) {
            const std::size_t b = s + t * n;
            const double* x0 = c0 + b;  // the bar's close
            const double* x1 = c1 + b;
            const double* y0 = x0 - n;  // the close p bars before
            const double* y1 = x1 - n;
            double* o0 = out0 + b;
            double* o1 = out1 + b;
            const auto step = [&](std::size_t u, Lanes ci, Lanes mv, Lanes sum) {
                const Lanes again = equal(mv, last);
                last = mv;
                Lanes v = sum;
                if (signs(again) == 0) {
                    // Neither move is the one before it again: no window of equal moves (one of a
                    // single move is its own sum).
                    run = zeros();
                } else {
                    run = bitsAnd(add(run, one), again);
                    const Lanes flat = atLeast(run, flatFrom);
                    v = bitsOr(bitsAnd(flat, mul(mv, dp)), bitsAndNot(flat, sum));
                }
                // A window sum of 0 is one of p moves of 0, whose closes are all the same: the
                // least number above 0 in its place makes the ratio 0 / it = 0, as for the
                // window it stands for.
                const Lanes d = bitsAnd(sub(ci, pairOf(y0[u], y1[u])), magnitude);
                const Lanes e = div(d, larger(tiniest, v));
                const Lanes w = add(mul(e, span), least);
                prev = add(prev, mul(mul(w, w), sub(ci, prev)));
                o0[u] = low(prev);
                o1[u] = low(highLanes(prev, prev));
            };
            Lanes head = zeros();
            Lanes back = zeros();
            Lanes after = pairOf(x0[n - 1], x1[n - 1]);
            for (std::size_t u = 0; u + 1 < n; ++u) {
                const Lanes ci = pairOf(x0[u], x1[u]);
                const Lanes mv = bitsAnd(sub(ci, before), magnitude);
                before = ci;
                head = add(head, mv);
                const Lanes lower = pairOf(x0[n - 2 - u], x1[n - 2 - u]);
                back = add(back, bitsAnd(sub(after, lower), magnitude));
                after = lower;
                store(next + 2 * (n - 1 - u), back);
                step(u, ci, mv, add(head, load(tail + 2 * (u + 1))));
            }
            const Lanes ci = pairOf(x0[n - 1], x1[n - 1]);
            const Lanes mv = bitsAnd(sub(ci, before), magnitude);
            before = ci;
            const Lanes whole = add(head, mv);
            check = add(check, sub(whole, whole));
            step(n - 1, ci, mv, whole);
            std::swap(tail, next);
        }
        for (std::size_t j = 0; j <= p; ++j) {
            lanes[0].tail[j] = tail[2 * j];
            lanes[1].tail[j] = tail[2 * j + 1];
        }
        const auto high = [](Lanes v) { return low(highLanes(v, v)); };
        lanes[0].last = low(last);
        lanes[1].last = high(last);
        lanes[0].run = static_cast<std::size_t>(low(run));
        lanes[1].run = static_cast<std::size_t>(high(run));
        lanes[0].check = low(check);
        lanes[1].check = high(check);
        lanes[0].prev = low(prev);
        lanes[1].prev = high(prev);
    }

    // The bars from s to the end, fewer than a block.
    void rest(KamaLane& lane, std::size_t s, std::size_t n) const {
        double head = 0;
        const double dp = static_cast<double>(p);
        for (std::size_t i = s; i < n; ++i) {
            const double mv = move(i);
            head += mv;
            lane.run = mv == lane.last ? lane.run + 1 : 0;
            lane.last = mv;
            const double v = lane.run + 1 >= p ? mv * dp : head + lane.tail[i - s + 1];
            const double e = v == 0 ? 0 : std::fabs(c[i] - c[i - p]) / v;
            const double w = e * (fast - slow) + slow;
            lane.prev = lane.prev + w * w * (c[i] - lane.prev);
            out[i] = lane.prev;
        }
        lane.check += head - head;
    }

    // About how many bars before `at` a walk forgets where it started: back until the constants,
    // from window sums kept roughly and every fourth bar, add up to 64 (what is left of the
    // distance it started at is then below e^-64 of it). More than `most` where they do not.
    std::size_t lead(std::size_t at, std::size_t most) const {
        double v = 0;  // of the window that ends at bar i
        for (std::size_t j = at - p; j < at; ++j) v += move(j);
        double total = 0;
        std::size_t i = at - 1;
        while (total < 64) {
            if (at - i > most || i < 2 * p + 5) return most + 1;
            if (i % 4 == 0) {
                const double e = v > 0 ? std::fabs(c[i] - c[i - p]) / v : 0;
                const double w = e * (fast - slow) + slow;
                total += 4 * w * w;
            }
            v -= move(i) - move(i - p);
            --i;
        }
        return at - i;
    }
};

// The adaptive mean, one lane from bar p on. Returns false when a move is not a finite number;
// `out` is then to be made by the plain form.
bool kamaWalk(const double* c, std::size_t n, std::size_t p, double fast, double slow, double* out,
              bool& spoilt) {
    const KamaBars bars{c, out, p, fast, slow};
    std::vector<double> buffer(2 * (p + 1), 0.0);
    KamaLane lane{buffer.data(), buffer.data() + (p + 1)};
    bars.enter(lane, p, c[p - 1]);
    lane.check += lane.tail[1] - lane.tail[1];  // the first block's moves
    const std::size_t whole = (n - p) / p;
    bars.walk(lane, p, whole);
    bars.rest(lane, p + whole * p, n);
    // A result that is not a finite number is never nothing here (the closes are numbers), and
    // every one after it is not finite either: the last tells.
    spoilt = !std::isfinite(lane.prev);
    return lane.check == 0;
}

// Fewer bars than this are walked in one lane.
constexpr std::size_t kKamaTwoLanesFrom = 2048;

// The adaptive mean in two lanes at once: its step waits on the step before, and two walks over
// the two halves of the bars, side by side in one pair of lanes, fill the processor's idle time.
// The second lane starts a lead before its half from the close there; where its state on entering
// its half is not, bit for bit, the first lane's at its end, its half is walked again from that.
// Returns false when a move is not a finite number, or where the bars are too few or the lead too
// long for two lanes: `out` is then to be made by `kamaWalk`.
bool kamaTwoLanes(const double* c, std::size_t n, std::size_t p, double fast, double slow,
                  double* out, bool& spoilt) {
    if (n - p < kKamaTwoLanesFrom) return false;
    const std::size_t whole = (n - p) / p;  // whole blocks from bar p on
    const KamaBars bars{c, out, p, fast, slow};
    // The lead for where the halves would meet without one, and an eighth more for where they
    // meet with it.
    const std::size_t most = (n - p) / 4;
    const std::size_t reach = bars.lead(p + (n - p) / 2, most);
    if (reach > most) return false;
    const std::size_t led = (reach + reach / 8 + p - 1) / p;  // in blocks
    const std::size_t half = (whole + led + 1) / 2;  // lane 0's blocks: lane 1's half starts after
    if (half <= led || half >= whole) return false;
    std::vector<double> buffer(10 * (p + 1), 0.0);
    double* const part = buffer.data();
    const std::size_t q = p + 1;
    KamaLane lanes[2] = {{part, part + q}, {part + 2 * q, part + 3 * q}};
    double* const kept = part + 4 * q;  // lane 1's tails where its half starts
    double* const side = part + 6 * q;
    const std::size_t from = p + (half - led) * p;
    bars.enter(lanes[0], p, c[p - 1]);
    lanes[0].check += lanes[0].tail[1] - lanes[0].tail[1];  // the first block's moves
    bars.enter(lanes[1], from, c[from - 1]);
    bars.pairs(lanes, p, from - p, led, side);
    const KamaLane met = lanes[1];
    std::copy(met.tail, met.tail + q, kept);
    const std::size_t both = whole - half;  // lane 1's blocks in its half
    bars.pairs(lanes, p + led * p, from - p, both, side);
    if (half > both + led) bars.walk(lanes[0], p + (led + both) * p, half - both - led);
    const std::size_t end = p + whole * p;
    bars.rest(lanes[1], end, n);
    if (std::bit_cast<std::uint64_t>(met.prev) != std::bit_cast<std::uint64_t>(lanes[0].prev)) {
        // Not met: lane 1's half again, from lane 0's state.
        lanes[1] = {kept, part + 5 * q, met.last, met.run, met.check, lanes[0].prev};
        bars.walk(lanes[1], p + half * p, both);
        bars.rest(lanes[1], end, n);
    }
    spoilt = !std::isfinite(lanes[1].prev);
    return lanes[0].check == 0 && lanes[1].check == 0;
}

Value opKama(const OpCall& c) {
    const Bars& b = c.bars;
    const std::size_t n = c.n;
    const auto p = static_cast<std::size_t>(period(c.num(0)));
    const double fast = 2 / (c.num(1) + 1);
    const double slow = 2 / (c.num(2) + 1);
    if (p >= n) return Value::col(newColumn(n, kNothing));
    Column out = newColumnRaw(n);
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(p), kNothing);
    bool spoilt = false;
    if (kamaTwoLanes(b.close.data(), n, p, fast, slow, out.data(), spoilt) ||
        kamaWalk(b.close.data(), n, p, fast, slow, out.data(), spoilt))
        return Value::col(std::move(out), !spoilt);
    // A gap, a NaN, an infinity or a move past the largest number: the moves and their window
    // sums on their own, as `rolling` lays out such a column.
    Scratch moves(n, 0.0);
    for (std::size_t j = 1; j < n; ++j) moves[j] = std::fabs(b.close[j] - b.close[j - 1]);
    const Column volatility = rolling(moves.column(), n, static_cast<int>(p), Stat::Sum);
    double prev = kNothing;
    spoilt = false;
    for (std::size_t i = p; i < n; ++i) {
        const double v = volatility[i];
        const double e = v == 0 ? 0 : std::fabs(b.close[i] - b.close[i - p]) / v;
        const double k = e * (fast - slow) + slow;
        if (isNothing(prev)) prev = b.close[i - 1];
        prev = prev + k * k * (b.close[i] - prev);
        spoilt |= spoils(prev);
        out[i] = prev;
    }
    return Value::col(std::move(out), !spoilt);
}

// Volume-weighted mean and population deviation of the typical price, accumulated in the
// incremental (West) form: a run of equal prices keeps a deviation of exactly zero, where the
// difference of the summed squares would leave rounding noise under the square root.
class WeightedSpread {
public:
    void reset() { *this = {}; }
    void add(double price, double volume) {
        if (volume == 0) return;  // adds nothing
        m_weight += volume;
        const double delta = price - m_mean;
        m_mean += volume / m_weight * delta;
        m_m2 += volume * delta * (price - m_mean);
    }
    bool empty() const { return m_weight == 0; }
    double mean() const { return m_mean; }
    double deviation() const { return std::sqrt(std::max(m_m2 / m_weight, 0.0)); }

private:
    double m_weight = 0;
    double m_mean = 0;
    double m_m2 = 0;
};

}  // namespace

VwapColumns vwapColumns(const Bars& b, const std::vector<std::int64_t>& day, bool anchored,
                        double anchor) {
    const std::size_t n = b.size();
    VwapColumns out{newColumnRaw(n), newColumnRaw(n)};
    WeightedSpread acc;
    for (std::size_t i = 0; i < n; ++i) {
        out.mean[i] = kNothing;
        out.deviation[i] = kNothing;
        if (!anchored && i >= 1 && day[i] != day[i - 1]) acc.reset();
        if (anchored && static_cast<double>(b.timeMs[i]) < anchor) continue;
        const double v = i < b.volume.size() ? b.volume[i] : kNaN;
        if (!std::isfinite(v) || v < 0) continue;
        acc.add((b.high[i] + b.low[i] + b.close[i]) / 3, v);
        if (acc.empty()) continue;
        out.mean[i] = acc.mean();
        out.deviation[i] = acc.deviation();
    }
    return out;
}

namespace {

// The mean plus the multiplier times the deviation; the bands of one study share the sums.
Value vwapLike(const OpCall& c, bool anchored) {
    const VwapColumns& base = c.shared.vwap(anchored, c.num(0));
    const double mult = c.num(1);
    Column out = newColumnRaw(c.n);
    bool spoilt = false;
    for (std::size_t i = 0; i < c.n; ++i) {
        const double m = base.mean[i];
        const double r = isNothing(m) ? kNothing : m + mult * base.deviation[i];
        spoilt |= spoils(r);
        out[i] = r;
    }
    return Value::col(std::move(out), !spoilt);
}

Value opVwap(const OpCall& c) {
    return vwapLike(c, false);
}

Value opAnchoredVwap(const OpCall& c) {
    return vwapLike(c, true);
}

Value opSupertrend(const OpCall& c) {
    const Bars& b = c.bars;
    Column range = trueRange(b);
    const Column atr = smooth(range, c.n, period(c.num(0)), true);
    recycle(std::move(range));
    const double mult = c.num(1);
    Column out = newColumnRaw(c.n);
    double upper = 0;
    double lower = 0;
    double line = kNothing;
    bool spoilt = false;
    for (std::size_t i = 0; i < c.n; ++i) {
        out[i] = kNothing;
        if (isNothing(atr[i])) continue;
        const double mid = (b.high[i] + b.low[i]) / 2;
        const double basicUpper = mid + mult * atr[i];
        const double basicLower = mid - mult * atr[i];
        const bool first = isNothing(line);
        const double prevClose = i > 0 ? b.close[i - 1] : kNaN;
        const double newUpper =
            first || basicUpper < upper || prevClose > upper ? basicUpper : upper;
        const double newLower =
            first || basicLower > lower || prevClose < lower ? basicLower : lower;
        double newLine;
        if (isNothing(line)) {
            newLine = newUpper;
        } else if (line == upper) {
            newLine = b.close[i] > newUpper ? newLower : newUpper;
        } else {
            newLine = b.close[i] < newLower ? newUpper : newLower;
        }
        upper = newUpper;
        lower = newLower;
        line = newLine;
        spoilt |= spoils(line);
        out[i] = line;
    }
    return Value::col(std::move(out), !spoilt);
}

// The bars from i on of one direction of `opSar` (rising: the SAR below the lows), up to and
// including the bar where it turns, the bar after which is returned (n when it does not turn).
// `Ordered`: the SAR is held back by the nearer of the two bars before, taken first, which gives
// the same bits as holding it back by one after the other while neither is a NaN or a zero (a
// zero ties with a zero of the other sign); `tidy` is cleared where one is. The turn is rare, a
// branch off the path of each bar's value; a new extreme comes as the bars come, so its factor is
// picked by a mask.
template <bool Rising, bool Ordered>
std::size_t sarRun(const double* high, const double* low, std::size_t i, std::size_t n, double step,
                   double cap, double& sar, double& ep, double& af, double& check, Lanes& tidy,
                   double* out) {
    const double* trail = Rising ? low : high;
    const double* lead = Rising ? high : low;
    for (; i < n; ++i) {
        double s = sar + af * (ep - sar);
        const double a = trail[i - 1];
        const double b = trail[i >= 2 ? i - 2 : 0];
        if constexpr (Ordered) {
            const Lanes before = pairOf(a, b);
            tidy = bitsAnd(tidy, greater(mul(before, before), zeros()));
            const double m = Rising ? (b < a ? b : a) : (b > a ? b : a);
            s = Rising ? (m < s ? m : s) : (m > s ? m : s);
        } else {
            s = Rising ? std::min({s, a, b}) : std::max({s, a, b});
        }
        const double t = trail[i];
        if (Rising ? t < s : t > s) {
            sar = ep;
            ep = t;
            af = step;
            check += sar - sar;
            out[i] = sar;
            return i + 1;
        }
        const double x = lead[i];
        af = Rising ? greaterPick(x, ep, std::min(cap, af + step), af)
                    : greaterPick(ep, x, std::min(cap, af + step), af);
        ep = Rising ? (x > ep ? x : ep) : (x < ep ? x : ep);
        sar = s;
        check += s - s;  // 0 while every value is finite
        out[i] = s;
    }
    return n;
}

// `opSar` over the bars, in the order of `sarRun<..., Ordered>`: false where that differs.
template <bool Ordered>
bool sarOver(const Bars& b, double step, double cap, double* out, bool& spoilt) {
    const std::size_t n = b.size();
    bool up = n >= 2 && b.close[1] >= b.close[0];
    double ep = up ? b.high[0] : b.low[0];
    double sar = up ? b.low[0] : b.high[0];
    double af = step;
    double check = 0;
    Lanes tidy = splatBits(~std::uint64_t(0));
    const double* high = b.high.data();
    const double* low = b.low.data();
    for (std::size_t i = 1; i < n; up = !up) {
        i = up ? sarRun<true, Ordered>(high, low, i, n, step, cap, sar, ep, af, check, tidy, out)
               : sarRun<false, Ordered>(high, low, i, n, step, cap, sar, ep, af, check, tidy, out);
    }
    if (Ordered && signs(tidy) != 3) return false;
    spoilt = false;
    if (!(check == 0)) {
        for (std::size_t i = 1; i < n; ++i) spoilt |= spoils(out[i]);
    }
    return true;
}

// `opSar`'s walk as one step for either direction, to take in lanes: a falling SAR is walked as
// the rising one of the bars with their signs flipped (its numbers are held so, and flipped back
// as they are written). Flipping a sign is exact and every operation of the step gives the
// flipped result of flipped operands, but for the sign of a zero that a sum makes: a SAR of 0 on
// the way is made a NaN, which the walk keeps (its factor is positive) and the lanes do not.
struct SarWalk {
    // A lane reads the bars it trails (the lows while rising, the highs while falling) by address,
    // the others at that address flipped by `other`, and flips it where it turns.
    using Address = std::uintptr_t;
    struct State {
        double sar, ep, af, sign;  // sign: the sign bit its numbers are flipped by
        Address trail;
    };
    struct Pair {
        Lanes sar, ep, af, sign;
        Address trail0, trail1;
    };
    const double* highs;
    const double* lows;
    const double* closes;
    double* out;
    double rise, cap;  // the factor's step and its largest
    Address other;     // the address of the highs flipped by that of the lows, and back

    static constexpr std::uint64_t kSign = 0x8000000000000000ULL;

    // As a SAR that starts with bar b - 1 stands before bar b.
    State guess(std::size_t b) const {
        const bool up = closes[b] >= closes[b - 1];
        const double sign = up ? 0.0 : std::bit_cast<double>(kSign);
        const double* trail = up ? lows : highs;
        const double* lead = up ? highs : lows;
        return {flip(trail[b - 1], sign), flip(lead[b - 1], sign), rise, sign,
                reinterpret_cast<Address>(trail)};
    }
    static double flip(double v, double sign) {
        return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^
                                     std::bit_cast<std::uint64_t>(sign));
    }
    Pair pair(const State& a, const State& b) const {
        return {pairOf(a.sar, b.sar),
                pairOf(a.ep, b.ep),
                pairOf(a.af, b.af),
                pairOf(a.sign, b.sign),
                a.trail,
                b.trail};
    }
    void split(const Pair& p, State& a, State& b) const {
        alignas(16) double v[8];
        store(v, p.sar);
        store(v + 2, p.ep);
        store(v + 4, p.af);
        store(v + 6, p.sign);
        a = {v[0], v[2], v[4], v[6], p.trail0};
        b = {v[1], v[3], v[5], v[7], p.trail1};
    }
    void stepPair(Pair& p, std::size_t a, std::size_t b) const __attribute__((always_inline)) {
        stepAt(p, a, a - 2, b, b - 2);
    }
    void step(State& s, std::size_t b) const {
        Pair p = pair(s, s);
        const std::size_t b2 = b >= 2 ? b - 2 : 0;
        stepAt(p, b, b2, b, b2);
        State other;
        split(p, s, other);
    }
    static double at(Address column, std::size_t i) {
        return reinterpret_cast<const double*>(column)[i];
    }
    // Bar a of one lane and bar b of the other; the bars two before are a2 and b2.
    void stepAt(Pair& p, std::size_t a, std::size_t a2, std::size_t b, std::size_t b2) const
        __attribute__((always_inline)) {
        const Lanes signBit = splatBits(kSign);
        const Lanes t = bitsXor(pairOf(at(p.trail0, a), at(p.trail1, b)), p.sign);
        const Lanes t1 = bitsXor(pairOf(at(p.trail0, a - 1), at(p.trail1, b - 1)), p.sign);
        const Lanes t2 = bitsXor(pairOf(at(p.trail0, a2), at(p.trail1, b2)), p.sign);
        const Lanes x = bitsXor(pairOf(at(p.trail0 ^ other, a), at(p.trail1 ^ other, b)), p.sign);
        Lanes s = add(p.sar, mul(p.af, sub(p.ep, p.sar)));
        s = bitsOr(s, equal(s, zeros()));  // all ones: a NaN
        s = smaller(t2, smaller(t1, s));
        const Lanes turn = less(t, s);
        const Lanes grows = bitsOr(greater(x, p.ep), turn);
        p.sar = select(turn, bitsXor(p.ep, signBit), s);
        p.ep = select(turn, bitsXor(t, signBit), larger(x, p.ep));
        p.af = smaller(splat(cap), add(bitsAndNot(turn, p.af), bitsAnd(grows, splat(rise))));
        p.sign = bitsXor(p.sign, bitsAnd(turn, signBit));
        const Lanes r = bitsXor(p.sar, p.sign);
        out[a] = low(r);
        out[b] = low(highLanes(r, r));
        const unsigned turned = static_cast<unsigned>(signs(turn));
        // By arithmetic rather than a branch: a turn comes as the bars come.
        p.trail0 ^= other & (Address(0) - (turned & 1));
        p.trail1 ^= other & (Address(0) - ((turned >> 1) & 1));
    }
    static bool same(const State& a, const State& b) {
        const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
        return bits(a.sar) == bits(b.sar) && bits(a.ep) == bits(b.ep) && bits(a.af) == bits(b.af) &&
               bits(a.sign) == bits(b.sign);
    }
    static bool finite(const State& s) { return std::isfinite(s.sar) && std::isfinite(s.ep); }
};

// Bars after which a SAR started from a guess mostly holds the bits of the one from the first
// bar: its turns and its holds at the bars before leave nothing of where it started, within some
// tens of bars on market-like bars (one start in a hundred takes more than 90, none of two
// million 190). A lane that takes longer is walked again only up to where it meets.
constexpr std::size_t kSarLead = 96;

// Bars [2, n) of `opSar` in lanes, in a function of its own: its loop then has the registers to
// itself.
__attribute__((noinline)) bool sarInLanes(const SarWalk& walk, SarWalk::State& s, std::size_t n) {
    return walkInLanePairs<6>(walk, s, 2, n, kSarLead);
}

Value opSar(const OpCall& c) {
    const std::size_t n = c.n;
    const double step = c.num(0);
    const double cap = std::max(step, c.num(1));
    Column out = newColumnRaw(n);
    if (n == 0) return Value::col(std::move(out));
    out[0] = kNothing;  // the others are written below
    // A positive factor keeps a SAR that is no number so: the lanes need look only at their ends.
    if (n >= 2 && step > 0 && std::isfinite(step) && std::isfinite(cap)) {
        const double* highs = c.bars.high.data();
        const double* lows = c.bars.low.data();
        const SarWalk walk{
            highs,
            lows,
            c.bars.close.data(),
            out.data(),
            step,
            cap,
            reinterpret_cast<std::uintptr_t>(highs) ^ reinterpret_cast<std::uintptr_t>(lows)};
        SarWalk::State s = walk.guess(1);
        walk.step(s, 1);
        if (sarInLanes(walk, s, n)) return Value::col(std::move(out), true);
    }
    bool spoilt = false;
    if (!sarOver<true>(c.bars, step, cap, out.data(), spoilt)) {
        sarOver<false>(c.bars, step, cap, out.data(), spoilt);
    }
    return Value::col(std::move(out), !spoilt);
}

Value opVolumeIndex(const OpCall& c) {
    const Bars& b = c.bars;
    const double direction = c.num(0);
    Column out = newColumnRaw(c.n);
    double index = 1000;
    bool spoilt = false;
    for (std::size_t i = 0; i < c.n; ++i) {
        const double v = volumeAt(b, i);
        out[i] = kNothing;
        if (!std::isfinite(v)) continue;
        if (i >= 1) {
            const double pv = volumeAt(b, i - 1);
            if (!std::isfinite(pv)) continue;
            const double moved = v > pv ? 1 : v < pv ? -1 : 0;
            if (moved == direction && b.close[i - 1] != 0) index *= b.close[i] / b.close[i - 1];
        }
        spoilt |= spoils(index);
        out[i] = index;
    }
    return Value::col(std::move(out), !spoilt);
}

// The fractals of one side: all four tests of each bar, without stopping at the first that
// fails (which one fails comes as the bars come). Returns whether one is not finite.
template <bool Highs>
bool fractalsOver(const Column& v, std::size_t n, Column& out) {
    const auto beyond = [](double f, double o) { return Highs ? f > o : f < o; };
    bool spoilt = false;
    std::size_t i = 4;
    // Two bars at a time. A NaN stands out from nothing, so the bits of f - f (0 for a finite f)
    // or-ed over those that stand out tell whether one is not finite.
    const Lanes nothing = splat(kNothing);
    Lanes unfinished = zeros();
    const auto over = [](Lanes f, Lanes o) { return Highs ? greater(f, o) : less(f, o); };
    for (; i + 2 <= n; i += 2) {
        const double* w = v.data() + i - 4;
        const Lanes f = load(w + 2);
        const Lanes stands = bitsAnd(bitsAnd(over(f, load(w)), over(f, load(w + 1))),
                                     bitsAnd(over(f, load(w + 3)), over(f, load(w + 4))));
        unfinished = bitsOr(unfinished, bitsAnd(stands, sub(f, f)));
        store(out.data() + i, bitsOr(bitsAnd(stands, f), bitsAndNot(stands, nothing)));
    }
    alignas(16) double lanes[2];
    store(lanes, unfinished);
    spoilt = !(lanes[0] + lanes[1] == 0);
    for (; i < n; ++i) {
        const double f = v[i - 2];
        const bool stands =
            beyond(f, v[i - 4]) & beyond(f, v[i - 3]) & beyond(f, v[i - 1]) & beyond(f, v[i]);
        out[i] = pick(stands, f, kNothing);
        spoilt |= stands & spoils(f);
    }
    return spoilt;
}

Value opFractal(const OpCall& c) {
    const Bars& b = c.bars;
    Column out = newColumnRaw(c.n);
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, c.n)),
              kNothing);
    const bool spoilt =
        c.num(0) > 0 ? fractalsOver<true>(b.high, c.n, out) : fractalsOver<false>(b.low, c.n, out);
    return Value::col(std::move(out), !spoilt);
}

Value opAutofib(const OpCall& c) {
    const Bars& b = c.bars;
    const std::size_t n = c.n;
    Column out = newColumn(n, kNothing);
    if (n == 0) return Value::col(std::move(out));
    const auto p = static_cast<std::size_t>(period(c.num(0)));
    const double ratio = c.num(1);
    const std::size_t from = p >= n ? 0 : n - p;
    double hh = b.high[from];
    double ll = b.low[from];
    for (std::size_t i = from + 1; i < n; ++i) {
        hh = std::max(hh, b.high[i]);
        ll = std::min(ll, b.low[i]);
    }
    const double level = hh - ratio * (hh - ll);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), level);
    return Value::col(std::move(out), !spoils(level));
}

// Each day's bars take the value of the day completed before theirs (`perDay`, one per completed
// day); the first day's have nothing.
void fillByDay(const DayTable& days, const std::vector<double>& perDay, Column& out) {
    const std::size_t groups = days.firsts.size();
    for (std::size_t d = 0; d < groups; ++d) {
        const std::size_t to = d + 1 < groups ? days.firsts[d + 1] : out.size();
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(days.firsts[d]),
                  out.begin() + static_cast<std::ptrdiff_t>(to), d == 0 ? kNothing : perDay[d - 1]);
    }
}

Value opAdr(const OpCall& c) {
    const auto p = static_cast<std::size_t>(period(c.num(0)));
    const DayTable& days = c.shared.days();
    // The mean range of the last p days completed before each bar: constant through a day.
    std::vector<double> means(days.completed.size(), kNothing);
    for (std::size_t d = p - 1; d < days.completed.size(); ++d) {
        double s = 0;
        for (std::size_t j = d + 1 - p; j <= d; ++j)
            s += days.completed[j].high - days.completed[j].low;
        means[d] = s / static_cast<double>(p);
    }
    Column out = newColumnRaw(c.n);
    fillByDay(days, means, out);
    return Value::col(std::move(out), std::none_of(means.begin(), means.end(), spoils));
}

// One pivot level from the previous day's high, low and close; nothing for an unknown level.
double pivotLevel(const std::string& type, const std::string& level, const DayHlc& d) {
    const double h = d.high;
    const double l = d.low;
    const double cl = d.close;
    const double p = type == "woodie" ? (h + l + 2 * cl) / 4 : (h + l + cl) / 3;
    if (level == "P") return p;
    if (level.size() != 2 || level[1] < '1' || level[1] > '3') return kNothing;
    const int k = level[1] - '0';
    const bool resistance = level[0] == 'R';
    const double r = (resistance ? 1.0 : -1.0) * (h - l);
    if (type == "fibonacci") {
        static constexpr double kFib[] = {0.382, 0.618, 1.0};
        return p + r * kFib[k - 1];
    }
    if (type == "camarilla") {
        static constexpr double kCam[] = {1.1 / 12, 1.1 / 6, 1.1 / 4};
        return cl + r * kCam[k - 1];
    }
    switch (k) {
        case 1:
            return resistance ? 2 * p - l : 2 * p - h;
        case 2:
            return p + r;
        default:
            return resistance ? h + 2 * (p - l) : l - 2 * (h - p);
    }
}

Value opPivot(const OpCall& c) {
    static const std::string kEmpty;
    const std::string* type = c.text(0);
    const std::string* level = c.text(1);
    const DayTable& days = c.shared.days();
    // The level of each completed day, standing through the day after it.
    std::vector<double> levels(days.completed.size());
    for (std::size_t d = 0; d < days.completed.size(); ++d) {
        levels[d] = pivotLevel(type ? *type : kEmpty, level ? *level : kEmpty, days.completed[d]);
    }
    Column out = newColumnRaw(c.n);
    fillByDay(days, levels, out);
    return Value::col(std::move(out), std::none_of(levels.begin(), levels.end(), spoils));
}

}  // namespace

DayTable dayTable(const Bars& b, const std::vector<std::int64_t>& day) {
    DayTable t;
    const std::size_t n = b.size();
    DayHlc current;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0 || day[i] != day[i - 1]) {
            if (i >= 1) t.completed.push_back(current);
            t.firsts.push_back(i);
            current = {b.high[i], b.low[i], b.close[i]};
        } else {
            current.high = std::max(current.high, b.high[i]);
            current.low = std::min(current.low, b.low[i]);
            current.close = b.close[i];
        }
    }
    return t;
}

const std::vector<OpEntry>& barOps() {
    static const std::vector<OpEntry> ops = {
        {"tr", opTr},
        {"kama", opKama},
        {"vwap", opVwap},
        {"anchoredvwap", opAnchoredVwap},
        {"supertrend", opSupertrend},
        {"sar", opSar},
        {"volumeindex", opVolumeIndex},
        {"fractal", opFractal},
        {"autofib", opAutofib},
        {"pivot", opPivot},
        {"adr", opAdr},
    };
    return ops;
}

}  // namespace ov::engine
