/*
 * Checks the saving of queued lines to a chunk file and their return at the next start. Restored
 * lines go ahead of anything pushed later, in their saved order, byte for byte. A successful
 * restore deletes the file, so a second start restores nothing. A restore into a queue that is not
 * initialised fails and leaves the file in place. A cut-off file gives back only its whole lines
 * and is then deleted.
 */
#include "TestSupport.h"
#include "core/ChunkFile.h"
#include "records/QueueBackup.h"
#include "records/RecordQueue.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace rufwerk;

class TestQueueBackup final : public QObject {
    Q_OBJECT
private slots:
    void savedLinesComeBackFirstInOrder();
    void fullQueueRoundTrip();
    void nothingSavedNothingRestored();
    void restoreNeedsTheQueue();
    void damagedFileGivesBackWholeLines();
};

void TestQueueBackup::savedLinesComeBackFirstInOrder()
{
    test::ProgramFolder folder;
    const QString path = folder.file("queue.dat");
    // The lines include an empty entry and one with a NUL, CR and LF inside; the explicit length
    // 20 keeps the bytes after the NUL.
    const QList<QByteArray> lines{"05.03.11*01 IVIN 10:15", QByteArray(),
                                  QByteArray("05.03.11*01CIVOT \0\r\n", 20)};

    RecordQueueX before;
    before.InitRecordQueue();
    for (const QByteArray& line : lines)
        before.PushRecordLine(line);
    QString error;
    QVERIFY2(SaveQueuedLines(before, path, &error), qPrintable(error));
    QCOMPARE(before.RecordQueueCount(), 3); // saving takes nothing off the queue

    RecordQueueX after;
    after.InitRecordQueue();
    QVERIFY2(RestoreQueuedLines(after, path, &error), qPrintable(error));
    QVERIFY(!QFile::exists(path));
    after.PushRecordLine("arrived after the start");
    QCOMPARE(after.RecordQueueCount(), 4);
    QCOMPARE(after.snapshot(), lines + QList<QByteArray>{"arrived after the start"});

    // The file is gone, so a second start does not queue the lines twice.
    RecordQueueX again;
    again.InitRecordQueue();
    QVERIFY(RestoreQueuedLines(again, path));
    QCOMPARE(again.RecordQueueCount(), 0);
}

void TestQueueBackup::fullQueueRoundTrip()
{
    test::ProgramFolder folder;
    const QString path = folder.file("queue.dat");
    RecordQueueX before;
    before.InitRecordQueue();
    // 11,000 lines go through one save and one restore, and come back equal and in order.
    for (int i = 0; i < 11000; ++i)
        before.PushRecordLine("line " + QByteArray::number(i));
    QVERIFY(SaveQueuedLines(before, path));
    RecordQueueX after;
    after.InitRecordQueue();
    QVERIFY(RestoreQueuedLines(after, path));
    QCOMPARE(after.RecordQueueCount(), 11000);
    QCOMPARE(after.snapshot(), before.snapshot());
}

void TestQueueBackup::nothingSavedNothingRestored()
{
    test::ProgramFolder folder;
    RecordQueueX queue;
    queue.InitRecordQueue();
    // With no file there, the restore still succeeds and queues nothing.
    QVERIFY(RestoreQueuedLines(queue, folder.file("queue.dat")));
    QCOMPARE(queue.RecordQueueCount(), 0);
}

void TestQueueBackup::restoreNeedsTheQueue()
{
    test::ProgramFolder folder;
    const QString path = folder.file("queue.dat");
    QVERIFY(writeChunkFile(path, {"kept for later"}));
    RecordQueueX notYetCreated;
    QString error;
    QVERIFY(!RestoreQueuedLines(notYetCreated, path, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFile::exists(path)); // nothing was put back, so nothing may be thrown away
}

void TestQueueBackup::damagedFileGivesBackWholeLines()
{
    test::ProgramFolder folder;
    const QByteArray good = encodeChunks({"first line", "second line"});
    // Cutting off the last 12 bytes damages the second chunk, so only "first line" comes back, and
    // the file is still deleted.
    QVERIFY(folder.write("queue.dat", good.left(good.size() - 12)));
    RecordQueueX queue;
    queue.InitRecordQueue();
    QVERIFY(RestoreQueuedLines(queue, folder.file("queue.dat")));
    QCOMPARE(queue.snapshot(), QList<QByteArray>{"first line"});
    QVERIFY(!QFile::exists(folder.file("queue.dat")));
}

QTEST_GUILESS_MAIN(TestQueueBackup)
#include "tst_queuebackup.moc"
