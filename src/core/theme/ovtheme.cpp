/*
 * Holds the table of built-in themes and builds variants of them. A custom theme starts from a
 * built-in base and replaces just the colours its description gives in readable form; a market
 * scheme then swaps the up and down pair of whatever theme it is handed. The results are copies,
 * so the shared table stays unchanged. The clash test reads the same scheme pairs, which keeps the
 * accent check in step with the colours the schemes apply.
 */
#include "core/theme/ovtheme.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/theme/colours.h"

namespace ov {

namespace {

// The 19 roles in member order: background, surface, raised, higher, hairline, line, text,
// text2, muted, accent, accentSoft, accentText, onAccent, up, down, warning, onWarning, blue,
// purple. The values are hand-tuned per theme, not derived from the accent.
using Palette = std::array<QRgb, 19>;

// Roles are matched by position alone, so the table rows, the role order and the members of
// OvColors must change together. A row with too few values still compiles and leaves the last
// roles fully transparent. Values are alpha first: 0x12FFFFFF is white at alpha 18 of 255.
OvColors colorsOf(const Palette& p) {
    auto c = [&p](std::size_t i) { return QColor::fromRgba(p[i]); };
    return OvColors{c(0),  c(1),  c(2),  c(3),  c(4),  c(5),  c(6),  c(7),  c(8), c(9),
                    c(10), c(11), c(12), c(13), c(14), c(15), c(16), c(17), c(18)};
}

// The first entry doubles as the fallback for unknown ids, so moving "dark" from the front changes
// what themeFor returns for them.
QList<OvTheme> makeBuiltIns() {
    return {
        {"dark", "Dark", Brightness::dark,
         colorsOf({0xFF08090C, 0xFF101218, 0xFF161923, 0xFF1D2029, 0x12FFFFFF, 0x1FFFFFFF,
                   0xFFFFFFFF, 0xFF8F97A8, 0xFF5C6373, 0xFF09AE94, 0x2109AE94, 0xFF5EE6CE,
                   0xFF04110E, 0xFF3DDC84, 0xFFFF5C5C, 0xFFFFB020, 0xFF1A1200, 0xFF4A8FD4,
                   0xFFA06CD5})},
        {"oled", "OLED black", Brightness::dark,
         colorsOf({0xFF000000, 0xFF0B0C10, 0xFF131519, 0xFF1B1E24, 0x14FFFFFF, 0x24FFFFFF,
                   0xFFFFFFFF, 0xFF949CAD, 0xFF636A79, 0xFF09AE94, 0x2109AE94, 0xFF5EE6CE,
                   0xFF04110E, 0xFF3DDC84, 0xFFFF5C5C, 0xFFFFB020, 0xFF1A1200, 0xFF4A8FD4,
                   0xFFA06CD5})},
        {"midnight", "Midnight", Brightness::dark,
         colorsOf({0xFF0A0F1C, 0xFF111827, 0xFF1A2235, 0xFF232D44, 0x16FFFFFF, 0x26FFFFFF,
                   0xFFF2F5FA, 0xFF93A0B8, 0xFF64718A, 0xFF29B6A0, 0x2429B6A0, 0xFF6FE3CC,
                   0xFF04110E, 0xFF4ADE80, 0xFFFB7185, 0xFFFFB020, 0xFF1A1200, 0xFF60A5FA,
                   0xFFB07CE0})},
        {"ember", "Ember", Brightness::dark,
         colorsOf({0xFF12100E, 0xFF1B1815, 0xFF241F1B, 0xFF2E2823, 0x16FFFFFF, 0x26FFFFFF,
                   0xFFF6F2EC, 0xFFA79C90, 0xFF786D62, 0xFF17B396, 0x2417B396, 0xFF63E4CB,
                   0xFF04110E, 0xFF52C97F, 0xFFE8685F, 0xFFFFB020, 0xFF1A1200, 0xFF5B95D6,
                   0xFFA87ACF})},
        {"contrast", "High contrast", Brightness::dark,
         colorsOf({0xFF000000, 0xFF0A0A0A, 0xFF161616, 0xFF242424, 0x40FFFFFF, 0x66FFFFFF,
                   0xFFFFFFFF, 0xFFD2D2D2, 0xFFA0A0A0, 0xFF2BE0BE, 0x332BE0BE, 0xFF8CF5E2,
                   0xFF00110D, 0xFF3DFF8F, 0xFFFF6B6B, 0xFFFFC53D, 0xFF1A1200, 0xFF6FB6FF,
                   0xFFC79BFF})},
        // The soft accent of "light" is the dark accent at low alpha, not its own accent.
        {"light", "Light", Brightness::light,
         colorsOf({0xFFF7F8FA, 0xFFFFFFFF, 0xFFF0F2F5, 0xFFE6E9EE, 0x14000000, 0x24000000,
                   0xFF10121A, 0xFF545B6B, 0xFF878E9C, 0xFF07836F, 0x1F09AE94, 0xFF07836F,
                   0xFFFFFFFF, 0xFF11A35F, 0xFFD93A3A, 0xFFFFB020, 0xFF1A1200, 0xFF4A8FD4,
                   0xFFA06CD5})},
        {"paper", "Paper", Brightness::light,
         colorsOf({0xFFFAF8F3, 0xFFFFFDF8, 0xFFF2EFE7, 0xFFE8E4DA, 0x14000000, 0x24000000,
                   0xFF1A1813, 0xFF5B564C, 0xFF8B857A, 0xFF0A7A67, 0x1F0A7A67, 0xFF0A7A67,
                   0xFFFFFFFF, 0xFF12925A, 0xFFCE3B33, 0xFF9A6200, 0xFFFFFFFF, 0xFF2F6FB0,
                   0xFF7A4FA8})},
    };
}

// Text of a description entry; other JSON values by their JSON text; nothing when absent or null.
std::optional<QString> textForm(const Json& description, const char* key) {
    const auto it = description.find(key);
    if (it == description.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Colours are only ever stored as texts; anything else counts as not chosen.
std::optional<QColor> colourEntry(const Json& description, const char* key) {
    const auto it = description.find(key);
    if (it == description.end() || !it->is_string()) return std::nullopt;
    return parseHexColor(QString::fromStdString(it->get<std::string>()));
}

}  // namespace

const QList<OvTheme>& builtInThemes() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between calls.
    static const QList<OvTheme> themes = makeBuiltIns();
    return themes;
}

OvTheme themeFor(const QString& id) {
    const QList<OvTheme>& themes = builtInThemes();
    for (const OvTheme& t : themes) {
        // The comparison is case-sensitive: "Light" matches nothing and ends up as the dark theme.
        if (t.id == id) return t;
    }
    return themes.front();
}

// A description that is not an object counts as empty, which gives the dark colours under the
// label "Your theme". Entries fall back one by one, so a bad "accent" does not discard a good
// "up".
OvTheme customTheme(const Json& description) {
    static const Json empty = Json::object();
    const Json& d = description.is_object() ? description : empty;

    const OvTheme base = themeFor(textForm(d, "base").value_or(QStringLiteral("dark")));
    OvColors colors = base.colors;
    // Without a readable accent the base keeps its hand-tuned accent roles. With one, the
    // brightness of the base decides how the soft and text shades are derived.
    if (const auto accent = colourEntry(d, "accent")) {
        colors = colors.withAccent(*accent, base.isLight());
    }
    const auto up = colourEntry(d, "up");
    const auto down = colourEntry(d, "down");
    // One colour may be given alone; the other is then taken from the base.
    if (up || down) colors = colors.withCandles(up.value_or(colors.up), down.value_or(colors.down));

    QString label = textForm(d, "name").value_or(QString()).trimmed();
    // A name made of spaces is empty after trimming and gets the default label too.
    if (label.isEmpty()) label = QStringLiteral("Your theme");
    return OvTheme{QStringLiteral("custom"), label, base.brightness, colors};
}

std::optional<MarketColours> marketScheme(const QString& key) {
    if (key == QLatin1String("colorblind"))
        return MarketColours{QColor::fromRgba(0xFF3D9BFF), QColor::fromRgba(0xFFFF9F40)};
    // The dark theme's own pair in reverse: red for rising, green for falling.
    if (key == QLatin1String("asia"))
        return MarketColours{QColor::fromRgba(0xFFFF5C5C), QColor::fromRgba(0xFF3DDC84)};
    return std::nullopt;
}

OvTheme withMarketScheme(const OvTheme& theme, const QString& schemeKey) {
    const auto scheme = marketScheme(schemeKey);
    if (!scheme) return theme;
    OvTheme t = theme;
    // Id, label and brightness stay the same, so the id alone does not tell whether a scheme has
    // been applied.
    t.colors = theme.colors.withCandles(scheme->up, scheme->down);
    return t;
}

bool clashesWithMarketColours(const QColor& accent) {
    // The first pair is the one the dark and OLED black themes carry. The other two are
    // dereferenced unchecked, so marketScheme must keep knowing both keys.
    const std::array<MarketColours, 3> pairs = {
        MarketColours{QColor::fromRgba(0xFF3DDC84), QColor::fromRgba(0xFFFF5C5C)},
        *marketScheme(QStringLiteral("colorblind")),
        *marketScheme(QStringLiteral("asia")),
    };
    for (const MarketColours& p : pairs) {
        // For example, accent 0xFF09AE94 has hue 170 and lightness 0.36, and the green 0xFF3DDC84
        // has 147 and 0.55. Gaps of about 24 degrees and 0.19 are below the limits of 32 and 0.3,
        // so they clash.
        if (coloursTooClose(accent, p.up) || coloursTooClose(accent, p.down)) return true;
    }
    return false;
}

}  // namespace ov
