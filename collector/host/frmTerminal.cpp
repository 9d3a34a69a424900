#include "host/frmTerminal.h"

#include "host/Clock.h"

namespace rufwerk {

frmTerminal::frmTerminal(const Clock& clock, QString programFolder, HiddenValues hidden, EventLog& log,
                         QObject* parent)
    : QObject(parent), m_clock(clock), m_folder(std::move(programFolder)), m_hidden(std::move(hidden)),
      m_log(log), m_timers(clock)
{
    // The timer inventory of the host: name, interval, on at load.
    m_Starttimer = addTimer(QStringLiteral("Starttimer"), 3000, true, &frmTerminal::Starttimer_Timer);
    m_Timer4 = addTimer(QStringLiteral("Timer4"), 25000, true, &frmTerminal::Timer4_Timer);
    m_bufferbackup = addTimer(QStringLiteral("bufferbackup"), 2000, true, &frmTerminal::bufferbackup_Timer);
    addTimer(QStringLiteral("bufferbackup_speichern"), 60000, true, &frmTerminal::bufferbackup_speichern_Timer);
    addTimer(QStringLiteral("KvrBuffer"), 333, true, &frmTerminal::KvrBuffer_Timer);
    addTimer(QStringLiteral("stack_timer"), 500, true, &frmTerminal::stack_timer_Timer);
    addTimer(QStringLiteral("Lanueberwachung"), 5000, true, &frmTerminal::Lanueberwachung_Timer);
    addTimer(QStringLiteral("Timoutzaehler"), 60000, true, &frmTerminal::Timoutzaehler_Timer);
    m_Timer3 = addTimer(QStringLiteral("Timer3"), 10000, true, &frmTerminal::Timer3_Timer);
    m_Timer1 = addTimer(QStringLiteral("Timer1"), 5000, false, &frmTerminal::Timer1_Timer);
    m_DBbereinigungtimer =
        addTimer(QStringLiteral("DBbereinigungtimer"), 60000, false, &frmTerminal::DBbereinigungtimer_Timer);
}

frmTerminal::~frmTerminal() = default;

HostTimer* frmTerminal::addTimer(const QString& name, int intervalMs, bool onAtLoad,
                                 void (frmTerminal::*handler)())
{
    return m_timers.add(name, intervalMs, onAtLoad, [this, name, handler] {
        if (onTimerFired)
            onTimerFired(name);
        (this->*handler)();
    });
}

void frmTerminal::Starttimer_Timer()
{
    m_settings = LoadSettings(m_folder + QStringLiteral("/rufwerk.ini"), m_hidden.CipherKey, {});
    m_queue.InitRecordQueue();
    m_timers.setEnabled(m_Timer1, true);
    m_timers.setEnabled(m_Starttimer, false);
}

void frmTerminal::Timer4_Timer()
{
    m_timers.setEnabled(m_DBbereinigungtimer, true);
    m_timers.setEnabled(m_Timer4, false);
}

void frmTerminal::NTService1_Start()
{
    Timer3_Timer();
    m_timers.setEnabled(m_Timer3, true);
}

void frmTerminal::NTService1_Stop()
{
    closeMainLinks();
    m_timers.setEnabled(m_Timer3, false);
    Form_Unload();
}

void frmTerminal::NTService1_Pause()
{
    closeMainLinks();
    m_timers.setEnabled(m_Timer3, false);
    m_log.write(EventType::Error, 109, "Service paused");
}

void frmTerminal::NTService1_Continue()
{
    m_timers.setEnabled(m_Timer3, true);
    m_log.write(EventType::Information, 110, "Service continued");
}

void frmTerminal::NTService1_Control(qint32)
{
}

void frmTerminal::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    closeMainLinks();
    m_timers.stopAll();
    emit unloaded();
}

void frmTerminal::closeMainLinks()
{
}

void frmTerminal::bufferbackup_Timer()
{
    m_timers.setEnabled(m_bufferbackup, false);
}

void frmTerminal::bufferbackup_speichern_Timer()
{
}

void frmTerminal::KvrBuffer_Timer()
{
}

void frmTerminal::stack_timer_Timer()
{
}

void frmTerminal::Lanueberwachung_Timer()
{
}

void frmTerminal::Timoutzaehler_Timer()
{
}

void frmTerminal::Timer3_Timer()
{
    m_timers.setEnabled(m_Timer3, false);
}

void frmTerminal::Timer1_Timer()
{
}

void frmTerminal::DBbereinigungtimer_Timer()
{
}

} // namespace rufwerk
