// The chart settings page on a scripted service: what it shows with no stored settings, each
// choice saved at once into the chart preferences with the preview following, the taps that
// write nothing, and the way back from the page.

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

#include "prefsfixture.h"
#include "scriptserver.h"
#include "shellfixture.h"
#include "shots.h"
#include "state/prefs.h"
#include "ui/chart/chartsettingsscreen.h"
#include "ui/common/ovswitch.h"
#include "ui/common/scopeof.h"
#include "ui/common/segmented.h"
#include "widgettheme.h"

using namespace ov;
using namespace ov::test;

namespace {
// Scripted for reading and writing alike: open() gives GET and PATCH on this path their own
// answers.
const QString kPrefs = t(QStringLiteral("/preferences"));
}

// A case passes its chart preferences to open(), clicks the real controls, then compares what
// stored() reads from prefsProvider and the rectangles the preview reports. Values are compared
// with QTRY where a click needs the event loop to take effect.
class TestChartSettings : public QObject {
    Q_OBJECT

    StateFixture f;
    // Owns the page as well, which is its child, so m_screen dangles once this is reset.
    std::unique_ptr<QWidget> m_window;
    ChartSettingsScreen* m_screen = nullptr;

    // The answers are scripted before signing in, and the page is built after the preferences have
    // a value, so its first state comes from the given chart object. False means that sign-in,
    // loading or showing the window did not succeed.
    bool open(const Json& chart) {
        f.server->on("GET", kPrefs).json(200, Json{{"mobile", Json{{"chart", chart}}}});
        // Neither answer carries a changed value, so a new value seen through stored() is one the
        // client holds itself.
        f.server->on("PATCH", kPrefs).json(200, Json::object());
        if (!f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1")))) return false;
        if (!QTest::qWaitFor([this] { return f.scope->read(prefsProvider).hasValue(); }, 5000))
            return false;
        m_window = std::make_unique<QWidget>();
        setScope(m_window.get(), f.scope.get());
        m_window->resize(600, 900);
        m_screen = new ChartSettingsScreen(*f.scope, m_window.get());
        m_screen->resize(600, 900);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }
    // Reads the provider afresh at each call, which lets QTRY_COMPARE poll it. The preferences
    // must have a value first, as open() ensures.
    ChartView stored() { return chartViewOf(f.scope->read(prefsProvider).value().chart()); }
    void shot(const QString& name) { ov::test::shot(m_window.get(), name); }
    // Counts PATCH requests on any path; the comparison adds 1 or 0 for each recorded request.
    int patches() {
        int n = 0;
        for (const RecordedRequest& r : f.server->requests()) n += r.method == "PATCH";
        return n;
    }

private slots:
    void init() { f.reset(); }
    void cleanup() {
        // The page was built on a reference to the scope, so the window goes first.
        m_window.reset();
        f.scope.reset();
    }

    void defaults() {
        useAppTheme(QStringLiteral("dark"));
        QVERIFY(open(Json::object()));
        QCOMPARE(m_screen->sizeChoice()->index(), 2);
        QCOMPARE(m_screen->positionChoice()->index(), 0);
        QCOMPARE(m_screen->crosshairChoice()->index(), 1);
        QVERIFY(m_screen->hideSwitch()->isOn());
        QVERIFY(m_screen->gridSwitch()->isOn());
        ChartSettingsPreview* preview = m_screen->preview();
        QCOMPARE(preview->dockRect().height(), 66.0);
        // Position 0 puts the dock under the plot; y grows downwards, so its top is the larger
        // value.
        QVERIFY(preview->dockRect().top() > preview->plotRect().bottom());
        shot(QStringLiteral("chart-settings-dark"));
        useAppTheme(QStringLiteral("light"));
        shot(QStringLiteral("chart-settings-light"));
    }

    void eachChoiceSaves() {
        // The grid value is neither of the two that the switch writes, yet must show as on. The
        // other key has no control on the page and must survive the writes.
        QVERIFY(open(Json{{"view", Json{{"grid", "dense"}}}, {"keep", 7}}));
        QVERIFY(m_screen->gridSwitch()->isOn());
        QTest::mouseClick(m_screen->positionChoice()->segment(1), Qt::LeftButton);
        QTRY_COMPARE(stored().dockPos, QStringLiteral("top"));
        QTRY_COMPARE(m_screen->preview()->dockRect().top(), 12.0);
        // The dock fills 12 to 78, being 66 high, and the plot starts where it ends.
        QCOMPARE(m_screen->preview()->plotRect().top(), 12.0 + 66);
        QTest::mouseClick(m_screen->positionChoice()->segment(2), Qt::LeftButton);
        QTRY_VERIFY(m_screen->preview()->dockRect().isEmpty());
        QTest::mouseClick(m_screen->sizeChoice()->segment(0), Qt::LeftButton);
        QTRY_COMPARE(stored().dockSize, QStringLiteral("xs"));
        QTest::mouseClick(m_screen->gridSwitch(), Qt::LeftButton);
        QTRY_COMPARE(stored().grid, QStringLiteral("none"));
        // Off and on again gives the normal grid; the dense one from before is not brought back.
        QTest::mouseClick(m_screen->gridSwitch(), Qt::LeftButton);
        QTRY_COMPARE(stored().grid, QStringLiteral("normal"));
        QTest::mouseClick(m_screen->hideSwitch(), Qt::LeftButton);
        QTRY_VERIFY(!stored().hideDockDrawing);
        QTest::mouseClick(m_screen->crosshairChoice()->segment(0), Qt::LeftButton);
        QTRY_COMPARE(stored().crosshair, QStringLiteral("off"));
        // Asks for more than zero, so the case does not fix how many requests the seven clicks
        // lead to.
        QTRY_VERIFY(patches() > 0);
        // Each write carries the fields and keys written before it.
        QCOMPARE(stored().dockSize, QStringLiteral("xs"));
        QVERIFY(f.scope->read(prefsProvider).value().chart()["keep"] == Json(7));
    }

    // One control shows a stored value and the other its default. Comparing the whole chart object
    // also catches a default being written out as a new key.
    void currentSegmentWritesNothing() {
        QVERIFY(open(Json{{"view", Json{{"crosshair", "always"}}}}));
        QCOMPARE(m_screen->crosshairChoice()->index(), 1);
        const Json before = f.scope->read(prefsProvider).value().chart();
        QTest::mouseClick(m_screen->crosshairChoice()->segment(1), Qt::LeftButton);
        QTest::mouseClick(m_screen->sizeChoice()->segment(2), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(f.scope->read(prefsProvider).value().chart() == before);
    }

    // Pushed over the terminal, the page shows its back control at once; a click on it or Esc
    // returns to the terminal, with the focus on a field of the terminal beforehand.
    void backReturns_data() {
        QTest::addColumn<bool>("esc");
        QTest::newRow("back control") << false;
        QTest::newRow("Esc") << true;
    }
    void backReturns() {
        QFETCH(bool, esc);
        f.server->on("GET", kPrefs).json(200, Json{{"mobile", Json{{"chart", Json::object()}}}});
        QVERIFY(f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1"))));
        NavHost host(*f.scope, QSize(900, 700));
        // A child of the terminal page, which therefore deletes it.
        auto* field = new QLineEdit(host.home);
        host.show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        showChartSettings(field);
        QCOMPARE(host.nav->depth(), 2);
        auto* page = qobject_cast<ChartSettingsScreen*>(host.nav->top());
        QVERIFY(page);
        auto* back = page->findChild<QWidget*>(QStringLiteral("chartSettingsBack"));
        QVERIFY(back);
        QVERIFY(back->isVisible());
        // The key goes to the window and not to a chosen widget, so the focus left by the push
        // decides who receives it.
        if (esc)
            QTest::keyClick(host.window.windowHandle(), Qt::Key_Escape);
        else
            QTest::mouseClick(back, Qt::LeftButton);
        // Compared without waiting: the page must be off the stack when the click or key returns.
        QCOMPARE(host.nav->depth(), 1);
        QVERIFY(field->isVisible());
    }
};

QTEST_MAIN(TestChartSettings)
#include "tst_chartsettings.moc"
