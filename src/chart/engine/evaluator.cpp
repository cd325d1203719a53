#include "chart/engine/evaluator.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "chart/engine/execution.h"
#include "chart/engine/ops.h"

namespace ov::engine {

namespace {

// A study entry compiled once into a graph of nodes: names resolved, operations looked up, and
// equal sub-expressions merged. Operations are pure and each occurrence starts from a fresh state,
// so one run of a repeated sub-expression gives every occurrence the values it would compute.
struct Node {
    enum class Kind : std::uint8_t { Nothing, Number, Param, Input, Text, Call };

    Kind kind = Kind::Nothing;
    double number = 0;
    std::string name;  // parameter key, or operation name
    int input = 0;     // index into kInputs
    const std::string* text = nullptr;
    OpFn fn = nullptr;        // null for a name that is no operation: an error when reached
    PointFn point = nullptr;  // the bar-by-bar form of a point operation
    std::vector<int> args;
    int uses = 0;  // readers among the nodes the series reach, and the series themselves
};

struct Program {
    struct Out {
        std::string label;
        std::string kind;
        int root = -1;  // -1: no expression
    };
    std::vector<Node> nodes;
    std::vector<Out> series;
    bool runsAhead = false;  // the entry's "runsAhead"
};

constexpr const char* kInputs[] = {"open", "high", "low", "close", "volume"};

int inputIndex(const std::string& n) {
    for (int i = 0; i < 5; ++i) {
        if (n == kInputs[i]) return i;
    }
    return -1;
}

class Compiler {
public:
    explicit Compiler(const Json& entry) {
        const auto ahead = entry.find("runsAhead");
        m_program.runsAhead = ahead != entry.end() && ahead->is_boolean() && ahead->get<bool>();
        const auto d = entry.find("defs");
        if (d != entry.end() && d->is_object()) m_defs = &*d;
        const auto series = entry.find("series");
        if (series == entry.end() || !series->is_array()) return;
        for (const Json& s : *series) {
            Program::Out out;
            if (const auto l = s.find("label"); l != s.end() && l->is_string()) out.label = *l;
            if (const auto kd = s.find("kind"); kd != s.end() && kd->is_string()) out.kind = *kd;
            if (const auto e = s.find("expr"); e != s.end()) out.root = compile(*e);
            m_program.series.push_back(std::move(out));
        }
        countUses();
    }

    Program take() { return std::move(m_program); }

private:
    int compile(const Json& e) {
        switch (e.type()) {
            case Json::value_t::number_integer:
            case Json::value_t::number_unsigned:
            case Json::value_t::number_float: {
                Node n;
                n.kind = Node::Kind::Number;
                n.number = e.get<double>();
                return intern(std::move(n));
            }
            case Json::value_t::string:
                return named(e.get_ref<const std::string&>());
            case Json::value_t::object: {
                const auto p = e.find("p");
                if (p == e.end() || !p->is_string()) return intern(Node{});
                Node n;
                n.kind = Node::Kind::Param;
                n.name = p->get<std::string>();
                return intern(std::move(n));
            }
            case Json::value_t::array: {
                Node n;
                n.kind = Node::Kind::Call;
                if (!e.empty()) n.name = e[0].is_string() ? e[0].get<std::string>() : e[0].dump();
                n.fn = findOp(n.name);
                n.point = n.fn ? pointForm(n.fn) : nullptr;
                for (std::size_t i = 1; i < e.size(); ++i) n.args.push_back(compile(e[i]));
                return intern(std::move(n));
            }
            default:
                return intern(Node{});
        }
    }

    // Inputs first, then defs, else the text itself.
    int named(const std::string& name) {
        if (const int i = inputIndex(name); i >= 0) {
            Node n;
            n.kind = Node::Kind::Input;
            n.input = i;
            return intern(std::move(n));
        }
        if (m_defs) {
            const auto it = m_defs->find(name);
            if (it != m_defs->end()) {
                if (const auto done = m_defNodes.find(name); done != m_defNodes.end()) {
                    // A def that names itself, directly or through others, has no value.
                    return done->second >= 0 ? done->second : intern(Node{});
                }
                m_defNodes[name] = -1;
                const int id = compile(*it);
                m_defNodes[name] = id;
                return id;
            }
        }
        Node n;
        n.kind = Node::Kind::Text;
        n.text = &name;
        return intern(std::move(n));
    }

    // The node's id, shared with an equal node made before.
    int intern(Node&& n) {
        std::string key;
        switch (n.kind) {
            case Node::Kind::Nothing:
                key = "x";
                break;
            case Node::Kind::Number: {
                char bits[sizeof(double)];
                std::memcpy(bits, &n.number, sizeof bits);
                key = "n";
                key.append(bits, sizeof bits);
                break;
            }
            case Node::Kind::Param:
                key = "p" + n.name;
                break;
            case Node::Kind::Input:
                key = "i" + std::to_string(n.input);
                break;
            case Node::Kind::Text:
                key = "t" + *n.text;
                break;
            case Node::Kind::Call:
                key = "c" + std::to_string(n.name.size()) + ":" + n.name;
                for (const int a : n.args) key += "," + std::to_string(a);
                break;
        }
        const auto [it, added] = m_ids.try_emplace(std::move(key), int(m_program.nodes.size()));
        if (added) m_program.nodes.push_back(std::move(n));
        return it->second;
    }

    // Uses by the nodes that the series reach (a def no series reaches is never computed).
    void countUses() {
        std::vector<char> reached(m_program.nodes.size(), 0);
        std::vector<int> stack;
        for (const Program::Out& s : m_program.series) {
            if (s.root < 0) continue;
            ++m_program.nodes[std::size_t(s.root)].uses;
            stack.push_back(s.root);
        }
        while (!stack.empty()) {
            const int id = stack.back();
            stack.pop_back();
            if (reached[std::size_t(id)]) continue;
            reached[std::size_t(id)] = 1;
            for (const int a : m_program.nodes[std::size_t(id)].args) {
                ++m_program.nodes[std::size_t(a)].uses;
                stack.push_back(a);
            }
        }
    }

    Program m_program;
    const Json* m_defs = nullptr;
    std::unordered_map<std::string, int> m_defNodes;  // -1 while being compiled
    std::unordered_map<std::string, int> m_ids;
};

// The compiled form of every entry of the built-in library, made at first use.
const Program* builtinProgram(const Json& entry) {
    static const std::unordered_map<const Json*, Program> programs = [] {
        std::unordered_map<const Json*, Program> out;
        const Json& list = builtinIndicators();
        for (const Json& e : list) out.emplace(&e, Compiler(e).take());
        return out;
    }();
    const auto it = programs.find(&entry);
    return it == programs.end() ? nullptr : &it->second;
}

// One run of a program: each node computed at most once, in the order the series first need it,
// and its value dropped as soon as its last reader has run.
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
#if defined(__SSE2__)
    const __m128d nothing = _mm_set1_pd(kNothing);
    const __m128d zero = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2) {
        const __m128d v = _mm_loadu_pd(x + i);
        const __m128d keep = _mm_cmpeq_pd(_mm_sub_pd(v, v), zero);  // v - v is 0 when finite
        _mm_storeu_pd(x + i, _mm_or_pd(_mm_and_pd(keep, v), _mm_andnot_pd(keep, nothing)));
    }
#endif
    for (; i < n; ++i) x[i] = clean(x[i]);
}

// The most arguments of a point operation that runs as a step of a chain.
constexpr std::size_t kChainArgs = 8;

class Evaluation {
public:
    Evaluation(const Program& program, const Bars& bars, const std::vector<std::int64_t>& day,
               const ParamValues& params, const Execution& execution)
        : m_program(program)
        , m_execution(execution)
        , m_bars(bars)
        , m_day(day)
        , m_params(params)
        , m_n(bars.size())
        , m_shared(bars, day)
        , m_values(program.nodes.size())
        , m_done(program.nodes.size(), 0)
        , m_state(program.nodes.size(), 0)
        , m_left(program.nodes.size()) {
        for (std::size_t i = 0; i < program.nodes.size(); ++i) m_left[i] = program.nodes[i].uses;
    }

    // The series' values as n (or more) finite numbers and nothing.
    Column series(int root) {
        if (!m_levelsTried) {
            m_levelsTried = true;
            if (m_n > 0 && m_execution.fused) walkInLevels();
        }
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

private:
    const Value& value(int id) {
        const auto i = std::size_t(id);
        if (!m_done[i]) {
            m_state[i] |= kBusy;
            Value v = compute(m_program.nodes[i]);
            m_state[i] &= ~kBusy;
            if (!m_done[i]) m_values[i] = std::move(v);  // else a smoothing walk alongside made it
            m_done[i] = 1;
        }
        return m_values[i];
    }

    void release(int id) {
        const auto i = std::size_t(id);
        if (--m_left[i] <= 0) m_values[i] = Value::none();
    }

    Value compute(const Node& node) {
        switch (node.kind) {
            case Node::Kind::Number:
                return Value::num(node.number);
            case Node::Kind::Param:
                for (const auto& [k, v] : m_params) {
                    if (k == node.name) return Value::num(v);
                }
                return Value::none();
            case Node::Kind::Input:
                return input(node.input);
            case Node::Kind::Text:
                return Value::str(*node.text);
            case Node::Kind::Call:
                return call(node);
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

    Value call(const Node& node) {
        const auto self = static_cast<std::size_t>(&node - m_program.nodes.data());
        if (node.point && m_execution.fused) {
            if (std::optional<Value> chain = pointChain(self)) return std::move(*chain);
        }
        std::vector<Value> args;
        args.reserve(node.args.size());
        for (const int a : node.args) args.push_back(value(a));
        // A smoothing that one of its arguments walked alongside itself is done, its arguments
        // let go.
        if (m_done[self]) return m_values[self];
        if (!node.fn) throw StudyOperationError(node.name);
        std::optional<Value> together;
        if (m_execution.fused) together = smoothTogether(self, args);
        Value out;
        if (together) {
            out = std::move(*together);
        } else {
            const OpCall call(args, m_bars, m_day, m_program.runsAhead, m_shared);
            out = node.fn(call);
            if (m_execution.watch) m_execution.watch(node.name, call, out);
        }
        args.clear();
        for (const int a : node.args) release(a);
        return out;
    }

    // One point operation of a chain: its arguments are earlier steps (>= 0) or values computed
    // before (-1 - their index among them).
    struct Step {
        std::size_t id;
        std::vector<int> args;
    };
    // A value computed before, or the column of a lag read shifted (`lag` its node, else -1).
    struct Outer {
        Value value;
        int lag = -1;
        std::ptrdiff_t shift = 0;
    };

    // A point operation whose value only the next point operation of a chain reads.
    bool innerLink(int id) const {
        const Node& node = m_program.nodes[std::size_t(id)];
        return node.kind == Node::Kind::Call && node.point && node.uses == 1 &&
               !m_done[std::size_t(id)];
    }

    // A lag by a number that only the step reading it reads: the step reads its column shifted.
    bool lagLink(int id) const {
        const Node& node = m_program.nodes[std::size_t(id)];
        return node.kind == Node::Kind::Call && isLag(node.fn) && node.uses == 1 &&
               node.args.size() == 2 && !m_done[std::size_t(id)];
    }

    // Adds node `id` and the inner links it reads to `steps` (readers after what they read), the
    // other arguments computed into `outer`. Returns its step, or -1 when it is no step of a
    // chain (an argument is neither a number nor a whole column, or none is a column): nothing
    // is then added.
    int chainOf(std::size_t id, std::vector<Step>& steps, std::vector<Outer>& outer) {
        const Node& node = m_program.nodes[id];
        if (node.args.empty() || node.args.size() > kChainArgs) return -1;
        const std::size_t stepsBefore = steps.size();
        const std::size_t outerBefore = outer.size();
        Step step{id, {}};
        bool usable = true;
        bool column = false;
        for (const int a : node.args) {
            const int inner = innerLink(a) ? chainOf(std::size_t(a), steps, outer) : -1;
            if (inner >= 0) {
                step.args.push_back(inner);
                column = true;
                continue;
            }
            const Value* v = &value(lagLink(a) ? m_program.nodes[std::size_t(a)].args[0] : a);
            std::ptrdiff_t shift = 0;
            if (lagLink(a)) {
                const Value& by = value(m_program.nodes[std::size_t(a)].args[1]);
                const bool whole = v->isColumn() && v->column->size() >= m_n;
                if (!whole || !by.isNumber() || !lagShift(by.number, shift)) v = &value(a);
            }
            column = column || (v->isColumn() && v->column->size() >= m_n);
            usable = usable && (v->isNumber() || (v->isColumn() && v->column->size() >= m_n));
            outer.push_back({*v, m_done[std::size_t(a)] ? -1 : a, shift});
            step.args.push_back(-int(outer.size()));
        }
        if (!usable || !column) {
            steps.resize(stepsBefore);
            outer.resize(outerBefore);
            return -1;
        }
        steps.push_back(std::move(step));
        return int(steps.size()) - 1;
    }

    // Point operation `self` together with the point operations before it whose values only the
    // next one reads, a block of bars at a time: those values never take up whole columns, and
    // the block stays in the nearest cache. Every bar gets the same operations on the same
    // values as one operation after the other would give it. Nothing when there is no chain.
    std::optional<Value> pointChain(std::size_t self) {
        const std::vector<int>& args = m_program.nodes[self].args;
        if (m_n == 0 || std::none_of(args.begin(), args.end(),
                                     [this](int a) { return innerLink(a) || lagLink(a); })) {
            return std::nullopt;
        }
        std::vector<Step> steps;
        std::vector<Outer> outer;
        const auto lag = [](const Outer& o) { return o.lag >= 0; };
        if (chainOf(self, steps, outer) < 0 ||
            (steps.size() < 2 && std::none_of(outer.begin(), outer.end(), lag))) {
            return std::nullopt;
        }
        // An even block, so that the pairs of bars are those of whole columns.
        constexpr std::size_t kBlock = 256;
        Scratch blocks((steps.size() - 1 + outer.size()) * kBlock);
        Column out = newColumnRaw(m_n);
        const double* data[kChainArgs] = {};
        std::size_t mask[kChainArgs] = {};
        for (std::size_t from = 0; from < m_n; from += kBlock) {
            const std::size_t len = std::min(kBlock, m_n - from);
            for (std::size_t k = 0; k < steps.size(); ++k) {
                const Step& step = steps[k];
                for (std::size_t j = 0; j < step.args.size(); ++j) {
                    const int a = step.args[j];
                    if (a >= 0) {
                        data[j] = blocks.data() + std::size_t(a) * kBlock;
                        mask[j] = ~std::size_t(0);
                        continue;
                    }
                    const auto o = std::size_t(-1 - a);
                    const Value& v = outer[o].value;
                    double* edge = blocks.data() + (steps.size() - 1 + o) * kBlock;
                    data[j] = v.isNumber()
                                  ? &v.number
                                  : lagged(v.column->data(), m_n, outer[o].shift, from, len, edge);
                    mask[j] = v.isNumber() ? 0 : ~std::size_t(0);
                }
                double* to = k + 1 == steps.size() ? out.data() + from : blocks.data() + k * kBlock;
                m_program.nodes[step.id].point(step.args.size(), data, mask, len, to);
            }
        }
        for (const Outer& o : outer) {
            if (o.lag < 0) continue;
            m_done[std::size_t(o.lag)] = 1;
            for (const int a : m_program.nodes[std::size_t(o.lag)].args) release(a);
        }
        outer.clear();
        for (const Step& step : steps) {
            if (step.id != self) m_done[step.id] = 1;
            for (const int a : m_program.nodes[step.id].args) release(a);
        }
        return Value::col(std::move(out), true);
    }

    // Node `id` can be computed now, ahead of its turn: nothing it needs is being computed (it
    // would wait on itself), and every operation it calls is one the language has (an unknown one
    // is then reported in the order the series reach it).
    bool readyNow(std::size_t id) const {
        std::vector<std::size_t> stack{id};
        std::vector<char> seen(m_program.nodes.size(), 0);
        while (!stack.empty()) {
            const std::size_t k = stack.back();
            stack.pop_back();
            if (seen[k] || m_done[k]) continue;
            seen[k] = 1;
            const Node& node = m_program.nodes[k];
            if (m_state[k] != 0 || (node.kind == Node::Kind::Call && !node.fn)) return false;
            for (const int a : node.args) stack.push_back(std::size_t(a));
        }
        return true;
    }

    // A smoothing stage over the value of node `x` with the length of node `length`, when these
    // can be read now: x a column already computed (or a bar field, or one that can be computed
    // now without waiting on anything under way), the length a number or a parameter.
    bool stageOver(std::size_t x, std::size_t length, SmoothStage& stage) {
        const Node::Kind lengthKind = m_program.nodes[length].kind;
        if (lengthKind != Node::Kind::Number && lengthKind != Node::Kind::Param) return false;
        if (stage.from < 0) {
            if (!m_done[x] && m_program.nodes[x].kind != Node::Kind::Input && !readyNow(x)) {
                return false;
            }
            const Value& v = value(int(x));
            if (!v.isColumn() || v.column->size() < m_n) return false;
            stage.x = v.column->data();
        }
        const Value& p = value(int(length));
        stage.per = p.isNumber() ? period(p.number) : 1;
        return true;
    }

    // Runs smoothing node `self` together with every other smoothing that the series still need
    // and that can run now: over a column already computed or that can be computed now, or over
    // one of the smoothings of the same walk (a smoothing of a smoothing). The walks wait on their
    // previous values, so walking them together takes about the time of one. Their results are
    // kept as if each had run on its own; nothing when there is no other.
    std::optional<Value> smoothTogether(std::size_t self, const std::vector<Value>& args) {
        const auto smoothing = [this](std::size_t id, bool& wilder) {
            const Node& node = m_program.nodes[id];
            return node.kind == Node::Kind::Call && node.uses > 0 && node.fn &&
                   isSmoothing(node.fn, wilder) && node.args.size() == 2;
        };
        std::vector<SmoothStage> stages(1);
        if (!smoothing(self, stages[0].wilder) || !args[0].isColumn() ||
            args[0].column->size() < m_n) {
            return std::nullopt;
        }
        stages[0].x = args[0].column->data();
        stages[0].per = args[1].isNumber() ? period(args[1].number) : 1;
        std::vector<std::size_t> ids{self};
        // Stages being put together are left to this walk by the walks of the columns computed
        // meanwhile.
        m_state[self] |= kWalking;
        const auto stageOf = [&ids](std::size_t id) {
            const auto it = std::find(ids.begin(), ids.end(), id);
            return it == ids.end() ? -1 : int(it - ids.begin());
        };
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t id = 0; id < m_program.nodes.size(); ++id) {
                SmoothStage stage;
                if (m_done[id] || (m_state[id] & kWalking) || !smoothing(id, stage.wilder)) {
                    continue;
                }
                const Node& node = m_program.nodes[id];
                stage.from = stageOf(std::size_t(node.args[0]));
                if (!stageOver(std::size_t(node.args[0]), std::size_t(node.args[1]), stage)) {
                    continue;
                }
                if (m_done[id]) continue;  // a walk of a column computed meanwhile made it
                m_state[id] |= kWalking;
                stages.push_back(std::move(stage));
                ids.push_back(id);
                grew = true;
            }
        }
        for (const std::size_t id : ids) m_state[id] &= ~kWalking;
        if (stages.size() == 1) return std::nullopt;
        ov::engine::smoothTogether(stages, m_n);
        for (std::size_t k = 1; k < stages.size(); ++k) {
            m_values[ids[k]] = Value::col(std::move(stages[k].out), stages[k].clean);
            m_done[ids[k]] = 1;
        }
        for (std::size_t k = 1; k < stages.size(); ++k) {
            for (const int a : m_program.nodes[ids[k]].args) release(a);
        }
        return Value::col(std::move(stages[0].out), stages[0].clean);
    }

    // A point operation of a walk in levels, made a block at a time: each argument a stage of the
    // first level, an operation made before it, or a value at hand.
    struct Made {
        std::size_t id;
        PointFn point;
        std::vector<int> stage;             // per argument, or kNoStage
        std::vector<int> made;              // per argument, or kNoStage
        mutable std::vector<Value> values;  // per argument, when neither
    };
    static constexpr int kNoStage = -1;

    // Smoothings over point operations of other smoothings, those smoothings and operations.
    struct Later {
        std::vector<SmoothStage> first;
        std::vector<std::size_t> firstIds;
        std::vector<SmoothStage> stages;
        std::vector<std::size_t> ids;
        std::vector<Made> made;       // readers after what they read
        std::vector<Column> columns;  // of `made`

        void fill(const std::vector<SmoothStage>& walk, std::size_t from, std::size_t len) {
            const double* data[kChainArgs] = {};
            std::size_t mask[kChainArgs] = {};
            for (std::size_t k = 0; k < made.size(); ++k) {
                const Made& m = made[k];
                for (std::size_t j = 0; j < m.stage.size(); ++j) {
                    const Value& v = m.values[j];
                    mask[j] = ~std::size_t(0);
                    if (m.stage[j] != kNoStage) {
                        data[j] = walk[std::size_t(m.stage[j])].out.data() + from;
                    } else if (m.made[j] != kNoStage) {
                        data[j] = columns[std::size_t(m.made[j])].data() + from;
                    } else if (v.isNumber()) {
                        data[j] = &v.number;
                        mask[j] = 0;
                    } else {
                        data[j] = v.column->data() + from;
                    }
                }
                m.point(m.stage.size(), data, mask, len, columns[k].data() + from);
            }
        }
    };

    // Node `id` as a point operation of values at hand and of smoothings that can run now (the
    // stages of the walk's first level), added with the point operations it reads to
    // `later.made` and those smoothings to `later.first`; false where it is none (what was added
    // for it is taken back).
    bool madeOf(std::size_t id, Later& later) {
        const Node& node = m_program.nodes[id];
        if (node.kind != Node::Kind::Call || !node.point || m_done[id] || m_state[id] != 0 ||
            node.args.empty() || node.args.size() > kChainArgs) {
            return false;
        }
        const std::size_t madeBefore = later.made.size();
        const std::size_t firstBefore = later.first.size();
        // Left to this walk by the walks of the columns computed meanwhile.
        const char stateBefore = m_state[id];
        m_state[id] |= kWalking;
        Made m{id, node.point, {}, {}, {}};
        bool usable = true;
        for (const int a : node.args) {
            const auto at = std::size_t(a);
            const auto stage = std::find(later.firstIds.begin(), later.firstIds.end(), at);
            const auto madeAt = std::find_if(later.made.begin(), later.made.end(),
                                             [at](const Made& x) { return x.id == at; });
            const Node& arg = m_program.nodes[at];
            int st = kNoStage;
            int k = kNoStage;
            Value v;
            bool wilder = false;
            if (stage != later.firstIds.end()) {
                st = int(stage - later.firstIds.begin());
            } else if (madeAt != later.made.end()) {
                k = int(madeAt - later.made.begin());
            } else if (m_done[at] || arg.kind == Node::Kind::Number ||
                       arg.kind == Node::Kind::Param || arg.kind == Node::Kind::Input) {
                v = value(a);
                usable = v.isNumber() || (v.isColumn() && v.column->size() >= m_n);
            } else if (arg.kind == Node::Kind::Call && arg.fn && isSmoothing(arg.fn, wilder) &&
                       arg.args.size() == 2 && m_state[at] == 0 &&
                       later.first.size() < kLevelWidth) {
                SmoothStage first;
                first.wilder = wilder;
                m_state[at] |= kWalking;
                usable = stageOver(std::size_t(arg.args[0]), std::size_t(arg.args[1]), first);
                if (usable) {
                    st = int(later.first.size());
                    later.first.push_back(first);
                    later.firstIds.push_back(at);
                } else {
                    m_state[at] &= ~kWalking;
                }
            } else if (madeOf(at, later)) {
                k = int(later.made.size()) - 1;
            } else {
                usable = false;
            }
            if (!usable) break;
            m.stage.push_back(st);
            m.made.push_back(k);
            m.values.push_back(std::move(v));
        }
        if (!usable) {
            m_state[id] = stateBefore;
            dropMade(later, madeBefore);
            for (std::size_t k = firstBefore; k < later.firstIds.size(); ++k) {
                m_state[later.firstIds[k]] &= ~kWalking;
            }
            later.first.resize(firstBefore);
            later.firstIds.resize(firstBefore);
            return false;
        }
        later.made.push_back(std::move(m));
        return true;
    }

    // Takes the point operations from `from` on off the list; the others stay on it, all are
    // no longer held for the walk.
    void dropMade(Later& later, std::size_t from) {
        for (const Made& m : later.made) m_state[m.id] &= ~kWalking;
        later.made.resize(from);
        for (const Made& m : later.made) m_state[m.id] |= kWalking;
    }

    // Before the first series: smoothings over point operations of other smoothings that can run
    // now (a signal line over the difference of two averages) walk with those a block behind,
    // the point operations made a block at a time in between. The walks wait on their previous
    // values, so the two levels take about the time of one.
    void walkInLevels() {
        Later later;
        for (std::size_t id = 0; id < m_program.nodes.size() && later.ids.size() < kLateWidth;
             ++id) {
            const Node& node = m_program.nodes[id];
            bool wilder = false;
            if (node.kind != Node::Kind::Call || node.uses <= 0 || !node.fn || m_done[id] ||
                m_state[id] != 0 || !isSmoothing(node.fn, wilder) || node.args.size() != 2) {
                continue;
            }
            const Node::Kind lengthKind = m_program.nodes[std::size_t(node.args[1])].kind;
            if (lengthKind != Node::Kind::Number && lengthKind != Node::Kind::Param) continue;
            const auto x = std::size_t(node.args[0]);
            const std::size_t madeBefore = later.made.size();
            auto k = std::size_t(std::find_if(later.made.begin(), later.made.end(),
                                              [x](const Made& m) { return m.id == x; }) -
                                 later.made.begin());
            if (k == madeBefore) {
                if (!madeOf(x, later)) continue;
                k = later.made.size() - 1;
            }
            if (later.first.empty()) {  // over no smoothing: nothing to walk with
                dropMade(later, madeBefore);
                continue;
            }
            SmoothStage stage;
            stage.wilder = wilder;
            const Value& p = value(node.args[1]);
            stage.per = p.isNumber() ? period(p.number) : 1;
            stage.from = int(k);  // its made column, for now
            later.stages.push_back(std::move(stage));
            later.ids.push_back(id);
            m_state[id] |= kWalking;
        }
        for (const std::size_t id : later.firstIds) m_state[id] &= ~kWalking;
        for (const std::size_t id : later.ids) m_state[id] &= ~kWalking;
        for (const Made& m : later.made) m_state[m.id] &= ~kWalking;
        if (later.ids.empty()) return;
        for (std::size_t k = 0; k < later.made.size(); ++k) {
            later.columns.push_back(newColumnRaw(m_n));
        }
        for (SmoothStage& st : later.stages) {
            st.x = later.columns[std::size_t(st.from)].data();
            st.from = -1;
        }
        const BlockFill fill = [&later](std::size_t from, std::size_t len) {
            later.fill(later.first, from, len);
        };
        if (!smoothInLevels(later.first, later.stages, fill, m_n)) return;
        for (std::size_t k = 0; k < later.first.size(); ++k) {
            m_values[later.firstIds[k]] =
                Value::col(std::move(later.first[k].out), later.first[k].clean);
            m_done[later.firstIds[k]] = 1;
        }
        for (std::size_t k = 0; k < later.made.size(); ++k) {
            m_values[later.made[k].id] = Value::col(std::move(later.columns[k]), true);
            m_done[later.made[k].id] = 1;
        }
        for (std::size_t k = 0; k < later.ids.size(); ++k) {
            m_values[later.ids[k]] =
                Value::col(std::move(later.stages[k].out), later.stages[k].clean);
            m_done[later.ids[k]] = 1;
        }
        for (const Made& m : later.made) m.values.clear();
        for (const std::size_t id : later.firstIds) {
            for (const int a : m_program.nodes[id].args) release(a);
        }
        for (const Made& m : later.made) {
            for (const int a : m_program.nodes[m.id].args) release(a);
        }
        for (const std::size_t id : later.ids) {
            for (const int a : m_program.nodes[id].args) release(a);
        }
    }

    const Program& m_program;
    const Execution& m_execution;
    const Bars& m_bars;
    const std::vector<std::int64_t>& m_day;
    const ParamValues& m_params;
    std::size_t m_n;
    Shared m_shared;
    std::vector<Value> m_values;
    std::vector<char> m_done;
    // Per node: its value is being computed (kBusy), or it is a stage of a smoothing walk being
    // put together (kWalking).
    static constexpr char kBusy = 1;
    static constexpr char kWalking = 2;
    std::vector<char> m_state;
    std::vector<int> m_left;
    bool m_levelsTried = false;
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
    if (!program) program = &own.emplace(Compiler(entry).take());
    Evaluation evaluation(*program, bars, *day, params, execution);
    StudyResult result;
    result.definition = &entry;
    result.series.reserve(program->series.size());
    for (const Program::Out& s : program->series) {
        result.series.push_back({s.label, s.kind, evaluation.series(s.root)});
    }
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
