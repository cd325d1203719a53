/*
 * Follows one pointer from press to release and turns its path into anchors, either tapped one
 * after another or dragged out as the first two. A press freezes a copy of the chart geometry,
 * moves report a preview, and a release stores the anchors so far or commits the full set. The
 * frozen copy lasts until reset, so the anchors of one drawing share the same scale. A second
 * pointer, or a plot resized under a drag, drops the drawing and blocks input until the pointers
 * are up.
 */
#include "ui/chart/drawinginput.h"

#include <algorithm>
#include <cmath>

namespace ov {

int anchorsToPlace(DrawTool tool) {
    switch (tool) {
        case DrawTool::channel:
            return 3;
        case DrawTool::horizontal:
        case DrawTool::vertical:
        case DrawTool::text:
            return 1;
        default:
            return 2;
    }
}

// The size check must come before makePosition, which reads anchors 0 and 1.
std::optional<Drawing> draftDrawing(DrawTool tool, const std::vector<DPoint>& anchors) {
    const std::size_t need = std::size_t(anchorsToPlace(tool));
    if (tool == DrawTool::channel && anchors.size() == 2)
        return Drawing(QStringLiteral("draft"), DrawTool::trendline, anchors);
    if (anchors.size() < need) return std::nullopt;
    if (tool == DrawTool::position)
        return makePosition(QStringLiteral("draft"), anchors[0], anchors[1]);
    return Drawing(QStringLiteral("draft"), tool, anchors);
}

DrawingInput::DrawingInput(const ChartGeom& live, Callbacks callbacks)
    : m_live(live), m_cb(std::move(callbacks)) {}

// Setting the same tool again keeps the anchors placed so far. The pointer set and the block
// survive a change of tool, so fingers still down stay counted.
void DrawingInput::setTool(std::optional<DrawTool> tool) {
    if (tool == m_tool) return;
    m_tool = tool;
    reset(false);
}

bool DrawingInput::inside(QPointF pos) const {
    return m_live.valid && pos.x() >= 0 && pos.x() <= m_live.right && pos.y() >= 0 &&
           pos.y() <= m_live.height;
}

// A drag may leave the plot, and its anchor then sticks to the edge: with right at 500, x 530
// counts as 500. The inner max keeps the upper bound from falling below 0, which std::clamp does
// not allow.
DPoint DrawingInput::point(QPointF pos) const {
    const ChartGeom& g = m_frozen ? *m_frozen : m_live;
    const double x = std::clamp(pos.x(), 0.0, std::max(0.0, g.right));
    const double y = std::clamp(pos.y(), 0.0, std::max(0.0, g.height));
    return g.pointAt(QPointF(x, y));
}

// With none placed, a drag gives the press point and p, a tap p alone; preview treats a held press
// as a drag, so a line shows from the start. A dragged channel thus has 2 of its 3 anchors after
// one gesture.
std::vector<DPoint> DrawingInput::points(const DPoint& p, bool preview) const {
    if (!m_tool) return {};
    const DrawTool t = *m_tool;
    if (t == DrawTool::horizontal || t == DrawTool::vertical || t == DrawTool::text) return {p};
    if (!m_placed.empty()) {
        std::vector<DPoint> out = m_placed;
        out.push_back(p);
        out.resize(std::min(out.size(), std::size_t(anchorsToPlace(t))));
        return out;
    }
    if ((m_dragged || preview) && m_pressPoint) return {*m_pressPoint, p};
    return {p};
}

void DrawingInput::preview(const DPoint& p) {
    if (!m_tool) return;
    const std::optional<Drawing> draft = draftDrawing(*m_tool, points(p, true));
    if (m_cb.onPreview) m_cb.onPreview(m_placed, draft);
}

// State is cleared before the callbacks run, so they find an idle layer. The pointer set and
// m_blocked are left to the callers.
void DrawingInput::reset(bool notify) {
    m_placed.clear();
    m_frozen.reset();
    m_pointer.reset();
    m_pressAt.reset();
    m_pressPoint.reset();
    m_dragged = false;
    if (!notify) return;
    if (m_cb.onPreview) m_cb.onPreview({}, std::nullopt);
    if (m_cb.onFreeze) m_cb.onFreeze(std::nullopt);
}

// Measured straight from the press and kept once set: with a slop of 3, (2, 2) is 2.83 and still a
// tap, while (3, 1) is 3.16 and stays a drag even if the pointer returns.
void DrawingInput::noteDistance(QPointF pos) {
    if (!m_pressAt) return;
    const QPointF d = pos - *m_pressAt;
    if (std::hypot(d.x(), d.y()) > m_slop) m_dragged = true;
}

void DrawingInput::down(qint64 pointer, QPointF pos, bool primaryOnly, bool touch) {
    if (!m_tool) return;
    // Counted before the checks below, so a press that is then ignored still counts towards the
    // block.
    m_pointers.insert(pointer);
    if (m_pointers.size() > 1) {
        m_blocked = true;
        reset();
        return;
    }
    if (m_blocked || !primaryOnly || !inside(pos)) return;
    if (!m_frozen) m_frozen = m_live.snapshot();
    if (m_cb.onFreeze) m_cb.onFreeze(m_frozen);
    m_pointer = pointer;
    m_pressAt = pos;
    m_pressPoint = point(pos);
    m_dragged = false;
    m_slop = touch ? kTouchSlop : kMouseSlop;
    preview(*m_pressPoint);
}

void DrawingInput::move(qint64 pointer, QPointF pos) {
    if (m_blocked || !m_tool || m_pointer != pointer) return;
    if (m_frozen && (std::fabs(m_frozen->right - m_live.right) > kResizeTolerance ||
                     std::fabs(m_frozen->height - m_live.height) > kResizeTolerance)) {
        m_blocked = true;
        reset();
        return;
    }
    noteDistance(pos);
    preview(point(pos));
}

// The last distance is noted before points() runs, as it decides between tap and drag. Two taps
// with a trend line store 1 anchor, then commit 2; in between the snapshot is kept.
void DrawingInput::up(qint64 pointer, QPointF pos) {
    m_pointers.erase(pointer);
    if (m_blocked) {
        if (m_pointers.empty()) m_blocked = false;
        return;
    }
    if (m_pointer != pointer || !m_tool) return;
    noteDistance(pos);
    const std::vector<DPoint> anchors = points(point(pos));
    m_pointer.reset();
    m_pressAt.reset();
    m_pressPoint.reset();
    if (int(anchors.size()) < anchorsToPlace(*m_tool)) {
        m_placed = anchors;
        if (m_cb.onPreview) m_cb.onPreview(m_placed, std::nullopt);
        return;
    }
    reset();
    // Last: the commit may hand this layer another tool.
    if (m_cb.onCommit) m_cb.onCommit(anchors);
}

// Losing the tracked pointer drops the placed anchors too. Input stays blocked while other
// pointers are down.
void DrawingInput::cancel(qint64 pointer) {
    m_pointers.erase(pointer);
    if (m_pointer == pointer || m_blocked) {
        m_blocked = !m_pointers.empty();
        reset();
    }
}

void DrawingInput::hover(QPointF pos) {
    if (!m_tool || m_blocked || !inside(pos)) return;
    preview(point(pos));
}

void DrawingInput::leave() {
    if (!m_tool || m_pointer) return;
    if (m_cb.onPreview) m_cb.onPreview(m_placed, std::nullopt);
}

}  // namespace ov
