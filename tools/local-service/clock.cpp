/*
 * Time is either a stored value or the system clock plus an offset, and advance() adds to
 * whichever one is in use.
 */
#include "clock.h"

#include <QDateTime>

namespace ov::ls {

Clock::Clock(bool manual, qint64 startMs) : m_manual(manual), m_manualNow(startMs) {
    // A start of 0 or less leaves the offset at 0, so the clock shows real time.
    if (!manual && startMs > 0) m_offset = startMs - QDateTime::currentMSecsSinceEpoch();
}

qint64 Clock::now() const {
    if (m_manual) return m_manualNow;
    return QDateTime::currentMSecsSinceEpoch() + m_offset;
}

void Clock::advance(qint64 ms) {
    if (ms <= 0) return;
    if (m_manual)
        m_manualNow += ms;
    else
        m_offset += ms;
}

}  // namespace ov::ls
