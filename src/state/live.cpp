#include "state/live.h"

#include <exception>
#include <utility>

#include "core/apiexception.h"
#include "core/sounds.h"
#include "platform/lifecycle.h"

namespace ov {

QMetaObject::Connection followLifecycle(Scope& scope, AppLifecycle& lifecycle) {
    scope.notifier(appActiveProvider).set(lifecycle.resumed());
    return QObject::connect(
        &lifecycle, &AppLifecycle::resumedChanged, &lifecycle,
        [&scope](bool resumed) { scope.notifier(appActiveProvider).set(resumed); });
}

namespace {

// Whether the service answered, also with an error: no status means no connection or no reply.
bool answered(const std::exception_ptr& failure) {
    if (!failure) return true;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.status().has_value();
    } catch (...) {
        return true;
    }
}

}  // namespace

bool LinkN::build(Ref ref) {
    ref.watch(sessionKeyProvider);
    m_unansweredInRow.clear();
    return false;
}

void LinkN::report(const void* holder, bool answered) {
    if (answered) {
        m_unansweredInRow.clear();
        setState(false);
    } else if (++m_unansweredInRow[holder] >= 2) {
        setState(true);
    }
}

template <typename T>
QString Poll<T>::cur() const {
    const std::optional<Me> me = vo(this->ref().read(meProvider));
    return me ? me->currency : QStringLiteral("USD");
}

template <typename T>
QCoro::Task<T> Poll<T>::build(Ref ref) {
    const std::optional<QString> key = this->watchAccount(ref);
    if (key != m_updatedFor) m_updatedAt.reset();
    m_updatedFor = key;
    // Nobody signed in (the session ended): nothing to poll until the next sign-in rebuilds.
    if (!key) throw notSignedIn();
    // One timer per build: the next build, or the holder's end, stops this one.
    ref.onCleanup([this] { m_timer.reset(); });
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(every());
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { tick(); });
    m_timer->start();
    // The first fetch goes at once, also while the window is not in front, busy or not.
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    std::optional<T> value;
    std::exception_ptr failure;
    try {
        value.emplace(co_await fetch(repo));
    } catch (...) {
        failure = std::current_exception();
    }
    if (ref.alive() && ref.read(sessionKeyProvider) == key) fetched(ref, failure);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*value);
}

template <typename T>
void Poll<T>::fetched(const Ref& ref, const std::exception_ptr& failure) {
    if (!ref.isCurrent()) return;
    if (!failure) m_updatedAt = ref.read(clockProvider)();
    if (reportsLink()) ref.notifier(linkProvider).report(this, answered(failure));
}

template <typename T>
QCoro::Task<> Poll<T>::tick(bool force) {
    if (m_busy) co_return;
    auto r = this->ref();
    if (!r.alive()) co_return;
    const std::optional<QString> key = r.read(sessionKeyProvider);
    if (!key) {
        // The session ended and nobody rebuilt this holder: its timer stops here.
        if (m_timer) m_timer->stop();
        co_return;
    }
    if (!force && !r.read(appActiveProvider)) co_return;
    m_busy = true;
    std::optional<T> value;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<Repo> repo = r.read(repoProvider);
        value.emplace(co_await fetch(repo));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!r.alive()) co_return;  // the holder, and this object with it, may be gone
    m_busy = false;
    // A reply for another account, or from before a rebuild, is dropped.
    if (!r.isCurrent() || r.read(sessionKeyProvider) != key) co_return;
    fetched(r, failure);
    if (value) {
        this->setState(Async<T>::data(std::move(*value)));
    } else if (!this->state().hasValue()) {
        this->setState(this->state().failedWith(failure));
    }
}

Quote QuotesN::decorate(const Quote& quote) {
    int direction = 0;
    if (const auto last = m_last.constFind(quote.id); last != m_last.cend()) {
        direction = last->tickDir;
        if (quote.bid > last->bid) {
            direction = 1;
        } else if (quote.bid < last->bid) {
            direction = -1;
        }
    }
    QList<double>& mids = m_mids[quote.id];
    mids.append((quote.bid + quote.ask) / 2);
    if (mids.size() > kMids) mids.removeFirst();
    Quote live = quote.live(direction, mids);
    m_last.insert(quote.id, live);
    return live;
}

QCoro::Task<QList<Quote>> QuotesN::fetch(std::shared_ptr<Repo> repo) {
    auto r = ref();
    const std::optional<QString> key = r.read(sessionKeyProvider);
    QList<Quote> rows = co_await repo->quotes();
    // Rows for another account are dropped anyway; they must not enter the history either.
    if (!r.alive() || r.read(sessionKeyProvider) != key) co_return rows;
    if (const auto session = vo(r.read(sessionProvider)); session && *session) {
        // Instrument ids are per server: another server's history would be nonsense here.
        const QString& server = (*session)->account.serverCode;
        if (m_server && *m_server != server) {
            m_last.clear();
            m_mids.clear();
        }
        m_server = server;
    }
    for (Quote& q : rows) q = decorate(q);
    co_return rows;
}

QCoro::Task<QList<Position>> PositionsN::fetch(std::shared_ptr<Repo> repo) {
    auto r = ref();
    const std::optional<QString> key = r.read(sessionKeyProvider);
    QList<Position> rows = co_await repo->positions(cur());
    if (!r.alive() || r.read(sessionKeyProvider) != key) co_return rows;
    QSet<QString> ids;
    for (const Position& p : rows) ids.insert(p.id);
    if (m_ids && m_idsKey == key) {
        for (const QString& id : *m_ids) {
            if (!ids.contains(id)) {
                // Closed by the server (stop, target, stop-out, another device): one sound.
                Sounds::autoClose();
                break;
            }
        }
    }
    m_ids = std::move(ids);
    m_idsKey = key;
    co_return rows;
}

QCoro::Task<Me> MeN::fetch(std::shared_ptr<Repo> repo) {
    co_return co_await repo->me();
}

QCoro::Task<QList<PendingOrder>> PendingN::fetch(std::shared_ptr<Repo> repo) {
    co_return co_await repo->pending();
}

QCoro::Task<std::optional<qint64>> StatusN::fetch(std::shared_ptr<Repo> repo) {
    auto r = ref();
    const std::optional<QString> key = r.read(sessionKeyProvider);
    const Clock clock = r.read(clockProvider);
    std::optional<qint64> age;
    std::exception_ptr failure;
    try {
        age = co_await repo->feedAgeMs();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!r.alive()) {
        if (failure) std::rethrow_exception(failure);
        co_return age;
    }
    const bool sameKey = r.read(sessionKeyProvider) == key;
    if (sameKey && r.isCurrent()) r.notifier(linkProvider).report(this, answered(failure));
    const QDateTime now = clock();
    if (!failure) {
        if (sameKey) {
            if (age) {
                m_last = Report{*age, now, key};
            } else {
                m_last.reset();
            }
        }
        co_return age;
    }
    if (!sameKey || !m_last || m_last->key != key) std::rethrow_exception(failure);
    // One failed tick keeps what is shown: a stray error must not flicker the header.
    ++m_last->failedInRow;
    if (m_last->failedInRow == 1) std::rethrow_exception(failure);
    if (m_last->failedInRow == 2) co_return m_last->ageMs + m_last->at.msecsTo(now);
    co_return std::nullopt;
}

QCoro::Task<QList<PriceAlert>> AlertsN::build(Ref ref) {
    watchAccount(ref);
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    co_return co_await repo->alerts();
}

QCoro::Task<QList<SessionInfo>> SessionsListN::build(Ref ref) {
    watchAccount(ref);
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    co_return co_await repo->sessions();
}

template class Poll<QList<Quote>>;
template class Poll<QList<Position>>;
template class Poll<Me>;
template class Poll<QList<PendingOrder>>;
template class Poll<std::optional<qint64>>;

}  // namespace ov
