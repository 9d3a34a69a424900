// The helper the upgrade runs on its aside folder, run as a program on real trees that the old
// service account left (files made as root and handed to that account's number): everything
// inside becomes root's alone, nothing inside is ever opened, a file with a name outside keeps it,
// and nothing on another file system or mount is gone into.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using rufwerk::test::notRootsAlone;
using rufwerk::test::Owner;
using rufwerk::test::ownerOf;

namespace {

// The old service account's number.
constexpr uint kOld = 998;
// The owner of files on a file system the old layout had mounted inside its folders.
constexpr uint kNobody = 65534;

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

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// A path's owner, mode and, for a file, bytes, to tell afterwards that nothing of it changed.
struct Kept {
    QString path;
    Owner owner;
    QByteArray bytes;
    bool operator==(const Kept&) const = default;
};

Kept keep(const QString& path)
{
    return {path, ownerOf(path), QFileInfo(path).isFile() ? read(path) : QByteArray()};
}

// Each of kept that is no longer as it was, one a line.
QString changed(const QList<Kept>& kept)
{
    QString lines;
    for (const Kept& before : kept)
        if (const Kept now = keep(before.path); now != before)
            lines += QStringLiteral("%1: %2:%3 %4 -> %5:%6 %7\n")
                         .arg(before.path)
                         .arg(before.owner.uid)
                         .arg(before.owner.gid)
                         .arg(before.owner.mode, 0, 8)
                         .arg(now.owner.uid)
                         .arg(now.owner.gid)
                         .arg(now.owner.mode, 0, 8);
    return lines;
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

// A link points at linkTarget.
bool plant(const QString& path, Kind kind, const QString& linkTarget = {})
{
    switch (kind) {
    case Kind::File:
        return write(path, "planted");
    case Kind::Folder:
        return QDir().mkdir(path);
    case Kind::Fifo:
        return ::mkfifo(path8(path).constData(), 0600) == 0;
    case Kind::Link:
        return QFile::link(linkTarget, path);
    }
    return false;
}

// A folder to set aside in, as the upgrade leaves it before the helper runs, and a folder outside
// it where the old account may keep second names, with a file of the old account's there that
// links inside may point at.
class Fixture final {
public:
    Fixture() = default;
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
    bool make()
    {
        return ::chmod(path8(m_base.path()).constData(), 0755) == 0 && QDir().mkdir(aside()) &&
               QDir().mkdir(outside()) && oldAccountOwns(aside(), 02775) && grantOldAccount(aside()) &&
               oldAccountOwns(outside(), 0777) && write(bait(), "a file outside, linked to from inside") &&
               oldAccountOwns(bait(), 0666) && (m_bait = keep(bait()), true);
    }
    [[nodiscard]] QString aside() const { return m_base.filePath(QStringLiteral("old-layout.test")); }
    [[nodiscard]] QString outside() const { return m_base.filePath(QStringLiteral("tmp")); }
    [[nodiscard]] QString bait() const { return outside() + QStringLiteral("/bait"); }
    // What of the bait changed since make(); empty when nothing did.
    [[nodiscard]] QString baitChanged() const { return changed({m_bait}); }
    // QTemporaryDir stops at paths longer than PATH_MAX; rm does not.
    ~Fixture() { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_base.path()}); }

private:
    QTemporaryDir m_base;
    Kept m_bait;
};

// Mounts in a mount namespace of this test process's own, so the machine never sees them; each is
// taken away when this goes (before the fixture removes its folders).
class PrivateMounts final {
public:
    PrivateMounts() = default;
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;
    // False when this system gives the test no mount namespace of its own.
    [[nodiscard]] static bool available()
    {
        static const bool entered =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return entered;
    }
    // A small tmpfs at folder, its top owned by nobody with mode 2775.
    bool tmpfs(const QString& folder)
    {
        const QByteArray options =
            "size=64k,mode=2775,uid=" + QByteArray::number(kNobody) + ",gid=" + QByteArray::number(kNobody);
        return add(::mount("rufwerk-test", path8(folder).constData(), "tmpfs", 0, options.constData()),
                   folder);
    }
    // source, a file or a folder, bound onto target.
    bool bind(const QString& source, const QString& target)
    {
        return add(::mount(path8(source).constData(), path8(target).constData(), nullptr, MS_BIND, nullptr),
                   target);
    }
    ~PrivateMounts()
    {
        for (auto point = m_points.crbegin(); point != m_points.crend(); ++point)
            ::umount2(point->constData(), MNT_DETACH);
    }

private:
    bool add(int result, const QString& point)
    {
        if (result == 0)
            m_points << path8(point);
        return result == 0;
    }
    QList<QByteArray> m_points;
};

// What lies on another file system or mount inside the folder.
enum class Mounted { FileSystem, SameFileSystemFolder, SameFileSystemFile };

// Hands a path to nobody with the given mode, as a file system of the old layout had it.
bool nobodyOwns(const QString& path, mode_t mode)
{
    return ::chown(path8(path).constData(), kNobody, kNobody) == 0 &&
           ::chmod(path8(path).constData(), mode) == 0;
}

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
    void otherFileSystemLeftAsItIs_data();
    void otherFileSystemLeftAsItIs();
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
    QTest::newRow("file: set-user-ID, written by all, access list")
        << int(Kind::File) << 04777u << true << 0755u;
    QTest::newRow("folder: set-group-ID, sticky, written by all, default list")
        << int(Kind::Folder) << 03777u << true << 0755u;
    // The access list's mask (rwx) becomes the group's bits when the list goes.
    QTest::newRow("FIFO nobody opens: made root's, never opened")
        << int(Kind::Fifo) << 0666u << true << 0654u;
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
    QVERIFY(plant(entry, Kind(kind), fixture.bait()) && oldAccountOwns(entry, mode));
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
    // A link inside is never followed out.
    const QString baitChanged = fixture.baitChanged();
    QVERIFY2(baitChanged.isEmpty(), qPrintable(baitChanged));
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
    const QByteArray plant =
        "cd \"$1\" && umask 0 && p=$(printf 'd/%.0s' $(seq 700)) && for i in 1 2 3; do "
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

void TestAsideLockDown::otherFileSystemLeftAsItIs_data()
{
    QTest::addColumn<int>("mounted");
    QTest::newRow("a file system mounted on a folder deep inside") << int(Mounted::FileSystem);
    QTest::newRow("a folder of the same file system bound onto a folder")
        << int(Mounted::SameFileSystemFolder);
    QTest::newRow("a file of the same file system bound onto a file") << int(Mounted::SameFileSystemFile);
}

// A file system mounted in a folder of the old account's moves aside with it, and files of other
// folders can be bound onto names inside: none of it is changed (nobody's files stay nobody's, a
// bound file keeps its owner, mode and bytes). It is named once as a fault and the run fails, and
// everything else, beside it and after it, is root's alone.
void TestAsideLockDown::otherFileSystemLeftAsItIs()
{
    QFETCH(int, mounted);
    if (!PrivateMounts::available())
        QSKIP("no mount namespace of its own for the test here");
    Fixture fixture;
    QVERIFY(fixture.make());
    const QString sub = fixture.aside() + "/archiv/sub";
    QVERIFY(QDir().mkpath(sub + "/deep"));
    for (const QString& folder : {fixture.aside() + "/archiv", sub, sub + "/deep"})
        QVERIFY(oldAccountOwns(folder, 02775) && grantOldAccount(folder));
    for (const QString& name : {sub + "/a", sub + "/deep/a", sub + "/deep/z", sub + "/z"})
        QVERIFY(write(name, "old") && oldAccountOwns(name, 0666));
    const bool file = Mounted(mounted) == Mounted::SameFileSystemFile;
    const QString point = sub + (file ? "/deep/bound" : "/deep/mnt");
    QVERIFY(file ? write(point, "covered") : QDir().mkdir(point));
    QVERIFY(oldAccountOwns(point, file ? 0666 : 02775));

    PrivateMounts mounts;
    const QString source = fixture.outside() + (file ? "/bound" : "/mnt");
    switch (Mounted(mounted)) {
    case Mounted::FileSystem:
        QVERIFY(mounts.tmpfs(point));
        break;
    case Mounted::SameFileSystemFolder:
        QVERIFY(QDir().mkdir(source) && nobodyOwns(source, 02775) && mounts.bind(source, point));
        break;
    case Mounted::SameFileSystemFile:
        QVERIFY(write(source, "a file of another folder") && nobodyOwns(source, 0664) &&
                mounts.bind(source, point));
        break;
    }
    QList<Kept> kept{keep(point)};
    if (!file) {
        QVERIFY(write(point + "/f", "on the mount") && nobodyOwns(point + "/f", 0664));
        QVERIFY(QDir(point).mkdir(QStringLiteral("d")) && nobodyOwns(point + "/d", 02775));
        QVERIFY(write(point + "/d/g", "deeper on the mount") && nobodyOwns(point + "/d/g", 0664));
        kept = {keep(point), keep(point + "/f"), keep(point + "/d"), keep(point + "/d/g")};
    }
    QCOMPARE(kept.first().owner, (Owner{kNobody, kNobody, file ? 0664u : 02775u}));

    const Helper helper = lockAside(fixture.aside());
    QCOMPARE(helper.exitCode, 1);
    const QList<QByteArray> faults = helper.faults.trimmed().split('\n');
    QVERIFY2(faults.size() == 1 &&
                 faults.first().endsWith(path8(point.mid(fixture.aside().size())) +
                                         ": on another file system or mount, left as it is"),
             helper.faults.constData());
    const QString mountChanged = changed(kept);
    QVERIFY2(mountChanged.isEmpty(), qPrintable(mountChanged));
    QString others;
    for (const QString& line : notRootsAlone(fixture.aside()).split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith(point + ':') && !line.startsWith(point + '/'))
            others += line + '\n';
    QVERIFY2(others.isEmpty(), qPrintable(others));
    QCOMPARE(ownerOf(sub + "/deep/z"), (Owner{0, 0, 0644}));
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
