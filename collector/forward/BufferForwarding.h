#pragma once

#include "records/RecordJournal.h"

#include <QString>
#include <functional>

namespace rufwerk {

class ForwardBuffer;
class ListenerArray;

inline constexpr char kBufferFileName[] = "buffer.dat";
// The journal of the forward buffer: every chunk appended and every chunk handed out.
inline constexpr char kBufferJournalName[] = "buffer.jnl";

// Hands each chunk of the forward buffer to exactly one client of port 6000, oldest chunk to the
// connected client with the lowest element, one chunk per client per tick. A chunk that a client
// could not take (not connected, too much unsent data, a failed send) stays in the buffer.
// Returns the number of chunks handed over.
int DrainForwardBuffer(ForwardBuffer& buffer, ListenerArray& clients);

// The timers of the forward buffer: the drain, the load 2 s after start and the save every tenth
// 60-second tick. The buffer, the clients and this object live as long as the host.
class BufferForwarding final {
public:
    // folder (the service's own) holds "buffer.dat". afterSaveStep runs on every 60-second tick after the
    // save step (the month-table job); it may be empty.
    BufferForwarding(ForwardBuffer& buffer, ListenerArray& clients, QString folder,
                     std::function<void()> afterSaveStep = {});

    // KvrBuffer, every 333 ms.
    void KvrBuffer_Timer();
    // bufferbackup, once 2 s after start: loads the chunks of the last run in front of the
    // buffer, then starts the journal (when one is set) holding exactly the buffer's rows. The
    // chunks come from the journal when there is one (the last run ended without its stop, which
    // removes it), else from "buffer.dat". A missing, unreadable or damaged "buffer.dat" is not
    // reported; of a damaged file or journal the whole chunks before the damage are taken. The
    // caller switches the timer off and reports loadResult().
    void bufferbackup_Timer();
    // bufferbackup_speichern, every 60 s: saves on every tenth tick, then runs the month-table job.
    void bufferbackup_speichern_Timer();

    // Saves the buffer to "buffer.dat" now (also when the service stops). The previous file stays
    // whole when this fails.
    [[nodiscard]] bool saveNow(QString* error = nullptr);
    // Whether the load step has run: until then the buffer lacks the file's chunks, and a save
    // would put the empty buffer over them.
    [[nodiscard]] bool loaded() const { return m_loaded; }

    // The journal that keeps the buffer across a crash; it must outlive this object. Set before
    // the load; without one nothing is journaled.
    void setJournal(RecordJournal* journal) { m_journal = journal; }
    [[nodiscard]] RecordJournal* journal() const { return m_journal; }
    struct LoadResult {
        JournalStatus journal = JournalStatus::Missing;
        QString journalError; // the journal could not be started
    };
    [[nodiscard]] const LoadResult& loadResult() const { return m_loadResult; }

    [[nodiscard]] qint16 BufferSaveTicks() const { return m_bufferSaveTicks; }
    [[nodiscard]] QString bufferFilePath() const;
    void setAfterSaveStep(std::function<void()> job) { m_afterSaveStep = std::move(job); }

private:
    ForwardBuffer& m_buffer;
    ListenerArray& m_clients;
    QString m_folder;
    std::function<void()> m_afterSaveStep;
    qint16 m_bufferSaveTicks = 0;
    bool m_loaded = false;
    RecordJournal* m_journal = nullptr;
    LoadResult m_loadResult;
};

} // namespace rufwerk
