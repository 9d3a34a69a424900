#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace rufwerk {

class Clock;
class ManualClock;

// One timer of the host: a name, an interval and a handler. Switching it on starts the count anew;
// switching on a timer that is already on changes nothing.
class HostTimer final {
public:
    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] int intervalMs() const { return m_intervalMs; }
    [[nodiscard]] bool isEnabled() const { return m_enabled; }

private:
    friend class TimerSchedule;
    QString m_name;
    int m_intervalMs = 0;
    bool m_enabled = false;
    qint64 m_dueMs = 0;
    std::function<void()> m_handler;
};

// The timers of one program, fired one at a time on the event-loop thread in the order in which
// they fall due. A tick that falls due while the program is busy is not made up later: a timer
// that is behind fires once and then keeps its rhythm from now.
class TimerSchedule final : public QObject {
    Q_OBJECT
public:
    explicit TimerSchedule(const Clock& clock, QObject* parent = nullptr);
    ~TimerSchedule() override;

    // The returned timer lives as long as the schedule. A timer that is on at load starts counting now.
    HostTimer* add(const QString& name, int intervalMs, bool onAtLoad, std::function<void()> handler);
    void setEnabled(HostTimer* timer, bool on);
    [[nodiscard]] HostTimer* find(const QString& name) const;

    // Production: fire due timers from the Qt event loop against the real clock.
    void startDriving();
    // Fires every timer due now, each once, earliest first. Used by the driver and by tests.
    void runDue();
    // Tests: moves the manual clock forward by ms, stopping at each due time to fire the timers
    // in order, so the timeline of a run can be replayed without waiting.
    void advance(ManualClock& clock, qint64 ms);

    // Stops every timer for good (the host is unloading).
    void stopAll();

private:
    void fire(HostTimer* timer);
    [[nodiscard]] HostTimer* nextDue(qint64 notAfterMs) const;
    void rearm();

    const Clock& m_clock;
    std::vector<std::unique_ptr<HostTimer>> m_timers;
    QTimer m_driver;
    bool m_driving = false;
    bool m_stopped = false;
};

} // namespace rufwerk
