/*
 * Tests Links against real loopback TCP servers. Fixture builds the service parts around the
 * links: a manual clock, a timer schedule, settings, the record queue, the forward buffer,
 * recording senders and a silent event log, plus PbxServer instances for the main and ACD ports. A
 * test opens links by calling Timer1_Timer, sends print lines from a server, and checks the record
 * queue, the copies handed to the senders, the forward buffer and the idle minute counters. Time
 * only moves when a test advances the clock through the schedule, which fires the 60000 ms
 * Timoutzaehler tick and the per-link LineEnd timers; waits on the network use the QTRY_ macros.
 */
#include "PbxServer.h"
#include "Recorders.h"
#include "SimulatedPbx.h"
#include "TestSupport.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "core/TimerSchedule.h"
#include "forward/ForwardBuffer.h"
#include "links/Links.h"
#include "records/RecordQueue.h"

#include <QTest>
#include <memory>

using namespace rufwerk;

namespace {

using test::RecordingSenders;

// Drops every entry, for tests that do not check what is logged.
class SilentEventLog final : public EventLog {
public:
    void write(EventType, int, const QByteArray&) override {}
};

const QByteArray kLine1 = "01 IVIN 10:15  001       00:01:23  21        0301234567          0:05";
// An outgoing call whose "Ruf/Sum." field ends at column 70 with "12.34": the dot is character 68.
const QByteArray kLine2 =
    QByteArray("02 IVOT 10:16  002       00:00:42  22        0891234567").leftJustified(65, ' ') +
    "12.34  4711";

// The RecordLine the queue should hold for a print line received on 5 March 2011.
QByteArray recordLine(const QByteArray& printLine, char letter)
{
    // The prefix "05.03.11*" is 9 characters, so index 11 is the print line's third character, the
    // blank after the two-digit number, which is replaced by the link letter.
    QByteArray line = "05.03.11*" + printLine;
    // In these tests the main link keeps the blank, and links 3, 5 and 6 get 'C', 'E' and 'F'.
    line[11] = letter;
    return line;
}

// The service's parts around the links, with a clock that only moves when a test moves it.
struct Fixture {
    // The clock starts on 5 March 2011, the date recordLine puts in front of each expected record.
    ManualClock clock{test::at(2011, 3, 5, 10, 0)};
    TimerSchedule timers{clock};
    ServiceSettings settings;
    RecordQueueX queue;
    ForwardBuffer buffer;
    RecordingSenders senders;
    SilentEventLog log;
    std::unique_ptr<Links> links;
    test::PbxServer main, acd;

    Fixture()
    {
        // ComMode "0" is the mode with the idle time-out; idleTimeout shows that with "1" the
        // links never time out.
        settings.ComMode = "0";
        settings.PbxIp = "127.0.0.1";
        // Both main ports point at this fixture's own servers; tests may change the settings
        // later, because the ports are read again at each Timer1_Timer.
        settings.SmdrPort = main.portText();
        settings.AcdPort = acd.portText();
        // The queue is initialised before Links is built on top of it.
        queue.InitRecordQueue();
        links = std::make_unique<Links>(settings, queue, buffer, senders, clock, timers, log);
        // A repeating 60000 ms timer stands in for the minute tick; every advance of one minute
        // runs the idle counting once.
        timers.add(QStringLiteral("Timoutzaehler"), 60000, true, [this] { links->Timoutzaehler_Timer(); });
    }
    // Members go in reverse order of declaration, so the servers declared after links would be
    // destroyed before it; resetting links first removes it while everything it uses still exists.
    ~Fixture() { links.reset(); }

    // Drains the queue in the order the lines were queued.
    [[nodiscard]] QList<QByteArray> popAll()
    {
        QList<QByteArray> lines;
        while (queue.RecordQueueCount() > 0)
            lines << queue.PopRecordLine();
        return lines;
    }
};

} // namespace

class TestLinks final : public QObject {
    Q_OBJECT

private slots:
    void recordsAreQueuedWithTheirLinkLetter()
    {
        Fixture f;
        test::PbxServer branch3, branch5;
        BranchLinkTexts texts;
        texts.LinkHost[3] = "127.0.0.1";
        texts.LinkPort[3] = branch3.portText();
        texts.LinkHost[5] = "127.0.0.1";
        texts.LinkPort[5] = branch5.portText();
        f.links->setBranchHosts(texts);

        // One tick opens every link whose host is configured; links 2, 4 and 6 to 10 have no host
        // and stay closed.
        f.links->Timer1_Timer();
        for (int link : {1, 11, 3, 5})
            QTRY_VERIFY2(f.links->isConnected(link), qPrintable(QStringLiteral("link %1").arg(link)));
        for (int link : {2, 4, 6, 7, 8, 9, 10})
            QVERIFY(!f.links->isConnected(link));

        // Three minutes of silence give three idle minutes on the main link and on branch link 5.
        f.timers.advance(f.clock, 3 * 60000); // three idle ticks on every counted link
        QCOMPARE(f.links->LinkIdleMinutes(1), 3);
        QCOMPARE(f.links->LinkIdleMinutes(5), 3);

        QVERIFY(f.main.send(kLine1 + "\r\n"));
        QTRY_COMPARE(f.queue.RecordQueueCount(), 1);
        QVERIFY(branch5.send(kLine2 + "\r\n"));
        QTRY_COMPARE(f.queue.RecordQueueCount(), 2);
        QVERIFY(branch3.send(kLine1 + "\r\n"));
        QTRY_COMPARE(f.queue.RecordQueueCount(), 3);

        // The queue keeps the sending order, each line marked with the letter of the link it came
        // on.
        QCOMPARE(f.popAll(), (QList<QByteArray>{recordLine(kLine1, ' '), recordLine(kLine2, 'E'),
                                                recordLine(kLine1, 'C')}));
        // Data on a link sets its idle counter back to 0.
        QCOMPARE(f.links->LinkIdleMinutes(1), 0);
        QCOMPARE(f.links->LinkIdleMinutes(5), 0);
        QCOMPARE(f.links->LinkIdleMinutes(3), 0);
        QCOMPARE(f.senders.pbx, QList<QByteArray>{kLine1 + "\r\n"}); // branch data goes to no port
        QVERIFY(f.senders.acd.isEmpty());
        QVERIFY(f.buffer.isEmpty()); // buffer mode off
    }

    void fastSenderArrivesInBoundedPiecesInOrder()
    {
        // A main system that sends megabytes faster than the service cuts lines: every arrival
        // stays small (so a forwarding client is never handed megabytes at once) and the port-5000
        // copy is the whole stream, in order.
        Fixture f;
        test::SimulatedPbx fast; // writes without waiting, so this thread keeps reading
        // The port is changed after the fixture is built but before the first tick, so link 1
        // connects to the fast sender.
        f.settings.SmdrPort = QByteArray::number(fast.port());
        f.links->Timer1_Timer();
        QVERIFY(fast.waitForConnections(1, 5000));
        QTRY_VERIFY(f.links->isConnected(1));
        QByteArray stream;
        // Each line is the first 60 characters of kLine1, an 8-digit counter and CR LF, repeated
        // until the stream reaches 8 MiB; the counter makes any loss or reordering show in the
        // comparison.
        for (int i = 0; stream.size() < 8 * 1024 * 1024; ++i)
            stream += kLine1.left(60) + QByteArray::number(i).rightJustified(8, '0') + "\r\n";
        fast.send(stream);
        QTRY_COMPARE_WITH_TIMEOUT(f.senders.pbx.join().size(), stream.size(), 30000);
        QCOMPARE(f.senders.pbx.join(), stream);
        // No arrival handed to the port copy may be larger than ClientSocket::kReadBufferBytes,
        // however fast the sender writes.
        for (const QByteArray& arrival : std::as_const(f.senders.pbx))
            QVERIFY(arrival.size() <= ClientSocket::kReadBufferBytes);
    }

    void linkClosedByThePbxIsConnectedAgainAtTheNextTick()
    {
        Fixture f;
        f.links->Timer1_Timer();
        QTRY_VERIFY(f.links->isConnected(1));
        QTRY_VERIFY(f.main.hasClient());
        // The server closes its end; the link must notice and report itself closed.
        f.main.closeClients();
        QTRY_VERIFY(!f.links->isConnected(1));
        f.links->Timer1_Timer();
        QTRY_VERIFY(f.links->isConnected(1));
        // Two accepted connections prove the second tick opened a new connection and did not reuse
        // the old socket.
        QTRY_COMPARE(f.main.accepted(), 2);
        QVERIFY(f.main.send(kLine1 + "\r\n"));
        QTRY_COMPARE(f.queue.RecordQueueCount(), 1);
        // A connected link is left alone by the next tick.
        f.links->Timer1_Timer();
        QVERIFY(f.links->isConnected(1));
        // The wait gives a connection attempt, if one were made, time to reach the server; the
        // count must stay at 2.
        QTest::qWait(50);
        QCOMPARE(f.main.accepted(), 2);
    }

    void unconfiguredHostIsNeverAttempted_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("deleted row 0.0.0.0") << QByteArray("0.0.0.0");
        QTest::newRow("empty") << QByteArray();
        // "localhost" is a host name and reads as 0 like one, so it is not configured either.
        QTest::newRow("host name") << QByteArray("localhost");
    }
    void unconfiguredHostIsNeverAttempted()
    {
        QFETCH(QByteArray, host);
        Fixture f;
        f.settings.PbxIp = host;
        BranchLinkTexts texts;
        texts.LinkHost[2] = host;
        texts.LinkPort[2] = f.main.portText();
        f.links->setBranchHosts(texts);
        f.links->Timer1_Timer();
        for (int link : {1, 2, 11}) {
            // A closed socket with no remote host set shows that no connection was even started.
            QCOMPARE(f.links->socket(link).State(), qint16(ClientSocket::Closed));
            QVERIFY(f.links->socket(link).RemoteHost().isEmpty());
        }
        QTest::qWait(50);
        QCOMPARE(f.main.accepted(), 0);
    }

    void portTextThatIsNoNumberLeavesThePortAsItWas()
    {
        Fixture f;
        f.settings.SmdrPort = "abc";
        f.links->Timer1_Timer();
        // The host is applied but the port stays 0, since "abc" is no number.
        QCOMPARE(f.links->socket(1).RemoteHost(), QByteArray("127.0.0.1"));
        QCOMPARE(f.links->socket(1).RemotePort(), 0);
        QVERIFY(!f.links->isConnected(1));

        f.settings.SmdrPort = f.main.portText();
        f.links->Timer1_Timer();
        QTRY_VERIFY(f.links->isConnected(1));
        f.main.closeClients();
        QTRY_VERIFY(!f.links->isConnected(1));

        f.settings.SmdrPort = "9x";
        f.links->Timer1_Timer();
        // A bad port text keeps the last applied port, so the link still reaches the working
        // server.
        QCOMPARE(f.links->socket(1).RemotePort(), f.main.portText().toInt());
        QTRY_VERIFY(f.links->isConnected(1)); // still the old, working port
    }

    void acdDataIsForwardedAndNotQueued()
    {
        Fixture f;
        f.links->Timer1_Timer();
        QTRY_VERIFY(f.links->isConnected(11));
        QTRY_VERIFY(f.acd.hasClient());
        // One minute passes before the ACD data so that the main link's counter stands at 1; it
        // must still be 1 afterwards.
        f.timers.advance(f.clock, 60000);
        const QByteArray acd = QByteArray("AGENT 12 READY\r\n") + kLine1 + "\r\n";
        QVERIFY(f.acd.send(acd));
        QTRY_COMPARE(f.senders.acd.join(), acd);
        QCOMPARE(f.senders.monitor.size(), f.senders.acd.size());
        for (qsizetype i = 0; i < f.senders.acd.size(); ++i)
            QCOMPARE(f.senders.monitor[i], "ACD _1" + f.senders.acd[i]);
        QCOMPARE(f.queue.RecordQueueCount(), 0);
        QVERIFY(f.senders.pbx.isEmpty());
        QCOMPARE(f.links->LinkIdleMinutes(1), 1); // ACD data resets no counter
    }

    void mainDataCopies_data()
    {
        QTest::addColumn<QByteArray>("pelvanto");
        QTest::addColumn<QByteArray>("bufferMode");
        QTest::addColumn<bool>("adapted");

        QTest::newRow("pelvanto on, buffer on: buffer row as received")
            << QByteArray("1") << QByteArray("1") << true;
        QTest::newRow("pelvanto off: port 5000 copy as received")
            << QByteArray("0") << QByteArray("1") << false;
        // A PelvantoMode that is no number counts as off.
        QTest::newRow("pelvanto not a number counts as off") << QByteArray("ja") << QByteArray("0") << false;
        QTest::newRow("buffer off: no buffer row") << QByteArray("1") << QByteArray("0") << true;
    }
    void mainDataCopies()
    {
        QFETCH(QByteArray, pelvanto);
        QFETCH(QByteArray, bufferMode);
        QFETCH(bool, adapted);

        Fixture f;
        f.settings.PelvantoMode = pelvanto;
        f.settings.BufferMode = bufferMode;
        f.links->Timer1_Timer();
        QTRY_VERIFY(f.links->isConnected(1));
        QTRY_VERIFY(f.main.hasClient());

        QByteArray chunk = kLine2 + "\r\n"; // "12.34": the dot is character 68
        QCOMPARE(chunk.at(67), '.');
        QVERIFY(f.main.send(chunk));
        QTRY_COMPARE(f.senders.pbx.size(), 1);

        QByteArray expectedCopy = chunk;
        if (adapted)
            expectedCopy.replace(65, 5, "     ");
        QCOMPARE(f.senders.pbx.first(), expectedCopy);
        // The record queue and the buffer get the line as received, never the adapted text.
        QCOMPARE(f.popAll(), QList<QByteArray>{recordLine(kLine2, ' ')});
        if (bufferMode == "1")
            QCOMPARE(f.buffer.rows(), QList<QByteArray>{chunk});
        else
            QVERIFY(f.buffer.isEmpty());
    }

    void idleTimeout_data()
    {
        QTest::addColumn<QByteArray>("comMode");
        QTest::addColumn<int>("dataAtTick");   // 0: none; otherwise call-record data before that tick
        QTest::addColumn<int>("acdAtTick");    // 0: none; otherwise ACD data before that tick
        QTest::addColumn<int>("closedAtTick"); // 0: not closed within 40 ticks

        // With no data the 16th tick closes both links: the 15th tick leaves them open with 15
        // idle minutes.
        QTest::newRow("silent: 16th tick closes both main links") << QByteArray("0") << 0 << 0 << 16;
        // Data sent just before the 10th tick sets the count back to 0, so the 16 silent ticks run
        // from 10 to 25.
        QTest::newRow("data before tick 10 starts the count again") << QByteArray("0") << 10 << 0 << 25;
        QTest::newRow("ACD data does not keep the links open") << QByteArray("0") << 0 << 10 << 16;
        QTest::newRow("serial mode: no time-out") << QByteArray("1") << 0 << 0 << 0;
    }
    void idleTimeout()
    {
        QFETCH(QByteArray, comMode);
        QFETCH(int, dataAtTick);
        QFETCH(int, acdAtTick);
        QFETCH(int, closedAtTick);

        Fixture f;
        f.settings.ComMode = comMode;
        f.links->Timer1_Timer();
        QTRY_VERIFY(f.links->isConnected(1) && f.links->isConnected(11));
        QTRY_VERIFY(f.main.hasClient() && f.acd.hasClient());

        // Each pass may send data, then moves one minute and checks that the main and ACD links
        // are open or closed together.
        for (int tick = 1; tick <= 40; ++tick) {
            if (tick == dataAtTick) {
                QVERIFY(f.main.send(kLine1 + "\r\n"));
                QTRY_COMPARE(f.queue.RecordQueueCount(), 1);
            }
            if (tick == acdAtTick) {
                QVERIFY(f.acd.send("ACD\r\n"));
                QTRY_VERIFY(!f.senders.acd.isEmpty());
            }
            f.timers.advance(f.clock, 60000);
            const bool open = f.links->isConnected(1);
            QCOMPARE(f.links->isConnected(11), open); // closed together
            if (tick == closedAtTick) {
                QVERIFY2(!open, qPrintable(QStringLiteral("still open at tick %1").arg(tick)));
                // Closing on time-out also sets the idle count back to 0.
                QCOMPARE(f.links->LinkIdleMinutes(1), 0);
                return;
            }
            QVERIFY2(open, qPrintable(QStringLiteral("closed early at tick %1").arg(tick)));
        }
        // Reaching 40 ticks is only right for the row that expects no time-out.
        QCOMPARE(closedAtTick, 0);
    }

    void branchIdleCountsOnlyWithAPort()
    {
        Fixture f;
        // With the main host unconfigured, only the branch links count here.
        f.settings.PbxIp = "0.0.0.0";
        test::PbxServer branch;
        BranchLinkTexts texts;
        texts.LinkHost[2] = "127.0.0.1";
        texts.LinkPort[2] = branch.portText();
        texts.LinkHost[4] = "127.0.0.1";
        // Link 4 has a configured host but port 0, a number whose connection attempt cannot
        // succeed; it never connects, so its count stays at 0.
        texts.LinkPort[4] = "0";
        f.links->setBranchHosts(texts);
        f.links->Timer1_Timer();
        QTRY_VERIFY(f.links->isConnected(2));
        // Fifteen idle minutes leave branch link 2 open; the 16th closes it, as on the main links.
        f.timers.advance(f.clock, 15 * 60000);
        QVERIFY(f.links->isConnected(2));
        QCOMPARE(f.links->LinkIdleMinutes(2), 15);
        QCOMPARE(f.links->LinkIdleMinutes(4), 0);
        f.timers.advance(f.clock, 60000);
        QVERIFY(!f.links->isConnected(2));
        f.links->Timer1_Timer();
        QTRY_VERIFY(f.links->isConnected(2));
        // The tick after the time-out opens link 2 again, seen as a second accepted connection.
        QTRY_COMPARE(branch.accepted(), 2);
    }

    // A print line that the network delivers in two pieces is stored as one record.
    void lineInTwoPiecesGivesOneRecord_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("cut");
        // A cut at 5 lands inside the call type "IVIN".
        QTest::newRow("main link, cut in the type") << 1 << 5;
        // Cutting at the line's length plus one leaves the CR in the first piece and the LF in the
        // second.
        QTest::newRow("main link, cut between CR and LF") << 1 << int(kLine1.size() + 1);
        QTest::newRow("branch link, cut in the middle") << 6 << 40;
    }
    void lineInTwoPiecesGivesOneRecord()
    {
        QFETCH(int, link);
        QFETCH(int, cut);
        Fixture f;
        test::PbxServer branch;
        BranchLinkTexts texts;
        texts.LinkHost[6] = "127.0.0.1";
        texts.LinkPort[6] = branch.portText();
        f.links->setBranchHosts(texts);
        test::PbxServer& pbx = link == 1 ? f.main : branch;
        f.links->Timer1_Timer();
        QTRY_VERIFY(f.links->isConnected(link));
        QTRY_VERIFY(pbx.hasClient());

        const QByteArray text = kLine1 + "\r\n";
        // Each link has its own LineEnd timer, named with the link number, in the schedule.
        HostTimer* lineEnd = f.timers.find(QStringLiteral("LineEnd%1").arg(link));
        QVERIFY(lineEnd);
        QVERIFY(pbx.send(text.left(cut)));
        // The timer is enabled only while an unfinished piece is held.
        QTRY_VERIFY(lineEnd->isEnabled()); // the first piece has arrived and waits
        QCOMPARE(f.queue.RecordQueueCount(), 0);
        // 900 ms is less than the one-second wait, so the held piece is not yet cut into a record.
        f.timers.advance(f.clock, 900); // less than the wait: still nothing cut
        QCOMPARE(f.queue.RecordQueueCount(), 0);
        QVERIFY(pbx.send(text.mid(cut)));
        QTRY_COMPARE(f.queue.RecordQueueCount(), 1);
        // Once the line is complete nothing is held and the timer is switched off again.
        QVERIFY(!lineEnd->isEnabled());
        QCOMPARE(f.popAll(), QList<QByteArray>{recordLine(kLine1, link == 1 ? ' ' : 'F')});
        if (link == 1) // the port 5000 copy keeps each arrival as received
            QCOMPARE(f.senders.pbx, (QList<QByteArray>{text.left(cut), text.mid(cut)}));
    }

    // A system that ends its lines only at the start of the next one: the last line is stored
    // once a second has passed without more data.
    void lastLineWithoutLineEndIsStoredAfterOneSecond()
    {
        Fixture f;
        f.links->Timer1_Timer();
        QTRY_VERIFY(f.main.hasClient());
        // kLine1 arrives without a line end and is held, starting the LineEnd1 wait.
        QVERIFY(f.main.send(kLine1));
        QTRY_VERIFY(f.timers.find(QStringLiteral("LineEnd1"))->isEnabled());
        // The CR LF at the start of this arrival completes kLine1, so it becomes a record at once,
        // while kLine2 is held.
        QVERIFY(f.main.send("\r\n" + kLine2));
        QTRY_COMPARE(f.queue.RecordQueueCount(), 1);
        // At 999 ms kLine2 is still held; one more millisecond reaches the full second and it
        // becomes a record.
        f.timers.advance(f.clock, 999);
        QCOMPARE(f.queue.RecordQueueCount(), 1);
        f.timers.advance(f.clock, 1);
        QCOMPARE(f.popAll(), (QList<QByteArray>{recordLine(kLine1, ' '), recordLine(kLine2, ' ')}));
        f.timers.advance(f.clock, 5000); // handed on once only
        QCOMPARE(f.queue.RecordQueueCount(), 0);
    }

    void junkDoesNotStopTheLink_data()
    {
        QTest::addColumn<QByteArray>("junk");
        QByteArray binary;
        for (int i = 0; i < 4096; ++i)
            binary.append(static_cast<char>((i * 37 + 11) % 256));
        // Every CR LF pair in the generated bytes is replaced, so the junk holds no line end until
        // the test sends one.
        binary.replace("\r\n", "..");
        QTest::newRow("binary bytes") << binary;
        QTest::newRow("NUL bytes") << QByteArray(2000, '\0');
        // A megabyte with no line end, far longer than any print line.
        QTest::newRow("1 MiB without a line end") << QByteArray(1024 * 1024, 'x');
    }
    void junkDoesNotStopTheLink()
    {
        QFETCH(QByteArray, junk);
        Fixture f;
        f.links->Timer1_Timer();
        QTRY_VERIFY(f.main.hasClient());
        QVERIFY(f.main.send(junk));
        // Waiting until the port copy holds all the junk means every junk arrival has been dealt
        // with before the good line is sent.
        QTRY_COMPARE(f.senders.pbx.join().size(), junk.size());
        QVERIFY(f.links->isConnected(1));
        QVERIFY(f.main.send("\r\n" + kLine1 + "\r\n"));
        // The port 5000 copy goes out after the queueing of the same arrival: once it is complete,
        // everything has been cut. It is byte for byte what was sent.
        QTRY_COMPARE(f.senders.pbx.join(), junk + "\r\n" + kLine1 + "\r\n");
        QVERIFY(!f.timers.find(QStringLiteral("LineEnd1"))->isEnabled()); // nothing left over
        const QList<QByteArray> lines = f.popAll();
        QVERIFY(!lines.isEmpty());
        // The junk may have been handed on as records too; only the last record must be kLine1.
        QCOMPARE(lines.last(), recordLine(kLine1, ' '));
    }

    void closeMainLinksLeavesBranchLinks()
    {
        Fixture f;
        test::PbxServer branch;
        BranchLinkTexts texts;
        texts.LinkHost[10] = "127.0.0.1";
        texts.LinkPort[10] = branch.portText();
        f.links->setBranchHosts(texts);
        f.links->Timer1_Timer();
        for (int link : {1, 10, 11})
            QTRY_VERIFY(f.links->isConnected(link));
        // Closing the main links closes links 1 and 11 at once and leaves branch link 10
        // connected.
        f.links->closeMainLinks();
        QVERIFY(!f.links->isConnected(1));
        QVERIFY(!f.links->isConnected(11));
        QVERIFY(f.links->isConnected(10));
        f.links->Timer1_Timer(); // paused or not, the next tick opens them again
        QTRY_VERIFY(f.links->isConnected(1) && f.links->isConnected(11));
    }
};

QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
