#include "state/volumerules.h"

#include <algorithm>
#include <cmath>

#include "core/formats.h"
#include "state/dockrules.h"
#include "state/traderules.h"

namespace ov {

namespace {

// Volumes are compared in ten-thousandths of a lot, the finest step a quote can show, so that
// 0.07 lots is 700 and not 0.07000000000000001.
qint64 units(double lots) {
    return std::llround(lots * 10000);
}

// A limit as the ticket shows volumes, with two decimals, or more where the step needs them.
QString lotsText(double lots, int digits) {
    return fixedText(lots, std::max(digits, 2));
}

}  // namespace

VolumeLimits volumeLimits(const Quote& quote) {
    VolumeLimits l;
    l.step = dockLotStep(quote);
    l.min = quote.lotMin();
    l.max = dockMaxLots(quote);
    l.digits = quote.lotDigits();
    return l;
}

std::optional<QString> volumeOutsideLimits(double lots, const Quote& quote) {
    const VolumeLimits l = volumeLimits(quote);
    if (units(lots) < units(l.min))
        return QStringLiteral("The smallest volume for ") + quote.symbol + QStringLiteral(" is ") +
               lotsText(l.min, l.digits) + QStringLiteral(" lots.");
    if (units(lots) > units(l.max))
        return QStringLiteral("The largest volume for ") + quote.symbol + QStringLiteral(" is ") +
               lotsText(l.max, l.digits) + QStringLiteral(" lots.");
    return std::nullopt;
}

std::optional<QString> volumeRefusal(double lots, const Quote& quote) {
    if (auto outside = volumeOutsideLimits(lots, quote)) return outside;
    const VolumeLimits l = volumeLimits(quote);
    const qint64 step = std::max<qint64>(units(l.step), 1);
    if (units(lots) % step != 0)
        return quote.symbol + QStringLiteral(" trades in steps of ") + lotsText(l.step, l.digits) +
               QStringLiteral(" lots.");
    return std::nullopt;
}

int ticketStepOn(int lotsC, int direction, const Quote& quote) {
    const VolumeLimits l = volumeLimits(quote);
    const int stepC = std::max(1, int(std::llround(l.step * 100)));
    const int by = std::max(lotsC < 100 ? 1 : 10, stepC);
    int v = lotsC + direction * by;
    v = int(std::llround(double(v) / stepC)) * stepC;
    // The limits in whole hundredths that lie within them, held to the ticket's own range.
    const int lo = std::max(kMinLotsC, int(std::ceil(l.min * 100 - 1e-6)));
    const int hi = std::min(kMaxLotsC, int(std::floor(l.max * 100 + 1e-6)));
    return hi >= lo ? std::clamp(v, lo, hi) : std::clamp(v, kMinLotsC, kMaxLotsC);
}

}  // namespace ov
