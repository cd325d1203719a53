#pragma once

#include <QColor>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/engine/bars.h"
#include "chart/engine/column.h"
#include "chart/engine/normalize.h"
#include "chart/engine/studylibrary.h"
#include "core/json.h"
#include "core/theme/ovcolors.h"

namespace ov {

// Parameter values by parameter key, in the order they were given (the library's order after a
// read from storage).
using IndValues = engine::ParamValues;

// One parameter of a library study: key, label, default, bounds, decimal flag.
using IndParam = StudyParam;

struct IndDef;

// One study placed on a chart. A change of a study is a new value.
class IndSpec {
public:
    IndSpec(QString id, std::string key, IndValues params = {});

    const QString& id() const { return m_id; }
    const std::string& key() const { return m_key; }
    const IndValues& params() const { return m_params; }
    // The study's own value of parameter `key`, if it has one.
    std::optional<double> param(std::string_view key) const;

    // Every parameter of `def`, in its order: the study's value, or the default where it has none.
    // Keys the definition does not have are left out.
    IndValues resolved(const IndDef& def) const;

    // {"id", "key", "type" (the key again), "params": {key: number}}, in this order.
    Json toJson() const;
    // A stored or imported record through study normalisation; nothing when it is no object or
    // names no library study.
    static std::optional<IndSpec> fromJson(const Json& value);

    bool operator==(const IndSpec&) const = default;

private:
    QString m_id;
    std::string m_key;
    IndValues m_params;
};

// How the painter draws a series.
enum class SeriesKind { line, histogram, dots };

// "dots" and "histogram" by name; any other text is a line.
SeriesKind seriesKindOf(std::string_view kind);

// One output line of a computed study.
struct Series {
    QString label;
    // One value per bar, oldest first; `engine::kNothing` where the study has none. The
    // forward-shifted ichimoku spans run on past the newest bar.
    engine::Column values;
    QColor color;
    SeriesKind kind = SeriesKind::line;
};

// One computed study, as the painter takes it.
struct IndResult {
    QString name;
    bool overlay = false;  // drawn over the price bars; else in a pane of its own
    std::vector<Series> series;
    std::vector<double> levels;                      // reference lines of a separate pane
    std::optional<std::pair<double, double>> range;  // fixed value range of the pane
    std::optional<std::pair<int, int>> cloud;        // series indexes whose gap is filled
};

// One study of the built-in library as the screens offer it.
struct IndDef {
    QString category;
    std::optional<QString> note;
    std::string key;
    QString name;
    std::vector<IndParam> params;
    const StudyEntry* entry = nullptr;  // the library entry that compute runs

    const IndParam* param(std::string_view key) const;

    // Evaluates the study over the bars (oldest first) with the given parameter values (normalised
    // again on the way in) and colours its series from the active colour set. Errors of the
    // evaluator reach the caller.
    IndResult compute(const engine::Bars& bars, const IndValues& values,
                      const OvColors& colors) const;
};

// Every study of the library, in library order. Built on first use, kept for the life of the
// process.
const std::vector<IndDef>& indicatorDefs();

// The definition whose key is exactly `key` (case matters), or null.
const IndDef* defFor(std::string_view key);
const IndDef* defFor(QStringView key);

// The studies stored in the chart preferences map's "indicators" list, in stored order; records
// that name no library study are skipped, and "indicators" that is not a list reads as none.
// Every study of the result has a distinct, non-empty id: a record read with an empty or repeated
// id gets one of its own, the same one at every read of the same list.
std::vector<IndSpec> specsFrom(const Json& chart);

// A copy of the chart map with "indicators" set to the stored records of `specs`; every other key
// is kept as it was.
Json withSpecs(const Json& chart, const std::vector<IndSpec>& specs);

// The resolved parameter values in short form joined by ", " ("20, 2.00"); empty for a study not
// in the library. A decimal value keeps the decimals it is stored with (1.005, not 1.01).
QString paramSummary(const IndSpec& spec);

// A decimal parameter's value with at least `decimals` decimals and as many more as the stored
// value has, up to 8 (1.005 at 2 is "1.005", 2 at 2 is "2.00").
QString paramDecimalText(double value, int decimals);

// "i" and the current time in microseconds since the epoch; strictly greater than every id made
// before (the previous one plus one when the clock has not moved on).
QString newIndicatorId();
// Replaces the clock behind newIndicatorId (microseconds since the epoch); an empty function
// restores the system clock.
void setIndicatorIdClock(std::function<qint64()> microsNow);

}  // namespace ov
