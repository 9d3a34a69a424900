#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace rufwerk::test {

// A telephone system as the links see it: listens on a free loopback port and sends print lines
// to whoever connects.
class PbxServer final : public QObject {
    Q_OBJECT
public:
    PbxServer()
    {
        m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                client->setParent(this);
                m_clients.append(client);
                ++m_accepted;
            }
        });
    }

    [[nodiscard]] QByteArray portText() const { return QByteArray::number(m_server.serverPort()); }
    [[nodiscard]] int accepted() const { return m_accepted; }
    [[nodiscard]] bool hasClient() const { return current() != nullptr; }

    // Sends to the newest connected client and pushes the bytes out before returning.
    bool send(const QByteArray& bytes)
    {
        QTcpSocket* client = current();
        if (!client || client->write(bytes) != bytes.size())
            return false;
        while (client->bytesToWrite() > 0)
            if (!client->waitForBytesWritten(5000))
                return false;
        return true;
    }

    // The telephone system drops its end of every link.
    void closeClients()
    {
        for (QTcpSocket* client : std::as_const(m_clients))
            if (client)
                client->close();
    }

private:
    [[nodiscard]] QTcpSocket* current() const
    {
        for (auto it = m_clients.crbegin(); it != m_clients.crend(); ++it)
            if (*it && (*it)->state() == QAbstractSocket::ConnectedState)
                return *it;
        return nullptr;
    }

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_clients;
    int m_accepted = 0;
};

} // namespace rufwerk::test
