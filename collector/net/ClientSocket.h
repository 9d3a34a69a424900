#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>

namespace rufwerk {

// A TCP client socket with the members the link handlers were written against: a numeric state
// (7 connected, every other value not), remote host and port set before Connect, Connect that
// returns at once, GetData that hands over everything received and not yet read, and Close that is
// harmless on a closed socket. Bytes pass unchanged in both directions.
class ClientSocket final : public QObject {
    Q_OBJECT
public:
    // The most one arrival (one GetData) holds.
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    // The state numbers callers see; only Connected is ever tested.
    enum StateValue : qint16 {
        Closed = 0,
        Open = 1,
        Listening = 2,
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        Closing = 8,
        Error = 9,
    };

    explicit ClientSocket(QObject* parent = nullptr);

    [[nodiscard]] qint16 State() const;

    void setRemoteHost(const QByteArray& host) { m_remoteHost = host; }
    [[nodiscard]] const QByteArray& RemoteHost() const { return m_remoteHost; }
    void setRemotePort(qint32 port) { m_remotePort = port; }
    [[nodiscard]] qint32 RemotePort() const { return m_remotePort; }

    // Starts an attempt to RemoteHost:RemotePort and returns at once; drops a connection or attempt
    // that is still there. A port outside 1 to 65535 gives the error state without an attempt.
    void Connect();
    // Closes the connection or attempt at once, discarding what was not read. Harmless when closed.
    void Close();
    // Everything received and not yet read (empty when nothing is waiting).
    [[nodiscard]] QByteArray GetData();
    // How many received bytes wait to be read. While they are not read, at most kReadBufferBytes
    // are taken from the connection; the sender waits in TCP for the rest.
    [[nodiscard]] qint64 bytesWaiting() const { return m_socket.bytesAvailable(); }

signals:
    // Data has arrived; bytesTotal is what is waiting now.
    void DataArrival(qint32 bytesTotal);

private:
    QTcpSocket m_socket;
    QByteArray m_remoteHost;
    qint32 m_remotePort = 0;
    bool m_failed = false;
};

} // namespace rufwerk
