/*
 * Checks the study library, a JSON document of chart indicators, together with the typed view and
 * the lookup built over it. Some tests walk the raw document for member order, counts, labels and
 * number forms. Others run a StudyChecker over each entry, which follows its expression trees and
 * gathers the operations used and whether volume is read. The remaining tests compare the typed
 * entries with the document, partly by address, so both accessors have to return the same
 * long-lived objects on each call. The fixed counts and positions must be updated along with the
 * document.
 */
#include <QtTest>
#include <cctype>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "chart/engine/studylibrary.h"

using ov::Json;

namespace {

// These names are resolved before a study's own defs, so they act as reserved words in
// expressions.
const std::set<std::string> kInputs = {"open", "high", "low", "close", "volume"};
const std::set<std::string> kPivotTypes = {"classic", "fibonacci", "camarilla", "woodie"};
const std::set<std::string> kPivotLevels = {"P", "R1", "R2", "R3", "S1", "S2", "S3"};
const std::set<std::string> kCategories = {"Trend",  "Momentum", "Volatility", "Channels",
                                           "Levels", "Volume",   "Statistics"};
const std::set<std::string> kKinds = {"line", "histogram", "dots"};
const std::string kVolumeText =
    "Uses supplied volume; FX feeds may supply tick counts, not exchange volume. Unavailable "
    "volume is not invented.";

// Argument counts of the 54 operations (max -1: any number).
struct Arity {
    // Both bounds count arguments only, without the operation name in front: {2, 2} fits ["div",
    // "close", 2], a JSON array of three elements.
    int min;
    int max;
};
// The operationNames test requires this table to equal the set of operations the studies use, in
// both directions. A new operation therefore needs a row here and at least one study that uses it,
// and the expected total of 54 has to move too. A name listed twice would be dropped silently by
// the map and show up as a smaller total.
const std::map<std::string, Arity> kOps = {
    {"neg", {1, 1}},      {"abs", {1, 1}},          {"sqrt", {1, 1}},
    {"log", {1, 1}},      {"floor", {1, 1}},        {"ceil", {1, 1}},
    {"sign", {1, 1}},     {"add", {1, -1}},         {"sub", {1, -1}},
    {"mul", {1, -1}},     {"div", {2, 2}},          {"divideNeutral", {3, 3}},
    {"min", {1, -1}},     {"max", {1, -1}},         {"pow", {2, 2}},
    {"gt", {2, 2}},       {"lt", {2, 2}},           {"if", {3, 3}},
    {"lag", {2, 2}},      {"sum", {2, 2}},          {"sma", {2, 2}},
    {"wma", {2, 2}},      {"high", {2, 2}},         {"low", {2, 2}},
    {"variance", {2, 2}}, {"std", {2, 2}},          {"mad", {2, 2}},
    {"slope", {2, 2}},    {"linreg", {2, 2}},       {"rsquared", {2, 2}},
    {"stderr", {2, 2}},   {"ema", {2, 2}},          {"rma", {2, 2}},
    {"roc", {2, 2}},      {"cum", {1, 1}},          {"swma", {1, 1}},
    {"rsi", {2, 2}},      {"streak", {1, 1}},       {"rank", {2, 2}},
    {"aroon", {3, 3}},    {"alma", {4, 4}},         {"mcginley", {2, 2}},
    {"fisher", {2, 2}},   {"tr", {0, 0}},           {"kama", {3, 3}},
    {"vwap", {2, 2}},     {"anchoredvwap", {2, 2}}, {"supertrend", {2, 2}},
    {"sar", {2, 2}},      {"volumeindex", {1, 1}},  {"fractal", {1, 1}},
    {"autofib", {2, 2}},  {"pivot", {2, 2}},        {"adr", {1, 1}},
};

// Operations that work value by value and give a single number over single numbers.
const std::set<std::string> kPointOps = {"neg",  "abs", "sqrt", "log", "floor", "ceil",
                                         "sign", "add", "sub",  "mul", "div",   "divideNeutral",
                                         "min",  "max", "pow",  "gt",  "lt"};
// Operations whose second argument is a window length or shift.
const std::set<std::string> kWindowOps = {
    "lag", "sum",   "sma",    "wma",      "high",     "low",   "variance", "std",
    "mad", "slope", "linreg", "rsquared", "stderr",   "ema",   "rma",      "roc",
    "rsi", "rank",  "aroon",  "alma",     "mcginley", "fisher"};
// Operations over the bars, whose arguments are all parameter-like numbers.
const std::set<std::string> kBarOps = {"tr",         "kama", "vwap",        "anchoredvwap",
                                       "supertrend", "sar",  "volumeindex", "fractal",
                                       "autofib",    "adr"};

const Json& indicators() {
    return ov::studyLibrary().at("indicators");
}

// Throws for an unknown key instead of returning null, so callers can chain .at() straight onto
// the result. The search is linear and returns a reference into the shared document, not a copy.
const Json& entryOf(const std::string& key) {
    for (const Json& e : indicators()) {
        if (e.at("key") == key) return e;
    }
    throw std::runtime_error("no study " + key);
}

// Returns the names in the iteration order of the Json type. Comparisons against the result
// therefore test member order as well as presence.
std::vector<std::string> memberNames(const Json& object) {
    std::vector<std::string> out;
    for (const auto& item : object.items()) out.push_back(item.key());
    return out;
}

// Checks the expression trees of one study: the four node forms, operation names and argument
// counts, names that resolve, literal texts only where the pivot operation takes them, window
// lengths and bar-operation arguments that are single numbers, and defs without cycles.
class StudyChecker {
public:
    // Only a reference to the entry is kept, so the Json must outlive the checker. Parameter keys
    // are collected up front because {"p": ...} nodes are checked against them during the walk.
    explicit StudyChecker(const Json& entry) : m_entry(entry) {
        for (const Json& p : entry.at("params")) m_params.insert(p.at("key").get<std::string>());
    }

    // Empty when every expression of the study is well formed, else the first fault.
    std::string check() {
        // All defs are walked, including those no series refers to, so their operations and volume
        // reads count towards the results as well. A def that shares a name with an input is
        // rejected because checkExpr looks at inputs first and would never reach the def.
        for (const auto& d : m_entry.at("defs").items()) {
            if (kInputs.count(d.key())) return "def named like an input: " + d.key();
            if (std::string f = checkDef(d.key()); !f.empty()) return f;
        }
        for (const Json& s : m_entry.at("series")) {
            if (std::string f = checkExpr(s.at("expr")); !f.empty()) return f;
        }
        return {};
    }

    // Filled in as check() walks the trees, so this is empty before that call and incomplete if
    // the walk stopped at a fault. The same holds for readsVolume().
    const std::set<std::string>& opsUsed() const { return m_ops; }
    bool readsVolume() const { return m_readsVolume; }

private:
    // Depth-first walk with two sets: m_active holds the defs on the current path, m_done those
    // already finished. With a = ["add", "b", 1] and b = ["neg", "a"], checking a enters b, which
    // meets a again while it is still active, and that is reported as a cycle. A def shared by
    // several series is walked once.
    std::string checkDef(const std::string& name) {
        if (m_done.count(name)) return {};
        if (m_active.count(name)) return "def refers to itself: " + name;
        m_active.insert(name);
        std::string fault = checkExpr(m_entry.at("defs").at(name));
        m_active.erase(name);
        // Marked as done even when a fault was found. That hides nothing, because the callers pass
        // the first non-empty fault straight up and check() stops there.
        m_done.insert(name);
        return fault;
    }

    // Tells whether an expression yields one number instead of a value per bar. Numbers and
    // parameter nodes do, a def does if its body does, and a point operation does if all its
    // arguments do: ["mul", {"p": "n"}, 2] passes, while ["mul", "close", 2] fails on the input.
    // Call it only after checkExpr has accepted the same node, since it relies on arrays starting
    // with an operation name and on defs being free of cycles, without which the recursion might
    // not end.
    bool isScalar(const Json& e) const {
        if (e.is_number() || e.is_object()) return true;
        if (e.is_string()) {
            const auto& defs = m_entry.at("defs");
            const std::string s = e.get<std::string>();
            return !kInputs.count(s) && defs.contains(s) && isScalar(defs.at(s));
        }
        // Anything outside the point operations counts as a series, even when its arguments are
        // plain numbers. This includes "if", which is not in that set.
        if (!kPointOps.count(e.at(0).get<std::string>())) return false;
        for (size_t i = 1; i < e.size(); ++i) {
            if (!isScalar(e[i])) return false;
        }
        return true;
    }

    // Recursive check of one node, returning an empty string or the first fault. The four forms
    // are a number, a string naming an input or def, an object {"p": key} and an array with the
    // operation name first. As side effects it records the operations met and any read of volume.
    std::string checkExpr(const Json& e) {
        if (e.is_number()) return {};
        if (e.is_string()) {
            const std::string s = e.get<std::string>();
            if (kInputs.count(s)) {
                m_readsVolume = m_readsVolume || s == "volume";
                return {};
            }
            if (m_entry.at("defs").contains(s)) return checkDef(s);
            return "unresolved name: " + s;
        }
        if (e.is_object()) {
            // A parameter node has exactly one member. An extra member beside "p" is a fault, not
            // something to ignore.
            if (e.size() != 1 || !e.contains("p") || !e.at("p").is_string()) {
                return "bad parameter node: " + e.dump();
            }
            if (!m_params.count(e.at("p").get<std::string>())) return "unknown param: " + e.dump();
            return {};
        }
        if (!e.is_array() || e.empty() || !e.at(0).is_string()) return "bad node: " + e.dump();
        const std::string op = e.at(0).get<std::string>();
        const auto arity = kOps.find(op);
        if (arity == kOps.end()) return "unknown operation: " + op;
        m_ops.insert(op);
        // Element 0 is the operation name, hence the minus one: ["div", "close"] has size 2 and so
        // 1 argument, below the minimum of 2. A negative maximum skips the upper test, which lets
        // "add" take any number from one up.
        const int args = int(e.size()) - 1;
        if (args < arity->second.min || (arity->second.max >= 0 && args > arity->second.max)) {
            return "wrong argument count: " + e.dump();
        }
        // Handled before the general loop because the two arguments are literal texts. The loop
        // would look up "classic" as an input or def and report it as unresolved. The argument
        // count has already been checked, so e[1] and e[2] exist.
        if (op == "pivot") {
            if (!e[1].is_string() || !kPivotTypes.count(e[1].get<std::string>()) ||
                !e[2].is_string() || !kPivotLevels.count(e[2].get<std::string>())) {
                return "bad pivot arguments: " + e.dump();
            }
            return {};
        }
        // These three operations count as reading volume by themselves. Their arguments must be
        // single numbers, so the input name "volume" cannot appear there to set the flag.
        if (op == "vwap" || op == "anchoredvwap" || op == "volumeindex") m_readsVolume = true;
        for (int i = 1; i <= args; ++i) {
            // The argument is checked for form first, and only then for being a single number,
            // because isScalar depends on that order. In ["sma", "close", "close"] both names
            // resolve, but the second argument is a window position (i = 2) and a series, so the
            // node is rejected. For bar operations the rule starts at the first argument.
            if (std::string f = checkExpr(e[i]); !f.empty()) return f;
            const bool numeric = kBarOps.count(op) || (kWindowOps.count(op) && i >= 2);
            if (numeric && !isScalar(e[i])) return "argument is not a number: " + e.dump();
        }
        return {};
    }

    // A reference, not a copy; see the constructor for the lifetime this needs.
    const Json& m_entry;
    std::set<std::string> m_params;
    std::set<std::string> m_active;
    std::set<std::string> m_done;
    std::set<std::string> m_ops;
    bool m_readsVolume = false;
};

// Whole numbers are written as JSON integers, every other number with a decimal point.
void collectBadNumbers(const Json& v, std::vector<std::string>& out) {
    // The parser keeps integers and floats as different types, so 27.0 arrives as a float with a
    // whole value and is reported, while 27 and 26.5 pass. Arrays and objects are searched through
    // their child values.
    if (v.is_number_float() && v.get<double>() == std::floor(v.get<double>())) {
        out.push_back(v.dump());
    } else if (v.is_structured()) {
        for (const Json& child : v) collectBadNumbers(child, out);
    }
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them as tests, so a new test
// must be declared in that section. The counts_data slot is not a test itself: it supplies the
// rows for counts, paired by the _data suffix.
class TestStudyLibrary : public QObject {
    Q_OBJECT

private slots:
    void documentShape();
    void counts_data();
    void counts();
    void keys();
    void parameters();
    void seriesAndRanges();
    void expressionsWellFormed();
    void operationNames();
    void volumeFlag();
    void viewMatchesDocument();
    void representativeEntries();
    void lookup();
};

void TestStudyLibrary::documentShape() {
    const Json& doc = ov::studyLibrary();
    // The expected order is not alphabetical, so this passes only while the Json type keeps
    // members in document order. The extra parentheses around the vector stop the preprocessor
    // from splitting the macro arguments at the commas inside the braces.
    QCOMPARE(memberNames(doc),
             (std::vector<std::string>{"version", "sessionTimezone", "indicators"}));
    QVERIFY(doc.at("version").is_number_integer());
    QCOMPARE(doc.at("version").get<int>(), 1);
    QCOMPARE(doc.at("sessionTimezone").get<std::string>(), std::string("UTC"));
    QCOMPARE(indicators().size(), size_t(100));

    const std::vector<std::string> order = {"key",    "name",      "category", "pane",  "params",
                                            "defs",   "series",    "levels",   "range", "note",
                                            "volume", "runsAhead", "cloud"};
    for (const Json& e : indicators()) {
        const std::string key = e.at("key").get<std::string>();
        // Members in the fixed order; the first seven always, the rest only when they apply.
        std::vector<std::string> expected;
        // Builds the list this entry should have by filtering the fixed order down to the members
        // present. Comparing it with the real names catches wrong order and also unknown members,
        // which are missing from the filtered list.
        for (const std::string& m : order) {
            if (e.contains(m)) expected.push_back(m);
        }
        QVERIFY2(memberNames(e) == expected, key.c_str());
        // Only the cloud's spans, displaced forward, run past the newest bar.
        QVERIFY2(e.contains("runsAhead") == (key == "ichimoku"), key.c_str());
        if (e.contains("runsAhead")) QVERIFY(e.at("runsAhead") == true);
        // The cloud fills between its two displaced spans.
        QVERIFY2(e.contains("cloud") == (key == "ichimoku"), key.c_str());
        if (e.contains("cloud")) QVERIFY(e.at("cloud") == Json::array({2, 3}));
        // One test covers all seven required members: the list keeps the fixed order, so "series"
        // can sit at index 6 only if the six names before it are all there.
        QVERIFY2(expected.size() >= 7 && expected[6] == "series", key.c_str());
        QVERIFY(e.at("name").is_string());
        QVERIFY2(kCategories.count(e.at("category").get<std::string>()), key.c_str());
        QVERIFY2(e.at("pane") == "overlay" || e.at("pane") == "separate", key.c_str());
        QVERIFY(e.at("params").is_array() && e.at("defs").is_object());
        for (const Json& p : e.at("params")) {
            QCOMPARE(memberNames(p),
                     (std::vector<std::string>{"key", "label", "value", "min", "max"}));
        }
        for (const Json& s : e.at("series")) {
            QCOMPARE(memberNames(s), (std::vector<std::string>{"label", "expr", "kind"}));
            QVERIFY(s.at("label").is_string());
            QVERIFY2(kKinds.count(s.at("kind").get<std::string>()), key.c_str());
        }
        if (e.contains("note")) QVERIFY(e.at("note").is_string());
        if (e.contains("volume")) QVERIFY(e.at("volume") == true);
    }

    std::vector<std::string> bad;
    collectBadNumbers(ov::studyLibrary(), bad);
    QVERIFY2(bad.empty(), bad.empty() ? "" : bad.front().c_str());
}

// The text in the first column must match a key built in counts() letter for letter. The rows also
// tie together: the seven categories add up to 100 (20 + 36 + 13 + 8 + 6 + 14 + 3), as do the two
// panes (34 + 66), so adding a study changes at least one row of each group.
void TestStudyLibrary::counts_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("expected");
    QTest::newRow("Trend") << "category Trend" << 20;
    QTest::newRow("Momentum") << "category Momentum" << 36;
    QTest::newRow("Volatility") << "category Volatility" << 13;
    QTest::newRow("Channels") << "category Channels" << 8;
    QTest::newRow("Levels") << "category Levels" << 6;
    QTest::newRow("Volume") << "category Volume" << 14;
    QTest::newRow("Statistics") << "category Statistics" << 3;
    QTest::newRow("overlay") << "pane overlay" << 34;
    QTest::newRow("separate") << "pane separate" << 66;
    QTest::newRow("line series") << "kind line" << 155;
    QTest::newRow("histogram series") << "kind histogram" << 4;
    QTest::newRow("dots series") << "kind dots" << 3;
    QTest::newRow("without params") << "no params" << 17;
    QTest::newRow("without defs") << "no defs" << 70;
    QTest::newRow("with levels") << "levels" << 46;
    QTest::newRow("with range") << "range" << 20;
    QTest::newRow("with note") << "note" << 27;
    QTest::newRow("with volume") << "volume" << 18;
}

void TestStudyLibrary::counts() {
    QFETCH(QString, what);
    QFETCH(int, expected);
    // The whole tally is rebuilt for each data row, and one figure is then read from it.
    // Categories, panes and optional members are counted per study, kinds per series, which is why
    // the kind rows add up to 162 and not 100.
    std::map<QString, int> seen;
    for (const Json& e : indicators()) {
        ++seen["category " + QString::fromStdString(e.at("category").get<std::string>())];
        ++seen["pane " + QString::fromStdString(e.at("pane").get<std::string>())];
        for (const Json& s : e.at("series")) {
            ++seen["kind " + QString::fromStdString(s.at("kind").get<std::string>())];
        }
        if (e.at("params").empty()) ++seen["no params"];
        if (e.at("defs").empty()) ++seen["no defs"];
        for (const char* m : {"levels", "range", "note", "volume"}) {
            if (e.contains(m)) ++seen[m];
        }
    }
    // A label that was never counted reads as 0 here, because operator[] creates the entry. A
    // misspelt row thus fails, as no row expects 0.
    QCOMPARE(seen[what], expected);
}

void TestStudyLibrary::keys() {
    std::set<std::string> keys;
    int withUnderscore = 0;
    // regex_match has to cover the whole key, so a capital, space or hyphen anywhere fails.
    // Underscores are accepted only in the four pivot keys.
    const std::regex plain("[a-z0-9]+");
    const std::regex pivot("pivot_(classic|fibonacci|camarilla|woodie)");
    for (const Json& e : indicators()) {
        const std::string key = e.at("key").get<std::string>();
        QVERIFY2(keys.insert(key).second, key.c_str());
        const bool isPivot = std::regex_match(key, pivot);
        QVERIFY2(isPivot || std::regex_match(key, plain), key.c_str());
        withUnderscore += isPivot;
    }
    // Together with the uniqueness check above, a count of 4 means that each of the four pivot
    // types has exactly one study.
    QCOMPARE(withUnderscore, 4);
}

void TestStudyLibrary::parameters() {
    for (const Json& e : indicators()) {
        const std::string study = e.at("key").get<std::string>();
        const Json& params = e.at("params");
        QVERIFY2(params.size() <= 4, study.c_str());
        std::set<std::string> keys;
        for (const Json& p : params) {
            const std::string key = p.at("key").get<std::string>();
            const std::string where = study + "." + key;
            QVERIFY2(keys.insert(key).second, where.c_str());
            // Must come before the label is built, since that step writes to the first character.
            QVERIFY2(!key.empty(), where.c_str());
            // Labels are derived from the key: first letter upper case, the rest lower case, so
            // inner capitals are lost and "kPeriod" would give "Kperiod". The keys "anchor" and
            // "annual" have fixed labels that replace the derived one.
            std::string label = key;
            label[0] = char(std::toupper(label[0]));
            for (size_t i = 1; i < label.size(); ++i) label[i] = char(std::tolower(label[i]));
            if (key == "anchor") label = "Anchor timestamp (UTC milliseconds)";
            if (key == "annual") label = "Bars per year";
            QCOMPARE(p.at("label").get<std::string>(), label);
            const double value = p.at("value").get<double>();
            // The default may sit on either bound, as both comparisons are inclusive.
            QVERIFY2(p.at("min").get<double>() <= value && value <= p.at("max").get<double>(),
                     where.c_str());
        }
    }
    QCOMPARE(entryOf("stochastic").at("params").at(0).at("label").get<std::string>(),
             std::string("Kperiod"));
    QCOMPARE(entryOf("anchoredvwap").at("params").at(0).at("max").get<double>(), 4102444800000.0);
}

void TestStudyLibrary::seriesAndRanges() {
    for (const Json& e : indicators()) {
        const std::string study = e.at("key").get<std::string>();
        const size_t n = e.at("series").size();
        QVERIFY2(n >= 1 && n <= 7, study.c_str());
        if (e.contains("range")) {
            const Json& r = e.at("range");
            // The bounds must differ: a range whose low and high are equal fails, as does a
            // reversed one.
            QVERIFY2(r.size() == 2 && r[0].get<double>() < r[1].get<double>(), study.c_str());
        }
        if (e.contains("levels")) {
            QVERIFY2(!e.at("levels").empty(), study.c_str());
            for (const Json& l : e.at("levels")) QVERIFY2(l.is_number(), study.c_str());
        }
    }
    // Levels keep their written order, which need not be sorted.
    QCOMPARE(entryOf("mass").at("levels"), Json::parse("[27, 26.5]"));
    QCOMPARE(entryOf("zscore").at("levels"), Json::parse("[-2, 0, 2]"));
}

void TestStudyLibrary::expressionsWellFormed() {
    for (const Json& e : indicators()) {
        StudyChecker checker(e);
        // The fault is copied into a named string along with the study key because QVERIFY2 takes
        // a plain character pointer, which has to stay valid while the message is used.
        const std::string fault = checker.check();
        const std::string where = e.at("key").get<std::string>() + ": " + fault;
        QVERIFY2(fault.empty(), where.c_str());
    }

    // The checker itself catches the faults it is there for.
    const auto faultOf = [](const char* entry) { return StudyChecker(Json::parse(entry)).check(); };
    // The samples hold only the members the checker reads: params, defs and the expr of each
    // series. Each is meant to trip one particular fault, and only the start of the message is
    // compared, since names or the dumped node follow it.
    QVERIFY(faultOf(R"({"params":[],"defs":{"a":["add","b",1],"b":["neg","a"]},
                        "series":[{"expr":"a"}]})")
                .starts_with("def refers to itself"));
    QVERIFY(faultOf(R"({"params":[],"defs":{},"series":[{"expr":["sma","close",{"p":"n"}]}]})")
                .starts_with("unknown param"));
    QVERIFY(faultOf(R"({"params":[],"defs":{},"series":[{"expr":["smaa","close",3]}]})")
                .starts_with("unknown operation"));
    QVERIFY(faultOf(R"({"params":[],"defs":{},"series":[{"expr":["div","close"]}]})")
                .starts_with("wrong argument count"));
    QVERIFY(faultOf(R"({"params":[],"defs":{},"series":[{"expr":["sma","close","close"]}]})")
                .starts_with("argument is not a number"));
    QVERIFY(faultOf(R"({"params":[],"defs":{},"series":[{"expr":["add","clsoe",1]}]})")
                .starts_with("unresolved name"));
    QVERIFY(faultOf(R"({"params":[],"defs":{},"series":[{"expr":["pivot","classic","R4"]}]})")
                .starts_with("bad pivot"));
}

void TestStudyLibrary::operationNames() {
    std::set<std::string> used;
    for (const Json& e : indicators()) {
        StudyChecker checker(e);
        // The walk has to finish without a fault before opsUsed() is read, otherwise the set would
        // be cut short and the comparison below misleading.
        QVERIFY(checker.check().empty());
        used.insert(checker.opsUsed().begin(), checker.opsUsed().end());
    }
    std::set<std::string> all;
    for (const auto& [name, arity] : kOps) all.insert(name);
    // Guards the table itself, so that a row lost or added there is noticed apart from any change
    // in the studies.
    QCOMPARE(all.size(), size_t(54));
    QCOMPARE(used, all);
}

void TestStudyLibrary::volumeFlag() {
    // The flag, the note's volume caveat and actually reading the bars' volume go together.
    for (const Json& e : indicators()) {
        const std::string key = e.at("key").get<std::string>();
        StudyChecker checker(e);
        QVERIFY(checker.check().empty());
        const bool flagged = e.contains("volume");
        // The caveat has to close the note. Text specific to the study may come before it, but
        // nothing may follow.
        const bool caveat =
            e.contains("note") && e.at("note").get<std::string>().ends_with(kVolumeText);
        QVERIFY2(flagged == caveat, key.c_str());
        // Works in both directions: a study that reads volume without the flag fails, and so does
        // a flagged study whose expressions never touch it.
        QVERIFY2(flagged == checker.readsVolume(), key.c_str());
    }
}

void TestStudyLibrary::viewMatchesDocument() {
    const std::vector<ov::StudyEntry>& defs = ov::studyDefinitions();
    // Compared first because the loop indexes both lists with the same i. The inner size checks do
    // the same for params, defs and series.
    QCOMPARE(defs.size(), indicators().size());
    for (size_t i = 0; i < defs.size(); ++i) {
        const ov::StudyEntry& d = defs[i];
        const Json& e = indicators()[i];
        // Compares addresses, not contents: the view must point at the element inside the shared
        // document. A view built over a copy would fail here even with equal values. The expr
        // pointers of defs and series are held to the same rule.
        QCOMPARE(d.entry, &e);
        QCOMPARE(d.key, e.at("key").get<std::string>());
        QCOMPARE(d.name.toStdString(), e.at("name").get<std::string>());
        QCOMPARE(d.category.toStdString(), e.at("category").get<std::string>());
        QCOMPARE(d.pane, e.at("pane").get<std::string>());
        QCOMPARE(d.overlay(), e.at("pane") == "overlay");
        QCOMPARE(d.params.size(), e.at("params").size());
        for (size_t j = 0; j < d.params.size(); ++j) {
            const Json& p = e.at("params")[j];
            QCOMPARE(d.params[j].key, p.at("key").get<std::string>());
            QCOMPARE(d.params[j].label.toStdString(), p.at("label").get<std::string>());
            QCOMPARE(d.params[j].value, p.at("value").get<double>());
            QCOMPARE(d.params[j].min, p.at("min").get<double>());
            QCOMPARE(d.params[j].max, p.at("max").get<double>());
        }
        QCOMPARE(d.defs.size(), e.at("defs").size());
        // The items() iteration gives no index, so j is counted by hand to match the view's
        // vector. This also fixes the defs to document order. The def() lookup must lead to the
        // same node as the position does.
        size_t j = 0;
        for (const auto& item : e.at("defs").items()) {
            QCOMPARE(d.defs[j].name, item.key());
            QCOMPARE(d.defs[j].expr, &item.value());
            QCOMPARE(d.def(item.key()), &item.value());
            ++j;
        }
        QCOMPARE(d.series.size(), e.at("series").size());
        for (size_t k = 0; k < d.series.size(); ++k) {
            const Json& s = e.at("series")[k];
            QCOMPARE(d.series[k].label.toStdString(), s.at("label").get<std::string>());
            QCOMPARE(d.series[k].kind, s.at("kind").get<std::string>());
            QCOMPARE(d.series[k].expr, &s.at("expr"));
        }
        // An absent "levels" member appears in the view as an empty vector, whereas an absent
        // range or note appears as an empty optional.
        QCOMPARE(d.levels.size(), e.contains("levels") ? e.at("levels").size() : size_t(0));
        QCOMPARE(d.range.has_value(), e.contains("range"));
        QCOMPARE(d.note.has_value(), e.contains("note"));
        QCOMPARE(d.volume, e.contains("volume"));
    }
}

void TestStudyLibrary::representativeEntries() {
    const ov::StudyEntry* bb = ov::findStudy("bollinger");
    QVERIFY(bb);
    QCOMPARE(bb->name, QString("Bollinger Bands"));
    QCOMPARE(bb->category, QString("Channels"));
    QVERIFY(bb->overlay());
    QCOMPARE(bb->params.size(), size_t(2));
    QCOMPARE(bb->params[0].key, std::string("period"));
    QCOMPARE(bb->params[0].label, QString("Period"));
    QCOMPARE(bb->params[0].value, 20.0);
    QCOMPARE(bb->params[0].min, 1.0);
    QCOMPARE(bb->params[0].max, 500.0);
    // The document has no such member, as documentShape limits a parameter to key, label, value,
    // min and max, so the view has to derive it. The samples in this test expect false for a
    // minimum of 1 and true for minimums of 0.1 and 0.
    QVERIFY(!bb->params[0].decimal);
    QCOMPARE(bb->params[1].key, std::string("deviations"));
    QCOMPARE(bb->params[1].label, QString("Deviations"));
    QCOMPARE(bb->params[1].value, 2.0);
    QCOMPARE(bb->params[1].min, 0.1);
    QCOMPARE(bb->params[1].max, 10.0);
    QVERIFY(bb->params[1].decimal);
    QCOMPARE(bb->param("deviations"), &bb->params[1]);
    // Unknown names give a null pointer from both param() and def(). The input "close" is null in
    // def() too, since inputs are not defs.
    QVERIFY(!bb->param("mult"));
    QCOMPARE(bb->defs.size(), size_t(2));
    QCOMPARE(bb->defs[0].name, std::string("mid"));
    QCOMPARE(*bb->def("mid"), Json::parse(R"(["sma", "close", {"p": "period"}])"));
    QCOMPARE(*bb->def("width"),
             Json::parse(R"(["mul", ["std", "close", {"p": "period"}], {"p": "deviations"}])"));
    QVERIFY(!bb->def("close"));
    QCOMPARE(bb->series.size(), size_t(3));
    QCOMPARE(bb->series[0].label, QString("Upper"));
    QCOMPARE(*bb->series[0].expr, Json::parse(R"(["add", "mid", "width"])"));
    // The middle band is the bare name of a def, so the expression is a JSON string and not an
    // array.
    QCOMPARE(*bb->series[1].expr, Json("mid"));
    QCOMPARE(bb->series[2].label, QString("Lower"));
    QCOMPARE(bb->series[2].kind, std::string("line"));
    QVERIFY(bb->levels.empty());
    QVERIFY(!bb->range && !bb->note && !bb->volume);

    const ov::StudyEntry* macd = ov::findStudy("macd");
    QVERIFY(macd);
    QVERIFY(!macd->overlay());
    QCOMPARE(macd->series[2].label, QString("Histogram"));
    QCOMPARE(macd->series[2].kind, std::string("histogram"));
    QCOMPARE(*macd->def("s"), Json::parse(R"(["ema", "m", {"p": "signal"}])"));
    // With braces this is a vector holding the single value 0. With parentheses it would be an
    // empty vector.
    QCOMPARE(macd->levels, std::vector<double>{0});

    const ov::StudyEntry* stoch = ov::findStudy("stochrsi");
    QVERIFY(stoch);
    QCOMPARE(stoch->levels, (std::vector<double>{20, 80}));
    // The pair is built from doubles so that its type matches the optional range in the view.
    QCOMPARE(stoch->range, std::optional(std::pair(0.0, 100.0)));
    QCOMPARE(stoch->params.size(), size_t(4));
    QCOMPARE(stoch->params[1].label, QString("Stochperiod"));

    const ov::StudyEntry* avwap = ov::findStudy("anchoredvwap");
    QVERIFY(avwap);
    QCOMPARE(avwap->params[0].label, QString("Anchor timestamp (UTC milliseconds)"));
    QCOMPARE(avwap->params[0].max, 4102444800000.0);
    QVERIFY(avwap->params[0].decimal);  // its minimum is 0
    QVERIFY(avwap->volume);
    QVERIFY(
        avwap->note->startsWith("Starts at the first loaded bar at or after the chosen "
                                "timestamp; zero uses all loaded history. Uses supplied"));

    const ov::StudyEntry* t3 = ov::findStudy("t3");
    QVERIFY(t3);
    QVERIFY(t3->params[1].decimal);
    QCOMPARE(t3->defs.size(), size_t(11));
    QCOMPARE(*t3->def("v"), Json::parse(R"({"p": "factor"})"));
    QCOMPARE(*t3->def("e6"), Json::parse(R"(["ema", "e5", {"p": "period"}])"));

    const ov::StudyEntry* rsq = ov::findStudy("rsquared");
    QVERIFY(rsq);
    QCOMPARE(rsq->series[0].label, QString::fromUtf8("R\u00b2"));

    const ov::StudyEntry* ultimate = ov::findStudy("ultimate");
    QVERIFY(ultimate);
    QVERIFY(ultimate->params.empty());
    QVERIFY(ultimate->entry->at("params").is_array());

    const ov::StudyEntry* fractal = ov::findStudy("fractal");
    QVERIFY(fractal);
    QCOMPARE(fractal->series[1].kind, std::string("dots"));
    // The argument is a negative number literal, which the expression form allows directly,
    // without wrapping it in "neg".
    QCOMPARE(*fractal->series[1].expr, Json::parse(R"(["fractal", -1])"));
}

void TestStudyLibrary::lookup() {
    const std::vector<ov::StudyEntry>& defs = ov::studyDefinitions();
    // Repeated calls must return the same object. The pointer comparisons in the rest of the test,
    // and any StudyEntry pointer a caller holds on to, depend on it.
    QCOMPARE(&ov::studyDefinitions(), &defs);
    QCOMPARE(&ov::studyLibrary(), &ov::studyLibrary());
    // The positions 7 and 39 and the last place are those of the entries in the document, so
    // inserting or moving a study ahead of them means changing these numbers. A plain literal and
    // a QString must find the same entry.
    QCOMPARE(ov::findStudy("rsi"), &defs[7]);
    QCOMPARE(ov::findStudy(QStringLiteral("rsi")), &defs[7]);
    QCOMPARE(ov::findStudy("pivot_woodie"), &defs[39]);
    QCOMPARE(ov::findStudy("stderr"), &defs.back());
    // Matching is exact: neither case nor a trailing space is forgiven, and a failed lookup gives
    // null.
    QVERIFY(!ov::findStudy("RSI"));
    QVERIFY(!ov::findStudy("rsi "));
    QVERIFY(!ov::findStudy("bb"));  // aliases are resolved by normalisation, not here
    QVERIFY(!ov::findStudy(""));
}

// Generates main(), which runs the slots of the class. The moc output is included after it because
// the Q_OBJECT class is defined in this source file and not in a header, and the generated code
// needs the full class definition.
QTEST_MAIN(TestStudyLibrary)
#include "tst_studylibrary.moc"
