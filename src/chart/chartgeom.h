#pragma once

#include <QColor>
#include <QDateTime>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "chart/drawing.h"

namespace ov {

// How the price bars are drawn; the value names are the stored chart style preference.
enum class ChartStyle { candles, bars, line };

std::string_view chartStyleName(ChartStyle style);
// The style whose name is `name`; anything else gives candles.
ChartStyle chartStyleFromName(std::string_view name);

// A horizontal price line handed to the painter.
struct ChartLine {
    double price = 0;
    QColor color;
    std::optional<QString> label;    // drawn at the line's left end; none: no label
    bool dashed = false;             // 4 px dash, 3 px gap
    std::optional<QString> closeId;  // the position a close box on this line closes
    bool closable = false;           // a box is drawn only with a closeId and a drawn label
};

// A close box drawn on a position line: its tap region and the position it closes.
struct ChartHit {
    QRectF rect;
    QString id;
};

// The fractional bar index of a time over ascending bar open times; outside the bars it
// extrapolates by whole bars of tfMs (one minute when tfMs is not above 0).
double indexOfTimeMs(const std::vector<qint64>& times, qint64 ms, qint64 tfMs);

// The inverse of indexOfTimeMs, in milliseconds since the epoch; the current time for an empty
// list. Throws std::out_of_range when the result is no time value (beyond +-8.64e15 ms, or the
// index is not a number).
qint64 msAtIndex(const std::vector<qint64>& times, qint64 tfMs, double index);

// msAtIndex as a local time.
QDateTime timeAtIndexMs(const std::vector<qint64>& times, qint64 tfMs, double index);

using TimeToX = std::function<double(qint64 ms)>;
using PriceToY = std::function<double(double price)>;

// The screen position of every anchor point of the drawing, in the drawing's order.
std::vector<QPointF> handleOffsets(const Drawing& drawing, const TimeToX& xOfTime,
                                   const PriceToY& yOf);

// The layout of the price pane as the last paint that drew something left it. The painter
// writes it; the chart screen reads it between paints. Logical pixels, origin top left.
struct ChartGeom {
    double top = 0;             // price at y = 0
    double bottom = 0;          // price at y = height
    double autoSpan = 0;        // top - bottom of the automatic price range at that paint
    double height = 0;          // of the price pane
    double right = 0;           // x of the plot's right edge
    double slot = 8;            // width of one bar's slot
    double offset = 0;          // fractional part of the horizontal scroll, in bars, [0, 1)
    int last = 0;               // the bar whose slot is anchored at the right edge
    std::vector<qint64> times;  // bar open times in ms, oldest first
    std::chrono::milliseconds tf = std::chrono::minutes(15);
    bool valid = false;  // a paint has filled the geometry
    std::vector<ChartHit> hits;

    // Bar index <-> x.
    double xOf(double index) const;
    double indexAtX(double x) const;
    // Price <-> y.
    double yOf(double price) const;
    double priceAt(double y) const;

    double indexOf(qint64 ms) const;
    double indexOf(const QDateTime& time) const { return indexOf(time.toMSecsSinceEpoch()); }
    double xOfTime(qint64 ms) const { return xOf(indexOf(ms)); }
    double xOfTime(const QDateTime& time) const { return xOfTime(time.toMSecsSinceEpoch()); }
    QPointF offsetOf(const DPoint& point) const;
    // The time at a fractional bar index; throws std::out_of_range like msAtIndex.
    qint64 timeMsAt(double index) const;
    QDateTime timeAt(double index) const;
    // The anchor point under a screen position: the exact inverse of offsetOf.
    DPoint pointAt(QPointF position) const;
    DPoint pointAt(double x, double y) const { return pointAt(QPointF(x, y)); }

    // The mappings as function values; they read this geometry, which must outlive them.
    TimeToX xOfTimeFn() const;
    PriceToY yOfFn() const;

    // The position id of the first close box whose region holds the point (left and top
    // inclusive, right and bottom exclusive).
    std::optional<QString> hitAt(QPointF position) const;

    // Whether `times` already describes bars of this count, first and last open time.
    bool timesMatch(std::size_t count, qint64 firstMs, qint64 lastMs) const;

    // A frozen copy for a drawing being placed or dragged: everything but the close boxes.
    ChartGeom snapshot() const;
};

}  // namespace ov
