// The indicators sheet's rules apart from its widgets: the preset text, every refusal of an
// import, the parameter editor's texts and bounds, the library filter, favourites and presets.

#include <QTest>

#include <nlohmann/json.hpp>

#include "chart/indicators.h"
#include "ui/chart/indicatorpresets.h"

using namespace ov;

// Checks the code behind the indicators sheet by calling its functions directly. Studies go to
// text through presetText and come back through importPreset, while the favourites and presets
// functions take a chart's JSON and return a changed one. Many tests look studies up by key in the
// real library, so a change to its labels, bounds or groups can change the values expected here.
// The metatype lets std::string be a table column.
Q_DECLARE_METATYPE(std::string)

namespace {

// Throws with the key as its message when the library has no such study, so a mistyped key in a
// table shows up by name instead of as a null dereference.
const IndDef& def(const char* key) {
    const IndDef* d = defFor(std::string_view(key));
    if (!d) throw std::logic_error(key);
    return *d;
}

// The padding alone is kMaxImportChars long, so with the wrapper the text is sure to exceed that
// number. The whole is well-formed JSON with the right format and version, so a syntax error can't
// be what refuses it.
QString bigText() {
    QString t = QStringLiteral(
        "{\"format\":\"orvane-indicators\",\"version\":1,\"indicators\":[],\"x\":\"");
    t += QString(kMaxImportChars, QLatin1Char('a'));
    return t + QStringLiteral("\"}");
}

}  // namespace

class TestIndicatorPresets : public QObject {
    Q_OBJECT
private slots:
    void init() {
        qint64 clock = 1'700'000'000'000'000;
        // The clock returns the same number on every call, so two ids made in one test must differ
        // by something other than time. importGivesFreshIds depends on this.
        setIndicatorIdClock([clock]() mutable { return clock; });
    }
    void cleanup() { setIndicatorIdClock({}); }

    // Compares exact text, so key order and number format count. Period comes before deviations,
    // which is not alphabetical, and the whole number 14 is written as 14.0. The study's key goes
    // out twice, as key and as type.
    void presetTextBytes() {
        const std::vector<IndSpec> studies{
            IndSpec(QStringLiteral("i1"), "rsi", {{"period", 14}}),
            IndSpec(QStringLiteral("i2"), "bollinger", {{"period", 20}, {"deviations", 2.5}})};
        QCOMPARE(QString::fromStdString(presetText(studies)),
                 QStringLiteral(R"({"format":"orvane-indicators","version":1,"indicators":[)"
                                R"({"id":"i1","key":"rsi","type":"rsi","params":{"period":14.0}},)"
                                R"({"id":"i2","key":"bollinger","type":"bollinger",)"
                                R"("params":{"period":20.0,"deviations":2.5}}]})"));
        QCOMPARE(QString::fromStdString(presetText({})),
                 QStringLiteral(R"({"format":"orvane-indicators","version":1,"indicators":[]})"));
    }

    void importRefusals_data() {
        QTest::addColumn<QString>("text");
        const QString ok = QStringLiteral(R"("format":"orvane-indicators","version":1)");
        const QString sma = QStringLiteral(R"({"key":"sma","params":{"period":9}})");
        // Thirteen copies of a valid entry, so that only their number can be the reason for the
        // refusal.
        QStringList thirteen;
        for (int i = 0; i < 13; ++i) thirteen << sma;
        QTest::newRow("not JSON") << QStringLiteral("sma 20, rsi 14");
        QTest::newRow("syntax error") << QStringLiteral(R"({"format":"orvane-indicators",)");
        QTest::newRow("not an object") << QStringLiteral("[1,2]");
        QTest::newRow("format in capitals")
            << QStringLiteral(R"({"format":"ORVANE-INDICATORS","version":1,"indicators":[]})");
        QTest::newRow("format missing") << QStringLiteral(R"({"version":1,"indicators":[]})");
        QTest::newRow("version 2")
            << QStringLiteral(R"({"format":"orvane-indicators","version":2,"indicators":[]})");
        QTest::newRow("version as text")
            << QStringLiteral(R"({"format":"orvane-indicators","version":"1","indicators":[]})");
        QTest::newRow("indicators not a list") << QStringLiteral("{%1,\"indicators\":{}}").arg(ok);
        QTest::newRow("indicators missing") << QStringLiteral("{%1}").arg(ok);
        QTest::newRow("13 entries")
            << QStringLiteral("{%1,\"indicators\":[%2]}").arg(ok, thirteen.join(QLatin1Char(',')));
        // A valid entry comes first here and in the next row, to show that one bad entry refuses
        // the whole import. loadPreset, by contrast, skips an unknown study and keeps the rest.
        QTest::newRow("unknown study")
            << QStringLiteral("{%1,\"indicators\":[%2,{\"key\":\"nosuch\"}]}").arg(ok, sma);
        QTest::newRow("entry not an object")
            << QStringLiteral("{%1,\"indicators\":[%2,7]}").arg(ok, sma);
        QTest::newRow("huge") << bigText();
    }
    void importRefusals() {
        QFETCH(QString, text);
        // A refusal is an absent result. An empty list is not one: importGivesFreshIds expects it
        // to come back present and empty.
        QVERIFY(!importPreset(text));
    }

    void importGivesFreshIds() {
        const std::vector<IndSpec> studies{IndSpec(QStringLiteral("i1"), "sma", {{"period", 20}}),
                                           IndSpec(QStringLiteral("i2"), "sma", {{"period", 50}})};
        const auto back = importPreset(QString::fromStdString(presetText(studies)));
        QVERIFY(back);
        QCOMPARE(back->size(), std::size_t(2));
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE((*back)[i].key(), studies[i].key());
            QCOMPARE((*back)[i].params(), studies[i].params());
            // The ids in the text are not reused, so importing a preset beside the studies it came
            // from does not repeat their ids.
            QVERIFY((*back)[i].id() != studies[i].id());
        }
        QVERIFY((*back)[0].id() != (*back)[1].id());
        // "type" in place of "key", an alias of the library, and the empty list.
        const auto typed = importPreset(QStringLiteral(
            R"({"format":"orvane-indicators","version":1,"indicators":[{"type":"bb"}]})"));
        QVERIFY(typed);
        // The entry gives only a type, bb: it stands in for the missing key, the alias is resolved
        // to the library's own key, and neither id nor params is required.
        QCOMPARE(typed->at(0).key(), std::string("bollinger"));
        const auto empty = importPreset(QString::fromStdString(presetText({})));
        QVERIFY(empty && empty->empty());
    }

    void fieldTexts_data() {
        QTest::addColumn<std::string>("study");
        QTest::addColumn<std::string>("param");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("period") << std::string("sma") << std::string("period") << 20.0 << "20";
        QTest::newRow("period rounded")
            << std::string("sma") << std::string("period") << 14.6 << "15";
        // The number of decimals depends on the parameter: three for the sar step, two for its
        // max, none for a period.
        QTest::newRow("sar step") << std::string("sar") << std::string("step") << 0.02 << "0.020";
        QTest::newRow("sar max") << std::string("sar") << std::string("max") << 0.2 << "0.20";
        QTest::newRow("deviations")
            << std::string("bollinger") << std::string("deviations") << 2.0 << "2.00";
        // Two decimals would change 1.005, and three would change 0.0045 in the next row, so both
        // are shown in full. A period is different: 14.6 becomes 15.
        QTest::newRow("decimal as stored")
            << std::string("bollinger") << std::string("deviations") << 1.005 << "1.005";
        QTest::newRow("sar step as stored")
            << std::string("sar") << std::string("step") << 0.0045 << "0.0045";
    }
    void fieldTexts() {
        QFETCH(std::string, study);
        QFETCH(std::string, param);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(paramFieldText(*def(study.c_str()).param(param), value), text);
    }

    // Whole bounds keep one decimal, 500 giving 500.0, which is the form the range messages in
    // readFields_data use.
    void bounds_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1.0 << "1.0";
        QTest::newRow("500") << 500.0 << "500.0";
        QTest::newRow("thousandth") << 0.001 << "0.001";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("zero") << 0.0 << "0.0";
    }
    void bounds() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(boundText(value), text);
    }

    void readFields_data() {
        QTest::addColumn<std::string>("study");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<double>>("values");
        // A number out of range, text that is no number and an infinite value all get the same
        // message, which gives both bounds.
        QTest::newRow("zero period") << std::string("sma") << QStringList{"0"}
                                     << "Period must be between 1.0 and 500.0." << QList<double>{};
        QTest::newRow("not a number") << std::string("sma") << QStringList{"abc"}
                                      << "Period must be between 1.0 and 500.0." << QList<double>{};
        QTest::newRow("infinite") << std::string("sma") << QStringList{"inf"}
                                  << "Period must be between 1.0 and 500.0." << QList<double>{};
        QTest::newRow("rounded") << std::string("sma") << QStringList{" 14.6 "} << QString()
                                 << QList<double>{15};
        // 2.5 gives 3, where rounding half to even would give 2.
        QTest::newRow("half away from zero")
            << std::string("sma") << QStringList{"2.5"} << QString() << QList<double>{3};
        // A comma is taken as the decimal sign, so 2,5 reads as 2.5. Texts are matched to the
        // study's parameters by position, period first.
        QTest::newRow("comma") << std::string("bollinger") << QStringList{"20", "2,5"} << QString()
                               << QList<double>{20, 2.5};
        // Two texts but one message: 0.0001 is below the step's lower bound of 0.001, and the
        // error says nothing of the second field.
        QTest::newRow("first invalid only")
            << std::string("sar") << QStringList{"0.0001", "5"}
            << "Step must be between 0.001 and 0.2." << QList<double>{};
    }
    void readFields() {
        QFETCH(std::string, study);
        QFETCH(QStringList, texts);
        QFETCH(QString, error);
        QFETCH(QList<double>, values);
        const auto read = readParamFields(def(study.c_str()), texts);
        // An empty error column marks a row that should succeed; otherwise the result holds the
        // message in place of the values.
        if (!error.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(read));
            QCOMPARE(std::get<QString>(read), error);
            return;
        }
        QVERIFY(std::holds_alternative<IndValues>(read));
        const IndValues& got = std::get<IndValues>(read);
        QCOMPARE(int(got.size()), values.size());
        for (qsizetype i = 0; i < values.size(); ++i)
            QCOMPARE(got[std::size_t(i)].second, values[i]);
    }

    void filter_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QStringList>("favourites");
        QTest::addColumn<QStringList>("some");    // listed
        QTest::addColumn<QStringList>("others");  // not listed
        // The search ignores case and looks beyond the key, as neither sma nor ema contains the
        // word average. The next row keeps the search and adds the Trend group, which drops atr.
        QTest::newRow("average, All")
            << "AVERAGE"
            << "All" << QStringList{} << QStringList{"sma", "ema", "atr"} << QStringList{"rsi"};
        QTest::newRow("average, Trend")
            << "average"
            << "Trend" << QStringList{} << QStringList{"sma", "ema"} << QStringList{"atr"};
        QTest::newRow("by key") << "boll"
                                << "All" << QStringList{} << QStringList{"bollinger"}
                                << QStringList{"sma"};
        QTest::newRow("favourites")
            << ""
            << "Favourites" << QStringList{"rsi"} << QStringList{"rsi"} << QStringList{"sma"};
        QTest::newRow("not trimmed")
            << "sma "
            << "All" << QStringList{} << QStringList{} << QStringList{"sma"};
    }
    void filter() {
        QFETCH(QString, search);
        QFETCH(QString, chip);
        QFETCH(QStringList, favourites);
        QFETCH(QStringList, some);
        QFETCH(QStringList, others);
        // The rows hold the search as typed, and the lower-casing is done here, before listedIn
        // sees it.
        for (const QString& k : some)
            QVERIFY2(listedIn(*defFor(k), search.toLower(), chip, favourites), qPrintable(k));
        for (const QString& k : others)
            QVERIFY2(!listedIn(*defFor(k), search.toLower(), chip, favourites), qPrintable(k));
    }

    void chips() {
        QCOMPARE(libraryChips(indicatorDefs()),
                 (QStringList{"All", "Favourites", "Trend", "Channels", "Momentum", "Volatility",
                              "Levels", "Volume", "Statistics"}));
    }

    void favourites() {
        // The number 5 in the stored list is read as the text 5 and not dropped, and it is still
        // there after both toggles.
        Json chart{{"indicator_favourites", Json::array({"rsi", 5})}};
        QCOMPARE(favouritesOf(chart), (QStringList{"rsi", "5"}));
        // Toggling adds a missing study at the end and takes a present one out, so two toggles
        // give back the first list.
        chart = withFavouriteToggled(chart, QStringLiteral("sma"));
        QCOMPARE(favouritesOf(chart), (QStringList{"rsi", "5", "sma"}));
        chart = withFavouriteToggled(chart, QStringLiteral("sma"));
        QCOMPARE(favouritesOf(chart), (QStringList{"rsi", "5"}));
        QVERIFY(favouritesOf(Json{{"indicator_favourites", "rsi"}}).isEmpty());
    }

    void presets() {
        const std::vector<IndSpec> a{IndSpec(QStringLiteral("i1"), "sma", {{"period", 9}})};
        const std::vector<IndSpec> b{IndSpec(QStringLiteral("i2"), "rsi")};
        Json chart = Json{{"keep", 1}};
        chart = withPreset(chart, QStringLiteral("Scalp"), a);
        chart = withPreset(chart, QStringLiteral("Swing"), b);
        // Saving under a name already in use replaces that preset: the name appears once, and
        // loading Scalp below gives rsi instead of sma.
        chart = withPreset(chart, QStringLiteral("Scalp"), b);
        QCOMPARE(presetNames(chart), (QStringList{"Scalp", "Swing"}));
        QVERIFY(chart["keep"] == Json(1));
        const auto loaded = loadPreset(chart, QStringLiteral("Scalp"));
        QVERIFY(loaded && loaded->size() == 1);
        QCOMPARE(loaded->at(0).key(), std::string("rsi"));
        QVERIFY(loaded->at(0).id() != QStringLiteral("i2"));
        // Not a list loads nothing; unknown entries are skipped; at most 12.
        Json odd{{"indicator_presets",
                  {{"bad", "x"},
                   {"mixed", Json::array({Json{{"key", "nosuch"}}, Json{{"key", "ema"}}})}}}};
        QVERIFY(!loadPreset(odd, QStringLiteral("bad")));
        QCOMPARE(loadPreset(odd, QStringLiteral("mixed"))->size(), std::size_t(1));
        // Fifteen stored entries are cut to 12, where an import of 13 is refused outright.
        Json many = Json::array();
        for (int i = 0; i < 15; ++i) many.push_back(Json{{"key", "sma"}});
        QCOMPARE(loadPreset(Json{{"indicator_presets", {{"many", many}}}}, QStringLiteral("many"))
                     ->size(),
                 std::size_t(12));
        QVERIFY(presetNames(Json{{"indicator_presets", Json::array()}}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestIndicatorPresets)
#include "tst_indicatorpresets.moc"
