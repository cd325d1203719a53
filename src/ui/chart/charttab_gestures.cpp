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

void ChartTab::pointerPress(QPointF pos) {
    s.downAt = pos;
    s.gestureCancelled = false;
}

void ChartTab::pointerCancel() {
    if (!s.tool) cancelDrawing();
}

void ChartTab::escape() {
    cancelDrawing();
}

void ChartTab::lockDrawing(const std::optional<ChartGeom>& geometry) {
    s.frozenGeom = geometry;
    if (geometry) {
        s.frozenCandles = s.candles;
    } else {
        s.frozenCandles.reset();
    }
}

void ChartTab::recordStart(QPointF start) {
    s.gestureCancelled = false;
    s.startBarWidth = s.barWidth;
    s.startOffset = s.offset;
    s.startX = start.x();
    s.startY = start.y();
    s.startCenter = s.manualCenter ? *s.manualCenter : (s.geom.top + s.geom.bottom) / 2;
    s.startRange = s.manualRange ? *s.manualRange : s.geom.top - s.geom.bottom;
}

void ChartTab::setManualRange(double centre, double span, const ChartGeom& geometry) {
    // Bounded here rather than only where it is painted, so that a drag from it has no dead
    // zone.
    const std::optional<double> bounded =
        boundedManualSpan(span, centre, m_scene.quote.digits, geometry.autoSpan);
    if (!bounded) return;
    s.manualCenter = centre;
    s.manualRange = *bounded;
}

void ChartTab::panStart(QPointF at) {
    recordStart(at);
    s.mode = ChartMode::pan;
}

void ChartTab::scaleStart(QPointF focal, int pointers) {
    // The press starts a one-pointer gesture; two pointers start where they meet.
    const QPointF start = pointers < 2 && s.downAt ? *s.downAt : focal;
    recordStart(start);
    s.mode = ChartMode::pan;
    if (pointers >= 2) {
        s.mode = ChartMode::pinch;
        changed();
        return;
    }
    if (!s.geom.valid) return;
    if (start.x() > s.geom.right && start.y() < s.geom.height) {
        s.mode = ChartMode::yScale;
        return;
    }
    const Drawing* selected = byId(m_scene.shown, s.selectedId);
    if (selected && !selected->locked()) {
        if (const auto h = handleAt(*selected, start, s.geom)) {
            s.mode = ChartMode::handle;
            s.handle = *h;
            s.dragFrom = *selected;
            lockDrawing(s.geom.snapshot());
            changed();
            return;
        }
    }
    if (s.tool) return;
    const Drawing* candidate = nullptr;
    if (selected && distTo(*selected, start, s.geom) < kDrawingHit) {
        candidate = selected;
    } else if (const auto hit = hitDrawing(m_scene.shown, start, s.geom)) {
        candidate = &m_scene.shown[std::size_t(*hit)];
    }
    if (candidate && !candidate->locked()) {
        s.mode = ChartMode::body;
        s.dragFrom = *candidate;
        s.grab = s.geom.pointAt(start);
        s.selectedId = candidate->id();
        lockDrawing(s.geom.snapshot());
        changed();
    }
}

void ChartTab::scaleUpdate(QPointF focal, int pointers, double h, double v) {
    if (s.gestureCancelled) return;
    if (pointers >= 2 && (s.mode == ChartMode::handle || s.mode == ChartMode::body)) {
        cancelDrawing();
        return;
    }
    const ChartGeom& g = s.frozenGeom ? *s.frozenGeom : s.geom;
    const double x = focal.x();
    const double y = focal.y();
    const int barCount = int(s.candles.size());
    switch (s.mode) {
        case ChartMode::none:
            return;
        case ChartMode::pan:
        case ChartMode::pinch: {
            if (pointers >= 2) {
                if (const auto w = pinchBarWidth(s.startBarWidth, h)) s.barWidth = *w;
                if (g.valid) {
                    if (const auto r = pinchRange(s.startRange, v))
                        setManualRange(s.startCenter, *r, g);
                }
            }
            s.offset = panOffset(s.startOffset, x - s.startX, s.barWidth, barCount);
            if (s.mode == ChartMode::pan && pointers == 1 && g.valid && s.startRange > 0 &&
                g.height > 0) {
                const double dy = y - s.startY;
                if (s.manualCenter || std::fabs(dy) > 24) {
                    const double centre = s.startCenter + dy / g.height * s.startRange;
                    setManualRange(centre, s.startRange, g);
                }
            }
            break;
        }
        case ChartMode::yScale:
            if (const auto r = axisRange(s.startRange, y - s.startY))
                setManualRange(s.startCenter, *r, g);
            break;
        case ChartMode::handle:
            if (s.dragFrom && s.handle && g.valid)
                s.edited = moveHandle(*s.dragFrom, *s.handle, g.pointAt(focal));
            break;
        case ChartMode::body:
            if (s.dragFrom && s.grab && g.valid) {
                const DPoint p = g.pointAt(focal);
                const double shift = g.indexOf(p.timeMs()) - g.indexOf(s.grab->timeMs());
                const double rise = p.price() - s.grab->price();
                std::vector<DPoint> moved;
                moved.reserve(s.dragFrom->pts().size());
                try {
                    for (const DPoint& a : s.dragFrom->pts())
                        moved.push_back(DPoint::fromMs(g.timeMsAt(g.indexOf(a.timeMs()) + shift),
                                                       a.price() + rise));
                } catch (const std::out_of_range&) {
                    return;  // beyond every time value: the drawing stays where it was
                }
                s.edited = s.dragFrom->copyWith(std::move(moved));
            }
            break;
        case ChartMode::trade:
            if (g.valid && g.height > 0) {
                const double yy = std::clamp(y, 0.0, g.height);
                s.tradePrice = g.top - yy / g.height * (g.top - g.bottom);
            }
            break;
    }
    changed();
}

void ChartTab::scaleEnd() {
    if (s.gestureCancelled) return;
    if ((s.mode == ChartMode::handle || s.mode == ChartMode::body) && s.edited) {
        saveDrawings(m_scene.quote.symbol, [edited = *s.edited](std::vector<Drawing>& list) {
            for (Drawing& d : list)
                if (d.id() == edited.id()) d = edited;
        });
    }
    if (s.mode == ChartMode::trade && s.tradePos && s.tradePrice)
        applyTradeDrag(*s.tradePos, s.tradeLine, *s.tradePrice);
    endDrag();
    changed();
}

void ChartTab::endDrag() {
    s.mode = ChartMode::none;
    s.frozenGeom.reset();
    s.frozenCandles.reset();
    s.edited.reset();
    s.dragFrom.reset();
    s.handle.reset();
    s.grab.reset();
    s.tradePos.reset();
    s.tradePrice.reset();
    s.snapLabel.reset();
}

void ChartTab::cancelDrawing() {
    s.tool.reset();
    s.draftPoints.clear();
    s.draft.reset();
    endDrag();
    s.gestureCancelled = true;
    changed();
}

void ChartTab::resetView() {
    s.barWidth = kDefaultBarWidth;
    s.offset = 0;
    s.manualCenter.reset();
    s.manualRange.reset();
    changed();
}

void ChartTab::onTap(QPointF pos) {
    if (!s.geom.valid) return;
    if (!m_scene.readOnly) {
        if (const auto id = s.geom.hitAt(pos)) {
            closeFromChart(*id);
            return;
        }
    }
    if (const auto hit = hitDrawing(m_scene.stored, pos, s.geom)) {
        s.selectedId = m_scene.stored[std::size_t(*hit)].id();
        changed();
        return;
    }
    if (!s.selectedId) {
        tapTrade(pos);
        return;
    }
    s.selectedId.reset();
    changed();
}

// ---- trade lines

void ChartTab::tapTrade(QPointF pos) {
    if (m_scene.readOnly || pos.x() > s.geom.right || pos.y() > s.geom.height ||
        m_scene.positions.isEmpty())
        return;
    if (const auto line = tradeLineAt(pos.y()))
        showModifySheet(this, m_scene.positions[line->first], m_scene.quote.digits);
}

void ChartTab::holdStart(QPointF pos) {
    const ChartGeom& g = s.geom;
    if (!m_scene.readOnly && !s.tool && g.valid && pos.x() <= g.right && pos.y() < g.height) {
        if (const auto line = tradeLineAt(pos.y())) {
            haptics().impactMedium();
            s.mode = ChartMode::trade;
            s.tradePos = m_scene.positions[line->first];
            s.tradeLine = line->second;
            s.tradePrice.reset();
            s.snapLabel.reset();
            s.crosshair.reset();
            changed();
            return;
        }
    }
    s.crosshair = pos;
    changed();
}

void ChartTab::holdMove(QPointF pos) {
    if (s.mode != ChartMode::trade) {
        s.crosshair = pos;
        changed();
        return;
    }
    const ChartGeom& g = s.geom;
    if (!g.valid || g.height <= 0) return;
    const double y = std::clamp(pos.y(), 0.0, g.height);
    const auto [price, label] = snap(g.top - y / g.height * (g.top - g.bottom));
    if (label && label != s.snapLabel) haptics().selectionClick();
    s.tradePrice = price;
    s.snapLabel = label;
    changed();
}

void ChartTab::holdEnd() {
    if (s.mode == ChartMode::trade) {
        if (s.tradePos && s.tradePrice) {
            haptics().impactLight();
            applyTradeDrag(*s.tradePos, s.tradeLine, *s.tradePrice);
        }
        s.mode = ChartMode::none;
        s.tradePos.reset();
        s.tradePrice.reset();
        s.snapLabel.reset();
    } else {
        s.crosshair.reset();
    }
    changed();
}

}  // namespace ov
