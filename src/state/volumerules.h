#pragma once

#include <QString>

#include <optional>

#include "data/quote.h"

namespace ov {

// The volume conditions of an instrument as order entry reads them: the smallest and largest
// volume and the step, each with its default when the quote gives none above 0, and the number
// of lot decimals.
struct VolumeLimits {
    double min = 0.01;
    double max = 100;
    double step = 0.01;
    int digits = 2;
};
VolumeLimits volumeLimits(const Quote& quote);

// Why a volume cannot be traded on the quote's instrument because it lies below the smallest or
// above the largest volume, naming that limit ("The largest volume for GBPUSD is 50.00 lots.");
// nothing within them. A volume off the step is not judged here: the dock rounds it.
std::optional<QString> volumeOutsideLimits(double lots, const Quote& quote);

// The same, and also a volume that is not a whole number of steps ("US500 trades in steps of
// 0.1 lots."), for volumes sent as they are.
std::optional<QString> volumeRefusal(double lots, const Quote& quote);

// One press of the ticket's stepper in hundredths of a lot: 0.01 below one lot and 0.10 from
// there, never less than the instrument's step, onto its steps and within its limits.
int ticketStepOn(int lotsC, int direction, const Quote& quote);

}  // namespace ov
