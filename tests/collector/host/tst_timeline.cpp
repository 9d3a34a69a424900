#include "FailingSyscall.h"
#include "HiddenValues.h"
#include "PbxServer.h"
#include "Pty.h"
#include "TestSupport.h"
#include "core/ChunkFile.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "host/frmTerminal.h"
#include "records/RecordJournal.h"

#include <QDir>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <sys/syscall.h>

using namespace rufwerk;

namespace {

class RecordingLog final : public EventLog {
public:
    void write(EventType type, int id, const QByteArray& text) override
    {
        entries.append(QString::number(int(type)) + ' ' + QString::number(id) + ' ' +
                       QString::fromLatin1(text));
    }
    QStringList entries;
};

const QByteArray kDefaultSettings = "[Einstellungen]\r\ncom=0\r\nbuffer=1\r\n";

// A print line of the main system and the record line the queue holds for it on the fixture's date.
const QByteArray kPrintLine = "01 IVIN 10:15  001       00:01:23  21        0301234567          0:05";
const QByteArray kQueuedLine = "10.12.10*" + kPrintLine;

// A host on a manual clock that notes when each timer fires. Files the folder should hold before
// the host is created are given as (name, bytes).
struct Fixture {
    test::ProgramFolder folder;
    ManualClock clock{test::at(2010, 12, 10, 12, 0, 0)};
    RecordingLog log;
    std::unique_ptr<frmTerminal> host;
    QMap<QString, QList<qint64>> fired;

    explicit Fixture(const QByteArray& settings = kDefaultSettings,
                     const QList<std::pair<QString, QByteArray>>& files = {})
    {
        folder.write(QStringLiteral("rufwerk.ini"), settings);
        folder.copyInstalled(QStringLiteral("stadat.mdb"));
        for (const auto& [name, bytes] : files)
            folder.write(name, bytes);
        load();
    }
    // The process died (no stop, nothing saved) and starts again on the same folder.
    void restart()
    {
        host.reset();
        fired.clear();
        load();
    }
    void load()
    {
        host = std::make_unique<frmTerminal>(clock, HostFolders{folder.path(), folder.path()},
                                             HiddenValues::build(), log, ListenerPorts{0, 0, 0, 0},
                                             QHostAddress::LocalHost);
        host->onTimerFired = [this](const QString& name) { fired[name].append(clock.steadyMs()); };
    }
    void advance(qint64 ms) { host->timers().advance(clock, ms); }
};

} // namespace

class TestTimeline final : public QObject {
    Q_OBJECT
private slots:
    void firstTicks_data();
    void firstTicks();
    void startUpStepLoadsSettingsAndQueue();
    void startRequestOpensListenersAtOnceAndAgain();
    void pauseAndContinue();
    void controlRequestDoesNothing();
    void stopUnloadsAndSilencesTimers();
    void stopKeepsTheFilesItHasNotLoaded_data();
    void stopKeepsTheFilesItHasNotLoaded();
    void stopQueuesTextWaitingForItsLineEnd_data();
    void stopQueuesTextWaitingForItsLineEnd();
    void damagedJournalsAreReportedOnceAndKeepWholeEntries();
    void chunksSinceTheTenMinuteSaveSurviveADeath();
    void keptRowsJournalsMendedByTheSyncTick();
};

void TestTimeline::firstTicks_data()
{
    QTest::addColumn<QString>("timer");
    QTest::addColumn<QList<qint64>>("ticks");
    QTest::newRow("buffer load once at 2 s") << QStringLiteral("bufferbackup") << QList<qint64>{2000};
    QTest::newRow("start-up step once at 3 s") << QStringLiteral("Starttimer") << QList<qint64>{3000};
    QTest::newRow("journals flushed every 1 s")
        << QStringLiteral("journal_sync") << QList<qint64>{1000, 2000, 3000, 4000};
    QTest::newRow("link status every 5 s")
        << QStringLiteral("Lanueberwachung") << QList<qint64>{5000, 10000, 15000, 20000};
    QTest::newRow("reconnect from 8 s every 5 s")
        << QStringLiteral("Timer1") << QList<qint64>{8000, 13000, 18000};
    QTest::newRow("listeners once at 10 s") << QStringLiteral("Timer3") << QList<qint64>{10000};
    QTest::newRow("deletion job switched on at 25 s") << QStringLiteral("Timer4") << QList<qint64>{25000};
    QTest::newRow("buffer save every 60 s")
        << QStringLiteral("bufferbackup_speichern") << QList<qint64>{60000};
    QTest::newRow("idle counters every 60 s") << QStringLiteral("Timoutzaehler") << QList<qint64>{60000};
    QTest::newRow("deletion job from 85 s") << QStringLiteral("DBbereinigungtimer") << QList<qint64>{85000};
}

void TestTimeline::firstTicks()
{
    QFETCH(QString, timer);
    QFETCH(QList<qint64>, ticks);
    Fixture f;
    f.advance(ticks.back());
    QCOMPARE(f.fired.value(timer), ticks);
    // The pump and the drain tick from the start.
    QCOMPARE(f.fired.value(QStringLiteral("stack_timer")).first(), qint64(500));
    QCOMPARE(f.fired.value(QStringLiteral("KvrBuffer")).first(), qint64(333));
}

void TestTimeline::startUpStepLoadsSettingsAndQueue()
{
    Fixture f;
    f.advance(2999);
    QVERIFY(!f.host->recordQueue().exists());
    QCOMPARE(f.host->settings().BufferMode, QByteArray());
    f.advance(1);
    QVERIFY(f.host->recordQueue().exists());
    QCOMPARE(f.host->settings().BufferMode, QByteArray("1"));
    QVERIFY(f.host->timers().find(QStringLiteral("Timer1"))->isEnabled());
    QVERIFY(!f.host->timers().find(QStringLiteral("Starttimer"))->isEnabled());
}

void TestTimeline::startRequestOpensListenersAtOnceAndAgain()
{
    Fixture f;
    f.advance(1000);
    f.host->NTService1_Start();
    f.advance(20000);
    QCOMPARE(f.fired.value(QStringLiteral("Timer3")), QList<qint64>{11000});
}

void TestTimeline::pauseAndContinue()
{
    Fixture f;
    f.advance(1000);
    f.host->NTService1_Pause();
    f.advance(30000);
    QVERIFY(f.fired.value(QStringLiteral("Timer3")).isEmpty());
    QCOMPARE(f.log.entries, QStringList{QStringLiteral("1 109 Service paused")});
    f.host->NTService1_Continue();
    f.advance(10000);
    QCOMPARE(f.fired.value(QStringLiteral("Timer3")), QList<qint64>{41000});
    QCOMPARE(f.log.entries.last(), QStringLiteral("4 110 Service continued"));
    // The pump kept ticking during the pause.
    QVERIFY(f.fired.value(QStringLiteral("stack_timer")).size() >= 80);
}

void TestTimeline::controlRequestDoesNothing()
{
    Fixture f;
    f.host->NTService1_Control(128);
    f.advance(1000);
    QVERIFY(f.log.entries.isEmpty());
}

void TestTimeline::stopUnloadsAndSilencesTimers()
{
    Fixture f;
    QSignalSpy unloaded(f.host.get(), &frmTerminal::unloaded);
    f.advance(4000);
    f.host->NTService1_Stop();
    QCOMPARE(unloaded.size(), 1);
    f.fired.clear();
    f.advance(120000);
    QVERIFY(f.fired.isEmpty());
}

void TestTimeline::stopKeepsTheFilesItHasNotLoaded_data()
{
    QTest::addColumn<qint64>("stopAtMs");
    QTest::addColumn<QList<QByteArray>>("linesAfter");
    // Whatever the moment of the stop, the next run finds every chunk and line of the files: not
    // yet loaded, they are left as they are; loaded, they are saved back (less what was stored).
    const QList<QByteArray> both{kQueuedLine, kQueuedLine + " second"};
    QTest::newRow("before the buffer load (quick double restart)") << qint64(1000) << both;
    QTest::newRow("after the buffer load, before the queue is restored") << qint64(2500) << both;
    QTest::newRow("after both and one pump tick") << qint64(3200) << both.mid(1);
}

void TestTimeline::stopKeepsTheFilesItHasNotLoaded()
{
    QFETCH(qint64, stopAtMs);
    QFETCH(QList<QByteArray>, linesAfter);
    const QList<QByteArray> chunks{"chunk 1\r\n", "chunk 2\r\n", "chunk 3\r\n"};
    Fixture f(kDefaultSettings,
              {{QStringLiteral("buffer.dat"), encodeChunks(chunks)},
               {QStringLiteral("queue.dat"), encodeChunks({kQueuedLine, kQueuedLine + " second"})}});
    f.advance(stopAtMs);
    f.host->NTService1_Stop();
    const ChunkFileContent buffer = readChunkFile(f.folder.file(QStringLiteral("buffer.dat")));
    QCOMPARE(buffer.status, ChunkFileStatus::Ok);
    QCOMPARE(buffer.chunks, chunks);
    const ChunkFileContent queue = readChunkFile(f.folder.file(QStringLiteral("queue.dat")));
    QCOMPARE(queue.status, ChunkFileStatus::Ok);
    QCOMPARE(queue.chunks, linesAfter);
}

void TestTimeline::stopQueuesTextWaitingForItsLineEnd_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QByteArray>("bufferRow");
    QTest::newRow("TCP main link: the part after the last line end") << false << kPrintLine;
    // The buffered copy of a serial line is the one port 5000 gets, in the network layout.
    QTest::newRow("serial port: the text collected without CR LF")
        << true << QByteArray("01 IVIN 10:15            00:01:23  21        0301234567          0:05");
}

void TestTimeline::stopQueuesTextWaitingForItsLineEnd()
{
    QFETCH(bool, serial);
    QFETCH(QByteArray, bufferRow);
    test::PbxServer pbx;
    test::Pty pty;
    QVERIFY(pty.isValid());
    const QByteArray settings =
        serial ? QByteArray("[Einstellungen]\r\ncom=1\r\nbuffer=1\r\nCom_port=1\r\nCom_speed=9600\r\n")
               : "[Einstellungen]\r\ncom=0\r\nbuffer=1\r\nPBX_IP=127.0.0.1\r\nKVR_Port=" + pbx.portText() +
                     "\r\n";
    Fixture f(settings);
    QVERIFY(pty.linkAs(f.folder.path(), 1));
    f.advance(8000); // settings, queue, serial port open, first reconnect tick
    if (serial) {
        QVERIFY(f.host->serial().port().isOpen());
        QVERIFY(pty.send(kPrintLine));
        QTRY_COMPARE(f.host->serial().comLineBuffer(), kPrintLine);
    } else {
        QTRY_VERIFY(pbx.hasClient());
        QVERIFY(pbx.send(kPrintLine));
        QTRY_VERIFY(f.host->timers().find(QStringLiteral("LineEnd1"))->isEnabled());
    }
    QCOMPARE(f.host->recordQueue().RecordQueueCount(), 0);

    f.host->NTService1_Stop();
    QCOMPARE(readChunkFile(f.folder.file(QStringLiteral("queue.dat"))).chunks,
             QList<QByteArray>{kQueuedLine});
    // The buffered copy of the main system's text is kept as well.
    QCOMPARE(readChunkFile(f.folder.file(QStringLiteral("buffer.dat"))).chunks, QList<QByteArray>{bufferRow});
}

void TestTimeline::damagedJournalsAreReportedOnceAndKeepWholeEntries()
{
    const QByteArray lines =
        RecordJournal::encode({kQueuedLine, kQueuedLine + " second", kQueuedLine + " third"});
    const QByteArray chunks = RecordJournal::encode({"chunk 1", "chunk 2"});
    Fixture f(kDefaultSettings, {{QStringLiteral("queue.jnl"), lines.left(lines.size() - 3)},
                                 {QStringLiteral("buffer.jnl"), chunks.left(chunks.size() - 3)}});
    f.advance(3000); // the start-up step, and the pump's tick right after it takes the first line
    QCOMPARE(f.host->recordQueue().snapshot(), QList<QByteArray>{kQueuedLine + " second"});
    QCOMPARE(f.host->forwardBuffer().rows(), QList<QByteArray>{"chunk 1"});
    f.advance(60000);
    QCOMPARE(
        f.log.entries.filter(QStringLiteral("journal damaged")),
        (QStringList{QStringLiteral("1 109 Forward buffer journal damaged: the chunks before the damage are "
                                    "back in the buffer"),
                     QStringLiteral("1 109 Record journal damaged: the lines before the damage are back on "
                                    "the queue")}));
}

void TestTimeline::chunksSinceTheTenMinuteSaveSurviveADeath()
{
    Fixture f;
    f.advance(3000);
    ForwardBuffer& buffer = f.host->forwardBuffer();
    buffer.append("chunk 1");
    buffer.append("chunk 2");
    f.advance(600000 - 3000); // the save on the tenth tick of the 60-second timer
    const QList<QByteArray> saved{"chunk 1", "chunk 2"};
    QCOMPARE(readChunkFile(f.folder.file(QStringLiteral("buffer.dat"))).chunks, saved);
    buffer.removeFirst(); // handed to a client
    buffer.append("chunk 3");

    f.restart();
    f.advance(2000);
    // Neither the chunk handed out since the save nor the one that came after it is wrong now.
    QCOMPARE(f.host->forwardBuffer().rows(), (QList<QByteArray>{"chunk 2", "chunk 3"}));
    // The file that peers may read is the one of the last save until the next save.
    QCOMPARE(readChunkFile(f.folder.file(QStringLiteral("buffer.dat"))).chunks, saved);
}

// Both stores are unavailable, so every call's rows are kept; then the disk fills for one call's
// appends to the two journals of kept rows, just after a sync tick. The next tick, a second later
// and not before, writes each journal anew with every row kept: otherwise a restart would lose that
// call, and nothing kept after it would reach the disk (no later append goes to a journal whose
// write failed).
void TestTimeline::keptRowsJournalsMendedByTheSyncTick()
{
    // Nothing listens on port 1 (the SQL server is away); a folder stands where this month's file of
    // the main system would be (it cannot be written).
    Fixture f(kDefaultSettings + "[MSSQL]\r\nSQL_Server=127.0.0.1,1\r\nSQL_Ben=kvr\r\nsql_mode=2\r\n");
    QVERIFY(QDir(f.folder.path()).mkdir(QStringLiteral("122010tk.mdb")));
    f.advance(3000); // the start-up step: settings, and the SQL server found away
    f.advance(1000); // 4 s: just past a sync tick, so the next one falls due at 5 s
    const QList<std::pair<QString, KeptRows*>> journals{
        {f.folder.file(QStringLiteral("sqlrows.jnl")), &f.host->sql().keptRows()},
        {f.folder.file(QStringLiteral("monthrows.jnl")), &f.host->monthFileStore().keptRows()},
    };
    auto rowsOf = [](const KeptRows* kept) {
        QList<QByteArray> rows;
        for (qsizetype i = 0; i < kept->count(); ++i)
            rows << kept->at(i);
        return rows;
    };

    f.host->recordStore().StoreRecordLine(kQueuedLine);
    QByteArray second = kQueuedLine;
    second.replace("0301234567", "0307654321");
    if (!test::withFailingSyscall(__NR_write, ENOSPC, [&] { f.host->recordStore().StoreRecordLine(second); }))
        QSKIP("the kernel refuses a seccomp filter here, so write cannot be made to fail");
    for (const auto& [path, kept] : journals) {
        QCOMPARE(kept->count(), 2);
        QCOMPARE(RecordJournal::read(path).items, rowsOf(kept).first(1));
    }

    f.advance(999);
    for (const auto& [path, kept] : journals)
        QCOMPARE(RecordJournal::read(path).items, rowsOf(kept).first(1));
    f.advance(1);
    for (const auto& [path, kept] : journals) {
        const JournalContent content = RecordJournal::read(path);
        QCOMPARE(content.status, JournalStatus::Ok);
        QCOMPARE(content.items, rowsOf(kept));
        QCOMPARE(content.items.size(), 2);
    }
}

QTEST_GUILESS_MAIN(TestTimeline)
#include "tst_timeline.moc"
