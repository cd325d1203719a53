#include "chart/engine/ops.h"

#include <algorithm>
#include <unordered_map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ov::engine {

namespace {

// Dropped columns kept for reuse on this thread, up to a bound on their total memory.
class ColumnPool {
public:
    Column take(std::size_t n) {
        if (n * sizeof(double) < kSmallest) return {};
        // The most recently dropped column is the one most likely still in the cache.
        for (std::size_t k = m_free.size(); k-- > 0;) {
            if (m_free[k].capacity() >= n) {
                Column c = std::move(m_free[k]);
                m_bytes -= c.capacity() * sizeof(double);
                m_free.erase(m_free.begin() + static_cast<std::ptrdiff_t>(k));
                return c;
            }
        }
        return {};
    }

    void give(Column&& c) {
        const std::size_t bytes = c.capacity() * sizeof(double);
        if (bytes < kSmallest || bytes > kMaxBytes) return;
        while (!m_free.empty() && m_bytes + bytes > kMaxBytes) {
            m_bytes -= m_free.front().capacity() * sizeof(double);
            m_free.erase(m_free.begin());
        }
        m_bytes += bytes;
        m_free.push_back(std::move(c));
    }

private:
    static constexpr std::size_t kSmallest = 4096;       // small ones cost little to allocate
    static constexpr std::size_t kMaxBytes = 16u << 20;  // per thread
    std::vector<Column> m_free;
    std::size_t m_bytes = 0;
};

ColumnPool& pool() {
    thread_local ColumnPool p;
    return p;
}

int preparePer(const std::vector<Value>& args) {
    return args.size() >= 2 && args[1].isNumber() ? period(args[1].number) : 1;
}

}  // namespace

void keepFreedHeap() {
#if defined(__GLIBC__)
    // glibc gives the top of the heap back to the system as soon as 128 KiB lie free there, and
    // study results are freed in bursts (a whole study at a time, by their readers rather than
    // the pool): the next study then faults every page of its columns in afresh, a quarter of
    // the evaluation time at 10,000 bars. Setting the trim threshold turns off glibc's own
    // adjustment of both thresholds, so both are set to where that adjustment would lead after
    // freeing large blocks (32 MiB for mapping a block of its own, twice that for trimming).
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    (void)once;
#endif
}

Column newColumn(std::size_t n, double fill) {
    Column c = pool().take(n);
    c.assign(n, fill);
    return c;
}

Column newColumnRaw(std::size_t n) {
    Column c = pool().take(n);
    c.resize(n);  // no writes when the column was at least this long
    return c;
}

void recycle(Column&& c) {
    pool().give(std::move(c));
}

namespace {

// A column and its count in one allocation; its memory goes back to the pool with the last reader.
struct PooledColumn {
    Column column;
    explicit PooledColumn(Column&& c) : column(std::move(c)) {}
    ~PooledColumn() { recycle(std::move(column)); }
    PooledColumn(const PooledColumn&) = delete;
    PooledColumn& operator=(const PooledColumn&) = delete;
};

}  // namespace

Value Value::col(Column&& c, bool clean) {
    Value v;
    v.kind = Kind::Column;
    v.clean = clean;
    auto held = std::make_shared<PooledColumn>(std::move(c));
    const Column* column = &held->column;
    v.column = std::shared_ptr<const Column>(std::move(held), column);
    return v;
}

Value Value::view(const Column& c) {
    Value v;
    v.kind = Kind::Column;
    // Owning nothing: no count to keep, nothing to allocate.
    v.column = std::shared_ptr<const Column>(std::shared_ptr<const Column>(), &c);
    v.borrowed = true;
    return v;
}

OpCall::OpCall(const std::vector<Value>& a, const Bars& b, const std::vector<std::int64_t>& d,
               bool ahead, Shared& sh)
    : args(a), bars(b), day(d), n(b.size()), runsAhead(ahead), per(preparePer(a)), shared(sh) {}

OpCall::~OpCall() {
    recycle(std::move(m_x));
}

const Column& OpCall::x() const {
    if (!args.empty() && args[0].isColumn() && args[0].column->size() >= n) {
        return *args[0].column;
    }
    if (!m_xBuilt) {
        m_xBuilt = true;
        if (!args.empty() && args[0].isNumber()) {
            m_x = newColumn(n, args[0].number);
        } else {
            m_x = newColumn(n, kNothing);
            if (!args.empty() && args[0].isColumn()) {
                const Column& a = *args[0].column;
                std::copy(a.begin(), a.end(), m_x.begin());
            }
        }
    }
    return m_x;
}

double OpCall::num(std::size_t i) const {
    return i < args.size() && args[i].isNumber() ? args[i].number : kNaN;
}

const std::string* OpCall::text(std::size_t i) const {
    return i < args.size() && args[i].isText() ? args[i].text : nullptr;
}

OpFn findOp(std::string_view name) {
    static const std::unordered_map<std::string_view, OpFn> table = [] {
        std::unordered_map<std::string_view, OpFn> t;
        for (const OpEntry& e : columnOps()) t.emplace(e.name, e.fn);
        for (const OpEntry& e : barOps()) t.emplace(e.name, e.fn);
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace ov::engine
