// The atomic file write when the disk refuses to flush: the kernel is made to fail fsync for the
// writing thread only (a seccomp filter), as a failing disk or a lost network share would.
#include "AtomicFile.h"
#include "FailingSyscall.h"
#include "TestSupport.h"

#include <QDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <sys/syscall.h>
#include <thread>

using namespace rufwerk;

namespace {

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

} // namespace

class TestAtomicFile final : public QObject {
    Q_OBJECT
private slots:
    void failedFlushKeepsOldFileAndClosesEverything_data();
    void failedFlushKeepsOldFileAndClosesEverything();
};

void TestAtomicFile::failedFlushKeepsOldFileAndClosesEverything_data()
{
    QTest::addColumn<int>("errorCode");
    QTest::newRow("disk error (EIO)") << EIO;
    QTest::newRow("no room left on flush (ENOSPC)") << ENOSPC;
}

void TestAtomicFile::failedFlushKeepsOldFileAndClosesEverything()
{
    QFETCH(int, errorCode);
    test::ProgramFolder folder;
    QVERIFY(folder.write(QStringLiteral("buffer.dat"), "old contents"));
    const QString path = folder.file(QStringLiteral("buffer.dat"));

    const qsizetype before = openDescriptors();
    bool filtered = false;
    bool written = true;
    QString error;
    for (int round = 0; round < 3; ++round) {
        std::thread writer([&] {
            filtered = test::failSyscallInThisThread(__NR_fsync, errorCode);
            if (filtered)
                written = writeFileAtomically(path, "new contents", &error);
        });
        writer.join();
        if (!filtered)
            QSKIP("the kernel refuses a seccomp filter here, so fsync cannot be made to fail");
        QVERIFY(!written);
    }

    QVERIFY2(error.contains(QStringLiteral("flush")), qPrintable(error));
    QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(errorCode))), qPrintable(error));
    QCOMPARE(openDescriptors(), before);
    QCOMPARE(folder.read(QStringLiteral("buffer.dat")), QByteArray("old contents"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("buffer.dat")});
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
