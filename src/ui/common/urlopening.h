#pragma once

#include <memory>

#include "platform/urlopener.h"
#include "reactive/reactive.h"

namespace ov {

// Where links and folders open: the desktop's default applications unless a test puts another.
inline const Provider<std::shared_ptr<UrlOpener>> urlOpenerProvider{
    "urlOpenerProvider",
    [](Ref) -> std::shared_ptr<UrlOpener> { return std::make_shared<DesktopUrlOpener>(); }};

}  // namespace ov
