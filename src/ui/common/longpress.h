#pragma once

#include <QTimer>

#include <functional>

#include "ui/common/metrics.h"

namespace ov {

// A press that becomes a long press once held kLongPressMs: start() on the press, stop() on the
// release or when the press leaves its target. After it fired, held() stays true until the
// next start(), so the release that follows is not taken for a tap.
class LongPress {
public:
    // `fired` runs in `owner`'s context when the hold is long enough.
    LongPress(QObject* owner, std::function<void()> fired);

    void start();
    void stop() { m_timer.stop(); }
    bool held() const { return m_held; }
    void clearHeld() { m_held = false; }

private:
    QTimer m_timer;
    std::function<void()> m_fired;
    bool m_held = false;
};

}  // namespace ov
