#include "host/frmTerminal.h"

#include "core/Clock.h"
#include "records/QueueBackup.h"

namespace rufwerk {

frmTerminal::frmTerminal(const Clock& clock, HostFolders folders, HiddenValues hidden, EventLog& log,
                         ListenerPorts ports, const QHostAddress& address, QObject* parent)
    : QObject(parent), m_clock(clock), m_folders(std::move(folders)), m_hidden(std::move(hidden)), m_log(log),
      m_timers(clock), m_queueJournal(m_folders.serviceFile(kQueueJournalName)),
      m_bufferJournal(m_folders.serviceFile(kBufferJournalName)), m_listeners(ports, address),
      m_links(m_settings, m_queue, m_forwardBuffer, m_listeners, clock, m_timers, log),
      m_monthFiles(m_folders.service, m_folders.program, m_hidden.MonthFileDbPassword, clock),
      m_monthFileStore(m_monthFiles, clock, log, m_folders.serviceFile(kMonthRowsJournalName)),
      m_sql(m_settings, m_hidden.CipherKey, clock, log, m_folders.serviceFile(kSqlRowsJournalName)),
      m_monthTableJob(m_settings, m_sql),
      m_forwarding(m_forwardBuffer, m_listeners.bufferForwardClients(), m_folders.service,
                   [this] { m_monthTableJob.onSaveTimerTick(); }),
      m_store(m_settings, clock, m_monthFileStore, &m_sql), m_pump(m_queue, m_store, m_listeners),
      m_retention(m_folders.service, m_settings, clock),
      m_serial(m_folders.program, m_settings, m_queue, m_forwardBuffer, m_listeners, clock, m_timers, log)
{
    // The main link waits while a port-5000 client that reads is far behind; it reads on from here.
    connect(&m_listeners, &Listeners::pbxForwardRoomAgain, &m_links, &Links::mainLinkMayGoOn);
    // A flood of clients on the four ports: one entry for the burst, not one per client.
    connect(&m_listeners, &Listeners::clientsRefused, this,
            [this](const QByteArray& text) { m_log.write(EventType::Error, 109, text); });
    // The timer inventory of the host: name, interval, on at load.
    m_Starttimer = addTimer(QStringLiteral("Starttimer"), 3000, true, &frmTerminal::Starttimer_Timer);
    m_Timer4 = addTimer(QStringLiteral("Timer4"), 25000, true, &frmTerminal::Timer4_Timer);
    m_bufferbackup = addTimer(QStringLiteral("bufferbackup"), 2000, true, &frmTerminal::bufferbackup_Timer);
    addTimer(QStringLiteral("bufferbackup_speichern"), 60000, true,
             &frmTerminal::bufferbackup_speichern_Timer);
    addTimer(QStringLiteral("KvrBuffer"), 333, true, &frmTerminal::KvrBuffer_Timer);
    addTimer(QStringLiteral("stack_timer"), 500, true, &frmTerminal::stack_timer_Timer);
    addTimer(QStringLiteral("Lanueberwachung"), 5000, true, &frmTerminal::Lanueberwachung_Timer);
    addTimer(QStringLiteral("Timoutzaehler"), 60000, true, &frmTerminal::Timoutzaehler_Timer);
    m_Timer3 = addTimer(QStringLiteral("Timer3"), 10000, true, &frmTerminal::Timer3_Timer);
    m_Timer1 = addTimer(QStringLiteral("Timer1"), 5000, false, &frmTerminal::Timer1_Timer);
    m_DBbereinigungtimer =
        addTimer(QStringLiteral("DBbereinigungtimer"), 60000, false, &frmTerminal::DBbereinigungtimer_Timer);
    // The journals reach the disk at least once a second while lines and chunks arrive.
    addTimer(QStringLiteral("journal_sync"), 1000, true, &frmTerminal::journal_sync_Timer);
    m_forwarding.setJournal(&m_bufferJournal);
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
    m_settings = LoadSettings(m_folders.programFile("rufwerk.ini"), m_hidden.CipherKey,
                              [this] { m_serial.InitComPort(); });
    if (!m_settings.FileRefusal.isEmpty())
        m_log.write(EventType::Error, 109,
                    "Settings not read, every setting has its default: " +
                        m_settings.FileRefusal.toLocal8Bit());
    m_sql.ensureStartupTables();
    loadKeptRows();
    m_queue.InitRecordQueue();
    // Lines that the last run queued and did not store go first, in their order.
    const QueueStart start = StartQueue(m_queue, m_queueJournal, m_folders.serviceFile(kQueueFileName));
    m_queueRestored = start.fileRestored;
    if (start.journal == JournalStatus::Damaged || start.journal == JournalStatus::NotJournal)
        m_log.write(EventType::Error, 109,
                    "Record journal damaged: the lines before the damage are back on the queue");
    if (!start.error.isEmpty())
        m_log.write(EventType::Error, 109,
                    "Queued record lines of the last run not restored: " + start.error.toLocal8Bit());
    m_links.LoadBranchPbxTable(m_folders.programFile("stadat.mdb"), m_hidden.StadatDbPassword);
    m_timers.setEnabled(m_Timer1, true);
    m_timers.setEnabled(m_Starttimer, false);
}

void frmTerminal::loadKeptRows()
{
    const std::pair<KeptRows::Loaded, QByteArray> loads[] = {
        {m_monthFileStore.loadKeptRows(), "month files"},
        {m_sql.loadKeptRows(), "the SQL server"},
    };
    for (const auto& [loaded, store] : loads) {
        if (loaded.journal == JournalStatus::Damaged || loaded.journal == JournalStatus::NotJournal)
            m_log.write(EventType::Error, 109,
                        "Journal of the call records kept for " + store +
                            " damaged: the records before the damage are kept");
        if (!loaded.error.isEmpty())
            m_log.write(EventType::Error, 109,
                        "Journal of the call records kept for " + store +
                            " not written: " + loaded.error.toLocal8Bit());
    }
}

void frmTerminal::Timer4_Timer()
{
    m_timers.setEnabled(m_DBbereinigungtimer, true);
    m_timers.setEnabled(m_Timer4, false);
}

void frmTerminal::NTService1_Start()
{
    if (m_unloaded)
        return; // a request that arrives after the stop, before the process ends
    Timer3_Timer();
    m_timers.setEnabled(m_Timer3, true);
}

void frmTerminal::NTService1_Stop()
{
    m_links.closeMainLinks();
    m_timers.setEnabled(m_Timer3, false);
    Form_Unload();
}

void frmTerminal::NTService1_Pause()
{
    if (m_unloaded)
        return; // a request that arrives after the stop, before the process ends
    m_links.closeMainLinks();
    m_timers.setEnabled(m_Timer3, false);
    m_log.write(EventType::Error, 109, "Service paused");
}

void frmTerminal::NTService1_Continue()
{
    if (m_unloaded)
        return; // a request that arrives after the stop, before the process ends
    m_timers.setEnabled(m_Timer3, true);
    m_log.write(EventType::Information, 110, "Service continued");
}

void frmTerminal::NTService1_Control(qint32) {}

void frmTerminal::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_links.closeMainLinks();
    m_timers.stopAll();
    saveForNextStart();
    emit unloaded();
}

void frmTerminal::saveForNextStart()
{
    // Text still waiting for its line end would die with the process: it goes on as it stands.
    m_links.handOnHeldText();
    m_serial.handOnCollectedText();
    QString error;
    // A stop before the load (2 s after the start) would put the empty buffer over the chunks that
    // the file still holds: it stays for the next run.
    if (m_forwarding.loaded()) {
        if (!m_forwarding.saveNow(&error))
            m_log.write(EventType::Error, 109, "Forward buffer not saved at stop: " + error.toLocal8Bit());
        // The file holds every chunk now; otherwise the journal still does.
        else if (!m_bufferJournal.remove(&error))
            m_log.write(EventType::Error, 109, error.toLocal8Bit());
    }
    // Before the start-up step no queue exists and nothing waits in it; a file that was not put back
    // on the queue stays for the next run (and the journal holds what is queued).
    if (m_queueRestored) {
        if (!SaveQueuedLines(m_queue, m_folders.serviceFile(kQueueFileName), &error))
            m_log.write(EventType::Error, 109,
                        "Queued record lines not saved at stop: " + error.toLocal8Bit());
        else if (!m_queueJournal.remove(&error))
            m_log.write(EventType::Error, 109, error.toLocal8Bit());
    }
    // What stays of a journal reaches the disk before the process ends.
    (void)m_queueJournal.sync();
    (void)m_bufferJournal.sync();
    // Rows kept for a store stay in their journals until the store takes them, across the stop.
    (void)m_monthFileStore.keptRows().keepJournal();
    (void)m_sql.keptRows().keepJournal();
}

void frmTerminal::keepJournal(RecordJournal& journal, const QList<QByteArray>& items, const QString& cause,
                              const QByteArray& what)
{
    QString error;
    if (journal.rewrite(items, &error))
        m_log.clear(cause);
    else
        m_log.writeOnce(cause, EventType::Error, 109, what + " not written: " + error.toLocal8Bit());
}

void frmTerminal::journal_sync_Timer()
{
    for (RecordJournal* journal : {&m_queueJournal, &m_bufferJournal}) {
        QString error;
        if (journal->sync(&error))
            m_log.clear(journal->path());
        else
            m_log.writeOnce(journal->path(), EventType::Error, 109, error.toLocal8Bit());
    }
    for (KeptRows* kept : {&m_monthFileStore.keptRows(), &m_sql.keptRows()}) {
        QString error;
        if (kept->keepJournal(&error))
            m_log.clear(kept->journalPath());
        else
            m_log.writeOnce(kept->journalPath(), EventType::Error, 109, error.toLocal8Bit());
    }
}

void frmTerminal::bufferbackup_Timer()
{
    m_forwarding.bufferbackup_Timer();
    m_timers.setEnabled(m_bufferbackup, false);
    const BufferForwarding::LoadResult& load = m_forwarding.loadResult();
    if (load.journal == JournalStatus::Damaged || load.journal == JournalStatus::NotJournal)
        m_log.write(EventType::Error, 109,
                    "Forward buffer journal damaged: the chunks before the damage are back in the buffer");
    if (!load.journalError.isEmpty())
        m_log.writeOnce(QStringLiteral("buffer-journal"), EventType::Error, 109,
                        "Forward buffer journal not written: " + load.journalError.toLocal8Bit());
}

void frmTerminal::bufferbackup_speichern_Timer()
{
    m_forwarding.bufferbackup_speichern_Timer();
}

void frmTerminal::KvrBuffer_Timer()
{
    m_forwarding.KvrBuffer_Timer();
    if (m_forwardBuffer.journal() && m_bufferJournal.needsRewrite())
        keepJournal(m_bufferJournal, m_forwardBuffer.rows(), QStringLiteral("buffer-journal"),
                    "Forward buffer journal");
}

void frmTerminal::stack_timer_Timer()
{
    m_pump.stack_timer_Timer();
    // Rows a store could not take yet, on every tick: the queue may be empty by the time it takes them.
    m_monthFileStore.retryKept();
    m_sql.retryKept();
    if (m_queue.journal() && m_queueJournal.needsRewrite())
        keepJournal(m_queueJournal, m_queue.snapshot(), QStringLiteral("queue-journal"), "Record journal");
}

void frmTerminal::Lanueberwachung_Timer()
{
    m_listeners.Lanueberwachung_Timer(&m_links, m_queue.RecordQueueCount());
}

void frmTerminal::Timoutzaehler_Timer()
{
    m_links.Timoutzaehler_Timer();
}

void frmTerminal::Timer3_Timer()
{
    m_listeners.Timer3_Timer();
    m_timers.setEnabled(m_Timer3, false);
}

void frmTerminal::Timer1_Timer()
{
    m_links.Timer1_Timer();
}

void frmTerminal::DBbereinigungtimer_Timer()
{
    (void)m_retention.DBbereinigungtimer_Timer();
}

} // namespace rufwerk
