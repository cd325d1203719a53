#pragma once

// The engine of the reactive container: the Scope that holds the built holders, the Ref a build
// reads other holders through, and the Subscription that outside code keeps while it listens.
// The holder definitions are in reactive/provider.h; see reactive/reactive.h for how to use it.

#include "reactive/async.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

class QObject;

namespace ov {

class Scope;
class Ref;
class FamilyBase;
class NotifierBase;

enum class Lifetime { KeepAlive, AutoDispose };

namespace detail {
class NodeBase;
}

// A holder's global definition. Its address is its identity: a Scope builds one holder per
// definition, lazily, on the first read or watch.
class ProviderBase {
public:
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;

    const char* name() const { return m_name; }
    bool autoDispose() const { return m_lifetime == Lifetime::AutoDispose; }
    const FamilyBase* family() const { return m_family; }

protected:
    ProviderBase(const char* name, Lifetime lifetime) : m_name(name), m_lifetime(lifetime) {}
    virtual std::shared_ptr<detail::NodeBase> makeNode(Scope& scope) const = 0;

private:
    friend class Scope;
    template <typename, typename...>
    friend class Family;

    const char* m_name;
    Lifetime m_lifetime;
    const FamilyBase* m_family = nullptr;
};

class FamilyBase {
public:
    virtual ~FamilyBase() = default;
    FamilyBase(const FamilyBase&) = delete;
    FamilyBase& operator=(const FamilyBase&) = delete;
    const char* name() const { return m_name; }

protected:
    explicit FamilyBase(const char* name) : m_name(name) {}

private:
    const char* m_name;
};

// Replaces a definition's build (or notifier) in one Scope; made by the definitions'
// overrideWith/overrideWithValue.
struct Override {
    const ProviderBase* target;
    std::function<std::shared_ptr<detail::NodeBase>(Scope&)> make;
};

// A projection of a holder's value: watching or listening to it reacts only when the projection
// changes (!=).
template <typename P, typename F>
struct Selection {
    using Result = std::decay_t<std::invoke_result_t<const F&, const typename P::Value&>>;
    const P& provider;
    F project;
};

template <typename P, typename F>
Selection<P, F> select(const P& provider, F project) {
    return {provider, std::move(project)};
}

namespace detail {

struct Listener {
    std::function<void()> call;
    bool removed = false;
};

// A dependent's record on a holder it watches; select() adds filters that tell whether their
// projection changed.
struct Edge {
    NodeBase* node;
    bool always = false;
    std::vector<std::function<bool()>> filters;
};

// One built holder. The Scope owns it; builds, Refs and Subscriptions hold it weakly.
class NodeBase : public std::enable_shared_from_this<NodeBase> {
public:
    NodeBase(Scope& scope, const ProviderBase& def) : scope(scope), def(def) {}
    virtual ~NodeBase() = default;

    virtual void attach() {}
    // Runs the definition's build and stores (or starts) its result.
    virtual void build(Ref ref, bool reload) = 0;
    // What a running build keeps alive after its holder is disposed (its notifier).
    virtual std::shared_ptr<void> keeper() { return nullptr; }

    void changed();
    bool listened() const { return !listeners.empty() || !dependents.empty(); }
    void runCleanups();

    Scope& scope;
    const ProviderBase& def;
    std::vector<NodeBase*> deps;  // what the current build watches
    std::vector<Edge> dependents;
    std::vector<std::shared_ptr<Listener>> listeners;
    std::vector<std::function<void()>> cleanups;  // of the current build
    std::uint64_t gen = 0;                        // the current build; older builds compare unequal
    bool built = false;
    bool dirty = false;   // must be rebuilt
    bool check = false;   // something upstream may have changed
    bool reload = false;  // dirty because a watched holder changed (not invalidated)
    bool building = false;
};

// A node with a value: a plain value for sync holders, an Async<T> for asynchronous ones.
template <typename V>
class StateNode : public NodeBase {
public:
    using NodeBase::NodeBase;

    // Rethrows a failed sync build.
    const V& get() const {
        if (error) std::rethrow_exception(error);
        if (!value) throw std::logic_error(std::string(def.name()) + ": read before its build");
        return *value;
    }
    // Sync values notify only when they differ; asynchronous states on every change.
    void set(V next) {
        if constexpr (!isAsync<V> && std::equality_comparable<V>) {
            if (value && !error && !(*value != next)) return;
        }
        value.emplace(std::move(next));
        error = nullptr;
        changed();
    }
    void fail(std::exception_ptr e) {
        error = std::move(e);
        changed();
    }

    std::optional<V> value;
    std::exception_ptr error;
};

}  // namespace detail

// What a build reads other holders through. watch() records a dependency of this build,
// read() does not. A Ref stays usable after co_await: once a newer build has started it only
// reads (isCurrent() is false); once the holder is disposed every use throws (alive() is false).
class Ref {
public:
    template <typename P>
    typename P::Value watch(const P& provider) const;
    template <typename P, typename F>
    typename Selection<P, F>::Result watch(const Selection<P, F>& selection) const;
    template <typename P>
    typename P::Value read(const P& provider) const;
    template <typename P>
    typename P::NotifierType& notifier(const P& provider) const;

    // Runs fn when this build ends: before the next build and on disposal; at once when the
    // build has already ended.
    void onCleanup(std::function<void()> fn) const;
    // Rebuilds this holder (as a refresh) if this is still its current build.
    void invalidateSelf() const;
    bool isCurrent() const;
    bool alive() const { return !m_node.expired(); }

private:
    friend class Scope;
    friend class NotifierBase;
    Ref(Scope* scope, std::weak_ptr<detail::NodeBase> node, std::uint64_t gen)
        : m_scope(scope), m_node(std::move(node)), m_gen(gen) {}
    std::shared_ptr<detail::NodeBase> lockNode() const;

    Scope* m_scope;
    std::weak_ptr<detail::NodeBase> m_node;
    std::uint64_t m_gen;
};

// Keeps a listener registered; destroying (or reset()) unsubscribes.
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            m_node = std::move(other.m_node);
            m_listener = std::move(other.m_listener);
        }
        return *this;
    }
    ~Subscription() { reset(); }
    void reset();

private:
    friend class Scope;
    Subscription(std::weak_ptr<detail::NodeBase> node, std::shared_ptr<detail::Listener> listener)
        : m_node(std::move(node)), m_listener(std::move(listener)) {}

    std::weak_ptr<detail::NodeBase> m_node;
    std::shared_ptr<detail::Listener> m_listener;
};

// The one container of the application's holders; everything runs on its thread.
class Scope {
public:
    explicit Scope(std::vector<Override> overrides = {});
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // The current value; builds the holder, or rebuilds it at once when it is out of date.
    template <typename P>
    typename P::Value read(const P& provider) {
        return prepare(provider).get();
    }
    template <typename P>
    typename P::NotifierType& notifier(const P& provider) {
        auto& node = static_cast<typename P::Node&>(nodeFor(provider));
        refresh(node);
        return node.notifier();
    }

    // Calls onChange with each new value (not with the current one) until the Subscription is
    // destroyed. A sync holder whose build failed calls nothing; read() rethrows its failure.
    template <typename P>
    Subscription listen(const P& provider, std::function<void(const typename P::Value&)> onChange);
    template <typename P, typename F>
    Subscription listen(const Selection<P, F>& selection,
                        std::function<void(const typename Selection<P, F>::Result&)> onChange);

    // Refresh: the holder is built again in the next event-loop turn when watched, otherwise
    // at its next read. No effect on a holder not built yet.
    void invalidate(const ProviderBase& provider);
    void invalidate(const FamilyBase& family);

    // Expires when the Scope goes: work that outlives its screen keeps one to know whether the
    // Scope may still be used.
    std::weak_ptr<const void> life() const { return m_life; }

private:
    friend class Ref;
    friend class Subscription;
    friend class detail::NodeBase;

    template <typename P>
    detail::StateNode<typename P::Value>& prepare(const P& provider) {
        auto& node = static_cast<detail::StateNode<typename P::Value>&>(nodeFor(provider));
        refresh(node);
        return node;
    }
    detail::NodeBase& nodeFor(const ProviderBase& def);
    void refresh(detail::NodeBase& node);
    void rebuild(detail::NodeBase& node);
    void link(detail::NodeBase& self, std::uint64_t gen, detail::NodeBase& source,
              std::function<bool()> filter);
    void unlink(detail::NodeBase& node);
    void changed(detail::NodeBase& node);
    void markDirty(detail::NodeBase& node, bool reload);
    void markCheck(detail::NodeBase& node);
    Subscription subscribe(detail::NodeBase& node, std::function<void()> call);
    void release(detail::NodeBase& node);
    void dispose(detail::NodeBase& node);
    void schedule();
    void flush();

    std::unique_ptr<QObject> m_context;  // receiver of the queued flush
    std::unordered_map<const ProviderBase*,
                       std::function<std::shared_ptr<detail::NodeBase>(Scope&)>>
        m_overrides;
    std::unordered_map<const ProviderBase*, std::shared_ptr<detail::NodeBase>> m_nodes;
    std::vector<std::weak_ptr<detail::NodeBase>> m_pending;  // marked dirty since the last flush
    std::vector<std::weak_ptr<detail::NodeBase>>
        m_doomed;  // auto-dispose holders that lost watchers
    bool m_flushQueued = false;
    bool m_closing = false;
    std::shared_ptr<const void> m_life = std::make_shared<int>(0);
};

template <typename P>
Subscription Scope::listen(const P& provider,
                           std::function<void(const typename P::Value&)> onChange) {
    auto& node = prepare(provider);
    return subscribe(node, [&node, onChange = std::move(onChange)] {
        if (!node.error && node.value) onChange(*node.value);
    });
}

template <typename P, typename F>
Subscription Scope::listen(const Selection<P, F>& selection,
                           std::function<void(const typename Selection<P, F>::Result&)> onChange) {
    using R = typename Selection<P, F>::Result;
    auto& node = prepare(selection.provider);
    std::optional<R> last;
    if (!node.error) last.emplace(selection.project(*node.value));
    return subscribe(node, [&node, project = selection.project, last = std::move(last),
                            onChange = std::move(onChange)]() mutable {
        if (node.error || !node.value) return;
        R next = project(*node.value);
        if (last && !(next != *last)) return;
        last = std::move(next);
        onChange(*last);
    });
}

template <typename P>
typename P::Value Ref::watch(const P& provider) const {
    auto self = lockNode();
    auto& source = m_scope->prepare(provider);
    m_scope->link(*self, m_gen, source, {});
    return source.get();
}

template <typename P, typename F>
typename Selection<P, F>::Result Ref::watch(const Selection<P, F>& selection) const {
    using R = typename Selection<P, F>::Result;
    auto self = lockNode();
    auto& source = m_scope->prepare(selection.provider);
    std::optional<R> now;
    try {
        now.emplace(selection.project(source.get()));
    } catch (...) {
        m_scope->link(*self, m_gen, source, {});  // so that a recovery rebuilds this holder
        throw;
    }
    m_scope->link(*self, m_gen, source,
                  [&source, project = selection.project, last = *now]() mutable {
                      try {
                          R next = project(source.get());
                          const bool differs = next != last;
                          last = std::move(next);
                          return differs;
                      } catch (...) {
                          return true;
                      }
                  });
    return std::move(*now);
}

template <typename P>
typename P::Value Ref::read(const P& provider) const {
    lockNode();
    return m_scope->read(provider);
}

template <typename P>
typename P::NotifierType& Ref::notifier(const P& provider) const {
    lockNode();
    return m_scope->notifier(provider);
}

}  // namespace ov
