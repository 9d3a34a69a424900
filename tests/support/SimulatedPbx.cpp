/*
 * Plays a telephone system for tests. printLine lays a call's fields into an 80-column print line.
 * SimulatedPbx listens on a loopback port, keeps every collector that connects, and writes lines,
 * pieces or junk to those still connected. The port is fixed once in the constructor, so drop()
 * can close everything and restore() can listen again on the same number. Sockets are held by
 * QPointer, so deleted ones drop out of counting and sending.
 */
#include "SimulatedPbx.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace rufwerk::test {
namespace {

// Puts text into line at 1-based column, padded with blanks.
void place(QByteArray& line, int column, const QByteArray& text)
{
    // Pads only when the text would run past the end. For example, a 5-byte line with "ab" at
    // column 8 needs 9 bytes, so 4 blanks are appended and "ab" goes to indices 7 and 8.
    if (line.size() < column - 1 + text.size())
        line.append(QByteArray(column - 1 + text.size() - line.size(), ' '));
    line.replace(column - 1, text.size(), text);
}

} // namespace

QByteArray printLine(const Call& call)
{
    QByteArray line(80, ' ');
    place(line, 1, "99");
    place(line, 4, call.type.leftJustified(4, ' ', true));
    place(line, 10, call.time);
    place(line, 16, call.line);
    place(line, 27, call.duration);
    place(line, 36, call.extension.leftJustified(8, ' ', true));
    place(line, 47, call.number.leftJustified(16, ' ', true));
    // Only these three types carry a ring time; every other type puts a charge in the same place.
    const bool incoming = call.type == "IVIN" || call.type == "PIN " || call.type == "ITRS";
    if (incoming)
        place(line, 64, call.ringOrCharge.trimmed().left(4)); // ring time m:ss in columns 64 to 67
    else
        place(line, 64, call.ringOrCharge.rightJustified(7, ' ', true)); // charge ends at column 70
    place(line, 71, call.account.leftJustified(10, ' ', true));
    return line;
}

SimulatedPbx::SimulatedPbx(quint16 port, QObject* parent)
    : SimulatedPbx(QHostAddress(QHostAddress::LocalHost), port, parent)
{
}

SimulatedPbx::SimulatedPbx(const QHostAddress& address, quint16 port, QObject* parent)
    : QObject(parent), m_address(address)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimulatedPbx::onNewConnection);
    m_server.listen(m_address, port);
    // Keeps the port actually bound, so a request for port 0 still gives restore() a fixed number
    // to listen on again.
    m_port = m_server.serverPort();
}

int SimulatedPbx::connectedCount() const
{
    int n = 0;
    for (const auto& client : m_clients)
        if (client && client->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

bool SimulatedPbx::waitForConnections(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The event loop must run here, or onNewConnection never sees the collectors connect.
    while (connectedCount() < n && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return connectedCount() >= n;
}

void SimulatedPbx::send(const QByteArray& bytes)
{
    // Null pointers, from sockets already deleted, and sockets no longer connected are skipped.
    for (const auto& client : m_clients)
        if (client && client->state() == QAbstractSocket::ConnectedState) {
            client->write(bytes);
            client->flush();
        }
}

void SimulatedPbx::sendInPieces(const QByteArray& bytes, const QList<int>& cutPositions)
{
    int from = 0;
    QList<int> cuts = cutPositions;
    // The total size ends the list, so the rest after the last cut is always sent. With 10 bytes
    // and cuts {3, 3, 12}, the pieces are 0 to 3 and 3 to 10: the repeated 3 and the 12, which
    // lies past the end, are skipped.
    cuts.append(static_cast<int>(bytes.size()));
    for (int cut : cuts) {
        if (cut <= from || cut > bytes.size())
            continue;
        send(bytes.mid(from, cut - from));
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        from = cut;
    }
}

void SimulatedPbx::sendJunk(int n)
{
    QByteArray junk(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        char c = static_cast<char>((i * 131 + 7) & 0xFF);
        // CR and LF become NUL, so no line end ever appears in the junk.
        junk[i] = (c == '\r' || c == '\n') ? '\0' : c;
    }
    send(junk);
}

void SimulatedPbx::drop()
{
    // Closing the server first stops new connections arriving while the existing ones are aborted.
    m_server.close();
    for (const auto& client : m_clients)
        if (client) {
            client->abort();
            client->deleteLater();
        }
    m_clients.clear();
}

bool SimulatedPbx::restore()
{
    // Does nothing when the server is still listening.
    return m_server.isListening() || m_server.listen(m_address, m_port);
}

void SimulatedPbx::onNewConnection()
{
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        // Parenting ties each socket's life to the simulator. The readyRead handler drains
        // whatever arrives so it does not pile up.
        client->setParent(this);
        // The collector never sends; whatever arrives is dropped.
        connect(client, &QTcpSocket::readyRead, client, [client] { client->readAll(); });
        m_clients.append(client);
    }
}

} // namespace rufwerk::test
