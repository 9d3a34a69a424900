#include "pump/RecordPump.h"

#include "feed/ClientSenders.h"
#include "pump/RecordStore.h"
#include "records/RecordQueue.h"

namespace rufwerk {

std::optional<int> MonitorLinkNumber(const QByteArray& line)
{
    if (line.size() < 12)
        return std::nullopt;
    const char letter = line[11];
    if (letter == ' ')
        return 1;
    if (letter >= 'B' && letter <= 'J')
        return letter - 'A' + 1;
    return std::nullopt;
}

std::optional<QByteArray> RecordMessageFor(const QByteArray& line)
{
    const std::optional<int> link = MonitorLinkNumber(line);
    if (!link)
        return std::nullopt;
    return QByteArrayLiteral("SMDR_") + QByteArray::number(*link) + line + QByteArrayLiteral("\r\n");
}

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
    if (const std::optional<QByteArray> message = RecordMessageFor(line))
        m_senders.SendToMonitorClients(*message);
}

} // namespace rufwerk
