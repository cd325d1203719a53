#pragma once

// What the indicators sheet reads from and writes into the chart preferences map, and the
// texts of its parameter editor and preset import, apart from any widget.

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chart/indicators.h"
#include "core/json.h"

namespace ov {

inline constexpr int kMaxChartStudies = 12;
inline constexpr int kMaxImportChars = 100000;
inline constexpr int kMaxPresetName = 40;

inline const QString kStudyLimitText =
    QStringLiteral("Up to 12 studies per chart. Remove a study before adding another.");
inline const QString kPresetCopiedText =
    QStringLiteral("Indicator preset copied. No account or order details included.");
inline const QString kImportErrorText =
    QStringLiteral("Use a version 1 Orvane preset containing up to 12 supported studies.");

// The category chips: "All", "Favourites", then the library's categories in order of first
// appearance.
QStringList libraryChips(const std::vector<IndDef>& defs);

// Whether a definition is listed under a chip for a search text (lower-cased, not trimmed).
bool listedIn(const IndDef& def, const QString& search, const QString& category,
              const QStringList& favourites);

// The favourite study keys in marking order; anything but a list reads as none, entries that
// are not texts as their JSON text.
QStringList favouritesOf(const Json& chart);
// A copy of the map with the key's favourite mark turned over.
Json withFavouriteToggled(const Json& chart, const QString& key);

// The saved preset names in stored order; a missing or non-object value reads as none.
QStringList presetNames(const Json& chart);
// A copy of the map with the preset of that name set to the studies, in the place of an
// existing one of the same name or at the end.
Json withPreset(const Json& chart, const QString& name, const std::vector<IndSpec>& studies);
// The stored preset's known studies, at most 12, each with a fresh id; nothing when it is not
// a list (or not there).
std::optional<std::vector<IndSpec>> loadPreset(const Json& chart, const QString& name);

// The compact clipboard text of a preset: {"format","version","indicators"} in this order.
std::string presetText(const std::vector<IndSpec>& studies);
// The studies of a preset text, each with a fresh id, or nothing when any check fails.
std::optional<std::vector<IndSpec>> importPreset(const QString& text);

// Studies with fresh ids, keys and values kept.
std::vector<IndSpec> withFreshIds(const std::vector<IndSpec>& studies);

// ---- the parameter editor

// A field's first text for a parameter's value.
QString paramFieldText(const IndParam& param, double value);
// A bound in its shortest exact decimal form, ".0" added to a whole number.
QString boundText(double value);

// The edited values in definition order, or the message of the first invalid field.
std::variant<IndValues, QString> readParamFields(const IndDef& def, const QStringList& texts);

}  // namespace ov
