#pragma once

#include <QDateTime>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ov {

// The drawing tools, in the order the tools sheet lists them.
enum class DrawTool {
    horizontal,
    vertical,
    trendline,
    ray,
    rectangle,
    fib,
    position,
    text,
    arrow,
    channel
};

inline constexpr std::array<DrawTool, 10> kDrawTools = {
    DrawTool::horizontal, DrawTool::vertical, DrawTool::trendline, DrawTool::ray,
    DrawTool::rectangle,  DrawTool::fib,      DrawTool::position,  DrawTool::text,
    DrawTool::arrow,      DrawTool::channel};

// The stored "tool" text: the value name ("fib", "position", ...).
std::string_view drawToolName(DrawTool tool);
// The stored "kind" text ("fibonacci", "riskreward", the value name otherwise).
std::string_view drawToolKind(DrawTool tool);
// The tool whose value name is exactly `name`.
std::optional<DrawTool> drawToolFromName(std::string_view name);
// How many anchor points a drawing of the tool needs.
int drawToolMinPoints(DrawTool tool);
// Display name and the one-line hint shown while the tool is armed.
QString drawToolLabel(DrawTool tool);
QString drawToolHint(DrawTool tool);

// At most this many drawings are stored per symbol.
inline constexpr int kMaxDrawingsPerSymbol = 60;

// An anchor point: an instant (whole milliseconds since the epoch) and a price.
class DPoint {
public:
    DPoint() = default;
    DPoint(const QDateTime& time, double price);
    static DPoint fromMs(qint64 ms, double price) {
        DPoint p;
        p.m_ms = ms;
        p.m_price = price;
        return p;
    }

    QDateTime time() const;  // local time
    qint64 timeMs() const { return m_ms; }
    double price() const { return m_price; }

    // [milliseconds as an integer, price]
    Json toJson() const;
    // A list whose first two elements are finite numbers, the time within the range of a time
    // value (|ms| <= 8.64e15); the time is truncated towards zero. Anything else: nothing.
    static std::optional<DPoint> fromJson(const Json& value);

    bool operator==(const DPoint&) const = default;

private:
    qint64 m_ms = 0;
    double m_price = 0;
};

// One drawing; an edit makes a new value. A drawing read from storage keeps its whole stored
// record as attributes, shared by every copy, so keys this system does not know survive a
// rewrite.
class Drawing {
public:
    Drawing(QString id, DrawTool tool, std::vector<DPoint> pts, QString text = {},
            std::shared_ptr<const Json> attrs = nullptr);

    const QString& id() const { return m_id; }
    DrawTool tool() const { return m_tool; }
    const std::vector<DPoint>& pts() const { return m_pts; }
    const QString& text() const { return m_text; }
    // The attribute map; an empty object for a drawing made here.
    const Json& attrs() const;
    const std::shared_ptr<const Json>& sharedAttrs() const { return m_attrs; }

    // The attribute "locked" is true: the points cannot change.
    bool locked() const;
    // The Fibonacci levels: the finite numbers of the attribute "levels" (at most 20) when it is
    // a list, else the eight defaults.
    std::vector<double> levels() const;
    // Reward to risk of a position drawing; 0 with fewer than three points or no risk.
    double rr() const;

    // Same id, tool and (shared) attributes; the points of a locked drawing never change.
    Drawing copyWith(std::optional<std::vector<DPoint>> pts,
                     std::optional<QString> text = std::nullopt) const;

    // The stored record, carrying the drawing in both key sets.
    Json toJson() const;
    // Reads a stored record in either key set; nothing when it cannot be read.
    static std::optional<Drawing> fromJson(const Json& value);

private:
    QString m_id;
    DrawTool m_tool;
    std::vector<DPoint> m_pts;
    QString m_text;
    std::shared_ptr<const Json> m_attrs;
};

inline constexpr std::array<double, 8> kDefaultFibLevels = {0,     0.236, 0.382, 0.5,
                                                            0.618, 0.786, 1,     1.618};

// A new risk/reward drawing: entry, stop and a target at the stop's time, priced for a ratio
// of 2.
Drawing makePosition(const QString& id, const DPoint& entry, const DPoint& stop);

// The drawing with the anchor at `index` moved to `point`. Moving a position's entry carries the
// stop and target with it; moving its stop or target gives the other one the same time.
Drawing moveHandle(const Drawing& drawing, int index, const DPoint& point);

// Where the ray from `from` through `through` leaves a canvas of `size` (origin top left).
QPointF rayEnd(QPointF from, QPointF through, QSizeF size);

// Displacement from the baseline a-b to its parallel through c: vertical, or horizontal for a
// vertical baseline.
QPointF channelOffset(QPointF a, QPointF b, QPointF c);

// The readable drawings stored for `symbol` in the chart preferences map, in stored order.
// Every drawing of the list has a distinct, non-empty id: a record read with an empty or
// repeated id gets one of its own, the same one at every read of the same list.
std::vector<Drawing> drawingsFor(const Json& chart, const QString& symbol);

// Refusal to store more drawings for a symbol than the cap allows. The chart map is unchanged.
class DrawingLimitError : public std::runtime_error {
public:
    DrawingLimitError();
    QString message() const { return QString::fromUtf8(what()); }
};

// A copy of the chart map whose list for `symbol` holds the unreadable stored records first,
// then the records of `drawings`. Throws DrawingLimitError when `drawings` has more than
// kMaxDrawingsPerSymbol entries and more than the symbol has stored now, so that nothing is ever
// dropped quietly.
Json withDrawings(const Json& chart, const QString& symbol, const std::vector<Drawing>& drawings);

// withDrawings with the symbol's readable drawings of this map as `change` leaves them.
using DrawingsChange = std::function<void(std::vector<Drawing>& drawings)>;
Json withDrawingsChanged(const Json& chart, const QString& symbol, const DrawingsChange& change);

// "d" and the current time in microseconds since the epoch; every id is greater than the one
// before (the previous one plus one when the clock has not moved on).
QString newDrawingId();
// Replaces the clock behind newDrawingId (microseconds since the epoch); an empty function
// restores the system clock.
void setDrawingIdClock(std::function<qint64()> microsNow);

}  // namespace ov
