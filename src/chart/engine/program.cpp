/*
 * Turns a study entry's JSON into a flat vector of nodes that refer to each other by index. The
 * constructor walks the series, and each expression goes through compile, which resolves strings
 * through named and hands each finished node to intern, where equal nodes share one id. Arguments
 * are interned before the call that reads them, so an argument's id is always lower than its
 * reader's. Once all series are in, a walk from their roots counts the readers of each node. Text
 * nodes keep pointers into the JSON, so the entry has to outlive its program.
 */
#include "chart/engine/program.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "chart/engine/normalize.h"

namespace ov::engine {

namespace {

// A name's position here is the number stored in Node::input, so reordering the list changes which
// column a node means. The loop bound in inputIndex has to match its length.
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
        // Set before any series is compiled, because without it a def's name would resolve to
        // plain text.
        if (d != entry.end() && d->is_object()) m_defs = &*d;
        const auto series = entry.find("series");
        if (series == entry.end() || !series->is_array()) return;
        for (const Json& s : *series) {
            Program::Out out;
            if (const auto l = s.find("label"); l != s.end() && l->is_string()) out.label = *l;
            if (const auto kd = s.find("kind"); kd != s.end() && kd->is_string()) out.kind = *kd;
            // A missing expression leaves root at -1, while an explicit null compiles to a Nothing
            // node.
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
                // Taken by reference, not as a copy, because a Text node stores the string's
                // address.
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
                // A head that is not a string becomes its JSON text, so it still yields a call
                // with a name to look up.
                if (!e.empty()) n.name = e[0].is_string() ? e[0].get<std::string>() : e[0].dump();
                n.fn = findOp(n.name);
                n.point = n.fn ? pointForm(n.fn) : nullptr;
                n.unclean = n.fn ? uncleanPointForm(n.fn) : nullptr;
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
                // Marked before descending, so a reference back to this name during the compile
                // ends at the check above instead of recursing forever.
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
                // Keyed by bit pattern: 1 and 1.0 merge since both are doubles by now, but 0.0 and
                // -0.0 stay apart.
                std::memcpy(bits, &n.number, sizeof bits);
                key = "n";
                key.append(bits, sizeof bits);
                break;
            }
            case Node::Kind::Param:
                key.append("p").append(n.name);
                break;
            case Node::Kind::Input:
                key.append("i").append(std::to_string(n.input));
                break;
            case Node::Kind::Text:
                key.append("t").append(*n.text);
                break;
            case Node::Kind::Call:
                // add over nodes 0 and 1 gives "c3:add,0,1". The length keeps a name that itself
                // contains commas or digits from matching another call's key.
                key.append("c").append(std::to_string(n.name.size())).append(":").append(n.name);
                for (const int a : n.args) key.append(",").append(std::to_string(a));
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
            // Two series with the same root count as two uses.
            ++m_program.nodes[std::size_t(s.root)].uses;
            stack.push_back(s.root);
        }
        while (!stack.empty()) {
            const int id = stack.back();
            stack.pop_back();
            // A shared node passes its arguments on once, however many readers it has; mul(x, x)
            // still counts two uses of x.
            if (reached[std::size_t(id)]) continue;
            reached[std::size_t(id)] = 1;
            for (const int a : m_program.nodes[std::size_t(id)].args) {
                ++m_program.nodes[std::size_t(a)].uses;
                stack.push_back(a);
            }
        }
    }

    Program m_program;
    // Borrowed from the entry; null when it has no defs object.
    const Json* m_defs = nullptr;
    std::unordered_map<std::string, int> m_defNodes;  // -1 while being compiled
    std::unordered_map<std::string, int> m_ids;
};

}  // namespace

Program compileEntry(const Json& entry) {
    return Compiler(entry).take();
}

// Looks the entry up by address, so an equal copy of a built-in entry gives null. The first call
// compiles the whole library, and the map never changes afterwards, which keeps returned pointers
// valid.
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

}  // namespace ov::engine
