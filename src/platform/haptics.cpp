/*
 * Keeps one process-wide touch feedback object, created on first use.
 */
#include "platform/haptics.h"

#include <utility>

namespace ov {

namespace {

std::shared_ptr<Haptics>& installed() {
    static auto* facility = new std::shared_ptr<Haptics>(std::make_shared<DesktopHaptics>());
    return *facility;
}

}  // namespace

Haptics& haptics() {
    return *installed();
}

void setHaptics(std::shared_ptr<Haptics> facility) {
    // Null puts the do-nothing facility back, so haptics() can dereference without a check.
    installed() = facility ? std::move(facility) : std::make_shared<DesktopHaptics>();
}

}  // namespace ov
