#include "state/alertbadge.h"

#include <QHash>
#include <QTimer>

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

QSet<QString> alertsReached(const QList<PriceAlert>& alerts, const QList<Quote>& quotes) {
    QHash<QString, double> bids;
    for (const Quote& q : quotes) bids.insert(q.symbol, q.bid);
    QSet<QString> reached;
    for (const PriceAlert& a : alerts) {
        if (a.fired || a.firedAt) continue;
        const auto bid = bids.constFind(a.symbol);
        if (bid == bids.cend()) continue;
        if (a.above ? *bid >= a.price : *bid <= a.price) reached.insert(a.id);
    }
    return reached;
}

int AlertCrossing::build(Ref ref) {
    const std::optional<QList<Quote>> quotes = vo(ref.watch(quotesProvider));
    const Async<QList<PriceAlert>> alerts = ref.watch(alertsProvider);
    // A fetch on its way may have left before the service fired: judge by its reply.
    if (!quotes || !alerts.hasValue() || alerts.isLoading()) return 0;
    const QSet<QString> reached = alertsReached(alerts.value(), *quotes);
    const bool fresh = !reached.isEmpty() && !m_asked.contains(reached);
    m_asked = reached;
    if (fresh) {
        // Not from inside a build: the alerts are another holder.
        QTimer::singleShot(0, m_context.get(),
                           [this] { this->ref().notifier(alertsProvider).recheck(); });
    }
    return 0;
}

}  // namespace ov
