#include "chart/engine/plan.h"

#include <algorithm>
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
            const int root = m_program.series[s].root;
            if (root >= 0) plan(root);
            Group g;
            g.kind = Group::Kind::Series;
            g.node = root;
            g.series = int(s);
            m_plan.groups.push_back(std::move(g));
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
        for (const int a : n.args) plan(a);
        // A smoothing that one of its arguments walked alongside itself is done.
        if (m_done[self]) return;
        m_known[self].shape = Shape::Column;
        if (n.fn && m_fused && smoothTogether(self)) return;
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
    Plan m_plan;
};

}  // namespace

Plan makePlan(const Program& program, const Bars& bars, const std::vector<std::int64_t>& day,
              const ParamValues& params, bool fused) {
    return Planner(program, bars, day, params, fused).take();
}

}  // namespace ov::engine
