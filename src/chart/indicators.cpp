/*
 * Turns stored chart records into placed studies and back, and runs a placed study through the
 * evaluator to get coloured series. Reading goes from the chart map through normalisation to specs
 * whose ids are then made distinct; writing builds the list anew from the specs. A spec holds only
 * a key and its own values, so it is joined to its definition by key, and the definition's
 * defaults fill what it lacks. The definitions and the id generator are function statics, built on
 * first use and shared by all callers.
 */
#include "chart/indicators.h"

#include "chart/uniqueids.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "chart/engine/evaluator.h"
#include "core/formats.h"

namespace ov {

namespace {

// The definition keeps the address of `e`, so the entry must outlive it and stay where it is in
// memory.
IndDef makeDef(const StudyEntry& e) {
    IndDef d;
    d.category = e.category;
    d.note = e.note;
    d.key = e.key;
    d.name = e.name;
    d.params = e.params;
    d.entry = &e;
    return d;
}

// The series palette, in the order a study's colours follow from its starting point.
std::array<QColor, 6> palette(const OvColors& c) {
    return {c.accent, c.blue, c.purple, c.up, c.down, c.text2};
}

// Fixed by the key alone, so a study keeps its colours across charts and restarts.
std::size_t paletteStart(const std::string& key) {
    // Adds up the UTF-16 units and leaves the reduction to the caller. For "rsi" that is 114 + 115
    // + 105 = 334, and 334 % 6 = 4, so its first series takes the fifth colour, `down`.
    std::size_t sum = 0;
    for (const QChar unit : QString::fromStdString(key)) sum += unit.unicode();
    return sum;
}

// One generator behind both newIndicatorId and setIndicatorIdClock, so a replaced clock governs
// the ids made afterwards.
DeviceIds& indicatorIds() {
    static DeviceIds ids(QStringLiteral("i"));
    return ids;
}

}  // namespace

// ---- IndSpec

IndSpec::IndSpec(QString id, std::string key, IndValues params)
    : m_id(std::move(id)), m_key(std::move(key)), m_params(std::move(params)) {}

// The first match wins when a key is repeated.
std::optional<double> IndSpec::param(std::string_view k) const {
    for (const auto& [name, value] : m_params) {
        if (name == k) return value;
    }
    return std::nullopt;
}

IndValues IndSpec::resolved(const IndDef& def) const {
    IndValues out;
    out.reserve(def.params.size());
    // Walks the definition, not the stored values, so entry i of the result belongs to
    // `def.params[i]`; paramSummary relies on that.
    for (const IndParam& p : def.params) out.emplace_back(p.key, param(p.key).value_or(p.value));
    return out;
}

Json IndSpec::toJson() const {
    Json p = Json::object();
    for (const auto& [name, value] : m_params) {
        if (!p.contains(name)) p[name] = value;  // the first of a repeated key, as `param` reads
    }
    Json out = Json::object();
    out["id"] = m_id.toStdString();
    out["key"] = m_key;
    out["type"] = m_key;
    out["params"] = std::move(p);
    return out;
}

std::optional<IndSpec> IndSpec::fromJson(const Json& value) {
    std::optional<engine::StudyRecord> record = engine::normalizeStudy(value);
    if (!record) return std::nullopt;
    return IndSpec(QString::fromStdString(record->id), std::move(record->key),
                   std::move(record->params));
}

// ---- Results

SeriesKind seriesKindOf(std::string_view kind) {
    if (kind == "dots") return SeriesKind::dots;
    if (kind == "histogram") return SeriesKind::histogram;
    return SeriesKind::line;
}

// The pointer leads into `params` and lasts only while that vector is unchanged.
const IndParam* IndDef::param(std::string_view k) const {
    for (const IndParam& p : params) {
        if (p.key == k) return &p;
    }
    return nullptr;
}

// `entry` must be set, as it is read without a test. The numbers come from the library entry found
// by its key, while name, overlay, levels, range and cloud come from `entry` itself.
IndResult IndDef::compute(const engine::Bars& bars, const IndValues& values,
                          const OvColors& colors) const {
    const StudyEntry& e = *entry;
    // The library's own entry for the key: its parameters straight from the given values.
    const StudyEntry* study = findStudy(e.key);
    if (!study) throw engine::UnknownStudyError();
    engine::StudyResult evaluated =
        engine::evaluateEntry(*study->entry, bars, engine::canonicalParams(*study, values));

    IndResult out;
    out.name = e.name;
    out.overlay = e.overlay();
    const auto colours = palette(colors);
    const std::size_t start = paletteStart(e.key);
    out.series.reserve(evaluated.series.size());
    for (std::size_t i = 0; i < evaluated.series.size(); ++i) {
        engine::SeriesValues& s = evaluated.series[i];
        // The index wraps, so a seventh series repeats the first one's colour. The values are
        // moved out, which leaves `evaluated` without them.
        out.series.push_back({QString::fromStdString(s.label), std::move(s.values),
                              colours[(i + start) % colours.size()], seriesKindOf(s.kind)});
    }
    out.levels = e.levels;
    out.range = e.range;
    out.cloud = e.cloud;
    return out;
}

// ---- The library

const std::vector<IndDef>& indicatorDefs() {
    static const std::vector<IndDef> defs = [] {
        std::vector<IndDef> out;
        const auto& entries = studyDefinitions();
        out.reserve(entries.size());
        for (const StudyEntry& e : entries) out.push_back(makeDef(e));
        return out;
    }();
    return defs;
}

const IndDef* defFor(std::string_view key) {
    for (const IndDef& d : indicatorDefs()) {
        if (d.key == key) return &d;
    }
    return nullptr;
}

// `utf8` owns the bytes the view reads, so it has to live through the lookup; the result points
// into the definitions, not into it.
const IndDef* defFor(QStringView key) {
    const QByteArray utf8 = key.toUtf8();
    return defFor(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

// ---- The stored list

std::vector<IndSpec> specsFrom(const Json& chart) {
    std::vector<IndSpec> out;
    if (!chart.is_object()) return out;
    const auto list = chart.find("indicators");
    if (list == chart.end() || !list->is_array()) return out;

    for (const Json& record : *list)
        if (auto spec = IndSpec::fromJson(record)) out.push_back(std::move(*spec));
    // A spec has no setters, so a new id means a new spec with the same key and values.
    giveUniqueIds(out, QStringLiteral("i"), [](const IndSpec& s, const QString& id) {
        return IndSpec(id, s.key(), s.params());
    });
    return out;
}

Json withSpecs(const Json& chart, const std::vector<IndSpec>& specs) {
    // A chart that is no object is replaced by an empty one, so the list can still be stored.
    Json result = chart.is_object() ? chart : Json::object();
    Json list = Json::array();
    for (const IndSpec& s : specs) list.push_back(s.toJson());
    result["indicators"] = std::move(list);
    return result;
}

// ---- Texts and identifiers

QString paramSummary(const IndSpec& spec) {
    const IndDef* def = defFor(spec.key());
    if (!def) return {};
    const IndValues values = spec.resolved(*def);
    QStringList parts;
    for (std::size_t i = 0; i < values.size(); ++i) {
        parts << (def->params[i].decimal ? paramDecimalText(values[i].second, 2)
                                         : fixedText(values[i].second, 0));
    }
    return parts.join(QStringLiteral(", "));
}

QString paramDecimalText(double value, int decimals) {
    constexpr int kMost = 8;
    // Starts from eight decimals, or more if asked, then drops trailing zeros down to `decimals`:
    // "1.00500000" at 2 stops at the 5 and gives "1.005", "2.00000000" stops at "2.00".
    QString text = fixedText(value, std::max(decimals, kMost));
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0) return text;
    qsizetype end = text.size();
    while (end - point - 1 > decimals && text[end - 1] == QLatin1Char('0')) --end;
    // With `decimals` at 0 the zeros can go right up to the point, which then goes too: "2."
    // becomes "2".
    if (end - point - 1 == 0) --end;
    return text.left(end);
}

QString newIndicatorId() {
    return indicatorIds().next();
}

void setIndicatorIdClock(std::function<qint64()> microsNow) {
    indicatorIds().setClock(std::move(microsNow));
}

}  // namespace ov
