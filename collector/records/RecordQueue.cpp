/*
 * Wraps one FIFOStack and mirrors it into an optional RecordJournal. Each push the FIFO accepts is
 * added to the journal. A pop alone leaves the journal unchanged until lineDone records the take,
 * so a line in flight is still journaled. m_count is refreshed after every push and pop.
 */
#include "records/RecordQueue.h"

#include "records/RecordJournal.h"

namespace rufwerk {

void RecordQueueX::InitRecordQueue()
{
    m_queue = std::make_unique<FIFOStack>();
    (void)m_queue->setSize(kCapacity);
}

void RecordQueueX::PushRecordLine(const QByteArray& line)
{
    if (!m_queue)
        return;
    const FifoError pushed = m_queue->Push(line); // a full queue drops the line
    m_count = m_queue->Count();
    // Only a line the FIFO accepted is journaled, so a dropped line never reappears after a
    // restart.
    if (pushed == FifoError::None && m_journal)
        m_journal->added(line);
}

void RecordQueueX::lineDone()
{
    if (m_journal)
        m_journal->taken();
}

QByteArray RecordQueueX::PopRecordLine()
{
    if (!m_queue)
        return {};
    const std::optional<QByteArray> item = m_queue->Pop();
    m_count = m_queue->Count();
    return item.value_or(QByteArray());
}

QList<QByteArray> RecordQueueX::snapshot() const
{
    QList<QByteArray> lines;
    if (!m_queue)
        return lines;
    FIFOStack copy = *m_queue;
    while (auto item = copy.Pop())
        lines.append(*item);
    return lines;
}

} // namespace rufwerk
