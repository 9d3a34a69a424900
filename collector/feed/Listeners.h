#pragma once

#include "feed/ClientSenders.h"
#include "feed/ListenerPorts.h"
#include "net/ListenerArray.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <array>

namespace rufwerk {

// The four listening ports and what the service sends on them. Production listens on every
// interface on the fixed ports; tests pass 127.0.0.1 and port 0. The clients of the four ports
// together are bounded by clientBound (see ClientBudget): a client over it is closed at once.
class Listeners final : public QObject, public ClientSenders {
    Q_OBJECT
public:
    explicit Listeners(ListenerPorts ports = {}, const QHostAddress& address = QHostAddress::Any,
                       ListenerLimits limits = {}, int clientBound = clientBoundOfThisProcess(),
                       QObject* parent = nullptr);

    // Tick of Timer3 (and called at once on the Start request): reopens the four listeners in the
    // order 4728, 5000, 5001, 6000; a port that cannot be listened on is skipped. Connected clients
    // stay. The caller switches Timer3 off afterwards.
    void Timer3_Timer();

    // Tick of Lanueberwachung (every 5 s): records the link flags, builds the link-status message
    // and sends it to the monitor clients. links may be null (every flag "0"). A burst of refused
    // clients with no refusal since the last tick is over.
    void Lanueberwachung_Timer(const LinkStates* links, qint32 recordQueueCount);

    void SendToMonitorClients(const QByteArray& text) override;
    void SendToPbxForwardClients(const QByteArray& text) override;
    void SendToAcdForwardClients(const QByteArray& text) override;
    [[nodiscard]] bool PbxForwardClientsHoldSource(qint64 nowMs) override;

    // Entry 0: the last link-status message; entries 1 to 11: the flag of each link from the last tick.
    [[nodiscard]] const QByteArray& LinkStatus(int entry) const
    {
        return m_linkStatus.at(static_cast<std::size_t>(entry));
    }

    [[nodiscard]] ListenerArray& monitorClients() { return m_monitor; }
    [[nodiscard]] ListenerArray& pbxForwardClients() { return m_pbxForward; }
    [[nodiscard]] ListenerArray& acdForwardClients() { return m_acdForward; }
    // The clients of port 6000, which the buffer drain hands chunks to.
    [[nodiscard]] ListenerArray& bufferForwardClients() { return m_bufferForward; }
    [[nodiscard]] const ClientBudget& clientBudget() const { return m_budget; }

signals:
    // The main link waited for the clients of port 5000 and may go on (ask again).
    void pbxForwardRoomAgain();
    // The first client refused after a quiet tick, on any of the four ports: text is the event-log
    // entry for the whole burst.
    void clientsRefused(const QByteArray& text);

private:
    void clientRefused(quint16 port);

    // Declared before the arrays, which hold its address until they are gone.
    ClientBudget m_budget;
    RefusalBursts m_refusals;
    ListenerArray m_monitor;
    ListenerArray m_pbxForward;
    ListenerArray m_acdForward;
    ListenerArray m_bufferForward;
    std::array<QByteArray, 21> m_linkStatus;
};

// The event-log entry for a burst of clients refused, the first on port: the bound of the four ports
// together is reached (connected of bound clients), or a client could not be accepted otherwise (no
// file handle free, or every element of the port in use).
[[nodiscard]] QByteArray ClientRefusalMessage(quint16 port, int connected, int bound);

} // namespace rufwerk
