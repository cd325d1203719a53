/*
 * Keeps one account's interface preferences in step between memory, a cached copy on the device
 * and the service. A build shows the cached copy when there is one and loads the service's copy
 * behind it; without a cache it waits for the service. A change is a function over the
 * preferences: until the service's copy is in, it is applied locally and recorded for replay, and
 * after that only the difference is sent. Uploads pass through a queue that sends one request at a
 * time and keeps undelivered keys for the next. m_generation, raised by each build, lets a resumed
 * load see that a newer build has replaced it.
 */
#include "state/prefs.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "data/repo.h"
#include "platform/securestore.h"
#include "state/devicelook.h"
#include "state/live.h"
#include "state/session.h"
#include "state/stores.h"

namespace ov {

// ---------------------------------------------------------------------------------------------
// The sync queue

namespace {

// One enqueued patch and the coroutine waiting for it. There is room for a single handle, so only
// one coroutine may await a step.
struct Step {
    Json patch;
    bool done = false;
    std::coroutine_handle<> waiter;

    // done is set before the waiter resumes, and the handle is taken out first, so a second call
    // cannot resume the same coroutine again.
    void finish() {
        done = true;
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

struct StepDone {
    std::shared_ptr<Step> step;
    // A step may be finished before anyone awaits it, for instance when the sender completed
    // without suspending. Suspending then would wait forever, as finish has already run.
    bool await_ready() const noexcept { return step->done; }
    void await_suspend(std::coroutine_handle<> h) { step->waiter = h; }
    void await_resume() const noexcept {}
};

// Takes the pointer by value, so the waiting coroutine's own frame keeps the step alive.
QCoro::Task<> waitFor(std::shared_ptr<Step> step) {
    StepDone done{std::move(step)};
    co_await done;
}

}  // namespace

// Shared between the queue and its running drain, so a request under way can end after the queue
// itself is destroyed.
struct PreferenceSyncQueue::State {
    Sender sender;
    Reporter reporter;
    // Keys merged from the steps but not yet delivered; a failed send leaves them here.
    Json pending = Json::object();
    std::deque<std::shared_ptr<Step>> steps;
    bool running = false;
};

// Handles the steps in order, one request at a time, until none is left. enqueue starts it only
// while running is false, so two drains never work on the same state.
QCoro::Task<> PreferenceSyncQueue::drain(std::shared_ptr<State> state) {
    while (!state->steps.empty()) {
        const std::shared_ptr<Step> step = state->steps.front();
        state->steps.pop_front();
        // Leftovers of a failed send go out with the next patch: an undelivered {"sounds":true}
        // followed by {"buyLeft":false} is sent as one object with both keys. An empty patch
        // therefore resends the leftovers alone, or sends nothing when there are none.
        state->pending = merge(state->pending, step->patch);
        if (!state->pending.empty()) {
            // The sender takes its argument by reference, so the copy must live in this frame for
            // as long as the send is awaited.
            const Json sending = state->pending;
            bool delivered = true;
            try {
                co_await state->sender(sending);
            } catch (...) {
                delivered = false;
            }
            // Clearing everything loses nothing: a patch enqueued during the send is still in
            // steps and has not been merged yet.
            if (delivered) state->pending = Json::object();
            try {
                state->reporter(delivered ? std::nullopt
                                          : std::optional<QString>(kPreferenceSyncNotice));
            } catch (...) {
                // A notice that cannot be shown must not stop the queue.
            }
        }
        // Runs after a failed send too, so the caller's wait ends normally and only the reporter
        // hears of the failure. running is still true here: if the resumed caller enqueues again,
        // its step is picked up by this same loop.
        step->finish();
    }
    // Nothing suspends between the last look at steps and this line, so no step can slip in and be
    // left without a drain.
    state->running = false;
}

PreferenceSyncQueue::PreferenceSyncQueue(Sender sender, Reporter reporter)
    : m_state(std::make_shared<State>()) {
    m_state->sender = std::move(sender);
    m_state->reporter = std::move(reporter);
}

PreferenceSyncQueue::~PreferenceSyncQueue() = default;

// An ordinary function, not a coroutine: the patch is copied and queued before the call returns,
// and the returned task only waits for that step to be handled.
QCoro::Task<> PreferenceSyncQueue::enqueue(const Json& patch) {
    auto step = std::make_shared<Step>();
    step->patch = patch;
    m_state->steps.push_back(step);
    if (!m_state->running) {
        m_state->running = true;
        // QCoro starts a task at once and lets it run on when the returned object is dropped.
        drain(m_state);
    }
    return waitFor(std::move(step));
}

Json PreferenceSyncQueue::pending() const {
    return m_state->pending;
}

// Merges objects key by key at every depth: {"chart":{"a":1}} with {"chart":{"b":2}} keeps both
// inner keys. Any other value, including an array or null, replaces the old one whole. A base that
// is not an object counts as empty, and an addition that is not one changes nothing.
Json PreferenceSyncQueue::merge(const Json& base, const Json& addition) {
    Json out = base.is_object() ? base : Json::object();
    if (!addition.is_object()) return out;
    for (const auto& [key, value] : addition.items()) {
        if (value.is_object()) {
            const auto it = out.find(key);
            static const Json none = Json::object();
            out[key] = merge(it != out.end() && it->is_object() ? *it : none, value);
        } else {
            out[key] = value;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The preferences notifier

namespace {

// Always suspends and carries no result, so whoever is woken must check again whatever it waited
// for. The shared list outlives the holder that created it.
struct Wake {
    std::shared_ptr<std::vector<std::coroutine_handle<>>> waiters;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { waiters->push_back(h); }
    void await_resume() const noexcept {}
};

void resumeAll(std::vector<std::coroutine_handle<>>& waiters) {
    // The list is emptied before the first resume, so a coroutine that waits again during the loop
    // joins the next round and does not disturb this one.
    for (auto h : std::exchange(waiters, {})) h.resume();
}

// A failed read and a missing entry give the same empty result, on which the build asks the
// service instead.
QCoro::Task<std::optional<UiPrefs>> readCache(std::shared_ptr<SecureStore> store, QString key) {
    std::optional<QString> text;
    try {
        text = co_await store->read(prefsCacheKey(key));
    } catch (...) {
        co_return std::nullopt;
    }
    if (!text) co_return std::nullopt;
    co_return UiPrefs::fromCacheText(*text);
}

// An empty result means the load failed and is to be retried; it is kept apart from default
// preferences, which would count as the service's copy.
QCoro::Task<std::optional<UiPrefs>> fetchPrefs(std::shared_ptr<Repo> repo) {
    Json document;
    try {
        document = co_await repo->preferences();
    } catch (...) {
        co_return std::nullopt;
    }
    co_return UiPrefs::parse(document);
}

QCoro::Task<> storeText(std::shared_ptr<SecureStore> store, QString key, QString text) {
    try {
        co_await store->write(std::move(key), std::move(text));
    } catch (...) {
        // The cached copy is a convenience; the change itself is already in force.
    }
}

// Uploads for the account the queue was made for; with the holder gone or another account
// signed in it sends nothing, which counts as delivered.
QCoro::Task<> upload(Ref ref, QString key, Json patch) {
    if (!ref.alive() || ref.read(sessionKeyProvider) != key) co_return;
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    // A failure is passed on to the queue's drain, which keeps the patch for the next send.
    co_await repo->savePreferences(std::move(patch));
}

// Turns a provider that throws into a null pointer, so preferences still work in memory without a
// store or a service. Callers must test the result.
template <typename T>
std::shared_ptr<T> readOrNull(const Ref& ref, const Provider<std::shared_ptr<T>>& provider) {
    try {
        return ref.read(provider);
    } catch (...) {
        return nullptr;
    }
}

QStringList toggled(QStringList list, const QString& text) {
    if (list.contains(text)) {
        // Removes every copy, so a list that held the text twice no longer contains it after one
        // toggle.
        list.removeAll(text);
    } else {
        list.append(text);
    }
    return list;
}

// The pause before the next load of the service's copy after `failures` failed ones.
std::chrono::milliseconds retryAfter(int failures) {
    static constexpr int kSeconds[] = {2, 5, 10, 20, 30};
    const int last = int(std::size(kSeconds)) - 1;
    // The first failure waits 2 seconds, the third 10, and the fifth and all later ones 30.
    return std::chrono::seconds(kSeconds[std::clamp(failures - 1, 0, last)]);
}

void wakeLater(const std::shared_ptr<std::vector<std::coroutine_handle<>>>& waiters) {
    // On the next turn: the container stores a build's result only after the build returned.
    QTimer::singleShot(0, [waiters] { resumeAll(*waiters); });
}

}  // namespace

PrefsN::PrefsN()
    : m_waiters(std::make_shared<Waiters>()), m_loadWaiters(std::make_shared<Waiters>()) {}

PrefsN::~PrefsN() {
    // Changes still waiting for the preferences find the holder gone and end.
    resumeAll(*m_waiters);
    resumeAll(*m_loadWaiters);
}

// Gives the defaults while nothing is loaded, so a change must wait for the load before it builds
// on this value.
UiPrefs PrefsN::cur() const {
    const Async<UiPrefs>& s = state();
    return s.hasValue() ? s.value() : UiPrefs();
}

QCoro::Task<UiPrefs> PrefsN::build(Ref ref) {
    // Watching the key makes each sign-in, sign-out or account switch run this build again.
    const std::optional<QString> key = ref.watch(sessionKeyProvider);
    if (m_builtFor && *m_builtFor != key) {
        // Another account: nothing of the previous one shows while this one loads. Quietly: the
        // container announces this build's loading state itself.
        if (auto n = node()) static_cast<detail::StateNode<Async<UiPrefs>>&>(*n).value.emplace();
    }
    m_builtFor = key;
    // Raised before the first suspension: a load started by an earlier build holds a smaller
    // number and drops its result when it resumes.
    const std::uint64_t generation = ++m_generation;
    m_fromService = false;
    m_loading = false;
    m_failedLoads = 0;
    // Recorded changes belong to the build they were made under and must not be replayed on
    // another account's copy.
    m_localEdits.clear();
    m_retry.reset();
    // Changes waiting for the previous account's load end; this load has its own waiters.
    wakeLater(std::exchange(m_loadWaiters, std::make_shared<Waiters>()));
    // With nobody signed in there is nothing to load; the defaults are the value, and changes to
    // them stay in memory and in the device look.
    if (!key) {
        wakeWaiters();
        co_return UiPrefs();
    }

    std::optional<UiPrefs> cached;
    if (std::shared_ptr<SecureStore> store = readOrNull(ref, secureStoreProvider))
        cached = co_await readCache(std::move(store), *key);
    // The order of the tests matters: once ref is dead this object may be gone, so m_generation
    // may be read only after alive() has answered. An outdated build returns without touching any
    // member.
    if (!ref.alive() || generation != m_generation) co_return cached.value_or(UiPrefs());

    // Without a cached copy the build stays in its loading state until the service answers, so
    // changes wait and are not made on defaults.
    if (!cached) {
        std::optional<UiPrefs> fetched;
        m_loading = true;
        if (std::shared_ptr<Repo> repo = readOrNull(ref, repoProvider))
            fetched = co_await fetchPrefs(std::move(repo));
        if (!ref.alive() || generation != m_generation) co_return fetched.value_or(UiPrefs());
        m_loading = false;
        if (fetched) {
            m_fromService = true;
            writeCache(ref, *key, *fetched);
        } else {
            // The defaults are shown, but m_fromService stays false, so changes are recorded until
            // a retry brings the real copy.
            loadFailed(ref, *key, generation);
        }
        wakeWaiters();
        wakeLater(m_loadWaiters);
        co_return fetched.value_or(UiPrefs());
    }

    // Starts the request now; its reply can only arrive after this build has returned.
    loadFromService(ref, *key, generation);
    wakeWaiters();
    co_return *std::move(cached);
}

// Loads the service's copy behind the value already shown. A build with a cached copy starts it,
// as do the retry timer and retrySync; those two check m_loading first, so they do not add a
// second request to one under way.
QCoro::Task<> PrefsN::loadFromService(Ref ref, QString key, std::uint64_t generation) {
    const std::shared_ptr<Repo> repo = readOrNull(ref, repoProvider);
    if (!repo) co_return;
    m_loading = true;
    const std::optional<UiPrefs> fetched = co_await fetchPrefs(repo);
    // A newer build has reset m_loading for itself, so an outdated load must leave before it
    // writes the flag.
    if (!ref.alive() || generation != m_generation) co_return;
    m_loading = false;
    // Signed in elsewhere meanwhile: the rebuild for that account loads its own.
    if (ref.read(sessionKeyProvider) != key) co_return;
    if (!fetched) {
        loadFailed(ref, key, generation);
        wakeLater(m_loadWaiters);
        co_return;
    }
    co_await takeServiceCopy(ref, std::move(key), *fetched);
}

QCoro::Task<> PrefsN::takeServiceCopy(Ref ref, QString key, UiPrefs fetched) {
    // What was changed here meanwhile is made again on the service's copy: every other key is
    // the service's.
    UiPrefs next = fetched;
    bool themeChosen = false;
    // Taking the list leaves it empty, so no edit is replayed twice.
    const std::vector<LocalEdit> edits = std::exchange(m_localEdits, {});
    for (const LocalEdit& e : edits) {
        // An edit may find nothing to do on the service's copy; it then neither alters the value
        // nor counts as a choice of theme.
        if (std::optional<UiPrefs> v = e.edit(next)) {
            next = *std::move(v);
            themeChosen = themeChosen || e.themeChosen;
        }
    }
    // From here on a change goes straight to the queue and is no longer recorded.
    m_fromService = true;
    m_failedLoads = 0;
    m_retry.reset();
    // Only the load notice is taken down; a notice about a failed upload stays until a send
    // succeeds.
    if (ref.read(preferenceSyncErrorProvider) == kPreferenceLoadNotice)
        ref.notifier(preferenceSyncErrorProvider).set(std::nullopt);
    setState(Async<UiPrefs>::data(next));
    if (!edits.empty()) {
        try {
            ref.notifier(deviceLookProvider).save(next.theme(), next.market(), next.custom());
        } catch (...) {
            // The device look only follows the preferences.
        }
    }
    writeCache(ref, key, next);
    // The patch is measured against the fetched copy, not against what was shown before. If only
    // sounds was changed here while the theme was changed elsewhere, sounds alone is sent and the
    // other device's theme stays.
    if (!(next == fetched)) co_await sendPatch(prefsPatch(fetched, next, themeChosen));
    wakeLater(m_loadWaiters);
}

// Shows the load notice and plans the next try, unless another account has signed in since.
void PrefsN::loadFailed(const Ref& ref, const QString& key, std::uint64_t generation) {
    if (ref.read(sessionKeyProvider) != key) return;
    ref.notifier(preferenceSyncErrorProvider).set(kPreferenceLoadNotice);
    m_retry = std::make_unique<QTimer>();
    m_retry->setSingleShot(true);
    // The connection ends with the timer, which this object owns, so the captured this is valid
    // whenever the timer fires. The tests drop a retry planned under an earlier build or while a
    // load already runs.
    QObject::connect(m_retry.get(), &QTimer::timeout, [this, ref, key, generation] {
        if (ref.alive() && generation == m_generation && !m_loading)
            loadFromService(ref, key, generation);
    });
    // Counted up before use, so the first failure asks for the first pause. A successful load or a
    // new build sets the count back to 0.
    m_retry->start(retryAfter(++m_failedLoads));
}

void PrefsN::wakeWaiters() {
    wakeLater(m_waiters);
}

// Also gives the device look its first value: only while none is saved, and only for a theme other
// than "dark". A look already saved is left alone here.
void PrefsN::writeCache(const Ref& ref, const QString& key, const UiPrefs& value) {
    try {
        DeviceLookN& look = ref.notifier(deviceLookProvider);
        if (!look.state().saved() && value.theme() != QLatin1String("dark"))
            look.save(value.theme(), value.market(), value.custom());
    } catch (...) {
        // Without a device look there is nothing to seed.
    }
    if (std::shared_ptr<SecureStore> store = readOrNull(ref, secureStoreProvider))
        storeText(std::move(store), prefsCacheKey(key), value.toCacheText());
}

// The path all setters take. It waits for loaded preferences, runs the edit on them and stops if
// the edit returns nothing or an equal value; otherwise it records the edit or applies and sends
// it. The returned task ends after the upload attempt, or after the load attempt for a recorded
// edit.
QCoro::Task<> PrefsN::change(Edit edit, bool themeChosen) {
    const Ref ref = this->ref();
    if (!ref.alive()) co_return;
    // Wait for the account's preferences, so that the change applies to them and not to the
    // defaults shown meanwhile. Reading the holder also starts a rebuild that is due.
    const std::shared_ptr<Waiters> waiters = m_waiters;
    // A loop, because a new build may have started between the wake-up and this coroutine's turn.
    // The local copy of the list and ref are used since this object may be gone after the wait.
    while (ref.read(prefsProvider).isLoading()) {
        Wake wake{waiters};
        co_await wake;
        if (!ref.alive()) co_return;
    }
    const UiPrefs now = cur();
    std::optional<UiPrefs> next = edit(now);
    if (!next || *next == now) co_return;
    // Signed out, there is no service copy to wait for, so the change takes the direct path, where
    // sendPatch ends without a key.
    if (!m_fromService && ref.read(sessionKeyProvider)) {
        // Kept here until the service's copy is in, then made again on top of it.
        m_localEdits.push_back({std::move(edit), themeChosen});
        applyLocally(ref, *next);
        // Woken by a failed load as well: the caller's wait ends then, while the edit stays
        // recorded for the next try.
        Wake wake{m_loadWaiters};
        co_await wake;
        co_return;
    }
    co_await apply(*std::move(next), themeChosen);
}

// Shows the value, then saves the device look and the cached copy, without waiting for any upload,
// so a change is visible at once even with no connection.
void PrefsN::applyLocally(const Ref& ref, const UiPrefs& next) {
    setState(Async<UiPrefs>::data(next));
    try {
        ref.notifier(deviceLookProvider).save(next.theme(), next.market(), next.custom());
    } catch (...) {
        // The device look only follows the preferences.
    }
    if (const std::optional<QString> key = ref.read(sessionKeyProvider))
        writeCache(ref, *key, next);
}

QCoro::Task<> PrefsN::apply(UiPrefs next, bool themeChosen) {
    const Ref ref = this->ref();
    if (!ref.alive()) co_return;
    // Must come before applyLocally, which replaces the value cur() returns; afterwards old and
    // new would be equal and the patch would hold no difference.
    const Json patch = prefsPatch(cur(), next, themeChosen);
    applyLocally(ref, next);
    co_await sendPatch(patch);
}

// Hands the patch to the signed-in account's queue and returns once that step was handled,
// delivered or not.
QCoro::Task<> PrefsN::sendPatch(Json patch) {
    const Ref ref = this->ref();
    if (!ref.alive()) co_return;
    const std::optional<QString> key = ref.read(sessionKeyProvider);
    if (!key) co_return;
    // Each account gets its own queue, so keys left undelivered for one account are never merged
    // into an upload for another.
    if (!m_queue || m_queueKey != key) {
        const QString account = *key;
        PreferenceSyncQueue::Sender sender = [ref, account](const Json& p) {
            return upload(ref, account, p);
        };
        PreferenceSyncQueue::Reporter reporter = [ref, account](const std::optional<QString>& n) {
            // A send that ends after an account switch must not set or clear the notice of the
            // account now signed in.
            if (!ref.alive() || ref.read(sessionKeyProvider) != account) return;
            ref.notifier(preferenceSyncErrorProvider).set(n);
        };
        m_queue = std::make_shared<PreferenceSyncQueue>(std::move(sender), std::move(reporter));
        m_queueKey = key;
    }
    // An account switch during the wait may replace m_queue; the local pointer keeps this queue
    // until its step is done.
    const std::shared_ptr<PreferenceSyncQueue> queue = m_queue;
    co_await queue->enqueue(patch);
}

// ---------------------------------------------------------------------------------------------
// The changes

QCoro::Task<> PrefsN::setTheme(QString id) {
    const Edit edit = [id](const UiPrefs& p) { return p.copyWith({.theme = id}); };
    // setTheme and setCustom are the setters that pass true. The flag travels with the edit to
    // prefsPatch, also when the edit is recorded and replayed later.
    co_await change(edit, true);
}

QCoro::Task<> PrefsN::setCustom(Json custom) {
    // The edit owns its copy of the JSON, because a recorded edit runs a second time after this
    // call's argument is gone. Setting custom colours also selects the "custom" theme.
    const Edit edit = [custom](const UiPrefs& p) {
        return p.copyWith({.custom = &custom, .theme = QStringLiteral("custom")});
    };
    co_await change(edit, true);
}

QCoro::Task<> PrefsN::setMarket(QString scheme) {
    const Edit edit = [scheme](const UiPrefs& p) { return p.copyWith({.market = scheme}); };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::setMarginBand(QString band) {
    const Edit edit = [band](const UiPrefs& p) { return p.copyWith({.marginBand = band}); };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::setSounds(bool on) {
    const Edit edit = [on](const UiPrefs& p) { return p.copyWith({.sounds = on}); };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::setBuyLeft(bool on) {
    const Edit edit = [on](const UiPrefs& p) { return p.copyWith({.buyLeft = on}); };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::setOneTap(bool on) {
    const Edit edit = [on](const UiPrefs& p) { return p.copyWith({.oneTap = on}); };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::setChartStyle(QString name) {
    const Edit edit = [name](const UiPrefs& p) { return p.copyWith({.chartStyle = name}); };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::setTimeframe(QString code) {
    const Edit edit = [code](const UiPrefs& p) { return p.copyWith({.timeframe = code}); };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::setLastSymbol(QString symbol) {
    const Edit edit = [symbol](const UiPrefs& p) -> std::optional<UiPrefs> {
        if (p.lastSymbol() == symbol) return std::nullopt;
        return p.copyWith({.lastSymbol = symbol});
    };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::setChart(Json chart) {
    const Edit edit = [chart](const UiPrefs& p) { return p.copyWith({.chart = &chart}); };
    co_await change(edit, false);
}

// The function gets the chart as it stands when the edit runs, so a replay builds on the service's
// chart. setChart, by contrast, puts in the whole object it was given.
QCoro::Task<> PrefsN::updateChart(ChartEdit chartEdit) {
    const Edit edit = [chartEdit](const UiPrefs& p) -> std::optional<UiPrefs> {
        const std::optional<Json> chart = chartEdit(p.chart());
        if (!chart) return std::nullopt;
        return p.copyWith({.chart = &*chart});
    };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::updateChartView(ChartView::Change viewChange) {
    // The current view is read inside the edit and not beforehand, so two quick changes to
    // different fields build on each other.
    const ChartEdit edit = [viewChange](const Json& chart) -> std::optional<Json> {
        return withChartView(chart, chartViewOf(chart).copyWith(viewChange));
    };
    QCoro::Task<> updating = updateChart(edit);
    co_await std::move(updating);
}

QCoro::Task<> PrefsN::toggleFavourite(QString symbol) {
    // The list is read when the edit runs, so the symbol is flipped against the latest list and
    // not against one captured earlier.
    const Edit edit = [symbol](const UiPrefs& p) {
        return p.copyWith({.favourites = toggled(p.favourites(), symbol)});
    };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::toggleHidden(QString symbol) {
    const Edit edit = [symbol](const UiPrefs& p) {
        return p.copyWith({.hidden = toggled(p.hidden(), symbol)});
    };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::togglePinned(QString text) {
    const Edit edit = [text](const UiPrefs& p) {
        return p.copyWith({.pinned = toggled(p.pinned(), text)});
    };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::toggleMuted(QString text) {
    const Edit edit = [text](const UiPrefs& p) {
        return p.copyWith({.muted = toggled(p.muted(), text)});
    };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::showAllHidden() {
    const Edit edit = [](const UiPrefs& p) { return p.copyWith({.hidden = QStringList()}); };
    co_await change(edit, false);
}

QCoro::Task<> PrefsN::unmuteAll() {
    const Edit edit = [](const UiPrefs& p) { return p.copyWith({.muted = QStringList()}); };
    co_await change(edit, false);
}

// Clears both lists in a single edit, so there is one patch and one upload. When none of the texts
// is in either list, nothing is changed or sent.
QCoro::Task<> PrefsN::dropPinnedAndMuted(QStringList texts) {
    const Edit edit = [texts](const UiPrefs& p) -> std::optional<UiPrefs> {
        QStringList pinned = p.pinned(), muted = p.muted();
        for (const QString& text : texts) {
            pinned.removeAll(text);
            muted.removeAll(text);
        }
        if (pinned == p.pinned() && muted == p.muted()) return std::nullopt;
        return p.copyWith({.pinned = pinned, .muted = muted});
    };
    co_await change(edit, false);
}

// Picks what is still owed: without the service's copy it loads that first, otherwise it sends
// what the queue has left over.
QCoro::Task<> PrefsN::retrySync() {
    const Ref ref = this->ref();
    if (!ref.alive()) co_return;
    const std::optional<QString> key = ref.read(sessionKeyProvider);
    if (key && !m_fromService && !ref.read(prefsProvider).isLoading()) {
        // Nothing can go before the service's copy: load it now instead.
        if (!m_loading) {
            // Drops the planned retry, since the load started here takes its place. If a load
            // already runs, this call just waits for its outcome.
            m_retry.reset();
            loadFromService(ref, *key, m_generation);
        }
        Wake wake{m_loadWaiters};
        co_await wake;
        co_return;
    }
    // The empty patch adds no keys; it only makes the queue send what an earlier failure left in
    // pending.
    co_await sendPatch(Json::object());
}

// Puts in a complete view, where updateChartView changes the one it finds. It goes through
// updateChart, so the same waiting, recording and upload rules hold.
QCoro::Task<> saveChartView(Ref ref, ChartView view) {
    const PrefsN::ChartEdit edit = [view](const Json& chart) -> std::optional<Json> {
        return withChartView(chart, view);
    };
    QCoro::Task<> updating = ref.notifier(prefsProvider).updateChart(edit);
    co_await std::move(updating);
}

}  // namespace ov
