/*
 * Runs a single-shot timer from each press and, unless it is stopped first, marks the press as
 * held before calling the callback.
 */
#include "ui/common/longpress.h"

namespace ov {

LongPress::LongPress(QObject* owner, std::function<void()> fired) : m_fired(std::move(fired)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kLongPressMs);
    QObject::connect(&m_timer, &QTimer::timeout, owner, [this] {
        m_held = true;
        if (m_fired) m_fired();
    });
}

void LongPress::start() {
    m_held = false;
    m_timer.start();
}

}  // namespace ov
