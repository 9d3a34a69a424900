// The journal of the rows kept for a store that is unavailable: what reaches the disk, and what the
// file holds after a write to it failed. The failures are real: write(2) or fdatasync(2) fails for
// the thread that keeps the rows, as a full or failing disk makes them fail.
#include "FailingSyscall.h"
#include "TestSupport.h"
#include "records/KeptRows.h"
#include "records/RecordJournal.h"

#include <QTest>
#include <cerrno>
#include <sys/syscall.h>

using namespace rufwerk;

namespace {

// Changes of the kept rows: "+text" keeps a row, "-" writes the oldest to its store, "sync" is the
// once-a-second flush of the journal.
using Steps = QList<QByteArray>;

void run(KeptRows& kept, const Steps& steps)
{
    for (const QByteArray& step : steps) {
        if (step.startsWith('+'))
            QVERIFY(kept.keep(step.mid(1)));
        else if (step == "-")
            kept.written(1);
        else if (step == "sync")
            (void)kept.keepJournal();
    }
}

QList<QByteArray> rowsOf(const KeptRows& kept)
{
    QList<QByteArray> rows;
    for (qsizetype i = 0; i < kept.count(); ++i)
        rows << kept.at(i);
    return rows;
}

} // namespace

class TestKeptRows final : public QObject {
    Q_OBJECT
private slots:
    void failedFlushIsReported_data();
    void failedFlushIsReported();
    void failedWriteIsMended_data();
    void failedWriteIsMended();
};

// A change of the rows is on the disk only once the journal has been flushed: a flush that fails
// must say so (the host logs it), never pass for one that worked.
void TestKeptRows::failedFlushIsReported_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::newRow("rows kept since the last flush") << Steps{"+a", "sync", "+b"};
    QTest::newRow("a row written since the last flush") << Steps{"+a", "+b", "sync", "-"};
}

void TestKeptRows::failedFlushIsReported()
{
    QFETCH(Steps, steps);
    test::ProgramFolder folder;
    KeptRows kept(folder.file("sqlrows.jnl"));
    (void)kept.load();
    run(kept, steps);

    bool flushed = true;
    QString error;
    if (!test::withFailingSyscall(__NR_fdatasync, EIO, [&] { flushed = kept.keepJournal(&error); }))
        QSKIP("the kernel refuses a seccomp filter here, so fdatasync cannot be made to fail");
    QVERIFY(!flushed);
    QVERIFY2(error.contains(QStringLiteral("sqlrows.jnl")), qPrintable(error));
    // The next flush that works puts the change on the disk.
    QVERIFY(kept.keepJournal(&error));
}

// A write to the journal fails (the disk is full, or fails): the rows stay in memory, and the next
// row kept or the next flush writes the journal anew with exactly the rows kept, so a restart gets
// each of them back once.
void TestKeptRows::failedWriteIsMended_data()
{
    QTest::addColumn<Steps>("failing");
    QTest::addColumn<Steps>("after");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::newRow("rows kept while it fails, mended by the next row")
        << Steps{"+c", "+d"} << Steps{"+e"} << QList<QByteArray>{"a", "b", "c", "d", "e"};
    QTest::newRow("rows kept while it fails, mended by the flush")
        << Steps{"+c", "+d"} << Steps{"sync"} << QList<QByteArray>{"a", "b", "c", "d"};
    QTest::newRow("a row written while it fails, mended by the next row")
        << Steps{"-"} << Steps{"+c"} << QList<QByteArray>{"b", "c"};
    QTest::newRow("a row written while it fails, mended by the flush")
        << Steps{"-"} << Steps{"sync"} << QList<QByteArray>{"b"};
}

void TestKeptRows::failedWriteIsMended()
{
    QFETCH(Steps, failing);
    QFETCH(Steps, after);
    QFETCH(QList<QByteArray>, expected);
    test::ProgramFolder folder;
    const QString path = folder.file("monthrows.jnl");
    KeptRows kept(path);
    (void)kept.load();
    run(kept, {"+a", "+b", "sync"});

    if (!test::withFailingSyscall(__NR_write, ENOSPC, [&] { run(kept, failing); }))
        QSKIP("the kernel refuses a seccomp filter here, so write cannot be made to fail");
    // Until then the file lacks what could not be written.
    QVERIFY(RecordJournal::read(path).items != rowsOf(kept));

    run(kept, after);
    QCOMPARE(rowsOf(kept), expected);
    JournalContent content = RecordJournal::read(path);
    QCOMPARE(content.status, JournalStatus::Ok);
    QCOMPARE(content.items, expected);
    // What follows the mend is appended to it as usual.
    run(kept, {"+later", "sync"});
    content = RecordJournal::read(path);
    QCOMPARE(content.status, JournalStatus::Ok);
    QCOMPARE(content.items, expected + QList<QByteArray>{"later"});

    KeptRows restarted(path);
    QCOMPARE(restarted.load().rows, expected.size() + 1);
    QCOMPARE(rowsOf(restarted), expected + QList<QByteArray>{"later"});
}

QTEST_GUILESS_MAIN(TestKeptRows)
#include "tst_keptrows.moc"
