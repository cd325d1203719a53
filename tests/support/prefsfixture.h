#pragma once

// Additions to the state fixture for the preference, device look and chart data tests: a secure
// store that answers late, a Scope with extra overrides, and a client with short time-outs.

#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>
#include <vector>

#include "statefixture.h"

namespace ov::test {

// The in-memory store, answering every read only after `delay` (a keychain that is slow to
// unlock). `readsDone` counts the reads that have answered.
class SlowSecureStore : public MemorySecureStore {
public:
    explicit SlowSecureStore(std::chrono::milliseconds delay) : m_delay(delay) {}

    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await QCoro::sleepFor(m_delay);
        std::optional<QString> value = co_await MemorySecureStore::read(std::move(key));
        ++readsDone;
        co_return value;
    }

    int readsDone = 0;

private:
    std::chrono::milliseconds m_delay;
};

// The fixture's Scope with more overrides after its own.
inline Scope& startWith(StateFixture& f, std::vector<Override> more) {
    f.scope.reset();
    std::vector<Override> overrides{
        apiProvider.overrideWithValue(f.api.get()),
        secureStoreProvider.overrideWithValue(f.secure),
        prefsStoreProvider.overrideWithValue(f.prefs),
        clockProvider.overrideWithValue([&f] { return f.now; }),
    };
    for (Override& o : more) overrides.push_back(std::move(o));
    f.scope = std::make_unique<Scope>(std::move(overrides));
    return *f.scope;
}

// Signed in to `a` (saved and active) at start-up of a Scope with the extra overrides.
inline bool signedInWith(StateFixture& f, const SavedAccount& a, std::vector<Override> more) {
    f.save(a);
    f.acceptLogins();
    startWith(f, std::move(more));
    return f.settle() && f.key() == a.key();
}

// Replaces the fixture's client, before anything used it, by one whose every time-out is
// `timeout`, so that a service that never answers fails quickly.
inline void shortTimeouts(StateFixture& f, QTemporaryDir& cookies,
                          std::chrono::milliseconds timeout) {
    ApiTimeouts timeouts;
    timeouts.connect = timeouts.receive = timeouts.slowReceive = timeout;
    static int made = 0;
    f.api = std::make_unique<Api>(
        f.server->baseUrl(), cookies.path() + QStringLiteral("/short") + QString::number(++made),
        timeouts);
}

}  // namespace ov::test
