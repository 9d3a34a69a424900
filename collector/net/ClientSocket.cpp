#include "net/ClientSocket.h"

#include <limits>

namespace rufwerk {

ClientSocket::ClientSocket(QObject* parent) : QObject(parent)
{
    // Reads come in bounded pieces: a sender faster than the service then waits in TCP instead of
    // piling megabytes into one arrival, which would also be forwarded to clients as one block.
    // The bound is not smaller because each arrival costs a round of calls for every forwarding
    // client; with smaller pieces those calls, not the bytes, limit a fast stream.
    m_socket.setReadBufferSize(kReadBufferBytes);
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        const qint64 waiting = m_socket.bytesAvailable();
        emit DataArrival(static_cast<qint32>(qMin<qint64>(waiting, std::numeric_limits<qint32>::max())));
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // A refused or lost connection stays visible as the error state until the next Connect or
        // Close; the peer closing in order ends up closed like a Close.
        if (m_socket.error() != QAbstractSocket::RemoteHostClosedError)
            m_failed = true;
    });
}

qint16 ClientSocket::State() const
{
    switch (m_socket.state()) {
    case QAbstractSocket::UnconnectedState:
        return m_failed ? Error : Closed;
    case QAbstractSocket::HostLookupState:
        return ResolvingHost;
    case QAbstractSocket::ConnectingState:
        return Connecting;
    case QAbstractSocket::ConnectedState:
        return Connected;
    case QAbstractSocket::BoundState:
        return Open;
    case QAbstractSocket::ListeningState:
        return Listening;
    case QAbstractSocket::ClosingState:
        return Closing;
    }
    return Error;
}

void ClientSocket::Connect()
{
    m_socket.abort();
    m_failed = false;
    if (m_remotePort < 1 || m_remotePort > 65535) {
        m_failed = true;
        return;
    }
    m_socket.connectToHost(QString::fromLatin1(m_remoteHost), static_cast<quint16>(m_remotePort));
}

void ClientSocket::Close()
{
    m_socket.abort();
    m_failed = false;
}

QByteArray ClientSocket::GetData()
{
    // Asking for exactly what waits lets the socket hand over its buffer without a copy when the
    // arrival came in one piece, as it does with the bounded read buffer (readAll always copies).
    return m_socket.read(m_socket.bytesAvailable());
}

} // namespace rufwerk
