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
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/chart/chartpainter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov::chartpaint {

// A laid-out single-line text.
struct Label {
    QString text;
    const void* style = nullptr;  // the font entry it was laid out with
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

    // One per thread: the buffers are kept between paints.
    static StrokeLayer& shared();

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
#if defined(__SSE2__)
    static void mix4(quint32* px, quint32 src, __m128 cover);
    static void mix2(quint32* px, __m128i s16, __m128i lv, __m128i rv, __m128i edge);
    static void run(quint32* px, __m128i s16, int n, int l, int r);
    bool columnPair(quint32* px, __m128i s16, qint64 ya, qint64 yb, qint64 hf);
#endif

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
    const void* font = nullptr;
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

// One paint under way: the painter, the inputs, the frame and the bar times of the paint.
class Frame {
public:
    Frame(QPainter& p, const ChartPaintInput& in, const ChartFrame& f,
          const std::vector<qint64>& times);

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
    void strokeLines(const std::vector<QLineF>& lines, const QColor& color, double width,
                     bool antialiased);
    // A horizontal price line with its tag and optional label; the label's rectangle, or nothing
    // when the label was not drawn.
    std::optional<QRectF> hline(const QColor& color, bool dashed,
                                const std::optional<QString>& label, const QString& priceText,
                                double y, const QColor& tagBackground, const QColor& tagText);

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
    struct Shaped {
        QList<QGlyphRun> glyphs;
        double width = 0;
        double ascent = 0;
    };
    struct FontEntry {
        int weight = 400;
        double size = 0;
        int dpi = 0;
        qreal scale = 1;
        QFont font;
        QFontMetricsF metrics;
        std::unordered_map<QString, Shaped> shaped;
    };
    FontEntry& font(int weight, double size);

    // A shape drawn by `draw` at `anchor` (logical), within `bounds` around it. Once the same
    // shape (`key`) was drawn at the same offset from the device pixel grid, it is blitted from a
    // picture kept for the thread: filling antialiased shapes costs far more than copying them.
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

    StrokeLayer& m_strokes;
    bool m_blit = false;  // pictures can be blitted pixel for pixel
    QImage* m_direct = nullptr;
    QRect m_window;                 // the device pixels pictures may be blended on directly
    bool m_windowExact = false;     // ... which are exactly those the clip lets through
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
PictureRuns runsOf(const QImage& picture);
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
