// Studies over the price and in panes of their own, the drawings and the draft anchors.

#include <QPolygonF>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "chart/engine/column.h"
#include "core/formats.h"
#include "ui/chart/chartpainter_p.h"

namespace ov::chartpaint {

namespace {

// NaN and both infinities count as gaps: lines break at them, and a pane's automatic scale leaves
// them out.
bool present(double v) {
    return std::isfinite(v);
}

// Limits an index range to the values the column holds. The size is made signed before the
// subtraction, so an empty column gives -1 and a loop from zero upwards does not run.
int lastIndexOf(const engine::Column& values, int last) {
    return static_cast<int>(std::min<qint64>(last, qint64(values.size()) - 1));
}

// "#" and six hex digits; a final line break is let through, as a pattern's end of text lets it.
bool hexColour(const std::string& s) {
    const auto digit = [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    };
    // The length test comes first because s[7] and begin() + 7 are valid only once it has passed.
    return (s.size() == 7 || (s.size() == 8 && s[7] == '\n')) && s[0] == '#' &&
           std::all_of(s.begin() + 1, s.begin() + 7, digit);
}

// A missing, non-string or malformed "colour" attribute gives the fallback, so a drawing with bad
// attributes still gets painted.
QColor drawingColour(const Drawing& d, const QColor& fallback) {
    const Json& attrs = d.attrs();
    const auto it = attrs.find("colour");
    if (it == attrs.end() || !it->is_string()) return fallback;
    const auto& s = it->get_ref<const std::string&>();
    if (!hexColour(s)) return fallback;
    return QColor::fromString(QString::fromStdString(s));
}

// Selection overrides the stored width with 2. Otherwise a stored number is held between 1 and 4,
// so 9 becomes 4 and 0.2 becomes 1; a missing, non-numeric or non-finite width gives 1.4.
double drawingWidth(const Drawing& d, bool selected) {
    if (selected) return 2;
    const Json& attrs = d.attrs();
    const auto it = attrs.find("width");
    if (it == attrs.end() || !it->is_number()) return 1.4;
    const double w = it->get<double>();
    return std::isfinite(w) ? std::clamp(w, 1.0, 4.0) : 1.4;
}

}  // namespace

// Draws the values from first to last against the given scale, so overlays and panes share this
// code. With the stroke layer open the points are handed over as one batch; otherwise the painter
// draws them directly.
void Frame::series(const Series& s, int first, int last, const YScale& y) {
    last = lastIndexOf(s.values, last);
    if (last < first) return;
    if (m_strokes.isOpen()) {
        m_points.clear();
        // Holds the index in m_points at which each unbroken run starts. The values 5, gap, 6, 7
        // give three points and the runs 0 and 1. Both buffers are members and still hold the
        // previous series, hence the clearing.
        m_runs.clear();
        bool inRun = false;
        for (int k = first; k <= last; ++k) {
            const double v = s.values[k];
            if (!present(v)) {
                // Ending the run here makes the next present value start a new one, so no line
                // bridges the gap.
                inRun = false;
                continue;
            }
            if (!inRun) m_runs.push_back(static_cast<int>(m_points.size()));
            m_points.emplace_back(xOf(k), y(v));
            inRun = true;
        }
        if (s.kind == SeriesKind::dots) {
            m_strokes.dots(m_points, s.color, 1.6);
        } else {
            m_strokes.line(m_points, m_runs, s.color, 1.3);
        }
        return;
    }
    if (s.kind == SeriesKind::dots) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(s.color);
        for (int k = first; k <= last; ++k) {
            const double v = s.values[k];
            if (present(v)) p.drawEllipse(QPointF(xOf(k), y(v)), 1.6, 1.6);
        }
        return;
    }
    // Separate segments: a wide antialiased polyline goes through the stroker's joins and costs
    // many times more than the same segments.
    std::vector<QLineF> segments;
    // The early return above guarantees last >= first, so this count is at least one and the cast
    // cannot wrap.
    segments.reserve(static_cast<std::size_t>(last - first + 1));
    bool inRun = false;
    QPointF prev;
    for (int k = first; k <= last; ++k) {
        const double v = s.values[k];
        if (!present(v)) {
            inRun = false;
            continue;
        }
        const QPointF here(xOf(k), y(v));
        // A segment needs a present value directly before this one, so a lone value between two
        // gaps adds nothing here.
        if (inRun) segments.emplace_back(prev, here);
        prev = here;
        inRun = true;
    }
    strokeLines(segments, s.color, 1.3, true);
}

// Fills the area between the two series an overlay names as its cloud, one rectangle per bar. The
// colour depends on which series is higher at that bar, so it changes where they cross.
void Frame::clouds() {
    std::vector<QRect> above;
    std::vector<QRect> below;
    for (const auto& r : in.overlays) {
        if (!r || !r->cloud) continue;
        const auto [a, b] = *r->cloud;
        const auto n = static_cast<int>(r->series.size());
        // The pair is checked against the series count before it is used as indices; a cloud
        // naming an absent series is skipped.
        if (a < 0 || b < 0 || a >= n || b >= n) continue;
        const engine::Column& A = r->series[a].values;
        const engine::Column& B = r->series[b].values;
        // The shorter column sets the end, since a bar needs both values.
        const int to = std::min(lastIndexOf(A, f.last), lastIndexOf(B, f.last));
        for (int k = f.first; k <= to; ++k) {
            if (!present(A[k]) || !present(B[k])) continue;
            const double x = xOf(k);
            // Left and right are converted to pixels separately and the width is their difference.
            // Neighbours with a common edge thus get the same pixel for it, and the translucent
            // fills neither overlap nor leave a gap.
            const int left = pix(x - f.slot / 2);
            const int right = pix(x + f.slot / 2);
            const int top = pix(yOf(std::max(A[k], B[k])));
            const int bottom = pix(yOf(std::min(A[k], B[k])));
            // Drops bars where the two values fall on the same pixel row, or where the slot is
            // narrower than a pixel.
            if (right <= left || bottom <= top) continue;
            (A[k] >= B[k] ? above : below).emplace_back(left, top, right - left, bottom - top);
        }
    }
    // Under the bars, in the stroke layer with them when it is open.
    if (m_strokes.rects(above, faded(c.up, 0.10))) {
        m_strokes.rects(below, faded(c.down, 0.10));
        return;
    }
    fillRects(above, faded(c.up, 0.10));
    fillRects(below, faded(c.down, 0.10));
}

// Overlays use the price range and the full main height, so their values line up with the bars.
void Frame::overlaySeries() {
    const YScale y{f.hi, f.hi - f.lo, f.mainH, 0};
    for (const auto& r : in.overlays) {
        if (!r) continue;
        for (const Series& s : r->series) series(s, f.first, f.last, y);
    }
}

void Frame::panes() {
    for (int k = 0; k < static_cast<int>(in.panes.size()); ++k) {
        // An empty result is skipped but keeps its index, so the panes after it stay in their
        // places.
        if (in.panes[k]) pane(*in.panes[k], k);
    }
}

// Paints one study pane: separator, value range, clipped levels and series, then the labels on
// top. The range has to be settled before py is built, because everything inside the clip is
// placed through it.
void Frame::pane(const IndResult& r, int k) {
    // Panes stack below the main area: with mainH 400 and paneH 100, pane 1 starts at 500.
    const double top = f.mainH + k * f.paneH;
    const double height = f.paneH;
    std::vector<QRect> separator;
    hRule(separator, 0, f.width, top, false);
    fillRects(separator, c.line);

    // The bounds start inverted, so the first present value replaces both. If there is none they
    // stay infinite, and the pane ends with just its separator.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    // A fixed range is taken as it is: no padding, and neither values nor levels widen it.
    if (r.range) {
        lo = r.range->first;
        hi = r.range->second;
    } else {
        for (const Series& s : r.series) {
            const int to = lastIndexOf(s.values, f.last);
            for (int i = f.first; i <= to; ++i) {
                const double v = s.values[i];
                if (!present(v)) continue;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        // Levels take part in the range, so a guide line stays visible even when the values do not
        // reach it.
        for (double level : r.levels) {
            if (!present(level)) continue;
            lo = std::min(lo, level);
            hi = std::max(hi, level);
        }
        if (!present(lo) || !present(hi)) return;
        // A flat series has no extent to scale by. A constant 50 becomes 49 to 51, and the padding
        // below makes that 48.8 to 51.2.
        if (lo == hi) {
            lo -= 1;
            hi += 1;
        }
        // A tenth of the extent is added at each end: 20 to 80 becomes 14 to 86.
        const double pad = (hi - lo) * 0.1;
        lo -= pad;
        hi += pad;
    }
    if (!present(lo) || !present(hi)) return;
    // A reversed range lands here too: 70 to 30 has the middle 50 and becomes 49 to 51.
    if (!(hi > lo)) {
        // A fixed range without extent: one unit either side keeps the mapping finite.
        const double mid = (hi + lo) / 2;
        lo = mid - 1;
        hi = mid + 1;
    }
    // Values map into the pane with a 4-pixel margin at top and bottom.
    const YScale py{hi, hi - lo, height - 8, top + 4};

    // With a fixed range, values can map outside the pane; the clip keeps them off the
    // neighbouring areas. It ends at f.right, so the scale labels beyond that must wait until it
    // is lifted.
    clipTo(QRectF(0, top, f.right, height));
    for (double level : r.levels) {
        if (!present(level)) continue;
        rule(0, f.right, py(level), true, c.muted);
    }

    const QRectF clip(0, top, f.right, height);
    for (const Series& s : r.series) {
        if (s.kind != SeriesKind::histogram) {
            // series() chooses its path by whether the stroke layer is open, so the layer is
            // requested before the call.
            beginStrokes(clip);
            series(s, f.first, f.last, py);
            continue;
        }
        int width = std::max(1, pix(std::max(1.0, 0.7 * f.slot)));
        // From three pixels up the width is made odd, so a bar has a centre column. A slot of 20
        // gives 14, then 13, with 6 pixels either side.
        if (width >= 3 && width % 2 == 0) --width;
        const int half = width / 2;
        // Bars grow from zero, or from the nearest bound when zero is outside the range. With 14
        // to 86 they stand on the lower bound; with a wholly negative range they hang from the
        // upper one.
        const int base = pix(py(std::clamp(0.0, lo, hi)));
        std::vector<QRect> pos;
        std::vector<QRect> neg;
        const int to = lastIndexOf(s.values, f.last);
        for (int i = f.first; i <= to; ++i) {
            const double v = s.values[i];
            if (!present(v)) continue;
            const int x = pix(std::floor(xOf(i)));
            const int y = pix(py(v));
            // The smaller y is the top edge whichever way the bar grows. The height is at least
            // one pixel, so a value on the base line still shows.
            const QRect bar(QPoint(x - half, std::min(y, base)),
                            QSize(width, std::max(1, std::abs(y - base))));
            (v >= 0 ? pos : neg).push_back(bar);
        }
        // Lines drawn so far lie under the bars: the stroke layer keeps the order.
        const QColor rising = faded(c.up, 0.55);
        const QColor falling = faded(c.down, 0.55);
        beginStrokes(clip);
        if (m_strokes.rects(pos, rising)) {
            m_strokes.rects(neg, falling);
            continue;
        }
        // The layer did not take the bars, so it is closed before the painter is used directly.
        endStrokes();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        if (!pos.empty()) {
            p.setBrush(rising);
            p.drawRects(pos.data(), static_cast<int>(pos.size()));
        }
        if (!neg.empty()) {
            p.setBrush(falling);
            p.drawRects(neg.data(), static_cast<int>(neg.size()));
        }
    }
    // Strokes are finished while the clip still applies and before the labels, which belong on top
    // of them.
    endStrokes();
    unclip();

    // The labels show the bounds of the scale, padding included, and not the extremes of the data.
    text(chartPaneText(hi, lo, hi), QPointF(f.right + 6, top + 2), c.muted, 9.5);
    text(chartPaneText(lo, lo, hi), QPointF(f.right + 6, top + height - 14), c.muted, 9.5);

    QStringList parts{r.name};
    for (const Series& s : r.series) {
        // The legend reads each series at the crosshair's bar. A negative index, a bar past the
        // series' end or a gap leaves that series out, so the name may stand alone.
        const int bar = f.crossBar;
        if (bar < 0 || bar >= static_cast<int>(s.values.size())) continue;
        const double v = s.values[bar];
        if (present(v)) parts << s.label + QLatin1Char(' ') + chartPaneText(v, lo, hi);
    }
    text(parts.join(QStringLiteral("   ")), QPointF(8, top + 4), c.text2, 10,
         faded(c.background, 0.7));
}

// Later drawings cover earlier ones. The draft comes last and is drawn as selected, which gives it
// the wider line and handles.
void Frame::drawings() {
    for (const Drawing& d : in.drawings) drawing(d, in.selectedId && d.id() == *in.selectedId);
    if (in.draft) drawing(*in.draft, true);
}

// Turns the anchors into pixels, paints the tool's figure and, when selected, puts the handles
// over it.
void Frame::drawing(const Drawing& d, bool selected) {
    // A drawing short of the anchors its tool needs cannot be drawn.
    if (static_cast<int>(d.pts().size()) < drawToolMinPoints(d.tool())) return;
    std::vector<QPointF> pt;
    pt.reserve(d.pts().size());
    for (const DPoint& a : d.pts()) pt.push_back(at(a));

    const QColor colour = drawingColour(d, c.blue);
    QPen pen(colour, drawingWidth(d, selected));
    pen.setCapStyle(Qt::SquareCap);
    const double w = pen.widthF();
    // The pictures below are kept by the shape relative to the first anchor.
    const auto around = [w](const QRectF& r) {
        return r.normalized().adjusted(-w - 2, -w - 2, w + 2, w + 2);
    };
    // Whatever changes the look of a kept picture has to be in the key, or an outdated picture
    // could be reused. The position is left out, so a figure that merely moves keeps its key.
    ShapeKey key;
    key.r = w;
    key.line = colour.rgba();
    key.w = pt.size() > 1 ? pt[1].x() - pt[0].x() : 0;
    key.h = pt.size() > 1 ? pt[1].y() - pt[0].y() : 0;

    switch (d.tool()) {
        case DrawTool::horizontal:
            penLine(QPointF(0, pt[0].y()), QPointF(f.right, pt[0].y()), pen);
            break;
        case DrawTool::vertical:
            penLine(QPointF(pt[0].x(), 0), QPointF(pt[0].x(), f.mainH), pen);
            break;
        case DrawTool::trendline:
            penLine(pt[0], pt[1], pen);
            break;
        case DrawTool::ray:
            penLine(pt[0], rayEnd(pt[0], pt[1], QSizeF(f.right, f.mainH)), pen);
            break;
        case DrawTool::rectangle: {
            // Each kept figure has its own kind number, so a rectangle and an arrow with equal
            // offsets and colours do not share a picture.
            key.kind = 20;
            const QColor inside = faded(colour, 0.10);
            key.fill = inside.rgba();
            // The second anchor may lie left of or above the first. An offset of (-30, 20) becomes
            // a box from x -30 to 0.
            const QRectF local = QRectF(QPointF(0, 0), pt[1] - pt[0]).normalized();
            shape(key, pt[0], around(local), [&](QPainter& q, QPointF o) {
                const QRectF box = local.translated(o);
                fillConvex(q, QPolygonF(box), inside, true);
                q.setPen(pen);
                q.setBrush(Qt::NoBrush);
                q.drawRect(box);
            });
            break;
        }
        case DrawTool::fib:
            fib(d, pt);
            break;
        case DrawTool::position:
            position(d, pt);
            break;
        case DrawTool::text:
            // An empty text gets a placeholder, so the drawing can still be seen.
            text(d.text().isEmpty() ? QStringLiteral("Text") : d.text(),
                 QPointF(pt[0].x(), pt[0].y() - 8), c.text, 12, c.higher);
            break;
        case DrawTool::arrow: {
            key.kind = 21;
            // The angle of the shaft. Each barb runs 10 pixels back from the tip, turned 0.45
            // radians to one side: for an arrow pointing right they end about 9 pixels behind the
            // tip and 4.3 above and below it.
            const double a = std::atan2(pt[1].y() - pt[0].y(), pt[1].x() - pt[0].x());
            const QPointF tip = pt[1] - pt[0];
            const QLineF lines[3] = {
                QLineF(QPointF(0, 0), tip),
                QLineF(tip, tip - QPointF(10 * std::cos(a - 0.45), 10 * std::sin(a - 0.45))),
                QLineF(tip, tip - QPointF(10 * std::cos(a + 0.45), 10 * std::sin(a + 0.45)))};
            QRectF bounds;
            // All three lines are united because the barbs can reach outside the box of the shaft.
            for (const QLineF& l : lines) bounds |= QRectF(l.p1(), l.p2()).normalized();
            shape(key, pt[0], around(bounds), [&](QPainter& q, QPointF o) {
                const QLineF moved[3] = {lines[0].translated(o), lines[1].translated(o),
                                         lines[2].translated(o)};
                q.setRenderHint(QPainter::Antialiasing, true);
                q.setPen(pen);
                q.drawLines(moved, 3);
            });
            break;
        }
        case DrawTool::channel: {
            key.kind = 22;
            const QPointF o = channelOffset(pt[0], pt[1], pt[2]);
            // The third anchor shapes the channel but is not covered by w and h, so its offset
            // goes into the key as well.
            key.tx = o.x();
            key.ty = o.y();
            // Seven per cent of a colour shows no antialiasing; unsmoothed it is one span a row.
            const QColor inside = faded(colour, 0.07);
            key.fill = inside.rgba();
            QPolygonF area;
            // The corners run along the first line and back along its parallel. The two lines are
            // therefore 0 to 1 and 3 to 2, and the short sides get no stroke.
            area << QPointF(0, 0) << pt[1] - pt[0] << pt[1] - pt[0] + o << o;
            const auto draw = [&](QPainter& q, QPointF at) {
                const QPolygonF moved = area.translated(at);
                fillConvex(q, moved, inside, false);
                q.setRenderHint(QPainter::Antialiasing, true);
                q.setPen(pen);
                q.setBrush(Qt::NoBrush);
                const QLineF lines[2] = {QLineF(moved[0], moved[1]), QLineF(moved[3], moved[2])};
                q.drawLines(lines, 2);
            };
            shape(key, pt[0], around(area.boundingRect()), draw);
            break;
        }
    }

    if (!selected) return;
    const TimeToX xFn = [this](qint64 ms) { return xt(ms); };
    const PriceToY yFn = [this](double price) { return yOf(price); };
    for (const QPointF& h : handleOffsets(d, xFn, yFn)) ring(h, 6, c.accent, c.background, 2);
}

// Draws a dashed line between the two anchors, then a horizontal rule with a label for each level.
// The dashed line is a kept shape; the rules are painted directly because they reach to the right
// edge of the plot.
void Frame::fib(const Drawing& d, const std::vector<QPointF>& pt) {
    const QColor palette[8] = {c.text2, c.purple, c.blue,  c.accentText,
                               c.blue,  c.purple, c.text2, c.muted};
    const double left = std::min(pt[0].x(), pt[1].x());
    const double a = d.pts()[0].price();
    const double b = d.pts()[1].price();
    ShapeKey key;
    key.kind = 23;
    key.w = pt[1].x() - pt[0].x();
    key.h = pt[1].y() - pt[0].y();
    key.line = c.muted.rgba();
    const QRectF local = QRectF(QPointF(0, 0), pt[1] - pt[0]).normalized().adjusted(-3, -3, 3, 3);
    shape(key, pt[0], local, [&](QPainter& q, QPointF o) {
        std::vector<QLineF> swing;
        dash(swing, o, o + pt[1] - pt[0]);
        q.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(c.muted, 1);
        pen.setCapStyle(Qt::FlatCap);
        q.setPen(pen);
        q.drawLines(swing.data(), static_cast<int>(swing.size()));
    });

    const std::vector<double> levels = d.levels();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double level = levels[i];
        // Level 0 is the second anchor's price and level 1 the first's. With a = 100 and b = 200,
        // level 0.618 gives 138.2. Levels outside 0 to 1 extend past the anchors.
        const double price = (a - b) * level + b;
        const double y = yOf(price);
        // The colours repeat after eight levels.
        const QColor& colour = palette[i % 8];
        std::vector<QRect> rule;
        hRule(rule, left, f.right, y, false);
        fillRects(rule, colour);
        text(fixedText(level * 100, 1) + QStringLiteral("%  ") + fmtPrice(price, in.digits),
             QPointF(left + 4, y - 14), colour, 10);
    }
}

// The anchors are entry, stop and target, in that order. Two boxes meet at the entry price, target
// side in the up colour and stop side in the down colour; normalising them lets either side lie
// above the entry.
void Frame::position(const Drawing& d, const std::vector<QPointF>& pt) {
    const double left = std::min(pt[0].x(), pt[1].x());
    const double rightEdge = std::max(pt[0].x(), pt[1].x());
    fillConvex(
        QPolygonF(QRectF(QPointF(left, pt[0].y()), QPointF(rightEdge, pt[2].y())).normalized()),
        faded(c.up, 0.16), false);
    fillConvex(
        QPolygonF(QRectF(QPointF(left, pt[0].y()), QPointF(rightEdge, pt[1].y())).normalized()),
        faded(c.down, 0.16), false);
    penLine(QPointF(left, pt[0].y()), QPointF(rightEdge, pt[0].y()), QPen(c.text, 1.2));

    const double entry = d.pts()[0].price();
    const double stop = d.pts()[1].price();
    const double target = d.pts()[2].price();
    // Converts a price distance to points of the last shown digit: with two digits, 1.5 becomes
    // 150.
    const double scale = std::pow(10.0, std::clamp(in.digits, 0, 10));
    const auto points = [scale](double distance) {
        // The limit is applied before rounding, because a value beyond the 64-bit range has no
        // defined result in llround.
        return QString::number(std::llround(std::clamp(distance * scale, 0.0, 1e15)));
    };
    const QColor back = faded(c.background, 0.8);
    const int digits = in.digits;
    // The label sits just inside the outer edge of its box. A target at y 100 above an entry at
    // 180 puts it at 103; a target at 260 puts it at 243.
    text(QStringLiteral("Target ") + fmtPrice(target, digits) + QStringLiteral("  +") +
             points(std::fabs(target - entry)) + QStringLiteral(" pts  ") + fixedText(d.rr(), 2) +
             QStringLiteral("R"),
         QPointF(left + 6, pt[0].y() <= pt[2].y() ? pt[2].y() - 17 : pt[2].y() + 3), c.up, 10.5,
         back);
    text(QStringLiteral("Stop ") + fmtPrice(stop, digits) + QStringLiteral("  \u2212") +
             points(std::fabs(entry - stop)) + QStringLiteral(" pts"),
         QPointF(left + 6, pt[0].y() < pt[1].y() ? pt[1].y() - 17 : pt[1].y() + 3), c.down, 10.5,
         back);
    // The side follows from the stop alone: below the entry is long, at or above it is short.
    text((stop < entry ? QStringLiteral("LONG ") : QStringLiteral("SHORT ")) +
             fmtPrice(entry, digits),
         QPointF(left + 6, pt[0].y() + 3), c.text, 10, back);
}

void Frame::draftPoints() {
    if (in.draftPoints.empty()) return;
    // These anchors are mapped with the same at() as finished drawings, so the rings sit where the
    // figure's corners will be.
    for (const DPoint& a : in.draftPoints) ring(at(a), 5, std::nullopt, c.accent, 0);
}

}  // namespace ov::chartpaint
