/*
 * Checks that reading the terminal inputs leaves the global sound switches alone and that a
 * separate call then sets them from the stored preferences.
 */
#include <QTest>

#include "awaittask.h"
#include "core/sounds.h"
#include "state/prefs.h"
#include "statefixture.h"
#include "ui/shell/terminalinputs.h"

using namespace ov;
using namespace ov::test;

// Reading what the terminals show changes nothing; the sound switches follow the preferences
// only in the step of their own.
class TestTerminalInputs : public QObject {
    Q_OBJECT
private:
    StateFixture f;

private slots:
    void init() { f.reset(); }
    // The switches are static and would outlive the test, so they are put back even after a failed
    // check.
    void cleanup() {
        Sounds::enabled = true;
        Sounds::playInSilentMode = false;
    }

    void readingLeavesTheSoundsAlone() {
        QVERIFY(f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1"))));
        Scope& scope = *f.scope;
        // Preferences load later; changing them needs a loaded value.
        QVERIFY(QTest::qWaitFor([&] { return scope.read(prefsProvider).hasValue(); }, 10000));
        Json chart = Json::object();
        chart["sounds_silent"] = true;
        awaitTask(scope.notifier(prefsProvider).setChart(chart));

        // Both switches start opposite to what the preferences ask, so any change shows.
        Sounds::enabled = false;
        Sounds::playInSilentMode = false;
        const TerminalInputs in = readTerminalInputs(scope);
        QCOMPARE(in.info.login, QStringLiteral("1"));
        QVERIFY(!Sounds::enabled);
        QVERIFY(!Sounds::playInSilentMode);

        switchSoundsFromPrefs(scope);
        QVERIFY(Sounds::enabled);
        QVERIFY(Sounds::playInSilentMode);
    }
};

QTEST_MAIN(TestTerminalInputs)
#include "tst_terminalinputs.moc"
