#include "chart/engine/bars.h"

#include <cmath>
#include <limits>

namespace ov::engine {

void Bars::reserve(std::size_t n) {
    timeMs.reserve(n);
    open.reserve(n);
    high.reserve(n);
    low.reserve(n);
    close.reserve(n);
    volume.reserve(n);
    day.reserve(n);
}

void Bars::push(std::int64_t t, double o, double h, double l, double c, double v) {
    // Bars pushed after columns without volume keep the volume column aligned.
    if (volume.size() < close.size()) nonFinite[4] = true;
    volume.resize(close.size(), std::numeric_limits<double>::quiet_NaN());
    pushed = close.size() == pushed ? pushed + 1 : 0;  // after direct filling, nothing is known
    const double values[] = {o, h, l, c, v};
    for (std::size_t k = 0; k < 5; ++k) nonFinite[k] = nonFinite[k] || !std::isfinite(values[k]);
    timeMs.push_back(t);
    open.push_back(o);
    high.push_back(h);
    low.push_back(l);
    close.push_back(c);
    volume.push_back(v);
    day.push_back(dayOf(t));
}

void Bars::computeDays() {
    day.resize(timeMs.size());
    for (std::size_t i = 0; i < timeMs.size(); ++i) day[i] = dayOf(timeMs[i]);
}

std::int64_t Bars::dayOf(std::int64_t t) {
    constexpr std::int64_t kDayMs = 86'400'000;
    std::int64_t d = t / kDayMs;
    if (t % kDayMs < 0) --d;  // round towards the past for moments before 1970
    return d;
}

}  // namespace ov::engine
