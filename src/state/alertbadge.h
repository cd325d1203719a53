#pragma once

// The bell's count: price alerts that fired since the user last opened the alerts. The moment
// of that look is kept on this device (not per account), so the badge survives restarts.

#include <QDateTime>
#include <QObject>
#include <QSet>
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

// The ids of the alerts not fired yet whose level the instrument's live bid has reached
// (at or above the level for "above", at or below it for "below").
QSet<QString> alertsReached(const QList<PriceAlert>& alerts, const QList<Quote>& quotes);

// Fetches the alerts again when a live quote reaches the level of an alert that has not fired:
// the service fires it on the same prices. Once per alert until its level is left again, so
// an alert the service has not marked yet costs one fetch, not one per quote. Its value says
// nothing; it lives while the bell's count is watched.
class AlertCrossing : public Notifier<int> {
protected:
    int build(Ref ref) override;

private:
    QSet<QString> m_asked;  // reached alerts already fetched again for
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};
inline const NotifierProvider<AlertCrossing> alertCrossingProvider{"alertCrossingProvider"};

inline const Provider<int> unseenAlertsProvider{
    "unseenAlertsProvider", [](Ref ref) {
        ref.watch(alertCrossingProvider);
        const std::optional<QDateTime> seen = ref.watch(alertSeenProvider);
        const auto alerts = vo(ref.watch(alertsProvider));
        return alerts ? unseenAlerts(*alerts, seen) : 0;
    }};

}  // namespace ov
