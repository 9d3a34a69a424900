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

// The files of a program folder that only exist once the build makes the console.
QStringList consoleFiles()
{
    QStringList files;
    for (const QString& name :
         {QStringLiteral("kalvora_console"), QStringLiteral("adm_engl.ini"), QStringLiteral("adm_holl.ini")})
        if (QFileInfo::exists(builtFile(name)))
            files << name;
    return files;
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
    void installAgainKeepsEditedFiles();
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
    QStringList expected = {"lib/rufwerk/rufwerk_svc",
                            "lib/rufwerk/mdb.bin",
                            "lib/rufwerk/stadat.mdb",
                            "lib/rufwerk/Carrier1.mdb",
                            "lib/rufwerk/rufwerk-tk.service",
                            "lib/sysusers.d/rufwerk.conf",
                            "lib/tmpfiles.d/rufwerk.conf",
                            "share/rufwerk/stadat.mdb",
                            "share/rufwerk/Carrier1.mdb",
                            "share/applications/kalvora-console.desktop",
                            "share/icons/hicolor/scalable/apps/kalvora-console.svg"};
    for (const QString& name : consoleFiles())
        expected << QStringLiteral("lib/rufwerk/") + name;
    for (const QString& file : expected)
        QVERIFY2(QFileInfo(prefix.filePath(file)).isFile(), qPrintable(file));
    QVERIFY(QFileInfo(folder + "/rufwerk_svc").isExecutable());
    QCOMPARE(readFile(folder + "/stadat.mdb"), readFile(builtFile(QStringLiteral("stadat.mdb"))));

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
    const test::UnitRating rating = test::rateUnit(folder + "/rufwerk-tk.service");
    QVERIFY2(rating.complaints.isEmpty(), rating.complaints.constData());
    QVERIFY2(rating.exposure >= 0 && rating.exposure <= 2.0, rating.output.constData());

    const QString desktop = prefix.filePath(QStringLiteral("share/applications/kalvora-console.desktop"));
    const Run validate = run(QStringLiteral("desktop-file-validate"), {desktop});
    QVERIFY2(validate.exitCode == 0 && validate.out.isEmpty(), validate.out + validate.err);
    QVERIFY(readFile(desktop).contains("\nExec=\"" + QFile::encodeName(folder) + "/kalvora_console\"\n"));
    QVERIFY(readFile(desktop).contains("\nTryExec=" + QFile::encodeName(folder).replace(' ', "\\s") +
                                       "/kalvora_console\n"));
    QVERIFY(readFile(desktop).contains("\nIcon=kalvora-console\n"));
}

void TestInstallation::installAgainKeepsEditedFiles()
{
    QTemporaryDir prefix;
    const QStringList install = {QStringLiteral("--install"), QStringLiteral(RUFWERK_BUILD_DIR),
                                 QStringLiteral("--prefix"), prefix.path()};
    QVERIFY(run(QStringLiteral(RUFWERK_CMAKE), install).exitCode == 0);
    const QString folder = prefix.filePath(QStringLiteral("lib/rufwerk"));
    // The console's branch list and tariffs, and a month file of the service.
    QVERIFY(appendTo(folder + "/stadat.mdb", "branch rows"));
    QVERIFY(appendTo(folder + "/Carrier1.mdb", "tariff rows"));
    QVERIFY(appendTo(folder + "/122026tk.mdb", "records"));
    const QByteArray stadat = readFile(folder + "/stadat.mdb");
    const QByteArray carrier = readFile(folder + "/Carrier1.mdb");

    const Run again = run(QStringLiteral(RUFWERK_CMAKE), install);
    QVERIFY2(again.exitCode == 0, again.out + again.err);
    QCOMPARE(readFile(folder + "/stadat.mdb"), stadat);
    QCOMPARE(readFile(folder + "/Carrier1.mdb"), carrier);
    QCOMPARE(readFile(folder + "/122026tk.mdb"), QByteArray("records"));
}

void TestInstallation::packageContents()
{
    const Run list = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_package});
    QVERIFY2(list.exitCode == 0, list.err.constData());
    QStringList paths;
    for (const QByteArray& line : list.out.split('\n'))
        if (!line.isEmpty())
            paths << QString::fromUtf8(line.split(' ').last());
    QStringList expected = {"./usr/lib/rufwerk/rufwerk_svc",
                            "./usr/lib/rufwerk/mdb.bin",
                            "./usr/lib/rufwerk/rufwerk-tk.service",
                            "./usr/lib/sysusers.d/rufwerk.conf",
                            "./usr/lib/tmpfiles.d/rufwerk.conf",
                            "./usr/share/rufwerk/stadat.mdb",
                            "./usr/share/rufwerk/Carrier1.mdb",
                            "./usr/share/applications/kalvora-console.desktop",
                            "./usr/share/icons/hicolor/scalable/apps/kalvora-console.svg"};
    for (const QString& name : consoleFiles())
        expected << QStringLiteral("./usr/lib/rufwerk/") + name;
    for (const QString& path : expected)
        QVERIFY2(paths.contains(path), qPrintable(path + " missing in\n" + paths.join('\n')));
    // Files the console edits belong to the administrator, not to dpkg, which would replace them on
    // an upgrade and delete them on removal.
    QVERIFY(!paths.contains(QStringLiteral("./usr/lib/rufwerk/stadat.mdb")));
    QVERIFY(!paths.contains(QStringLiteral("./usr/lib/rufwerk/Carrier1.mdb")));
    for (const QString& path : paths)
        QVERIFY2(path.startsWith(QLatin1String("./usr/")) || path == QLatin1String("./"), qPrintable(path));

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
    QVERIFY(readFile(unit).contains("\nReadWritePaths=\"/usr/lib/rufwerk\"\n"));
    const test::UnitRating rating = test::rateUnit(unit);
    QVERIFY2(rating.complaints.isEmpty(), rating.complaints.constData());
    QVERIFY2(rating.exposure >= 0 && rating.exposure <= 2.0, rating.output.constData());
    const QString desktop = tree.filePath(QStringLiteral("usr/share/applications/kalvora-console.desktop"));
    QVERIFY(readFile(desktop).contains("\nExec=\"/usr/lib/rufwerk/kalvora_console\"\n"));
}

void TestInstallation::packageInScratchRoot()
{
    if (::geteuid() != 0)
        QSKIP("dpkg --root with the package's scripts hands files to the service user: needs root");
    // An empty dpkg database and a Debian-like account table; the scripts run outside the root
    // with DPKG_ROOT pointing at it. The libraries the package depends on are not in this root.
    QTemporaryDir root;
    for (const char* dir : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "etc"})
        QVERIFY(QDir(root.path()).mkpath(QLatin1String(dir)));
    QVERIFY(QFile(root.filePath(QStringLiteral("var/lib/dpkg/status"))).open(QIODevice::WriteOnly));
    QFile passwd(root.filePath(QStringLiteral("etc/passwd")));
    QVERIFY(passwd.open(QIODevice::WriteOnly) && passwd.write("root:x:0:0:root:/root:/bin/bash\n") > 0);
    passwd.close();
    QFile group(root.filePath(QStringLiteral("etc/group")));
    QVERIFY(group.open(QIODevice::WriteOnly) && group.write("root:x:0:\ndialout:x:20:\n") > 0);
    group.close();
    const QStringList dpkg = {QStringLiteral("--root=") + root.path(),
                              QStringLiteral("--force-script-chrootless"), QStringLiteral("--force-depends"),
                              QStringLiteral("--log=/dev/null")};

    const Run install = run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-i"), m_package});
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    const QByteArray accounts = readFile(root.filePath(QStringLiteral("etc/passwd")));
    QVERIFY(accounts.contains("\nrufwerk:"));
    QVERIFY(accounts.contains(":/nonexistent:/usr/sbin/nologin\n"));
    QVERIFY(readFile(root.filePath(QStringLiteral("etc/group"))).contains("\ndialout:x:20:rufwerk\n"));
    const QString folder = root.filePath(QStringLiteral("usr/lib/rufwerk"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777u, 02775u);
    QCOMPARE(st.st_gid, groupIdIn(root.path(), "rufwerk"));
    QCOMPARE(readFile(folder + "/stadat.mdb"), readFile(builtFile(QStringLiteral("stadat.mdb"))));
    QVERIFY(QFileInfo::exists(folder + "/Carrier1.mdb"));

    // What the service and the console wrote survives removal, an installation over it and purging.
    QVERIFY(appendTo(folder + "/stadat.mdb", "branch rows"));
    const QByteArray stadat = readFile(folder + "/stadat.mdb");
    const QStringList written = {"122026tk.mdb", "122026tk.003", "buffer.dat", "queue.dat", "rufwerk.ini"};
    for (const QString& name : written)
        QVERIFY(appendTo(folder + '/' + name, name.toUtf8()));
    const Run remove =
        run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-r"), QStringLiteral("rufwerk")});
    QVERIFY2(remove.exitCode == 0, remove.out + remove.err);
    QVERIFY(!QFileInfo::exists(folder + "/rufwerk_svc"));
    for (const QString& name : written)
        QCOMPARE(readFile(folder + '/' + name), name.toUtf8());
    QCOMPARE(readFile(folder + "/stadat.mdb"), stadat);
    QVERIFY(readFile(root.filePath(QStringLiteral("etc/passwd"))).contains("\nrufwerk:"));

    QVERIFY(run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-i"), m_package}).exitCode == 0);
    QCOMPARE(readFile(folder + "/stadat.mdb"), stadat);
    QVERIFY(QFileInfo(folder + "/rufwerk_svc").isExecutable());
    const Run purge =
        run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-P"), QStringLiteral("rufwerk")});
    QVERIFY2(purge.exitCode == 0, purge.out + purge.err);
    for (const QString& name : written)
        QCOMPARE(readFile(folder + '/' + name), name.toUtf8());
    QCOMPARE(readFile(folder + "/stadat.mdb"), stadat);
}

QTEST_GUILESS_MAIN(TestInstallation)
#include "tst_installation.moc"
