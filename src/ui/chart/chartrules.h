#pragma once

// The chart screen's rules that need no widget: which instrument it opens on, how the live bid
// is folded into the newest bar, the view transform's clamps, the hit tests of drawings and the
// lines handed to the painter. ChartTab calls them; the tests call them directly.

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "chart/chartgeom.h"
#include "chart/drawing.h"
#include "core/json.h"
#include "core/theme/ovcolors.h"
#include "data/account.h"
#include "data/candle.h"
#include "data/quote.h"

namespace ov {

// A currency pair or a precious metal, by asset class or by the letters of the symbol.
bool fxOrMetal(const Quote& quote);

// The quote the chart opens on (quotes not empty), in this order: the chart symbol's, the first
// position's that has a quote, the last symbol's, then a currency or metal quote: the one kept
// in `seedSymbol`, else one drawn with `draw(n)` (an index below n) and kept there. Without
// `mayDraw` (the preferences have no value yet) nothing is drawn and nothing kept: the first
// currency or metal quote stands in.
int openOn(const QList<Quote>& quotes, std::optional<qint64> chartSymbolId,
           const std::optional<QString>& lastSymbol, const QList<Position>& positions,
           std::optional<QString>& seedSymbol, bool mayDraw, const std::function<int(int)>& draw);

// The running high and low of the newest bar between fetches.
struct LiveBar {
    std::optional<QDateTime> time;  // open time of the tracked bar
    double high = 0;
    double low = 0;
};

// The bars with the bid folded into the newest one (or into a bar appended for a bucket the
// service has not delivered yet), the running high and low kept in `live`. The newest bar is
// never narrower than the service's own high and low of it. A bid that is no finite number
// folds nothing.
QList<Candle> foldBid(const QList<Candle>& bars, double bid, const QString& timeframe,
                      const QDateTime& now, LiveBar& live);

// ---- the view transform

inline constexpr double kMinBarWidth = 2;
inline constexpr double kMaxBarWidth = 40;
inline constexpr double kDefaultBarWidth = 8;

// A scale factor that is not a positive number counts as 1.
double usableFactor(double factor);
// The bar width of a pinch with horizontal factor h since its start; nothing for a change of
// 1% or less.
std::optional<double> pinchBarWidth(double startWidth, double h);
// The manual price span of a pinch with vertical factor v; nothing for a change of 1% or less
// or without a span to start from.
std::optional<double> pinchRange(double startRange, double v);
// The scroll after a horizontal move of dx pixels: -8 .. max(barCount - 10, 0).
double panOffset(double startOffset, double dx, double barWidth, int barCount);
// The price axis drag: the span grows by e for every 160 pixels down; nothing when the result
// is no positive finite number.
std::optional<double> axisRange(double startRange, double dy);

// ---- hit tests, in screen pixels of the live geometry

double segDist(QPointF p, QPointF a, QPointF b, bool ray = false);
// How far a point is from a drawing; 999 for "not on it".
double distTo(const Drawing& drawing, QPointF p, const ChartGeom& geom);
// The index of the nearest drawing closer than 16 pixels; the earlier one on a tie.
std::optional<int> hitDrawing(const std::vector<Drawing>& drawings, QPointF p,
                              const ChartGeom& geom);
// The first anchor within 24 pixels of the point.
std::optional<int> handleAt(const Drawing& drawing, QPointF p, const ChartGeom& geom);

inline constexpr double kDrawingHit = 16;
inline constexpr double kHandleHit = 24;

// ---- what the painter is handed

// Entry, stop-loss and take-profit lines of each position, in order.
std::vector<ChartLine> positionLines(const QList<Position>& positions, const OvColors& colors,
                                     bool readOnly);
// The support lines "S1 · 3×" in blue, then the resistance lines in the warning colour.
std::vector<ChartLine> levelLines(const OvColors& colors, const Json* levels);
// The chart menu's "Key levels" value: "Off", "Loading…" or "Up · 5 levels".
QString levelsValue(const Json* levels, bool levelsOn);

// ---- the top bar and the symbol picker

// The timeframe menu's twelve entries.
const QStringList& chartTimeframes();
// "M15  ·  15 minutes"
QString timeframeEntryText(const QString& code);
// The quotes whose symbol or description holds the query (trimmed, any case); all for an empty
// query. Indexes into quotes, in their order.
QList<int> matchingQuotes(const QList<Quote>& quotes, const QString& query);
// The style after `style` in the chart menu's cycle.
QString nextChartStyle(const QString& style);

}  // namespace ov
