#include "chart/studycache.h"

#include <algorithm>
#include <stdexcept>

namespace ov {

namespace {

// Owner identity, not address: a released bars object and a new one at the same address stay
// apart, because the entry's weak reference keeps the old control block.
bool sameOwner(const std::weak_ptr<const engine::Bars>& a,
               const std::shared_ptr<const engine::Bars>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

StudyCache::StudyCache(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {}

std::shared_ptr<const IndResult> StudyCache::result(const IndDef& def,
                                                    const std::shared_ptr<const engine::Bars>& bars,
                                                    const IndValues& values,
                                                    const OvColors& colors) {
    if (!bars) throw std::invalid_argument("Study bars: none");
    std::erase_if(m_entries, [](const Entry& e) { return e.bars.expired(); });

    for (Entry& e : m_entries) {
        if (sameOwner(e.bars, bars) && e.key == def.key && e.values == values &&
            e.colors == colors) {
            e.used = ++m_clock;
            return e.result;
        }
    }

    auto computed = std::make_shared<const IndResult>(def.compute(*bars, values, colors));
    ++m_computed;
    if (m_entries.size() >= m_capacity) {
        const auto oldest =
            std::min_element(m_entries.begin(), m_entries.end(),
                             [](const Entry& a, const Entry& b) { return a.used < b.used; });
        m_entries.erase(oldest);
    }
    m_entries.push_back({bars, def.key, values, colors, computed, ++m_clock});
    return computed;
}

}  // namespace ov
