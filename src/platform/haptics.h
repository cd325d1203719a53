#pragma once

#include <QList>

#include <memory>

namespace ov {

// The kinds of touch feedback the screens give.
enum class Haptic {
    lightImpact,
    mediumImpact,
    selectionClick,
};

// The system's touch feedback (a trackpad's click, a phone's tap).
class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void give(Haptic feedback) = 0;

    void impactLight() { give(Haptic::lightImpact); }
    void impactMedium() { give(Haptic::mediumImpact); }
    void selectionClick() { give(Haptic::selectionClick); }
};

// Desktops here have no touch feedback to give: nothing happens.
class DesktopHaptics : public Haptics {
public:
    void give(Haptic) override {}
};

// Keeps what it was asked to give, for tests.
class MemoryHaptics : public Haptics {
public:
    void give(Haptic feedback) override { given.append(feedback); }
    QList<Haptic> given;
};

// The facility in use for the whole process: what start-up installs from the host, else one
// that does nothing.
Haptics& haptics();
void setHaptics(std::shared_ptr<Haptics> facility);

}  // namespace ov
