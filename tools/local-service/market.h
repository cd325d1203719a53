#pragma once

#include <QtGlobal>

#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ov::ls {

// One tradable instrument. Prices are integer points (10^-digits), lots integer units of
// 1/10000 lot.
struct Instrument {
    qint64 id = 0;
    std::string symbol, description, assetClass;  // forex, metal, index, commodity, crypto, equity
    int digits = 5;
    qint64 spread = 10;  // points
    double contractSize = 1;
    qint64 minLot = 100, lotStep = 100, maxLot = 500000;
    double swapLong = 0, swapShort = 0;  // US dollars per lot per night
    double commissionPerLot = 0;         // hundredths of a US dollar per lot
    std::string base, quote;             // a buy is long base and short quote; prices are in quote
    std::string tradeMode = "full";      // "full", "close_only", "disabled"
    int leverageCap = 0;                 // 0: the account's leverage applies
    double slippagePoints = 0;
    double startPrice = 1, volatility = 0.1;  // volatility per year

    int lotDecimals() const;
};

// One bar of bid prices, in points.
struct Bar {
    qint64 t = 0;  // open time, ms
    qint64 o = 0, h = 0, l = 0, c = 0;
    qint64 v = 0;
};

struct KeyLevel {
    qint64 price = 0;
    int touches = 0;
};
struct KeyLevels {
    std::vector<KeyLevel> support, resistance;
    std::string direction;  // "up", "down", "range"
};

// The simulated market: a seeded random walk per instrument (one step per simulated second) with
// minute bars for the last days and hour bars before them.
class Market {
public:
    struct Options {
        quint64 seed = 1;
        int fineDays = 7;      // minute bars kept
        int coarseDays = 300;  // hour bars before them
    };

    Market(const Options& options, qint64 nowMs);
    ~Market();
    Market(const Market&) = delete;
    Market& operator=(const Market&) = delete;

    const std::vector<Instrument>& instruments() const { return m_instruments; }
    const Instrument* find(qint64 id) const;
    const Instrument* findSymbol(const std::string& symbol) const;

    qint64 bid(qint64 id) const;
    qint64 ask(qint64 id) const;
    qint64 dayHigh(qint64 id) const;
    qint64 dayLow(qint64 id) const;
    double changePct(qint64 id) const;
    double mid(qint64 id) const;  // as a price

    // One walk step of every instrument at time t (ms).
    void step(qint64 t);
    // Puts the bid of one instrument at a price (tests and the control endpoint).
    void setBid(qint64 id, qint64 points, qint64 t);
    qint64 lastTick() const { return m_lastTick; }
    // Moves the feed's time on without walking (after a pause or a long gap).
    void skipTo(qint64 t) { m_lastTick = t; }

    // Bars of a timeframe in minutes (1 to 1440), oldest first, at most maxCount of the newest.
    std::vector<Bar> bars(qint64 id, int minutes, size_t maxCount) const;
    // The close of the bar that holds t, when the history reaches back that far.
    std::optional<qint64> closeAt(qint64 id, qint64 t) const;
    // Units of `to` for one unit of `from`, from the mids of the currency pairs.
    std::optional<double> rate(const std::string& from, const std::string& to) const;
    KeyLevels levels(qint64 id, int minutes) const;

    // "M1", "M5", "M15", "M30", "H1", "H4", "D1".
    static std::optional<int> timeframeMinutes(const std::string& code);

private:
    struct Track;
    Track& track(qint64 id);
    const Track& track(qint64 id) const;
    void apply(Track& tr, qint64 bid, qint64 t);

    Options m_options;
    std::vector<Instrument> m_instruments;
    std::vector<Track> m_tracks;
    std::map<qint64, size_t> m_byId;
    std::map<std::string, size_t> m_bySymbol;
    qint64 m_lastTick = 0;
};

}  // namespace ov::ls
