#pragma once

// The operations of the study expression language, as the evaluator runs them. Private to the
// engine: other folders use evaluator.h.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chart/engine/bars.h"
#include "chart/engine/column.h"

namespace ov::engine {

// What an expression evaluates to: a column, one number, a text or nothing. Columns are shared,
// not copied, between the value cache and the operations that read them.
struct Value {
    enum class Kind : std::uint8_t { Nothing, Number, Text, Column };

    Kind kind = Kind::Nothing;
    double number = 0;
    const std::string* text = nullptr;  // points into the study document
    std::shared_ptr<const Column> column;
    bool borrowed = false;  // the column belongs to someone else (a column of the bars)
    bool clean = false;     // the column holds only finite numbers and nothing

    static Value none() { return {}; }
    static Value num(double v) { return {Kind::Number, v, nullptr, nullptr}; }
    static Value str(const std::string& t) { return {Kind::Text, 0, &t, nullptr}; }
    // Takes the column over; its memory goes back to the pool when the last reader lets go.
    static Value col(Column&& c, bool clean = false);
    // Reads a column that outlives the evaluation, without copying it.
    static Value view(const Column& c);

    bool isNumber() const { return kind == Kind::Number; }
    bool isColumn() const { return kind == Kind::Column; }
    bool isText() const { return kind == Kind::Text; }
};

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// a when `take`, else b, by their bits rather than a branch: for choices that come as the bars
// come.
inline double pick(bool take, double a, double b) {
    const std::uint64_t all = 0 - static_cast<std::uint64_t>(take);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & all) |
                                 (std::bit_cast<std::uint64_t>(b) & ~all));
}

// The functions of one value of the point operations.
inline double negate(double v) {
    return -v;
}
inline double absolute(double v) {
    return std::fabs(v);
}
inline double squareRoot(double v) {
    return std::sqrt(v);
}
inline double logarithm(double v) {
    return std::log(v);
}
inline double roundDown(double v) {
    return std::floor(v);
}
inline double roundUp(double v) {
    return std::ceil(v);
}

// Keeps freed memory in the process instead of returning it to the system at once (process-wide,
// set at the first evaluation): studies allocate and free their columns in bursts.
void keepFreedHeap();

// Columns of n entries, all `fill`, made from the memory of columns that earlier operations on
// this thread dropped: an evaluation allocates next to nothing once it has run once.
Column newColumn(std::size_t n, double fill);
// The same without the fill: the entries hold whatever they held, for operations that write
// every one of them.
Column newColumnRaw(std::size_t n);
// Gives a column's memory back for reuse.
void recycle(Column&& c);

// A column from the pool for the time of one scope, for an operation's own working columns.
class Scratch {
public:
    explicit Scratch(std::size_t n) : m_column(newColumnRaw(n)) {}
    Scratch(std::size_t n, double fill) : m_column(newColumn(n, fill)) {}
    ~Scratch() { recycle(std::move(m_column)); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    double* data() { return m_column.data(); }
    double& operator[](std::size_t i) { return m_column[i]; }
    Column& column() { return m_column; }

private:
    Column m_column;
};

// One UTC day's high, low and close.
struct DayHlc {
    double high = 0;
    double low = 0;
    double close = 0;
};

// The UTC days of the bars, from one walk over them: the bars of day d (in time order) are
// firsts[d] up to firsts[d + 1], and every day but the last is completed.
struct DayTable {
    std::vector<DayHlc> completed;    // in time order
    std::vector<std::size_t> firsts;  // the first bar of each day
};

DayTable dayTable(const Bars& bars, const std::vector<std::int64_t>& day);

// The volume-weighted mean of the typical price and its deviation at each bar, since the start
// of the bar's UTC day, or (anchored) since the first bar at or after the anchor.
struct VwapColumns {
    Column mean;
    Column deviation;
};

VwapColumns vwapColumns(const Bars& bars, const std::vector<std::int64_t>& day, bool anchored,
                        double anchor);

// What the operations of one evaluation share, built at the first request.
class Shared {
public:
    Shared(const Bars& bars, const std::vector<std::int64_t>& day) : m_bars(bars), m_day(day) {}
    const DayTable& days() {
        if (!m_haveDays) {
            m_days = dayTable(m_bars, m_day);
            m_haveDays = true;
        }
        return m_days;
    }
    const VwapColumns& vwap(bool anchored, double anchor) {
        const auto same = [](double a, double b) {
            return a == b || (std::isnan(a) && std::isnan(b));
        };
        for (const Vwap& v : m_vwaps) {
            if (v.anchored == anchored && same(v.anchor, anchor)) return v.columns;
        }
        m_vwaps.push_back({anchored, anchor, vwapColumns(m_bars, m_day, anchored, anchor)});
        return m_vwaps.back().columns;
    }

private:
    struct Vwap {
        bool anchored;
        double anchor;
        VwapColumns columns;
    };
    const Bars& m_bars;
    const std::vector<std::int64_t>& m_day;
    DayTable m_days;
    bool m_haveDays = false;
    // A few at most; a list keeps the references handed out valid, and allocates nothing while
    // empty (every evaluation has one).
    std::list<Vwap> m_vwaps;
};

// One run of an operation: its evaluated arguments and the prepared x and per.
class OpCall {
public:
    OpCall(const std::vector<Value>& args, const Bars& bars, const std::vector<std::int64_t>& day,
           bool runsAhead, Shared& shared);
    ~OpCall();
    OpCall(const OpCall&) = delete;
    OpCall& operator=(const OpCall&) = delete;

    const std::vector<Value>& args;
    const Bars& bars;
    const std::vector<std::int64_t>& day;  // UTC day number of each bar
    const std::size_t n;
    const bool runsAhead;  // the study's series run past the newest bar (a lag forward lengthens)
    const int per;         // `period` of the second argument when it is a number, else 1
    Shared& shared;

    // The first argument as a column of at least n entries; built only when an operation asks.
    const Column& x() const;
    // Argument i as a number: its value when it is one, NaN otherwise (absent, text, column).
    double num(std::size_t i) const;
    // Argument i as a text, or null.
    const std::string* text(std::size_t i) const;

private:
    mutable Column m_x;
    mutable bool m_xBuilt = false;
};

using OpFn = Value (*)(const OpCall&);

// A point operation over bars 0 .. len - 1 of k (1 to 8) arguments that are numbers or columns
// of at least len entries, argument j at bar i being data[j][i & mask[j]]: every bar's result
// from that bar's arguments alone, as the operation gives it over whole columns.
using PointFn = void (*)(std::size_t k, const double* const* data, const std::size_t* mask,
                         std::size_t len, double* out);
// That form of a point operation (arithmetic, comparisons, the functions of one value), or null
// for another operation.
PointFn pointForm(OpFn fn);
// The same leaving a result that is no finite number as it came (a NaN or an infinity) instead of
// making it nothing: for a value only another point operation reads, which takes either as it
// takes nothing.
PointFn uncleanPointForm(OpFn fn);

struct OpEntry {
    std::string_view name;
    OpFn fn;
};

// The 54 operations by name, or null for a name that is none of them.
OpFn findOp(std::string_view name);

// Tables of the two halves, for the registry: the operations over columns (among them the point
// operations and the ranks, in tables of their own) and over the bars.
const std::vector<OpEntry>& columnOps();
const std::vector<OpEntry>& pointOps();
const std::vector<OpEntry>& rankOps();
const std::vector<OpEntry>& barOps();

// The window statistics, by name.
enum class Stat {
    Sum,
    Sma,
    Wma,
    High,
    Low,
    Variance,
    Std,
    Mad,
    Slope,
    Linreg,
    Rsquared,
    Stderr,
};

// Window statistic over the first n entries of x; nothing until a full window of present values.
// `clean`: x is known to hold only finite numbers and nothing. `finished`, when given, tells
// whether the result is known to hold only finite numbers and nothing (false where it was not
// tested).
Column rolling(const Column& x, std::size_t n, int per, Stat stat, bool clean = false,
               bool* finished = nullptr);
// rolling(x, n, per, Stat::Linreg) into `line` and rolling(x, n, per, Stat::Stderr) into
// `error`, from one set of sums over the windows; `lineFinished` and `errorFinished` as
// `finished` is.
void lineAndError(const Column& x, std::size_t n, int per, Column& line, bool& lineFinished,
                  Column& error, bool& errorFinished);
// rolling(x, n, per, Stat::Sma, clean) into `mean` and rolling(x, n, per, Stat::Std, clean) into
// `deviation`, in one pass over the windows.
void meanAndDeviation(const Column& x, std::size_t n, int per, bool clean, Column& mean,
                      bool& meanFinished, Column& deviation, bool& deviationFinished);

// The highest of every window over x and the lowest over y (x and y may be the same column), as
// two `rolling` calls would give them, in one pass where both have the same windows; false where
// nothing was made (a window of one bar, or none fits): the two calls then give them.
bool rollingExtremes(const Column& x, const Column& y, std::size_t n, int per, bool cleanX,
                     bool cleanY, Column& high, Column& low);

// Exponential (wilder false: weight 2 / (per + 1)) or Wilder (weight 1 / per) smoothing, seeded
// with the simple mean of the first per consecutive values; a gap restarts the warm-up.
// `clean`, when given, tells whether the result holds only finite numbers and nothing.
Column smooth(const Column& x, std::size_t n, int per, bool wilder, bool* clean = nullptr);
// The state of one such smoothing, a bar at a time; `step` is inlined into the callers' loops.
struct Smoother {
    std::size_t p;
    double alpha;
    double prev = kNothing;
    double seedSum = 0;
    std::size_t seeds = 0;

    Smoother(std::size_t per, bool wilder)
        : p(per)
        , alpha(wilder ? 1.0 / static_cast<double>(per) : 2.0 / (static_cast<double>(per) + 1)) {}

    double step(double e) {
        if (isNothing(e)) {
            prev = kNothing;
            seedSum = 0;
            seeds = 0;
            return kNothing;
        }
        double r;
        if (isNothing(prev)) {
            seedSum += e;
            ++seeds;
            r = seeds < p ? kNothing : seedSum / static_cast<double>(p);
        } else {
            r = prev + alpha * (e - prev);
        }
        prev = r;
        return r;
    }
};

// One of several smoothings walked together: each waits only on its own previous value, so the
// walks overlap instead of following each other. A stage reads a column of at least n entries, or
// the result of an earlier stage of the same walk (`from`).
struct SmoothStage {
    const double* x = nullptr;
    int from = -1;  // index of the earlier stage it reads, or -1 for x
    int per = 1;
    bool wilder = false;
    Column out;          // n entries, as `smooth` gives them
    bool clean = false;  // as `smooth` tells it
};
void smoothTogether(std::vector<SmoothStage>& stages, std::size_t n);

// Writes bars [from, from + len) of the columns that later smoothings read, from those bars of
// the earlier ones.
using BlockFill = std::function<void(std::size_t from, std::size_t len)>;
inline constexpr std::size_t kLevelWidth = 4;
inline constexpr std::size_t kLateWidth = 2;
// `stages` (up to kLevelWidth) and `late` (up to kLateWidth, each over a column of its own,
// x) in one walk: `fill` writes the late stages' columns a block at a time after the earlier
// stages have walked over it. Every result as `smoothTogether` gives it. False, and nothing
// done, where the stages do not fit.
bool smoothInLevels(std::vector<SmoothStage>& stages, std::vector<SmoothStage>& late,
                    const BlockFill& fill, std::size_t n);

// How many bars `smoothInBlocks` takes at a time, and how many stages at most.
inline constexpr std::size_t kWalkBlock = 128;
inline constexpr std::size_t kBlockWidth = 8;
// Reads bars [from, from + len) of each stage of a walk, `stages[j]` pointing at the first;
// `summed`: the walk's `StageSum` makes those bars (by the time the walk returns).
using BlockRead = std::function<void(std::size_t from, std::size_t len, const double* const* stages,
                                     bool summed)>;
// A sum of weighted stages that a walk makes as it goes: at bar i, 0 + weight[0] * stage[0] +
// weight[1] * stage[1] + ... added up in that order, nothing where a product or the sum is no
// finite number; or (`difference`, two terms) stage[0] - stage[1], nothing where that is no
// finite number. Where a block's bars are not summed, `read` is told.
inline constexpr std::size_t kSumTerms = 4;
struct StageSum {
    bool difference = false;
    std::size_t terms = 0;
    std::size_t stage[kBlockWidth] = {};
    double weight[kBlockWidth] = {};
    double* out = nullptr;  // n entries
};
// `stages` walked a block of kWalkBlock bars at a time, each over a column (x), an earlier stage
// (`from`), or (x null) the running total of the money flow (`flowTotal`) of the bar fields
// `flow` (close, high, low, volume), made as the walk goes; `read` gets the block's bars of every
// stage after, but not those of a block where a chain (each stage over the one before) with a
// sum goes on in lanes, keeping no stage's values. A stage whose `out` has no entries keeps only
// the block's bars. Every value as `smoothTogether` gives it. False, and nothing done, where the
// stages do not fit.
bool smoothInBlocks(std::vector<SmoothStage>& stages, std::size_t n, const double* const* flow,
                    const BlockRead& read, const StageSum* sum = nullptr);

// The first bar from i up to end whose entry of x is nothing, or end.
std::size_t nextNothing(const double* x, std::size_t i, std::size_t end);

// Whether an operation is "ema" (wilder false) or "rma" (wilder true).
bool isSmoothing(OpFn fn, bool& wilder);

// Whether an operation is "high" (highest true) or "low".
bool isExtreme(OpFn fn, bool& highest);
// The values of "high" over `high`'s arguments and of "low" over `low`'s, made together.
void extremesTogether(const OpCall& high, const OpCall& low, Value& highest, Value& lowest);

// Whether an operation is "lag".
bool isLag(OpFn fn);
// The running total of each bar's money flow, cum(mul(divideNeutral(sub(mul(2, close), high,
// low), sub(high, low), 0), volume)), in one loop over the four columns (n entries each, finite
// numbers and nothing): every bar as those operations give it one after the other. Returns the
// total. `sized`, where given, is where the bars from the first on stop being finite numbers
// no larger in size than kSafeSize (or a little before).
inline constexpr double kSafeSize = 0x1p1022;
double flowTotal(const double* closes, const double* highs, const double* lows,
                 const double* volumes, std::size_t n, double* out, std::size_t* sized = nullptr);

// The running total of the volume signed by the close's move, cum(mul(sign(sub(close, lag(close,
// 1))), volume)), in the same way.
double signedVolumeTotal(const double* closes, const double* volumes, std::size_t n, double* out);

// divideNeutral(sub(a, b), sub(c, d), neutral) over four columns (n entries each, finite numbers
// and nothing) and a finite number, in one loop, every bar as those operations give it.
void differenceQuotient(const double* a, const double* b, const double* c, const double* d,
                        double neutral, std::size_t n, double* out);

// The directional movement of the bars and its smoothings in one walk, for the studies that
// take rma(mul(100, divideNeutral(abs(sub(plus, minus)), add(plus, minus), 0))) with plus =
// mul(100, div(rma(if(gt(up, down), max(up, 0), 0)), rma(tr))), minus the same of the moves the
// other way round, up = sub(high, lag(high, 1)) and down = sub(lag(low, 1), low). `highs` and
// `lows` are the bars' columns as the studies read them (finite numbers and nothing), the true
// range comes from the bars themselves; `per` holds the lengths of the smoothings of the up
// moves, the down moves, the true range and the index. Every bar of `index` (the last
// smoothing), `plus` and `minus` as those operations give it one after the other; returns whether
// the index holds only finite numbers and nothing.
bool directionalMovement(const double* highs, const double* lows, const Bars& bars, const int* per,
                         double* index, double* plus, double* minus);

// rma(tr, per) of the bars in one walk, each bar's true range made as the walk reaches it, into
// `out` as the two operations give it one after the other. With a `divisor` (a column of finite
// numbers and nothing), mul(scale, div(that, divisor)) instead, as those give it. Returns whether
// `out` holds only finite numbers and nothing.
bool rangeSmoothing(const Bars& bars, int per, const double* divisor, double scale, double* out);

// Whether an operation is "cum".
bool isRunningTotal(OpFn fn);
// The running total of x[0 .. len - 1] on from `total` into out (nothing where x has nothing, the
// total left as it is); returns the total.
double runningTotal(const double* x, std::size_t len, double total, double* out);
// The whole bars a lag by `by` shifts its column (later for a positive shift); false when `by` is
// no finite number (the lag has nothing at every bar).
bool lagShift(double by, std::ptrdiff_t& shift);
// Bars from .. from + len - 1 of the lag by `shift` of x (n entries): a pointer into x when they
// all lie inside it, else `block` filled with them, nothing where they lie outside.
const double* lagged(const double* x, std::size_t n, std::ptrdiff_t shift, std::size_t from,
                     std::size_t len, double* block);

}  // namespace ov::engine
