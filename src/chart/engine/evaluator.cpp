#include "chart/engine/evaluator.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include "chart/engine/lanes.h"

#include "chart/engine/execution.h"
#include "chart/engine/ops.h"
#include "chart/engine/plan.h"
#include "chart/engine/program.h"
#include "chart/engine/windows.h"

namespace ov::engine {

using namespace lanes;

namespace {

// x - x is 0 for a finite x and NaN for a NaN or an infinity; four sums of it run side by side.
bool allFinite(const Column& c) {
    const double* x = c.data();
    const std::size_t n = c.size();
    double a0 = 0;
    double a1 = 0;
    double a2 = 0;
    double a3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a0 += x[i] - x[i];
        a1 += x[i + 1] - x[i + 1];
        a2 += x[i + 2] - x[i + 2];
        a3 += x[i + 3] - x[i + 3];
    }
    for (; i < n; ++i) a0 += x[i] - x[i];
    return (a0 + a1) + (a2 + a3) == 0;
}

// Every entry that is not a finite number becomes nothing, two lanes at a time where there are.
void cleanAll(Column& c) {
    double* x = c.data();
    const std::size_t n = c.size();
    std::size_t i = 0;
    const Lanes nothing = splat(kNothing);
    const Lanes zero = zeros();
    for (; i + 2 <= n; i += 2) {
        const Lanes v = load(x + i);
        const Lanes keep = equal(sub(v, v), zero);  // v - v is 0 when finite
        store(x + i, bitsOr(bitsAnd(keep, v), bitsAndNot(keep, nothing)));
    }
    for (; i < n; ++i) x[i] = clean(x[i]);
}

// Runs a plan: each group in turn, every value dropped as soon as its last reader has run.
class Interpreter {
public:
    Interpreter(const Program& program, const Bars& bars, const std::vector<std::int64_t>& day,
                const ParamValues& params, const Execution& execution)
        : m_program(program)
        , m_execution(execution)
        , m_bars(bars)
        , m_day(day)
        , m_params(params)
        , m_n(bars.size())
        , m_shared(bars, day)
        , m_values(program.nodes.size())
        , m_left(program.nodes.size()) {
        for (std::size_t i = 0; i < program.nodes.size(); ++i) m_left[i] = program.nodes[i].uses;
    }

    std::vector<SeriesValues> run(const Plan& plan) {
        std::vector<SeriesValues> out;
        out.reserve(m_program.series.size());
        for (const Group& g : plan.groups) {
            switch (g.kind) {
                case Group::Kind::Node:
                    m_values[std::size_t(g.node)] = compute(std::size_t(g.node));
                    break;
                case Group::Kind::Chain:
                    chain(g);
                    break;
                case Group::Kind::Walk:
                    walk(g);
                    break;
                case Group::Kind::Levels:
                    levels(g);
                    break;
                case Group::Kind::WalkChain:
                    walkChain(g);
                    break;
                case Group::Kind::Flow:
                case Group::Kind::SignedVolume:
                case Group::Kind::Quotient:
                    flow(g);
                    break;
                case Group::Kind::Extremes:
                    extremes(g);
                    break;
                case Group::Kind::FlowIndex:
                    flowIndexOf(g);
                    break;
                case Group::Kind::LineAndError:
                case Group::Kind::MeanAndDeviation:
                    windowPair(g);
                    break;
                case Group::Kind::Oscillator:
                    oscillator(g);
                    break;
                case Group::Kind::Directional:
                    directional(g);
                    break;
                case Group::Kind::Position:
                    fusedOr(g, [&](const double* const* f, double* out) {
                        rangePosition(f[0], f[1], f[2], g.factors[0], g.neutral, m_n, out);
                        return true;
                    });
                    break;
                case Group::Kind::Deviation:
                    fusedOr(g, [&](const double* const* f, double* out) {
                        deviationRatio(f[0], f[1], f[2], g.factors[0], g.neutral, m_n, out);
                        return true;
                    });
                    break;
                case Group::Kind::RangeSmoothing:
                    rangeSmoothingOf(g);
                    break;
                case Group::Kind::MeanOfMeans:
                    meanOfMeans(g);
                    break;
                case Group::Kind::LagDifference:
                    fusedOr(g, [&](const double* const* f, double* out) {
                        lagDifference(f[0], m_n, std::size_t(g.per), out);
                        return true;
                    });
                    break;
                case Group::Kind::Series: {
                    const Program::Out& s = m_program.series[std::size_t(g.series)];
                    out.push_back({s.label, s.kind, series(g.node)});
                    break;
                }
            }
        }
        return out;
    }

private:
    const Node& node(std::size_t id) const { return m_program.nodes[id]; }
    const Value& value(int id) const { return m_values[std::size_t(id)]; }

    void release(int id) {
        const auto i = std::size_t(id);
        if (--m_left[i] <= 0) m_values[i] = Value::none();
    }
    void releaseArgs(int id) {
        for (const int a : node(std::size_t(id)).args) release(a);
    }

    // The series' values as n (or more) finite numbers and nothing.
    Column series(int root) {
        if (root < 0) return Column(m_n, kNothing);
        Value v = value(root);
        release(root);
        Column out;
        if (v.isColumn()) {
            if (!v.borrowed && v.column.use_count() == 1) {
                out = std::move(const_cast<Column&>(*v.column));  // nobody else reads it
            } else {
                out = *v.column;
            }
            if (!v.clean) cleanAll(out);
        } else if (v.isNumber()) {
            out.assign(m_n, clean(v.number));
        } else {
            out.assign(m_n, kNothing);
        }
        return out;
    }

    Value compute(std::size_t id) {
        const Node& n = node(id);
        switch (n.kind) {
            case Node::Kind::Number:
                return Value::num(n.number);
            case Node::Kind::Param:
                for (const auto& [k, v] : m_params) {
                    if (k == n.name) return Value::num(v);
                }
                return Value::none();
            case Node::Kind::Input:
                return input(n.input);
            case Node::Kind::Text:
                return Value::str(*n.text);
            case Node::Kind::Call:
                return call(id);
            case Node::Kind::Nothing:
                break;
        }
        return Value::none();
    }

    // A bar field as a column: read in place when every entry is a finite number, else a copy
    // with nothing for the others.
    Value input(int which) const {
        const Column* field = nullptr;
        switch (which) {
            case 0:
                field = &m_bars.open;
                break;
            case 1:
                field = &m_bars.high;
                break;
            case 2:
                field = &m_bars.low;
                break;
            case 3:
                field = &m_bars.close;
                break;
            default:
                field = &m_bars.volume;
                break;
        }
        const Column& f = *field;
        const bool known = m_bars.pushed == m_n && !m_bars.nonFinite[std::size_t(which)];
        if (f.size() == m_n && (known || allFinite(f))) {
            Value v = Value::view(f);
            v.clean = true;
            return v;
        }
        Column c = newColumn(m_n, kNothing);
        for (std::size_t i = 0; i < m_n && i < f.size(); ++i) c[i] = clean(f[i]);
        return Value::col(std::move(c), true);
    }

    Value call(std::size_t id) {
        const Node& n = node(id);
        if (!n.fn) throw StudyOperationError(n.name);
        // One vector for every call's arguments, emptied after each: no allocation per call.
        std::vector<Value>& args = m_args;
        args.clear();
        for (const int a : n.args) args.push_back(value(a));
        const OpCall call(args, m_bars, m_day, m_program.runsAhead, m_shared);
        Value out = n.fn(call);
        if (m_execution.watch) m_execution.watch(n.name, call, out);
        args.clear();
        releaseArgs(int(id));
        return out;
    }

    // The steps a block of bars at a time: the values of the inner steps never take up whole
    // columns, and the block stays in the nearest cache. Every bar gets the same operations on
    // the same values as one operation after the other would give it. The inner steps leave a
    // result that is no finite number uncleaned: the step reading it takes it as it takes
    // nothing.
    void chain(const Group& g) {
        std::vector<Value> inputs;
        inputs.reserve(g.inputs.size());
        for (const ChainInput& i : g.inputs) inputs.push_back(value(i.source));
        // An even block, so that the pairs of bars are those of whole columns.
        constexpr std::size_t kBlock = 256;
        Scratch blocks(chainBlocks(g) * kBlock);
        Column out = newColumnRaw(m_n);
        // The values of the steps before the last that are made whole (they are read there).
        const std::vector<ChainStep>& steps = g.steps;
        std::vector<Column> wholes(steps.size());
        for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
            if (steps[k].whole) wholes[k] = newColumnRaw(m_n);
        }
        double total = 0;
        for (std::size_t from = 0; from < m_n; from += kBlock) {
            const std::size_t len = std::min(kBlock, m_n - from);
            chainBlock(g, inputs, nullptr, wholes, blocks.data(), kBlock, from, len,
                       out.data() + from, total);
        }
        inputs.clear();
        for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
            if (steps[k].whole) {
                m_values[std::size_t(steps[k].node)] = Value::col(std::move(wholes[k]), true);
            }
        }
        releaseChain(g);
        // Once not finite, the running total stays so.
        m_values[std::size_t(g.node)] =
            Value::col(std::move(out), !g.total || std::isfinite(total));
    }

    // The blocks a chain's steps and inputs take up.
    static std::size_t chainBlocks(const Group& g) {
        // With a running total, the last step's block too.
        return g.steps.size() - (g.total ? 0 : 1) + g.inputs.size();
    }

    // Bars from .. from + len - 1 (len at most `stride`) of the steps of chain group `g` into out:
    // input o is `inputs[o]`, or where `given` has a pointer at o, the bars there. `blocks` holds
    // `chainBlocks` blocks of `stride`; a `whole` step's bars go to its column in `wholes`;
    // `total` is the running total so far.
    void chainBlock(const Group& g, const std::vector<Value>& inputs, const double* const* given,
                    std::vector<Column>& wholes, double* blocks, std::size_t stride,
                    std::size_t from, std::size_t len, double* out, double& total) const {
        const std::vector<ChainStep>& steps = g.steps;
        const std::size_t made = steps.size() - (g.total ? 0 : 1);
        const double* data[kChainArgs] = {};
        std::size_t mask[kChainArgs] = {};
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const ChainStep& step = steps[k];
            for (std::size_t j = 0; j < step.args.size(); ++j) {
                const int a = step.args[j];
                if (a >= 0) {
                    const auto at = std::size_t(a);
                    data[j] = steps[at].whole ? wholes[at].data() + from : blocks + at * stride;
                    mask[j] = ~std::size_t(0);
                    continue;
                }
                const auto o = std::size_t(-1 - a);
                if (given && given[o]) {
                    data[j] = given[o];
                    mask[j] = ~std::size_t(0);
                    continue;
                }
                const Value& v = inputs[o];
                double* edge = blocks + (made + o) * stride;
                data[j] = v.isNumber()
                              ? &v.number
                              : lagged(v.column->data(), m_n, g.inputs[o].shift, from, len, edge);
                mask[j] = v.isNumber() ? 0 : ~std::size_t(0);
            }
            const bool last = k + 1 == steps.size();
            const Node& n = node(std::size_t(step.node));
            if (!last && step.whole) {
                n.point(step.args.size(), data, mask, len, wholes[k].data() + from);
            } else if (!last) {
                n.unclean(step.args.size(), data, mask, len, blocks + k * stride);
            } else if (g.total) {
                double* block = blocks + k * stride;
                n.point(step.args.size(), data, mask, len, block);
                total = runningTotal(block, len, total, out);
            } else {
                n.point(step.args.size(), data, mask, len, out);
            }
        }
    }

    void releaseChain(const Group& g) {
        for (const ChainInput& i : g.inputs) {
            if (i.lag >= 0) releaseArgs(i.lag);
        }
        for (const ChainStep& step : g.steps) releaseArgs(step.node);
        if (g.total) releaseArgs(g.node);
    }

    // The terms of a walk's weighted sum, add(mul(number, stage), ...) as the planner found it,
    // or of its difference sub(stage, stage).
    StageSum sumOf(const Group& g, const std::vector<Value>& inputs,
                   const std::vector<int>& stageOfInput) const {
        StageSum sum;
        if (g.steps.size() == 1) {
            sum.difference = true;
            for (const int a : g.steps.back().args) {
                sum.stage[sum.terms++] = std::size_t(stageOfInput[std::size_t(-1 - a)]);
            }
            return sum;
        }
        for (const int a : g.steps.back().args) {
            const std::vector<int>& product = g.steps[std::size_t(a)].args;
            const auto u = std::size_t(-1 - product[0]);
            const auto v = std::size_t(-1 - product[1]);
            const bool weightFirst = inputs[u].isNumber();
            sum.weight[sum.terms] = inputs[weightFirst ? u : v].number;
            sum.stage[sum.terms] = std::size_t(stageOfInput[weightFirst ? v : u]);
            ++sum.terms;
        }
        return sum;
    }

    // The walk a block of bars at a time, the money flow total it reads made as it goes and the
    // chain (a weighted sum in one loop) made over each block as the walk takes it: the values of
    // the stages only the chain reads never take up whole columns.
    void walkChain(const Group& g) {
        std::vector<SmoothStage> stages;
        for (std::size_t k = 0; k < g.stages.size(); ++k) {
            const WalkStage& w = g.stages[k];
            SmoothStage s;
            s.from = w.from;
            s.per = w.per;
            s.wilder = w.wilder;
            if (w.x >= 0 && w.x != g.flow) s.x = value(w.x).column->data();
            if (g.kept[k]) s.out = newColumnRaw(m_n);
            stages.push_back(std::move(s));
        }
        // Per input of the chain, the stage it reads, or -1.
        std::vector<int> stageOfInput;
        std::vector<Value> inputs;
        for (const ChainInput& i : g.inputs) {
            int at = -1;
            for (std::size_t k = 0; k < g.stages.size(); ++k) {
                if (g.stages[k].node == i.source) at = int(k);
            }
            stageOfInput.push_back(at);
            inputs.push_back(at >= 0 ? Value::none() : value(i.source));
        }
        Scratch blocks(chainBlocks(g) * kWalkBlock);
        Column out = newColumnRaw(m_n);
        double total = 0;
        std::vector<Column> noWholes;  // a walk takes no chain with whole steps
        std::vector<const double*> given(g.inputs.size());
        StageSum sum;
        if (g.summed) sum = sumOf(g, inputs, stageOfInput);
        sum.out = out.data();
        const double* fields[4] = {};
        for (std::size_t k = 0; k < g.fields.size(); ++k) {
            fields[k] = value(g.fields[k]).column->data();
        }
        const BlockRead read = [&](std::size_t from, std::size_t len, const double* const* bars,
                                   bool summed) {
            if (summed) return;
            for (std::size_t o = 0; o < given.size(); ++o) {
                given[o] = stageOfInput[o] >= 0 ? bars[stageOfInput[o]] : nullptr;
            }
            chainBlock(g, inputs, given.data(), noWholes, blocks.data(), kWalkBlock, from, len,
                       out.data() + from, total);
        };
        smoothInBlocks(stages, m_n, g.flow >= 0 ? fields : nullptr, read,
                       g.summed ? &sum : nullptr);
        inputs.clear();
        for (std::size_t k = 0; k < stages.size(); ++k) {
            if (g.kept[k]) {
                m_values[std::size_t(g.stages[k].node)] =
                    Value::col(std::move(stages[k].out), stages[k].clean);
            }
        }
        for (const WalkStage& w : g.stages) releaseArgs(w.node);
        for (const int field : g.fields) release(field);
        releaseChain(g);
        m_values[std::size_t(g.node)] = Value::col(std::move(out), true);
    }

    void flow(const Group& g) {
        const double* f[4] = {};
        for (std::size_t k = 0; k < g.fields.size(); ++k) f[k] = value(g.fields[k]).column->data();
        Column out = newColumnRaw(m_n);
        double total = 0;
        if (g.kind == Group::Kind::Flow) {
            total = flowTotal(f[0], f[1], f[2], f[3], m_n, out.data());
        } else if (g.kind == Group::Kind::SignedVolume) {
            total = signedVolumeTotal(f[0], f[1], m_n, out.data());
        } else {
            differenceQuotient(f[0], f[1], f[2], f[3], g.neutral, m_n, out.data());
        }
        // Once not finite, a running total stays so.
        m_values[std::size_t(g.node)] = Value::col(std::move(out), std::isfinite(total));
        for (const int field : g.fields) release(field);
    }

    // A highest and a lowest in one pass.
    void extremes(const Group& g) {
        std::vector<Value> highArgs;
        std::vector<Value> lowArgs;
        for (const int a : node(std::size_t(g.node)).args) highArgs.push_back(value(a));
        for (const int a : node(std::size_t(g.other)).args) lowArgs.push_back(value(a));
        {
            const OpCall high(highArgs, m_bars, m_day, m_program.runsAhead, m_shared);
            const OpCall low(lowArgs, m_bars, m_day, m_program.runsAhead, m_shared);
            extremesTogether(high, low, m_values[std::size_t(g.node)],
                             m_values[std::size_t(g.other)]);
        }
        highArgs.clear();
        lowArgs.clear();
        releaseArgs(g.node);
        releaseArgs(g.other);
    }

    // The operations of a fused group one after the other, where its loop declines.
    void apart(const Group& g) {
        for (const int id : g.plain) m_values[std::size_t(id)] = compute(std::size_t(id));
    }

    // The columns of a fused group's bar fields, false where one is no column of n entries.
    bool fieldsOf(const Group& g, const double** f) const {
        for (std::size_t k = 0; k < g.fields.size(); ++k) {
            const Value& v = value(g.fields[k]);
            if (!v.isColumn() || v.column->size() < m_n) return false;
            f[k] = v.column->data();
        }
        return true;
    }

    // A fused group's loop into a new column (finite numbers and nothing), or its operations one
    // after the other where the loop declines.
    template <class Loop>
    void fusedOr(const Group& g, Loop loop) {
        const double* f[4] = {};
        Column out = newColumnRaw(m_n);
        if (!fieldsOf(g, f) || !loop(f, out.data())) {
            recycle(std::move(out));
            return apart(g);
        }
        m_values[std::size_t(g.node)] = Value::col(std::move(out), true);
        for (const int id : g.plain) releaseArgs(id);
    }

    // Two statistics over the same windows in one pass (the line's value and its standard error,
    // or the mean and the deviation); each on its own where the column falls short of the bars
    // (as the operation would then read it).
    void windowPair(const Group& g) {
        const std::vector<int>& args = node(std::size_t(g.node)).args;
        const Value& x = value(args[0]);
        if (!x.isColumn() || x.column->size() < m_n) {
            m_values[std::size_t(g.node)] = compute(std::size_t(g.node));
            m_values[std::size_t(g.other)] = compute(std::size_t(g.other));
            return;
        }
        const Value& length = value(args[1]);
        const int per = length.isNumber() ? period(length.number) : 1;
        Column first;
        Column second;
        bool firstFinished = false;
        bool secondFinished = false;
        if (g.kind == Group::Kind::LineAndError) {
            lineAndError(*x.column, m_n, per, first, firstFinished, second, secondFinished);
        } else {
            meanAndDeviation(*x.column, m_n, per, x.clean, first, firstFinished, second,
                             secondFinished);
        }
        m_values[std::size_t(g.node)] = Value::col(std::move(first), firstFinished);
        m_values[std::size_t(g.other)] = Value::col(std::move(second), secondFinished);
        releaseArgs(g.node);
        releaseArgs(g.other);
    }

    void flowIndexOf(const Group& g) {
        fusedOr(g, [&](const double* const* f, double* out) {
            return flowIndex(f[0], f[1], f[2], f[3], g.factors[0], m_n, std::size_t(g.per),
                             g.factors[1], g.neutral, out);
        });
    }

    void meanOfMeans(const Group& g) {
        const Value& x = value(g.fields[0]);
        const auto p1 = std::size_t(g.windows[0]);
        const auto p2 = std::size_t(g.windows[1]);
        if (!x.isColumn() || x.column->size() < m_n || p1 < 2 || p2 < 2 || p1 > m_n || p2 > m_n) {
            return apart(g);
        }
        bool finite = false;
        Column out = windows::meanOfMeans(*x.column, m_n, p1, p2, x.clean, finite);
        m_values[std::size_t(g.node)] = Value::col(std::move(out), finite);
        for (const int id : g.plain) releaseArgs(id);
    }

    void oscillator(const Group& g) {
        fusedOr(g, [&](const double* const* f, double* out) {
            std::size_t per[3] = {};
            for (std::size_t k = 0; k < 3; ++k) per[k] = std::size_t(g.windows[k]);
            return rangeOscillator(f[0], f[1], f[2], m_n, per, g.factors.data(), g.factors[3], out);
        });
    }

    void directional(const Group& g) {
        Column index = newColumnRaw(m_n);
        Column plus = newColumnRaw(m_n);
        Column minus = newColumnRaw(m_n);
        int per[4] = {};
        for (std::size_t k = 0; k < 4; ++k) per[k] = g.stages[k].per;
        const bool clean = directionalMovement(value(g.fields[0]).column->data(),
                                               value(g.fields[1]).column->data(), m_bars, per,
                                               index.data(), plus.data(), minus.data());
        m_values[std::size_t(g.fields[2])] = Value::col(std::move(plus), true);
        m_values[std::size_t(g.fields[3])] = Value::col(std::move(minus), true);
        m_values[std::size_t(g.node)] = Value::col(std::move(index), clean);
        for (const int id : g.inner) releaseArgs(id);
        releaseArgs(g.fields[2]);
        releaseArgs(g.fields[3]);
        releaseArgs(g.node);
    }

    void rangeSmoothingOf(const Group& g) {
        Column out = newColumnRaw(m_n);
        const double* divisor = g.fields.empty() ? nullptr : value(g.fields[0]).column->data();
        const double scale = g.factors.empty() ? 1 : g.factors[0];
        const bool clean = rangeSmoothing(m_bars, g.per, divisor, scale, out.data());
        m_values[std::size_t(g.node)] = Value::col(std::move(out), clean);
        for (const int id : g.inner) releaseArgs(id);
        releaseArgs(g.node);
    }

    SmoothStage stageOf(const WalkStage& w) const {
        SmoothStage s;
        s.from = w.from;
        s.per = w.per;
        s.wilder = w.wilder;
        if (w.x >= 0) s.x = value(w.x).column->data();
        return s;
    }

    // The smoothings in one walk: each waits on its previous value, so walking them together
    // takes about the time of one.
    void walk(const Group& g) {
        std::vector<SmoothStage> stages;
        for (const WalkStage& w : g.stages) stages.push_back(stageOf(w));
        ov::engine::smoothTogether(stages, m_n);
        for (std::size_t k = 1; k < stages.size(); ++k) {
            m_values[std::size_t(g.stages[k].node)] =
                Value::col(std::move(stages[k].out), stages[k].clean);
        }
        for (std::size_t k = 1; k < stages.size(); ++k) releaseArgs(g.stages[k].node);
        m_values[std::size_t(g.node)] = Value::col(std::move(stages[0].out), stages[0].clean);
        releaseArgs(g.node);
    }

    // The first level's smoothings, the point operations over them a block of bars at a time,
    // and the smoothings over those a block behind, in one walk.
    void levels(const Group& g) {
        std::vector<SmoothStage> first;
        for (const WalkStage& w : g.first) first.push_back(stageOf(w));
        std::vector<Column> columns;
        for (std::size_t k = 0; k < g.points.size(); ++k) columns.push_back(newColumnRaw(m_n));
        std::vector<SmoothStage> late;
        for (const WalkStage& w : g.stages) {
            SmoothStage s = stageOf(w);
            s.x = columns[std::size_t(w.from)].data();
            s.from = -1;
            late.push_back(std::move(s));
        }
        std::vector<std::vector<Value>> values(g.points.size());
        for (std::size_t k = 0; k < g.points.size(); ++k) {
            for (const int v : g.points[k].value) {
                values[k].push_back(v == LevelPoint::kNone ? Value::none() : value(v));
            }
        }
        // Where each argument of each point operation is read: `base`, moved on to the block's
        // first bar where `mask` is all ones (a column), as it is where it is 0 (a number). Made
        // at the first block, when the columns of the first level are there.
        struct Source {
            const double* base = nullptr;
            std::size_t mask = 0;
        };
        std::vector<Source> sources;
        const auto sourcesOf = [&] {
            sources.resize(g.points.size() * kChainArgs);
            for (std::size_t k = 0; k < g.points.size(); ++k) {
                const LevelPoint& m = g.points[k];
                for (std::size_t j = 0; j < m.stage.size(); ++j) {
                    const Value& v = values[k][j];
                    Source& s = sources[k * kChainArgs + j];
                    s.mask = ~std::size_t(0);
                    if (m.stage[j] != LevelPoint::kNone) {
                        s.base = first[std::size_t(m.stage[j])].out.data();
                    } else if (m.made[j] != LevelPoint::kNone) {
                        s.base = columns[std::size_t(m.made[j])].data();
                    } else if (v.isNumber()) {
                        s.base = &v.number;
                        s.mask = 0;
                    } else {
                        s.base = v.column->data();
                    }
                }
            }
        };
        const BlockFill fill = [&](std::size_t from, std::size_t len) {
            if (sources.empty()) sourcesOf();
            const double* data[kChainArgs] = {};
            std::size_t mask[kChainArgs] = {};
            for (std::size_t k = 0; k < g.points.size(); ++k) {
                const LevelPoint& m = g.points[k];
                const Source* s = sources.data() + k * kChainArgs;
                for (std::size_t j = 0; j < m.stage.size(); ++j) {
                    data[j] = s[j].base + (from & s[j].mask);
                    mask[j] = s[j].mask;
                }
                node(std::size_t(m.node))
                    .point(m.stage.size(), data, mask, len, columns[k].data() + from);
            }
        };
        smoothInLevels(first, late, fill, m_n);
        for (std::size_t k = 0; k < first.size(); ++k) {
            m_values[std::size_t(g.first[k].node)] =
                Value::col(std::move(first[k].out), first[k].clean);
        }
        for (std::size_t k = 0; k < g.points.size(); ++k) {
            m_values[std::size_t(g.points[k].node)] = Value::col(std::move(columns[k]), true);
        }
        for (std::size_t k = 0; k < late.size(); ++k) {
            m_values[std::size_t(g.stages[k].node)] =
                Value::col(std::move(late[k].out), late[k].clean);
        }
        values.clear();
        for (const WalkStage& w : g.first) releaseArgs(w.node);
        for (const LevelPoint& m : g.points) releaseArgs(m.node);
        for (const WalkStage& w : g.stages) releaseArgs(w.node);
    }

    const Program& m_program;
    const Execution& m_execution;
    const Bars& m_bars;
    const std::vector<std::int64_t>& m_day;
    const ParamValues& m_params;
    std::size_t m_n;
    Shared m_shared;
    std::vector<Value> m_values;
    std::vector<int> m_left;
    std::vector<Value> m_args;  // of the operation being called
};

void checkBars(const Bars& b) {
    const std::size_t n = b.size();
    if (b.open.size() != n || b.high.size() != n || b.low.size() != n || b.timeMs.size() != n ||
        (!b.volume.empty() && b.volume.size() != n)) {
        throw std::invalid_argument("Study bars: columns of different lengths");
    }
}

}  // namespace

StudyResult evaluateEntry(const Json& entry, const Bars& bars, const ParamValues& params) {
    static const Execution fast;
    return evaluateEntry(entry, bars, params, fast);
}

StudyResult evaluateEntry(const Json& entry, const Bars& bars, const ParamValues& params,
                          const Execution& execution) {
    checkBars(bars);
    keepFreedHeap();
    std::vector<std::int64_t> ownDays;
    const std::vector<std::int64_t>* day = &bars.day;
    if (bars.day.size() != bars.size()) {
        ownDays.resize(bars.size());
        for (std::size_t i = 0; i < bars.size(); ++i) ownDays[i] = Bars::dayOf(bars.timeMs[i]);
        day = &ownDays;
    }
    const Program* program = builtinProgram(entry);
    std::optional<Program> own;
    std::shared_ptr<const Plan> plan;
    if (program) {
        plan = keptPlan(*program, bars, *day, params, execution.fused);
    } else {
        program = &own.emplace(compileEntry(entry));
        plan =
            std::make_shared<const Plan>(makePlan(*program, bars, *day, params, execution.fused));
    }
    StudyResult result;
    result.definition = &entry;
    result.series = Interpreter(*program, bars, *day, params, execution).run(*plan);
    return result;
}

StudyResult evaluate(const Json& indicators, std::string_view key, const Bars& bars,
                     const Json& params) {
    Json request = Json::object();
    request["key"] = key;
    request["params"] = params;
    const std::optional<StudyRecord> record = normalizeStudy(request, indicators);
    if (!record) throw UnknownStudyError();
    const Json* entry = findStudyEntry(indicators, record->key);
    if (!entry) throw UnknownStudyError();
    return evaluateEntry(*entry, bars, record->params);
}

StudyResult evaluate(std::string_view key, const Bars& bars, const Json& params) {
    return evaluate(builtinIndicators(), key, bars, params);
}

StudyResult evaluate(std::string_view key, const Bars& bars, const ParamValues& params) {
    Json p = Json::object();
    for (const auto& [k, v] : params) p[k] = v;
    return evaluate(key, bars, p);
}

}  // namespace ov::engine
