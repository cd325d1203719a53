#pragma once

#include <QString>
#include <QStringList>

#include <any>
#include <functional>
#include <map>
#include <memory>

#include "platform/sound.h"

namespace ov {

class AudioSession;
class SecureStore;
class PhotoLibrary;
class ShareSheet;
class PrefsStore;
class UrlOpener;

// Registrar keys of the platform facilities, in the order the host registers them.
namespace plugin {
inline const QString audioSession = QStringLiteral("audio_session");
inline const QString secureStore = QStringLiteral("secure_store");
inline const QString photoLibrary = QStringLiteral("photo_library");
inline const QString audioPlayer = QStringLiteral("audio_player");
inline const QString shareSheet = QStringLiteral("share_sheet");
inline const QString preferences = QStringLiteral("preferences");
inline const QString urlOpener = QStringLiteral("url_opener");
inline const QString haptics = QStringLiteral("haptics");
}  // namespace plugin

// Where the host program installs the platform's halves of the facilities App calls. App reads
// each one by its key at start-up.
class PlatformRegistry {
public:
    class Registrar {
    public:
        template <typename T>
        void provide(T facility) {
            m_value = std::move(facility);
        }

    private:
        friend class PlatformRegistry;
        std::any m_value;
    };

    // The registrar of one plug-in; the first request fixes its place in the order.
    Registrar& registrarFor(const QString& plugin);

    // The facility registered under `plugin` as a T, or a default T when none (or another type) is.
    template <typename T>
    T facility(const QString& plugin) const {
        const auto it = m_registrars.find(plugin);
        if (it == m_registrars.end()) return T{};
        if (const T* value = std::any_cast<T>(&it->second.m_value)) return *value;
        return T{};
    }

    // The plug-ins in the order they were registered.
    const QStringList& order() const { return m_order; }

private:
    std::map<QString, Registrar> m_registrars;
    QStringList m_order;
};

}  // namespace ov
