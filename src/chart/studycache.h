#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/engine/bars.h"
#include "chart/indicators.h"
#include "core/theme/ovcolors.h"

namespace ov {

// Computed studies kept between chart builds, so that a rebuild that changed only the view
// (scrolling, the crosshair, a setting) does not evaluate every study over the whole history
// again. A result is keyed on the bars object it was computed from (its identity: a new version
// of the bars is a new object), the study key, the parameter values and the colour set. The cache
// does not keep bars alive: entries of released bars are dropped, and beyond the capacity the
// entry used least recently goes.
class StudyCache {
public:
    explicit StudyCache(std::size_t capacity = 32);

    // The result of `def` over `bars` with `values`, computed at the first request. Errors of the
    // evaluation reach the caller and nothing is kept for them.
    std::shared_ptr<const IndResult> result(const IndDef& def,
                                            const std::shared_ptr<const engine::Bars>& bars,
                                            const IndValues& values, const OvColors& colors);

    std::size_t size() const { return m_entries.size(); }
    // Results computed (not found kept) since the cache was made.
    std::size_t computed() const { return m_computed; }
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        std::weak_ptr<const engine::Bars> bars;
        std::string key;
        IndValues values;
        OvColors colors;
        std::shared_ptr<const IndResult> result;
        std::uint64_t used = 0;
    };

    std::size_t m_capacity;
    std::uint64_t m_clock = 0;
    std::size_t m_computed = 0;
    std::vector<Entry> m_entries;
};

}  // namespace ov
