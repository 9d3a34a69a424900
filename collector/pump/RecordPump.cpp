#include "pump/RecordPump.h"

#include "feed/ClientSenders.h"
#include "feed/MonitorFeed.h"
#include "pump/RecordStore.h"
#include "records/RecordQueue.h"

namespace rufwerk {

RecordPump::RecordPump(RecordQueueX& queue, RecordStore& store, ClientSenders& senders)
    : m_queue(queue), m_store(store), m_senders(senders)
{
}

void RecordPump::stack_timer_Timer()
{
    if (m_queue.RecordQueueCount() == 0)
        return;
    const QByteArray line = m_queue.PopRecordLine();
    m_store.StoreRecordLine(line);
    if (const std::optional<QByteArray> message = BuildRecordMessage(line))
        m_senders.SendToMonitorClients(*message);
    // Only now: a process that dies before this line gets the line back at its next start.
    m_queue.lineDone();
}

} // namespace rufwerk
