#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "core/json.h"
#include "core/theme/ovtheme.h"

namespace ov {

class UiPrefs;

// The look the user has chosen: a theme id, a market-colour scheme key and the custom theme's
// description (a map; empty when there is no custom theme).
class ThemeChoice {
public:
    // "dark", "standard" and no custom theme.
    ThemeChoice();
    ThemeChoice(QString theme, QString market, const Json& custom);

    const QString& theme() const { return m_theme; }
    const QString& market() const { return m_market; }
    const Json& custom() const { return *m_custom; }

    // Whether the custom description is a map that is not empty.
    bool hasCustomTheme() const;
    // The theme the choice is drawn with, before the scheme: the custom theme when "custom" is
    // chosen and exists, else the built-in theme of the id.
    OvTheme baseTheme() const;

    bool operator==(const ThemeChoice& other) const;

private:
    QString m_theme;
    QString m_market;
    std::shared_ptr<const Json> m_custom;
};

// What the theme screens show as chosen: the device look when this device saved one, else the
// account preferences, else the defaults while none have loaded.
ThemeChoice currentThemeChoice(const std::optional<ThemeChoice>& savedDeviceLook,
                               const std::optional<UiPrefs>& prefs);

// Where the theme screens read the current choice and send the user's changes. The holder of
// the preferences implements it: each operation updates the account preferences (synced to
// the service) and the device look, after which `changed` is emitted so open screens refresh.
class ThemeChoices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual ThemeChoice current() const = 0;
    // A built-in id or "custom".
    virtual void setTheme(const QString& themeId) = 0;
    // "standard", "colorblind" or "asia".
    virtual void setMarket(const QString& schemeKey) = 0;
    // Stores the custom theme's description and also selects the theme "custom". Not waited
    // for by the caller.
    virtual void setCustom(const Json& description) = 0;

signals:
    void changed();
};

}  // namespace ov
