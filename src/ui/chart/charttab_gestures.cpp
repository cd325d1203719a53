// The chart screen's gestures: the view transform, drags of drawings, taps and holds.

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/haptics.h"
#include "state/prefs.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/trade/modifysheet.h"

namespace ov {

// Turns presses, drags, pinches, taps and holds into changes of the view, of drawings and of trade
// levels. scaleStart picks a mode from where the gesture begins, scaleUpdate works out the result
// from the values recorded at the start, and scaleEnd saves the drawing or sends the level before
// endDrag clears the gesture. Holds run beside this and share the trade mode and its fields,
// falling back to a crosshair away from a trade line. Cancelling sets gestureCancelled, which
// makes later updates and the end do nothing until a new press or start.
void ChartTab::pointerPress(QPointF pos) {
    m_gesture.downAt = pos;
    m_gesture.gestureCancelled = false;
}

void ChartTab::pointerCancel() {
    // With a tool armed a cancelled pointer changes nothing, so the tool and the anchors placed so
    // far survive.
    if (!m_drawing.tool) cancelDrawing();
}

void ChartTab::escape() {
    cancelDrawing();
}

void ChartTab::lockDrawing(const std::optional<ChartGeom>& geometry) {
    m_drawing.frozenGeom = geometry;
    if (geometry) {
        // Candles are kept with the geometry they belong to, so bars arriving during a drag do not
        // part the two.
        m_drawing.frozenCandles = m_view.candles;
    } else {
        m_drawing.frozenCandles.reset();
    }
}

// Updates are computed from these start values and not from the previous step, so rounding does
// not build up. Without a manual scale the current one is used: top 110 and bottom 100 give centre
// 105 and range 10.
void ChartTab::recordStart(QPointF start) {
    m_gesture.gestureCancelled = false;
    m_gesture.startBarWidth = m_view.barWidth;
    m_gesture.startOffset = m_view.offset;
    m_gesture.startX = start.x();
    m_gesture.startY = start.y();
    m_gesture.startCenter =
        m_view.manualCenter ? *m_view.manualCenter : (m_view.geom.top + m_view.geom.bottom) / 2;
    m_gesture.startRange =
        m_view.manualRange ? *m_view.manualRange : m_view.geom.top - m_view.geom.bottom;
}

void ChartTab::setManualRange(double centre, double span, const ChartGeom& geometry) {
    // Bounded here rather than only where it is painted, so that a drag from it has no dead
    // zone.
    const std::optional<double> bounded =
        boundedManualSpan(span, centre, m_scene.quote.digits, geometry.autoSpan);
    // Centre and range change together or not at all; a span that cannot be bounded leaves the
    // earlier pair in place.
    if (!bounded) return;
    m_view.manualCenter = centre;
    m_view.manualRange = *bounded;
}

void ChartTab::panStart(QPointF at) {
    recordStart(at);
    m_gesture.mode = ChartMode::pan;
}

void ChartTab::scaleStart(QPointF focal, int pointers) {
    // The press starts a one-pointer gesture; two pointers start where they meet.
    const QPointF start = pointers < 2 && m_gesture.downAt ? *m_gesture.downAt : focal;
    recordStart(start);
    m_gesture.mode = ChartMode::pan;
    if (pointers >= 2) {
        m_gesture.mode = ChartMode::pinch;
        changed();
        return;
    }
    if (!m_view.geom.valid) return;
    // Right of the plot and above its lower edge is the price axis, where a drag changes the scale
    // instead of moving the chart.
    if (start.x() > m_view.geom.right && start.y() < m_view.geom.height) {
        m_gesture.mode = ChartMode::yScale;
        return;
    }
    const Drawing* selected = byId(m_scene.shown, m_drawing.selectedId);
    if (selected && !selected->locked()) {
        // Handles are tried before bodies, since a handle lies on its own drawing and would
        // otherwise be taken as a move of the whole.
        if (const auto h = handleAt(*selected, start, m_view.geom)) {
            m_gesture.mode = ChartMode::handle;
            m_gesture.handle = *h;
            m_gesture.dragFrom = *selected;
            lockDrawing(m_view.geom.snapshot());
            changed();
            return;
        }
    }
    // With a tool armed the gesture stays a pan, so drawings beneath the pointer are not picked
    // up.
    if (m_drawing.tool) return;
    const Drawing* candidate = nullptr;
    // The selected drawing wins when drawings overlap, so a drag does not jump to a neighbour.
    if (selected && distTo(*selected, start, m_view.geom) < kDrawingHit) {
        candidate = selected;
    } else if (const auto hit = hitDrawing(m_scene.shown, start, m_view.geom)) {
        candidate = &m_scene.shown[std::size_t(*hit)];
    }
    if (candidate && !candidate->locked()) {
        m_gesture.mode = ChartMode::body;
        // A copy, because candidate points into the shown list. The moves start from this
        // unchanged original.
        m_gesture.dragFrom = *candidate;
        m_gesture.grab = m_view.geom.pointAt(start);
        m_drawing.selectedId = candidate->id();
        lockDrawing(m_view.geom.snapshot());
        changed();
    }
}

void ChartTab::scaleUpdate(QPointF focal, int pointers, double h, double v) {
    if (m_gesture.gestureCancelled) return;
    // A second pointer during a drag of a drawing abandons it: the edit is dropped and scaleEnd
    // saves nothing.
    if (pointers >= 2 &&
        (m_gesture.mode == ChartMode::handle || m_gesture.mode == ChartMode::body)) {
        cancelDrawing();
        return;
    }
    // During a drag of a drawing the pointer is read through the frozen geometry, so a change of
    // the live view does not shift the drawing under it.
    const ChartGeom& g = m_drawing.frozenGeom ? *m_drawing.frozenGeom : m_view.geom;
    const double x = focal.x();
    const double y = focal.y();
    const int barCount = int(m_view.candles.size());
    switch (m_gesture.mode) {
        case ChartMode::none:
            return;
        case ChartMode::pan:
        case ChartMode::pinch: {
            if (pointers >= 2) {
                if (const auto w = pinchBarWidth(m_gesture.startBarWidth, h)) m_view.barWidth = *w;
                if (g.valid) {
                    if (const auto r = pinchRange(m_gesture.startRange, v))
                        setManualRange(m_gesture.startCenter, *r, g);
                }
            }
            // Follows the bar width change above, because the offset is computed with the new
            // width.
            m_view.offset =
                panOffset(m_gesture.startOffset, x - m_gesture.startX, m_view.barWidth, barCount);
            if (m_gesture.mode == ChartMode::pan && pointers == 1 && g.valid &&
                m_gesture.startRange > 0 && g.height > 0) {
                const double dy = y - m_gesture.startY;
                // Up to 24 pixels of vertical drift leave the automatic scale alone. Once a manual
                // centre is set, smaller moves count too.
                if (m_view.manualCenter || std::fabs(dy) > 24) {
                    // With height 400, range 10 and a pull of 40 pixels down, the centre rises by
                    // 1, so prices follow the pointer.
                    const double centre =
                        m_gesture.startCenter + dy / g.height * m_gesture.startRange;
                    setManualRange(centre, m_gesture.startRange, g);
                }
            }
            break;
        }
        case ChartMode::yScale:
            // The centre stays as recorded; the axis drag changes the range alone.
            if (const auto r = axisRange(m_gesture.startRange, y - m_gesture.startY))
                setManualRange(m_gesture.startCenter, *r, g);
            break;
        case ChartMode::handle:
            if (m_gesture.dragFrom && m_gesture.handle && g.valid)
                m_gesture.edited =
                    moveHandle(*m_gesture.dragFrom, *m_gesture.handle, g.pointAt(focal));
            break;
        case ChartMode::body:
            if (m_gesture.dragFrom && m_gesture.grab && g.valid) {
                const DPoint p = g.pointAt(focal);
                // The move is measured in bar positions, not milliseconds. Grabbed at index 10 and
                // now at 13.5, the shift is 3.5, and an anchor at index 4 goes to 7.5, so the
                // shape keeps its width in bars across gaps in time.
                const double shift = g.indexOf(p.timeMs()) - g.indexOf(m_gesture.grab->timeMs());
                const double rise = p.price() - m_gesture.grab->price();
                std::vector<DPoint> moved;
                moved.reserve(m_gesture.dragFrom->pts().size());
                try {
                    for (const DPoint& a : m_gesture.dragFrom->pts())
                        moved.push_back(DPoint::fromMs(g.timeMsAt(g.indexOf(a.timeMs()) + shift),
                                                       a.price() + rise));
                } catch (const std::out_of_range&) {
                    return;  // beyond every time value: the drawing stays where it was
                }
                m_gesture.edited = m_gesture.dragFrom->copyWith(std::move(moved));
            }
            break;
        case ChartMode::trade:
            if (g.valid && g.height > 0) {
                const double yy = std::clamp(y, 0.0, g.height);
                // Maps the height to a price: top 110, bottom 100, height 400 and y 100 give
                // 107.5. The clamp keeps the level within the visible range.
                m_gesture.tradePrice = g.top - yy / g.height * (g.top - g.bottom);
            }
            break;
    }
    changed();
}

void ChartTab::scaleEnd() {
    if (m_gesture.gestureCancelled) return;
    // Without an edit nothing is saved, so a press on a drawing that never moves just selects it.
    if ((m_gesture.mode == ChartMode::handle || m_gesture.mode == ChartMode::body) &&
        m_gesture.edited) {
        saveDrawings(m_scene.quote.symbol,
                     [edited = *m_gesture.edited](std::vector<Drawing>& list) {
                         for (Drawing& d : list)
                             if (d.id() == edited.id()) d = edited;
                     });
    }
    if (m_gesture.mode == ChartMode::trade && m_gesture.tradePos && m_gesture.tradePrice)
        applyTradeDrag(*m_gesture.tradePos, m_gesture.tradeLine, *m_gesture.tradePrice);
    // Has to come last: the save and the trade above read the fields it clears.
    endDrag();
    changed();
}

void ChartTab::endDrag() {
    m_gesture.mode = ChartMode::none;
    m_drawing.frozenGeom.reset();
    m_drawing.frozenCandles.reset();
    m_gesture.edited.reset();
    m_gesture.dragFrom.reset();
    m_gesture.handle.reset();
    m_gesture.grab.reset();
    m_gesture.tradePos.reset();
    m_gesture.tradePrice.reset();
    m_gesture.snapLabel.reset();
}

// Drops the tool, the draft and a running drag, but leaves the selection and keepDrawing as they
// are.
void ChartTab::cancelDrawing() {
    m_drawing.tool.reset();
    m_drawing.draftPoints.clear();
    m_drawing.draft.reset();
    endDrag();
    m_gesture.gestureCancelled = true;
    changed();
}

void ChartTab::resetView() {
    m_view.barWidth = kDefaultBarWidth;
    m_view.offset = 0;
    // Without a manual centre and range the next gesture starts from the scale on screen, and a
    // vertical pan has to pass its threshold again.
    m_view.manualCenter.reset();
    m_view.manualRange.reset();
    changed();
}

void ChartTab::onTap(QPointF pos) {
    if (!m_view.geom.valid) return;
    if (!m_scene.readOnly) {
        // Close boxes come before drawings, so a drawing lying over one does not block it.
        // Read-only charts skip them.
        if (const auto id = m_view.geom.hitAt(pos)) {
            closeFromChart(*id);
            return;
        }
    }
    if (const auto hit = hitDrawing(m_scene.stored, pos, m_view.geom)) {
        m_drawing.selectedId = m_scene.stored[std::size_t(*hit)].id();
        changed();
        return;
    }
    // With a drawing selected, a tap elsewhere just clears the selection; reaching a trade line
    // takes another tap.
    if (!m_drawing.selectedId) {
        tapTrade(pos);
        return;
    }
    m_drawing.selectedId.reset();
    changed();
}

// ---- trade lines

void ChartTab::tapTrade(QPointF pos) {
    if (m_scene.readOnly || pos.x() > m_view.geom.right || pos.y() > m_view.geom.height ||
        m_scene.positions.isEmpty())
        return;
    if (const auto line = tradeLineAt(pos.y()))
        showModifySheet(this, m_scene.positions[line->first], m_scene.quote.digits);
}

void ChartTab::holdStart(QPointF pos) {
    const ChartGeom& g = m_view.geom;
    if (!m_scene.readOnly && !m_drawing.tool && g.valid && pos.x() <= g.right &&
        pos.y() < g.height) {
        if (const auto line = tradeLineAt(pos.y())) {
            haptics().impactMedium();
            m_gesture.mode = ChartMode::trade;
            // The position is copied, so the drag keeps its subject if the list changes meanwhile.
            m_gesture.tradePos = m_scene.positions[line->first];
            m_gesture.tradeLine = line->second;
            // Stays empty until the pointer moves, so a hold released in place sends nothing.
            m_gesture.tradePrice.reset();
            m_gesture.snapLabel.reset();
            m_gesture.crosshair.reset();
            changed();
            return;
        }
    }
    m_gesture.crosshair = pos;
    changed();
}

void ChartTab::holdMove(QPointF pos) {
    if (m_gesture.mode != ChartMode::trade) {
        m_gesture.crosshair = pos;
        changed();
        return;
    }
    const ChartGeom& g = m_view.geom;
    if (!g.valid || g.height <= 0) return;
    const double y = std::clamp(pos.y(), 0.0, g.height);
    const auto [price, label] = snap(g.top - y / g.height * (g.top - g.bottom));
    // One tick on reaching a snap level or changing to another; resting on the same label or
    // leaving it is silent.
    if (label && label != m_gesture.snapLabel) haptics().selectionClick();
    m_gesture.tradePrice = price;
    m_gesture.snapLabel = label;
    changed();
}

void ChartTab::holdEnd() {
    if (m_gesture.mode == ChartMode::trade) {
        // The level is sent before the fields are cleared, as the call reads the position and
        // price from them.
        if (m_gesture.tradePos && m_gesture.tradePrice) {
            haptics().impactLight();
            applyTradeDrag(*m_gesture.tradePos, m_gesture.tradeLine, *m_gesture.tradePrice);
        }
        m_gesture.mode = ChartMode::none;
        m_gesture.tradePos.reset();
        m_gesture.tradePrice.reset();
        m_gesture.snapLabel.reset();
    } else {
        m_gesture.crosshair.reset();
    }
    changed();
}

}  // namespace ov
