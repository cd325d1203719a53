/*
 * Converts between bar times and fractional bar indexes, and between those, prices and pixels of
 * the price pane. Free functions do the time arithmetic over a list of open times; ChartGeom adds
 * the scroll position, slot width and price range of a paint. A time goes to an index and then to
 * x, and a screen position takes the same path backwards. Each pair of mappings shares its lower
 * bounds, so one undoes the other even for a collapsed layout.
 */
#include "chart/chartgeom.h"

#include <cmath>
#include <stdexcept>

namespace ov {

namespace {

constexpr qint64 kDefaultStepMs = 60'000;
constexpr double kMaxTimeMs = 8'640'000'000'000'000.0;

// Lower bounds that keep the mappings finite for a degenerate layout (a flat price range, a
// collapsed pane or slot). They lie far below anything a real paint produces.
constexpr double kMinSlot = 1e-6;
constexpr double kMinHeight = 1e-6;
constexpr double kMinSpan = 1e-12;

// A NaN slot fails the comparison too and gives the bound.
double boundedSlot(double slot) {
    return slot > kMinSlot ? slot : kMinSlot;
}
double boundedHeight(double height) {
    return height > kMinHeight ? height : kMinHeight;
}
// The magnitude is tested and the sign kept, so a range with top below bottom still maps; a nearly
// flat one becomes a tiny positive span.
double boundedSpan(double span) {
    return std::fabs(span) >= kMinSpan ? span : kMinSpan;
}

double stepOf(qint64 tfMs) {
    return static_cast<double>(tfMs > 0 ? tfMs : kDefaultStepMs);
}

}  // namespace

std::string_view chartStyleName(ChartStyle style) {
    switch (style) {
        case ChartStyle::bars:
            return "bars";
        case ChartStyle::line:
            return "line";
        case ChartStyle::candles:
            break;
    }
    return "candles";
}

ChartStyle chartStyleFromName(std::string_view name) {
    if (name == "bars") return ChartStyle::bars;
    if (name == "line") return ChartStyle::line;
    return ChartStyle::candles;
}

// With bars at 0, 60,000 and 180,000 ms and a one-minute step, 120,000 lies half way through the
// longer gap and gives 1.5. Beyond the ends the step applies: 240,000 gives 3 and -30,000 gives
// -0.5.
double indexOfTimeMs(const std::vector<qint64>& times, qint64 ms, qint64 tfMs) {
    if (times.empty()) return 0;
    const double step = stepOf(tfMs);
    const auto n = times.size();
    const double t = static_cast<double>(ms);
    if (ms <= times.front()) return (t - static_cast<double>(times.front())) / step;
    if (ms >= times.back()) {
        return static_cast<double>(n - 1) + (t - static_cast<double>(times.back())) / step;
    }
    // The returns above leave at least two bars here. The search keeps times[lo] <= ms <
    // times[hi], and a time equal to times[mid] moves lo, so a bar's own open time gives its whole
    // index.
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (ms < times[mid]) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    if (times[hi] == times[lo]) return static_cast<double>(lo);
    return static_cast<double>(lo) +
           (t - static_cast<double>(times[lo])) / static_cast<double>(times[hi] - times[lo]);
}

qint64 msAtIndex(const std::vector<qint64>& times, qint64 tfMs, double index) {
    if (times.empty()) return QDateTime::currentMSecsSinceEpoch();
    const double step = stepOf(tfMs);
    const double n = static_cast<double>(times.size());
    double ms = 0;
    if (index > 0) {
        // The last bar belongs to this branch, so times[f + 1] below exists. In the example of
        // indexOfTimeMs, index 1.5 gives 60,000 + 120,000 * 0.5 = 120,000.
        if (index >= n - 1) {
            ms = static_cast<double>(times.back()) + (index - (n - 1)) * step;
        } else {
            const auto f = static_cast<std::size_t>(std::floor(index));
            ms = static_cast<double>(times[f]) +
                 static_cast<double>(times[f + 1] - times[f]) * (index - static_cast<double>(f));
        }
    } else {
        // A NaN index lands here too and is refused below.
        ms = static_cast<double>(times.front()) + index * step;
    }
    const double rounded = std::round(ms);
    // Written as a negation so that NaN is refused too, and placed before the cast because
    // converting a double outside the range of qint64 is undefined.
    if (!(std::fabs(rounded) <= kMaxTimeMs)) throw std::out_of_range("Time out of range");
    return static_cast<qint64>(rounded);
}

QDateTime timeAtIndexMs(const std::vector<qint64>& times, qint64 tfMs, double index) {
    return QDateTime::fromMSecsSinceEpoch(msAtIndex(times, tfMs, index));
}

std::vector<QPointF> handleOffsets(const Drawing& drawing, const TimeToX& xOfTime,
                                   const PriceToY& yOf) {
    std::vector<QPointF> out;
    out.reserve(drawing.pts().size());
    for (const DPoint& p : drawing.pts()) out.emplace_back(xOfTime(p.timeMs()), yOf(p.price()));
    return out;
}

// The 0.5 puts a bar at the middle of its slot. With right 400, slot 8, last 99 and offset 0, bar
// 99 lies at 396 and bar 98 at 388; an offset of 0.25 moves both 2 pixels right.
double ChartGeom::xOf(double index) const {
    return right - (last - index + 0.5 - offset) * boundedSlot(slot);
}

double ChartGeom::indexAtX(double x) const {
    return last - ((right - x) / boundedSlot(slot) + offset - 0.5);
}

double ChartGeom::yOf(double price) const {
    return (top - price) / boundedSpan(top - bottom) * boundedHeight(height);
}

double ChartGeom::priceAt(double y) const {
    return top - y / boundedHeight(height) * boundedSpan(top - bottom);
}

double ChartGeom::indexOf(qint64 ms) const {
    return indexOfTimeMs(times, ms, static_cast<qint64>(tf.count()));
}

QPointF ChartGeom::offsetOf(const DPoint& point) const {
    return {xOfTime(point.timeMs()), yOf(point.price())};
}

qint64 ChartGeom::timeMsAt(double index) const {
    return msAtIndex(times, static_cast<qint64>(tf.count()), index);
}

QDateTime ChartGeom::timeAt(double index) const {
    return QDateTime::fromMSecsSinceEpoch(timeMsAt(index));
}

DPoint ChartGeom::pointAt(QPointF position) const {
    return DPoint::fromMs(timeMsAt(indexAtX(position.x())), priceAt(position.y()));
}

TimeToX ChartGeom::xOfTimeFn() const {
    return [this](qint64 ms) { return xOfTime(ms); };
}

PriceToY ChartGeom::yOfFn() const {
    return [this](double price) { return yOf(price); };
}

std::optional<QString> ChartGeom::hitAt(QPointF position) const {
    for (const ChartHit& hit : hits) {
        const QRectF& r = hit.rect;
        // Spelled out because QRectF::contains also accepts the right and bottom edges.
        if (r.left() <= position.x() && position.x() < r.right() && r.top() <= position.y() &&
            position.y() < r.bottom()) {
            return hit.id;
        }
    }
    return std::nullopt;
}

bool ChartGeom::timesMatch(std::size_t count, qint64 firstMs, qint64 lastMs) const {
    if (times.size() != count) return false;
    // The count is tested first, as front() and back() are undefined on an empty list.
    return count == 0 || (times.front() == firstMs && times.back() == lastMs);
}

ChartGeom ChartGeom::snapshot() const {
    ChartGeom copy = *this;
    copy.hits.clear();
    return copy;
}

}  // namespace ov
