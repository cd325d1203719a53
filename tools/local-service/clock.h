#pragma once

#include <QtGlobal>

namespace ov::ls {

// The service's time. Real time (plus any fast-forward), or a manual clock that only moves when
// told to, so tests see the same prices every run.
class Clock {
public:
    Clock(bool manual, qint64 startMs);

    // Milliseconds since the epoch, UTC.
    qint64 now() const;
    void advance(qint64 ms);
    bool manual() const { return m_manual; }

private:
    bool m_manual;
    qint64 m_manualNow;
    qint64 m_offset = 0;
};

}  // namespace ov::ls
