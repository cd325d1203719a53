#pragma once

// The steps of one chart paint, shared by the painter's source files.

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/chart/chartpainter.h"
#include "ui/chart/chartpainter_lanes.h"

namespace ov::chartpaint {

// A laid-out single-line text.
struct Label {
    QString text;
    std::uint64_t style = 0;  // the font entry it was laid out with
    QFont font;
    QColor color;
    double width = 0;
    double height = 0;
    double ascent = 0;
    QList<QGlyphRun> glyphs;  // shaped once, drawn without shaping again
    double glyphAscent = 0;   // baseline of the glyphs below the top of their line
};

// Study lines and dots over a rectangle of the canvas, rasterized without the paint engine and
// composited with image blits. Only painters whose transform is a plain scale and translation
// can use it; the others draw through QPainter.
class StrokeLayer {
public:
    // Starts collecting strokes clipped to `clip` (logical); false when this painter cannot.
    bool begin(QPainter& p, const QRectF& clip);
    bool isOpen() const { return m_open; }
    // Lines through the points of each run (a run starts at each index of `runStarts` and ends
    // where the next begins), `width` logical pixels wide.
    void line(const std::vector<QPointF>& points, const std::vector<int>& runStarts,
              const QColor& color, double width);
    // Filled circles of `radius` logical pixels.
    void dots(const std::vector<QPointF>& points, const QColor& color, double radius);
    // Rectangles of whole logical pixels, filled as the paint engine fills them unsmoothed;
    // false (nothing drawn) when logical pixels are not whole device pixels.
    bool rects(const std::vector<QRect>& rects, const QColor& color);
    // Draws the strokes given since begin, in their order, over the painter.
    void end(QPainter& p);
    // A premultiplied colour over n pixels of a row, as the engine's solid fill blends it.
    static void span(quint32* px, int n, quint32 src);

private:
    // Left unset when made without values: the buffers grow by the shapes written into them,
    // and a zero fill first would be a second pass over that memory.
    struct Seg {
        Seg() noexcept {}
        Seg(float ax0, float ay0, float ax1, float ay1, float r, bool c) noexcept
            : x0(ax0), y0(ay0), x1(ax1), y1(ay1), reach(r), closed(c) {}
        float x0, y0, x1, y1;  // device pixels from the clip's corner, x0 <= x1
        float reach;           // the largest x1 of the stroke up to this shape
        bool closed;           // owns its end point (the last segment of a run, a dot)
    };
    enum class Shape { line, disc, rect };
    // A line (its segments), a set of dots (zero-length shapes) or of rectangles: m_segs[from,
    // to).
    struct Stroke {
        std::size_t from, to;
        std::size_t lo, hi;  // the shapes that reach the block under way
        quint32 src;         // premultiplied colour
        float halfWidth;     // or radius of the dots
        Shape shape;
    };
    struct Mapped {
        Mapped() noexcept {}
        Mapped(float ax, float ay, bool k) noexcept : x(ax), y(ay), ok(k) {}
        float x, y;
        bool ok;
    };
    bool aim(QPainter& p, const QRectF& clip);
    void mapPoints(const std::vector<QPointF>& points);
    void addStroke(std::size_t from, const QColor& color, float halfWidth, Shape shape);
    void draw(const Stroke& st, std::size_t from, std::size_t to, int colFrom, int colTo);
    // Asks for the image rows a shape will touch.
    void touch(const Seg& s, float reach);
    void fill(const Seg& s, int colFrom, int colTo);
    void segment(const Seg& s, float halfWidth, int colFrom, int colTo);
    template <bool kBands>
    void segmentIn(const Seg& s, float halfWidth, int colFrom, int colTo);
    void disc(float x, float y, float radius, int colFrom, int colTo);
    static void blend(quint32* px, quint32 src, quint32 c, bool opaque);
    static void blend4(quint32* px, quint32 src, int col, float l, float r);
    static void over4(quint32* px, quint32 src, quint32 keep);
    static void over2(quint32* px, quint32 src, quint32 keep);
    static void mix4(quint32* px, quint32 src, lanes::Floats cover);
    static void mix2(quint32* px, lanes::Ints s16, lanes::Ints lv, lanes::Ints rv,
                     lanes::Ints edge);
    static void run(quint32* px, lanes::Ints s16, int n, int l, int r);
    bool columnPair(quint32* px, lanes::Ints s16, qint64 ya, qint64 yb, qint64 hf);

    QImage m_block;               // one block of columns, premultiplied
    quint32* m_target = nullptr;  // the painter's own pixels at the clip's corner, when drawn on
                                  // directly
    std::vector<quint8> m_bands;  // bands of rows of the block drawn on
    std::vector<Mapped> m_mapped;
    std::vector<Seg> m_segs;
    std::vector<Stroke> m_strokes;
    int m_blockLeft = 0;
    quint32 m_src = 0;  // colour of the stroke under way
    bool m_opaque = false;
    quint32* m_pixels = nullptr;  // the block's pixels while it is drawn
    std::ptrdiff_t m_stride = 0;
    double m_scale = 1;
    double m_dx = 0;
    double m_dy = 0;
    int m_left = 0;
    int m_top = 0;
    int m_w = 0;
    int m_h = 0;
    bool m_open = false;
};

// What a cached picture of a shape shows: the shape, its colours and its offset from the device
// pixel grid.
struct ShapeKey {
    int kind = 0;
    double w = 0, h = 0, r = 0;
    QRgb fill = 0, line = 0;
    double fx = 0, fy = 0, scale = 1;
    QString text;  // a label on the shape, in `font` and `ink`, at (tx, ty) from its corner
    std::uint64_t font = 0;
    QRgb ink = 0;
    double tx = 0, ty = 0;
    bool operator==(const ShapeKey&) const = default;
};

// What the picture of a rule of dashes depends on: its direction, extent and pattern.
struct RuleShape {
    bool upright = false;
    bool single = false;  // one row (or column) of rectangles in order
    int from = 0, to = 0, count = 0;
    std::size_t pattern = 0;
};

// The bits of a number as a key: -0 and 0 are the same.
inline std::uint64_t bitsOf(double v) {
    std::uint64_t u;
    v += 0.0;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// The bits of the numbers mixed in place: the library's hash of a double runs a byte hash each.
struct ShapeHash {
    static std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2);
        return h;
    }
    std::size_t operator()(const ShapeKey& k) const {
        std::uint64_t h = static_cast<std::uint64_t>(k.kind);
        for (double v : {k.w, k.h, k.r, k.fx, k.fy, k.scale, k.tx, k.ty}) h = mix(h, bitsOf(v));
        h = mix(h, (std::uint64_t(k.fill) << 32) | k.line);
        h = mix(h, (std::uint64_t(k.ink) << 32) ^ k.font);
        if (!k.text.isEmpty()) h = mix(h, qHash(k.text));
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9u;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

// The pixels of one row of a picture from x0 up to x1 that are worth blending; `solid` is their
// one colour where they all have the same (never transparent), 0 where they differ, and then
// `at` is where they start in the packed pixels.
struct PictureRun {
    int y, x0, x1;
    quint32 solid = 0;
    int at = 0;
};
// A picture as its runs, with the pixels of the mixed ones packed one after another in the order
// they are blended: a blend then reads them as one stream and none of the empty pixels between.
struct PictureRuns {
    std::vector<PictureRun> runs;
    std::vector<quint32> pixels;
    QRect bounds;  // of the runs, in the picture's pixels
};

struct ShapePicture {
    QImage image;
    QPoint offset;  // of its top left corner from the anchor's device pixel
    PictureRuns runs;
};

// A dashed rule drawn as a picture one pixel thick: the dashes as they are, in one blit instead of
// a fill for every dash.
struct RuleKey {
    bool upright;
    int from, to, count;
    std::size_t pattern;
    QRgb color;
    bool operator==(const RuleKey&) const = default;
};

struct RuleHash {
    std::size_t operator()(const RuleKey& k) const {
        return ((std::size_t(k.from) * 31 + std::size_t(k.to)) * 31 + std::size_t(k.count)) ^
               k.pattern ^ (std::size_t(k.color) << 7) ^ std::size_t(k.upright);
    }
};

// The ends of a horizontal rule: its dashes fall on the same columns whatever its row.
struct RuleEnds {
    std::uint64_t x0, x1;
    bool dashed;
    bool operator==(const RuleEnds&) const = default;
};

struct RuleEndsHash {
    std::size_t operator()(const RuleEnds& k) const {
        return std::size_t((k.x0 * 0x9e3779b97f4a7c15u) ^ (k.x1 + (k.x1 >> 17)) ^ k.dashed);
    }
};

// A time axis label's bar: its time and the length of a bar.
struct BarTime {
    qint64 ms, tfMs;
    bool operator==(const BarTime&) const = default;
};

struct BarTimeHash {
    std::size_t operator()(const BarTime& k) const {
        return std::size_t(std::uint64_t(k.ms) * 0x9e3779b97f4a7c15u ^ std::uint64_t(k.tfMs));
    }
};

// A text laid out in a font, drawn later without shaping it again.
struct Shaped {
    QList<QGlyphRun> glyphs;
    double width = 0;
    double ascent = 0;
};

// An entry of the store: its value, the paint that used it last and its size as the budget
// counts it.
template <class T>
struct Kept {
    T value;
    std::uint64_t used = 0;
    std::size_t bytes = 0;
};

struct FontEntry {
    std::uint64_t id = 0;  // never reused: pictures of its texts are kept by it
    int weight = 400;
    double size = 0;
    int dpi = 0;
    qreal scale = 1;
    QFont font;
    QFontMetricsF metrics;
    std::unordered_map<QString, Kept<Shaped>> shaped;
    std::uint64_t used = 0;
};

// Everything ChartPaintCache holds (see there).
struct Store {
    explicit Store(std::size_t budget) : budget(budget) {}

    // The value kept for `key`, marked as used by this paint; null when there is none.
    template <class Map>
    auto* find(Map& map, const typename Map::key_type& key) {
        const auto it = map.find(key);
        if (it == map.end()) return static_cast<decltype(&it->second.value)>(nullptr);
        it->second.used = paint;
        return &it->second.value;
    }
    // Keeps `value` for `key`, used by this paint.
    template <class Map, class T>
    auto& add(Map& map, const typename Map::key_type& key, T&& value) {
        const std::size_t size = footprint(value);
        bytes += size;
        return map
            .insert_or_assign(key, typename Map::mapped_type{std::forward<T>(value), paint, size})
            .first->second.value;
    }
    // The value kept for `key`, made by `make` when there is none.
    template <class Map, class Make>
    auto& use(Map& map, const typename Map::key_type& key, Make&& make) {
        if (auto* kept = find(map, key)) return *kept;
        return add(map, key, make());
    }

    FontEntry& font(int weight, double size, int dpi, qreal scale, QPaintDevice* device);

    // A transparent picture of `size` in the scratch buffer, for a shape drawn once; left
    // transparent again by blendPictureOnce.
    QImage scratch(QSize size);

    void beginPaint() { ++paint; }
    // The one rule: over the budget, what the paint just done did not use goes.
    void endPaint();

    // A font and its metrics, as the budget counts them.
    static constexpr std::size_t kFontBytes = 4096;
    static std::size_t footprint(bool seen);
    static std::size_t footprint(const QImage& image);
    static std::size_t footprint(const QString& text);
    static std::size_t footprint(const RuleShape& shape);
    static std::size_t footprint(const ShapePicture& picture);
    static std::size_t footprint(const Shaped& shaped);

    const std::size_t budget;
    std::uint64_t paint = 0;  // paints begun
    std::size_t bytes = 0;
    StrokeLayer strokes;
    std::vector<std::unique_ptr<FontEntry>> fonts;
    std::uint64_t fontIds = 0;
    std::unordered_map<ShapeKey, Kept<ShapePicture>, ShapeHash> pictures;
    std::unordered_map<ShapeKey, Kept<bool>, ShapeHash> seen;  // shapes drawn once, not kept
    std::vector<quint32> scratchPixels;                        // transparent between uses
    std::unordered_map<RuleEnds, Kept<RuleShape>, RuleEndsHash> ruleShapes;
    std::unordered_map<RuleKey, Kept<QImage>, RuleHash> rules;
    std::unordered_map<BarTime, Kept<QString>, BarTimeHash> timeLabels;
};

// One paint under way: the painter, the inputs, the frame and the bar times of the paint.
class Frame {
public:
    // A plain frame draws through QPainter alone: no stroke layer, no kept pictures.
    Frame(QPainter& p, const ChartPaintInput& in, const ChartFrame& f,
          const std::vector<qint64>& times, Store& store, bool plain);

    QPainter& p;
    const ChartPaintInput& in;
    const ChartFrame& f;
    const OvColors& c;
    const std::vector<qint64>& times;
    const qint64 tfMs;

    double xOf(double index) const { return f.xOf(index); }
    double yOf(double price) const { return f.yOf(price); }
    double xt(qint64 ms) const;
    QPointF at(const DPoint& point) const { return {xt(point.timeMs()), yOf(point.price())}; }

    // Primitives.
    Label layout(const QString& text, const QColor& color, int weight, double size);
    void paintLabel(const Label& label, QPointF at);
    static void glyphs(QPainter& q, const Label& label, QPointF at);
    // Text with its top left corner at `at`, on an optional rounded background.
    void text(const QString& text, QPointF at, const QColor& color, double size,
              const std::optional<QColor>& background = std::nullopt);
    // An antialiased rounded rectangle, filled and optionally outlined with a hairline.
    void roundedRect(const QRectF& r, double radius, const QColor& fill,
                     const std::optional<QColor>& outline = std::nullopt);
    // A label at `at` on a rounded box. On an opaque box that holds the whole label, box and label
    // are kept as one picture: the label is drawn on the same pixels either way.
    void boxedLabel(const Label& label, QPointF at, const QRectF& box, double radius,
                    const QColor& fill, const std::optional<QColor>& outline = std::nullopt);
    // An antialiased line in `pen`.
    void penLine(QPointF a, QPointF b, const QPen& pen);
    bool strokeLine(QPointF a, QPointF b, const QPen& pen);
    // An antialiased disc of `radius` in `fill`, outlined `width` wide in `outline` if given.
    void ring(QPointF centre, double radius, const std::optional<QColor>& outline,
              const QColor& fill, double width);
    // A close box: a rounded square in `fill` crossed out in `cross`.
    void closeBox(const QRectF& box, const QColor& fill, const QColor& cross);
    // A price tag on the price axis, centred on y.
    void tag(const QString& text, const QColor& background, const QColor& textColor, double x,
             double y);
    // Dashes of 4 pixels every 7 pixels from `from` to `to`, appended to `out`.
    static void dash(std::vector<QLineF>& out, QPointF from, QPointF to);
    // One-pixel horizontal and vertical lines, solid or dashed like `dash`, as the pixel rows or
    // columns they cover: the raster engine fills rectangles some twenty times faster than it
    // draws the same one-pixel lines.
    static void hRule(std::vector<QRect>& out, double x0, double x1, double y, bool dashed);
    static void vRule(std::vector<QRect>& out, double x, double y0, double y1, bool dashed);
    void fillRects(const std::vector<QRect>& rects, const QColor& color);
    // The rectangles of one rule by hRule or vRule, through a cached picture where possible.
    void dashes(const std::vector<QRect>& rects, const QColor& color);
    // The rule hRule gives from x0 to x1 at y, drawn as dashes draws it; its pattern is kept by
    // its ends instead of being laid out again at every paint.
    void rule(double x0, double x1, double y, bool dashed, const QColor& color);
    void fillConvex(const QPolygonF& poly, const QColor& color, bool antialiased);
    // The same on the painter `q`: the frame's own, or a picture's.
    void fillConvex(QPainter& q, const QPolygonF& poly, const QColor& color, bool antialiased);
    void strokeLines(const std::vector<QLineF>& lines, const QColor& color, double width,
                     bool antialiased);
    // A horizontal price line with its tag and optional label; the label's rectangle, or nothing
    // when the label was not drawn.
    // The label and the tag stand at `markY` when given (lines at nearly one price are stacked
    // apart), else on the line; without `withRule` the line itself is left to the caller.
    std::optional<QRectF> hline(const QColor& color, bool dashed,
                                const std::optional<QString>& label, const QString& priceText,
                                double y, const QColor& tagBackground, const QColor& tagText,
                                std::optional<double> markY = std::nullopt, bool withRule = true);

    // Steps of the paint, in the files that draw them.
    void grid();
    void bars();
    void timeAxis();
    void crosshair();
    void legend();
    void bidAsk();

    void clouds();
    void overlaySeries();
    void drawings();
    void draftPoints();
    void panes();

    void priceLines(std::vector<ChartHit>& hits);
    void dragLine();
    void slippage();
    void horizontalTags();

    // A value scale: y = top + (hi - v) / span * height.
    struct YScale {
        double hi, span, height, top;
        double operator()(double v) const { return top + (hi - v) / span * height; }
    };
    // A series as separate runs of segments, or dots, over bars first to last.
    void series(const Series& s, int first, int last, const YScale& y);
    // Clips to a pane (logical); what lies wholly outside is not drawn at all.
    void clipTo(const QRectF& r);
    void unclip();
    // Study lines and dots go to the stroke layer between these two, when the painter allows.
    void beginStrokes(const QRectF& clip);
    void endStrokes();

private:
    FontEntry& font(int weight, double size);

    // A shape drawn by `draw` at `anchor` (logical), within `bounds` around it, through a picture
    // kept by the shape (`key`) and its offset from the device pixel grid: filling antialiased
    // shapes costs far more than copying them. Drawn directly where pictures cannot be blitted
    // pixel for pixel, or would be too large.
    void shape(ShapeKey key, QPointF anchor, const QRectF& bounds,
               const std::function<void(QPainter&, QPointF)>& draw);

    // A rule of `shape` on row (or column) `line`; `rects` gives its rectangles when needed.
    void drawRule(const RuleShape& shape, int line, const QColor& color,
                  const std::function<const std::vector<QRect>&()>& rects);

    void drawing(const Drawing& d, bool selected);
    void fib(const Drawing& d, const std::vector<QPointF>& pts);
    void position(const Drawing& d, const std::vector<QPointF>& pts);
    void pane(const IndResult& r, int k);

    // Where pictures may be blended into the image's memory: the image and the device pixels
    // the clips surely let through.
    void aimPictures();

    Store& m_store;
    StrokeLayer& m_strokes;
    const bool m_plain;
    bool m_blit = false;  // pictures can be blitted pixel for pixel
    QImage* m_direct = nullptr;
    QRect m_window;                 // the device pixels pictures may be blended on directly
    bool m_windowExact = false;     // ... which are exactly those the clip lets through
    QRect m_reach;                  // the device pixels the clips may let through
    QRectF m_visible;               // the canvas, or the clip in force
    std::vector<QPointF> m_points;  // reused for every series of the paint
    std::vector<int> m_runs;
    std::vector<QRect> m_pieces;
    std::vector<QRect> m_rule;
};

// The image a painter draws on, when it may be written through its memory (raster engine,
// 32-bit pixels, a scale and translation, clips of one rectangle), and the device pixels the
// clips let through; null otherwise.
QImage* directImage(QPainter& p, QRect& window);
// A logical rectangle in whole device pixels, rounded as the engine rounds a clip.
QRect deviceRect(QPainter& p, const QRectF& r);
PictureRuns runsOf(const QImage& picture);
// A premultiplied picture over the image with its corner at device pixel `at`, within `clip`,
// blended as blendRuns blends its runs, and the picture left transparent.
void blendPictureOnce(QImage& target, QPoint at, QImage& picture, const QRect& clip);
// A premultiplied picture's runs over the image with the picture's corner at device pixel `at`,
// blended as the engine's source-over blit blends them. The picture must lie inside the image.
void blendRuns(QImage& target, QPoint at, const PictureRuns& picture, const QRect& clip);
// Asks for the image pixels a blit of the device rectangle, or a line from a to b (logical), is
// about to touch, when the painter paints on an image.
void prefetchRows(QPainter& p, QRect r);
void prefetchLine(QPainter& p, QPointF a, QPointF b);
// A colour with its opacity scaled.
QColor faded(QColor color, double opacity);
// A pixel coordinate as an integer; far-off values are pinned well outside any canvas.
inline int pix(double v) {
    if (!(v == v)) return 0;
    // Halves away from zero, as std::lround, without the library call.
    v = std::clamp(v, -1e6, 1e6);
    return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

}  // namespace ov::chartpaint
