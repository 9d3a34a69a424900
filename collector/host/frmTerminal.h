#pragma once

#include "HiddenValues.h"
#include "host/EventLog.h"
#include "host/Settings.h"
#include "host/TimerSchedule.h"
#include "records/RecordQueue.h"

#include <QObject>
#include <QString>

#include <functional>

namespace rufwerk {

class Clock;

// The service's host object: it owns the timers, the record queue, the sockets and the stores, and
// connects their events to the handlers. Creating it starts the count of every timer that is on at
// load; nothing fires until the event loop runs (or a test advances the schedule).
class frmTerminal final : public QObject {
    Q_OBJECT
public:
    frmTerminal(const Clock& clock, QString programFolder, HiddenValues hidden, EventLog& log,
                QObject* parent = nullptr);
    ~frmTerminal() override;

    [[nodiscard]] TimerSchedule& timers() { return m_timers; }
    [[nodiscard]] const ServiceSettings& settings() const { return m_settings; }
    [[nodiscard]] RecordQueueX& recordQueue() { return m_queue; }
    [[nodiscard]] const QString& folder() const { return m_folder; }

    // Tests watch the order of the handlers through this; it gets each timer's name as it fires.
    std::function<void(const QString&)> onTimerFired;

    // Start-up step, 3 s after load: settings, SQL tables, record queue, branch table, reconnect on.
    void Starttimer_Timer();
    // 25 s after load: the nightly deletion job on.
    void Timer4_Timer();

    // Service requests.
    void NTService1_Start();
    void NTService1_Stop();
    void NTService1_Pause();
    void NTService1_Continue();
    void NTService1_Control(qint32 code);

signals:
    // The host has unloaded after a Stop request; the process should end now.
    void unloaded();

private:
    HostTimer* addTimer(const QString& name, int intervalMs, bool onAtLoad, void (frmTerminal::*handler)());
    void Form_Unload();
    void closeMainLinks();

    // Handlers of the timers that other parts of the service own.
    void bufferbackup_Timer();
    void bufferbackup_speichern_Timer();
    void KvrBuffer_Timer();
    void stack_timer_Timer();
    void Lanueberwachung_Timer();
    void Timoutzaehler_Timer();
    void Timer3_Timer();
    void Timer1_Timer();
    void DBbereinigungtimer_Timer();

    const Clock& m_clock;
    QString m_folder;
    HiddenValues m_hidden;
    EventLog& m_log;
    TimerSchedule m_timers;
    ServiceSettings m_settings;
    RecordQueueX m_queue;
    bool m_unloaded = false;

    HostTimer* m_Starttimer = nullptr;
    HostTimer* m_Timer4 = nullptr;
    HostTimer* m_bufferbackup = nullptr;
    HostTimer* m_Timer3 = nullptr;
    HostTimer* m_Timer1 = nullptr;
    HostTimer* m_DBbereinigungtimer = nullptr;
};

} // namespace rufwerk
