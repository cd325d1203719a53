/*
 * Follows a saved look from the secure store to the theme on screen. loadDeviceLook reads the
 * stored text into a starting look kept outside the scope, a device look holder made later takes
 * its first value from it, and activeThemeProvider combines that value with the account's
 * preferences and the broker's colour. Because the starting look outlives a scope, it is put back
 * to the default before each test. Tests that need a saved look set it before signing in, and they
 * script the server's replies before signing in as well.
 */
#include <QTest>

#include "core/theme/colours.h"
#include "prefsfixture.h"
#include "state/devicelook.h"
#include "state/prefs.h"

using namespace ov;
using namespace ov::test;

namespace {

const QString kPrefs = t(QStringLiteral("/preferences"));
const QString kMe = t(QStringLiteral("/me"));

// JSON written with single quotes, which keeps the test's literals readable.
Json j(QByteArray text) {
    // The swap is blind, so a literal passed here cannot contain an apostrophe of its own: it
    // would become a double quote and end the JSON string early.
    text.replace('\'', '"');
    return Json::parse(text.toStdString());
}

// The expected theme is built with the theme code's own functions, so the tests check which id and
// market are chosen and not the colour values themselves. The market defaults to standard, which
// is also what a look without a usable market falls back to.
OvTheme builtIn(const QString& id, const QString& market = QStringLiteral("standard")) {
    return withMarketScheme(themeFor(id), market);
}

}  // namespace

class TestDeviceLook : public QObject {
    Q_OBJECT
private:
    StateFixture f;
    const SavedAccount m_a = account(QStringLiteral("S"), QStringLiteral("1"));

    OvTheme active() { return f.scope->read(activeThemeProvider); }
    void servePrefs(const QByteArray& mobile) {
        // The text is inserted as it stands, so it must itself be an object in single quotes, such
        // as {'theme_name':'dark'}.
        f.server->on("GET", kPrefs).json(200, j("{'mobile':" + mobile + "}"));
    }
    bool prefsLoaded() {
        // Loading is over after an error as well as after a value, so the callers still compare
        // the theme afterwards.
        return QTest::qWaitFor([this] { return !f.scope->read(prefsProvider).isLoading(); }, 10000);
    }

private slots:
    void init() {
        f.reset();
        // Without this, a look set by one row would be the starting point of the next one, and the
        // "nothing saved" rows would depend on the order of the tests.
        setStartingLook(DeviceLook());
    }

    void load_data() {
        QTest::addColumn<QString>("stored");  // empty: no entry
        // True as soon as the entry is a JSON object, even when none of its members can be used:
        // {"theme":null,"custom":[1]} counts as saved and still gives dark, standard and an empty
        // description.
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("market");
        QTest::addColumn<QString>("custom");
        QTest::newRow("nothing stored") << "" << false << "dark"
                                        << "standard"
                                        << "{}";
        QTest::newRow("a stored look")
            << "{\"theme\":\"custom\",\"market\":\"asia\",\"custom\":{\"base\":\"light\"}}" << true
            << "custom"
            << "asia"
            << "{\"base\":\"light\"}";
        // Each member falls back by itself: the number 5 is replaced by standard while the light
        // theme beside it is kept.
        QTest::newRow("a market that is no text")
            << "{\"theme\":\"light\",\"market\":5}" << true << "light"
            << "standard"
            << "{}";
        QTest::newRow("members of the wrong kind")
            << "{\"theme\":null,\"custom\":[1]}" << true << "dark"
            << "standard"
            << "{}";
        QTest::newRow("no JSON") << "light" << false << "dark"
                                 << "standard"
                                 << "{}";
        QTest::newRow("JSON that is no object") << "[\"light\"]" << false << "dark"
                                                << "standard"
                                                << "{}";
    }
    void load() {
        QFETCH(QString, stored);
        QFETCH(bool, saved);
        QFETCH(QString, theme);
        QFETCH(QString, market);
        QFETCH(QString, custom);
        // An empty column means that no entry is inserted at all, which is not the same case as an
        // entry with empty text.
        if (!stored.isEmpty()) f.secure->values.insert(DeviceLook::kKey, stored);
        awaitTask(loadDeviceLook(f.secure));
        const DeviceLook look = startingLook();
        QCOMPARE(look.saved(), saved);
        QCOMPARE(look.theme(), theme);
        QCOMPARE(look.market(), market);
        // dump() writes no blanks, so the custom column has to be in compact form for the texts to
        // match.
        QCOMPARE(QString::fromStdString(look.custom().dump()), custom);

        // A new device look holder starts from it.
        f.start();
        QVERIFY(f.scope->read(deviceLookProvider) == look);
    }

    void failingStoreKeepsTheDefault() {
        // The store holds a valid light look, so a default result can only come from the failure
        // and not from a missing entry.
        f.secure->values.insert(DeviceLook::kKey, QStringLiteral("{\"theme\":\"light\"}"));
        f.secure->failWith = QStringLiteral("locked");
        awaitTask(loadDeviceLook(f.secure));
        QVERIFY(startingLook() == DeviceLook());
    }

    void slowStoreTimesOut() {
        // The read takes 300 ms and the load is allowed 20 ms, so the load returns while the read
        // is still under way. The stored light look differs from the default, which makes a late
        // write visible.
        auto slow = std::make_shared<SlowSecureStore>(std::chrono::milliseconds(300));
        slow->values.insert(DeviceLook::kKey, QStringLiteral("{\"theme\":\"light\"}"));
        awaitTask(loadDeviceLook(slow, std::chrono::milliseconds(20)));
        QVERIFY(startingLook() == DeviceLook());
        // Its late answer changes nothing either.
        QVERIFY(QTest::qWaitFor([&] { return slow->readsDone == 1; }, 5000));
        QVERIFY(startingLook() == DeviceLook());
    }

    void savingTheSameLookWritesOnce() {
        f.start();
        const Json custom = j("{'base':'light','accent':'#123456'}");
        DeviceLookN& look = f.scope->notifier(deviceLookProvider);
        look.save(QStringLiteral("custom"), QStringLiteral("asia"), custom);
        look.save(QStringLiteral("custom"), QStringLiteral("asia"), custom);
        QCOMPARE(f.secure->calls, 1);
        const DeviceLook saved(QStringLiteral("custom"), QStringLiteral("asia"), custom, true);
        QVERIFY(f.scope->read(deviceLookProvider) == saved);
        // One save has to reach three places: the running holder, the starting look for the next
        // scope, and the stored text, which must read back as an equal look.
        QVERIFY(startingLook() == saved);
        QVERIFY(DeviceLook::fromStoredText(f.secure->values.value(DeviceLook::kKey)) == saved);
        // Changing the market alone is enough to make the look different, so the count of store
        // calls goes from 1 to 2.
        look.save(QStringLiteral("custom"), QStringLiteral("standard"), custom);
        QCOMPARE(f.secure->calls, 2);
    }

    void activeTheme_data() {
        QTest::addColumn<QString>("device");     // the saved device look's theme; empty: none
        QTest::addColumn<QByteArray>("mobile");  // the account's preferences
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("market");
        QTest::newRow("nothing saved: the account's theme")
            << "" << QByteArray("{'theme_name':'midnight','market_colours':'asia'}") << "midnight"
            << "asia";
        QTest::newRow("a saved light look wins over the account's dark")
            << "light" << QByteArray("{'theme_name':'dark'}") << "light"
            << "standard";
        QTest::newRow("custom without a description is dark")
            << "" << QByteArray("{'theme_name':'custom'}") << "dark"
            << "standard";
    }
    void activeTheme() {
        QFETCH(QString, device);
        QFETCH(QByteArray, mobile);
        QFETCH(QString, theme);
        QFETCH(QString, market);
        // Must come before signing in, since the device look holder takes its value from the
        // starting look when it is made.
        if (!device.isEmpty())
            setStartingLook(DeviceLook(device, QStringLiteral("standard"), Json::object(), true));
        servePrefs(mobile);
        QVERIFY(f.signedIn(m_a));
        // Before the preferences arrive: the saved look, or dark with standard colours.
        const OvTheme first = active();
        QCOMPARE(first, builtIn(device.isEmpty() ? QStringLiteral("dark") : device));
        QVERIFY(prefsLoaded());
        // In the first row the theme moves from dark with standard colours to midnight with asia
        // once the preferences are in; in the second it is light both times.
        QCOMPARE(active(), builtIn(theme, market));
    }

    void customThemeFromItsDescription() {
        servePrefs("{'theme_name':'custom','custom_theme':{'base':'light','accent':'#3366ff'}}");
        QVERIFY(f.signedIn(m_a));
        // Reading the theme before the preferences are in makes the provider hold a result without
        // them, so the second read shows that their arrival replaces it.
        active();
        QVERIFY(prefsLoaded());
        QCOMPARE(active(), customTheme(j("{'base':'light','accent':'#3366ff'}")));
    }

    void brokerColour_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("applied");
        QTest::newRow("dark") << "dark"
                              << "#8e44ad" << true;
        QTest::newRow("oled") << "oled"
                              << "#8e44ad" << true;
        QTest::newRow("light") << "light"
                               << "#8e44ad" << true;
        QTest::newRow("midnight ignores it") << "midnight"
                                             << "#8e44ad" << false;
        QTest::newRow("a custom theme ignores it") << "custom"
                                                   << "#8e44ad" << false;
        // This row and the three after it use dark, a theme that does take a broker's colour, so
        // it is the colour itself that is turned down. Letter case makes no difference to the
        // comparison.
        QTest::newRow("the house colour") << "dark"
                                          << "#09ae94" << false;
        QTest::newRow("the house colour in capitals") << "dark"
                                                      << "#09AE94" << false;
        QTest::newRow("a colour like the market's") << "dark"
                                                    << "#3ddc84" << false;
        QTest::newRow("no colour") << "dark"
                                   << "nope" << false;
    }
    void brokerColour() {
        QFETCH(QString, theme);
        QFETCH(QString, colour);
        QFETCH(bool, applied);
        // The custom row needs a description: an account's custom theme without one shows as dark,
        // and dark would take the broker's colour.
        const Json custom =
            theme == QLatin1String("custom") ? j("{'base':'dark'}") : Json::object();
        setStartingLook(DeviceLook(theme, QStringLiteral("standard"), custom, true));
        f.server->on("GET", kMe)
            .json(200, Json{{"login", "1"},
                            {"currency", "USD"},
                            {"balance", 100000},
                            {"broker", {{"colour", colour.toStdString()}}}});
        QVERIFY(f.signedIn(m_a));
        active();
        QVERIFY(QTest::qWaitFor([&] { return f.scope->read(meProvider).hasValue(); }, 10000));

        const OvTheme base = custom.empty() ? themeFor(theme) : customTheme(custom);
        OvTheme expected = base;
        // The parsed colour is dereferenced for the applied rows alone; "nope" would give an empty
        // result here.
        if (applied)
            expected.colors = base.colors.withAccent(*parseHexColor(colour), base.isLight());
        QCOMPARE(active(), expected);
    }
};

QTEST_MAIN(TestDeviceLook)
#include "tst_devicelook.moc"
