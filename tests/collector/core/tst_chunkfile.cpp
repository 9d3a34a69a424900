/*
 * Tests the chunk file's save and load: a list of byte strings saved with writeChunkFile is read
 * back by readChunkFile, and the same bytes go through encodeChunks and decodeChunks in memory.
 * Most checks damage encoded bytes on purpose and expect the chunks before the first damage, plus
 * a status that is not Ok. Saves are also made to fail with a lowered file size limit, to show
 * that the file saved before is left byte for byte as it was. The test::ProgramFolder instances
 * give each test its own folder.
 */
#include "TestSupport.h"
#include "core/ChunkFile.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

using namespace rufwerk;

// Lets ChunkFileStatus be a QTest data column and a QCOMPARE argument.
Q_DECLARE_METATYPE(ChunkFileStatus)

namespace {

// Covers CR LF, an empty chunk, NUL bytes, bytes above 0x7f and a chunk over 64 KiB, so every kind
// of content must survive length framing.
const QList<QByteArray> kChunks{
    QByteArray("01 IVIN 10:15 001\r\n"),
    QByteArray(),
    QByteArray("\0\r\n\r\0", 5),
    QByteArray("\xff\xfe\x80 RUFWERK-CHUNKS 1\n\xff\xff\xff\xff", 25),
    QByteArray(70000, 'x'),
};

// Lowers the largest file this process may write, for one scope: writes beyond it fail.
class FileSizeLimit final {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // test process.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        // Only the soft limit is lowered and the hard one is kept, so the destructor can raise it
        // back; ok() is false when the limit could not be set.
        m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

} // namespace

class TestChunkFile final : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void damagedBytesKeepWholeChunksBefore_data();
    void damagedBytesKeepWholeChunksBefore();
    void everyTruncationIsSafe();
    void hostileBytesNeverCrash();
    void missingAndOddFiles();
    void failedSaveLeavesPreviousFileWhole();
    void leftoverTemporaryFileChangesNothing();
};

void TestChunkFile::roundTrip_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::newRow("no chunks") << QList<QByteArray>{};
    QTest::newRow("CR LF NUL, empty, high bytes, a large chunk") << kChunks;
    // 256 one-byte chunks, so each byte value must come back both alone and as a whole chunk.
    QList<QByteArray> everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(QByteArray(1, static_cast<char>(b)));
    QTest::newRow("each byte value alone") << everyByte;
}

void TestChunkFile::roundTrip()
{
    QFETCH(QList<QByteArray>, chunks);
    test::ProgramFolder folder;
    const QString path = folder.file("buffer.dat");
    QString error;
    QVERIFY2(writeChunkFile(path, chunks, &error), qPrintable(error));
    const ChunkFileContent content = readChunkFile(path);
    QCOMPARE(content.status, ChunkFileStatus::Ok);
    QCOMPARE(content.chunks, chunks);
    // The same list must also round-trip in memory, so the file path and the encoding can be
    // checked apart.
    QCOMPARE(decodeChunks(encodeChunks(chunks)).chunks, chunks);
}

void TestChunkFile::damagedBytesKeepWholeChunksBefore_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ChunkFileStatus>("status");
    QTest::addColumn<int>("kept");

    // These offsets assume a 17-byte header and records of a 4-byte length, 2 further bytes and
    // the data: "aaaa" takes 10 bytes, so the second record starts at 27 and byte 33 lies in its
    // data.
    const QByteArray good = encodeChunks({"aaaa", "bbbb", "cccc"});
    const int magic = 17;
    const int record = 4 + 2 + 4;
    QByteArray flipped = good;
    flipped[magic + record + 6] = 'X'; // a byte inside the second chunk
    QByteArray hugeLength = good;
    // Setting the length's first byte to 0x7f makes the claimed length far larger than the bytes
    // that follow; the reader must stop there and keep only "aaaa".
    hugeLength[magic + record] = '\x7f'; // second chunk claims ~2 GiB
    QByteArray wrongCount = good;
    wrongCount[wrongCount.size() - 1] = '\x09';

    QTest::newRow("intact") << good << ChunkFileStatus::Ok << 3;
    QTest::newRow("not our file") << QByteArray("data\r\n01 IVIN") << ChunkFileStatus::NotChunkFile << 0;
    QTest::newRow("empty file") << QByteArray() << ChunkFileStatus::NotChunkFile << 0;
    QTest::newRow("garbled second chunk") << flipped << ChunkFileStatus::Damaged << 1;
    QTest::newRow("length beyond the file") << hugeLength << ChunkFileStatus::Damaged << 1;
    // Dropping the last 8 bytes removes the end mark while all three chunks stay whole, so they
    // are kept and the status is still Damaged.
    QTest::newRow("end mark missing") << good.left(good.size() - 8) << ChunkFileStatus::Damaged << 3;
    QTest::newRow("count does not match") << wrongCount << ChunkFileStatus::Damaged << 3;
    QTest::newRow("bytes after the end") << good + "z" << ChunkFileStatus::Damaged << 3;
}

void TestChunkFile::damagedBytesKeepWholeChunksBefore()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ChunkFileStatus, status);
    QFETCH(int, kept);
    const ChunkFileContent content = decodeChunks(bytes);
    QCOMPARE(content.status, status);
    QCOMPARE(content.chunks, QList<QByteArray>({"aaaa", "bbbb", "cccc"}).mid(0, kept));
}

void TestChunkFile::everyTruncationIsSafe()
{
    // A file cut off at any byte gives back exactly the chunks that were whole before the cut.
    const QList<QByteArray> chunks{"first", QByteArray("\r\n", 2), "", "last one"};
    const QByteArray good = encodeChunks(chunks);
    // The cut never reaches the full size, so no cut is Ok; for a cut inside "last one", three
    // chunks come back.
    for (int cut = 0; cut < good.size(); ++cut) {
        const ChunkFileContent content = decodeChunks(good.left(cut));
        QVERIFY(content.status != ChunkFileStatus::Ok);
        QVERIFY(content.chunks.size() <= chunks.size());
        QCOMPARE(content.chunks, chunks.mid(0, content.chunks.size()));
    }
}

void TestChunkFile::hostileBytesNeverCrash()
{
    // A fixed seed makes every run flip the same bytes, so a failure can be repeated.
    QRandomGenerator random(20110305);
    const QByteArray good = encodeChunks(kChunks);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = good;
        const int flips = 1 + random.bounded(8);
        for (int f = 0; f < flips; ++f)
            bytes[random.bounded(bytes.size())] = static_cast<char>(random.bounded(256));
        if (round % 3 == 0)
            bytes.truncate(random.bounded(bytes.size()));
        const ChunkFileContent content = decodeChunks(bytes);
        // Whatever survives is a run of the real chunks from the start (a CRC can let a rare
        // garbled chunk through, which is why only the run before the first difference is checked).
        qsizetype same = 0;
        while (same < content.chunks.size() && same < kChunks.size() && content.chunks[same] == kChunks[same])
            ++same;
        QVERIFY(content.chunks.size() <= kChunks.size() + 1);
        // At most one trailing chunk may differ: with three chunks back and two matching, same is
        // 2 and 2 >= 3 - 1 passes; an empty result gives -1.
        QVERIFY(same >= content.chunks.size() - 1);
    }
}

void TestChunkFile::missingAndOddFiles()
{
    test::ProgramFolder folder;
    // A missing file, a folder under the file's name and 5000 bytes of 0xff each get their own
    // status, and none of them yields any chunks.
    QCOMPARE(readChunkFile(folder.file("buffer.dat")).status, ChunkFileStatus::Missing);
    QVERIFY(QDir(folder.path()).mkdir("adir.dat"));
    QCOMPARE(readChunkFile(folder.file("adir.dat")).status, ChunkFileStatus::Unreadable);
    QVERIFY(folder.write("garbage.dat", QByteArray(5000, '\xff')));
    const ChunkFileContent garbage = readChunkFile(folder.file("garbage.dat"));
    QCOMPARE(garbage.status, ChunkFileStatus::NotChunkFile);
    QVERIFY(garbage.chunks.isEmpty());
}

void TestChunkFile::failedSaveLeavesPreviousFileWhole()
{
    test::ProgramFolder folder;
    const QString path = folder.file("buffer.dat");
    const QList<QByteArray> before{"saved before", QByteArray("\0\r\n", 3)};
    QVERIFY(writeChunkFile(path, before));
    const QByteArray bytesBefore = folder.read("buffer.dat");

    QString error;
    {
        // The disk "fills up" half way through the new save.
        FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        // The limit falls on the new file written now; bytesBefore, saved without a limit, shows
        // afterwards whether the old file was touched.
        QVERIFY(!writeChunkFile(path, {QByteArray(1024 * 1024, 'n')}, &error));
    }
    QVERIFY(!error.isEmpty());
    error.clear();
    {
        // A save smaller than a write buffer that still does not fit: the short write is seen too.
        FileSizeLimit limit(64);
        QVERIFY(limit.ok());
        QVERIFY(!writeChunkFile(path, {QByteArray(4096, 'n')}, &error));
    }
    QVERIFY(!error.isEmpty());
    QCOMPARE(folder.read("buffer.dat"), bytesBefore);
    const ChunkFileContent content = readChunkFile(path);
    QCOMPARE(content.status, ChunkFileStatus::Ok);
    QCOMPARE(content.chunks, before);
    // Checking that buffer.dat is the only entry shows that the failed saves removed the temporary
    // files they had begun.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"buffer.dat"}); // no temporary left
}

void TestChunkFile::leftoverTemporaryFileChangesNothing()
{
    // A process killed between writing the temporary file and renaming it leaves that file behind.
    test::ProgramFolder folder;
    const QString path = folder.file("buffer.dat");
    QVERIFY(writeChunkFile(path, {"old"}));
    // The first 25 bytes of a valid encoding stand in for a cut-off temporary file next to the
    // real one; neither the read nor the next save may be disturbed by it.
    const QByteArray partial = encodeChunks({"new", "newer"}).left(25);
    QVERIFY(folder.write("buffer.dat.Xy12Ab", partial));
    QCOMPARE(readChunkFile(path).chunks, QList<QByteArray>{"old"});
    QVERIFY(writeChunkFile(path, {"next"}));
    QCOMPARE(readChunkFile(path).chunks, QList<QByteArray>{"next"});
}

QTEST_GUILESS_MAIN(TestChunkFile)
#include "tst_chunkfile.moc"
