#pragma once

namespace ov {
class PlatformRegistry;
}

// Installs this platform's halves of the seven facilities App calls, in a fixed order.
void registerGeneratedPlugins(ov::PlatformRegistry& registry);
