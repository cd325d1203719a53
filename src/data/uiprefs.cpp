/*
 * Turns a preference document into an immutable value, and turns that value back into a cached
 * copy or an upload patch. Parsing merges the "mobile" section with the service's separate chart
 * settings, so the rest of the code sees a single chart map. Edits go through `copyWith`, and the
 * patch comes from comparing the "mobile" form of the value before and after. The cached text goes
 * back through the same parser, so the keys written and the keys read must stay in step.
 */
#include "data/uiprefs.h"

#include <array>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/theme/ovtheme.h"
#include "core/wire.h"
#include "data/timeframe.h"

namespace ov {

namespace {

// One shared empty map stands in wherever a map has not been set. This keeps both map pointers
// non-null, which the accessors rely on when they dereference them.
const std::shared_ptr<const Json>& emptyObject() {
    static const std::shared_ptr<const Json> empty = std::make_shared<const Json>(Json::object());
    return empty;
}

const QStringList& defaultFavIntervals() {
    static const QStringList list{QStringLiteral("M1"), QStringLiteral("M5"), QStringLiteral("M15"),
                                  QStringLiteral("H1"), QStringLiteral("H4"), QStringLiteral("D1")};
    return list;
}

// The chart entries the service also keeps in its own "chart_settings" section.
constexpr std::array<std::string_view, 3> kStudyKeys{"indicators", "indicator_favourites",
                                                     "indicator_presets"};

// A key that holds JSON null still gives a pointer, to that null; only an absent key or a `map`
// that is no object gives nullptr. The result points into `map` and must not outlive it.
const Json* member(const Json& map, std::string_view key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

std::optional<QString> textMember(const Json& map, std::string_view key) {
    const Json* v = member(map, key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get_ref<const std::string&>());
}

// The text a list element stands for: texts as they are, numbers and truth values written out,
// anything else as its JSON.
QString elementText(const Json& v) {
    if (std::optional<QString> t = scalarText(v)) return *t;
    return QString::fromStdString(v.dump());
}

// Nothing means absent or not an array, while an empty array gives an empty list. Callers use the
// difference to decide whether a default applies.
std::optional<QStringList> textList(const Json& map, std::string_view key) {
    const Json* v = member(map, key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList list;
    list.reserve(qsizetype(v->size()));
    for (const Json& e : *v) list.append(elementText(e));
    return list;
}

// Invalid codes are dropped one by one: ["M15", "M0"] becomes ["M15"]. If none is valid the list
// is empty, not absent, so the caller's default does not step in.
std::optional<QStringList> intervalList(const Json& map, std::string_view key) {
    std::optional<QStringList> list = textList(map, key);
    if (list) list->removeIf([](const QString& code) { return !isValidTf(code); });
    return list;
}

// The first allowed word doubles as the default, so `allowed` must not be empty and its order
// matters.
QString oneOf(const Json& map, std::string_view key, std::initializer_list<const char*> allowed) {
    const std::optional<QString> v = textMember(map, key);
    if (v) {
        for (const char* a : allowed) {
            if (*v == QLatin1String(a)) return *v;
        }
    }
    return QLatin1String(*allowed.begin());
}

Json textsJson(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

// Entries of `now` whose JSON text differs from the same key's in `before` (absent = null).
Json changedEntries(const Json& before, const Json& now) {
    // Comparing texts tells 1 from 1.0, which JSON equality would treat as the same. As absent
    // counts as null, a new key holding null is not reported. Only the keys of `now` are visited,
    // so a removed key leaves no trace.
    static const Json null;
    Json changed = Json::object();
    if (!now.is_object()) return changed;
    for (const auto& [key, value] : now.items()) {
        const Json* old = member(before, key);
        if (value.dump() != (old ? *old : null).dump()) changed[key] = value;
    }
    return changed;
}

}  // namespace

UiPrefs::UiPrefs()
    : m_market(QStringLiteral("standard"))
    , m_custom(emptyObject())
    , m_marginBand(QStringLiteral("full"))
    , m_favIntervals(defaultFavIntervals())
    , m_theme(QStringLiteral("dark"))
    , m_timeframe(QStringLiteral("M15"))
    , m_chartStyle(QStringLiteral("candles"))
    , m_chart(emptyObject()) {}

UiPrefs UiPrefs::parse(const Json& document) {
    static const Json empty = Json::object();
    const Json* mobile = member(document, "mobile");
    // A missing or malformed section reads as an empty one, so the lookups below all fall to their
    // defaults.
    const Json& section = mobile && mobile->is_object() ? *mobile : empty;
    const Json* settings = member(document, "chart_settings");
    const Json& chartSettings = settings && settings->is_object() ? *settings : empty;

    const Json* sectionChart = member(section, "chart");
    if (sectionChart && !sectionChart->is_object() && !sectionChart->is_null()) return UiPrefs();

    // The service's own copies of the studies and drawings win over the section's.
    Json chart = sectionChart && sectionChart->is_object() ? *sectionChart : Json::object();
    // Replaces the whole "drawings" entry rather than merging by symbol, and only when the
    // service's copy is a map. `prefsPatch` maps the name back the other way.
    if (const Json* drawings = member(chartSettings, "analysis_drawings");
        drawings && drawings->is_object()) {
        chart["drawings"] = *drawings;
    }
    // Unlike the drawings, these are taken whatever their type, so even a null here replaces the
    // section's entry.
    for (std::string_view key : kStudyKeys) {
        if (const Json* v = member(chartSettings, key)) chart[std::string(key)] = *v;
    }

    UiPrefs p;
    p.m_favourites = textList(section, "favourites").value_or(QStringList());
    p.m_hidden = textList(section, "hidden").value_or(QStringList());
    p.m_market = oneOf(section, "market_colours", {"standard", "colorblind", "asia"});
    if (const Json* custom = member(section, "custom_theme"); custom && custom->is_object())
        p.m_custom = std::make_shared<const Json>(*custom);
    p.m_lastSymbol = textMember(section, "last_symbol");
    p.m_pinned = textList(section, "pinned").value_or(QStringList());
    p.m_muted = textList(section, "muted").value_or(QStringList());
    p.m_marginBand = oneOf(section, "margin_band", {"full", "slim", "off"});
    // The defaults apply only when the entry is missing or no array; a stored [] means the trader
    // has no favourites and stays empty.
    p.m_favIntervals = intervalList(section, "fav_intervals").value_or(defaultFavIntervals());
    p.m_customIntervals = intervalList(section, "custom_intervals").value_or(QStringList());
    const Json* oneTap = member(section, "one_tap");
    // Only a real JSON true switches this on; a 1 or "true" does not.
    p.m_oneTap = oneTap && oneTap->is_boolean() && oneTap->get<bool>();
    const Json* buyLeft = member(section, "buy_left");
    p.m_buyLeft = buyLeft && buyLeft->is_boolean() && buyLeft->get<bool>();
    const Json* sounds = member(section, "sounds");
    // The reverse of the two flags above: sounds stay on unless the entry is exactly false.
    p.m_sounds = !(sounds && sounds->is_boolean() && !sounds->get<bool>());
    // The section's own name wins and is taken unchecked. The document's top-level "theme" only
    // knows light and dark, so it serves as a fallback.
    if (std::optional<QString> theme = textMember(section, "theme_name")) {
        p.m_theme = *theme;
    } else {
        const std::optional<QString> top = textMember(document, "theme");
        p.m_theme =
            top == QLatin1String("light") ? QStringLiteral("light") : QStringLiteral("dark");
    }
    // An invalid code leaves the constructor's M15 in place.
    if (std::optional<QString> tf = textMember(section, "timeframe"); tf && isValidTf(*tf))
        p.m_timeframe = *tf;
    if (std::optional<QString> style = textMember(section, "chart_style")) p.m_chartStyle = *style;
    p.m_chart = std::make_shared<const Json>(std::move(chart));
    return p;
}

// "{}" is a valid cache and gives the defaults, unlike malformed text, which gives nothing.
std::optional<UiPrefs> UiPrefs::fromCacheText(const QString& text) {
    const Json doc = Json::parse(text.toStdString(), nullptr, false);
    if (!doc.is_object()) return std::nullopt;  // also the parser's "discarded" value
    return parse(doc);
}

// Values are taken as given, without the checks `parse` makes, so a caller must pass a JSON object
// for each map. The maps are copied, so the pointers need to live only for the call. The last
// symbol can be replaced but not cleared, and the interval lists carry over.
UiPrefs UiPrefs::copyWith(const Change& c) const {
    UiPrefs p = *this;
    if (c.favourites) p.m_favourites = *c.favourites;
    if (c.hidden) p.m_hidden = *c.hidden;
    if (c.market) p.m_market = *c.market;
    if (c.custom) p.m_custom = std::make_shared<const Json>(*c.custom);
    if (c.lastSymbol) p.m_lastSymbol = *c.lastSymbol;
    if (c.pinned) p.m_pinned = *c.pinned;
    if (c.muted) p.m_muted = *c.muted;
    if (c.marginBand) p.m_marginBand = *c.marginBand;
    if (c.oneTap) p.m_oneTap = *c.oneTap;
    if (c.theme) p.m_theme = *c.theme;
    if (c.timeframe) p.m_timeframe = *c.timeframe;
    if (c.chartStyle) p.m_chartStyle = *c.chartStyle;
    if (c.buyLeft) p.m_buyLeft = *c.buyLeft;
    if (c.sounds) p.m_sounds = *c.sounds;
    if (c.chart) p.m_chart = std::make_shared<const Json>(*c.chart);
    return p;
}

// The theme name is always written, so parsing this section again never needs the top-level
// "theme".
Json UiPrefs::toMobile() const {
    Json m = Json::object();
    m["favourites"] = textsJson(m_favourites);
    m["hidden"] = textsJson(m_hidden);
    m["market_colours"] = m_market.toStdString();
    m["custom_theme"] = *m_custom;
    if (m_lastSymbol) m["last_symbol"] = m_lastSymbol->toStdString();
    m["pinned"] = textsJson(m_pinned);
    m["muted"] = textsJson(m_muted);
    m["margin_band"] = m_marginBand.toStdString();
    m["fav_intervals"] = textsJson(m_favIntervals);
    m["custom_intervals"] = textsJson(m_customIntervals);
    m["one_tap"] = m_oneTap;
    m["timeframe"] = m_timeframe.toStdString();
    m["chart_style"] = m_chartStyle.toStdString();
    m["buy_left"] = m_buyLeft;
    m["sounds"] = m_sounds;
    m["theme_name"] = m_theme.toStdString();
    m["chart"] = *m_chart;
    return m;
}

// A custom theme without a text "base" counts as dark.
bool UiPrefs::isLight() const {
    if (m_theme != QLatin1String("custom")) return themeFor(m_theme).isLight();
    return themeFor(textMember(*m_custom, "base").value_or(QStringLiteral("dark"))).isLight();
}

// No "chart_settings" is needed, because `parse` has already merged the studies and drawings into
// the chart map.
Json UiPrefs::toCache() const {
    Json c = Json::object();
    c["theme"] = isLight() ? "light" : "dark";
    c["mobile"] = toMobile();
    return c;
}

QString UiPrefs::toCacheText() const {
    return QString::fromStdString(toCache().dump());
}

bool UiPrefs::operator==(const UiPrefs& o) const {
    // Copies that share a map are settled by the pointer, which spares a deep comparison.
    const auto sameJson = [](const std::shared_ptr<const Json>& a,
                             const std::shared_ptr<const Json>& b) { return a == b || *a == *b; };
    return m_favourites == o.m_favourites && m_hidden == o.m_hidden && m_market == o.m_market &&
           sameJson(m_custom, o.m_custom) && m_lastSymbol == o.m_lastSymbol &&
           m_pinned == o.m_pinned && m_muted == o.m_muted && m_marginBand == o.m_marginBand &&
           m_favIntervals == o.m_favIntervals && m_customIntervals == o.m_customIntervals &&
           m_oneTap == o.m_oneTap && m_buyLeft == o.m_buyLeft && m_sounds == o.m_sounds &&
           m_theme == o.m_theme && m_timeframe == o.m_timeframe && m_chartStyle == o.m_chartStyle &&
           sameJson(m_chart, o.m_chart);
}

QString prefsCacheKey(const QString& sessionKey) {
    return QStringLiteral("prefs_") + sessionKey;
}

// Works from the outside in: first the changed sections, then the changed chart entries, then the
// changed symbols. If only symbol B's drawings change to [3], "mobile" holds {"chart":
// {"drawings": {"B": [3]}}} and "chart_settings" holds {"analysis_drawings": {"B": [3]}}. With no
// change at all, the patch still carries an empty "mobile".
Json prefsPatch(const UiPrefs& before, const UiPrefs& after, bool themeChosen) {
    Json mobile = changedEntries(before.toMobile(), after.toMobile());
    Json patch = Json::object();
    if (themeChosen) patch["theme"] = after.isLight() ? "light" : "dark";

    // Stays unset when the chart is unchanged, so that the key is left out. A chart that only lost
    // entries still sends an empty object.
    std::optional<Json> settings;
    if (const auto chartIt = mobile.find("chart"); chartIt != mobile.end()) {
        Json chart = changedEntries(before.chart(), after.chart());
        if (const auto it = chart.find("drawings"); it != chart.end() && it->is_object()) {
            static const Json none = Json::object();
            const Json* old = member(before.chart(), "drawings");
            *it = changedEntries(old && old->is_object() ? *old : none, *it);
        }
        // Filled from the narrowed chart, so both sections carry the same changes. This must come
        // before `chart` is moved away below.
        Json s = Json::object();
        for (std::string_view key : kStudyKeys) {
            if (const Json* v = member(chart, key)) s[std::string(key)] = *v;
        }
        if (const Json* drawings = member(chart, "drawings")) s["analysis_drawings"] = *drawings;
        *chartIt = std::move(chart);
        settings = std::move(s);
    }
    // Looked up now because `mobile` is moved into the patch on the next line.
    const bool hiddenChanged = mobile.contains("hidden");
    patch["mobile"] = std::move(mobile);
    if (settings) patch["chart_settings"] = *std::move(settings);
    if (hiddenChanged) patch["hidden_symbols"] = textsJson(after.hidden());
    return patch;
}

}  // namespace ov
