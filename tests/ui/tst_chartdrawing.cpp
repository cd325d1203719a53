// Drawing on the chart screen, through its widgets on a scripted service: arming a tool, the
// commit of each tool, keep-drawing, the risk/reward refusal, the text note, the cap of 60, the
// ids, the selection bar, the sync failure, the tools sheet and the note sheet.

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>

#include "gestures.h"
#include "prefsfixture.h"
#include "scriptserver.h"
#include "shots.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/chart/chartcontrols.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/chart/drawingbars.h"
#include "ui/chart/drawsheet.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/scopeof.h"
#include "ui/common/toast.h"
#include "widgetfind.h"
#include "widgettheme.h"

using namespace ov;
using namespace ov::test;

namespace {

// Drives the chart's drawing mode with simulated mouse and key events and checks the drawings,
// toasts, sheets and uploads that follow. open() scripts the server, signs in and waits until the
// chart can take input; a test then arms a tool and presses on the surface. A committed drawing
// appears in scene().stored and is sent as a PATCH, which patches() counts. Candles and stored
// drawings are placed relative to the fixture's clock, so they share one time range. The last two
// tests need no chart and try the note sheet alone.
const QString kQuotes = t(QStringLiteral("/quotes"));
// The 7 is the id that quotes() gives EURUSD. The two must agree, or the chart asks for candles
// that were never scripted.
const QString kBars = t(QStringLiteral("/candles/7"));
const QString kPrefs = t(QStringLiteral("/preferences"));

// Builds 15-minute candles, oldest first. Dividing by 900 and multiplying back drops the
// remainder, so the last candle starts on the latest quarter hour; with 200 candles the first
// starts 199 × 900 = 179,100 seconds before it.
Json bars(const QDateTime& now, int count = 200) {
    const qint64 end = now.toSecsSinceEpoch() / 900 * 900;
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        // Opens swing between 1.099 and 1.101, so the candles stay within 1.0985 and 1.1016,
        // around the prices of the notes that selectionBarActions taps.
        const double o = 1.1 + 0.001 * std::sin(i / 7.0);
        rows.push_back(Json::array(
            {end - qint64(count - 1 - i) * 900, o, o + 0.0006, o - 0.0005, o + 0.0002, 10}));
    }
    return Json{{"candles", rows}};
}

Json quotes() {
    return Json{{"quotes", Json::array({Json{{"id", 7},
                                             {"symbol", "EURUSD"},
                                             {"bid", 1.1},
                                             {"ask", 1.1001},
                                             {"digits", 5},
                                             {"asset_class", "forex"}}})}};
}

// Takes the chart part by value because it adds a key before wrapping it. The symbol matches
// quotes() and M15 matches the 900-second spacing of bars().
Json prefsWith(Json chart) {
    chart["default_seeded"] = true;
    return Json{
        {"mobile", Json{{"last_symbol", "EURUSD"}, {"timeframe", "M15"}, {"chart", chart}}}};
}

// Uses the drawings' own toJson, so the stored list has the form the app itself reads and writes.
// The list is keyed by symbol, and its order is the order stored() gives back.
Json withStored(const std::vector<Drawing>& drawings) {
    Json list = Json::array();
    for (const Drawing& d : drawings) list.push_back(d.toJson());
    return prefsWith(Json{{"drawings", Json{{"EURUSD", list}}}});
}

}  // namespace

class TestChartDrawing : public QObject {
    Q_OBJECT

    StateFixture f;
    // Owns the chart as its child, so m_chart may be used from open() until cleanup() resets this
    // window.
    std::unique_ptr<QWidget> m_window;
    ChartTab* m_chart = nullptr;

    // Reports failure through its result, because a QVERIFY in a helper would leave just the
    // helper and let the test run on. Callers wrap the call in QVERIFY. The replies are scripted
    // before the sign-in and before the chart is built, since both may send requests. A
    // patchStatus of 500 makes the uploads fail while the rest of the chart works.
    bool open(const Json& prefs = prefsWith(Json::object()), int patchStatus = 200) {
        f.server->on("GET", kQuotes).json(200, quotes());
        f.server->on("GET", kPrefs).json(200, prefs);
        f.server->on("PATCH", kPrefs).json(patchStatus, Json::object());
        f.server->on("GET", t(QStringLiteral("/positions")))
            .json(200, Json{{"positions", Json::array()}});
        if (!f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1")))) return false;
        m_window = std::make_unique<QWidget>();
        setScope(m_window.get(), f.scope.get());
        m_window->resize(1000, 700);
        m_chart = new ChartTab(*f.scope, m_window.get());
        m_chart->resize(1000, 700);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get())) return false;
        // All three conditions matter: without valid geometry a tap has no time and price, and
        // without loaded preferences stored() does not yet show what the server holds.
        return QTest::qWaitFor(
            [this] {
                return m_chart->scene().bars == ChartScene::Bars::ready &&
                       m_chart->viewState().geom.valid && m_chart->scene().prefsLoaded;
            },
            5000);
    }
    QWidget* surface() { return reinterpret_cast<QWidget*>(m_chart->surface()); }
    const ChartGeom& geom() { return m_chart->viewState().geom; }
    // Multiplies before dividing, so rounding does not add up over the steps. From (300, 200) to
    // (420, 300) the first of six moves lands on (320, 217), and the last lands exactly on the end
    // point, where the button is released.
    void drag(QPoint from, QPoint to, int steps = 6) {
        QTest::mousePress(surface(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(surface(), from + (to - from) * i / steps);
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, to);
    }
    void tap(QPoint at) { QTest::mouseClick(surface(), Qt::LeftButton, {}, at); }
    const std::vector<Drawing>& stored() { return m_chart->scene().stored; }
    // Gives an empty string when no toast is up, so a test can poll it without a null check.
    QString toastText() {
        QWidget* toastNow = currentToast(m_window.get());
        return toastNow ? toastNow->accessibleName() : QString();
    }
    // The last open sheet is the one on top; toolsSheet relies on this to reach the question shown
    // over the tools sheet. Null when none is open, so callers check before they use it.
    OvSheet* sheet() {
        const QList<OvSheet*> sheets = OvSheet::openSheets(m_window.get());
        return sheets.isEmpty() ? nullptr : sheets.back();
    }
    // Types a note into the open note sheet and saves it.
    void answerNote(const QString& text) {
        // A failed wait here marks the test as failed but returns from this helper alone, so
        // callers still check the outcome themselves.
        QTRY_VERIFY(sheet() && sheet()->findChild<DrawingNoteSheet*>());
        auto* note = sheet()->findChild<DrawingNoteSheet*>();
        note->field()->setText(text);
        QTest::mouseClick(note->findChild<OvButton*>(QStringLiteral("saveNote")), Qt::LeftButton);
    }
    // The drawing's first anchor on screen.
    QPoint anchorOf(const Drawing& d) { return geom().offsetOf(d.pts().front()).toPoint(); }
    // Opening the chart must send no upload of its own: the refusal tests expect exactly 0 after
    // open() and a rejected drawing.
    int patches() { return f.server->count("PATCH", kPrefs); }

private slots:
    // The style hint belongs to the application, so setting it once covers the whole run.
    void initTestCase() {
        // Clicks on the chart wait this long for a second click.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(40);
    }
    // The candles are scripted after the reset and from the fixture's clock, so the newest one
    // sits at the fixture's present. open() relies on this reply being there.
    void init() {
        useAppTheme(QStringLiteral("dark"));
        f.reset();
        f.server->on("GET", kBars).json(200, bars(f.now));
    }
    // The order matters. The chart was built on the scope, so the window goes first, events still
    // queued run while the scope exists, and the scope goes last. The empty clock drops the frozen
    // one from idsAreUnique, which would otherwise reach the next test.
    void cleanup() {
        m_window.reset();
        QCoreApplication::processEvents();
        f.scope.reset();
        setDrawingIdClock({});
    }

    void eachToolCommits_data() {
        QTest::addColumn<DrawTool>("tool");
        QTest::addColumn<int>("anchors");
        for (const DrawTool tool : kDrawTools) {
            // A text drawing waits for its note before it is stored, so it has its own test.
            if (tool == DrawTool::text) continue;
            // The number of stored anchors can exceed the number placed. A position is placed with
            // entry and stop and gets its third anchor worked out; a channel takes its third from
            // a separate tap that sets the width.
            const int n =
                tool == DrawTool::position || tool == DrawTool::channel ? 3 : anchorsToPlace(tool);
            QTest::newRow(drawToolName(tool).data()) << tool << n;
        }
    }
    void eachToolCommits() {
        QFETCH(DrawTool, tool);
        QFETCH(int, anchors);
        QVERIFY(open());
        m_chart->armTool(tool);
        QVERIFY(m_chart->toolBanner()->isVisible());
        QCOMPARE(surface()->cursor().shape(), Qt::CrossCursor);
        QVERIFY(!m_chart->equityChip()->isVisible());
        const QPoint a(300, 200), b(420, 300);
        // One drag has to complete each tool here except the channel, including those that need a
        // single anchor.
        drag(a, b);
        if (tool == DrawTool::channel) {
            // The drag gives the channel its first two points, which stay in the draft until the
            // tap sets the width. Nothing is stored before that.
            QCOMPARE(m_chart->drawingState().draftPoints.size(), std::size_t(2));
            QCOMPARE(m_chart->toolBanner()->hint(), QStringLiteral("Set the channel width"));
            tap(QPoint(360, 150));
        }
        QTRY_COMPARE(stored().size(), std::size_t(1));
        const Drawing& d = stored().front();
        QCOMPARE(d.tool(), tool);
        QCOMPARE(int(d.pts().size()), anchors);
        // A commit selects the new drawing and ends drawing mode: the tool is disarmed, the
        // geometry held during placing is released, and the bar and the arrow cursor come back.
        QCOMPARE(m_chart->drawingState().selectedId.value_or(QString()), d.id());
        QVERIFY(!m_chart->drawingState().tool);
        QVERIFY(!m_chart->drawingState().frozenGeom);
        QVERIFY(m_chart->selectionBar()->isVisible());
        QCOMPARE(m_chart->selectionBar()->text(), selectionText(d));
        QCOMPARE(surface()->cursor().shape(), Qt::ArrowCursor);
        // The upload may come later than the local change, so it is polled for, and more than one
        // is accepted.
        QTRY_VERIFY(patches() >= 1);
    }

    // With keep drawing on, a commit selects the new drawing but leaves the tool armed, so the
    // selection bar stays hidden behind the mode. Cancel ends the mode without dropping the
    // selection, and the bar then appears for the second line.
    void keepDrawing() {
        QVERIFY(open());
        m_chart->armTool(DrawTool::trendline);
        ToolBanner* banner = m_chart->toolBanner();
        QCOMPARE(banner->keepToggle()->toolTip(), QStringLiteral("Keep drawing: off"));
        QTest::mouseClick(banner->keepToggle(), Qt::LeftButton);
        QVERIFY(m_chart->drawingState().keepDrawing);
        QCOMPARE(banner->keepToggle()->toolTip(), QStringLiteral("Keep drawing: on"));
        drag(QPoint(300, 200), QPoint(400, 260));
        QTRY_COMPARE(stored().size(), std::size_t(1));
        QCOMPARE(m_chart->drawingState().tool, std::optional(DrawTool::trendline));
        QVERIFY(banner->isVisible());
        QCOMPARE(m_chart->drawingState().selectedId.value_or(QString()), stored()[0].id());
        QVERIFY(!m_chart->selectionBar()->isVisible());  // only after drawing mode ends
        // The tool is still armed from the first line, so this drag places a second one without
        // arming again.
        drag(QPoint(300, 300), QPoint(400, 360));
        QTRY_COMPARE(stored().size(), std::size_t(2));
        QTest::mouseClick(banner->cancelButton(), Qt::LeftButton);
        QVERIFY(!m_chart->drawingState().tool);
        QVERIFY(!banner->isVisible());
        QVERIFY(m_chart->selectionBar()->isVisible());
        QCOMPARE(m_chart->selectionBar()->text(), QStringLiteral("Trend line"));
    }

    // The second click of a quick pair is a press like any other: a double click with the
    // trend line tool draws a line of no length, two quick clicks with keep drawing on give
    // two horizontal lines.
    void aQuickPairOfClicks_data() {
        QTest::addColumn<DrawTool>("tool");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("lines");
        QTest::newRow("trend line") << DrawTool::trendline << false << 1;
        QTest::newRow("horizontal, keep drawing") << DrawTool::horizontal << true << 2;
    }
    void aQuickPairOfClicks() {
        QFETCH(DrawTool, tool);
        QFETCH(bool, keep);
        QFETCH(int, lines);
        QVERIFY(open());
        m_chart->armTool(tool);
        if (keep) m_chart->toggleKeepDrawing();
        const QPoint at(400, 250);
        // The expected anchor is worked out before the clicks. The stored anchors must equal it
        // exactly, so a click that was dropped, shifted or taken as a chart gesture shows up.
        const DPoint point = geom().pointAt(QPointF(at));
        doubleClick(surface(), at);
        QTRY_COMPARE(int(stored().size()), lines);
        for (const Drawing& d : stored()) {
            QCOMPARE(d.tool(), tool);
            for (const DPoint& p : d.pts()) QCOMPARE(p, point);
        }
        // Without keep drawing the commit disarms the tool; with it the tool stays armed after
        // both lines.
        QCOMPARE(m_chart->drawingState().tool.has_value(), keep);
        QTRY_VERIFY(patches() >= 1);
    }

    void escapeEndsDrawingMode() {
        QVERIFY(open());
        m_chart->armTool(DrawTool::rectangle);
        // A rectangle needs two anchors, so one tap leaves a draft of one point and holds the
        // geometry.
        tap(QPoint(300, 200));
        QCOMPARE(m_chart->drawingState().draftPoints.size(), std::size_t(1));
        QVERIFY(m_chart->drawingState().frozenGeom);
        QTest::keyClick(surface(), Qt::Key_Escape);
        QVERIFY(!m_chart->drawingState().tool);
        QVERIFY(m_chart->drawingState().draftPoints.empty());
        QVERIFY(!m_chart->drawingState().frozenGeom);
        // The input handler keeps placed points of its own besides the draft in the drawing state.
        // Escape has to clear both, or a later tap could count as the second corner.
        QVERIFY(m_chart->drawingInput().placed().empty());
        tap(QPoint(400, 300));  // the chart's own taps again: nothing drawn
        QVERIFY(stored().empty());
    }

    void riskRewardWithoutRisk() {
        QVERIFY(open());
        m_chart->armTool(DrawTool::position);
        tap(QPoint(300, 200));
        // The times differ and the prices do not, so the distance from entry to stop is zero and
        // there is no risk to measure a reward against. The drawing is refused before it is stored
        // or uploaded, and the tool is disarmed as well.
        tap(QPoint(380, 200));  // the same price
        QTRY_COMPARE(toastText(),
                     QStringLiteral("The stop must be at a different price from the entry."));
        QVERIFY(stored().empty());
        QVERIFY(!m_chart->drawingState().tool);
        QVERIFY(!m_chart->drawingState().selectedId);
        QCOMPARE(patches(), 0);
    }

    void riskRewardLabels_data() {
        QTest::addColumn<int>("stopY");
        QTest::addColumn<QString>("label");
        // Screen y grows downward. With the entry at y 200, a stop at 300 is at a lower price and
        // makes a long, and one at 100 is at a higher price and makes a short. The third anchor is
        // set so that the reward is twice the risk, hence 2.00R in both rows.
        QTest::newRow("stop below") << 300 << "Long · 2.00R";
        QTest::newRow("stop above") << 100 << "Short · 2.00R";
    }
    void riskRewardLabels() {
        QFETCH(int, stopY);
        QFETCH(QString, label);
        QVERIFY(open());
        m_chart->armTool(DrawTool::position);
        drag(QPoint(300, 200), QPoint(360, stopY));
        QTRY_COMPARE(stored().size(), std::size_t(1));
        QCOMPARE(m_chart->selectionBar()->text(), label);
        // A position carries no note, so there is nothing for the edit button to open.
        QVERIFY(!m_chart->selectionBar()->editButton()->isVisible());
    }

    void textAsksForItsNote_data() {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("typed");  // "-": the sheet is dismissed
        QTest::addColumn<QString>("note");   // empty: no drawing
        // The spaces around the note are trimmed before it is stored. The blank row follows from
        // the same rule: trimmed to nothing, it ends like a dismissal.
        QTest::newRow("note") << false << "  Breakout  "
                              << "Breakout";
        QTest::newRow("blank") << false << "   "
                               << "";
        QTest::newRow("dismissed") << false << "-"
                                   << "";
        QTest::newRow("keep drawing") << true << "Range top"
                                      << "Range top";
        QTest::newRow("keep drawing, dismissed") << true << "-"
                                                 << "";
    }
    void textAsksForItsNote() {
        QFETCH(bool, keep);
        QFETCH(QString, typed);
        QFETCH(QString, note);
        QVERIFY(open());
        m_chart->armTool(DrawTool::text);
        if (keep) m_chart->toggleKeepDrawing();
        tap(QPoint(300, 200));
        QTRY_VERIFY(sheet() && sheet()->findChild<DrawingNoteSheet*>());
        QTRY_VERIFY(sheet()->findChild<DrawingNoteSheet*>()->field()->hasFocus());
        QVERIFY(m_chart->drawingState().askingNote);
        // While the sheet is open the tool is disarmed and chart gestures are off, so a click
        // cannot start another drawing behind it.
        QVERIFY(!m_chart->drawingState().tool);  // disarmed while asked
        QVERIFY(!m_chart->gesturesOn());
        if (typed == QLatin1String("-")) {
            sheet()->dismiss();
        } else {
            answerNote(typed);
        }
        QTRY_VERIFY(!m_chart->drawingState().askingNote);
        // With keep drawing on, the tool is armed again once the sheet closes, whether a note was
        // saved or not.
        QCOMPARE(m_chart->drawingState().tool.has_value(), keep);
        if (note.isEmpty()) {
            QTest::qWait(50);  // time for a drawing to be stored, to show that none is
            QVERIFY(stored().empty());
            QCOMPARE(patches(), 0);
            return;
        }
        QTRY_COMPARE(stored().size(), std::size_t(1));
        QCOMPARE(stored()[0].tool(), DrawTool::text);
        QCOMPARE(stored()[0].text(), note);
        QCOMPARE(m_chart->drawingState().selectedId.value_or(QString()), stored()[0].id());
    }

    // Mend: a 61st drawing is refused out loud and the store stays as it was.
    void sixtyFirstIsRefused() {
        std::vector<Drawing> sixty;
        // The current quarter hour less 30 candles, which is 7.5 hours back, in milliseconds.
        // Dividing before multiplying puts the time on a candle's start, well inside the 200
        // candles loaded.
        const qint64 t = (f.now.toSecsSinceEpoch() / 900 - 30) * 900 * 1000;
        // Gives the ids d0 to d59 and prices from 1.0500 to 1.0559.
        for (int i = 0; i < 60; ++i)
            sixty.emplace_back(QStringLiteral("d%1").arg(i), DrawTool::horizontal,
                               std::vector<DPoint>{DPoint::fromMs(t, 1.05 + i * 0.0001)});
        QVERIFY(open(withStored(sixty)));
        // Sixty stored drawings must load in full; the cap turns away the next one, not the
        // sixtieth.
        QCOMPARE(stored().size(), std::size_t(60));
        // A vertical line takes a single anchor, so one tap is enough to attempt the commit.
        m_chart->armTool(DrawTool::vertical);
        tap(QPoint(300, 200));
        QTRY_COMPARE(toastText(),
                     QStringLiteral("Up to 60 drawings per symbol. Remove a drawing before adding "
                                    "another."));
        // The refusal must be marked as an error, not just carry the right words.
        QVERIFY(currentToast(m_window.get())->property("error").toBool());
        QCOMPARE(stored().size(), std::size_t(60));
        QVERIFY(!m_chart->drawingState().selectedId);
        QCOMPARE(patches(), 0);
    }

    // Mend: ids made here never repeat, even within one clock tick.
    void idsAreUnique() {
        // With the clock frozen, ids taken straight from it would be equal, so the second has to
        // move past the first by itself.
        setDrawingIdClock([] { return qint64(1'700'000'000'000'000); });
        QVERIFY(open());
        m_chart->armTool(DrawTool::horizontal);
        m_chart->toggleKeepDrawing();
        tap(QPoint(300, 200));
        tap(QPoint(300, 260));
        QTRY_COMPARE(stored().size(), std::size_t(2));
        QVERIFY(stored()[0].id() != stored()[1].id());
        QVERIFY(stored()[0].id().startsWith(QLatin1Char('d')));
        // Skips the leading d and compares the rest as numbers, so later ids must also be higher.
        // A part that is not a number converts to 0 and could not pass as the greater one.
        QVERIFY(stored()[1].id().mid(1).toLongLong() > stored()[0].id().mid(1).toLongLong());
    }

    void selectionBarActions() {
        const qint64 t = (f.now.toSecsSinceEpoch() / 900 - 30) * 900 * 1000;
        // The two notes lie 40 candles apart, one candle being 900,000 ms, so a tap on one anchor
        // does not also reach the other.
        Drawing text(QStringLiteral("n1"), DrawTool::text, {DPoint::fromMs(t, 1.1)},
                     QStringLiteral("Old"));
        Json locked = Drawing(QStringLiteral("n2"), DrawTool::text,
                              {DPoint::fromMs(t - 40 * 900'000, 1.0995)}, QStringLiteral("Fixed"))
                          .toJson();
        // The lock is set in the JSON form and the note is then added to the stored preferences,
        // so the chart reads it as it would any saved drawing.
        locked["locked"] = true;
        Json prefs = withStored({text});
        prefs["mobile"]["chart"]["drawings"]["EURUSD"].push_back(locked);
        QVERIFY(open(prefs));
        QCOMPARE(stored().size(), std::size_t(2));

        tap(anchorOf(stored()[1]));
        // The selection is polled for because a click on the chart first waits to see whether a
        // second one follows.
        QTRY_COMPARE(m_chart->drawingState().selectedId.value_or(QString()), QStringLiteral("n2"));
        QVERIFY(m_chart->selectionBar()->isVisible());
        QCOMPARE(m_chart->selectionBar()->text(), QStringLiteral("Text"));
        QVERIFY(!m_chart->selectionBar()->editButton()->isVisible());  // locked

        tap(anchorOf(stored()[0]));
        QTRY_COMPARE(m_chart->drawingState().selectedId.value_or(QString()), QStringLiteral("n1"));
        QVERIFY(m_chart->selectionBar()->editButton()->isVisible());
        QTest::mouseClick(m_chart->selectionBar()->editButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet() && sheet()->findChild<DrawingNoteSheet*>());
        QCOMPARE(sheet()->findChild<DrawingNoteSheet*>()->field()->text(), QStringLiteral("Old"));
        answerNote(QStringLiteral(" New note "));
        // Editing changes the note in place, so it is still first in the list, and the new text is
        // trimmed like that of a new note.
        QTRY_COMPARE(stored()[0].text(), QStringLiteral("New note"));

        // Done clears the selection and leaves the drawing alone, which is why the same note can
        // be tapped again below.
        QTest::mouseClick(m_chart->selectionBar()->doneButton(), Qt::LeftButton);
        QVERIFY(!m_chart->drawingState().selectedId);
        QVERIFY(!m_chart->selectionBar()->isVisible());

        tap(anchorOf(stored()[0]));
        QTRY_VERIFY(m_chart->selectionBar()->isVisible());
        QTest::mouseClick(m_chart->selectionBar()->deleteButton(), Qt::LeftButton);
        // Deleting clears the selection at once, while the store is polled for because it may
        // follow later. The locked note must remain.
        QVERIFY(!m_chart->drawingState().selectedId);
        QTRY_COMPARE(stored().size(), std::size_t(1));
        QCOMPARE(stored()[0].id(), QStringLiteral("n2"));
    }

    // A save whose upload fails stays on this device and says so.
    void syncFailureIsReported() {
        // The 500 is the answer to each PATCH. The drawing has to stay in stored() regardless, and
        // the user gets the notice.
        QVERIFY(open(prefsWith(Json::object()), 500));
        m_chart->armTool(DrawTool::trendline);
        drag(QPoint(300, 200), QPoint(400, 260));
        QTRY_COMPARE(stored().size(), std::size_t(1));
        QTRY_COMPARE(toastText(), kPreferenceSyncNotice);
        QCOMPARE(stored().size(), std::size_t(1));

        // A handle drag is saved for the symbol and reported the same way.
        currentToast(m_window.get())->hide();
        const double before = stored()[0].pts()[1].price();
        const QPoint end = geom().offsetOf(stored()[0].pts()[1]).toPoint();
        // The new line is still selected after its commit, so a press on its second anchor grabs
        // the handle. Moving it 60 pixels down lowers its price.
        drag(end, end + QPoint(0, 60));
        QTRY_VERIFY(stored()[0].pts()[1].price() < before);
        // The earlier toast was hidden before the drag, so this notice has to come from the second
        // failed upload.
        QTRY_COMPARE(toastText(), kPreferenceSyncNotice);
    }

    void toolsSheet() {
        const qint64 t = (f.now.toSecsSinceEpoch() / 900 - 30) * 900 * 1000;
        // Entry 1.1 with the stop above it at 1.101 makes a short, and the row shows the entry
        // price and the ratio.
        const Drawing pos =
            makePosition(QStringLiteral("p1"), DPoint::fromMs(t, 1.1), DPoint::fromMs(t, 1.101));
        const Drawing line(QStringLiteral("l1"), DrawTool::trendline,
                           {DPoint::fromMs(t, 1.0985), DPoint::fromMs(t + 900'000, 1.1)});
        const Drawing note(QStringLiteral("t1"), DrawTool::text, {DPoint::fromMs(t, 1.1)},
                           QStringLiteral("Watch"));
        QVERIFY(open(withStored({pos, line, note})));
        QTest::mouseClick(m_chart->topBar()->drawButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet() && sheet()->findChild<DrawSheet*>());
        DrawSheet* tools = sheet()->findChild<DrawSheet*>();
        for (const DrawTool tool : kDrawTools)
            QCOMPARE(tools->tile(tool)->accessibleName(), drawToolLabel(tool));
        QCOMPARE(tools->caption(), QStringLiteral("ON EURUSD · 3"));
        // Rows follow the stored order. The trend line shows the price of its first anchor,
        // 1.0985, written with the quote's five digits, and a note shows its text in quotes.
        QCOMPARE(tools->rowTexts(), QStringList({QStringLiteral("Short 1.10000 · 2.00R"),
                                                 QStringLiteral("Trend line · 1.09850"),
                                                 QStringLiteral("\"Watch\"")}));

        // One goes without a question.
        auto* row = tools->findChild<QWidget*>(QStringLiteral("drawing:l1"));
        QTest::mouseClick(row->findChild<QWidget*>(QStringLiteral("deleteDrawing")),
                          Qt::LeftButton);
        QTRY_COMPARE(tools->rowTexts().size(), 2);
        QTRY_COMPARE(stored().size(), std::size_t(2));
        // Still a single sheet: the one drawing was removed without a question on top.
        QCOMPARE(OvSheet::openSheets(m_window.get()).size(), 1);

        // All of them only after the question, which can be turned down.
        QTest::mouseClick(tools->removeAllButton(), Qt::LeftButton);
        QTRY_COMPARE(OvSheet::openSheets(m_window.get()).size(), 2);
        // Taken while two sheets are open, so this is the question and not the tools sheet below
        // it.
        OvSheet* question = sheet();
        QTest::mouseClick(question->findChild<OvButton*>(QStringLiteral("confirmCancel")),
                          Qt::LeftButton);
        QTRY_COMPARE(OvSheet::openSheets(m_window.get()).size(), 1);
        // Turning the question down must leave both drawings stored.
        QCOMPARE(stored().size(), std::size_t(2));
        QTest::mouseClick(tools->removeAllButton(), Qt::LeftButton);
        QTRY_COMPARE(OvSheet::openSheets(m_window.get()).size(), 2);
        auto* confirm = sheet()->findChild<OvButton*>(QStringLiteral("confirmAccept"));
        QCOMPARE(confirm->text(), QStringLiteral("Remove all"));
        QCOMPARE(confirm->kind(), BtnKind::danger);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(stored().empty());
        QTRY_VERIFY(tools->rowTexts().isEmpty());
        // With the list empty, the placeholder takes its place and the button to remove all goes
        // away.
        QVERIFY(tools->findChild<QWidget*>(QStringLiteral("noDrawings"))->isVisible());
        QVERIFY(!tools->removeAllButton()->isVisible());
        QCOMPARE(tools->caption(), QStringLiteral("ON EURUSD · 0"));

        // A tile closes the sheet and arms its tool.
        QTRY_COMPARE(OvSheet::openSheets(m_window.get()).size(), 1);
        QTest::mouseClick(tools->tile(DrawTool::fib), Qt::LeftButton);
        // The sheet has to close before the tool is of use, since the next press is meant for the
        // chart.
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        QCOMPARE(m_chart->drawingState().tool, std::optional(DrawTool::fib));
        QCOMPARE(m_chart->toolBanner()->hint(),
                 QStringLiteral("Drag the swing, or tap its two ends"));
    }

    // With OV_SHOTS naming a folder: pictures of each tool placed, the banner, the selection
    // bar, the tools sheet and the note sheet, in the dark and the light theme.
    void pictures_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void pictures() {
        QFETCH(QString, theme);
        // Skips before the chart is opened, so an ordinary run spends no time on it.
        if (ov::test::shotsFolder().isEmpty()) QSKIP("OV_SHOTS is not set");
        // init() has already set the dark theme; this replaces it before open() builds the
        // widgets.
        useAppTheme(theme);
        QVERIFY(open());
        // Builds names from the tool or step and the theme, such as draw-channel-step-dark, so the
        // two themes do not overwrite each other's pictures.
        auto shoot = [&](const QString& name) {
            ov::test::shot(m_window.get(),
                           QStringLiteral("draw-") + name + QLatin1Char('-') + theme);
        };
        for (const DrawTool tool : kDrawTools) {
            const QString name =
                QLatin1String(drawToolName(tool).data(), qsizetype(drawToolName(tool).size()));
            m_chart->armTool(tool);
            const QPoint a(260, 240), b(520, 380);
            if (tool == DrawTool::text) {
                tap(a);
                answerNote(QStringLiteral("Breakout above the range"));
                QTRY_VERIFY(!m_chart->drawingState().askingNote);
            } else if (tool == DrawTool::position) {
                drag(QPoint(300, 300), QPoint(380, 360));
            } else if (tool == DrawTool::channel) {
                drag(a, b);
                // Moves without a button pressed, so the picture shows the channel while its width
                // is still open. The tap at the same point then commits it.
                QTest::mouseMove(surface(), QPoint(400, 240));
                shoot(QStringLiteral("channel-step"));
                tap(QPoint(400, 240));
            } else {
                drag(a, b);
            }
            QTRY_VERIFY(m_chart->selectionBar()->isVisible());
            shoot(name);
            // Position, text and fib stay stored and fill the list in the tools sheet picture; the
            // others are deleted before the next tool is drawn.
            if (tool != DrawTool::position && tool != DrawTool::text && tool != DrawTool::fib) {
                // Each picture shows its own tool alone; three stay for the tools sheet.
                QTest::mouseClick(m_chart->selectionBar()->deleteButton(), Qt::LeftButton);
                QTRY_VERIFY(!m_chart->selectionBar()->isVisible());
            }
            m_chart->armTool(tool);  // the banner
            // One tap and a move leave the line half placed for the picture. The cancel below
            // drops it, so it never joins the stored drawings.
            if (tool == DrawTool::trendline) {
                tap(QPoint(600, 200));
                QTest::mouseMove(surface(), QPoint(760, 300));
                shoot(QStringLiteral("banner-placing"));
            }
            m_chart->cancelDrawing();
        }
        // The extra height is for the tools sheet; the size goes back before the note pictures.
        m_window->resize(1000, 1100);
        m_chart->resize(1000, 1100);
        QTest::mouseClick(m_chart->topBar()->drawButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet() && sheet()->findChild<DrawSheet*>());
        shoot(QStringLiteral("tools-sheet"));
        // Scrolls to the end so that the second picture shows the lower part of the sheet.
        for (QScrollArea* area : sheet()->findChild<DrawSheet*>()->findChildren<QScrollArea*>())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        shoot(QStringLiteral("tools-sheet-list"));
        m_window->resize(1000, 700);
        m_chart->resize(1000, 700);
        sheet()->dismiss();
        QTRY_VERIFY(!sheet());
        m_chart->armTool(DrawTool::text);
        m_chart->toggleKeepDrawing();
        shoot(QStringLiteral("banner-keep"));
        tap(QPoint(700, 500));
        QTRY_VERIFY(sheet() && sheet()->findChild<DrawingNoteSheet*>());
        sheet()->findChild<DrawingNoteSheet*>()->field()->setText(QStringLiteral("Range top"));
        shoot(QStringLiteral("note-sheet"));
        sheet()->dismiss();
        QTRY_VERIFY(!m_chart->drawingState().askingNote);
        // Keep drawing was on, so the dismissed sheet left the tool armed again and it has to be
        // cancelled.
        m_chart->cancelDrawing();
    }

    void noteSheetTakesSixty() {
        QWidget host;
        host.resize(600, 500);
        std::optional<QString> saved;
        auto* sheetContent = new DrawingNoteSheet(
            QStringLiteral("Start"), [&saved](const QString& t) { saved = t; }, &host);
        host.show();
        QLineEdit* field = sheetContent->field();
        QCOMPARE(field->text(), QStringLiteral("Start"));
        QCOMPARE(sheetContent->counterText(), QStringLiteral("5/60"));
        field->clear();
        // insert() applies the field's limits as typing does. The text is cut to the first 60
        // characters and not refused as a whole.
        field->insert(QString(1000, QLatin1Char('x')));  // a paste of 1,000 characters
        QCOMPARE(field->text().size(), 60);
        QCOMPARE(sheetContent->counterText(), QStringLiteral("60/60"));
        QTest::keyClick(field, Qt::Key_Return);
        // If Return had not saved, value_or would give an empty string and a size of 0, so this
        // also checks that the callback ran.
        QCOMPARE(saved.value_or(QString()).size(), 60);
    }

    // A stored note over 60 characters opens whole; typing that would lengthen it is refused,
    // deleting is not, and once it fits the limit is 60 again.
    void longerNoteOpensWhole() {
        QWidget host;
        host.resize(600, 500);
        std::optional<QString> saved;
        // Fifty a's and twenty b's make 70 characters. The two letters let the comparisons show
        // where text was lost, not just how much.
        const QString stored = QString(50, QLatin1Char('a')) + QString(20, QLatin1Char('b'));
        auto* sheetContent = new DrawingNoteSheet(
            stored, [&saved](const QString& t) { saved = t; }, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QLineEdit* field = sheetContent->field();
        field->setFocus();
        QCOMPARE(field->text(), stored);
        QCOMPARE(sheetContent->counterText(), QStringLiteral("70/60"));
        // Moves the cursor to the end without selecting, so the next key adds a character and does
        // not replace the note.
        field->end(false);
        QTest::keyClicks(field, QStringLiteral("c"));
        QCOMPARE(field->text(), stored);
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->text(), stored.left(69));
        // At 69 characters the note is still over 60, so even going back to its original length of
        // 70 is refused.
        QTest::keyClicks(field, QStringLiteral("c"));
        QCOMPARE(field->text(), stored.left(69));
        QTest::keyClick(field, Qt::Key_Return);
        // Saving does not cut the note to 60 either; the 69 characters go out as they stand.
        QCOMPARE(saved.value_or(QString()), stored.left(69));
        // Replacing 20 selected characters with one shortens the note, 69 − 20 + 1 = 50, so this
        // typing is accepted although the note was over the limit.
        field->setSelection(10, 20);
        QTest::keyClicks(field, QStringLiteral("x"));
        QCOMPARE(field->text().size(), 50);
        field->end(false);
        // From 50 there is room for ten of the fifteen characters; the last five are refused at
        // 60.
        QTest::keyClicks(field, QString(15, QLatin1Char('y')));
        QCOMPARE(field->text().size(), 60);
    }
};

QTEST_MAIN(TestChartDrawing)
#include "tst_chartdrawing.moc"
