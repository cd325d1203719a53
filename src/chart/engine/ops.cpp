#include "chart/engine/ops.h"

#include <unordered_map>

namespace ov::engine {

namespace {

int preparePer(const std::vector<Value>& args) {
    return args.size() >= 2 && args[1].isNumber() ? period(args[1].number) : 1;
}

}  // namespace

OpCall::OpCall(const std::vector<Value>& a, const Bars& b, const std::vector<std::int64_t>& d,
               bool ichi)
    : args(a), bars(b), day(d), n(b.size()), ichimoku(ichi), per(preparePer(a)) {}

const Column& OpCall::x() const {
    if (!args.empty() && args[0].isColumn() && args[0].column->size() >= n) {
        return *args[0].column;
    }
    if (!m_xBuilt) {
        m_xBuilt = true;
        if (args.empty()) {
            m_x.assign(n, kNothing);
        } else if (args[0].isNumber()) {
            m_x.assign(n, args[0].number);
        } else if (args[0].isColumn()) {
            m_x = *args[0].column;
            m_x.resize(n, kNothing);
        } else {
            m_x.assign(n, kNothing);
        }
    }
    return m_x;
}

double OpCall::num(std::size_t i) const {
    return i < args.size() && args[i].isNumber() ? args[i].number : kNaN;
}

const std::string* OpCall::text(std::size_t i) const {
    return i < args.size() && args[i].isText() ? args[i].text : nullptr;
}

OpFn findOp(std::string_view name) {
    static const std::unordered_map<std::string_view, OpFn> table = [] {
        std::unordered_map<std::string_view, OpFn> t;
        for (const OpEntry& e : columnOps()) t.emplace(e.name, e.fn);
        for (const OpEntry& e : barOps()) t.emplace(e.name, e.fn);
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace ov::engine
