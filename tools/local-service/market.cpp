/*
 * Simulates prices for a fixed table of instruments and answers queries for bars, day figures,
 * currency rates and price levels. The constructor turns the table into instruments and walks each
 * one forward through its past, so that the history ends at the current bid. From then on step and
 * setBid both go through apply, which updates the live minute bar and the day's figures and folds
 * old minutes into hours. Queries only read this state and draw no random numbers. Instruments and
 * tracks share one index, so both vectors must keep the same order.
 */
#include "market.h"

#include "wire.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov::ls {

namespace {

constexpr qint64 kMinuteMs = 60000;
constexpr qint64 kHourMs = 3600000;
constexpr double kSecondsPerYear = 365.0 * 86400.0;
// Weak pull towards the starting price, so a long run stays in a sensible range.
constexpr double kReversionPerSecond = 1.0 / (20.0 * 86400.0);

// Rounds towards minus infinity, also for times below zero. Plain division would round -1 up to 0,
// while this gives -((1 + 59999) / 60000) * 60000 = -60000 for a minute. The unit must be
// positive.
qint64 floorTo(qint64 t, qint64 unit) {
    return t >= 0 ? t / unit * unit : -((-t + unit - 1) / unit) * unit;
}

// One row of the table below, filled by position, so a new field has to go into every row at the
// same place. Spread and slippage are in points and lots in 1/10000: a spread of 12 at 5 digits is
// 0.00012, and a minLot of 100 is 0.01 lot.
struct Spec {
    const char* symbol;
    const char* description;
    const char* assetClass;
    int digits;
    qint64 spread;
    double contract;
    qint64 minLot, step, maxLot;
    double swapLong, swapShort, commission;
    const char* base;
    const char* quote;
    int leverageCap;
    double slippage;
    double price, vol;
    const char* mode;
};

// clang-format off
const Spec kSpecs[] = {
    {"EURUSD", "Euro vs US Dollar", "forex", 5, 12, 100000, 100, 100, 500000, -7.2, 2.1, 600, "EUR", "USD", 0, 3, 1.08450, 0.07, "full"},
    {"GBPUSD", "British Pound vs US Dollar", "forex", 5, 15, 100000, 100, 100, 500000, -4.8, 0.9, 600, "GBP", "USD", 0, 3, 1.26500, 0.08, "full"},
    {"USDJPY", "US Dollar vs Japanese Yen", "forex", 3, 14, 100000, 100, 100, 500000, 14.6, -29.3, 600, "USD", "JPY", 0, 3, 149.500, 0.09, "full"},
    {"USDCHF", "US Dollar vs Swiss Franc", "forex", 5, 16, 100000, 100, 100, 500000, 6.1, -13.4, 600, "USD", "CHF", 0, 3, 0.88200, 0.07, "full"},
    {"AUDUSD", "Australian Dollar vs US Dollar", "forex", 5, 14, 100000, 100, 100, 500000, -2.9, -1.2, 600, "AUD", "USD", 0, 3, 0.65800, 0.09, "full"},
    {"USDCAD", "US Dollar vs Canadian Dollar", "forex", 5, 18, 100000, 100, 100, 500000, 1.2, -6.8, 600, "USD", "CAD", 0, 3, 1.35600, 0.06, "full"},
    {"NZDUSD", "New Zealand Dollar vs US Dollar", "forex", 5, 20, 100000, 100, 100, 500000, -1.9, -1.6, 600, "NZD", "USD", 0, 3, 0.61200, 0.10, "full"},
    {"EURGBP", "Euro vs British Pound", "forex", 5, 16, 100000, 100, 100, 500000, -5.4, 1.1, 600, "EUR", "GBP", 0, 3, 0.85700, 0.05, "full"},
    {"EURJPY", "Euro vs Japanese Yen", "forex", 3, 20, 100000, 100, 100, 500000, 9.8, -22.5, 600, "EUR", "JPY", 0, 3, 162.100, 0.09, "full"},
    {"GBPJPY", "British Pound vs Japanese Yen", "forex", 3, 28, 100000, 100, 100, 500000, 12.4, -27.9, 600, "GBP", "JPY", 0, 3, 189.200, 0.10, "full"},
    {"EURCHF", "Euro vs Swiss Franc", "forex", 5, 20, 100000, 100, 100, 500000, 2.2, -8.7, 600, "EUR", "CHF", 0, 3, 0.95600, 0.06, "full"},
    {"AUDJPY", "Australian Dollar vs Japanese Yen", "forex", 3, 22, 100000, 100, 100, 500000, 7.3, -16.2, 600, "AUD", "JPY", 0, 3, 98.400, 0.11, "full"},
    {"XAUUSD", "Gold vs US Dollar", "metal", 2, 30, 100, 100, 100, 200000, -52.0, 28.0, 0, "XAU", "USD", 100, 10, 2035.50, 0.14, "full"},
    {"XAGUSD", "Silver vs US Dollar", "metal", 3, 25, 5000, 100, 100, 200000, -18.5, 6.2, 0, "XAG", "USD", 100, 10, 23.150, 0.22, "full"},
    {"XPTUSD", "Platinum vs US Dollar", "metal", 2, 200, 100, 100, 100, 100000, -21.0, 4.5, 0, "XPT", "USD", 100, 10, 915.00, 0.20, "close_only"},
    {"US500", "US 500 Index", "index", 2, 50, 1, 1000, 1000, 1000000, -1.4, 0.4, 0, "US500", "USD", 20, 5, 5020.00, 0.15, "full"},
    {"US30", "US 30 Index", "index", 1, 20, 1, 1000, 1000, 1000000, -10.8, 3.1, 0, "US30", "USD", 20, 5, 38500.0, 0.14, "full"},
    {"NAS100", "US Tech 100 Index", "index", 2, 100, 1, 1000, 1000, 1000000, -4.9, 1.3, 0, "NAS100", "USD", 20, 5, 17800.00, 0.19, "full"},
    {"GER40", "Germany 40 Index", "index", 1, 15, 1, 1000, 1000, 1000000, -3.6, 0.8, 0, "GER40", "EUR", 20, 5, 17100.0, 0.16, "full"},
    {"UK100", "UK 100 Index", "index", 1, 10, 1, 1000, 1000, 1000000, -1.7, 0.3, 0, "UK100", "GBP", 20, 5, 7650.0, 0.13, "full"},
    {"JP225", "Japan 225 Index", "index", 0, 10, 1, 1000, 1000, 1000000, -2.2, 0.5, 0, "JP225", "JPY", 20, 5, 36500, 0.18, "full"},
    {"USOIL", "US Crude Oil", "commodity", 2, 4, 1000, 100, 100, 500000, -6.3, 1.8, 0, "USOIL", "USD", 50, 3, 77.40, 0.30, "full"},
    {"UKOIL", "Brent Crude Oil", "commodity", 2, 5, 1000, 100, 100, 500000, -5.9, 1.5, 0, "UKOIL", "USD", 50, 3, 82.10, 0.28, "full"},
    {"NATGAS", "Natural Gas", "commodity", 3, 8, 10000, 100, 100, 500000, -3.1, 0.6, 0, "NATGAS", "USD", 50, 3, 1.850, 0.60, "full"},
    {"BTCUSD", "Bitcoin vs US Dollar", "crypto", 2, 2500, 1, 100, 100, 100000, -45.0, -15.0, 0, "BTC", "USD", 5, 50, 51800.00, 0.55, "full"},
    {"ETHUSD", "Ethereum vs US Dollar", "crypto", 2, 150, 1, 100, 100, 100000, -3.1, -1.0, 0, "ETH", "USD", 5, 50, 2950.00, 0.65, "full"},
    {"SOLUSD", "Solana vs US Dollar", "crypto", 3, 80, 1, 1000, 1000, 5000000, -0.12, -0.04, 0, "SOL", "USD", 5, 50, 108.500, 0.85, "full"},
    {"XRPUSD", "Ripple vs US Dollar", "crypto", 5, 60, 1, 100000, 100000, 1000000000, -0.0006, -0.0002, 0, "XRP", "USD", 5, 50, 0.54500, 0.80, "full"},
    {"LTCUSD", "Litecoin vs US Dollar", "crypto", 2, 10, 1, 1000, 1000, 10000000, -0.07, -0.02, 0, "LTC", "USD", 5, 50, 69.80, 0.70, "full"},
    {"AAPL", "Apple Inc.", "equity", 2, 4, 1, 10000, 10000, 50000000, -0.03, -0.01, 2, "AAPL", "USD", 5, 2, 182.30, 0.25, "full"},
    {"MSFT", "Microsoft Corporation", "equity", 2, 5, 1, 10000, 10000, 50000000, -0.07, -0.02, 2, "MSFT", "USD", 5, 2, 409.50, 0.24, "full"},
    {"NVDA", "NVIDIA Corporation", "equity", 2, 8, 1, 10000, 10000, 50000000, -0.12, -0.04, 2, "NVDA", "USD", 5, 2, 726.10, 0.50, "full"},
    {"TSLA", "Tesla Inc.", "equity", 2, 6, 1, 10000, 10000, 50000000, -0.03, -0.01, 2, "TSLA", "USD", 5, 2, 193.80, 0.55, "full"},
    {"AMZN", "Amazon.com Inc.", "equity", 2, 4, 1, 10000, 10000, 50000000, -0.03, -0.01, 2, "AMZN", "USD", 5, 2, 171.20, 0.30, "full"},
    {"GOOGL", "Alphabet Inc.", "equity", 2, 4, 1, 10000, 10000, 50000000, -0.03, -0.01, 2, "GOOGL", "USD", 5, 2, 143.90, 0.28, "full"},
    {"META", "Meta Platforms Inc.", "equity", 2, 8, 1, 10000, 10000, 50000000, -0.08, -0.02, 2, "META", "USD", 5, 2, 468.20, 0.35, "full"},
};
// clang-format on

// Normal deviates from a fully specified generator, so a seed gives the same walk everywhere.
class Rng {
public:
    explicit Rng(quint64 seed) : m_gen(seed) {}
    double uniform() {  // (0, 1)
        // Keeps the top 53 bits, as many as a double holds exactly. The added half keeps the
        // result above zero, since log(0) in normal() would be infinite.
        return (static_cast<double>(m_gen() >> 11) + 0.5) * (1.0 / 9007199254740992.0);
    }
    // Box-Muller transform: two uniform numbers give two independent normal ones, and the second
    // is kept for the next call. The spare therefore belongs to the generator's state, and adding
    // or removing a call shifts every later value of the walk.
    double normal() {
        if (m_hasSpare) {
            m_hasSpare = false;
            return m_spare;
        }
        const double u = uniform(), v = uniform();
        const double r = std::sqrt(-2.0 * std::log(u));
        m_spare = r * std::sin(2.0 * std::numbers::pi * v);
        m_hasSpare = true;
        return r * std::cos(2.0 * std::numbers::pi * v);
    }
    // Gives 0 to n - 1; n must be positive, because zero would divide by zero.
    qint64 below(qint64 n) { return static_cast<qint64>(m_gen() % static_cast<quint64>(n)); }

private:
    std::mt19937_64 m_gen;
    double m_spare = 0;
    bool m_hasSpare = false;
};

// Merges bars into wider buckets. Only the last output bar is compared, so the input must be
// sorted by time, or a bucket would appear twice. The first bar of a bucket gives the open and the
// last one the close. A bucket without input gets no bar, so gaps stay gaps.
std::vector<Bar> aggregate(const std::vector<Bar>& in, qint64 bucketMs) {
    std::vector<Bar> out;
    for (const Bar& b : in) {
        const qint64 t = floorTo(b.t, bucketMs);
        if (out.empty() || out.back().t != t) {
            out.push_back(Bar{t, b.o, b.h, b.l, b.c, b.v});
        } else {
            Bar& a = out.back();
            a.h = std::max(a.h, b.h);
            a.l = std::min(a.l, b.l);
            a.c = b.c;
            a.v += b.v;
        }
    }
    return out;
}

}  // namespace

// Counts how many decimals a lot size needs to show one step. With a scale of 10000, a step of 100
// passes 1000 and stops at 100, which gives 2; a step of 10000 gives 0. The limit of 4 ends the
// loop for smaller steps.
int Instrument::lotDecimals() const {
    int decimals = 0;
    qint64 unit = kLotScale;
    while (decimals < 4 && lotStep < unit) {
        unit /= 10;
        ++decimals;
    }
    return decimals;
}

// The moving state of one instrument. The walk runs on the log of the price, and logPrice keeps
// the exact value while bid is its rounded form, so rounding errors don't add up from step to
// step.
struct Market::Track {
    explicit Track(quint64 seed) : rng(seed) {}
    Rng rng;
    double logPrice = 0, logBase = 0, sigma = 0;  // sigma per second of the log price
    double scale = 1;                             // points per price unit
    std::deque<Bar> fine;                         // minute bars; the last one is live
    std::deque<Bar> coarse;                       // hour bars before the minute bars
    qint64 bid = 1;
    qint64 day = 0, prevClose = 1, dayHigh = 1, dayLow = 1;

    // Never returns less than 1, so a bid made here can be divided by and its logarithm taken.
    qint64 points(double lp) const {
        return std::max<qint64>(1, roundHalfAway(std::exp(lp) * scale));
    }
    // One bar of a walk over dt seconds, starting at the current log price.
    Bar walkBar(qint64 t, double dt, qint64 volumeScale) {
        // The open is the price where the bar before ended, so bars made in a row join without a
        // jump.
        const qint64 o = points(logPrice);
        // The spread of a random walk grows with the square root of time: an hour bar moves 60
        // times as far as a one-second step, not 3600 times.
        const double s = sigma * std::sqrt(dt);
        logPrice += -kReversionPerSecond * dt * (logPrice - logBase) + s * rng.normal();
        const qint64 c = points(logPrice);
        const double price = std::exp(logPrice) * scale;
        // The wicks are random distances beyond the body, scaled to the size of a typical move at
        // this price. Taking the absolute value and adding it to the larger of open and close
        // keeps the high at or above both; the low mirrors this but stops at 1.
        const qint64 up = roundHalfAway(std::fabs(rng.normal()) * s * 0.6 * price);
        const qint64 down = roundHalfAway(std::fabs(rng.normal()) * s * 0.6 * price);
        const qint64 h = std::max(o, c) + up;
        const qint64 l = std::max<qint64>(1, std::min(o, c) - down);
        // Volume runs from a quarter of the scale to just under five quarters: a scale of 200
        // gives 50 to 249.
        const qint64 v = volumeScale / 4 + rng.below(volumeScale);
        return Bar{t, o, h, l, c, v};
    }
};

Market::Market(const Options& options, qint64 nowMs) : m_options(options) {
    // Negative day counts become zero, since they would put the start of the history after its end
    // and turn huge when apply casts them to an unsigned size.
    m_options.fineDays = std::max(0, m_options.fineDays);
    m_options.coarseDays = std::max(0, m_options.coarseDays);
    qint64 id = 1;
    for (const Spec& s : kSpecs) {
        Instrument in;
        in.id = id++;
        in.symbol = s.symbol;
        in.description = s.description;
        in.assetClass = s.assetClass;
        in.digits = s.digits;
        in.spread = s.spread;
        in.contractSize = s.contract;
        in.minLot = s.minLot;
        in.lotStep = s.step;
        in.maxLot = s.maxLot;
        in.swapLong = s.swapLong;
        in.swapShort = s.swapShort;
        in.commissionPerLot = s.commission;
        in.base = s.base;
        in.quote = s.quote;
        in.leverageCap = s.leverageCap;
        in.slippagePoints = s.slippage;
        in.startPrice = s.price;
        in.volatility = s.vol;
        in.tradeMode = s.mode;
        // The index is taken before push_back, so it is the slot this instrument is about to fill.
        // Tracks are later added in the same order and found through the same index.
        m_byId[in.id] = m_instruments.size();
        m_bySymbol[in.symbol] = m_instruments.size();
        m_instruments.push_back(in);
    }

    const qint64 nowMinute = floorTo(nowMs, kMinuteMs);
    // Minute bars start on a full hour, so the hour bars before them end exactly there without
    // overlap. At 10:37 with seven days they begin at 10:00 seven days earlier.
    const qint64 fineStart = floorTo(nowMinute - m_options.fineDays * kDayMs, kHourMs);
    const qint64 coarseStart = fineStart - m_options.coarseDays * kDayMs;
    const qint64 today = dayStart(nowMs);
    m_tracks.reserve(m_instruments.size());
    for (const Instrument& in : m_instruments) {
        // Each instrument has its own generator, seeded from its id, so drawing for one doesn't
        // disturb the others. Ids follow the order of the table: a row inserted in the middle
        // changes the walks of the rows after it.
        Track tr(options.seed * 1000003ULL + static_cast<quint64>(in.id) * 7919ULL);
        tr.scale = pow10(in.digits);
        tr.logBase = std::log(in.startPrice);
        tr.logPrice = tr.logBase;
        // Turns yearly volatility into volatility per second by dividing by the square root of the
        // seconds in a year: 0.07 becomes about 0.0000125.
        tr.sigma = in.volatility / std::sqrt(kSecondsPerYear);
        // Hours come first and minutes after them, because every bar continues from the log price
        // the one before left behind.
        for (qint64 t = coarseStart; t < fineStart; t += kHourMs)
            tr.coarse.push_back(tr.walkBar(t, 3600, 12000));
        for (qint64 t = fineStart; t < nowMinute; t += kMinuteMs)
            tr.fine.push_back(tr.walkBar(t, 60, 200));
        tr.bid = tr.points(tr.logPrice);
        // The live bar opens flat at the current bid. It also means that fine is never empty once
        // construction is done.
        tr.fine.push_back(Bar{nowMinute, tr.bid, tr.bid, tr.bid, tr.bid, 1});

        tr.day = today / kDayMs;
        // With no bar before today the previous close stays at the bid, which makes the day's
        // change zero. Otherwise the last bar before today wins, with minute bars read after hour
        // bars because they are newer.
        tr.prevClose = tr.bid;
        tr.dayHigh = tr.dayLow = tr.bid;
        bool first = true;
        for (const Bar& b : tr.coarse)
            if (b.t < today) tr.prevClose = b.c;
        for (const Bar& b : tr.fine) {
            if (b.t < today) {
                tr.prevClose = b.c;
                continue;
            }
            tr.dayHigh = first ? b.h : std::max(tr.dayHigh, b.h);
            tr.dayLow = first ? b.l : std::min(tr.dayLow, b.l);
            first = false;
        }
        m_tracks.push_back(std::move(tr));
    }
    // The tick time is cut to a full second, the length of one walk step.
    m_lastTick = nowMs / 1000 * 1000;
}

// Defined here because the header only declares Track, and destroying the vector needs the
// complete type.
Market::~Market() = default;

// Returns null for an unknown id. The pointer stays good for the life of the market, as the list
// is filled only in the constructor.
const Instrument* Market::find(qint64 id) const {
    auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : &m_instruments[it->second];
}

const Instrument* Market::findSymbol(const std::string& symbol) const {
    auto it = m_bySymbol.find(symbol);
    return it == m_bySymbol.end() ? nullptr : &m_instruments[it->second];
}

// Unlike find, this throws std::out_of_range for an unknown id, and so does a call to bid, dayHigh
// or closeAt.
Market::Track& Market::track(qint64 id) {
    return m_tracks.at(m_byId.at(id));
}
const Market::Track& Market::track(qint64 id) const {
    return m_tracks.at(m_byId.at(id));
}

qint64 Market::bid(qint64 id) const {
    return track(id).bid;
}
qint64 Market::ask(qint64 id) const {
    return track(id).bid + find(id)->spread;
}
qint64 Market::dayHigh(qint64 id) const {
    return track(id).dayHigh;
}
qint64 Market::dayLow(qint64 id) const {
    return track(id).dayLow;
}

// Percent against the last bid of the previous day: from 108000 to 108540 is 0.5.
double Market::changePct(qint64 id) const {
    const Track& tr = track(id);
    if (tr.prevClose <= 0) return 0;
    return static_cast<double>(tr.bid - tr.prevClose) * 100.0 / static_cast<double>(tr.prevClose);
}

// Half the spread is added as a fraction, so an odd spread loses nothing: a bid of 108450 with a
// spread of 12 at 5 digits gives 1.08456.
double Market::mid(qint64 id) const {
    const Instrument* in = find(id);
    return (static_cast<double>(bid(id)) + static_cast<double>(in->spread) / 2.0) /
           pow10(in->digits);
}

void Market::apply(Track& tr, qint64 bid, qint64 t) {
    const qint64 minute = floorTo(t, kMinuteMs);
    // A time at or before the live minute goes into the live bar, which keeps the bars sorted.
    // Skipped minutes are not filled in.
    if (tr.fine.empty() || tr.fine.back().t < minute) {
        tr.fine.push_back(Bar{minute, bid, bid, bid, bid, 0});
    } else {
        Bar& b = tr.fine.back();
        b.h = std::max(b.h, bid);
        b.l = std::min(b.l, bid);
        b.c = bid;
    }
    tr.fine.back().v += 1 + tr.rng.below(4);

    const qint64 day = dayStart(t) / kDayMs;
    if (day != tr.day) {
        // tr.bid still holds the last price of the old day here, so this must run before the new
        // bid is stored below.
        tr.prevClose = tr.bid;
        tr.day = day;
        tr.dayHigh = tr.dayLow = bid;
    } else {
        tr.dayHigh = std::max(tr.dayHigh, bid);
        tr.dayLow = std::min(tr.dayLow, bid);
    }
    tr.bid = bid;

    // Minute bars older than the window are folded into hour bars.
    const qint64 keepFrom = minute - m_options.fineDays * kDayMs - kHourMs;
    // Folds whole hours. The extra hour in keepFrom means that a fold leaves the full window: with
    // seven days, the hour from 10:00 is folded when the live minute reaches 11:01 a week later.
    // The size check keeps the live bar out.
    while (tr.fine.size() > 1 && tr.fine.front().t < keepFrom) {
        const qint64 hour = floorTo(tr.fine.front().t, kHourMs);
        Bar agg = tr.fine.front();
        agg.t = hour;
        tr.fine.pop_front();
        while (tr.fine.size() > 1 && tr.fine.front().t < hour + kHourMs) {
            const Bar& b = tr.fine.front();
            agg.h = std::max(agg.h, b.h);
            agg.l = std::min(agg.l, b.l);
            agg.c = b.c;
            agg.v += b.v;
            tr.fine.pop_front();
        }
        tr.coarse.push_back(agg);
    }
    // Allows two days more than the constructor creates: 300 days give 7200 bars and a limit of
    // 7248.
    const size_t coarseCap = static_cast<size_t>(m_options.coarseDays) * 24 + 48;
    while (tr.coarse.size() > coarseCap) tr.coarse.pop_front();
}

// Advances by exactly one second whatever t says, which is why no time factor appears. To cover a
// longer span, call it once per second.
void Market::step(qint64 t) {
    for (Track& tr : m_tracks) {
        tr.logPrice +=
            -kReversionPerSecond * (tr.logPrice - tr.logBase) + tr.sigma * tr.rng.normal();
        apply(tr, tr.points(tr.logPrice), t);
    }
    m_lastTick = t;
}

void Market::setBid(qint64 id, qint64 points, qint64 t) {
    Track& tr = track(id);
    points = std::max<qint64>(1, points);
    // Moves the walk along with the bid; otherwise the next step would jump back to the old path.
    // logBase stays, so the pull towards the starting price goes on.
    tr.logPrice = std::log(static_cast<double>(points) / tr.scale);
    apply(tr, points, t);
}

std::vector<Bar> Market::bars(qint64 id, int minutes, size_t maxCount) const {
    const Track& tr = track(id);
    const qint64 bucket = static_cast<qint64>(minutes) * kMinuteMs;
    std::vector<Bar> out;
    // Below an hour only minute bars are fine enough, so these timeframes reach back no further
    // than the minute window. Longer ones join the stored hours with the minutes merged into
    // hours.
    if (minutes < 60) {
        out = aggregate(std::vector<Bar>(tr.fine.begin(), tr.fine.end()), bucket);
    } else {
        std::vector<Bar> hours(tr.coarse.begin(), tr.coarse.end());
        const std::vector<Bar> fineHours =
            aggregate(std::vector<Bar>(tr.fine.begin(), tr.fine.end()), kHourMs);
        // The first fine hour may continue a folded coarse hour.
        for (const Bar& b : fineHours) {
            if (!hours.empty() && hours.back().t == b.t) {
                Bar& a = hours.back();
                a.h = std::max(a.h, b.h);
                a.l = std::min(a.l, b.l);
                a.c = b.c;
                a.v += b.v;
            } else {
                hours.push_back(b);
            }
        }
        out = minutes == 60 ? std::move(hours) : aggregate(hours, bucket);
    }
    // Cut after merging, so that maxCount counts finished bars; the oldest ones go.
    if (out.size() > maxCount) out.erase(out.begin(), out.end() - static_cast<long>(maxCount));
    return out;
}

std::optional<qint64> Market::closeAt(qint64 id, qint64 t) const {
    const Track& tr = track(id);
    auto last = [t](const std::deque<Bar>& bars) -> std::optional<qint64> {
        // Finds the first bar that opens after t and steps back one. A time inside a gap gets the
        // close before it, a time past the end gets the live close, and a time before the first
        // bar gets nothing.
        auto it = std::upper_bound(bars.begin(), bars.end(), t,
                                   [](qint64 v, const Bar& b) { return v < b.t; });
        if (it == bars.begin()) return std::nullopt;
        return std::prev(it)->c;
    };
    if (!tr.fine.empty() && t >= tr.fine.front().t) return last(tr.fine);
    return last(tr.coarse);
}

std::optional<double> Market::rate(const std::string& from, const std::string& to) const {
    if (from == to) return 1.0;
    // Only forex pairs count as exchange rates, so BTCUSD or XAUUSD is never used to convert.
    auto pair = [this](const std::string& symbol) -> const Instrument* {
        const Instrument* in = findSymbol(symbol);
        return in && in->assetClass == "forex" ? in : nullptr;
    };
    if (const Instrument* in = pair(from + to)) return mid(in->id);
    if (const Instrument* in = pair(to + from)) {
        const double m = mid(in->id);
        if (m > 0) return 1.0 / m;
    }
    // Goes through the dollar when there is no direct pair: GBP to CHF is GBPUSD times USDCHF,
    // about 1.265 * 0.882 = 1.116. The inner calls have USD on one side, so they can't come back
    // here and the recursion ends.
    if (from != "USD" && to != "USD") {
        const auto a = rate(from, "USD");
        const auto b = rate("USD", to);
        if (a && b) return *a * *b;
    }
    return std::nullopt;
}

KeyLevels Market::levels(qint64 id, int minutes) const {
    // The local vector hides the method of the same name, hence this->.
    const std::vector<Bar> bars = this->bars(id, minutes, 300);
    const Instrument* in = find(id);
    const qint64 now = bid(id);
    KeyLevels out;
    out.direction = "range";
    if (bars.size() < 10) return out;

    std::vector<qint64> pivots;
    // A pivot is a bar whose high or low isn't beaten by the three bars on either side. Equal
    // neighbours don't rule it out, so a flat top counts several times. The newest three bars
    // can't qualify yet.
    for (size_t i = 3; i + 3 < bars.size(); ++i) {
        bool high = true, low = true;
        for (size_t k = i - 3; k <= i + 3; ++k) {
            if (k == i) continue;
            if (bars[k].h > bars[i].h) high = false;
            if (bars[k].l < bars[i].l) low = false;
        }
        if (high) pivots.push_back(bars[i].h);
        if (low) pivots.push_back(bars[i].l);
    }
    std::sort(pivots.begin(), pivots.end());
    // Pivots this close count as one level: 0.15 percent of the bid, but at least two spreads. A
    // bid of 108450 gives 162 points.
    const qint64 tolerance = std::max<qint64>(in->spread * 2, now * 15 / 10000);
    std::vector<KeyLevel> clusters;
    for (size_t i = 0; i < pivots.size();) {
        // The distance is measured from the lowest pivot of the group, so a chain of close pivots
        // can't stretch a level beyond the tolerance. The first pivot always fits, which moves the
        // loop on and keeps the divisor above zero.
        size_t j = i;
        long double sum = 0;
        while (j < pivots.size() && pivots[j] - pivots[i] <= tolerance) sum += pivots[j++];
        clusters.push_back(KeyLevel{roundHalfAway(sum / static_cast<long double>(j - i)),
                                    static_cast<int>(j - i)});
        i = j;
    }
    // Clusters are sorted by price, so walking down from the top finds the nearest support first,
    // and walking up finds the nearest resistance. A level equal to the bid is in neither list.
    for (auto it = clusters.rbegin(); it != clusters.rend() && out.support.size() < 3; ++it)
        if (it->price < now) out.support.push_back(*it);
    for (auto it = clusters.begin(); it != clusters.end() && out.resistance.size() < 3; ++it)
        if (it->price > now) out.resistance.push_back(*it);

    const size_t n = std::min<size_t>(50, bars.size());
    long double avg = 0;
    for (size_t i = bars.size() - n; i < bars.size(); ++i) avg += bars[i].c;
    avg /= static_cast<long double>(n);
    // Compares the last close with the mean of up to 50 closes. With a mean of 108000, a close of
    // 108200 is 0.19 percent above and means up; 108050 stays within 0.1 percent and leaves the
    // range set at the start.
    const long double rel = (static_cast<long double>(bars.back().c) - avg) / avg;
    if (rel > 0.001L)
        out.direction = "up";
    else if (rel < -0.001L)
        out.direction = "down";
    return out;
}

// The match is exact, so "m1" or an unlisted code such as "M2" gives nothing.
std::optional<int> Market::timeframeMinutes(const std::string& code) {
    static const std::map<std::string, int> kFrames = {
        {"M1", 1}, {"M5", 5}, {"M15", 15}, {"M30", 30}, {"H1", 60}, {"H4", 240}, {"D1", 1440}};
    auto it = kFrames.find(code);
    if (it == kFrames.end()) return std::nullopt;
    return it->second;
}

}  // namespace ov::ls
