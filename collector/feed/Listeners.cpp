/*
 * Owns the four listener arrays and one client budget they all share, and routes each
 * ClientSenders call to its array. m_budget is constructed before the arrays, which keep its
 * address. Two timer ticks drive the class: Timer3 reopens the listeners, and Lanueberwachung
 * sends the link status, ends a refusal burst and lets the arrays accept again. Refusals from
 * every port go through one RefusalBursts, so only the first refusal of a burst emits
 * clientsRefused.
 */
#include "feed/Listeners.h"

#include "feed/MonitorFeed.h"

namespace rufwerk {

Listeners::Listeners(ListenerPorts ports, const QHostAddress& address, ListenerLimits limits, int clientBound,
                     QObject* parent)
    : QObject(parent), m_budget(clientBound), m_monitor(address, ports.monitor, limits, this),
      m_pbxForward(address, ports.pbxForward, limits, this),
      m_acdForward(address, ports.acdForward, limits, this),
      m_bufferForward(address, ports.bufferForward, limits, this)
{
    // Only port 5000 can hold back the main link, so only its room-again signal is passed on.
    connect(&m_pbxForward, &ListenerArray::roomAgain, this, &Listeners::pbxForwardRoomAgain);
    for (ListenerArray* array : {&m_monitor, &m_pbxForward, &m_acdForward, &m_bufferForward}) {
        array->shareClientBudget(&m_budget);
        // The array is captured so that the log text names the port that refused.
        connect(array, &ListenerArray::clientRefused, this,
                [this, array] { clientRefused(array->listeningPort()); });
    }
}

void Listeners::clientRefused(quint16 port)
{
    // refused() tells whether this refusal opens a new burst; the Lanueberwachung tick ends the
    // burst.
    if (m_refusals.refused())
        emit clientsRefused(ClientRefusalMessage(port, m_budget.inUse(), m_budget.bound()));
}

QByteArray ClientRefusalMessage(quint16 port, int connected, int bound)
{
    // With a bound of 1000 and 1000 clients in use, the budget text is chosen. With 10 in use, the
    // accept failed for another reason.
    if (connected >= bound)
        return "Clients refused from port " + QByteArray::number(port) +
               " on: the four listening ports hold " + QByteArray::number(connected) +
               " clients together, the most the service takes; further clients are closed at once until some "
               "leave";
    return "A client of port " + QByteArray::number(port) +
           " could not be accepted (no file handle or element free); further clients are refused until "
           "there is room";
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
    // Flag k of ReadLinkFlags is link k + 1, kept as "1" or "0" in entries 1 to 11.
    for (std::size_t k = 0; k < flags.size(); ++k)
        m_linkStatus[k + 1] = flags[k] ? "1" : "0";
    m_linkStatus[0] = BuildLinkStatusMessage(flags, recordQueueCount);
    SendToMonitorClients(m_linkStatus[0]);
    // Runs after the message is sent, so one quiet tick closes the burst.
    m_refusals.tick();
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
    // Only the clients of port 5000 are asked; the other ports never hold the source.
    return m_pbxForward.holdsSource(nowMs);
}

} // namespace rufwerk
