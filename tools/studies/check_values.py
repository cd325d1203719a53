#!/usr/bin/env python3
"""Values to check the study library by: every study's formula written out by hand, computed
straight from its definition over a small fixed set of bars with plain loops (no sliding sums, no
shared code with the engine), and printed as the data rows of tests/engine/tst_studyvalues.cpp.

For each study the row holds its first series, the last bar at which it has a value, that value,
and the first bar at which it has one (its warm-up). Run:

    python3 tools/studies/check_values.py > /tmp/rows.txt
    python3 tools/studies/check_values.py --flat    # the neutral values over unmoving bars

The bars are made by a small integer generator that the test repeats exactly: prices are whole
cents divided by 100, volumes whole numbers, one bar every six hours from 2024-01-01T00:00Z.
"""

import math
import sys

N = None  # "nothing": no value at that bar
START_MS = 1_704_067_200_000  # 2024-01-01T00:00:00Z
STEP_MS = 6 * 3_600_000
COUNT = 130


def fixture():
    state = 20240101

    def draw():
        nonlocal state
        state = (state * 1103515245 + 12345) % 2**31
        return state >> 8

    close = 10000
    bars = []
    for i in range(COUNT):
        o = close
        close = max(5000, close + draw() % 201 - 100)
        h = max(o, close) + draw() % 60
        lo = min(o, close) - draw() % 60
        v = 100 + draw() % 900
        bars.append((START_MS + i * STEP_MS, o / 100, h / 100, lo / 100, close / 100, float(v)))
    return bars


class Bars:
    def __init__(self, rows):
        self.t = [r[0] for r in rows]
        self.o = [r[1] for r in rows]
        self.h = [r[2] for r in rows]
        self.l = [r[3] for r in rows]
        self.c = [r[4] for r in rows]
        self.v = [r[5] for r in rows]
        self.n = len(rows)
        self.day = [t // 86_400_000 for t in self.t]


B = None  # the bars of the current computation
ICHIMOKU = False


# ---- values ------------------------------------------------------------------------------------

def finite(v):
    return v is not None and not isinstance(v, str) and math.isfinite(v)


def clean(v):
    return v if finite(v) else N


def period(v):
    return max(1, math.floor(v))


def at(a, i):
    if isinstance(a, list):
        return a[i] if i < len(a) else N
    return a


def point(f, args, cleaned=True):
    if not any(isinstance(a, list) for a in args):
        if not all(finite(a) for a in args):
            return math.nan
        r = f(*args)
        r = clean(r) if cleaned else r
        return math.nan if r is None else r
    out = []
    for i in range(B.n):
        vals = [at(a, i) for a in args]
        if not all(finite(v) for v in vals):
            out.append(N)
            continue
        r = f(*vals)
        out.append(clean(r) if cleaned else r)
    return out


def add(*a):
    return point(lambda *v: sum(v, 0.0), a)


def sub(*a):
    def f(*v):
        s = v[0]
        for x in v[1:]:
            s -= x
        return s
    return point(f, a)


def mul(*a):
    def f(*v):
        s = 1.0
        for x in v:
            s *= x
        return s
    return point(f, a)


def div(a, b):
    return point(lambda x, y: N if y == 0 else x / y, (a, b))


def dn(a, b, neutral):
    def f(x, y, z):
        return z if y == 0 else clean(x / y)
    return point(f, (a, b, neutral), cleaned=False)


def mx(*a):
    return point(lambda *v: max(v), a, cleaned=False)


def mn(*a):
    return point(lambda *v: min(v), a, cleaned=False)


def pw(a, b):
    def f(x, y):
        try:
            return math.pow(x, y)
        except (OverflowError, ValueError):
            return N
    return point(f, (a, b))


def gt(a, b):
    return point(lambda x, y: 1.0 if x > y else 0.0, (a, b), cleaned=False)


def lt(a, b):
    return point(lambda x, y: 1.0 if x < y else 0.0, (a, b), cleaned=False)


def absv(a):
    return point(abs, (a,))


def neg(a):
    return point(lambda x: -x, (a,))


def sqrtv(a):
    return point(lambda x: math.sqrt(x) if x >= 0 else N, (a,))


def logv(a):
    return point(lambda x: math.log(x) if x > 0 else N, (a,))


def sign(a):
    return point(lambda x: 1.0 if x > 0 else -1.0 if x < 0 else x, (a,))


def floorv(a):
    return point(lambda x: float(math.floor(x)), (a,))


def ceilv(a):
    return point(lambda x: float(math.ceil(x)), (a,))


def column(a):
    if isinstance(a, list):
        return a
    if finite(a) or (isinstance(a, float) and math.isnan(a)):
        return [a] * B.n
    return [N] * B.n


def iff(cond, a, b):
    x = column(cond)
    return [N if x[i] is None else (at(a, i) if x[i] != 0 else at(b, i)) for i in range(B.n)]


def lag(a, k):
    x = column(a)
    k = int(k)
    size = B.n + k if ICHIMOKU and k > 0 else B.n
    return [x[i - k] if 0 <= i - k < B.n else N for i in range(size)]


# ---- windows -----------------------------------------------------------------------------------

def window(a, per, f):
    x = column(a)
    p = period(per)
    out = [N] * B.n
    for i in range(p - 1, B.n):
        w = x[i - p + 1:i + 1]
        if any(v is None for v in w):
            continue
        out[i] = f(w, p)
    return out


def in_order(w):
    s = 0.0
    for v in w:
        s += v
    return s


def line(w, p):
    m = in_order(w) / p
    t = (p - 1) / 2
    sxy = 0.0
    for j, v in enumerate(w):
        sxy += (j - t) * (v - m)
    sxx = p * (p * p - 1) / 12
    b = 0.0 if sxx == 0 else sxy / sxx
    q = 0.0
    for v in w:
        q += (v - m) ** 2
    return m, t, sxy, sxx, b, q


def sumw(a, per):
    return window(a, per, lambda w, p: in_order(w))


def sma(a, per):
    return window(a, per, lambda w, p: in_order(w) / p)


def wma(a, per):
    def f(w, p):
        s = 0.0
        for j, v in enumerate(w):
            s += (j + 1) * v
        return s / (p * (p + 1) / 2)
    return window(a, per, f)


def high(a, per):
    return window(a, per, lambda w, p: max(w))


def low(a, per):
    return window(a, per, lambda w, p: min(w))


def variance(a, per):
    return window(a, per, lambda w, p: line(w, p)[5] / p)


def std(a, per):
    return window(a, per, lambda w, p: math.sqrt(line(w, p)[5] / p))


def mad(a, per):
    def f(w, p):
        m = in_order(w) / p
        return in_order([abs(v - m) for v in w]) / p
    return window(a, per, f)


def slope(a, per):
    return window(a, per, lambda w, p: line(w, p)[4])


def linreg(a, per):
    def f(w, p):
        m, t, _, _, b, _ = line(w, p)
        return m + b * t
    return window(a, per, f)


def rsquared(a, per):
    def f(w, p):
        m, t, sxy, sxx, b, q = line(w, p)
        if q / p == 0:
            return 0.0
        return min(1.0, sxy * sxy / (sxx * q))
    return window(a, per, f)


def stderr(a, per):
    def f(w, p):
        if p < 3:
            return N
        m, t, sxy, sxx, b, q = line(w, p)
        e = 0.0
        for j, v in enumerate(w):
            e += (v - (m + b * (j - t))) ** 2
        return math.sqrt(e / (p - 2))
    return window(a, per, f)


# ---- smoothing and the stateful operations -----------------------------------------------------

def smooth(a, per, wilder):
    x = column(a)
    p = period(per)
    alpha = 1 / p if wilder else 2 / (p + 1)
    out = []
    prev = N
    seed = []
    for e in x[:B.n]:
        if e is None:
            prev = N
            seed = []
            out.append(N)
            continue
        if prev is None:
            seed.append(e)
            r = N if len(seed) < p else in_order(seed) / p
        else:
            r = prev + alpha * (e - prev)
        prev = r
        out.append(r)
    return out


def ema(a, per):
    return smooth(a, per, False)


def rma(a, per):
    return smooth(a, per, True)


def roc(a, per):
    x = column(a)
    p = period(per)
    out = [N] * B.n
    for i in range(p, B.n):
        if x[i] is None or x[i - p] is None or x[i - p] == 0:
            continue
        out[i] = 100 * (x[i] / x[i - p] - 1)
    return out


def cum(a):
    x = column(a)
    out = []
    total = 0.0
    for v in x[:B.n]:
        if v is None:
            out.append(N)
            continue
        total += v
        out.append(total)
    return out


def swma(a):
    x = column(a)
    out = [N] * B.n
    for i in range(3, B.n):
        w = x[i - 3:i + 1]
        if any(v is None for v in w):
            continue
        out[i] = (w[0] + 2 * w[1] + 2 * w[2] + w[3]) / 6
    return out


def rsi(a, per):
    x = column(a)
    change = [N] + [x[i] - x[i - 1] if x[i] is not None and x[i - 1] is not None else N
                    for i in range(1, B.n)]
    gain = [N if c is None else max(c, 0.0) for c in change]
    loss = [N if c is None else max(-c, 0.0) for c in change]
    g = rma(gain, per)
    lo = rma(loss, per)
    out = []
    for i in range(B.n):
        if g[i] is None or lo[i] is None:
            out.append(N)
        elif i >= 1 and change[i] == 0 and out[i - 1] is not None:
            out.append(out[i - 1])  # both smoothings shrink alike: the index stays
        elif g[i] + lo[i] == 0:
            out.append(50.0)
        else:
            out.append(100 * g[i] / (g[i] + lo[i]))
    return out


def streak(a):
    x = column(a)
    out = []
    s = 0
    for i in range(B.n):
        if i == 0 or x[i] is None or x[i - 1] is None:
            s = 0
            out.append(N if x[i] is None else 0.0)
            continue
        if x[i] == x[i - 1]:
            s = 0
        elif x[i] > x[i - 1]:
            s = (s if s > 0 else 0) + 1
        else:
            s = (s if s < 0 else 0) - 1
        out.append(float(s))
    return out


def rank(a, per):
    x = column(a)
    p = period(per)
    out = [N] * B.n
    for i in range(p, B.n):
        prev = x[i - p:i]
        if x[i] is None or any(v is None for v in prev):
            continue
        out[i] = 100 * sum(1 for v in prev if v < x[i]) / p
    return out


def aroon(a, per, direction):
    x = column(a)
    p = period(per)
    out = [N] * B.n
    for i in range(p, B.n):
        w = x[i - p:i + 1]
        if any(v is None for v in w):
            continue
        ext = max(w) if direction > 0 else min(w)
        pos = max(j for j, v in enumerate(w) if v == ext)
        out[i] = 100 * pos / p
    return out


def alma(a, per, offset, sigma):
    x = column(a)
    p = period(per)
    m = offset * (p - 1)
    s = p / sigma
    w = [math.exp(-((j - m) ** 2) / (2 * s * s)) for j in range(p)]
    total = in_order(w)
    out = [N] * B.n
    for i in range(p - 1, B.n):
        win = x[i - p + 1:i + 1]
        if any(v is None for v in win):
            continue
        out[i] = in_order([w[j] * win[j] for j in range(p)]) / total
    return out


def mcginley(a, per):
    x = column(a)
    m = sma(x, per)
    p = period(per)
    out = []
    prev = N
    for i in range(B.n):
        v = x[i]
        if v is None:
            r = N
        elif prev is None:
            r = m[i]
        elif prev == 0:
            r = v
        else:
            d = (v / prev) ** 4
            r = prev + (v - prev) / (p * d) if p * d > 0 else prev
        prev = r
        out.append(r)
    return out


def fisher(a, per):
    x = column(a)
    hi = high(x, per)
    lo = low(x, per)
    out = []
    v = 0.0
    f = 0.0
    for i in range(B.n):
        if x[i] is None or hi[i] is None or lo[i] is None:
            out.append(N)
            continue
        b = 0.0 if hi[i] == lo[i] else (x[i] - lo[i]) / (hi[i] - lo[i]) - 0.5
        v = min(0.999, max(-0.999, 0.66 * b + 0.67 * v))
        f = 0.5 * math.log((1 + v) / (1 - v)) + 0.5 * f
        out.append(f)
    return out


# ---- operations on the bars --------------------------------------------------------------------

def tr():
    out = [B.h[0] - B.l[0]]
    for i in range(1, B.n):
        pc = B.c[i - 1]
        out.append(max(B.h[i] - B.l[i], abs(B.h[i] - pc), abs(B.l[i] - pc)))
    return out


def kama(per, fast, slow):
    p = period(per)
    F = 2 / (fast + 1)
    S = 2 / (slow + 1)
    c = B.c
    out = [N] * B.n
    prev = N
    for i in range(p, B.n):
        vol = in_order([abs(c[j] - c[j - 1]) for j in range(i - p + 1, i + 1)])
        e = abs(c[i] - c[i - p]) / vol if vol != 0 else 0.0
        k = (e * (F - S) + S) ** 2
        if prev is None:
            prev = c[i - 1]
        prev = prev + k * (c[i] - prev)
        out[i] = prev
    return out


def vwap_like(anchor, mult, anchored):
    out = [N] * B.n
    sv = spv = sp2v = 0.0
    for i in range(B.n):
        if not anchored and i >= 1 and B.day[i] != B.day[i - 1]:
            sv = spv = sp2v = 0.0
        if anchored and B.t[i] < anchor:
            continue
        v = B.v[i]
        if not finite(v) or v < 0:
            continue
        price = (B.h[i] + B.l[i] + B.c[i]) / 3
        sv += v
        spv += price * v
        sp2v += price * price * v
        if sv == 0:
            continue
        m = spv / sv
        d = max(0.0, sp2v / sv - m * m)
        out[i] = m + mult * math.sqrt(d)
    return out


def supertrend(per, mult):
    a = rma(tr(), per)
    out = [N] * B.n
    upper = lower = 0.0
    line_ = N
    for i in range(B.n):
        if a[i] is None:
            continue
        mid = (B.h[i] + B.l[i]) / 2
        bu = mid + mult * a[i]
        bl = mid - mult * a[i]
        pc = B.c[i - 1] if i > 0 else math.nan
        nu = bu if line_ is None or bu < upper or pc > upper else upper
        nl = bl if line_ is None or bl > lower or pc < lower else lower
        if line_ is None:
            nt = nu
        elif line_ == upper:
            nt = nl if B.c[i] > nu else nu
        else:
            nt = nu if B.c[i] < nl else nl
        upper, lower, line_ = nu, nl, nt
        out[i] = line_
    return out


def sar(step, maximum):
    cap = max(step, maximum)
    h, lo, c = B.h, B.l, B.c
    up = B.n >= 2 and c[1] >= c[0]
    ep = h[0] if up else lo[0]
    s = lo[0] if up else h[0]
    af = step
    out = [N] * B.n
    for i in range(1, B.n):
        s = s + af * (ep - s)
        j = i - 2 if i >= 2 else 0
        s = min(s, lo[i - 1], lo[j]) if up else max(s, h[i - 1], h[j])
        if (up and lo[i] < s) or (not up and h[i] > s):
            up = not up
            s = ep
            ep = h[i] if up else lo[i]
            af = step
        elif (up and h[i] > ep) or (not up and lo[i] < ep):
            ep = h[i] if up else lo[i]
            af = min(cap, af + step)
        out[i] = s
    return out


def volume_index(direction):
    out = [N] * B.n
    index = 1000.0
    for i in range(B.n):
        if not finite(B.v[i]) or (i >= 1 and not finite(B.v[i - 1])):
            continue
        if i >= 1:
            moved = 1 if B.v[i] > B.v[i - 1] else -1 if B.v[i] < B.v[i - 1] else 0
            if moved == direction and B.c[i - 1] != 0:
                index *= B.c[i] / B.c[i - 1]
        out[i] = index
    return out


def fractal(direction):
    x = B.h if direction > 0 else B.l
    out = [N] * B.n
    for i in range(4, B.n):
        f = x[i - 2]
        others = [x[i - 4], x[i - 3], x[i - 1], x[i]]
        if all((f > o) if direction > 0 else (f < o) for o in others):
            out[i] = f
    return out


def autofib(per, ratio):
    p = period(per)
    start = 0 if p >= B.n else B.n - p
    hh = max(B.h[start:])
    ll = min(B.l[start:])
    return [N] * start + [hh - ratio * (hh - ll)] * (B.n - start)


def days():
    """For each bar: the high, low and close of the last completed day before its own (or N),
    and the ranges of all days completed by then."""
    cur = None
    prev = None
    ranges = []
    out = []
    for i in range(B.n):
        if i >= 1 and B.day[i] != B.day[i - 1] and cur is not None:
            prev = cur
            ranges.append(cur[0] - cur[1])
            cur = None
        if cur is None:
            cur = [B.h[i], B.l[i], B.c[i]]
        else:
            cur = [max(cur[0], B.h[i]), min(cur[1], B.l[i]), B.c[i]]
        out.append((prev, list(ranges)))
    return out


def pivot(kind, level):
    out = []
    for prev, _ in days():
        if prev is None:
            out.append(N)
            continue
        H, L, C = prev
        P = (H + L + 2 * C) / 4 if kind == "woodie" else (H + L + C) / 3
        if level == "P":
            out.append(P)
            continue
        k = int(level[1])
        s = 1 if level[0] == "R" else -1
        R = s * (H - L)
        if kind == "fibonacci":
            out.append(P + R * [0.382, 0.618, 1][k - 1])
        elif kind == "camarilla":
            out.append(C + R * [1.1 / 12, 1.1 / 6, 1.1 / 4][k - 1])
        elif k == 1:
            out.append(2 * P - L if s > 0 else 2 * P - H)
        elif k == 2:
            out.append(P + R)
        else:
            out.append(H + 2 * (P - L) if s > 0 else L - 2 * (H - P))
    return out


def adr(per):
    p = period(per)
    out = []
    for _, ranges in days():
        out.append(N if len(ranges) < p else in_order(ranges[-p:]) / p)
    return out


# ---- the studies -------------------------------------------------------------------------------
# Each returns its series by label, in the library's order; `p` holds the parameter values.

def pivots(kind):
    return lambda p: {lv: pivot(kind, lv) for lv in ["P", "R1", "R2", "R3", "S1", "S2", "S3"]}


def ichimoku(p):
    c, h, lo = B.c, B.h, B.l
    tenkan = div(add(high(h, p["conversion"]), low(lo, p["conversion"])), 2)
    kijun = div(add(high(h, p["base"]), low(lo, p["base"])), 2)
    return {
        "Tenkan": tenkan,
        "Kijun": kijun,
        "Span A": lag(div(add(tenkan, kijun), 2), p["base"]),
        "Span B": lag(div(add(high(h, p["spanB"]), low(lo, p["spanB"])), 2), p["base"]),
        "Chikou": lag(c, -p["base"]),
    }


def stochastic(p):
    c, h, lo = B.c, B.h, B.l
    k = sma(mul(100, dn(sub(c, low(lo, p["kPeriod"])),
                        sub(high(h, p["kPeriod"]), low(lo, p["kPeriod"])), 0.5)), p["kSmooth"])
    return {"%K": k, "%D": sma(k, p["dPeriod"])}


def adx(p):
    h, lo = B.h, B.l
    up = sub(h, lag(h, 1))
    down = sub(lag(lo, 1), lo)
    t = tr()
    plus = mul(100, div(rma(iff(gt(up, down), mx(up, 0), 0), p["period"]), rma(t, p["period"])))
    minus = mul(100, div(rma(iff(gt(down, up), mx(down, 0), 0), p["period"]), rma(t, p["period"])))
    dx = mul(100, dn(absv(sub(plus, minus)), add(plus, minus), 0))
    return {"ADX": rma(dx, p["period"]), "+DI": plus, "-DI": minus}


def t3(p):
    e = [ema(B.c, p["period"])]
    for _ in range(5):
        e.append(ema(e[-1], p["period"]))
    v = p["factor"]
    c1 = -(v ** 3)
    c2 = 3 * (v ** 2 + v ** 3)
    c3 = -(6 * v ** 2 + 3 * v + 3 * v ** 3)
    c4 = 1 + 3 * v + v ** 3 + 3 * v ** 2
    return {"T3": add(mul(c1, e[5]), mul(c2, e[4]), mul(c3, e[3]), mul(c4, e[2]))}


def mfi(p):
    h, lo, c, v = B.h, B.l, B.c, B.v
    tp = div(add(h, lo, c), 3)
    flow = mul(div(add(h, lo, c), 3), v)
    pos = sumw(iff(gt(tp, lag(tp, 1)), flow, 0), p["period"])
    negf = sumw(iff(lt(tp, lag(tp, 1)), flow, 0), p["period"])
    return {"MFI": mul(100, dn(pos, add(pos, negf), 0.5))}


def stochrsi(p):
    r = rsi(B.c, p["rsiPeriod"])
    sp = p["stochPeriod"]
    k = sma(mul(100, dn(sub(r, low(r, sp)), sub(high(r, sp), low(r, sp)), 0.5)), p["kSmooth"])
    return {"%K": k, "%D": sma(k, p["dPeriod"])}


def ultimate(p):
    c, h, lo = B.c, B.h, B.l
    bp = sub(c, mn(lo, lag(c, 1)))
    rng = sub(mx(h, lag(c, 1)), mn(lo, lag(c, 1)))
    a = mul(4, div(sumw(bp, 7), sumw(rng, 7)))
    b = mul(2, div(sumw(bp, 14), sumw(rng, 14)))
    d = mul(1, div(sumw(bp, 28), sumw(rng, 28)))
    return {"Ultimate": mul(14.285714285714286, add(a, b, d))}


def kst_line():
    c = B.c
    return add(mul(1, sma(roc(c, 10), 10)), mul(2, sma(roc(c, 15), 10)),
               mul(3, sma(roc(c, 20), 10)), mul(4, sma(roc(c, 30), 15)))


def stc(p):
    c = B.c
    per = p["period"]
    m = sub(ema(c, 23), ema(c, 50))
    k = ema(mul(100, dn(sub(m, low(m, per)), sub(high(m, per), low(m, per)), 0.5)), 3)
    return {"STC": ema(mul(100, dn(sub(k, low(k, per)), sub(high(k, per), low(k, per)), 0.5)), 3)}


def money_flow_volume():
    c, h, lo = B.c, B.h, B.l
    return mul(dn(sub(mul(2, c), h, lo), sub(h, lo), 0), B.v)


def band3(mid, width, names):
    return {names[0]: add(mid, width), names[1]: mid, names[2]: sub(mid, width)}


def smi(p):
    h, lo, c = B.h, B.l, B.c
    per = p["period"]
    mid = div(add(high(h, per), low(lo, per)), 2)
    num = ema(ema(sub(c, mid), 3), 3)
    den = ema(ema(sub(high(h, per), low(lo, per)), 3), 3)
    return {"SMI": mul(200, div(num, den))}


def accelerator(p):
    hl2 = div(add(B.h, B.l), 2)
    ao = sub(sma(hl2, 5), sma(hl2, 34))
    return {"AC": sub(ao, sma(ao, 5))}


def rvi(p):
    co = swma(sub(B.c, B.o))
    hl = swma(sub(B.h, B.l))
    r = div(sma(co, p["period"]), sma(hl, p["period"]))
    return {"RVI": r, "Signal": swma(r)}


def intensity(d, per):
    return mul(100, dn(sumw(mx(d, 0), per), sumw(absv(d), per), 0.5))


STUDIES = [
    ("sma", {"period": 20}, lambda p: {"Simple Moving Average": sma(B.c, p["period"])}),
    ("ema", {"period": 20}, lambda p: {"Exponential Moving Average": ema(B.c, p["period"])}),
    ("wma", {"period": 20}, lambda p: {"Weighted Moving Average": wma(B.c, p["period"])}),
    ("bollinger", {"period": 20, "deviations": 2},
     lambda p: band3(sma(B.c, p["period"]), mul(std(B.c, p["period"]), p["deviations"]),
                     ["Upper", "Middle", "Lower"])),
    ("sar", {"step": 0.02, "max": 0.2}, lambda p: {"SAR": sar(p["step"], p["max"])}),
    ("vwap", {}, lambda p: {"VWAP": vwap_like(0, 0, False)}),
    ("ichimoku", {"conversion": 9, "base": 26, "spanB": 52}, ichimoku),
    ("rsi", {"period": 14}, lambda p: {"RSI": rsi(B.c, p["period"])}),
    ("macd", {"fast": 12, "slow": 26, "signal": 9},
     lambda p: (lambda m: (lambda s: {"MACD": m, "Signal": s, "Histogram": sub(m, s)})(
         ema(m, p["signal"])))(sub(ema(B.c, p["fast"]), ema(B.c, p["slow"])))),
    ("stochastic", {"kPeriod": 14, "kSmooth": 3, "dPeriod": 3}, stochastic),
    ("atr", {"period": 14}, lambda p: {"ATR": rma(tr(), p["period"])}),
    ("adx", {"period": 14}, adx),
    ("cci", {"period": 20},
     lambda p: (lambda t: {"CCI": dn(sub(t, sma(t, p["period"])),
                                     mul(0.015, mad(t, p["period"])), 0)})(
         div(add(B.h, B.l, B.c), 3))),
    ("keltner", {"period": 20, "atrPeriod": 10, "multiplier": 2},
     lambda p: band3(ema(B.c, p["period"]), mul(rma(tr(), p["atrPeriod"]), p["multiplier"]),
                     ["Upper", "Middle", "Lower"])),
    ("donchian", {"period": 20},
     lambda p: (lambda hi, lo: {"Upper": hi, "Middle": div(add(hi, lo), 2), "Lower": lo})(
         high(B.h, p["period"]), low(B.l, p["period"]))),
    ("envelopes", {"period": 20, "percent": 0.25},
     lambda p: (lambda mid: {"Upper": mul(mid, 1 + p["percent"] / 100), "Middle": mid,
                             "Lower": mul(mid, 1 - p["percent"] / 100)})(sma(B.c, p["period"]))),
    ("autofib", {"period": 100},
     lambda p: {lbl: autofib(p["period"], r) for lbl, r in
                [("0%", 0), ("23.6%", 0.236), ("38.2%", 0.382), ("50.0%", 0.5),
                 ("61.8%", 0.618), ("78.6%", 0.786), ("100%", 1)]}),
    ("stochrsi", {"rsiPeriod": 14, "stochPeriod": 14, "kSmooth": 3, "dPeriod": 3}, stochrsi),
    ("williams", {"period": 14},
     lambda p: {"%R": mul(-100, dn(sub(high(B.h, p["period"]), B.c),
                                   sub(high(B.h, p["period"]), low(B.l, p["period"])), 0.5))}),
    ("momentum", {"period": 14}, lambda p: {"Momentum": sub(B.c, lag(B.c, p["period"]))}),
    ("ao", {"fast": 5, "slow": 34},
     lambda p: (lambda hl2: {"AO": sub(sma(hl2, p["fast"]), sma(hl2, p["slow"]))})(
         div(add(B.h, B.l), 2))),
    ("dema", {"period": 20},
     lambda p: (lambda e1: {"DEMA": sub(mul(2, e1), ema(e1, p["period"]))})(ema(B.c, p["period"]))),
    ("tema", {"period": 20},
     lambda p: (lambda e1: (lambda e2: {"TEMA": add(sub(mul(3, e1), mul(3, e2)),
                                                     ema(e2, p["period"]))})(
         ema(e1, p["period"])))(ema(B.c, p["period"]))),
    ("hma", {"period": 20},
     lambda p: {"HMA": wma(sub(mul(2, wma(B.c, math.floor(p["period"] / 2))), wma(B.c, p["period"])),
                           math.floor(math.sqrt(p["period"])))}),
    ("rma", {"period": 20}, lambda p: {"RMA": rma(B.c, p["period"])}),
    ("trima", {"period": 20},
     lambda p: {"TRIMA": sma(sma(B.c, math.ceil(p["period"] / 2)), 1 + math.floor(p["period"] / 2))}),
    ("vwma", {"period": 20},
     lambda p: {"VWMA": div(sumw(mul(B.c, B.v), p["period"]), sumw(B.v, p["period"]))}),
    ("kama", {"period": 10, "fast": 2, "slow": 30},
     lambda p: {"KAMA": kama(p["period"], p["fast"], p["slow"])}),
    ("zlema", {"period": 20},
     lambda p: {"ZLEMA": ema(sub(mul(2, B.c), lag(B.c, math.floor((p["period"] - 1) / 2))),
                             p["period"])}),
    ("t3", {"period": 5, "factor": 0.7}, t3),
    ("alma", {"period": 9, "offset": 0.85, "sigma": 6},
     lambda p: {"ALMA": alma(B.c, p["period"], p["offset"], p["sigma"])}),
    ("mcginley", {"period": 14}, lambda p: {"McGinley": mcginley(B.c, p["period"])}),
    ("lsma", {"period": 25}, lambda p: {"LSMA": linreg(B.c, p["period"])}),
    ("supertrend", {"period": 10, "multiplier": 3},
     lambda p: {"Supertrend": supertrend(p["period"], p["multiplier"])}),
    ("chandelier", {"period": 22, "multiplier": 3},
     lambda p: (lambda a: {"Long exit": sub(high(B.h, p["period"]), a),
                           "Short exit": add(low(B.l, p["period"]), a)})(
         mul(rma(tr(), p["period"]), p["multiplier"]))),
    ("highlow", {"period": 20},
     lambda p: {"High MA": sma(B.h, p["period"]), "Low MA": sma(B.l, p["period"])}),
    ("pivot_classic", {}, pivots("classic")),
    ("pivot_fibonacci", {}, pivots("fibonacci")),
    ("pivot_camarilla", {}, pivots("camarilla")),
    ("pivot_woodie", {}, pivots("woodie")),
    ("anchoredvwap", {"anchor": 0}, lambda p: {"Anchored VWAP": vwap_like(p["anchor"], 0, True)}),
    ("vwapbands", {"deviations": 2},
     lambda p: {"Upper": vwap_like(0, p["deviations"], False), "VWAP": vwap_like(0, 0, False),
                "Lower": vwap_like(0, -p["deviations"], False)}),
    ("stddev", {"period": 20}, lambda p: {"Standard Deviation": std(B.c, p["period"])}),
    ("variance", {"period": 20}, lambda p: {"Variance": variance(B.c, p["period"])}),
    ("historicalvol", {"period": 20, "annual": 252},
     lambda p: {"HV %": mul(100, math.sqrt(p["annual"]),
                            std(logv(div(B.c, lag(B.c, 1))), p["period"]))}),
    ("natr", {"period": 14}, lambda p: {"NATR %": mul(100, div(rma(tr(), p["period"]), B.c))}),
    ("bbwidth", {"period": 20},
     lambda p: {"Bandwidth %": mul(400, div(std(B.c, p["period"]), sma(B.c, p["period"])))}),
    ("bbpercentb", {"period": 20},
     lambda p: {"%B": add(0.5, div(sub(B.c, sma(B.c, p["period"])),
                                   mul(4, std(B.c, p["period"]))))}),
    ("donchianwidth", {"period": 20},
     lambda p: (lambda hi, lo: {"Width %": mul(100, div(sub(hi, lo), div(add(hi, lo), 2)))})(
         high(B.h, p["period"]), low(B.l, p["period"]))),
    ("chaikinvol", {"period": 10, "change": 10},
     lambda p: {"Chaikin volatility": roc(ema(sub(B.h, B.l), p["period"]), p["change"])}),
    ("ulcer", {"period": 14},
     lambda p: {"Ulcer": sqrtv(sma(pw(mul(100, sub(div(B.c, high(B.c, p["period"])), 1)), 2),
                                   p["period"]))}),
    ("mass", {"period": 25},
     lambda p: (lambda e: {"Mass": sumw(div(e, ema(e, 9)), p["period"])})(ema(sub(B.h, B.l), 9))),
    ("chop", {"period": 14},
     lambda p: {"CHOP": mul(100, div(logv(div(sumw(tr(), p["period"]),
                                               sub(high(B.h, p["period"]), low(B.l, p["period"])))),
                                     math.log(p["period"])))}),
    ("efficiency", {"period": 10},
     lambda p: {"Efficiency": dn(absv(sub(B.c, lag(B.c, p["period"]))),
                                 sumw(absv(sub(B.c, lag(B.c, 1))), p["period"]), 0)}),
    ("roc", {"period": 12}, lambda p: {"ROC %": roc(B.c, p["period"])}),
    ("ppo", {"fast": 12, "slow": 26, "signal": 9},
     lambda p: (lambda x: {"PPO": x, "Signal": ema(x, p["signal"])})(
         mul(100, div(sub(ema(B.c, p["fast"]), ema(B.c, p["slow"])), ema(B.c, p["slow"]))))),
    ("aroon", {"period": 25},
     lambda p: {"Up": aroon(B.h, p["period"], 1), "Down": aroon(B.l, p["period"], -1)}),
    ("aroonosc", {"period": 25},
     lambda p: {"Aroon oscillator": sub(aroon(B.h, p["period"], 1), aroon(B.l, p["period"], -1))}),
    ("trix", {"period": 15},
     lambda p: {"TRIX": roc(ema(ema(ema(B.c, p["period"]), p["period"]), p["period"]), 1)}),
    ("tsi", {"long": 25, "short": 13},
     lambda p: (lambda d: {"TSI": mul(100, div(ema(ema(d, p["long"]), p["short"]),
                                               ema(ema(absv(d), p["long"]), p["short"])))})(
         sub(B.c, lag(B.c, 1)))),
    ("dpo", {"period": 20},
     lambda p: {"DPO": sub(lag(B.c, math.floor(p["period"] / 2) + 1), sma(B.c, p["period"]))}),
    ("cmo", {"period": 14},
     lambda p: (lambda d: {"CMO": mul(100, dn(sumw(d, p["period"]), sumw(absv(d), p["period"]), 0))})(
         sub(B.c, lag(B.c, 1)))),
    ("ultimate", {}, ultimate),
    ("fisher", {"period": 10},
     lambda p: {"Fisher": fisher(div(add(B.h, B.l), 2), p["period"]),
                "Trigger": lag(fisher(div(add(B.h, B.l), 2), p["period"]), 1)}),
    ("coppock", {"period": 10},
     lambda p: {"Coppock": wma(add(roc(B.c, 14), roc(B.c, 11)), p["period"])}),
    ("kst", {}, lambda p: {"KST": kst_line(), "Signal": sma(kst_line(), 9)}),
    ("smi", {"period": 14}, smi),
    ("connors", {"period": 100},
     lambda p: {"CRSI": div(add(rsi(B.c, 3), rsi(streak(B.c), 2), rank(roc(B.c, 1), p["period"])), 3)}),
    ("vortex", {"period": 14},
     lambda p: (lambda den: {"VI+": div(sumw(absv(sub(B.h, lag(B.l, 1))), p["period"]), den),
                             "VI-": div(sumw(absv(sub(B.l, lag(B.h, 1))), p["period"]), den)})(
         sumw(tr(), p["period"]))),
    ("demarker", {"period": 14},
     lambda p: (lambda up, down: {"DeM": dn(up, add(up, down), 0.5)})(
         sma(mx(sub(B.h, lag(B.h, 1)), 0), p["period"]),
         sma(mx(sub(lag(B.l, 1), B.l), 0), p["period"]))),
    ("elderray", {"period": 13},
     lambda p: {"Bull power": sub(B.h, ema(B.c, p["period"])),
                "Bear power": sub(B.l, ema(B.c, p["period"]))}),
    ("force", {"period": 13}, lambda p: {"Force": ema(mul(sub(B.c, lag(B.c, 1)), B.v), p["period"])}),
    ("accelerator", {}, accelerator),
    ("bop", {}, lambda p: {"BOP": dn(sub(B.c, B.o), sub(B.h, B.l), 0)}),
    ("rvi", {"period": 10}, rvi),
    ("stc", {"period": 10}, stc),
    ("trendintensity", {"period": 30},
     lambda p: {"TII": intensity(sub(B.c, sma(B.c, p["period"] * 2)), p["period"])}),
    ("qstick", {"period": 14}, lambda p: {"Qstick": sma(sub(B.c, B.o), p["period"])}),
    ("imi", {"period": 14}, lambda p: {"IMI": intensity(sub(B.c, B.o), p["period"])}),
    ("psychological", {"period": 12},
     lambda p: {"PSY": mul(100, sma(gt(sub(B.c, lag(B.c, 1)), 0), p["period"]))}),
    ("obv", {}, lambda p: {"OBV": cum(mul(sign(sub(B.c, lag(B.c, 1))), B.v))}),
    ("adl", {}, lambda p: {"A/D": cum(money_flow_volume())}),
    ("cmf", {"period": 20},
     lambda p: {"CMF": div(sumw(money_flow_volume(), p["period"]), sumw(B.v, p["period"]))}),
    ("mfi", {"period": 14}, mfi),
    ("chaikinosc", {"fast": 3, "slow": 10},
     lambda p: {"Chaikin": sub(ema(cum(money_flow_volume()), p["fast"]),
                               ema(cum(money_flow_volume()), p["slow"]))}),
    ("pvt", {}, lambda p: {"PVT": cum(mul(div(sub(B.c, lag(B.c, 1)), lag(B.c, 1)), B.v))}),
    ("nvi", {}, lambda p: {"Negative Volume Index": volume_index(-1)}),
    ("pvi", {}, lambda p: {"Positive Volume Index": volume_index(1)}),
    ("eom", {"period": 14},
     lambda p: (lambda hl2: {"EOM": sma(div(mul(sub(hl2, lag(hl2, 1)), sub(B.h, B.l)), B.v),
                                        p["period"])})(div(add(B.h, B.l), 2))),
    ("volumeroc", {"period": 14}, lambda p: {"Volume ROC": roc(B.v, p["period"])}),
    ("volumeosc", {"fast": 5, "slow": 10},
     lambda p: {"Volume oscillator %": mul(100, div(sub(ema(B.v, p["fast"]), ema(B.v, p["slow"])),
                                                    ema(B.v, p["slow"])))}),
    ("volume", {}, lambda p: {"Volume": list(B.v)}),
    ("relativevolume", {"period": 20},
     lambda p: {"Relative volume": div(B.v, sma(B.v, p["period"]))}),
    ("fractal", {}, lambda p: {"High confirmation": fractal(1), "Low confirmation": fractal(-1)}),
    ("truerange", {}, lambda p: {"True range": tr()}),
    ("adr", {"period": 14}, lambda p: {"ADR": adr(p["period"])}),
    ("zscore", {"period": 20},
     lambda p: {"Z-score": div(sub(B.c, sma(B.c, p["period"])), std(B.c, p["period"]))}),
    ("rsquared", {"period": 20}, lambda p: {"R²": rsquared(B.c, p["period"])}),
    ("slope", {"period": 20}, lambda p: {"Slope": slope(B.c, p["period"])}),
    ("stderr", {"period": 20, "multiplier": 2},
     lambda p: band3(linreg(B.c, p["period"]), mul(stderr(B.c, p["period"]), p["multiplier"]),
                     ["Upper", "Regression", "Lower"])),
]


def compute(bars, key, params=None):
    global B, ICHIMOKU
    B = bars
    ICHIMOKU = key == "ichimoku"
    for k, defaults, f in STUDIES:
        if k == key:
            p = dict(defaults)
            p.update(params or {})
            return f(p)
    raise KeyError(key)


def cpp(v):
    return repr(float(v))


def flat_fixture():
    """Bars that do not move: open and close 100, high 101, low 99, volume 1000."""
    return [(START_MS + i * STEP_MS, 100.0, 101.0, 99.0, 100.0, 1000.0) for i in range(COUNT)]


def main():
    if "--flat" in sys.argv:
        # The last value of every series over bars that do not move (the neutral values).
        bars = Bars(flat_fixture())
        for key, _, _ in STUDIES:
            for label, values in compute(bars, key).items():
                v = values[COUNT - 1] if COUNT - 1 < len(values) else N
                print(f"{key:16} {label:24} {v!r}")
        return
    bars = Bars(fixture())
    assert len(STUDIES) == 100
    out = sys.stdout
    for key, _, _ in STUDIES:
        series = compute(bars, key)
        label, values = next(iter(series.items()))
        present = [i for i, v in enumerate(values) if v is not None]
        if not present:
            raise SystemExit(f"{key}: no value at all")
        bar = present[-1]
        warm = present[0]
        out.write(f'    QTest::newRow("{key}") << QByteArray("{key}") << QString::fromUtf8("{label}") '
                  f"<< {bar} << {cpp(values[bar])} << {warm};\n")


if __name__ == "__main__":
    main()
