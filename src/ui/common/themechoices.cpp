/*
 * Keeps a chosen look as two keys and a shared read-only JSON description, turns it into a
 * drawable theme, and picks which saved look counts as current.
 */
#include "ui/common/themechoices.h"

#include <nlohmann/json.hpp>

#include "data/uiprefs.h"

namespace ov {

ThemeChoice::ThemeChoice()
    : m_theme(QStringLiteral("dark"))
    , m_market(QStringLiteral("standard"))
    , m_custom(std::make_shared<const Json>(Json::object())) {}

ThemeChoice::ThemeChoice(QString theme, QString market, const Json& custom)
    : m_theme(std::move(theme))
    , m_market(std::move(market))
    , m_custom(std::make_shared<const Json>(custom)) {}

bool ThemeChoice::hasCustomTheme() const {
    return m_custom->is_object() && !m_custom->empty();
}

OvTheme ThemeChoice::baseTheme() const {
    // With "custom" chosen but an empty description, the id "custom" itself goes on to themeFor().
    if (m_theme == QLatin1String("custom") && hasCustomTheme()) return customTheme(*m_custom);
    return themeFor(m_theme);
}

bool ThemeChoice::operator==(const ThemeChoice& other) const {
    // Compares the descriptions by value, since equal choices can hold separate Json objects.
    return m_theme == other.m_theme && m_market == other.m_market && *m_custom == *other.m_custom;
}

ThemeChoice currentThemeChoice(const std::optional<ThemeChoice>& savedDeviceLook,
                               const std::optional<UiPrefs>& prefs) {
    // The device look wins whole; nothing is merged from the preferences.
    if (savedDeviceLook) return *savedDeviceLook;
    const UiPrefs shown = prefs.value_or(UiPrefs());
    return ThemeChoice(shown.theme(), shown.market(), shown.custom());
}

}  // namespace ov
