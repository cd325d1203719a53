/*
 * Keeps the graph of built holders current. A changed value marks its direct dependents dirty and
 * those further down to be checked; one queued flush then rebuilds what is still watched, while a
 * read refreshes its holder at once. Raising gen at each rebuild or disposal cuts off the Refs and
 * coroutines of older builds. Edges are raw pointers stored at both ends, so they are removed
 * before a node is destroyed.
 */
#include "reactive/scope.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>

namespace ov {

namespace detail {

void NodeBase::changed() {
    scope.changed(*this);
}

void NodeBase::runCleanups() {
    auto fns = std::exchange(cleanups, {});
    for (auto& fn : fns) fn();
}

}  // namespace detail

std::shared_ptr<detail::NodeBase> Ref::lockNode() const {
    auto node = m_node.lock();
    if (!node) throw std::logic_error("holder used after it was disposed");
    return node;
}

bool Ref::isCurrent() const {
    auto node = m_node.lock();
    return node && node->gen == m_gen;
}

void Ref::onCleanup(std::function<void()> fn) const {
    auto node = m_node.lock();
    if (node && node->gen == m_gen) {
        node->cleanups.push_back(std::move(fn));
    } else {
        fn();
    }
}

void Ref::invalidateSelf() const {
    auto node = m_node.lock();
    if (node && node->gen == m_gen) m_scope->markDirty(*node, false);
}

void Subscription::reset() {
    if (!m_listener) return;
    // changed() calls listeners from a copy of the list, so erasing alone would not stop a call
    // still due in that round.
    m_listener->removed = true;
    if (auto node = m_node.lock()) {
        std::erase(node->listeners, m_listener);
        node->scope.release(*node);
    }
    m_listener.reset();
    m_node.reset();
}

Scope::Scope(std::vector<Override> overrides) : m_context(std::make_unique<QObject>()) {
    for (auto& o : overrides) m_overrides.insert_or_assign(o.target, std::move(o.make));
}

Scope::~Scope() {
    m_life.reset();
    m_closing = true;
    auto nodes = std::exchange(m_nodes, {});
    // All edges go before the first clean-up runs, so a state set by a clean-up reaches no other
    // node or listener.
    for (auto& [def, node] : nodes) {
        node->deps.clear();
        node->dependents.clear();
        node->listeners.clear();
    }
    for (auto& [def, node] : nodes) {
        ++node->gen;
        node->runCleanups();
    }
}

void Scope::invalidate(const ProviderBase& provider) {
    if (auto it = m_nodes.find(&provider); it != m_nodes.end()) markDirty(*it->second, false);
}

void Scope::invalidate(const FamilyBase& family) {
    for (auto& [def, node] : m_nodes) {
        if (def->family() == &family) markDirty(*node, false);
    }
}

detail::NodeBase& Scope::nodeFor(const ProviderBase& def) {
    if (auto it = m_nodes.find(&def); it != m_nodes.end()) return *it->second;
    if (m_closing) throw std::logic_error("holder read while its scope closes");
    auto o = m_overrides.find(&def);
    auto node = o != m_overrides.end() ? o->second(*this) : def.makeNode(*this);
    m_nodes.emplace(&def, node);
    node->attach();
    release(*node);  // an auto-dispose holder that nobody watches goes at the next turn
    return *node;
}

// Brings a node up to date: first what it watches (which marks it dirty if that changed), then
// the node itself.
void Scope::refresh(detail::NodeBase& node) {
    if (node.building) throw std::logic_error(std::string(node.def.name()) + " depends on itself");
    // With only check set, the sources decide: if a dirty sync source rebuilds from 5 to 5, it
    // notifies nobody and this node is kept; if it gives 6, changed() marks this node dirty and it
    // is rebuilt below.
    if (node.check && !node.dirty) {
        auto deps = node.deps;
        for (auto* dep : deps) refresh(*dep);
    }
    node.check = false;
    if (node.dirty || !node.built) rebuild(node);
}

void Scope::rebuild(detail::NodeBase& node) {
    auto keep = node.shared_from_this();
    // Raised before the clean-ups, so an onCleanup() from the old build's Ref runs at once instead
    // of joining the new build's list.
    ++node.gen;
    node.runCleanups();
    const bool reload = node.reload;
    // Cleared before the build, so a mark that arrives while it runs is kept for another rebuild.
    node.dirty = node.check = node.reload = false;
    node.built = true;
    unlink(node);  // dependencies are recorded anew by this build
    node.build(Ref(this, keep, node.gen), reload);
}

void Scope::link(detail::NodeBase& self, std::uint64_t gen, detail::NodeBase& source,
                 std::function<bool()> filter) {
    if (self.gen != gen) return;  // an older build reads without watching
    auto it = std::find_if(source.dependents.begin(), source.dependents.end(),
                           [&](const detail::Edge& e) { return e.node == &self; });
    // One edge per source: a second watch() in the same build only adds its filter or sets always.
    if (it == source.dependents.end()) {
        self.deps.push_back(&source);
        it = source.dependents.insert(source.dependents.end(), detail::Edge{&self, false, {}});
    }
    if (filter) {
        it->filters.push_back(std::move(filter));
    } else {
        it->always = true;
    }
}

void Scope::unlink(detail::NodeBase& node) {
    for (auto* dep : std::exchange(node.deps, {})) {
        std::erase_if(dep->dependents, [&](const detail::Edge& e) { return e.node == &node; });
        // Only queues a disposal, and flush() looks again, so a source that the next build watches
        // once more stays.
        release(*dep);
    }
}

void Scope::changed(detail::NodeBase& node) {
    for (auto& edge : node.dependents) {
        bool hit = edge.always;
        for (auto& differs : edge.filters) hit = differs() || hit;  // every filter keeps its last
        if (hit) markDirty(*edge.node, true);
    }
    auto listeners = node.listeners;
    for (auto& l : listeners) {
        if (!l->removed) l->call();
    }
}

void Scope::markDirty(detail::NodeBase& node, bool reload) {
    if (!node.built || m_closing) return;
    // Set before the early return: an invalidation and a source's change ahead of the same rebuild
    // count as a reload, in either order.
    node.reload = node.reload || reload;
    if (node.dirty) return;
    node.dirty = true;
    markCheck(node);
    m_pending.push_back(node.weak_from_this());
    schedule();
}

// Nodes marked here are not queued: a source whose rebuild notifies them does that through
// markDirty().
void Scope::markCheck(detail::NodeBase& node) {
    for (auto& edge : node.dependents) {
        auto& d = *edge.node;
        if (d.dirty || d.check) continue;
        d.check = true;
        markCheck(d);
    }
}

Subscription Scope::subscribe(detail::NodeBase& node, std::function<void()> call) {
    auto listener = std::make_shared<detail::Listener>();
    listener->call = std::move(call);
    node.listeners.push_back(listener);
    return Subscription(node.weak_from_this(), std::move(listener));
}

void Scope::release(detail::NodeBase& node) {
    if (!node.def.autoDispose() || node.listened() || m_closing) return;
    m_doomed.push_back(node.weak_from_this());
    schedule();
}

void Scope::dispose(detail::NodeBase& node) {
    auto keep = node.shared_from_this();
    ++node.gen;  // drops the result of a build still running
    node.runCleanups();
    unlink(node);
    m_nodes.erase(&node.def);
}

void Scope::schedule() {
    if (m_flushQueued || m_closing) return;
    m_flushQueued = true;
    // Qt discards the queued call if m_context is destroyed first, so flush() does not run on a
    // destroyed Scope.
    QMetaObject::invokeMethod(
        m_context.get(), [this] { flush(); }, Qt::QueuedConnection);
}

// One event-loop turn's work: rebuild the watched holders marked since the last turn (each once;
// what they change is rebuilt in the same turn), then drop the auto-dispose holders nobody
// watches any more.
void Scope::flush() {
    m_flushQueued = false;
    while (!m_pending.empty()) {
        for (auto& weak : std::exchange(m_pending, {})) {
            auto node = weak.lock();
            // An unwatched node stays marked and is brought up to date by its next read.
            if (node && (node->dirty || node->check) && node->listened()) refresh(*node);
        }
    }
    // Disposing a holder can doom its sources: if only B watches A and both are auto-dispose, B
    // goes in one round and A in the next.
    while (!m_doomed.empty()) {
        for (auto& weak : std::exchange(m_doomed, {})) {
            auto node = weak.lock();
            if (node && node->def.autoDispose() && !node->listened()) dispose(*node);
        }
    }
}

}  // namespace ov
