#include "TestSupport.h"
#include "core/ChunkFile.h"
#include "records/QueueBackup.h"
#include "records/RecordJournal.h"
#include "records/RecordQueue.h"

#include <QFile>
#include <QTest>

using namespace rufwerk;

namespace {

// One step on a queue with its journal: a line queued ("+text") or the oldest line stored ("-").
using Steps = QList<QByteArray>;

// A queue and its journal in a program folder, run as the service runs them: lines pushed, popped
// and marked done, the journal rewritten whenever it asks for it.
struct JournaledQueue {
    explicit JournaledQueue(const QString& folder)
        : journal(folder + QStringLiteral("/queue.jnl")), queueFile(folder + QStringLiteral("/queue.dat"))
    {
        queue.InitRecordQueue();
    }
    QueueStart start() { return StartQueue(queue, journal, queueFile); }
    void run(const Steps& steps)
    {
        for (const QByteArray& step : steps) {
            if (step.startsWith('+')) {
                queue.PushRecordLine(step.mid(1));
            } else {
                (void)queue.PopRecordLine();
                queue.lineDone();
                if (journal.needsRewrite())
                    QVERIFY(journal.rewrite(queue.snapshot()));
            }
        }
    }

    RecordJournal journal;
    QString queueFile;
    RecordQueueX queue;
};

Steps added(int from, int to)
{
    Steps steps;
    for (int n = from; n <= to; ++n)
        steps << "+line " + QByteArray::number(n);
    return steps;
}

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
    test::ProgramFolder folder;
    {
        JournaledQueue run(folder.path());
        QVERIFY(run.start().error.isEmpty());
        run.run(steps);
        QCOMPARE(run.queue.snapshot(), expected);
        // The process dies here: nothing more is written.
    }
    JournaledQueue next(folder.path());
    const QueueStart start = next.start();
    QCOMPARE(start.journal, JournalStatus::Ok);
    QCOMPARE(next.queue.snapshot(), expected);
    // The new run's journal holds exactly these lines, and the lines that come now go behind them.
    next.run({"+new"});
    QCOMPARE(RecordJournal::read(folder.file("queue.jnl")).items, expected + QList<QByteArray>{"new"});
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
    test::ProgramFolder written;
    qsizetype lastEntryStart = 0;
    {
        JournaledQueue run(written.path());
        QVERIFY(run.start().error.isEmpty());
        run.run(steps.mid(0, steps.size() - 1));
        lastEntryStart = QFile(written.file("queue.jnl")).size();
        run.run(steps.mid(steps.size() - 1));
    }
    const QByteArray whole = written.read("queue.jnl");
    QVERIFY(whole.size() > lastEntryStart);

    for (qsizetype cut = lastEntryStart; cut <= whole.size(); ++cut) {
        test::ProgramFolder folder;
        QVERIFY(folder.write("queue.jnl", whole.left(cut)));
        JournaledQueue next(folder.path());
        const QueueStart start = next.start();
        const bool complete = cut == whole.size();
        const bool clean = complete || cut == lastEntryStart;
        QCOMPARE(start.journal, clean ? JournalStatus::Ok : JournalStatus::Damaged);
        QCOMPARE(next.queue.snapshot(), complete ? withLast : beforeLast);
        // The damage is gone from the new run's journal: what it appends can be read back.
        next.run({"+after the restart"});
        const JournalContent now = RecordJournal::read(folder.file("queue.jnl"));
        QCOMPARE(now.status, JournalStatus::Ok);
        QCOMPARE(now.items, next.queue.snapshot());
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
    test::ProgramFolder folder;
    JournaledQueue run(folder.path());
    QVERIFY(run.start().error.isEmpty());
    qint64 largest = 0;
    for (int round = 0; round < 2000; ++round) {
        run.run(added(round * 10, round * 10 + 9));
        run.run(Steps(10, "-"));
        largest = std::max(largest, QFile(folder.file("queue.jnl")).size());
    }
    QCOMPARE(run.queue.RecordQueueCount(), 0);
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
    test::ProgramFolder folder;
    QVERIFY(writeChunkFile(folder.file("queue.dat"), fileLines));
    if (!journalLines.isEmpty())
        QVERIFY(folder.write("queue.jnl", RecordJournal::encode(journalLines)));

    JournaledQueue next(folder.path());
    const QueueStart start = next.start();
    QVERIFY(start.fileRestored);
    QVERIFY(start.error.isEmpty());
    QCOMPARE(next.queue.snapshot(), expected);
    // From now on the journal alone keeps them.
    QVERIFY(!QFile::exists(folder.file("queue.dat")));
    QCOMPARE(RecordJournal::read(folder.file("queue.jnl")).items, expected);
}

QTEST_GUILESS_MAIN(TestRecordJournal)
#include "tst_recordjournal.moc"
