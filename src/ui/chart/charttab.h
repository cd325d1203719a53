#pragma once

#include <QBasicTimer>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "chart/chartgeom.h"
#include "chart/drawing.h"
#include "chart/indicators.h"
#include "chart/studycache.h"
#include "data/account.h"
#include "data/candle.h"
#include "data/chartview.h"
#include "data/quote.h"
#include "data/uiprefs.h"
#include "reactive/reactive.h"
#include "ui/chart/chartpainter.h"
#include "ui/chart/chartrules.h"
#include "ui/chart/drawinginput.h"
#include "ui/trade/aftertrade.h"

namespace ov {

class ChartChip;
class ChartSurface;
class DragChip;
class ChartTopBar;
class EmptyNote;
class EquityChip;
class ErrorRetry;
class StaleNote;
class Spinner;
class TradeDock;
class DockRound;
class SelectionBar;
class ToolBanner;

// The chart's interaction modes, in this order.
enum class ChartMode { none, pan, pinch, yScale, handle, body, trade };
// "_Mode.pan"
QString chartModeText(ChartMode mode);

// The chart screen's state by concern. ChartTab holds the three parts below and only its own
// operations change them; the painter, the drawing input, the surface and the tests read them
// through viewState(), gestureState() and drawingState(). The dock keeps its own (DockState).

// Zoom, scroll, price range and the bars shown. Changed by the builds (the bars, the reset on a
// change of pair), the view gestures, the manual chip and the paint (geom); read by the paint,
// the drawing input and the gestures.
struct ChartViewState {
    double barWidth = kDefaultBarWidth;  // slot of one bar in pixels
    double offset = 0;                   // scroll in bars; 0: newest bar at the right edge
    std::optional<double> manualCenter;  // manual price centre; none: automatic range
    std::optional<double> manualRange;   // set and cleared with manualCenter
    ChartGeom geom;                      // of the last paint
    LiveBar live;                        // open time, running high and low of the newest bar
    std::optional<qint64> viewId;        // the instrument the view state belongs to
    std::optional<QString> viewTf;       // and its timeframe
    QList<Candle> candles;               // of the last build, the live bid folded in
    std::optional<QString> seedSymbol;   // drawn for the very first opening
};

// The running gesture: a pan, pinch or axis scale, a drag of a drawing or of a trade line, the
// long-press crosshair. Changed by the gestures (charttab_gestures.cpp) and the reset on a change
// of pair; read by the paint, the drag chip and the surface.
struct ChartGestureState {
    ChartMode mode = ChartMode::none;
    double startBarWidth = kDefaultBarWidth;  // at the start of the running gesture
    double startOffset = 0;
    double startX = 0;
    double startY = 0;
    double startCenter = 0;
    double startRange = 0;
    bool gestureCancelled = false;     // the running gesture's rest is ignored
    std::optional<QPointF> downAt;     // the latest press on the chart
    std::optional<QPointF> crosshair;  // the long-press point
    std::optional<int> handle;         // anchor being dragged
    std::optional<Drawing> dragFrom;   // the dragged drawing as the drag found it
    std::optional<Drawing> edited;     // the dragged drawing as moved so far
    std::optional<DPoint> grab;        // time and price under the pointer at a body drag's start
    std::optional<Position> tradePos;  // position whose line is dragged
    QString tradeLine = QStringLiteral("new");  // "new", "sl" or "tp"
    std::optional<double> tradePrice;           // where the dragged line is
    std::optional<QString> snapLabel;           // what a dragged trade line is snapped to
};

// Drawing mode and the selection. Changed by drawing mode (charttab_drawing.cpp), by the taps and
// drags that select, freeze or cancel (charttab_gestures.cpp) and the reset on a change of pair;
// read by the paint, the tool banner, the selection bar and the gestures.
struct ChartDrawingState {
    std::optional<DrawTool> tool;                // armed drawing tool; drawing mode while set
    std::vector<DPoint> draftPoints;             // anchors of the drawing being placed
    std::optional<Drawing> draft;                // preview of the drawing being placed
    std::optional<ChartGeom> frozenGeom;         // while a drawing is placed or dragged
    std::optional<QList<Candle>> frozenCandles;  // frozen with it
    bool keepDrawing = false;                    // the tool stays armed after a commit
    bool askingNote = false;                     // a note sheet is open: gestures off
    std::optional<QString> selectedId;           // the selected drawing
};

// What the last build found: the holders' values as this screen uses them.
struct ChartScene {
    enum class Bars { loading, failed, empty, ready };

    bool quotesReady = false;
    QList<Quote> quotes;
    Quote quote;
    UiPrefs prefs;
    bool prefsLoaded = false;
    QString timeframe = QStringLiteral("M15");
    ChartStyle style = ChartStyle::candles;
    QList<Position> positions;  // of the chart's instrument
    bool readOnly = false;
    bool immersive = false;
    std::optional<Me> me;
    std::vector<IndSpec> specs;
    std::vector<Drawing> stored;  // the symbol's drawings as stored
    std::vector<Drawing> shown;   // with the dragged one as moved so far
    ChartView view;
    bool dockShown = true;
    double legendTop = 104;
    std::optional<ChartLine> dragLine;
    Bars bars = Bars::loading;
    std::exception_ptr barsError;
    // The bars shown are not the service's latest: their refresh failed, or the service cannot
    // be reached. Since barsAt, when the last fetch of them arrived.
    bool barsStale = false;
    std::optional<QDateTime> barsAt;
    std::vector<std::shared_ptr<const IndResult>> overlays;
    std::vector<std::shared_ptr<const IndResult>> panes;
    std::vector<ChartLine> lines;
    SlippageRule slippage;
    std::shared_ptr<const Json> levels;  // key-levels reply; none while off or not loaded
};

// The chart screen: one instrument at one timeframe with its studies, drawings, position lines
// and key levels, the top bar and the floating controls. The Chart tab of the narrow terminal
// and the wide terminal's middle pane. A quote tick folds the bid in and repaints; widgets are
// made once.
class ChartTab : public QWidget {
public:
    // Reads and listens to the scope from its first show, so a terminal can make it before the
    // trader opens it without loading a chart.
    explicit ChartTab(Scope& scope, QWidget* parent = nullptr);
    ~ChartTab() override;

    const ChartViewState& viewState() const { return m_view; }
    const ChartGestureState& gestureState() const { return m_gesture; }
    const ChartDrawingState& drawingState() const { return m_drawing; }
    const ChartScene& scene() const { return m_scene; }
    ChartSurface* surface() const { return m_surface; }
    ChartTopBar* topBar() const { return m_topBar; }
    EquityChip* equityChip() const { return m_equity; }
    ChartChip* manualChip() const { return m_manual; }
    // Shown while a trade line is dragged.
    DragChip* dragChip() const { return m_chip; }
    // What the bars area shows now: the spinner, the error panel or the empty note.
    Spinner* barsSpinner() const { return m_barsSpinner; }
    ErrorRetry* barsError() const { return m_barsError; }
    EmptyNote* barsEmpty() const { return m_barsEmpty; }
    // Over bars that are shown although not up to date.
    StaleNote* staleNote() const { return m_stale; }
    Spinner* waitSpinner() const { return m_wait; }
    TradeDock* dock() const { return m_dock; }
    // Whether a lost reply about the position, sent from this chart, is being looked up.
    bool checkingTrade(const QString& positionId) const { return m_checking.has(positionId); }
    // The "Show trade panel" button shown in the dock's place while it is hidden.
    DockRound* dockFab() const { return m_dockFab; }
    // Studies evaluated since the screen was made (cache misses).
    int studyRuns() const { return m_studyRuns; }
    // Builds done since the screen was made.
    int builds() const { return m_builds; }
    // Builds now instead of in the next event-loop turn.
    void buildNow();
    // Room kept free right of the top bar for a control the shell lays over the chart's top
    // right corner (the wide terminal's full-screen button).
    void setTopBarRightInset(int pixels);

    // The painter's inputs of the next paint.
    ChartPaintInput paintInput() const;
    // Paints the chart surface and keeps its geometry.
    void paintChart(QPainter& painter, QSizeF size);

    // ---- the pointer and keyboard, as the surface's recogniser reports them
    void pointerPress(QPointF pos);
    void pointerCancel();
    bool gesturesOn() const { return !m_drawing.tool && !m_drawing.askingNote; }
    void scaleStart(QPointF focal, int pointers);
    // A one-pointer gesture that only moves the view (a wheel or trackpad scroll): it never
    // takes a drawing, a handle or the price axis.
    void panStart(QPointF at);
    void scaleUpdate(QPointF focal, int pointers, double h, double v);
    void scaleEnd();
    void onTap(QPointF pos);
    void holdStart(QPointF pos);
    void holdMove(QPointF pos);
    void holdEnd();
    void resetView();
    void cancelDrawing();
    void escape();

    // ---- drawing mode
    DrawingInput& drawingInput() { return *m_input; }
    ToolBanner* toolBanner() const { return m_banner; }
    SelectionBar* selectionBar() const { return m_selection; }
    // The tools sheet's pick: drawing mode with this tool, nothing placed or selected.
    void armTool(DrawTool tool);
    void toggleKeepDrawing();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void attach();
    void scheduleBuild();
    void build();
    void followPair(qint64 id, const QString& tf, bool levelsOn);
    void recordOpening(bool seeded, const Json& chart, const QString& symbol);
    // The bars with the bid folded in, after the reset of the view state on a change of pair.
    QList<Candle> fold(const QList<Candle>& bars, const Quote& quote, const QString& timeframe);
    void resetViewState();
    void computeStudies(const QList<Candle>& source, const QList<Candle>& folded);
    void layoutLayers();
    void showBarsArea();
    std::vector<Drawing> shownDrawings(const std::vector<Drawing>& stored) const;
    static const Drawing* byId(const std::vector<Drawing>& drawings,
                               const std::optional<QString>& id);
    ChartView view() const;
    void changed();  // a state update: repaint, and rebuild what the fields feed

    // ---- gestures and taps
    void lockDrawing(const std::optional<ChartGeom>& geometry);
    // The start values of a scale gesture from this point.
    void recordStart(QPointF start);
    // A manual price range, its span kept within what the painter can show.
    void setManualRange(double centre, double span, const ChartGeom& geometry);
    // Back to no mode: the freeze, the dragged drawing and the dragged trade line dropped.
    void endDrag();
    std::optional<std::pair<int, QString>> tradeLineAt(double y) const;
    void tapTrade(QPointF pos);
    bool isStopDrag(const Position& position, const QString& which, double price) const;
    std::pair<double, std::optional<QString>> snap(double price) const;
    void showDragChip();

    // ---- drawing mode and drawing edits
    void makeDrawingLayers();
    // The input layer's tool, the surface's cursor, the banner and the selection bar.
    void placeDrawingLayers();
    QCoro::Task<> commitDraft(Quote quote, std::vector<DPoint> anchors);
    QCoro::Task<std::optional<QString>> askText(QString text = {});
    QCoro::Task<> editNote(Drawing drawing);
    void deleteDrawing(QString id);
    // Whether the store takes the symbol's list in this map; the refusal told when not.
    bool acceptsDrawings(const Json& chart, const QString& symbol,
                         const std::vector<Drawing>& drawings);
    // Changes the symbol's drawings in the account's map as it stands when the change applies,
    // then tells a refusal or a sync failure once the upload is over.
    QCoro::Task<> saveDrawings(QString symbol, DrawingsChange change);

    // ---- the top bar, the picker and the chart menu
    void pickSymbol();
    void openTimeframeMenu();
    void openChartMenu();
    void toggleLevels();
    void nextStyle();
    void toggleFocusMode(bool was);

    // ---- entry points filled by the drawing, study, settings and picture screens, and by the
    // order entry and positions screens. Until they come, they show nothing.
    void openIndicators();
    void openDraw();
    void openChartSettings();
    void saveChart();
    void closeFromChart(const QString& positionId);
    void applyTradeDrag(const Position& position, const QString& which, double price);
    void openOrderSheet();
    void showDock();

    // The error sound, then the message as an error toast.
    void fail(const QString& message);
    void refreshTrading();

    ChartViewState m_view;
    ChartGestureState m_gesture;
    ChartDrawingState m_drawing;
    ChartScene m_scene;
    Scope& m_given;
    Scope* m_scope = nullptr;  // the given scope, once the tab was first shown
    std::vector<Subscription> m_subs;
    Subscription m_candlesSub;
    Subscription m_levelsSub;
    Subscription m_slippageSub;
    std::optional<std::pair<qint64, QString>> m_pair;  // whose candles are followed
    std::optional<std::pair<qint64, QString>> m_levelsPair;
    int m_topRightInset = 0;
    bool m_buildQueued = false;
    bool m_recordQueued = false;
    int m_studyRuns = 0;
    int m_builds = 0;

    // Built once per version of the bars: the source list, its times, the folded bars and
    // their columns.
    QList<Candle> m_source;
    std::vector<qint64> m_sourceMs;
    QList<Candle> m_folded;
    std::shared_ptr<const engine::Bars> m_bars;
    StudyCache m_studies{48};
    ChartPaintCache m_paintCache;  // what chart paints keep from frame to frame
    // drawingsFor and specsFrom of the chart map last read.
    const Json* m_chartSeen = nullptr;
    QString m_symbolSeen;
    // Holds the map m_chartSeen points at, so that no later map can take its address.
    UiPrefs m_prefsSeen;

    Spinner* m_wait = nullptr;
    ChartSurface* m_surface = nullptr;
    Spinner* m_barsSpinner = nullptr;
    ErrorRetry* m_barsError = nullptr;
    EmptyNote* m_barsEmpty = nullptr;
    StaleNote* m_stale = nullptr;
    // The pair and account whose bars last arrived, and the bars: a failure after them is a
    // failed refresh, which keeps them.
    std::optional<std::tuple<qint64, QString, std::optional<QString>>> m_barsGood;
    QList<Candle> m_barsGot;
    ChartTopBar* m_topBar = nullptr;
    EquityChip* m_equity = nullptr;
    DragChip* m_chip = nullptr;
    ChartChip* m_manual = nullptr;
    QPointer<QWidget> m_timeframeMenu;
    TradeDock* m_dock = nullptr;
    // Positions whose close or level change from this chart is being looked up.
    CheckingIds m_checking;
    DockRound* m_dockFab = nullptr;
    std::unique_ptr<DrawingInput> m_input;
    ToolBanner* m_banner = nullptr;
    SelectionBar* m_selection = nullptr;
};

}  // namespace ov
