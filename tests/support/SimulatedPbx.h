#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace rufwerk::test {

// The fields of one call for a print line; the columns are those of the network layout.
struct Call {
    QByteArray type = "IVOT";         // "IVIN", "PIN ", "ITRS", "IVOT", "POT ", "ALB "
    QByteArray time = "10:30";        // hh:mm
    QByteArray line = "017";          // line number
    QByteArray duration = "00:03:00"; // hh:mm:ss
    QByteArray extension = "0815";
    QByteArray number = "0301234567"; // no "-" or "+": the collector cuts lines there
    QByteArray ringOrCharge = "0:20"; // incoming: ring time m:ss; outgoing: the charge, e.g. "12.50"
    QByteArray account = "";
};

// One print line of a telephone system (without its line end).
[[nodiscard]] QByteArray printLine(const Call& call);

// A telephone system on a loopback port, for tests and demos: the collector connects to it and it
// sends print lines, ACD data, lines in pieces or junk to every connected collector. It can drop
// the link (close and stop listening) and restore it on the same port.
class SimulatedPbx final : public QObject {
    Q_OBJECT
public:
    explicit SimulatedPbx(quint16 port = 0, QObject* parent = nullptr);
    // On another loopback address (127.0.0.0/8), for a second system that must not share the
    // first one's address.
    explicit SimulatedPbx(const QHostAddress& address, quint16 port = 0, QObject* parent = nullptr);

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] bool listening() const { return m_server.isListening(); }
    [[nodiscard]] int connectedCount() const;
    // Waits (running the event loop) until at least n collectors are connected.
    bool waitForConnections(int n, int timeoutMs);

    // Sends bytes as they are to every connected collector.
    void send(const QByteArray& bytes);
    // Sends a print line with CR LF.
    void sendLine(const QByteArray& line) { send(line + "\r\n"); }
    // Sends bytes in the given pieces, letting the event loop run in between so they arrive apart.
    void sendInPieces(const QByteArray& bytes, const QList<int>& cutPositions);
    // Sends n bytes of junk (all byte values, NUL included, no CR LF).
    void sendJunk(int n);

    // Closes every connection and stops listening: the telephone system is gone.
    void drop();
    // Listens again on the same port.
    bool restore();

private:
    void onNewConnection();

    QTcpServer m_server;
    QHostAddress m_address;
    quint16 m_port = 0;
    QList<QPointer<QTcpSocket>> m_clients;
};

} // namespace rufwerk::test
