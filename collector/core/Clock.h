#pragma once

#include <QDateTime>
#include <QElapsedTimer>

namespace rufwerk {

// The one source of time of the service. Every rule that looks at the time of day, the calendar or
// the passing of milliseconds reads it, so a test can move time instead of waiting for it.
class Clock {
public:
    virtual ~Clock() = default;
    // Local wall-clock time (the date stamps, month files, the nightly job read it).
    [[nodiscard]] virtual QDateTime now() const = 0;
    // A steady millisecond counter for timers; never goes back.
    [[nodiscard]] virtual qint64 steadyMs() const = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_started.start(); }
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTime(); }
    [[nodiscard]] qint64 steadyMs() const override { return m_started.elapsed(); }

private:
    QElapsedTimer m_started;
};

// Test double: time stands still until a test moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start) : m_wall(std::move(start)) {}
    [[nodiscard]] QDateTime now() const override { return m_wall; }
    [[nodiscard]] qint64 steadyMs() const override { return m_steady; }

    // Moves both the wall clock and the steady counter forward.
    void advanceMs(qint64 ms)
    {
        m_wall = m_wall.addMSecs(ms);
        m_steady += ms;
    }
    // Sets the wall clock alone (a jump of the calendar, not of elapsed time).
    void setNow(const QDateTime& wall) { m_wall = wall; }

private:
    QDateTime m_wall;
    qint64 m_steady = 0;
};

} // namespace rufwerk
