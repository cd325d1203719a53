/*
 * Converts the chart display settings between the loosely typed preferences map and ChartView.
 * chartViewOf reads the object under "view" field by field, with the struct's own defaults as
 * fallbacks, and withChartView stores a view back through toMap. The key strings in those two
 * directions must stay the same, or a saved setting reads back as its default.
 */
#include "data/chartview.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ov {

namespace {

// The pointer refers into `map`, so it must not be used after the map is changed or destroyed.
const Json* member(const Json& map, std::string_view key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// An empty text counts as not set. The type is tested first because get_ref throws when the value
// is not a string.
QString textOr(const Json& view, std::string_view key, const QString& fallback) {
    const Json* v = member(view, key);
    if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return fallback;
    return QString::fromStdString(v->get_ref<const std::string&>());
}

// Only JSON true or false is accepted; 1 or "on" gives the fallback.
bool boolOr(const Json& view, std::string_view key, bool fallback) {
    const Json* v = member(view, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// A distance is a positive number; anything else means none. Non-finite values cannot come from
// JSON text but can from a map built in code.
double distance(const Json& view, std::string_view key) {
    const Json* v = member(view, key);
    if (!v || !v->is_number()) return 0;
    const double x = v->get<double>();
    return std::isfinite(x) && x > 0 ? x : 0;
}

}  // namespace

// An engaged optional is a change even when it holds false or 0: slPoints = 0 clears the stop
// distance, while an empty optional keeps the old one.
ChartView ChartView::copyWith(const Change& c) const {
    ChartView v = *this;
    if (c.dockSize) v.dockSize = *c.dockSize;
    if (c.levels) v.levels = *c.levels;
    if (c.dockPos) v.dockPos = *c.dockPos;
    if (c.hideDockDrawing) v.hideDockDrawing = *c.hideDockDrawing;
    if (c.grid) v.grid = *c.grid;
    if (c.crosshair) v.crosshair = *c.crosshair;
    if (c.slPoints) v.slPoints = *c.slPoints;
    if (c.tpPoints) v.tpPoints = *c.tpPoints;
    return v;
}

int ChartView::dockHeight() const {
    if (dockSize == QLatin1String("xs")) return 44;
    if (dockSize == QLatin1String("s")) return 54;
    if (dockSize == QLatin1String("l")) return 78;
    return 66;
}

int ChartView::gridCount() const {
    if (grid == QLatin1String("none")) return 0;
    if (grid == QLatin1String("sparse")) return 3;
    if (grid == QLatin1String("dense")) return 9;
    return 5;
}

Json ChartView::toMap() const {
    Json m = Json::object();
    m["dock_size"] = dockSize.toStdString();
    // Written as text because chartViewOf compares with "on"; a boolean here would read back as
    // off.
    m["levels"] = levels ? "on" : "off";
    m["dock_pos"] = dockPos.toStdString();
    m["hide_dock_drawing"] = hideDockDrawing;
    m["grid"] = grid.toStdString();
    m["time_lines"] = timeLines;
    m["last_line"] = lastLine;
    m["crosshair"] = crosshair.toStdString();
    m["ohlc_bar"] = ohlcBar;
    m["sl_points"] = slPoints;
    m["tp_points"] = tpPoints;
    return m;
}

ChartView chartViewOf(const Json& chart) {
    const ChartView d;
    if (!chart.is_object()) return d;
    const Json* view = member(chart, "view");
    if (!view || !view->is_object()) return d;
    ChartView v;
    v.dockSize = textOr(*view, "dock_size", d.dockSize);
    v.levels = textOr(*view, "levels", QStringLiteral("off")) == QLatin1String("on");
    v.dockPos = textOr(*view, "dock_pos", d.dockPos);
    v.grid = textOr(*view, "grid", d.grid);
    v.crosshair = textOr(*view, "crosshair", d.crosshair);
    v.hideDockDrawing = boolOr(*view, "hide_dock_drawing", d.hideDockDrawing);
    v.timeLines = boolOr(*view, "time_lines", d.timeLines);
    v.lastLine = boolOr(*view, "last_line", d.lastLine);
    v.ohlcBar = boolOr(*view, "ohlc_bar", d.ohlcBar);
    v.slPoints = distance(*view, "sl_points");
    v.tpPoints = distance(*view, "tp_points");
    return v;
}

Json withChartView(const Json& chart, const ChartView& view) {
    // Anything but an object is replaced by an empty one, since assigning by key to an array or a
    // string would throw.
    Json out = chart.is_object() ? chart : Json::object();
    out["view"] = view.toMap();
    return out;
}

QString chartSettingsSummary(const ChartView& view) {
    // Tested before the position, because dockOnTop() is false for "off" too and the text would
    // then begin with "Bottom".
    if (view.dockOff()) return QStringLiteral("Hidden");
    QString summary = view.dockOnTop() ? QStringLiteral("Top") : QStringLiteral("Bottom");
    summary += QStringLiteral(" · ");
    if (view.dockSize == QLatin1String("xs")) return summary + QStringLiteral("extra small");
    if (view.dockSize == QLatin1String("s")) return summary + QStringLiteral("small");
    if (view.dockSize == QLatin1String("l")) return summary + QStringLiteral("large");
    // Unknown sizes end here, in step with the 66 of dockHeight: dockPos "left" with size "xl"
    // gives "Bottom · medium".
    return summary + QStringLiteral("medium");
}

}  // namespace ov
