#pragma once

#include "reactive/reactive.h"
#include "ui/common/themechoices.h"

namespace ov {

// The theme screens' choices kept in the account preferences (synced to the service) and in
// this device's look; the preferences holder writes both.
class PrefsThemeChoices : public ThemeChoices {
    Q_OBJECT
public:
    explicit PrefsThemeChoices(Scope& scope, QObject* parent = nullptr);

    ThemeChoice current() const override;
    void setTheme(const QString& themeId) override;
    void setMarket(const QString& schemeKey) override;
    void setCustom(const Json& description) override;

private:
    Scope& m_scope;
    Subscription m_prefs;
    Subscription m_look;
};

}  // namespace ov
