// The indicators sheet on a scripted service: a study added from the library reaches the
// preferences and the upload, the limit of 12, the category chips under the wheel, the parameter
// editor, copying and importing.

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

#include "awaittask.h"
#include "gestures.h"
#include "prefsfixture.h"
#include "scriptserver.h"
#include "shots.h"
#include "state/prefs.h"
#include "ui/chart/indicatorpresets.h"
#include "ui/chart/indicatorssheet.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/scopeof.h"
#include "ui/common/toast.h"
#include "widgetfind.h"
#include "widgettheme.h"

using namespace ov;
using namespace ov::test;

namespace {

// Drives the real indicators sheet in a shown window against a scripted server and checks what
// ends up in the preferences and in the requests sent. The tests start from open(), which scripts
// the preference replies, signs in, waits for the preferences to load and returns the sheet.
// Clicks go to widgets found by object name, and outcomes are read back through studies(), which
// asks the preferences provider rather than the sheet. Uploads and rebuilt rows arrive on later
// turns of the event loop, so such checks wait with the QTRY macros.
const QString kPrefs = t(QStringLiteral("/preferences"));

// Wraps a chart object the way the preferences reply nests it, under mobile.chart.
Json prefsWith(Json chart) {
    return Json{{"mobile", Json{{"chart", std::move(chart)}}}};
}

}  // namespace

class TestIndicatorsSheet : public QObject {
    Q_OBJECT

    StateFixture f;
    // Declared after the fixture, so it is destroyed before the scope it points to.
    std::unique_ptr<QWidget> m_window;

    // Replies are scripted before signing in, so a read started by the sign-in already has its
    // answer. The sheet is shown once the preferences have a value, since its studies come from
    // them. Returns null when the sign-in fails, the window is not exposed or the preferences do
    // not load within 5 seconds, so callers check the result first.
    IndicatorsSheet* open(const Json& chart = Json::object()) {
        f.server->on("GET", kPrefs).json(200, prefsWith(chart));
        f.server->on("PATCH", kPrefs).json(200, Json::object());
        if (!f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1")))) return nullptr;
        m_window = std::make_unique<QWidget>();
        setScope(m_window.get(), f.scope.get());
        m_window->resize(1000, 800);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
        if (!QTest::qWaitFor([this] { return f.scope->read(prefsProvider).hasValue(); }, 5000))
            return nullptr;
        showIndicatorsSheet(m_window.get());
        return findWidget<IndicatorsSheet>(m_window.get(), false);
    }
    // Parses the studies afresh from the provider's current value, so a QTRY macro around it sees
    // a change as soon as it lands. Indexing [0] needs a study to be there already.
    std::vector<IndSpec> studies() {
        return specsFrom(f.scope->read(prefsProvider).value().chart());
    }
    // Searches the whole subtree and returns null when nothing matches. Hidden widgets are found
    // too, which syncErrorRowRetries() needs to get hold of the row before it shows.
    template <typename T = QWidget>
    T* named(QWidget* root, const QString& name) {
        return root->findChild<T*>(name);
    }
    // With OV_SHOTS naming a folder, a picture of the window there.
    void shot(const QString& name) { ov::test::shot(m_window.get(), name); }

private slots:
    void init() {
        useAppTheme(QStringLiteral("dark"));
        f.reset();
    }
    void cleanup() {
        m_window.reset();
        // A sheet that goes with its window hands its waiter back on the next turn of the loop.
        QCoreApplication::processEvents();
        // The window holds a raw pointer to the scope, so the scope goes after the window and its
        // pending events.
        f.scope.reset();
    }

    void addedStudyIsStoredAndUploaded() {
        IndicatorsSheet* sheet = open();
        QVERIFY(sheet);
        shot(QStringLiteral("indicators-library"));
        QTest::mouseClick(named(sheet, QStringLiteral("add:rsi")), Qt::LeftButton);
        QTRY_COMPARE(studies().size(), std::size_t(1));
        QCOMPARE(studies()[0].key(), std::string("rsi"));
        // Row buttons are named by study id, and a study added from the library gets its id at run
        // time, so the name is built from the stored study.
        QTRY_VERIFY(named(sheet, QStringLiteral("edit:") + studies()[0].id()));
        // The macro runs the lambda again on each try, so a PATCH that arrives late is still
        // found.
        QTRY_VERIFY([&] {
            for (const RecordedRequest& r : f.server->requests()) {
                if (r.method == "PATCH" && r.body.contains("\"rsi\"")) return true;
            }
            return false;
        }());
        // Removing it again.
        QTest::mouseClick(named(sheet, QStringLiteral("remove:") + studies()[0].id()),
                          Qt::LeftButton);
        QTRY_VERIFY(studies().empty());
    }

    // The study's row goes once its own remove button has finished its click.
    void removedRowOutlivesItsClick() {
        IndicatorsSheet* sheet =
            open(withSpecs(Json::object(), {IndSpec(QStringLiteral("a"), "sma")}));
        QVERIFY(sheet);
        // The QPointer turns null when the button is deleted, which lets the test tell a hidden
        // button from a destroyed one.
        QPointer<QWidget> remove = named(sheet, QStringLiteral("remove:a"));
        QVERIFY(remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        // Checked without waiting: the study is gone once the click returns, but the button is
        // still alive and merely hidden. Deleting it inside its own click would leave the click
        // handling running on a destroyed object; a later turn of the event loop deletes it.
        QVERIFY(studies().empty());
        QVERIFY(remove);
        QVERIFY(!remove->isVisible());
        QTRY_VERIFY(!remove);
        QVERIFY(!named(sheet, QStringLiteral("remove:a")));
    }

    // The sheet takes up to 80% of the window's height.
    void sheetHeight() {
        QVERIFY(open());
        const QList<OvSheet*> sheets = OvSheet::openSheets(m_window.get());
        QCOMPARE(sheets.size(), 1);
        // 80% of the 800 pixel window made by open(): 800 × 0.8 = 640.
        QCOMPARE(sheets[0]->panelTarget().height(), 640);
    }

    // A plain wheel over the category chips scrolls them sideways, so the last ones can be
    // chosen; turned back it returns to the first.
    void chipsFollowTheWheel() {
        IndicatorsSheet* sheet = open();
        QVERIFY(sheet);
        auto* row = named<QScrollArea>(sheet, QStringLiteral("chips"));
        QWidget* last = named(sheet, QStringLiteral("chip:Statistics"));
        QVERIFY(row && last);
        QTRY_VERIFY(row->viewport()->width() > 0);
        // The chip's rectangle is moved into viewport coordinates and must lie wholly inside, so a
        // chip cut off at the edge counts as out of view.
        const auto inView = [&](QWidget* chip) {
            const QRect r(chip->mapTo(row->viewport(), QPoint()), chip->size());
            return row->viewport()->rect().contains(r);
        };
        // If the last chip fitted from the start, the check after the wheel would prove nothing.
        QVERIFY(!inView(last));
        QVERIFY(waitForSheet(m_window.get()));
        // The turn has x = 0 and y = -20, so the sideways movement has to come from the row
        // turning vertical steps into horizontal ones.
        wheelTurn(row, row->rect().center(), QPoint(0, -20));
        QVERIFY(inView(last));
        QTest::mouseClick(last, Qt::LeftButton);
        // An empty list would let the loop below pass without comparing a category.
        QVERIFY(sheet->listedKeys().size() > 0);
        for (const QString& key : sheet->listedKeys())
            QCOMPARE(defFor(QStringView(key))->category, QStringLiteral("Statistics"));
        wheelTurn(row, row->rect().center(), QPoint(0, 20));
        QVERIFY(inView(named(sheet, QStringLiteral("chip:All"))));
        QCOMPARE(row->horizontalScrollBar()->value(), 0);
    }

    void syncErrorRowRetries() {
        IndicatorsSheet* sheet = open();
        QVERIFY(sheet);
        QWidget* row = named(sheet, QStringLiteral("syncError"));
        QVERIFY(row && !row->isVisible());
        // Scripting the route again replaces the 200 reply set in open(), so the next upload
        // fails.
        f.server->on("PATCH", kPrefs).json(500, Json{{"error", "down"}});
        sheet->add(*defFor(std::string_view("ema")));
        QTRY_VERIFY(row->isVisible());
        QCOMPARE(findWidget<OvLabel>(row)->text(), kPreferenceSyncNotice);
        QCOMPARE(studies().size(), std::size_t(1));  // kept on this device
        f.server->on("PATCH", kPrefs).json(200, Json::object());
        QTest::mouseClick(named(row, QStringLiteral("retry")), Qt::LeftButton);
        QTRY_VERIFY(!row->isVisible());
    }

    void twelveAtMost() {
        std::vector<IndSpec> twelve;
        // Ids run from i0 to i11, so one study can be removed by id below. They share one key: the
        // limit counts studies, not kinds.
        for (int i = 0; i < 12; ++i) twelve.emplace_back(QStringLiteral("i%1").arg(i), "sma");
        IndicatorsSheet* sheet = open(withSpecs(Json::object(), twelve));
        QVERIFY(sheet);
        sheet->add(*defFor(std::string_view("ema")));
        // The refusal is immediate, so the toast is looked up without waiting and the count is
        // still 12.
        QWidget* shown = currentToast(m_window.get());
        QVERIFY(shown);
        QCOMPARE(studies().size(), std::size_t(12));
        // Removing one gives 11, so the same add now succeeds, brings the count back to 12 and
        // puts the new study last.
        sheet->remove(QStringLiteral("i3"));
        QTRY_COMPARE(studies().size(), std::size_t(11));
        sheet->add(*defFor(std::string_view("ema")));
        QTRY_COMPARE(studies().size(), std::size_t(12));
        QCOMPARE(studies().back().key(), std::string("ema"));
    }

    void searchAndChips() {
        IndicatorsSheet* sheet = open(Json{{"indicator_favourites", Json::array({"rsi"})}});
        QVERIFY(sheet);
        // The search looks beyond the key: "atr" is listed for a word that its key does not
        // contain.
        QTest::keyClicks(sheet->searchField(), QStringLiteral("Average"));
        QVERIFY(sheet->listedKeys().contains(QStringLiteral("atr")));
        // With the search text still in the field, the Trend chip drops atr and keeps sma.
        QTest::mouseClick(named(sheet, QStringLiteral("chip:Trend")), Qt::LeftButton);
        QVERIFY(!sheet->listedKeys().contains(QStringLiteral("atr")));
        QVERIFY(sheet->listedKeys().contains(QStringLiteral("sma")));
        sheet->searchField()->clear();
        QTest::mouseClick(named(sheet, QStringLiteral("chip:Favourites")), Qt::LeftButton);
        QCOMPARE(sheet->listedKeys(), QStringList{QStringLiteral("rsi")});
        // Marking macd while the Favourites chip is chosen adds it to the visible list at once. It
        // comes after rsi both there and in the preferences, so new favourites go to the end.
        QTest::mouseClick(named(sheet, QStringLiteral("fav:macd")), Qt::LeftButton);
        QTRY_COMPARE(sheet->listedKeys(),
                     (QStringList{QStringLiteral("rsi"), QStringLiteral("macd")}));
        QCOMPARE(favouritesOf(f.scope->read(prefsProvider).value().chart()),
                 (QStringList{QStringLiteral("rsi"), QStringLiteral("macd")}));
    }

    void parameterEditor() {
        IndicatorsSheet* sheet =
            open(withSpecs(Json::object(), {IndSpec(QStringLiteral("a"), "sma")}));
        QVERIFY(sheet);
        QTest::mouseClick(named(sheet, QStringLiteral("edit:a")), Qt::LeftButton);
        StudyParamsSheet* editor = nullptr;
        // The assignment is part of the retried expression, so the lookup repeats until the editor
        // exists.
        QTRY_VERIFY((editor = findWidget<StudyParamsSheet>(m_window.get(), false)));
        // The study was created without parameters, so 20 is its default period.
        QCOMPARE(editor->field(0)->text(), QStringLiteral("20"));
        const IndValues before = studies()[0].params();
        // 0 is below the minimum of 1, so Apply is refused: the error names the range, the stored
        // parameters stay as they were and the editor stays open.
        editor->field(0)->setText(QStringLiteral("0"));
        QTest::mouseClick(named(editor, QStringLiteral("apply")), Qt::LeftButton);
        QCOMPARE(editor->error(), QStringLiteral("Period must be between 1.0 and 500.0."));
        shot(QStringLiteral("indicators-params-error"));
        QCOMPARE(studies()[0].params(), before);
        QVERIFY(editor->isVisible());
        // The period is kept as a whole number, so 14.6 is accepted and stored as 15. The id
        // remains "a": the study is edited in place, not replaced.
        editor->field(0)->setText(QStringLiteral("14.6"));
        QTest::mouseClick(named(editor, QStringLiteral("apply")), Qt::LeftButton);
        QTRY_COMPARE(studies()[0].params(), (IndValues{{"period", 15.0}}));
        QCOMPARE(studies()[0].id(), QStringLiteral("a"));
    }

    // A decimal parameter shows its value as stored, in the list and in the editor; Apply without
    // an edit uploads nothing, an edit stores the text typed.
    void decimalParameterText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        // An empty text tells the test to leave the field alone.
        QTest::newRow("untouched") << QString() << 1.005;
        QTest::newRow("edited") << QStringLiteral("1.2") << 1.2;
        QTest::newRow("typed as shown") << QStringLiteral("1.010") << 1.01;
    }
    void decimalParameterText() {
        QFETCH(QString, typed);
        QFETCH(double, stored);
        IndicatorsSheet* sheet = open(withSpecs(
            Json::object(), {IndSpec(QStringLiteral("a"), "bollinger", {{"deviations", 1.005}})}));
        QVERIFY(sheet);
        QStringList shown;
        for (const OvLabel* l : sheet->findChildren<OvLabel*>()) shown << l->text();
        QVERIFY2(shown.contains(QStringLiteral("20, 1.005")), qPrintable(shown.join(" | ")));
        QTest::mouseClick(named(sheet, QStringLiteral("edit:a")), Qt::LeftButton);
        StudyParamsSheet* editor = nullptr;
        QTRY_VERIFY((editor = findWidget<StudyParamsSheet>(m_window.get(), false)));
        QCOMPARE(editor->field(1)->text(), QStringLiteral("1.005"));
        if (!typed.isEmpty()) editor->field(1)->setText(typed);
        const int patches = f.server->count("PATCH", kPrefs);
        const QPointer<StudyParamsSheet> closing(editor);
        QTest::mouseClick(named(editor, QStringLiteral("apply")), Qt::LeftButton);
        // The editor may be hidden first or already deleted; the QPointer accepts either without
        // touching freed memory.
        QTRY_VERIFY(!closing || !closing->isVisible());
        QTRY_COMPARE(studies()[0].params(), (IndValues{{"period", 20.0}, {"deviations", stored}}));
        // Uploads go one after another: a change made now is the next one sent.
        awaitTask(f.scope->notifier(prefsProvider).setTimeframe(QStringLiteral("H4")));
        // Untouched, the timeframe change is the one upload, so the count grows by 1. Edited, the
        // parameters go first and the timeframe second, so it grows by 2. The timeframe upload
        // marks the point by which an unwanted study upload would have shown up.
        QTRY_COMPARE(f.server->count("PATCH", kPrefs), patches + (typed.isEmpty() ? 1 : 2));
        if (typed.isEmpty()) QVERIFY(!f.server->requests().last().body.contains("indicators"));
    }

    void copyAndImport() {
        IndicatorsSheet* sheet =
            open(withSpecs(Json::object(), {IndSpec(QStringLiteral("a"), "sma", {{"period", 9}}),
                                            IndSpec(QStringLiteral("b"), "rsi")}));
        QVERIFY(sheet);
        QTest::mouseClick(named(sheet, QStringLiteral("copyPreset")), Qt::LeftButton);
        const QString text = QApplication::clipboard()->text();
        QVERIFY(text.startsWith(QStringLiteral(R"({"format":"orvane-indicators","version":1,)")));
        QVERIFY(currentToast(m_window.get()));

        QTest::mouseClick(named(sheet, QStringLiteral("importPreset")), Qt::LeftButton);
        PresetDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = sheet->findChild<PresetDialog*>()));
        // Valid JSON with the right format name but nothing else is refused: the dialog stays open
        // with its error and the two studies are untouched.
        dialog->textField()->setPlainText(QStringLiteral("{\"format\":\"orvane-indicators\"}"));
        QTest::mouseClick(named(dialog, QStringLiteral("confirm")), Qt::LeftButton);
        QCOMPARE(dialog->error(), kImportErrorText);
        QVERIFY(dialog->isVisible());
        QCOMPARE(studies().size(), std::size_t(2));

        dialog->textField()->setPlainText(text);
        QTest::mouseClick(named(dialog, QStringLiteral("confirm")), Qt::LeftButton);
        // Imported studies get new ids, so a first id other than "a" shows that the import has
        // landed. The count stays 2 instead of growing to 4, because the import replaces the
        // studies, and the period of 9 survives the round trip.
        QTRY_VERIFY(studies()[0].id() != QStringLiteral("a"));
        QCOMPARE(studies().size(), std::size_t(2));
        QCOMPARE(studies()[0].key(), std::string("sma"));
        QCOMPARE(studies()[0].params(), (IndValues{{"period", 9.0}}));
        QCOMPARE(studies()[1].key(), std::string("rsi"));
    }

    void savedPresetLoads() {
        IndicatorsSheet* sheet =
            open(withSpecs(Json::object(), {IndSpec(QStringLiteral("a"), "macd")}));
        QVERIFY(sheet);
        QTest::mouseClick(named(sheet, QStringLiteral("savePreset")), Qt::LeftButton);
        PresetDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = sheet->findChild<PresetDialog*>()));
        // The surrounding spaces are trimmed before the name is stored.
        QTest::keyClicks(dialog->nameField(), QStringLiteral("  Momentum set  "));
        QTest::mouseClick(named(dialog, QStringLiteral("confirm")), Qt::LeftButton);
        QTRY_COMPARE(presetNames(f.scope->read(prefsProvider).value().chart()),
                     QStringList{QStringLiteral("Momentum set")});
        // With the list emptied first, the macd found after loading must come from the preset.
        sheet->remove(QStringLiteral("a"));
        QTRY_VERIFY(studies().empty());
        shot(QStringLiteral("indicators-presets"));
        if (!qEnvironmentVariableIsEmpty("OV_SHOTS")) {
            auto* picker = sheet->findChild<QComboBox*>(QStringLiteral("loadPreset"));
            picker->showPopup();
            shot(QStringLiteral("indicators-presets-open"));
            // A popup with a window of its own is not part of the main window's picture, so it is
            // grabbed separately.
            if (QWidget* popup = picker->view()->window(); popup != m_window.get())
                popup->grab().save(qEnvironmentVariable("OV_SHOTS") +
                                   QStringLiteral("/indicators-presets-list.png"));
            picker->hidePopup();
        }
        sheet->loadPreset(QStringLiteral("Momentum set"));
        QTRY_COMPARE(studies().size(), std::size_t(1));
        QCOMPARE(studies()[0].key(), std::string("macd"));
        QVERIFY(studies()[0].id() != QStringLiteral("a"));
    }
};

QTEST_MAIN(TestIndicatorsSheet)
#include "tst_indicatorssheet.moc"
