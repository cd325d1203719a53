#include "chart/engine/plan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

namespace ov::engine {

namespace {

// The nodes in the order the series need them, each planned at most once, as a run that computes
// a node when it is first asked for would compute them. What the groups depend on is known before
// anything is computed: a node's value is a number, a text, nothing or a column of at least one
// entry per bar, and its number where it is one.
class Planner {
public:
    Planner(const Program& program, const Bars& bars, const std::vector<std::int64_t>& day,
            const ParamValues& params, bool fused)
        : m_program(program)
        , m_bars(bars)
        , m_day(day)
        , m_params(params)
        , m_n(bars.size())
        , m_fused(fused)
        , m_shared(bars, day)
        , m_known(program.nodes.size())
        , m_done(program.nodes.size(), 0)
        , m_state(program.nodes.size(), 0) {}

    Plan take() {
        for (std::size_t s = 0; s < m_program.series.size(); ++s) {
            if (!m_levelsTried) {
                m_levelsTried = true;
                if (m_n > 0 && m_fused) {
                    directionalWalks();
                    walkInLevels();
                }
            }
            const int root = m_program.series[s].root;
            if (root >= 0) plan(root);
            Group g;
            g.kind = Group::Kind::Series;
            g.node = root;
            g.series = int(s);
            m_plan.groups.push_back(std::move(g));
        }
        // Each series taken once everything is made: a series that later values read too (a
        // signal line's average) is then its value's last reader, which hands its column over
        // instead of copying it.
        if (m_fused) {
            std::stable_partition(m_plan.groups.begin(), m_plan.groups.end(),
                                  [](const Group& g) { return g.kind != Group::Kind::Series; });
        }
        return std::move(m_plan);
    }

private:
    enum class Shape : std::uint8_t { Nothing, Number, Text, Column };
    struct Known {
        Shape shape = Shape::Nothing;
        double number = 0;
        const std::string* text = nullptr;
    };

    const Node& node(std::size_t id) const { return m_program.nodes[id]; }
    bool isColumn(int id) const { return m_known[std::size_t(id)].shape == Shape::Column; }
    bool isNumber(int id) const { return m_known[std::size_t(id)].shape == Shape::Number; }
    double numberOf(int id) const { return m_known[std::size_t(id)].number; }

    void single(std::size_t id) {
        Group g;
        g.node = int(id);
        m_plan.groups.push_back(std::move(g));
    }

    void plan(int id) {
        const auto i = std::size_t(id);
        if (m_done[i]) return;
        m_state[i] |= kBusy;
        compute(i);
        m_state[i] &= ~kBusy;
        m_done[i] = 1;
    }

    void compute(std::size_t id) {
        const Node& n = node(id);
        Known& k = m_known[id];
        switch (n.kind) {
            case Node::Kind::Number:
                k = {Shape::Number, n.number, nullptr};
                break;
            case Node::Kind::Param:
                for (const auto& [key, v] : m_params) {
                    if (key == n.name) {
                        k = {Shape::Number, v, nullptr};
                        break;
                    }
                }
                break;
            case Node::Kind::Input:
                k.shape = Shape::Column;
                break;
            case Node::Kind::Text:
                k = {Shape::Text, 0, n.text};
                break;
            case Node::Kind::Call:
                return call(id);
            case Node::Kind::Nothing:
                break;
        }
        single(id);
    }

    void call(std::size_t self) {
        const Node& n = node(self);
        if (n.point && m_fused &&
            (flowIndex(self) || rangeOscillator(self) || lagDifference(self) ||
             differenceQuotient(self) || rangeSmoothing(self) || rangePosition(self) ||
             deviationRatio(self) || pointChain(self) || fork(self))) {
            return;
        }
        if (m_fused && (flowTotal(self) || signedVolumeTotal(self) || runningTotalChain(self) ||
                        meanOfMeans(self) || rangeSmoothing(self))) {
            return;
        }
        for (const int a : n.args) plan(a);
        // A smoothing that one of its arguments walked alongside itself is done.
        if (m_done[self]) return;
        m_known[self].shape = Shape::Column;
        if (n.fn && m_fused && windowPair(self)) return;
        if (n.fn && m_fused && (smoothTogether(self) || extremesTogether(self))) return;
        if (n.point && m_fused && pointAfterWalk(self)) return;
        if (n.fn && n.point) scalar(self);
        single(self);
    }

    // A point operation of no columns is scalar arithmetic: its number is worked out here.
    void scalar(std::size_t id) {
        const Node& n = node(id);
        if (std::any_of(n.args.begin(), n.args.end(), [this](int a) { return isColumn(a); })) {
            return;
        }
        std::vector<Value> args;
        for (const int a : n.args) {
            const Known& k = m_known[std::size_t(a)];
            args.push_back(k.shape == Shape::Number ? Value::num(k.number)
                           : k.shape == Shape::Text ? Value::str(*k.text)
                                                    : Value::none());
        }
        const Value v = n.fn(OpCall(args, m_bars, m_day, m_program.runsAhead, m_shared));
        m_known[id] = {Shape::Number, v.number, nullptr};
    }

    // ---- chains of point operations ------------------------------------------------------------

    // A point operation whose value only the next point operation of a chain reads.
    bool innerLink(int id) const {
        const Node& n = node(std::size_t(id));
        return n.kind == Node::Kind::Call && n.point && n.uses == 1 && !m_done[std::size_t(id)];
    }

    // A lag by a number that only the step reading it reads: the step reads its column shifted.
    bool lagLink(int id) const {
        const Node& n = node(std::size_t(id));
        return n.kind == Node::Kind::Call && isLag(n.fn) && n.uses == 1 && n.args.size() == 2 &&
               !m_done[std::size_t(id)];
    }

    // Adds node `id` and the inner links it reads to `steps` (readers after what they read), the
    // other arguments planned and added to `inputs`. Returns its step, or -1 when it is no step of
    // a chain (an argument is neither a number nor a column, or none is a column): nothing is then
    // added.
    int chainOf(std::size_t id, std::vector<ChainStep>& steps, std::vector<ChainInput>& inputs) {
        const Node& n = node(id);
        if (n.args.empty() || n.args.size() > kChainArgs) return -1;
        const std::size_t stepsBefore = steps.size();
        const std::size_t inputsBefore = inputs.size();
        ChainStep step{int(id), {}};
        bool usable = true;
        bool column = false;
        for (const int a : n.args) {
            const int inner = innerLink(a) ? chainOf(std::size_t(a), steps, inputs) : -1;
            if (inner >= 0) {
                step.args.push_back(inner);
                column = true;
                continue;
            }
            const bool lagged = lagLink(a);
            int source = lagged ? node(std::size_t(a)).args[0] : a;
            plan(source);
            std::ptrdiff_t shift = 0;
            if (lagged) {
                const int by = node(std::size_t(a)).args[1];
                plan(by);
                if (!isColumn(source) || !isNumber(by) || !lagShift(numberOf(by), shift)) {
                    source = a;
                    plan(a);
                }
            }
            column = column || isColumn(source);
            usable = usable && (isNumber(source) || isColumn(source));
            inputs.push_back({source, m_done[std::size_t(a)] ? -1 : a, shift});
            step.args.push_back(-int(inputs.size()));
        }
        if (!usable || !column) {
            steps.resize(stepsBefore);
            inputs.resize(inputsBefore);
            return -1;
        }
        steps.push_back(std::move(step));
        return int(steps.size()) - 1;
    }

    // Point operation `self` together with the point operations before it whose values only the
    // next one reads, and the lags that only they read. False when there is no chain.
    // `total`: the running total that is the only reader of `self`, made in the same pass.
    bool pointChain(std::size_t self, int total = -1) {
        const std::vector<int>& args = node(self).args;
        if (m_n == 0 || (total < 0 && std::none_of(args.begin(), args.end(), [this](int a) {
                             return innerLink(a) || lagLink(a);
                         }))) {
            return false;
        }
        Group g;
        g.kind = Group::Kind::Chain;
        g.node = total >= 0 ? total : int(self);
        g.total = total >= 0;
        const auto lag = [](const ChainInput& i) { return i.lag >= 0; };
        if (chainOf(self, g.steps, g.inputs) < 0 ||
            (total < 0 && g.steps.size() < 2 &&
             std::none_of(g.inputs.begin(), g.inputs.end(), lag))) {
            return false;
        }
        if (total >= 0) {
            m_done[self] = 1;
            m_known[self].shape = Shape::Column;
        }
        markChain(g, self);
        if (!joinWalk(g)) m_plan.groups.push_back(std::move(g));
        return true;
    }

    // The nodes chain `g` makes, its lags and its steps, as made; `self`'s plan marks it.
    void markChain(const Group& g, std::size_t self) {
        for (const ChainInput& i : g.inputs) {
            if (i.lag >= 0) m_done[std::size_t(i.lag)] = 1;
        }
        for (const ChainStep& s : g.steps) {
            if (s.node != int(self)) m_done[std::size_t(s.node)] = 1;
            m_known[std::size_t(s.node)].shape = Shape::Column;
        }
    }

    // Adds argument `a` of a step being put together to `step`: step `at` where it is `inner`,
    // else an input planned now. False when that is neither a number nor a column.
    bool stepArg(int a, int inner, int at, std::vector<ChainInput>& inputs, ChainStep& step) {
        if (a == inner) {
            step.args.push_back(at);
            return true;
        }
        plan(a);
        inputs.push_back({a, -1, 0});
        step.args.push_back(-int(inputs.size()));
        return isNumber(a) || isColumn(a);
    }

    // Point operation `self` reading a point operation that one other point operation reads too,
    // and nothing else (the width of a band, read by its upper and its lower line): that shared
    // value a block at a time as a chain makes it, and both readers from it, their values made
    // whole. False where there is no such pair.
    bool fork(std::size_t self) {
        if (m_n == 0) return false;
        const std::vector<int>& args = node(self).args;
        if (args.size() > kChainArgs) return false;
        for (const int a : args) {
            const Node& shared = node(std::size_t(a));
            if (shared.kind != Node::Kind::Call || !shared.point || shared.uses != 2 ||
                m_done[std::size_t(a)] || m_state[std::size_t(a)] != 0 ||
                std::count(args.begin(), args.end(), a) != 1) {
                continue;
            }
            // Its other reader: a point operation that reads it once, and else only values that
            // can be planned now.
            int other = -1;
            for (std::size_t id = 0; id < m_program.nodes.size() && other < 0; ++id) {
                const Node& o = node(id);
                if (id == self || o.kind != Node::Kind::Call || o.uses <= 0 ||
                    std::count(o.args.begin(), o.args.end(), a) == 0) {
                    continue;
                }
                if (!o.point || m_done[id] || m_state[id] != 0 || o.args.size() > kChainArgs ||
                    std::count(o.args.begin(), o.args.end(), a) != 1 ||
                    std::any_of(o.args.begin(), o.args.end(), [&](int b) {
                        return b != a && !m_done[std::size_t(b)] && !readyNow(std::size_t(b));
                    })) {
                    break;
                }
                other = int(id);
            }
            if (other < 0) continue;
            Group g;
            g.kind = Group::Kind::Chain;
            g.node = other;  // the last step
            const int at = chainOf(std::size_t(a), g.steps, g.inputs);
            if (at < 0) return false;
            bool usable = true;
            for (const int reader : {int(self), other}) {
                ChainStep step{reader, {}, true};
                for (const int b : node(std::size_t(reader)).args) {
                    usable = stepArg(b, a, at, g.inputs, step) && usable;
                }
                g.steps.push_back(std::move(step));
            }
            // Nothing that chainOf planned is taken back: those values are made on their own.
            if (!usable) return false;
            markChain(g, self);
            m_plan.groups.push_back(std::move(g));
            return true;
        }
        return false;
    }

    // A running total of one column argument that is a point operation only it reads: the chain
    // of that operation, the total taken a block at a time as the block is made.
    bool runningTotalChain(std::size_t self) {
        const Node& n = node(self);
        if (!n.fn || !isRunningTotal(n.fn) || n.args.size() != 1 || !innerLink(n.args[0])) {
            return false;
        }
        if (!pointChain(std::size_t(n.args[0]), int(self))) return false;
        m_known[self].shape = Shape::Column;
        return true;
    }

    // ---- the money flow's running total ---------------------------------------------------------

    // Node `id` calls `op` with `args` arguments and (`once`) only its one reader reads it.
    bool callOnce(int id, std::string_view op, std::size_t args, bool once = true) const {
        const Node& n = node(std::size_t(id));
        return n.kind == Node::Kind::Call && n.fn && n.fn == findOp(op) && n.args.size() == args &&
               (!once || n.uses == 1) && !m_done[std::size_t(id)];
    }
    const std::vector<int>& argsOf(int id) const { return node(std::size_t(id)).args; }
    bool field(int id, int which) const {
        const Node& n = node(std::size_t(id));
        return n.kind == Node::Kind::Input && n.input == which;
    }
    bool number(int id, double v) const {
        const Node& n = node(std::size_t(id));
        return n.kind == Node::Kind::Number &&
               std::bit_cast<std::uint64_t>(n.number) == std::bit_cast<std::uint64_t>(v);
    }

    // cum(mul(divideNeutral(sub(mul(2, close), high, low), sub(high, low), 0), volume)), its
    // inner values read by nothing else: one loop instead of six operations.
    bool flowTotal(std::size_t self) {
        const Node& n = node(self);
        if (!n.fn || !isRunningTotal(n.fn) || n.args.size() != 1) return false;
        const int flow = n.args[0];
        if (!callOnce(flow, "mul", 2)) return false;
        const int quotient = argsOf(flow)[0];
        const int volume = argsOf(flow)[1];
        if (!field(volume, 4) || !callOnce(quotient, "divideNeutral", 3) ||
            !number(argsOf(quotient)[2], 0)) {
            return false;
        }
        const int place = argsOf(quotient)[0];
        const int range = argsOf(quotient)[1];
        if (!callOnce(place, "sub", 3) || !callOnce(range, "sub", 2)) return false;
        const int twice = argsOf(place)[0];
        const int high = argsOf(place)[1];
        const int low = argsOf(place)[2];
        if (!field(high, 1) || !field(low, 2) || argsOf(range)[0] != high ||
            argsOf(range)[1] != low || !callOnce(twice, "mul", 2) || !number(argsOf(twice)[0], 2) ||
            !field(argsOf(twice)[1], 3)) {
            return false;
        }
        Group g;
        g.kind = Group::Kind::Flow;
        g.node = int(self);
        g.fields = {argsOf(twice)[1], high, low, volume};
        for (const int f : g.fields) plan(f);
        for (const int id : {flow, quotient, place, range, twice}) markMade(id);
        m_known[self].shape = Shape::Column;
        m_plan.groups.push_back(std::move(g));
        return true;
    }

    // cum(mul(sign(sub(close, lag(close, 1))), volume)), its inner values read by nothing else.
    bool signedVolumeTotal(std::size_t self) {
        const Node& n = node(self);
        if (!n.fn || !isRunningTotal(n.fn) || n.args.size() != 1) return false;
        const int flow = n.args[0];
        if (!callOnce(flow, "mul", 2)) return false;
        const int sign = argsOf(flow)[0];
        const int volume = argsOf(flow)[1];
        if (!field(volume, 4) || !callOnce(sign, "sign", 1)) return false;
        const int move = argsOf(sign)[0];
        if (!callOnce(move, "sub", 2)) return false;
        const int close = argsOf(move)[0];
        const int before = argsOf(move)[1];
        // A lag forward lengthens the column where the series run ahead: not this loop's bars.
        if (m_program.runsAhead || !field(close, 3) || !callOnce(before, "lag", 2) ||
            argsOf(before)[0] != close || !number(argsOf(before)[1], 1)) {
            return false;
        }
        Group g;
        g.kind = Group::Kind::SignedVolume;
        g.node = int(self);
        g.fields = {close, volume};
        for (const int f : g.fields) plan(f);
        for (const int id : {flow, sign, move, before}) markMade(id);
        m_known[self].shape = Shape::Column;
        m_plan.groups.push_back(std::move(g));
        return true;
    }

    // divideNeutral(sub(a, b), sub(c, d), neutral) of bar fields and a finite number, the two
    // differences read by nothing else: one loop instead of three operations.
    bool differenceQuotient(std::size_t self) {
        if (!callOnce(int(self), "divideNeutral", 3, false)) return false;
        const std::vector<int>& q = node(self).args;
        const Node& neutral = node(std::size_t(q[2]));
        if (neutral.kind != Node::Kind::Number || !std::isfinite(neutral.number) ||
            !callOnce(q[0], "sub", 2) || !callOnce(q[1], "sub", 2)) {
            return false;
        }
        Group g;
        g.kind = Group::Kind::Quotient;
        g.node = int(self);
        g.neutral = neutral.number;
        for (const int d : {q[0], q[1]}) {
            for (const int f : node(std::size_t(d)).args) {
                if (node(std::size_t(f)).kind != Node::Kind::Input) return false;
                g.fields.push_back(f);
            }
        }
        for (const int f : g.fields) plan(f);
        markMade(q[0]);
        markMade(q[1]);
        m_known[self].shape = Shape::Column;
        m_plan.groups.push_back(std::move(g));
        return true;
    }

    // ---- the money flow index -----------------------------------------------------------------

    bool finiteNumber(int id) const {
        const Node& n = node(std::size_t(id));
        return n.kind == Node::Kind::Number && std::isfinite(n.number);
    }
    bool readers(int id, int uses) const { return node(std::size_t(id)).uses == uses; }

    // mul(scale, q) with q = divideNeutral(a, b, neutral) read by nothing else, the scale and the
    // neutral value finite numbers: the head both scaled-quotient loops match.
    struct ScaledQuotient {
        int scale;
        int q;
    };
    std::optional<ScaledQuotient> scaledQuotient(std::size_t self) const {
        // The name first: most calls are turned away without looking the operation up.
        if (node(self).name != "mul" || !callOnce(int(self), "mul", 2, false)) return std::nullopt;
        const int scale = argsOf(int(self))[0];
        const int q = argsOf(int(self))[1];
        if (!finiteNumber(scale) || !callOnce(q, "divideNeutral", 3) ||
            !finiteNumber(argsOf(q)[2])) {
            return std::nullopt;
        }
        return ScaledQuotient{scale, q};
    }

    // mul(scale, divideNeutral(pos, add(pos, neg), neutral)) with pos = sum(if(gt(t, lag(t, 1)),
    // f, 0), per) and neg the same of lt, t = div(add(a, b, c), divisor) and f = mul(t, v) of bar
    // fields and numbers, its inner values read by nothing else: one pass over the bars.
    bool flowIndex(std::size_t self) {
        if (m_program.runsAhead) return false;
        const std::optional<ScaledQuotient> sq = scaledQuotient(self);
        if (!sq) return false;
        const int scale = sq->scale;
        const int q = sq->q;
        const int pos = argsOf(q)[0];
        const int total = argsOf(q)[1];
        const int neutral = argsOf(q)[2];
        if (!callOnce(total, "add", 2) || argsOf(total)[0] != pos ||
            !callOnce(pos, "sum", 2, false) || !readers(pos, 2)) {
            return false;
        }
        const int neg = argsOf(total)[1];
        if (!callOnce(neg, "sum", 2) || argsOf(neg)[1] != argsOf(pos)[1]) return false;
        const int length = argsOf(pos)[1];
        const Node::Kind lengthKind = node(std::size_t(length)).kind;
        if (lengthKind != Node::Kind::Number && lengthKind != Node::Kind::Param) return false;
        const int ifUp = argsOf(pos)[0];
        const int ifDown = argsOf(neg)[0];
        if (!callOnce(ifUp, "if", 3) || !callOnce(ifDown, "if", 3)) return false;
        const int up = argsOf(ifUp)[0];
        const int down = argsOf(ifDown)[0];
        const int flow = argsOf(ifUp)[1];
        if (argsOf(ifDown)[1] != flow || !number(argsOf(ifUp)[2], 0) ||
            !number(argsOf(ifDown)[2], 0) || !callOnce(up, "gt", 2) || !callOnce(down, "lt", 2) ||
            argsOf(up) != argsOf(down)) {
            return false;
        }
        const int typical = argsOf(up)[0];
        const int before = argsOf(up)[1];
        if (!callOnce(before, "lag", 2, false) || !readers(before, 2) ||
            argsOf(before)[0] != typical || !number(argsOf(before)[1], 1) ||
            !callOnce(flow, "mul", 2, false) || !readers(flow, 2) || argsOf(flow)[0] != typical ||
            !field(argsOf(flow)[1], 4) || !callOnce(typical, "div", 2, false) ||
            !readers(typical, 4)) {
            return false;
        }
        const int added = argsOf(typical)[0];
        const int divisor = argsOf(typical)[1];
        if (!finiteNumber(divisor) || !callOnce(added, "add", 3)) return false;
        for (const int f : argsOf(added)) {
            if (node(std::size_t(f)).kind != Node::Kind::Input) return false;
        }
        Group g;
        g.kind = Group::Kind::FlowIndex;
        g.node = int(self);
        g.fields = argsOf(added);
        g.fields.push_back(argsOf(flow)[1]);
        g.neutral = node(std::size_t(neutral)).number;
        g.factors = {node(std::size_t(divisor)).number, node(std::size_t(scale)).number};
        g.plain = {added,  typical, flow, before, up, down,     ifUp,
                   ifDown, pos,     neg,  total,  q,  int(self)};
        planLeaves(g.plain);
        g.per = isNumber(length) ? period(numberOf(length)) : 1;
        for (const int id : g.plain) markMade(id);
        m_plan.groups.push_back(std::move(g));
        return true;
    }

    // sub(x, lag(x, k)) of a column and a whole number k of 1 or more, the lag read by nothing
    // else: x against itself shifted, in one loop.
    bool lagDifference(std::size_t self) {
        if (node(self).name != "sub" || !callOnce(int(self), "sub", 2, false)) return false;
        const int x = argsOf(int(self))[0];
        const int before = argsOf(int(self))[1];
        if (!callOnce(before, "lag", 2) || argsOf(before)[0] != x) return false;
        const int by = argsOf(before)[1];
        const Node::Kind byKind = node(std::size_t(by)).kind;
        if (byKind != Node::Kind::Number && byKind != Node::Kind::Param) return false;
        plan(by);
        std::ptrdiff_t shift = 0;
        if (!isNumber(by) || !lagShift(numberOf(by), shift) || shift < 1) return false;
        const Node::Kind xKind = node(std::size_t(x)).kind;
        if (!m_done[std::size_t(x)] && xKind != Node::Kind::Input && !readyNow(std::size_t(x))) {
            return false;
        }
        plan(x);
        if (!isColumn(x)) return false;
        Group g;
        g.kind = Group::Kind::LagDifference;
        g.node = int(self);
        g.fields = {x};
        g.per = int(shift);
        g.plain = {before, int(self)};
        planLeaves(g.plain);
        for (const int id : g.plain) markMade(id);
        m_plan.groups.push_back(std::move(g));
        return true;
    }

    // sma(sma(x, a), b), the inner mean read by nothing else: the outer one knows where the inner
    // one's means are without looking.
    bool meanOfMeans(std::size_t self) {
        if (node(self).name != "sma" || !callOnce(int(self), "sma", 2, false)) return false;
        const int inner = argsOf(int(self))[0];
        if (!callOnce(inner, "sma", 2)) return false;
        const int x = argsOf(inner)[0];
        const int lengths[2] = {argsOf(inner)[1], argsOf(int(self))[1]};
        for (const int a : {x, lengths[0], lengths[1]}) {
            if (!m_done[std::size_t(a)] && node(std::size_t(a)).kind == Node::Kind::Call &&
                !readyNow(std::size_t(a))) {
                return false;
            }
        }
        plan(x);
        plan(lengths[0]);
        plan(lengths[1]);
        if (!isColumn(x)) return false;
        Group g;
        g.kind = Group::Kind::MeanOfMeans;
        g.node = int(self);
        g.fields = {x};
        for (const int length : lengths) {
            g.windows.push_back(isNumber(length) ? period(numberOf(length)) : 1);
        }
        g.plain = {inner, int(self)};
        for (const int id : g.plain) markMade(id);
        m_plan.groups.push_back(std::move(g));
        return true;
    }

    // The leaves that the calls of a fused group read, planned as they would be for the calls.
    void planLeaves(const std::vector<int>& calls) {
        for (const int id : calls) {
            for (const int a : argsOf(id)) {
                if (node(std::size_t(a)).kind != Node::Kind::Call) plan(a);
            }
        }
    }

    // mul(scale, add(mul(w, div(sum(bp, p), sum(range, p))) for three windows p)) with bp =
    // sub(close, min(low, lag(close, 1))) and range = sub(max(high, lag(close, 1)), min(low,
    // lag(close, 1))) of the bar fields, its inner values read by nothing else: one pass.
    bool rangeOscillator(std::size_t self) {
        if (node(self).name != "mul" || m_program.runsAhead ||
            !callOnce(int(self), "mul", 2, false)) {
            return false;
        }
        const int scale = argsOf(int(self))[0];
        const int total = argsOf(int(self))[1];
        if (!finiteNumber(scale) || !callOnce(total, "add", 3)) return false;
        Group g;
        std::vector<int> inner;
        int bp = -1;
        int range = -1;
        for (const int term : argsOf(total)) {
            if (!callOnce(term, "mul", 2) || !finiteNumber(argsOf(term)[0])) return false;
            const int q = argsOf(term)[1];
            if (!callOnce(q, "div", 2)) return false;
            const int top = argsOf(q)[0];
            const int bottom = argsOf(q)[1];
            if (!callOnce(top, "sum", 2) || !callOnce(bottom, "sum", 2) ||
                argsOf(top)[1] != argsOf(bottom)[1]) {
                return false;
            }
            if (bp < 0) {
                bp = argsOf(top)[0];
                range = argsOf(bottom)[0];
            }
            const int length = argsOf(top)[1];
            const Node::Kind lengthKind = node(std::size_t(length)).kind;
            if (argsOf(top)[0] != bp || argsOf(bottom)[0] != range ||
                (lengthKind != Node::Kind::Number && lengthKind != Node::Kind::Param)) {
                return false;
            }
            plan(length);
            g.factors.push_back(node(std::size_t(argsOf(term)[0])).number);
            g.windows.push_back(isNumber(length) ? period(numberOf(length)) : 1);
            inner.insert(inner.end(), {top, bottom, q, term});
        }
        if (!callOnce(bp, "sub", 2, false) || !readers(bp, 3) ||
            !callOnce(range, "sub", 2, false) || !readers(range, 3)) {
            return false;
        }
        const int close = argsOf(bp)[0];
        const int floor = argsOf(bp)[1];
        const int ceiling = argsOf(range)[0];
        if (argsOf(range)[1] != floor || !field(close, 3) || !callOnce(floor, "min", 2, false) ||
            !readers(floor, 2) || !callOnce(ceiling, "max", 2)) {
            return false;
        }
        const int before = argsOf(floor)[1];
        const int low = argsOf(floor)[0];
        const int high = argsOf(ceiling)[0];
        if (!field(low, 2) || !field(high, 1) || argsOf(ceiling)[1] != before ||
            !callOnce(before, "lag", 2, false) || !readers(before, 2) ||
            argsOf(before)[0] != close || !number(argsOf(before)[1], 1)) {
            return false;
        }
        g.kind = Group::Kind::Oscillator;
        g.node = int(self);
        g.fields = {close, low, high};
        g.factors.push_back(node(std::size_t(scale)).number);
        g.plain = {before, floor, ceiling, bp, range};
        g.plain.insert(g.plain.end(), inner.begin(), inner.end());
        g.plain.insert(g.plain.end(), {total, int(self)});
        planLeaves(g.plain);
        for (const int id : g.plain) markMade(id);
        m_plan.groups.push_back(std::move(g));
        return true;
    }

    // ---- where a value stands in a range --------------------------------------------------------

    // mul(scale, divideNeutral(sub(x, low), sub(high, low), neutral)) of finite numbers, the
    // inner values read by nothing else (a stochastic's share of its range): one loop instead of
    // four operations.
    bool rangePosition(std::size_t self) {
        if (m_n == 0) return false;
        const std::optional<ScaledQuotient> sq = scaledQuotient(self);
        if (!sq) return false;
        const int scale = sq->scale;
        const int q = sq->q;
        const int above = argsOf(q)[0];
        const int range = argsOf(q)[1];
        const int neutral = argsOf(q)[2];
        if (!callOnce(above, "sub", 2) || !callOnce(range, "sub", 2) ||
            argsOf(range)[1] != argsOf(above)[1]) {
            return false;
        }
        const int x = argsOf(above)[0];
        const int low = argsOf(above)[1];
        const int high = argsOf(range)[0];
        // Planned in the order the operations read them.
        for (const int a : {scale, x, low, high, neutral}) plan(a);
        scaledLoop(Group::Kind::Position, {x, low, high}, scale, neutral,
                   {above, range, q, int(self)});
        return true;
    }

    // The group of a loop over the columns `fields` with the numbers `scale` and `neutral`, in
    // place of the calls `plain` (the last its node).
    void scaledLoop(Group::Kind kind, std::vector<int> fields, int scale, int neutral,
                    std::vector<int> plain) {
        Group g;
        g.kind = kind;
        g.node = plain.back();
        g.fields = std::move(fields);
        g.neutral = node(std::size_t(neutral)).number;
        g.factors = {node(std::size_t(scale)).number};
        g.plain = std::move(plain);
        for (const int id : g.plain) markMade(id);
        m_plan.groups.push_back(std::move(g));
    }

    // divideNeutral(sub(x, mean), mul(scale, spread), neutral) of finite numbers, the inner values
    // read by nothing else (the commodity channel index): one loop instead of three operations.
    bool deviationRatio(std::size_t self) {
        if (m_n == 0 || node(self).name != "divideNeutral" ||
            !callOnce(int(self), "divideNeutral", 3, false)) {
            return false;
        }
        const int away = argsOf(int(self))[0];
        const int scaled = argsOf(int(self))[1];
        const int neutral = argsOf(int(self))[2];
        if (!finiteNumber(neutral) || !callOnce(away, "sub", 2) || !callOnce(scaled, "mul", 2) ||
            !finiteNumber(argsOf(scaled)[0])) {
            return false;
        }
        const int x = argsOf(away)[0];
        const int mean = argsOf(away)[1];
        const int scale = argsOf(scaled)[0];
        const int spread = argsOf(scaled)[1];
        // Planned in the order the operations read them.
        for (const int a : {x, mean, scale, spread, neutral}) plan(a);
        scaledLoop(Group::Kind::Deviation, {x, mean, spread}, scale, neutral,
                   {away, scaled, int(self)});
        return true;
    }

    // ---- the smoothed true range ----------------------------------------------------------------

    // rma(tr(), length), the true range read by nothing else: each bar's range made as the walk
    // reaches it. mul(scale, div(that, x)) of a finite number and a bar field, the inner values
    // read by nothing else: the quotient too.
    bool rangeSmoothing(std::size_t self) {
        if (m_n == 0 || m_program.runsAhead) return false;
        Group g;
        g.kind = Group::Kind::RangeSmoothing;
        g.node = int(self);
        int smoothing = int(self);
        if (node(self).name == "mul") {
            if (!callOnce(int(self), "mul", 2, false)) return false;
            const int scale = argsOf(int(self))[0];
            const int q = argsOf(int(self))[1];
            if (!finiteNumber(scale) || !callOnce(q, "div", 2)) return false;
            smoothing = argsOf(q)[0];
            const int x = argsOf(q)[1];
            if (node(std::size_t(x)).kind != Node::Kind::Input || !callOnce(smoothing, "rma", 2)) {
                return false;
            }
            g.fields = {x};
            g.factors = {node(std::size_t(scale)).number};
            g.inner = {q, smoothing};
        } else if (node(self).name != "rma") {
            return false;
        }
        if (!wilderOf(smoothing) || !callOnce(argsOf(smoothing)[0], "tr", 0)) return false;
        // Another smoothing still to be made may walk beside this one instead.
        for (std::size_t id = 0; id < m_program.nodes.size(); ++id) {
            bool wilder = false;
            if (int(id) != smoothing && !m_done[id] && this->smoothing(id, wilder)) return false;
        }
        g.inner.push_back(argsOf(smoothing)[0]);
        const int length = argsOf(smoothing)[1];
        plan(length);
        g.per = isNumber(length) ? period(numberOf(length)) : 1;
        for (const int f : g.fields) plan(f);
        if (!g.fields.empty()) plan(argsOf(int(self))[0]);
        for (const int id : g.inner) markMade(id);
        markMade(int(self));
        m_plan.groups.push_back(std::move(g));
        return true;
    }

    // ---- the directional movement ---------------------------------------------------------------

    // Wilder smoothing `id` of a length that is a number or a parameter.
    bool wilderOf(int id) const {
        bool wilder = false;
        if (!callOnce(id, "rma", 2, false) || !isSmoothing(node(std::size_t(id)).fn, wilder) ||
            !wilder) {
            return false;
        }
        const Node::Kind length = node(std::size_t(argsOf(id)[1])).kind;
        return length == Node::Kind::Number || length == Node::Kind::Param;
    }

    // One line of the directional movement, mul(100, div(rma(if(gt(a, b), max(a, 0), 0)),
    // rma(tr))): its moves a and b, its smoothing of the moves and that of the true range.
    bool directionLine(int id, int& a, int& b, int& moves, int& ranges) const {
        if (!callOnce(id, "mul", 2, false) || !number(argsOf(id)[0], 100)) return false;
        const int q = argsOf(id)[1];
        if (!callOnce(q, "div", 2, false)) return false;
        moves = argsOf(q)[0];
        ranges = argsOf(q)[1];
        if (!wilderOf(moves) || !wilderOf(ranges) || !callOnce(argsOf(ranges)[0], "tr", 0, false)) {
            return false;
        }
        const int pick = argsOf(moves)[0];
        if (!callOnce(pick, "if", 3, false) || !number(argsOf(pick)[2], 0)) return false;
        const int more = argsOf(pick)[0];
        const int larger = argsOf(pick)[1];
        if (!callOnce(more, "gt", 2, false) || !callOnce(larger, "max", 2, false) ||
            !number(argsOf(larger)[1], 0)) {
            return false;
        }
        a = argsOf(more)[0];
        b = argsOf(more)[1];
        return argsOf(larger)[0] == a && a != b;
    }

    // The move of a bar field since the bar before: sub(field, lag(field, 1)), or (`down`)
    // sub(lag(field, 1), field).
    bool moveOf(int id, int which, bool down) const {
        if (!callOnce(id, "sub", 2, false)) return false;
        const int f = argsOf(id)[down ? 1 : 0];
        const int before = argsOf(id)[down ? 0 : 1];
        return field(f, which) && callOnce(before, "lag", 2, false) && argsOf(before)[0] == f &&
               number(argsOf(before)[1], 1);
    }

    // rma(mul(100, divideNeutral(abs(sub(plus, minus)), add(plus, minus), 0))) over the two lines
    // of the directional movement, the up move sub(high, lag(high, 1)) and the down move
    // sub(lag(low, 1), low): one walk over the bars instead of some twenty operations. Every node
    // of it but the lines and the index is read by nothing else.
    bool directional(std::size_t self) {
        const int root = int(self);
        if (m_program.runsAhead || m_done[self] || m_state[self] != 0 || node(self).uses <= 0 ||
            !wilderOf(root)) {
            return false;
        }
        const int dx = argsOf(root)[0];
        if (!callOnce(dx, "mul", 2, false) || !number(argsOf(dx)[0], 100)) return false;
        const int q = argsOf(dx)[1];
        if (!callOnce(q, "divideNeutral", 3, false) || !number(argsOf(q)[2], 0)) return false;
        const int size = argsOf(q)[0];
        const int sum = argsOf(q)[1];
        if (!callOnce(size, "abs", 1, false) || !callOnce(sum, "add", 2, false)) return false;
        const int diff = argsOf(size)[0];
        if (!callOnce(diff, "sub", 2, false)) return false;
        const int plus = argsOf(diff)[0];
        const int minus = argsOf(diff)[1];
        if (plus == minus || argsOf(sum)[0] != plus || argsOf(sum)[1] != minus) return false;
        int up = -1;
        int down = -1;
        int ups = -1;
        int downs = -1;
        int ranges = -1;
        int a = -1;
        int b = -1;
        int otherRanges = -1;
        if (!directionLine(plus, up, down, ups, ranges) ||
            !directionLine(minus, a, b, downs, otherRanges) || a != down || b != up ||
            otherRanges != ranges || !moveOf(up, 1, false) || !moveOf(down, 2, true)) {
            return false;
        }
        std::vector<int> nodes = {root, dx, q, size, sum, diff, plus, minus};
        for (const int line : {plus, minus}) {
            const int quotient = argsOf(line)[1];
            const int moves = argsOf(quotient)[0];
            const int pick = argsOf(moves)[0];
            nodes.insert(nodes.end(), {quotient, moves, pick, argsOf(pick)[0], argsOf(pick)[1]});
        }
        nodes.insert(nodes.end(),
                     {ranges, argsOf(ranges)[0], up, down, argsOf(up)[1], argsOf(down)[0]});
        std::sort(nodes.begin(), nodes.end());
        if (std::adjacent_find(nodes.begin(), nodes.end()) != nodes.end()) return false;
        Group g;
        g.kind = Group::Kind::Directional;
        g.node = root;
        for (const int id : nodes) {
            const auto at = std::size_t(id);
            if (m_done[at] || m_state[at] != 0) return false;
            if (id == root || id == plus || id == minus) continue;
            // Read only by the nodes of the walk.
            int reads = 0;
            for (const int reader : nodes) {
                const std::vector<int>& args = argsOf(reader);
                reads += int(std::count(args.begin(), args.end(), id));
            }
            if (reads != node(at).uses) return false;
            g.inner.push_back(id);
        }
        const int high = argsOf(up)[0];
        const int low = argsOf(down)[1];
        g.fields = {high, low, plus, minus};
        for (const int smoothing : {ups, downs, ranges, root}) {
            const int length = argsOf(smoothing)[1];
            plan(length);
            WalkStage stage;
            stage.node = smoothing;
            stage.wilder = true;
            stage.per = isNumber(length) ? period(numberOf(length)) : 1;
            g.stages.push_back(stage);
        }
        plan(high);
        plan(low);
        for (const int id : g.inner) markMade(id);
        for (const int id : {root, plus, minus}) markMade(id);
        m_plan.groups.push_back(std::move(g));
        return true;
    }

    // ---- two statistics of the same windows
    // -------------------------------------------------------

    // linreg(x, length) and stderr(x, length), or sma(x, length) and std(x, length), of one column
    // and one number, both still to be made: one pass over the windows for the two.
    bool windowPair(std::size_t self) {
        struct Pair {
            OpFn first;
            OpFn second;
            Group::Kind kind;
        };
        static const Pair pairs[] = {
            {findOp("linreg"), findOp("stderr"), Group::Kind::LineAndError},
            {findOp("sma"), findOp("std"), Group::Kind::MeanAndDeviation},
        };
        const Node& n = node(self);
        const Pair* pair = nullptr;
        for (const Pair& p : pairs) {
            if (n.fn == p.first || n.fn == p.second) pair = &p;
        }
        if (!pair || n.args.size() != 2 || !isColumn(n.args[0]) || !isNumber(n.args[1])) {
            return false;
        }
        const bool first = n.fn == pair->first;
        const OpFn other = first ? pair->second : pair->first;
        for (std::size_t id = 0; id < m_program.nodes.size(); ++id) {
            const Node& o = node(id);
            if (id == self || o.kind != Node::Kind::Call || o.fn != other || o.uses <= 0 ||
                m_done[id] || m_state[id] != 0 || o.args != n.args) {
                continue;
            }
            Group g;
            g.kind = pair->kind;
            g.node = first ? int(self) : int(id);
            g.other = first ? int(id) : int(self);
            markMade(int(id));
            m_plan.groups.push_back(std::move(g));
            return true;
        }
        return false;
    }

    // Before the first series: every directional movement of the study.
    void directionalWalks() {
        for (std::size_t id = 0; id < m_program.nodes.size(); ++id) directional(id);
    }

    // ---- smoothings walked together ------------------------------------------------------------

    bool smoothing(std::size_t id, bool& wilder) const {
        const Node& n = node(id);
        return n.kind == Node::Kind::Call && n.uses > 0 && n.fn && isSmoothing(n.fn, wilder) &&
               n.args.size() == 2;
    }

    // Node `id` can be computed now, ahead of its turn: nothing it needs is being planned (it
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
            const Node& n = node(k);
            if (m_state[k] != 0 || (n.kind == Node::Kind::Call && !n.fn)) return false;
            for (const int a : n.args) stack.push_back(std::size_t(a));
        }
        return true;
    }

    // A stage over node `x` with the length of node `length`, when these can be read now: x a
    // column already planned (or a bar field, or one that can be planned now without waiting on
    // anything under way), the length a number or a parameter.
    bool stageOver(std::size_t x, std::size_t length, WalkStage& stage) {
        const Node::Kind lengthKind = node(length).kind;
        if (lengthKind != Node::Kind::Number && lengthKind != Node::Kind::Param) return false;
        if (stage.from < 0) {
            if (!m_done[x] && node(x).kind != Node::Kind::Input && !readyNow(x)) return false;
            plan(int(x));
            if (!isColumn(int(x))) return false;
            stage.x = int(x);
        }
        plan(int(length));
        stage.per = isNumber(int(length)) ? period(numberOf(int(length))) : 1;
        return true;
    }

    // Smoothing node `self` together with every other smoothing that the series still need and
    // that can run now: over a column already planned or that can be planned now, or over one of
    // the smoothings of the same walk. False when there is no other.
    bool smoothTogether(std::size_t self) {
        const Node& n = node(self);
        std::vector<WalkStage> stages(1);
        if (!smoothing(self, stages[0].wilder) || !isColumn(n.args[0])) return false;
        stages[0].node = int(self);
        stages[0].x = n.args[0];
        stages[0].per = isNumber(n.args[1]) ? period(numberOf(n.args[1])) : 1;
        std::vector<std::size_t> ids{self};
        // Stages being put together are left to this walk by the walks planned meanwhile.
        m_state[self] |= kWalking;
        const auto stageOf = [&ids](std::size_t id) {
            const auto it = std::find(ids.begin(), ids.end(), id);
            return it == ids.end() ? -1 : int(it - ids.begin());
        };
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t id = 0; id < m_program.nodes.size(); ++id) {
                WalkStage stage;
                if (m_done[id] || (m_state[id] & kWalking) || !smoothing(id, stage.wilder)) {
                    continue;
                }
                const Node& s = node(id);
                stage.node = int(id);
                stage.from = stageOf(std::size_t(s.args[0]));
                if (!stageOver(std::size_t(s.args[0]), std::size_t(s.args[1]), stage)) continue;
                if (m_done[id]) continue;  // a walk planned meanwhile made it
                m_state[id] |= kWalking;
                stages.push_back(stage);
                ids.push_back(id);
                grew = true;
            }
        }
        for (const std::size_t id : ids) m_state[id] &= ~kWalking;
        if (stages.size() == 1) return false;
        for (std::size_t k = 1; k < ids.size(); ++k) {
            m_done[ids[k]] = 1;
            m_known[ids[k]].shape = Shape::Column;
        }
        Group g;
        g.kind = Group::Kind::Walk;
        g.node = int(self);
        g.stages = std::move(stages);
        m_plan.groups.push_back(std::move(g));
        return true;
    }

    // ---- highest and lowest together ------------------------------------------------------------

    // A leaf that is a number or a parameter, planned.
    bool lengthLike(int id) {
        const Node::Kind k = node(std::size_t(id)).kind;
        if (k != Node::Kind::Number && k != Node::Kind::Param) return false;
        plan(id);
        return isNumber(id);
    }

    // A window extreme with a number for its length, of a highest or of a lowest.
    bool extreme(std::size_t id, bool& highest) {
        const Node& n = node(id);
        return n.kind == Node::Kind::Call && n.fn && n.args.size() == 2 &&
               isExtreme(n.fn, highest) && lengthLike(n.args[1]);
    }

    // Extreme `self` (its arguments planned) together with the opposite extreme of the same
    // length that the series still need and that can run now: the highest and the lowest of a
    // channel, the two ends of a stochastic's range. False when there is none.
    bool extremesTogether(std::size_t self) {
        bool highest = false;
        const std::vector<int>& args = node(self).args;
        if (!extreme(self, highest) || !isColumn(args[0])) return false;
        const int per = period(numberOf(args[1]));
        int found = -1;
        for (std::size_t id = 0; id < m_program.nodes.size() && found < 0; ++id) {
            bool high = false;
            if (m_done[id] || m_state[id] != 0 || node(id).uses <= 0 || !extreme(id, high) ||
                high == highest) {
                continue;
            }
            const std::vector<int>& a = node(id).args;
            if (period(numberOf(a[1])) != per) continue;
            WalkStage stage;
            // Planning its column may have made it.
            if (stageOver(std::size_t(a[0]), std::size_t(a[1]), stage) && !m_done[id]) {
                found = int(id);
            }
        }
        if (found < 0) return false;
        markMade(found);
        Group g;
        g.kind = Group::Kind::Extremes;
        g.node = highest ? int(self) : found;
        g.other = highest ? found : int(self);
        m_plan.groups.push_back(std::move(g));
        return true;
    }

    // ---- chains over the stages of a walk -------------------------------------------------------

    // Whether a node group reads node `id`.
    bool groupReads(const Group& g, int id) const {
        const std::vector<int>& args = argsOf(g.node);
        return std::find(args.begin(), args.end(), id) != args.end();
    }

    // Whether chain `g` is add(mul(number, stage), ...) of up to kSumTerms products of the
    // stages of a walk (either way round).
    bool weightedSum(const Group& g, const std::vector<WalkStage>& stages) const {
        static const OpFn add = findOp("add");
        static const OpFn mul = findOp("mul");
        const ChainStep& last = g.steps.back();
        if (node(std::size_t(last.node)).fn != add || last.args.size() + 1 != g.steps.size() ||
            last.args.size() > kSumTerms) {
            return false;
        }
        const auto stage = [&](int arg) {
            const ChainInput& i = g.inputs[std::size_t(-1 - arg)];
            return i.lag < 0 && indexOf(stages, std::size_t(i.source)) != LevelPoint::kNone;
        };
        const auto weight = [&](int arg) {
            return isNumber(g.inputs[std::size_t(-1 - arg)].source);
        };
        for (const int a : last.args) {
            if (a < 0) return false;
            const ChainStep& product = g.steps[std::size_t(a)];
            const std::vector<int>& p = product.args;
            if (node(std::size_t(product.node)).fn != mul || product.whole || p.size() != 2 ||
                p[0] >= 0 || p[1] >= 0 ||
                !((weight(p[0]) && stage(p[1])) || (stage(p[0]) && weight(p[1])))) {
                return false;
            }
        }
        return true;
    }

    // Whether chain `g` is sub(stage, stage) of two stages of a walk.
    bool stageDifference(const Group& g, const std::vector<WalkStage>& stages) const {
        static const OpFn sub = findOp("sub");
        const ChainStep& last = g.steps.back();
        if (g.steps.size() != 1 || node(std::size_t(last.node)).fn != sub ||
            last.args.size() != 2) {
            return false;
        }
        return std::all_of(last.args.begin(), last.args.end(), [&](int arg) {
            if (arg >= 0) return false;
            const ChainInput& i = g.inputs[std::size_t(-1 - arg)];
            return i.lag < 0 && indexOf(stages, std::size_t(i.source)) != LevelPoint::kNone;
        });
    }

    // Point operation `self` over the stages of the walk planned last: a chain of one step.
    bool pointAfterWalk(std::size_t self) {
        const Node& n = node(self);
        if (n.args.empty() || n.args.size() > kChainArgs) return false;
        Group g;
        g.kind = Group::Kind::Chain;
        g.node = int(self);
        ChainStep step{int(self), {}};
        for (const int a : n.args) {
            if (!isNumber(a) && !isColumn(a)) return false;
            g.inputs.push_back({a, -1, 0});
            step.args.push_back(-int(g.inputs.size()));
        }
        g.steps.push_back(std::move(step));
        return joinWalk(g);
    }

    // The money flow total planned before the walk at `w` (only leaves and numbers that do not
    // read it between) that only the walk reads: the index of its group, or -1.
    int flowBefore(std::size_t w) const {
        const std::vector<Group>& groups = m_plan.groups;
        std::size_t f = w;
        while (f > 0 && groups[f - 1].kind == Group::Kind::Node) --f;
        if (f == 0 || groups[f - 1].kind != Group::Kind::Flow) return -1;
        const int id = groups[f - 1].node;
        int readers = 0;
        for (const WalkStage& s : groups[w].stages) readers += s.x == id;
        for (std::size_t k = f; k < w; ++k) {
            if (groupReads(groups[k], id)) return -1;
        }
        return readers > 0 && readers == node(std::size_t(id)).uses ? int(f - 1) : -1;
    }

    // Chain `g` over stages of the walk planned last: one group in the chain's place that runs
    // it over each block of bars as the walk takes it, where `g` is a weighted sum of the stages
    // (made in one loop) or the walk reads a money flow total that it alone reads (made as it
    // goes). Only leaves and numbers that read none of its stages may have been planned after
    // the walk. False, and nothing changed, where they do not fit.
    bool joinWalk(Group& g) {
        std::vector<Group>& groups = m_plan.groups;
        const auto whole = [](const ChainStep& s) { return s.whole; };
        if (g.total || std::any_of(g.steps.begin(), g.steps.end(), whole)) return false;
        std::size_t w = groups.size();
        while (w > 0 && groups[w - 1].kind == Group::Kind::Node) --w;
        if (w == 0 || groups[w - 1].kind != Group::Kind::Walk) return false;
        --w;
        const std::vector<WalkStage>& stages = groups[w].stages;
        const int flow = flowBefore(w);
        if (stages.size() > kBlockWidth || (flow < 0 && !weightedSum(g, stages))) return false;
        bool overStage = false;
        for (const ChainInput& i : g.inputs) {
            const bool stage = indexOf(stages, std::size_t(i.source)) != LevelPoint::kNone;
            if (stage && i.lag >= 0) return false;
            overStage = overStage || stage;
        }
        if (!overStage) return false;
        for (std::size_t k = w + 1; k < groups.size(); ++k) {
            for (const WalkStage& s : stages) {
                if (groupReads(groups[k], s.node)) return false;
            }
        }
        // A stage's column is made where something besides the walk and the chain reads it.
        std::vector<char> kept;
        for (std::size_t k = 0; k < stages.size(); ++k) {
            int readers = 0;
            for (const WalkStage& s : stages) readers += s.from == int(k);
            for (const ChainInput& i : g.inputs) readers += i.source == stages[k].node;
            kept.push_back(node(std::size_t(stages[k].node)).uses != readers);
        }
        g.kind = Group::Kind::WalkChain;
        g.stages = stages;
        g.kept = std::move(kept);
        g.summed = weightedSum(g, stages) || stageDifference(g, stages);
        if (flow >= 0) {
            g.flow = groups[std::size_t(flow)].node;
            g.fields = groups[std::size_t(flow)].fields;
        }
        groups.erase(groups.begin() + std::ptrdiff_t(w));
        if (flow >= 0) groups.erase(groups.begin() + flow);
        groups.push_back(std::move(g));
        return true;
    }

    // ---- walks in two levels -------------------------------------------------------------------

    struct Later {
        std::vector<WalkStage> first;
        std::vector<LevelPoint> made;
        std::vector<WalkStage> stages;
    };

    static int indexOf(const std::vector<WalkStage>& stages, std::size_t id) {
        for (std::size_t k = 0; k < stages.size(); ++k) {
            if (stages[k].node == int(id)) return int(k);
        }
        return LevelPoint::kNone;
    }
    static int indexOf(const std::vector<LevelPoint>& made, std::size_t id) {
        for (std::size_t k = 0; k < made.size(); ++k) {
            if (made[k].node == int(id)) return int(k);
        }
        return LevelPoint::kNone;
    }

    // Node `id` as a point operation of values at hand and of smoothings that can run now (the
    // stages of the first level), added with the point operations it reads to `later.made` and
    // those smoothings to `later.first`; false where it is none (what was added for it is taken
    // back).
    bool madeOf(std::size_t id, Later& later) {
        const Node& n = node(id);
        if (n.kind != Node::Kind::Call || !n.point || m_done[id] || m_state[id] != 0 ||
            n.args.empty() || n.args.size() > kChainArgs) {
            return false;
        }
        const std::size_t madeBefore = later.made.size();
        const std::size_t firstBefore = later.first.size();
        // Left to this walk by the walks planned meanwhile.
        const char stateBefore = m_state[id];
        m_state[id] |= kWalking;
        LevelPoint m{int(id), {}, {}, {}};
        bool usable = true;
        for (const int a : n.args) {
            const auto at = std::size_t(a);
            const int stage = indexOf(later.first, at);
            const int madeAt = indexOf(later.made, at);
            const Node& arg = node(at);
            int st = LevelPoint::kNone;
            int k = LevelPoint::kNone;
            int value = LevelPoint::kNone;
            bool wilder = false;
            if (stage != LevelPoint::kNone) {
                st = stage;
            } else if (madeAt != LevelPoint::kNone) {
                k = madeAt;
            } else if (m_done[at] || arg.kind == Node::Kind::Number ||
                       arg.kind == Node::Kind::Param || arg.kind == Node::Kind::Input) {
                plan(a);
                value = a;
                usable = isNumber(a) || isColumn(a);
            } else if (arg.kind == Node::Kind::Call && arg.fn && isSmoothing(arg.fn, wilder) &&
                       arg.args.size() == 2 && m_state[at] == 0 &&
                       later.first.size() < kLevelWidth) {
                WalkStage first;
                first.node = a;
                first.wilder = wilder;
                m_state[at] |= kWalking;
                usable = stageOver(std::size_t(arg.args[0]), std::size_t(arg.args[1]), first);
                if (usable) {
                    st = int(later.first.size());
                    later.first.push_back(first);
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
            m.value.push_back(value);
        }
        if (!usable) {
            m_state[id] = stateBefore;
            dropMade(later, madeBefore);
            for (std::size_t k = firstBefore; k < later.first.size(); ++k) {
                m_state[std::size_t(later.first[k].node)] &= ~kWalking;
            }
            later.first.resize(firstBefore);
            return false;
        }
        later.made.push_back(std::move(m));
        return true;
    }

    // Takes the point operations from `from` on off the list; the others stay on it, all are no
    // longer held for the walk.
    void dropMade(Later& later, std::size_t from) {
        for (const LevelPoint& m : later.made) m_state[std::size_t(m.node)] &= ~kWalking;
        later.made.resize(from);
        for (const LevelPoint& m : later.made) m_state[std::size_t(m.node)] |= kWalking;
    }

    // Before the first series: smoothings over point operations of other smoothings that can run
    // now (a signal line over the difference of two averages) walk with those a block behind, the
    // point operations made a block at a time in between.
    void walkInLevels() {
        Later later;
        for (std::size_t id = 0; id < m_program.nodes.size() && later.stages.size() < kLateWidth;
             ++id) {
            const Node& n = node(id);
            bool wilder = false;
            if (n.kind != Node::Kind::Call || n.uses <= 0 || !n.fn || m_done[id] ||
                m_state[id] != 0 || !isSmoothing(n.fn, wilder) || n.args.size() != 2) {
                continue;
            }
            const Node::Kind lengthKind = node(std::size_t(n.args[1])).kind;
            if (lengthKind != Node::Kind::Number && lengthKind != Node::Kind::Param) continue;
            const auto x = std::size_t(n.args[0]);
            const std::size_t madeBefore = later.made.size();
            int k = indexOf(later.made, x);
            if (k == LevelPoint::kNone) {
                if (!madeOf(x, later)) continue;
                k = int(later.made.size()) - 1;
            }
            if (later.first.empty()) {  // over no smoothing: nothing to walk with
                dropMade(later, madeBefore);
                continue;
            }
            WalkStage stage;
            stage.node = int(id);
            stage.wilder = wilder;
            plan(n.args[1]);
            stage.per = isNumber(n.args[1]) ? period(numberOf(n.args[1])) : 1;
            stage.from = k;  // the made column it reads
            later.stages.push_back(stage);
            m_state[id] |= kWalking;
        }
        for (const WalkStage& s : later.first) m_state[std::size_t(s.node)] &= ~kWalking;
        for (const WalkStage& s : later.stages) m_state[std::size_t(s.node)] &= ~kWalking;
        for (const LevelPoint& m : later.made) m_state[std::size_t(m.node)] &= ~kWalking;
        if (later.stages.empty()) return;
        for (const WalkStage& s : later.first) markMade(s.node);
        for (const LevelPoint& m : later.made) markMade(m.node);
        for (const WalkStage& s : later.stages) markMade(s.node);
        Group g;
        g.kind = Group::Kind::Levels;
        g.first = std::move(later.first);
        g.points = std::move(later.made);
        g.stages = std::move(later.stages);
        m_plan.groups.push_back(std::move(g));
    }

    void markMade(int id) {
        m_done[std::size_t(id)] = 1;
        m_known[std::size_t(id)].shape = Shape::Column;
    }

    static constexpr char kBusy = 1;
    static constexpr char kWalking = 2;

    const Program& m_program;
    const Bars& m_bars;
    const std::vector<std::int64_t>& m_day;
    const ParamValues& m_params;
    const std::size_t m_n;
    const bool m_fused;
    Shared m_shared;
    std::vector<Known> m_known;
    std::vector<char> m_done;
    // Per node: it is being planned (kBusy), or it is a stage of a walk being put together
    // (kWalking).
    std::vector<char> m_state;
    bool m_levelsTried = false;
    Plan m_plan;
};

}  // namespace

Plan makePlan(const Program& program, const Bars& bars, const std::vector<std::int64_t>& day,
              const ParamValues& params, bool fused) {
    return Planner(program, bars, day, params, fused).take();
}

namespace {

struct KeptPlan {
    const Program* program = nullptr;
    bool fused = false;
    bool bars = false;  // made for some bars, not none
    ParamValues params;
    std::shared_ptr<const Plan> plan;
    std::uint64_t used = 0;
};

struct KeptPlans {
    std::mutex lock;
    std::vector<KeptPlan> plans;
    std::uint64_t clock = 0;
};

KeptPlans& keptPlans() {
    static KeptPlans kept;
    return kept;
}

}  // namespace

std::shared_ptr<const Plan> keptPlan(const Program& program, const Bars& bars,
                                     const std::vector<std::int64_t>& day,
                                     const ParamValues& params, bool fused) {
    KeptPlans& kept = keptPlans();
    const bool some = bars.size() > 0;
    {
        const std::lock_guard<std::mutex> hold(kept.lock);
        for (KeptPlan& k : kept.plans) {
            if (k.program == &program && k.fused == fused && k.bars == some && k.params == params) {
                k.used = ++kept.clock;
                return k.plan;
            }
        }
    }
    // Planned outside the lock: another evaluation may plan the same meanwhile, to the same plan.
    auto plan = std::make_shared<const Plan>(makePlan(program, bars, day, params, fused));
    const std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.plans.size() >= kKeptPlans) {
        const auto oldest =
            std::min_element(kept.plans.begin(), kept.plans.end(),
                             [](const KeptPlan& a, const KeptPlan& b) { return a.used < b.used; });
        kept.plans.erase(oldest);
    }
    kept.plans.push_back({&program, fused, some, params, plan, ++kept.clock});
    return plan;
}

std::size_t keptPlanCount() {
    KeptPlans& kept = keptPlans();
    const std::lock_guard<std::mutex> hold(kept.lock);
    return kept.plans.size();
}

}  // namespace ov::engine
