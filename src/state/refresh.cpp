#include "state/refresh.h"

#include "reactive/reactive.h"
#include "state/history.h"
#include "state/live.h"

namespace ov {

void refreshTrading(Scope& scope) {
    // Each refresh runs on by itself; nobody waits for them.
    scope.notifier(positionsProvider).refresh();
    scope.notifier(pendingProvider).refresh();
    scope.notifier(meProvider).refresh();
    scope.invalidate(historyProvider);
}

}  // namespace ov
