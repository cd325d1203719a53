/*
 * Turns a chart input and a canvas size into a drawn chart. chartFrame works out the layout, the
 * visible bars and the price range as plain numbers; paint copies them into the caller's ChartGeom
 * and runs a chartpaint::Frame through its steps in a fixed order, later ones lying on top. Frame
 * draws small shapes and labels through pictures that the Store keeps between paints, and sends
 * long strokes and tall fills down cheaper paths. Store::beginPaint and endPaint must enclose a
 * paint, because endPaint drops entries which that paint did not use.
 */
#include "ui/chart/chartpainter.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <QRect>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/formats.h"
#include "core/theme/ovtext.h"
#include "ui/chart/chartpainter_p.h"

namespace ov {

namespace {

// The strip at the right for price labels and tags; the plot ends where it begins.
constexpr double kAxisWidth = 66;
constexpr double kAxisHeight = kChartTimeAxisHeight;
// A study pane grows no taller than this, however much room there is.
constexpr double kMaxPaneHeight = 78;
// The price pane must be taller than this: chartFrame first gives up the dock's band to reach it,
// and then returns no frame.
constexpr double kMinMainHeight = 60;

// Bounds that keep the frame's integers and mappings defined whatever the inputs hold; the chart
// screen's own limits (2 to 40 px slots, -8 to count - 10 bars of scroll) lie well inside them.
constexpr double kMinSlot = 0.25;
// An upper bound as well as a lower one keeps the count of visible bars, width over slot, a
// sensible number.
constexpr double kMaxSlot = 4096;
constexpr double kMaxScroll = 1e6;

// The smallest price span that can be set by hand, in points of the instrument.
constexpr double kManualMinPoints = 2;
// The largest span that can be set by hand, as a multiple of the automatic one.
constexpr double kManualMaxFactor = 1000;

bool finite(double v) {
    return std::isfinite(v);
}

// The smallest price step shown at this many digits: 5 gives 0.00001. The clamp keeps odd digit
// counts from giving a step of zero or infinity.
double pointOf(int digits) {
    return std::pow(10.0, -std::clamp(digits, 0, 10));
}

}  // namespace

// Rounds a step to 1, 2, 5 or 10 times a power of ten. For 0.0037 the power is 0.001 and the ratio
// 3.7, so the result is 0.005. Zero, negative and non-finite input, including NaN, gives 1.
double chartNiceStep(double x) {
    if (!(x > 0) || !finite(x)) return 1;
    const double m = std::pow(10.0, std::floor(std::log10(x)));
    const double r = x / m;
    if (r < 1.5) return m;
    if (r < 3) return 2 * m;
    if (r < 7) return 5 * m;
    return 10 * m;
}

// The larger the number, the fewer its decimals: 1234.5 gets none, 56.78 one and 3.14159 two.
// Below 1 it gets one more than the digits, up to six, so that small study values do not all read
// as zero.
QString chartNumText(double v, int digits) {
    const double a = std::fabs(v);
    int decimals = std::min(std::clamp(digits, 0, 10) + 1, 6);
    if (a >= 1000) {
        decimals = 0;
    } else if (a >= 10) {
        decimals = 1;
    } else if (a >= 1) {
        decimals = 2;
    }
    return fixedText(v, decimals);
}

// Takes the decimals from the height of the scale, not from the value. A span of 0.05 has a
// logarithm that rounds down to -2, so it asks for 4 places. One is taken off because chartNumText
// adds it again. Values of 1 and above still follow chartNumText's own limits, and an empty span
// counts as 2 places.
QString chartPaneText(double v, double lo, double hi) {
    const double span = hi - lo;
    const int places =
        finite(span) && span > 0 ? std::clamp(2 - int(std::floor(std::log10(span))), 1, 6) : 2;
    return chartNumText(v, places - 1);
}

// How many bars lie from one time label to the next, so that labels stand at least 84 px apart: a
// slot of 8 px gives 10.5, rounded up to 11. The clamp comes before the cast, which would be
// undefined for a number too large for int.
int timeLabelEvery(double slot) {
    if (!(slot > 0)) return 1;
    return static_cast<int>(std::clamp(std::ceil(84.0 / slot), 1.0, 1e6));
}

// Timeframes of four hours and more show day and month, such as 7/3 for the seventh of March;
// shorter ones show the clock.
QString timeAxisLabel(const QDateTime& time, std::chrono::milliseconds tf) {
    if (tf >= std::chrono::hours(4)) {
        const QDate d = time.date();
        return QStringLiteral("%1/%2").arg(d.day()).arg(d.month());
    }
    return fmtClock(time);
}

// Limits a span set by hand. At a centre of 1.1 with 5 digits the least is two points, 0.00002,
// and with an automatic span of 0.01 the most is 10. Around very large prices the least is a
// billionth of the centre instead, so that top and bottom remain different numbers. NaN, zero or a
// negative span gives no result, and the caller keeps its automatic range.
std::optional<double> boundedManualSpan(double wanted, double centre, int digits, double autoSpan) {
    if (!(wanted > 0) || !finite(centre)) return std::nullopt;
    const double lower = std::max(kManualMinPoints * pointOf(digits), std::fabs(centre) * 1e-9);
    // The upper limit is never below the lower one, as std::clamp requires. Without a usable
    // automatic span both are the same, and the result is the least span.
    const double upper =
        finite(autoSpan) && autoSpan > 0 ? std::max(lower, autoSpan * kManualMaxFactor) : lower;
    return std::clamp(wanted, lower, upper);
}

// Works in one pass from layout to bars to prices. Later sources of the price range replace
// earlier ones: the automatic range, then the one set by hand, then the frozen one. No result
// means that nothing can be drawn: the canvas is too small, there are no bars, or none of them is
// in view.
std::optional<ChartFrame> chartFrame(const ChartPaintInput& in, QSizeF size) {
    ChartFrame f;
    f.width = size.width();
    f.height = size.height();
    if (!finite(f.width) || !finite(f.height)) return std::nullopt;

    // Layout.
    f.right = f.width - kAxisWidth;
    f.axisTop = f.height - kAxisHeight;
    f.paneCount = static_cast<int>(in.panes.size());
    // Study panes stand above the band a bottom dock covers, while the price pane keeps room.
    const auto stack = [&f](double floor) {
        // Together the panes take at most 48 % of the height. With a floor of 600 and three panes,
        // 96 px each is cut to 78 and the price pane gets 366; with a floor of 300 each gets 48
        // and the price pane 156.
        f.paneH = f.paneCount > 0 ? std::min(floor * 0.48 / f.paneCount, kMaxPaneHeight) : 0;
        f.mainH = floor - f.paneCount * f.paneH;
    };
    const double band = finite(in.dockBand) ? std::clamp(in.dockBand, 0.0, f.axisTop) : 0;
    // With study panes the dock's band is taken off the stack's floor. Without them the price pane
    // runs on behind the dock, and the band returns below as bottomRoom.
    stack(f.paneCount > 0 ? f.axisTop - band : f.axisTop);
    // If the band leaves the price pane too little height, the layout is made again as though
    // there were no dock.
    if (!(f.mainH > kMinMainHeight)) stack(f.axisTop);
    if (in.candles.isEmpty() || !(f.right > 0) || !(f.mainH > kMinMainHeight)) {
        return std::nullopt;
    }

    // Visible range.
    const auto count = static_cast<int>(std::min<qsizetype>(in.candles.size(), 1 << 30));
    // A slot that is not finite falls back to 8 px.
    f.slot = finite(in.slot) ? std::clamp(in.slot, kMinSlot, kMaxSlot) : 8;
    const double xOffset =
        finite(in.xOffset) ? std::clamp(in.xOffset, -kMaxScroll, count + kMaxScroll) : 0;
    // Scroll is counted in bars and split into whole bars and a fraction. With 300 bars, 2.25
    // gives offset 0.25 and last bar 297. Rounding down also serves negative scroll: -3.5 gives
    // offset 0.5 and last 303, which leaves empty room right of the newest bar.
    const double whole = std::floor(xOffset);
    f.offset = xOffset - whole;
    f.last = static_cast<int>(count - whole - 1);
    // A frozen view brings its own position, so bars that arrive later do not move it.
    if (in.frozen) {
        f.offset = finite(in.frozen->offset) ? in.frozen->offset : 0;
        f.last = in.frozen->last;
    }
    // Rounded up so that a bar partly cut off at the left still counts: 800 px at 8 px a slot are
    // 100 bars, and with last 297 the first is 197.
    const double span = std::ceil(f.right / f.slot);
    // last may lie beyond the newest bar and is what x positions count from; end is the last bar
    // that exists.
    f.end = std::min(count - 1, f.last);
    f.first = static_cast<int>(std::max(static_cast<double>(f.last) - span, 0.0));
    // True when the view has moved past the oldest bar: last -1 gives end -1 against first 0.
    if (f.end < f.first) return std::nullopt;

    // Price range.
    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    // A value that is not finite is skipped, so a gap in a series cannot spoil the range.
    const auto widen = [&hi, &lo](double v) {
        if (!finite(v)) return;
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    };
    // One walk over the bars for the range and the true ranges below.
    double trSum = 0;
    int trCount = 0;
    for (int i = f.first; i <= f.end; ++i) {
        const Candle& c = in.candles[i];
        widen(c.high);
        widen(c.low);
        // The first bar of the list has no earlier close to measure from, so it adds to the price
        // range but not to the true ranges.
        if (i < 1) continue;
        const double prev = in.candles[i - 1].close;
        // The true range counts a gap from the previous close: with high 1.20, low 1.10 and a
        // previous close of 1.05 it is 0.15, not 0.10.
        const double tr =
            std::max({c.high - c.low, std::fabs(c.high - prev), std::fabs(c.low - prev)});
        if (!finite(tr)) continue;
        trSum += tr;
        ++trCount;
    }
    for (const auto& result : in.overlays) {
        if (!result) continue;
        for (const Series& s : result->series) {
            // A series may be shorter than the bars or run on past them. It is read up to last,
            // not end, so values drawn ahead of the newest bar still fit into the range.
            const int to = std::min<qint64>(f.last, qint64(s.values.size()) - 1);
            for (int k = f.first; k <= to; ++k) widen(s.values[k]);
        }
    }
    // The live prices widen the range only while the newest bar is in view; scrolled back, they
    // would squash old bars that lie far from them. The ask can raise the top but does not lower
    // the bottom.
    if (f.end == count - 1) {
        if (finite(in.bid)) {
            hi = std::max(hi, in.bid);
            lo = std::min(lo, in.bid);
        }
        if (finite(in.ask)) hi = std::max(hi, in.ask);
    }
    // With no finite price at all the range starts at zero, and the least span below opens it up.
    if (!finite(hi) || !finite(lo)) hi = lo = 0;

    const double atr = trCount > 0 ? trSum / trCount : hi - lo;
    // Keeps a quiet market from filling the pane with tiny moves. With 5 digits and a mean true
    // range of 0.0002 the least span is 0.0012, so a range of 0.0004 is widened around its middle.
    const double minSpan = std::max(6 * atr, 20 * pointOf(in.digits));
    if (hi - lo < minSpan) {
        const double mid = (hi + lo) / 2;
        hi = mid + minSpan / 2;
        lo = mid - minSpan / 2;
    }
    const double margin = (hi - lo) * 0.08;
    hi += margin;
    lo -= margin;
    // Prices and the lines near them stay out from under what floats over the plot: the top
    // controls and legend, and a bottom dock over the price pane. At least 40 % of the pane is
    // left to the prices.
    double topRoom = finite(in.topClear) ? std::max(0.0, in.topClear) : 0;
    double bottomRoom = f.paneCount == 0 ? band : 0;
    if (const double room = topRoom + bottomRoom; room > 0) {
        // Both rooms shrink in the same proportion. In a pane of 400 px, 200 above and 100 below
        // exceed the limit of 240 and become 160 and 80, which leaves 160 px for the prices.
        const double most = f.mainH * 0.6;
        if (room > most) {
            topRoom *= most / room;
            bottomRoom *= most / room;
        }
        // The price of one pixel in the part that stays clear. Extending the range by that much
        // for each reserved pixel moves the prices out from under the reserved parts without
        // changing the clear part's scale.
        const double perPixel = (hi - lo) / (f.mainH - topRoom - bottomRoom);
        hi += topRoom * perPixel;
        lo -= bottomRoom * perPixel;
    }
    f.clearTop = topRoom;
    f.clearBottom = f.mainH - bottomRoom;
    // Taken before a range set by hand or a frozen one replaces hi and lo, since it is the measure
    // that boundedManualSpan limits a span by.
    f.autoSpan = hi - lo;

    if (in.priceCenter && in.priceRange) {
        if (const auto span =
                boundedManualSpan(*in.priceRange, *in.priceCenter, in.digits, f.autoSpan)) {
            const double top = *in.priceCenter + *span / 2;
            const double bottom = *in.priceCenter - *span / 2;
            // Halving and adding may round top and bottom to the same number, and such a range is
            // dropped in favour of the automatic one.
            if (finite(top) && finite(bottom) && top > bottom) {
                hi = top;
                lo = bottom;
            }
        }
    }
    // The frozen range comes after the one set by hand and so wins over it.
    if (in.frozen && finite(in.frozen->top) && finite(in.frozen->bottom) &&
        in.frozen->top > in.frozen->bottom) {
        hi = in.frozen->top;
        lo = in.frozen->bottom;
    }
    if (!(hi > lo)) {
        // Prices so large that 20 points vanish in rounding: any visible span will do.
        const double mid = (hi + lo) / 2;
        // The second 1e-9 serves a middle at or near zero, where a share of the price would be
        // nothing.
        const double pad = std::max(std::fabs(mid) * 1e-9, 1e-9);
        hi = mid + pad;
        lo = mid - pad;
    }
    f.hi = hi;
    f.lo = lo;

    // The bar the legends describe.
    f.crossBar = f.end;
    if (in.crosshair && in.crosshair->x() < f.right) {
        // Turns x back into a bar. A bar's centre lies half a slot left of its right edge: with
        // right 800, slot 8, offset 0 and last 297, x 780 gives 2.5 - 0.5 = 2 bars back, so bar
        // 295. An index outside the list leaves the last visible bar in place.
        const double index =
            f.last - std::round((f.right - in.crosshair->x()) / f.slot + f.offset - 0.5);
        if (index >= 0 && index < count) f.crossBar = static_cast<int>(index);
    }
    return f;
}

// A local time's milliseconds cost a look at the time zone files each (comparing two local times
// too): those of the first and last bar are taken once, not at every paint.
ChartPainter::ChartPainter(ChartPaintInput input, ChartGeom& geom, ChartPaintCache& cache)
    : m_in(std::move(input)), m_geom(geom), m_store(*cache.m_store) {
    // A frozen view carries its own times, which paint uses, so nothing is converted for it.
    if (!m_in.frozen && !m_in.candles.isEmpty()) {
        m_firstMs = m_in.candles.front().time.toMSecsSinceEpoch();
        m_lastMs = m_in.candles.back().time.toMSecsSinceEpoch();
    }
}

ChartPaintCache::ChartPaintCache(std::size_t budget)
    : m_store(std::make_unique<chartpaint::Store>(budget)) {}

// Deleting through unique_ptr needs the full Store type, which is known at this point.
ChartPaintCache::~ChartPaintCache() = default;

std::size_t ChartPaintCache::bytes() const {
    return m_store->bytes;
}

void ChartPainter::paint(QPainter& painter, QSizeF size) const {
    paint(painter, size, false);
}

// Draws the same chart by the painter's ordinary means: Frame then uses neither kept pictures nor
// the stroke layer.
void ChartPainter::paintPlain(QPainter& painter, QSizeF size) const {
    paint(painter, size, true);
}

// Fills the shared geometry, then draws. Without a frame it returns before touching either, so the
// geometry keeps the values of the last chart that was drawn.
void ChartPainter::paint(QPainter& painter, QSizeF size, bool plain) const {
    const std::optional<ChartFrame> frame = chartFrame(m_in, size);
    if (!frame) return;
    const ChartFrame& f = *frame;

    // Whoever reads the geometry afterwards gets the mapping this paint used, so pointer positions
    // can be matched to what is on the screen.
    m_geom.top = f.hi;
    m_geom.bottom = f.lo;
    m_geom.autoSpan = f.autoSpan;
    m_geom.height = f.mainH;
    m_geom.right = f.right;
    m_geom.slot = f.slot;
    m_geom.offset = f.offset;
    m_geom.last = f.last;
    m_geom.tf = m_in.tf;
    m_geom.valid = true;
    if (m_in.frozen) {
        m_geom.times = m_in.frozen->times;
    } else {
        // Converting local bar times is the costly part: done only when the bars changed.
        const auto count = static_cast<std::size_t>(m_in.candles.size());
        // The count and the first and last time stand for the whole list, so deciding whether to
        // convert costs the same however many bars there are.
        if (!m_geom.timesMatch(count, m_firstMs, m_lastMs)) {
            m_geom.times.clear();
            m_geom.times.reserve(count);
            for (const Candle& c : m_in.candles) m_geom.times.push_back(c.time.toMSecsSinceEpoch());
        }
    }

    painter.save();
    // Comes before anything is taken from the store. endPaint must come after the last drawing
    // step, since it may free what the steps were given.
    m_store.beginPaint();
    chartpaint::Frame fr(painter, m_in, f, m_geom.times, m_store, plain);

    // The grid goes before the clip because its price labels stand right of the plot.
    fr.grid();
    fr.clipTo(QRectF(0, 0, f.right, f.mainH));
    // The steps up to endStrokes share one open stroke layer. The drawings come after it:
    // strokeLine opens the layer for itself and refuses while it is already open.
    fr.beginStrokes(QRectF(0, 0, f.right, f.mainH));
    fr.clouds();
    fr.bars();
    fr.overlaySeries();
    fr.endStrokes();
    fr.drawings();
    fr.draftPoints();
    fr.unclip();
    // The hits are gathered in a list of their own and replace the old ones as a whole, so none
    // from an earlier paint remains.
    std::vector<ChartHit> hits;
    fr.priceLines(hits);
    m_geom.hits = std::move(hits);
    fr.dragLine();
    fr.bidAsk();
    fr.slippage();
    fr.horizontalTags();
    fr.panes();
    fr.timeAxis();
    fr.crosshair();
    fr.legend();
    painter.restore();
    m_store.endPaint();
}

namespace chartpaint {

// The rows of a tall blit lie far apart in memory, and each costs a trip there when the engine
// first touches it: asking for them all at once lets the trips overlap.
void prefetchRows(QPainter& p, QRect r) {
    // Only an image in memory can be fetched ahead, and only one of 4 bytes a pixel fits the
    // address sum below. Fewer than 16 rows are not worth the loop.
    QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || r.height() < 16) return;
    const auto* image = static_cast<const QImage*>(device);
    if (image->depth() != 32) return;
    r &= image->rect();
    if (r.isEmpty()) return;
    const uchar* bits = image->constBits();
    const qsizetype stride = image->bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = bits + y * stride;
        // Steps of 16 pixels are 64 bytes, the usual size of a cache line. Going 15 past the right
        // end and cutting back to it makes sure that the last pixel is reached: from 0 to 20 the
        // steps touch 0, 16 and 20.
        for (int x = r.left(); x <= r.right() + 15; x += 16) {
            __builtin_prefetch(row + std::min(x, r.right()) * 4, 1, 3);
        }
    }
}

// The same for a slanted line, where one pixel in each row is enough: the walk goes down the rows
// and works out the line's x for each.
void prefetchLine(QPainter& p, QPointF a, QPointF b) {
    QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return;
    const auto* image = static_cast<const QImage*>(device);
    if (image->depth() != 32) return;
    const QTransform& t = p.deviceTransform();
    a = t.map(a);
    b = t.map(b);
    // Also turns away NaN, since the comparison is then false, and keeps the casts to int defined.
    for (double v : {a.x(), a.y(), b.x(), b.y()}) {
        if (!(std::fabs(v) < 1e6)) return;
    }
    if (a.y() > b.y()) std::swap(a, b);
    const double top = std::max(0.0, std::floor(a.y()) - 2);
    const double bottom = std::min(double(image->height() - 1), std::ceil(b.y()) + 2);
    if (!(bottom - top >= 16)) return;
    // The change of x per row; after the swap b is the lower end. A level line has no rows to
    // divide by and gets 0.
    const double slope = b.y() > a.y() ? (b.x() - a.x()) / (b.y() - a.y()) : 0;
    const uchar* bits = image->constBits();
    const qsizetype stride = image->bytesPerLine();
    for (auto y = static_cast<int>(top); y <= static_cast<int>(bottom); ++y) {
        const double x = std::clamp(a.x() + (y - a.y()) * slope, 0.0, double(image->width() - 1));
        __builtin_prefetch(bits + y * stride + static_cast<qsizetype>(x) * 4, 1, 3);
    }
}

// Making a font and its metrics costs far more than laying out a label.
FontEntry& Store::font(int weight, double size, int dpi, qreal scale, QPaintDevice* device) {
    for (const auto& e : fonts) {
        if (e->weight == weight && e->size == size && e->dpi == dpi && e->scale == scale) {
            e->used = paint;
            return *e;
        }
    }
    const QFont qf = ov(QColor(), size, weight).font;
    // The number given to a font is part of the key of each picture with text. It only counts up,
    // so a font made anew cannot pick up pictures of one that was dropped.
    fonts.push_back(std::make_unique<FontEntry>(
        FontEntry{++fontIds, weight, size, dpi, scale, qf, QFontMetricsF(qf, device), {}, paint}));
    bytes += kFontBytes;
    return *fonts.back();
}

// Within the budget nothing is dropped, even if unused. Above it, whatever this paint did not use
// goes, while entries in use stay even if they alone exceed the budget, as the next paint will
// most likely need them.
void Store::endPaint() {
    if (bytes <= budget) return;
    const auto dropUnused = [this](auto& map) {
        std::erase_if(map, [this](const auto& entry) {
            if (entry.second.used == paint) return false;
            bytes -= entry.second.bytes;
            return true;
        });
    };
    dropUnused(pictures);
    dropUnused(seen);
    dropUnused(ruleShapes);
    dropUnused(rules);
    dropUnused(timeLabels);
    std::erase_if(fonts, [&](const std::unique_ptr<FontEntry>& e) {
        if (e->used == paint) {
            // A font still in use stays but loses the texts that this paint did not show.
            dropUnused(e->shaped);
            return false;
        }
        // The texts go with their font, so their bytes are given back before the font's own.
        for (const auto& [text, shaped] : e->shaped) bytes -= shaped.bytes;
        bytes -= kFontBytes;
        return true;
    });
}

// Lends out one buffer that grows and does not shrink. The image only points at it, so a second
// call may change or move the pixels of the first: finish with one picture before asking for the
// next. Pixels added by growing are zero, and the others are as they were last left.
QImage Store::scratch(QSize size) {
    const auto n = static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height());
    if (scratchPixels.size() < n) scratchPixels.resize(n, 0u);
    return QImage(reinterpret_cast<uchar*>(scratchPixels.data()), size.width(), size.height(),
                  size.width() * 4, QImage::Format_ARGB32_Premultiplied);
}

// What an entry is charged against the budget. This one is for a key that was merely seen, with no
// picture behind it yet.
std::size_t Store::footprint(bool) {
    return sizeof(Kept<bool>) + sizeof(ShapeKey) + 64;
}

std::size_t Store::footprint(const QImage& image) {
    return sizeof(Kept<QImage>) + 64 + static_cast<std::size_t>(image.sizeInBytes());
}

// QString holds two bytes for each UTF-16 unit.
std::size_t Store::footprint(const QString& text) {
    return sizeof(Kept<QString>) + 64 + static_cast<std::size_t>(text.size()) * 2;
}

std::size_t Store::footprint(const RuleShape&) {
    return sizeof(Kept<RuleShape>) + 64;
}

// Counts the picture twice over, once as a whole image and once as the runs of pixels taken from
// it, because both are kept.
std::size_t Store::footprint(const ShapePicture& picture) {
    return sizeof(Kept<ShapePicture>) + sizeof(ShapeKey) + 64 +
           static_cast<std::size_t>(picture.image.sizeInBytes()) +
           picture.runs.runs.size() * sizeof(PictureRun) + picture.runs.pixels.size() * 4;
}

std::size_t Store::footprint(const Shaped& shaped) {
    std::size_t glyphs = 0;
    for (const QGlyphRun& run : shaped.glyphs) glyphs += std::size_t(run.glyphIndexes().size());
    // A glyph's index and position, and the runs' own data.
    return sizeof(Kept<Shaped>) + 64 + shaped.glyphs.size() * 128 + glyphs * 20;
}

// Multiplies the alpha that the colour already has: 0.5 faded by 0.7 becomes 0.35.
QColor faded(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

Frame::Frame(QPainter& painter, const ChartPaintInput& input, const ChartFrame& frame,
             const std::vector<qint64>& barTimes, Store& store, bool plain)
    : p(painter)
    , in(input)
    , f(frame)
    , c(input.colors)
    , times(barTimes)
    , tfMs(static_cast<qint64>(input.tf.count()))
    , m_store(store)
    , m_strokes(store.strokes)
    , m_plain(plain)
    , m_visible(0, 0, frame.width, frame.height) {
    const QTransform& t = p.deviceTransform();
    // Pictures may be used only where blending one gives the same as drawing: on the raster
    // engine, with equal positive scale both ways and no turning, at full opacity and in the
    // ordinary blending mode. Otherwise each shape is drawn outright.
    m_blit = !plain && p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster &&
             t.type() <= QTransform::TxScale && t.m11() > 0 && t.m11() == t.m22() &&
             p.opacity() == 1 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
    aimPictures();
}

void Frame::shape(ShapeKey key, QPointF anchor, const QRectF& bounds,
                  const std::function<void(QPainter&, QPointF)>& draw) {
    // Pictures are found by everything that shapes their pixels, so the caller's key must hold
    // whatever draw depends on except the position. The scale and the place within a pixel are
    // filled in below.
    const QTransform& t = p.deviceTransform();
    const double s = t.m11();
    const double ax = anchor.x() * s + t.dx();
    const double ay = anchor.y() * s + t.dy();
    // The limit also keeps the later casts to int within range.
    if (!m_blit || !std::isfinite(ax) || !std::isfinite(ay) || std::fabs(ax) > 1e6 ||
        std::fabs(ay) > 1e6) {
        draw(p, anchor);
        return;
    }
    // Splits the position into a whole pixel, where the picture is put, and a fraction that is
    // part of its look: an anchor at 10.3 under scale 2 lies at 20.6, so pixel 20 and fraction
    // 0.6. Shapes at different fractions have different edges and need separate pictures.
    const double ix = std::floor(ax);
    const double iy = std::floor(ay);
    key.fx = ax - ix;
    key.fy = ay - iy;
    key.scale = s;
    // Pictures are blended straight into the image where they lie inside the clip, or reach over
    // an edge that falls on whole pixels; one wholly outside what the clip lets through draws
    // nothing.
    const auto blendable = [this](const QRect& place) {
        return m_direct &&
               (m_window.contains(place) || (m_windowExact && m_window.intersects(place)));
    };
    const ShapePicture* kept = m_store.find(m_store.pictures, key);
    if (!kept) {
        // Rounded outward, with one more pixel on each side for soft edges.
        const int left = static_cast<int>(std::floor(bounds.left() * s + key.fx)) - 1;
        const int top = static_cast<int>(std::floor(bounds.top() * s + key.fy)) - 1;
        const int right = static_cast<int>(std::ceil(bounds.right() * s + key.fx)) + 1;
        const int bottom = static_cast<int>(std::ceil(bounds.bottom() * s + key.fy)) + 1;
        // A picture this large would cost too much memory, so the shape is drawn straight on the
        // canvas.
        if (right - left > 2048 || bottom - top > 2048) {
            draw(p, anchor);
            return;
        }
        const QRect place(QPoint(int(ix) + left, int(iy) + top), QSize(right - left, bottom - top));
        if (m_direct && !m_reach.intersects(place)) return;
        const auto drawOn = [&](QImage& picture) {
            QPainter q(&picture);
            // Puts the anchor at the same fraction of a pixel in the picture as on the canvas, so
            // that the soft edges come out alike.
            q.translate(key.fx - left, key.fy - top);
            q.scale(s, s);
            draw(q, QPointF(0, 0));
        };
        // A shape is drawn through its picture even when seen for the first time, so that it
        // looks the same whether its picture was kept or not; but only one that comes back is
        // kept: a scroll or a moving crosshair shows most shapes at a new offset every frame.
        if (blendable(place) && !m_store.find(m_store.seen, key)) {
            // At first sight only the key is noted and the shape goes through the scratch buffer.
            // If the same key returns, this branch is passed over and a picture is kept. A place
            // that cannot be blended directly gets a kept picture at once.
            m_store.add(m_store.seen, key, true);
            QImage picture = m_store.scratch(place.size());
            drawOn(picture);
            blendPictureOnce(*m_direct, place.topLeft(), picture, m_window);
            return;
        }
        ShapePicture pic{
            QImage(place.size(), QImage::Format_ARGB32_Premultiplied), QPoint(left, top), {}};
        pic.image.fill(Qt::transparent);
        drawOn(pic.image);
        // Set after the drawing, because a painter opened on the picture would otherwise apply the
        // scale a second time.
        pic.image.setDevicePixelRatio(s);
        pic.runs = runsOf(pic.image);
        kept = &m_store.add(m_store.pictures, key, std::move(pic));
    }
    const ShapePicture& pic = *kept;
    const QPoint at(int(ix) + pic.offset.x(), int(iy) + pic.offset.y());
    // Most of a large shape's picture is empty: only its runs are blended.
    const QRect place(at, pic.image.size());
    // Tested for a kept picture as well, since its key says nothing about where it goes this time.
    if (m_direct && !m_reach.intersects(place)) return;
    if (blendable(place)) {
        blendRuns(*m_direct, at, pic.runs, m_window);
        return;
    }
    prefetchRows(p, QRect(at, pic.image.size()));
    // drawImage takes logical coordinates, so the device position is turned back by the transform;
    // the picture then lands on whole device pixels and is not resampled.
    p.drawImage(QPointF((ix + pic.offset.x() - t.dx()) / s, (iy + pic.offset.y() - t.dy()) / s),
                pic.image);
}

void Frame::roundedRect(const QRectF& r, double radius, const QColor& fill,
                        const std::optional<QColor>& outline) {
    // One pixel more on each side, since the outline reaches beyond the rectangle.
    if (!r.adjusted(-1, -1, 1, 1).intersects(m_visible)) return;
    ShapeKey key;
    // Each kind of shape has a number of its own, because shapes that agree in size and colours
    // would otherwise share a picture. A new kind needs a number that is not in use.
    key.kind = outline ? 2 : 1;
    key.w = r.width();
    key.h = r.height();
    key.r = radius;
    key.fill = fill.rgba();
    key.line = outline ? outline->rgba() : 0;
    const QRectF local(0, 0, r.width(), r.height());
    shape(key, r.topLeft(), local, [&](QPainter& q, QPointF at) {
        q.setRenderHint(QPainter::Antialiasing, true);
        // A pen of width 0 is one device pixel wide at any scale.
        q.setPen(outline ? QPen(*outline, 0) : QPen(Qt::NoPen));
        q.setBrush(fill);
        q.drawRoundedRect(local.translated(at), radius, radius);
    });
}

void Frame::boxedLabel(const Label& label, QPointF at, const QRectF& box, double radius,
                       const QColor& fill, const std::optional<QColor>& outline) {
    const QRectF ink(at.x(), at.y(), label.width, label.height);
    if (!box.adjusted(-1, -1, 1, 1).intersects(m_visible) && !ink.intersects(m_visible)) return;
    // Box and text share one picture only if the fill is opaque and the text lies inside the box,
    // since the picture's bounds are those of the box. In other cases they are drawn one after the
    // other.
    if (fill.alpha() < 255 || !box.contains(ink)) {
        roundedRect(box, radius, fill, outline);
        paintLabel(label, at);
        return;
    }
    ShapeKey key;
    key.kind = outline ? 5 : 4;
    key.w = box.width();
    key.h = box.height();
    key.r = radius;
    key.fill = fill.rgba();
    key.line = outline ? outline->rgba() : 0;
    key.text = label.text;
    key.font = label.style;
    key.ink = label.color.rgba();
    // The text's place within the box changes the picture, so it belongs to the key.
    key.tx = at.x() - box.left();
    key.ty = at.y() - box.top();
    const QRectF local(0, 0, box.width(), box.height());
    shape(key, box.topLeft(), local, [&](QPainter& q, QPointF o) {
        q.setRenderHint(QPainter::Antialiasing, true);
        q.setPen(outline ? QPen(*outline, 0) : QPen(Qt::NoPen));
        q.setBrush(fill);
        q.drawRoundedRect(local.translated(o), radius, radius);
        glyphs(q, label, o + QPointF(key.tx, key.ty));
    });
}

void Frame::penLine(QPointF a, QPointF b, const QPen& pen) {
    const double w = pen.widthF();
    // Grown by the pen's width and two more pixels, to take in caps and soft edges.
    const QRectF bounds = QRectF(a, b).normalized().adjusted(-w - 2, -w - 2, w + 2, w + 2);
    if (!bounds.intersects(m_visible)) return;
    const auto direct = [&](QPainter& q, QPointF from) {
        q.setRenderHint(QPainter::Antialiasing, true);
        q.setPen(pen);
        q.drawLine(from, from + (b - a));
    };
    // A slanted line's picture would be mostly empty pixels to blend.
    constexpr double kMaxArea = 65536;
    // Lines with bounds above 65536 square pixels, such as 256 by 257, go to the stroke layer, or
    // to the painter if that refuses.
    if (bounds.width() * bounds.height() > kMaxArea) {
        if (strokeLine(a, b, pen)) return;
        prefetchLine(p, a, b);
        direct(p, a);
        return;
    }
    ShapeKey key;
    key.kind = 10;
    // The sign is kept, so a rising and a falling line of the same size are two pictures.
    key.w = b.x() - a.x();
    key.h = b.y() - a.y();
    key.r = w;
    key.line = pen.color().rgba();
    // A line has no fill, so that field tells the cap styles apart.
    key.fill = static_cast<QRgb>(pen.capStyle());
    shape(key, a, bounds.translated(-a), direct);
}

// The engine strokes a wide antialiased line as a path, at several times the cost of a study
// line: a long straight one goes through the stroke layer, its square caps as the line drawn on
// by half its width.
bool Frame::strokeLine(QPointF a, QPointF b, const QPen& pen) {
    const double w = pen.widthF();
    // Returning false leaves the drawing to the caller. begin stands last in the test, so the
    // layer is opened only when nothing else speaks against it.
    if (m_plain || pen.capStyle() == Qt::RoundCap || !(w > 0) || pen.style() != Qt::SolidLine ||
        m_strokes.isOpen() || !m_strokes.begin(p, m_visible)) {
        return false;
    }
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (pen.capStyle() == Qt::SquareCap && length > 0) {
        // Half the pen's width along the line: from (0, 0) to (30, 40) with width 4 the length is
        // 50 and the step (1.2, 1.6).
        const QPointF cap = d * (w / 2 / length);
        a -= cap;
        b += cap;
    }
    m_points.assign({a, b});
    m_runs.assign({0});
    m_strokes.line(m_points, m_runs, pen.color(), w);
    m_strokes.end(p);
    return true;
}

void Frame::ring(QPointF centre, double radius, const std::optional<QColor>& outline,
                 const QColor& fill, double width) {
    ShapeKey key;
    key.kind = 11;
    key.r = radius;
    key.w = width;
    key.fill = fill.rgba();
    key.line = outline ? outline->rgba() : 0;
    // Half the outline lies outside the radius, and the rest leaves room for soft edges: radius 4
    // and width 1.5 reach 7.5 px from the centre.
    const double reach = radius + width + 2;
    shape(key, centre, QRectF(-reach, -reach, 2 * reach, 2 * reach), [&](QPainter& q, QPointF at) {
        q.setRenderHint(QPainter::Antialiasing, true);
        q.setPen(outline ? QPen(*outline, width) : QPen(Qt::NoPen));
        q.setBrush(fill);
        q.drawEllipse(at, radius, radius);
    });
}

void Frame::closeBox(const QRectF& box, const QColor& fill, const QColor& cross) {
    ShapeKey key;
    key.kind = 3;
    key.w = box.width();
    key.h = box.height();
    key.fill = fill.rgba();
    key.line = cross.rgba();
    const QRectF local(0, 0, box.width(), box.height());
    shape(key, box.topLeft(), local, [&](QPainter& q, QPointF at) {
        q.setRenderHint(QPainter::Antialiasing, true);
        q.setPen(Qt::NoPen);
        q.setBrush(fill);
        const QRectF b = local.translated(at);
        q.drawRoundedRect(b, 4, 4);
        const double l = b.left();
        const double t = b.top();
        // The cross takes its size from the width alone, so it sits in the middle only if the box
        // is square.
        const double s = b.width();
        const QLineF lines[2] = {QLineF(l + 5, t + 5, l + s - 5, t + s - 5),
                                 QLineF(l + s - 5, t + 5, l + 5, t + s - 5)};
        q.setPen(QPen(cross, 1.6, Qt::SolidLine, Qt::RoundCap));
        q.drawLines(lines, 2);
    });
}

// Clips go through this method and unclip, not straight to the painter: m_visible and the window
// that aimPictures works out must follow the clip, or shapes would be skipped or blended in the
// wrong place.
void Frame::clipTo(const QRectF& r) {
    p.setClipRect(r);
    m_visible = r & QRectF(0, 0, f.width, f.height);
    aimPictures();
}

void Frame::unclip() {
    p.setClipping(false);
    m_visible = QRectF(0, 0, f.width, f.height);
    aimPictures();
}

// Finds out whether pictures may be written straight into the target image, and within which
// pixels. The answer holds for the present clip only, so it is worked out again at each change.
void Frame::aimPictures() {
    m_direct = nullptr;
    m_windowExact = false;
    if (!m_blit || p.opacity() != 1 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return;
    }
    m_direct = directImage(p, m_window);
    if (!m_direct) return;
    // A clip whose edges fall on whole device pixels lets through exactly the pixels inside.
    const QRectF clip =
        p.hasClipping() ? p.deviceTransform().mapRect(p.clipBoundingRect()) : QRectF(m_window);
    const auto whole = [](double v) { return v == std::floor(v); };
    m_windowExact = !p.hasClipping() || (whole(clip.left()) && whole(clip.top()) &&
                                         whole(clip.right()) && whole(clip.bottom()));
    // m_reach serves to skip shapes that cannot show, so when in doubt it is one pixel wider.
    // m_window serves to write pixels, so it is then one narrower.
    m_reach = m_windowExact ? m_window : m_window.adjusted(-1, -1, 1, 1);
    if (m_windowExact) return;
    // Otherwise an edge may round to either of two pixels: pictures keep a pixel away from it.
    // The image's own edges are exact.
    const QRect image = m_direct->rect();
    m_window.adjust(m_window.left() > image.left() ? 1 : 0, m_window.top() > image.top() ? 1 : 0,
                    m_window.right() < image.right() ? -1 : 0,
                    m_window.bottom() < image.bottom() ? -1 : 0);
}

void Frame::beginStrokes(const QRectF& clip) {
    // In a plain paint the layer stays closed, which sends bars down its painter branch.
    if (!m_plain && !m_strokes.isOpen()) m_strokes.begin(p, clip);
}

void Frame::endStrokes() {
    m_strokes.end(p);
}

// A time becomes a bar index first, so spacing follows the bars and not the clock.
double Frame::xt(qint64 ms) const {
    return xOf(indexOfTimeMs(times, ms, tfMs));
}

FontEntry& Frame::font(int weight, double size) {
    return m_store.font(weight, size, p.device() ? p.device()->logicalDpiY() : 96, textScale(),
                        p.device());
}

// A chart uses only a handful of text styles, and most texts of a frame (scale labels, tags, fib
// and position labels) come back unchanged in the next one: shaping them again would cost more
// than drawing them.
Label Frame::layout(const QString& text, const QColor& color, int weight, double size) {
    FontEntry& e = font(weight, size);
    const Shaped& shaped = m_store.use(e.shaped, text, [&] {
        QTextLayout layout(text, e.font, p.device());
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        // The line's ascent can differ from the font's, for instance when another font supplies
        // some of the glyphs, so both are kept and glyphs makes up the difference.
        return Shaped{layout.glyphRuns(), e.metrics.horizontalAdvance(text),
                      line.isValid() ? line.ascent() : e.metrics.ascent()};
    });
    return Label{text,
                 e.id,
                 e.font,
                 color,
                 shaped.width,
                 e.metrics.height(),
                 e.metrics.ascent(),
                 shaped.glyphs,
                 shaped.ascent};
}

void Frame::paintLabel(const Label& label, QPointF at) {
    // Glyphs may reach a little beyond the advance and the line.
    const QRectF bounds(-4, -4, label.width + 8, label.height + 8);
    if (!bounds.translated(at).intersects(m_visible)) return;
    ShapeKey key;
    key.kind = 6;
    key.text = label.text;
    key.font = label.style;
    key.ink = label.color.rgba();
    shape(key, at, bounds, [&label](QPainter& q, QPointF o) { glyphs(q, label, o); });
}

void Frame::glyphs(QPainter& q, const Label& label, QPointF at) {
    q.setPen(label.color);
    // The glyphs sit on the same baseline as text drawn at the font's ascent below `at`.
    const QPointF origin(at.x(), at.y() + label.ascent - label.glyphAscent);
    for (const QGlyphRun& run : label.glyphs) q.drawGlyphRun(origin, run);
}

void Frame::text(const QString& s, QPointF at, const QColor& color, double size,
                 const std::optional<QColor>& background) {
    const Label label = layout(s, color, 400, size);
    if (background) {
        // The box reaches 4 px beyond the text at the sides and 2 px above and below.
        boxedLabel(label, at, QRectF(at.x() - 4, at.y() - 2, label.width + 8, label.height + 4), 4,
                   *background);
        return;
    }
    paintLabel(label, at);
}

void Frame::tag(const QString& s, const QColor& background, const QColor& textColor, double x,
                double y) {
    const Label label = layout(s, textColor, 600, 10.5);
    // The box is centred on y and fits the axis strip: it begins 1 px right of x and is 64 wide,
    // within the strip's 66.
    boxedLabel(label, QPointF(x + 5, y - label.height / 2), QRectF(x + 1, y - 9, 64, 18), 3,
               background);
}

// Splits a line into dashes of 4 with gaps of 3. A length of 16 gives 0 to 4, 7 to 11 and 14 to
// 16, the last one cut at the end. A line of no length, or with an end that is not finite, gives
// none.
void Frame::dash(std::vector<QLineF>& out, QPointF from, QPointF to) {
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    if (!(length > 0) || !finite(length)) return;
    const QPointF u = d / length;
    for (double s = 0; s < length; s += 7) {
        out.emplace_back(from + u * s, from + u * std::min(s + 4, length));
    }
}

void Frame::hRule(std::vector<QRect>& out, double x0, double x1, double y, bool dashed) {
    const int row = pix(std::floor(y));
    const double length = x1 - x0;
    if (!(length > 0)) return;
    // For a solid rule the step is the whole length, so the loop runs once.
    const double step = dashed ? 7 : length;
    for (double s = 0; s < length; s += step) {
        const int a = pix(x0 + s);
        const int b = pix(x0 + (dashed ? std::min(s + 4, length) : length));
        // Rounding can leave a short piece with no pixels, and it is dropped.
        if (b > a) out.emplace_back(a, row, b - a, 1);
    }
}

// The same as hRule turned upright, with the same dashes.
void Frame::vRule(std::vector<QRect>& out, double x, double y0, double y1, bool dashed) {
    const int col = pix(std::floor(x));
    const double length = y1 - y0;
    if (!(length > 0)) return;
    const double step = dashed ? 7 : length;
    for (double s = 0; s < length; s += step) {
        const int a = pix(y0 + s);
        const int b = pix(y0 + (dashed ? std::min(s + 4, length) : length));
        if (b > a) out.emplace_back(col, a, 1, b - a);
    }
}

// Changes the painter's pen, brush and smoothing and does not put them back, so each drawing step
// sets what it needs.
void Frame::fillRects(const std::vector<QRect>& rects, const QColor& color) {
    if (rects.empty()) return;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // A see-through rectangle of a hundred rows or more is filled on the raster engine's thread
    // pool (see fillConvex): tall ones go in pieces.
    constexpr int kRows = 90;
    if (color.alpha() < 255 && std::any_of(rects.begin(), rects.end(),
                                           [](const QRect& r) { return r.height() > kRows; })) {
        m_pieces.clear();
        for (const QRect& r : rects) {
            // 200 rows become pieces of 90, 90 and 20. They meet without overlapping, since a
            // see-through colour laid twice on a row would show as a darker stripe.
            for (int y = r.top(); y <= r.bottom(); y += kRows) {
                m_pieces.emplace_back(r.left(), y, r.width(), std::min(kRows, r.bottom() + 1 - y));
            }
        }
        p.drawRects(m_pieces.data(), static_cast<int>(m_pieces.size()));
        return;
    }
    p.drawRects(rects.data(), static_cast<int>(rects.size()));
}

namespace {

// The part of a convex polygon between y0 and y1.
QPolygonF strip(const QPolygonF& poly, double y0, double y1) {
    // Walks round the polygon, keeps the corners on the wanted side and adds a point wherever an
    // edge crosses y. The result of cutting a convex polygon is convex again.
    const auto cut = [](const QPolygonF& in, double y, bool keepBelow) {
        QPolygonF out;
        const auto inside = [y, keepBelow](QPointF q) {
            return keepBelow ? q.y() >= y : q.y() <= y;
        };
        for (qsizetype i = 0; i < in.size(); ++i) {
            const QPointF a = in[i];
            const QPointF b = in[(i + 1) % in.size()];
            if (inside(a)) out << a;
            if (inside(a) != inside(b)) {
                // The ends lie on different sides of y, so their heights differ and the division
                // is defined.
                const double t = (y - a.y()) / (b.y() - a.y());
                out << QPointF(a.x() + (b.x() - a.x()) * t, y);
            }
        }
        return out;
    };
    return cut(cut(poly, y0, true), y1, false);
}

}  // namespace

// On a picture the polygon is filled whole, band by band of device rows under a clip: its edges
// are then the polygon's own, as when it is filled at once, and no fill is tall enough for the
// engine's thread pool (see below).
void Frame::fillConvex(QPainter& q, const QPolygonF& poly, const QColor& color, bool antialiased) {
    // The caller's draw code may be given the canvas itself or a picture; the canvas goes to the
    // method that cuts strips.
    if (&q == &p) {
        fillConvex(poly, color, antialiased);
        return;
    }
    q.setRenderHint(QPainter::Antialiasing, antialiased);
    q.setPen(Qt::NoPen);
    q.setBrush(color);
    const QTransform t = q.transform();
    const QRect device = q.deviceTransform().mapRect(poly.boundingRect()).toAlignedRect();
    constexpr int kRows = 30;
    // Under a clip that is already set the polygon is filled in one go, because the bands would
    // replace that clip and leave none behind.
    if (device.height() <= kRows || q.hasClipping()) {
        q.drawConvexPolygon(poly);
        return;
    }
    for (int y = device.top(); y <= device.bottom(); y += kRows) {
        // The bands are rows of the device, so the clip is set without the transform, which is put
        // back for the polygon.
        q.resetTransform();
        q.setClipRect(QRect(device.left(), y, device.width(), kRows));
        q.setTransform(t);
        q.drawConvexPolygon(poly);
    }
    q.setClipping(false);
}

// The raster engine hands a fill of a hundred rows or more to a thread pool, whose round trip
// costs more than the fill itself on one core: large fills go in strips of whole device rows,
// which cover every pixel just as the whole polygon does.
void Frame::fillConvex(const QPolygonF& poly, const QColor& color, bool antialiased) {
    // A shape with a point that is no number has no place on the canvas.
    if (!std::all_of(poly.begin(), poly.end(),
                     [](QPointF q) { return std::isfinite(q.x()) && std::isfinite(q.y()); })) {
        return;
    }
    p.setRenderHint(QPainter::Antialiasing, antialiased);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // An antialiased row of an upright rectangle is at most three spans.
    const double rows = antialiased ? 30 : 90;
    const QTransform& t = p.deviceTransform();
    // Only the part in view is cut into strips.
    const QRectF bounds = poly.boundingRect() & m_visible;
    const double top = bounds.top() * t.m22() + t.dy();
    const double bottom = bounds.bottom() * t.m22() + t.dy();
    // Strips need rows that stay level, so a turned or mirrored canvas gets the whole polygon, as
    // does one that is low enough.
    if (t.type() > QTransform::TxScale || !(t.m22() > 0) || !(bottom - top > rows) ||
        !std::isfinite(top) || !std::isfinite(bottom)) {
        p.drawConvexPolygon(poly);
        return;
    }
    // Starts on a whole device row, so strips meet between pixels and no row is blended twice.
    // From 12.4 to 100 in steps of 30 they begin at 12, 42 and 72.
    for (double y = std::floor(top); y < bottom; y += rows) {
        const QPolygonF part = strip(poly, (y - t.dy()) / t.m22(), (y + rows - t.dy()) / t.m22());
        // Fewer than three corners enclose no area.
        if (part.size() >= 3) p.drawConvexPolygon(part);
    }
}

namespace {

// Describes a row of dashes without its place across: its ends, its count and a number mixed from
// the pieces. drawRule uses this to tell whether a picture it already has would fit.
RuleShape ruleShape(const std::vector<QRect>& rects) {
    RuleShape out;
    out.count = static_cast<int>(rects.size());
    if (rects.empty()) return out;
    // The first piece decides the direction: one that is not a single pixel high counts as
    // upright.
    const bool upright = rects.front().height() != 1;
    out.upright = upright;
    // One row (or column) of rectangles from left to right (top to bottom).
    int next = std::numeric_limits<int>::min();
    out.single = std::all_of(rects.begin(), rects.end(), [&](const QRect& r) {
        const bool inLine = upright ? r.width() == 1 && r.left() == rects.front().left()
                                    : r.height() == 1 && r.top() == rects.front().top();
        const int start = upright ? r.top() : r.left();
        // Each piece must begin at or after the end of the one before. Overlaps would make a
        // see-through colour darker in a fill but not in a picture.
        const bool inOrder = start >= next;
        next = upright ? r.bottom() + 1 : r.right() + 1;
        return inLine && inOrder;
    });
    out.from = upright ? rects.front().top() : rects.front().left();
    out.to = upright ? rects.back().bottom() + 1 : rects.back().right() + 1;
    for (const QRect& r : rects) {
        // Start and length go in relative to the beginning and in order, so two rules with the
        // same ends but other gaps get different numbers.
        out.pattern = out.pattern * 1000003u ^
                      std::size_t((upright ? r.top() : r.left()) - out.from) * 8191u ^
                      std::size_t(upright ? r.height() : r.width());
    }
    return out;
}

}  // namespace

void Frame::dashes(const std::vector<QRect>& rects, const QColor& color) {
    if (rects.empty()) return;
    const RuleShape shape = ruleShape(rects);
    drawRule(shape, shape.upright ? rects.front().left() : rects.front().top(), color,
             [&rects]() -> const std::vector<QRect>& { return rects; });
}

// The shape is looked up by its ends alone, without y, so a crosshair moving up and down finds it
// again. The pieces are built only when the shape or the picture is missing, or when drawRule
// fills them directly.
void Frame::rule(double x0, double x1, double y, bool dashed, const QColor& color) {
    const auto build = [&]() -> const std::vector<QRect>& {
        // m_rule is reused from call to call, so the returned reference holds only until the next
        // build.
        m_rule.clear();
        hRule(m_rule, x0, x1, y, dashed);
        return m_rule;
    };
    const RuleShape& shape =
        m_store.use(m_store.ruleShapes, RuleEnds{bitsOf(x0), bitsOf(x1), dashed},
                    [&] { return ruleShape(build()); });
    if (shape.count == 0) return;
    drawRule(shape, pix(std::floor(y)), color, build);
}

void Frame::drawRule(const RuleShape& shape, int line, const QColor& color,
                     const std::function<const std::vector<QRect>&()>& rects) {
    // Whole logical pixels must be whole device pixels for the picture to match the fill.
    const QTransform& t = p.deviceTransform();
    const bool upright = shape.upright;
    const int from = shape.from;
    const int to = shape.to;
    // A picture is used for eight or more pieces in one line on an unscaled canvas. A solid rule
    // is a single piece and so is filled.
    if (!m_blit || !shape.single || shape.count < 8 || t.m11() != 1 ||
        t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()) || !(to > from) ||
        to - from > 16384) {
        fillRects(rects(), color);
        return;
    }
    const RuleKey key{upright, from, to, shape.count, shape.pattern, color.rgba()};
    const QImage& picture = m_store.use(m_store.rules, key, [&] {
        QImage image(upright ? 1 : to - from, upright ? to - from : 1,
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The image format stores colours already multiplied by their alpha, and the pixels are
        // written without a painter that would do so.
        const QRgb premultiplied = qPremultiply(color.rgba());
        auto* px = reinterpret_cast<QRgb*>(image.bits());
        for (const QRect& r : rects()) {
            const int a = (upright ? r.top() : r.left()) - from;
            const int n = upright ? r.height() : r.width();
            // Limited to the picture, whatever the pieces hold.
            for (int i = std::max(0, a); i < std::min(a + n, to - from); ++i) px[i] = premultiplied;
        }
        return image;
    });
    if (upright) prefetchRows(p, QRect(line + int(t.dx()), from + int(t.dy()), 1, to - from));
    p.drawImage(QPointF(upright ? line : from, upright ? from : line), picture);
}

void Frame::strokeLines(const std::vector<QLineF>& lines, const QColor& color, double width,
                        bool antialiased) {
    if (lines.empty()) return;
    p.setRenderHint(QPainter::Antialiasing, antialiased);
    QPen pen(color, width);
    // The default square cap would lengthen each line by the pen's width and close up the gaps
    // between dashes.
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
}

std::optional<QRectF> Frame::hline(const QColor& color, bool dashed,
                                   const std::optional<QString>& label, const QString& priceText,
                                   double y, const QColor& tagBackground, const QColor& tagText,
                                   std::optional<double> markY, bool withRule) {
    // Also true for a y that is NaN, so a missing price draws no line.
    if (!(y >= 0 && y <= f.mainH)) return std::nullopt;
    if (withRule) rule(0, f.right, y, dashed, color);
    // The tag and the label may be set apart from the line, for instance where several would cover
    // each other; the rule itself stays at y.
    const double at = markY.value_or(y);
    tag(priceText, tagBackground, tagText, f.right, at);
    if (!label) return std::nullopt;

    const Label l = layout(*label, color, 600, 10.5);
    const QRectF box(8, at - l.height / 2 - 3, l.width + 12, l.height + 6);
    boxedLabel(l, QPointF(14, at - l.height / 2), box, 4, c.background, color);
    // The box is returned so that the caller knows where the label stands; without a label there
    // is none.
    return box;
}

void Frame::grid() {
    const double step = chartNiceStep((f.hi - f.lo) / 5);
    std::vector<QRect> lines;
    // Counts in multiples of the step, so lines stand on round prices and rounding errors do not
    // add up. From 1.1012 to 1.1068 the step is 0.001, the first multiple is 1102, and the lines
    // run from 1.102 to 1.106.
    const double k0 = std::ceil(f.lo / step);
    // The limit ends the loop even where the step is too small to change the price.
    for (int n = 0; n < 1000; ++n) {
        const double price = (k0 + n) * step;
        if (price > f.hi) break;
        if (price < f.lo) continue;
        const double y = yOf(price);
        // Switching the grid lines off leaves the price labels in place.
        if (in.gridLines > 0) hRule(lines, 0, f.right, y, false);
        text(fmtPrice(price, in.digits), QPointF(f.right + 6, y - 7), c.muted, 10.5);
    }
    fillRects(lines, c.hairline);
}

void Frame::bars() {
    const QList<Candle>& bars = in.candles;
    // With the stroke layer open the closes go in as a single run, so the line has true joins; the
    // branch below draws separate segments with the painter.
    if (in.style == ChartStyle::line && m_strokes.isOpen()) {
        m_points.clear();
        for (int i = f.first; i <= f.end; ++i) m_points.emplace_back(xOf(i), yOf(bars[i].close));
        m_runs.assign(1, 0);
        m_strokes.line(m_points, m_runs, c.accent, 1.6);
        return;
    }
    if (in.style == ChartStyle::line) {
        std::vector<QLineF> segments;
        segments.reserve(static_cast<std::size_t>(f.end - f.first + 1));
        QPointF prev(xOf(f.first), yOf(bars[f.first].close));
        for (int i = f.first + 1; i <= f.end; ++i) {
            const QPointF next(xOf(i), yOf(bars[i].close));
            segments.emplace_back(prev, next);
            prev = next;
        }
        strokeLines(segments, c.accent, 1.6, true);
        return;
    }

    // Whole pixels and an odd body width keep every wick on the body's middle column.
    int bodyWidth = std::max(1, pix(std::max(1.0, 0.7 * f.slot)));
    // At a slot of 8 px, 0.7 of it is 5.6, which ends up as a width of 5: the wick's column and
    // two on each side.
    if (bodyWidth >= 3 && bodyWidth % 2 == 0) --bodyWidth;
    const int half = bodyWidth / 2;
    const bool candles = in.style == ChartStyle::candles;

    std::vector<QRect> rising;
    std::vector<QRect> falling;
    // A candle is a wick and a body, a bar a wick and two ticks.
    const auto n = static_cast<std::size_t>(f.end - f.first + 1) * (candles ? 2 : 3);
    rising.reserve(n);
    falling.reserve(n);
    for (int i = f.first; i <= f.end; ++i) {
        const Candle& b = bars[i];
        // A bar that closes where it opened counts as rising.
        std::vector<QRect>& out = b.close >= b.open ? rising : falling;
        const int x = pix(std::floor(xOf(i)));
        const int high = pix(yOf(b.high));
        const int low = pix(yOf(b.low));
        // At least one pixel, so a bar without movement still shows.
        out.emplace_back(x, high, 1, std::max(1, low - high));
        if (candles) {
            const int top = pix(yOf(std::max(b.open, b.close)));
            const int bottom = pix(yOf(std::min(b.open, b.close)));
            out.emplace_back(x - half, top, bodyWidth, std::max(1, bottom - top));
        } else if (half > 0) {
            // The tick at the left is the open and the one at the right the close; bars only a
            // pixel or so wide have no room for them.
            out.emplace_back(x - half, pix(yOf(b.open)), half, 1);
            out.emplace_back(x + 1, pix(yOf(b.close)), half, 1);
        }
    }
    // If the stroke layer takes the rising bars the falling ones follow it there, and otherwise
    // the painter fills both.
    if (m_strokes.rects(rising, c.up)) {
        m_strokes.rects(falling, c.down);
        return;
    }
    fillRects(rising, c.up);
    fillRects(falling, c.down);
}

void Frame::bidAsk() {
    // The ask is drawn first, so the bid's tag lies on top when the two are close. hline leaves
    // out a price outside the pane.
    hline(c.text2, true, std::nullopt, fmtPrice(in.ask, in.digits), yOf(in.ask), c.higher, c.text2);
    hline(c.accent, true, std::nullopt, fmtPrice(in.bid, in.digits), yOf(in.bid), c.accent,
          c.onAccent);
}

void Frame::timeAxis() {
    const int every = timeLabelEvery(f.slot);
    // The first multiple of the step at or after the first visible bar: with first 197 and step 11
    // it is 198. Tying labels to bar indexes keeps them on the same bars while the chart scrolls.
    const int start = (f.first + every - 1) / every * every;
    // A bar's local clock or date costs a look at the time zone files: the labels are kept by
    // the bar's time, which the painter already holds in milliseconds.
    const bool keyed = !in.frozen && times.size() == static_cast<std::size_t>(in.candles.size());
    for (int i = start; i <= f.end; i += every) {
        const QPointF at(xOf(i) - 14, f.axisTop + 4);
        if (!keyed) {
            text(timeAxisLabel(in.candles[i].time, in.tf), at, c.muted, 10);
            continue;
        }
        const QString& label =
            m_store.use(m_store.timeLabels, BarTime{times[static_cast<std::size_t>(i)], tfMs},
                        [&] { return timeAxisLabel(in.candles[i].time, in.tf); });
        text(label, at, c.muted, 10);
    }
}

void Frame::crosshair() {
    if (!in.crosshair) return;
    const QPointF at = *in.crosshair;
    // Nothing is drawn over the price axis or above the plot.
    if (!(at.x() < f.right) || !(at.y() >= 0)) return;
    const QColor color = faded(c.text2, 0.7);
    std::vector<QRect> upright;
    // The upright line runs down through the study panes to the time axis; the level one and its
    // price tag belong to the price pane alone.
    vRule(upright, at.x(), 0, f.axisTop, true);
    dashes(upright, color);
    const bool inPane = at.y() < f.mainH;
    if (inPane) {
        rule(0, f.right, at.y(), true, color);
    }
    if (inPane) {
        // The reverse of the price mapping: with hi 1.2, lo 1.1 and a pane of 400 px, y 100 is 1.2
        // - 0.25 * 0.1 = 1.175.
        const double price = f.hi - at.y() / f.mainH * (f.hi - f.lo);
        tag(fmtPrice(price, in.digits), c.higher, c.text, f.right, at.y());
    }
}

void Frame::legend() {
    // chartFrame sets crossBar either to a visible bar or to an index it has checked, so it lies
    // within the list.
    const Candle& b = in.candles[f.crossBar];
    const int d = in.digits;
    const QString s = QStringLiteral("O ") + fmtPrice(b.open, d) + QStringLiteral("  H ") +
                      fmtPrice(b.high, d) + QStringLiteral("  L ") + fmtPrice(b.low, d) +
                      QStringLiteral("  C ") + fmtPrice(b.close, d);
    // The background is see-through, so boxedLabel paints the box and the text one after the
    // other.
    text(s, QPointF(10, in.legendTop), c.text2, 10.5, faded(c.background, 0.75));
}

}  // namespace chartpaint

}  // namespace ov
