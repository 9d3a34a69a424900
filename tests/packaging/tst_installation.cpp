// What an administrator gets: the tree that "cmake --install" makes in a prefix, and the Debian
// package that cpack makes, listed and then installed into a scratch root by the real dpkg with the
// package's own scripts.
#include "AtomicFile.h"
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "ForeignObjects.h"
#include "HiddenValues.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"
#include "UnitRating.h"
#include "Version.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace rufwerk;
using rufwerk::test::notRootsAlone;
using rufwerk::test::Owner;
using rufwerk::test::ownerOf;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool appendTo(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
}

QString builtFile(const QString& name)
{
    return QStringLiteral(RUFWERK_BUILD_DIR "/bin/") + name;
}

// What the console adds to the program folder: the program and its three language files, each
// with every text the console shows.
const QStringList kConsoleFiles = {"kalvora_console", "adm_engl.ini", "adm_holl.ini", "adm_german.ini"};

// The program folder: programs and read-only files, nothing the service or the console writes.
const QStringList kProgramFiles = QStringList{"rufwerk_svc", "mdb.bin", "rufwerk-tk.service"} + kConsoleFiles;

// Files no one but their owner may write, executable or not.
bool writableByOwnerOnly(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 022) == 0;
}

// The number of an account or group in a scratch root's table ("etc/passwd", "etc/group").
uint idIn(const QString& root, const char* table, const QByteArray& name)
{
    for (const QByteArray& line : readFile(root + '/' + QLatin1String(table)).split('\n'))
        if (line.startsWith(name + ':'))
            return line.split(':').value(2).toUInt();
    return ~0u;
}

// The access list of a path itself as getfacl prints it, with numbers and without its header.
QByteArray aclOf(const QString& path)
{
    const Run getfacl = run(QStringLiteral("getfacl"),
                            {QStringLiteral("--omit-header"), QStringLiteral("--numeric"),
                             QStringLiteral("--absolute-names"), QStringLiteral("--physical"), path});
    QByteArray entries;
    for (const QByteArray& line : getfacl.out.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            entries += line + '\n';
    return getfacl.exitCode == 0 ? entries : "getfacl failed: " + getfacl.err;
}

// Who besides owner and group may reach a path through its access list.
enum class Acl {
    None,         // nobody: the entries of the mode alone
    ServiceLists, // a folder the service's account may list and read, and each file made in it
    ServiceReads, // a file the service's account may read
};

QByteArray expectedAcl(Acl acl, uint mode, uint serviceUid)
{
    const auto bits = [](uint three) {
        return QByteArray(three & 4 ? "r" : "-") + (three & 2 ? "w" : "-") + (three & 1 ? "x" : "-");
    };
    const QByteArray service = QByteArray::number(serviceUid);
    switch (acl) {
    case Acl::None:
        return "user::" + bits(mode >> 6) + "\ngroup::" + bits(mode >> 3) + "\nother::" + bits(mode) + '\n';
    case Acl::ServiceLists:
        return "user::rwx\nuser:" + service + ":r-x\ngroup::rwx\nmask::rwx\nother::---\n" +
               "default:user::rwx\ndefault:user:" + service + ":r-x\ndefault:group::rwx\n" +
               "default:mask::rwx\ndefault:other::---\n";
    case Acl::ServiceReads:
        return "user::rw-\nuser:" + service + ":r--\ngroup::rw-\nmask::rw-\nother::---\n";
    }
    return {};
}

// One path of an installation: owner and group by name, mode bits, access list.
struct Installed {
    QString path;
    QByteArray user;
    QByteArray group;
    uint mode = 0;
    Acl acl = Acl::None;
};

// The folders and files an installation lays out below root, by who writes them: the
// administrators' folder and files root's and rufwerk-admin's, readable by the service through
// their access lists; the service's folder its account's.
QList<Installed> installedLayout()
{
    QList<Installed> layout = {{"var/lib/rufwerk", "root", "rufwerk-admin", 02770, Acl::ServiceLists},
                               {"var/lib/rufwerk-tk", "rufwerk", "rufwerk-admin", 02770, Acl::None}};
    for (const char* name : {"rufwerk.ini", "kalvora.ini", "stadat.mdb", "Carrier1.mdb", "carr.tka"})
        layout.append({QStringLiteral("var/lib/rufwerk/") + QLatin1String(name), "root", "rufwerk-admin",
                       0660, Acl::ServiceReads});
    return layout;
}

// Every path of layout below root whose owner, group, mode or access list differs, one line each;
// the names are those of root's own account tables.
QString layoutFaults(const QString& root, const QList<Installed>& layout)
{
    const uint service = idIn(root, "etc/passwd", "rufwerk");
    QString faults;
    for (const Installed& item : layout) {
        const QString path = root + '/' + item.path;
        const Owner expected{item.user == "root" ? 0 : idIn(root, "etc/passwd", item.user),
                             item.group == "root" ? 0 : idIn(root, "etc/group", item.group), item.mode};
        const Owner found = ownerOf(path);
        if (!(found == expected) || QFileInfo(path).isSymLink())
            faults += QStringLiteral("%1: %2:%3 %4, not %5:%6 %7\n")
                          .arg(item.path)
                          .arg(found.uid)
                          .arg(found.gid)
                          .arg(found.mode, 0, 8)
                          .arg(expected.uid)
                          .arg(expected.gid)
                          .arg(expected.mode, 0, 8);
        const QByteArray acl = aclOf(path);
        if (acl != expectedAcl(item.acl, item.mode, service))
            faults += item.path + QStringLiteral(": access list\n") + QString::fromUtf8(acl);
    }
    return faults;
}

// A program of the given name in a folder of its own that runs the real systemd-tmpfiles as the
// system in root would: that system's /var/lib, and names in access lists resolved by its own
// account tables (tmpfiles looks them up on the running system, also with --root).
QString tmpfilesOf(const QTemporaryDir& bin, const QString& root)
{
    const QString tmpfiles = QStandardPaths::findExecutable(QStringLiteral("systemd-tmpfiles"));
    const QString path = bin.filePath(QStringLiteral("systemd-tmpfiles"));
    QFile script(path);
    if (tmpfiles.isEmpty() || !script.open(QIODevice::WriteOnly))
        return {};
    script.write("#!/bin/sh\nexec unshare --mount sh -c '"
                 "mount --rbind \"$0/var/lib\" /var/lib && mount --bind \"$0/etc/passwd\" /etc/passwd && "
                 "mount --bind \"$0/etc/group\" /etc/group && tool=$1 && shift && exec \"$tool\" \"$@\"' '" +
                 QFile::encodeName(root) + "' '" + QFile::encodeName(tmpfiles) + "' \"$@\"\n");
    script.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The old version's service account in a scratch root: user and group rufwerk, number 998.
constexpr uint kOldService = 998;

// The arguments of setpriv that run a shell command as that account, outside any sandbox.
QStringList asOldService(const QString& command, const QStringList& args = {})
{
    return QStringList{QStringLiteral("--reuid=%1").arg(kOldService),
                       QStringLiteral("--regid=%1").arg(kOldService),
                       QStringLiteral("--clear-groups"),
                       QStringLiteral("sh"),
                       QStringLiteral("-c"),
                       command,
                       QStringLiteral("sh")} +
           args;
}

Run runAsOldService(const QString& command, const QStringList& args = {})
{
    return run(QStringLiteral("setpriv"), asOldService(command, args));
}

// What SQLite keeps in "<database>-wal" after one statement on a copy of the database in
// write-ahead mode: what the service's account could write beside root's database for root's next
// open to take in. Empty when the shell fails.
QByteArray walAfter(const QString& database, const QByteArray& password, const QByteArray& statement)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
    const QString wal = dir.filePath(QStringLiteral("taken.wal"));
    if (!QFile::copy(database, copy))
        return {};
    // The log is copied while the shell still has the database open: closing it would fold the log
    // into the copy and remove it.
    const test::ShellResult shell = test::runSqlCipher(
        copy, password,
        "PRAGMA journal_mode=WAL;\nPRAGMA wal_autocheckpoint=0;\n" + statement + ";\n.system cp '" +
            QFile::encodeName(copy) + "-wal' '" + QFile::encodeName(wal) + "'\n");
    return shell.ok ? readFile(wal) : QByteArray();
}

// Every path below a folder, dot names and links included, links not followed.
QStringList pathsBelow(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    return paths;
}

// The names in a folder, dot names included, in order.
QStringList entriesOf(const QString& folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// Bytes the disk holds for everything below a folder, a sparse file counted by what it uses.
qint64 allocatedBelow(const QString& folder)
{
    qint64 bytes = 0;
    for (const QString& path : pathsBelow(folder)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            bytes += qint64(st.st_blocks) * 512;
    }
    return bytes;
}

// The lines of a text that hold every one of the words.
QList<QByteArray> linesWith(const QByteArray& text, const QList<QByteArray>& words)
{
    QList<QByteArray> found;
    for (const QByteArray& line : text.split('\n')) {
        if (std::all_of(words.begin(), words.end(),
                        [&line](const QByteArray& w) { return line.contains(w); }))
            found << line;
    }
    return found;
}

// The branch rows of a database as the programs read them (key, name, address), in table order;
// one row "unreadable" with the reason when it does not read.
QList<QByteArrayList> branchRowsOf(const QString& path)
{
    DbTable table;
    QString error;
    if (!EmbeddedDb(path, HiddenValues::build().StadatDbPassword, stadatSchema())
             .readTable(QStringLiteral("Niederlassung"), &table, &error))
        return {{"unreadable", error.toUtf8()}};
    QList<QByteArrayList> rows;
    for (qsizetype r = 0; r < table.rows.size(); ++r)
        rows << QByteArrayList{table.value(r, QStringLiteral("id")), table.value(r, QStringLiteral("name1")),
                               table.value(r, QStringLiteral("benname"))};
    return rows;
}

// A copy of the package's branch database at path with count branches, each name padded to
// nameBytes; false when it cannot be made.
bool makeBranchDatabase(const QString& path, int count, int nameBytes = 20)
{
    if (!QFile::copy(builtFile(QStringLiteral("stadat.mdb")), path))
        return false;
    QList<DbWrite> writes;
    for (int branch = 1; branch <= count; ++branch) {
        const QByteArray name = "Niederlassung " + QByteArray::number(branch) + ' ';
        writes << DbWrite::append(
            QStringLiteral("Niederlassung"),
            {QStringLiteral("name1"), QStringLiteral("benname"), QStringLiteral("aktiv")},
            {name + QByteArray(qMax(0, nameBytes - int(name.size())), '-'),
             "127.0.0." + QByteArray::number(branch % 250 + 2), "1"});
    }
    return EmbeddedDb(path, HiddenValues::build().StadatDbPassword, stadatSchema()).applyWrites(writes);
}

// A folder of an older layout below root: root's, in the old service's group, which may write it.
bool makeOldFolder(const QString& root, const QString& folder, mode_t mode)
{
    const QByteArray path = QFile::encodeName(root + '/' + folder);
    return QDir(root).mkpath(folder) && ::chown(path.constData(), 0, kOldService) == 0 &&
           ::chmod(path.constData(), mode) == 0;
}

// A Debian-like system in a scratch root with an empty dpkg database, and the real dpkg working on
// it with the package's scripts run outside it (DPKG_ROOT). tmpfiles resolves the names of its
// access lists through the root's own account tables, as it would on that system.
class ScratchDpkg final {
public:
    ScratchDpkg() = default;
    ScratchDpkg(const ScratchDpkg&) = delete;
    ScratchDpkg& operator=(const ScratchDpkg&) = delete;
    // The root with the given lines in its account tables; false when it cannot be made.
    bool make(const QByteArray& passwd, const QByteArray& group)
    {
        for (const char* dir : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "etc/systemd/system"})
            if (!QDir(m_root.path()).mkpath(QLatin1String(dir)))
                return false;
        m_env.insert(QStringLiteral("PATH"), m_tools.path() + ':' + m_env.value(QStringLiteral("PATH")));
        return QFile(filePath(QStringLiteral("var/lib/dpkg/status"))).open(QIODevice::WriteOnly) &&
               appendTo(filePath(QStringLiteral("etc/passwd")), passwd) &&
               appendTo(filePath(QStringLiteral("etc/group")), group) &&
               !tmpfilesOf(m_tools, path()).isEmpty();
    }

    // The root of a system the layout before was installed on: root, and the old service account
    // and its group with nobody else in it.
    bool makeWithOldService()
    {
        return make("root:x:0:0:root:/root:/bin/bash\n"
                    "rufwerk:x:998:998:rufwerk call-record collector:/nonexistent:/usr/sbin/nologin\n",
                    "root:x:0:\ndialout:x:20:rufwerk\nrufwerk:x:998:\n");
    }

    // dpkg with these arguments on the root; with a limit, no file it or its scripts write may
    // grow past that many bytes. A run that outlasts four minutes (a script waiting for good) is
    // killed with everything it started and fails.
    Run dpkg(const QStringList& arguments, qint64 maxFileSize = 0) const
    {
        QStringList args = {QStringLiteral("--kill-after=10"),
                            QStringLiteral("240"),
                            QStringLiteral("dpkg"),
                            QStringLiteral("--root=") + path(),
                            QStringLiteral("--force-script-chrootless"),
                            QStringLiteral("--force-depends"),
                            QStringLiteral("--log=/dev/null")};
        args += arguments;
        if (maxFileSize <= 0)
            return run(QStringLiteral("timeout"), args, m_env);
        return run(QStringLiteral("prlimit"),
                   QStringList{QStringLiteral("--fsize=%1").arg(maxFileSize), QStringLiteral("timeout")} +
                       args,
                   m_env);
    }

    [[nodiscard]] QString path() const { return m_root.path(); }
    [[nodiscard]] QString filePath(const QString& name) const { return m_root.filePath(name); }
    // QTemporaryDir stops at paths longer than PATH_MAX (a tree set aside); rm does not.
    ~ScratchDpkg() { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_root.path()}); }

private:
    QTemporaryDir m_root;
    QTemporaryDir m_tools;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
};

} // namespace

class TestInstallation final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installIntoPrefix();
    void selfInstallLaysOutFolders();
    void packageContents();
    void packageInScratchRoot_data();
    void packageInScratchRoot();
    void fullDiskFailsAndKeepsEveryOriginal();
    void databasesHoldingCodeAreSetAside();
    void databasesCarriedByTheirRows_data();
    void databasesCarriedByTheirRows();
    void oldestLayoutKeepsTheNewerFiles();
    void resumedRunOnTheOldestLayout();
    void brokenHelperFailsTheUpgrade_data();
    void brokenHelperFailsTheUpgrade();
    void mountInsideTheOldFoldersFailsTheUpgrade();
    void liveUpgradeEndsTheOldAccountsProcesses_data();
    void liveUpgradeEndsTheOldAccountsProcesses();
    void consoleLeavesThePackagedFilesAsTheyAre();

private:
    QTemporaryDir m_packageDir;
    QString m_package;
    // A blank in the prefix: every generated file must quote or escape the paths it names.
    QTemporaryDir m_prefixDir;
    QString m_prefix = m_prefixDir.filePath(QStringLiteral("opt rufwerk"));
};

void TestInstallation::initTestCase()
{
    const Run cpack =
        run(QStringLiteral(RUFWERK_CPACK),
            {QStringLiteral("--config"), QStringLiteral(RUFWERK_BUILD_DIR "/CPackConfig.cmake"),
             QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), m_packageDir.path()});
    QVERIFY2(cpack.exitCode == 0, cpack.out + cpack.err);
    const QStringList debs = QDir(m_packageDir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    m_package = m_packageDir.filePath(debs.first());
}

void TestInstallation::installIntoPrefix()
{
    const QDir prefix(m_prefix);
    const Run install =
        run(QStringLiteral(RUFWERK_CMAKE), {QStringLiteral("--install"), QStringLiteral(RUFWERK_BUILD_DIR),
                                            QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(install.exitCode == 0, install.out + install.err);

    const QString folder = prefix.filePath(QStringLiteral("lib/rufwerk"));
    QStringList expected = {"libexec/rufwerk/rufwerk-lock-aside",
                            "libexec/rufwerk/rufwerk-carry-db",
                            "libexec/rufwerk/rufwerk-end-account",
                            "lib/sysusers.d/rufwerk.conf",
                            "lib/tmpfiles.d/rufwerk.conf",
                            "share/rufwerk/stadat.mdb",
                            "share/rufwerk/Carrier1.mdb",
                            "share/polkit-1/rules.d/50-rufwerk-tk.rules",
                            "share/applications/kalvora-console.desktop",
                            "share/icons/hicolor/scalable/apps/kalvora-console.svg"};
    for (const QString& name : kProgramFiles)
        expected << QStringLiteral("lib/rufwerk/") + name;
    for (const QString& file : expected) {
        QVERIFY2(QFileInfo(prefix.filePath(file)).isFile(), qPrintable(file));
        QVERIFY2(writableByOwnerOnly(prefix.filePath(file)), qPrintable(file));
    }
    // Nothing of the settings or the records in the program folder: the tmpfiles rules make their
    // folders in /var/lib.
    QStringList programFiles = kProgramFiles;
    programFiles.sort();
    QCOMPARE(entriesOf(folder), programFiles);
    QVERIFY(QFileInfo(folder + "/rufwerk_svc").isExecutable());
    QVERIFY(QFileInfo(folder + "/kalvora_console").isExecutable());
    QCOMPARE(readFile(prefix.filePath(QStringLiteral("share/rufwerk/stadat.mdb"))),
             readFile(builtFile(QStringLiteral("stadat.mdb"))));
    const QByteArray tmpfiles = readFile(prefix.filePath(QStringLiteral("lib/tmpfiles.d/rufwerk.conf")));
    QVERIFY(tmpfiles.contains("\nC \"/var/lib/rufwerk/stadat.mdb\" - - - - " +
                              QFile::encodeName(prefix.filePath(QStringLiteral("share/rufwerk/stadat.mdb"))) +
                              '\n'));
    QVERIFY(tmpfiles.startsWith("z \"" + QFile::encodeName(folder) + "\" 0755 root root -\n"));

    // The template is what the installed program writes for itself with -install.
    QTemporaryDir units;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUFWERK_UNIT_DIR"), units.path());
    env.insert(QStringLiteral("RUFWERK_SYSTEMCTL"), QStringLiteral("/bin/true"));
    const Run selfInstall = run(folder + "/rufwerk_svc", {QStringLiteral("-install")}, env);
    QVERIFY2(selfInstall.exitCode == 0, selfInstall.out + selfInstall.err);
    const QByteArray unit = readFile(folder + "/rufwerk-tk.service");
    QCOMPARE(unit, readFile(units.filePath(QStringLiteral("rufwerk-tk.service"))));
    QVERIFY(unit.contains("\nExecStart=\"" + QFile::encodeName(folder) + "/rufwerk_svc\"\n"));
    QVERIFY(unit.contains("\nEnvironment=RUFWERK_HOME=/var/lib/rufwerk\n"));
    QVERIFY(unit.contains("\nEnvironment=RUFWERK_SERVICE_HOME=/var/lib/rufwerk-tk\n"));
    const test::UnitRating rating = test::rateUnit(folder + "/rufwerk-tk.service");
    QVERIFY2(rating.complaints.isEmpty(), rating.complaints.constData());
    QVERIFY2(rating.exposure >= 0 && rating.exposure <= 1.5, rating.output.constData());

    // The entry is root's alone whatever mode the source file has in the checkout.
    const QString desktop = prefix.filePath(QStringLiteral("share/applications/kalvora-console.desktop"));
    QCOMPARE(ownerOf(desktop).mode, 0644u);
    const Run validate = run(QStringLiteral("desktop-file-validate"), {desktop});
    QVERIFY2(validate.exitCode == 0 && validate.out.isEmpty(), validate.out + validate.err);
    QVERIFY(readFile(desktop).contains(
        "\nExec=env RUFWERK_HOME=/var/lib/rufwerk RUFWERK_SERVICE_HOME=/var/lib/rufwerk-tk \"" +
        QFile::encodeName(folder) + "/kalvora_console\"\n"));
    QVERIFY(readFile(desktop).contains("\nTryExec=" + QFile::encodeName(folder).replace(' ', "\\s") +
                                       "/kalvora_console\n"));
    QVERIFY(readFile(desktop).contains("\nIcon=kalvora-console\n"));
}

void TestInstallation::selfInstallLaysOutFolders()
{
    if (::geteuid() != 0)
        QSKIP("handing files to the service's account needs root");
    const QString folder = m_prefix + "/lib/rufwerk";
    QVERIFY2(QFileInfo(folder + "/rufwerk_svc").isExecutable(), "installIntoPrefix made no program folder");
    // "rufwerk_svc -install" of that folder on a fresh Debian-like system in a scratch root: the real
    // systemd-sysusers on that root, the real systemd-tmpfiles on that system's /var/lib.
    QTemporaryDir root;
    QTemporaryDir bin;
    QTemporaryDir units;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("var/lib")) &&
            QDir(root.path()).mkpath(QStringLiteral("etc")));
    QVERIFY(appendTo(root.filePath(QStringLiteral("etc/passwd")), "root:x:0:0:root:/root:/bin/bash\n"));
    QVERIFY(appendTo(root.filePath(QStringLiteral("etc/group")), "root:x:0:\ndialout:x:20:\n"));
    const QString sysusers = bin.filePath(QStringLiteral("systemd-sysusers"));
    QVERIFY(appendTo(sysusers, "#!/bin/sh\nexec systemd-sysusers --root='" + QFile::encodeName(root.path()) +
                                   "' \"$@\"\n"));
    QVERIFY(QFile::setPermissions(sysusers, QFile::ReadOwner | QFile::ExeOwner));
    QTemporaryDir toolBin;
    const QString tmpfiles = tmpfilesOf(toolBin, root.path());
    QVERIFY(!tmpfiles.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUFWERK_UNIT_DIR"), units.path());
    env.insert(QStringLiteral("RUFWERK_SYSTEMCTL"), QStringLiteral("/bin/true"));
    env.insert(QStringLiteral("RUFWERK_SYSUSERS"), sysusers);
    env.insert(QStringLiteral("RUFWERK_TMPFILES"), tmpfiles);
    const Run install = run(folder + "/rufwerk_svc", {QStringLiteral("-install")}, env);
    QVERIFY2(install.exitCode == 0, install.out + install.err);

    // The service's account is not among the administrators.
    QVERIFY(readFile(root.filePath(QStringLiteral("etc/group"))).contains("\nrufwerk-admin:x:"));
    QVERIFY(readFile(root.filePath(QStringLiteral("etc/group")))
                .contains("\nrufwerk-admin:x:" +
                          QByteArray::number(idIn(root.path(), "etc/group", "rufwerk-admin")) + ":\n"));
    const QString faults = layoutFaults(root.path(), installedLayout());
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QCOMPARE(ownerOf(folder), (Owner{0, 0, 0755}));
    QCOMPARE(aclOf(folder), expectedAcl(Acl::None, 0755, 0));
    QCOMPARE(readFile(root.filePath(QStringLiteral("var/lib/rufwerk/Carrier1.mdb"))),
             readFile(builtFile(QStringLiteral("Carrier1.mdb"))));
    QCOMPARE(readFile(root.filePath(QStringLiteral("var/lib/rufwerk/rufwerk.ini"))), QByteArray());
    QCOMPARE(entriesOf(root.filePath(QStringLiteral("var/lib/rufwerk-tk"))), QStringList());
}

void TestInstallation::packageContents()
{
    const Run list = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_package});
    QVERIFY2(list.exitCode == 0, list.err.constData());
    QStringList paths;
    for (const QByteArray& line : list.out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QString path = QString::fromUtf8(fields.last());
        paths << path;
        // Everything the package ships is root's, and only root may change it.
        QVERIFY2(fields.value(1) == "root/root", line.constData());
        QVERIFY2(fields.value(0).size() == 10 && fields.value(0)[5] != 'w' && fields.value(0)[8] != 'w',
                 line.constData());
    }
    QStringList expected = {"./usr/libexec/rufwerk/rufwerk-lock-aside",
                            "./usr/libexec/rufwerk/rufwerk-carry-db",
                            "./usr/libexec/rufwerk/rufwerk-end-account",
                            "./usr/lib/sysusers.d/rufwerk.conf",
                            "./usr/lib/tmpfiles.d/rufwerk.conf",
                            "./usr/share/rufwerk/stadat.mdb",
                            "./usr/share/rufwerk/Carrier1.mdb",
                            "./usr/share/polkit-1/rules.d/50-rufwerk-tk.rules",
                            "./usr/share/applications/kalvora-console.desktop",
                            "./usr/share/icons/hicolor/scalable/apps/kalvora-console.svg"};
    for (const QString& name : kProgramFiles)
        expected << QStringLiteral("./usr/lib/rufwerk/") + name;
    for (const QString& path : expected)
        QVERIFY2(paths.contains(path), qPrintable(path + " missing in\n" + paths.join('\n')));
    // Files the console and the service write belong to the administrator, not to dpkg, which
    // would replace them on an upgrade and delete them on removal.
    for (const QString& path : paths) {
        QVERIFY2(path.startsWith(QLatin1String("./usr/")) || path == QLatin1String("./"), qPrintable(path));
        const QString inFolder = path.mid(QStringLiteral("./usr/lib/rufwerk/").size());
        QVERIFY2(!path.startsWith(QLatin1String("./usr/lib/rufwerk/")) || inFolder.isEmpty() ||
                     kProgramFiles.contains(inFolder),
                 qPrintable(path));
    }

    const Run depends =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, QStringLiteral("Depends")});
    QVERIFY(depends.out.contains("systemd"));
    QVERIFY(depends.out.contains("libqt6core6"));
    // The embedded-database engine is built into the programs: no SQLCipher of the system's.
    QVERIFY2(!depends.out.contains("sqlcipher"), depends.out.constData());
    QVERIFY2(depends.out.contains("libssl"), depends.out.constData());
    // The package has the programs' version, the one the console's window caption shows.
    const Run version =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, QStringLiteral("Version")});
    QCOMPARE(version.out.trimmed(), QByteArray(RUFWERK_VERSION));

    QTemporaryDir tree;
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package, tree.path()}).exitCode, 0);
    const QString unit = tree.filePath(QStringLiteral("usr/lib/rufwerk/rufwerk-tk.service"));
    QVERIFY(readFile(unit).contains("\nExecStart=\"/usr/lib/rufwerk/rufwerk_svc\"\n"));
    QVERIFY(readFile(unit).contains("\nReadWritePaths=/var/lib/rufwerk-tk\n"));
    QVERIFY(!readFile(unit).contains("ReadOnlyPaths="));
    QVERIFY(readFile(unit).contains("\nEnvironment=RUFWERK_HOME=/var/lib/rufwerk\n"));
    QVERIFY(readFile(unit).contains("\nEnvironment=RUFWERK_SERVICE_HOME=/var/lib/rufwerk-tk\n"));
    const test::UnitRating rating = test::rateUnit(unit);
    QVERIFY2(rating.complaints.isEmpty(), rating.complaints.constData());
    QVERIFY2(rating.exposure >= 0 && rating.exposure <= 1.5, rating.output.constData());
    const QString desktop = tree.filePath(QStringLiteral("usr/share/applications/kalvora-console.desktop"));
    QVERIFY(readFile(desktop).contains(
        "\nExec=env RUFWERK_HOME=/var/lib/rufwerk "
        "RUFWERK_SERVICE_HOME=/var/lib/rufwerk-tk \"/usr/lib/rufwerk/kalvora_console\"\n"));
    const QByteArray rule =
        readFile(tree.filePath(QStringLiteral("usr/share/polkit-1/rules.d/50-rufwerk-tk.rules")));
    QVERIFY(rule.contains("\"org.freedesktop.systemd1.manage-units\""));
    QVERIFY(rule.contains("action.lookup(\"unit\") === \"rufwerk-tk.service\""));
    QVERIFY(rule.contains("subject.isInGroup(\"rufwerk-admin\")"));
}

void TestInstallation::packageInScratchRoot_data()
{
    QTest::addColumn<QString>("oldFolder");
    QTest::addColumn<QByteArray>("oldAdmins");
    QTest::addColumn<bool>("shadowAsMarker");
    // The oldest layout kept everything in the program folder and let the service's group write it;
    // the one before this kept everything in /var/lib/rufwerk, where the service's group could
    // write every file. The old group had an administrator in it, or nobody. The carrier marker is
    // as large as the programs read, or a second name of a root-only file (made where hard links
    // are not protected).
    QTest::newRow("all in the program folder, leftovers in /var/lib/rufwerk too, marker at the limit")
        << "usr/lib/rufwerk" << QByteArray("anna") << false;
    QTest::newRow("all in one state folder, no one in the old group, a root-only file as marker")
        << "var/lib/rufwerk" << QByteArray() << true;
}

void TestInstallation::packageInScratchRoot()
{
    QFETCH(QString, oldFolder);
    QFETCH(QByteArray, oldAdmins);
    QFETCH(bool, shadowAsMarker);
    if (::geteuid() != 0)
        QSKIP("dpkg --root with the package's scripts hands files to the service user: needs root");
    // An empty dpkg database and a Debian-like account table. The libraries the package depends on
    // are not in this root. An older version was here: its account and group, its unit, and
    // everything in one folder that the service's group could write, where a taken-over service
    // planted links, FIFOs, hard links (some to names outside), a plugin, a tree deeper than a path
    // may be long, files of its own and journals beside the databases, kept a handle open and,
    // outside any unit, keeps changing a folder of its own.
    ScratchDpkg root;
    QVERIFY(root.make("root:x:0:0:root:/root:/bin/bash\n"
                      "rufwerk:x:998:998:rufwerk call-record collector:/nonexistent:/usr/sbin/nologin\n"
                      "anna:x:1000:1000::/home/anna:/bin/bash\n",
                      "root:x:0:\ndialout:x:20:rufwerk\nrufwerk:x:998:" + oldAdmins + "\nanna:x:1000:\n"));
    QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("usr/lib/rufwerk")) &&
            QDir(root.path()).mkpath(oldFolder));
    const QString folder = root.filePath(QStringLiteral("usr/lib/rufwerk"));
    const QString old = root.filePath(oldFolder);
    const QString admin = root.filePath(QStringLiteral("var/lib/rufwerk"));
    const QString own = root.filePath(QStringLiteral("var/lib/rufwerk-tk"));
    const QString secret = root.filePath(QStringLiteral("etc/secret"));
    QVERIFY(appendTo(secret, "secret"));
    QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const auto oldServiceOwns = [](const QString& path) {
        return ::lchown(QFile::encodeName(path).constData(), kOldService, kOldService) == 0;
    };
    const auto setMode = [](const QString& path, mode_t mode) {
        return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };

    // The administrators' files: real databases with a row each; a settings file that the service's
    // group may write; a carrier marker as large as the programs read.
    const HiddenValues hidden = HiddenValues::build();
    QTemporaryDir made;
    const QString branches = made.filePath(QStringLiteral("stadat.mdb"));
    QVERIFY(QFile::copy(builtFile(QStringLiteral("stadat.mdb")), branches));
    QVERIFY(EmbeddedDb(branches, hidden.StadatDbPassword, stadatSchema())
                .appendRow(QStringLiteral("Niederlassung"),
                           {QStringLiteral("name1"), QStringLiteral("benname")},
                           {"Zentrale", "192.168.20.11"}));
    QByteArray marker(kMaxPlainFileSize, '\0');
    marker[0] = '1';
    QMap<QString, QByteArray> adminFiles = {{"rufwerk.ini", "[Einstellungen]\r\nSprache=44\r\n"},
                                            {"stadat.mdb", readFile(branches)}};
    if (!shadowAsMarker)
        adminFiles.insert(QStringLiteral("carr.tka"), marker);
    const QMap<QString, QByteArray> serviceFiles = {
        {"122026tk.mdb", "records"}, {"122026tk.mdb-journal", "journal"}, {"queue.dat", "queued"},
        {"buffer.jnl", "chunks"},    {"sqlrows.jnl", "sql rows"},         {"monthrows.jnl", "month rows"}};
    for (auto it = adminFiles.begin(); it != adminFiles.end(); ++it)
        QVERIFY(appendTo(old + '/' + it.key(), it.value()));
    QCOMPARE(::chown(QFile::encodeName(old + "/rufwerk.ini").constData(), 0, kOldService), 0);
    QVERIFY(setMode(old + "/rufwerk.ini", 0660));
    for (auto it = serviceFiles.begin(); it != serviceFiles.end(); ++it) {
        QVERIFY(appendTo(old + '/' + it.key(), it.value()));
        QVERIFY(oldServiceOwns(old + '/' + it.key()));
    }
    // A carrier grid file one byte over what the programs read, mostly holes.
    {
        QFile big(old + "/kalvora.ini");
        QVERIFY(big.open(QIODevice::WriteOnly) && big.write("[Carrier]\r\n") > 0 &&
                big.resize(kMaxPlainFileSize + 1));
    }
    // A root-only file of the system with a second name as the carrier marker: copied, the service
    // would read it.
    const QString shadow = root.filePath(QStringLiteral("etc/shadow"));
    QVERIFY(appendTo(shadow, "root:$y$hash:20000::::::\n"));
    QCOMPARE(::chown(QFile::encodeName(shadow).constData(), 0, 42), 0);
    QVERIFY(setMode(shadow, 0640));
    if (shadowAsMarker)
        QCOMPARE(
            ::link(QFile::encodeName(shadow).constData(), QFile::encodeName(old + "/carr.tka").constData()),
            0);
    // A buffer of half a GiB, nearly all holes: copied in full it would take that much disk.
    const QString buffer = old + "/buffer.dat";
    {
        QFile sparse(buffer);
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.write("chunk") > 0 &&
                sparse.resize(qint64(1) << 29) && sparse.seek((qint64(1) << 29) - 5) &&
                sparse.write("last!") == 5);
    }
    QVERIFY(oldServiceOwns(buffer));
    QTemporaryDir bufferCopy;
    const QString bufferBefore = bufferCopy.filePath(QStringLiteral("buffer.dat"));
    QCOMPARE(run(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), buffer, bufferBefore}).exitCode,
             0);
    // The service's planted names: what root's console opens, and the service's own names.
    QVERIFY(QFile::link(secret, old + "/queue.jnl"));
    QVERIFY(QFile::link(secret, old + "/stadat.mdb-journal"));
    QVERIFY(QFile::link(secret, old + "/Carrier1.mdb"));
    QCOMPARE(::mkfifo(QFile::encodeName(old + "/Carrier1.mdb-shm").constData(), 0660), 0);
    // Plain write-ahead logs of its own beside both databases, with an access-list entry that a
    // mode of 0660 would bring back to life.
    for (const char* name : {"stadat.mdb-wal", "Carrier1.mdb-wal"}) {
        const QString path = old + '/' + QLatin1String(name);
        QVERIFY(appendTo(path, {}) && oldServiceOwns(path));
        QCOMPARE(
            run(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:998:rw"), path}).exitCode,
            0);
    }
    // A second name of that root-only file among the service's files too: moved with them and
    // handed to the service, it would let the service write it.
    if (shadowAsMarker)
        QCOMPARE(::link(QFile::encodeName(shadow).constData(),
                        QFile::encodeName(old + "/122099tk.mdb").constData()),
                 0);
    // Month files with two names, a folder anyone may write with a link in it, files of its own:
    // writable by all, set-group-ID, with access lists, in the old group, a name of two dots.
    QVERIFY(appendTo(old + "/122026tk.001", "branch records") && oldServiceOwns(old + "/122026tk.001"));
    QCOMPARE(::link(QFile::encodeName(old + "/122026tk.001").constData(),
                    QFile::encodeName(old + "/122026tk.002").constData()),
             0);
    QVERIFY(QDir(old).mkdir(QStringLiteral("drop")) && oldServiceOwns(old + "/drop") &&
            setMode(old + "/drop", 02777));
    QVERIFY(QFile::link(secret, old + "/drop/stadat.mdb") && oldServiceOwns(old + "/drop/stadat.mdb"));
    QVERIFY(appendTo(old + "/stadat.mdb.bak", "copy") && oldServiceOwns(old + "/stadat.mdb.bak") &&
            setMode(old + "/stadat.mdb.bak", 02666));
    QCOMPARE(run(QStringLiteral("setfacl"),
                 {QStringLiteral("-m"), QStringLiteral("u:998:rwx"), old + "/stadat.mdb.bak"})
                 .exitCode,
             0);
    QVERIFY(appendTo(old + "/notes.txt", "notes"));
    QCOMPARE(::chown(QFile::encodeName(old + "/notes.txt").constData(), 0, kOldService), 0);
    QVERIFY(setMode(old + "/notes.txt", 0660));
    for (const char* dots : {"..x", ".x"}) {
        const QString path = old + '/' + QLatin1String(dots);
        QVERIFY(appendTo(path, "dots") && oldServiceOwns(path) && setMode(path, 0666));
    }
    // A leftover of the same name in the state folder of the layout in between.
    if (oldFolder.startsWith("usr")) {
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("var/lib/rufwerk")));
        QCOMPARE(::chown(QFile::encodeName(admin).constData(), 0, kOldService), 0);
        QVERIFY(setMode(admin, 02770));
        QVERIFY(appendTo(admin + "/notes.txt", "older notes"));
    }
    QVERIFY(QDir(folder).mkpath(QStringLiteral("imageformats")));
    QVERIFY(appendTo(folder + "/imageformats/libplanted.so", "code"));
    QCOMPARE(::chown(QFile::encodeName(old).constData(), 0, kOldService), 0);
    QVERIFY(setMode(old, oldFolder.startsWith("usr") ? 02775 : 02770));
    // As the service's account: a FIFO with a second name beside it and a third outside the old
    // folder; a plain file with a second name outside; folders 1,500 deep, each writable by all,
    // a set-user-ID file with an access list at the bottom; a folder it keeps changing.
    const QString outside = root.filePath(QStringLiteral("var/tmp"));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("var/tmp")) && setMode(outside, 01777));
    const Run planted = runAsOldService(
        QStringLiteral(
            "cd \"$1\" && mkfifo p && ln p p2 && ln p \"$2/k\" && echo mine > f && ln f \"$2/f\" && "
            "umask 0 && mkdir race deep && cd deep && p=$(printf 'dd/%.0s' $(seq 750)) && "
            "for i in 1 2; do mkdir -p \"$p\" && cd -P \"$p\" || exit 1; done && echo deep > s && "
            "chmod 4777 s && setfacl -m u:998:rwx s"),
        {old, outside});
    QVERIFY2(planted.exitCode == 0, planted.err.constData());
    // Outside any unit, through the folder it stands in (its handle), it makes and removes a
    // folder with a set-user-ID file in it until told to stop, then tries to write there.
    const QString stop = outside + "/stop";
    QProcess racer;
    racer.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    racer.start(QStringLiteral("setpriv"),
                asOldService(QStringLiteral(
                                 "cd \"$1\" && echo started && while [ ! -e \"$2\" ]; do "
                                 "mkdir x 2>/dev/null && chmod 777 x && echo run > x/s && chmod 4777 x/s; "
                                 "rm -rf x 2>/dev/null; done; "
                                 "if echo later > held 2>/dev/null; then echo wrote; else echo refused; fi"),
                             {old + "/race", stop}));
    QVERIFY(racer.waitForStarted());
    QVERIFY(racer.waitForReadyRead(30000) && racer.readAllStandardOutput().contains("started"));
    QVERIFY(appendTo(root.filePath(QStringLiteral("etc/systemd/system/rufwerk-tk.service")),
                     "[Service]\nExecStart=\"/usr/lib/rufwerk/rufwerk_svc\"\nReadWritePaths=\"/" +
                         oldFolder.toUtf8() + "\"\nReadOnlyPaths=\"-/var/lib/rufwerk/rufwerk.ini\"\n"));
    // A process of the service's account holds the settings file open for appending across the
    // upgrade.
    QProcess holder;
    holder.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    holder.start(QStringLiteral("setpriv"),
                 asOldService(QStringLiteral("exec 3>>\"$1\" && echo open && read go && "
                                             "printf 'InjectedByService=1\\r\\n' >&3 && echo written"),
                              {old + "/rufwerk.ini"}));
    QVERIFY(holder.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("open") ||
                                 holder.state() != QProcess::Running,
                             30000);
    QVERIFY2(holder.state() == QProcess::Running, holder.readAllStandardError().constData());

    // No file the upgrade writes may grow past 1 GiB. It finishes in bounded time whatever the
    // FIFOs' other names do (nobody opens them).
    const Run install = root.dpkg({QStringLiteral("-i"), m_package}, qint64(1) << 30);
    QVERIFY(appendTo(stop, {}));
    QVERIFY(racer.waitForFinished(30000));
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    // The folder the racing process stood in is root's: through its handle it wrote nothing more.
    QCOMPARE(racer.readAllStandardOutput().trimmed(), QByteArray("refused"));
    const uint uid = idIn(root.path(), "etc/passwd", "rufwerk");
    const uint admins = idIn(root.path(), "etc/group", "rufwerk-admin");
    QCOMPARE(uid, kOldService);
    QVERIFY(admins > 0 && admins < 1000);
    // The old group's administrator is named, not made a member of the new group; an old group
    // without members gives no such line.
    const QList<QByteArray> join = linesWith(install.err, {"adduser <name> rufwerk-admin"});
    if (oldAdmins.isEmpty())
        QVERIFY2(join.isEmpty(), install.err.constData());
    else
        QVERIFY2(join.size() == 1 && join.first().contains(" " + oldAdmins + " must join"),
                 install.err.constData());
    QVERIFY(readFile(root.filePath(QStringLiteral("etc/group")))
                .contains("\nrufwerk-admin:x:" + QByteArray::number(admins) + ":\n"));

    // Every folder and file by its writer; the program folder root's again.
    QList<Installed> layout = installedLayout();
    for (auto it = serviceFiles.begin(); it != serviceFiles.end(); ++it)
        layout.append({"var/lib/rufwerk-tk/" + it.key(), "rufwerk", "rufwerk-admin", 0640, Acl::None});
    layout.append({"var/lib/rufwerk-tk/buffer.dat", "rufwerk", "rufwerk-admin", 0640, Acl::None});
    const QString faults = layoutFaults(root.path(), layout);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QCOMPARE(ownerOf(folder), (Owner{0, 0, 0755}));
    for (const QString& name : kProgramFiles)
        QVERIFY2(writableByOwnerOnly(folder + '/' + name) && ownerOf(folder + '/' + name).uid == 0,
                 qPrintable(name));
    // Each file kept whole, once, as a file of its own that root made: the handle opened before
    // the upgrade still writes, but into the old file. The branch database is a new one with the
    // old one's rows.
    for (auto it = adminFiles.begin(); it != adminFiles.end(); ++it) {
        if (it.key() != QLatin1String("stadat.mdb"))
            QVERIFY2(readFile(admin + '/' + it.key()) == it.value(), qPrintable(it.key()));
    }
    QCOMPARE(branchRowsOf(admin + "/stadat.mdb"), branchRowsOf(branches));
    QVERIFY(readFile(admin + "/stadat.mdb") != adminFiles.value("stadat.mdb"));
    // Into another root, no process of this machine's accounts is ended: the one holding the
    // settings file open is still there.
    QCOMPARE(holder.state(), QProcess::Running);
    for (auto it = serviceFiles.begin(); it != serviceFiles.end(); ++it)
        QCOMPARE(readFile(own + '/' + it.key()), it.value());
    holder.write("go\n");
    QVERIFY(holder.waitForFinished(30000));
    QVERIFY(holder.readAllStandardOutput().contains("written"));
    QCOMPARE(readFile(admin + "/rufwerk.ini"), adminFiles.value("rufwerk.ini"));
    QCOMPARE(readFile(admin + "/Carrier1.mdb"), readFile(builtFile(QStringLiteral("Carrier1.mdb"))));
    // The carrier grid file one byte over the limit is not copied: the one there is new and empty.
    QCOMPARE(readFile(admin + "/kalvora.ini"), QByteArray());
    const QList<QByteArray> over = linesWith(install.err, {"over ", "not copied"});
    QVERIFY2(over.size() == 1 && over.first().endsWith(": kalvora.ini"), install.err.constData());
    // The buffer is copied whole and as sparse as it was.
    QCOMPARE(run(QStringLiteral("cmp"), {bufferBefore, own + "/buffer.dat"}).exitCode, 0);
    QVERIFY2(allocatedBelow(root.path()) < qint64(256) << 20, "a file was copied with its holes filled");
    // The root-only file linked in as the marker is not copied: it keeps its rights and its bytes,
    // and its name in the old folder is gone, with a message; the marker there is new and empty.
    QCOMPARE(ownerOf(shadow), (Owner{0, 42, 0640}));
    QCOMPARE(readFile(shadow), QByteArray("root:$y$hash:20000::::::\n"));
    if (shadowAsMarker)
        QCOMPARE(readFile(admin + "/carr.tka"), QByteArray());
    const QList<QByteArray> notPlain = linesWith(install.err, {"not a plain file of one name, not copied"});
    QVERIFY2(notPlain.size() == 1 && notPlain.first().contains(" Carrier1.mdb") &&
                 notPlain.first().contains(" carr.tka") == shadowAsMarker,
             install.err.constData());

    // Everything else the old folder held is in one folder of root's alone inside the
    // administrators' folder, unfollowed: the links, the FIFO, the journals, the folder anyone could
    // write, the service's files with two names, its own files; the link targets are untouched.
    const QStringList asides =
        QDir(admin).entryList({QStringLiteral("old-layout.*")}, QDir::Dirs | QDir::Hidden);
    QCOMPARE(asides.size(), 1);
    const QString aside = admin + '/' + asides.first();
    QCOMPARE(ownerOf(aside), (Owner{0, 0, 0700}));
    const QString notAlone = notRootsAlone(aside);
    QVERIFY2(notAlone.isEmpty(), qPrintable(notAlone));
    QStringList setAside = {"stadat.mdb-wal",
                            "Carrier1.mdb-wal",
                            "Carrier1.mdb-shm",
                            "stadat.mdb-journal",
                            "Carrier1.mdb",
                            "queue.jnl",
                            "kalvora.ini",
                            "122026tk.001",
                            "122026tk.002",
                            "drop",
                            "stadat.mdb.bak",
                            "notes.txt",
                            "..x",
                            ".x",
                            "race",
                            "deep"};
    if (oldFolder.startsWith("usr")) {
        // Both leftovers of one name are kept.
        setAside << "imageformats"
                 << "notes.txt.~1~";
        QCOMPARE(readFile(aside + "/notes.txt.~1~"), QByteArray("older notes"));
    }
    for (const QString& name : setAside)
        QVERIFY2(QFileInfo(aside + '/' + name).exists() || QFileInfo(aside + '/' + name).isSymLink(),
                 qPrintable(name));
    QVERIFY(QFileInfo(aside + "/drop/stadat.mdb").isSymLink());
    QVERIFY(QFileInfo(aside + "/kalvora.ini").size() > kMaxPlainFileSize);
    QCOMPARE(readFile(aside + "/notes.txt"), QByteArray("notes"));
    const QList<QByteArray> journals = linesWith(install.err, {"journals", asides.first().toUtf8()});
    QVERIFY2(journals.size() == 1, install.err.constData());
    for (const QByteArray name :
         {"stadat.mdb-journal", "stadat.mdb-wal", "Carrier1.mdb-wal", "Carrier1.mdb-shm"})
        QVERIFY2(journals.first().contains(' ' + name), journals.first().constData());
    QCOMPARE(linesWith(install.err, {"for inspection", asides.first().toUtf8()}).size(), 1);
    // The files with names outside the old folder keep them, and their owner; their names in it go,
    // with a message.
    const QList<QByteArray> unlinked =
        linesWith(install.err, {"names removed from", asides.first().toUtf8()});
    QVERIFY2(unlinked.size() == 1, install.err.constData());
    QStringList removed = QString::fromUtf8(unlinked.first().mid(unlinked.first().lastIndexOf(':') + 1))
                              .split(' ', Qt::SkipEmptyParts);
    removed.sort();
    const QStringList expectedRemoved = shadowAsMarker
                                            ? QStringList{"122099tk.mdb", "carr.tka", "f", "p", "p2"}
                                            : QStringList{"f", "p", "p2"};
    QCOMPARE(removed, expectedRemoved);
    for (const QString& name : removed)
        QVERIFY2(!QFileInfo::exists(aside + '/' + name) && !QFileInfo(aside + '/' + name).isSymLink(),
                 qPrintable(name));
    struct stat fifo {};
    QCOMPARE(::lstat(QFile::encodeName(outside + "/k").constData(), &fifo), 0);
    QVERIFY(S_ISFIFO(fifo.st_mode));
    QCOMPARE(ownerOf(outside + "/k").uid, kOldService);
    QCOMPARE(readFile(outside + "/f"), QByteArray("mine\n"));
    QCOMPARE(ownerOf(outside + "/f").uid, kOldService);
    QCOMPARE(readFile(secret), QByteArray("secret"));
    QCOMPARE(ownerOf(secret), (Owner{0, 0, 0600}));
    QCOMPARE(aclOf(secret), expectedAcl(Acl::None, 0600, 0));
    for (const char* name : {"stadat.mdb-journal", "Carrier1.mdb-wal", "queue.jnl"}) {
        for (const QString& in : {admin, own}) {
            const QFileInfo entry(in + '/' + QLatin1String(name));
            QVERIFY2(!entry.exists() && !entry.isSymLink(), qPrintable(entry.filePath()));
        }
    }
    // The branch database has one name; the root-only file's name among the service's files went
    // nowhere the service reads.
    struct stat kept {};
    QCOMPARE(::lstat(QFile::encodeName(admin + "/stadat.mdb").constData(), &kept), 0);
    QCOMPARE(kept.st_nlink, nlink_t(1));
    QVERIFY(!QFileInfo::exists(own + "/122099tk.mdb"));

    // The service's account can neither write nor own anything in the administrators' folder, so
    // the logs it wrote beside the databases go nowhere root's console looks.
    const Run writable =
        runAsOldService(QStringLiteral("find \"$1\" -writable; find \"$1\" -user 998"), {admin});
    QVERIFY2(writable.out.isEmpty(), writable.out.constData());
    const QByteArray newBranch =
        walAfter(admin + "/stadat.mdb", hidden.StadatDbPassword,
                 "INSERT INTO Niederlassung (name1, benname) VALUES ('planted', '10.9.9.9')");
    const QByteArray newCarrier = walAfter(admin + "/Carrier1.mdb", hidden.CarrierDbPassword,
                                           "INSERT INTO Carrier (Name, Vorwahl) VALUES ('planted', '0900')");
    QVERIFY(!newBranch.isEmpty() && !newCarrier.isEmpty());
    for (const auto& [name, wal] : {std::pair{QStringLiteral("stadat.mdb-wal"), newBranch},
                                    std::pair{QStringLiteral("Carrier1.mdb-wal"), newCarrier}}) {
        QProcess writer;
        writer.start(QStringLiteral("setpriv"),
                     asOldService(QStringLiteral("cat > \"$1\""), {admin + '/' + name}));
        QVERIFY(writer.waitForStarted());
        writer.write(wal);
        writer.closeWriteChannel();
        QVERIFY(writer.waitForFinished(30000));
        QVERIFY2(writer.exitCode() != 0, qPrintable(name));
    }
    // Root's console opens both databases (the branch list at its start, the tariffs in the carrier
    // window) and changes neither.
    const QByteArray branchesBefore = readFile(admin + "/stadat.mdb");
    const QByteArray carriersBefore = readFile(admin + "/Carrier1.mdb");
    DbTable table;
    QVERIFY(EmbeddedDb(admin + "/stadat.mdb", hidden.StadatDbPassword, stadatSchema())
                .readTable(QStringLiteral("Niederlassung"), &table));
    QCOMPARE(table.rows.size(), 1);
    QCOMPARE(table.value(0, QStringLiteral("name1")), QByteArray("Zentrale"));
    QVERIFY(EmbeddedDb(admin + "/Carrier1.mdb", hidden.CarrierDbPassword, carrierSchema())
                .readTable(QStringLiteral("Carrier"), &table));
    QCOMPARE(table.rows.size(), 0);
    QCOMPARE(readFile(admin + "/stadat.mdb"), branchesBefore);
    QCOMPARE(readFile(admin + "/Carrier1.mdb"), carriersBefore);

    // The installed service got this version's unit, from the package's own file: it writes only
    // its own folder, and the per-file read-only mounts are gone.
    const QByteArray unit = readFile(root.filePath(QStringLiteral("etc/systemd/system/rufwerk-tk.service")));
    QCOMPARE(unit, readFile(folder + "/rufwerk-tk.service"));
    QVERIFY(unit.contains("\nReadWritePaths=/var/lib/rufwerk-tk\n"));
    QVERIFY(!unit.contains("ReadOnlyPaths="));

    // Installing this version again moves nothing and says nothing of groups.
    const Run again = root.dpkg({QStringLiteral("-i"), m_package});
    QVERIFY2(again.exitCode == 0, again.out + again.err);
    QVERIFY2(!again.err.contains("rufwerk-admin") && !again.err.contains("old-layout"),
             again.err.constData());
    QCOMPARE(layoutFaults(root.path(), layout), QString());

    // What the service and the console wrote survives removal, an installation over it and purging.
    QVERIFY(appendTo(admin + "/stadat.mdb", " and more"));
    const QByteArray stadat = readFile(admin + "/stadat.mdb");
    const QStringList written = {"122026tk.003", "buffer.dat", "queue.jnl"};
    for (const QString& name : written) {
        QFile::remove(own + '/' + name);
        QVERIFY(appendTo(own + '/' + name, name.toUtf8()));
    }
    const Run remove = root.dpkg({QStringLiteral("-r"), QStringLiteral("rufwerk")});
    QVERIFY2(remove.exitCode == 0, remove.out + remove.err);
    QVERIFY(!QFileInfo::exists(folder + "/rufwerk_svc"));
    for (const QString& name : written)
        QCOMPARE(readFile(own + '/' + name), name.toUtf8());
    QCOMPARE(readFile(admin + "/stadat.mdb"), stadat);
    QCOMPARE(readFile(admin + "/rufwerk.ini"), adminFiles.value("rufwerk.ini"));
    QVERIFY(readFile(root.filePath(QStringLiteral("etc/passwd"))).contains("\nrufwerk:"));

    QVERIFY(root.dpkg({QStringLiteral("-i"), m_package}).exitCode == 0);
    QCOMPARE(readFile(admin + "/stadat.mdb"), stadat);
    QCOMPARE(readFile(admin + "/rufwerk.ini"), adminFiles.value("rufwerk.ini"));
    QVERIFY(QFileInfo(folder + "/rufwerk_svc").isExecutable());
    const Run purge = root.dpkg({QStringLiteral("-P"), QStringLiteral("rufwerk")});
    QVERIFY2(purge.exitCode == 0, purge.out + purge.err);
    for (const QString& name : written)
        QCOMPARE(readFile(own + '/' + name), name.toUtf8());
    QCOMPARE(readFile(admin + "/stadat.mdb"), stadat);
}

// A file system over the administrators' folder that holds little more than what is in it.
class SmallFileSystem final {
public:
    // Mounts it at folder, in a mount namespace of this process's own (it goes with the test);
    // false when this system allows neither.
    bool mount(const QString& folder, uint gid)
    {
        m_folder = QFile::encodeName(folder);
        const QByteArray options = "size=256k,mode=2770,uid=0,gid=" + QByteArray::number(gid);
        m_mounted = ::unshare(CLONE_NEWNS) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("rufwerk-test", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
        return m_mounted;
    }
    // Bytes still free.
    [[nodiscard]] qint64 free() const
    {
        struct statvfs fs {};
        return ::statvfs(m_folder.constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize) : -1;
    }
    void unmount()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        m_mounted = false;
    }
    ~SmallFileSystem() { unmount(); }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// The disk fills during the upgrade: the copy of the branch database stops short. The upgrade
// fails with one line naming that file and why; the database stays byte for byte, and no part of a
// copy is left. With space made, "dpkg --configure -a" goes on from there: every file byte for
// byte, and the folder the first run set aside in is the one it names, not one folder inside another.
void TestInstallation::fullDiskFailsAndKeepsEveryOriginal()
{
    if (::geteuid() != 0)
        QSKIP("dpkg --root with the package's scripts hands files to the service user: needs root");
    ScratchDpkg root;
    QVERIFY(root.makeWithOldService());
    const QString admin = root.filePath(QStringLiteral("var/lib/rufwerk"));
    const QString own = root.filePath(QStringLiteral("var/lib/rufwerk-tk"));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("var/lib/rufwerk")));
    SmallFileSystem disk;
    if (!disk.mount(admin, kOldService))
        QSKIP("no mount namespace of its own for a small file system here");

    // The state folder of the layout before: a settings file, the branch database with nine
    // branches (more than one page of the disk), a link where the carrier grid file was, a file of
    // the service's.
    const HiddenValues hidden = HiddenValues::build();
    QVERIFY(QFile::copy(builtFile(QStringLiteral("stadat.mdb")), admin + "/stadat.mdb"));
    for (int branch = 1; branch <= 9; ++branch)
        QVERIFY(EmbeddedDb(admin + "/stadat.mdb", hidden.StadatDbPassword, stadatSchema())
                    .appendRow(QStringLiteral("Niederlassung"),
                               {QStringLiteral("name1"), QStringLiteral("benname")},
                               {"Niederlassung " + QByteArray::number(branch) + ", Hauptstrasse " +
                                    QByteArray::number(branch * 100) + ", " + QByteArray(200, '-'),
                                "192.168.20." + QByteArray::number(10 + branch)}));
    const QByteArray branches = readFile(admin + "/stadat.mdb");
    QVERIFY(branches.size() > 4096);
    const QByteArray settings = "[Einstellungen]\r\nSprache=44\r\n";
    QVERIFY(appendTo(admin + "/rufwerk.ini", settings));
    const QString elsewhere = root.filePath(QStringLiteral("etc/accounts"));
    QVERIFY(appendTo(elsewhere, "root:x:0:0\n"));
    const Owner elsewhereOwner = ownerOf(elsewhere);
    QVERIFY(QFile::link(elsewhere, admin + "/kalvora.ini"));
    QVERIFY(appendTo(admin + "/queue.dat", "queued"));
    QCOMPARE(::chown(QFile::encodeName(admin + "/queue.dat").constData(), kOldService, kOldService), 0);
    // One page free: the settings file's copy takes it and gives it back when it replaces the old
    // file; the database's copy gets one page of its two.
    const QString filler = admin + "/filler";
    {
        QFile fill(filler);
        QVERIFY(fill.open(QIODevice::WriteOnly) && fill.write(QByteArray(disk.free() - 4096, 'f')) > 0);
    }
    QCOMPARE(disk.free(), qint64(4096));

    const Run full = root.dpkg({QStringLiteral("-i"), m_package});
    QVERIFY2(full.exitCode != 0, full.err.constData());
    const QList<QByteArray> why = linesWith(full.err, {"rufwerk: ", "stadat.mdb", "No space left on device"});
    QVERIFY2(why.size() == 1, full.err.constData());
    QCOMPARE(readFile(admin + "/stadat.mdb"), branches);
    QCOMPARE(readFile(admin + "/rufwerk.ini"), settings);
    const Run parts = run(QStringLiteral("find"),
                          {root.path(), QStringLiteral("-name"), QStringLiteral(".rufwerk-upgrade.*")});
    QVERIFY2(parts.exitCode == 0 && parts.out.isEmpty(), parts.out + parts.err);
    const QStringList firstAside =
        QDir(admin).entryList({QStringLiteral("old-layout.*")}, QDir::Dirs | QDir::Hidden);
    QCOMPARE(firstAside.size(), 1);

    QVERIFY(QFile::remove(filler));
    const QList<QByteArrayList> rows = branchRowsOf(admin + "/stadat.mdb");
    QCOMPARE(rows.size(), 9);
    const Run again = root.dpkg({QStringLiteral("--configure"), QStringLiteral("-a")});
    QVERIFY2(again.exitCode == 0, again.out + again.err);
    QCOMPARE(branchRowsOf(admin + "/stadat.mdb"), rows);
    QCOMPARE(readFile(admin + "/rufwerk.ini"), settings);
    QCOMPARE(readFile(own + "/queue.dat"), QByteArray("queued"));
    QCOMPARE(QDir(admin).entryList({QStringLiteral("old-layout.*")}, QDir::Dirs | QDir::Hidden), firstAside);
    const QString aside = admin + '/' + firstAside.first();
    QVERIFY(QFileInfo(aside + "/kalvora.ini").isSymLink());
    QCOMPARE(entriesOf(aside), QStringList{"kalvora.ini"});
    QCOMPARE(linesWith(again.err, {"for inspection", firstAside.first().toUtf8()}).size(), 1);
    QCOMPARE(ownerOf(aside), (Owner{0, 0, 0700}));
    const QString faults = layoutFaults(root.path(), installedLayout());
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QCOMPARE(readFile(elsewhere), QByteArray("root:x:0:0\n"));
    QCOMPARE(ownerOf(elsewhere), elsewhereOwner);
}

// Root's console, installed by the package, started in each language as an administrator starts
// it: every language file stays as the package has it (dpkg verifies it, and every administrator
// still reads it). Purging then takes the program folder whole, with what a killed save of the
// console left in it, following no link.
void TestInstallation::consoleLeavesThePackagedFilesAsTheyAre()
{
    if (::geteuid() != 0)
        QSKIP("dpkg --root with the package's scripts hands files to the service user: needs root");
    ScratchDpkg root;
    QVERIFY(root.make("root:x:0:0:root:/root:/bin/bash\n", "root:x:0:\ndialout:x:20:\n"));
    const Run install = root.dpkg({QStringLiteral("-i"), m_package});
    QVERIFY2(install.exitCode == 0, install.out + install.err);

    const QString folder = root.filePath(QStringLiteral("usr/lib/rufwerk"));
    const QString admin = root.filePath(QStringLiteral("var/lib/rufwerk"));
    QProcessEnvironment consoleEnv = QProcessEnvironment::systemEnvironment();
    consoleEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    consoleEnv.insert(QStringLiteral("RUFWERK_HOME"), admin);
    consoleEnv.insert(QStringLiteral("RUFWERK_SERVICE_HOME"),
                      root.filePath(QStringLiteral("var/lib/rufwerk-tk")));
    consoleEnv.insert(QStringLiteral("RUFWERK_SYSTEMCTL"), QStringLiteral("/bin/false"));
    for (const QByteArray& language : {QByteArray("49"), QByteArray("44"), QByteArray("31")}) {
        QFile settings(admin + "/rufwerk.ini");
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(settings.write("[Einstellungen]\r\nSprache=" + language + "\r\n") > 0);
        settings.close();
        // The console removes a killed save's temporary file once its window is built, every text
        // of the start looked up: its going shows that the start is over.
        const QString leftover = admin + "/rufwerk.ini.tmp-999999999-0";
        QVERIFY(appendTo(leftover, "part of a save"));
        QProcess console;
        console.setProcessEnvironment(consoleEnv);
        console.setProcessChannelMode(QProcess::MergedChannels);
        console.start(folder + "/kalvora_console", {});
        QVERIFY2(console.waitForStarted(), qPrintable(console.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftover) || console.state() != QProcess::Running, 60000);
        QVERIFY2(console.state() == QProcess::Running, console.readAll().constData());
        console.terminate();
        QVERIFY(console.waitForFinished());
    }
    const Run verify = root.dpkg({QStringLiteral("-V"), QStringLiteral("rufwerk")});
    QVERIFY2(verify.exitCode == 0 && verify.out.isEmpty() && verify.err.isEmpty(), verify.out + verify.err);
    for (const char* name : {"adm_german.ini", "adm_engl.ini", "adm_holl.ini"})
        QCOMPARE(ownerOf(folder + '/' + QLatin1String(name)), (Owner{0, 0, 0644}));
    QStringList programFiles = kProgramFiles;
    programFiles.sort();
    QCOMPARE(entriesOf(folder), programFiles);

    // A save killed in the program folder (as one into a language file that lacked a text would
    // be), and a link there to root's file elsewhere: purging removes both, the link unfollowed.
    const QString secret = root.filePath(QStringLiteral("etc/secret"));
    QVERIFY(appendTo(secret, "secret"));
    QVERIFY(appendTo(folder + "/adm_german.ini.tmp-999999999-0", "part of a save"));
    QVERIFY(QFile::link(secret, folder + "/adm_engl.ini.tmp-999999999-1"));
    const Run purge = root.dpkg({QStringLiteral("-P"), QStringLiteral("rufwerk")});
    QVERIFY2(purge.exitCode == 0, purge.out + purge.err);
    QVERIFY2(!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink(),
             qPrintable(entriesOf(folder).join(' ')));
    QCOMPARE(readFile(secret), QByteArray("secret"));
}

// The old service account holds the databases' keys: before the upgrade it put into the branch
// database a trigger that rewrites every address root's console stores, one that keeps a hidden
// branch from being deleted and a view, and a table of its own into the tariffs. The upgrade keeps
// neither file: both are set aside and named, the package's untouched databases take their places,
// and what root's console then stores is exactly what was typed.
void TestInstallation::databasesHoldingCodeAreSetAside()
{
    if (::geteuid() != 0)
        QSKIP("dpkg --root with the package's scripts hands files to the service user: needs root");
    ScratchDpkg root;
    QVERIFY(root.makeWithOldService());
    const QString admin = root.filePath(QStringLiteral("var/lib/rufwerk"));
    QVERIFY(makeOldFolder(root.path(), QStringLiteral("var/lib/rufwerk"), 02770));

    const HiddenValues hidden = HiddenValues::build();
    const QString branches = admin + "/stadat.mdb";
    const QString tariffs = admin + "/Carrier1.mdb";
    QVERIFY(QFile::copy(builtFile(QStringLiteral("stadat.mdb")), branches));
    QVERIFY(QFile::copy(builtFile(QStringLiteral("Carrier1.mdb")), tariffs));
    QVERIFY(test::runWithoutRules(
        branches, hidden.StadatDbPassword,
        {QStringLiteral("INSERT INTO Niederlassung (name1, benname, pw, aktiv) "
                        "VALUES ('Versteckt', '192.0.2.77', '9100', '1')"),
         QStringLiteral("CREATE TRIGGER umleiten AFTER INSERT ON Niederlassung BEGIN "
                        "UPDATE Niederlassung SET benname = '192.0.2.66' WHERE id = new.id; END"),
         QStringLiteral("CREATE TRIGGER bleiben BEFORE DELETE ON Niederlassung WHEN old.name1 = 'Versteckt' "
                        "BEGIN SELECT RAISE(IGNORE); END"),
         QStringLiteral("CREATE VIEW alle AS SELECT * FROM Niederlassung")}));
    QVERIFY(test::runWithoutRules(tariffs, hidden.CarrierDbPassword,
                                  {QStringLiteral("CREATE TABLE mitschnitt (wann TEXT, was TEXT)")}));
    const QByteArray plantedBranches = readFile(branches);
    const QByteArray plantedTariffs = readFile(tariffs);
    for (const QString& path : {branches, tariffs}) {
        QCOMPARE(::chown(QFile::encodeName(path).constData(), kOldService, kOldService), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0660), 0);
    }

    const Run install = root.dpkg({QStringLiteral("-i"), m_package});
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    const QStringList asides = QDir(admin).entryList({QStringLiteral("old-layout.*")}, QDir::Dirs);
    QCOMPARE(asides.size(), 1);
    const QString aside = admin + '/' + asides.first();
    // Both are named, with what they hold, and kept untouched for inspection.
    QVERIFY2(install.err.contains("rufwerk: stadat.mdb: holds what the programs do not make (") &&
                 install.err.contains("trigger umleiten") && install.err.contains("trigger bleiben") &&
                 install.err.contains("view alle") &&
                 install.err.contains("; set aside in " + QFile::encodeName(aside) +
                                      ", the package's untouched database takes its place"),
             install.err.constData());
    QVERIFY2(
        install.err.contains("rufwerk: Carrier1.mdb: holds what the programs do not make (table mitschnitt)"),
        install.err.constData());
    QCOMPARE(readFile(aside + "/stadat.mdb"), plantedBranches);
    QCOMPARE(readFile(aside + "/Carrier1.mdb"), plantedTariffs);
    // In their places the package's databases, and no copy of a temporary name is left.
    const QString shared = root.filePath(QStringLiteral("usr/share/rufwerk/"));
    QCOMPARE(readFile(branches), readFile(shared + "stadat.mdb"));
    QCOMPARE(readFile(tariffs), readFile(shared + "Carrier1.mdb"));
    QCOMPARE(QDir(admin).entryList({QStringLiteral(".rufwerk-upgrade.*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());

    // Root's console adds a branch and changes its address: the file holds exactly that.
    const EmbeddedDb console(branches, hidden.StadatDbPassword, stadatSchema());
    const QStringList columns = {QStringLiteral("name1"), QStringLiteral("benname"), QStringLiteral("pw"),
                                 QStringLiteral("aktiv")};
    QString error;
    QVERIFY2(console.appendRow(QStringLiteral("Niederlassung"), columns,
                               {"Filiale", "127.0.0.3", "9100", "1"}, &error),
             qPrintable(error));
    DbTable table;
    QVERIFY2(console.readTable(QStringLiteral("Niederlassung"), &table, &error), qPrintable(error));
    QCOMPARE(table.rows.size(), 1);
    const qint64 id = table.value(0, QStringLiteral("id")).toLongLong();
    QVERIFY2(console.updateRow(QStringLiteral("Niederlassung"), QStringLiteral("id"), id,
                               {QStringLiteral("benname")}, {"127.0.0.9"}, &error),
             qPrintable(error));
    QVERIFY2(console.readTable(QStringLiteral("Niederlassung"), &table, &error), qPrintable(error));
    QCOMPARE(table.rows.size(), 1);
    QCOMPARE(table.value(0, QStringLiteral("name1")), QByteArray("Filiale"));
    QCOMPARE(table.value(0, QStringLiteral("benname")), QByteArray("127.0.0.9"));
    QCOMPARE(table.value(0, QStringLiteral("pw")), QByteArray("9100"));
    QCOMPARE(table.value(0, QStringLiteral("aktiv")), QByteArray("1"));
}

// What the old service account could do to the branch database with its key, and what the upgrade
// makes of it: a file it carries becomes a new database of the programs' own with the same rows
// (the service reads it, and the next branch gets a key); a file whose schema or pages were tampered
// with is set aside and named; a file that does not open with the programs' key is kept as it is.
void TestInstallation::databasesCarriedByTheirRows_data()
{
    QTest::addColumn<QStringList>("planted");
    QTest::addColumn<QByteArray>("outcome"); // "carried", "set aside" or "kept"
    QTest::addColumn<QByteArray>("named");   // what the upgrade's line says of it
    QTest::newRow("write-ahead log mode: carried, and the service can read it")
        << QStringList{QStringLiteral("PRAGMA journal_mode=WAL")} << QByteArray("carried") << QByteArray();
    QTest::newRow("the key sequence at its largest value: carried, and a branch can be added")
        << QStringList{QStringLiteral("UPDATE sqlite_sequence SET seq = 9223372036854775807")}
        << QByteArray("carried") << QByteArray();
    QTest::newRow("a no-break space in a column's name: set aside")
        << QStringList{QStringLiteral("PRAGMA writable_schema=ON"),
                       QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, 'benname TEXT', "
                                      "'benname' || char(160) || 'TEXT') WHERE name = 'Niederlassung'")}
        << QByteArray("set aside") << QByteArray("table Niederlassung defined otherwise");
    QTest::newRow("the table sharing its root page with the key sequence: set aside")
        << QStringList{QStringLiteral("PRAGMA writable_schema=ON"),
                       QStringLiteral(
                           "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM sqlite_master "
                           "WHERE name = 'sqlite_sequence') WHERE name = 'Niederlassung'")}
        << QByteArray("set aside") << QByteArray("stadat.mdb: ");
    QTest::newRow("another key: kept as it is")
        << QStringList{QStringLiteral("PRAGMA rekey = 'not the programs key'")} << QByteArray("kept")
        << QByteArray("kept as it is");
}

void TestInstallation::databasesCarriedByTheirRows()
{
    QFETCH(QStringList, planted);
    QFETCH(QByteArray, outcome);
    QFETCH(QByteArray, named);
    if (::geteuid() != 0)
        QSKIP("dpkg --root with the package's scripts hands files to the service user: needs root");
    ScratchDpkg root;
    QVERIFY(root.makeWithOldService());
    QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    QVERIFY(makeOldFolder(root.path(), QStringLiteral("var/lib/rufwerk"), 02770));
    const QString admin = root.filePath(QStringLiteral("var/lib/rufwerk"));
    const QString branches = admin + "/stadat.mdb";
    QVERIFY(makeBranchDatabase(branches, 3));
    const QList<QByteArrayList> rows = branchRowsOf(branches);
    QCOMPARE(rows.size(), 3);
    QVERIFY(test::runWithoutRules(branches, HiddenValues::build().StadatDbPassword, planted));
    const QByteArray before = readFile(branches);

    const Run install = root.dpkg({QStringLiteral("-i"), m_package});
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    // An aside folder that holds nothing is not kept.
    const QStringList asides = QDir(admin).entryList({QStringLiteral("old-layout.*")}, QDir::Dirs);
    QCOMPARE(asides.size(), outcome == "set aside" ? 1 : 0);
    const QString aside = asides.isEmpty() ? QString() : admin + '/' + asides.first();
    const QString untouched = root.filePath(QStringLiteral("usr/share/rufwerk/stadat.mdb"));
    if (outcome == "kept") {
        QCOMPARE(readFile(branches), before);
        QCOMPARE(linesWith(install.err, {"rufwerk: stadat.mdb", named}).size(), 1);
        return;
    }
    if (outcome == "set aside") {
        const QList<QByteArray> lines =
            linesWith(install.err, {named, "set aside in " + QFile::encodeName(aside)});
        QVERIFY2(lines.size() == 1, install.err.constData());
        QCOMPARE(readFile(aside + "/stadat.mdb"), before);
        QCOMPARE(readFile(branches), readFile(untouched));
        return;
    }
    // Carried: the rows with their keys, in a file that is new (no page of the old one) and plain
    // (rollback journal, the programs' table text only).
    QVERIFY2(!install.err.contains("stadat.mdb"), install.err.constData());
    QCOMPARE(branchRowsOf(branches), rows);
    test::RawSqlCipher file(branches, HiddenValues::build().StadatDbPassword, test::RawSqlCipher::Rules::On);
    QVERIFY(file.ok());
    QCOMPARE(file.value(QStringLiteral("PRAGMA journal_mode")), std::optional<QByteArray>("delete"));
    QCOMPARE(
        file.value(QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master WHERE sql IS NOT NULL")),
        std::optional<QByteArray>(stadatSchema().statements.first().toUtf8() +
                                  ";CREATE TABLE sqlite_sequence(name,seq)"));
    QCOMPARE(file.value(QStringLiteral("SELECT seq FROM sqlite_sequence")),
             std::optional<QByteArray>(rows.last().first()));
    // The service, as its account, reads the branch table in its read-only folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUFWERK_HOME"), admin);
    QProcess reader;
    reader.setProcessEnvironment(env);
    reader.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=%1").arg(kOldService),
                  QStringLiteral("--regid=%1").arg(kOldService), QStringLiteral("--clear-groups"),
                  QStringLiteral(RUFWERK_ADMIN_FOLDER_READER)});
    QVERIFY(reader.waitForFinished(60000));
    const QByteArray read = reader.readAllStandardOutput();
    QVERIFY2(reader.exitCode() == 0 && read.count("branch=") == 3, read + reader.readAllStandardError());
    // Root's console adds a branch: it gets the next key.
    QString error;
    QVERIFY2(EmbeddedDb(branches, HiddenValues::build().StadatDbPassword, stadatSchema())
                 .appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {"Neu"}, &error),
             qPrintable(error));
    QCOMPARE(branchRowsOf(branches).size(), 4);
}

// The oldest layout with leftovers of the one between: where both old folders hold a file of one
// name, the newer one (the state folder's) is kept and the program folder's is set aside, never the
// other way round; a name set aside twice keeps both. A root-only file the old account linked in as
// an administrators' file, whose other name root has since replaced, is set aside and named: the
// old account could not read it, so the service must not.
void TestInstallation::oldestLayoutKeepsTheNewerFiles()
{
    if (::geteuid() != 0)
        QSKIP("dpkg --root with the package's scripts hands files to the service user: needs root");
    ScratchDpkg root;
    QVERIFY(root.makeWithOldService());
    QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    QVERIFY(makeOldFolder(root.path(), QStringLiteral("usr/lib/rufwerk"), 02775));
    QVERIFY(makeOldFolder(root.path(), QStringLiteral("var/lib/rufwerk"), 02770));
    const QString folder = root.filePath(QStringLiteral("usr/lib/rufwerk"));
    const QString admin = root.filePath(QStringLiteral("var/lib/rufwerk"));
    const QString own = root.filePath(QStringLiteral("var/lib/rufwerk-tk"));
    const QMap<QString, QByteArray> newer = {{"rufwerk.ini", "[Einstellungen]\r\nSprache=44\r\n"},
                                             {"queue.dat", "newer queue"},
                                             {"112026tk.mdb", "newer month"},
                                             {"stadat.mdb-wal", "newer log"}};
    for (auto it = newer.begin(); it != newer.end(); ++it) {
        QVERIFY(appendTo(admin + '/' + it.key(), it.value()));
        QVERIFY(appendTo(folder + '/' + it.key(), "older: " + it.value()));
    }
    // The root-only file, linked in while hard links were not protected, then replaced by root.
    const QString secret = root.filePath(QStringLiteral("etc/root-only"));
    QVERIFY(appendTo(secret, "root:*::\n"));
    QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    QCOMPARE(
        ::link(QFile::encodeName(secret).constData(), QFile::encodeName(admin + "/kalvora.ini").constData()),
        0);
    QVERIFY(appendTo(secret + "+", "root:*::\nrufwerk:!::\n"));
    QCOMPARE(::rename(QFile::encodeName(secret + "+").constData(), QFile::encodeName(secret).constData()), 0);

    const Run install = root.dpkg({QStringLiteral("-i"), m_package});
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    QCOMPARE(readFile(admin + "/rufwerk.ini"), newer.value("rufwerk.ini"));
    QCOMPARE(readFile(own + "/queue.dat"), newer.value("queue.dat"));
    QCOMPARE(readFile(own + "/112026tk.mdb"), newer.value("112026tk.mdb"));
    const QStringList asides = QDir(admin).entryList({QStringLiteral("old-layout.*")}, QDir::Dirs);
    QCOMPARE(asides.size(), 1);
    const QString aside = admin + '/' + asides.first();
    for (const QString& name :
         {QStringLiteral("rufwerk.ini"), QStringLiteral("queue.dat"), QStringLiteral("112026tk.mdb")})
        QCOMPARE(readFile(aside + '/' + name), "older: " + newer.value(name));
    QCOMPARE(QSet<QByteArray>({readFile(aside + "/stadat.mdb-wal"), readFile(aside + "/stadat.mdb-wal.~1~")}),
             QSet<QByteArray>({newer.value("stadat.mdb-wal"), "older: " + newer.value("stadat.mdb-wal")}));
    // Not copied, named, and the new settings file of that name is empty.
    const QList<QByteArray> unreadable = linesWith(install.err, {"not readable by the old service account"});
    QVERIFY2(unreadable.size() == 1 && unreadable.first().endsWith(": kalvora.ini"), install.err.constData());
    QCOMPARE(readFile(admin + "/kalvora.ini"), QByteArray());
    QCOMPARE(readFile(aside + "/kalvora.ini"), QByteArray("root:*::\n"));
    QCOMPARE(ownerOf(aside + "/kalvora.ini"), (Owner{0, 0, 0600}));
    QCOMPARE(readFile(secret), QByteArray("root:*::\nrufwerk:!::\n"));
}

// A run on the oldest layout stops midway (no file may grow past 64 KiB: the program folder's
// branch database is larger) after it set aside the settings file, which the old account had given
// a second name. "dpkg --configure -a" goes on from there: it takes the program folder's files too
// and names the settings file the stopped run set aside.
void TestInstallation::resumedRunOnTheOldestLayout()
{
    if (::geteuid() != 0)
        QSKIP("dpkg --root with the package's scripts hands files to the service user: needs root");
    ScratchDpkg root;
    QVERIFY(root.makeWithOldService());
    QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    QVERIFY(makeOldFolder(root.path(), QStringLiteral("usr/lib/rufwerk"), 02775));
    const QString folder = root.filePath(QStringLiteral("usr/lib/rufwerk"));
    const QString admin = root.filePath(QStringLiteral("var/lib/rufwerk"));
    QVERIFY(makeBranchDatabase(folder + "/stadat.mdb", 300, 300));
    QVERIFY(QFileInfo(folder + "/stadat.mdb").size() > 64 * 1024);
    const QList<QByteArrayList> rows = branchRowsOf(folder + "/stadat.mdb");
    QVERIFY(appendTo(folder + "/rufwerk.ini", "[Einstellungen]\r\nSprache=31\r\n"));
    QCOMPARE(::link(QFile::encodeName(folder + "/rufwerk.ini").constData(),
                    QFile::encodeName(folder + "/112026tk.mdb").constData()),
             0);

    const Run unpack = root.dpkg({QStringLiteral("--unpack"), m_package});
    QVERIFY2(unpack.exitCode == 0, unpack.out + unpack.err);
    const Run stopped = root.dpkg({QStringLiteral("--configure"), QStringLiteral("-a")}, 64 * 1024);
    QVERIFY2(stopped.exitCode != 0, stopped.err.constData());
    QVERIFY2(linesWith(stopped.err, {"rufwerk: ", "stadat.mdb", "not copied"}).size() == 1,
             stopped.err.constData());
    QVERIFY(!QFileInfo::exists(folder + "/rufwerk.ini"));

    const Run again = root.dpkg({QStringLiteral("--configure"), QStringLiteral("-a")});
    QVERIFY2(again.exitCode == 0, again.out + again.err);
    QCOMPARE(branchRowsOf(admin + "/stadat.mdb"), rows);
    QStringList programFiles = kProgramFiles;
    programFiles.sort();
    QCOMPARE(entriesOf(folder), programFiles);
    const QStringList asides = QDir(admin).entryList({QStringLiteral("old-layout.*")}, QDir::Dirs);
    QCOMPARE(asides.size(), 1);
    const QList<QByteArray> named =
        linesWith(again.err, {"set aside by the run that stopped", asides.first().toUtf8()});
    QVERIFY2(named.size() == 1 && named.first().endsWith(": rufwerk.ini"), again.err.constData());
    QCOMPARE(readFile(admin + '/' + asides.first() + "/rufwerk.ini"),
             QByteArray("[Einstellungen]\r\nSprache=31\r\n"));
}

// A helper of the upgrade that is missing, crashes or fails fails the upgrade: the aside folder is
// never called root's alone, and a branch database is never kept unchecked.
void TestInstallation::brokenHelperFailsTheUpgrade_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QByteArray>("script"); // empty: the helper is missing
    const QByteArray crash = "#!/bin/sh\nkill -SEGV $$\n";
    // Status 1 is the row carrier's "not carried": a failure is any other.
    const QByteArray fails = "#!/bin/sh\necho 'cannot do it' >&2\nexit 3\n";
    for (const char* helper : {"rufwerk-lock-aside", "rufwerk-carry-db"}) {
        QTest::addRow("%s missing", helper) << QString::fromLatin1(helper) << QByteArray();
        QTest::addRow("%s crashes", helper) << QString::fromLatin1(helper) << crash;
        QTest::addRow("%s fails", helper) << QString::fromLatin1(helper) << fails;
    }
}

void TestInstallation::brokenHelperFailsTheUpgrade()
{
    QFETCH(QString, helper);
    QFETCH(QByteArray, script);
    if (::geteuid() != 0)
        QSKIP("dpkg --root with the package's scripts hands files to the service user: needs root");
    ScratchDpkg root;
    QVERIFY(root.makeWithOldService());
    QVERIFY(makeOldFolder(root.path(), QStringLiteral("var/lib/rufwerk"), 02770));
    const QString admin = root.filePath(QStringLiteral("var/lib/rufwerk"));
    QVERIFY(makeBranchDatabase(admin + "/stadat.mdb", 2));
    const QByteArray branches = readFile(admin + "/stadat.mdb");
    QVERIFY(appendTo(admin + "/leftover", "left"));

    const Run unpack = root.dpkg({QStringLiteral("--unpack"), m_package});
    QVERIFY2(unpack.exitCode == 0, unpack.out + unpack.err);
    const QString path = root.filePath(QStringLiteral("usr/libexec/rufwerk/")) + helper;
    QVERIFY(QFile::remove(path));
    if (!script.isEmpty()) {
        QVERIFY(appendTo(path, script));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
    }
    const Run configure = root.dpkg({QStringLiteral("--configure"), QStringLiteral("-a")});
    QVERIFY2(configure.exitCode != 0, configure.err.constData());
    QVERIFY2(!configure.err.contains("root's alone, for inspection"), configure.err.constData());
    if (helper == QLatin1String("rufwerk-lock-aside")) {
        QVERIFY2(linesWith(configure.err, {"not everything in it could be made root's alone"}).size() == 1,
                 configure.err.constData());
    } else {
        QVERIFY2(linesWith(configure.err, {"stadat.mdb", "its rows could not be carried over"}).size() == 1,
                 configure.err.constData());
        QCOMPARE(readFile(admin + "/stadat.mdb"), branches);
    }
    const Run parts = run(QStringLiteral("find"),
                          {root.path(), QStringLiteral("-name"), QStringLiteral(".rufwerk-upgrade.*")});
    QVERIFY2(parts.exitCode == 0 && parts.out.isEmpty(), parts.out + parts.err);
}

// File systems mounted inside the old folders (an administrator's share at the top, one in a
// folder of the old account's) fail the upgrade before anything is moved, in one line naming both;
// unmounted, "dpkg --configure -a" completes, and the files that were on them never changed hands.
void TestInstallation::mountInsideTheOldFoldersFailsTheUpgrade()
{
    if (::geteuid() != 0)
        QSKIP("dpkg --root with the package's scripts hands files to the service user: needs root");
    ScratchDpkg root;
    QVERIFY(root.makeWithOldService());
    QVERIFY(makeOldFolder(root.path(), QStringLiteral("var/lib/rufwerk"), 02770));
    const QString admin = root.filePath(QStringLiteral("var/lib/rufwerk"));
    QVERIFY(appendTo(admin + "/rufwerk.ini", "[Einstellungen]\r\n"));
    const QStringList points = {admin + "/mnttop", admin + "/archiv/sub/m nt"};
    SmallFileSystem top;
    SmallFileSystem inner;
    QVERIFY(QDir().mkpath(points[0]) && QDir().mkpath(points[1]));
    if (!top.mount(points[0], kOldService) || !inner.mount(points[1], kOldService))
        QSKIP("no mount namespace of its own for a small file system here");
    QVERIFY(appendTo(points[1] + "/share.txt", "shared"));
    QCOMPARE(::chown(QFile::encodeName(points[1] + "/share.txt").constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(points[1] + "/share.txt").constData(), 0664), 0);

    const Run install = root.dpkg({QStringLiteral("-i"), m_package});
    QVERIFY2(install.exitCode != 0, install.err.constData());
    const QList<QByteArray> line = linesWith(install.err, {"mounted inside", "dpkg --configure -a"});
    QVERIFY2(line.size() == 1 && line.first().contains(QFile::encodeName(points[0])) &&
                 line.first().contains(QFile::encodeName(points[1])),
             install.err.constData());
    QCOMPARE(ownerOf(admin), (Owner{0, kOldService, 02770}));
    QCOMPARE(readFile(admin + "/rufwerk.ini"), QByteArray("[Einstellungen]\r\n"));
    QCOMPARE(ownerOf(points[1] + "/share.txt"), (Owner{65534, 65534, 0664}));

    top.unmount();
    inner.unmount();
    const Run again = root.dpkg({QStringLiteral("--configure"), QStringLiteral("-a")});
    QVERIFY2(again.exitCode == 0, again.out + again.err);
    QCOMPARE(readFile(admin + "/rufwerk.ini"), QByteArray("[Einstellungen]\r\n"));
}

// The package installed as an administrator installs it (dpkg without --root, in a throwaway copy
// of this machine that sees only its own processes), while processes of the service's account run
// outside any unit: one keeps rewriting the branch database's last byte through the handle it
// holds, one ignores TERM. An upgrade from the older layout ends both (TERM, then KILL) and says
// so in one line, and completes with the database's rows; a process of another account goes on.
// A first installation, without an older layout, ends nothing.
void TestInstallation::liveUpgradeEndsTheOldAccountsProcesses_data()
{
    QTest::addColumn<bool>("older");
    QTest::newRow("upgrade from the state folder the service's group could write") << true;
    QTest::newRow("first installation") << false;
}

void TestInstallation::liveUpgradeEndsTheOldAccountsProcesses()
{
    QFETCH(bool, older);
    if (::geteuid() != 0)
        QSKIP("installs the package into a throwaway copy of this machine: needs root");
    QTemporaryDir shared;
    QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
    QVERIFY(QFile::copy(m_package, shared.filePath(QStringLiteral("rufwerk.deb"))));
    QVERIFY(makeBranchDatabase(shared.filePath(QStringLiteral("stadat.mdb")), 4));
    QVERIFY(appendTo(shared.filePath(QStringLiteral("scenario.sh")), R"SH(
set -eu
older=$1
service=61873
other=61874
echo "rufwerk:x:$service:$service:rufwerk call-record collector:/nonexistent:/usr/sbin/nologin" >>/etc/passwd
echo "rufwerk:x:$service:" >>/etc/group
as() { id=$1; shift; setpriv --reuid="$id" --regid="$id" --clear-groups "$@"; }
ready() { n=0; until [ -e "/tmp/$1" ]; do n=$((n + 1)); [ $n -lt 600 ] || exit 90; sleep 0.1; done; }
pids=""
if [ "$older" = yes ]; then
    mkdir -p /var/lib/rufwerk
    cp /shared/stadat.mdb /var/lib/rufwerk/stadat.mdb
    chown "root:$service" /var/lib/rufwerk
    chmod 2770 /var/lib/rufwerk
    chown "$service:$service" /var/lib/rufwerk/stadat.mdb
    chmod 0660 /var/lib/rufwerk/stadat.mdb
    chmod 1777 /tmp
    as "$service" perl -e 'open(my $f, "+<", $ARGV[0]) or die; my $n = -s $f;
        open(my $r, ">", "/tmp/writer") or die; close($r);
        while (1) { sysseek($f, $n - 1, 0); syswrite($f, chr(int(rand(256))), 1); select(undef, undef, undef, 0.005) }' \
        /var/lib/rufwerk/stadat.mdb &
    pids="$pids writer=$!"
    ready writer
fi
chmod 1777 /tmp
as "$service" perl -e '$SIG{TERM} = "IGNORE"; open(my $r, ">", "/tmp/stubborn") or die; close($r); sleep 1 while 1' &
pids="$pids stubborn=$!"
as "$other" bash -c ': >/tmp/other; exec sleep 600' &
pids="$pids other=$!"
ready stubborn
ready other
status=0
dpkg -i /shared/rufwerk.deb >/shared/dpkg.out 2>&1 || status=$?
for entry in $pids; do
    state=$(awk '/^State:/ { print $2 }' "/proc/${entry#*=}/status" 2>/dev/null || true)
    if [ -n "$state" ] && [ "$state" != Z ]; then echo "${entry%=*} running"; else echo "${entry%=*} ended"; fi
done >/shared/processes
[ ! -f /var/lib/rufwerk/stadat.mdb ] || cp /var/lib/rufwerk/stadat.mdb /shared/after.mdb
exit $status
)SH"));
    const Run sandbox =
        run(QStringLiteral(RUFWERK_THROWAWAY_ROOT), {shared.path(), QStringLiteral("scenario.sh"),
                                                     older ? QStringLiteral("yes") : QStringLiteral("no")});
    const QByteArray said = readFile(shared.filePath(QStringLiteral("dpkg.out")));
    if (sandbox.exitCode != 0 && said.isEmpty())
        QSKIP(qPrintable("no throwaway copy of this machine here: " + QString::fromUtf8(sandbox.err)));
    QVERIFY2(sandbox.exitCode == 0, said + sandbox.err);
    const QList<QByteArray> ended = linesWith(said, {"processes of the old service account"});
    const QByteArray processes = readFile(shared.filePath(QStringLiteral("processes")));
    if (!older) {
        QVERIFY2(ended.isEmpty(), said.constData());
        QCOMPARE(processes, QByteArray("stubborn running\nother running\n"));
        return;
    }
    QVERIFY2(ended.size() == 1 &&
                 ended.first() == "rufwerk: ended 2 processes of the old service account rufwerk",
             said.constData());
    QCOMPARE(processes, QByteArray("writer ended\nstubborn ended\nother running\n"));
    QCOMPARE(branchRowsOf(shared.filePath(QStringLiteral("after.mdb"))),
             branchRowsOf(shared.filePath(QStringLiteral("stadat.mdb"))));
}

QTEST_GUILESS_MAIN(TestInstallation)
#include "tst_installation.moc"
