#include "records/QueueBackup.h"

#include "forward/ChunkFile.h"
#include "records/RecordQueue.h"

#include <QFile>

namespace rufwerk {

bool SaveQueuedLines(const RecordQueueX& queue, const QString& path, QString* error)
{
    return writeChunkFile(path, queue.snapshot(), error);
}

bool RestoreQueuedLines(RecordQueueX& queue, const QString& path, QString* error)
{
    if (!queue.exists()) {
        if (error)
            *error = QStringLiteral("the record queue does not exist yet");
        return false;
    }
    const ChunkFileContent content = readChunkFile(path);
    switch (content.status) {
    case ChunkFileStatus::Missing:
        return true;
    case ChunkFileStatus::Unreadable:
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    case ChunkFileStatus::Ok:
    case ChunkFileStatus::NotChunkFile:
    case ChunkFileStatus::Damaged:
        break;
    }
    for (const QByteArray& line : content.chunks)
        queue.PushRecordLine(line);
    // Once the lines are back on the queue the file must go, or a later start would queue them twice.
    if (!QFile::remove(path)) {
        if (error)
            *error = QStringLiteral("cannot remove %1").arg(path);
        return false;
    }
    return true;
}

} // namespace rufwerk
