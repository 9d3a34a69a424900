/*
 * Drives a ListenerArray on a loopback port with real QTcpSocket clients in the same thread, so
 * the event loop moves the bytes both ways. Element 0 is the listener, and accepted clients get
 * indexes from 1 on. Each test connects clients through connectClient, which also pins the index
 * it expects, sends with sendToAll or sendTo, and then waits with QTRY for what the clients
 * received. Client keeps every byte it reads and can pause, so that the kernel's buffers fill and
 * the array's limits on pending bytes, on elements and on a shared ClientBudget come into play.
 */
#include "net/ListenerArray.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

using namespace rufwerk;

namespace {

// A client of the port under test that keeps everything it receives.
class Client final {
public:
    explicit Client(quint16 port)
    {
        // Connected before connecting, so the handler is in place before the first byte can
        // arrive.
        resume();
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // Takes one byte into its buffer and then nothing, until resumed.
    void pause()
    {
        // With a 1-byte read buffer the socket stops reading from the kernel once it holds a byte,
        // so the kernel's buffers fill and the service's sends back up.
        socket.setReadBufferSize(1);
        QObject::disconnect(&socket, &QIODevice::readyRead, nullptr, nullptr);
    }
    void resume()
    {
        socket.setReadBufferSize(0);
        QObject::connect(&socket, &QIODevice::readyRead, [this] { received += socket.readAll(); });
        // Bytes that already sit in the buffer from the pause may not signal readyRead again, so
        // they are drained here. Since pause removes the handler, resume adds back only one.
        received += socket.readAll();
    }
    QTcpSocket socket;
    QByteArray received;
};

std::unique_ptr<ListenerArray> listening(ListenerLimits limits = {})
{
    auto array = std::make_unique<ListenerArray>(QHostAddress::LocalHost, 0, limits);
    // Returns null on a failed listen, which each test's QVERIFY(array) reports; port 0 lets the
    // system pick a free port.
    if (!array->listen())
        return nullptr;
    return array;
}

// Connects a client and waits until the array has given it an element.
std::unique_ptr<Client> connectClient(ListenerArray& array, int expectedIndex)
{
    // Set up before the client is made, so an accept that comes at once is not missed.
    QSignalSpy accepted(&array, &ListenerArray::clientAccepted);
    auto client = std::make_unique<Client>(array.listeningPort());
    // Also returns null when the element is not the expected one, so each call checks which index
    // a client gets.
    if (!accepted.wait(5000) || accepted.takeFirst().at(0).toInt() != expectedIndex)
        return nullptr;
    return client;
}

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return bytes;
}

} // namespace

class TestListenerArray final : public QObject {
    Q_OBJECT
private slots:
    void everyClientGetsEveryChunkByElement();
    void reconnectTakesANewElement();
    void clientDataIsDroppedNotHeld();
    void clientThatStopsReadingIsClosedOthersGoOn();
    void largeTextsReachEveryClientWholeAndInOrder();
    void requestBeyondTheElementLimitIsRefused();
    void endedElementIsReusedOnceTheIndexesAreUsedUp();
    void reopeningKeepsConnectedClients();
    void portHeldElsewhereFailsWithoutHarm();
    void errorOnElementZeroStopsAccepting();
    void everyEndOfAClientGivesItsPlaceBack_data();
    void everyEndOfAClientGivesItsPlaceBack();
};

void TestListenerArray::everyClientGetsEveryChunkByElement()
{
    auto array = listening();
    QVERIFY(array);
    auto first = connectClient(*array, 1);
    QVERIFY(first);
    auto second = connectClient(*array, 2);
    QVERIFY(second);
    // Three: element 0, the listener, plus the two clients; element 0 is not itself a connected
    // client.
    QCOMPARE(array->count(), 3);
    QVERIFY(!array->isConnected(0));

    // NUL, CR LF and high bytes check that data passes as raw bytes; the clients must receive the
    // plain concatenation, with nothing added between chunks.
    const QList<QByteArray> chunks{QByteArray("01 IVIN 10:15\r\n"), QByteArray("\0\r\n\xff\x80", 5),
                                   QByteArray("+-\\")};
    QByteArray all;
    for (const QByteArray& chunk : chunks) {
        array->sendToAll(chunk);
        all += chunk;
    }
    QTRY_COMPARE(first->received, all);
    QTRY_COMPARE(second->received, all);
}

void TestListenerArray::reconnectTakesANewElement()
{
    auto array = listening();
    QVERIFY(array);
    auto client = connectClient(*array, 1);
    QVERIFY(client);
    QSignalSpy closed(array.get(), &ListenerArray::elementClosed);
    client->socket.disconnectFromHost();
    QVERIFY(closed.wait(5000));
    QCOMPARE(closed.first().at(0).toInt(), 1);
    QVERIFY(!array->isConnected(1));

    // A new client after a hang-up gets the unused index 2, not the ended 1, and count still
    // includes the ended element.
    auto again = connectClient(*array, 2);
    QVERIFY(again);
    QCOMPARE(array->count(), 3);
    array->sendToAll("after");
    QTRY_COMPARE(again->received, QByteArray("after"));
    // The client that hung up gets nothing sent after its element closed.
    QCOMPARE(client->received, QByteArray());
}

void TestListenerArray::clientDataIsDroppedNotHeld()
{
    ListenerLimits limits;
    limits.readBufferBytes = 4096;
    auto array = listening(limits);
    QVERIFY(array);
    auto client = connectClient(*array, 1);
    QVERIFY(client);

    // Far more than any buffer: the service must take it all in and keep none of it.
    const QByteArray junk = pattern(8 * 1024 * 1024, 7);
    client->socket.write(junk);
    qint64 mostHeld = 0;
    // On each try, while the client still has bytes to write, the comma expression samples the
    // incoming bytes held for element 1 and keeps the largest value seen.
    QTRY_VERIFY_WITH_TIMEOUT(
        (mostHeld = std::max(mostHeld, array->heldIncomingBytes(1)), client->socket.bytesToWrite() == 0),
        20000);
    // However much the client writes, no more than the 4096-byte read buffer is ever held for it.
    QVERIFY2(mostHeld <= limits.readBufferBytes, QByteArray::number(mostHeld).constData());
    QVERIFY(array->isConnected(1));
    array->sendToAll("still here");
    QTRY_COMPARE(client->received, QByteArray("still here"));
}

void TestListenerArray::clientThatStopsReadingIsClosedOthersGoOn()
{
    ListenerLimits limits;
    limits.maxPendingBytes = 1024 * 1024;
    auto array = listening(limits);
    QVERIFY(array);
    auto reader = connectClient(*array, 1);
    QVERIFY(reader);
    auto stalled = connectClient(*array, 2);
    QVERIFY(stalled);
    stalled->pause();

    QSignalSpy closed(array.get(), &ListenerArray::elementClosed);
    const QByteArray chunk = pattern(64 * 1024, 3);
    qint64 sent = 0;
    // 64 KiB a round against a 1 MiB bound; the 4000-round ceiling, about 250 MiB, only ends a run
    // in which no close comes.
    for (int round = 0; round < 4000 && closed.isEmpty(); ++round) {
        array->sendToAll(chunk);
        sent += chunk.size();
        QCoreApplication::processEvents();
        // Checked after every send: the stalled client is closed before its pending bytes pass the
        // bound, not after.
        QVERIFY2(array->pendingBytes(2) <= limits.maxPendingBytes, "unsent data passed the bound");
    }
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed.first().at(0).toInt(), 2);
    QVERIFY(!array->isConnected(2));
    QVERIFY(array->isConnected(1));

    array->sendToAll("tail");
    // sent counts every chunk, including those sent while element 2 was still open; the reader
    // must have them all plus the four bytes of "tail".
    sent += 4;
    QTRY_COMPARE_WITH_TIMEOUT(reader->received.size(), sent, 20000);
    QVERIFY(reader->received.endsWith("tail"));
}

// Large texts for several clients go to a client's socket directly while the service holds nothing
// for it, and through the socket's own buffer once it does: a client that falls behind for a while
// must still get every byte once and in order, whichever way each piece went.
void TestListenerArray::largeTextsReachEveryClientWholeAndInOrder()
{
    ListenerLimits limits;
    limits.maxPendingBytes = 256 * 1024 * 1024; // the paused client is never closed here
    auto array = listening(limits);
    QVERIFY(array);
    auto steady = connectClient(*array, 1);
    QVERIFY(steady);
    auto paused = connectClient(*array, 2);
    QVERIFY(paused);
    auto third = connectClient(*array, 3);
    QVERIFY(third);
    paused->pause();

    // First only texts that go directly, until the paused client's socket is full: the service
    // then holds the part of a text the socket did not take.
    QByteArray all;
    // Sends 100000-byte texts until element 2 has pending bytes, at most 2000 of them.
    for (int round = 0; round < 2000 && array->pendingBytes(2) == 0; ++round) {
        const QByteArray text = pattern(100000, round);
        array->sendToAll(text);
        all += text;
        QCoreApplication::processEvents();
    }
    QVERIFY(array->pendingBytes(2) > 0);
    // Sizes on each side of kSharedCopyBytes and PipeFanOut::kCapacity, so a text just under, at
    // and just over each boundary is sent while element 2 is behind.
    const qsizetype sizes[] = {1, ListenerArray::kSharedCopyBytes - 1, ListenerArray::kSharedCopyBytes,
                               100000, 256 * 1024, PipeFanOut::kCapacity, PipeFanOut::kCapacity + 1};
    for (int round = 0; round < 12; ++round) {
        for (const qsizetype size : sizes) {
            const QByteArray text = pattern(static_cast<int>(size), round * 7 + static_cast<int>(size % 97));
            array->sendToAll(text);
            all += text;
            QCoreApplication::processEvents();
        }
        // Resumes after seven of the twelve rounds, so five more rounds of texts arrive while the
        // paused client catches up.
        if (round == 6) {
            // Behind by megabytes by now; from here it reads again.
            QVERIFY(array->pendingBytes(2) > 0);
            paused->resume();
        }
    }
    for (const Client* client : {steady.get(), paused.get(), third.get()}) {
        // Waits for at least the full size, then compares exactly, so surplus bytes fail the test
        // instead of timing out.
        QTRY_VERIFY_WITH_TIMEOUT(client->received.size() >= all.size(), 20000);
        QCOMPARE(client->received.size(), all.size());
        QVERIFY(client->received == all);
    }
}

void TestListenerArray::requestBeyondTheElementLimitIsRefused()
{
    ListenerLimits limits;
    limits.maxElements = 3; // the listener and two clients
    auto array = listening(limits);
    QVERIFY(array);
    auto first = connectClient(*array, 1);
    QVERIFY(first);
    auto second = connectClient(*array, 2);
    QVERIFY(second);

    QSignalSpy refused(array.get(), &ListenerArray::clientRefused);
    Client third(array->listeningPort());
    QVERIFY(refused.wait(5000));
    // The refused client ends up disconnected, the element count stays at the limit, and the array
    // keeps listening.
    QTRY_COMPARE(third.socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(array->count(), 3);
    QVERIFY(array->isListening());

    array->sendToAll("x");
    QTRY_COMPARE(first->received, QByteArray("x"));
    QTRY_COMPARE(second->received, QByteArray("x"));
    QCOMPARE(third.received, QByteArray());
}

void TestListenerArray::endedElementIsReusedOnceTheIndexesAreUsedUp()
{
    ListenerLimits limits;
    limits.maxElements = 3; // the listener and two clients
    auto array = listening(limits);
    QVERIFY(array);
    auto first = connectClient(*array, 1);
    QVERIFY(first);
    auto second = connectClient(*array, 2);
    QVERIFY(second);
    first->socket.disconnectFromHost();
    QTRY_VERIFY(!array->isConnected(1));

    // The port is not dead: the ended element 1 takes the next client.
    auto third = connectClient(*array, 1);
    QVERIFY(third);
    // The count stays 3: the client reuses element 1 rather than adding a fourth.
    QCOMPARE(array->count(), 3);
    array->sendToAll("x");
    QTRY_COMPARE(third->received, QByteArray("x"));
    QTRY_COMPARE(second->received, QByteArray("x"));
}

void TestListenerArray::reopeningKeepsConnectedClients()
{
    auto array = listening();
    QVERIFY(array);
    auto client = connectClient(*array, 1);
    QVERIFY(client);
    // A second and a third listen on an array that is already listening succeed and leave the
    // connected client alone; the next client still gets index 2.
    QVERIFY(array->listen());
    QVERIFY(array->listen());
    QVERIFY(array->isConnected(1));
    array->sendToAll("kept");
    QTRY_COMPARE(client->received, QByteArray("kept"));
    auto next = connectClient(*array, 2);
    QVERIFY(next);
}

void TestListenerArray::portHeldElsewhereFailsWithoutHarm()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    const quint16 port = other.serverPort();
    ListenerArray array(QHostAddress::LocalHost, port);
    QString error;
    // Fails while another server holds the port, and reports the reason through the error pointer.
    QVERIFY(!array.listen(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!array.isListening());
    array.sendToAll("nobody");
    other.close();
    // Once the port is free, the same array listens on the port it was given.
    QVERIFY(array.listen());
    QCOMPARE(array.listeningPort(), port);
}

void TestListenerArray::errorOnElementZeroStopsAccepting()
{
    auto array = listening();
    QVERIFY(array);
    auto client = connectClient(*array, 1);
    QVERIFY(client);
    const quint16 port = array->listeningPort();
    // Closing element 0 shuts only the listener: new connections fail within 2 s while client 1
    // still receives.
    array->closeElement(0);
    QVERIFY(!array->isListening());
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!late.waitForConnected(2000));
    array->sendToAll("on");
    QTRY_COMPARE(client->received, QByteArray("on"));
}

// The ways a client of a port ends. The places of the client bound are shared by the four ports,
// so a place not given back is lost to all of them for the rest of the run.
enum class ClientEnd {
    HangsUp,
    ClosedByTheService,
    ClosedForNotReading,
    RefusedForWantOfAnElement,
    PortGone
};
Q_DECLARE_METATYPE(ClientEnd)

void TestListenerArray::everyEndOfAClientGivesItsPlaceBack_data()
{
    QTest::addColumn<ClientEnd>("end");
    QTest::newRow("the client hangs up") << ClientEnd::HangsUp;
    QTest::newRow("the service closes its element") << ClientEnd::ClosedByTheService;
    QTest::newRow("closed for not reading") << ClientEnd::ClosedForNotReading;
    QTest::newRow("refused, every element in use") << ClientEnd::RefusedForWantOfAnElement;
    QTest::newRow("the port's listener array is gone") << ClientEnd::PortGone;
}

void TestListenerArray::everyEndOfAClientGivesItsPlaceBack()
{
    QFETCH(ClientEnd, end);
    // Five places, so the element limit of 3, not the budget, is what refuses a third client.
    ClientBudget budget(5);
    ListenerLimits limits;
    limits.maxElements = 3; // the listener and two clients
    limits.maxPendingBytes = 64 * 1024;
    auto array = listening(limits);
    QVERIFY(array);
    array->shareClientBudget(&budget);
    auto staying = connectClient(*array, 1);
    QVERIFY(staying);
    auto ending = connectClient(*array, 2);
    QVERIFY(ending);
    QCOMPARE(budget.inUse(), 2);

    switch (end) {
    case ClientEnd::HangsUp:
        ending->socket.disconnectFromHost();
        break;
    case ClientEnd::ClosedByTheService:
        array->closeElement(2);
        break;
    case ClientEnd::ClosedForNotReading: {
        ending->pause();
        QSignalSpy closed(array.get(), &ListenerArray::elementClosed);
        for (int round = 0; round < 4000 && closed.isEmpty(); ++round) {
            (void)array->sendTo(2, pattern(64 * 1024, round));
            QCoreApplication::processEvents();
        }
        QCOMPARE(closed.size(), 1);
        break;
    }
    case ClientEnd::RefusedForWantOfAnElement: {
        QSignalSpy refused(array.get(), &ListenerArray::clientRefused);
        Client third(array->listeningPort());
        QVERIFY(refused.wait(5000));
        // The count stays at 2: the refused client ends with no place taken.
        QCOMPARE(budget.inUse(), 2);
        // Returns here because element 2 did not end in this case.
        return;
    }
    case ClientEnd::PortGone:
        // Destroying the array gives back the places of both its clients; the return that follows
        // skips the checks below, which would use the array.
        array.reset();
        QCOMPARE(budget.inUse(), 0);
        return;
    }
    QTRY_VERIFY(!array->isConnected(2));
    // Element 2 has given its place back; client 1 keeps its own.
    QCOMPARE(budget.inUse(), 1);
    QVERIFY(array->isConnected(1));
}

QTEST_GUILESS_MAIN(TestListenerArray)
#include "tst_listenerarray.moc"
