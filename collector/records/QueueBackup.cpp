#include "records/QueueBackup.h"

#include "core/ChunkFile.h"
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

QueueStart StartQueue(RecordQueueX& queue, RecordJournal& journal, const QString& queueFile)
{
    QueueStart start;
    const JournalContent journaled = RecordJournal::read(journal.path());
    start.journal = journaled.status;
    const ChunkFileContent saved = readChunkFile(queueFile);

    QList<QByteArray> lines;
    switch (saved.status) {
    case ChunkFileStatus::Missing:
        start.fileRestored = true;
        lines = journaled.items;
        break;
    case ChunkFileStatus::Unreadable:
        start.error = QStringLiteral("cannot read %1").arg(queueFile);
        lines = journaled.items;
        break;
    case ChunkFileStatus::Ok:
    case ChunkFileStatus::NotChunkFile:
    case ChunkFileStatus::Damaged:
        start.fileRestored = true;
        // A stop saves the file and then removes the journal, and a start writes the journal and
        // then removes the file: a process that died between the two leaves both with the same
        // lines. Different lines come from a file an earlier start could not read.
        lines = saved.chunks;
        if (journaled.status != JournalStatus::Missing && journaled.items != saved.chunks)
            lines += journaled.items;
        break;
    }
    for (const QByteArray& line : std::as_const(lines))
        queue.PushRecordLine(line);

    QString error;
    if (!journal.rewrite(queue.snapshot(), &error)) {
        start.error = error;
        // Without the journal, the file is the only place the lines are kept.
    } else if (saved.status != ChunkFileStatus::Missing && start.fileRestored && !QFile::remove(queueFile)) {
        start.error = QStringLiteral("cannot remove %1").arg(queueFile);
    }
    queue.attachJournal(&journal);
    return start;
}

} // namespace rufwerk
