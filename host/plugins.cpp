/*
 * Fills a platform registry with desktop implementations. Each step asks for the registrar of one
 * plugin key and provides a value under an interface type, so code that asks for the interface
 * need not know the concrete class. All but the sound output are single objects held by shared
 * pointer.
 */
#include "plugins.h"

#include <memory>

#include "platform/haptics.h"
#include "platform/photolibrary.h"
#include "platform/prefsstore.h"
#include "platform/registry.h"
#include "platform/securestore.h"
#include "platform/sharesheet.h"
#include "platform/sound.h"
#include "platform/urlopener.h"

void registerGeneratedPlugins(ov::PlatformRegistry& registry) {
    using namespace ov;
    registry.registrarFor(plugin::audioSession)
        .provide<std::shared_ptr<AudioSession>>(std::make_shared<DesktopAudioSession>());
    registry.registrarFor(plugin::secureStore)
        .provide<std::shared_ptr<SecureStore>>(std::make_shared<KeychainStore>());
    registry.registrarFor(plugin::photoLibrary)
        .provide<std::shared_ptr<PhotoLibrary>>(std::make_shared<PicturesFolderLibrary>());
    // A factory rather than an object: each call makes a new output that its caller owns. The
    // explicit conversion makes the lambda return the interface's pointer type.
    registry.registrarFor(plugin::audioPlayer).provide<SoundOutputFactory>([] {
        return std::unique_ptr<SoundOutput>(std::make_unique<EffectSoundOutput>());
    });
    registry.registrarFor(plugin::shareSheet)
        .provide<std::shared_ptr<ShareSheet>>(std::make_shared<DesktopShareSheet>());
    registry.registrarFor(plugin::preferences)
        .provide<std::shared_ptr<PrefsStore>>(std::make_shared<SettingsPrefsStore>());
    registry.registrarFor(plugin::urlOpener)
        .provide<std::shared_ptr<UrlOpener>>(std::make_shared<DesktopUrlOpener>());
    registry.registrarFor(plugin::haptics)
        .provide<std::shared_ptr<Haptics>>(std::make_shared<DesktopHaptics>());
}
