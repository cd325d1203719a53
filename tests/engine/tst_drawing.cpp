/*
 * Checks how chart drawings are stored as JSON, read back, edited and kept in one list for each
 * symbol. Most cases are table rows in which points are written as "time:price" text; small
 * helpers turn that text into points, hand them to the code under test and turn the result back
 * into text to compare. Storage tests go through a whole cycle of drawing, record, symbol list and
 * drawing again, while the geometry tests compare plain coordinates. The drawings are built afresh
 * in each test, but the id clock and the last id handed out belong to the process and outlive the
 * test that touches them.
 */
#include <QtTest>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chart/drawing.h"

using ov::DPoint;
using ov::Drawing;
using ov::DrawTool;
using ov::Json;

// QtTest keeps table cells by their meta type, so the enum has to be known to the meta type system
// before it can be a column type or be fetched by QFETCH.
Q_DECLARE_METATYPE(ov::DrawTool)

namespace {

// Malformed text makes the JSON library throw here, so a typing error in a table ends the test
// with an exception and not with a failed comparison.
Json parse(const QString& text) {
    return Json::parse(text.toStdString());
}

// "t:p t:p ..." -> points
std::vector<DPoint> pointsOf(const QString& spec) {
    // An empty spec gives no points, because empty parts are skipped; the same rule makes doubled
    // spaces harmless.
    std::vector<DPoint> out;
    for (const QString& part : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Each part needs its colon, as tp[1] is read without a check. A minus sign is no
        // separator, so "-1000:3.0" gives the time -1000 and the price 3. Text that is not a
        // number would turn into 0 without an error.
        const auto tp = part.split(QLatin1Char(':'));
        out.push_back(DPoint::fromMs(tp[0].toLongLong(), tp[1].toDouble()));
    }
    return out;
}

// Goes the opposite way to pointsOf. Prices print with six significant digits, so 100.0 becomes
// "100" and 1.10001 stays whole, while two prices that differ only after the sixth digit compare
// as equal.
QString specOf(const std::vector<DPoint>& pts) {
    QStringList parts;
    for (const DPoint& p : pts) {
        parts << QString::number(p.timeMs()) + QLatin1Char(':') + QString::number(p.price());
    }
    return parts.join(QLatin1Char(' '));
}

// The text is compact and keeps the kind of each number, 1000 for an integer and 1.0 for a double.
// Comparing it therefore checks key order and number types, which comparing two Json values would
// not fully do.
QString dump(const Json& j) {
    return QString::fromStdString(j.dump());
}

// A readable line for tests in which nothing but the id matters. The two points at different times
// are enough for a trend line to be read back.
Drawing trend(const QString& id) {
    return Drawing(id, DrawTool::trendline, pointsOf(QStringLiteral("1000:1 2000:2")));
}

// Builds the preferences map that drawingsFor and withDrawings work on. The "view" entry has
// nothing to do with drawings; it is there so that a test can see it come through unchanged.
Json chartWith(const QString& symbol, const Json& list) {
    Json chart = Json::object();
    chart["view"] = Json::object();
    chart["drawings"] = Json::object();
    chart["drawings"][symbol.toStdString()] = list;
    return chart;
}

}  // namespace

// QtTest calls the private slots in the order of their declaration and runs a slot that has a
// "_data" partner once for each row of that table. The partner is found by its name, so both must
// be renamed together.
class TestDrawing : public QObject {
    Q_OBJECT

private slots:
    void storedFormOfNewDrawing_data();
    void storedFormOfNewDrawing();
    void roundTripBothKeySets_data();
    void roundTripBothKeySets();
    void reading_data();
    void reading();
    void rewriteKeepsStoredAttributes();
    void levels_data();
    void levels();
    void rr_data();
    void rr();
    void makePosition_data();
    void makePosition();
    void moveHandle_data();
    void moveHandle();
    void rayEnd_data();
    void rayEnd();
    void channelOffset_data();
    void channelOffset();
    void drawingsFor_data();
    void drawingsFor();
    void withDrawingsKeepsUnreadableAndOthers();
    void capRefusesGrowthOverSixty_data();
    void capRefusesGrowthOverSixty();
    void newIdsStrictlyIncrease();
    void readIdsAreMadeUnique();
    void toolTexts();
};

// ---- stored form

void TestDrawing::storedFormOfNewDrawing_data() {
    // The "stored" column is the exact dumped text, so a change of key order, default colour,
    // default width or number format fails here.
    QTest::addColumn<DrawTool>("tool");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    // A record carries two key sets: "kind" with points as objects, then "tool" with points as
    // pairs. Times are written as integers and prices as doubles. An empty text leaves the "text"
    // key out.
    QTest::newRow("trend line")
        << DrawTool::trendline << "1000:1.5 2000:2.25"
        << ""
        << R"({"kind":"trendline","points":[{"time":1000,"price":1.5},)"
           R"({"time":2000,"price":2.25}],"colour":"#68a9ed","width":1,)"
           R"("id":"d7","tool":"trendline","pts":[[1000,1.5],[2000,2.25]]})";
    // The "kind" key set holds a retracement from its level 0 end; "pts" keeps the drawn order.
    QTest::newRow("fib reversed in points")
        << DrawTool::fib << "1000:2.0 2000:1.0"
        << ""
        << R"({"kind":"fibonacci","points":[{"time":2000,"price":1.0},{"time":1000,"price":2.0}],)"
           R"("colour":"#68a9ed","width":1,"levels":[0.0,0.236,0.382,0.5,0.618,0.786,1.0,1.618],)"
           R"("id":"d7","tool":"fib","pts":[[1000,2.0],[2000,1.0]]})";
    // The points stand for entry, stop and target in that order, and stop and target share one
    // time. This tool has a different word in each key set, "riskreward" and "position".
    QTest::newRow("position") << DrawTool::position << "1000:100.0 3000:95.0 3000:110.0"
                              << ""
                              << R"({"kind":"riskreward","points":[{"time":1000,"price":100.0},)"
                                 R"({"time":3000,"price":95.0},{"time":3000,"price":110.0}],)"
                                 R"("colour":"#68a9ed","width":1,"id":"d7","tool":"position",)"
                                 R"("pts":[[1000,100.0],[3000,95.0],[3000,110.0]]})";
    // A time before 1970 is negative and has to keep its sign in both lists. As this drawing has a
    // text, the key is written, after all the others.
    QTest::newRow("text note") << DrawTool::text << "-1000:3.0"
                               << "Fed day"
                               << R"({"kind":"text","points":[{"time":-1000,"price":3.0}],)"
                                  R"("colour":"#68a9ed","width":1,"id":"d7","tool":"text",)"
                                  R"("pts":[[-1000,3.0]],"text":"Fed day"})";
}

void TestDrawing::storedFormOfNewDrawing() {
    QFETCH(DrawTool, tool);
    QFETCH(QString, points);
    QFETCH(QString, text);
    QFETCH(QString, stored);

    // No stored attributes are given, so the colour and the width in the expected text are the
    // defaults that toJson fills in.
    const Drawing d(QStringLiteral("d7"), tool, pointsOf(points), text);
    QCOMPARE(dump(d.toJson()), stored);

    // The record holds both key sets here. For the fib row "points" starts at time 2000, yet the
    // drawing read back must start at 1000 again, as it was drawn.
    const auto back = Drawing::fromJson(d.toJson());
    QVERIFY(back);
    QCOMPARE(back->id(), QStringLiteral("d7"));
    QCOMPARE(back->tool(), tool);
    QCOMPARE(specOf(back->pts()), specOf(d.pts()));
    QCOMPARE(back->text(), text);
}

void TestDrawing::roundTripBothKeySets_data() {
    QTest::addColumn<DrawTool>("tool");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("text");
    for (DrawTool tool : ov::kDrawTools) {
        // The time needs more than 32 bits and the price uses all six digits that specOf prints,
        // so the loss of either in storage would show.
        QString pts = QStringLiteral("1700000000123:1.10001");
        // Each tool gets the smallest number of points it can be read with. The second point, for
        // i = 1, is 1700000060123:1.11, one minute and 0.01 further on; arg() prints it with the
        // same six digits as specOf.
        for (int i = 1; i < ov::drawToolMinPoints(tool); ++i) {
            pts += QStringLiteral(" %1:%2").arg(1700000000123 + i * 60000).arg(1.1 + i * 0.01);
        }
        QTest::newRow(ov::drawToolName(tool).data())
            << tool << pts << (tool == DrawTool::text ? QStringLiteral("note") : QString());
    }
}

// Each key set alone reads back the same drawing, so records written by either kind of reader
// stay readable.
void TestDrawing::roundTripBothKeySets() {
    QFETCH(DrawTool, tool);
    QFETCH(QString, points);
    QFETCH(QString, text);

    const Json stored = Drawing(QStringLiteral("d1"), tool, pointsOf(points), text).toJson();
    // Both halves are cut from the same full record, so the shared keys such as "id" and "text"
    // stay in each of them. For a fib drawing the "kind" half has to be turned round when read and
    // the "tool" half must not be.
    Json kindOnly = stored;
    kindOnly.erase("tool");
    kindOnly.erase("pts");
    Json toolOnly = stored;
    toolOnly.erase("kind");
    toolOnly.erase("points");

    for (const Json& record : {stored, kindOnly, toolOnly}) {
        const auto d = Drawing::fromJson(record);
        // On a failure the message shows the whole record, because the row name tells the tool but
        // not which of the three records was unreadable.
        QVERIFY2(d, record.dump().c_str());
        QCOMPARE(d->tool(), tool);
        QCOMPARE(specOf(d->pts()), points);
        QCOMPARE(d->text(), text);
        QCOMPARE(d->id(), QStringLiteral("d1"));
    }
}

void TestDrawing::reading_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<DrawTool>("tool");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");

    // A row needs a value in each column even when the record is unreadable, so the last four are
    // mere fillers. The test leaves before it fetches them.
    const auto no = [](const char* name, const char* record) {
        QTest::newRow(name) << QString::fromUtf8(record) << false << DrawTool::horizontal
                            << QString() << QString() << QString();
    };
    // The "points" list takes pairs as well as objects, and "riskreward" and "position" both lead
    // to the same tool.
    QTest::newRow("riskreward kind") << R"({"kind":"riskreward","points":[[1,100],[2,95],[2,110]]})"
                                     << true << DrawTool::position << "1:100 2:95 2:110"
                                     << ""
                                     << "";
    QTest::newRow("position kind") << R"({"kind":"position","points":[[1,100],[2,95],[2,110]]})"
                                   << true << DrawTool::position << "1:100 2:95 2:110"
                                   << ""
                                   << "";
    QTest::newRow("tool key set") << R"({"tool":"ray","pts":[[1,1],[2,2]],"id":"x"})" << true
                                  << DrawTool::ray << "1:1 2:2"
                                  << "x"
                                  << "";
    // A null "kind" counts as absent and the "tool" key set is read. An unknown "kind" is
    // different: a row further down shows that it makes the record unreadable even beside a valid
    // "tool".
    QTest::newRow("null kind reads by tool")
        << R"({"kind":null,"tool":"ray","pts":[[1,1],[2,2]]})" << true << DrawTool::ray << "1:1 2:2"
        << ""
        << "";
    QTest::newRow("objects and pairs mixed")
        << R"({"kind":"arrow","points":[{"time":5,"price":1.5},[6,2.5]]})" << true
        << DrawTool::arrow << "5:1.5 6:2.5"
        << ""
        << "";
    QTest::newRow("fib in tool set not reversed")
        << R"({"tool":"fib","pts":[[1,2],[3,4]]})" << true << DrawTool::fib << "1:2 3:4"
        << ""
        << "";
    // The stored order is 3:4, 1:2 and the expected one 1:2, 3:4. The row before has the same
    // points under "pts", where the order stays as it is.
    QTest::newRow("fib in kind set reversed")
        << R"({"kind":"fibonacci","points":[[3,4],[1,2]]})" << true << DrawTool::fib << "1:2 3:4"
        << ""
        << "";
    QTest::newRow("extra points kept") << R"({"kind":"horizontal","points":[[1,5],[2,6]]})" << true
                                       << DrawTool::horizontal << "1:5 2:6"
                                       << ""
                                       << "";
    // Four of the six points are dropped: a time of 9e15 that lies past the limit, a price that is
    // text, an object without a price and a list of one number. The third value of [6,7,8] is
    // ignored, so 2:3 and 6:7 remain, just enough for a trend line.
    QTest::newRow("bad points skipped")
        << R"({"kind":"trendline","points":[[9e15,1],[1,"x"],[2,3],{"time":4},[5],[6,7,8]]})"
        << true << DrawTool::trendline << "2:3 6:7"
        << ""
        << "";
    // Rounding down would give -1501 for the second point; cutting off the fraction gives -1500.
    QTest::newRow("time truncated towards zero")
        << R"({"tool":"trendline","pts":[[1500.9,1],[-1500.9,2]]})" << true << DrawTool::trendline
        << "1500:1 -1500:2"
        << ""
        << "";
    // The limit of 8640000000000000 is itself allowed, here on the negative side. One millisecond
    // more, on the positive side, is refused in the last row of this table.
    QTest::newRow("time at the limit") << R"({"tool":"vertical","pts":[[-8640000000000000,1]]})"
                                       << true << DrawTool::vertical << "-8640000000000000:1"
                                       << ""
                                       << "";
    QTest::newRow("number id and text")
        << R"({"tool":"text","pts":[[1,1]],"id":42,"text":"hi"})" << true << DrawTool::text << "1:1"
        << "42"
        << "hi";
    no("unknown kind, valid tool", R"({"kind":"spiral","tool":"ray","pts":[[1,1],[2,2]]})");
    // Once "kind" is present it also decides where the points are looked for, so a missing
    // "points" list is not made up for by a good "pts" list.
    no("kind set ignores pts", R"({"kind":"ray","pts":[[1,1],[2,2]]})");
    no("channel with two points", R"({"kind":"channel","points":[[1,1],[2,2]]})");
    // The minimum is checked after bad points are dropped: two are stored, one is left, and a
    // trend line needs two.
    no("too few after skipping", R"({"kind":"trendline","points":[[1,1],[2,"x"]]})");
    no("not an object", R"([1,2])");
    no("point list not a list", R"({"tool":"horizontal","pts":{"a":[1,1]}})");
    no("tool name case matters", R"({"tool":"Ray","pts":[[1,1],[2,2]]})");
    no("time beyond the limit", R"({"tool":"vertical","pts":[[8640000000000001,1]]})");
}

void TestDrawing::reading() {
    QFETCH(QString, record);
    QFETCH(bool, readable);
    const auto d = Drawing::fromJson(parse(record));
    QCOMPARE(bool(d), readable);
    // For an unreadable record there is nothing to compare further, and d must not be
    // dereferenced.
    if (!readable) return;
    QFETCH(DrawTool, tool);
    QFETCH(QString, points);
    QFETCH(QString, id);
    QFETCH(QString, text);
    QCOMPARE(d->tool(), tool);
    QCOMPARE(specOf(d->pts()), points);
    QCOMPARE(d->id(), id);
    QCOMPARE(d->text(), text);
}

void TestDrawing::rewriteKeepsStoredAttributes() {
    // The key "z" is unknown to the drawing code and stands first, and the known keys follow in an
    // order of their own, so both lost keys and moved keys would show in the dump below.
    const Json record =
        parse(R"({"z":{"a":[1,2]},"kind":"trendline","points":[[1,1],[2,2]],"colour":"#ff0000",)"
              R"("width":3.5,"locked":true,"id":"keep","text":"old"})");
    const auto d = Drawing::fromJson(record);
    QVERIFY(d);
    QVERIFY(d->locked());

    // The drawing is locked, so the handle at index 1 stays at 2:2 and is not taken to 9:9.
    const auto moved = ov::moveHandle(*d, 1, DPoint::fromMs(9, 9));
    QCOMPARE(specOf(moved.pts()), QStringLiteral("1:1 2:2"));
    // On a locked drawing copyWith ignores the new points but still takes the new text.
    const auto edited = d->copyWith(pointsOf(QStringLiteral("5:5 6:6")), QStringLiteral("new"));
    QCOMPARE(specOf(edited.pts()), QStringLiteral("1:1 2:2"));
    QCOMPARE(edited.text(), QStringLiteral("new"));
    QCOMPARE(&edited.attrs(), &d->attrs());  // shared, not copied

    // Known and unknown keys stay where they were; the other key set is added after them.
    QCOMPARE(
        dump(edited.toJson()),
        QStringLiteral(R"({"z":{"a":[1,2]},"kind":"trendline","points":[{"time":1,"price":1.0},)"
                       R"({"time":2,"price":2.0}],"colour":"#ff0000","width":3.5,"locked":true,)"
                       R"("id":"keep","text":"new","tool":"trendline","pts":[[1,1.0],[2,2.0]]})"));

    // Through the preferences map as well.
    const Json chart = ov::withDrawings(Json::object(), QStringLiteral("EURUSD"), {edited});
    const auto again = ov::drawingsFor(chart, QStringLiteral("EURUSD"));
    QCOMPARE(again.size(), std::size_t(1));
    QCOMPARE(again[0].attrs()["z"], record["z"]);
    QVERIFY(again[0].locked());

    // An unlocked drawing does move, and a null colour is replaced by the default.
    const auto free = Drawing::fromJson(
        parse(R"({"tool":"trendline","pts":[[1,1],[2,2]],"colour":null,"locked":false})"));
    QVERIFY(free && !free->locked());
    QCOMPARE(specOf(ov::moveHandle(*free, 1, DPoint::fromMs(9, 9)).pts()),
             QStringLiteral("1:1 9:9"));
    QCOMPARE(free->toJson()["colour"], Json("#68a9ed"));
}

void TestDrawing::levels_data() {
    QTest::addColumn<QString>("levels");  // JSON of the "levels" attribute; empty: absent
    QTest::addColumn<QString>("expected");
    // An absent or malformed "levels" value gives the eight defaults, but a list, even one without
    // a usable number, is taken at its word and gives no levels.
    QTest::newRow("absent") << ""
                            << "0 0.236 0.382 0.5 0.618 0.786 1 1.618";
    QTest::newRow("not a list") << R"("0.5")"
                                << "0 0.236 0.382 0.5 0.618 0.786 1 1.618";
    QTest::newRow("non-numbers dropped") << R"([0.5,"x",0.618,null,true])"
                                         << "0.5 0.618";
    QTest::newRow("empty list") << "[]"
                                << "";
    QTest::newRow("no numbers") << R"(["a"])"
                                << "";
    // Builds the text [0,1,...,24] and, beside it, the expected first twenty, 0 to 19.
    QString many = QStringLiteral("[");
    QStringList first20;
    for (int i = 0; i < 25; ++i) {
        many += (i ? QStringLiteral(",") : QString()) + QString::number(i);
        if (i < 20) first20 << QString::number(i);
    }
    many += QLatin1Char(']');
    QTest::newRow("first 20 of 25") << many << first20.join(QLatin1Char(' '));
}

void TestDrawing::levels() {
    QFETCH(QString, levels);
    QFETCH(QString, expected);
    Json record = parse(R"({"tool":"fib","pts":[[1,1],[2,2]]})");
    // An empty cell leaves the key out altogether, which is not the same case as the "empty list"
    // row.
    if (!levels.isEmpty()) record["levels"] = parse(levels);
    const auto d = Drawing::fromJson(record);
    QVERIFY(d);
    QStringList got;
    for (double l : d->levels()) got << QString::number(l);
    QCOMPARE(got.join(QLatin1Char(' ')), expected);
    // The stored form writes what was read.
    QCOMPARE(d->toJson()["levels"].size(), d->levels().size());
}

void TestDrawing::rr_data() {
    QTest::addColumn<QString>("points");
    QTest::addColumn<double>("expected");
    // The ratio is the distance from entry to target over the distance from entry to stop: 10 / 5
    // = 2 here, and 6 / 4 = 1.5 for the short one. Distances carry no sign, so both directions
    // give a positive ratio.
    QTest::newRow("long 2R") << "1:100 2:95 2:110" << 2.0;
    QTest::newRow("short 1.5R") << "1:100 2:104 2:94" << 1.5;
    // With the stop at the entry the divisor would be 0, and without a third point there is no
    // target. Both give 0 instead of an infinity or a read past the end.
    QTest::newRow("no risk") << "1:100 2:100 2:110" << 0.0;
    QTest::newRow("two points") << "1:100 2:95" << 0.0;
}

void TestDrawing::rr() {
    QFETCH(QString, points);
    QFETCH(double, expected);
    QCOMPARE(Drawing(QStringLiteral("p"), DrawTool::position, pointsOf(points)).rr(), expected);
}

void TestDrawing::makePosition_data() {
    QTest::addColumn<double>("entry");
    QTest::addColumn<double>("stop");
    QTest::addColumn<double>("target");
    // The target is derived, not given: it lies twice the risk away from the entry, on the side
    // opposite the stop. That is 100 + 2 * 5 = 110 for the long row and 100 - 2 * 3 = 94 for the
    // short one.
    QTest::newRow("long") << 100.0 << 95.0 << 110.0;
    QTest::newRow("short") << 100.0 << 103.0 << 94.0;
}

void TestDrawing::makePosition() {
    QFETCH(double, entry);
    QFETCH(double, stop);
    QFETCH(double, target);
    const auto d = ov::makePosition(QStringLiteral("d5"), DPoint::fromMs(1000, entry),
                                    DPoint::fromMs(4000, stop));
    QCOMPARE(d.tool(), DrawTool::position);
    QCOMPARE(d.id(), QStringLiteral("d5"));
    QCOMPARE(specOf(d.pts()),
             QStringLiteral("1000:%1 4000:%2 4000:%3").arg(entry).arg(stop).arg(target));
    // Follows from the derived target in both rows, and ties makePosition to the order of points
    // that rr expects.
    QCOMPARE(d.rr(), 2.0);
    QVERIFY(d.text().isEmpty());
    QVERIFY(d.attrs().empty());
}

void TestDrawing::moveHandle_data() {
    QTest::addColumn<DrawTool>("tool");
    QTest::addColumn<QString>("points");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("expected");
    // The entry moves by one in time and by two in price. Stop and target follow in price, 95 to
    // 97 and 110 to 112, so the risk stays 5 and the reward 10, but both keep their time.
    QTest::newRow("entry carries the box")
        << DrawTool::position << "1:100 5:95 5:110" << 0 << "2:102"
        << "2:102 5:97 5:112";
    // Stop and target share one right edge. Dragging either sets the time of both, while the price
    // of the other one stays.
    QTest::newRow("target retimes the stop")
        << DrawTool::position << "1:100 5:95 5:110" << 2 << "8:120"
        << "1:100 8:95 8:120";
    QTest::newRow("stop retimes the target")
        << DrawTool::position << "1:100 5:95 5:110" << 1 << "7:90"
        << "1:100 7:90 7:110";
    QTest::newRow("trend line end") << DrawTool::trendline << "1:1 2:2" << 1 << "3:3"
                                    << "1:1 3:3";
    QTest::newRow("channel width") << DrawTool::channel << "1:1 2:2 3:5" << 2 << "3:7"
                                   << "1:1 2:2 3:7";
    // Index 2 is one past the last of two points. An index outside the list, on either side, gives
    // back the same points.
    QTest::newRow("index past the end") << DrawTool::trendline << "1:1 2:2" << 2 << "3:3"
                                        << "1:1 2:2";
    QTest::newRow("negative index") << DrawTool::trendline << "1:1 2:2" << -1 << "3:3"
                                    << "1:1 2:2";
}

void TestDrawing::moveHandle() {
    QFETCH(DrawTool, tool);
    QFETCH(QString, points);
    QFETCH(int, index);
    QFETCH(QString, to);
    QFETCH(QString, expected);
    const Drawing d(QStringLiteral("m"), tool, pointsOf(points));
    const auto moved = ov::moveHandle(d, index, pointsOf(to)[0]);
    QCOMPARE(specOf(moved.pts()), expected);
    QCOMPARE(moved.id(), d.id());
    QCOMPARE(specOf(d.pts()), points);  // the original is untouched
}

void TestDrawing::rayEnd_data() {
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("through");
    QTest::addColumn<QPointF>("expected");
    // Factor 6 for the bottom edge beats 7 for the right edge.
    QTest::newRow("down right") << QPointF(100, 100) << QPointF(200, 150) << QPointF(700, 400);
    // Left and top edge are both reached at factor 4, 400 / 100 and 200 / 50, so the ray ends in
    // the corner.
    QTest::newRow("up left") << QPointF(400, 200) << QPointF(300, 150) << QPointF(0, 0);
    // With no height in the step only the side edges can stop the ray: (800 - 100) / 50 = 14
    // steps. "straight up" is the same case for the other axis, and neither may divide by the zero
    // part.
    QTest::newRow("level") << QPointF(100, 100) << QPointF(150, 100) << QPointF(800, 100);
    QTest::newRow("straight up") << QPointF(100, 300) << QPointF(100, 250) << QPointF(100, 0);
    // Two equal points give no direction, so the point itself comes back.
    QTest::newRow("same point") << QPointF(50, 60) << QPointF(50, 60) << QPointF(50, 60);
    QTest::newRow("from outside, entering")
        << QPointF(-100, 100) << QPointF(0, 100) << QPointF(800, 100);
    // The area lies behind the ray, so no edge is ahead of it and the end is the second point.
    QTest::newRow("outside, running away")
        << QPointF(900, 100) << QPointF(1000, 100) << QPointF(1000, 100);
}

void TestDrawing::rayEnd() {
    QFETCH(QPointF, from);
    QFETCH(QPointF, through);
    QFETCH(QPointF, expected);
    QCOMPARE(ov::rayEnd(from, through, QSizeF(800, 400)), expected);
}

void TestDrawing::channelOffset_data() {
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<QPointF>("c");
    QTest::addColumn<QPointF>("expected");
    // The offset is measured straight up or down at the x of c. The baseline has y = 50 at x = 50
    // and c has 80, so the parallel line lies 30 lower on the screen.
    QTest::newRow("diagonal") << QPointF(0, 0) << QPointF(100, 100) << QPointF(50, 80)
                              << QPointF(0, 30);
    // The baseline is taken as an endless line: at x = 300 it has y = 150, and 100 - 150 = -50.
    QTest::newRow("c beyond the segment")
        << QPointF(0, 0) << QPointF(100, 50) << QPointF(300, 100) << QPointF(0, -50);
    // A vertical line has no single y at the x of c, so the offset is taken sideways, 40 - 10 =
    // 30. The next row asks the same of a line so steep that a vertical offset would be in the
    // billions.
    QTest::newRow("vertical baseline")
        << QPointF(10, 0) << QPointF(10, 100) << QPointF(40, 50) << QPointF(30, 0);
    QTest::newRow("almost vertical")
        << QPointF(10, 0) << QPointF(10.0000001, 100) << QPointF(40, 50) << QPointF(30, 0);
}

void TestDrawing::channelOffset() {
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(QPointF, c);
    QFETCH(QPointF, expected);
    QCOMPARE(ov::channelOffset(a, b, c), expected);
}

// ---- the symbol lists

void TestDrawing::drawingsFor_data() {
    QTest::addColumn<QString>("chart");
    QTest::addColumn<QString>("ids");
    // The first five rows are maps of the wrong shape or without the symbol. They have to read as
    // an empty list and not throw.
    QTest::newRow("no drawings key") << R"({"view":{}})"
                                     << "";
    QTest::newRow("no entry for the symbol") << R"({"drawings":{"GBPUSD":[]}})"
                                             << "";
    QTest::newRow("drawings not an object") << R"({"drawings":[1,2]})"
                                            << "";
    QTest::newRow("entry not a list") << R"({"drawings":{"EUR/USD":{"a":1}}})"
                                      << "";
    QTest::newRow("chart not an object") << R"([])"
                                         << "";
    QTest::newRow("unreadable skipped, order kept")
        << R"({"drawings":{"EUR/USD":[{"tool":"ray","pts":[[1,1],[2,2]],"id":"b"},)"
           R"(7,{"kind":"nope"},{"tool":"horizontal","pts":[[1,1]],"id":"a"}]}})"
        << "b a";
}

void TestDrawing::drawingsFor() {
    QFETCH(QString, chart);
    QFETCH(QString, ids);
    QStringList got;
    for (const Drawing& d : ov::drawingsFor(parse(chart), QStringLiteral("EUR/USD"))) {
        got << d.id();
    }
    QCOMPARE(got.join(QLatin1Char(' ')), ids);
}

void TestDrawing::withDrawingsKeepsUnreadableAndOthers() {
    const Json bad = parse(R"({"kind":"spiral","points":[[1,1]],"id":"odd"})");
    // The unreadable record is stored second, so finding it first in the result shows that
    // withDrawings moves such records to the front.
    Json chart = chartWith(QStringLiteral("EURUSD"),
                           Json::array({trend(QStringLiteral("old")).toJson(), bad}));
    chart["drawings"]["XAUUSD"] = Json::array({trend(QStringLiteral("gold")).toJson()});
    const Json before = chart;

    const Json out = ov::withDrawings(chart, QStringLiteral("EURUSD"),
                                      {trend(QStringLiteral("n1")), trend(QStringLiteral("n2"))});
    QCOMPARE(chart, before);  // the given map is not changed
    QCOMPARE(out["view"], chart["view"]);
    QCOMPARE(out["drawings"]["XAUUSD"], chart["drawings"]["XAUUSD"]);
    const Json& list = out["drawings"]["EURUSD"];
    // One unreadable record and the two given drawings. "old" is gone, because the given list
    // replaces all readable drawings and is not added to them.
    QCOMPARE(list.size(), std::size_t(3));
    QCOMPARE(list[0], bad);  // unreadable records stay first, untouched
    QCOMPARE(list[1]["id"], Json("n1"));
    QCOMPARE(list[2]["id"], Json("n2"));

    // An empty list removes the readable drawings only.
    const Json cleared = ov::withDrawings(out, QStringLiteral("EURUSD"), {});
    QCOMPARE(cleared["drawings"]["EURUSD"], Json::array({bad}));
    QVERIFY(ov::drawingsFor(cleared, QStringLiteral("EURUSD")).empty());

    // A "drawings" value that is not an object is replaced; a missing symbol gets its list.
    Json broken = Json::object();
    broken["drawings"] = "junk";
    const Json fixed = ov::withDrawings(broken, QStringLiteral("A/B"), {});
    QCOMPARE(dump(fixed), QStringLiteral(R"({"drawings":{"A/B":[]}})"));
}

void TestDrawing::capRefusesGrowthOverSixty_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("written");
    QTest::addColumn<bool>("refused");
    // The rows follow one rule: a list is refused when it is longer than 60 and also longer than
    // the list already stored. So 70 over 70 passes and 71 over 70 does not.
    QTest::newRow("60 of 60") << 59 << 60 << false;
    QTest::newRow("61st refused") << 60 << 61 << true;
    QTest::newRow("61 from nothing refused") << 0 << 61 << true;
    // A list longer than the cap, written elsewhere, is never cut when edited or thinned.
    QTest::newRow("oversized list edited") << 70 << 70 << false;
    QTest::newRow("oversized list thinned") << 70 << 69 << false;
    QTest::newRow("oversized list grown") << 70 << 71 << true;
}

void TestDrawing::capRefusesGrowthOverSixty() {
    QFETCH(int, stored);
    QFETCH(int, written);
    QFETCH(bool, refused);
    const QString symbol = QStringLiteral("EURUSD");
    Json list = Json::array();
    for (int i = 0; i < stored; ++i) list.push_back(trend(QStringLiteral("s%1").arg(i)).toJson());
    const Json chart = chartWith(symbol, list);
    std::vector<Drawing> drawings;
    for (int i = 0; i < written; ++i) drawings.push_back(trend(QStringLiteral("w%1").arg(i)));

    if (refused) {
        // QFAIL is reached only when nothing was thrown, and it leaves the test as failed.
        try {
            ov::withDrawings(chart, symbol, drawings);
            QFAIL("not refused");
        } catch (const ov::DrawingLimitError& e) {
            QCOMPARE(e.message(), QStringLiteral("Up to 60 drawings per symbol. Remove a drawing "
                                                 "before adding another."));
        }
        return;
    }
    const auto back = ov::drawingsFor(ov::withDrawings(chart, symbol, drawings), symbol);
    QCOMPARE(int(back.size()), written);
    // The last id shows that the tail was kept, for example "w69" of 70, where a count alone could
    // not tell which drawings came back.
    QCOMPARE(back.back().id(), QStringLiteral("w%1").arg(written - 1));
}

void TestDrawing::newIdsStrictlyIncrease() {
    // Far ahead of the real clock, so earlier ids of this process do not matter.
    qint64 now = 5'000'000'000'000'000;
    // The clock reads the local variable by reference, so that changing "now" moves the time. The
    // empty function set further down puts the real clock back before the variable goes away.
    ov::setDrawingIdClock([&now] { return now; });
    QCOMPARE(ov::newDrawingId(), QStringLiteral("d5000000000000000"));
    QCOMPARE(ov::newDrawingId(), QStringLiteral("d5000000000000001"));  // clock stood still
    QCOMPARE(ov::newDrawingId(), QStringLiteral("d5000000000000002"));
    now += 10;
    // An id is "d" with the larger of the clock and the last number plus one. Here the clock is
    // ahead, 10 against 3; after the step back by 1000 it is behind, and 11 follows.
    QCOMPARE(ov::newDrawingId(), QStringLiteral("d5000000000000010"));
    now -= 1000;  // a clock set back never repeats an id
    QCOMPARE(ov::newDrawingId(), QStringLiteral("d5000000000000011"));
    ov::setDrawingIdClock({});

    // The real clock: microseconds since the epoch, still past the last id handed out.
    const QString id = ov::newDrawingId();
    // The number set above lies in the year 2128 when read as microseconds, so the real clock is
    // behind it and the result is the last number plus one.
    QCOMPARE(id, QStringLiteral("d5000000000000012"));
}

void TestDrawing::readIdsAreMadeUnique() {
    const auto rec = [](const char* id) {
        Json r = trend(QString()).toJson();
        if (id) {
            r["id"] = id;
        } else {
            // Removes the key that toJson wrote. A record without an id and one with an empty id
            // are separate cases in the list below.
            r.erase("id");
        }
        return r;
    };
    const Json chart =
        chartWith(QStringLiteral("X"),
                  Json::array({rec("a"), rec("a"), rec(""), rec("a-1"), rec(nullptr), rec("b")}));
    const auto first = ov::drawingsFor(chart, QStringLiteral("X"));
    QStringList ids;
    for (const Drawing& d : first) ids << d.id();
    // The second "a" gets a suffix counted up from 1, but "a-1" is stored later in the same list,
    // so it becomes "a-2". Stored ids thus win over made ones, wherever they stand. Records
    // without a usable id count as "d-1" and "d-2".
    QCOMPARE(ids.join(QLatin1Char(' ')), QStringLiteral("a a-2 d-1 a-1 d-2 b"));

    // The same stored list reads with the same ids, so a selection survives a rebuild, and once
    // written back the ids are stored.
    QStringList again;
    for (const Drawing& d : ov::drawingsFor(chart, QStringLiteral("X"))) again << d.id();
    QCOMPARE(again, ids);
    const Json written = ov::withDrawings(chart, QStringLiteral("X"), first);
    // All six records are readable, so each keeps its index in the written list; 1 was the
    // repeated "a" and 4 had no id.
    QCOMPARE(written["drawings"]["X"][1]["id"], Json("a-2"));
    QCOMPARE(written["drawings"]["X"][4]["id"], Json("d-2"));
}

void TestDrawing::toolTexts() {
    QCOMPARE(ov::drawToolLabel(DrawTool::position), QStringLiteral("Risk / reward"));
    QCOMPARE(ov::drawToolHint(DrawTool::channel),
             QStringLiteral("Drag or tap the baseline, then set its width"));
    QCOMPARE(ov::drawToolKind(DrawTool::fib), std::string_view("fibonacci"));
    QCOMPARE(ov::drawToolName(DrawTool::fib), std::string_view("fib"));
    // A tool added to the list fails here until it has a name that reads back to the same tool, a
    // label and a hint.
    for (DrawTool tool : ov::kDrawTools) {
        QCOMPARE(ov::drawToolFromName(ov::drawToolName(tool)), std::optional<DrawTool>(tool));
        QVERIFY(!ov::drawToolLabel(tool).isEmpty() && !ov::drawToolHint(tool).isEmpty());
    }
}

// The test class is declared in this source file and not in a header, so its moc output has to be
// included here for the class to link.
QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
