/*
 * Gives each plug-in one registrar; std::map keeps references to it valid while others are added.
 */
#include "platform/registry.h"

namespace ov {

PlatformRegistry::Registrar& PlatformRegistry::registrarFor(const QString& plugin) {
    auto [it, added] = m_registrars.try_emplace(plugin);
    if (added) m_order.append(plugin);
    return it->second;
}

}  // namespace ov
