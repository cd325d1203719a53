/*
 * Checks UiPrefs, the value that holds display and trading preferences, in the forms it takes: the
 * document it is parsed from, the mobile section, the cache text and the patch between two values.
 * Most tests are tables: a slot ending in _data adds rows, and Qt Test runs the slot of the same
 * name once per row. Row text goes through prefsOf() into a UiPrefs, and the result is mostly
 * compared as dumped JSON, so member order and 1 against 1.0 matter as much as the values. The
 * test class has no fields, so its tests do not depend on one another.
 */
#include <QtTest>

#include <nlohmann/json.hpp>

#include "data/uiprefs.h"

using namespace ov;

namespace {

// Malformed text makes Json::parse throw, so a typo in a row's JSON ends in an exception instead
// of passing as some default value.
Json parsed(const QString& text) {
    return Json::parse(text.toStdString());
}

// Takes the whole document, not just the section: members such as "theme_name" must be wrapped in
// "mobile" by the caller.
UiPrefs prefsOf(const QString& documentText) {
    return UiPrefs::parse(parsed(documentText));
}

// dump() without an indent writes no spaces, so expected texts have to be compact and list members
// in the order the value holds them.
QString jsonText(const Json& j) {
    return QString::fromStdString(j.dump());
}

// One field of a value as text, so that one table column holds any kind of field.
QString fieldOf(const UiPrefs& p, const QByteArray& field) {
    // An empty list joins to "", which is what rows expecting an emptied or unreadable list
    // compare with.
    const auto list = [](const QStringList& l) { return l.join(u','); };
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    if (field == "favourites") return list(p.favourites());
    if (field == "hidden") return list(p.hidden());
    if (field == "market") return p.market();
    if (field == "custom") return jsonText(p.custom());
    if (field == "lastSymbol") return p.lastSymbol().value_or(QStringLiteral("(none)"));
    if (field == "pinned") return list(p.pinned());
    if (field == "muted") return list(p.muted());
    if (field == "marginBand") return p.marginBand();
    if (field == "favIntervals") return list(p.favIntervals());
    if (field == "customIntervals") return list(p.customIntervals());
    if (field == "oneTap") return flag(p.oneTap());
    if (field == "buyLeft") return flag(p.buyLeft());
    if (field == "sounds") return flag(p.sounds());
    if (field == "theme") return p.theme();
    if (field == "timeframe") return p.timeframe();
    if (field == "chartStyle") return p.chartStyle();
    if (field == "chart") return jsonText(p.chart());
    // qFatal() ends the whole run, so a misspelt field name in a row cannot be taken for an
    // ordinary mismatch.
    qFatal("unknown field %s", field.constData());
}

// The section of a default UiPrefs, in the order toMobile() writes it. The adjacent literals are
// joined with nothing between them, so the comma at the end of a piece is part of the JSON.
// "last_symbol" is missing because an unset symbol is not written.
const char* kDefaultMobile =
    R"({"favourites":[],"hidden":[],"market_colours":"standard","custom_theme":{},)"
    R"("pinned":[],"muted":[],"margin_band":"full",)"
    R"("fav_intervals":["M1","M5","M15","H1","H4","D1"],"custom_intervals":[],)"
    R"("one_tap":false,"timeframe":"M15","chart_style":"candles","buy_left":false,)"
    R"("sounds":true,"theme_name":"dark","chart":{}})";

}  // namespace

// Qt Test finds the slots by name, so a table and its test must keep matching names, such as
// fields_data() and fields().
class TestUiPrefs : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void unreadableDocuments_data();
    void unreadableDocuments();
    void fields_data();
    void fields();
    void chartMap_data();
    void chartMap();

    void mobileSection();
    void copyWith();
    void equality();
    void isLight_data();
    void isLight();

    void cacheRoundTrip();
    void cacheOfCustomLightTheme();
    void unreadableCache_data();
    void unreadableCache();

    void patch_data();
    void patch();
};

void TestUiPrefs::defaults() {
    const UiPrefs d;
    QCOMPARE(jsonText(d.toMobile()), QString::fromLatin1(kDefaultMobile));
    QVERIFY(!d.lastSymbol());
    QVERIFY(!d.isLight());
    // Ties the two sources of defaults together: a document without members must give the same
    // value as the default constructor, and unreadable documents are compared with that value too.
    QCOMPARE(UiPrefs::parse(Json::object()), d);
    // The identifier is appended to the prefix unchanged, colon included.
    QCOMPARE(prefsCacheKey(QStringLiteral("Demo-1:5001")), QStringLiteral("prefs_Demo-1:5001"));
}

void TestUiPrefs::unreadableDocuments_data() {
    QTest::addColumn<QString>("document");
    QTest::newRow("not an object") << "[1,2]";
    QTest::newRow("null") << "null";
    // The list holds a readable "theme_name", but a section that is not an object is not searched,
    // so the theme stays at the default "dark" and does not become "oled".
    QTest::newRow("mobile is a list") << R"({"mobile":[{"theme_name":"oled"}]})";
    // Three readable values stand before the bad chart: top-level light, oled and one_tap. The
    // result must still equal UiPrefs(), so the theme is "dark" and one_tap is false.
    QTest::newRow("chart is a text: everything else is dropped too")
        << R"({"theme":"light","mobile":{"theme_name":"oled","one_tap":true,"chart":"x"}})";
    QTest::newRow("chart is a number") << R"({"mobile":{"favourites":["A"],"chart":5}})";
    // Even an empty list counts as a wrong type here. A null chart is different: the last row of
    // fields_data() expects it to be read as an empty map, with the other members kept.
    QTest::newRow("chart is a list") << R"({"mobile":{"favourites":["A"],"chart":[]}})";
}

void TestUiPrefs::unreadableDocuments() {
    QFETCH(QString, document);
    // Comparing the whole value, not one field, also catches a document that was read halfway.
    QCOMPARE(prefsOf(document), UiPrefs());
}

void TestUiPrefs::fields_data() {
    QTest::addColumn<QString>("mobile");  // the "mobile" section's members
    QTest::addColumn<QString>("top");     // other top-level members
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("expected");

    // The lambda takes "top" last so that it can have a default, though its column comes second;
    // most rows need only the section.
    const auto row = [](const char* name, const char* mobile, const char* field,
                        const QString& expected, const char* top = "") {
        // Values must be streamed in the order and with the types of the columns. The QByteArray
        // cast is needed because Qt Test stores a plain const char* as a QString, which would not
        // match the "field" column.
        QTest::newRow(name) << QString::fromUtf8(mobile) << QString::fromUtf8(top)
                            << QByteArray(field) << expected;
    };
    // Theme.
    row("no section, top-level light", "", "theme", "light", R"("theme":"light")");
    row("no section, top-level dark", "", "theme", "dark", R"("theme":"dark")");
    // Only the exact text "light" gives the light theme; the comparison is case-sensitive and
    // everything else falls to dark.
    row("top-level theme other than light", "", "theme", "dark", R"("theme":"LIGHT")");
    row("no theme at all", "", "theme", "dark");
    row("theme_name wins", R"("theme_name":"oled")", "theme", "oled", R"("theme":"light")");
    // Unlike the market colours, theme_name is not checked against a list: an empty text is a
    // text, so it is kept and does not fall back to the default.
    row("theme_name any text", R"("theme_name":"")", "theme", "");
    // A theme_name of the wrong type counts as absent, so the top-level theme decides: the result
    // is "light", not the default "dark".
    row("theme_name not a text", R"("theme_name":5)", "theme", "light", R"("theme":"light")");
    // Choices from fixed lists.
    row("market kept", R"("market_colours":"colorblind")", "market", "colorblind");
    row("market asia", R"("market_colours":"asia")", "market", "asia");
    row("market unknown", R"("market_colours":"neon")", "market", "standard");
    row("market not a text", R"("market_colours":1)", "market", "standard");
    row("margin band kept", R"("margin_band":"slim")", "marginBand", "slim");
    row("margin band off", R"("margin_band":"off")", "marginBand", "off");
    // Listed choices match by exact case. A loose match would give "off" here, while the expected
    // value is the default "full".
    row("margin band capitals", R"("margin_band":"OFF")", "marginBand", "full");
    // Lists of texts.
    row("favourites as texts", R"("favourites":[42,"EURUSD",1.5,true,null])", "favourites",
        "42,EURUSD,1.5,true,null");
    // A lone text is not wrapped into a list of one; a value that is not a list gives an empty
    // list.
    row("favourites not a list", R"("favourites":"EURUSD")", "favourites", "");
    row("hidden", R"("hidden":["A","B"])", "hidden", "A,B");
    row("pinned", R"("pinned":[7])", "pinned", "7");
    row("muted not a list", R"("muted":{"a":1})", "muted", "");
    // Timeframe lists.
    row("fav intervals filtered", R"("fav_intervals":["M1","nope","H4"])", "favIntervals", "M1,H4");
    // Only one of four entries survives: 5 is not a text and is dropped, where favourites would
    // turn it into "5"; M721 is past the limit for M; "m5" fails on its lower-case letter; MN24 is
    // accepted.
    row("fav intervals limits", R"("fav_intervals":[5,"MN24","M721","m5"])", "favIntervals",
        "MN24");
    // An empty list is a valid choice and must stay empty. The six default intervals return only
    // when the value is not a list, as in the next row.
    row("fav intervals empty stays empty", R"("fav_intervals":[])", "favIntervals", "");
    row("fav intervals not a list", R"("fav_intervals":"M1")", "favIntervals",
        "M1,M5,M15,H1,H4,D1");
    row("custom intervals", R"("custom_intervals":["W2","X"])", "customIntervals", "W2");
    row("custom intervals not a list", R"("custom_intervals":"W2")", "customIntervals", "");
    // Switches.
    row("one tap true", R"("one_tap":true)", "oneTap", "true");
    // Only JSON true turns this switch on. The text "true" and the number 1 are not converted.
    row("one tap text", R"("one_tap":"true")", "oneTap", "false");
    row("one tap number", R"("one_tap":1)", "oneTap", "false");
    row("buy left true", R"("buy_left":true)", "buyLeft", "true");
    row("buy left null", R"("buy_left":null)", "buyLeft", "false");
    row("sounds off", R"("sounds":false)", "sounds", "false");
    // The default is on, so the rule is turned round: only JSON false switches sounds off, while
    // null, "false" and 0 leave them on.
    row("sounds null stays on", R"("sounds":null)", "sounds", "true");
    row("sounds text false stays on", R"("sounds":"false")", "sounds", "true");
    row("sounds 0 stays on", R"("sounds":0)", "sounds", "true");
    // Texts.
    row("timeframe kept", R"("timeframe":"H4")", "timeframe", "H4");
    // The number part has a lower bound as well as an upper one: M0 and H49 both fall back to M15.
    row("timeframe M0", R"("timeframe":"M0")", "timeframe", "M15");
    row("timeframe number", R"("timeframe":15)", "timeframe", "M15");
    row("timeframe over the limit", R"("timeframe":"H49")", "timeframe", "M15");
    // Chart styles are not checked against a list, so an unfamiliar name passes through unchanged;
    // only a value that is not a text gives "candles".
    row("chart style any text", R"("chart_style":"heikin")", "chartStyle", "heikin");
    row("chart style not a text", R"("chart_style":3)", "chartStyle", "candles");
    row("last symbol", R"("last_symbol":"XAUUSD")", "lastSymbol", "XAUUSD");
    // A number is not turned into text here, unlike the entries of favourites and pinned; the
    // symbol is treated as unset.
    row("last symbol number", R"("last_symbol":5)", "lastSymbol", "(none)");
    row("last symbol null", R"("last_symbol":null)", "lastSymbol", "(none)");
    // The map is kept as it came, and 1.0 must not shrink to 1.
    row("custom theme kept", R"("custom_theme":{"base":"paper","n":1.0})", "custom",
        R"({"base":"paper","n":1.0})");
    row("custom theme not a map", R"("custom_theme":["x"])", "custom", "{}");
    // Reads the theme, not the chart, to show that the rest of the document survives: "oled" could
    // not appear if null were refused like the text, number and list charts.
    row("chart null is an empty map", R"("chart":null,"theme_name":"oled")", "theme", "oled");
}

void TestUiPrefs::fields() {
    QFETCH(QString, mobile);
    QFETCH(QString, top);
    QFETCH(QByteArray, field);
    // Assembles the document from the two columns. With top "theme":"light" and mobile
    // "theme_name":"oled" it becomes {"theme":"light","mobile":{"theme_name":"oled"}}.
    QString doc = QStringLiteral("{") + top;
    // An empty column leaves the section out altogether, so those rows test a missing "mobile" and
    // not an empty one.
    if (!mobile.isEmpty()) {
        if (!top.isEmpty()) doc += u',';
        doc += QStringLiteral("\"mobile\":{") + mobile + u'}';
    }
    doc += u'}';
    QTEST(fieldOf(prefsOf(doc), field), "expected");
}

void TestUiPrefs::chartMap_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("chart");

    QTest::newRow("section's chart as it is")
        << R"({"mobile":{"chart":{"view":{"grid":"none"},"drawings":{"A":[1]}}}})"
        << R"({"view":{"grid":"none"},"drawings":{"A":[1]}})";
    // Only the value of "drawings" is exchanged. Its place before "view" is kept, which a remove
    // and re-add would lose in an ordered object.
    QTest::newRow("service drawings replace the section's, in place")
        << R"({"mobile":{"chart":{"drawings":{"A":[1]},"view":{}}},)"
           R"("chart_settings":{"analysis_drawings":{"B":[2]}}})"
        << R"({"drawings":{"B":[2]},"view":{}})";
    // The replacement must be a map. An empty list is not one, so the section's own drawings for A
    // remain.
    QTest::newRow("service drawings that are no map are ignored")
        << R"({"mobile":{"chart":{"drawings":{"A":[1]}}},"chart_settings":{"analysis_drawings":[]}})"
        << R"({"drawings":{"A":[1]}})";
    // For study entries the presence of the key decides, whatever its type: null replaces the
    // list. Drawings follow the stricter rule of the row above.
    QTest::newRow("indicators null wins over the section's studies")
        << R"({"mobile":{"chart":{"indicators":[{"id":"1"}]}},"chart_settings":{"indicators":null}})"
        << R"({"indicators":null})";
    // Entries are added in a fixed order, not the document's: favourites come before presets
    // although the input has them the other way round. "other" is not a known entry and is left
    // out.
    QTest::newRow("study entries added at the end")
        << R"({"mobile":{"chart":{"view":{}}},"chart_settings":)"
           R"({"indicator_presets":{"p":[]},"indicator_favourites":["rsi"],"other":1}})"
        << R"({"view":{},"indicator_favourites":["rsi"],"indicator_presets":{"p":[]}})";
    // Drawings are added ahead of the studies although the document lists them second, and an
    // empty map still counts as a map, so "drawings" appears as {}.
    QTest::newRow("chart_settings without a section chart")
        << R"({"chart_settings":{"indicators":[],"analysis_drawings":{}}})"
        << R"({"drawings":{},"indicators":[]})";
    QTest::newRow("chart_settings that is no map")
        << R"({"mobile":{"chart":{"indicators":[1]}},"chart_settings":"x"})"
        << R"({"indicators":[1]})";
}

void TestUiPrefs::chartMap() {
    QFETCH(QString, document);
    QTEST(jsonText(prefsOf(document).chart()), "chart");
}

void TestUiPrefs::mobileSection() {
    const UiPrefs p = UiPrefs().copyWith({.lastSymbol = QStringLiteral("EURUSD")});
    Json expected = parsed(QString::fromLatin1(kDefaultMobile));
    // "last_symbol" sits right after "custom_theme".
    Json ordered = Json::object();
    // Assigning a new key to an ordered object appends it, so the expected section is rebuilt
    // member by member to get "last_symbol" into the middle.
    for (const auto& [key, value] : expected.items()) {
        ordered[key] = value;
        if (key == "custom_theme") ordered["last_symbol"] = "EURUSD";
    }
    QCOMPARE(jsonText(p.toMobile()), jsonText(ordered));
}

void TestUiPrefs::copyWith() {
    // The base uses H2 and M7, which are not in the default lists, so a copy that reset the
    // intervals to their defaults would be noticed.
    const UiPrefs base =
        prefsOf(R"({"mobile":{"fav_intervals":["H2"],"custom_intervals":["M7"],"favourites":["A"],)"
                R"("last_symbol":"A","chart":{"k":1}}})");
    // The two maps are handed over by address, so they need names and must live until copyWith()
    // returns.
    const Json custom = parsed(R"({"base":"light"})");
    const Json chart = parsed(R"({"view":{"grid":"none"}})");
    // Designated initialisers have to follow the declaration order of the members. The values
    // given all differ from what base holds, so a member that copyWith() forgot would show up in
    // the checks below.
    const UiPrefs p = base.copyWith({.hidden = QStringList{QStringLiteral("H")},
                                     .market = QStringLiteral("asia"),
                                     .custom = &custom,
                                     .marginBand = QStringLiteral("off"),
                                     .oneTap = true,
                                     .theme = QStringLiteral("custom"),
                                     .timeframe = QStringLiteral("H4"),
                                     .chartStyle = QStringLiteral("line"),
                                     .buyLeft = true,
                                     .sounds = false,
                                     .chart = &chart});
    QCOMPARE(p.hidden(), QStringList{QStringLiteral("H")});
    QCOMPARE(p.market(), QStringLiteral("asia"));
    QCOMPARE(p.custom(), custom);
    QCOMPARE(p.marginBand(), QStringLiteral("off"));
    QVERIFY(p.oneTap() && p.buyLeft() && !p.sounds());
    QCOMPARE(p.theme(), QStringLiteral("custom"));
    QCOMPARE(p.timeframe(), QStringLiteral("H4"));
    QCOMPARE(p.chartStyle(), QStringLiteral("line"));
    QCOMPARE(p.chart(), chart);
    // Not given: kept, and the interval lists always are.
    QCOMPARE(p.favourites(), base.favourites());
    QCOMPARE(p.lastSymbol(), base.lastSymbol());
    QCOMPARE(p.favIntervals(), QStringList{QStringLiteral("H2")});
    QCOMPARE(p.customIntervals(), QStringList{QStringLiteral("M7")});
    // Nothing given: the same value.
    QCOMPARE(base.copyWith({}), base);
    // The source is untouched.
    QCOMPARE(jsonText(base.chart()), QStringLiteral(R"({"k":1})"));
}

// Two values are equal when their contents are, down to nested chart members. The unequal cases
// differ from p in a single member, so a member left out of the comparison makes its own line
// fail.
void TestUiPrefs::equality() {
    const Json a = parsed(R"({"view":{"grid":"none"}})");
    const Json b = parsed(R"({"view":{"grid":"dense"}})");
    const UiPrefs p = UiPrefs().copyWith({.chart = &a});
    QCOMPARE(UiPrefs().copyWith({.chart = &a}), p);  // equal maps in different objects
    QVERIFY(!(UiPrefs().copyWith({.chart = &b}) == p));
    QVERIFY(!(p.copyWith({.muted = QStringList{QStringLiteral("1")}}) == p));
    QVERIFY(!(p.copyWith({.lastSymbol = QStringLiteral("X")}) == p));
    QVERIFY(!(p.copyWith({.sounds = false}) == p));
}

void TestUiPrefs::isLight_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<bool>("light");
    QTest::newRow("light") << "light"
                           << "{}" << true;
    QTest::newRow("paper") << "paper"
                           << "{}" << true;
    QTest::newRow("dark") << "dark"
                          << "{}" << false;
    // An id that is not known counts as dark.
    QTest::newRow("unknown id") << "sepia"
                                << "{}" << false;
    QTest::newRow("custom on light") << "custom"
                                     << R"({"base":"light"})" << true;
    QTest::newRow("custom on paper") << "custom"
                                     << R"({"base":"paper"})" << true;
    QTest::newRow("custom on oled") << "custom"
                                    << R"({"base":"oled"})" << false;
    QTest::newRow("custom without base") << "custom"
                                         << "{}" << false;
    // A base that is not a text is treated like a missing one: the result is dark and nothing is
    // thrown.
    QTest::newRow("custom base not a text") << "custom"
                                            << R"({"base":5})" << false;
    // The base is looked at only while the theme is "custom"; a custom map left over from earlier
    // must not turn "dark" into light.
    QTest::newRow("base ignored without custom") << "dark"
                                                 << R"({"base":"light"})" << false;
}

void TestUiPrefs::isLight() {
    QFETCH(QString, theme);
    QFETCH(QString, custom);
    const Json c = parsed(custom);
    const UiPrefs p = UiPrefs().copyWith({.custom = &c, .theme = theme});
    QTEST(p.isLight(), "light");
    // The top-level theme in the cache has just two values and follows isLight(), so "paper" is
    // cached as "light" and "sepia" as "dark".
    QCOMPARE(QString::fromStdString(p.toCache().at("theme").get<std::string>()),
             p.isLight() ? QStringLiteral("light") : QStringLiteral("dark"));
}

void TestUiPrefs::cacheRoundTrip() {
    // The members all differ from their defaults, so one that is lost on the way through the cache
    // cannot be hidden by its default on reading.
    const UiPrefs p = prefsOf(
        R"({"mobile":{"favourites":["EURUSD","42"],"hidden":["X/Y"],"market_colours":"asia",)"
        R"("custom_theme":{"base":"light","accent":"#ff0000","n":2.0},"last_symbol":"XAUUSD",)"
        R"("pinned":["p1"],"muted":["m1","m2"],"margin_band":"slim","fav_intervals":["H2"],)"
        R"("custom_intervals":["M7","W2"],"one_tap":true,"timeframe":"H4","chart_style":"line",)"
        R"("buy_left":true,"sounds":false,"theme_name":"paper",)"
        R"("chart":{"view":{"sl_points":12.0},"trade":{"mode":"batch","count":3}}},)"
        R"("chart_settings":{"analysis_drawings":{"EURUSD":[{"id":"1","lots":1.0}]},)"
        R"("indicators":[{"id":"a","key":"ema","params":{"period":20}}]}})");

    const QString cached = p.toCacheText();
    const std::optional<UiPrefs> back = UiPrefs::fromCacheText(cached);
    // QVERIFY leaves the test when the optional is empty, so the dereferences below are reached
    // only with a value.
    QVERIFY(back);
    QCOMPARE(*back, p);
    // Writing the restored value must give the same text again, which also shows that member order
    // survives a read.
    QCOMPARE(back->toCacheText(), cached);

    // The cached form: theme first, then the section with the whole chart map; whole numbers
    // stay floating-point.
    const Json doc = parsed(cached);
    QCOMPARE(jsonText(doc.at("theme")), QStringLiteral("\"light\""));
    QCOMPARE(jsonText(doc.at("mobile")), jsonText(p.toMobile()));
    QCOMPARE(doc.begin().key(), std::string("theme"));
    // The fraction has to survive because the patch table treats 1 and 1.0 as different: a cache
    // that wrote 1 would make an untouched chart look changed.
    QVERIFY(cached.contains(QStringLiteral(R"("lots":1.0)")));
    QVERIFY(cached.contains(QStringLiteral(R"("sl_points":12.0)")));
    // Drawings and indicators came from "chart_settings" but are now part of the chart map, after
    // "view" and "trade". The cache therefore needs no separate "chart_settings" to restore them.
    QCOMPARE(jsonText(back->chart()),
             QStringLiteral(R"({"view":{"sl_points":12.0},"trade":{"mode":"batch","count":3},)"
                            R"("drawings":{"EURUSD":[{"id":"1","lots":1.0}]},)"
                            R"("indicators":[{"id":"a","key":"ema","params":{"period":20}}]})"));
}

void TestUiPrefs::cacheOfCustomLightTheme() {
    const Json custom = parsed(R"({"base":"light"})");
    const UiPrefs p = UiPrefs().copyWith({.custom = &custom, .theme = QStringLiteral("custom")});
    const Json doc = parsed(p.toCacheText());
    QCOMPARE(jsonText(doc.at("theme")), QStringLiteral("\"light\""));
    // The cache says "light" at the top and "custom" in the section. Reading must prefer the
    // section, or the custom theme would come back as plain light.
    QCOMPARE(*UiPrefs::fromCacheText(p.toCacheText()), p);
}

// Where parse() answers an unreadable document with defaults, fromCacheText() returns nothing, so
// a caller can tell a useless cache from default preferences. The last two rows are valid JSON
// that is not an object.
void TestUiPrefs::unreadableCache_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("not JSON") << "{\"mobile\":";
    QTest::newRow("a list") << "[]";
    QTest::newRow("a text") << "\"prefs\"";
}

void TestUiPrefs::unreadableCache() {
    QFETCH(QString, text);
    QVERIFY(!UiPrefs::fromCacheText(text));
}

void TestUiPrefs::patch_data() {
    QTest::addColumn<QString>("before");  // documents
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("themeChosen");
    QTest::addColumn<QString>("patch");

    // With themeChosen set, the patch carries the theme twice: light or dark at the top and the
    // exact id in the section.
    QTest::newRow("theme chosen") << "{}"
                                  << R"({"mobile":{"theme_name":"light"}})" << true
                                  << R"({"theme":"light","mobile":{"theme_name":"light"}})";
    // The top-level value is worked out from the custom base: "paper" counts as light, so "custom"
    // is sent with "light".
    QTest::newRow("custom theme on a light base")
        << "{}"
        << R"({"mobile":{"theme_name":"custom","custom_theme":{"base":"paper"}}})" << true
        << R"({"theme":"light","mobile":{"custom_theme":{"base":"paper"},"theme_name":"custom"}})";
    QTest::newRow("market colours carry no theme")
        << "{}"
        << R"({"mobile":{"market_colours":"asia"}})" << false
        << R"({"mobile":{"market_colours":"asia"}})";
    QTest::newRow("a change with no effect still sends an empty section")
        << R"({"mobile":{"one_tap":true}})"
        << R"({"mobile":{"one_tap":true}})" << false << R"({"mobile":{}})";
    // Hidden symbols go out complete, A included although only B is new, and again under the
    // top-level "hidden_symbols".
    QTest::newRow("hidden: the whole list twice")
        << R"({"mobile":{"hidden":["A"]}})"
        << R"({"mobile":{"hidden":["A","B"]}})" << false
        << R"({"mobile":{"hidden":["A","B"]},"hidden_symbols":["A","B"]})";
    QTest::newRow("last symbol set") << "{}"
                                     << R"({"mobile":{"last_symbol":"EURUSD"}})" << false
                                     << R"({"mobile":{"last_symbol":"EURUSD"}})";
    // Drawings are compared symbol by symbol. A is unchanged and left out, B changed from [2] to
    // [3], and C is new and sent even though it is empty. The same two entries are repeated under
    // "analysis_drawings", and the unchanged "view" is not sent.
    QTest::newRow("one symbol's drawings")
        << R"({"mobile":{"chart":{"drawings":{"A":[1],"B":[2]},"view":{"grid":"none"}}}})"
        << R"({"mobile":{"chart":{"drawings":{"A":[1],"B":[3],"C":[]},"view":{"grid":"none"}}}})"
        << false
        << R"({"mobile":{"chart":{"drawings":{"B":[3],"C":[]}}},)"
           R"("chart_settings":{"analysis_drawings":{"B":[3],"C":[]}}})";
    // Null has no symbols to compare, so the new value is sent whole in both places.
    QTest::newRow("drawings replaced by something else")
        << R"({"mobile":{"chart":{"drawings":{"A":[1]}}}})"
        << R"({"mobile":{"chart":{"drawings":null}}})" << false
        << R"({"mobile":{"chart":{"drawings":null}},"chart_settings":{"analysis_drawings":null}})";
    // A change anywhere in the chart brings "chart_settings" along; it stays empty when neither
    // drawings nor studies changed.
    QTest::newRow("display settings only: empty chart_settings")
        << R"({"mobile":{"chart":{"view":{"grid":"none"},"indicators":[]}}})"
        << R"({"mobile":{"chart":{"view":{"grid":"dense"},"indicators":[]}}})" << false
        << R"({"mobile":{"chart":{"view":{"grid":"dense"}}},"chart_settings":{}})";
    // The two halves order their members differently: the section follows the new chart, with
    // presets first, while "chart_settings" puts indicators first. The unchanged favourites appear
    // in neither.
    QTest::newRow("study entries")
        << R"({"mobile":{"chart":{"indicators":[],"indicator_favourites":["a"]}}})"
        << R"({"mobile":{"chart":{"indicator_presets":{"p":[]},"indicators":[{"id":"1"}],)"
           R"("indicator_favourites":["a"]}}})"
        << false
        << R"({"mobile":{"chart":{"indicator_presets":{"p":[]},"indicators":[{"id":"1"}]}},)"
           R"("chart_settings":{"indicators":[{"id":"1"}],"indicator_presets":{"p":[]}}})";
    // The removal of "b" still counts as a chart change, so both maps are present, but empty: the
    // patch does not tell the receiver which entry went.
    QTest::newRow("a removed chart entry is not sent")
        << R"({"mobile":{"chart":{"a":1,"b":2}}})"
        << R"({"mobile":{"chart":{"a":1}}})" << false
        << R"({"mobile":{"chart":{}},"chart_settings":{}})";
    // The library's own == calls 1 and 1.0 equal, so using it for chart entries would give an
    // empty section here.
    QTest::newRow("1 and 1.0 are different JSON")
        << R"({"mobile":{"chart":{"x":1}}})"
        << R"({"mobile":{"chart":{"x":1.0}}})" << false
        << R"({"mobile":{"chart":{"x":1.0}},"chart_settings":{}})";
    // The input order is sounds, favourites, timeframe, theme; the patch must follow the section's
    // order instead. "oled" is not light, so the top-level theme is "dark".
    QTest::newRow("several fields in section order")
        << "{}"
        << R"({"mobile":{"sounds":false,"favourites":["A"],"timeframe":"H1","theme_name":"oled"}})"
        << true
        << R"({"theme":"dark","mobile":{"favourites":["A"],"timeframe":"H1","sounds":false,)"
           R"("theme_name":"oled"}})";
}

void TestUiPrefs::patch() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, themeChosen);
    // Both sides are parsed first, so "{}" stands for the default preferences and a member equal
    // to its default is no change.
    QTEST(jsonText(prefsPatch(prefsOf(before), prefsOf(after), themeChosen)), "patch");
}

QTEST_MAIN(TestUiPrefs)
#include "tst_uiprefs.moc"
