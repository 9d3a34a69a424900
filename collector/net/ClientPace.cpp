#include "net/ClientPace.h"

namespace rufwerk {

void ClientPace::observe(qint64 nowMs, qint64 unsent, qint64 taken)
{
    m_behind = unsent > m_limits.highWaterBytes;
    // Caught up, or seen for the first time: the window starts afresh from here.
    if (!m_behind || !m_seen) {
        m_seen = true;
        m_markMs = nowMs;
        m_markTaken = taken;
        m_reading = true;
        return;
    }
    if (taken - m_markTaken >= quantum()) {
        m_markMs = nowMs;
        m_markTaken = taken;
    }
    m_reading = nowMs - m_markMs <= m_limits.windowMs;
}

} // namespace rufwerk
