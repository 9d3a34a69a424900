#include "feed/Listeners.h"

#include "feed/MonitorFeed.h"

namespace rufwerk {

Listeners::Listeners(ListenerPorts ports, const QHostAddress& address, ListenerLimits limits, QObject* parent)
    : QObject(parent), m_monitor(address, ports.monitor, limits, this),
      m_pbxForward(address, ports.pbxForward, limits, this),
      m_acdForward(address, ports.acdForward, limits, this),
      m_bufferForward(address, ports.bufferForward, limits, this)
{
    connect(&m_pbxForward, &ListenerArray::roomAgain, this, &Listeners::pbxForwardRoomAgain);
}

void Listeners::Timer3_Timer()
{
    // A port held by another program stays closed until the next reopening; nothing is reported.
    for (ListenerArray* array : {&m_monitor, &m_pbxForward, &m_acdForward, &m_bufferForward})
        (void)array->listen();
}

void Listeners::Lanueberwachung_Timer(const LinkStates* links, qint32 recordQueueCount)
{
    const LinkFlags flags = ReadLinkFlags(links);
    for (std::size_t k = 0; k < flags.size(); ++k)
        m_linkStatus[k + 1] = flags[k] ? "1" : "0";
    m_linkStatus[0] = BuildLinkStatusMessage(flags, recordQueueCount);
    SendToMonitorClients(m_linkStatus[0]);
    // A listener that stopped accepting after an accept failure takes clients again from here on.
    for (ListenerArray* array : {&m_monitor, &m_pbxForward, &m_acdForward, &m_bufferForward})
        array->resumeAcceptingAfterError();
}

void Listeners::SendToMonitorClients(const QByteArray& text)
{
    m_monitor.sendToAll(text);
}

void Listeners::SendToPbxForwardClients(const QByteArray& text)
{
    m_pbxForward.sendToAll(text);
}

void Listeners::SendToAcdForwardClients(const QByteArray& text)
{
    m_acdForward.sendToAll(text);
}

bool Listeners::PbxForwardClientsHoldSource(qint64 nowMs)
{
    return m_pbxForward.holdsSource(nowMs);
}

} // namespace rufwerk
