// The record journal as the service keeps it: the host on a manual clock queues lines as a link
// does, its pump stores one line a tick and rewrites the journal when it asks for it, and the next
// start gets back what was not stored. Nothing of the host's steps is copied here.
#include "FailingSyscall.h"
#include "HiddenValues.h"
#include "TestSupport.h"
#include "core/ChunkFile.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "host/frmTerminal.h"
#include "records/RecordJournal.h"

#include <QFile>
#include <QTest>
#include <cerrno>
#include <sys/syscall.h>

using namespace rufwerk;

namespace {

// One step of the service: a line queued by a link ("+text") or one tick of the record pump ("-"),
// which stores the oldest line.
using Steps = QList<QByteArray>;

class RecordingLog final : public EventLog {
public:
    void write(EventType, int, const QByteArray& text) override { entries << text; }
    QList<QByteArray> entries;
};

// The service in a program folder, from its load up to the first pump tick after its start-up step
// (3 s after load), which put the last run's lines back on the queue: restored holds them as they
// were before that tick took the oldest. From then on each "-" is one pump tick (500 ms).
class Service final {
public:
    explicit Service(const QString& folder)
    {
        host = std::make_unique<frmTerminal>(clock, HostFolders{folder, folder}, HiddenValues::build(), log,
                                             ListenerPorts{0, 0, 0, 0}, QHostAddress::LocalHost);
        host->onTimerFired = [this](const QString& name) {
            if (name == QLatin1String("Starttimer"))
                m_started = true;
            else if (name == QLatin1String("stack_timer") && m_started && !m_restoredSeen) {
                m_restoredSeen = true;
                restored = host->recordQueue().snapshot();
            }
        };
        while (!m_restoredSeen)
            advance(500);
    }
    void run(const Steps& steps)
    {
        for (const QByteArray& step : steps) {
            if (step.startsWith('+'))
                host->recordQueue().PushRecordLine(step.mid(1));
            else
                advance(500);
        }
    }
    void advance(qint64 ms) { host->timers().advance(clock, ms); }
    [[nodiscard]] QList<QByteArray> queued() { return host->recordQueue().snapshot(); }
    [[nodiscard]] bool logged(const QByteArray& text) const
    {
        return std::any_of(log.entries.begin(), log.entries.end(),
                           [&text](const QByteArray& entry) { return entry.contains(text); });
    }

    ManualClock clock{test::at(2010, 12, 10, 12, 0, 0)};
    RecordingLog log;
    std::unique_ptr<frmTerminal> host;
    QList<QByteArray> restored;

private:
    bool m_started = false;
    bool m_restoredSeen = false;
};

// A program folder the service starts in: settings without any link, so only the test queues lines.
struct Folder {
    Folder()
    {
        QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), "[Einstellungen]\r\ncom=0\r\n"));
        QVERIFY(folder.copyInstalled(QStringLiteral("stadat.mdb")));
    }
    [[nodiscard]] QString path() const { return folder.path(); }
    [[nodiscard]] QString file(const QString& name) const { return folder.file(name); }
    test::ProgramFolder folder;
};

Steps added(int from, int to)
{
    Steps steps;
    for (int n = from; n <= to; ++n)
        steps << "+line " + QByteArray::number(n);
    return steps;
}

const QByteArray kDamaged = "Record journal damaged";

} // namespace

class TestRecordJournal final : public QObject {
    Q_OBJECT
private slots:
    void nextStartGetsTheLinesNotStored_data();
    void nextStartGetsTheLinesNotStored();
    void cutAtEveryByteOfTheLastEntry_data();
    void cutAtEveryByteOfTheLastEntry();
    void garbledEntryKeepsTheWholeEntriesBeforeIt();
    void fileStaysBoundedWhileLinesPassThrough();
    void stopFileAndJournalTogether_data();
    void stopFileAndJournalTogether();
    void failedWriteIsMendedByTheNextTick_data();
    void failedWriteIsMendedByTheNextTick();
};

void TestRecordJournal::nextStartGetsTheLinesNotStored_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::newRow("lines queued, none stored")
        << added(1, 3) << QList<QByteArray>{"line 1", "line 2", "line 3"};
    QTest::newRow("stored and queued in turn")
        << Steps{"+a", "+b", "-", "+c", "-", "+d"} << QList<QByteArray>{"c", "d"};
    QTest::newRow("everything stored") << Steps{"+a", "+b", "-", "-"} << QList<QByteArray>{};
    QTest::newRow("empty entries and any byte are lines too")
        << Steps{"+", QByteArray("+\0\r\n\xff", 5), "+-"}
        << QList<QByteArray>{"", QByteArray("\0\r\n\xff", 4), "-"};
    // Past the rewrite: the compacted file goes on from where the old one stopped.
    QTest::newRow("through several rewrites")
        << added(1, 3000) + Steps(2995, "-")
        << QList<QByteArray>{"line 2996", "line 2997", "line 2998", "line 2999", "line 3000"};
}

void TestRecordJournal::nextStartGetsTheLinesNotStored()
{
    QFETCH(Steps, steps);
    QFETCH(QList<QByteArray>, expected);
    Folder folder;
    {
        Service run(folder.path());
        QCOMPARE(run.restored, QList<QByteArray>{});
        run.run(steps);
        QCOMPARE(run.queued(), expected);
        // The process dies here: nothing more is written.
    }
    Service next(folder.path());
    QVERIFY(!next.logged(kDamaged));
    QCOMPARE(next.restored, expected);
    // The first pump tick of the new run stored the oldest; the lines that come now go behind the
    // rest, and the journal holds exactly what is queued.
    next.run({"+new"});
    QCOMPARE(next.queued(), expected.mid(1) + QList<QByteArray>{"new"});
    QCOMPARE(RecordJournal::read(folder.file("queue.jnl")).items, next.queued());
}

void TestRecordJournal::cutAtEveryByteOfTheLastEntry_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QList<QByteArray>>("beforeLast");
    QTest::addColumn<QList<QByteArray>>("withLast");
    QTest::newRow("last entry a queued line")
        << Steps{"+first", "+second", "-", "+third line"} << QList<QByteArray>{"second"}
        << QList<QByteArray>{"second", "third line"};
    QTest::newRow("last entry a stored line")
        << Steps{"+first", "+second", "-"} << QList<QByteArray>{"first", "second"}
        << QList<QByteArray>{"second"};
}

void TestRecordJournal::cutAtEveryByteOfTheLastEntry()
{
    QFETCH(Steps, steps);
    QFETCH(QList<QByteArray>, beforeLast);
    QFETCH(QList<QByteArray>, withLast);
    Folder written;
    qsizetype lastEntryStart = 0;
    {
        Service run(written.path());
        run.run(steps.mid(0, steps.size() - 1));
        lastEntryStart = QFile(written.file("queue.jnl")).size();
        run.run(steps.mid(steps.size() - 1));
    }
    const QByteArray whole = written.folder.read("queue.jnl");
    QVERIFY(whole.size() > lastEntryStart);

    for (qsizetype cut = lastEntryStart; cut <= whole.size(); ++cut) {
        Folder folder;
        QVERIFY(folder.folder.write("queue.jnl", whole.left(cut)));
        Service next(folder.path());
        const bool complete = cut == whole.size();
        const bool clean = complete || cut == lastEntryStart;
        QCOMPARE(next.logged(kDamaged), !clean);
        QCOMPARE(next.restored, complete ? withLast : beforeLast);
        // The damage is gone from the new run's journal: what it appends can be read back.
        next.run({"+after the restart"});
        const JournalContent now = RecordJournal::read(folder.file("queue.jnl"));
        QCOMPARE(now.status, JournalStatus::Ok);
        QCOMPARE(now.items, next.queued());
    }
}

void TestRecordJournal::garbledEntryKeepsTheWholeEntriesBeforeIt()
{
    const QByteArray one = RecordJournal::encode({"one"});
    QByteArray bytes = RecordJournal::encode({"one", "two", "three"});
    bytes[one.size() + 7] = 'X'; // inside the text of "two"
    const JournalContent content = RecordJournal::decode(bytes);
    QCOMPARE(content.status, JournalStatus::Damaged);
    QCOMPARE(content.items, QList<QByteArray>{"one"});
    QCOMPARE(RecordJournal::decode("not a journal at all").status, JournalStatus::NotJournal);
}

void TestRecordJournal::fileStaysBoundedWhileLinesPassThrough()
{
    // A service that runs for years: lines arrive and are stored, a few at a time.
    Folder folder;
    Service run(folder.path());
    qint64 largest = 0;
    for (int round = 0; round < 2000; ++round) {
        run.run(added(round * 10, round * 10 + 9));
        run.run(Steps(10, "-"));
        largest = std::max(largest, QFile(folder.file("queue.jnl")).size());
    }
    QCOMPARE(run.host->recordQueue().RecordQueueCount(), 0);
    // 20,000 lines of 13 bytes or less went through: without the rewrites the file would hold
    // all of them (some 500 KB).
    QVERIFY2(largest < 60 * 1024, QByteArray::number(largest).constData());
}

void TestRecordJournal::stopFileAndJournalTogether_data()
{
    QTest::addColumn<QList<QByteArray>>("fileLines");
    QTest::addColumn<QList<QByteArray>>("journalLines");
    QTest::addColumn<QList<QByteArray>>("expected");
    const QList<QByteArray> lines{"line 1", "line 2"};
    // A stop saves the file, then removes the journal; a start fills the journal, then removes the
    // file. Dying between the two leaves both, with the same lines: they are queued once.
    QTest::newRow("died between the two steps: once") << lines << lines << lines;
    QTest::newRow("file only (the last run stopped)") << lines << QList<QByteArray>{} << lines;
    // A file that an earlier start could not read holds older lines than the journal.
    QTest::newRow("different lines: the file's first")
        << lines << QList<QByteArray>{"line 3"} << QList<QByteArray>{"line 1", "line 2", "line 3"};
}

void TestRecordJournal::stopFileAndJournalTogether()
{
    QFETCH(QList<QByteArray>, fileLines);
    QFETCH(QList<QByteArray>, journalLines);
    QFETCH(QList<QByteArray>, expected);
    Folder folder;
    QVERIFY(writeChunkFile(folder.file("queue.dat"), fileLines));
    if (!journalLines.isEmpty())
        QVERIFY(folder.folder.write("queue.jnl", RecordJournal::encode(journalLines)));

    Service next(folder.path());
    QCOMPARE(next.log.entries, QList<QByteArray>{});
    QCOMPARE(next.restored, expected);
    // From now on the journal alone keeps them.
    QVERIFY(!QFile::exists(folder.file("queue.dat")));
    QCOMPARE(RecordJournal::read(folder.file("queue.jnl")).items, next.queued());
}

// A journal write fails (the disk is full, or fails): the lines are still queued, the next pump
// tick rewrites the journal, which then holds exactly the queue, and a restart gets every line
// back. The write fails for the thread that queues the lines only, as a link's event would meet it.
void TestRecordJournal::failedWriteIsMendedByTheNextTick_data()
{
    QTest::addColumn<int>("errorCode");
    QTest::newRow("disk full (ENOSPC)") << ENOSPC;
    QTest::newRow("disk error (EIO)") << EIO;
}

void TestRecordJournal::failedWriteIsMendedByTheNextTick()
{
    QFETCH(int, errorCode);
    Folder folder;
    const QList<QByteArray> before{"line 1", "line 2"};
    const QList<QByteArray> during{"line 3", "line 4", "line 5"};
    {
        Service run(folder.path());
        run.run({"+line 1", "+line 2"});
        if (!test::withFailingSyscall(__NR_write, errorCode, [&] {
                run.run({"+line 3", "+line 4", "+line 5"});
            }))
            QSKIP("the kernel refuses a seccomp filter here, so write cannot be made to fail");
        QCOMPARE(run.queued(), before + during);
        // Until the next tick the file lacks what could not be written.
        QVERIFY(RecordJournal::read(folder.file("queue.jnl")).items != run.queued());

        run.run({"-"});
        QCOMPARE(run.queued(), QList<QByteArray>{"line 2"} + during);
        const JournalContent mended = RecordJournal::read(folder.file("queue.jnl"));
        QCOMPARE(mended.status, JournalStatus::Ok);
        QCOMPARE(mended.items, run.queued());
        // Entries written after the mend are read back too.
        run.run({"+line 6"});
        QCOMPARE(RecordJournal::read(folder.file("queue.jnl")).items, run.queued());
        // The process dies here.
    }
    Service next(folder.path());
    QVERIFY(!next.logged(kDamaged));
    QCOMPARE(next.restored, QList<QByteArray>{"line 2"} + during + QList<QByteArray>{"line 6"});
}

QTEST_GUILESS_MAIN(TestRecordJournal)
#include "tst_recordjournal.moc"
