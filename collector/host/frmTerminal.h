#pragma once

#include "HiddenValues.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "core/TimerSchedule.h"
#include "feed/Listeners.h"
#include "forward/BufferForwarding.h"
#include "forward/ForwardBuffer.h"
#include "links/Links.h"
#include "pump/RecordPump.h"
#include "pump/RecordStore.h"
#include "records/RecordJournal.h"
#include "records/RecordQueue.h"
#include "serial/SerialLink.h"
#include "sql/SqlStorage.h"
#include "storage/MonthFileRetention.h"
#include "storage/MonthFileStore.h"
#include "storage/MonthFiles.h"

#include <QObject>
#include <QString>
#include <functional>

namespace rufwerk {

class Clock;

// Where the host reads and writes. program: the administrators' folder, which the service only
// reads (settings, branch table, the serial ports' "comN" links, the month-file template when none
// is installed beside the program). service: the service's own folder, the only one it writes (month
// files, queue, buffer and their journals, the journals of kept rows). Both may be one folder.
struct HostFolders {
    QString program;
    QString service;
    [[nodiscard]] QString programFile(const char* name) const
    {
        return program + QLatin1Char('/') + QLatin1String(name);
    }
    [[nodiscard]] QString serviceFile(const char* name) const
    {
        return service + QLatin1Char('/') + QLatin1String(name);
    }
};

// The service's host object: it owns the timers, the record queue, the sockets and the stores, and
// connects their events to the handlers. Creating it starts the count of every timer that is on at
// load; nothing fires until the event loop runs (or a test advances the schedule).
class frmTerminal final : public QObject {
    Q_OBJECT
public:
    // Production listens on the fixed ports on every interface; tests pass port 0 on 127.0.0.1.
    frmTerminal(const Clock& clock, HostFolders folders, HiddenValues hidden, EventLog& log,
                ListenerPorts ports = {}, const QHostAddress& address = QHostAddress::Any,
                QObject* parent = nullptr);
    ~frmTerminal() override;

    [[nodiscard]] TimerSchedule& timers() { return m_timers; }
    [[nodiscard]] const ServiceSettings& settings() const { return m_settings; }
    [[nodiscard]] RecordQueueX& recordQueue() { return m_queue; }
    [[nodiscard]] const HostFolders& folders() const { return m_folders; }
    [[nodiscard]] Listeners& listeners() { return m_listeners; }
    [[nodiscard]] Links& links() { return m_links; }
    [[nodiscard]] ForwardBuffer& forwardBuffer() { return m_forwardBuffer; }
    [[nodiscard]] SerialLink& serial() { return m_serial; }
    [[nodiscard]] RecordStore& recordStore() { return m_store; }
    [[nodiscard]] MonthFileStore& monthFileStore() { return m_monthFileStore; }
    [[nodiscard]] SqlStorage& sql() { return m_sql; }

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
    // What the service keeps when it stops: the buffered chunks and the queued record lines.
    void saveForNextStart();
    // Rewrites a journal that has grown or failed; what failed is logged once per journal.
    void keepJournal(RecordJournal& journal, const QList<QByteArray>& items, const QString& cause,
                     const QByteArray& what);
    void journal_sync_Timer();
    // Start-up: the rows an earlier run kept for the month files and the SQL server come back.
    void loadKeptRows();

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
    HostFolders m_folders;
    HiddenValues m_hidden;
    EventLog& m_log;
    TimerSchedule m_timers;
    // The setting variables: loaded by the start-up step, read by every part through references.
    ServiceSettings m_settings;
    // What keeps the queued lines and the buffered chunks when the process dies; declared before
    // the queue and the buffer, which hold pointers to them.
    RecordJournal m_queueJournal;
    RecordJournal m_bufferJournal;
    RecordQueueX m_queue;
    ForwardBuffer m_forwardBuffer;
    Listeners m_listeners;
    Links m_links;
    MonthFiles m_monthFiles;
    MonthFileStore m_monthFileStore;
    SqlStorage m_sql;
    MonthTableJob m_monthTableJob;
    BufferForwarding m_forwarding;
    RecordStore m_store;
    RecordPump m_pump;
    MonthFileRetention m_retention;
    SerialLink m_serial;
    bool m_unloaded = false;
    // The start-up step put the lines of "queue.dat" back on the queue (or found no file).
    bool m_queueRestored = false;

    HostTimer* m_Starttimer = nullptr;
    HostTimer* m_Timer4 = nullptr;
    HostTimer* m_bufferbackup = nullptr;
    HostTimer* m_Timer3 = nullptr;
    HostTimer* m_Timer1 = nullptr;
    HostTimer* m_DBbereinigungtimer = nullptr;
};

} // namespace rufwerk
