/*
 * Drives PrefsThemeChoices on a signed-in scope with a scripted service: it sets a theme and a
 * market, then looks for them in the current choices and checks the saved device look, the change
 * signal and the uploads.
 */
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include "state/devicelook.h"
#include "state/prefs.h"
#include "statefixture.h"
#include "ui/common/prefsthemechoices.h"

using namespace ov;
using namespace ov::test;

// The theme sheet's choices land in the account preferences, the upload and the device look.
class TestPrefsThemeChoices : public QObject {
    Q_OBJECT
private slots:
    void choicesAreSavedAndShown() {
        StateFixture f;
        f.server->on("GET", t(QStringLiteral("/preferences"))).json(200, Json::object());
        f.server->on("PATCH", t(QStringLiteral("/preferences"))).json(200, Json::object());
        QVERIFY(f.signedIn(account(QStringLiteral("DEMO-1"), QStringLiteral("5001"))));
        Scope& scope = *f.scope;
        // Waits for the preferences to load, so the choices start from the service's empty object.
        QVERIFY(QTest::qWaitFor([&] { return scope.read(prefsProvider).hasValue(); }, 5000));

        PrefsThemeChoices choices(scope);
        QSignalSpy changed(&choices, &ThemeChoices::changed);
        // With nothing stored the theme reads "dark", so the switch to "light" is a real change.
        QCOMPARE(choices.current().theme(), QStringLiteral("dark"));

        choices.setTheme(QStringLiteral("light"));
        choices.setMarket(QStringLiteral("colorblind"));
        QVERIFY(QTest::qWaitFor([&] { return choices.current().market() == "colorblind"; }, 5000));
        QCOMPARE(choices.current().theme(), QStringLiteral("light"));
        QVERIFY(scope.read(deviceLookProvider).saved());
        QVERIFY(!changed.isEmpty());
        // The uploads finish on their own time; at least two patches are expected for the two
        // choices.
        QVERIFY(QTest::qWaitFor(
            [&] { return f.server->count("PATCH", t(QStringLiteral("/preferences"))) >= 2; },
            5000));
    }
};

QTEST_MAIN(TestPrefsThemeChoices)
#include "tst_prefsthemechoices.moc"
