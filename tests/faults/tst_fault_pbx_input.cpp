// Damage from the telephone system's side: lines cut at every byte, junk, NUL bytes and a 10 MiB
// run without a line end. What must survive: every whole line as exactly one correct record, the
// process, bounded memory, and the next good line after the damage.
#include "HiddenValues.h"
#include "ServiceRun.h"
#include "TestSupport.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "host/frmTerminal.h"

#include <QTest>

using namespace rufwerk;

namespace {

// Bytes of every value except the three that cut lines (CR, "-", "+"), NUL bytes in runs.
QByteArray burstWithoutCuts(qsizetype size)
{
    QByteArray bytes(size, '\0');
    quint32 state = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        if ((i / 4096) % 4 == 0)
            continue; // every fourth 4 KiB block stays NUL
        state = state * 1103515245u + 12345u;
        char c = static_cast<char>(state >> 24);
        if (c == '\r' || c == '-' || c == '+')
            c = '\0';
        bytes[i] = c;
    }
    return bytes;
}

// The monitor's messages that carry a record, without their CR LF.
QList<QByteArray> recordMessages(const QByteArray& received)
{
    QList<QByteArray> messages;
    for (const QByteArray& message : received.split('\n'))
        if (message.startsWith("SMDR_"))
            messages << message.chopped(1);
    return messages;
}

} // namespace

class TestFaultPbxInput final : public QObject {
    Q_OBJECT
private slots:
    void lineSplitAtEveryByte();
    void junkNulAndTenMebibytesWithoutLineEnd();
};

// In process on a manual clock: the line-end wait of 1 s is run out to just short of its end
// between the two pieces, the longest pause at which the pieces must still make one line.
void TestFaultPbxInput::lineSplitAtEveryByte()
{
    test::SimulatedPbx pbx;
    test::ProgramFolder home;
    QVERIFY(test::prepareNetworkHome(home, pbx.port()));
    ManualClock clock(test::at(2011, 3, 5, 10, 0, 0));
    EventLog log;
    frmTerminal host(clock, {home.path(), home.path()}, HiddenValues::build(), log, ListenerPorts{0, 0, 0, 0},
                     QHostAddress::LocalHost);
    host.NTService1_Start();
    host.timers().advance(clock, 8000); // start-up step, then the first connect
    QVERIFY(pbx.waitForConnections(1, 5000));
    QTRY_VERIFY(host.links().isConnected(Links::kMainLink));

    test::MonitorClient monitor;
    monitor.socket().connectToHost(QHostAddress::LocalHost,
                                   host.listeners().monitorClients().listeningPort());
    QVERIFY(monitor.socket().waitForConnected(5000));
    QTRY_COMPARE(host.listeners().monitorClients().count(), 2);

    const QByteArray line = test::printLine(test::Call{});
    const QByteArray wire = line + "\r\n";
    // Received on 5 March 2011; the trailing blanks go with the cut at the line end.
    const QByteArray expected = "05.03.11*" + line.trimmed();
    HostTimer* lineEndWait = host.timers().find(QStringLiteral("LineEnd1"));
    QVERIFY(lineEndWait);

    int cuts = 0;
    for (int at = 1; at < wire.size(); ++at, ++cuts) {
        pbx.send(wire.left(at));
        QTRY_VERIFY2(lineEndWait->isEnabled(), qPrintable(QStringLiteral("cut at %1").arg(at)));
        host.timers().advance(clock, Links::kLineEndWaitMs - 1);
        QCOMPARE(host.recordQueue().RecordQueueCount(), 0);
        pbx.send(wire.mid(at));
        QTRY_COMPARE(host.recordQueue().RecordQueueCount(), 1);
        QCOMPARE(host.recordQueue().snapshot(), QList<QByteArray>{expected});
        QVERIFY(!lineEndWait->isEnabled());
        host.timers().advance(clock, 500); // one pump tick stores it and tells the monitor
        QCOMPARE(host.recordQueue().RecordQueueCount(), 0);
        QTRY_COMPARE(recordMessages(monitor.received()).size(), cuts + 1);
    }
    QCOMPARE(cuts, 81);
    QCOMPARE(recordMessages(monitor.received()), QList<QByteArray>(cuts, "SMDR_1" + expected));
    const auto rows = test::mainMonthFileRows(home.path(), QDate(2011, 3, 5));
    QVERIFY(rows);
    QCOMPARE(rows->size(), cuts);
    // The first field is the record as parsed; the others hold the time of storing.
    for (const QByteArray& row : *rows)
        QCOMPARE(row.split('\t').first(), rows->first().split('\t').first());
    QVERIFY(rows->first().contains(test::Call{}.number));
}

// The real program: junk with every byte value, then 10 MiB of junk and NUL bytes without a line
// end. The process stays up within the memory bound, the link stays, and the first whole line
// after the damage is stored and sent to the monitor like any other.
void TestFaultPbxInput::junkNulAndTenMebibytesWithoutLineEnd()
{
    test::SimulatedPbx pbx;
    test::ProgramFolder home;
    test::ProgramFolder logs;
    QVERIFY(test::prepareNetworkHome(home, pbx.port()));
    test::ServiceRun service(home.path(), logs.file(QStringLiteral("eventlog.txt")));
    QVERIFY(service.start());
    test::MonitorClient monitor;
    QVERIFY(monitor.connectToService(10000));
    QVERIFY(pbx.waitForConnections(1, 20000));

    pbx.sendLine(test::numberedLine(1));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(1), 10000);

    const qint64 baseline = service.rssKiB().value_or(0);
    QVERIFY(baseline > 0);
    pbx.sendJunk(2048);
    pbx.send(QByteArray(64 * 1024, '\0'));
    pbx.send(burstWithoutCuts(10 * 1024 * 1024));
    qint64 highestRss = 0;
    // Let the burst drain into the service before the good line follows it.
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(100);
        highestRss = std::max(highestRss, service.rssKiB().value_or(0));
    }
    // A line end first: the text glued to the end of the junk is not a record of its own.
    pbx.send("\r\n" + test::numberedLine(2) + "\r\n");

    // The empty entries that the junk left in the queue go first, two per second.
    QDeadlineTimer deadline(150000);
    while (!monitor.hasRecord(2) && !deadline.hasExpired() && service.running()) {
        QTest::qWait(200);
        highestRss = std::max(highestRss, service.rssKiB().value_or(0));
    }
    QVERIFY2(service.running(), service.output().constData());
    QVERIFY(monitor.hasRecord(2));
    QVERIFY2(highestRss > 0 && highestRss - baseline < test::kRssGrowthBoundKiB,
             qPrintable(QStringLiteral("%1 KiB after %2 KiB").arg(highestRss).arg(baseline)));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.lastLinkStatus().startsWith("LAN_S 1"), 10000);
    QCOMPARE(pbx.connectedCount(), 1);

    const auto rows = test::mainMonthFileRows(home.path(), monitor.received());
    QVERIFY(rows);
    QCOMPARE(test::rowsWithRecord(*rows, 1), 1);
    QCOMPARE(test::rowsWithRecord(*rows, 2), 1);
    QVERIFY(service.stop());
}

QTEST_GUILESS_MAIN(TestFaultPbxInput)
#include "tst_fault_pbx_input.moc"
