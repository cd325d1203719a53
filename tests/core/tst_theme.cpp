/*
 * Checks the colour themes, the rules that derive colours from a user's choices, the palette and
 * style sheet built from them, and the fonts of text styles. One table of roles does much of the
 * work: it holds the expected colours of the built-in themes, and its member pointers let two
 * colour sets be compared role by role, so that a failure names the roles that differ. Where a
 * slot has a partner ending in _data, Qt Test calls the partner first to fill a table of rows,
 * then runs the slot once per row, and QFETCH reads the columns by name.
 */
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/theme/apptheme.h"
#include "core/theme/colours.h"
#include "core/theme/ovcolors.h"
#include "core/theme/ovtext.h"
#include "core/theme/ovtheme.h"

using namespace ov;

// customTheme_data keeps whole colour sets in a column, which needs a type known to Qt's meta-type
// system. The macro specialises a global template, so it stands outside every namespace and names
// the type in full.
Q_DECLARE_METATYPE(ov::OvColors)

namespace {

// Reads the value as alpha, red, green, blue. fromRgba keeps the alpha byte, whereas the QColor
// constructor that takes a QRgb makes the colour opaque; translucent roles such as hairline,
// 0x12FFFFFF, depend on the difference.
QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}
// White and the near-black below are the two colours that withAccent is expected to choose from
// for text on an accent.
const QColor kWhite = argb(0xFFFFFFFF);
const QColor kDarkOnAccent = argb(0xFF04110E);

// The colour table of the built-in themes, one row per role in role order, one column per theme
// in the order dark, oled, midnight, ember, contrast, light, paper.
struct RoleRow {
    const char* name;
    // A pointer to the role's member, so that one loop can read the same role from several colour
    // sets as set.*member.
    QColor OvColors::*member;
    // Indexed like kThemeIds, so values[5] belongs to the light theme. Only the position links the
    // two. A row with too few values still compiles, and the rest become 0, which is transparent
    // black.
    std::array<QRgb, 7> values;
};
// builtIns uses a position in this array as an index into builtInThemes(), so both must keep the
// same order. Another theme needs the size changed here and in RoleRow, and one more value in each
// role row.
const std::array<const char*, 7> kThemeIds = {"dark",     "oled",  "midnight", "ember",
                                              "contrast", "light", "paper"};
// clang-format off
const RoleRow kRoles[] = {
    {"background", &OvColors::background, {0xFF08090C, 0xFF000000, 0xFF0A0F1C, 0xFF12100E, 0xFF000000, 0xFFF7F8FA, 0xFFFAF8F3}},
    {"surface",    &OvColors::surface,    {0xFF101218, 0xFF0B0C10, 0xFF111827, 0xFF1B1815, 0xFF0A0A0A, 0xFFFFFFFF, 0xFFFFFDF8}},
    {"raised",     &OvColors::raised,     {0xFF161923, 0xFF131519, 0xFF1A2235, 0xFF241F1B, 0xFF161616, 0xFFF0F2F5, 0xFFF2EFE7}},
    {"higher",     &OvColors::higher,     {0xFF1D2029, 0xFF1B1E24, 0xFF232D44, 0xFF2E2823, 0xFF242424, 0xFFE6E9EE, 0xFFE8E4DA}},
    {"hairline",   &OvColors::hairline,   {0x12FFFFFF, 0x14FFFFFF, 0x16FFFFFF, 0x16FFFFFF, 0x40FFFFFF, 0x14000000, 0x14000000}},
    {"line",       &OvColors::line,       {0x1FFFFFFF, 0x24FFFFFF, 0x26FFFFFF, 0x26FFFFFF, 0x66FFFFFF, 0x24000000, 0x24000000}},
    {"text",       &OvColors::text,       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFF2F5FA, 0xFFF6F2EC, 0xFFFFFFFF, 0xFF10121A, 0xFF1A1813}},
    {"text2",      &OvColors::text2,      {0xFF8F97A8, 0xFF949CAD, 0xFF93A0B8, 0xFFA79C90, 0xFFD2D2D2, 0xFF545B6B, 0xFF5B564C}},
    {"muted",      &OvColors::muted,      {0xFF5C6373, 0xFF636A79, 0xFF64718A, 0xFF786D62, 0xFFA0A0A0, 0xFF878E9C, 0xFF8B857A}},
    {"accent",     &OvColors::accent,     {0xFF09AE94, 0xFF09AE94, 0xFF29B6A0, 0xFF17B396, 0xFF2BE0BE, 0xFF07836F, 0xFF0A7A67}},
    {"accentSoft", &OvColors::accentSoft, {0x2109AE94, 0x2109AE94, 0x2429B6A0, 0x2417B396, 0x332BE0BE, 0x1F09AE94, 0x1F0A7A67}},
    {"accentText", &OvColors::accentText, {0xFF5EE6CE, 0xFF5EE6CE, 0xFF6FE3CC, 0xFF63E4CB, 0xFF8CF5E2, 0xFF07836F, 0xFF0A7A67}},
    {"onAccent",   &OvColors::onAccent,   {0xFF04110E, 0xFF04110E, 0xFF04110E, 0xFF04110E, 0xFF00110D, 0xFFFFFFFF, 0xFFFFFFFF}},
    {"up",         &OvColors::up,         {0xFF3DDC84, 0xFF3DDC84, 0xFF4ADE80, 0xFF52C97F, 0xFF3DFF8F, 0xFF11A35F, 0xFF12925A}},
    {"down",       &OvColors::down,       {0xFFFF5C5C, 0xFFFF5C5C, 0xFFFB7185, 0xFFE8685F, 0xFFFF6B6B, 0xFFD93A3A, 0xFFCE3B33}},
    {"warning",    &OvColors::warning,    {0xFFFFB020, 0xFFFFB020, 0xFFFFB020, 0xFFFFB020, 0xFFFFC53D, 0xFFFFB020, 0xFF9A6200}},
    {"onWarning",  &OvColors::onWarning,  {0xFF1A1200, 0xFF1A1200, 0xFF1A1200, 0xFF1A1200, 0xFF1A1200, 0xFF1A1200, 0xFFFFFFFF}},
    {"blue",       &OvColors::blue,       {0xFF4A8FD4, 0xFF4A8FD4, 0xFF60A5FA, 0xFF5B95D6, 0xFF6FB6FF, 0xFF4A8FD4, 0xFF2F6FB0}},
    {"purple",     &OvColors::purple,     {0xFFA06CD5, 0xFFA06CD5, 0xFFB07CE0, 0xFFA87ACF, 0xFFC79BFF, 0xFFA06CD5, 0xFF7A4FA8}},
};
// clang-format on

// Names the roles that differ, with both values; empty when the sets are equal.
QString differences(const OvColors& actual, const OvColors& expected) {
    QStringList out;
    for (const RoleRow& r : kRoles) {
        const QColor& a = actual.*r.member;
        const QColor& e = expected.*r.member;
        // QColor equality covers the alpha and the colour model as well, so an HSL colour that
        // paints the same as an RGB one still counts as different.
        if (a != e) {
            out << QStringLiteral("%1: %2, expected %3")
                       .arg(QLatin1String(r.name), a.name(QColor::HexArgb),
                            e.name(QColor::HexArgb));
        }
    }
    return out.join(QStringLiteral("; "));
}

// Every role but the listed ones is the same in both sets.
QString differencesExcept(const OvColors& actual, const OvColors& expected,
                          std::initializer_list<QColor OvColors::*> skip) {
    // Works on a copy whose skipped roles are overwritten with the expected values. Those can then
    // no longer differ, and differences() reports only the remaining ones.
    OvColors a = actual;
    for (auto m : skip) a.*m = expected.*m;
    return differences(a, expected);
}

// Descriptions are written with single quotes to keep the rows readable.
Json parse(QByteArray text) {
    // The text is taken by value because replace() changes it in place. Each single quote becomes
    // a double one, so a description cannot contain an apostrophe.
    return Json::parse(text.replace('\'', '"').toStdString());
}

// A text style as asked for: size in pixels, weight, and the optional line height (times the
// size) and letter spacing (pixels).
struct TextAsked {
    qreal size = 0;
    int weight = 400;
    // When unset, the style is expected to use the font's own line spacing; ovStyle checks both
    // cases.
    std::optional<qreal> height{};
    std::optional<qreal> spacing{};
};

}  // namespace

// Needed for the column in ovStyle_data. The macro has to be at global scope, and it can still
// name the type there because the members of an unnamed namespace are visible in the rest of the
// file.
Q_DECLARE_METATYPE(TextAsked)

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void membersInOrder() {
        // Stops the build when a role is added or removed. kRoles, the initialiser below and the
        // loop bound then all need the same change.
        static_assert(sizeof(OvColors) == 19 * sizeof(QColor), "exactly 19 roles");
        // Aggregate initialisation fills the roles in declaration order.
        OvColors c{argb(0xFF000000), argb(0xFF000001), argb(0xFF000002), argb(0xFF000003),
                   argb(0xFF000004), argb(0xFF000005), argb(0xFF000006), argb(0xFF000007),
                   argb(0xFF000008), argb(0xFF000009), argb(0xFF00000A), argb(0xFF00000B),
                   argb(0xFF00000C), argb(0xFF00000D), argb(0xFF00000E), argb(0xFF00000F),
                   argb(0xFF000010), argb(0xFF000011), argb(0xFF000012)};
        // Role i must hold 0xFF000000 + i. Counted from 0, accent is row 9 of kRoles, so it must
        // read 0xFF000009. Two roles in a different order in the struct and in the table would
        // show up as exchanged numbers.
        for (int i = 0; i < 19; ++i)
            QCOMPARE((c.*kRoles[i].member).rgba(), QRgb(0xFF000000u + unsigned(i)));
    }

    // A string literal streamed into a row is stored as a QString, so it fits the QString columns.
    void builtIns_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("light");
        QTest::newRow("dark") << "dark"
                              << "Dark" << false;
        QTest::newRow("oled") << "oled"
                              << "OLED black" << false;
        QTest::newRow("midnight") << "midnight"
                                  << "Midnight" << false;
        QTest::newRow("ember") << "ember"
                               << "Ember" << false;
        QTest::newRow("contrast") << "contrast"
                                  << "High contrast" << false;
        QTest::newRow("light") << "light"
                               << "Light" << true;
        QTest::newRow("paper") << "paper"
                               << "Paper" << true;
    }
    void builtIns() {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(bool, light);
        // Each id in the data is also in kThemeIds, so the search finds it; "light", for example,
        // gives index 5.
        const auto at = std::find_if(kThemeIds.begin(), kThemeIds.end(),
                                     [&](const char* t) { return id == QLatin1String(t); });
        const auto index = static_cast<qsizetype>(at - kThemeIds.begin());
        // Has to come before at(index): a failed QCOMPARE leaves the function, so a shorter list
        // is not read past its end.
        QCOMPARE(builtInThemes().size(), 7);
        const OvTheme& listed = builtInThemes().at(index);
        QCOMPARE(listed.id, id);
        QCOMPARE(listed.label, label);
        QCOMPARE(listed.isLight(), light);
        QCOMPARE(listed.brightness, light ? Brightness::light : Brightness::dark);
        QVERIFY(themeFor(id) == listed);
    }

    // Adds one row per theme and role, 7 x 19 = 133, with tags such as "dark/accent". A wrong
    // colour then fails under its own name while the others are still checked.
    void builtInColours_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QColor>("expected");
        for (std::size_t t = 0; t < kThemeIds.size(); ++t) {
            for (const RoleRow& r : kRoles) {
                QTest::addRow("%s/%s", kThemeIds[t], r.name)
                    << QString::fromLatin1(kThemeIds[t]) << QString::fromLatin1(r.name)
                    << argb(r.values[t]);
            }
        }
    }
    void builtInColours() {
        QFETCH(QString, id);
        QFETCH(QString, role);
        QFETCH(QColor, expected);
        // The role names come from kRoles itself, so the search cannot miss and the result needs
        // no check against the end.
        const auto row = std::find_if(std::begin(kRoles), std::end(kRoles),
                                      [&](const RoleRow& r) { return role == r.name; });
        QCOMPARE(themeFor(id).colors.*(row->member), expected);
    }

    // Ids are matched exactly, so a capital or a leading space makes "Dark" and " light" unknown.
    // "custom" is the id that customTheme gives its result, but it is not a built-in theme, and
    // looking it up gives dark as well.
    void themeForFallsBackToDark_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("custom") << "custom";
        QTest::newRow("empty") << "";
        QTest::newRow("null") << QString();
        QTest::newRow("capital D") << "Dark";
        QTest::newRow("padded") << " light";
        QTest::newRow("unknown") << "solarized";
    }
    void themeForFallsBackToDark() {
        QFETCH(QString, id);
        const OvTheme t = themeFor(id);
        QCOMPARE(t.id, QStringLiteral("dark"));
        QVERIFY(t == builtInThemes().front());
    }

    void marketSchemes_data() {
        QTest::addColumn<QString>("themeId");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QColor>("up");
        QTest::addColumn<QColor>("down");
        // An invalid colour that fills the up and down columns of rows where nothing is replaced;
        // marketSchemes returns before comparing them.
        const QColor none;
        QTest::newRow("standard") << "dark"
                                  << "standard" << false << none << none;
        QTest::newRow("unknown key") << "paper"
                                     << "vivid" << false << none << none;
        QTest::newRow("empty key") << "light"
                                   << "" << false << none << none;
        QTest::newRow("capitalised key") << "dark"
                                         << "Asia" << false << none << none;
        // The expected pair is the dark theme's own down and up, exchanged.
        QTest::newRow("asia swaps dark") << "dark"
                                         << "asia" << true << argb(0xFFFF5C5C) << argb(0xFF3DDC84);
        // The pair is fixed and not a swap of the theme's own colours: the light theme has
        // 0xFF11A35F and 0xFFD93A3A, and neither appears in the result.
        QTest::newRow("asia on light") << "light"
                                       << "asia" << true << argb(0xFFFF5C5C) << argb(0xFF3DDC84);
        QTest::newRow("colorblind") << "midnight"
                                    << "colorblind" << true << argb(0xFF3D9BFF) << argb(0xFFFF9F40);
    }
    void marketSchemes() {
        QFETCH(QString, themeId);
        QFETCH(QString, key);
        QFETCH(bool, replaced);
        QFETCH(QColor, up);
        QFETCH(QColor, down);
        const OvTheme base = themeFor(themeId);
        const OvTheme t = withMarketScheme(base, key);
        // For a key it does not know, marketScheme gives no value and withMarketScheme returns the
        // theme as it was. The two must agree on which keys are known.
        QCOMPARE(marketScheme(key).has_value(), replaced);
        if (!replaced) {
            QVERIFY(t == base);
            return;
        }
        // Applying a scheme keeps the theme's id and label, so these do not tell whether a scheme
        // is in use.
        QCOMPARE(t.id, base.id);
        QCOMPARE(t.label, base.label);
        QCOMPARE(t.brightness, base.brightness);
        QCOMPARE(t.colors.up, up);
        QCOMPARE(t.colors.down, down);
        const QString rest =
            differencesExcept(t.colors, base.colors, {&OvColors::up, &OvColors::down});
        QVERIFY2(rest.isEmpty(), qPrintable(rest));
    }

    void withCandlesReplacesOnlyUpAndDown() {
        const OvColors base = themeFor("ember").colors;
        // The second colour is half transparent, which shows that the alpha is stored as given.
        const OvColors c = base.withCandles(argb(0xFF123456), argb(0x80ABCDEF));
        QCOMPARE(c.up, argb(0xFF123456));
        QCOMPARE(c.down, argb(0x80ABCDEF));
        const QString rest = differencesExcept(c, base, {&OvColors::up, &OvColors::down});
        QVERIFY2(rest.isEmpty(), qPrintable(rest));
    }

    // Four roles follow from one colour. The soft accent has the same red, green and blue with a
    // fixed alpha. The accent text is the colour itself on a light theme and a lighter shade of it
    // on a dark one. The text on the accent is white or near-black, depending on the accent's
    // luminance.
    void withAccent_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("light");
        QTest::addColumn<QColor>("soft");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("onAccent");
        // 0.12 x 255 = 30.6 -> 0x1F; 0.13 x 255 = 33.15 -> 0x21.
        QTest::newRow("light keeps the colour as text")
            << argb(0xFF09AE94) << true << argb(0x1F09AE94) << argb(0xFF09AE94) << kWhite;
        // HSL lightness 0.359 + 0.28; hue and saturation kept.
        QTest::newRow("dark lightens the text")
            << argb(0xFF09AE94) << false << argb(0x2109AE94) << argb(0xFF50F6DC) << kWhite;
        // The built-in dark theme pairs this accent with dark text; the rule gives white.
        QTest::newRow("derived differs from the dark table")
            << themeFor("dark").colors.accent << false << argb(0x2109AE94) << argb(0xFF50F6DC)
            << kWhite;
        // The lightness is (0xFF + 0xBB) / 510 = 0.867. Adding 0.28 goes past 1, so the sum is
        // capped there, and lightness 1 is white whatever the hue.
        QTest::newRow("lightness above 0.72 tops out at white")
            << argb(0xFFBBFFEE) << false << argb(0x21BBFFEE) << kWhite << kDarkOnAccent;
        // Only the soft accent replaces the alpha, with 0x21. The text keeps 0x80 while its
        // lightness rises from 0.58 to 0.86.
        QTest::newRow("alpha kept in the lightened text")
            << argb(0x802962FF) << false << argb(0x212962FF) << argb(0x80B8CBFF) << kWhite;
        // Luminance 0.4508 and 0.4452 either side of 0.45.
        QTest::newRow("luminance just above 0.45")
            << argb(0xFFB3B3B3) << true << argb(0x1FB3B3B3) << argb(0xFFB3B3B3) << kDarkOnAccent;
        QTest::newRow("luminance just below 0.45")
            << argb(0xFFB2B2B2) << true << argb(0x1FB2B2B2) << argb(0xFFB2B2B2) << kWhite;
        // The luminance is about 0.54, nearly all of it from the green channel.
        QTest::newRow("bright green gets dark text")
            << argb(0xFF3DDC84) << true << argb(0x1F3DDC84) << argb(0xFF3DDC84) << kDarkOnAccent;
        // Black has no saturation, so only the lightness matters: 0 + 0.28 gives 0.28 x 255 =
        // 71.4, which is 0x47 in each channel.
        QTest::newRow("black") << argb(0xFF000000) << false << argb(0x21000000) << argb(0xFF474747)
                               << kWhite;
    }
    void withAccent() {
        QFETCH(QColor, colour);
        QFETCH(bool, light);
        QFETCH(QColor, soft);
        QFETCH(QColor, text);
        QFETCH(QColor, onAccent);
        // The accents of these two bases appear in no data row, so an accent that was left
        // unreplaced cannot pass.
        const OvColors base = themeFor(light ? "paper" : "midnight").colors;
        const OvColors c = base.withAccent(colour, light);
        QCOMPARE(c.accent, colour);
        QCOMPARE(c.accentSoft, soft);
        QCOMPARE(c.accentText, text);
        QCOMPARE(c.onAccent, onAccent);
        // The other 15 roles must come through unchanged.
        const QString rest = differencesExcept(
            c, base,
            {&OvColors::accent, &OvColors::accentSoft, &OvColors::accentText, &OvColors::onAccent});
        QVERIFY2(rest.isEmpty(), qPrintable(rest));
    }

    // A custom theme starts from a base, dark unless a known one is named, and takes over what can
    // be read from the description; the rest keeps the base's values. The expected sets are made
    // the same way, by overwriting single roles of a built-in set.
    void customTheme_data() {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("light");
        QTest::addColumn<OvColors>("colors");

        const OvColors dark = themeFor("dark").colors;
        const OvColors light = themeFor("light").colors;
        // The accent roles as withAccent derives them on a light theme: alpha 0x1F, the colour
        // itself as text, and white on top.
        OvColors lightAccent = light;
        lightAccent.accent = argb(0xFF09AE94);
        lightAccent.accentSoft = argb(0x1F09AE94);
        lightAccent.accentText = argb(0xFF09AE94);
        lightAccent.onAccent = kWhite;
        OvColors darkPurple = dark;
        darkPurple.accent = argb(0xFFBD93F9);
        darkPurple.accentSoft = argb(0x21BD93F9);
        // The purple has lightness 0.776, and adding 0.28 is capped at 1, hence white.
        darkPurple.accentText = kWhite;
        darkPurple.onAccent = kWhite;  // luminance about 0.39
        darkPurple.up = kWhite;
        darkPurple.down = argb(0xFF9E9E9E);
        OvColors upOnly = dark;
        upOnly.up = argb(0xFF089981);
        OvColors downOnly = themeFor("paper").colors;
        downOnly.down = argb(0xFFF23645);

        QTest::newRow("empty") << QByteArray("{}") << "Your theme" << false << dark;
        QTest::newRow("not a map") << QByteArray("[1,2]") << "Your theme" << false << dark;
        QTest::newRow("light base, accent") << QByteArray("{'base':'light','accent':'#09AE94'}")
                                            << "Your theme" << true << lightAccent;
        QTest::newRow("everything") << QByteArray(
                                           "{'base':'dark','accent':'#BD93F9','up':'#FFFFFF','down'"
                                           ":'#9E9E9E','name':'Mine'}")
                                    << "Mine" << false << darkPurple;
        QTest::newRow("only up keeps the base down")
            << QByteArray("{'up':'#089981'}") << "Your theme" << false << upOnly;
        QTest::newRow("only down keeps the base up")
            << QByteArray("{'base':'paper','down':'#F23645'}") << "Your theme" << true << downOnly;
        // Base names are matched with their capitals, so "Light" is unknown and dark is used.
        QTest::newRow("unknown base")
            << QByteArray("{'base':'Light'}") << "Your theme" << false << dark;
        QTest::newRow("null base") << QByteArray("{'base':null}") << "Your theme" << false << dark;
        // A word, five digits and an empty text: none is a form that parseHexColor reads. They are
        // ignored without an error.
        QTest::newRow("unreadable colours")
            << QByteArray("{'accent':'teal','up':'#12345','down':''}") << "Your theme" << false
            << dark;
        // 4278824596 is 0xFF09AE94, which would be an accent if numbers were accepted. Only text
        // is read as a colour, so the light set stays as it is.
        QTest::newRow("colours that are not texts")
            << QByteArray("{'base':'light','accent':4278824596,'up':{'c':1},'down':[1]}")
            << "Your theme" << true << light;
        QTest::newRow("name trimmed")
            << QByteArray("{'name':'  Night  '}") << "Night" << false << dark;
        QTest::newRow("name of spaces")
            << QByteArray("{'name':'   '}") << "Your theme" << false << dark;
        // The name is less strict than the colours: a number is turned into its text.
        QTest::newRow("name not a text") << QByteArray("{'name':7}") << "7" << false << dark;
    }
    void customTheme() {
        QFETCH(QByteArray, description);
        QFETCH(QString, label);
        QFETCH(bool, light);
        QFETCH(OvColors, colors);
        // The ov:: is required, because inside the class the plain name finds this slot and not
        // the function under test. The same goes for the other slots named after the function they
        // call.
        const OvTheme t = ov::customTheme(parse(description));
        QCOMPARE(t.id, QStringLiteral("custom"));
        QCOMPARE(t.label, label);
        QCOMPARE(t.isLight(), light);
        const QString diff = differences(t.colors, colors);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Two colours are close when their hues and their lightnesses are both near. Hue is measured
    // around the colour circle, so 350 and 10 are 20 degrees apart and not 340.
    void coloursTooClose_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<bool>("close");
        // Hues about 170 and 147, lightness 0.36 and 0.55.
        QTest::newRow("teal and green") << argb(0xFF09AE94) << argb(0xFF3DDC84) << true;
        QTest::newRow("green and red") << argb(0xFF3DDC84) << argb(0xFFFF5C5C) << false;
        QTest::newRow("hue 350 and 10 are 20 apart")
            << argb(0xFFFF002B) << argb(0xFFFF2A00) << true;
        // Red has hue 0, and a green of 0x88 gives 60 x 136 / 255 = 32.0, which is already far.
        // The 0x87 of the next row gives 31.8 and is close, so the limit lies at 32 and is itself
        // excluded.
        QTest::newRow("hue 32 apart is far") << argb(0xFFFF0000) << argb(0xFFFF8800) << false;
        QTest::newRow("hue 31.8 apart is close") << argb(0xFFFF0000) << argb(0xFFFF8700) << true;
        // Lightness 0.50 against 0.85, which is enough to tell them apart although the hue is the
        // same.
        QTest::newRow("same hue, lightness 0.35 apart")
            << argb(0xFFFF002B) << argb(0xFFFFB3C0) << false;
        QTest::newRow("greys 0.38 apart") << argb(0xFFFFFFFF) << argb(0xFF9E9E9E) << false;
        QTest::newRow("greys 0.1 apart") << argb(0xFF808080) << argb(0xFF999999) << true;
        QTest::newRow("faint tints count as greys") << argb(0xFF808080) << argb(0xFF8C8080) << true;
        QTest::newRow("grey has hue 0: close to red")
            << argb(0xFF808080) << argb(0xFFFF5C5C) << true;
        // White takes hue 0 and the pink has hue 333, so they are 27 degrees apart. The lightness
        // gap of 1 - 0.74 = 0.26 is still near enough.
        QTest::newRow("white close to pink") << kWhite << argb(0xFFFF7AB6) << true;
        // Here the hue decides: 0 for the grey against 210 for the blue.
        QTest::newRow("grey against blue of equal lightness")
            << argb(0xFF808080) << argb(0xFF6080A0) << false;
        QTest::newRow("accent near red") << argb(0xFFFF7AB6) << argb(0xFFFF5C5C) << true;
        QTest::newRow("purple far from green") << argb(0xFFBD93F9) << argb(0xFF3DDC84) << false;
    }
    void coloursTooClose() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(bool, close);
        // Both orders are tried, since the answer must not depend on which colour comes first.
        QCOMPARE(ov::coloursTooClose(a, b), close);
        QCOMPARE(ov::coloursTooClose(b, a), close);
    }

    // No scheme is passed in, and the accent is held against the colour-blind pair as well as the
    // green and red one: 0xFF2962FF is near only to the colour-blind up, yet it clashes.
    void clashes_data() {
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<bool>("clash");
        QTest::newRow("default accent vs standard up") << argb(0xFF09AE94) << true;
        QTest::newRow("purple") << argb(0xFFBD93F9) << false;
        QTest::newRow("blue vs colour-blind up") << argb(0xFF2962FF) << true;
        QTest::newRow("orange vs colour-blind down") << argb(0xFFFF9F40) << true;
        QTest::newRow("pink vs red down") << argb(0xFFFF7AB6) << true;
        // Hue 255 is 44 degrees from the nearest market colour, the colour-blind up at 211.
        QTest::newRow("muted violet") << argb(0xFF8E7CC3) << false;
    }
    void clashes() {
        QFETCH(QColor, accent);
        QFETCH(bool, clash);
        QCOMPARE(clashesWithMarketColours(accent), clash);
    }

    // The text is trimmed, each # and 0x is dropped wherever it stands, and what is left must be
    // 3, 6 or 8 hexadecimal digits. Three digits are doubled, three and six give an opaque colour,
    // and eight begin with the alpha. The values need their u suffix because a streamed value must
    // have the column's type, here uint.
    void parseHexColor_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<uint>("value");
        QTest::newRow("three digits") << "#abc" << true << 0xFFAABBCCu;
        QTest::newRow("six digits") << "09AE94" << true << 0xFF09AE94u;
        QTest::newRow("0x, eight digits, spaces") << "  0x8009ae94 " << true << 0x8009AE94u;
        QTest::newRow("0X prefix") << "0X8009AE94" << true << 0x8009AE94u;
        QTest::newRow("hash and eight digits") << "#FF09ae94" << true << 0xFF09AE94u;
        QTest::newRow("hashes anywhere") << "##09ae#94" << true << 0xFF09AE94u;
        QTest::newRow("0x inside") << "09ae0x94" << true << 0xFF09AE94u;
        // Alpha 0 is a valid result, so a failure can only be told by the empty optional and not
        // by the colour.
        QTest::newRow("fully transparent") << "00000000" << true << 0x00000000u;
        QTest::newRow("five digits") << "#12345" << false << 0u;
        QTest::newRow("four digits") << "#1234" << false << 0u;
        QTest::newRow("nine digits") << "123456789" << false << 0u;
        QTest::newRow("not hexadecimal") << "GGGGGG" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
        QTest::newRow("null") << QString() << false << 0u;
        QTest::newRow("spaces") << "   " << false << 0u;
        QTest::newRow("hash only") << "#" << false << 0u;
        // Eight characters, so the length alone would pass, and a number parser that accepts signs
        // would read it.
        QTest::newRow("sign") << "-1234567" << false << 0u;
        QTest::newRow("plus sign") << "+09ae94" << false << 0u;
        // Also eight characters, counting the spaces; only those at the ends are trimmed.
        QTest::newRow("inner spaces") << "12 34 56" << false << 0u;
        // Full-width A, B and C: three characters would be a fitting length, but only ASCII digits
        // are read.
        QTest::newRow("full-width digits")
            << QString::fromUtf8("\uFF21\uFF22\uFF23") << false << 0u;
    }
    void parseHexColor() {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(uint, value);
        const std::optional<QColor> c = ov::parseHexColor(text);
        QCOMPARE(c.has_value(), read);
        // rgba() includes the alpha in its top byte, so one comparison covers all four channels.
        if (read) QCOMPARE(c->rgba(), QRgb(value));
    }

    void lerpSwitchesHalfWay() {
        const OvColors a = themeFor("dark").colors;
        const OvColors b = themeFor("paper").colors;
        // Nothing is blended: the result equals the first set up to 0.49 and the second from 0.5
        // on.
        QVERIFY(a.lerp(b, 0.0) == a);
        QVERIFY(a.lerp(b, 0.49) == a);
        QVERIFY(a.lerp(b, 0.5) == b);
        QVERIFY(a.lerp(b, 1.0) == b);
    }

    void buildTheme_data() {
        QTest::addColumn<QString>("id");
        // The rows come from the list of themes itself, so a theme added there is tested without a
        // change here.
        for (const OvTheme& t : builtInThemes()) QTest::newRow(qPrintable(t.id)) << t.id;
    }
    void buildTheme() {
        QFETCH(QString, id);
        // The colour-blind up appears in no built-in theme, so the result has to be built from the
        // colours passed in and not from a stock set.
        const OvTheme theme = withMarketScheme(themeFor(id), "colorblind");
        const OvColors& c = theme.colors;
        const AppTheme app = ov::buildTheme(c, theme.brightness);
        QVERIFY(app.colors == c);
        QCOMPARE(app.brightness, theme.brightness);

        const QPalette& p = app.palette;
        // The disabled group is checked separately below, because its text is muted.
        for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            QCOMPARE(p.color(g, QPalette::Window), c.background);
            QCOMPARE(p.color(g, QPalette::WindowText), c.text);
            QCOMPARE(p.color(g, QPalette::Base), c.surface);
            QCOMPARE(p.color(g, QPalette::Text), c.text);
            QCOMPARE(p.color(g, QPalette::PlaceholderText), c.muted);
            QCOMPARE(p.color(g, QPalette::Highlight), c.accent);
            QCOMPARE(p.color(g, QPalette::HighlightedText), c.onAccent);
            QCOMPARE(p.color(g, QPalette::ToolTipBase), c.higher);
            QCOMPARE(p.color(g, QPalette::Link), c.accentText);
            // Bevel roles are solid.
            QCOMPARE(p.color(g, QPalette::Mid).alpha(), 255);
            // The hairline and line roles are translucent in each theme, with alphas from 0x12 to
            // 0x66, so either of them copied unchanged into a bevel role would fail here.
            QCOMPARE(p.color(g, QPalette::Dark).alpha(), 255);
        }
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), c.muted);
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Button), c.higher);
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Window), c.background);

        // Every placeholder was filled, with the exact alpha kept.
        QVERIFY2(!app.styleSheet.contains(QLatin1Char('%')), qPrintable(app.styleSheet));
        // HexArgb names are lower case with the alpha first, such as "#2109ae94", and the sheet
        // must contain that spelling. Soft accent, hairline and line are translucent, so a lost
        // alpha would be noticed.
        for (const QColor& role : {c.accent, c.accentSoft, c.hairline, c.line, c.surface}) {
            QVERIFY2(app.styleSheet.contains(role.name(QColor::HexArgb)),
                     qPrintable(role.name(QColor::HexArgb)));
        }
        // Looks only for the selector names; what their rules say is not compared.
        for (const char* selector : {"QLineEdit", "QScrollBar", "QMenu", "QToolTip", "QCheckBox"})
            QVERIFY(app.styleSheet.contains(QLatin1String(selector)));
    }

    void ovStyle_data() {
        QTest::addColumn<TextAsked>("asked");
        // Members left out of a designated initialiser keep their defaults, so height and spacing
        // stay unset here.
        QTest::newRow("plain") << TextAsked{.size = 14.0, .weight = 400};
        QTest::newRow("caption") << TextAsked{.size = 11.0, .weight = 600, .spacing = 0.8};
        QTest::newRow("fractional, line height")
            << TextAsked{.size = 10.5, .weight = 400, .height = 1.3};
        QTest::newRow("bold fractional")
            << TextAsked{.size = 14.5, .weight = 700, .height = 1.0, .spacing = -0.2};
    }
    void ovStyle() {
        QFETCH(TextAsked, asked);
        const qreal size = asked.size;
        const int weight = asked.weight;
        const QColor colour = argb(0xFF8F97A8);
        const OvText t = ov::ov(colour, size, weight, asked.height, asked.spacing);
        QCOMPARE(t.color, colour);
        QCOMPARE(t.size, size);
        QCOMPARE(t.font.weight(), QFont::Weight(weight));

        // QFontInfo describes the font that was really matched, not the one asked for, so the
        // family check fails when the expected font is not available.
        const QFontInfo info(t.font);
        QCOMPARE(info.family(), kOvFontFamily);
        // The font gets a whole number of pixels, since QFont takes only those: 10.5 becomes 11,
        // while t.size keeps the 10.5.
        QCOMPARE(info.pixelSize(), qRound(size));
        QCOMPARE(info.bold(), weight >= 600);

        if (asked.spacing) {
            // The other type, percentage spacing, would scale with the glyphs instead of adding a
            // number of pixels.
            QCOMPARE(t.font.letterSpacingType(), QFont::AbsoluteSpacing);
            // Stored in 1/64 pixel steps.
            QVERIFY(std::abs(t.font.letterSpacing() - *asked.spacing) <= 1.0 / 64);
        } else {
            QCOMPARE(t.font.letterSpacing(), 0.0);
        }
        QCOMPARE(t.height.has_value(), asked.height.has_value());
        // With a factor of 1.3, size 10.5 gives 13.65 pixels; without a factor, the font's own
        // metrics decide.
        if (asked.height)
            QCOMPARE(t.lineHeight(), size * *asked.height);
        else
            QCOMPARE(t.lineHeight(), QFontMetricsF(t.font).lineSpacing());
    }

    void ovDigitsAreTabular_data() {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<qreal>("spacing");
        // Six sizes by three weights give 18 rows with tags such as "10.5/400". A spacing of 0
        // stands for none, and ovDigitsAreTabular turns it into an unset optional.
        for (const qreal size : {10.5, 12.0, 13.0, 14.5, 22.0, 34.0}) {
            for (const int weight : {400, 600, 700}) {
                QTest::addRow("%g/%d", size, weight) << size << weight << 0.0;
            }
        }
        QTest::newRow("letter spacing") << 11.0 << 600 << 0.8;
    }
    void ovDigitsAreTabular() {
        QFETCH(qreal, size);
        QFETCH(int, weight);
        QFETCH(qreal, spacing);
        const OvText t = ov::ov(kWhite, size, weight, std::nullopt,
                                spacing != 0 ? std::optional<qreal>(spacing) : std::nullopt);
        const QFontMetricsF fm(t.font);
        const qreal zero = fm.horizontalAdvance(QStringLiteral("0"));
        // Guards the comparisons below, which would all hold, 0 against 0, for a font without any
        // advance widths.
        QVERIFY(zero > 0);
        for (char d = '1'; d <= '9'; ++d) {
            QVERIFY2(qFuzzyCompare(fm.horizontalAdvance(QString(QLatin1Char(d))), zero),
                     qPrintable(QStringLiteral("digit %1").arg(QLatin1Char(d))));
        }
        // No kerning between digits either: a run is ten times one digit.
        QVERIFY(qFuzzyCompare(fm.horizontalAdvance(QStringLiteral("1234567890")), 10 * zero));
        // A run of ones must be as wide as a run of zeros, so pairs of the narrowest figure are
        // not drawn together either.
        QVERIFY(qFuzzyCompare(fm.horizontalAdvance(QStringLiteral("1111111111")),
                              fm.horizontalAdvance(QStringLiteral("0000000000"))));
    }
};

// Makes the main function and the application object; the font checks need at least a
// QGuiApplication. The moc output is included below because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
