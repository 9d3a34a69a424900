/*
 * Tests the monitor feed in two parts. The first part covers the pure builders that turn a record
 * line, the link flags with a queue count, or an ACD chunk into the bytes sent to clients. The
 * second part covers the Listeners object with its four ListenerArray ports. The socket tests bind
 * every port to an ephemeral loopback port, open the ports with Timer3_Timer, and attach real
 * QTcpSocket clients through connectTo, which waits for each accept. Data then flows from the
 * SendTo methods or from the Lanueberwachung_Timer status tick to the clients, and the tests check
 * which port gets what, how the shared client bound refuses extra clients, and that text sent by a
 * monitor client changes nothing.
 */
#include "feed/Listeners.h"
#include "feed/MonitorFeed.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <set>

using namespace rufwerk;

namespace {

// Link source with a fixed set of connected link numbers, so the flag string can be predicted
// without real links.
class FixedLinks final : public LinkStates {
public:
    explicit FixedLinks(std::set<int> connected) : m_connected(std::move(connected)) {}
    [[nodiscard]] bool isConnected(int link) const override { return m_connected.count(link) != 0; }

private:
    std::set<int> m_connected;
};

// Loopback test client: everything the server sends is appended to received as it arrives. The
// connect only starts in the constructor and completes later in the event loop.
class Client final {
public:
    explicit Client(quint16 port)
    {
        QObject::connect(&socket, &QIODevice::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    QTcpSocket socket;
    QByteArray received;
};

// Port 0 for all four listeners lets the system pick free ports, so tests clash neither with the
// fixed production ports nor with each other.
ListenerPorts ephemeral()
{
    return ListenerPorts{0, 0, 0, 0};
}

// The spy exists before the client connects, so the accept cannot be missed. Returns null if no
// accept is reported within five seconds, which callers check with QVERIFY.
std::unique_ptr<Client> connectTo(ListenerArray& array)
{
    QSignalSpy accepted(&array, &ListenerArray::clientAccepted);
    auto client = std::make_unique<Client>(array.listeningPort());
    if (!accepted.wait(5000))
        return nullptr;
    return client;
}

} // namespace

class TestMonitorFeed final : public QObject {
    Q_OBJECT
private slots:
    void recordMessage_data();
    void recordMessage();
    void linkStatusMessage_data();
    void linkStatusMessage();
    void acdMessageAddsNoLineEnd_data();
    void acdMessageAddsNoLineEnd();
    void productionPortsAreFixed();
    void timer3OpensFourListenersAndKeepsClients();
    void theFourPortsShareOneClientBound();
    void statusTickReachesMonitorClientsOnly();
    void eachSenderReachesItsOwnPort();
    void monitorClientThatSendsChangesNothing();
};

void TestMonitorFeed::recordMessage_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("message"); // empty: no message

    // "15.03.11*" is nine bytes, so the third byte of rest, a space, lands at index 11, the place
    // of the link letter. The lambda overwrites it with ' ', 'B', 'J' and so on.
    const QByteArray rest = "01 IVIN 10:15 001";
    const auto line = [&](char letter) {
        QByteArray l = "15.03.11*" + rest;
        l[11] = letter;
        return l;
    };
    QTest::newRow("main link is 1") << line(' ') << "SMDR_1" + line(' ') + "\r\n";
    QTest::newRow("B is link 2") << line('B') << "SMDR_2" + line('B') + "\r\n";
    QTest::newRow("J is link 10") << line('J') << "SMDR_10" + line('J') + "\r\n";
    // With the main link the prefix SMDR_1 is followed straight by the line, so a date on the 5th
    // yields "SMDR_105.03.11", which reads like SMDR_10 followed by the date.
    QTest::newRow("main link on the 5th also starts SMDR_10")
        << QByteArray("05.03.11*01 IVIN x") << QByteArray("SMDR_105.03.11*01 IVIN x\r\n");
    QTest::newRow("K is no link letter") << line('K') << QByteArray();
    QTest::newRow("lower-case b is no link letter") << line('b') << QByteArray();
    QTest::newRow("A is no link letter") << line('A') << QByteArray();
    QTest::newRow("empty line from an unknown type") << QByteArray() << QByteArray();
    // Eleven bytes leave no index 11 to read a link letter from, so no message is built.
    QTest::newRow("line shorter than 12") << QByteArray("05.03.11*01") << QByteArray();
}

void TestMonitorFeed::recordMessage()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, message);
    const std::optional<QByteArray> built = BuildRecordMessage(line);
    // An empty expected message stands for no message: the optional must be empty exactly then.
    QCOMPARE(built.has_value(), !message.isEmpty());
    if (built)
        QCOMPARE(*built, message);
}

void TestMonitorFeed::linkStatusMessage_data()
{
    QTest::addColumn<QList<int>>("connected");
    QTest::addColumn<qint32>("count");
    QTest::addColumn<QByteArray>("message");

    // Layout traced: "LAN_S " (6 bytes) + 21 flags + "/" + a 5-digit zero-padded count + CR LF =
    // 35 bytes. Link n sets flag n counting from 1, and flags 12 to 21 stay 0 here.
    QTest::newRow("nothing connected, empty queue")
        << QList<int>{} << 0 << QByteArray("LAN_S 000000000000000000000/00000\r\n");
    QTest::newRow("links 1 and 3, 42 lines") << QList<int>{1, 3} << 42
                                             << QByteArray("LAN_S 10100000000"
                                                           "0000000000/00042\r\n");
    // Link 11 sets the eleventh flag, and 11000 fills all five count digits.
    QTest::newRow("ACD link is the eleventh flag") << QList<int>{11} << 11000
                                                   << QByteArray("LAN_S 00000000001"
                                                                 "0000000000/11000\r\n");
    QTest::newRow("all links") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 7
                               << QByteArray("LAN_S 11111111111"
                                             "0000000000/00007\r\n");
}

void TestMonitorFeed::linkStatusMessage()
{
    QFETCH(QList<int>, connected);
    QFETCH(qint32, count);
    QFETCH(QByteArray, message);
    const FixedLinks links(std::set<int>(connected.begin(), connected.end()));
    const QByteArray built = BuildLinkStatusMessage(ReadLinkFlags(&links), count);
    QCOMPARE(built, message);
    QCOMPARE(built.size(), 35);
}

void TestMonitorFeed::acdMessageAddsNoLineEnd_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::newRow("no line end") << QByteArray("agent 12 ready");
    QTest::newRow("own line ends kept") << QByteArray("a\r\nb\r\n");
    QTest::newRow("NUL and high bytes") << QByteArray("\0\xfe\x80", 3);
    QTest::newRow("empty chunk") << QByteArray();
}

void TestMonitorFeed::acdMessageAddsNoLineEnd()
{
    QFETCH(QByteArray, chunk);
    // "ACD _1" goes in front and the chunk follows byte for byte, NULs and CR LF included. Nothing
    // is appended, not even for an empty chunk.
    QCOMPARE(BuildAcdMessage(chunk), "ACD _1" + chunk);
}

void TestMonitorFeed::productionPortsAreFixed()
{
    // Default-built ports are the production ones. The socket tests override them with
    // ephemeral().
    const ListenerPorts ports;
    QCOMPARE(ports.monitor, quint16(4728));
    QCOMPARE(ports.pbxForward, quint16(5000));
    QCOMPARE(ports.acdForward, quint16(5001));
    QCOMPARE(ports.bufferForward, quint16(6000));
}

void TestMonitorFeed::timer3OpensFourListenersAndKeepsClients()
{
    Listeners listeners(ephemeral(), QHostAddress::LocalHost);
    // Constructing Listeners does not listen. The ports open only at the first Timer3_Timer.
    for (ListenerArray* array : {&listeners.monitorClients(), &listeners.pbxForwardClients(),
                                 &listeners.acdForwardClients(), &listeners.bufferForwardClients()})
        QVERIFY(!array->isListening());
    listeners.Timer3_Timer();
    for (ListenerArray* array : {&listeners.monitorClients(), &listeners.pbxForwardClients(),
                                 &listeners.acdForwardClients(), &listeners.bufferForwardClients()})
        QVERIFY(array->isListening());

    auto client = connectTo(listeners.pbxForwardClients());
    QVERIFY(client);
    listeners.Timer3_Timer(); // the Start request and the timer tick both reopen
    // Element 1 is still the client accepted before the second call, so reopening keeps connected
    // clients.
    QVERIFY(listeners.pbxForwardClients().isConnected(1));
    listeners.SendToPbxForwardClients("raw");
    QTRY_COMPARE(client->received, QByteArray("raw"));
}

// The bound counts the clients of all four ports: a client over it is closed at once, whichever port
// it came to, and a client that leaves makes room. A burst of refusals gives one event-log entry; a
// new burst after a quiet status tick gives the next.
void TestMonitorFeed::theFourPortsShareOneClientBound()
{
    // The fourth argument, 2, is the client bound shared by all four ports. ListenerLimits{} is
    // passed as is.
    Listeners listeners(ephemeral(), QHostAddress::LocalHost, ListenerLimits{}, 2);
    QSignalSpy refusals(&listeners, &Listeners::clientsRefused);
    listeners.Timer3_Timer();
    auto monitor = connectTo(listeners.monitorClients());
    auto pbx = connectTo(listeners.pbxForwardClients());
    QVERIFY(monitor && pbx);
    QCOMPARE(listeners.clientBudget().inUse(), 2);

    // Three clients over the bound, on the ACD, buffer and monitor ports. Each must get
    // clientRefused and see its socket closed. The vector keeps them alive.
    std::vector<std::unique_ptr<Client>> over;
    for (ListenerArray* array :
         {&listeners.acdForwardClients(), &listeners.bufferForwardClients(), &listeners.monitorClients()}) {
        QSignalSpy refused(array, &ListenerArray::clientRefused);
        over.push_back(std::make_unique<Client>(array->listeningPort()));
        QVERIFY(refused.wait(5000));
        QTRY_COMPARE(over.back()->socket.state(), QAbstractSocket::UnconnectedState);
    }
    // The three refusals form one burst and so one entry. Its text names the port of the first
    // refused client, the ACD port, and the bound of 2.
    QCOMPARE(refusals.size(), 1);
    const QByteArray entry = refusals.first().at(0).toByteArray();
    QVERIFY2(entry.contains("port " + QByteArray::number(listeners.acdForwardClients().listeningPort())) &&
                 entry.contains(" 2 clients"),
             entry.constData());
    // Refusing others leaves the clients already served working.
    listeners.SendToPbxForwardClients("served");
    QTRY_COMPARE(pbx->received, QByteArray("served"));

    // One tick with a refusal before it keeps the burst going; a quiet tick ends it.
    listeners.Lanueberwachung_Timer(nullptr, 0);
    Client again(listeners.acdForwardClients().listeningPort());
    QTRY_COMPARE(again.socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(refusals.size(), 1);
    // Traced: the first tick had refusals before it, so the refusal of "again" added no entry.
    // This tick follows that refusal and keeps the burst going, the next one is quiet and ends it,
    // so nextBurst opens entry two.
    listeners.Lanueberwachung_Timer(nullptr, 0);
    listeners.Lanueberwachung_Timer(nullptr, 0);
    Client nextBurst(listeners.acdForwardClients().listeningPort());
    QTRY_COMPARE(refusals.size(), 2);

    // Aborting the monitor client frees one place in the shared count, so a client on another port
    // is accepted again.
    monitor->socket.abort();
    QTRY_COMPARE(listeners.clientBudget().inUse(), 1);
    auto acd = connectTo(listeners.acdForwardClients());
    QVERIFY(acd);
    listeners.SendToAcdForwardClients("room again");
    QTRY_COMPARE(acd->received, QByteArray("room again"));
    QCOMPARE(listeners.clientBudget().inUse(), 2);
}

void TestMonitorFeed::statusTickReachesMonitorClientsOnly()
{
    Listeners listeners(ephemeral(), QHostAddress::LocalHost);
    listeners.Timer3_Timer();
    auto monitor = connectTo(listeners.monitorClients());
    QVERIFY(monitor);
    auto forward = connectTo(listeners.pbxForwardClients());
    QVERIFY(forward);

    // A tick without a link source gives all-zero flags. The second tick uses links 1 and 3 and
    // the count 42, and both lines reach the monitor client in order.
    listeners.Lanueberwachung_Timer(nullptr, 0);
    const FixedLinks links({1, 3});
    listeners.Lanueberwachung_Timer(&links, 42);

    const QByteArray expected = "LAN_S 000000000000000000000/00000\r\n"
                                "LAN_S 101000000000000000000/00042\r\n";
    QTRY_COMPARE(monitor->received, expected);
    // LinkStatus(0) returns the last full status line, and LinkStatus(n) returns flag n as "1" or
    // "0".
    QCOMPARE(listeners.LinkStatus(0), QByteArray("LAN_S 101000000000000000000/00042\r\n"));
    QCOMPARE(listeners.LinkStatus(1), QByteArray("1"));
    QCOMPARE(listeners.LinkStatus(2), QByteArray("0"));
    QCOMPARE(listeners.LinkStatus(3), QByteArray("1"));
    QCOMPARE(listeners.LinkStatus(11), QByteArray("0"));
    // The wait gives misrouted bytes time to arrive before checking that the PBX forward client
    // got nothing.
    QTest::qWait(50);
    QCOMPARE(forward->received, QByteArray());
}

void TestMonitorFeed::eachSenderReachesItsOwnPort()
{
    Listeners listeners(ephemeral(), QHostAddress::LocalHost);
    listeners.Timer3_Timer();
    auto monitor = connectTo(listeners.monitorClients());
    auto pbx = connectTo(listeners.pbxForwardClients());
    auto acd = connectTo(listeners.acdForwardClients());
    auto buffered = connectTo(listeners.bufferForwardClients());
    QVERIFY(monitor && pbx && acd && buffered);

    // The sends go through the ClientSenders interface that Listeners implements.
    ClientSenders& senders = listeners;
    senders.SendToMonitorClients("M");
    senders.SendToPbxForwardClients("P");
    senders.SendToAcdForwardClients("A");
    QTRY_COMPARE(monitor->received, QByteArray("M"));
    QTRY_COMPARE(pbx->received, QByteArray("P"));
    QTRY_COMPARE(acd->received, QByteArray("A"));
    // The buffer port has no sender call here. The wait checks that none of the three sends
    // reached it.
    QTest::qWait(50);
    QCOMPARE(buffered->received, QByteArray());
}

void TestMonitorFeed::monitorClientThatSendsChangesNothing()
{
    Listeners listeners(ephemeral(), QHostAddress::LocalHost);
    listeners.Timer3_Timer();
    auto monitor = connectTo(listeners.monitorClients());
    QVERIFY(monitor);
    // A status-shaped line and a record-shaped line sent by the client. The tick afterwards still
    // reports all-zero flags and only the count it was given.
    monitor->socket.write("LAN_S 111111111111111111111/99999\r\nSMDR_1 junk\r\n");
    QTRY_COMPARE(monitor->socket.bytesToWrite(), qint64(0));
    QTest::qWait(50);
    // Once the write has left the client and 50 ms have passed, element 1 holds none of the
    // incoming bytes.
    QCOMPARE(listeners.monitorClients().heldIncomingBytes(1), qint64(0));
    QCOMPARE(listeners.monitorClients().count(), 2);
    QCOMPARE(monitor->received, QByteArray()); // nothing echoed, nothing answered
    listeners.Lanueberwachung_Timer(nullptr, 3);
    QTRY_COMPARE(monitor->received, QByteArray("LAN_S 000000000000000000000/00003\r\n"));
}

QTEST_GUILESS_MAIN(TestMonitorFeed)
#include "tst_monitorfeed.moc"
