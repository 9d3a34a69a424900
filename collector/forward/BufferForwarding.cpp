#include "forward/BufferForwarding.h"

#include "core/ChunkFile.h"
#include "forward/ForwardBuffer.h"
#include "net/ListenerArray.h"

#include <QDir>

namespace rufwerk {

int DrainForwardBuffer(ForwardBuffer& buffer, ListenerArray& clients)
{
    int handedOver = 0;
    const int elements = clients.count();
    for (int i = 1; i < elements && !buffer.isEmpty(); ++i) {
        if (!clients.isConnected(i))
            continue;
        // A client that does not keep up is passed over rather than closed, so the chunks it
        // already holds are not thrown away and the next chunk goes to a client that reads.
        if (!clients.hasRoomFor(i, buffer.first().size()))
            continue;
        if (!clients.sendTo(i, buffer.first()))
            continue; // the element is closed; the chunk waits for the next client
        // Out of the process before the journal counts it as handed out.
        clients.flush(i);
        buffer.removeFirst();
        ++handedOver;
    }
    return handedOver;
}

BufferForwarding::BufferForwarding(ForwardBuffer& buffer, ListenerArray& clients, QString folder,
                                   std::function<void()> afterSaveStep)
    : m_buffer(buffer), m_clients(clients), m_folder(std::move(folder)),
      m_afterSaveStep(std::move(afterSaveStep))
{
}

QString BufferForwarding::bufferFilePath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(kBufferFileName));
}

void BufferForwarding::KvrBuffer_Timer()
{
    (void)DrainForwardBuffer(m_buffer, m_clients);
}

void BufferForwarding::bufferbackup_Timer()
{
    m_loadResult = {};
    if (m_journal) {
        const JournalContent journaled = RecordJournal::read(m_journal->path());
        m_loadResult.journal = journaled.status;
        // A journal left behind is newer than any save of "buffer.dat".
        if (journaled.status != JournalStatus::Missing)
            m_buffer.prepend(journaled.items);
    }
    if (m_loadResult.journal == JournalStatus::Missing)
        m_buffer.prepend(readChunkFile(bufferFilePath()).chunks);
    m_loaded = true;
    if (m_journal) {
        (void)m_journal->rewrite(m_buffer.rows(), &m_loadResult.journalError);
        m_buffer.attachJournal(m_journal);
    }
}

void BufferForwarding::bufferbackup_speichern_Timer()
{
    ++m_bufferSaveTicks;
    if (m_bufferSaveTicks >= 10) {
        (void)saveNow(); // a failed save keeps the old file; the next try is ten minutes later
        m_bufferSaveTicks = 0;
    }
    if (m_afterSaveStep)
        m_afterSaveStep();
}

bool BufferForwarding::saveNow(QString* error)
{
    return writeChunkFile(bufferFilePath(), m_buffer.rows(), error);
}

} // namespace rufwerk
