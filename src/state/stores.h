#pragma once

// The device's two stores as holders. Start-up overrides them with the system keychain and the
// plain settings; tests with the in-memory stores. Without an override they fail.

#include <memory>

#include "reactive/reactive.h"

namespace ov {

class SecureStore;
class PrefsStore;

inline const Provider<std::shared_ptr<SecureStore>> secureStoreProvider{"secureStoreProvider"};
inline const Provider<std::shared_ptr<PrefsStore>> prefsStoreProvider{"prefsStoreProvider"};

}  // namespace ov
