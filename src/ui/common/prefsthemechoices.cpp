/*
 * Joins the account preferences and the device look into the one theme choice that theme screens
 * read. A change in either emits changed(), and current() reads both afresh, so nothing is cached
 * here. The setters go through the preferences notifier alone.
 */
#include "ui/common/prefsthemechoices.h"

#include <nlohmann/json.hpp>

#include "state/devicelook.h"
#include "state/prefs.h"

namespace ov {

// The scope is kept by reference and must outlive this object.
PrefsThemeChoices::PrefsThemeChoices(Scope& scope, QObject* parent)
    : ThemeChoices(parent)
    , m_scope(scope)
    , m_prefs(scope.listen(prefsProvider, [this](const Async<UiPrefs>&) { emit changed(); }))
    , m_look(scope.listen(deviceLookProvider, [this](const DeviceLook&) { emit changed(); })) {}

ThemeChoice PrefsThemeChoices::current() const {
    const DeviceLook look = m_scope.read(deviceLookProvider);
    // Stays empty when the look has nothing saved, so currentThemeChoice can tell that case apart.
    std::optional<ThemeChoice> saved;
    if (look.saved()) saved = ThemeChoice(look.theme(), look.market(), look.custom());
    return currentThemeChoice(saved, vo(m_scope.read(prefsProvider)));
}

// The changes are applied on the device at once; the uploads finish on their own.
void PrefsThemeChoices::setTheme(const QString& themeId) {
    m_scope.notifier(prefsProvider).setTheme(themeId);
}

void PrefsThemeChoices::setMarket(const QString& schemeKey) {
    m_scope.notifier(prefsProvider).setMarket(schemeKey);
}

void PrefsThemeChoices::setCustom(const Json& description) {
    m_scope.notifier(prefsProvider).setCustom(description);
}

}  // namespace ov
