#pragma once

// The bell's count: price alerts that fired since the user last opened the alerts. The moment
// of that look is kept on this device (not per account), so the badge survives restarts.

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

#include "reactive/reactive.h"
#include "state/live.h"

namespace ov {

class PrefsStore;

// The moment the fired alerts were last seen; nothing on a device where the bell was never
// tapped. The stored moment is read when the holder is first built.
class AlertSeen : public Notifier<std::optional<QDateTime>> {
public:
    static inline const QString kKey = QStringLiteral("alerts_seen_at");  // ms since the epoch

    // Now, in whole milliseconds: the state at once and the store.
    void markSeen();

protected:
    std::optional<QDateTime> build(Ref ref) override;

private:
    std::shared_ptr<PrefsStore> m_store;
};

inline const NotifierProvider<AlertSeen> alertSeenProvider{"alertSeenProvider"};

// Alerts with a fired time after the seen moment (every fired one without a seen moment).
int unseenAlerts(const QList<PriceAlert>& alerts, const std::optional<QDateTime>& seen);

inline const Provider<int> unseenAlertsProvider{
    "unseenAlertsProvider", [](Ref ref) {
        const std::optional<QDateTime> seen = ref.watch(alertSeenProvider);
        const auto alerts = vo(ref.watch(alertsProvider));
        return alerts ? unseenAlerts(*alerts, seen) : 0;
    }};

}  // namespace ov
