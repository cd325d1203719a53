/*
 * Loads the journal's profile, choice lists, trades and statistics through the repository and
 * hands the larger results on as shared, read-only values. Each of the three loaders watches the
 * profile before it asks for anything. While the profile is loading, the loader parks in
 * UntilRebuilt; the rebuild runs the registered cleanup, which resumes the parked coroutine so
 * that it can finish with an empty result. Once the profile is no longer loading, the loader sends
 * its own request.
 */
#include "state/journal/journal.h"

#include <nlohmann/json.hpp>

#include <coroutine>
#include <exception>
#include <utility>

#include "core/apiexception.h"
#include "state/journal/journalformat.h"
#include "state/session.h"

namespace ov {

namespace {

// Holds a build back until its holder is built again or goes away; its result is then dropped.
class UntilRebuilt {
public:
    // The callback holds its own reference to the state: resuming can run the coroutine to its end
    // and destroy this object while the callback is still running.
    explicit UntilRebuilt(const Ref& ref) : m_state(std::make_shared<State>()) {
        ref.onCleanup([state = m_state] {
            // Set before resuming, so that a co_await reached after the cleanup finds it set and
            // doesn't suspend with nobody left to wake it.
            state->over = true;
            // The handle is cleared before the resume, so the same suspension can't be resumed
            // twice.
            if (state->waiting) std::exchange(state->waiting, {}).resume();
        });
    }
    bool await_ready() const noexcept { return m_state->over; }
    void await_suspend(std::coroutine_handle<> h) { m_state->waiting = h; }
    void await_resume() const noexcept {}

private:
    struct State {
        std::coroutine_handle<> waiting;
        bool over = false;
    };
    std::shared_ptr<State> m_state;
};

// Watches the profile; true while it is loading, in which case the caller waits for its
// result, which rebuilds the caller (no request on behalf of a profile still unknown).
bool profilePending(const Ref& ref) {
    return ref.watch(journalMeProvider).isLoading();
}

}  // namespace

QCoro::Task<JournalDoc> JournalMeN::build(Ref ref) {
    watchAccount(ref);
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    std::exception_ptr failure;
    try {
        Json profile = co_await repo->journalMe();
        co_return std::make_shared<const Json>(std::move(profile));
    } catch (const ApiException& e) {
        // An empty pointer is a normal result, not an error.
        if (e.status() == 401 || e.status() == 403) co_return {};
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only with failure set, as rethrow_exception requires: a reply and a 401 or 403 have
    // both returned by now.
    std::rethrow_exception(failure);
}

// A document that isn't an object gives three empty lists, since member then finds nothing.
JournalOptions readJournalOptions(const Json& doc) {
    JournalOptions o;
    o.setups = textsOf(member(&doc, "setups"));
    o.mistakes = textsOf(member(&doc, "mistakes"));
    o.emotions = textsOf(member(&doc, "emotions"));
    return o;
}

QCoro::Task<JournalOptions> loadJournalOptions(Ref ref) {
    if (profilePending(ref)) {
        // profilePending has already registered the watch, so the profile's arrival is what ends
        // this wait.
        co_await UntilRebuilt(ref);
        co_return JournalOptions();
    }
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    const Json doc = co_await repo->journalOptions();
    co_return readJournalOptions(doc);
}

QCoro::Task<JournalTrades> loadJournalTrades(Ref ref, int days) {
    if (profilePending(ref)) {
        co_await UntilRebuilt(ref);
        co_return {};
    }
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    const std::vector<Json> rows = co_await repo->journalTrades(days);
    co_return std::make_shared<const std::vector<JournalTrade>>(readJournalTrades(rows));
}

QCoro::Task<JournalDoc> loadJournalStats(Ref ref, int days, int tz) {
    if (profilePending(ref)) {
        co_await UntilRebuilt(ref);
        co_return {};
    }
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    Json doc = co_await repo->journalStats(days, tz);
    co_return std::make_shared<const Json>(std::move(doc));
}

// The profile keeps its value, so this refresh by itself doesn't send the loaders back to waiting
// for it.
void refreshJournal(Scope& scope) {
    scope.invalidate(journalTradesProvider);
    scope.invalidate(journalStatsProvider);
    scope.invalidate(journalOptionsProvider);
}

}  // namespace ov
