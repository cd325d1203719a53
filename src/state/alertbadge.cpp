#include "state/alertbadge.h"

#include "platform/prefsstore.h"
#include "state/stores.h"

namespace ov {

std::optional<QDateTime> AlertSeen::build(Ref ref) {
    // The store answers at once, so nothing can be marked before it was read.
    m_store = ref.read(prefsStoreProvider);
    const std::optional<qint64> stored = m_store->intValue(kKey);
    if (!stored) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*stored);
}

void AlertSeen::markSeen() {
    const qint64 ms = ref().read(clockProvider)().toMSecsSinceEpoch();
    setState(QDateTime::fromMSecsSinceEpoch(ms));
    if (!m_store) m_store = ref().read(prefsStoreProvider);
    m_store->setInt(kKey, ms);
}

int unseenAlerts(const QList<PriceAlert>& alerts, const std::optional<QDateTime>& seen) {
    int n = 0;
    for (const PriceAlert& a : alerts) {
        if (a.firedAt && (!seen || *a.firedAt > *seen)) ++n;
    }
    return n;
}

}  // namespace ov
