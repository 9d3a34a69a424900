/*
 * Tests how the forward buffer reaches the clients of port 6000 and how that buffer is saved and
 * loaded. DrainForwardBuffer hands rows from a ForwardBuffer to the connected ListenerArray
 * elements, and the first tests trace which client gets which row, including a closed element and
 * a client that stops reading. BufferForwarding loads buffer.dat on its bufferbackup timer and
 * saves on every tenth bufferbackup_speichern tick, with a ManualClock and a TimerSchedule driving
 * the ticks. The last tests cover byte-exact round trips, damaged files, and recovery from a
 * RecordJournal after a run that ends without its stop.
 */
#include "TestSupport.h"
#include "core/ChunkFile.h"
#include "core/Clock.h"
#include "core/TimerSchedule.h"
#include "forward/BufferForwarding.h"
#include "forward/ForwardBuffer.h"
#include "net/ListenerArray.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <memory>

using namespace rufwerk;

namespace {

// While reading is false, incoming data stays in the socket unread, so the server's writes back
// up. received only collects data while reading is true.
class Client final {
public:
    explicit Client(quint16 port)
    {
        QObject::connect(&socket, &QIODevice::readyRead, [this] {
            if (reading)
                received += socket.readAll();
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    QTcpSocket socket;
    QByteArray received;
    bool reading = true;
};

// Port 6000's clients on an ephemeral loopback port, with connected clients in element order.
struct Port6000 {
    // Port 0 picks a free loopback port, and the limits are passed on to the ListenerArray.
    explicit Port6000(ListenerLimits limits = {}) : clients(QHostAddress::LocalHost, 0, limits) {}
    // Connects clients one at a time and waits for each accept, so peers[i] is element i+1.
    // Returns false on a five-second timeout.
    bool connect(int howMany)
    {
        for (int i = 0; i < howMany; ++i) {
            QSignalSpy accepted(&clients, &ListenerArray::clientAccepted);
            peers.push_back(std::make_unique<Client>(clients.listeningPort()));
            if (!accepted.wait(5000))
                return false;
        }
        return true;
    }
    ListenerArray clients;
    std::vector<std::unique_ptr<Client>> peers;
};

// Appends "<row1>" to "<rowN>" in order. rows() builds the expected concatenation of chosen rows.
void fill(ForwardBuffer& buffer, int rows)
{
    for (int r = 1; r <= rows; ++r)
        buffer.append("<row" + QByteArray::number(r) + ">");
}

QByteArray rows(std::initializer_list<int> numbers)
{
    QByteArray out;
    for (int n : numbers)
        out += "<row" + QByteArray::number(n) + ">";
    return out;
}

} // namespace

class TestBufferForwarding final : public QObject {
    Q_OBJECT
private slots:
    void threeClientsFiveRows();
    void disconnectedElementIsSkipped();
    void rowsWaitForAClient();
    void clientThatFallsBehindIsPassedOverNotRobbed();
    void loadAtTwoSecondsSaveEveryTenthTick();
    void saveAndLoadKeepEveryByte();
    void damagedOrForeignFileNeverStopsTheLoad_data();
    void damagedOrForeignFileNeverStopsTheLoad();
    void runThatDiesKeepsTheChunksNotHandedOut_data();
    void runThatDiesKeepsTheChunksNotHandedOut();
};

void TestBufferForwarding::threeClientsFiveRows()
{
    Port6000 port;
    QVERIFY(port.clients.listen());
    QVERIFY(port.connect(3));
    ForwardBuffer buffer;
    fill(buffer, 5);

    // Each call hands at most one row to each connected element, starting at element 1 again, and
    // returns the number handed out. With 5 rows and 3 clients the calls give 3, then 2, then 0 on
    // the empty buffer.
    QCOMPARE(DrainForwardBuffer(buffer, port.clients), 3);
    QCOMPARE(buffer.rowCount(), 2);
    QCOMPARE(DrainForwardBuffer(buffer, port.clients), 2);
    QVERIFY(buffer.isEmpty());
    QCOMPARE(DrainForwardBuffer(buffer, port.clients), 0);

    // Traced: the first call gives rows 1 to 3 to peers 0 to 2, and the second gives rows 4 and 5
    // to peers 0 and 1.
    QTRY_COMPARE(port.peers[0]->received, rows({1, 4}));
    QTRY_COMPARE(port.peers[1]->received, rows({2, 5}));
    QTRY_COMPARE(port.peers[2]->received, rows({3}));
}

void TestBufferForwarding::disconnectedElementIsSkipped()
{
    Port6000 port;
    QVERIFY(port.clients.listen());
    QVERIFY(port.connect(3));
    // The spy exists before the disconnect, so elementClosed cannot be missed. Afterwards element
    // 2 no longer counts as connected.
    QSignalSpy closed(&port.clients, &ListenerArray::elementClosed);
    port.peers[1]->socket.disconnectFromHost();
    QVERIFY(closed.wait(5000));
    QVERIFY(!port.clients.isConnected(2));

    ForwardBuffer buffer;
    fill(buffer, 5);
    // Only elements 1 and 3 take rows, so the calls give 2, 2 and 1. Rows 1, 3 and 5 go to the
    // first client, rows 2 and 4 to the third.
    QCOMPARE(DrainForwardBuffer(buffer, port.clients), 2);
    QCOMPARE(DrainForwardBuffer(buffer, port.clients), 2);
    QCOMPARE(DrainForwardBuffer(buffer, port.clients), 1);
    QTRY_COMPARE(port.peers[0]->received, rows({1, 3, 5}));
    QTRY_COMPARE(port.peers[2]->received, rows({2, 4}));
    QCOMPARE(port.peers[1]->received, QByteArray());
}

void TestBufferForwarding::rowsWaitForAClient()
{
    Port6000 port;
    QVERIFY(port.clients.listen());
    ForwardBuffer buffer;
    fill(buffer, 3);
    // With no client, each call returns 0 and all rows stay queued.
    for (int tick = 0; tick < 10; ++tick)
        QCOMPARE(DrainForwardBuffer(buffer, port.clients), 0);
    QCOMPARE(buffer.rowCount(), 3);
    QVERIFY(port.connect(1));
    // Drains until a call hands out nothing. The one client then holds all three rows in order.
    while (DrainForwardBuffer(buffer, port.clients) > 0) {
    }
    QTRY_COMPARE(port.peers[0]->received, rows({1, 2, 3}));
}

void TestBufferForwarding::clientThatFallsBehindIsPassedOverNotRobbed()
{
    ListenerLimits limits;
    // Caps at 1 MiB the bytes the array may hold unsent for one element.
    limits.maxPendingBytes = 1024 * 1024;
    Port6000 port(limits);
    QVERIFY(port.clients.listen());
    QVERIFY(port.connect(2));
    Client& stalled = *port.peers[0];
    Client& reader = *port.peers[1];
    // Not reading and a one-byte read buffer let the socket buffers fill, so the server's unsent
    // bytes for element 1 grow toward the cap.
    stalled.reading = false;
    stalled.socket.setReadBufferSize(1);

    ForwardBuffer buffer;
    QByteArray all;
    for (int r = 0; r < 60; ++r) {
        // Each chunk is a 4-digit number such as "0007" followed by 256 KiB of one letter, so it
        // can be found in either client's stream.
        QByteArray chunk(256 * 1024, static_cast<char>('A' + r % 26));
        chunk.prepend(QByteArray::number(r).rightJustified(4, '0'));
        buffer.append(chunk);
        all += chunk;
    }
    QSignalSpy closed(&port.clients, &ListenerArray::elementClosed);
    // Runs up to 5000 ticks, processing events between them so that the reader's data moves. Each
    // tick checks that the stalled element stays within the cap; the buffer must empty without any
    // element being closed.
    for (int tick = 0; tick < 5000 && !buffer.isEmpty(); ++tick) {
        (void)DrainForwardBuffer(buffer, port.clients);
        QCoreApplication::processEvents();
        QVERIFY(port.clients.pendingBytes(1) <= limits.maxPendingBytes);
    }
    QVERIFY(buffer.isEmpty());
    QVERIFY(closed.isEmpty());
    QVERIFY(port.clients.isConnected(1));

    // The stalled client reads again: between them the two clients hold every chunk exactly once.
    stalled.reading = true;
    stalled.socket.setReadBufferSize(0);
    const qint64 total = all.size();
    // Waits up to 20 s until the bytes received by both clients, plus those still unread in the
    // stalled socket, add up to everything sent.
    QTRY_COMPARE_WITH_TIMEOUT(
        stalled.received.size() + reader.received.size() + stalled.socket.bytesAvailable(), total, 20000);
    stalled.received += stalled.socket.readAll();
    QByteArray joined;
    qsizetype s = 0;
    qsizetype r = 0;
    const qsizetype chunkSize = 256 * 1024 + 4;
    // Rebuilds the sequence: chunk n comes from the stalled stream if its next 4 bytes equal n's
    // number, and from the reader's stream otherwise. A full match shows that every chunk arrived
    // once and in order for each client.
    for (int n = 0; n < 60; ++n) {
        const QByteArray number = QByteArray::number(n).rightJustified(4, '0');
        if (s < stalled.received.size() && stalled.received.mid(s, 4) == number) {
            joined += stalled.received.mid(s, chunkSize);
            s += chunkSize;
        } else {
            joined += reader.received.mid(r, chunkSize);
            r += chunkSize;
        }
    }
    QCOMPARE(joined.size(), all.size());
    QVERIFY(joined == all);
    // The reader took more than the stalled client, which was passed over while it was full.
    QVERIFY(reader.received.size() > stalled.received.size());
}

void TestBufferForwarding::loadAtTwoSecondsSaveEveryTenthTick()
{
    test::ProgramFolder folder;
    QVERIFY(writeChunkFile(folder.file("buffer.dat"), {"saved 1", "saved 2"}));

    // The schedule's timers fire only through advance(), which moves this clock.
    ManualClock clock(test::at(2011, 3, 5, 8));
    TimerSchedule schedule(clock);
    ForwardBuffer buffer;
    ListenerArray clients(QHostAddress::LocalHost, 0);
    int jobRuns = 0;
    QList<QByteArray> fileSeenByJob;
    // The job callback runs on each save-timer tick and records the file as it is at that moment.
    BufferForwarding forwarding(buffer, clients, folder.path(), [&] {
        ++jobRuns;
        fileSeenByJob = readChunkFile(folder.file("buffer.dat")).chunks;
    });
    HostTimer* load = nullptr;
    // load is captured by reference, so the callback can disable its own timer after the first run
    // and the load happens once.
    load = schedule.add("bufferbackup", 2000, true, [&] {
        forwarding.bufferbackup_Timer();
        schedule.setEnabled(load, false);
    });
    schedule.add("bufferbackup_speichern", 60000, true, [&] { forwarding.bufferbackup_speichern_Timer(); });

    schedule.advance(clock, 1999);
    QVERIFY(buffer.isEmpty());
    schedule.advance(clock, 1);
    QCOMPARE(buffer.rows(), (QList<QByteArray>{"saved 1", "saved 2"}));
    buffer.append("arrived later");

    // Advances to 599 999 ms. The 60 s timer has fired at 60 s through 540 s, nine times, so the
    // job ran 9 times, the counter is 9 and the file still holds only its two rows.
    schedule.advance(clock, 600000 - 2000 - 1);
    QCOMPARE(jobRuns, 9);
    QCOMPARE(forwarding.BufferSaveTicks(), qint16(9));
    QCOMPARE(readChunkFile(folder.file("buffer.dat")).chunks, (QList<QByteArray>{"saved 1", "saved 2"}));

    // At 600 000 ms the tenth tick saves all three rows and resets the counter to 0.
    schedule.advance(clock, 1);
    QCOMPARE(jobRuns, 10);
    QCOMPARE(forwarding.BufferSaveTicks(), qint16(0));
    const QList<QByteArray> now{"saved 1", "saved 2", "arrived later"};
    QCOMPARE(readChunkFile(folder.file("buffer.dat")).chunks, now);
    QCOMPARE(fileSeenByJob, now); // the job runs after the save step of the same tick

    // Ten more ticks give 20 job runs, and the load timer stays disabled.
    schedule.advance(clock, 600000);
    QCOMPARE(jobRuns, 20);
    QVERIFY(!load->isEnabled());
}

void TestBufferForwarding::saveAndLoadKeepEveryByte()
{
    test::ProgramFolder folder;
    ListenerArray clients(QHostAddress::LocalHost, 0);
    QList<QByteArray> chunks;
    for (int b = 0; b < 256; ++b)
        chunks.append(QByteArray(b % 7, static_cast<char>(b)) + QByteArray("\r\n\0", 3));
    {
        ForwardBuffer buffer;
        for (const QByteArray& chunk : chunks)
            buffer.append(chunk);
        // The inner scope destroys this buffer and forwarding after the save, before the reload
        // below.
        BufferForwarding forwarding(buffer, clients, folder.path());
        QString error;
        QVERIFY2(forwarding.saveNow(&error), qPrintable(error));
    }
    ForwardBuffer restored;
    // A row appended before the load stays behind the loaded rows.
    restored.append("appended before the load");
    BufferForwarding forwarding(restored, clients, folder.path());
    forwarding.bufferbackup_Timer();
    QCOMPARE(restored.rows(), chunks + QList<QByteArray>{"appended before the load"});
}

void TestBufferForwarding::damagedOrForeignFileNeverStopsTheLoad_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<QByteArray>>("loaded");
    const QByteArray good = encodeChunks({"one", "two", "three"});
    // Dropping the last 10 bytes breaks the third chunk, but the two whole chunks before it still
    // load.
    QTest::newRow("cut off in the third chunk")
        << good.left(good.size() - 10) << QList<QByteArray>{"one", "two"};
    // A text file not in chunk form and an empty file both load nothing, and the load still
    // returns.
    QTest::newRow("written by another program") << QByteArray("row1\r\nrow2\r\n") << QList<QByteArray>{};
    QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
}

void TestBufferForwarding::damagedOrForeignFileNeverStopsTheLoad()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<QByteArray>, loaded);
    test::ProgramFolder folder;
    QVERIFY(folder.write("buffer.dat", file));
    ForwardBuffer buffer;
    ListenerArray clients(QHostAddress::LocalHost, 0);
    BufferForwarding forwarding(buffer, clients, folder.path());
    forwarding.bufferbackup_Timer();
    QCOMPARE(buffer.rows(), loaded);
}

void TestBufferForwarding::runThatDiesKeepsTheChunksNotHandedOut_data()
{
    QTest::addColumn<bool>("cutLastEntry");
    QTest::addColumn<QList<QByteArray>>("expected");
    // "buffer.dat" was saved before the chunks came; the journal is newer and wins.
    QTest::newRow("journal whole") << false << QList<QByteArray>{"<row3>", "<row4>", "<row5>", "<row6>"};
    QTest::newRow("last chunk's entry cut off") << true << QList<QByteArray>{"<row3>", "<row4>", "<row5>"};
}

void TestBufferForwarding::runThatDiesKeepsTheChunksNotHandedOut()
{
    QFETCH(bool, cutLastEntry);
    QFETCH(QList<QByteArray>, expected);
    test::ProgramFolder folder;
    QVERIFY(writeChunkFile(folder.file("buffer.dat"), {"<old row>"}));
    const QString journalPath = folder.file("buffer.jnl");
    {
        Port6000 port;
        QVERIFY(port.clients.listen());
        ForwardBuffer buffer;
        RecordJournal journal(journalPath);
        BufferForwarding forwarding(buffer, port.clients, folder.path());
        forwarding.setJournal(&journal);
        // No journal exists yet, so the rows come from buffer.dat, with no journal error.
        forwarding.bufferbackup_Timer();
        QVERIFY(forwarding.loadResult().journalError.isEmpty());
        QCOMPARE(buffer.rows(), QList<QByteArray>{"<old row>"});
        fill(buffer, 5);
        QVERIFY(port.connect(3));
        QCOMPARE(DrainForwardBuffer(buffer, port.clients), 3); // the old row, rows 1 and 2
        // Waits until row 2 has reached the third client, so the hand-out is complete before the
        // run ends.
        QTRY_COMPARE(port.peers[2]->received, rows({2}));
        // This row arrives after the hand-out and exists only in the buffer and the journal, not
        // in buffer.dat.
        buffer.append("<row6>");
        // The process dies here, without its stop.
    }
    // Cutting one byte damages the last entry, the one for row 6.
    if (cutLastEntry) {
        QFile file(journalPath);
        QVERIFY(file.resize(file.size() - 1));
    }
    ForwardBuffer buffer;
    ListenerArray clients(QHostAddress::LocalHost, 0);
    RecordJournal journal(journalPath);
    BufferForwarding forwarding(buffer, clients, folder.path());
    forwarding.setJournal(&journal);
    // The reload reads the journal: the three rows handed out are gone, and row 6 comes back only
    // if its entry is whole. A damaged journal still yields the entries before the cut.
    forwarding.bufferbackup_Timer();
    QCOMPARE(forwarding.loadResult().journal, cutLastEntry ? JournalStatus::Damaged : JournalStatus::Ok);
    QCOMPARE(buffer.rows(), expected);
    // Afterwards the journal on disk holds exactly the rows that were loaded.
    QCOMPARE(RecordJournal::read(journalPath).items, expected);
}

QTEST_GUILESS_MAIN(TestBufferForwarding)
#include "tst_bufferforwarding.moc"
