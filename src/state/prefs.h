#pragma once

// The signed-in account's synced preferences. A change is in force at once (holder, device
// look, the account's cached copy) and then uploaded as a patch of what changed, one upload at
// a time and in order; what could not be delivered is kept and goes with the next upload.

#include <QString>
#include <QTimer>

#include <coroutine>
#include <cstdint>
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
// Shown while the account's preferences could not be loaded from the service yet.
inline const QString kPreferenceLoadNotice = QStringLiteral(
    "Your account settings could not be loaded; trying again. Changes stay on "
    "this device until they load.");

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
// With one: the cached copy at once and the service's copy in the background, or, without a
// cached copy, the service's copy (defaults while it cannot be had). A build for another
// account starts without the previous account's value. It never fails.
//
// The service's copy always wins for what was not changed here: until it has loaded once,
// nothing is uploaded; a failed load leaves kPreferenceLoadNotice in preferenceSyncErrorProvider
// and is tried again; changes made meanwhile are in force at once and, when the service's copy
// arrives, are made again on top of it and uploaded as what they changed there.
//
// Every change returns when its upload attempt is over (or, before the service's copy, when the
// load attempt running is over) and never fails; a failed upload leaves kPreferenceSyncNotice in
// preferenceSyncErrorProvider until an upload succeeds. A change made while the account's
// preferences are still loading waits for them and applies on top of them. A change that
// changes nothing sends nothing.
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
    // Whether the signed-in account's preferences have loaded from the service since it was
    // signed in: only then do they hold what the account holds (its default stop loss, say).
    bool fromService() const { return m_fromService; }

protected:
    QCoro::Task<UiPrefs> build(Ref ref) override;

private:
    // The new value made from the current one; nothing for no change at all.
    using Edit = std::function<std::optional<UiPrefs>(const UiPrefs&)>;
    using Waiters = std::vector<std::coroutine_handle<>>;

    // A change made before the service's copy arrived, to be made again on top of it.
    struct LocalEdit {
        Edit edit;
        bool themeChosen = false;
    };

    QCoro::Task<> change(Edit edit, bool themeChosen);
    QCoro::Task<> apply(UiPrefs next, bool themeChosen);
    // In force here (holder, device look, cached copy), nothing sent.
    void applyLocally(const Ref& ref, const UiPrefs& next);
    QCoro::Task<> sendPatch(Json patch);
    // Fetches the service's copy for the build `generation` of the account `key`; a failure
    // says so and tries again later.
    QCoro::Task<> loadFromService(Ref ref, QString key, std::uint64_t generation);
    QCoro::Task<> takeServiceCopy(Ref ref, QString key, UiPrefs fetched);
    void loadFailed(const Ref& ref, const QString& key, std::uint64_t generation);
    void writeCache(const Ref& ref, const QString& key, const UiPrefs& value);
    // Lets the changes that wait for the preferences look again, once the value is in place.
    void wakeWaiters();

    std::shared_ptr<PreferenceSyncQueue> m_queue;
    std::optional<QString> m_queueKey;
    std::shared_ptr<Waiters> m_waiters;
    // Woken when a load from the service has ended, either way.
    std::shared_ptr<Waiters> m_loadWaiters;
    // The account the last build was for (the outer optional: whether there was a build).
    std::optional<std::optional<QString>> m_builtFor;
    std::uint64_t m_generation = 0;
    bool m_fromService = false;
    bool m_loading = false;  // a load from the service runs
    std::vector<LocalEdit> m_localEdits;
    int m_failedLoads = 0;
    std::unique_ptr<QTimer> m_retry;
};

inline const AsyncNotifierProvider<PrefsN> prefsProvider{"prefsProvider"};

// Stores the chart display settings: "view" of the account's chart preferences map replaced by
// the view's stored form, every other key kept. Returns when that completes.
QCoro::Task<> saveChartView(Ref ref, ChartView view);

}  // namespace ov
