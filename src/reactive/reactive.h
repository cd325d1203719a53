#pragma once

// The reactive container: shared state as holders, built lazily in one Scope.
//
// Definitions are globals; their address is their identity:
//
//   inline const Provider<Api*> apiProvider{"apiProvider"};   // must be overridden
//   inline const Provider<QString> keyProvider{"keyProvider", [](Ref ref) {
//       return key(ref.watch(sessionProvider));                  // watch: rebuilt on change
//   }};
//   inline const NotifierProvider<TabN> tabProvider{"tabProvider"};
//   inline const FutureProvider<Alerts> alertsProvider{"alertsProvider",
//       [](Ref ref) -> QCoro::Task<Alerts> {                      // coroutine: args by value
//           ref.watch(keyProvider);
//           co_return co_await ref.read(repoProvider)->alerts();
//       }};
//   inline const Family<FutureProvider<Candles>, QString, QString> candlesProvider{
//       "candlesProvider", [](Ref ref, QString id, QString tf) -> QCoro::Task<Candles> { ... }};
//
// Notifiers (Notifier<T>, AsyncNotifier<T>) live as long as their holder: a rebuild calls
// build(ref) again on the same object, and its methods change the state with setState().
//
//   Scope scope({apiProvider.overrideWithValue(&api)});       // one, at start-up
//   scope.read(alertsProvider);                               // Async<Alerts>, no watching
//   scope.notifier(tabProvider).set(2);
//   Subscription s = scope.listen(tabProvider, [](const int& tab) { ... });  // until destroyed
//   scope.listen(select(meProvider, [](const Async<Me>& m) { return colour(m); }), ...);
//   scope.invalidate(candlesProvider("EURUSD", "M15"));       // or the whole family
//
// Rules: a change marks the holders that watch it dirty; watched dirty holders are rebuilt once
// in the next event-loop turn, and a read of a dirty holder rebuilds it at once. Sync values
// notify only when they differ (!=); asynchronous states notify on every change. A failed
// holder stays failed until it is invalidated or something it watches changes. Builds register
// per-build clean-ups with ref.onCleanup(); the result of an older build, or of a disposed
// holder, is dropped. Holders are kept for the life of the Scope unless defined with
// Lifetime::AutoDispose, which drops them in the turn after their last watcher went away.
// Everything runs on the one UI thread.

#include "reactive/async.h"
#include "reactive/provider.h"
#include "reactive/scope.h"
