#include "chart/engine/normalize.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "chart/engine/studylibrary.h"

namespace ov::engine {

namespace {

struct Alias {
    std::string_view from;
    std::string_view to;
};

// Older study keys.
constexpr Alias kKeyAliases[] = {
    {"bb", "bollinger"},     {"psar", "sar"},       {"env", "envelopes"},
    {"stoch", "stochastic"}, {"willr", "williams"}, {"mom", "momentum"},
};

// Older parameter names, per library key.
struct ParamAlias {
    std::string_view study;
    std::string_view from;
    std::string_view to;
};
constexpr ParamAlias kParamAliases[] = {
    {"bollinger", "mult", "deviations"},  {"envelopes", "pct", "percent"},
    {"stochastic", "k", "kPeriod"},       {"stochastic", "smooth", "kSmooth"},
    {"stochastic", "d", "dPeriod"},       {"keltner", "atr", "atrPeriod"},
    {"keltner", "mult", "multiplier"},    {"ichimoku", "tenkan", "conversion"},
    {"ichimoku", "kijun", "base"},        {"ichimoku", "senkou", "spanB"},
    {"autofib", "lookback", "period"},    {"stochrsi", "rsi", "rsiPeriod"},
    {"stochrsi", "stoch", "stochPeriod"}, {"stochrsi", "k", "kSmooth"},
    {"stochrsi", "d", "dPeriod"},
};

std::string_view libraryKey(std::string_view raw) {
    for (const Alias& a : kKeyAliases) {
        if (a.from == raw) return a.to;
    }
    return raw;
}

std::string paramKey(std::string_view study, const std::string& name) {
    for (const ParamAlias& a : kParamAliases) {
        if (a.study == study && a.from == name) return std::string(a.to);
    }
    return name;
}

// A member, with null read as absent.
const Json* member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Sets the value of `name` in a list of named values, where it stands or at the end.
template <class V>
void setNamed(std::vector<std::pair<std::string, V>>& list, std::string name, V value) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& g) { return g.first == name; });
    if (it != list.end()) {
        it->second = value;
    } else {
        list.emplace_back(std::move(name), value);
    }
}

// A given value within the bounds, or the default when it is not a finite number.
double boundedValue(double given, double fallback, double lo, double hi) {
    return std::isfinite(given) ? std::min(std::max(given, lo), hi) : fallback;
}

std::string numberText(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The text form of an identifier: texts as they are, numbers in decimal.
std::string idText(const Json& id) {
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_integer()) return id.dump();
    if (id.is_number_float()) return numberText(id.get<double>());
    return id.dump();
}

}  // namespace

std::optional<double> StudyRecord::param(std::string_view k) const {
    for (const auto& [name, value] : params) {
        if (name == k) return value;
    }
    return std::nullopt;
}

Json StudyRecord::toJson() const {
    Json p = Json::object();
    for (const auto& [name, value] : params) p[name] = value;
    Json out = Json::object();
    out["id"] = id;
    out["key"] = key;
    out["params"] = std::move(p);
    return out;
}

ParamValues canonicalParams(const StudyEntry& study, const ParamValues& given) {
    // As a document's map holds them: one value per name, where the name first stood.
    ParamValues byName;
    for (const auto& [name, value] : given) setNamed(byName, name, value);
    // Under the library's names: a later one wins over an earlier alias of it.
    ParamValues named;
    for (const auto& [name, value] : byName) setNamed(named, paramKey(study.key, name), value);
    ParamValues out;
    out.reserve(study.params.size());
    for (const StudyParam& p : study.params) {
        const auto it = std::find_if(named.begin(), named.end(),
                                     [&](const auto& g) { return g.first == p.key; });
        out.emplace_back(
            p.key, it == named.end() ? p.value : boundedValue(it->second, p.value, p.min, p.max));
    }
    return out;
}

const Json* findStudyEntry(const Json& indicators, std::string_view key) {
    if (!indicators.is_array()) return nullptr;
    for (const Json& e : indicators) {
        const auto it = e.find("key");
        if (it != e.end() && it->is_string() && it->get_ref<const std::string&>() == key) {
            return &e;
        }
    }
    return nullptr;
}

const Json& builtinIndicators() {
    return studyLibrary().at("indicators");
}

std::optional<StudyRecord> normalizeStudy(const Json& record) {
    return normalizeStudy(record, builtinIndicators());
}

std::optional<StudyRecord> normalizeStudy(const Json& record, const Json& indicators) {
    if (!record.is_object()) return std::nullopt;
    const Json* raw = member(record, "key");
    if (!raw) raw = member(record, "type");
    if (!raw || !raw->is_string()) return std::nullopt;
    const std::string& rawKey = raw->get_ref<const std::string&>();
    const Json* entry = findStudyEntry(indicators, libraryKey(rawKey));
    if (!entry) return std::nullopt;
    const std::string& key = entry->at("key").get_ref<const std::string&>();

    // Given values under their library names; a later one wins over an earlier alias of it.
    std::vector<std::pair<std::string, const Json*>> given;
    auto store = [&given](std::string name, const Json* value) {
        setNamed(given, std::move(name), value);
    };
    const auto params = record.find("params");
    if (params != record.end() && params->is_object()) {
        for (const auto& [name, value] : params->items()) store(paramKey(key, name), &value);
    }
    // A record keyed "mom" without a period keeps the period of ten it was made with.
    static const Json kMomPeriod = 10;
    if (rawKey == "mom") {
        const auto it = std::find_if(given.begin(), given.end(),
                                     [](const auto& g) { return g.first == "period"; });
        if (it == given.end() || it->second->is_null()) store("period", &kMomPeriod);
    }

    StudyRecord out;
    out.key = key;
    const auto defs = entry->find("params");
    if (defs != entry->end() && defs->is_array()) {
        for (const Json& p : *defs) {
            const std::string& name = p.at("key").get_ref<const std::string&>();
            double v = p.at("value").get<double>();
            const auto it = std::find_if(given.begin(), given.end(),
                                         [&](const auto& g) { return g.first == name; });
            if (it != given.end() && it->second->is_number()) {
                v = boundedValue(it->second->get<double>(), v, p.at("min").get<double>(),
                                 p.at("max").get<double>());
            }
            out.params.emplace_back(name, v);
        }
    }
    const Json* id = member(record, "id");
    out.id = id ? idText(*id) : key;
    return out;
}

}  // namespace ov::engine
