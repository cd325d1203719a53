#pragma once

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "chart/chartgeom.h"
#include "chart/drawing.h"
#include "chart/indicators.h"
#include "core/theme/ovcolors.h"
#include "data/candle.h"
#include "data/slippage.h"

class QPainter;

namespace ov {

// The time axis along the bottom of every paint; what floats over the chart keeps clear of it.
inline constexpr double kChartTimeAxisHeight = 20;

// Everything one paint of the chart area shows. The chart screen fills it anew at every rebuild;
// the painter never changes it.
struct ChartPaintInput {
    QList<Candle> candles;  // oldest first; the frozen copy while a drawing is placed or dragged
    double slot = 8;        // width of one bar's slot in pixels
    double xOffset = 0;     // bars the newest bar is scrolled back from the right edge; may be < 0
    int digits = 5;         // price digits of the instrument
    double bid = 0;
    double ask = 0;
    std::vector<ChartLine> lines;  // positions, their stops and targets, then key levels
    std::optional<QPointF> crosshair;
    ChartStyle style = ChartStyle::candles;
    OvColors colors;
    std::chrono::milliseconds tf = std::chrono::minutes(15);  // length of one bar
    double legendTop = 104;                                   // y of the bar legend
    double dockBand = 0;                // pixels over the time axis a bottom trade dock covers
    double topClear = 0;                // pixels under the plot's top the controls and legend cover
    int gridLines = 5;                  // 0: no horizontal grid lines
    SlippageRule slippage;              // points 0: none drawn
    std::optional<double> priceCenter;  // manual price scale, with...
    std::optional<double> priceRange;   // ...its span from bottom to top
    std::vector<std::shared_ptr<const IndResult>> overlays;  // drawn over the bars
    std::vector<std::shared_ptr<const IndResult>> panes;     // one pane each, under the bars
    std::vector<Drawing> drawings;
    std::optional<QString> selectedId;  // the selected drawing
    std::vector<DPoint> draftPoints;    // anchors placed so far for a new drawing
    std::optional<Drawing> draft;       // preview of the drawing being placed
    std::optional<ChartGeom> frozen;    // scales to keep while a drawing is placed or dragged
    std::optional<ChartLine> dragLine;  // preview of a dragged stop or target
};

// Layout and scales of one paint, in canvas pixels.
struct ChartFrame {
    double width = 0;
    double height = 0;
    double right = 0;    // plot's right edge; the price axis is the 66 pixels beyond
    double axisTop = 0;  // top of the 20-pixel time axis
    double paneH = 0;    // height of each study pane
    double mainH = 0;    // height of the price pane (from y = 0)
    int paneCount = 0;
    double slot = 8;  // the slot width painted with
    double offset = 0;
    int last = 0;   // bar anchored at the right edge (may lie beyond the newest)
    int first = 0;  // visible bars: first to end
    int end = 0;
    double hi = 0;        // price at y = 0
    double lo = 0;        // price at y = mainH
    double autoSpan = 0;  // hi - lo of the automatic range, manual or not
    double clearTop = 0;  // the band of the price pane nothing floats over, whatever the range
    double clearBottom = 0;
    int crossBar = 0;  // the bar the legends describe

    double xOf(double index) const { return right - (last - index + 0.5 - offset) * slot; }
    double yOf(double price) const { return (hi - price) / (hi - lo) * mainH; }
};

// The frame of a paint, or nothing when the paint draws nothing (no bars, no room, no visible
// bar).
std::optional<ChartFrame> chartFrame(const ChartPaintInput& input, QSizeF size);

// The grid step for a wanted step x: 1, 2 or 5 times a power of ten (1 for x <= 0).
double chartNiceStep(double x);
// A study pane's value text: fewer decimals the larger the value.
QString chartNumText(double v, int digits);
// A value in a study pane whose scale runs from lo to hi: below 1 with the decimals that show the
// pane's span to three places (1 to 6), not the instrument's price digits.
QString chartPaneText(double v, double lo, double hi);
// Time axis labels fall on bar indexes that are multiples of this (about every 84 pixels).
int timeLabelEvery(double slot);
// "5/3" (day and month) for bars of four hours or longer, else the clock time "07:05".
QString timeAxisLabel(const QDateTime& time, std::chrono::milliseconds tf);
// The manual price span actually used for a wanted one: at least two price points (and enough
// for the centre's magnitude), at most 1000 times the automatic span. Nothing when the wanted
// span is not a positive finite number.
std::optional<double> boundedManualSpan(double wanted, double centre, int digits, double autoSpan);

namespace chartpaint {
struct Store;
}

// What chart paints keep from one frame to the next, for speed alone: the pixels never depend on
// it, a fresh cache and a warm one paint the same picture byte for byte.
//
// It keeps
// - pictures of the shapes and labels drawn with antialiasing (text, tags, boxed labels, close
//   boxes, handle rings, drawings up to 2048 pixels across), by shape, colours and offset from
//   the device pixel grid: blending a kept picture costs far less than filling the shape again.
//   A shape is kept from its second paint on; the shapes painted once are noted, and drawn
//   through the same kind of picture in a scratch buffer;
// - the fonts of the chart's few text styles, each with the texts laid out in it: making a font
//   and shaping a text cost more than drawing it;
// - the dash patterns of price lines by their ends, and the one-pixel pictures of those lines;
// - time axis labels by bar time and bar length: a local clock time costs a look at the time
//   zone files;
// - the stroke layer's buffers and the scratch buffer, as large as the largest paint needed.
//
// One rule bounds it: after a paint that leaves it holding more than `budget` bytes (as
// `bytes()` counts them), whatever that paint did not use is dropped. A steady chart keeps all
// it shows; what a moving crosshair or a scroll leaves behind goes once the budget is reached.
// The default is small on purpose: what other symbols and timeframes left is rarely drawn
// again, and a larger budget only kept it (a session through many charts plateaued 30 MB
// higher at 32 MB, with no paint faster).
//
// The chart's widget owns one for as long as it paints and hands it to every ChartPainter it
// makes; one cache serves one thread at a time.
class ChartPaintCache {
public:
    static constexpr std::size_t kDefaultBudget = std::size_t(8) << 20;

    explicit ChartPaintCache(std::size_t budget = kDefaultBudget);
    ~ChartPaintCache();
    ChartPaintCache(const ChartPaintCache&) = delete;
    ChartPaintCache& operator=(const ChartPaintCache&) = delete;

    // Bytes held, as the budget counts them.
    std::size_t bytes() const;

private:
    friend class ChartPainter;
    std::unique_ptr<chartpaint::Store> m_store;
};

// Paints the chart area from its inputs and leaves the layout of the price pane, with the close
// boxes of position lines, in the geometry. What it keeps between paints for speed lives in the
// cache it is given (see ChartPaintCache).
//
//     ChartPainter(input, m_geom, m_paintCache).paint(painter, size());
class ChartPainter {
public:
    ChartPainter(ChartPaintInput input, ChartGeom& geom, ChartPaintCache& cache);

    const ChartPaintInput& input() const { return m_in; }

    // Paints into any painter (a widget, an image) a canvas of `size` logical pixels. A paint
    // that draws nothing leaves the geometry as it was.
    void paint(QPainter& painter, QSizeF size) const;
    // The picture of paint, up to antialiasing, drawn through QPainter alone without the stroke
    // layer or kept pictures: the slower plain path that tests compare paint with.
    void paintPlain(QPainter& painter, QSizeF size) const;

private:
    void paint(QPainter& painter, QSizeF size, bool plain) const;

    ChartPaintInput m_in;
    ChartGeom& m_geom;
    chartpaint::Store& m_store;
    qint64 m_firstMs = 0;  // of the first and last bar
    qint64 m_lastMs = 0;
};

}  // namespace ov
