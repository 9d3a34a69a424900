// The atomic file write when the disk refuses to flush: the kernel is made to fail fsync for the
// writing thread only (a seccomp filter), as a failing disk or a lost network share would.
#include "AtomicFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QTest>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>

using namespace rufwerk;

namespace {

#if defined(__x86_64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kNativeArch = 0;
#endif

// Makes every fsync of the calling thread fail with errorCode; the rest of the process is not
// touched. False when the kernel does not allow the filter.
bool failFsyncInThisThread(int errorCode)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(errorCode) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    if (kNativeArch == 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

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
            filtered = failFsyncInThisThread(errorCode);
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
