// Study lines and dots rasterized by the painter itself. The raster engine spends about a
// microsecond on every antialiased segment wider than one pixel, and a chart with a dozen
// studies has tens of thousands of them in a frame.
//
// The clip is swept in blocks of columns. In each block every stroke in turn blends the shapes
// that reach the block, and the block is then composited over the painter, so that everything a
// block needs stays in the cache. A line is drawn a column at a time (a row at a time where it
// is steep) with the coverage of its cross-section there, the way the paint engine draws
// one-pixel lines, without a branch per pixel.

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/chart/chartpainter_p.h"

namespace ov::chartpaint {

using namespace lanes;

namespace {

constexpr int kBlockShift = 6;  // 64 columns a block
constexpr int kBlock = 1 << kBlockShift;
constexpr int kBandShift = 4;  // rows are composited in bands of 16
// Coordinates beyond this many device pixels lie far outside any canvas; pinning them keeps the
// arithmetic in range without moving anything visible.
constexpr float kFar = 1e6f;

// x * a / 255 for the four channels of a premultiplied pixel.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// (x * a + y * b) / 255 for the four channels, with a + b = 255: one rounding for an opaque
// colour over a pixel.
inline quint32 interpolate(quint32 x, quint32 a, quint32 y, quint32 b) {
    quint32 t = (x & 0xff00ffu) * a + (y & 0xff00ffu) * b;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a + ((y >> 8) & 0xff00ffu) * b;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// Branch-free: coverage values are as unpredictable as the lines are.
inline float clamp01(float v) {
    return std::min(std::max(v, 0.0f), 1.0f);
}

inline quint8 coverageByte(float c) {
    return static_cast<quint8>(clamp01(c) * 255.0f + 0.5f);
}

// Rounding down for values well inside the int range, without a library call.
inline int floorInt(float v) {
    const int i = static_cast<int>(v);
    return i - (v < static_cast<float>(i) ? 1 : 0);
}

constexpr int kFix = 32;
constexpr qint64 kOne = qint64(1) << kFix;

// Device pixels in fixed point; the values are pinned well inside the range.
inline qint64 toFixed(double v) {
    return static_cast<qint64>(v * 4294967296.0);
}

inline float fromFixed(qint64 v) {
    return static_cast<float>(v) * (1.0f / 4294967296.0f);
}

// A coverage of 0 to kOne as 0 to 255.
inline quint32 coverageOf(qint64 cover) {
    return static_cast<quint32>((cover * 255 + (kOne >> 1)) >> kFix);
}

inline float pin(double v) {
    return static_cast<float>(std::clamp(v, double(-kFar), double(kFar)));
}

// How far left of a shape's left end (or right of its right end) its coverage reaches.
inline float reachOf(float halfWidth) {
    return 1.5f * halfWidth + 1;
}

}  // namespace

bool StrokeLayer::begin(QPainter& p, const QRectF& clip) {
    m_open = false;
    // The block is written through a raw pointer after it was drawn: only an engine that is done
    // with an image when the call returns may see it.
    if (!p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster) return false;
    // Composited at once, the strokes would blend with each other differently see-through.
    if (p.opacity() != 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return false;
    }
    const QTransform& t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || !(t.m11() > 0) || t.m11() != t.m22()) return false;
    if (!(clip.width() > 0) || !(clip.height() > 0)) return false;
    m_scale = t.m11();
    m_dx = t.dx();
    m_dy = t.dy();
    if (!aim(p, clip)) {
        const double left = std::floor(clip.left() * m_scale + m_dx);
        const double top = std::floor(clip.top() * m_scale + m_dy);
        const double right = std::ceil(clip.right() * m_scale + m_dx);
        const double bottom = std::ceil(clip.bottom() * m_scale + m_dy);
        if (!(right - left >= 1 && bottom - top >= 1 && right - left < 16384 &&
              bottom - top < 16384)) {
            return false;
        }
        m_left = static_cast<int>(left);
        m_top = static_cast<int>(top);
        m_w = static_cast<int>(right - left);
        m_h = static_cast<int>(bottom - top);
    }
    // Kept clean between uses, the block buffers serve every later paint.
    if (!m_target && m_block.height() < m_h) {
        // Three spare columns for four-pixel writes at the block's edge.
        m_block = QImage(kBlock + 3, m_h, QImage::Format_ARGB32_Premultiplied);
        m_block.fill(Qt::transparent);
    }
    m_bands.assign(static_cast<std::size_t>((m_h >> kBandShift) + 1), 0);
    m_segs.clear();
    m_strokes.clear();
    m_open = true;
    return true;
}

QImage* directImage(QPainter& p, QRect& window) {
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    if ((image->format() != QImage::Format_ARGB32_Premultiplied &&
         image->format() != QImage::Format_RGB32) ||
        !image->isDetached()) {
        return nullptr;
    }
    const QTransform& t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || !(t.m11() > 0) || t.m11() != t.m22()) return nullptr;
    window = QRect(QPoint(0, 0), image->size());
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) {
        if (system.rectCount() != 1) return nullptr;
        window &= system.boundingRect();
    }
    if (p.hasClipping()) {
        if (p.clipRegion().rectCount() != 1) return nullptr;
        window &= deviceRect(p, p.clipBoundingRect());
    }
    return window.isEmpty() ? nullptr : image;
}

QRect deviceRect(QPainter& p, const QRectF& r) {
    const QTransform& t = p.deviceTransform();
    const double s = t.m11();
    return QRect(QPoint(pix(r.left() * s + t.dx()), pix(r.top() * s + t.dy())),
                 QPoint(pix(r.right() * s + t.dx()) - 1, pix(r.bottom() * s + t.dy()) - 1));
}

// Strokes blended straight into the image the painter draws on cost no composite of a block
// afterwards. That takes an unshared image of 32-bit pixels the blends understand, and a clip
// that is one rectangle; the clip is taken in whole device pixels as the engine rounds it.
bool StrokeLayer::aim(QPainter& p, const QRectF& clip) {
    m_target = nullptr;
    QRect window;
    QImage* image = directImage(p, window);
    if (!image) return false;
    window &= deviceRect(p, clip);
    if (window.isEmpty()) return false;
    // Four-pixel writes may run three pixels past the window's right edge, leaving them as they
    // were: they must stay inside the image's memory.
    if (window.bottom() == image->height() - 1 && window.right() + 3 >= image->width()) {
        return false;
    }
    m_left = window.left();
    m_top = window.top();
    m_w = window.width();
    m_h = window.height();
    m_stride = image->bytesPerLine() / 4;
    m_target = reinterpret_cast<quint32*>(image->bits()) + m_top * m_stride + m_left;
    return true;
}

// The points in device pixels from the clip's corner, pinned; nothing for a point that is not
// finite.
void StrokeLayer::mapPoints(const std::vector<QPointF>& points) {
    m_mapped.resize(points.size());
    const double ox = m_dx - m_left;
    const double oy = m_dy - m_top;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = points[i].x() * m_scale + ox;
        const double y = points[i].y() * m_scale + oy;
        const bool ok = std::isfinite(x) && std::isfinite(y);
        m_mapped[i] = {ok ? pin(x) : 0.0f, ok ? pin(y) : 0.0f, ok};
    }
}

void StrokeLayer::line(const std::vector<QPointF>& points, const std::vector<int>& runStarts,
                       const QColor& color, double width) {
    if (!m_open) return;
    const std::size_t from = m_segs.size();
    // At most a segment a point, written in place.
    m_segs.resize(from + points.size());
    Seg* out = m_segs.data() + from;
    const double ox = m_dx - m_left;
    const double oy = m_dy - m_top;
    const auto map = [&](QPointF q) {
        const double x = q.x() * m_scale + ox;
        const double y = q.y() * m_scale + oy;
        const bool ok = std::isfinite(x) && std::isfinite(y);
        return Mapped{ok ? pin(x) : 0.0f, ok ? pin(y) : 0.0f, ok};
    };
    // Segments between neighbours of a run; a run of one point draws nothing.
    for (std::size_t r = 0; r < runStarts.size(); ++r) {
        const auto start = static_cast<std::size_t>(runStarts[r]);
        const std::size_t stop =
            r + 1 < runStarts.size() ? static_cast<std::size_t>(runStarts[r + 1]) : points.size();
        if (start >= stop) continue;
        Mapped a = map(points[start]);
        for (std::size_t i = start + 1; i < stop; ++i) {
            const Mapped b = map(points[i]);
            if (a.ok && b.ok) {
                // Series run left to right; a segment given the other way round owns both ends.
                *out++ = b.x >= a.x ? Seg{a.x, a.y, b.x, b.y, 0, i + 1 == stop}
                                    : Seg{b.x, b.y, a.x, a.y, 0, true};
            }
            a = b;
        }
    }
    m_segs.resize(static_cast<std::size_t>(out - m_segs.data()));
    addStroke(from, color, static_cast<float>(width * m_scale / 2), Shape::line);
}

void StrokeLayer::dots(const std::vector<QPointF>& points, const QColor& color, double radius) {
    if (!m_open) return;
    mapPoints(points);
    const std::size_t from = m_segs.size();
    for (const Mapped& a : m_mapped) {
        if (a.ok) m_segs.push_back(Seg{a.x, a.y, a.x, a.y, 0, true});
    }
    addStroke(from, color, static_cast<float>(radius * m_scale), Shape::disc);
}

bool StrokeLayer::rects(const std::vector<QRect>& rects, const QColor& color) {
    if (!m_open) return false;
    // Whole logical pixels must be whole device pixels for the fill to match the engine's.
    if (m_scale != 1 || m_dx != std::floor(m_dx) || m_dy != std::floor(m_dy)) return false;
    const std::size_t from = m_segs.size();
    const auto ox = static_cast<float>(m_dx - m_left);
    const auto oy = static_cast<float>(m_dy - m_top);
    for (const QRect& r : rects) {
        if (r.isEmpty()) continue;
        m_segs.push_back(Seg{static_cast<float>(r.left()) + ox, static_cast<float>(r.top()) + oy,
                             static_cast<float>(r.right() + 1) + ox,
                             static_cast<float>(r.bottom() + 1) + oy, 0, true});
    }
    addStroke(from, color, 0.5f, Shape::rect);
    return true;
}

void StrokeLayer::addStroke(std::size_t from, const QColor& color, float halfWidth, Shape shape) {
    const auto first = m_segs.begin() + static_cast<std::ptrdiff_t>(from);
    if (first == m_segs.end() || !(halfWidth > 0) || !std::isfinite(halfWidth) ||
        color.alpha() == 0) {
        m_segs.erase(first, m_segs.end());
        return;
    }
    // The sweep takes the shapes by their left ends, as a series gives them.
    const auto byLeft = [](const Seg& a, const Seg& b) { return a.x0 < b.x0; };
    if (!std::is_sorted(first, m_segs.end(), byLeft)) std::stable_sort(first, m_segs.end(), byLeft);
    float reach = -kFar;
    for (auto it = first; it != m_segs.end(); ++it) {
        reach = std::max(reach, it->x1);
        it->reach = reach;
    }
    m_strokes.push_back(
        Stroke{from, m_segs.size(), from, from, qPremultiply(color.rgba()), halfWidth, shape});
}

// One pixel of the block covered by c (0 to 255) of the colour.
inline void StrokeLayer::blend(quint32* px, quint32 src, quint32 c, bool opaque) {
    if (opaque) {
        *px = interpolate(src, c, *px, 255u - c);
        return;
    }
    const quint32 s = byteMul(src, c);
    *px = s + byteMul(*px, 255u - qAlpha(s));
}

namespace {

// The channels of pixels 0 and 1 (or 2 and 3) of v as 16-bit words.
inline Ints lowChannels(Ints v) {
    return interleaveLow8(v, zeroInts());
}
inline Ints highChannels(Ints v) {
    return interleaveHigh8(v, zeroInts());
}

// Each word divided by 255, rounded as byteMul rounds.
inline Ints per255(Ints t) {
    return shiftRight16<8>(add16(add16(t, shiftRight16<8>(t)), splat16(0x80)));
}

// A colour's channels as words, twice over: for two pixels.
inline Ints channelsTwice(quint32 src) {
    const Ints s = lowChannels(fromPixel(src));
    return interleaveLow64(s, s);
}

}  // namespace

// A see-through colour wholly over four pixels: src + dst * keep / 255.
inline void StrokeLayer::over4(quint32* px, quint32 src, quint32 keep) {
    const Ints k = splat16(static_cast<int>(keep));
    const Ints d = loadFour(px);
    const Ints scaled = pack8(per255(mul16(lowChannels(d), k)), per255(mul16(highChannels(d), k)));
    // No channel overflows: src's channels are at most its alpha, and the scaled ones at most
    // 255 minus it.
    storeFour(px, add8(scaled, splat32(static_cast<std::int32_t>(src))));
}

// The same over two pixels.
inline void StrokeLayer::over2(quint32* px, quint32 src, quint32 keep) {
    const Ints t = per255(mul16(lowChannels(loadTwo(px)), splat16(static_cast<int>(keep))));
    storeTwo(px, add8(pack8(t, t), splat32(static_cast<std::int32_t>(src))));
}

// The opaque colour over four pixels from column col, each covered by its overlap with [l, r).
inline void StrokeLayer::blend4(quint32* px, quint32 src, int col, float l, float r) {
    const Floats c = add(splat(static_cast<float>(col)), floatsOf(0, 1, 2, 3));
    const Floats cover = sub(smaller(splat(r), add(c, splat(1))), larger(splat(l), c));
    mix4(px, src, cover);
}

// The opaque colour over four pixels, each covered by its lane of `cover` (clamped to 0 to 1).
inline void StrokeLayer::mix4(quint32* px, quint32 src, Floats cover) {
    cover = smaller(larger(cover, zeros()), splat(1));
    const Ints a = truncate(add(mul(cover, splat(255)), splat(0.5f)));
    // Each pixel's coverage in all four channels, as words.
    const Ints a16 = pack16(a, a);               // a0 a1 a2 a3 a0 a1 a2 a3
    const Ints a01 = interleaveLow16(a16, a16);  // a0 a0 a1 a1 a2 a2 a3 a3
    const Ints lo = interleaveLow32(a01, a01);   // a0 x4, a1 x4
    const Ints hi = interleaveHigh32(a01, a01);  // a2 x4, a3 x4
    const Ints full = splat16(255);
    const Ints s2 = channelsTwice(src);
    const Ints d = loadFour(px);
    const auto mix = [&](Ints d16, Ints a) {
        // (src * a + dst * (255 - a)) / 255, rounded as the scalar path does.
        return per255(add16(mul16(s2, a), mul16(d16, sub16(full, a))));
    };
    storeFour(px, pack8(mix(lowChannels(d), lo), mix(highChannels(d), hi)));
}

// The opaque colour (s16: its channels twice over as words) over two pixels from px, each
// covered by the overlap of [lv, rv) with [edge, edge + 256) in its lanes (1/256 of a pixel).
inline void StrokeLayer::mix2(quint32* px, Ints s16, Ints lv, Ints rv, Ints edge) {
    const Ints full = splat16(255);
    const Ints cover =
        larger16(sub16(smaller16(rv, add16(edge, splat16(256))), larger16(lv, edge)), zeroInts());
    // 0 to 256 as 0 to 255.
    const Ints a = shiftRight16<8>(add16(mul16(cover, full), splat16(0x80)));
    const Ints d = lowChannels(loadTwo(px));
    const Ints t = per255(add16(mul16(s16, a), mul16(d, sub16(full, a))));
    storeTwo(px, pack8(t, t));
}

// The opaque colour (s16: its channels twice over as words) over the n pixels of a row from px,
// each covered by its overlap with [l, r) given in 1/256 of a pixel from px's left edge. Two
// pixels at a time; the block has room for a pixel past the last.
inline void StrokeLayer::run(quint32* px, Ints s16, int n, int l, int r) {
    // Left edges of two pixels, each in the four lanes of its channels.
    Ints edge = wordsOf(0, 256);
    const Ints two = splat16(512);
    const Ints lv = splat16(l);
    const Ints rv = splat16(r);
    for (int k = 0; k < n; k += 2, px += 2, edge = add16(edge, two)) {
        mix2(px, s16, lv, rv, edge);
    }
}

// The opaque colour (s16: its channels twice over as words) over two neighbouring columns from
// px, with their centres at ya and yb, each covered by its overlap with the rows hf either side
// of its centre; false (nothing drawn) when the rows do not fit the 16-bit lanes.
inline bool StrokeLayer::columnPair(quint32* px, Ints s16, qint64 ya, qint64 yb, qint64 hf) {
    const qint64 rowFrom = std::max<qint64>(0, (std::min(ya, yb) - hf) >> kFix);
    const qint64 rowTo = std::min<qint64>(m_h - 1, (std::max(ya, yb) + hf) >> kFix);
    if (rowFrom > rowTo) return true;
    if (rowTo - rowFrom >= 60) return false;
    // The ends of each column's rows in 1/256 of a pixel from the first row's top edge, pinned to
    // the rows drawn. The first row's edge is a whole number of 1/256 steps: rounding before
    // taking it off gives the same steps, and in 32 bits (pinned coordinates keep them in range)
    // all four ends go through one subtraction and clamp.
    const auto steps = [](qint64 v) { return static_cast<int>((v + (qint64(1) << 23)) >> 24); };
    Ints ends = intsOf(steps(ya - hf), steps(ya + hf), steps(yb - hf), steps(yb + hf));
    ends = sub32(ends, splat32(static_cast<std::int32_t>(rowFrom << 8)));
    // Saturated to 16 bits, then pinned: the rows drawn span at most 60 * 256 steps.
    Ints e16 = pack16(ends, ends);  // ta ba tb bb, twice
    e16 =
        smaller16(larger16(e16, zeroInts()), splat16(static_cast<int>((rowTo - rowFrom + 1) << 8)));
    const Ints lv = shuffle16<0x00, 0xaa>(e16);
    const Ints rv = shuffle16<0x55, 0xff>(e16);
    const Ints width = splat16(256);
    Ints edge = zeroInts();
    px += rowFrom * m_stride;
    for (qint64 row = rowFrom; row <= rowTo; ++row, px += m_stride) {
        mix2(px, s16, lv, rv, edge);
        edge = add16(edge, width);
    }
    return true;
}

// A band halfWidth either side of the segment, drawn as one vertical run a column (rows a run
// for a steep segment) with the coverage of that run's cross-section: the pixels whose centres
// project onto the segment, its end excluded unless it ends a run, so that the segments of a
// line meet without overlapping. Only columns colFrom to colTo (of the block) are drawn.
//
// The runs are stepped in fixed point with 32 fractional bits: a run's first pixel is then a
// shift, where rounding a float down costs a handful of instructions without SSE4.
void StrokeLayer::segment(const Seg& s, float hw, int colFrom, int colTo) {
    // Straight into the image, no bands are composited afterwards.
    if (m_target) {
        segmentIn<false>(s, hw, colFrom, colTo);
    } else {
        segmentIn<true>(s, hw, colFrom, colTo);
    }
}

template <bool kBands>
void StrokeLayer::segmentIn(const Seg& s, float hw, int colFrom, int colTo) {
    const float dx = s.x1 - s.x0;
    const float dy = s.y1 - s.y0;
    if (!(std::fabs(dx) + std::fabs(dy) > 1e-6f)) return;
    const float len = std::sqrt(dx * dx + dy * dy);
    const std::ptrdiff_t stride = m_stride;
    quint32* pixels = m_pixels;
    const quint32 src = m_src;
    const bool opaque = m_opaque;
    int bandFrom = m_h;
    int bandTo = -1;
    if (dx >= std::fabs(dy)) {
        // Shallow: columns whose centres lie from x0 up to x1; the band is len / dx * hw high
        // either side of the axis at the column's centre.
        const float h = hw * len / dx;
        const float slope = dy / dx;
        const int first = std::max(colFrom, -floorInt(0.5f - s.x0));
        const int last =
            std::min(colTo, s.closed ? floorInt(s.x1 - 0.5f) : -floorInt(0.5f - s.x1) - 1);
        if (first > last) return;
        const qint64 step = toFixed(slope);
        const qint64 hf = toFixed(h);
        const qint64 rowMax = m_h - 1;
        qint64 y = toFixed(s.y0 + (static_cast<double>(first) + 0.5 - s.x0) * slope);
        quint32* column = pixels + (first - m_blockLeft);
        // One column, its centre at y.
        const auto oneColumn = [&](qint64 y, quint32* column) {
            const qint64 top = y - hf;
            const qint64 bottom = y + hf;
            const qint64 rowFrom = std::max<qint64>(0, top >> kFix);
            const qint64 rowTo = std::min(rowMax, bottom >> kFix);
            if (rowFrom > rowTo) return;
            if constexpr (kBands) {
                bandFrom = std::min(bandFrom, static_cast<int>(rowFrom));
                bandTo = std::max(bandTo, static_cast<int>(rowTo));
            }
            quint32* px = column + rowFrom * stride;
            for (qint64 row = rowFrom; row <= rowTo; ++row, px += stride) {
                const qint64 edge = row << kFix;
                const qint64 cover = std::min(bottom, edge + kOne) - std::max(top, edge);
                blend(px, src, coverageOf(cover), opaque);
            }
        };
        int col = first;
        if (!kBands && opaque) {
            // Two columns at a time: their pixels lie side by side in every row.
            const Ints s16 = channelsTwice(src);
            for (; col < last; col += 2, y += 2 * step, column += 2) {
                if (!columnPair(column, s16, y, y + step, hf)) {
                    oneColumn(y, column);
                    oneColumn(y + step, column + 1);
                }
            }
        }
        for (; col <= last; ++col, y += step, ++column) oneColumn(y, column);
    } else {
        // Steep: rows whose centres lie from y0 up to y1, one run of len / |dy| * hw either side.
        const float h = hw * len / std::fabs(dy);
        const float slope = dx / dy;
        const bool down = dy > 0;
        const float ya = down ? s.y0 : s.y1;
        const float yb = down ? s.y1 : s.y0;
        // The start belongs to the segment and its end does not, unless it ends a run.
        const bool withA = down || s.closed;
        const bool withB = !down || s.closed;
        const int first = std::max(0, withA ? -floorInt(0.5f - ya) : floorInt(ya - 0.5f) + 1);
        const int last = std::min(m_h - 1, withB ? floorInt(yb - 0.5f) : -floorInt(0.5f - yb) - 1);
        if (first > last) return;
        const qint64 left = static_cast<qint64>(colFrom) << kFix;
        const qint64 right = static_cast<qint64>(colTo + 1) << kFix;
        const qint64 step = toFixed(slope);
        const qint64 hf = toFixed(h);
        qint64 x = toFixed(s.x0 + (static_cast<double>(first) + 0.5 - s.y0) * slope);
        quint32* line = pixels + first * stride - m_blockLeft;
        const Ints s16 = channelsTwice(src);
        for (int row = first; row <= last; ++row, x += step, line += stride) {
            const qint64 l = std::max(x - hf, left);
            const qint64 r = std::min(x + hf, right);
            if (!(l < r)) continue;
            const auto c0 = static_cast<int>(l >> kFix);
            const int c1 = std::min(colTo, static_cast<int>(r >> kFix));
            if constexpr (kBands) {
                bandFrom = std::min(bandFrom, row);
                bandTo = std::max(bandTo, row);
            }
            quint32* px = line + c0;
            const qint64 base = static_cast<qint64>(c0) << kFix;
            // Four pixels at a time; the block has room for the ones past its last column, and
            // pixels the run does not reach get no coverage.
            if (opaque) {
                // The run's ends in 1/256 of a pixel from its first pixel's left edge, while
                // they fit 16-bit lanes.
                const qint64 r8 = (r - base + (qint64(1) << 23)) >> 24;
                if (r8 < 16384) {
                    run(px, s16, c1 - c0 + 1,
                        static_cast<int>((l - base + (qint64(1) << 23)) >> 24),
                        static_cast<int>(r8));
                    continue;
                }
                const float fl = fromFixed(l - base);
                const float fr = fromFixed(r - base);
                for (int k = 0; k <= c1 - c0; k += 4, px += 4) blend4(px, src, k, fl, fr);
                continue;
            }
            for (int col = c0; col <= c1; ++col, ++px) {
                const qint64 edge = static_cast<qint64>(col) << kFix;
                const qint64 cover = std::min(r, edge + kOne) - std::max(l, edge);
                blend(px, src, coverageOf(cover), opaque);
            }
        }
    }
    if constexpr (kBands) {
        for (int band = bandFrom >> kBandShift; band <= bandTo >> kBandShift; ++band) {
            m_bands[static_cast<std::size_t>(band)] = 1;
        }
    }
}

void StrokeLayer::span(quint32* px, int n, quint32 src) {
    quint32* const end = px + n;
    if (qAlpha(src) == 255) {
        std::fill(px, end, src);
        return;
    }
    const quint32 keep = 255u - qAlpha(src);
    for (; end - px >= 4; px += 4) over4(px, src, keep);
    if (end - px >= 2) {
        over2(px, src, keep);
        px += 2;
    }
    for (; px < end; ++px) *px = src + byteMul(*px, keep);
}

// A rectangle of whole pixels, [x0, x1) by [y0, y1).
void StrokeLayer::fill(const Seg& s, int colFrom, int colTo) {
    const int c0 = std::max(colFrom, static_cast<int>(s.x0));
    const int c1 = std::min(colTo + 1, static_cast<int>(s.x1));
    const int r0 = std::max(0, static_cast<int>(s.y0));
    const int r1 = std::min(m_h, static_cast<int>(s.y1));
    if (c0 >= c1 || r0 >= r1) return;
    quint32* px = m_pixels + r0 * m_stride + (c0 - m_blockLeft);
    quint32* const end = px + (r1 - r0) * m_stride;
    // Wicks, narrow bodies and the cloud at a small slot are a pixel or two wide and many rows
    // high: their rows are blended here rather than by a span call each.
    if (c1 - c0 == 1) {
        const quint32 src = m_src;
        if (m_opaque) {
            for (; px != end; px += m_stride) *px = src;
        } else {
            const quint32 keep = 255u - qAlpha(src);
            for (; px != end; px += m_stride) *px = src + byteMul(*px, keep);
        }
    } else if (c1 - c0 == 2 && !m_opaque) {
        const quint32 keep = 255u - qAlpha(m_src);
        for (; px != end; px += m_stride) over2(px, m_src, keep);
    } else {
        for (; px != end; px += m_stride) span(px, c1 - c0, m_src);
    }
    if (m_target) return;
    for (int band = r0 >> kBandShift; band <= (r1 - 1) >> kBandShift; ++band) {
        m_bands[static_cast<std::size_t>(band)] = 1;
    }
}

void StrokeLayer::disc(float x, float y, float radius, int colFrom, int colTo) {
    const float R = radius + 0.5f;
    colFrom = std::max(colFrom, floorInt(x - R));
    colTo = std::min(colTo, floorInt(x + R));
    const int rowFrom = std::max(0, floorInt(y - R));
    const int rowTo = std::min(m_h - 1, floorInt(y + R));
    if (colFrom > colTo || rowFrom > rowTo) return;
    const std::ptrdiff_t stride = m_stride;
    quint32* pixels = m_pixels;
    for (int row = rowFrom; row <= rowTo; ++row) {
        const float ey = static_cast<float>(row) + 0.5f - y;
        quint32* px = pixels + row * stride + (colFrom - m_blockLeft);
        if (m_opaque) {
            // Columns past colTo get no coverage; the block has room for them.
            const Floats last = splat(static_cast<float>(colTo) + 0.5f);
            const Floats ey2 = splat(ey * ey);
            for (int col = colFrom; col <= colTo; col += 4, px += 4) {
                const Floats c = add(splat(static_cast<float>(col)), floatsOf(0, 1, 2, 3));
                const Floats ex = sub(add(c, splat(0.5f)), splat(x));
                const Floats d = root(add(mul(ex, ex), ey2));
                mix4(px, m_src, bitsAnd(less(c, last), sub(splat(R), d)));
            }
            continue;
        }
        for (int col = colFrom; col <= colTo; ++col, ++px) {
            const float ex = static_cast<float>(col) + 0.5f - x;
            blend(px, m_src, coverageByte(R - std::sqrt(ex * ex + ey * ey)), m_opaque);
        }
    }
    if (m_target) return;
    for (int band = rowFrom >> kBandShift; band <= rowTo >> kBandShift; ++band) {
        m_bands[static_cast<std::size_t>(band)] = 1;
    }
}

void StrokeLayer::touch(const Seg& s, float reach) {
    constexpr int kMaxRows = 48;
    const float top = std::min(s.y0, s.y1) - reach - 1;
    const float bottom = std::max(s.y0, s.y1) + reach + 1;
    if (!(top < static_cast<float>(m_h)) || !(bottom >= 0)) return;
    const int from = std::max(0, static_cast<int>(top));
    const int to = std::min({m_h - 1, static_cast<int>(bottom), from + kMaxRows});
    const float mid = std::clamp((s.x0 + s.x1) / 2, 0.0f, static_cast<float>(m_w - 1));
    const quint32* px = m_pixels + from * m_stride + static_cast<int>(mid);
    for (int row = from; row <= to; ++row, px += m_stride) __builtin_prefetch(px, 1, 3);
}

// The shapes from to `to` of one stroke, over columns colFrom to colTo.
void StrokeLayer::draw(const Stroke& st, std::size_t from, std::size_t to, int colFrom, int colTo) {
    m_src = st.src;
    m_opaque = qAlpha(st.src) == 255;
    // The image's rows lie far apart and the strokes visit them in no order the hardware can
    // guess: the rows of a shape a few ahead are asked for while this one is drawn.
    constexpr std::size_t kAhead = 4;
    const bool ahead = m_target != nullptr;
    for (std::size_t k = from; k < to; ++k) {
        if (ahead && k + kAhead < to) touch(m_segs[k + kAhead], st.halfWidth);
        const Seg& s = m_segs[k];
        switch (st.shape) {
            case Shape::line:
                segment(s, st.halfWidth, colFrom, colTo);
                break;
            case Shape::disc:
                disc(s.x0, s.y0, st.halfWidth, colFrom, colTo);
                break;
            case Shape::rect:
                fill(s, colFrom, colTo);
                break;
        }
    }
}

void StrokeLayer::end(QPainter& p) {
    if (!m_open) return;
    m_open = false;
    if (m_strokes.empty()) return;
    if (m_target) {
        // The image itself holds every stroke drawn so far: the strokes go in their order over
        // the whole clip, as each pixel sees them in the same order either way.
        m_pixels = m_target;
        m_blockLeft = 0;
        for (const Stroke& st : m_strokes) draw(st, st.from, st.to, 0, m_w - 1);
        m_target = nullptr;
        m_segs.clear();
        m_strokes.clear();
        return;
    }
    float left = kFar;
    float right = -kFar;
    for (const Stroke& st : m_strokes) {
        const float r = reachOf(st.halfWidth);
        left = std::min(left, m_segs[st.from].x0 - r);
        right = std::max(right, m_segs[st.to - 1].reach + r);
    }
    const int blockFrom = std::max(0, floorInt(left)) >> kBlockShift;
    const int blockTo = std::min(m_w - 1, floorInt(right)) >> kBlockShift;
    m_pixels = reinterpret_cast<quint32*>(m_block.bits());
    m_stride = m_block.bytesPerLine() / 4;
    m_block.setDevicePixelRatio(m_scale);

    for (int b = blockFrom; b <= blockTo; ++b) {
        m_blockLeft = b << kBlockShift;
        const int width = std::min(kBlock, m_w - m_blockLeft);
        const int colFrom = m_blockLeft;
        const int colTo = m_blockLeft + width - 1;
        for (Stroke& st : m_strokes) {
            const float r = reachOf(st.halfWidth);
            const auto blockEnd = static_cast<float>(colTo + 1);
            const auto blockStart = static_cast<float>(colFrom);
            while (st.hi < st.to && m_segs[st.hi].x0 - r < blockEnd) ++st.hi;
            while (st.lo < st.hi && m_segs[st.lo].reach + r < blockStart) ++st.lo;
            if (st.lo == st.hi) continue;
            draw(st, st.lo, st.hi, colFrom, colTo);
        }

        // Composite each run of bands drawn on, then clear them.
        const auto bands = static_cast<int>(m_bands.size());
        for (int band = 0; band < bands;) {
            if (!m_bands[static_cast<std::size_t>(band)]) {
                ++band;
                continue;
            }
            const int first = band;
            while (band < bands && m_bands[static_cast<std::size_t>(band)]) {
                m_bands[static_cast<std::size_t>(band++)] = 0;
            }
            const int y0 = first << kBandShift;
            const int y1 = std::min(band << kBandShift, m_h);
            // Logical position of the run's first device pixel.
            const QPointF at((m_left + m_blockLeft - m_dx) / m_scale,
                             (m_top + y0 - m_dy) / m_scale);
            p.drawImage(at, m_block, QRectF(0, y0, width, y1 - y0));
            for (int row = y0; row < y1; ++row) {
                std::memset(m_pixels + static_cast<std::ptrdiff_t>(row) * m_stride, 0,
                            static_cast<std::size_t>(width) * 4);
            }
        }
    }
    m_block.setDevicePixelRatio(1);
    m_segs.clear();
    m_strokes.clear();
}

namespace {

// A run as stretches of one colour, which blend without reading the picture, and the mixed
// pixels between them, packed.
void splitSolid(PictureRuns& out, const quint32* row, int y, int from, int end) {
    constexpr int kSolid = 8;  // shorter stretches are not worth a run of their own
    const auto mixed = [&](int x0, int x1) {
        out.runs.push_back(PictureRun{y, x0, x1, 0, static_cast<int>(out.pixels.size())});
        out.pixels.insert(out.pixels.end(), row + x0, row + x1);
    };
    int first = from;  // first pixel not yet in a run
    for (int x = from; x < end;) {
        int same = x + 1;
        while (same < end && row[same] == row[x]) ++same;
        if (same - x >= kSolid && row[x] != 0) {
            if (first < x) mixed(first, x);
            out.runs.push_back(PictureRun{y, x, same, row[x]});
            first = same;
        }
        x = same;
    }
    if (first < end) mixed(first, end);
}

}  // namespace

namespace {

inline bool emptyFour(const quint32* px) {
    return signs8(equal32(loadFour(px), zeroInts())) == 0xffff;
}

}  // namespace

PictureRuns runsOf(const QImage& picture) {
    // Gaps shorter than this are blended through: a run costs more than a few empty pixels.
    constexpr int kGap = 8;
    PictureRuns out;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(picture.constScanLine(y));
        int x = 0;
        const int w = picture.width();
        while (x < w) {
            while (x + 4 <= w && emptyFour(row + x)) x += 4;
            while (x < w && row[x] == 0) ++x;
            if (x == w) break;
            const int from = x;
            int end = x + 1;  // past the last pixel drawn on
            for (++x; x < w && x - end < kGap; ++x) {
                if (row[x] != 0) end = x + 1;
            }
            splitSolid(out, row, y, from, end);
            x = end;
        }
    }
    out.runs.shrink_to_fit();
    out.pixels.shrink_to_fit();
    for (const PictureRun& run : out.runs) {
        out.bounds |= QRect(run.x0, run.y, run.x1 - run.x0, 1);
    }
    return out;
}

namespace {

// The n mixed pixels of a run from s over d, as the engine's source-over blit blends them. A
// transparent picture pixel leaves its pixel as it was: no branch on it.
inline void blendMixed(quint32* d, const quint32* s, int n) {
    const Ints full = splat16(255);
    const auto over = [&](Ints s16, Ints d16) {
        // dst * (255 - alpha of src) / 255, rounded as byteMul does; dst itself at alpha 0.
        return per255(mul16(d16, sub16(full, shuffle16<0xff, 0xff>(s16))));
    };
    for (; n >= 4; n -= 4, s += 4, d += 4) {
        const Ints sp = loadFour(s);
        const Ints dp = loadFour(d);
        const Ints lo = over(lowChannels(sp), lowChannels(dp));
        const Ints hi = over(highChannels(sp), highChannels(dp));
        // No channel overflows: a premultiplied channel is at most its alpha.
        storeFour(d, add8(pack8(lo, hi), sp));
    }
    if (n & 2) {
        const Ints sp = loadTwo(s);
        const Ints lo = over(lowChannels(sp), lowChannels(loadTwo(d)));
        storeTwo(d, add8(pack8(lo, lo), sp));
        s += 2;
        d += 2;
    }
    if (n & 1) {
        const Ints sp = fromPixel(*s);
        const Ints lo = over(lowChannels(sp), lowChannels(fromPixel(*d)));
        *d = firstPixel(add8(pack8(lo, lo), sp));
    }
}

}  // namespace

void blendPictureOnce(QImage& target, QPoint at, QImage& picture, const QRect& clip) {
    auto* bits = reinterpret_cast<quint32*>(target.bits());
    const std::ptrdiff_t stride = target.bytesPerLine() / 4;
    const QRect part = clip & QRect(at, picture.size());
    // The picture's columns inside the clip.
    const int c0 = part.isEmpty() ? 0 : part.left() - at.x();
    const int c1 = part.isEmpty() ? 0 : part.right() + 1 - at.x();
    const int w = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        auto* src = reinterpret_cast<quint32*>(picture.scanLine(y));
        const bool inside =
            !part.isEmpty() && y + at.y() >= part.top() && y + at.y() <= part.bottom();
        quint32* dst = bits + (y + at.y()) * stride + at.x();
        // Most of a shape's picture is empty: four empty pixels are passed over at a time.
        for (int x = 0; x < w; x += 4) {
            const int n = std::min(4, w - x);
            if (n == 4 && emptyFour(src + x)) continue;
            const int from = std::max(x, c0);
            const int to = std::min(x + n, c1);
            if (inside && from < to) blendMixed(dst + from, src + from, to - from);
            std::fill_n(src + x, n, 0u);
        }
    }
}

void blendRuns(QImage& target, QPoint at, const PictureRuns& picture, const QRect& clip) {
    auto* bits = reinterpret_cast<quint32*>(target.bits());
    const std::ptrdiff_t stride = target.bytesPerLine() / 4;
    const quint32* packed = picture.pixels.data();
    const PictureRun* runs = picture.runs.data();
    const std::size_t n = picture.runs.size();
    // The image rows lie far apart: those of the next runs are asked for while one is blended.
    constexpr std::size_t kAhead = 4;
    if (clip.contains(picture.bounds.translated(at))) {
        // Most pictures lie wholly inside the clip: their runs are blended as they are.
        quint32* const origin = bits + at.y() * stride + at.x();
        for (std::size_t k = 0; k < n; ++k) {
            if (k + kAhead < n) {
                const PictureRun& ahead = runs[k + kAhead];
                __builtin_prefetch(origin + ahead.y * stride + ahead.x0, 1, 3);
            }
            const PictureRun& run = runs[k];
            quint32* d = origin + run.y * stride + run.x0;
            if (run.solid != 0) {
                StrokeLayer::span(d, run.x1 - run.x0, run.solid);
            } else {
                blendMixed(d, packed + run.at, run.x1 - run.x0);
            }
        }
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (k + kAhead < n) {
            const PictureRun& ahead = runs[k + kAhead];
            const int y = at.y() + ahead.y;
            if (y >= clip.top() && y <= clip.bottom()) {
                __builtin_prefetch(bits + y * stride + std::max(at.x() + ahead.x0, clip.left()), 1,
                                   3);
            }
        }
        // The part of the run inside the clip (the picture's own columns).
        const PictureRun& run = runs[k];
        const int y = at.y() + run.y;
        if (y < clip.top() || y > clip.bottom()) continue;
        const int x0 = std::max(run.x0, clip.left() - at.x());
        const int x1 = std::min(run.x1, clip.right() + 1 - at.x());
        if (x1 <= x0) continue;
        quint32* d = bits + y * stride + at.x() + x0;
        if (run.solid != 0) {
            StrokeLayer::span(d, x1 - x0, run.solid);
        } else {
            blendMixed(d, packed + run.at + (x0 - run.x0), x1 - x0);
        }
    }
}

}  // namespace ov::chartpaint
