#pragma once

#include <QByteArray>

namespace rufwerk {

// The three send procedures of the listening ports: each sends one text, unchanged, to every
// connected client of its port. The link, pump and serial handlers reach the ports only through
// this interface, so their tests can record what would have been sent.
class ClientSenders {
public:
    virtual ~ClientSenders() = default;
    virtual void SendToMonitorClients(const QByteArray& text) = 0;    // port 4728
    virtual void SendToPbxForwardClients(const QByteArray& text) = 0; // port 5000
    virtual void SendToAcdForwardClients(const QByteArray& text) = 0; // port 5001

    // Asked before the main link is read (nowMs a steady clock): true while a client of port 5000
    // that keeps reading is far behind, so the main link waits and TCP holds the rest.
    [[nodiscard]] virtual bool PbxForwardClientsHoldSource(qint64 nowMs)
    {
        Q_UNUSED(nowMs);
        return false;
    }
};

// The state of the eleven links for the link-status message: link 1 main, 2 to 10 branches,
// 11 the ACD stream. A link counts as connected only in the connected state.
class LinkStates {
public:
    virtual ~LinkStates() = default;
    [[nodiscard]] virtual bool isConnected(int link) const = 0;
};

} // namespace rufwerk
