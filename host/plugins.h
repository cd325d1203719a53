#pragma once

namespace ov {
class PlatformRegistry;
}

// Installs this platform's halves of the eight facilities App calls, in a fixed order.
void registerGeneratedPlugins(ov::PlatformRegistry& registry);
