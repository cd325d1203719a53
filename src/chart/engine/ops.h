#pragma once

// The operations of the study expression language, as the evaluator runs them. Private to the
// engine: other folders use evaluator.h.

#include <cstddef>
#include <cstdint>
#include <limits>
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

    static Value none() { return {}; }
    static Value num(double v) { return {Kind::Number, v, nullptr, nullptr}; }
    static Value str(const std::string& t) { return {Kind::Text, 0, &t, nullptr}; }
    static Value col(Column&& c) {
        return {Kind::Column, 0, nullptr, std::make_shared<const Column>(std::move(c))};
    }

    bool isNumber() const { return kind == Kind::Number; }
    bool isColumn() const { return kind == Kind::Column; }
    bool isText() const { return kind == Kind::Text; }
};

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One run of an operation: its evaluated arguments and the prepared x and per.
class OpCall {
public:
    OpCall(const std::vector<Value>& args, const Bars& bars, const std::vector<std::int64_t>& day,
           bool ichimoku);

    const std::vector<Value>& args;
    const Bars& bars;
    const std::vector<std::int64_t>& day;  // UTC day number of each bar
    const std::size_t n;
    const bool ichimoku;  // the study being evaluated is "ichimoku" (its spans run past the end)
    const int per;        // `period` of the second argument when it is a number, else 1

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

struct OpEntry {
    std::string_view name;
    OpFn fn;
};

// The 54 operations by name, or null for a name that is none of them.
OpFn findOp(std::string_view name);

// Tables of the two halves, for the registry.
const std::vector<OpEntry>& columnOps();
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
Column rolling(const Column& x, std::size_t n, int per, Stat stat);

// Exponential (wilder false: weight 2 / (per + 1)) or Wilder (weight 1 / per) smoothing, seeded
// with the simple mean of the first per consecutive values; a gap restarts the warm-up.
Column smooth(const Column& x, std::size_t n, int per, bool wilder);

}  // namespace ov::engine
