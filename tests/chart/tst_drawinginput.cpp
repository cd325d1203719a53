// The drawing input layer's rules, driven with pointer events on a fixed geometry: slop by
// device, tap against drag, single-anchor tools, the channel's steps, a second pointer, presses
// that do nothing, a resize under a drag, cancels and the frozen geometry.

#include <QTest>

#include <optional>
#include <vector>

#include "ui/chart/drawinginput.h"

using namespace ov;

namespace {

// Feeds scripted pointer events to the drawing input layer and compares what it reports with
// points worked out from the same geometry. Rig ties the parts together: the input object reads
// Rig's live geometry, and its callbacks append to Rig's Log in call order. A test drives the
// input, then reads the log and the input's own state. Each test builds a new Rig, so nothing
// carries over between tests or data rows.
constexpr qint64 kBarMs = 900'000;
constexpr qint64 kT0 = 1'714'989'600'000;  // 2024-05-06 10:00 UTC

// The event positions in the tests are picked against these numbers: x above 734 or y above 400
// lies outside the plot, so a change here can turn a valid press into an ignored one.
ChartGeom geometry() {
    ChartGeom g;
    g.top = 1.2;
    g.bottom = 1.0;
    g.height = 400;
    g.right = 734;
    g.slot = 8;
    g.last = 99;
    for (int i = 0; i < 100; ++i) g.times.push_back(kT0 + i * kBarMs);
    g.tf = std::chrono::milliseconds(kBarMs);
    g.valid = true;
    return g;
}

// previewAnchors and previewDrawings grow together, so one index in both belongs to one preview
// call. An empty entry in previewDrawings means no draft was shown, and an empty entry in freezes
// means the geometry was released.
struct Log {
    std::vector<std::vector<DPoint>> previewAnchors;
    std::vector<std::optional<Drawing>> previewDrawings;
    std::vector<std::vector<DPoint>> commits;
    std::vector<std::optional<ChartGeom>> freezes;
    // previewDrawings is left out because each of its entries belongs to a preview call already
    // counted through previewAnchors.
    int calls() const { return int(previewAnchors.size() + commits.size() + freezes.size()); }
};

// The order of the members matters: input is built last, from live and from callbacks that write
// to log. The callbacks capture this and input keeps following live, so a Rig must stay where it
// was built and not be copied or moved.
struct Rig {
    ChartGeom live = geometry();
    Log log;
    DrawingInput input{live, callbacks()};

    explicit Rig(std::optional<DrawTool> tool = DrawTool::trendline) { input.setTool(tool); }
    DrawingInput::Callbacks callbacks() {
        DrawingInput::Callbacks c;
        c.onPreview = [this](const std::vector<DPoint>& a, const std::optional<Drawing>& d) {
            log.previewAnchors.push_back(a);
            log.previewDrawings.push_back(d);
        };
        c.onCommit = [this](const std::vector<DPoint>& a) { log.commits.push_back(a); };
        c.onFreeze = [this](const std::optional<ChartGeom>& g) { log.freezes.push_back(g); };
        return c;
    }
    DPoint at(QPointF p) const { return live.pointAt(p); }
    void tap(QPointF p, bool touch = false, qint64 id = 1) {
        input.down(id, p, true, touch);
        input.up(id, p);
    }
    void drag(QPointF from, QPointF to, bool touch = false, qint64 id = 1) {
        input.down(id, from, true, touch);
        input.move(id, (from + to) / 2);
        input.move(id, to);
        input.up(id, to);
    }
};

}  // namespace

class TestDrawingInput : public QObject {
    Q_OBJECT

private slots:
    // Slop is exclusive: 8 px of touch movement is still a tap and 9 px is a drag. The 6 px rows
    // show the device making the difference, since the same movement drags with a mouse and taps
    // with a finger.
    void slopByDevice_data() {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<double>("moved");
        QTest::addColumn<bool>("drag");
        QTest::newRow("mouse 2 px: tap") << false << 2.0 << false;
        QTest::newRow("mouse 6 px: drag") << false << 6.0 << true;
        QTest::newRow("touch 6 px: tap") << true << 6.0 << false;
        QTest::newRow("touch 8 px: tap") << true << 8.0 << false;
        QTest::newRow("touch 9 px: drag") << true << 9.0 << true;
    }
    void slopByDevice() {
        QFETCH(bool, touch);
        QFETCH(double, moved);
        QFETCH(bool, drag);
        Rig r;
        const QPointF a(200, 100), b = a + QPointF(moved, 0);
        r.input.down(1, a, true, touch);
        QCOMPARE(r.input.slop(), touch ? 8.0 : 3.0);
        r.input.move(1, b);
        QCOMPARE(r.input.dragged(), drag);
        r.input.up(1, b);
        if (drag) {
            QCOMPARE(r.log.commits.size(), std::size_t(1));
            // The first anchor is the press point, not the place where the slop was passed. The
            // extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            QCOMPARE(r.log.commits[0], (std::vector<DPoint>{r.at(a), r.at(b)}));
        } else {
            // A tap fixes one anchor where it lifted.
            QVERIFY(r.log.commits.empty());
            QCOMPARE(r.input.placed(), std::vector<DPoint>{r.at(b)});
        }
    }

    void trendLineByDrag() {
        Rig r;
        const QPointF a(200, 100), b(220, 100);
        r.drag(a, b);
        QCOMPARE(r.log.commits, (std::vector<std::vector<DPoint>>{{r.at(a), r.at(b)}}));
        // Frozen at the press, released at the commit; the preview cleared first.
        QVERIFY(r.log.freezes.front().has_value());
        QVERIFY(!r.log.freezes.back().has_value());
        QVERIFY(r.log.previewAnchors.back().empty());
        QVERIFY(!r.log.previewDrawings.back());
        QVERIFY(r.input.placed().empty());
        QVERIFY(!r.input.frozen());
    }

    void trendLineByTaps() {
        Rig r;
        const QPointF a(200, 100), b(400, 300), m(300, 200);
        r.tap(a);
        QCOMPARE(r.input.placed(), std::vector<DPoint>{r.at(a)});
        QCOMPARE(r.log.previewAnchors.back(), std::vector<DPoint>{r.at(a)});
        QVERIFY(!r.log.previewDrawings.back());
        r.input.hover(m);
        QVERIFY(r.log.previewDrawings.back());
        QCOMPARE(r.log.previewDrawings.back()->tool(), DrawTool::trendline);
        QCOMPARE(r.log.previewDrawings.back()->pts(), (std::vector<DPoint>{r.at(a), r.at(m)}));
        QCOMPARE(r.log.previewDrawings.back()->id(), QStringLiteral("draft"));
        r.input.leave();  // the preview goes, the anchor stays
        QVERIFY(!r.log.previewDrawings.back());
        QCOMPARE(r.log.previewAnchors.back(), std::vector<DPoint>{r.at(a)});
        r.tap(b);
        QCOMPARE(r.log.commits, (std::vector<std::vector<DPoint>>{{r.at(a), r.at(b)}}));
    }

    // The second tap is not dropped as a repeat: it fixes its own anchor, so a trend line of zero
    // length is committed.
    void twoTapsOnOneSpot() {
        Rig r;
        r.tap(QPointF(250, 150));
        r.tap(QPointF(250, 150));
        QCOMPARE(r.log.commits.size(), std::size_t(1));
        QCOMPARE(r.log.commits[0][0], r.log.commits[0][1]);
    }

    void singleAnchorTools_data() {
        QTest::addColumn<DrawTool>("tool");
        QTest::addColumn<bool>("drag");
        for (const DrawTool tool : {DrawTool::horizontal, DrawTool::vertical, DrawTool::text}) {
            const QByteArray name(drawToolName(tool).data(), qsizetype(drawToolName(tool).size()));
            QTest::newRow(name + " tap") << tool << false;
            QTest::newRow(name + " drag") << tool << true;
        }
    }
    void singleAnchorTools() {
        QFETCH(DrawTool, tool);
        QFETCH(bool, drag);
        Rig r(tool);
        const QPointF a(200, 100), b(320, 260);
        r.input.hover(b);  // a one-anchor tool previews at the mouse
        QCOMPARE(r.log.previewDrawings.back()->pts(), std::vector<DPoint>{r.at(b)});
        // A drag from (200, 100) to (320, 260) and a tap at (320, 260) must commit the same single
        // anchor: the place of release counts and the press point is dropped.
        if (drag) {
            r.drag(a, b);
        } else {
            r.tap(b);
        }
        QCOMPARE(r.log.commits, (std::vector<std::vector<DPoint>>{{r.at(b)}}));
    }

    void channelSteps_data() {
        QTest::addColumn<bool>("dragBase");
        QTest::newRow("drag, then tap") << true;
        QTest::newRow("three taps") << false;
    }
    // A drag fixes both base anchors at once, while taps fix them one at a time. Either way
    // nothing is committed until the third anchor is tapped.
    void channelSteps() {
        QFETCH(bool, dragBase);
        Rig r(DrawTool::channel);
        const QPointF a(100, 200), b(300, 150), c(200, 90), m(220, 60);
        if (dragBase) {
            r.drag(a, b);
        } else {
            r.tap(a);
            r.input.hover(b);
            // With one anchor fixed the pointer gives only a second point, so the draft is a plain
            // trend line although the tool is the channel.
            QCOMPARE(r.log.previewDrawings.back()->tool(), DrawTool::trendline);
            r.tap(b);
        }
        QVERIFY(r.log.commits.empty());
        QCOMPARE(r.input.placed(), (std::vector<DPoint>{r.at(a), r.at(b)}));
        QCOMPARE(r.log.previewAnchors.back().size(), std::size_t(2));
        r.input.hover(m);  // the whole channel follows the pointer
        QCOMPARE(r.log.previewDrawings.back()->tool(), DrawTool::channel);
        QCOMPARE(r.log.previewDrawings.back()->pts(),
                 (std::vector<DPoint>{r.at(a), r.at(b), r.at(m)}));
        r.tap(c);
        QCOMPARE(r.log.commits, (std::vector<std::vector<DPoint>>{{r.at(a), r.at(b), r.at(c)}}));
    }

    void riskRewardPreview() {
        Rig r(DrawTool::position);
        const QPointF entry(200, 200), stop(260, 240);
        r.tap(entry);
        r.input.hover(stop);
        // Refers into the log's vector, so no further event may be sent while d is in use: another
        // preview call could move the entries.
        const Drawing& d = *r.log.previewDrawings.back();
        QCOMPARE(d.tool(), DrawTool::position);
        QCOMPARE(d.pts().size(), std::size_t(3));
        // The third point lies twice the risk beyond the entry, on the side away from the stop,
        // since 3 * entry - 2 * stop equals entry + 2 * (entry - stop). With an entry of 1.10 and
        // a stop of 1.08 that is 1.14.
        QCOMPARE(d.pts()[2].price(), r.at(entry).price() * 3 - r.at(stop).price() * 2);
    }

    void secondPointerBlocks() {
        Rig r(DrawTool::trendline);
        r.tap(QPointF(100, 100), true, 1);  // one anchor fixed
        r.input.down(1, QPointF(200, 200), true, true);
        // The second finger throws away the whole drawing, including the anchor fixed by the
        // earlier tap, and not just the press in progress.
        r.input.down(2, QPointF(260, 200), true, true);
        QVERIFY(r.input.blocked());
        QVERIFY(r.input.placed().empty());
        QVERIFY(r.log.previewAnchors.back().empty());
        QVERIFY(!r.log.freezes.back());
        const int calls = r.log.calls();
        r.input.move(1, QPointF(240, 240));
        r.input.up(1, QPointF(240, 240));
        QVERIFY(r.input.blocked());  // one finger still down
        QCOMPARE(r.log.calls(), calls);
        // A third finger that comes and goes during the block places no anchor. The block ends
        // with the release of finger 2, the last one down.
        r.input.down(3, QPointF(300, 300), true, true);
        r.input.up(3, QPointF(300, 300));
        r.input.up(2, QPointF(260, 200));
        QVERIFY(!r.input.blocked());
        QVERIFY(r.log.commits.empty());
        // Input works again once every finger is up.
        r.drag(QPointF(100, 100), QPointF(200, 120), true, 4);
        QCOMPARE(r.log.commits.size(), std::size_t(1));
    }

    // The first two rows lie outside the plot, 26 px past its right edge and 10 px below it. The
    // last two use a point inside, so only the button or the missing tool can make the press count
    // for nothing.
    void pressesThatDoNothing_data() {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("primaryOnly");
        QTest::addColumn<bool>("armed");
        QTest::newRow("price axis") << QPointF(760, 100) << true << true;
        QTest::newRow("time axis") << QPointF(300, 410) << true << true;
        QTest::newRow("secondary button") << QPointF(300, 100) << false << true;
        QTest::newRow("no tool") << QPointF(300, 100) << true << false;
    }
    void pressesThatDoNothing() {
        QFETCH(QPointF, at);
        QFETCH(bool, primaryOnly);
        QFETCH(bool, armed);
        Rig r(armed ? std::optional(DrawTool::trendline) : std::nullopt);
        r.input.down(1, at, primaryOnly, false);
        r.input.move(1, at + QPointF(30, 0));
        r.input.up(1, at + QPointF(30, 0));
        QCOMPARE(r.log.calls(), 0);
        QVERIFY(r.input.placed().empty());
        QCOMPARE(r.input.pointersDown(), 0);
    }

    void resizeUnderADragAborts() {
        Rig r;
        r.input.down(1, QPointF(200, 100), true, false);
        r.input.move(1, QPointF(230, 100));
        r.live.height = 300;  // a study pane came
        r.input.move(1, QPointF(260, 100));
        // The changed height is noticed on the next move, and the block lasts until the pointer
        // lifts. In frozenGeometry, by contrast, the price range and last bar change between taps
        // and the drawing goes on.
        QVERIFY(r.input.blocked());
        QVERIFY(!r.log.freezes.back());
        r.input.up(1, QPointF(260, 100));
        QVERIFY(!r.input.blocked());
        QVERIFY(r.log.commits.empty());
    }

    void cancelResets() {
        Rig r;
        r.tap(QPointF(100, 100));
        r.input.down(1, QPointF(200, 100), true, true);
        // Cancelling the only pointer leaves no block behind, unlike a second pointer. It also
        // clears the anchor left by the earlier tap.
        r.input.cancel(1);
        QVERIFY(!r.input.blocked());
        QVERIFY(r.input.placed().empty());
        QVERIFY(!r.input.tracking());
        QVERIFY(!r.log.freezes.back());
    }

    void anotherToolResetsSilently() {
        Rig r;
        r.tap(QPointF(100, 100));
        const int calls = r.log.calls();
        // The change drops the anchor and the frozen geometry without a callback, so the owner is
        // sent no empty preview or release and can't rely on one to clear what it shows.
        r.input.setTool(DrawTool::rectangle);
        QVERIFY(r.input.placed().empty());
        QVERIFY(!r.input.frozen());
        QCOMPARE(r.log.calls(), calls);
        r.input.setTool(DrawTool::rectangle);  // the same tool keeps what is placed
        r.tap(QPointF(100, 100));
        r.input.setTool(DrawTool::rectangle);
        QCOMPARE(r.input.placed().size(), std::size_t(1));
    }

    // Every anchor of one drawing is computed with the geometry of its first press.
    void frozenGeometry() {
        Rig r;
        const ChartGeom first = r.live;
        r.tap(QPointF(100, 100));
        r.live.top = 1.4;  // the chart rescaled meanwhile
        r.live.last = 120;
        r.tap(QPointF(300, 200));
        QCOMPARE(r.log.commits.size(), std::size_t(1));
        QCOMPARE(r.log.commits[0][1], first.pointAt(QPointF(300, 200)));
        // Shows that the altered geometry really gives another point; without this, the check
        // above could pass even if nothing had been frozen. The clamp check below uses live, as
        // the commit has released the frozen geometry.
        QVERIFY(r.log.commits[0][1] != r.live.pointAt(QPointF(300, 200)));
        // Points beyond the plot are clamped to it.
        QCOMPARE(r.input.point(QPointF(-50, 900)), r.live.pointAt(QPointF(0, 400)));
    }
};

QTEST_GUILESS_MAIN(TestDrawingInput)
#include "tst_drawinginput.moc"
