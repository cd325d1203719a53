// Every study of the library over a small fixed set of bars, against values worked out by hand
// from its formula (tools/studies/check_values.py computes them with plain loops), with its
// warm-up; the neutral values over bars that do not move; and bars with unusable values.

#include <QtTest>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "chart/engine/evaluator.h"
#include "chart/engine/studylibrary.h"

using namespace ov::engine;
using ov::Json;

namespace {

// Runs the engine's evaluate() over bars built in memory and compares what comes back, in four
// tests that take their rows from a function of the same name ending in _data. Two of them look up
// one series of one study by its label: at one bar against a number and a warm-up, or at the last
// bar against a neutral value. The third lets the fixed bars run on into a stretch without
// movement and wants one unchanging value there. The last damages the bars and sends the whole
// library through troubleIn(), which looks at sizes and finiteness, not at what the values are.
constexpr double N = std::numeric_limits<double>::quiet_NaN();  // nothing, in expected values
constexpr std::int64_t kStart = 1'704'067'200'000;              // 2024-01-01T00:00:00Z
// Six hours, so four bars make a UTC day and bar i lies in day i / 4, counted from 0. The warm-ups
// of studies that work by days rest on this: a change of the step or of the midnight start moves
// them.
constexpr std::int64_t kStep = 6 * 3'600'000;
// The rows read bar 129, the last one, so a change of the count needs new expected values. It has
// to stay above the longest warm-up in the rows, 101 bars for connors.
constexpr int kCount = 130;

// The bars of check_values.py: whole cents from a small integer generator, over 32 UTC days.
Bars fixture() {
    // The seed, the constants below and the order of the draws (close, high, low, volume) together
    // define the bars. One draw more, less or elsewhere changes each later bar and with it the
    // expected values.
    std::uint64_t state = 20240101;
    const auto draw = [&state] {
        // The state stays below 2^31 and so does the multiplier, so the product fits in 64 bits
        // and nothing wraps before the modulus. The low bits of such a generator repeat after
        // short periods, which is why the draw drops eight of them. The first draw is 7804789;
        // modulo 201 that is 160, so the first close is 10000 + 160 - 100 = 10060 cents.
        state = (state * 1103515245 + 12345) % (std::uint64_t(1) << 31);
        return static_cast<std::int64_t>(state >> 8);
    };
    Bars b;
    std::int64_t close = 10000;
    for (int i = 0; i < kCount; ++i) {
        const std::int64_t open = close;
        // A step is from -100 to 100 cents and the close never falls below 5000. With at most 59
        // cents taken off for the low, prices stay positive, so studies that divide by a price or
        // take its logarithm have usable input here.
        close = std::max<std::int64_t>(5000, close + draw() % 201 - 100);
        const std::int64_t high = std::max(open, close) + draw() % 60;
        const std::int64_t low = std::min(open, close) - draw() % 60;
        const std::int64_t volume = 100 + draw() % 900;
        // The prices are whole cents up to this point and are divided once, so no rounding error
        // builds up from bar to bar and each price is the double nearest to its two decimals.
        b.push(kStart + i * kStep, double(open) / 100, double(high) / 100, double(low) / 100,
               double(close) / 100, double(volume));
    }
    return b;
}

// Bars that do not move: open and close 100, high 101, low 99, volume 1000.
Bars flatBars() {
    // The range of 2 around the close is deliberate input: studies that divide by high minus low
    // get a real quotient here, while those that divide by price changes meet zero over zero.
    Bars b;
    for (int i = 0; i < kCount; ++i) b.push(kStart + i * kStep, 100, 101, 99, 100, 1000);
    return b;
}

// The first series whose label matches exactly, or null if there is none. The pointer leads into
// r, so the result must outlive it; callers keep r in a local variable and check for null before
// reading.
const Column* seriesNamed(const StudyResult& r, const QString& label) {
    for (const SeriesValues& s : r.series) {
        if (QString::fromStdString(s.label) == label) return &s.values;
    }
    return nullptr;
}

// Every series of every study at its defaults and with its windows at their largest, over `bars`.
QString troubleIn(const Bars& bars) {
    // Stops at the first trouble and names it by study, series and kind; an empty string means
    // none was found.
    for (const ov::StudyEntry& study : ov::studyDefinitions()) {
        for (const bool largest : {false, true}) {
            // An empty object leaves the study at its defaults, which is the first round. The
            // second fills in the maximum of each parameter that is neither decimal nor "annual",
            // so windows can be far longer than the bars.
            Json params = Json::object();
            for (const ov::StudyParam& p : study.params) {
                if (largest && !p.decimal && p.key != "annual") params[p.key] = p.max;
            }
            const StudyResult r = evaluate(study.key, bars, params);
            if (r.series.size() != study.series.size()) return QString::fromStdString(study.key);
            for (const SeriesValues& s : r.series) {
                const QString where = QString::fromStdString(study.key + " / " + s.label);
                const bool span =
                    study.key == "ichimoku" && (s.label == "Span A" || s.label == "Span B");
                // The two spans are drawn ahead of the bars, so their columns are longer by the
                // displacement: 26 values at the defaults and 500 at the maximum. For a single bar
                // that makes 27 and 501 values. These numbers repeat the library's settings and
                // have to follow them.
                const std::size_t base = largest ? 500 : 26;
                if (s.values.size() != bars.size() + (span ? base : 0)) return where + " size";
                for (const double v : s.values) {
                    // A value passes if it is finite or is the engine's own mark for nothing. An
                    // ordinary NaN from a calculation is not that mark, so it counts as trouble
                    // just as an infinity does.
                    if (!std::isfinite(v) && !isNothing(v)) return where + " value";
                }
            }
        }
    }
    return {};
}

}  // namespace

// Qt Test finds the tests through the meta-object, so they must be private slots, and it pairs a
// test with its rows by name: renaming x() without x_data() leaves the test without its data.
class TstStudyValues : public QObject {
    Q_OBJECT

private slots:
    void handChecked_data();
    void handChecked();
    void neutralOnFlatBars_data();
    void neutralOnFlatBars();
    void neutralOnAFlatStretch_data();
    void neutralOnAFlatStretch();
    void badBars_data();
    void badBars();
};

void TstStudyValues::handChecked_data() {
    // The values streamed into a row must follow these columns in order and type. That is why
    // whole expected values are written as 12.0 or -2089.0: a plain 12 would be an int and not fit
    // the double column.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("series");
    QTest::addColumn<int>("bar");
    QTest::addColumn<double>("expected");
    QTest::addColumn<int>("warmUp");  // the first bar with a value
    // Rows printed by tools/studies/check_values.py.
    QTest::newRow("sma") << QByteArray("sma") << QString::fromUtf8("Simple Moving Average") << 129
                         << 107.2945 << 19;
    QTest::newRow("ema") << QByteArray("ema") << QString::fromUtf8("Exponential Moving Average")
                         << 129 << 107.12864423803089 << 19;
    QTest::newRow("wma") << QByteArray("wma") << QString::fromUtf8("Weighted Moving Average") << 129
                         << 106.42423809523811 << 19;
    // Several rows hang together and can be checked against each other. The upper band is the sma
    // row plus twice the stddev row: 107.2945 + 2 * 1.687704 = 110.669908. The variance row is the
    // square of the same deviation, and bbwidth is four deviations over the average, 6.2919
    // percent.
    QTest::newRow("bollinger") << QByteArray("bollinger") << QString::fromUtf8("Upper") << 129
                               << 110.66990797534164 << 19;
    QTest::newRow("sar") << QByteArray("sar") << QString::fromUtf8("SAR") << 129 << 106.97282752
                         << 1;
    QTest::newRow("vwap") << QByteArray("vwap") << QString::fromUtf8("VWAP") << 129
                          << 105.36744115413818 << 0;
    QTest::newRow("ichimoku") << QByteArray("ichimoku") << QString::fromUtf8("Tenkan") << 129
                              << 106.025 << 8;
    // The warm-up is 14 and not 13, as for atr, because the RSI averages changes of the close and
    // the first bar has none: the fourteenth change arrives at bar 14. The true range exists from
    // bar 0, so fourteen of them are complete at bar 13.
    QTest::newRow("rsi") << QByteArray("rsi") << QString::fromUtf8("RSI") << 129
                         << 30.157794749945335 << 14;
    QTest::newRow("macd") << QByteArray("macd") << QString::fromUtf8("MACD") << 129
                          << -1.2623474186328139 << 25;
    QTest::newRow("stochastic") << QByteArray("stochastic") << QString::fromUtf8("%K") << 129
                                << 11.633811209799463 << 15;
    QTest::newRow("atr") << QByteArray("atr") << QString::fromUtf8("ATR") << 129
                         << 1.056071646290192 << 13;
    QTest::newRow("adx") << QByteArray("adx") << QString::fromUtf8("ADX") << 129
                         << 37.179933940708274 << 27;
    QTest::newRow("cci") << QByteArray("cci") << QString::fromUtf8("CCI") << 129
                         << -103.71285275844045 << 19;
    QTest::newRow("keltner") << QByteArray("keltner") << QString::fromUtf8("Upper") << 129
                             << 109.22487040908575 << 19;
    QTest::newRow("donchian") << QByteArray("donchian") << QString::fromUtf8("Upper") << 129
                              << 111.61 << 19;
    QTest::newRow("envelopes") << QByteArray("envelopes") << QString::fromUtf8("Upper") << 129
                               << 107.56273625 << 19;
    QTest::newRow("autofib") << QByteArray("autofib") << QString::fromUtf8("0%") << 129 << 113.63
                             << 30;
    QTest::newRow("stochrsi") << QByteArray("stochrsi") << QString::fromUtf8("%K") << 129
                              << 56.63552166872049 << 29;
    QTest::newRow("williams") << QByteArray("williams") << QString::fromUtf8("%R") << 129
                              << -96.13259668508286 << 13;
    QTest::newRow("momentum") << QByteArray("momentum") << QString::fromUtf8("Momentum") << 129
                              << -3.3599999999999994 << 14;
    QTest::newRow("ao") << QByteArray("ao") << QString::fromUtf8("AO") << 129 << -3.3594411764705825
                        << 33;
    // Each further smoothing starts at the first value of the one before, so the waits add up: 19
    // bars for ema, 2 * 19 = 38 here and 3 * 19 = 57 for tema.
    QTest::newRow("dema") << QByteArray("dema") << QString::fromUtf8("DEMA") << 129
                          << 105.48610116196271 << 38;
    QTest::newRow("tema") << QByteArray("tema") << QString::fromUtf8("TEMA") << 129
                          << 104.70254304009104 << 57;
    QTest::newRow("hma") << QByteArray("hma") << QString::fromUtf8("HMA") << 129
                         << 105.2173696969697 << 22;
    QTest::newRow("rma") << QByteArray("rma") << QString::fromUtf8("RMA") << 129
                         << 108.10786055368453 << 19;
    QTest::newRow("trima") << QByteArray("trima") << QString::fromUtf8("TRIMA") << 129 << 107.054
                           << 19;
    QTest::newRow("vwma") << QByteArray("vwma") << QString::fromUtf8("VWMA") << 129
                          << 107.06602101944299 << 19;
    QTest::newRow("kama") << QByteArray("kama") << QString::fromUtf8("KAMA") << 129
                          << 106.23891878847746 << 10;
    QTest::newRow("zlema") << QByteArray("zlema") << QString::fromUtf8("ZLEMA") << 129
                           << 105.26176717112587 << 28;
    QTest::newRow("t3") << QByteArray("t3") << QString::fromUtf8("T3") << 129 << 105.51447875002992
                        << 24;
    QTest::newRow("alma") << QByteArray("alma") << QString::fromUtf8("ALMA") << 129
                          << 105.49052600457442 << 8;
    QTest::newRow("mcginley") << QByteArray("mcginley") << QString::fromUtf8("McGinley") << 129
                              << 107.43084832511548 << 13;
    QTest::newRow("lsma") << QByteArray("lsma") << QString::fromUtf8("LSMA") << 129
                          << 104.23538461538462 << 24;
    QTest::newRow("supertrend") << QByteArray("supertrend") << QString::fromUtf8("Supertrend")
                                << 129 << 108.2993392565823 << 9;
    QTest::newRow("chandelier") << QByteArray("chandelier") << QString::fromUtf8("Long exit") << 129
                                << 109.52878208797898 << 21;
    QTest::newRow("highlow") << QByteArray("highlow") << QString::fromUtf8("High MA") << 129
                             << 107.98250000000003 << 19;
    // A pivot needs a finished day before it. Bars 0 to 3 are the first day, so the first value
    // comes at bar 4. Bar 129 is the second bar of its day and takes its levels from bars 124 to
    // 127.
    QTest::newRow("pivot_classic")
        << QByteArray("pivot_classic") << QString::fromUtf8("P") << 129 << 106.11333333333334 << 4;
    QTest::newRow("pivot_fibonacci") << QByteArray("pivot_fibonacci") << QString::fromUtf8("P")
                                     << 129 << 106.11333333333334 << 4;
    QTest::newRow("pivot_camarilla") << QByteArray("pivot_camarilla") << QString::fromUtf8("P")
                                     << 129 << 106.11333333333334 << 4;
    QTest::newRow("pivot_woodie") << QByteArray("pivot_woodie") << QString::fromUtf8("P") << 129
                                  << 106.1075 << 4;
    QTest::newRow("anchoredvwap") << QByteArray("anchoredvwap")
                                  << QString::fromUtf8("Anchored VWAP") << 129 << 107.07236415504224
                                  << 0;
    QTest::newRow("vwapbands") << QByteArray("vwapbands") << QString::fromUtf8("Upper") << 129
                               << 105.86511097632372 << 0;
    QTest::newRow("stddev") << QByteArray("stddev") << QString::fromUtf8("Standard Deviation")
                            << 129 << 1.6877039876708222 << 19;
    QTest::newRow("variance") << QByteArray("variance") << QString::fromUtf8("Variance") << 129
                              << 2.8483447499999945 << 19;
    QTest::newRow("historicalvol") << QByteArray("historicalvol") << QString::fromUtf8("HV %")
                                   << 129 << 7.142752296508218 << 20;
    QTest::newRow("natr") << QByteArray("natr") << QString::fromUtf8("NATR %") << 129
                          << 1.0060699688388988 << 13;
    QTest::newRow("bbwidth") << QByteArray("bbwidth") << QString::fromUtf8("Bandwidth %") << 129
                             << 6.2918564797667065 << 19;
    QTest::newRow("bbpercentb") << QByteArray("bbpercentb") << QString::fromUtf8("%B") << 129
                                << 0.15567125263358356 << 19;
    QTest::newRow("donchianwidth") << QByteArray("donchianwidth") << QString::fromUtf8("Width %")
                                   << 129 << 6.265015708741453 << 19;
    QTest::newRow("chaikinvol") << QByteArray("chaikinvol")
                                << QString::fromUtf8("Chaikin volatility") << 129
                                << 4.6052798703972275 << 19;
    QTest::newRow("ulcer") << QByteArray("ulcer") << QString::fromUtf8("Ulcer") << 129
                           << 4.37540532877334 << 26;
    QTest::newRow("mass") << QByteArray("mass") << QString::fromUtf8("Mass") << 129
                          << 24.655255771827225 << 40;
    QTest::newRow("chop") << QByteArray("chop") << QString::fromUtf8("CHOP") << 129
                          << 52.660525262144176 << 13;
    QTest::newRow("efficiency") << QByteArray("efficiency") << QString::fromUtf8("Efficiency")
                                << 129 << 0.31300813008130196 << 10;
    QTest::newRow("roc") << QByteArray("roc") << QString::fromUtf8("ROC %") << 129
                         << -2.2261549925484347 << 12;
    QTest::newRow("ppo") << QByteArray("ppo") << QString::fromUtf8("PPO") << 129
                         << -1.1734980307184504 << 25;
    // This row and the next belong together: the oscillator is up minus down, so 12 - 100 = -88,
    // the lowest low being at the checked bar itself. Up is 100 * (25 - 22) / 25 = 12, the highest
    // high lying 22 bars back.
    QTest::newRow("aroon") << QByteArray("aroon") << QString::fromUtf8("Up") << 129 << 12.0 << 25;
    QTest::newRow("aroonosc") << QByteArray("aroonosc") << QString::fromUtf8("Aroon oscillator")
                              << 129 << -88.0 << 25;
    QTest::newRow("trix") << QByteArray("trix") << QString::fromUtf8("TRIX") << 129
                          << -0.15049404059537252 << 43;
    QTest::newRow("tsi") << QByteArray("tsi") << QString::fromUtf8("TSI") << 129
                         << -34.37714208556509 << 37;
    QTest::newRow("dpo") << QByteArray("dpo") << QString::fromUtf8("DPO") << 129
                         << -0.49450000000000216 << 19;
    QTest::newRow("cmo") << QByteArray("cmo") << QString::fromUtf8("CMO") << 129
                         << -49.85163204747777 << 14;
    QTest::newRow("ultimate") << QByteArray("ultimate") << QString::fromUtf8("Ultimate") << 129
                              << 39.88409178859939 << 28;
    QTest::newRow("fisher") << QByteArray("fisher") << QString::fromUtf8("Fisher") << 129
                            << -2.155610586052852 << 9;
    QTest::newRow("coppock") << QByteArray("coppock") << QString::fromUtf8("Coppock") << 129
                             << -6.119945595053501 << 23;
    QTest::newRow("kst") << QByteArray("kst") << QString::fromUtf8("KST") << 129
                         << -41.15539189030069 << 44;
    QTest::newRow("smi") << QByteArray("smi") << QString::fromUtf8("SMI") << 129
                         << -77.94029645902081 << 17;
    QTest::newRow("connors") << QByteArray("connors") << QString::fromUtf8("CRSI") << 129
                             << 29.479810988958864 << 101;
    QTest::newRow("vortex") << QByteArray("vortex") << QString::fromUtf8("VI+") << 129
                            << 0.7694425326909836 << 14;
    QTest::newRow("demarker") << QByteArray("demarker") << QString::fromUtf8("DeM") << 129
                              << 0.27692307692307727 << 14;
    QTest::newRow("elderray") << QByteArray("elderray") << QString::fromUtf8("Bull power") << 129
                              << -0.943014989527228 << 12;
    QTest::newRow("force") << QByteArray("force") << QString::fromUtf8("Force") << 129
                           << -113.13973639972744 << 13;
    // AC is AO less its own five-bar average, so it starts four bars after the 33 of the ao row.
    QTest::newRow("accelerator") << QByteArray("accelerator") << QString::fromUtf8("AC") << 129
                                 << -0.13567647058823962 << 37;
    QTest::newRow("bop") << QByteArray("bop") << QString::fromUtf8("BOP") << 129
                         << -0.5076923076923007 << 0;
    QTest::newRow("rvi") << QByteArray("rvi") << QString::fromUtf8("RVI") << 129
                         << -0.14864653418870297 << 12;
    QTest::newRow("stc") << QByteArray("stc") << QString::fromUtf8("STC") << 129
                         << 0.00038033464937606114 << 71;
    QTest::newRow("trendintensity") << QByteArray("trendintensity") << QString::fromUtf8("TII")
                                    << 129 << 40.996672615374486 << 88;
    QTest::newRow("qstick") << QByteArray("qstick") << QString::fromUtf8("Qstick") << 129
                            << -0.23999999999999996 << 13;
    QTest::newRow("imi") << QByteArray("imi") << QString::fromUtf8("IMI") << 129
                         << 25.07418397626111 << 13;
    // The share of rising closes among the last twelve: 3 of 12 gives 25. The first bar has no
    // close to compare with, so twelve comparisons are complete at bar 12.
    QTest::newRow("psychological")
        << QByteArray("psychological") << QString::fromUtf8("PSY") << 129 << 25.0 << 12;
    QTest::newRow("obv") << QByteArray("obv") << QString::fromUtf8("OBV") << 129 << -2089.0 << 1;
    QTest::newRow("adl") << QByteArray("adl") << QString::fromUtf8("A/D") << 129
                         << 2761.895305463991 << 0;
    QTest::newRow("cmf") << QByteArray("cmf") << QString::fromUtf8("CMF") << 129
                         << -0.3101908777170739 << 19;
    QTest::newRow("mfi") << QByteArray("mfi") << QString::fromUtf8("MFI") << 129
                         << 40.11689515163619 << 14;
    QTest::newRow("chaikinosc") << QByteArray("chaikinosc") << QString::fromUtf8("Chaikin") << 129
                                << -366.87409401740206 << 9;
    QTest::newRow("pvt") << QByteArray("pvt") << QString::fromUtf8("PVT") << 129
                         << 23.381291548200405 << 1;
    QTest::newRow("nvi") << QByteArray("nvi") << QString::fromUtf8("Negative Volume Index") << 129
                         << 1084.9729380428105 << 0;
    QTest::newRow("pvi") << QByteArray("pvi") << QString::fromUtf8("Positive Volume Index") << 129
                         << 961.719253292495 << 0;
    QTest::newRow("eom") << QByteArray("eom") << QString::fromUtf8("EOM") << 129
                         << -0.0007390749769160574 << 14;
    QTest::newRow("volumeroc") << QByteArray("volumeroc") << QString::fromUtf8("Volume ROC") << 129
                               << 81.95718654434249 << 14;
    QTest::newRow("volumeosc") << QByteArray("volumeosc")
                               << QString::fromUtf8("Volume oscillator %") << 129
                               << 7.896763335047237 << 9;
    QTest::newRow("volume") << QByteArray("volume") << QString::fromUtf8("Volume") << 129 << 595.0
                            << 0;
    QTest::newRow("relativevolume")
        << QByteArray("relativevolume") << QString::fromUtf8("Relative volume") << 129
        << 1.2506568575932737 << 19;
    // The one row that does not read the last bar. handChecked() requires a value at the bar it
    // reads, so the row has to name a bar at which this series has one.
    QTest::newRow("fractal") << QByteArray("fractal") << QString::fromUtf8("High confirmation")
                             << 126 << 107.14 << 10;
    QTest::newRow("truerange") << QByteArray("truerange") << QString::fromUtf8("True range") << 129
                               << 0.6500000000000057 << 0;
    // Counts in days, not bars: fourteen finished days of four bars put the first value at bar 56.
    QTest::newRow("adr") << QByteArray("adr") << QString::fromUtf8("ADR") << 129
                         << 2.202142857142859 << 56;
    QTest::newRow("zscore") << QByteArray("zscore") << QString::fromUtf8("Z-score") << 129
                            << -1.3773149894656658 << 19;
    QTest::newRow("rsquared") << QByteArray("rsquared") << QString::fromUtf8("R²") << 129
                              << 0.8816462026609556 << 19;
    QTest::newRow("slope") << QByteArray("slope") << QString::fromUtf8("Slope") << 129
                           << -0.2748195488721803 << 19;
    QTest::newRow("stderr") << QByteArray("stderr") << QString::fromUtf8("Upper") << 129
                            << 105.90775571074538 << 19;
}

void TstStudyValues::handChecked() {
    QFETCH(QByteArray, key);
    QFETCH(QString, series);
    QFETCH(int, bar);
    QFETCH(double, expected);
    QFETCH(int, warmUp);
    // Built once and shared by the rows; being const, no row can change the bars for the next.
    static const Bars bars = fixture();
    const StudyResult r = evaluate(key.toStdString(), bars, Json::object());
    const Column* values = seriesNamed(r, series);
    // A failed QVERIFY returns from the test, so a label that does not exist ends here and the
    // pointer is not followed. The size check below guards the unchecked index in the same way.
    QVERIFY(values);
    QVERIFY(std::size_t(bar) < values->size());
    const double got = (*values)[std::size_t(bar)];
    QVERIFY2(std::isfinite(got), "nothing at the checked bar");
    // Relative, and absolute for values below 1.
    QVERIFY2(std::fabs(got - expected) <= 1e-9 * std::max(1.0, std::fabs(expected)),
             qPrintable(QStringLiteral("%1 vs %2").arg(got, 0, 'g', 17).arg(expected, 0, 'g', 17)));
    // The first bar that is not nothing, compared as an integer, so a value one bar early fails
    // just like one that is late. A stray NaN during the warm-up counts as a value and is caught
    // here too.
    int first = -1;
    for (std::size_t i = 0; i < values->size() && first < 0; ++i) {
        if (!isNothing((*values)[i])) first = int(i);
    }
    QCOMPARE(first, warmUp);
}

void TstStudyValues::neutralOnFlatBars_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("series");
    QTest::addColumn<double>("expected");  // at the last bar, exactly; NaN: nothing
    const auto row = [](const char* key, const char* series, double expected) {
        // The series is part of the row's name because studies such as macd and stochastic have
        // more than one row. The labels are read as UTF-8, which "R²" needs.
        QTest::newRow((QByteArray(key) + " " + series).constData())
            << QByteArray(key) << QString::fromUtf8(series) << expected;
    };
    // Oscillators at their neutral value.
    row("rsi", "RSI", 50);
    // A real quotient, not a substitute: (100 - 99) / (101 - 99) is 50 percent. RSI and MFI, in
    // contrast, find neither rises nor falls, and their 50 is the value chosen for zero over zero.
    row("stochastic", "%K", 50);
    row("stochastic", "%D", 50);
    row("stochrsi", "%K", 50);
    row("williams", "%R", -50);
    row("cci", "CCI", 0);
    row("macd", "MACD", 0);
    row("macd", "Histogram", 0);
    row("adx", "ADX", 0);
    row("momentum", "Momentum", 0);
    row("ao", "AO", 0);
    row("accelerator", "AC", 0);
    row("roc", "ROC %", 0);
    row("ppo", "PPO", 0);
    // With equal highs in the whole window the newest counts as the highest, zero bars back, which
    // gives 100. The same holds for the lows, so the oscillator in the next row is 100 - 100 = 0.
    row("aroon", "Up", 100);
    row("aroonosc", "Aroon oscillator", 0);
    row("trix", "TRIX", 0);
    row("dpo", "DPO", 0);
    row("cmo", "CMO", 0);
    row("ultimate", "Ultimate", 50);
    row("fisher", "Fisher", 0);
    row("coppock", "Coppock", 0);
    row("kst", "KST", 0);
    row("smi", "SMI", 0);
    // This study runs from 0 to 1, so its middle is 0.5 and not 50.
    row("demarker", "DeM", 0.5);
    row("bop", "BOP", 0);
    row("rvi", "RVI", 0);
    row("stc", "STC", 50);
    row("trendintensity", "TII", 50);
    row("imi", "IMI", 50);
    // An unchanged close is not a rise, so none of the bars count and the result is the bottom of
    // the scale, not its middle.
    row("psychological", "PSY", 0);
    row("mfi", "MFI", 50);
    row("cmf", "CMF", 0);
    row("efficiency", "Efficiency", 0);
    row("relativevolume", "Relative volume", 1);
    // The index keeps its starting value of 1000, as nothing moves it.
    row("nvi", "Negative Volume Index", 1000);
    row("volumeosc", "Volume oscillator %", 0);
    // Deviations exactly 0, bands on their middle line.
    row("stddev", "Standard Deviation", 0);
    row("variance", "Variance", 0);
    row("historicalvol", "HV %", 0);
    row("bbwidth", "Bandwidth %", 0);
    row("ulcer", "Ulcer", 0);
    row("chaikinvol", "Chaikin volatility", 0);
    // A flat line fits these bars perfectly, yet there is no variation to explain, and the zero
    // over zero is defined as 0, not 1.
    row("rsquared", "R²", 0);
    row("slope", "Slope", 0);
    row("bollinger", "Upper", 100);
    row("stderr", "Upper", 100);
    row("vwapbands", "Upper", 100);
    // A division by the zero spread has no value.
    row("zscore", "Z-score", N);
    row("bbpercentb", "%B", N);
    // Smoothed changes over smoothed absolute changes, both 0 here. Unlike CMO, which gives 0 in
    // the same case, this study gives nothing.
    row("tsi", "TSI", N);
}

void TstStudyValues::neutralOnFlatBars() {
    QFETCH(QByteArray, key);
    QFETCH(QString, series);
    QFETCH(double, expected);
    static const Bars bars = flatBars();
    const StudyResult r = evaluate(key.toStdString(), bars, Json::object());
    const Column* values = seriesNamed(r, series);
    QVERIFY(values);
    const double got = values->at(bars.size() - 1);
    // A NaN equals nothing, not even itself, so these rows cannot go through a comparison and ask
    // for the engine's mark instead. A NaN out of a division would not pass.
    if (std::isnan(expected)) {
        QVERIFY(isNothing(got));
    } else {
        // The tolerance of QCOMPARE for doubles is relative to the smaller of the two sizes, so
        // where 0 is expected it vanishes and even 1e-20 fails.
        QCOMPARE(got, expected);
    }
}

void TstStudyValues::neutralOnAFlatStretch_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("series");
    QTest::addColumn<double>("expected");  // N: constant, whatever its value
    // The level at which the RSI stops depends on the moves before the stretch, so no number is
    // given and the test takes its first reading as the one to hold.
    QTest::newRow("rsi") << QByteArray("rsi") << QString("RSI") << N;
    QTest::newRow("stochrsi %K") << QByteArray("stochrsi") << QString("%K") << 50.0;
    QTest::newRow("stochrsi %D") << QByteArray("stochrsi") << QString("%D") << 50.0;
    QTest::newRow("stochastic %K") << QByteArray("stochastic") << QString("%K") << 50.0;
}

// Bars that move and then stop: over the stretch where the close does not move the RSI is
// constant by definition (both smoothings shrink alike), so the stochastic of it has the neutral
// value of a flat window, not a scaling of rounding noise.
void TstStudyValues::neutralOnAFlatStretch() {
    QFETCH(QByteArray, key);
    QFETCH(QString, series);
    QFETCH(double, expected);
    // A copy of its own for each row, not a shared static one, because the loop below appends to
    // it.
    Bars bars = fixture();
    // Close and time are read before the loop, as each push changes what back() returns. Starting
    // at i = 1 puts the first new bar one step after the last, so the spacing stays even.
    const double last = bars.close.back();
    const std::int64_t t = bars.timeMs.back();
    for (int i = 1; i <= 150; ++i) bars.push(t + i * kStep, last, last, last, last, 1000);
    const StudyResult r = evaluate(key.toStdString(), bars, Json::object());
    const Column* values = seriesNamed(r, series);
    QVERIFY(values);
    // The last 100 bars: every window of the defaults lies in the stretch.
    const double first = values->at(bars.size() - 100);
    // Needed before the loop: with a NaN as the wanted value each comparison would fail and the
    // message would point at the wrong thing.
    QVERIFY(std::isfinite(first));
    const double want = std::isnan(expected) ? first : expected;
    for (std::size_t i = bars.size() - 100; i < bars.size(); ++i) {
        // Exactly: QCOMPARE of doubles would pass the noise.
        QVERIFY2(values->at(i) == want, qPrintable(QString("bar %1: %2 against %3")
                                                       .arg(i)
                                                       .arg(values->at(i), 0, 'g', 17)
                                                       .arg(want, 0, 'g', 17)));
    }
}

void TstStudyValues::badBars_data() {
    // The number selects a branch in badBars(): 7 and 8 set the count of bars, 10 acts after the
    // loop and the rest change bars within it. A number without a branch would run over 60
    // unchanged bars and pass without testing anything new.
    QTest::addColumn<int>("kind");
    QTest::newRow("NaN closes") << 0;
    QTest::newRow("NaN highs and lows") << 1;
    QTest::newRow("infinite opens and closes") << 2;
    QTest::newRow("zero volume") << 3;
    QTest::newRow("negative volume") << 4;
    QTest::newRow("missing volume") << 5;
    QTest::newRow("equal times") << 6;
    QTest::newRow("one bar") << 7;
    QTest::newRow("two bars") << 8;
    QTest::newRow("huge prices") << 9;
    QTest::newRow("no volume column") << 10;
}

// Bars with unusable values: no study fails, hangs, or lets a NaN or an infinity out.
void TstStudyValues::badBars() {
    QFETCH(int, kind);
    const double inf = std::numeric_limits<double>::infinity();
    const Bars good = fixture();
    Bars b;
    // Sixty bars are fewer than some warm-ups at the defaults, 71 for stc and 101 for connors, so
    // series with no value at all are covered too. The count must not exceed that of the fixture,
    // which is indexed below.
    const int count = kind == 7 ? 1 : kind == 8 ? 2 : 60;
    for (int i = 0; i < count; ++i) {
        const auto k = std::size_t(i);
        double o = good.open[k];
        double h = good.high[k];
        double l = good.low[k];
        double c = good.close[k];
        double v = good.volume[k];
        std::int64_t t = good.timeMs[k];
        // Bars 1, 4, 7 and so on up to 58. Bar 0 stays good, so a study starts from a usable value
        // and meets the bad ones in its running state.
        const bool every3 = i % 3 == 1;
        if (kind == 0 && every3) c = N;
        if (kind == 1 && every3) h = l = N;
        // The damaged bars are alternately odd and even, so the signs alternate: plus at bar 1,
        // minus at bar 4. A sum over both would be infinity minus infinity, a NaN.
        if (kind == 2 && every3) o = c = (i % 2 ? inf : -inf);
        if (kind == 3) v = every3 ? 0 : v;
        if (kind == 4) v = every3 ? -v : v;
        if (kind == 5 && every3) v = N;
        if (kind == 6) t = kStart;
        // Prices stay finite but close to the largest double, about 1.8e308: the first open of 100
        // becomes 1e308, and two such values already overflow when added. Volumes of 180 or more
        // become infinite in the multiplication itself.
        if (kind == 9) {
            o *= 1e306;
            h *= 1e306;
            l *= 1e306;
            c *= 1e306;
            v *= 1e306;
        }
        b.push(t, o, h, l, c, v);
    }
    // Done after the loop because push() takes a volume with each bar. The price columns keep
    // their 60 entries while the volume column is empty, so a study may not index it by bar
    // without looking.
    if (kind == 10) {
        b.volume.clear();
        b.pushed = 0;
    }
    const QString trouble = troubleIn(b);
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
}

// Supplies main(). The .moc file included after it holds the meta-object code, which has to be
// compiled here because the class is declared in a .cpp file.
QTEST_MAIN(TstStudyValues)
#include "tst_studyvalues.moc"
