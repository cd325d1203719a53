/*
 * Reads favourites, presets and study lists out of the chart preferences JSON, writes them back,
 * and checks the texts of the parameter editor. The writers work on a copy of the map, set one key
 * and return it, so the caller's map stays as it was. A preset leaves as text through presetText()
 * and returns through importPreset(), which refuses the whole text over one bad entry, whereas
 * loadPreset() skips such entries. Both pass their studies through withFreshIds(). No state is
 * kept between calls.
 */
#include "ui/chart/indicatorpresets.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "core/formats.h"

namespace ov {

QStringList libraryChips(const std::vector<IndDef>& defs) {
    QStringList chips{QStringLiteral("All"), QStringLiteral("Favourites")};
    QStringList categories;
    for (const IndDef& d : defs) {
        if (!categories.contains(d.category)) categories << d.category;
    }
    return chips + categories;
}

// The chip is tested before the search, and a study has to pass both. Name and key are joined by a
// space, so the search finds a study by either.
bool listedIn(const IndDef& def, const QString& search, const QString& category,
              const QStringList& favourites) {
    const QString key = QString::fromStdString(def.key);
    if (category == QLatin1String("Favourites")) {
        if (!favourites.contains(key)) return false;
    } else if (category != QLatin1String("All") && def.category != category) {
        return false;
    }
    if (search.isEmpty()) return true;
    const QString match = (def.name + QLatin1Char(' ') + key).toLower();
    return match.contains(search.toLower());
}

QStringList favouritesOf(const Json& chart) {
    QStringList out;
    if (!chart.is_object()) return out;
    const auto it = chart.find("indicator_favourites");
    if (it == chart.end() || !it->is_array()) return out;
    for (const Json& v : *it) {
        // A stored 14 reads as "14" here, and the next toggle writes it back as a text.
        out << QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
    }
    return out;
}

Json withFavouriteToggled(const Json& chart, const QString& key) {
    Json next = chart.is_object() ? chart : Json::object();
    QStringList favourites = favouritesOf(chart);
    if (favourites.contains(key)) {
        // Removes repeats too, so a key stored twice is unmarked by one tap.
        favourites.removeAll(key);
    } else {
        favourites << key;
    }
    Json list = Json::array();
    for (const QString& f : favourites) list.push_back(f.toStdString());
    next["indicator_favourites"] = std::move(list);
    return next;
}

namespace {

// The result points into chart, so it holds only while that map lives unchanged.
const Json* presetsObject(const Json& chart) {
    if (!chart.is_object()) return nullptr;
    const auto it = chart.find("indicator_presets");
    return it != chart.end() && it->is_object() ? &*it : nullptr;
}

Json entriesOf(const std::vector<IndSpec>& studies) {
    Json list = Json::array();
    for (const IndSpec& s : studies) list.push_back(s.toJson());
    return list;
}

}  // namespace

QStringList presetNames(const Json& chart) {
    QStringList out;
    if (const Json* presets = presetsObject(chart)) {
        for (const auto& [name, value] : presets->items()) out << QString::fromStdString(name);
    }
    return out;
}

Json withPreset(const Json& chart, const QString& name, const std::vector<IndSpec>& studies) {
    Json next = chart.is_object() ? chart : Json::object();
    const Json* stored = presetsObject(chart);
    Json presets = stored ? *stored : Json::object();
    presets[name.toStdString()] = entriesOf(studies);  // an existing name keeps its place
    next["indicator_presets"] = std::move(presets);
    return next;
}

std::vector<IndSpec> withFreshIds(const std::vector<IndSpec>& studies) {
    std::vector<IndSpec> out;
    out.reserve(studies.size());
    for (const IndSpec& s : studies) out.emplace_back(newIndicatorId(), s.key(), s.params());
    return out;
}

std::optional<std::vector<IndSpec>> loadPreset(const Json& chart, const QString& name) {
    const Json* presets = presetsObject(chart);
    if (!presets) return std::nullopt;
    const auto it = presets->find(name.toStdString());
    if (it == presets->end() || !it->is_array()) return std::nullopt;
    std::vector<IndSpec> studies;
    for (const Json& entry : *it) {
        // Counts the studies read so far, not the entries: of 13 entries with one unreadable, the
        // other 12 all load.
        if (studies.size() >= std::size_t(kMaxChartStudies)) break;
        if (auto s = IndSpec::fromJson(entry)) studies.push_back(std::move(*s));
    }
    return withFreshIds(studies);
}

std::string presetText(const std::vector<IndSpec>& studies) {
    Json out = Json::object();
    out["format"] = "orvane-indicators";
    out["version"] = 1;
    Json list = Json::array();
    for (const IndSpec& s : studies) {
        Json entry = s.toJson();
        // Every value as a floating-point number, 14 as 14.0.
        for (auto& [key, value] : entry["params"].items()) value = value.get<double>();
        list.push_back(std::move(entry));
    }
    out["indicators"] = std::move(list);
    return out.dump();
}

std::optional<std::vector<IndSpec>> importPreset(const QString& text) {
    if (text.size() > kMaxImportChars) return std::nullopt;
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // line tests.
    const Json doc = Json::parse(text.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto format = doc.find("format");
    if (format == doc.end() || !format->is_string() || *format != "orvane-indicators")
        return std::nullopt;
    const auto version = doc.find("version");
    // A version written as 1 or 1.0 passes; the text "1" does not.
    if (version == doc.end() || !version->is_number() || version->get<double>() != 1.0)
        return std::nullopt;
    const auto list = doc.find("indicators");
    if (list == doc.end() || !list->is_array() || list->size() > std::size_t(kMaxChartStudies))
        return std::nullopt;
    std::vector<IndSpec> studies;
    for (const Json& entry : *list) {
        std::optional<IndSpec> s = IndSpec::fromJson(entry);
        if (!s) return std::nullopt;
        studies.push_back(std::move(*s));
    }
    return withFreshIds(studies);
}

QString paramFieldText(const IndParam& param, double value) {
    // The definition's own value picks the decimals, not the value shown: 0.02 there picks 3, and
    // 2.5 picks 2.
    if (param.decimal) return paramDecimalText(value, param.value >= 0.1 ? 2 : 3);
    return QString::number(std::llround(value));
}

QString boundText(double value) {
    return plainNumber(value);
}

// Stops at the first bad field, so a message never comes with values. A missing text counts as
// empty, which fails to parse and gives the range message.
std::variant<IndValues, QString> readParamFields(const IndDef& def, const QStringList& texts) {
    IndValues values;
    for (std::size_t i = 0; i < def.params.size(); ++i) {
        const IndParam& p = def.params[i];
        QString text = i < std::size_t(texts.size()) ? texts[qsizetype(i)].trimmed() : QString();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < p.min || v > p.max) {
            return p.label + QStringLiteral(" must be between ") + boundText(p.min) +
                   QStringLiteral(" and ") + boundText(p.max) + QLatin1Char('.');
        }
        // Rounding follows the range test: with a minimum of 1, a typed 0.6 is refused though it
        // would round to 1, while 14.4 is stored as 14.
        values.emplace_back(p.key, p.decimal ? v : std::round(v));
    }
    return values;
}

}  // namespace ov
