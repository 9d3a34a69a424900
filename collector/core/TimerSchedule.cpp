/*
 * Keeps the owned timers, each with an absolute due time on the steady clock, and fires the
 * earliest due one at a time. In production startDriving lets rearm arm one single-shot QTimer for
 * the earliest due time, and its timeout runs runDue, which fires and then rearms. Tests skip the
 * QTimer and call advance with a ManualClock. stopAll is final, because m_stopped blocks
 * setEnabled, runDue, advance and rearm from then on.
 */
#include "core/TimerSchedule.h"

#include "core/Clock.h"

#include <algorithm>
#include <limits>

namespace rufwerk {

TimerSchedule::TimerSchedule(const Clock& clock, QObject* parent) : QObject(parent), m_clock(clock)
{
    // Single-shot because rearm works out each wait anew from whichever timer is earliest after
    // every change.
    m_driver.setSingleShot(true);
    m_driver.setTimerType(Qt::PreciseTimer);
    connect(&m_driver, &QTimer::timeout, this, &TimerSchedule::runDue);
}

TimerSchedule::~TimerSchedule() = default;

HostTimer* TimerSchedule::add(const QString& name, int intervalMs, bool onAtLoad,
                              std::function<void()> handler)
{
    // Each timer sits in its own heap object, so the returned pointer stays valid when the vector
    // grows.
    auto timer = std::make_unique<HostTimer>();
    timer->m_name = name;
    timer->m_intervalMs = intervalMs;
    timer->m_handler = std::move(handler);
    HostTimer* raw = timer.get();
    m_timers.push_back(std::move(timer));
    if (onAtLoad)
        setEnabled(raw, true);
    return raw;
}

void TimerSchedule::setEnabled(HostTimer* timer, bool on)
{
    // Returning on an unchanged state keeps a running timer's due time, so a second enable does
    // not restart its count.
    if (!timer || timer->m_enabled == on || m_stopped)
        return;
    timer->m_enabled = on;
    if (on)
        timer->m_dueMs = m_clock.steadyMs() + timer->m_intervalMs;
    rearm();
}

HostTimer* TimerSchedule::find(const QString& name) const
{
    for (const auto& timer : m_timers)
        if (timer->m_name == name)
            return timer.get();
    return nullptr;
}

void TimerSchedule::startDriving()
{
    m_driving = true;
    rearm();
}

HostTimer* TimerSchedule::nextDue(qint64 notAfterMs) const
{
    // Ties keep the timer added first, because only a strictly earlier due time replaces best.
    HostTimer* best = nullptr;
    for (const auto& timer : m_timers) {
        if (!timer->m_enabled || timer->m_dueMs > notAfterMs)
            continue;
        if (!best || timer->m_dueMs < best->m_dueMs)
            best = timer.get();
    }
    return best;
}

void TimerSchedule::fire(HostTimer* timer)
{
    const qint64 now = m_clock.steadyMs();
    // The due time moves before the handler runs, so a handler that switches timers sees this one
    // already scheduled ahead. Example: interval 1000, due 5000, fired at 5200 gives 6000; fired
    // at 7300, 6000 is past, so it becomes 8300.
    timer->m_dueMs += timer->m_intervalMs;
    if (timer->m_dueMs <= now) // behind: the missed ticks are not made up
        timer->m_dueMs = now + timer->m_intervalMs;
    if (timer->m_handler)
        timer->m_handler();
}

void TimerSchedule::runDue()
{
    // now is fixed for the pass, so a slow handler does not pull later timers into it.
    const qint64 now = m_clock.steadyMs();
    // Each timer fires at most once per pass; handlers may switch timers on and off meanwhile.
    std::vector<HostTimer*> fired;
    while (!m_stopped) {
        HostTimer* timer = nextDue(now);
        // With interval 0 a fired timer stays due at now. The list keeps such a timer from looping
        // forever, and the pass ends once the earliest due timer has already fired.
        if (!timer || std::find(fired.begin(), fired.end(), timer) != fired.end())
            break;
        fired.push_back(timer);
        fire(timer);
    }
    rearm();
}

void TimerSchedule::advance(ManualClock& clock, qint64 ms)
{
    const qint64 target = clock.steadyMs() + ms;
    while (!m_stopped) {
        HostTimer* timer = nextDue(target);
        if (!timer)
            break;
        // A timer already overdue fires at the current clock; the clock only moves forward.
        if (timer->m_dueMs > clock.steadyMs())
            clock.advanceMs(timer->m_dueMs - clock.steadyMs());
        fire(timer);
    }
    // Lands exactly on the target even when the last due time came earlier.
    if (clock.steadyMs() < target)
        clock.advanceMs(target - clock.steadyMs());
}

void TimerSchedule::stopAll()
{
    m_stopped = true;
    for (auto& timer : m_timers)
        timer->m_enabled = false;
    m_driver.stop();
}

void TimerSchedule::rearm()
{
    // Until startDriving, enabled timers only hold due times and nothing is armed.
    if (!m_driving || m_stopped)
        return;
    HostTimer* next = nextDue(std::numeric_limits<qint64>::max());
    if (!next) {
        m_driver.stop();
        return;
    }
    // An overdue timer gives wait 0. A wait beyond about 24.8 days is capped at the int maximum,
    // and the resulting pass then finds nothing due and rearms.
    const qint64 wait = std::max<qint64>(0, next->m_dueMs - m_clock.steadyMs());
    m_driver.start(static_cast<int>(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

} // namespace rufwerk
