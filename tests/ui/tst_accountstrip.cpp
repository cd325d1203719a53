/*
 * Checks the narrow AccountStrip with its margin band and the wide DesktopStrip, from their helper
 * functions up to the painted pixels. Table tests give levels, money and lots to the helpers, and
 * several then load a strip to see that it agrees; pixel tests render a strip and sample it at the
 * places that the strip itself reports. A strip built without a scope lives on setData() alone.
 * The tests of the synced band setting share the fixture f, which init() resets before each test,
 * and they call ready() first so that the scripted server can serve the preferences and record the
 * changes sent to it.
 */
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

#include "accountfigures.h"
#include "prefsfixture.h"
#include "state/prefs.h"
#include "ui/chart/accountsheet.h"
#include "ui/common/accountstrip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/paintedtexts.h"
#include "ui/common/scopeof.h"
#include "ui/common/spinner.h"
#include "ui/desktop/desktopstrip.h"
#include "widgetfind.h"
#include "widgetpixels.h"
#include "widgettheme.h"

// Lets a test table hold an optional level. The macro specialises a template and has to stand at
// global scope.
Q_DECLARE_METATYPE(std::optional<qint64>)

using namespace ov;
using namespace ov::test;

namespace {

const QString kPrefs = t(QStringLiteral("/preferences"));
const QString kMe = t(QStringLiteral("/me"));

// Tables name their colours and this looks them up in the theme when the row is checked. An
// unknown or empty name gives an invalid colour, which equals none of the theme's.
QColor role(const QString& name) {
    const OvColors& c = colours();
    if (name == QLatin1String("text")) return c.text;
    if (name == QLatin1String("warning")) return c.warning;
    if (name == QLatin1String("down")) return c.down;
    if (name == QLatin1String("up")) return c.up;
    return QColor();
}

// An account's margin level, margin-call level and stop-out level, in percent.
struct Levels {
    // Empty means that the account has no margin level, which is not the same as a level of 0.
    std::optional<qint64> level{};
    qint64 call = 0;
    qint64 stopOut = 0;
};

// Equity and margin in minor units, the margin-call level in percent.
struct CushionGiven {
    qint64 equity = 0;
    qint64 margin = 0;
    qint64 call = 0;
    QString currency = QStringLiteral("USD");
};

// The PATCH bodies the service received for the preferences.
QStringList bands(const ScriptServer& server) {
    // Arrival order is kept, so a test can compare the whole history of settings, such as slim,
    // full, off.
    QStringList out;
    for (const RecordedRequest& r : server.requests()) {
        if (r.method != "PATCH" || r.path != kPrefs) continue;
        const Json body = bodyOf(r);
        // at() throws when a field is missing, so a PATCH of another shape stops the test and is
        // not quietly passed over.
        out << QString::fromStdString(body.at("mobile").at("margin_band").get<std::string>());
    }
    return out;
}

}  // namespace

// Placed after the unnamed namespace has closed: the types must be complete here and the macro
// must be at global scope.
Q_DECLARE_METATYPE(Levels)
Q_DECLARE_METATYPE(CushionGiven)
Q_DECLARE_METATYPE(DeskScale)

class TestAccountStrip : public QObject {
    Q_OBJECT
private:
    // Shared by the tests of this class, which is why init() resets it.
    StateFixture f;

    // The routes are set before the sign-in so that the first request for preferences finds its
    // answer. PATCH is answered with an empty object; what was sent is read back through bands().
    // Returns whether the sign-in worked, so callers wrap it in QVERIFY.
    bool ready(const QString& band = QStringLiteral("full")) {
        f.server->on("GET", kPrefs)
            .json(200, Json{{"mobile", Json{{"margin_band", band.toStdString()}}}});
        f.server->on("PATCH", kPrefs).json(200, Json::object());
        return f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1")));
    }
    // Both conditions are needed, since loading can also end in an error without a value. Gives up
    // after 10 seconds and returns false.
    bool prefsLoaded() {
        return QTest::qWaitFor(
            [this] {
                const Async<UiPrefs> p = f.scope->read(prefsProvider);
                return !p.isLoading() && p.hasValue();
            },
            10000);
    }

private slots:
    // Sheets and pages closed by a test's end let their waiting callers finish.
    void cleanup() {
        // Deletions asked for with deleteLater() are sent first, as processEvents() alone can
        // leave them pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void init() {
        // Expected colours come from the current theme, so every test starts from the same one.
        setTheme(QStringLiteral("dark"));
        f.reset();
    }

    // ---- the narrow strip's rules

    void stages_data() {
        QTest::addColumn<std::optional<qint64>>("level");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("levelColour");
        QTest::addColumn<QString>("bandColour");  // empty without a band
        QTest::addColumn<double>("marker");
        // Stores the stage as an int and turns the plain strings into QString, to match the
        // columns. A marker of -1 fills the rows without a band, where it is not compared.
        const auto row = [](const char* name, std::optional<qint64> level, BandStage stage,
                            const char* title, const char* levelColour, const char* bandColour,
                            double marker) {
            QTest::newRow(name) << level << int(stage) << QString::fromUtf8(title)
                                << QString::fromUtf8(levelColour) << QString::fromUtf8(bandColour)
                                << marker;
        };
        const char* close = "Close to a margin call";
        const char* call = "Margin call";
        const char* stopOut = "At the stop-out level";
        row("no level", std::nullopt, BandStage::none, "", "text", "", -1.0);
        row("250", 250, BandStage::none, "", "text", "", -1.0);
        row("201", 201, BandStage::none, "", "text", "", -1.0);
        // Each limit belongs to the worse stage. With a call level of 100 and a stop-out of 50,
        // 200 is still close to a call while 201 has no band, 100 is already a margin call and 50
        // is a stop-out.
        row("200", 200, BandStage::closeToCall, close, "warning", "warning", 0.74);
        // Here the marker moves from 0.48 at the call level at a rate that would reach 1 at three
        // times that level. For 120 that is (120 - 100) / 200 = 0.1 of the way, so 0.48 + 0.052 =
        // 0.532; for 200 it is half of the way, 0.74.
        row("120", 120, BandStage::closeToCall, close, "warning", "warning", 0.48 + 0.52 * 0.1);
        row("100", 100, BandStage::marginCall, call, "warning", "down", 0.48);
        // Between stop-out and call the marker runs from 0.22 to 0.48. 75 lies halfway between 50
        // and 100, so 0.22 + 0.26 * 0.5 = 0.35.
        row("75", 75, BandStage::marginCall, call, "warning", "down", 0.35);
        row("50", 50, BandStage::stopOut, stopOut, "down", "down", 0.22);
        // Below the stop-out level the marker runs from 0 to 0.22, so 25 of 50 gives 0.11.
        row("25", 25, BandStage::stopOut, stopOut, "down", "down", 0.11);
        row("0", 0, BandStage::stopOut, stopOut, "down", "down", 0.0);
    }
    void stages() {
        QFETCH(std::optional<qint64>, level);
        QFETCH(int, stage);
        QFETCH(QString, title);
        QFETCH(QString, levelColour);
        QFETCH(QString, bandColour);
        QFETCH(double, marker);
        QCOMPARE(int(bandStage(level, 100, 50)), stage);
        QCOMPARE(bandTitle(bandStage(level, 100, 50)), title);
        QCOMPARE(stripLevelColour(level, 100, 50, colours()), role(levelColour));
        // These helpers take a plain number. A row with a band colour also has a level, so the
        // dereference below is valid.
        if (!bandColour.isEmpty()) {
            // Qualified because the local bandColour hides the function of the same name.
            QCOMPARE(ov::bandColour(*level, 100, colours()), role(bandColour));
            QVERIFY(std::abs(bandMarkerPosition(*level, 100, 50) - marker) < 1e-9);
        }
        // The strip itself agrees.
        AccountStrip s(nullptr, true);
        // Without a scope no stored setting can hide the band, so it must show in every stage but
        // none.
        s.resize(420, 300);
        s.setData(strip(100000, 0, level, 50000), 100, 50);
        QCOMPARE(int(s.stage()), stage);
        QCOMPARE(s.bandShown(), stage != int(BandStage::none));
        QCOMPARE(s.bandTitleText(), title);
    }

    // A stop-out or margin-call level of 0 divides nothing: the marker goes to an edge.
    void zeroLevels_data() {
        QTest::addColumn<Levels>("levels");
        QTest::addColumn<int>("stage");
        QTest::addColumn<double>("marker");
        // A level of 0 against a stop-out of 0 would be 0 / 0. It counts as reached, and the
        // marker stands at the left edge.
        QTest::newRow("stop-out 0, level 0")
            << Levels{.level = 0, .call = 100, .stopOut = 0} << int(BandStage::stopOut) << 0.0;
        QTest::newRow("stop-out 0, level below 0")
            << Levels{.level = -20, .call = 100, .stopOut = 0} << int(BandStage::stopOut) << 0.0;
        // The zone from stop-out to call now spans 0 to 100, so 60 gives 0.22 + 0.26 * 0.6 =
        // 0.376.
        QTest::newRow("stop-out 0, level 60") << Levels{.level = 60, .call = 100, .stopOut = 0}
                                              << int(BandStage::marginCall) << 0.22 + 0.26 * 0.6;
        QTest::newRow("both 0, level 0")
            << Levels{.level = 0, .call = 0, .stopOut = 0} << int(BandStage::stopOut) << 0.0;
        // Twice a call level of 0 is still 0, so 80 lies above it and no band is due. The marker
        // goes to the right end.
        QTest::newRow("both 0, level 80")
            << Levels{.level = 80, .call = 0, .stopOut = 0} << int(BandStage::none) << 1.0;
        // The limits are in the wrong order here. Level 5 is above twice the call level, and that
        // wins over its being below the stop-out of 10, so there is no stage. The position still
        // comes from the stop-out zone: 0.22 * 5 / 10 = 0.11.
        QTest::newRow("call 0, stop-out 10, level 5")
            << Levels{.level = 5, .call = 0, .stopOut = 10} << int(BandStage::none) << 0.11;
    }
    void zeroLevels() {
        QFETCH(Levels, levels);
        QFETCH(int, stage);
        QFETCH(double, marker);
        const qint64 level = levels.level.value();
        const qint64 call = levels.call;
        const qint64 stopOut = levels.stopOut;
        QCOMPARE(int(bandStage(level, call, stopOut)), stage);
        const double position = bandMarkerPosition(level, call, stopOut);
        // A division by zero would show up as infinity or NaN, so this is asked before the value
        // is compared.
        QVERIFY(std::isfinite(position));
        QVERIFY2(std::abs(position - marker) < 1e-9, qPrintable(QString::number(position)));
        const qreal left = bandMarkerLeft(position, 300);
        // The marker is 3 px wide, so its left edge must lie between 0 and 297 for the whole of it
        // to stay on a scale of 300 px.
        QVERIFY(left >= 0 && left <= 297);
        // Painting such a band is safe.
        AccountStrip s(nullptr, true);
        s.resize(420, 300);
        s.setData(strip(100000, 0, level, 50000), int(call), int(stopOut));
        render(&s);
        if (s.bandShown()) QVERIFY(std::isfinite(s.markerRect().left()));
    }

    void markerLeft() {
        QCOMPARE(bandMarkerLeft(0, 200), 0.0);    // −1.5 kept at 0
        QCOMPARE(bandMarkerLeft(1, 200), 197.0);  // 198.5 kept at width − 3
        // The marker is centred on its position, so half its width comes off: 0.5 * 200 - 1.5 =
        // 98.5.
        QCOMPARE(bandMarkerLeft(0.5, 200), 98.5);
        QCOMPARE(bandMarkerLeft(0.74, 100), 72.5);
    }

    void cushion_data() {
        QTest::addColumn<CushionGiven>("given");
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("text");
        // The cushion is the equity less the margin times the call level in percent: 100000 -
        // 90000 * 100 / 100 = 10000 minor units, or 100.00.
        QTest::newRow("1,000.00 over 900.00")
            << CushionGiven{.equity = 100000, .margin = 90000, .call = 100} << qint64(10000)
            << "100.00 left";
        QTest::newRow("margin 1,000.00")
            << CushionGiven{.equity = 100000, .margin = 100000, .call = 100} << qint64(0)
            << "no cushion left";
        // The number goes below zero, but the text does not show by how much: zero and less read
        // the same.
        QTest::newRow("margin above equity")
            << CushionGiven{.equity = 100000, .margin = 150000, .call = 100} << qint64(-50000)
            << "no cushion left";
        QTest::newRow("one minor unit")
            << CushionGiven{.equity = 90001, .margin = 90000, .call = 100} << qint64(1)
            << "0.01 left";
        // It is the margin part that is rounded, not the result: 5 * 150 / 100 = 7.5 becomes 8,
        // and 1000 - 8 = 992. Rounding 992.5 at the end would give 993.
        QTest::newRow("half rounds up")
            << CushionGiven{.equity = 1000, .margin = 5, .call = 150} << qint64(992) << "9.92 left";
        // -5 * 150 / 100 = -7.5 becomes -8, and 1000 + 8 = 1008.
        QTest::newRow("negative half rounds away from zero")
            << CushionGiven{.equity = 1000, .margin = -5, .call = 150} << qint64(1008)
            << "10.08 left";
        QTest::newRow("below half rounds down")
            << CushionGiven{.equity = 1000, .margin = 1, .call = 130} << qint64(999) << "9.99 left";
        // 1234567 * 120 / 100 = 1481480.4, rounded to 1481480, which leaves 2000000 - 1481480 =
        // 518520.
        QTest::newRow("call 120 on 12,345.67")
            << CushionGiven{.equity = 2000000, .margin = 1234567, .call = 120} << qint64(518520)
            << "5,185.20 left";
        // Yen have no minor digits, so 300000 is printed whole and not as 3,000.00.
        QTest::newRow("yen") << CushionGiven{.equity = 500000,
                                             .margin = 200000,
                                             .call = 100,
                                             .currency = "JPY"}
                             << qint64(300000) << "300,000 left";
        // The exact result is near -1.8 * 10^19, below what qint64 can hold. It must stop at the
        // smallest value, as wrapping round could turn it into a large cushion.
        QTest::newRow("huge margin does not overflow")
            << CushionGiven{.equity = 100, .margin = 9000000000000000000, .call = 200}
            << std::numeric_limits<qint64>::min() << "no cushion left";
    }
    void cushion() {
        QFETCH(CushionGiven, given);
        QFETCH(qint64, minor);
        QFETCH(QString, text);
        const Money e(given.equity, given.currency);
        const Money m(given.margin, given.currency);
        QCOMPARE(cushionMinor(e, m, given.call), minor);
        QCOMPARE(cushionText(e, m, given.call), text);
    }

    void shareLine_data() {
        QTest::addColumn<qint64>("equity");
        QTest::addColumn<qint64>("floating");
        QTest::addColumn<int>("positions");
        QTest::addColumn<double>("lots");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing open")
            << qint64(100000) << qint64(0) << 0 << 0.0 << "0.00% of equity · nothing open";
        // With an equity of 0 there is nothing to divide by, so the share is left out, even with a
        // running loss.
        QTest::newRow("equity 0 leaves out the share")
            << qint64(0) << qint64(-500) << 0 << 0.0 << "nothing open";
        QTest::newRow("one position")
            << qint64(0) << qint64(0) << 1 << 0.10 << "1 position · 0.10 lots";
        // The share carries no sign: a loss of 12500 on 1000000 reads 1.25%, as a gain would.
        QTest::newRow("three positions") << qint64(1000000) << qint64(-12500) << 3 << 0.6
                                         << "1.25% of equity · 3 positions · 0.60 lots";
        // A lot sum of 0 drops the lots part, although positions are open.
        QTest::newRow("no lots") << qint64(1000000) << qint64(12500) << 2 << 0.0
                                 << "1.25% of equity · 2 positions";
        // 0.125 is exact in binary, so it is a true half and must give 0.13, where rounding to
        // even would give 0.12. The share is 100 / 800000 = 0.0125% and reads 0.01%.
        QTest::newRow("halves away from zero") << qint64(800000) << qint64(100) << 1 << 0.125
                                               << "0.01% of equity · 1 position · 0.13 lots";
    }
    void shareLine() {
        QFETCH(qint64, equity);
        QFETCH(qint64, floating);
        QFETCH(int, positions);
        QFETCH(double, lots);
        QFETCH(QString, line);
        QCOMPARE(stripShareLine(strip(equity, floating, std::nullopt, 0, positions, lots)), line);
    }

    void texts() {
        QCOMPARE(stripLevelText(std::nullopt), QStringLiteral("—"));
        QCOMPARE(stripLevelText(1234), QStringLiteral("1,234%"));
        QCOMPARE(stripLeverageText(std::nullopt), QStringLiteral("—"));
        QCOMPARE(stripLeverageText(500), QStringLiteral("1:500"));
        // The slim band has no scale, so the level itself is joined to the title.
        QCOMPARE(slimBandTitle(BandStage::marginCall, 95), QStringLiteral("Margin call · 95%"));
        QCOMPARE(slimBandTitle(BandStage::closeToCall, 1200),
                 QStringLiteral("Close to a margin call · 1,200%"));
        const OvColors& c = colours();
        // Zero is neither gain nor loss and keeps the text colour; one minor unit either way is
        // enough to change it.
        QCOMPARE(stripResultColour(usd(0), c), c.text);
        QCOMPARE(stripResultColour(usd(1), c), c.up);
        QCOMPARE(stripResultColour(usd(-1), c), c.down);
    }

    void dataFromFigures() {
        Me me = meWith(500000, -2500, 320);
        // The positions supply just their count and the sum of their lots, 0.1 + 0.25 = 0.35; the
        // rest is taken from the account's figures.
        const StripData d = stripDataFrom(me, {position(0.1), position(0.25)});
        QCOMPARE(d.equity, usd(500000));
        QCOMPARE(d.floating, usd(-2500));
        QCOMPARE(d.margin, me.margin);
        QCOMPARE(d.freeMargin, me.freeMargin);
        QCOMPARE(d.balance, me.balance);
        QCOMPARE(d.level, std::optional<qint64>(320));
        QCOMPARE(d.leverage, std::optional<qint64>(200));
        QCOMPARE(d.positions, 2);
        // A sum of doubles, so it is compared with a tolerance.
        QVERIFY(std::abs(d.lots - 0.35) < 1e-12);
    }

    // The marker stands where its formula says, on the painted scale.
    void markerPixels_data() {
        QTest::addColumn<qint64>("level");
        QTest::addColumn<double>("position");
        QTest::newRow("200") << qint64(200) << 0.74;
        QTest::newRow("75") << qint64(75) << 0.35;
        QTest::newRow("0: at the left edge") << qint64(0) << 0.0;
    }
    void markerPixels() {
        QFETCH(qint64, level);
        QFETCH(double, position);
        AccountStrip s(nullptr, true);
        s.setData(strip(100000, -300, level, 60000), 100, 50);
        // Resized after setData() because the hinted height depends on whether a band is due.
        s.resize(420, s.sizeHint().height());
        const QRectF scale = s.scaleRect();
        QVERIFY(!scale.isEmpty());
        const QRectF marker = s.markerRect();
        QCOMPARE(marker.left(), scale.left() + bandMarkerLeft(position, scale.width()));
        QCOMPARE(marker.size(), QSizeF(3, 12));
        const QImage image = render(&s);
        const int y = int(marker.center().y());
        // The left edge can fall between two pixels. One past its floor is wholly covered by the 3
        // px marker, so the sample is not mixed with the zone beside it.
        const int x = int(std::floor(marker.left())) + 1;
        QVERIFY(near(image.pixelColor(x, y), colours().text, 3));
        // Away from the marker: a zone, not the marker's colour.
        const int away = int(marker.left()) + (position < 0.5 ? 40 : -40);
        // The sample lies 40 px to the side with more room, which keeps it on the scale even when
        // the marker is at an edge.
        QVERIFY(!near(image.pixelColor(away, y), colours().text, 30));
    }

    // Slim, off and back, through the account's synced preferences.
    void bandSettings() {
        // A strip with a scope takes its band setting from the synced preferences, so the sign-in
        // and the routes come before the strip is built.
        QVERIFY(ready());
        AccountStrip s(f.scope.get(), true);
        // The level is taken as given and not worked out from the other figures: 95 makes this a
        // margin call, while the cushion comes from 100000 - 90000, which is 100.00.
        s.setData(strip(100000, -300, 95, 90000), 100, 50);
        s.resize(420, s.sizeHint().height());
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QVERIFY(prefsLoaded());
        QCOMPARE(s.bandSetting(), QStringLiteral("full"));
        QVERIFY(s.bandShown());
        QVERIFY(!s.isSlim());
        QCOMPARE(s.bandTitleText(), QStringLiteral("Margin call"));
        QCOMPARE(s.cushionLabel(), QStringLiteral("100.00 left"));
        QCOMPARE(s.toggleButton()->toolTip(), QStringLiteral("Shrink this"));
        QCOMPARE(s.hideButton()->toolTip(), QStringLiteral("Hide until the level changes"));
        QVERIFY(!s.scaleRect().isEmpty());
        // While the band is shown, the level cell and its dot stay away.
        QVERIFY(!s.levelDotShown());
        QVERIFY(!s.levelCell()->isVisible());
        const int fullHeight = s.sizeHint().height();

        QTest::mouseClick(s.toggleButton(), Qt::LeftButton);
        QTRY_VERIFY(s.isSlim());
        // The strip changing and the change reaching the server are two events, so each is waited
        // for.
        QTRY_COMPARE(bands(*f.server), QStringList{"slim"});
        QCOMPARE(s.bandTitleText(), QStringLiteral("Margin call · 95%"));
        QCOMPARE(s.toggleButton()->toolTip(), QStringLiteral("Show the scale"));
        QVERIFY(s.scaleRect().isEmpty());
        QVERIFY(s.sizeHint().height() < fullHeight);
        // No layout holds this strip, so the test gives it the new height itself before the next
        // click.
        s.resize(420, s.sizeHint().height());

        QTest::mouseClick(s.toggleButton(), Qt::LeftButton);
        QTRY_VERIFY(!s.isSlim() && s.bandShown());
        QCOMPARE(s.bandSetting(), QStringLiteral("full"));

        QTest::mouseClick(s.hideButton(), Qt::LeftButton);
        QTRY_VERIFY(!s.bandShown());
        // The list holds everything sent since the fixture was reset, so it grows with each step
        // and also shows that no extra request went out.
        QTRY_COMPARE(bands(*f.server), (QStringList{"slim", "full", "off"}));
        // The band is hidden but still due, so the dot and the level cell take its place.
        QVERIFY(s.levelDotShown());
        s.resize(420, s.sizeHint().height());
        QVERIFY(s.levelCell()->isVisible());
        // The dot in the level colour after "MARGIN LEVEL".
        const QImage image = render(&s);
        // The lowest 26 px of the cell are left out, so that a figure painted there in the level
        // colour cannot pass for the dot.
        QVERIFY(hasSolidPixel(image, s.levelCell()->geometry().adjusted(0, 0, 0, -26),
                              colours().warning));

        QTest::mouseClick(s.levelCell(), Qt::LeftButton);
        QTRY_VERIFY(s.bandShown());
        QVERIFY(!s.isSlim());
        QTRY_COMPARE(bands(*f.server), (QStringList{"slim", "full", "off", "full"}));

        // Off while not due: no dot, and the cell does nothing.
        QTest::mouseClick(s.hideButton(), Qt::LeftButton);
        QTRY_COMPARE(s.bandSetting(), QStringLiteral("off"));
        // The fifth change after slim, full, off and full. Waiting for it here gives the later
        // check a settled count.
        QTRY_COMPARE(bands(*f.server).size(), 5);
        // 500 is above twice the call level of 100, so no band is due.
        s.setData(strip(100000, -300, 500, 20000), 100, 50);
        QVERIFY(!s.levelDotShown());
        QVERIFY(!s.levelCell()->isVisible());
        const QRect cell = s.levelCell()->geometry();
        // The cell is hidden and would not get a click itself, so the click goes to the strip at
        // the place where the cell was.
        QTest::mouseClick(&s, Qt::LeftButton, {}, cell.center());
        QTest::qWait(50);  // time for a change to go out, to show that none does
        QCOMPARE(bands(*f.server).size(), 5);
        QCOMPARE(s.bandSetting(), QStringLiteral("off"));
        // A band due again stays hidden until the cell is tapped.
        s.setData(strip(100000, -300, 150, 60000), 100, 50);
        // 150 is within twice the call level, so the band is due again, yet the stored setting
        // still holds it back.
        QVERIFY(!s.bandShown());
        QVERIFY(s.levelDotShown());
    }

    void settingFromTheAccount() {
        QVERIFY(ready(QStringLiteral("slim")));
        AccountStrip s(f.scope.get(), true);
        // The figures may come before the preferences have loaded, so the strip has to take up the
        // slim setting on its own afterwards.
        s.setData(strip(100000, 0, 180, 50000), 100, 50);
        QVERIFY(prefsLoaded());
        QTRY_COMPARE(s.bandSetting(), QStringLiteral("slim"));
        QVERIFY(s.isSlim());
        QCOMPARE(s.bandTitleText(), QStringLiteral("Close to a margin call · 180%"));
    }

    // The terminal's layout gives the strip the height of its band.
    void heightFollowsTheBand() {
        QVERIFY(ready());
        QWidget frame;
        auto* column = new QVBoxLayout(&frame);
        auto* s = new AccountStrip(f.scope.get(), true);
        column->addWidget(s);
        // The stretch takes the spare room of the 600 px frame, so the strip is not pulled taller
        // than its hint.
        column->addStretch(1);
        s->setData(strip(100000, -300, 150, 60000), 100, 50);
        frame.resize(420, 600);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QVERIFY(prefsLoaded());
        QTRY_COMPARE(s->height(), s->sizeHint().height());
        const int full = s->height();
        // Changed through the provider and not with the strip's button, to show that the strip
        // follows a change made elsewhere.
        awaitTask(f.scope->notifier(prefsProvider).setMarginBand(QStringLiteral("slim")));
        QTRY_VERIFY(s->isSlim());
        QTRY_COMPARE(s->height(), s->sizeHint().height());
        const int slim = s->height();
        QVERIFY(slim < full);
        // 400 is above twice the call level, so the band goes altogether. That gives three
        // heights, falling from full to slim to none.
        s->setData(strip(100000, -300, 400, 20000), 100, 50);
        QTRY_COMPARE(s->height(), s->sizeHint().height());
        QVERIFY(s->height() < slim);
    }

    void compact() {
        // The compact kind has no band even at 45, which is below the stop-out level of 50, and it
        // makes no level cell, so levelCell() is null.
        AccountStrip s(nullptr, false);
        s.setData(strip(250000, -1200, 45, 200000), 100, 50);
        s.resize(400, s.sizeHint().height());
        QVERIFY(!s.bandShown());
        QVERIFY(!s.levelDotShown());
        QVERIFY(!s.levelCell());
        QVERIFY(s.scaleRect().isEmpty());
        const QImage image = render(&s);
        const OvColors& c = colours();
        QVERIFY(near(image.pixelColor(s.width() / 2, s.height() / 2), c.surface));
        // The running result and the level in the down colour, on the right.
        QVERIFY(hasSolidPixel(image, QRect(s.width() / 2, 30, s.width() / 2, 30), c.down));
        QVERIFY(hasSolidPixel(image, QRect(3 * s.width() / 4, 98, s.width() / 4, 22), c.down));
        // The left half at the same height must be free of the colour, which ties the figure to
        // the right side.
        QVERIFY(!hasSolidPixel(image, QRect(0, 30, s.width() / 2, 30), c.down));
    }

    // The chart screen's account sheet: a spinner until the figures arrive, then the compact
    // strip, following the figures while open.
    void accountSheet() {
        QVERIFY(ready());
        // The delay keeps the figures back long enough to see the spinner first.
        f.server->on("GET", kMe).json(200, levelFiveHundredFive()).delay(300);
        QWidget window;
        // showAccountSheet() finds the scope through the widget it is given, so this must come
        // before it.
        setScope(&window, f.scope.get());
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        showAccountSheet(&window);
        QTRY_VERIFY(!OvSheet::openSheets(&window).isEmpty());
        auto* body = findWidget<AccountSheetBody>(&window, false);
        QVERIFY(body);
        // Asked relative to the body, so the answer does not depend on whether the sheet around it
        // is already visible.
        QVERIFY(!body->strip()->isVisibleTo(body));
        QVERIFY(body->spinner()->isVisibleTo(body));
        QTRY_VERIFY(body->strip()->isVisibleTo(body));
        QVERIFY(!body->spinner()->isVisibleTo(body));
        QVERIFY(!body->strip()->isFull());
        QCOMPARE(body->strip()->data().equity, usd(101000));
        QCOMPARE(body->strip()->data().level, std::optional<qint64>(505));
        QVERIFY(!body->strip()->data().leverage);
        QCOMPARE(body->strip()->data().positions, 0);
        // The new answer is in place before refresh() asks for it. The sheet stays open, and its
        // strip must take up the new equity without being opened again.
        f.server->on("GET", kMe)
            .json(
                200,
                Json{{"login", "1"}, {"currency", "USD"}, {"balance", 100000}, {"equity", 99000}});
        f.scope->notifier(meProvider).refresh();
        QTRY_COMPARE(body->strip()->data().equity, usd(99000));

        // Outside the app's scope nothing opens.
        QWidget stray;
        // This widget was given no scope, so the call must come back without opening a sheet.
        showAccountSheet(&stray);
        QVERIFY(OvSheet::openSheets(&stray).isEmpty());
    }

    // ---- the wide strip

    void deskScales_data() {
        QTest::addColumn<Levels>("levels");
        QTest::addColumn<DeskScale>("scale");
        // The whole bar stands for 2.5 times the call level, here 250. So the stop-out mark is at
        // 50 / 250 = 0.2, the call mark at 100 / 250 = 0.4 and the marker at 150 / 250 = 0.6.
        QTest::newRow("150") << Levels{.level = 150, .call = 100, .stopOut = 50}
                             << DeskScale{.stopOut = 0.2, .call = 0.4, .marker = 0.6};
        QTest::newRow("100") << Levels{.level = 100, .call = 100, .stopOut = 50}
                             << DeskScale{.stopOut = 0.2, .call = 0.4, .marker = 0.4};
        QTest::newRow("201") << Levels{.level = 201, .call = 100, .stopOut = 50}
                             << DeskScale{.stopOut = 0.2, .call = 0.4, .marker = 0.804};
        // 400 / 250 = 1.6 is held at 1.
        QTest::newRow("400: the right end")
            << Levels{.level = 400, .call = 100, .stopOut = 50}
            << DeskScale{.stopOut = 0.2, .call = 0.4, .marker = 1.0};
        QTest::newRow("no level: the left end")
            << Levels{.level = std::nullopt, .call = 100, .stopOut = 50}
            << DeskScale{.stopOut = 0.2, .call = 0.4, .marker = 0.0};
        QTest::newRow("below 0") << Levels{.level = -30, .call = 100, .stopOut = 50}
                                 << DeskScale{.stopOut = 0.2, .call = 0.4, .marker = 0.0};
        QTest::newRow("stop-out 0") << Levels{.level = 150, .call = 100, .stopOut = 0}
                                    << DeskScale{.stopOut = 0.0, .call = 0.4, .marker = 0.6};
        // A call level of 0 leaves the bar no length to divide by. Both marks go to 0, and the
        // marker jumps to the right end for a level above 0.
        QTest::newRow("call 0, level above 0")
            << Levels{.level = 150, .call = 0, .stopOut = 0}
            << DeskScale{.stopOut = 0.0, .call = 0.0, .marker = 1.0};
        QTest::newRow("call 0, level 0") << Levels{.level = 0, .call = 0, .stopOut = 0}
                                         << DeskScale{.stopOut = 0.0, .call = 0.0, .marker = 0.0};
        // Even a stop-out level of 50 is put at 0 when the call level gives no scale.
        QTest::newRow("call 0, no level") << Levels{.level = std::nullopt, .call = 0, .stopOut = 50}
                                          << DeskScale{.stopOut = 0.0, .call = 0.0, .marker = 0.0};
    }
    void deskScales() {
        QFETCH(Levels, levels);
        QFETCH(DeskScale, scale);
        const DeskScale s = deskScale(levels.level, levels.call, levels.stopOut);
        QVERIFY(std::abs(s.stopOut - scale.stopOut) < 1e-9);
        QVERIFY(std::abs(s.call - scale.call) < 1e-9);
        QVERIFY2(std::abs(s.marker - scale.marker) < 1e-9, qPrintable(QString::number(s.marker)));
        // The marker is 2 px wide, so 1 comes off to centre it. Unlike the narrow strip's marker
        // it is not held inside the bar: at position 0 its left edge is at -1.
        QCOMPARE(deskMarkerLeft(s.marker, 200), s.marker * 200 - 1);
    }

    void deskColours_data() {
        QTest::addColumn<std::optional<qint64>>("level");
        QTest::addColumn<QRgb>("colour");  // 0 for the label colour
        // The table checks the type of each value it is given, so a bare number has to be wrapped
        // to fit the optional column.
        const auto l = [](qint64 v) { return std::optional<qint64>(v); };
        QTest::newRow("none") << std::optional<qint64>() << QRgb(0);
        QTest::newRow("50") << l(50) << kDeskRed;
        // Each limit belongs to the worse colour: 100 is still red, 200 still amber, and 201 is
        // the first green level.
        QTest::newRow("100") << l(100) << kDeskRed;
        QTest::newRow("150") << l(150) << kDeskAmber;
        QTest::newRow("200") << l(200) << kDeskAmber;
        QTest::newRow("201") << l(201) << kDeskGreen;
    }
    void deskColours() {
        QFETCH(std::optional<qint64>, level);
        QFETCH(QRgb, colour);
        const QColor expected =
            colour == 0 ? withOpacity(colours().text, 0.6) : QColor::fromRgba(colour);
        QCOMPARE(deskLevelColour(level, 100, colours()), expected);
        QCOMPARE(deskLevelText(level), level ? QString::number(*level) + "%" : QStringLiteral("—"));
    }

    void deskTexts_data() {
        QTest::addColumn<qint64>("equity");
        QTest::addColumn<qint64>("floating");
        QTest::addColumn<QList<double>>("lots");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QRgb>("colour");  // 0 for the on-surface colour
        // This line keeps its parts at zero, unlike the narrow strip's: it writes 0 positions and
        // 0.00 lots, and 0.00% when the equity is 0.
        QTest::newRow("zero result") << qint64(1000000) << qint64(0) << QList<double>{}
                                     << "0.00% of equity · 0 positions · 0.00 lots" << QRgb(0);
        QTest::newRow("equity 0") << qint64(0) << qint64(500) << QList<double>{1.0}
                                  << "0.00% of equity · 1 position · 1.00 lots" << kDeskGreen;
        // 25000 / 1000000 = 2.50%, again without a sign; the colour is what tells a loss from a
        // gain.
        QTest::newRow("loss of 250.00 on 10,000.00")
            << qint64(1000000) << qint64(-25000) << QList<double>{0.1, 0.2, 0.3}
            << "2.50% of equity · 3 positions · 0.60 lots" << kDeskRed;
    }
    void deskTexts() {
        QFETCH(qint64, equity);
        QFETCH(qint64, floating);
        QFETCH(QList<double>, lots);
        QFETCH(QString, line);
        QFETCH(QRgb, colour);
        QList<Position> open;
        for (double l : lots) open << position(l);
        const Me me = meWith(equity, floating, 300);
        QCOMPARE(deskShareLine(me, open), line);
        const QColor expected = colour == 0 ? colours().text : QColor::fromRgba(colour);
        QCOMPARE(deskResultColour(me.floating, colours()), expected);
        DesktopStrip s;
        s.resize(1480, 100);
        // The strip holds its height at 86 px although 100 was asked for.
        QCOMPARE(s.height(), 86);
        s.setData(me, open, 100, 50);
        // The arrow has an area exactly when there is a gain or a loss to point at.
        QCOMPARE(s.arrowRect().isEmpty(), floating == 0);
        // The last figure of the caption is twice the call level, 2 * 100 = 200.
        QCOMPARE(deskScaleCaption(100, 50), QStringLiteral("stop-out 50 · call 100 · safe 200+"));
    }

    void deskPixels_data() {
        QTest::addColumn<std::optional<qint64>>("level");
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("stopOut");
        QTest::addColumn<double>("marker");
        QTest::addColumn<QList<QRgb>>("bands");  // at 0.1, 0.3, 0.7 of the bar
        // With stop-out 50 and call 100 the zones meet at 0.2 and 0.4, so the three sample points
        // fall into one zone each.
        const QList<QRgb> normal{kDeskRed, kDeskAmber, kDeskGreen};
        QTest::newRow("150") << std::optional<qint64>(150) << 100 << 50 << 0.6 << normal;
        QTest::newRow("no level") << std::optional<qint64>() << 100 << 50 << 0.0 << normal;
        // Both marks are at 0, so the first two zones have no width and the whole bar is green.
        QTest::newRow("call 0") << std::optional<qint64>(150) << 0 << 0 << 1.0
                                << QList<QRgb>{kDeskGreen, kDeskGreen, kDeskGreen};
    }
    void deskPixels() {
        QFETCH(std::optional<qint64>, level);
        QFETCH(int, call);
        QFETCH(int, stopOut);
        QFETCH(double, marker);
        QFETCH(QList<QRgb>, bands);
        DesktopStrip s;
        s.resize(1480, 86);
        s.setData(meWith(1000000, -25000, level), {}, call, stopOut);
        const QRectF bar = s.barRect();
        QVERIFY(bar.width() > 100);
        const QRectF m = s.markerRect();
        QCOMPARE(m.left(), bar.left() + marker * bar.width() - 1);
        QCOMPARE(m.size(), QSizeF(2, 11));
        const QImage image = render(&s);
        const int y = int(bar.center().y());
        const QList<double> at{0.1, 0.3, 0.7};
        for (int i = 0; i < 3; ++i) {
            const int x = int(bar.left() + at[i] * bar.width());
            // A sample on or right beside the marker could show the marker's colour and not the
            // zone's, so it is left out.
            if (std::abs(x - m.center().x()) < 4) continue;
            QVERIFY2(near(image.pixelColor(x, y), QColor::fromRgba(bands[i]), 3),
                     qPrintable(image.pixelColor(x, y).name()));
        }
        // One past the floor is a pixel that the 2 px marker covers wholly. The range check below
        // keeps the sample inside the image.
        const int mx = int(std::floor(m.left())) + 1;
        if (mx >= 0 && mx < image.width())
            QVERIFY(near(image.pixelColor(mx, int(m.top()) + 1), colours().text, 3));
        // The line under the strip.
        QVERIFY(near(image.pixelColor(700, 85), withOpacity(colours().text, 0.08), 3));
    }

    // Short of room the labels shorten first; a figure is never cut.
    void deskFiguresReadWhole_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<qint64>("equity");
        QTest::addColumn<bool>("labelsWhole");
        QTest::newRow("first window") << 1480 << qint64(1000000) << true;
        QTest::newRow("smallest window") << 1100 << qint64(1000000) << true;
        QTest::newRow("millions, smallest window") << 1100 << qint64(1234567890) << true;
        // The equity is 12,345,678.90. At 1040 px at least one label has to give way, while 1100
        // px still has room for them all.
        QTest::newRow("millions, narrow screen") << 1040 << qint64(1234567890) << false;
    }
    void deskFiguresReadWhole() {
        QFETCH(int, width);
        QFETCH(qint64, equity);
        QFETCH(bool, labelsWhole);
        DesktopStrip s;
        s.resize(width, 86);
        const Me me = meWith(equity, -25000, 505);
        s.setData(me, {position(0.1)}, 100, 50);
        // Made before render(), so that it is in place while the strip paints.
        PaintedTexts painted;
        render(&s);
        const QStringList values = {me.floating.format(true),      me.equity.format(),
                                    me.balance.format(),           me.margin.format(),
                                    me.freeMargin.format(),        deskLevelText(me.marginLevel),
                                    stripLeverageText(me.leverage)};
        for (const QString& value : values) {
            const QList<PaintedText> lines = painted.of(value);
            // Every figure is expected exactly once, so the test figures must differ from one
            // another as text.
            QVERIFY2(lines.size() == 1, qPrintable(value));
            QVERIFY2(lines.first().whole(), qPrintable(value + " reads " + lines.first().shown));
        }
        const QStringList labels = {"EQUITY",      "BALANCE",      "MARGIN USED",
                                    "FREE MARGIN", "MARGIN LEVEL", "LEVERAGE"};
        // Gathered over all the labels, as a shortened one is expected in the narrowest case.
        // Which label gives way is left open, but each must still be painted once.
        bool allWhole = true;
        for (const QString& label : labels) {
            const QList<PaintedText> lines = painted.of(label);
            QVERIFY2(lines.size() == 1, qPrintable(label));
            allWhole = allWhole && lines.first().whole();
        }
        QCOMPARE(allWhole, labelsWhole);
    }
};

QTEST_MAIN(TestAccountStrip)
#include "tst_accountstrip.moc"
