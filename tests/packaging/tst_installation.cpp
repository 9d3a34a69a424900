// What an administrator gets: the tree that "cmake --install" makes in a prefix, and the Debian
// package that cpack makes, listed and then installed into a scratch root by the real dpkg with the
// package's own scripts.
#include "TestSupport.h"
#include "UnitRating.h"
#include "Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace rufwerk;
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

// What the console adds to the program folder: the program and its language files (the German
// one starts empty and fills itself).
const QStringList kConsoleFiles = {"kalvora_console", "adm_engl.ini", "adm_holl.ini", "adm_german.ini"};

// The program folder: programs and read-only files, nothing the service or the console writes.
const QStringList kProgramFiles = QStringList{"rufwerk_svc", "mdb.bin", "rufwerk-tk.service"} + kConsoleFiles;

// Files no one but their owner may write, executable or not.
bool writableByOwnerOnly(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 022) == 0;
}

uint groupIdIn(const QString& root, const QByteArray& name)
{
    for (const QByteArray& line : readFile(root + "/etc/group").split('\n'))
        if (line.startsWith(name + ':'))
            return line.split(':').value(2).toUInt();
    return ~0u;
}

} // namespace

class TestInstallation final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installIntoPrefix();
    void packageContents();
    void packageInScratchRoot();

private:
    QTemporaryDir m_packageDir;
    QString m_package;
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
    // A blank in the prefix: every generated file must quote or escape the paths it names.
    QTemporaryDir temporary;
    const QDir prefix(temporary.filePath(QStringLiteral("opt rufwerk")));
    const Run install =
        run(QStringLiteral(RUFWERK_CMAKE), {QStringLiteral("--install"), QStringLiteral(RUFWERK_BUILD_DIR),
                                            QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(install.exitCode == 0, install.out + install.err);

    const QString folder = prefix.filePath(QStringLiteral("lib/rufwerk"));
    QStringList expected = {"lib/sysusers.d/rufwerk.conf",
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
    // Nothing of the state in the program folder: the tmpfiles rules make it in /var/lib/rufwerk.
    QStringList inFolder = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    inFolder.sort();
    QStringList programFiles = kProgramFiles;
    programFiles.sort();
    QCOMPARE(inFolder, programFiles);
    QVERIFY(QFileInfo(folder + "/rufwerk_svc").isExecutable());
    QVERIFY(QFileInfo(folder + "/kalvora_console").isExecutable());
    QCOMPARE(readFile(prefix.filePath(QStringLiteral("share/rufwerk/stadat.mdb"))),
             readFile(builtFile(QStringLiteral("stadat.mdb"))));
    const QByteArray tmpfiles = readFile(prefix.filePath(QStringLiteral("lib/tmpfiles.d/rufwerk.conf")));
    QVERIFY(tmpfiles.contains("\nd \"/var/lib/rufwerk\" 2770 root rufwerk -\n"));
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
    const test::UnitRating rating = test::rateUnit(folder + "/rufwerk-tk.service");
    QVERIFY2(rating.complaints.isEmpty(), rating.complaints.constData());
    QVERIFY2(rating.exposure >= 0 && rating.exposure <= 1.5, rating.output.constData());

    const QString desktop = prefix.filePath(QStringLiteral("share/applications/kalvora-console.desktop"));
    const Run validate = run(QStringLiteral("desktop-file-validate"), {desktop});
    QVERIFY2(validate.exitCode == 0 && validate.out.isEmpty(), validate.out + validate.err);
    QVERIFY(readFile(desktop).contains("\nExec=env RUFWERK_HOME=/var/lib/rufwerk \"" +
                                       QFile::encodeName(folder) + "/kalvora_console\"\n"));
    QVERIFY(readFile(desktop).contains("\nTryExec=" + QFile::encodeName(folder).replace(' ', "\\s") +
                                       "/kalvora_console\n"));
    QVERIFY(readFile(desktop).contains("\nIcon=kalvora-console\n"));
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
    QStringList expected = {"./usr/lib/sysusers.d/rufwerk.conf",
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
    QVERIFY(depends.out.contains("libsqlcipher"));
    // The package has the programs' version, the one the console's window caption shows.
    const Run version =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, QStringLiteral("Version")});
    QCOMPARE(version.out.trimmed(), QByteArray(RUFWERK_VERSION));

    QTemporaryDir tree;
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package, tree.path()}).exitCode, 0);
    const QString unit = tree.filePath(QStringLiteral("usr/lib/rufwerk/rufwerk-tk.service"));
    QVERIFY(readFile(unit).contains("\nExecStart=\"/usr/lib/rufwerk/rufwerk_svc\"\n"));
    QVERIFY(readFile(unit).contains("\nReadWritePaths=/var/lib/rufwerk\n"));
    QVERIFY(readFile(unit).contains("\nEnvironment=RUFWERK_HOME=/var/lib/rufwerk\n"));
    const test::UnitRating rating = test::rateUnit(unit);
    QVERIFY2(rating.complaints.isEmpty(), rating.complaints.constData());
    QVERIFY2(rating.exposure >= 0 && rating.exposure <= 1.5, rating.output.constData());
    const QString desktop = tree.filePath(QStringLiteral("usr/share/applications/kalvora-console.desktop"));
    QVERIFY(readFile(desktop).contains(
        "\nExec=env RUFWERK_HOME=/var/lib/rufwerk \"/usr/lib/rufwerk/kalvora_console\"\n"));
    const QByteArray rule =
        readFile(tree.filePath(QStringLiteral("usr/share/polkit-1/rules.d/50-rufwerk-tk.rules")));
    QVERIFY(rule.contains("\"org.freedesktop.systemd1.manage-units\""));
    QVERIFY(rule.contains("action.lookup(\"unit\") === \"rufwerk-tk.service\""));
    QVERIFY(rule.contains("subject.isInGroup(\"rufwerk\")"));
}

void TestInstallation::packageInScratchRoot()
{
    if (::geteuid() != 0)
        QSKIP("dpkg --root with the package's scripts hands files to the service user: needs root");
    // An empty dpkg database and a Debian-like account table; the scripts run outside the root
    // with DPKG_ROOT pointing at it. The libraries the package depends on are not in this root.
    // An older version was here: its account, its unit, and its state in the program folder, which
    // it let the service's group write (and where a taken-over service planted a link and a plugin).
    QTemporaryDir root;
    for (const char* dir :
         {"var/lib/dpkg/info", "var/lib/dpkg/updates", "etc/systemd/system", "usr/lib/rufwerk"})
        QVERIFY(QDir(root.path()).mkpath(QLatin1String(dir)));
    QVERIFY(QFile(root.filePath(QStringLiteral("var/lib/dpkg/status"))).open(QIODevice::WriteOnly));
    QFile passwd(root.filePath(QStringLiteral("etc/passwd")));
    QVERIFY(passwd.open(QIODevice::WriteOnly) &&
            passwd.write("root:x:0:0:root:/root:/bin/bash\n"
                         "rufwerk:x:998:998:rufwerk call-record collector:/nonexistent:/usr/sbin/nologin\n") >
                0);
    passwd.close();
    QFile group(root.filePath(QStringLiteral("etc/group")));
    QVERIFY(group.open(QIODevice::WriteOnly) &&
            group.write("root:x:0:\ndialout:x:20:rufwerk\nrufwerk:x:998:\n") > 0);
    group.close();
    const QString folder = root.filePath(QStringLiteral("usr/lib/rufwerk"));
    const QString state = root.filePath(QStringLiteral("var/lib/rufwerk"));
    const QString secret = root.filePath(QStringLiteral("etc/secret"));
    QVERIFY(appendTo(secret, "secret"));
    QVERIFY(appendTo(folder + "/rufwerk.ini", "[Einstellungen]\r\nSprache=44\r\n"));
    QVERIFY(appendTo(folder + "/stadat.mdb", "branch rows"));
    QVERIFY(appendTo(folder + "/122026tk.mdb", "records"));
    QVERIFY(appendTo(folder + "/queue.dat", "queued"));
    QVERIFY(QFile::link(secret, folder + "/buffer.dat"));
    QVERIFY(QDir(folder).mkpath(QStringLiteral("imageformats")));
    QVERIFY(appendTo(folder + "/imageformats/libplanted.so", "code"));
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), 0, 998), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 02775), 0);
    QVERIFY(appendTo(
        root.filePath(QStringLiteral("etc/systemd/system/rufwerk-tk.service")),
        "[Service]\nExecStart=\"/usr/lib/rufwerk/rufwerk_svc\"\nReadWritePaths=\"/usr/lib/rufwerk\"\n"));
    const QStringList dpkg = {QStringLiteral("--root=") + root.path(),
                              QStringLiteral("--force-script-chrootless"), QStringLiteral("--force-depends"),
                              QStringLiteral("--log=/dev/null")};

    const Run install = run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-i"), m_package});
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    const QByteArray accounts = readFile(root.filePath(QStringLiteral("etc/passwd")));
    QVERIFY(accounts.contains("\nrufwerk:"));
    QVERIFY(accounts.contains(":/nonexistent:/usr/sbin/nologin\n"));
    const uint gid = groupIdIn(root.path(), "rufwerk");
    QCOMPARE(gid, 998u);

    // The program folder is root's again; the state moved out once, each file whole, the link not
    // followed and not moved.
    QCOMPARE(ownerOf(folder), (Owner{0, 0, 0755}));
    for (const QString& name : kProgramFiles)
        QVERIFY2(writableByOwnerOnly(folder + '/' + name) && ownerOf(folder + '/' + name).uid == 0,
                 qPrintable(name));
    QCOMPARE(ownerOf(state), (Owner{0, gid, 02770}));
    QCOMPARE(readFile(state + "/rufwerk.ini"), QByteArray("[Einstellungen]\r\nSprache=44\r\n"));
    QCOMPARE(readFile(state + "/stadat.mdb"), QByteArray("branch rows"));
    QCOMPARE(readFile(state + "/122026tk.mdb"), QByteArray("records"));
    QCOMPARE(readFile(state + "/queue.dat"), QByteArray("queued"));
    QVERIFY(!QFileInfo::exists(folder + "/rufwerk.ini"));
    QVERIFY(!QFileInfo::exists(state + "/buffer.dat") && !QFileInfo(state + "/buffer.dat").isSymLink());
    QCOMPARE(readFile(secret), QByteArray("secret"));
    // Settings and databases root's and the group's, nothing for others; the service's files its own.
    for (const char* name : {"rufwerk.ini", "kalvora.ini", "stadat.mdb", "Carrier1.mdb"})
        QCOMPARE(ownerOf(state + '/' + QLatin1String(name)), (Owner{0, gid, 0660}));
    QCOMPARE(readFile(state + "/kalvora.ini"), QByteArray());
    QCOMPARE(readFile(state + "/Carrier1.mdb"), readFile(builtFile(QStringLiteral("Carrier1.mdb"))));
    QCOMPARE(ownerOf(state + "/122026tk.mdb"), (Owner{998, gid, 0640}));
    QCOMPARE(ownerOf(state + "/queue.dat"), (Owner{998, gid, 0640}));
    // The installed service got this version's unit, from the package's own file.
    const QByteArray unit = readFile(root.filePath(QStringLiteral("etc/systemd/system/rufwerk-tk.service")));
    QCOMPARE(unit, readFile(folder + "/rufwerk-tk.service"));
    QVERIFY(unit.contains("\nReadWritePaths=/var/lib/rufwerk\n"));

    // What the service and the console wrote survives removal, an installation over it and purging.
    QVERIFY(appendTo(state + "/stadat.mdb", " and more"));
    const QByteArray stadat = readFile(state + "/stadat.mdb");
    const QStringList written = {"122026tk.003", "buffer.dat", "queue.jnl"};
    for (const QString& name : written)
        QVERIFY(appendTo(state + '/' + name, name.toUtf8()));
    const Run remove =
        run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-r"), QStringLiteral("rufwerk")});
    QVERIFY2(remove.exitCode == 0, remove.out + remove.err);
    QVERIFY(!QFileInfo::exists(folder + "/rufwerk_svc"));
    for (const QString& name : written)
        QCOMPARE(readFile(state + '/' + name), name.toUtf8());
    QCOMPARE(readFile(state + "/stadat.mdb"), stadat);
    QCOMPARE(readFile(state + "/rufwerk.ini"), QByteArray("[Einstellungen]\r\nSprache=44\r\n"));
    QVERIFY(readFile(root.filePath(QStringLiteral("etc/passwd"))).contains("\nrufwerk:"));

    QVERIFY(run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-i"), m_package}).exitCode == 0);
    QCOMPARE(readFile(state + "/stadat.mdb"), stadat);
    QCOMPARE(readFile(state + "/rufwerk.ini"), QByteArray("[Einstellungen]\r\nSprache=44\r\n"));
    QVERIFY(QFileInfo(folder + "/rufwerk_svc").isExecutable());
    const Run purge =
        run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-P"), QStringLiteral("rufwerk")});
    QVERIFY2(purge.exitCode == 0, purge.out + purge.err);
    for (const QString& name : written)
        QCOMPARE(readFile(state + '/' + name), name.toUtf8());
    QCOMPARE(readFile(state + "/stadat.mdb"), stadat);
}

QTEST_GUILESS_MAIN(TestInstallation)
#include "tst_installation.moc"
