// The chart screen's drawing mode: arming a tool, the anchors from the input layer, the commit
// of each tool, the tool banner, the selection bar and saving a symbol's drawings.

#include <QPointer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "state/live.h"
#include "state/prefs.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/chart/drawingbars.h"
#include "ui/chart/drawsheet.h"

namespace ov {

namespace {

// A risk/reward box needs its stop away from the entry.
constexpr double kSamePrice = 1e-12;

}  // namespace

// Carries a drawing from the picked tool to the symbol's saved list and keeps the input layer,
// banner and selection bar in step with m_drawing. armTool sets the tool, the callbacks built here
// receive the anchors, commitDraft turns them into a Drawing, and saveDrawings applies a change
// function to the stored chart settings. The gesture handlers share m_drawing and save finished
// drags through the same saveDrawings. armTool needs the input layer made here, so this has to run
// first. Coroutines that wait for a note check that the tab still exists before touching its
// members again.
void ChartTab::makeDrawingLayers() {
    DrawingInput::Callbacks callbacks;
    callbacks.onPreview = [this](const std::vector<DPoint>& anchors,
                                 const std::optional<Drawing>& draft) {
        m_drawing.draftPoints = anchors;
        m_drawing.draft = draft;
        changed();
    };
    callbacks.onCommit = [this](const std::vector<DPoint>& anchors) {
        commitDraft(m_scene.quote, anchors);
    };
    callbacks.onFreeze = [this](const std::optional<ChartGeom>& geometry) {
        lockDrawing(geometry);
        changed();
    };
    m_input = std::make_unique<DrawingInput>(m_view.geom, std::move(callbacks));
    m_banner = new ToolBanner([this] { toggleKeepDrawing(); }, [this] { cancelDrawing(); }, this);
    m_selection = new SelectionBar(
        [this] {
            // byId gives a pointer into the shown list. editNote takes its drawing by value, so it
            // keeps its own copy while the note is being asked.
            if (const Drawing* d = byId(m_scene.shown, m_drawing.selectedId)) editNote(*d);
        },
        [this] {
            if (m_drawing.selectedId) deleteDrawing(*m_drawing.selectedId);
        },
        [this] {
            m_drawing.selectedId.reset();
            changed();
        },
        this);
    m_banner->hide();
    m_selection->hide();
}

void ChartTab::placeDrawingLayers() {
    if (!m_input) return;
    // While a note is being asked the input layer is given no tool, even if m_drawing.tool is set,
    // so the question is not mixed with new anchors.
    m_input->setTool(m_drawing.askingNote ? std::nullopt : m_drawing.tool);
    m_surface->setDrawingArmed(m_drawing.tool.has_value());
    const bool ready = m_scene.quotesReady;
    const int width = this->width();
    if (ready && m_drawing.tool) {
        m_banner->setState(*m_drawing.tool, int(m_drawing.draftPoints.size()),
                           m_drawing.keepDrawing);
        // Keeps 8 pixels free on both sides: with a tab 360 wide and a hint of 400, w is 344 and x
        // is 8. The outer max stops a tab narrower than 16 from giving a negative width.
        const int w = std::max(0, std::min(m_banner->sizeHint().width(), width - 16));
        m_banner->setGeometry((width - w) / 2, 64, w, ToolBanner::kHeight);
        m_banner->show();
        m_banner->raise();
    } else {
        m_banner->hide();
    }
    // The bar shares its height on the screen with the banner, so an armed tool hides it. An id
    // that is no longer among the shown drawings gives null and hides it too.
    const Drawing* selected =
        ready && !m_drawing.tool ? byId(m_scene.shown, m_drawing.selectedId) : nullptr;
    if (selected) {
        m_selection->setDrawing(*selected);
        const int w = std::max(0, std::min(m_selection->sizeHint().width(), width - 16));
        m_selection->setGeometry(width - 8 - w, 64, w, SelectionBar::kHeight);
        m_selection->show();
        m_selection->raise();
    } else {
        m_selection->hide();
    }
}

void ChartTab::openDraw() {
    // The sheet's callback may run after the tab is gone; the guarded pointer then makes the pick
    // do nothing.
    QPointer<ChartTab> self(this);
    showDrawSheet(this, m_scene.quote.symbol, m_scene.quote.digits, [self](DrawTool tool) {
        if (self) self->armTool(tool);
    });
}

void ChartTab::armTool(DrawTool tool) {
    // A fresh start even when the same tool is picked again.
    m_input->setTool(std::nullopt);
    m_drawing.tool = tool;
    m_drawing.draftPoints.clear();
    m_drawing.draft.reset();
    m_drawing.frozenGeom.reset();
    m_drawing.frozenCandles.reset();
    // scaleStart tries the selected drawing's handles before it looks at the tool, so an old
    // selection could turn the first press into a handle drag.
    m_drawing.selectedId.reset();
    changed();
}

void ChartTab::toggleKeepDrawing() {
    m_drawing.keepDrawing = !m_drawing.keepDrawing;
    changed();
}

QCoro::Task<std::optional<QString>> ChartTab::askText(QString text) {
    QCoro::Task<std::optional<QString>> asking = askDrawingNote(this, std::move(text));
    co_return co_await std::move(asking);
}

// The quote and anchors are taken by value because the text tool suspends here; the drawing is
// saved under the symbol it was placed on even if the chart has moved on. The draft and the frozen
// view are cleared before the anchors are checked, so a refused drawing leaves no draft behind.
QCoro::Task<> ChartTab::commitDraft(Quote quote, std::vector<DPoint> anchors) {
    if (!m_drawing.tool) co_return;
    const DrawTool tool = *m_drawing.tool;
    // Text is disarmed even with keepDrawing on, because its note is still to be asked; it is
    // armed again after the answer.
    if (!m_drawing.keepDrawing || tool == DrawTool::text) m_drawing.tool.reset();
    m_drawing.draftPoints.clear();
    m_drawing.draft.reset();
    m_drawing.frozenGeom.reset();
    m_drawing.frozenCandles.reset();
    changed();
    const QString id = newDrawingId();
    std::optional<Drawing> drawing;
    if (tool == DrawTool::position) {
        // The count is tested first because both anchors are read. Anchor 0 is the entry and
        // anchor 1 the stop.
        if (anchors.size() < 2 || std::fabs(anchors[1].price() - anchors[0].price()) < kSamePrice) {
            fail(QStringLiteral("The stop must be at a different price from the entry."));
            co_return;
        }
        drawing = makePosition(id, anchors[0], anchors[1]);
    } else if (tool == DrawTool::text) {
        QPointer<ChartTab> self(this);
        m_drawing.askingNote = true;
        changed();
        QCoro::Task<std::optional<QString>> asking = askText();
        const std::optional<QString> note = co_await std::move(asking);
        if (!self) co_return;
        m_drawing.askingNote = false;
        // Runs before the note is examined, so a dismissed question also arms the tool again, but
        // not if the chart now shows another quote.
        if (m_drawing.keepDrawing && m_view.viewId == quote.id) m_drawing.tool = DrawTool::text;
        changed();
        const QString trimmed = note ? note->trimmed() : QString();
        // A dismissed question and a note of spaces both end here, with nothing saved.
        if (trimmed.isEmpty() || anchors.empty()) co_return;
        drawing = Drawing(id, DrawTool::text, {anchors.front()}, trimmed);
    } else {
        drawing = Drawing(id, tool, std::move(anchors));
    }
    const Async<UiPrefs> prefs = m_scope ? m_scope->read(prefsProvider) : Async<UiPrefs>();
    const UiPrefs current = prefs.hasValue() ? prefs.value() : UiPrefs();
    // A trial list, used for the limit check alone. The save below appends to the list as stored
    // at that moment, so it does not overwrite other changes with this copy.
    std::vector<Drawing> next = drawingsFor(current.chart(), quote.symbol);
    next.push_back(*drawing);
    // Refused at once over the cap; the store checks again on the map it changes.
    if (!acceptsDrawings(current.chart(), quote.symbol, next)) co_return;
    saveDrawings(quote.symbol,
                 [made = *drawing](std::vector<Drawing>& list) { list.push_back(made); });
    // The id was made beforehand, so the drawing can be selected without waiting for the save.
    m_drawing.selectedId = drawing->id();
    changed();
}

QCoro::Task<> ChartTab::editNote(Drawing drawing) {
    QPointer<ChartTab> self(this);
    // Copied before the wait, since the scene may show another symbol by the time the note is
    // given.
    const QString symbol = m_scene.quote.symbol;
    m_drawing.askingNote = true;
    changed();
    QCoro::Task<std::optional<QString>> asking = askText(drawing.text());
    const std::optional<QString> note = co_await std::move(asking);
    if (!self) co_return;
    m_drawing.askingNote = false;
    changed();
    const QString trimmed = note ? note->trimmed() : QString();
    // An empty answer keeps the old note; it does not blank it.
    if (trimmed.isEmpty() || !m_scope) co_return;
    // Looks the drawing up by id when the save runs. One deleted meanwhile is not brought back,
    // and one moved meanwhile keeps its new points.
    saveDrawings(symbol, [id = drawing.id(), trimmed](std::vector<Drawing>& list) {
        for (Drawing& d : list)
            if (d.id() == id) d = d.copyWith(std::nullopt, trimmed);
    });
}

void ChartTab::deleteDrawing(QString id) {
    m_drawing.selectedId.reset();
    saveDrawings(m_scene.quote.symbol, [id](std::vector<Drawing>& list) {
        std::erase_if(list, [&id](const Drawing& d) { return d.id() == id; });
    });
    changed();
}

bool ChartTab::acceptsDrawings(const Json& chart, const QString& symbol,
                               const std::vector<Drawing>& drawings) {
    try {
        // Called for its exception; the chart it builds is thrown away.
        withDrawings(chart, symbol, drawings);
        return true;
    } catch (const DrawingLimitError& e) {
        fail(e.message());
        return false;
    }
}

QCoro::Task<> ChartTab::saveDrawings(QString symbol, DrawingsChange change) {
    if (!m_scope) co_return;
    QPointer<ChartTab> self(this);
    // Shared between the edit and this coroutine, so the refusal written inside the edit can be
    // read after the wait.
    auto refused = std::make_shared<std::optional<QString>>();
    const PrefsN::ChartEdit edit = [symbol, change, refused](const Json& chart) {
        try {
            return std::optional<Json>(withDrawingsChanged(chart, symbol, change));
        } catch (const DrawingLimitError& e) {
            *refused = e.message();
            return std::optional<Json>();
        }
    };
    QCoro::Task<> saving = m_scope->notifier(prefsProvider).updateChart(edit);
    co_await std::move(saving);
    // Both the tab and its scope can go away during the wait, and what follows needs both.
    if (!self || !m_scope) co_return;
    // A refusal takes precedence over a sync error, so one save shows at most one message.
    if (*refused) {
        fail(**refused);
    } else if (const std::optional<QString> error = m_scope->read(preferenceSyncErrorProvider)) {
        fail(*error);
    }
}

}  // namespace ov
