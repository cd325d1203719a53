#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "core/json.h"
#include "core/theme/ovcolors.h"

namespace ov {

enum class Brightness { light, dark };

struct OvTheme {
    QString id;  // a built-in id or "custom"
    QString label;
    Brightness brightness = Brightness::dark;
    OvColors colors;

    bool isLight() const { return brightness == Brightness::light; }
    bool operator==(const OvTheme&) const = default;
};

// The seven built-in themes, in the order the theme pickers list them.
const QList<OvTheme>& builtInThemes();

// The built-in theme with exactly this id; "dark" for any other id ("custom" included).
OvTheme themeFor(const QString& id);

// The custom theme from its description: "base", "accent", "up", "down" and "name".
OvTheme customTheme(const Json& description);

struct MarketColours {
    QColor up;
    QColor down;
};

// The up/down pair a scheme key puts in place of the theme's own; nothing for "standard" and
// unknown keys.
std::optional<MarketColours> marketScheme(const QString& key);

OvTheme withMarketScheme(const OvTheme& theme, const QString& schemeKey);

// Whether an accent could be mistaken for an up or down colour of any market scheme.
bool clashesWithMarketColours(const QColor& accent);

}  // namespace ov
