/*
 * Joins the scope's providers to the painted chart and the widgets laid over it. A provider change
 * queues a build, which reads the values into m_scene, runs the studies and hands on to changed();
 * gestures and chips that only touch the state structs call changed() directly. changed() derives
 * what follows from those fields, lays out the layers, sets their visibility and repaints the
 * surface, which paints through paintChart() and the snapshot from paintInput(). Builds do nothing
 * until attach() has set m_scope on the first show, and the view state must match the current pair
 * before the live bid is folded into its bars.
 */
#include "ui/chart/charttab.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/sounds.h"
#include "data/timeframe.h"
#include "state/candles.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/refresh.h"
#include "state/session.h"
#include "ui/chart/accountsheet.h"
#include "ui/chart/chartcontrols.h"
#include "ui/chart/chartholders.h"
#include "ui/chart/chartpicture.h"
#include "ui/chart/chartsettingsscreen.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/indicatorssheet.h"
#include "ui/chart/tradedock.h"
#include "ui/chart/tradelines.h"
#include "ui/common/emptynote.h"
#include "ui/common/errorretry.h"
#include "ui/common/escapekey.h"
#include "ui/common/ovcontext.h"
#include "ui/common/screentext.h"
#include "ui/common/spinner.h"
#include "ui/common/stalenote.h"
#include "ui/common/toast.h"
#include "ui/trade/ordersheet.h"

namespace ov {

namespace {

// A dock at the top sits clear of the top bar and the equity chip.
constexpr int kTopDockY = 104;

// Compares the shared buffers, not the candles: copies of one QList point at the same data until
// one is changed. Equal candles in another buffer count as different, which costs a recomputation
// but misses no change. The kept copy holds its buffer, so a new list cannot take the same
// address.
bool sameList(const QList<Candle>& a, const QList<Candle>& b) {
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

// A missing key, a value that is not a boolean or a map that is not an object counts as not
// seeded. The type is tested before get<bool>(), which would throw on another type.
bool seededIn(const Json& chart) {
    if (!chart.is_object()) return false;
    const auto it = chart.find("default_seeded");
    return it != chart.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// The enum value is the index, so the names must stay in the order of ChartMode: body is 5 and
// gives "_Mode.body".
QString chartModeText(ChartMode mode) {
    static const char* const names[] = {"none",   "pan",  "pinch", "yScale",
                                        "handle", "body", "trade"};
    return QStringLiteral("_Mode.") + QLatin1String(names[int(mode)]);
}

// Makes the widgets and only remembers the scope; nothing is read from it here. The surface is
// made first, which puts it under the siblings made after it. The wait spinner is left out of the
// hiding below, so it can show before the first build.
ChartTab::ChartTab(Scope& scope, QWidget* parent) : QWidget(parent), m_given(scope) {
    setObjectName(QStringLiteral("ChartTab"));
    m_surface = new ChartSurface(*this, this);
    m_barsSpinner = new Spinner(this, 24, 2.5);
    m_barsError = new ErrorRetry(QString(), {}, this);
    m_barsEmpty = new EmptyNote(QStringLiteral("No price history for this timeframe yet."), this);
    m_stale = new StaleNote(this);
    m_stale->setObjectName(QStringLiteral("barsStale"));
    m_topBar = new ChartTopBar({[this] { pickSymbol(); }, [this] { openTimeframeMenu(); },
                                [this] { openDraw(); }, [this] { openChartMenu(); }},
                               this);
    m_equity = new EquityChip([this] { showAccountSheet(this); }, this);
    m_manual = new ChartChip(
        OvIcon::fitScreen, QStringLiteral("Manual · tap for auto"),
        [this] {
            // Clearing both returns the paint to the automatic range. changed() then also hides
            // this chip, since its visibility depends on manualCenter.
            m_view.manualCenter.reset();
            m_view.manualRange.reset();
            changed();
        },
        this);
    m_wait = new Spinner(this, 28, 2.5);
    m_chip = new DragChip(this);
    m_chip->hide();
    m_dock = new TradeDock(this);
    m_dockFab = new DockRound(
        OvIcon::swapDock, 56, true, [this] { showDock(); }, this);
    m_dockFab->setToolTip(QStringLiteral("Show trade panel"));
    m_dockFab->setAccessibleName(QStringLiteral("Show trade panel"));
    makeDrawingLayers();
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_barsSpinner, m_barsError, m_barsEmpty, m_stale, m_topBar,
                                         m_equity, m_manual, m_dock, m_dockFab})
        w->hide();
    // The studies and the position and level lines are made with the colours passed in, so a theme
    // change needs a build and not just a repaint.
    connect(&OvContext::instance(), &OvContext::themeChanged, this, [this] { scheduleBuild(); });
    // Esc ends drawing mode or a drag wherever the focus is in the window, before it leaves
    // full screen.
    onEscape(this, EscapeRank::chartDrawing, [this] {
        const bool running = m_drawing.tool || !m_drawing.draftPoints.empty() ||
                             m_gesture.mode != ChartMode::none || m_surface->busy();
        // False reports the key as unused here, so an Esc with nothing running is left to the
        // other handlers.
        if (!running) return false;
        m_surface->escape();
        return true;
    });
}

// Left to QWidget's destructor, the surface would be deleted after this class's own members are
// gone, while it still holds a reference to this screen.
ChartTab::~ChartTab() {
    // The surface still reports to this screen as it goes (a leave): it goes first.
    delete m_surface;
}

void ChartTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_scope) attach();
}

// Each listener ignores the value it is handed, because build() reads the providers again. m_scope
// is set first, as build() returns at once without it, and the closing direct build fills the
// scene without waiting for the event loop.
void ChartTab::attach() {
    Scope& scope = m_given;
    m_scope = &scope;
    auto rebuild = [this](const auto&) { scheduleBuild(); };
    m_subs.push_back(scope.listen(quotesProvider, rebuild));
    m_subs.push_back(scope.listen(chartSymbolProvider, rebuild));
    m_subs.push_back(scope.listen(prefsProvider, rebuild));
    m_subs.push_back(scope.listen(positionsProvider, rebuild));
    m_subs.push_back(scope.listen(sessionProvider, rebuild));
    m_subs.push_back(scope.listen(meProvider, rebuild));
    m_subs.push_back(scope.listen(chartImmersiveProvider, rebuild));
    m_subs.push_back(scope.listen(linkProvider, rebuild));
    build();
}

// Merges changes of one event-loop turn: a quote and a position update arriving together give one
// build. If buildNow() runs before the timer, it clears the flag and the timer then finds nothing
// to do.
void ChartTab::scheduleBuild() {
    if (m_buildQueued) return;
    m_buildQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_buildQueued) build();
    });
}

void ChartTab::buildNow() {
    build();
}

void ChartTab::setTopBarRightInset(int pixels) {
    m_topRightInset = std::max(0, pixels);
    layoutLayers();
}

// Moves the subscriptions to the instrument and timeframe being shown. They are renewed only when
// the pair differs, so the build after each quote tick keeps the running ones. m_scope must be
// set; build() checks it before calling.
void ChartTab::followPair(qint64 id, const QString& tf, bool levelsOn) {
    Scope& sc = *m_scope;
    const std::pair<qint64, QString> pair{id, tf};
    if (m_pair != pair) {
        m_pair = pair;
        m_candlesSub = sc.listen(candlesProvider(id, tf),
                                 [this](const Async<QList<Candle>>&) { scheduleBuild(); });
        m_slippageSub = sc.listen(slippageProvider(id),
                                  [this](const Async<SlippageRule>&) { scheduleBuild(); });
    }
    // Forgetting the pair along with the subscription makes the next switch-on differ from it and
    // listen again, even for the same pair.
    if (!levelsOn) {
        m_levelsSub.reset();
        m_levelsPair.reset();
        return;
    }
    if (m_levelsPair != pair) {
        m_levelsPair = pair;
        m_levelsSub =
            sc.listen(levelsProvider(id, tf),
                      [this](const Async<std::shared_ptr<const Json>>&) { scheduleBuild(); });
    }
}

// Rebuilds the scene from the providers' current values. The flag is cleared before the reads, so
// a change reported during the build can queue the next one.
void ChartTab::build() {
    m_buildQueued = false;
    if (!m_scope) return;
    ++m_builds;
    Scope& sc = *m_scope;
    ChartScene& sn = m_scene;

    // 1. Nothing but a spinner until there are quotes.
    const std::optional<QList<Quote>> quotes = vo(sc.read(quotesProvider));
    // An empty list counts as not ready, so the indexing further down has at least one quote. The
    // early return skips changed() and leaves just the wait spinner showing.
    sn.quotesReady = quotes && !quotes->isEmpty();
    if (!sn.quotesReady) {
        layoutLayers();
        showBarsArea();
        update();
        return;
    }
    sn.quotes = *quotes;

    // 2-5. The instrument, and the record of the opening once the preferences have a value.
    const std::optional<qint64> chartSymbol = sc.read(chartSymbolProvider);
    const Async<UiPrefs> prefsState = sc.read(prefsProvider);
    sn.prefsLoaded = prefsState.hasValue();
    sn.prefs = sn.prefsLoaded ? prefsState.value() : UiPrefs();
    const QList<Position> all = vo(sc.read(positionsProvider)).value_or(QList<Position>{});
    // A reference to the map held by sn.prefs. Its address serves below as the version of the map,
    // so sn.prefs must not be replaced later in the build.
    const Json& chart = sn.prefs.chart();
    const bool seeded = seededIn(chart);
    const std::optional<QString> last = seeded ? sn.prefs.lastSymbol() : std::nullopt;
    // The callback draws an index from 0 to n - 1, as the upper bound is exclusive. The last
    // symbol is passed only for a seeded chart; before that it is withheld.
    const int index =
        openOn(sn.quotes, chartSymbol, last, all, m_view.seedSymbol, sn.prefsLoaded,
               [](int n) { return int(QRandomGenerator::global()->bounded(quint32(n))); });
    sn.quote = sn.quotes[index];
    // Only the account's own copy says whether the chart was seeded and where it was: a record
    // made from the defaults or an older copy would move the account's chart elsewhere.
    const bool accountsOwn =
        sn.prefsLoaded && !prefsState.isLoading() && sc.notifier(prefsProvider).fromService();
    // Once the flag is set and the stored symbol matches, this is false, so the build triggered by
    // the recording does not record again.
    if (accountsOwn && (!seeded || sn.prefs.lastSymbol() != sn.quote.symbol))
        recordOpening(seeded, chart, sn.quote.symbol);

    // 6-10.
    sn.timeframe = sn.prefs.timeframe();
    sn.style = chartStyleFromName(sn.prefs.chartStyle().toStdString());
    sn.positions.clear();
    for (const Position& p : all)
        if (p.instrumentId == sn.quote.id || p.symbol == sn.quote.symbol) sn.positions.append(p);
    // Both layers of the optional must be filled before readOnly is looked at; otherwise the chart
    // counts as not read-only.
    const std::optional<std::optional<Session>> session = vo(sc.read(sessionProvider));
    sn.readOnly = session && *session && (*session)->readOnly;
    sn.immersive = sc.read(chartImmersiveProvider);
    sn.me = vo(sc.read(meProvider));

    // 11. Studies and drawings, read again only when the chart map or the symbol changed.
    if (&chart != m_chartSeen || sn.quote.symbol != m_symbolSeen) {
        if (&chart != m_chartSeen) sn.specs = specsFrom(chart);
        sn.stored = drawingsFor(chart, sn.quote.symbol);
        m_chartSeen = &chart;
        m_prefsSeen = sn.prefs;
        m_symbolSeen = sn.quote.symbol;
    }

    // 12. The view settings and the key levels.
    sn.view = chartViewOf(chart);
    followPair(sn.quote.id, sn.timeframe, sn.view.levels);
    // Dropped first, so that levels of the previous pair are not drawn while those of the new one
    // load.
    sn.levels.reset();
    if (sn.view.levels) {
        const auto levels = sc.read(levelsProvider(sn.quote.id, sn.timeframe));
        if (levels.hasValue()) sn.levels = levels.value();
    }
    sn.slippage = vo(sc.read(slippageProvider(sn.quote.id))).value_or(SlippageRule{});

    // The bars area.
    const Async<QList<Candle>> bars = sc.read(candlesProvider(sn.quote.id, sn.timeframe));
    sn.barsError = nullptr;
    const auto pair = std::make_tuple(sn.quote.id, sn.timeframe, sc.read(sessionKeyProvider));
    // Only a settled success counts, since a value can stand beside an error or a running load.
    // barsAt moves only when another list arrived or the pair or account changed, so builds caused
    // by quote ticks do not make old bars look freshly fetched.
    if (bars.hasValue() && !bars.hasError() && !bars.isLoading()) {
        if (!sameList(bars.value(), m_barsGot) || m_barsGood != pair) {
            m_barsGot = bars.value();
            sn.barsAt = sc.read(clockProvider)();
        }
        m_barsGood = pair;
    }
    // A failed refresh of bars this account already had keeps them, marked as not up to date;
    // the next refresh tries again. A failure of other bars (a new pair, a new account) is
    // the error panel.
    const bool keptOverFailure =
        bars.hasError() && bars.hasValue() && !bars.value().isEmpty() && m_barsGood == pair;
    // A load that still has a value shows the spinner only when it is a reload; an ordinary
    // refresh keeps the bars on screen. The order of the cases matters: a failure with kept bars
    // passes the second case, has a non-empty value and so ends as ready.
    if (bars.isLoading() && (!bars.hasValue() || bars.isReloading())) {
        sn.bars = ChartScene::Bars::loading;
    } else if (bars.hasError() && !keptOverFailure) {
        sn.bars = ChartScene::Bars::failed;
        sn.barsError = bars.error();
    } else if (!bars.hasValue() || bars.value().isEmpty()) {
        sn.bars = ChartScene::Bars::empty;
    } else {
        sn.bars = ChartScene::Bars::ready;
        computeStudies(bars.value(), fold(bars.value(), sn.quote, sn.timeframe));
    }
    // computeStudies() did not run in these cases, so the results of earlier bars are removed
    // here.
    if (sn.bars != ChartScene::Bars::ready) {
        sn.overlays.clear();
        sn.panes.clear();
    }
    const bool offline = sc.read(linkProvider);
    sn.barsStale = sn.bars == ChartScene::Bars::ready && (keptOverFailure || offline);
    m_stale->setUpdatedAt(sn.barsAt);
    m_stale->setToolTip(keptOverFailure ? errorText(bars.error()) : QString());

    m_topBar->setQuote(sn.quote, offline);
    m_topBar->setTimeframe(sn.timeframe);
    m_topBar->setStudyCount(int(sn.specs.size()));
    if (sn.me) m_equity->setAmounts(sn.me->equity, sn.me->floating, offline);
    if (sn.bars == ChartScene::Bars::failed) {
        m_barsError->setMessage(errorText(sn.barsError));
        // The pair is captured by value, so a retry reloads the bars that failed even if the scene
        // has moved on since.
        m_barsError->setOnRetry([this, id = sn.quote.id, tf = sn.timeframe] {
            if (m_scope) m_scope->invalidate(candlesProvider(id, tf));
        });
    }
    changed();
}

// Writes the opening to the preferences one event-loop turn later. One write waits at a time; if
// the symbol changes meanwhile, a later build sees the difference and records again. The session
// key is taken now to be compared when the timer fires.
void ChartTab::recordOpening(bool seeded, const Json&, const QString& symbol) {
    if (m_recordQueued) return;
    m_recordQueued = true;
    const std::optional<QString> key = m_scope->read(sessionKeyProvider);
    // After the frame, and only while the screen lives (the timer goes with it).
    QTimer::singleShot(0, this, [this, seeded, key, symbol] {
        m_recordQueued = false;
        // Signed in elsewhere meanwhile: the opening was the other account's, and its map must
        // not replace this one's.
        if (!m_scope || m_scope->read(sessionKeyProvider) != key) return;
        PrefsN& prefs = m_scope->notifier(prefsProvider);
        if (!seeded) {
            // Sets the flag in a copy of the map handed in, not one captured during the build, so
            // the other keys keep the values they have when the update applies.
            prefs.updateChart([](const Json& chart) -> std::optional<Json> {
                Json next = chart;
                next["default_seeded"] = true;
                return next;
            });
        }
        prefs.setLastSymbol(symbol);
    });
}

// The reset comes before the fold because foldBid works on m_view.live: the running high and low
// of one pair must not enter the newest bar of another.
QList<Candle> ChartTab::fold(const QList<Candle>& bars, const Quote& quote,
                             const QString& timeframe) {
    if (m_view.viewId != quote.id || m_view.viewTf != timeframe) {
        m_view.viewId = quote.id;
        m_view.viewTf = timeframe;
        resetViewState();
    }
    const QDateTime now = m_scope ? m_scope->read(clockProvider)() : QDateTime::currentDateTime();
    return foldBid(bars, quote.bid, timeframe, now, m_view.live);
}

// Drops scroll, manual range, the running gesture, the draft and the selection. The frozen candles
// must go too, or paintInput() would keep showing those of the old pair. barWidth and keepDrawing
// are left alone, so the zoom and the choice to keep the tool armed carry over.
void ChartTab::resetViewState() {
    m_view.live = LiveBar{};
    m_view.offset = 0;
    m_view.manualCenter.reset();
    m_view.manualRange.reset();
    m_gesture.mode = ChartMode::none;
    m_gesture.edited.reset();
    m_drawing.tool.reset();
    m_drawing.draftPoints.clear();
    m_drawing.draft.reset();
    m_drawing.frozenGeom.reset();
    m_drawing.frozenCandles.reset();
    m_drawing.selectedId.reset();
}

// Fills the scene's overlays and panes from the folded bars. The source list is kept apart from
// them because it tells whether the service sent a new version, which the folded list alone does
// not.
void ChartTab::computeStudies(const QList<Candle>& source, const QList<Candle>& folded) {
    // The service's bars are read once per version of them; the fold changes the newest bar
    // only (or appends one), so a new version of the study bars is made only when that bar
    // moved. Otherwise every study comes from the cache.
    if (!sameList(source, m_source)) {
        m_source = source;
        m_sourceMs.clear();
        m_sourceMs.reserve(std::size_t(source.size()));
        for (const Candle& c : source) m_sourceMs.push_back(c.time.toMSecsSinceEpoch());
        // The test below looks only at the length and the newest bar. Without this reset, a new
        // source that differs only in an older bar would be taken for the same bars.
        m_bars.reset();
    }
    m_view.candles = folded;
    // With 300 bars, a tick that leaves the last one equal reuses m_bars; a new close in that bar,
    // or a bar appended as number 301, builds them again.
    const bool same = m_bars && folded.size() == m_folded.size() && !folded.isEmpty() &&
                      folded.back() == m_folded.back();
    if (!same) {
        engine::Bars b;
        b.reserve(std::size_t(folded.size()));
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        for (qsizetype i = 0; i < folded.size(); ++i) {
            const Candle& c = folded[i];
            // A bar appended by the fold lies beyond the source's times, such as index 300 when
            // there are 300 of them, and its time is converted here.
            const qint64 ms = std::size_t(i) < m_sourceMs.size() ? m_sourceMs[std::size_t(i)]
                                                                 : c.time.toMSecsSinceEpoch();
            // A missing volume becomes NaN, which keeps it distinct from a real volume of zero and
            // the columns equally long.
            b.push(ms, c.open, c.high, c.low, c.close, c.volume ? *c.volume : nan);
        }
        m_bars = std::make_shared<const engine::Bars>(std::move(b));
        m_folded = folded;
    }
    const OvColors& colors = OvContext::colors();
    // The counter runs over the cache's whole life, so the difference at the end is what this run
    // evaluated: 12 before and 14 after adds 2.
    const std::size_t before = m_studies.computed();
    m_scene.overlays.clear();
    m_scene.panes.clear();
    for (const IndSpec& spec : m_scene.specs) {
        const IndDef* def = defFor(spec.key());
        // A study whose key has no definition is skipped, and with no bars none is evaluated.
        if (!def || m_bars->empty()) continue;
        std::shared_ptr<const IndResult> r;
        try {
            r = m_studies.result(*def, m_bars, spec.resolved(*def), colors);
        } catch (const std::exception&) {
            continue;  // a study that cannot be computed is left out
        }
        if (!r) continue;
        (r->overlay ? m_scene.overlays : m_scene.panes).push_back(std::move(r));
    }
    m_studyRuns += int(m_studies.computed() - before);
}

// The dragged copy takes the place of the stored drawing with the same id, so the order of the
// list stays and the stored list is untouched during the drag. If no stored drawing has that id,
// nothing is added.
std::vector<Drawing> ChartTab::shownDrawings(const std::vector<Drawing>& stored) const {
    if (!m_gesture.edited) return stored;
    std::vector<Drawing> out = stored;
    for (Drawing& d : out)
        if (d.id() == m_gesture.edited->id()) d = *m_gesture.edited;
    return out;
}

// The result points into the given vector and is valid only until that vector changes. It is null
// when there is no id or no drawing has it.
const Drawing* ChartTab::byId(const std::vector<Drawing>& drawings,
                              const std::optional<QString>& id) {
    if (!id) return nullptr;
    for (const Drawing& d : drawings)
        if (d.id() == *id) return &d;
    return nullptr;
}

// Reads the preferences directly and not m_scene.view, so it includes a change whose build is
// still queued. Without a scope or a loaded value it gives the defaults.
ChartView ChartTab::view() const {
    if (!m_scope) return ChartView{};
    return chartViewOf(m_scope->read(prefsProvider).hasValue()
                           ? m_scope->read(prefsProvider).value().chart()
                           : UiPrefs().chart());
}

// What follows from the fields alone: shown drawings, the dock and legend, the drag line and
// the floating chips. Cheap: a gesture update runs it, never the studies.
void ChartTab::changed() {
    ChartScene& sn = m_scene;
    if (sn.quotesReady) {
        sn.shown = shownDrawings(sn.stored);
        // The dock is kept out by its own setting, by immersive mode, or by an armed tool when the
        // view asks for that.
        sn.dockShown =
            !sn.view.dockOff() && !sn.immersive && !(sn.view.hideDockDrawing && m_drawing.tool);
        sn.dragLine.reset();
        if (m_gesture.tradePos && m_gesture.tradePrice)
            sn.dragLine =
                dragPreviewLine(OvContext::colors(), *m_gesture.tradePos, m_gesture.tradeLine,
                                *m_gesture.tradePrice, sn.quote.digits);
        // The dock gets its data before its height is asked for. Under a top dock the legend
        // starts 8 below it but no higher than 214: a height of 90 gives 104 + 90 + 8 = 202 and so
        // 214, a height of 120 gives 232.
        if (m_scope) m_dock->setData(*m_scope, sn.quote, sn.prefs, sn.readOnly);
        // Below a top dock, however tall its size makes it.
        sn.legendTop = sn.dockShown && sn.view.dockOnTop()
                           ? std::max(214.0, kTopDockY + m_dock->preferredHeight() + 8.0)
                           : 104;
        sn.lines = positionLines(sn.positions, OvColors(OvContext::colors()), sn.readOnly);
        for (ChartLine& l : levelLines(OvContext::colors(), sn.levels.get()))
            sn.lines.push_back(std::move(l));
    }
    layoutLayers();
    showBarsArea();
    showDragChip();
    m_surface->update();
}

// Sets visibility from the scene and the state structs alone, so it can be run after any change of
// them. All but the wait spinner need quotes, and at most one of the bars spinner, error panel and
// empty note shows, as each stands for another value of sn.bars.
void ChartTab::showBarsArea() {
    const ChartScene& sn = m_scene;
    const bool ready = sn.quotesReady;
    m_wait->setVisible(!ready);
    m_surface->setVisible(ready);
    m_topBar->setVisible(ready);
    m_barsSpinner->setVisible(ready && sn.bars == ChartScene::Bars::loading);
    m_barsError->setVisible(ready && sn.bars == ChartScene::Bars::failed);
    m_barsEmpty->setVisible(ready && sn.bars == ChartScene::Bars::empty);
    m_stale->setVisible(ready && sn.barsStale);
    // Looked up among the shown drawings, so a selected id whose drawing no longer exists counts
    // as no selection.
    const Drawing* selected = byId(sn.shown, m_drawing.selectedId);
    m_equity->setVisible(ready && !m_drawing.tool && sn.me.has_value());
    m_manual->setVisible(ready && m_view.manualCenter && !selected && !m_drawing.tool);
    m_dock->setVisible(ready && sn.dockShown);
    // Tests the setting and not dockShown: a dock hidden just because a tool is armed comes back
    // by itself and needs no button.
    m_dockFab->setVisible(ready && sn.view.dockOff() && !sn.immersive);
}

void ChartTab::layoutLayers() {
    const QRect r = rect();
    m_surface->setGeometry(r);
    m_wait->move(r.center() - QPoint(m_wait->width() / 2, m_wait->height() / 2));
    m_barsSpinner->move(r.center() -
                        QPoint(m_barsSpinner->width() / 2, m_barsSpinner->height() / 2));
    // At most 420 wide with 16 free on each side: a width of 300 gives 268 at x = 16, a width of
    // 1000 gives 420 at x = 290.
    const int w = std::min(r.width() - 32, 420);
    m_barsError->setGeometry((r.width() - w) / 2, r.height() / 2 - 50, w, 100);
    m_barsEmpty->setGeometry((r.width() - w) / 2, r.height() / 2 - 30, w, 60);
    m_topBar->setGeometry(8, 8, std::max(0, r.width() - 16 - m_topRightInset),
                          ChartTopBar::kHeight);
    const QSize eq = m_equity->sizeHint();
    m_equity->setGeometry(8, 64, eq.width(), eq.height());
    const QSize chip = m_manual->sizeHint();
    m_manual->setGeometry(r.width() - 8 - chip.width(), 112, chip.width(), chip.height());
    const int dockH = m_dock->preferredHeight();
    // Clear of the top bar and the equity chip, or standing on the time axis: a desktop window
    // has no bottom inset, and the dock would cover the time labels.
    const int dockY =
        m_scene.view.dockOnTop() ? kTopDockY : r.height() - int(kChartTimeAxisHeight) - 10 - dockH;
    m_dock->setGeometry(10, dockY, std::max(0, r.width() - 20), dockH);
    // Under the equity chip, or under a dock at the top.
    const QSize stale = m_stale->sizeHint();
    // dockShown is tested as well, so a top dock that is hidden for now leaves no gap above the
    // note. With a dock 90 high the note sits at 104 + 90 + 8 = 202.
    const int staleY = m_scene.dockShown && m_scene.view.dockOnTop() ? kTopDockY + dockH + 8 : 112;
    m_stale->setGeometry(8, staleY, stale.width(), stale.height());
    m_dockFab->move(r.width() - 14 - m_dockFab->width(),
                    r.height() - int(kChartTimeAxisHeight) - 14 - m_dockFab->height());
    // Each raise() puts its widget above its siblings, so the order of the calls is the stacking
    // order: where they overlap, the dock covers the chips and the dock button covers the dock.
    m_topBar->raise();
    m_stale->raise();
    m_equity->raise();
    m_manual->raise();
    m_dock->raise();
    m_dockFab->raise();
    placeDrawingLayers();
}

void ChartTab::resizeEvent(QResizeEvent*) {
    layoutLayers();
}

// Fills the screen behind the layers, which is what shows around the wait spinner while the
// surface is hidden.
void ChartTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), OvContext::colors().background);
}

// Gathers the view, gesture, drawing and scene state into one input for the painter, without
// changing any of it.
ChartPaintInput ChartTab::paintInput() const {
    const ChartScene& sn = m_scene;
    ChartPaintInput in;
    // While a drawing is placed or dragged, the candles of that moment are painted so that ticks
    // do not shift the chart under the pointer. m_view.candles goes on being updated and is
    // painted again once the freeze ends.
    in.candles = m_drawing.frozenCandles ? *m_drawing.frozenCandles : m_view.candles;
    in.slot = m_view.barWidth;
    in.xOffset = m_view.offset;
    in.digits = sn.quote.digits;
    in.bid = sn.quote.bid;
    in.ask = sn.quote.ask;
    in.lines = sn.lines;
    // The gesture keeps its long-press point even when the setting hides the crosshair; only the
    // painting leaves it out.
    if (sn.view.showCrosshair()) in.crosshair = m_gesture.crosshair;
    in.style = sn.style;
    in.colors = OvContext::colors();
    in.tf = tfDuration(sn.timeframe);
    in.legendTop = sn.legendTop;
    // The dock stands 10 over the time axis; study panes keep 4 clear of it.
    if (sn.dockShown && !sn.view.dockOnTop()) in.dockBand = 14.0 + m_dock->preferredHeight();
    // The top bar, the equity chip and the bar legend (or a top dock and the legend under it).
    in.topClear = sn.legendTop + 18;
    in.gridLines = sn.view.gridCount();
    in.slippage = sn.slippage;
    in.priceCenter = m_view.manualCenter;
    in.priceRange = m_view.manualRange;
    in.overlays = sn.overlays;
    in.panes = sn.panes;
    in.drawings = sn.shown;
    in.selectedId = m_drawing.selectedId;
    in.draftPoints = m_drawing.draftPoints;
    in.draft = m_drawing.draft;
    in.frozen = m_drawing.frozenGeom;
    in.dragLine = sn.dragLine;
    return in;
}

// The background is filled even when there are no bars to draw, leaving an empty surface behind
// the spinner or note. In that case m_view.geom keeps the geometry of the last real paint.
void ChartTab::paintChart(QPainter& painter, QSizeF size) {
    painter.fillRect(QRectF(QPointF(0, 0), size), OvContext::colors().background);
    if (!m_scene.quotesReady || m_scene.bars != ChartScene::Bars::ready) return;
    const ChartPainter chart(paintInput(), m_view.geom, m_paintCache);
    chart.paint(painter, size);
}

void ChartTab::fail(const QString& message) {
    Sounds::play(TradeSound::error);
    toast(this, message, true);
}

// The qualifier is needed: inside the class the bare name finds this member, which takes no
// argument.
void ChartTab::refreshTrading() {
    if (m_scope) ov::refreshTrading(*m_scope);
}

// ---- entry points of the screens that build on this one

void ChartTab::openIndicators() {
    showIndicatorsSheet(this);
}
void ChartTab::openChartSettings() {
    showChartSettings(this);
}
void ChartTab::saveChart() {
    saveChartPicture(this);
}
void ChartTab::openOrderSheet() {
    showOrderSheet(this, m_scene.quote.id);
}

// Changes the stored preference and not the scene. The listener on the preferences then queues the
// build that shows the dock, at the bottom even if it stood at the top before.
void ChartTab::showDock() {
    if (!m_scope) return;
    m_scope->notifier(prefsProvider).updateChartView({.dockPos = QStringLiteral("bottom")});
}

}  // namespace ov
