#pragma once

#include "reactive/reactive.h"

namespace ov {

class Api;

// The holder of the one service client. Start-up overrides it with the client it created
// (apiProvider.overrideWithValue(&api)); every holder that watches it gets that client.
// Without the override it fails with "apiProvider not overridden".
inline const Provider<Api*> apiProvider{"apiProvider"};

}  // namespace ov
