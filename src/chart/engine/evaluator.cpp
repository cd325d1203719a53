#include "chart/engine/evaluator.h"

#include <nlohmann/json.hpp>

#include "chart/engine/ops.h"

namespace ov::engine {

namespace {

// The state of one evaluation: the value cache (inputs, then defs as they are first named).
class Evaluation {
public:
    Evaluation(const Json& entry, const Bars& bars, const std::vector<std::int64_t>& day,
               const ParamValues& params)
        : m_bars(bars), m_day(day), m_params(params), m_n(bars.size()) {
        const auto k = entry.find("key");
        m_ichimoku = k != entry.end() && k->is_string() && *k == "ichimoku";
        const auto d = entry.find("defs");
        if (d != entry.end() && d->is_object()) m_defs = &*d;
    }

    Value ev(const Json& e) {
        switch (e.type()) {
            case Json::value_t::number_integer:
            case Json::value_t::number_unsigned:
            case Json::value_t::number_float:
                return Value::num(e.get<double>());
            case Json::value_t::string:
                return name(e.get_ref<const std::string&>());
            case Json::value_t::object:
                return param(e);
            case Json::value_t::array:
                return call(e);
            default:
                return Value::none();
        }
    }

    // A series value as n (or more) finite numbers and nothing.
    Column column(const Value& v) const {
        Column out;
        if (v.isColumn()) {
            out = *v.column;
            for (double& x : out) x = clean(x);
        } else if (v.isNumber()) {
            out.assign(m_n, clean(v.number));
        } else {
            out.assign(m_n, kNothing);
        }
        return out;
    }

private:
    Value name(const std::string& n) {
        for (const auto& [cached, value] : m_cache) {
            if (cached == n) return value;
        }
        if (const Column* input = inputField(n)) {
            Column c(m_n);
            for (std::size_t i = 0; i < m_n; ++i)
                c[i] = i < input->size() ? clean((*input)[i]) : kNothing;
            return remember(n, Value::col(std::move(c)));
        }
        if (m_defs) {
            const auto it = m_defs->find(n);
            if (it != m_defs->end()) {
                Value v = ev(*it);
                return remember(n, std::move(v));
            }
        }
        return Value::str(n);
    }

    const Column* inputField(const std::string& n) const {
        if (n == "open") return &m_bars.open;
        if (n == "high") return &m_bars.high;
        if (n == "low") return &m_bars.low;
        if (n == "close") return &m_bars.close;
        if (n == "volume") return &m_bars.volume;
        return nullptr;
    }

    Value remember(const std::string& n, Value v) {
        m_cache.emplace_back(n, v);
        return v;
    }

    Value param(const Json& e) const {
        const auto p = e.find("p");
        if (p == e.end() || !p->is_string()) return Value::none();
        const std::string& key = p->get_ref<const std::string&>();
        for (const auto& [k, v] : m_params) {
            if (k == key) return Value::num(v);
        }
        return Value::none();
    }

    Value call(const Json& e) {
        std::string opName;
        if (!e.empty()) opName = e[0].is_string() ? e[0].get<std::string>() : e[0].dump();
        std::vector<Value> args;
        args.reserve(e.empty() ? 0 : e.size() - 1);
        for (std::size_t i = 1; i < e.size(); ++i) args.push_back(ev(e[i]));
        const OpFn fn = findOp(opName);
        if (!fn) throw StudyOperationError(opName);
        return fn(OpCall(args, m_bars, m_day, m_ichimoku));
    }

    const Bars& m_bars;
    const std::vector<std::int64_t>& m_day;
    const ParamValues& m_params;
    std::size_t m_n;
    bool m_ichimoku = false;
    const Json* m_defs = nullptr;
    std::vector<std::pair<std::string, Value>> m_cache;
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
    checkBars(bars);
    std::vector<std::int64_t> ownDays;
    const std::vector<std::int64_t>* day = &bars.day;
    if (bars.day.size() != bars.size()) {
        ownDays.resize(bars.size());
        for (std::size_t i = 0; i < bars.size(); ++i) ownDays[i] = Bars::dayOf(bars.timeMs[i]);
        day = &ownDays;
    }
    Evaluation evaluation(entry, bars, *day, params);
    StudyResult result;
    result.definition = &entry;
    const auto series = entry.find("series");
    if (series == entry.end() || !series->is_array()) return result;
    result.series.reserve(series->size());
    for (const Json& s : *series) {
        SeriesValues out;
        if (const auto l = s.find("label"); l != s.end() && l->is_string()) out.label = *l;
        if (const auto k = s.find("kind"); k != s.end() && k->is_string()) out.kind = *k;
        const auto expr = s.find("expr");
        out.values = evaluation.column(expr == s.end() ? Value::none() : evaluation.ev(*expr));
        result.series.push_back(std::move(out));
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
