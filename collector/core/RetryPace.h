#pragma once

#include <QtGlobal>

namespace rufwerk {

// When a store that failed is tried again: not before intervalMs have passed on the steady clock
// since the failure, so an unavailable store costs one attempt per interval, not one per record.
class RetryPace final {
public:
    explicit RetryPace(qint64 intervalMs) : m_intervalMs(intervalMs) {}

    [[nodiscard]] bool due(qint64 nowMs) const { return !m_waiting || nowMs >= m_nextMs; }
    void failed(qint64 nowMs)
    {
        m_waiting = true;
        m_nextMs = nowMs + m_intervalMs;
    }
    void succeeded() { m_waiting = false; }
    [[nodiscard]] bool waiting() const { return m_waiting; }
    [[nodiscard]] qint64 intervalMs() const { return m_intervalMs; }

private:
    qint64 m_intervalMs;
    qint64 m_nextMs = 0;
    bool m_waiting = false;
};

} // namespace rufwerk
