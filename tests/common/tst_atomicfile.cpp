// The atomic file write when the disk refuses to flush (the kernel is made to fail fsync for the
// writing thread only, a seccomp filter, as a failing disk or a lost network share would), the
// rights it gives whatever the umask, links it refuses, and the leftovers of a killed write.
#include "AtomicFile.h"
#include "FailingSyscall.h"
#include "TestSupport.h"

#include <QDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace rufwerk;

namespace {

struct Rights {
    uint mode = 0;
    uint gid = 0;
    bool operator==(const Rights&) const = default;
};

Rights rightsOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, ~0u};
    return {st.st_mode & 07777u, st.st_gid};
}

char* toString(const Rights& r)
{
    return qstrdup(QByteArray("mode " + QByteArray::number(r.mode, 8) + " gid " + QByteArray::number(r.gid))
                       .constData());
}

// A group other than the process's own, so that keeping the group proves something; only root may
// hand files to it. The process's own group otherwise.
gid_t otherGroup()
{
    return ::geteuid() == 0 ? 20 : ::getegid();
}

// Sets the umask for the life of the object.
class Umask final {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_old;
};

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
    void rightsDoNotDependOnTheUmask_data();
    void rightsDoNotDependOnTheUmask();
    void linkIsRefusedNotFollowed_data();
    void linkIsRefusedNotFollowed();
    void leftoversOfAKilledWriteAreRemoved();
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

// The new file gets the old one's group and mode, but never more than 0664: the bits that a file
// of the folder's group could carry (set-ID, sticky, execute, others' write) do not reach root's new
// file, while others' read stays where the old file had it (an installed language file that every
// administrator's console reads).
void TestAtomicFile::rightsDoNotDependOnTheUmask_data()
{
    QTest::addColumn<uint>("umask");
    QTest::addColumn<int>("oldMode"); // -1: no file yet
    QTest::addColumn<uint>("newMode");
    QTest::newRow("settings 0640 under umask 077 stay 0640") << 077u << 0640 << 0640u;
    QTest::newRow("settings 0660 under umask 077 stay 0660") << 077u << 0660 << 0660u;
    QTest::newRow("a private 0600 file under umask 0 stays 0600") << 0u << 0600 << 0600u;
    QTest::newRow("set-user-ID of the old file is not handed on") << 0u << 04660 << 0660u;
    QTest::newRow("set-group-ID of the old file is not handed on") << 0u << 02660 << 0660u;
    QTest::newRow("sticky bit of the old file is not handed on") << 0u << 01660 << 0660u;
    QTest::newRow("others' read of a 0644 file is kept under umask 077") << 077u << 0644 << 0644u;
    QTest::newRow("others' write of the old file is not handed on, their read is") << 0u << 0666 << 0664u;
    QTest::newRow("others' write and execute without read give others nothing") << 0u << 0663 << 0660u;
    QTest::newRow("execute of a 0755 file is not handed on, others' read is") << 0u << 0755 << 0644u;
    QTest::newRow("every bit set gives 0664") << 0u << 07777 << 0664u;
    QTest::newRow("a new file under umask 0 gets nothing for others") << 0u << -1 << 0660u;
    QTest::newRow("a new file under umask 077 is still the group's") << 077u << -1 << 0660u;
}

void TestAtomicFile::rightsDoNotDependOnTheUmask()
{
    QFETCH(uint, umask);
    QFETCH(int, oldMode);
    QFETCH(uint, newMode);
    test::ProgramFolder folder;
    const QString path = folder.file(QStringLiteral("rufwerk.ini"));
    const QByteArray encoded = QFile::encodeName(path);
    if (oldMode >= 0) {
        QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), "[Einstellungen]\n"));
        QCOMPARE(::chown(encoded.constData(), static_cast<uid_t>(-1), otherGroup()), 0);
        QCOMPARE(::chmod(encoded.constData(), static_cast<mode_t>(oldMode)), 0);
    } else {
        // A new file takes the folder's group, as a set-group-ID folder would give it.
        QCOMPARE(::chown(QFile::encodeName(folder.path()).constData(), static_cast<uid_t>(-1), otherGroup()),
                 0);
    }

    QString error;
    {
        const Umask mask(umask);
        QVERIFY2(writeFileAtomically(path, "[Einstellungen]\nSprache=44\n", &error), qPrintable(error));
    }
    QCOMPARE(rightsOf(path), (Rights{newMode, static_cast<uint>(otherGroup())}));
    QCOMPARE(folder.read(QStringLiteral("rufwerk.ini")), QByteArray("[Einstellungen]\nSprache=44\n"));
}

void TestAtomicFile::linkIsRefusedNotFollowed_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("link to a secret") << true;
    QTest::newRow("dangling link (a file would be created anywhere)") << false;
}

void TestAtomicFile::linkIsRefusedNotFollowed()
{
    QFETCH(bool, targetExists);
    test::ProgramFolder folder;
    test::ProgramFolder elsewhere;
    const QString secret = elsewhere.file(QStringLiteral("secret"));
    if (targetExists) {
        QVERIFY(elsewhere.write(QStringLiteral("secret"), "password=geheim\n"));
        QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0640), 0);
    }
    QVERIFY(QFile::link(secret, folder.file(QStringLiteral("rufwerk.ini"))));

    QString error;
    QVERIFY(!writeFileAtomically(folder.file(QStringLiteral("rufwerk.ini")), "[Einstellungen]\n", &error));
    QVERIFY2(error.contains(QStringLiteral("symbolic link")), qPrintable(error));
    QCOMPARE(QFileInfo(folder.file(QStringLiteral("rufwerk.ini"))).symLinkTarget(), secret);
    QCOMPARE(QFileInfo::exists(secret), targetExists);
    if (targetExists) {
        QCOMPARE(elsewhere.read(QStringLiteral("secret")), QByteArray("password=geheim\n"));
        QCOMPARE(rightsOf(secret).mode, 0640u);
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
             QStringList{QStringLiteral("rufwerk.ini")});
}

void TestAtomicFile::leftoversOfAKilledWriteAreRemoved()
{
    test::ProgramFolder folder;
    test::ProgramFolder elsewhere;
    // No process has this number (above the kernel's largest), so its write was killed.
    const QByteArray dead = "999999999";
    const QByteArray running = QByteArray::number(::getppid());
    const QStringList leftovers = {"queue.jnl.tmp-" + dead + "-0", "buffer.dat.tmp-" + dead + "-17"};
    const QStringList kept = {
        "queue.jnl.tmp-" + running + "-3",  // another process is writing it now
        "rufwerk.ini.tmp-" + dead + "-0",   // not this program's file
        "queue.jnl.tmp-x-0",                // not the pattern
        "queue.jnl.tmp-" + dead + "-0.bak", // not the pattern
        "queue.jnl",
    };
    for (const QString& name : leftovers + kept)
        QVERIFY(folder.write(name, "part of a write"));
    QVERIFY(elsewhere.write(QStringLiteral("target"), "not ours"));
    QVERIFY(
        QFile::link(elsewhere.file(QStringLiteral("target")), folder.file("buffer.dat.tmp-" + dead + "-1")));

    QCOMPARE(removeLeftoverTemporaryFiles(folder.path(),
                                          {QStringLiteral("queue.jnl"), QStringLiteral("buffer.dat")}),
             2);
    QStringList expected = kept;
    expected << "buffer.dat.tmp-" + dead + "-1"; // a link is not a file of a write: left alone
    expected.sort();
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name), expected);
    QCOMPARE(elsewhere.read(QStringLiteral("target")), QByteArray("not ours"));
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
