#pragma once

// The look (theme, market colours, custom theme) last used on this device, known before anybody
// has signed in, and the theme every screen is drawn with.

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "core/json.h"
#include "core/theme/ovtheme.h"
#include "reactive/reactive.h"

namespace ov {

class SecureStore;

// An immutable value; the default one is "dark", "standard", no custom theme and not saved.
class DeviceLook {
public:
    static inline const QString kKey = QStringLiteral("device_look");  // secure-store entry

    DeviceLook();
    DeviceLook(QString theme, QString market, const Json& custom, bool saved);

    const QString& theme() const { return m_theme; }    // a built-in id or "custom"
    const QString& market() const { return m_market; }  // "standard", "colorblind", "asia"
    const Json& custom() const { return *m_custom; }    // the custom theme's description
    bool saved() const { return m_saved; }              // saved on this device

    // Whether this is a saved look with exactly these three values (the custom theme compared
    // as JSON text).
    bool isSaved(const QString& theme, const QString& market, const Json& custom) const;

    // The stored form: {"theme", "market", "custom"}; the saved flag is implied.
    QString toStoredText() const;
    // A stored text read back as a saved look: a non-text theme or market and a custom theme
    // that is not a map fall back to their defaults. Nothing when the text is no JSON object.
    static std::optional<DeviceLook> fromStoredText(const QString& text);

    bool operator==(const DeviceLook& other) const;

private:
    QString m_theme;
    QString m_market;
    std::shared_ptr<const Json> m_custom;
    bool m_saved = false;
};

// The look a newly built deviceLookProvider starts from: the default look until loadDeviceLook
// or a save replaces it.
DeviceLook startingLook();
void setStartingLook(const DeviceLook& look);

// Reads the stored look into the starting look, giving up after `limit`. Never fails: a missing
// or unreadable entry, a failing store and the time-out all keep the starting look as it was.
QCoro::Task<> loadDeviceLook(std::shared_ptr<SecureStore> store,
                             std::chrono::milliseconds limit = std::chrono::seconds(2));

class DeviceLookN : public Notifier<DeviceLook> {
public:
    // Stores a saved look, unless it is the saved look already; the store is written in the
    // background and its failure ignored.
    void save(const QString& theme, const QString& market, const Json& custom);

protected:
    DeviceLook build(Ref ref) override;
};

inline const NotifierProvider<DeviceLookN> deviceLookProvider{"deviceLookProvider"};

// The theme in force: the device look once one is saved here, otherwise the account's
// preferences (dark before they arrive); the broker's colour as accent on the dark, oled and
// light themes; the market colour scheme applied last.
OvTheme buildActiveTheme(Ref ref);
inline const Provider<OvTheme> activeThemeProvider{"activeThemeProvider", &buildActiveTheme};

}  // namespace ov
