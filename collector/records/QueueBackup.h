#pragma once

#include <QString>

namespace rufwerk {

class RecordQueueX;

inline constexpr char kQueueFileName[] = "queue.dat";

// Saves every queued record line, oldest first, to path (written beside it and renamed over it,
// so a failed save leaves an earlier file whole). The queue is not changed.
[[nodiscard]] bool SaveQueuedLines(const RecordQueueX& queue, const QString& path, QString* error = nullptr);

// Puts the lines saved in path back on the queue in their order, then removes the file. The queue
// must exist (InitRecordQueue) and should be empty so the saved lines come first. No file: nothing
// to do, true. A damaged file gives back the whole lines before the damage and is removed too.
// Returns false (file kept) when the queue does not exist or the file cannot be read or removed.
[[nodiscard]] bool RestoreQueuedLines(RecordQueueX& queue, const QString& path, QString* error = nullptr);

} // namespace rufwerk
