#pragma once

// The pointer layer that turns presses, drags, taps and hovering into the anchors of a new
// drawing while a tool is armed. It knows nothing of widgets or storage: the chart surface feeds
// it pointer events in the surface's coordinates, and it reports a live preview, asks for the
// chart to hold still, and hands over the complete anchors.

#include <QPointF>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "chart/chartgeom.h"
#include "chart/drawing.h"

namespace ov {

class DrawingInput {
public:
    // A press counts as a drag once it moved farther than this, in pixels.
    static constexpr double kMouseSlop = 3;
    static constexpr double kTouchSlop = 8;
    // The plot may change by this much under a drag before the drag is given up.
    static constexpr double kResizeTolerance = 0.5;

    struct Callbacks {
        // The anchors fixed so far and the preview drawing (none: only the anchors).
        std::function<void(const std::vector<DPoint>&, const std::optional<Drawing>&)> onPreview;
        // All the anchors the tool needs.
        std::function<void(const std::vector<DPoint>&)> onCommit;
        // Hold the chart on this geometry; none: let it go.
        std::function<void(const std::optional<ChartGeom>&)> onFreeze;
    };

    // live: the chart's geometry as its last paint left it; it must outlive the layer.
    DrawingInput(const ChartGeom& live, Callbacks callbacks);

    // Another tool (none included) forgets the drawing in progress without telling anyone.
    void setTool(std::optional<DrawTool> tool);
    std::optional<DrawTool> tool() const { return m_tool; }

    // primaryOnly: the primary button and no other is down. touch: the pointer is a finger on a
    // touch screen.
    void down(qint64 pointer, QPointF pos, bool primaryOnly, bool touch);
    void move(qint64 pointer, QPointF pos);
    void up(qint64 pointer, QPointF pos);
    void cancel(qint64 pointer);
    // The mouse moved with no button down, or left the layer.
    void hover(QPointF pos);
    void leave();

    bool inside(QPointF pos) const;
    // Time and price under a point, clamped to the plot of the snapshot (or the live geometry).
    DPoint point(QPointF pos) const;
    // The anchors the drawing would have with `p` added.
    std::vector<DPoint> points(const DPoint& p, bool preview = false) const;

    // ---- what the layer holds now
    const std::vector<DPoint>& placed() const { return m_placed; }
    bool blocked() const { return m_blocked; }
    bool dragged() const { return m_dragged; }
    bool tracking() const { return m_pointer.has_value(); }
    double slop() const { return m_slop; }
    const std::optional<ChartGeom>& frozen() const { return m_frozen; }
    int pointersDown() const { return int(m_pointers.size()); }

private:
    void preview(const DPoint& p);
    void reset(bool notify = true);
    void noteDistance(QPointF pos);

    const ChartGeom& m_live;
    Callbacks m_cb;
    std::optional<DrawTool> m_tool;

    std::set<qint64> m_pointers;
    std::vector<DPoint> m_placed;
    std::optional<ChartGeom> m_frozen;
    std::optional<qint64> m_pointer;
    std::optional<QPointF> m_pressAt;
    std::optional<DPoint> m_pressPoint;
    bool m_dragged = false;
    bool m_blocked = false;
    double m_slop = kMouseSlop;
};

// How many anchors are placed to make a drawing of the tool: a risk/reward box takes its entry
// and stop (its target is derived), a channel three, the lines of one place and the text one.
int anchorsToPlace(DrawTool tool);

// The preview drawing for these anchors: a channel's base line as a trend line, nothing while
// anchors are missing, otherwise the drawing as it would be committed (id "draft").
std::optional<Drawing> draftDrawing(DrawTool tool, const std::vector<DPoint>& anchors);

}  // namespace ov
