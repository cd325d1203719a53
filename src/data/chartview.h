#pragma once

#include <QString>

#include <optional>

#include "core/json.h"

namespace ov {

// The chart's display settings, shared by every chart of the account. Kept as the object under
// "view" in the chart preferences map and read afresh from there. Text fields take any text; a
// value outside the known ones behaves as each reader's "any other" case.
struct ChartView {
    QString dockSize = QStringLiteral("m");      // "xs", "s", "m", "l"
    bool levels = false;                         // key support/resistance levels shown
    QString dockPos = QStringLiteral("bottom");  // "bottom", "top", "off"
    QString grid = QStringLiteral("normal");     // "none", "sparse", "normal", "dense"
    QString crosshair = QStringLiteral("hold");  // "hold", "off"
    bool hideDockDrawing = true;                 // no dock while a drawing tool is armed
    bool timeLines = false;                      // kept and written back, edited by nobody
    bool lastLine = true;                        // likewise
    bool ohlcBar = true;                         // likewise
    double slPoints = 0;                         // default stop distance of dock orders; 0 none
    double tpPoints = 0;                         // default target distance; 0 none

    // What `copyWith` may change; timeLines, lastLine and ohlcBar are always carried over.
    struct Change {
        std::optional<QString> dockSize = std::nullopt;
        std::optional<bool> levels = std::nullopt;
        std::optional<QString> dockPos = std::nullopt;
        std::optional<bool> hideDockDrawing = std::nullopt;
        std::optional<QString> grid = std::nullopt;
        std::optional<QString> crosshair = std::nullopt;
        std::optional<double> slPoints = std::nullopt;
        std::optional<double> tpPoints = std::nullopt;
    };
    ChartView copyWith(const Change& change) const;

    bool dockOff() const { return dockPos == QLatin1String("off"); }
    bool dockOnTop() const { return dockPos == QLatin1String("top"); }
    // Height of the trade dock: "xs" 44, "s" 54, "l" 78, anything else 66.
    int dockHeight() const;
    // Grid lines handed to the painter: "none" 0, "sparse" 3, "dense" 9, anything else 5.
    int gridCount() const;
    bool showCrosshair() const { return crosshair != QLatin1String("off"); }

    // The stored object: all eleven keys in their fixed order, "levels" as "on"/"off", the
    // distances as floating-point numbers.
    Json toMap() const;

    bool operator==(const ChartView&) const = default;
};

// The view stored in a chart preferences map; the defaults when "view" is not an object, and a
// field's default for every missing or unusable member. Never fails.
ChartView chartViewOf(const Json& chart);

// A copy of the chart preferences map with "view" replaced by the view's stored form; every other
// entry as it stood. This is the map to hand to the preferences' setChart.
Json withChartView(const Json& chart, const ChartView& view);

// The account screen's one-line dock summary: "Bottom · medium", "Top · extra small", "Hidden".
QString chartSettingsSummary(const ChartView& view);

}  // namespace ov
