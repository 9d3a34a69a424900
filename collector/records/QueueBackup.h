#pragma once

#include "records/RecordJournal.h"

#include <QString>

namespace rufwerk {

class RecordQueueX;

inline constexpr char kQueueFileName[] = "queue.dat";
// The journal of the record queue: every line queued and every line stored since the last start.
inline constexpr char kQueueJournalName[] = "queue.jnl";

// Saves every queued record line, oldest first, to path (written beside it and renamed over it,
// so a failed save leaves an earlier file whole). The queue is not changed.
[[nodiscard]] bool SaveQueuedLines(const RecordQueueX& queue, const QString& path, QString* error = nullptr);

// Puts the lines saved in path back on the queue in their order, then removes the file. The queue
// must exist (InitRecordQueue) and should be empty so the saved lines come first. No file: nothing
// to do, true. A damaged file gives back the whole lines before the damage and is removed too.
// Returns false (file kept) when the queue does not exist or the file cannot be read or removed.
[[nodiscard]] bool RestoreQueuedLines(RecordQueueX& queue, const QString& path, QString* error = nullptr);

struct QueueStart {
    // The lines of the queue file are on the queue (or there was no such file): a save at the
    // stop may replace the file.
    bool fileRestored = false;
    // What the journal looked like; Damaged and NotJournal are worth a word in the event log.
    JournalStatus journal = JournalStatus::Missing;
    // Why the file was not restored or the journal not started; empty when both worked.
    QString error;
};

// The start-up step of the queue: puts back every line that the last run queued and did not store,
// in order, then attaches the journal, rewritten to hold exactly the queued lines. The lines come
// from the journal when the last run ended without its stop, from the queue file when the stop
// saved them there, and from both, the file's first, when they differ (a file that could not be
// restored at an earlier start). The queue file is removed once the journal holds its lines; it
// is kept when the journal cannot be written. The queue must exist and be empty.
[[nodiscard]] QueueStart StartQueue(RecordQueueX& queue, RecordJournal& journal, const QString& queueFile);

} // namespace rufwerk
