/*
 * Drives a Scope of providers one event-loop turn at a time and checks when holders build,
 * rebuild, notify their listeners and go away. The providers are shared constants that record
 * builds in g_builds or g_log, while each test makes its own Scope and so starts with fresh
 * holders. A test typically listens to a provider, changes a source through scope.notifier(),
 * calls turn() so that the deferred work runs, and then compares counts, logs and values. Async
 * builds whose timing matters stop in g_gates until the test opens them, which fixes the order in
 * which they finish.
 */
#include <QCoreApplication>
#include <QTest>

#include <coroutine>
#include <optional>
#include <stdexcept>

#include "reactive/reactive.h"

using namespace ov;

namespace {

// Keyed by the name given in each build function, but by symbol alone for barsProvider, so members
// with the same symbol share a count.
QHash<QString, int> g_builds;
QStringList g_log;
// A later build does not replace this Ref, so a test can keep using it after its build, and even
// its holder, has ended.
std::optional<Ref> g_ref;

// Build coroutines wait here until the test lets them go on.
class Gates {
public:
    // Suspends unconditionally and parks the bare handle in the list. The list does not own the
    // coroutine, which goes on only when open() resumes it.
    struct Awaiter {
        Gates* gates;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { gates->m_waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter next() { return {this}; }
    int waiting() const { return int(m_waiting.size()); }
    // Resumes the build at position i in order of arrival. Later ones move down by one, so calling
    // open(0) twice lets the two oldest go on in turn. An index outside the list throws from at().
    void open(int i) {
        auto h = m_waiting.at(i);
        // Removed before resuming, because the coroutine runs inside resume() and may reach
        // another gate, which would add to this same list.
        m_waiting.erase(m_waiting.begin() + i);
        h.resume();
    }
    void openAll() {
        while (!m_waiting.empty()) open(0);
    }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};
Gates g_gates;

// Runs the pending events, and with them the rebuilds and disposals that the scope has put off. It
// needs the application object from QTEST_MAIN.
void turn() {
    QCoreApplication::processEvents();
}

// Rethrows the stored exception to get at its message. The pointer must not be null, and an
// exception not derived from std::exception passes on to the caller.
QString textOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    }
}

// Gives an empty string when f returns normally, so a comparison with an expected message also
// fails if nothing was thrown.
template <typename F>
QString thrownBy(F&& f) {
    try {
        f();
    } catch (...) {
        return textOf(std::current_exception());
    }
    return {};
}

// A source for the derived providers: set() opens the protected setState() to the tests, and
// build() watches nothing, so no other provider can make it rebuild.
template <typename T>
class Value : public Notifier<T> {
public:
    explicit Value(T initial) : m_initial(std::move(initial)) {}
    void set(T v) { this->setState(std::move(v)); }

protected:
    T build(Ref) override { return m_initial; }

private:
    T m_initial;
};

// Returns a factory, not an instance: each call makes a separate notifier that starts from its own
// copy of the initial value.
template <typename T>
auto valueOf(T initial) {
    return [initial] { return std::make_shared<Value<T>>(initial); };
}

// Equality covers both fields, so a new balance makes a different Account even when the colour
// stays. The select test relies on that difference.
struct Account {
    int balance = 0;
    QString colour;
    bool operator==(const Account&) const = default;
};

const NotifierProvider<Value<int>> aProvider{"a", valueOf(1)};
const NotifierProvider<Value<int>> bProvider{"b", valueOf(2)};
const NotifierProvider<Value<bool>> flagProvider{"flag", valueOf(true)};
const NotifierProvider<Value<Account>> accountProvider{"account", valueOf(Account{100, "#111111"})};

const Provider<int> tenfoldProvider{"tenfold", [](Ref ref) {
                                        ++g_builds["tenfold"];
                                        return ref.watch(aProvider) * 10;
                                    }};
// Watches just the branch it takes: flag and a while flag is true, flag and b once it is false.
const Provider<int> pickProvider{"pick", [](Ref ref) {
                                     ++g_builds["pick"];
                                     return ref.watch(flagProvider) ? ref.watch(aProvider)
                                                                    : ref.watch(bProvider);
                                 }};
// Maps many values of a to one result. When a goes from 1 to 3 this builds again but yields 1 both
// times, so its own watchers have no reason to rebuild.
const Provider<int> parityProvider{"parity", [](Ref ref) {
                                       ++g_builds["parity"];
                                       return ref.watch(aProvider) % 2;
                                   }};
// The second link of the chain from a through parity: 100 for an odd a, 0 for an even one.
const Provider<int> parityLabelProvider{"parityLabel", [](Ref ref) {
                                            ++g_builds["parityLabel"];
                                            return ref.watch(parityProvider) * 100;
                                        }};
// Takes the value of a without recording a dependency, so a later change of a leaves this result
// as it was.
const Provider<int> peekProvider{"peek", [](Ref ref) {
                                     ++g_builds["peek"];
                                     return ref.read(aProvider);
                                 }};
// Depends on the colour alone, so a change of balance must not rebuild it.
const Provider<QString> accentProvider{
    "accent", [](Ref ref) {
        ++g_builds["accent"];
        return ref.watch(select(accountProvider, [](const Account& a) { return a.colour; }));
    }};

// Has no build function, so a scope must override it before it can be read.
const Provider<int> apiProvider{"apiProvider"};
const Provider<int> usesApiProvider{"usesApi", [](Ref ref) {
                                        ++g_builds["usesApi"];
                                        return ref.watch(apiProvider) + 1;
                                    }};
// Without an override this gives a state holding the error, where the synchronous apiProvider
// throws at the read.
const FutureProvider<int> asyncApiProvider{"asyncApiProvider"};

// Logs its builds and per-build clean-ups; keeps the first build's Ref.
Provider<int>::Build loggedBuild(const char* name) {
    return [name](Ref ref) {
        // Captured by value below, so every clean-up names the build that registered it: "dropped
        // a1" belongs to build 1 even if it runs when build 2 is due.
        const int n = ++g_builds[name];
        g_log << QStringLiteral("%1 build %2").arg(name).arg(n);
        // Two clean-ups are registered per build so that the log also shows their order, a before
        // b.
        ref.onCleanup([name, n] { g_log << QStringLiteral("%1 a%2").arg(name).arg(n); });
        ref.onCleanup([name, n] { g_log << QStringLiteral("%1 b%2").arg(name).arg(n); });
        if (!g_ref) g_ref = ref;
        return ref.watch(aProvider);
    };
}
// The same build as the next provider under the default lifetime, so differences between the two
// come from the lifetime alone.
const Provider<int> keptProvider{"kept", loggedBuild("kept")};
const Provider<int> droppedProvider{"dropped", loggedBuild("dropped"), Lifetime::AutoDispose};

const Provider<int> maybeDroppedProvider{
    "maybe", [](Ref ref) {
        ++g_builds["maybe"];
        // The value is not used. The call makes this holder depend on a directly, so a change of a
        // rebuilds it whether or not it also watches dropped.
        ref.watch(aProvider);
        return ref.watch(flagProvider) ? ref.watch(droppedProvider) : 0;
    }};

// Waits for its gate; fails for a negative a.
const FutureProvider<int> slowProvider{"slow", [](Ref ref) -> QCoro::Task<int> {
                                           const int n = ++g_builds["slow"];
                                           // Read before the wait, so the dependency is recorded
                                           // at the start and the result uses this value even if a
                                           // changes while the build is held.
                                           const int a = ref.watch(aProvider);
                                           co_await g_gates.next();
                                           if (a < 0) throw std::runtime_error("negative");
                                           // The result shows both the input and the build: a = 1
                                           // gives 11 in build 1 and 12 in build 2, and a = 2 in
                                           // build 2 gives 22.
                                           co_return a * 10 + n;
                                       }};
const FutureProvider<int> failingProvider{"failing", [](Ref) -> QCoro::Task<int> {
                                              ++g_builds["failing"];
                                              throw std::runtime_error("down");
                                              // Never reached, but it makes the lambda a
                                              // coroutine. Without it the exception would leave
                                              // the call itself instead of being stored in the
                                              // task.
                                              co_return 0;
                                          }};

const Family<FutureProvider<QString>, QString, int> barsProvider{
    "bars", [](Ref, QString symbol, int tf) -> QCoro::Task<QString> {
        // Counted per symbol, not per member: building ("A", 1) and then ("A", 2) gives "A:1#1"
        // and "A:2#2".
        const int n = ++g_builds[symbol];
        co_return QStringLiteral("%1:%2#%3").arg(symbol).arg(tf).arg(n);
    }};

// The build count lives in the notifier, so reaching 2 proves that a rebuild reused the instance.
// A rebuild replaces whatever bump() or put() had set with a * 100.
class Counter : public Notifier<int> {
public:
    int builds = 0;
    void bump() { setState(state() + 1); }
    void put(int v) { setState(v); }

protected:
    int build(Ref ref) override {
        ++builds;
        return ref.watch(aProvider) * 100;
    }
};
const NotifierProvider<Counter> counterProvider{"counter"};

// The async counterpart of Counter: put() sets a finished data state directly, while build() stays
// loading until its gate opens. builds counts the starts and afterWait the builds that got past
// the gate.
class Loader : public AsyncNotifier<int> {
public:
    int builds = 0;
    int afterWait = 0;
    void put(int v) { setState(Async<int>::data(v)); }

protected:
    QCoro::Task<int> build(Ref ref) override {
        ++builds;
        const int a = ref.watch(aProvider);
        co_await g_gates.next();
        ++afterWait;  // the notifier outlives a build that is still running
        co_return a * 10;
    }
};
const AsyncNotifierProvider<Loader> loaderProvider{"loader"};
// The auto-disposing twin lets a test take the holder away while its build is still waiting.
const AsyncNotifierProvider<Loader> shortLoaderProvider{"shortLoader", Lifetime::AutoDispose};

// What one turn led to: the listener calls of `a` and of the parity, and the builds of the
// parity and of its label.
struct Counts {
    int aCalls = 0;
    int parityBuilds = 0;
    int parityCalls = 0;
    int labelBuilds = 0;
};

}  // namespace

// Lets the QTest data table carry Counts as a column. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Counts)

class TestReactive : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, because the counters, the log and the
    // saved Ref outlive a single Scope.
    void init() {
        g_builds.clear();
        g_log.clear();
        g_ref.reset();
    }
    // Finishes the builds a test left waiting. Otherwise they would stay suspended, and open(0) in
    // the next test would resume one of them instead of that test's own.
    void cleanup() { g_gates.openAll(); }

    void buildsLazilyOnFirstReadOrWatch() {
        Scope scope;
        QCOMPARE(g_builds.value("tenfold"), 0);
        QCOMPARE(scope.read(tenfoldProvider), 10);
        // The second read takes the stored value, so the count below stays at 1.
        QCOMPARE(scope.read(tenfoldProvider), 10);
        QCOMPARE(g_builds.value("tenfold"), 1);

        auto sub = scope.listen(parityProvider, [](const int&) {});
        QCOMPARE(g_builds.value("parity"), 1);
        scope.notifier(counterProvider);  // notifier access builds too
        QCOMPARE(scope.notifier(counterProvider).builds, 1);
    }

    void lifeEndsWithTheScope() {
        std::weak_ptr<const void> life;
        {
            Scope scope;
            // Kept as a weak pointer so that the test itself does not prolong the life it
            // observes.
            life = scope.life();
            QVERIFY(!life.expired());
        }
        QVERIFY(life.expired());
    }

    void overrideSuppliesOrItsAbsenceFails() {
        {
            Scope scope;
            QCOMPARE(thrownBy([&] { scope.read(apiProvider); }), "apiProvider not overridden");
            // The failure of the watched provider passes out through the build that watches it,
            // with its message unchanged.
            QCOMPARE(thrownBy([&] { scope.read(usesApiProvider); }), "apiProvider not overridden");
            QCOMPARE(thrownBy([&] { scope.read(usesApiProvider); }), "apiProvider not overridden");
            QCOMPARE(g_builds.value("usesApi"), 1);  // a failed holder is not retried
            const auto state = scope.read(asyncApiProvider);
            QVERIFY(state.hasError() && !state.isLoading());
            QCOMPARE(textOf(state.error()), "asyncApiProvider not overridden");
        }
        // The plain value makes usesApi 41 + 1 = 42. The async override never suspends, so its 7
        // is there at the first read, without a turn.
        Scope scope({apiProvider.overrideWithValue(41),
                     asyncApiProvider.overrideWith([](Ref) -> QCoro::Task<int> { co_return 7; })});
        QCOMPARE(scope.read(usesApiProvider), 42);
        QCOMPARE(scope.read(asyncApiProvider).value(), 7);
    }

    void failedAsyncHolderStaysFailedUntilInvalidated() {
        Scope scope;
        auto sub = scope.listen(failingProvider, [](const Async<int>&) {});
        turn();
        QCOMPARE(textOf(scope.read(failingProvider).error()), "down");
        QVERIFY(!vo(scope.read(failingProvider)));
        // Two reads and a turn have not started another build; it takes the invalidation below to
        // do that.
        QCOMPARE(g_builds.value("failing"), 1);
        scope.invalidate(failingProvider);
        turn();
        QCOMPARE(g_builds.value("failing"), 2);
    }

    void dependenciesAreRecordedAtEveryBuild() {
        Scope scope;
        auto sub = scope.listen(pickProvider, [](const int&) {});
        QCOMPARE(scope.read(pickProvider), 1);
        scope.notifier(bProvider).set(5);  // b is not watched while flag holds
        turn();
        QCOMPARE(g_builds.value("pick"), 1);

        // The second build finds the 5 that b received while nobody here watched it, and from then
        // on depends on flag and b.
        scope.notifier(flagProvider).set(false);
        turn();
        QCOMPARE(g_builds.value("pick"), 2);
        QCOMPARE(scope.read(pickProvider), 5);
        scope.notifier(aProvider).set(7);  // dropped by the second build
        turn();
        QCOMPARE(g_builds.value("pick"), 2);
        scope.notifier(bProvider).set(6);
        turn();
        QCOMPARE(g_builds.value("pick"), 3);
        QCOMPARE(scope.read(pickProvider), 6);
    }

    void watchersRebuildOnceInTheNextTurn() {
        Scope scope;
        QList<int> seen;
        auto sub = scope.listen(tenfoldProvider, [&](const int& v) { seen << v; });
        auto& a = scope.notifier(aProvider);
        // The three sets mark tenfold out of date but cause one rebuild, which sees the last
        // value: the listener gets 40 and never 20 or 30.
        a.set(2);
        a.set(3);
        a.set(4);
        QCOMPARE(g_builds.value("tenfold"), 1);  // not inside the setter
        turn();
        QCOMPARE(g_builds.value("tenfold"), 2);
        QCOMPARE(seen, QList<int>{40});
        // A further turn shows that no second rebuild was left queued.
        turn();
        QCOMPARE(g_builds.value("tenfold"), 2);
    }

    void readOfDirtyHolderRebuildsAtOnce() {
        Scope scope;
        auto sub = scope.listen(parityLabelProvider, [](const int&) {});
        QCOMPARE(scope.read(parityLabelProvider), 100);
        scope.notifier(aProvider).set(2);
        // The read first brings parity up to date, 2 % 2 = 0, and then the label, 0 * 100 = 0, so
        // it never returns a stale 100.
        QCOMPARE(scope.read(parityLabelProvider), 0);  // through parity, before the turn
        QCOMPARE(scope.read(tenfoldProvider), 20);
        QCOMPARE(g_builds.value("parityLabel"), 2);
        // The early read has done the work that was due, so the turn must not build the label
        // again.
        turn();
        QCOMPARE(g_builds.value("parityLabel"), 2);
    }

    void notifiesOnlyWhenTheValueDiffers_data() {
        QTest::addColumn<QList<int>>("sets");
        QTest::addColumn<Counts>("counts");
        // Setting 1 over 1 is no change. The two counts of 1 are the first builds, made by
        // listening.
        QTest::newRow("same value")
            << QList<int>{1}
            << Counts{.aCalls = 0, .parityBuilds = 1, .parityCalls = 0, .labelBuilds = 1};
        // 3 % 2 is still 1: parity has to rebuild to find that out, but the change stops there.
        QTest::newRow("new value, same parity")
            << QList<int>{3}
            << Counts{.aCalls = 1, .parityBuilds = 2, .parityCalls = 0, .labelBuilds = 1};
        QTest::newRow("new parity")
            << QList<int>{2}
            << Counts{.aCalls = 1, .parityBuilds = 2, .parityCalls = 1, .labelBuilds = 2};
        // A source calls its listeners at every set, so a reports 2 and then 1. Parity is rebuilt
        // once, at the end value, and sees no change.
        QTest::newRow("there and back in one turn")
            << QList<int>{2, 1}
            << Counts{.aCalls = 2, .parityBuilds = 2, .parityCalls = 0, .labelBuilds = 1};
    }
    void notifiesOnlyWhenTheValueDiffers() {
        QFETCH(QList<int>, sets);
        QFETCH(Counts, counts);
        Scope scope;
        int aSeen = 0;
        int paritySeen = 0;
        auto s1 = scope.listen(aProvider, [&](const int&) { ++aSeen; });
        auto s2 = scope.listen(parityProvider, [&](const int&) { ++paritySeen; });
        // The label needs a listener of its own: an unwatched holder stays out of date until it is
        // read, and a turn would not raise its count.
        auto s3 = scope.listen(parityLabelProvider, [](const int&) {});
        for (int v : sets) scope.notifier(aProvider).set(v);
        turn();
        QCOMPARE(aSeen, counts.aCalls);
        QCOMPARE(g_builds.value("parity"), counts.parityBuilds);
        QCOMPARE(paritySeen, counts.parityCalls);
        QCOMPARE(g_builds.value("parityLabel"), counts.labelBuilds);
    }

    void selectReactsOnlyToItsProjection() {
        Scope scope;
        QStringList colours;
        auto s1 = scope.listen(accentProvider, [](const QString&) {});
        auto s2 = scope.listen(select(accountProvider, [](const Account& a) { return a.colour; }),
                               [&](const QString& c) { colours << c; });
        auto& account = scope.notifier(accountProvider);
        // The account changes in its balance but not in its colour, so neither the watching build
        // nor the direct listener may react.
        account.set({200, "#111111"});
        turn();
        QCOMPARE(g_builds.value("accent"), 1);
        QVERIFY(colours.isEmpty());
        account.set({200, "#222222"});
        turn();
        QCOMPARE(g_builds.value("accent"), 2);
        QCOMPARE(scope.read(accentProvider), "#222222");
        QCOMPARE(colours, QStringList{"#222222"});
    }

    void notifierKeepsItsFieldsAcrossRebuilds() {
        Scope scope;
        QList<int> seen;
        auto sub = scope.listen(counterProvider, [&](const int& v) { seen << v; });
        auto* counter = &scope.notifier(counterProvider);
        // 100 + 1 = 101 reaches the listener without a turn, because a notifier's own state change
        // is not deferred.
        counter->bump();    // its own state, at once
        counter->put(101);  // unchanged: no notification
        QCOMPARE(seen, QList<int>{101});
        // The rebuild overwrites the 101 with 2 * 100 = 200, in the same notifier object.
        scope.notifier(aProvider).set(2);
        turn();
        QCOMPARE(&scope.notifier(counterProvider), counter);
        QCOMPARE(counter->builds, 2);
        QCOMPARE(counter->state(), 200);
        QCOMPARE(seen, (QList<int>{101, 200}));
    }

    void asyncNotifierSetsItsOwnState() {
        Scope scope;
        QList<Async<int>> seen;
        auto sub = scope.listen(loaderProvider, [&](const Async<int>& s) { seen << s; });
        auto& loader = scope.notifier(loaderProvider);
        QVERIFY(loader.state().isLoading() && !loader.state().hasValue());
        // Opening the gate runs the rest of the build inside the call, so the result 1 * 10 can be
        // read without a turn.
        g_gates.open(0);
        QCOMPARE(loader.state().value(), 10);
        loader.put(7);
        QCOMPARE(scope.read(loaderProvider).value(), 7);
        scope.notifier(aProvider).set(2);
        turn();
        QCOMPARE(&scope.notifier(loaderProvider), &loader);
        QCOMPARE(loader.builds, 2);
        QVERIFY(loader.state().isReloading());
        // The value kept while reloading is the 7 set by put(), not the 10 of the last build.
        QCOMPARE(loader.state().value(), 7);
        g_gates.open(0);
        QCOMPARE(loader.state().value(), 20);
        QCOMPARE(seen.size(), 4);  // data 10, data 7, reloading, data 20
        QVERIFY(seen[2].isLoading() && !seen[3].isLoading());
    }

    void cleanupsRunBeforeTheNextBuildAndOnDisposal() {
        Scope scope;
        auto sub = scope.listen(droppedProvider, [](const int&) {});
        // Makes build 1 out of date. Its clean-ups run in the order they were registered, before
        // build 2 logs itself.
        scope.notifier(aProvider).set(2);
        turn();
        QCOMPARE(g_log,
                 (QStringList{"dropped build 1", "dropped a1", "dropped b1", "dropped build 2"}));
        // The saved Ref comes from build 1: its holder lives on, but build 2 has taken over, so it
        // is alive without being current.
        QVERIFY(g_ref && g_ref->alive() && !g_ref->isCurrent());
        g_ref->onCleanup([] { g_log << "late"; });  // its build is over: runs at once
        QCOMPARE(g_log.last(), "late");
        QCOMPARE(g_ref->read(aProvider), 2);  // an older build still reads

        g_log.clear();
        // With its last listener gone the auto-disposed holder goes by the end of the next turn,
        // and that runs the clean-ups of build 2.
        sub.reset();
        turn();
        QCOMPARE(g_log, (QStringList{"dropped a2", "dropped b2"}));
        QVERIFY(!g_ref->alive());
        QCOMPARE(thrownBy([] { g_ref->read(aProvider); }), "holder used after it was disposed");
    }

    void olderBuildResultIsDropped() {
        Scope scope;
        int calls = 0;
        auto sub = scope.listen(slowProvider, [&](const Async<int>&) { ++calls; });
        // The first build already waits at its gate. The turn starts a second one beside it, which
        // gives the two entries below.
        scope.invalidate(slowProvider);
        turn();
        QCOMPARE(g_gates.waiting(), 2);
        // Forgets earlier calls, so that what follows counts just the effect of the two finishing
        // builds.
        calls = 0;
        // This build would give 11, but a newer one has replaced it: the state stays loading and
        // the listener hears nothing.
        g_gates.open(0);  // the first build
        QVERIFY(scope.read(slowProvider).isLoading());
        QVERIFY(!scope.read(slowProvider).hasValue());
        QCOMPARE(calls, 0);
        g_gates.open(0);
        // a = 1 in build 2 gives 1 * 10 + 2 = 12.
        QCOMPARE(scope.read(slowProvider).value(), 12);
        QCOMPARE(calls, 1);
    }

    void disposedHolderResultIsDropped() {
        Scope scope;
        int calls = 0;
        auto sub = scope.listen(shortLoaderProvider, [&](const Async<int>&) { ++calls; });
        QCOMPARE(scope.notifier(shortLoaderProvider).afterWait, 0);
        sub.reset();
        turn();  // disposed while its build waits
        g_gates.open(
            0);  // the build goes on in its notifier, kept until then; its result is dropped
        QCOMPARE(calls, 0);
        sub = scope.listen(shortLoaderProvider, [&](const Async<int>&) { ++calls; });
        // The count belongs to the notifier, so 1 shows that listening again made a new one; the
        // old instance would say 2.
        QCOMPARE(scope.notifier(shortLoaderProvider).builds, 1);  // a new holder
        QVERIFY(scope.read(shortLoaderProvider).isLoading());
        g_gates.open(0);
        QCOMPARE(scope.read(shortLoaderProvider).value(), 10);
    }

    void asyncKeepsItsValueWhileLoadingAgain_data() {
        QTest::addColumn<bool>("invalidate");
        QTest::addColumn<int>("next");
        // Both rows end with build 2. With a still 1 that gives 1 * 10 + 2 = 12, and with a set to
        // 2 in the next row 2 * 10 + 2 = 22.
        QTest::newRow("invalidated: refresh") << true << 12;
        QTest::newRow("dependency changed: reload") << false << 22;
    }
    void asyncKeepsItsValueWhileLoadingAgain() {
        QFETCH(bool, invalidate);
        QFETCH(int, next);
        Scope scope;
        QList<bool> loading;
        auto sub =
            scope.listen(slowProvider, [&](const Async<int>& s) { loading << s.isLoading(); });
        QVERIFY(!vo(scope.read(slowProvider)));
        g_gates.open(0);
        QCOMPARE(vo(scope.read(slowProvider)), 11);

        if (invalidate) {
            scope.invalidate(slowProvider);
        } else {
            scope.notifier(aProvider).set(2);
        }
        turn();
        const auto state = scope.read(slowProvider);
        QVERIFY(state.isLoading());
        // The cause decides the kind of loading: an invalidation counts as a refresh, a changed
        // dependency as a reload, never both.
        QCOMPARE(state.isRefreshing(), invalidate);
        QCOMPARE(state.isReloading(), !invalidate);
        QCOMPARE(vo(state), 11);
        g_gates.open(0);
        QCOMPARE(scope.read(slowProvider).value(), next);
        QVERIFY(!scope.read(slowProvider).isRefreshing() &&
                !scope.read(slowProvider).isReloading());
        // The calls are the first result, the new loading state and the second result. Listening
        // does not report the loading state that was already there.
        QCOMPARE(loading, (QList<bool>{false, true, false}));
    }

    void asyncFailureKeepsTheEarlierValue() {
        Scope scope;
        auto sub = scope.listen(slowProvider, [](const Async<int>&) {});
        g_gates.open(0);
        scope.notifier(aProvider).set(-1);
        turn();
        // Build 2 took a = -1 and throws once past the gate. The error is added to the state while
        // the 11 from build 1 stays.
        g_gates.open(0);
        auto state = scope.read(slowProvider);
        QVERIFY(state.hasError() && !state.isLoading());
        QCOMPARE(textOf(state.error()), "negative");
        QCOMPARE(vo(state), 11);

        scope.invalidate(slowProvider);  // a refresh keeps the failure too
        turn();
        state = scope.read(slowProvider);
        QVERIFY(state.isRefreshing() && state.hasError() && state.hasValue());
    }

    void familyMembersAreKeyedByValue() {
        Scope scope;
        // Compares addresses: equal arguments give the same provider object, so separate calls
        // reach the same holder and its stored value.
        QCOMPARE(&barsProvider(QStringLiteral("A"), 1), &barsProvider(QStringLiteral("A"), 1));
        QVERIFY(&barsProvider(QStringLiteral("A"), 1) != &barsProvider(QStringLiteral("A"), 2));
        QCOMPARE(scope.read(barsProvider(QStringLiteral("A"), 1)).value(), "A:1#1");
        QCOMPARE(scope.read(barsProvider(QStringLiteral("A"), 1)).value(), "A:1#1");
        QCOMPARE(scope.read(barsProvider(QStringLiteral("A"), 2)).value(), "A:2#2");
    }

    void familyInvalidation_data() {
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // The two symbols are counted apart, so B staying at #1 shows that invalidating one member
        // leaves the other alone.
        QTest::newRow("one member") << false << "A:1#2"
                                    << "B:1#1";
        QTest::newRow("whole family") << true << "A:1#2"
                                      << "B:1#2";
    }
    void familyInvalidation() {
        QFETCH(bool, whole);
        QFETCH(QString, a);
        QFETCH(QString, b);
        Scope scope;
        const auto& memberA = barsProvider(QStringLiteral("A"), 1);
        const auto& memberB = barsProvider(QStringLiteral("B"), 1);
        auto s1 = scope.listen(memberA, [](const Async<QString>&) {});
        auto s2 = scope.listen(memberB, [](const Async<QString>&) {});
        if (whole) {
            scope.invalidate(barsProvider);
        } else {
            scope.invalidate(memberA);
        }
        turn();
        QCOMPARE(scope.read(memberA).value(), a);
        QCOMPARE(scope.read(memberB).value(), b);
    }

    void lifetimeAfterTheLastWatcher_data() {
        QTest::addColumn<bool>("autoDispose");
        QTest::newRow("keep-alive") << false;
        QTest::newRow("auto-dispose") << true;
    }
    void lifetimeAfterTheLastWatcher() {
        QFETCH(bool, autoDispose);
        const auto& provider = autoDispose ? droppedProvider : keptProvider;
        const QString name = provider.name();
        Scope scope;
        int calls = 0;
        {
            // The inner block ends this subscription before a changes, so the provider has no
            // watcher by then.
            auto sub = scope.listen(provider, [&](const int&) { ++calls; });
            turn();
            QCOMPARE(g_log.size(), 1);
        }
        scope.notifier(aProvider).set(2);
        turn();
        QCOMPARE(calls, 0);  // unsubscribed with the Subscription
        // Disposal has run the clean-ups during the turn. The kept holder is merely out of date
        // and runs them when the read below rebuilds it.
        QCOMPARE(g_log.contains(name + " a1"), autoDispose);
        QCOMPARE(scope.read(provider), 2);
        QCOMPARE(g_builds.value(name), 2);  // rebuilt (kept, out of date) or built anew
        QCOMPARE(g_log.last(), name + " build 2");
        // Both lifetimes end with the same four entries: build 1, a1, b1, build 2.
        QCOMPARE(g_log.size(), 4);
    }

    void holderDroppedByARebuildIsDisposed() {
        Scope scope;
        auto sub = scope.listen(maybeDroppedProvider, [](const int&) {});
        scope.notifier(aProvider).set(2);  // rebuilt, watching dropped again: kept
        turn();
        QCOMPARE(g_builds.value("maybe"), 2);
        QCOMPARE(g_log.filter("dropped a").size(), 1);  // rebuilt for a, not disposed
        QCOMPARE(g_builds.value("dropped"), 2);
        // The next build returns 0 without watching dropped, which loses its last watcher and is
        // disposed within this turn. b2 is the final clean-up of its second build.
        scope.notifier(flagProvider).set(false);
        turn();
        QCOMPARE(g_log.last(), "dropped b2");
    }

    void readDoesNotWatch() {
        Scope scope;
        auto sub = scope.listen(peekProvider, [](const int&) {});
        scope.notifier(aProvider).set(5);
        turn();
        QCOMPARE(g_builds.value("peek"), 1);
        QCOMPARE(scope.read(peekProvider), 1);
        // The change of a did not reach this holder, so it takes an invalidation to make it read
        // the 5.
        scope.invalidate(peekProvider);
        turn();
        QCOMPARE(scope.read(peekProvider), 5);

        QCOMPARE(scope.read(droppedProvider), 5);  // a read does not keep it alive
        turn();
        QCOMPARE(g_log.last(), "dropped b1");
    }
};

// Creates the application object that turn() works with. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestReactive)
#include "tst_reactive.moc"
