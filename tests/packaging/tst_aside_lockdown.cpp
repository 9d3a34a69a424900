// The helper the upgrade runs on its aside folder, run as a program on real trees that the old
// service account left (files made as root and handed to that account's number): everything
// inside becomes root's alone, nothing inside is ever opened, a file with a name outside keeps it.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using rufwerk::test::notRootsAlone;
using rufwerk::test::Owner;
using rufwerk::test::ownerOf;

namespace {

// The old service account's number.
constexpr uint kOld = 998;

struct Helper {
    int exitCode = -1;
    QStringList removed; // the names it printed, one a line
    QByteArray faults;   // what it said on stderr
};

// The helper on folder, given at most the handles it may have open; a run that outlasts a minute
// (a FIFO opened, say) is killed and fails.
Helper lockAside(const QString& folder, int maxHandles = 1024)
{
    QProcess process;
    process.start(QStringLiteral("prlimit"), {QStringLiteral("--nofile=%1").arg(maxHandles),
                                              QStringLiteral(RUFWERK_LOCK_ASIDE), folder});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, "did not finish within a minute"};
    }
    Helper helper{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, {},
                  process.readAllStandardError()};
    for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            helper.removed << QString::fromUtf8(line);
    return helper;
}

QByteArray path8(const QString& path)
{
    return QFile::encodeName(path);
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Hands a path itself to the old account with the given mode.
bool oldAccountOwns(const QString& path, mode_t mode)
{
    return ::lchown(path8(path).constData(), kOld, kOld) == 0 &&
           (QFileInfo(path).isSymLink() || ::chmod(path8(path).constData(), mode) == 0);
}

// An access-list entry that gives the old account everything, as its own default too for a folder.
bool grantOldAccount(const QString& path)
{
    QStringList args = {QStringLiteral("-m"), QStringLiteral("u:%1:rwx").arg(kOld)};
    if (QFileInfo(path).isDir())
        args << QStringLiteral("-d") << QStringLiteral("-m") << QStringLiteral("u:%1:rwx").arg(kOld);
    return QProcess::execute(QStringLiteral("setfacl"), args << path) == 0;
}

// What one planted entry is.
enum class Kind { File, Folder, Fifo, Link };

bool plant(const QString& path, Kind kind)
{
    switch (kind) {
    case Kind::File:
        return write(path, "planted");
    case Kind::Folder:
        return QDir().mkdir(path);
    case Kind::Fifo:
        return ::mkfifo(path8(path).constData(), 0600) == 0;
    case Kind::Link:
        return QFile::link(QStringLiteral("/etc/passwd"), path);
    }
    return false;
}

// A folder to set aside in, as the upgrade leaves it before the helper runs, and a folder outside
// it where the old account may keep second names.
class Fixture final {
public:
    Fixture() = default;
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
    bool make()
    {
        return ::chmod(path8(m_base.path()).constData(), 0755) == 0 && QDir().mkdir(aside()) && QDir().mkdir(outside()) && oldAccountOwns(aside(), 02775) &&
               grantOldAccount(aside()) && oldAccountOwns(outside(), 0777);
    }
    [[nodiscard]] QString aside() const { return m_base.filePath(QStringLiteral("old-layout.test")); }
    [[nodiscard]] QString outside() const { return m_base.filePath(QStringLiteral("tmp")); }
    // QTemporaryDir stops at paths longer than PATH_MAX; rm does not.
    ~Fixture() { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_base.path()}); }

private:
    QTemporaryDir m_base;
};

} // namespace

class TestAsideLockDown final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void entryBecomesRootsAlone_data();
    void entryBecomesRootsAlone();
    void fileWithNameOutsideKeepsIt_data();
    void fileWithNameOutsideKeepsIt();
    void treeDeeperThanPathMaxWithFewHandles();
    void oneFailureLeavesTheOthersHandled();
};

void TestAsideLockDown::init()
{
    if (::geteuid() != 0)
        QSKIP("handing entries to another account and taking them back needs root");
}

void TestAsideLockDown::entryBecomesRootsAlone_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("acl");
    QTest::addColumn<uint>("expectedMode");
    QTest::newRow("file: set-user-ID, written by all, access list") << int(Kind::File) << 04777u << true << 0755u;
    QTest::newRow("folder: set-group-ID, sticky, written by all, default list")
        << int(Kind::Folder) << 03777u << true << 0755u;
    // The access list's mask (rwx) becomes the group's bits when the list goes.
    QTest::newRow("FIFO nobody opens: made root's, never opened") << int(Kind::Fifo) << 0666u << true << 0654u;
    QTest::newRow("symbolic link: made root's, not followed") << int(Kind::Link) << 0777u << false << 0777u;
}

// Each kind of entry, in a sub-folder of the old account's, ends root's alone, and so do the
// sub-folder and the aside folder itself, which is exactly 0700 whatever it inherited.
void TestAsideLockDown::entryBecomesRootsAlone()
{
    QFETCH(int, kind);
    QFETCH(uint, mode);
    QFETCH(bool, acl);
    QFETCH(uint, expectedMode);
    Fixture fixture;
    QVERIFY(fixture.make());
    const QString sub = fixture.aside() + "/sub";
    const QString entry = sub + "/entry";
    QVERIFY(QDir().mkdir(sub) && oldAccountOwns(sub, 02777) && grantOldAccount(sub));
    QVERIFY(plant(entry, Kind(kind)) && oldAccountOwns(entry, mode));
    QVERIFY(!acl || grantOldAccount(entry));
    const struct stat before = [&entry] {
        struct stat st {};
        ::lstat(path8(entry).constData(), &st);
        return st;
    }();

    const Helper helper = lockAside(fixture.aside());
    QVERIFY2(helper.exitCode == 0 && helper.faults.isEmpty(), helper.faults.constData());
    QCOMPARE(helper.removed, QStringList());
    QCOMPARE(ownerOf(fixture.aside()), (Owner{0, 0, 0700}));
    QCOMPARE(ownerOf(sub), (Owner{0, 0, 0755}));
    QCOMPARE(ownerOf(entry), (Owner{0, 0, expectedMode}));
    const QString notAlone = notRootsAlone(fixture.aside());
    QVERIFY2(notAlone.isEmpty(), qPrintable(notAlone));
    // The same entry, taken over in place.
    struct stat after {};
    QCOMPARE(::lstat(path8(entry).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
}

void TestAsideLockDown::fileWithNameOutsideKeepsIt_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("namesInside");
    QTest::addColumn<QString>("nameOutside");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("file, one name inside")
        << int(Kind::File) << QStringList{"sub/f"} << "f" << QStringList{"sub/f"};
    QTest::newRow("FIFO, two names inside, shown without their control characters")
        << int(Kind::Fifo) << QStringList{"p", "sub/p\n2"} << "k" << QStringList{"p", "sub/p?2"};
}

// A file of the old account with a name outside the aside folder keeps that name, its owner and
// its mode; its names inside go and are printed. Inside, a name with a second name inside stays.
void TestAsideLockDown::fileWithNameOutsideKeepsIt()
{
    QFETCH(int, kind);
    QFETCH(QStringList, namesInside);
    QFETCH(QString, nameOutside);
    QFETCH(QStringList, shown);
    Fixture fixture;
    QVERIFY(fixture.make());
    QVERIFY(QDir(fixture.aside()).mkdir(QStringLiteral("sub")));
    const QString outside = fixture.outside() + '/' + nameOutside;
    QVERIFY(plant(outside, Kind(kind)) && oldAccountOwns(outside, 0666));
    for (const QString& name : namesInside)
        QCOMPARE(::link(path8(outside).constData(), path8(fixture.aside() + '/' + name).constData()), 0);
    const QString twice = fixture.aside() + "/sub/twice";
    QVERIFY(write(twice, "both names inside") && oldAccountOwns(twice, 0666));
    QCOMPARE(::link(path8(twice).constData(), path8(fixture.aside() + "/twice").constData()), 0);

    const Helper helper = lockAside(fixture.aside());
    QVERIFY2(helper.exitCode == 0 && helper.faults.isEmpty(), helper.faults.constData());
    QStringList removed = helper.removed;
    removed.sort();
    QCOMPARE(removed, shown);
    for (const QString& name : namesInside)
        QVERIFY2(!QFileInfo::exists(fixture.aside() + '/' + name), qPrintable(name));
    QCOMPARE(ownerOf(outside), (Owner{kOld, kOld, 0666}));
    struct stat st {};
    QCOMPARE(::lstat(path8(outside).constData(), &st), 0);
    QCOMPARE(st.st_nlink, nlink_t(1));
    QCOMPARE(ownerOf(twice), (Owner{0, 0, 0644}));
    QCOMPARE(ownerOf(fixture.aside() + "/twice"), (Owner{0, 0, 0644}));
    const QString notAlone = notRootsAlone(fixture.aside());
    QVERIFY2(notAlone.isEmpty(), qPrintable(notAlone));
}

// Folders 2,100 deep (paths far over PATH_MAX), each written by all, with a set-user-ID file at the
// bottom: all root's alone, with 16 handles allowed.
void TestAsideLockDown::treeDeeperThanPathMaxWithFewHandles()
{
    Fixture fixture;
    QVERIFY(fixture.make());
    const QByteArray plant = "cd \"$1\" && umask 0 && p=$(printf 'd/%.0s' $(seq 700)) && for i in 1 2 3; do "
                             "mkdir -p \"$p\" && cd -P \"$p\" || exit 1; done && echo deep > s && chmod 4777 s && "
                             "setfacl -m u:998:rwx s";
    QCOMPARE(QProcess::execute(QStringLiteral("setpriv"),
                               {QStringLiteral("--reuid=998"), QStringLiteral("--regid=998"),
                                QStringLiteral("--clear-groups"), QStringLiteral("sh"), QStringLiteral("-c"),
                                QString::fromUtf8(plant), QStringLiteral("sh"), fixture.aside()}),
             0);
    QVERIFY(!notRootsAlone(fixture.aside()).isEmpty());

    const Helper helper = lockAside(fixture.aside(), 16);
    QVERIFY2(helper.exitCode == 0 && helper.faults.isEmpty(), helper.faults.constData());
    const QString notAlone = notRootsAlone(fixture.aside());
    QVERIFY2(notAlone.isEmpty(), qPrintable(notAlone.left(2000)));
    QProcess find;
    find.start(QStringLiteral("find"), {fixture.aside(), QStringLiteral("-name"), QStringLiteral("s"),
                                        QStringLiteral("-perm"), QStringLiteral("0755")});
    QVERIFY(find.waitForFinished(60000));
    QVERIFY2(find.readAllStandardOutput().endsWith("/d/s\n"), "the file at the bottom is gone");
}

// An entry that cannot be changed (immutable) is named as a fault and fails the run; the entries
// beside it, before and after it, are still made root's alone.
void TestAsideLockDown::oneFailureLeavesTheOthersHandled()
{
    Fixture fixture;
    QVERIFY(fixture.make());
    for (const char* name : {"a", "fixed", "z"})
        QVERIFY(write(fixture.aside() + '/' + QLatin1String(name), "x") &&
                oldAccountOwns(fixture.aside() + '/' + QLatin1String(name), 0666));
    const QString fixed = fixture.aside() + "/fixed";
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), fixed}) != 0)
        QSKIP("this file system or container cannot make a file immutable");
    const Helper helper = lockAside(fixture.aside());
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), fixed});
    QCOMPARE(helper.exitCode, 1);
    const QList<QByteArray> lines = helper.faults.trimmed().split('\n');
    QVERIFY2(lines.size() == 1 && lines.first().contains("/fixed: chown: "), helper.faults.constData());
    for (const char* name : {"a", "z"})
        QCOMPARE(ownerOf(fixture.aside() + '/' + QLatin1String(name)), (Owner{0, 0, 0644}));
    QCOMPARE(ownerOf(fixed), (Owner{kOld, kOld, 0666}));
}

QTEST_GUILESS_MAIN(TestAsideLockDown)
#include "tst_aside_lockdown.moc"
