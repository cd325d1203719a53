#pragma once

#include <QString>
#include <QStringView>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace ov {

// One parameter of a library study. Identifiers (keys, def names, kinds, panes) stay UTF-8
// std::string, as the expression trees hold them; texts shown to the trader are QString.
struct StudyParam {
    std::string key;  // what {"p": key} and stored study records refer to
    QString label;
    double value = 0;  // the default
    double min = 0;    // inclusive bounds
    double max = 0;
    bool decimal = false;  // shown and edited as a decimal number, not a whole one
};

// One output series; `expr` is its expression tree inside the parsed document.
struct StudySeries {
    QString label;
    std::string kind;  // "line", "histogram" or "dots"
    const Json* expr = nullptr;
};

// One named sub-expression of a study.
struct StudyNamedExpr {
    std::string name;
    const Json* expr = nullptr;
};

// One study of the built-in library, a read-only view of its entry in the document.
struct StudyEntry {
    std::string key;
    QString name;
    QString category;
    std::string pane;  // "overlay" or "separate"
    std::vector<StudyParam> params;
    std::vector<StudyNamedExpr> defs;  // document order
    std::vector<StudySeries> series;
    std::vector<double> levels;  // empty when the entry has none
    std::optional<std::pair<double, double>> range;
    std::optional<QString> note;
    bool volume = false;
    std::optional<std::pair<int, int>> cloud;  // two series whose gap is filled
    const Json* entry = nullptr;               // the entry object itself

    bool overlay() const { return pane == "overlay"; }
    const StudyParam* param(std::string_view key) const;
    // The expression of the def called `name`, or null.
    const Json* def(std::string_view name) const;
};

// The parsed library document (":/assets/studies.json"), parsed on first use and never changed.
const Json& studyLibrary();

// Every study of the library, in document order. Built once; the references stay valid for the
// life of the process.
const std::vector<StudyEntry>& studyDefinitions();

// The study whose key is exactly `key` (case matters), or null.
const StudyEntry* findStudy(std::string_view key);
const StudyEntry* findStudy(QStringView key);

}  // namespace ov
