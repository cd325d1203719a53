#pragma once

// The signed-in account's synced preferences. A change is in force at once (holder, device
// look, the account's cached copy) and then uploaded as a patch of what changed, one upload at
// a time and in order; what could not be delivered is kept and goes with the next upload.

#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "core/json.h"
#include "data/chartview.h"
#include "data/uiprefs.h"
#include "reactive/reactive.h"

namespace ov {

class Repo;

// Shown while a preference change is kept on this device only.
inline const QString kPreferenceSyncNotice =
    QStringLiteral("Saved on this device. Account sync failed; retry when connected.");

// Uploads patches strictly one after another. Each step merges its patch into the pending one
// and, unless that is empty, hands the whole pending patch to the sender: delivered, it is
// emptied and the reporter told nothing; failed, it stays pending for the next step and the
// reporter is given kPreferenceSyncNotice. A failure ends the step normally.
//
// The queue may be dropped while steps still run; they run to their end.
class PreferenceSyncQueue {
public:
    // Completes when the patch was delivered, fails when it was not.
    using Sender = std::function<QCoro::Task<>(const Json& patch)>;
    using Reporter = std::function<void(const std::optional<QString>& notice)>;

    PreferenceSyncQueue(Sender sender, Reporter reporter);
    ~PreferenceSyncQueue();
    PreferenceSyncQueue(const PreferenceSyncQueue&) = delete;
    PreferenceSyncQueue& operator=(const PreferenceSyncQueue&) = delete;

    // Runs after every step enqueued before; completes when this step has run. Never fails.
    QCoro::Task<> enqueue(const Json& patch);

    // What has not been delivered yet; an empty object when nothing is.
    Json pending() const;

    // A copy of base with addition merged in: maps merged key by key (recursively), every other
    // value of the addition replacing the base's.
    static Json merge(const Json& base, const Json& addition);

private:
    struct State;
    // Runs the queued steps one after another until none is left.
    static QCoro::Task<> drain(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

// The notifier of prefsProvider. Without an account the value is the default preferences.
// With one: the cached copy at once and the service's copy in the background (unless something
// was changed meanwhile), or, without a cached copy, the service's copy (defaults when it fails).
// It never fails.
//
// Every change returns when its upload attempt is over and never fails; a failed upload leaves
// kPreferenceSyncNotice in preferenceSyncErrorProvider until an upload succeeds. A change made
// while the account's preferences are still loading waits for them and applies on top of them.
class PrefsN : public AsyncNotifier<UiPrefs> {
public:
    PrefsN();
    ~PrefsN() override;

    QCoro::Task<> setTheme(QString id);
    // Also makes "custom" the theme.
    QCoro::Task<> setCustom(Json custom);
    QCoro::Task<> setMarket(QString scheme);
    QCoro::Task<> setMarginBand(QString band);
    QCoro::Task<> setSounds(bool on);
    QCoro::Task<> setBuyLeft(bool on);
    QCoro::Task<> setOneTap(bool on);
    QCoro::Task<> setChartStyle(QString name);
    QCoro::Task<> setTimeframe(QString code);
    // Nothing at all when it is the current symbol already.
    QCoro::Task<> setLastSymbol(QString symbol);
    // Replaces the whole chart preferences map, whatever it holds by then; a change of some of
    // its keys goes through updateChart.
    QCoro::Task<> setChart(Json chart);
    // The new chart preferences map made from the current one; nothing for no change.
    using ChartEdit = std::function<std::optional<Json>(const Json& chart)>;
    // Changes the chart preferences map by an edit of the account's map: one made while the
    // preferences still load runs on them once they are in, so what is stored survives it.
    QCoro::Task<> updateChart(ChartEdit edit);
    // Changes the given fields of the chart view, every other key of the map kept.
    QCoro::Task<> updateChartView(ChartView::Change change);
    // Each removes the text when present and appends it otherwise.
    QCoro::Task<> toggleFavourite(QString symbol);
    QCoro::Task<> toggleHidden(QString symbol);
    QCoro::Task<> togglePinned(QString text);
    QCoro::Task<> toggleMuted(QString text);
    QCoro::Task<> showAllHidden();
    QCoro::Task<> unmuteAll();
    // Takes these texts out of the pinned and muted lists; nothing when neither holds one.
    QCoro::Task<> dropPinnedAndMuted(QStringList texts);
    // Sends whatever is pending for the signed-in account; nothing when nothing is.
    QCoro::Task<> retrySync();

    // The current value, or the default preferences while there is none.
    UiPrefs cur() const;

protected:
    QCoro::Task<UiPrefs> build(Ref ref) override;

private:
    // The new value made from the current one; nothing for no change at all.
    using Edit = std::function<std::optional<UiPrefs>(const UiPrefs&)>;
    using Waiters = std::vector<std::coroutine_handle<>>;

    QCoro::Task<> change(Edit edit, bool themeChosen);
    QCoro::Task<> apply(UiPrefs next, bool themeChosen);
    QCoro::Task<> sendPatch(Json patch);
    QCoro::Task<> refreshFromService(Ref ref, QString key, int edits);
    void writeCache(const Ref& ref, const QString& key, const UiPrefs& value);
    // Lets the changes that wait for the preferences look again, once the value is in place.
    void wakeWaiters();

    int m_edits = 0;
    std::shared_ptr<PreferenceSyncQueue> m_queue;
    std::optional<QString> m_queueKey;
    std::shared_ptr<Waiters> m_waiters;
};

inline const AsyncNotifierProvider<PrefsN> prefsProvider{"prefsProvider"};

// Stores the chart display settings: "view" of the account's chart preferences map replaced by
// the view's stored form, every other key kept. Returns when that completes.
QCoro::Task<> saveChartView(Ref ref, ChartView view);

}  // namespace ov
