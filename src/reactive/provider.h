#pragma once

// The holder definitions (Provider, FutureProvider, NotifierProvider, AsyncNotifierProvider,
// Family) and the notifier bases. See reactive/reactive.h for how to use them.

#include "reactive/async.h"
#include "reactive/scope.h"

#include <QCoro/QCoroTask>

#include <concepts>
#include <map>
#include <tuple>

namespace ov {

namespace detail {
template <typename N>
class NotifierNode;
}

// Base of the notifiers: objects that live as long as their holder and keep their fields across
// rebuilds (build runs again on the same object).
class NotifierBase {
public:
    NotifierBase() = default;
    virtual ~NotifierBase() = default;
    NotifierBase(const NotifierBase&) = delete;
    NotifierBase& operator=(const NotifierBase&) = delete;

protected:
    // The current build's Ref, for reads outside build; keep a copy across co_await and check
    // ref.alive() before touching the notifier again.
    Ref ref() const {
        auto node = m_node.lock();
        return Ref(m_scope, m_node, node ? node->gen : 0);
    }
    std::shared_ptr<detail::NodeBase> node() const { return m_node.lock(); }

private:
    template <typename>
    friend class detail::NotifierNode;
    Scope* m_scope = nullptr;
    std::weak_ptr<detail::NodeBase> m_node;
};

namespace detail {

template <typename V>
class NotifierOf : public NotifierBase {
public:
    using State = V;
    // Throws after the holder was disposed, and for a sync notifier before its first build.
    const V& state() const {
        auto n = node();
        if (!n) throw std::logic_error("holder used after it was disposed");
        return static_cast<const StateNode<V>&>(*n).get();
    }

protected:
    // A sync state notifies when it differs, an asynchronous one always; dropped once the
    // holder is disposed.
    void setState(V next) {
        if (auto n = node()) static_cast<StateNode<V>&>(*n).set(std::move(next));
    }
};

}  // namespace detail

// A notifier with a sync state; its build gives the state.
template <typename T>
class Notifier : public detail::NotifierOf<T> {
public:
    using Result = T;
    using Interface = Notifier;

protected:
    virtual T build(Ref ref) = 0;

private:
    template <typename>
    friend class detail::NotifierNode;
};

// A notifier with an Async<T> state; its build is a coroutine whose result becomes the state.
template <typename T>
class AsyncNotifier : public detail::NotifierOf<Async<T>> {
public:
    using Result = T;
    using Interface = AsyncNotifier;

protected:
    virtual QCoro::Task<T> build(Ref ref) = 0;

private:
    template <typename>
    friend class detail::NotifierNode;
};

namespace detail {

template <typename R>
auto notOverridden(const char* name) {
    return [name](Ref) -> R { throw std::logic_error(std::string(name) + " not overridden"); };
}

// A sync holder: run() gives the value; a throw is its failure.
template <typename T>
class SyncNode : public StateNode<T> {
public:
    using Value = T;
    using Result = T;
    using StateNode<T>::StateNode;

protected:
    virtual T run(Ref ref) = 0;

private:
    void build(Ref ref, bool) final {
        std::optional<T> next;
        std::exception_ptr error;
        this->building = true;
        try {
            next.emplace(run(std::move(ref)));
        } catch (...) {
            error = std::current_exception();
        }
        this->building = false;
        if (error) {
            this->fail(error);
        } else {
            this->set(std::move(*next));
        }
    }
};

// Waits for one build and stores its result, unless a newer build started or the holder was
// disposed meanwhile. keep holds the notifier while its build runs.
template <typename T>
QCoro::Task<> settle(std::weak_ptr<NodeBase> weak, std::uint64_t gen, QCoro::Task<T> task,
                     [[maybe_unused]] std::shared_ptr<void> keep) {
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    auto node = weak.lock();
    if (!node || node->gen != gen) co_return;
    auto& n = static_cast<StateNode<Async<T>>&>(*node);
    n.set(error ? n.value->failedWith(error) : Async<T>::data(std::move(*value)));
}

// An asynchronous holder: run() starts the build coroutine.
template <typename T>
class AsyncNode : public StateNode<Async<T>> {
public:
    using Value = Async<T>;
    using Result = QCoro::Task<T>;
    using StateNode<Async<T>>::StateNode;

protected:
    virtual QCoro::Task<T> run(Ref ref) = 0;

private:
    void build(Ref ref, bool reload) final {
        // Loading, silently: a build that completes at once goes straight to its result.
        this->value = this->value ? this->value->loadingAgain(reload) : Async<T>();
        QCoro::Task<T> task;
        this->building = true;
        try {
            task = run(std::move(ref));
        } catch (...) {
            this->building = false;
            this->set(this->value->failedWith(std::current_exception()));
            return;
        }
        this->building = false;
        if (!task.isReady()) this->changed();
        settle(this->weak_from_this(), this->gen, std::move(task), this->keeper());
    }
};

template <typename Base>
class FunctionNode final : public Base {
public:
    using Fn = std::function<typename Base::Result(Ref)>;
    FunctionNode(Scope& s, const ProviderBase& d, const Fn& fn) : Base(s, d), m_fn(fn) {}

private:
    typename Base::Result run(Ref ref) override { return m_fn(std::move(ref)); }
    const Fn& m_fn;  // owned by the definition or the override, which outlive the node
};

template <typename N>
using NotifierBaseNode =
    std::conditional_t<std::derived_from<N, AsyncNotifier<typename N::Result>>,
                       AsyncNode<typename N::Result>, SyncNode<typename N::Result>>;

template <typename N>
class NotifierNode final : public NotifierBaseNode<N> {
public:
    using Base = NotifierBaseNode<N>;
    NotifierNode(Scope& s, const ProviderBase& d, std::shared_ptr<N> notifier)
        : Base(s, d), m_notifier(std::move(notifier)) {}
    N& notifier() { return *m_notifier; }

private:
    void attach() override {
        m_notifier->m_scope = &this->scope;
        m_notifier->m_node = this->weak_from_this();
    }
    typename Base::Result run(Ref ref) override {
        return static_cast<typename N::Interface&>(*m_notifier).build(std::move(ref));
    }
    std::shared_ptr<void> keeper() override { return m_notifier; }
    std::shared_ptr<N> m_notifier;
};

// A definition whose holder runs a build function (Provider, FutureProvider).
template <typename Base>
class BuildProvider final : public ProviderBase {
public:
    using Value = typename Base::Value;
    using Build = std::function<typename Base::Result(Ref)>;

    // A holder that an override must supply; without one it fails with "<name> not overridden".
    explicit BuildProvider(const char* name, Lifetime lifetime = Lifetime::KeepAlive)
        : BuildProvider(name, notOverridden<typename Base::Result>(name), lifetime) {}
    BuildProvider(const char* name, Build build, Lifetime lifetime = Lifetime::KeepAlive)
        : ProviderBase(name, lifetime), m_build(std::move(build)) {}

    Override overrideWith(Build build) const {
        return {this, [this, fn = std::make_shared<Build>(std::move(build))](Scope& s) {
                    return std::make_shared<FunctionNode<Base>>(s, *this, *fn);
                }};
    }
    Override overrideWithValue(Value value) const requires(!isAsync<Value>) {
        return overrideWith([value = std::move(value)](Ref) { return value; });
    }

private:
    std::shared_ptr<NodeBase> makeNode(Scope& s) const override {
        return std::make_shared<FunctionNode<Base>>(s, *this, m_build);
    }
    Build m_build;
};

// A definition whose holder's state is that of a notifier made by the factory, once per holder.
template <typename N>
class NotifierProviderOf final : public ProviderBase {
public:
    using NotifierType = N;
    using Value = typename N::State;
    using Node = NotifierNode<N>;
    using Factory = std::function<std::shared_ptr<N>()>;

    explicit NotifierProviderOf(const char* name, Lifetime lifetime = Lifetime::KeepAlive)
        : NotifierProviderOf(
              name, [] { return std::make_shared<N>(); }, lifetime) {}
    NotifierProviderOf(const char* name, Factory make, Lifetime lifetime = Lifetime::KeepAlive)
        : ProviderBase(name, lifetime), m_make(std::move(make)) {}

    Override overrideWith(Factory make) const {
        return {this, [this, make = std::move(make)](Scope& s) {
                    return std::make_shared<Node>(s, *this, make());
                }};
    }

private:
    std::shared_ptr<NodeBase> makeNode(Scope& s) const override {
        return std::make_shared<Node>(s, *this, m_make());
    }
    Factory m_make;
};

}  // namespace detail

// A computed holder: build(ref) gives its value.
template <typename T>
using Provider = detail::BuildProvider<detail::SyncNode<T>>;

// An asynchronous holder: build(ref) is a coroutine (take its arguments by value) and the value
// is an Async<T>.
template <typename T>
using FutureProvider = detail::BuildProvider<detail::AsyncNode<T>>;

// A holder whose state is a Notifier's (NotifierProvider) or an AsyncNotifier's.
template <typename N>
requires std::derived_from<N, Notifier<typename N::Result>>
using NotifierProvider = detail::NotifierProviderOf<N>;
template <typename N>
requires std::derived_from<N, AsyncNotifier<typename N::Result>>
using AsyncNotifierProvider = detail::NotifierProviderOf<N>;

// Holders keyed by value: family(keys...) gives the member's definition (P is Provider<T> or
// FutureProvider<T>), made on first use and kept, so equal keys give the same holder. build
// takes the Ref and the keys (by value).
template <typename P, typename... Keys>
class Family final : public FamilyBase {
public:
    using Build = std::function<std::invoke_result_t<typename P::Build, Ref>(Ref, Keys...)>;

    Family(const char* name, Build build, Lifetime lifetime = Lifetime::KeepAlive)
        : FamilyBase(name), m_build(std::move(build)), m_lifetime(lifetime) {}

    const P& operator()(Keys... keys) const {
        std::tuple<Keys...> key(std::move(keys)...);
        auto it = m_members.find(key);
        if (it == m_members.end()) {
            auto member = std::make_unique<P>(
                name(),
                [this, key](Ref ref) {
                    return std::apply(
                        [&](const Keys&... k) { return m_build(std::move(ref), k...); }, key);
                },
                m_lifetime);
            member->m_family = this;
            it = m_members.emplace(std::move(key), std::move(member)).first;
        }
        return *it->second;
    }

private:
    Build m_build;
    Lifetime m_lifetime;
    mutable std::map<std::tuple<Keys...>, std::unique_ptr<P>> m_members;
};

}  // namespace ov
