/*
 * Runs SerialLink end to end against a pseudo-terminal linked as comN into a temporary program
 * folder. Rig builds the parts a service would have: an ini file, the record queue, a forward
 * buffer, recording senders, a manual clock with a TimerSchedule, and a log that keeps only entry
 * texts. The settings load calls InitComPort, which arms comtimer1; advancing the schedule fires
 * it, and the port opens once the device link exists and the settings are accepted. Bytes written
 * on the master side then come back through the port's received signal and end up in the queue,
 * the port 5000 sender and the forward buffer, as the com mode and buffer setting decide.
 */
#include "Pty.h"
#include "Recorders.h"
#include "TestSupport.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "core/TimerSchedule.h"
#include "feed/ClientSenders.h"
#include "forward/ForwardBuffer.h"
#include "records/RecordQueue.h"
#include "serial/ComArrival.h"
#include "serial/SerialLink.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <utility>

using namespace rufwerk;
using rufwerk::test::at;
using rufwerk::test::ProgramFolder;
using rufwerk::test::Pty;

namespace {

using test::RecordingSenders;

class RecordingEventLog final : public EventLog {
public:
    // Keeps only the text of each entry; the tests check how many entries there are and what they
    // name.
    void write(EventType, int, const QByteArray& text) override { entries.append(text); }
    QList<QByteArray> entries;
};

using Keys = QList<std::pair<QByteArray, QByteArray>>;

// Writes the keys under the [Einstellungen] section with CR LF line ends.
QByteArray iniText(const Keys& keys)
{
    QByteArray text = "[Einstellungen]\r\n";
    for (const auto& [key, value] : keys)
        text += key + '=' + value + "\r\n";
    return text;
}

// Columns are 1-based; left(length) trims back a field that would run past the end.
QByteArray placed(int length, const QList<std::pair<int, QByteArray>>& fields)
{
    QByteArray text(length, ' ');
    for (const auto& [column, value] : fields)
        text.replace(column - 1, value.size(), value);
    return text.left(length);
}

// Own serial layout: line number in columns 22-24.
const QByteArray kPin = "01 PIN 10:15 ab   cd 012 00:01:23 220        0301234567";
// The form sent to port 5000 for kPin in mode 1.
const QByteArray kPinMoved = "01 PIN 10:15 a 012       00:01:23 220        0301234567";
const QByteArray kPot = "01 POT 10:15 ab   cd 012 00:01:23 220        0301234567";
// The stamp for the rig's clock date, 5 March 2024.
const QByteArray kStamp = "05.03.24*";

// An 80-column Siemens line ending in CR LF; the direction field at column 76 decides whether the
// line is queued.
QByteArray siemens(const QByteArray& direction)
{
    return placed(80, {{1, "05.03.24"},
                       {9, "10:15"},
                       {18, "005"},
                       {22, "2201"},
                       {31, "00:00:00"},
                       {39, "0301234567"},
                       {70, " 0,12"},
                       {76, direction}}) +
           "\r\n";
}

// What the record queue holds for the incoming Siemens line above, trailing blanks cut.
const QByteArray kSiemensQueued = kStamp + placed(80, {{1, "99 IVIN"},
                                                       {10, "10:15"},
                                                       {16, "005"},
                                                       {27, "00:00:00"},
                                                       {36, "220"},
                                                       {47, "0301234567"},
                                                       {64, "0:03"},
                                                       {72, "NO ANSWER"}});

// Adds up the byte sizes of every received signal caught so far.
qsizetype receivedSize(const QSignalSpy& spy)
{
    qsizetype n = 0;
    for (const QList<QVariant>& args : spy)
        n += args.at(0).toByteArray().size();
    return n;
}

// One service's worth of parts around a serial link, in a temporary program folder with a pty.
struct Rig {
    // Parts are members declared before link, so they exist when it is built; link is declared
    // last and is destroyed first.
    explicit Rig(const Keys& keys)
    {
        folder.write(QStringLiteral("rufwerk.ini"), iniText(keys));
        queue.InitRecordQueue();
        link = std::make_unique<SerialLink>(folder.path(), settings, queue, forward, senders, clock, schedule,
                                            log);
    }

    // The start-up step: the settings load, which sets the port up in serial mode.
    void loadSettings()
    {
        // The lambda runs as the port-setup step of the load and needs link to exist already,
        // which the constructor ensures.
        settings = LoadSettings(folder.file(QStringLiteral("rufwerk.ini")), QByteArray(32, 'k'),
                                [this] { link->InitComPort(); });
    }

    // Empties the queue oldest first, so each test can check it only once.
    QList<QByteArray> queued()
    {
        QList<QByteArray> lines;
        while (queue.RecordQueueCount() > 0)
            lines.append(queue.PopRecordLine());
        return lines;
    }

    ProgramFolder folder;
    Pty pty;
    ServiceSettings settings;
    RecordQueueX queue;
    ForwardBuffer forward;
    RecordingSenders senders;
    // Fixed start time, which gives the date stamp 05.03.24.
    ManualClock clock{at(2024, 3, 5, 10, 0)};
    // The schedule is built from the clock declared just above it.
    TimerSchedule schedule{clock};
    RecordingEventLog log;
    std::unique_ptr<SerialLink> link;
};

// Mode 1, device com2 in the program folder, 9600 baud.
const Keys kSerial9600 = {{"com", "1"}, {"Com_port", "2"}, {"Com_speed", "9600"}};

} // namespace

class TestSerialLink final : public QObject {
    Q_OBJECT
private slots:
    void opensAboutOneSecondAfterSettingsLoad();
    void opensWhenDeviceAppearsAfterStart();
    void refusedSettingsKeepPortClosed_data();
    void refusedSettingsKeepPortClosed();
    void handsLinesOn_data();
    void handsLinesOn();
    void endlessTextWithoutLineEndIsBounded();
    void lostDeviceIsOpenedAgain();
};

void TestSerialLink::opensAboutOneSecondAfterSettingsLoad()
{
    Rig rig(kSerial9600);
    QVERIFY(rig.pty.isValid());
    QVERIFY(rig.pty.linkAs(rig.folder.path(), 2));
    // Nothing is armed before the settings have loaded.
    QVERIFY(!rig.link->comtimer1()->isEnabled());

    rig.loadSettings();
    // The settings load arms the timer but does not open the port itself.
    QVERIFY(rig.link->comtimer1()->isEnabled());
    QVERIFY(!rig.link->port().isOpen());
    // At 999 ms the port is still closed; one more millisecond opens it.
    rig.schedule.advance(rig.clock, 999);
    QVERIFY(!rig.link->port().isOpen());
    rig.schedule.advance(rig.clock, 1);
    QVERIFY(rig.link->port().isOpen());
    // The port opens the comN link in the program folder, not the pty path.
    QCOMPARE(rig.link->port().devicePath(), rig.folder.file(QStringLiteral("com2")));
    QCOMPARE(rig.log.entries, QList<QByteArray>{});
}

void TestSerialLink::opensWhenDeviceAppearsAfterStart()
{
    Rig rig(kSerial9600);
    QVERIFY(rig.pty.isValid());
    rig.loadSettings();
    // With no device there, five seconds of attempts leave the port closed.
    rig.schedule.advance(rig.clock, 5000);
    QVERIFY(!rig.link->port().isOpen());

    QVERIFY(rig.pty.linkAs(rig.folder.path(), 2));
    // The next attempt within a second finds the new link and opens it.
    rig.schedule.advance(rig.clock, 1000);
    QVERIFY(rig.link->port().isOpen());
    QCOMPARE(rig.link->port().devicePath(), rig.folder.file(QStringLiteral("com2")));
    QCOMPARE(rig.log.entries, QList<QByteArray>{}); // a missing device is retried silently
}

void TestSerialLink::refusedSettingsKeepPortClosed_data()
{
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QByteArray>("named"); // what the one event-log entry must name

    // Without a speed key the speed is 0, which is refused.
    QTest::newRow("no speed set: the default speed 0") << Keys{{"com", "1"}} << QByteArray("speed 0");
    QTest::newRow("speed 0 written") << Keys{{"com", "49"}, {"Com_speed", "0"}} << QByteArray("speed 0");
    QTest::newRow("handshake 7") << Keys{{"com", "1"}, {"Com_speed", "9600"}, {"Com_protokoll", "7"}}
                                 << QByteArray("handshake \"7\"");
    QTest::newRow("4 data bits") << Keys{{"com", "1"}, {"Com_speed", "9600"}, {"Com_datenbit", "4"}}
                                 << QByteArray("4 data bits");
    // The 1.5 stop bits are refused here; no data-bit key is set, so the default of 8 applies.
    QTest::newRow("1.5 stop bits with 8 data bits")
        << Keys{{"com", "1"}, {"Com_speed", "9600"}, {"Com_stopbit", "1.5"}} << QByteArray("1.5 stop bits");
}

void TestSerialLink::refusedSettingsKeepPortClosed()
{
    QFETCH(Keys, keys);
    QFETCH(QByteArray, named);
    Rig rig(keys);
    QVERIFY(rig.pty.isValid());
    QVERIFY(rig.pty.linkAs(rig.folder.path(), 1)); // the device is there: only the settings keep it closed

    rig.loadSettings();
    // Ten seconds pass without any attempt to open.
    rig.schedule.advance(rig.clock, 10000);
    QVERIFY(!rig.link->port().isOpen());
    QVERIFY(!rig.link->comtimer1()->isEnabled());
    // The refusal is logged once, not once per attempt.
    QCOMPARE(rig.log.entries.size(), 1);
    QVERIFY2(rig.log.entries.first().contains(named), rig.log.entries.first().constData());
    // The settings load went on past the port: the rest of the service is set up as usual.
    QCOMPARE(rig.settings.RetentionMonths, QByteArray("60"));
    // The com mode is kept as written in the ini, even when the port stays closed.
    QCOMPARE(rig.settings.ComMode, keys.first().second);
}

void TestSerialLink::handsLinesOn_data()
{
    QTest::addColumn<QByteArray>("com");
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QList<QByteArray>>("pieces"); // written to the line one after the other
    QTest::addColumn<QList<QByteArray>>("queued"); // record lines in the queue afterwards
    QTest::addColumn<QList<QByteArray>>("pbx");    // texts sent to port 5000
    QTest::addColumn<QList<QByteArray>>("rows");   // new forward-buffer rows
    using L = QList<QByteArray>;

    const QByteArray pin = kPin + "\r\n";
    const QByteArray pot = kPot + "\r\n";
    // The two halves arrive apart, and only the CR LF in the second one makes the line be handled.
    QTest::newRow("line in two pieces is handled once, when CR LF has come")
        << QByteArray("1") << QByteArray("0") << L{pin.left(40), pin.mid(40)} << L{kStamp + kPin}
        << L{kPinMoved + "\r\n"} << L{};
    QTest::newRow("mode 1 incoming PIN: queued as received, moved on port 5000")
        << QByteArray("1") << QByteArray("0") << L{pin} << L{kStamp + kPin} << L{kPinMoved + "\r\n"} << L{};
    QTest::newRow("mode 1 outgoing line: unchanged on port 5000")
        << QByteArray("1") << QByteArray("0") << L{pot} << L{kStamp + kPot} << L{pot} << L{};
    // Both lines are read and dropped; the buffer setting plays no part in mode 2.
    QTest::newRow("mode 2: read, nothing queued or forwarded")
        << QByteArray("2") << QByteArray("1") << L{pin, pot} << L{} << L{} << L{};
    QTest::newRow("mode 49: converted line queued, Siemens text on port 5000")
        << QByteArray("49") << QByteArray("0") << L{siemens("1")} << L{kSiemensQueued} << L{siemens("1")}
        << L{};
    // Direction 3 is not queued, but the text still goes to port 5000.
    QTest::newRow("mode 49 direction 3: nothing queued, port 5000 still gets the text")
        << QByteArray("49") << QByteArray("0") << L{siemens("3")} << L{} << L{siemens("3")} << L{};
    // Each text sent to port 5000 is also added as a buffer row, in the moved form for PIN.
    QTest::newRow("buffer 1, mode 1: each port 5000 text is also a buffer row")
        << QByteArray("1") << QByteArray("1") << L{pin, pot} << L{kStamp + kPin, kStamp + kPot}
        << L{kPinMoved + "\r\n", pot} << L{kPinMoved + "\r\n", pot};
    // In mode 49 the buffer row is the original Siemens text, not the converted line.
    QTest::newRow("buffer 1, mode 49: the Siemens text is the buffer row")
        << QByteArray("49") << QByteArray("1") << L{siemens("1")} << L{kSiemensQueued} << L{siemens("1")}
        << L{siemens("1")};
}

void TestSerialLink::handsLinesOn()
{
    QFETCH(QByteArray, com);
    QFETCH(QByteArray, buffer);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, queued);
    QFETCH(QList<QByteArray>, pbx);
    QFETCH(QList<QByteArray>, rows);

    // 19200 baud, even parity and 7 data bits are accepted, so the port opens.
    Rig rig({{"com", com},
             {"buffer", buffer},
             {"Com_speed", "19200"},
             {"Com_paritaet", "e"},
             {"Com_datenbit", "7"}});
    QVERIFY(rig.pty.isValid());
    QVERIFY(rig.pty.linkAs(rig.folder.path(), 1));
    rig.loadSettings();
    rig.schedule.advance(rig.clock, 1000);
    QVERIFY(rig.link->port().isOpen());

    // Counts the bytes the port has delivered, so a piece can be waited for before the next is
    // sent.
    QSignalSpy arrivals(&rig.link->port(), &SerialPort::received);
    qsizetype sent = 0;
    for (const QByteArray& piece : pieces) {
        QVERIFY(rig.pty.send(piece));
        sent += piece.size();
        // Waiting until all bytes so far have come in makes each piece a separate arrival.
        QTRY_COMPARE(receivedSize(arrivals), sent); // each piece is its own arrival
    }

    QCOMPARE(rig.queued(), queued);
    QCOMPARE(rig.senders.pbx, pbx);
    QCOMPARE(rig.forward.rows(), rows);
    // Serial lines never reach the monitor or ACD senders.
    QVERIFY(rig.senders.monitor.isEmpty());
    QVERIFY(rig.senders.acd.isEmpty());
    // Every piece ended in CR LF, so nothing is left waiting.
    QVERIFY(rig.link->comLineBuffer().isEmpty());
}

void TestSerialLink::endlessTextWithoutLineEndIsBounded()
{
    Rig rig({{"com", "1"}, {"Com_speed", "9600"}});
    QVERIFY(rig.pty.isValid());
    QVERIFY(rig.pty.linkAs(rig.folder.path(), 1));
    rig.loadSettings();
    rig.schedule.advance(rig.clock, 1000);
    QVERIFY(rig.link->port().isOpen());

    // Line noise from a device at the wrong speed: three times the limit, never a CR LF.
    QSignalSpy arrivals(&rig.link->port(), &SerialPort::received);
    // 0xF0 bytes with no CR LF, three times the buffer limit.
    const QByteArray noise(3 * kComLineBufferLimit, '\xF0');
    QVERIFY(rig.pty.send(noise));
    QTRY_COMPARE(receivedSize(arrivals), noise.size());
    // The held text stays within the limit after all the noise.
    QVERIFY(rig.link->comLineBuffer().size() <= kComLineBufferLimit);
    // The dropped noise leads to a single log entry, not one per drop.
    QCOMPARE(rig.log.entries.size(), 1);
    QVERIFY2(rig.log.entries.first().contains("without line end"), rig.log.entries.first().constData());
    QVERIFY(rig.senders.pbx.isEmpty());

    // Once the device speaks sense again, its lines come through whole.
    const QByteArray pot = kPot + "\r\n";
    // The CR LF completes whatever noise is held then, and in mode 1 that goes to port 5000 as one
    // text.
    QVERIFY(rig.pty.send("\r\n"));
    QTRY_COMPARE(rig.senders.pbx.size(), 1);
    QVERIFY(rig.pty.send(pot));
    QTRY_COMPARE(rig.senders.pbx.size(), 2);
    QCOMPARE(rig.senders.pbx.last(), pot);
    // The real line is queued with the date stamp like any other.
    QCOMPARE(rig.queued().last(), kStamp + kPot);
    // Recovery adds no further log entry.
    QCOMPARE(rig.log.entries.size(), 1);
}

void TestSerialLink::lostDeviceIsOpenedAgain()
{
    Rig rig({{"com", "1"}, {"Com_speed", "9600"}});
    QVERIFY(rig.pty.isValid());
    QVERIFY(rig.pty.linkAs(rig.folder.path(), 1));
    rig.loadSettings();
    rig.schedule.advance(rig.clock, 1000);
    QVERIFY(rig.link->port().isOpen());

    // Closing the master side makes the slave side fail, as a removed adapter would.
    rig.pty.closeMaster(); // the adapter is pulled
    // The port notices the loss and closes without any call from the test.
    QTRY_VERIFY(!rig.link->port().isOpen());
    // The loss is logged once.
    QCOMPARE(rig.log.entries.size(), 1);
    // The old link still points at a slave with no master, so the retries keep failing.
    rig.schedule.advance(rig.clock, 3000);
    QVERIFY(!rig.link->port().isOpen());

    Pty again; // and plugged in again
    QVERIFY(again.isValid());
    // QFile::link fails when the link name already exists, so the old com1 link is removed first.
    QVERIFY(QFile::remove(rig.folder.file(QStringLiteral("com1"))));
    QVERIFY(again.linkAs(rig.folder.path(), 1));
    // A retry within a second opens the new device.
    rig.schedule.advance(rig.clock, 1000);
    QVERIFY(rig.link->port().isOpen());

    const QByteArray pot = kPot + "\r\n";
    QVERIFY(again.send(pot));
    // Lines from the new device reach port 5000 as before.
    QTRY_COMPARE(rig.senders.pbx, QList<QByteArray>{pot});
    // Reopening the port adds no log entry.
    QCOMPARE(rig.log.entries.size(), 1);
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_SerialLink.moc"
