#include "net/ListenerArray.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace rufwerk {

ListenerArray::ListenerArray(QHostAddress address, quint16 port, ListenerLimits limits, QObject* parent)
    : QObject(parent), m_address(std::move(address)), m_port(port), m_limits(limits),
      m_server(new QTcpServer(this))
{
    // Many clients may connect at once (monitors after a restart of the service). With the usual
    // short backlog the kernel drops some of those handshakes half-way: such a client believes it
    // is connected, never sends, and is never accepted, so it would wait for data for ever.
    m_server->setListenBacklogSize(kListenBacklog);
    connect(m_server, &QTcpServer::newConnection, this, &ListenerArray::acceptPending);
    // Qt stops accepting after a hard accept failure (for example no file handles left); that
    // request is refused and accepting resumes on a later tick instead of spinning here.
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        m_acceptPaused = true;
        ++m_refused;
        emit clientRefused();
    });
}

ListenerArray::~ListenerArray()
{
    for (const Client& client : m_clients) {
        if (client.socket) {
            client.socket->disconnect(this);
            client.socket->abort();
            if (m_budget)
                m_budget->giveBack();
        }
    }
}

bool ListenerArray::listen(QString* error)
{
    m_server->close();
    m_acceptPaused = false;
    if (m_server->listen(m_address, m_port))
        return true;
    if (error)
        *error = m_server->errorString();
    return false;
}

void ListenerArray::closeElement(int index)
{
    if (index == 0) {
        m_server->close();
        return;
    }
    release(index);
}

void ListenerArray::resumeAcceptingAfterError()
{
    if (!m_acceptPaused)
        return;
    m_acceptPaused = false;
    if (m_server->isListening())
        m_server->resumeAccepting();
}

bool ListenerArray::isListening() const
{
    return m_server->isListening();
}

quint16 ListenerArray::listeningPort() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

QTcpSocket* ListenerArray::element(int index) const
{
    if (index < 1 || index > static_cast<int>(m_clients.size()))
        return nullptr;
    return m_clients[static_cast<std::size_t>(index - 1)].socket;
}

bool ListenerArray::isConnected(int index) const
{
    const QTcpSocket* socket = element(index);
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

qint64 ListenerArray::pendingBytes(int index) const
{
    const QTcpSocket* socket = element(index);
    return socket ? socket->bytesToWrite() : 0;
}

qint64 ListenerArray::heldIncomingBytes(int index) const
{
    const QTcpSocket* socket = element(index);
    return socket ? socket->bytesAvailable() : 0;
}

bool ListenerArray::hasRoomFor(int index, qint64 bytes) const
{
    return isConnected(index) && pendingBytes(index) + bytes <= m_limits.maxPendingBytes;
}

int ListenerArray::takeElement(QTcpSocket* socket)
{
    const Client fresh{socket, 0, ClientPace(m_limits.pace)};
    if (count() < m_limits.maxElements) {
        m_clients.push_back(fresh);
        return count() - 1;
    }
    // Every index has been given once. Rather than refusing every client for the rest of the run
    // (a monitor that reconnects every few seconds gets there within days), the lowest index whose
    // connection has ended is given again.
    const auto freeSlot =
        std::find_if(m_clients.begin(), m_clients.end(), [](const Client& c) { return !c.socket; });
    if (freeSlot == m_clients.end())
        return -1;
    *freeSlot = fresh;
    return static_cast<int>(freeSlot - m_clients.begin()) + 1;
}

void ListenerArray::acceptPending()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Over the bound of all ports together, or every element in use: the client is closed at
        // once (its handle back in the pool), and the others are served on.
        if (m_budget && !m_budget->take()) {
            refuse(socket);
            continue;
        }
        const int index = takeElement(socket);
        if (index < 0) {
            if (m_budget)
                m_budget->giveBack();
            refuse(socket);
            continue;
        }
        socket->setReadBufferSize(m_limits.readBufferBytes);
        // Clients are never read: drop what they send so it piles up nowhere.
        connect(socket, &QIODevice::readyRead, this, [socket] {
            while (socket->bytesAvailable() > 0)
                if (socket->skip(socket->bytesAvailable()) <= 0)
                    break;
        });
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this, index](QAbstractSocket::SocketError) { release(index); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, index] { release(index); });
        connect(socket, &QIODevice::bytesWritten, this, [this, index](qint64) { clientTookBytes(index); });
        emit clientAccepted(index);
    }
}

void ListenerArray::refuse(QTcpSocket* socket)
{
    socket->abort();
    socket->deleteLater();
    ++m_refused;
    emit clientRefused();
}

void ListenerArray::release(int index)
{
    QTcpSocket* socket = element(index);
    if (!socket)
        return;
    m_clients[static_cast<std::size_t>(index - 1)].socket = nullptr;
    if (m_budget)
        m_budget->giveBack();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit elementClosed(index);
    // The source may have waited for this client.
    if (m_sourceWaits) {
        m_sourceWaits = false;
        emit roomAgain();
    }
}

void ListenerArray::clientTookBytes(int index)
{
    if (m_sourceWaits && pendingBytes(index) <= m_limits.pace.highWaterBytes) {
        m_sourceWaits = false;
        emit roomAgain();
    }
}

bool ListenerArray::holdsSource(qint64 nowMs)
{
    bool holds = false;
    for (Client& client : m_clients) {
        if (!client.socket || client.socket->state() != QAbstractSocket::ConnectedState)
            continue;
        const qint64 unsent = client.socket->bytesToWrite();
        client.pace.observe(nowMs, unsent, client.handed - unsent);
        holds = holds || client.pace.holdsSource();
    }
    m_sourceWaits = holds;
    return holds;
}

ListenerArray::SendResult ListenerArray::send(int index, const QByteArray& text, PipeFanOut* fanOut)
{
    QTcpSocket* socket = element(index);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return SendResult::Failed;
    // Bytes given to the kernel directly may only pass what the socket still holds when it holds
    // nothing, or the client would get them out of order.
    const qint64 direct = fanOut && socket->bytesToWrite() == 0
                              ? fanOut->handTo(static_cast<int>(socket->socketDescriptor()))
                              : 0;
    if (direct < text.size()) {
        const QByteArray rest = direct > 0 ? text.sliced(direct) : text;
        if (socket->write(rest) != rest.size()) {
            release(index);
            return SendResult::Failed;
        }
    }
    m_clients[static_cast<std::size_t>(index - 1)].handed += text.size();
    if (socket->bytesToWrite() > m_limits.maxPendingBytes) {
        release(index);
        return SendResult::OverBound;
    }
    return SendResult::Sent;
}

bool ListenerArray::sendTo(int index, const QByteArray& text)
{
    return send(index, text) == SendResult::Sent;
}

PipeFanOut* ListenerArray::loadedFanOut(const QByteArray& text)
{
    if (text.size() < kSharedCopyBytes)
        return nullptr;
    int connected = 0;
    for (int i = 1; i < count() && connected < 2; ++i)
        connected += isConnected(i) ? 1 : 0;
    if (connected < 2)
        return nullptr;
    // Made once: when the pipes cannot be had (no file handles left) the texts go by copies, which
    // is only slower.
    if (!m_fanOut)
        m_fanOut = std::make_unique<PipeFanOut>();
    return m_fanOut->load(text) ? m_fanOut.get() : nullptr;
}

void ListenerArray::sendToAll(const QByteArray& text)
{
    PipeFanOut* fanOut = loadedFanOut(text);
    const int elements = count();
    for (int i = 1; i < elements; ++i) {
        if (!isConnected(i))
            continue;
        if (send(i, text, fanOut) == SendResult::Failed)
            break;
    }
    if (fanOut)
        fanOut->unload();
}

void ListenerArray::flush(int index)
{
    if (QTcpSocket* socket = element(index))
        socket->flush();
}

} // namespace rufwerk
