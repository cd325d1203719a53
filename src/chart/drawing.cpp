/*
 * Describes chart drawings, reads and writes them as JSON, and computes the geometry for editing
 * them. A static table gives each tool its names, labels and minimum number of points. drawingsFor
 * turns a symbol's stored records into Drawing values, moveHandle and copyWith make changed
 * copies, and withDrawings puts a list back into a copy of the chart. Each drawing keeps the JSON
 * it was read from, so keys this code does not use survive being written again.
 */
#include "chart/drawing.h"

#include "chart/uniqueids.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>

namespace ov {

namespace {

// `name` and `kind` are the spellings under the two stored key sets. They differ for two tools:
// fib is "fibonacci" and position is "riskreward" as a kind.
struct ToolInfo {
    DrawTool tool;
    std::string_view name;
    std::string_view kind;
    int minPoints;
    const char* label;
    const char* hint;
};

// The rows must stay in the order of the DrawTool values, because info() uses the value as the
// index. A new tool needs its row at the matching place and a larger array size.
constexpr std::array<ToolInfo, 10> kTools = {{
    {DrawTool::horizontal, "horizontal", "horizontal", 1, "Horizontal line",
     "Tap or drag to place"},
    {DrawTool::vertical, "vertical", "vertical", 1, "Vertical line", "Tap or drag to place"},
    {DrawTool::trendline, "trendline", "trendline", 2, "Trend line", "Drag, or tap two points"},
    {DrawTool::ray, "ray", "ray", 2, "Ray", "Drag, or tap two points"},
    {DrawTool::rectangle, "rectangle", "rectangle", 2, "Rectangle",
     "Drag a box, or tap two corners"},
    {DrawTool::fib, "fib", "fibonacci", 2, "Fib retracement",
     "Drag the swing, or tap its two ends"},
    {DrawTool::position, "position", "riskreward", 3, "Risk / reward",
     "Drag entry to stop, or tap both"},
    {DrawTool::text, "text", "text", 1, "Text", "Tap or drag to place"},
    {DrawTool::arrow, "arrow", "arrow", 2, "Arrow", "Drag, or tap two points"},
    {DrawTool::channel, "channel", "channel", 3, "Parallel channel",
     "Drag or tap the baseline, then set its width"},
}};

const ToolInfo& info(DrawTool tool) {
    return kTools[static_cast<std::size_t>(tool)];
}

// The largest magnitude of a time value in milliseconds (100,000,000 days).
constexpr std::int64_t kMaxTimeMs = 8'640'000'000'000'000;

const char* const kDefaultColour = "#68a9ed";

// One lasting object, so that attrs() can return a reference when a drawing has no attributes.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// A value as the text it stands for: a string as itself, anything else as its JSON form;
// null as the empty text.
QString textOf(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The member `key` of an object, or null when absent or null.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Accepts a number within the time range, whichever way the JSON library holds it.
std::optional<std::int64_t> timeMsOf(const Json& v) {
    // Must come before the signed test, since is_number_integer() is also true for unsigned
    // values. The limit is checked before the cast, which could otherwise turn a huge value
    // negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(kMaxTimeMs)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < -kMaxTimeMs || i > kMaxTimeMs) return std::nullopt;
        return i;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Checked before the cast, which is undefined for NaN, infinity or a value too large for
        // the integer.
        if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(kMaxTimeMs)) {
            return std::nullopt;
        }
        // Drops the fraction towards zero: 1500.9 becomes 1500 and -1.5 becomes -1.
        return static_cast<std::int64_t>(std::trunc(d));
    }
    return std::nullopt;
}

// One generator for the whole program, created on first use, so a clock set through
// setDrawingIdClock affects the ids that newDrawingId gives.
DeviceIds& drawingIds() {
    static DeviceIds ids(QStringLiteral("d"));
    return ids;
}

}  // namespace

std::string_view drawToolName(DrawTool tool) {
    return info(tool).name;
}
std::string_view drawToolKind(DrawTool tool) {
    return info(tool).kind;
}
int drawToolMinPoints(DrawTool tool) {
    return info(tool).minPoints;
}
QString drawToolLabel(DrawTool tool) {
    return QString::fromUtf8(info(tool).label);
}
QString drawToolHint(DrawTool tool) {
    return QString::fromUtf8(info(tool).hint);
}

// Matches the `name` column only; "fibonacci" and "riskreward" are handled by Drawing::fromJson.
std::optional<DrawTool> drawToolFromName(std::string_view name) {
    for (const auto& t : kTools) {
        if (t.name == name) return t.tool;
    }
    return std::nullopt;
}

// ---- DPoint

DPoint::DPoint(const QDateTime& time, double price)
    : m_ms(time.toMSecsSinceEpoch()), m_price(price) {}

QDateTime DPoint::time() const {
    return QDateTime::fromMSecsSinceEpoch(m_ms);
}

Json DPoint::toJson() const {
    return Json::array({static_cast<std::int64_t>(m_ms), m_price});
}

// Reads the [time, price] pair that toJson writes. Further elements are ignored; a time out of
// range or a price that is not finite gives no point.
std::optional<DPoint> DPoint::fromJson(const Json& value) {
    if (!value.is_array() || value.size() < 2) return std::nullopt;
    const Json& t = value[0];
    const Json& p = value[1];
    if (!t.is_number() || !p.is_number()) return std::nullopt;
    const auto ms = timeMsOf(t);
    if (!ms) return std::nullopt;
    const double price = p.get<double>();
    if (!std::isfinite(price)) return std::nullopt;
    return DPoint::fromMs(*ms, price);
}

// ---- Drawing

Drawing::Drawing(QString id, DrawTool tool, std::vector<DPoint> pts, QString text,
                 std::shared_ptr<const Json> attrs)
    : m_id(std::move(id))
    , m_tool(tool)
    , m_pts(std::move(pts))
    , m_text(std::move(text))
    , m_attrs(std::move(attrs)) {}

const Json& Drawing::attrs() const {
    return m_attrs ? *m_attrs : emptyObject();
}

bool Drawing::locked() const {
    const Json& a = attrs();
    if (!a.is_object()) return false;
    const auto it = a.find("locked");
    // Only a JSON true locks the drawing; 1 or "true" does not.
    return it != a.end() && it->is_boolean() && it->get<bool>();
}

std::vector<double> Drawing::levels() const {
    const Json& a = attrs();
    const Json* stored = a.is_object() ? member(a, "levels") : nullptr;
    // A missing, null or non-array value gives the default levels, while an array without usable
    // numbers gives an empty list.
    if (!stored || !stored->is_array()) {
        return {kDefaultFibLevels.begin(), kDefaultFibLevels.end()};
    }
    std::vector<double> out;
    for (const Json& v : *stored) {
        if (!v.is_number()) continue;
        const double d = v.get<double>();
        if (!std::isfinite(d)) continue;
        out.push_back(d);
        // The cap counts accepted levels, so skipped entries do not use it up.
        if (out.size() == 20) break;
    }
    return out;
}

// The points are entry, stop and target. Entry 1.10, stop 1.09 and target 1.12 give 0.02 / 0.01 =
// 2. Too few points, or a stop at the entry price, give 0 and avoid a division by zero.
double Drawing::rr() const {
    if (m_pts.size() < 3) return 0;
    const double risk = std::fabs(m_pts[0].price() - m_pts[1].price());
    if (risk == 0) return 0;
    const double reward = std::fabs(m_pts[2].price() - m_pts[0].price());
    return reward / risk;
}

Drawing Drawing::copyWith(std::optional<std::vector<DPoint>> pts,
                          std::optional<QString> text) const {
    // On a locked drawing new points are dropped without an error, while a new text is still
    // taken. The attributes are shared with the copy, which is possible because they are const.
    std::vector<DPoint> newPts = (pts && !locked()) ? std::move(*pts) : m_pts;
    QString newText = text ? std::move(*text) : m_text;
    return Drawing(m_id, m_tool, std::move(newPts), std::move(newText), m_attrs);
}

Json Drawing::toJson() const {
    // Starts from the stored record and overwrites the keys below. Both key sets are written,
    // "kind" with "points" and "tool" with "pts", so a reader of either finds the drawing.
    Json out = attrs().is_object() ? attrs() : Json::object();

    out["kind"] = std::string(drawToolKind(m_tool));

    Json points = Json::array();
    const auto addPoint = [&points](const DPoint& p) {
        Json o = Json::object();
        o["time"] = static_cast<std::int64_t>(p.timeMs());
        o["price"] = p.price();
        points.push_back(std::move(o));
    };
    // The "kind" key set stores a retracement from its 0 level to its 1 level.
    if (m_tool == DrawTool::fib) {
        std::for_each(m_pts.rbegin(), m_pts.rend(), addPoint);
    } else {
        std::for_each(m_pts.begin(), m_pts.end(), addPoint);
    }
    out["points"] = std::move(points);

    // A stored colour or width is kept. A null counts as absent and gets the default.
    if (!member(out, "colour")) out["colour"] = kDefaultColour;
    if (!member(out, "width")) out["width"] = 1;
    if (m_tool == DrawTool::fib) {
        Json levels = Json::array();
        // Writes the levels as levels() reads them, so entries it skips are not stored again.
        // `this->` is needed because the local variable hides the method.
        for (double l : this->levels()) levels.push_back(l);
        out["levels"] = std::move(levels);
    }
    out["id"] = m_id.toStdString();
    out["tool"] = std::string(drawToolName(m_tool));
    Json pts = Json::array();
    for (const DPoint& p : m_pts) pts.push_back(p.toJson());
    out["pts"] = std::move(pts);
    if (!m_text.isEmpty()) out["text"] = m_text.toStdString();
    return out;
}

std::optional<Drawing> Drawing::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;

    const Json* kind = member(value, "kind");
    // Decides both the tool key and the point list. A record with a "kind" that cannot be read is
    // refused; it does not fall back to "tool" and "pts".
    const bool kindSet = kind != nullptr;

    std::optional<DrawTool> tool;
    if (kindSet) {
        if (!kind->is_string()) return std::nullopt;
        const auto& k = kind->get_ref<const std::string&>();
        if (k == "fibonacci") {
            tool = DrawTool::fib;
        } else if (k == "riskreward") {
            tool = DrawTool::position;
        } else {
            tool = drawToolFromName(k);
        }
    } else {
        const Json* name = member(value, "tool");
        if (!name || !name->is_string()) return std::nullopt;
        tool = drawToolFromName(name->get_ref<const std::string&>());
    }
    if (!tool) return std::nullopt;

    const auto raw = value.find(kindSet ? "points" : "pts");
    if (raw == value.end() || !raw->is_array()) return std::nullopt;

    std::vector<DPoint> pts;
    pts.reserve(raw->size());
    // An unreadable point is dropped on its own, and the record is refused only if too few remain.
    // A trend line with three entries, one of them bad, still has its two points. Object entries
    // are turned into pairs so that DPoint::fromJson does the checking for both forms.
    for (const Json& element : *raw) {
        std::optional<DPoint> p;
        if (element.is_object()) {
            const Json* t = member(element, "time");
            const Json* pr = member(element, "price");
            if (t && pr) p = DPoint::fromJson(Json::array({*t, *pr}));
        } else {
            p = DPoint::fromJson(element);
        }
        if (p) pts.push_back(*p);
    }
    if (static_cast<int>(pts.size()) < drawToolMinPoints(*tool)) return std::nullopt;

    const auto id = value.find("id");
    const auto text = value.find("text");
    // Back from the stored order to the drawing's own; "pts" is already in that order.
    if (kindSet && *tool == DrawTool::fib) std::reverse(pts.begin(), pts.end());

    // The whole record is kept as the attributes, which is where toJson, locked() and levels()
    // find their keys.
    return Drawing(id == value.end() ? QString() : textOf(*id), *tool, std::move(pts),
                   text == value.end() ? QString() : textOf(*text),
                   std::make_shared<const Json>(value));
}

// ---- Editing and geometry

Drawing makePosition(const QString& id, const DPoint& entry, const DPoint& stop) {
    // Puts the target on the other side of the entry at twice the risk: entry 1.10 with stop 1.09
    // gives 1.12, and with stop 1.11 gives 1.08. It shares the stop's time.
    const double target = entry.price() + 2 * (entry.price() - stop.price());
    return Drawing(id, DrawTool::position, {entry, stop, DPoint::fromMs(stop.timeMs(), target)});
}

// Returns a changed copy. An index outside the points changes nothing, and a locked drawing keeps
// its points because the result goes through copyWith.
Drawing moveHandle(const Drawing& drawing, int index, const DPoint& point) {
    std::vector<DPoint> pts = drawing.pts();
    const bool inRange = index >= 0 && index < static_cast<int>(pts.size());
    if (drawing.tool() == DrawTool::position && pts.size() > 2 && index >= 0 && index <= 2) {
        if (index == 0) {
            // Taken before pts[0] is replaced. Stop and target shift by the same price and keep
            // their times, so the risk and reward distances stay as they were.
            const double d = point.price() - pts[0].price();
            pts[0] = point;
            pts[1] = DPoint::fromMs(pts[1].timeMs(), pts[1].price() + d);
            pts[2] = DPoint::fromMs(pts[2].timeMs(), pts[2].price() + d);
        } else {
            // Stop and target share one time, so dragging either moves the other sideways while
            // its price stays.
            const int other = index == 1 ? 2 : 1;
            pts[index] = point;
            pts[other] = DPoint::fromMs(point.timeMs(), pts[other].price());
        }
    } else if (inRange) {
        pts[index] = point;
    }
    return drawing.copyWith(std::move(pts));
}

// Extends the ray to the first edge it meets, with t counted in steps from `from` to `through`.
// From (10, 10) through (20, 15) in a 100 by 50 area, the right edge is at t = 9 and the bottom at
// t = 8, so the end is (90, 50).
QPointF rayEnd(QPointF from, QPointF through, QSizeF size) {
    const QPointF d = through - from;
    std::optional<double> best;
    const auto consider = [&best](double t) {
        // A negative t is an edge behind the start and is ignored.
        if (t >= 0 && (!best || t < *best)) best = t;
    };
    if (d.x() > 0) consider((size.width() - from.x()) / d.x());
    if (d.x() < 0) consider(-from.x() / d.x());
    if (d.y() > 0) consider((size.height() - from.y()) / d.y());
    if (d.y() < 0) consider(-from.y() / d.y());
    // Two equal points give no direction and so no candidate.
    if (!best) return through;
    return from + d * *best;
}

QPointF channelOffset(QPointF a, QPointF b, QPointF c) {
    const QPointF d = b - a;
    // The shift is vertical, from the baseline to c at c's x: a (0, 0), b (10, 10) and c (4, 10)
    // give (0, 6). For a nearly vertical baseline the slope would divide by almost zero, so the
    // shift is horizontal instead.
    if (std::fabs(d.x()) >= 0.000001) {
        return {0, c.y() - (a.y() + (c.x() - a.x()) * d.y() / d.x())};
    }
    return {c.x() - a.x(), 0};
}

// ---- The stored lists

std::vector<Drawing> drawingsFor(const Json& chart, const QString& symbol) {
    std::vector<Drawing> out;
    if (!chart.is_object()) return out;
    const auto all = chart.find("drawings");
    if (all == chart.end() || !all->is_object()) return out;
    const auto list = all->find(symbol.toStdString());
    if (list == all->end() || !list->is_array()) return out;

    // Records that cannot be read are left out here; withDrawings finds them again in the chart
    // and keeps them.
    for (const Json& record : *list)
        if (auto d = Drawing::fromJson(record)) out.push_back(std::move(*d));
    // The callback rebuilds a drawing under a new id. Its attributes may still hold the old id,
    // which toJson overwrites.
    giveUniqueIds(out, QStringLiteral("d"), [](const Drawing& d, const QString& id) {
        return Drawing(id, d.tool(), d.pts(), d.text(), d.sharedAttrs());
    });
    return out;
}

DrawingLimitError::DrawingLimitError()
    : std::runtime_error("Up to 60 drawings per symbol. Remove a drawing before adding another.") {}

Json withDrawings(const Json& chart, const QString& symbol, const std::vector<Drawing>& drawings) {
    const std::string key = symbol.toStdString();
    Json result = chart.is_object() ? chart : Json::object();
    Json all = Json::object();
    if (const auto it = result.find("drawings"); it != result.end() && it->is_object()) all = *it;

    Json list = Json::array();
    // Counts the stored records that can be read, for the limit below. Unreadable ones go straight
    // into the new list, ahead of the drawings, and do not count towards the limit.
    std::size_t storedReadable = 0;
    if (const auto it = all.find(key); it != all.end() && it->is_array()) {
        for (const Json& record : *it) {
            if (Drawing::fromJson(record)) {
                ++storedReadable;
            } else {
                list.push_back(record);
            }
        }
    }
    // Over the cap a new drawing is refused rather than left out; a list that already holds more
    // (written elsewhere) may still be edited or thinned without losing any of it.
    if (drawings.size() > static_cast<std::size_t>(kMaxDrawingsPerSymbol) &&
        drawings.size() > storedReadable) {
        throw DrawingLimitError();
    }
    for (const Drawing& d : drawings) list.push_back(d.toJson());

    // Replaces this symbol's list only; other symbols and the chart's other keys are carried over.
    all[key] = std::move(list);
    result["drawings"] = std::move(all);
    return result;
}

// `change` edits the list in place. The chart passed in stays as it was, also when withDrawings
// throws because the list grew past the limit.
Json withDrawingsChanged(const Json& chart, const QString& symbol, const DrawingsChange& change) {
    std::vector<Drawing> drawings = drawingsFor(chart, symbol);
    change(drawings);
    return withDrawings(chart, symbol, drawings);
}

// ---- Identifiers

QString newDrawingId() {
    return drawingIds().next();
}

void setDrawingIdClock(std::function<qint64()> microsNow) {
    drawingIds().setClock(std::move(microsNow));
}

}  // namespace ov
