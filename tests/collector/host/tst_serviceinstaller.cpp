// The unit that "-install" writes, as systemd itself rates it, and the accounts and folders that
// installing prepares, made by the real systemd-sysusers and systemd-tmpfiles in a scratch root.
#include "TestSupport.h"
#include "UnitRating.h"
#include "host/ServiceAccount.h"
#include "host/ServiceInstaller.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace rufwerk;
using rufwerk::test::Owner;
using rufwerk::test::ownerOf;

namespace {

constexpr char kServiceName[] = "rufwerk TK";

// A script that runs a systemd tool on a scratch root instead of the machine's own. Names in access
// lists are looked up on the running system even with --root, so the tool sees the root's account
// tables in their place (in a mount namespace of its own).
QString rootedTool(const test::ProgramFolder& scripts, const QString& tool, const QString& root)
{
    const QString path = scripts.file(tool);
    const QByteArray quotedRoot = '\'' + root.toUtf8() + '\'';
    if (!scripts.write(tool,
                       "#!/bin/sh\nexec unshare --mount sh -c 'mount --bind \"$0/etc/passwd\" /etc/passwd && "
                       "mount --bind \"$0/etc/group\" /etc/group && exec " +
                           tool.toUtf8() + " --root=\"$0\" \"$@\"' " + quotedRoot + " \"$@\"\n"))
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The fields of a passwd or group line for name, or nothing.
QList<QByteArray> entryOf(const QByteArray& table, const QByteArray& name)
{
    for (const QByteArray& line : table.split('\n'))
        if (line.startsWith(name + ':'))
            return line.split(':');
    return {};
}

} // namespace

class TestServiceInstaller final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void unitIsRatedSafe_data();
    void unitIsRatedSafe();
    void pathsAUnitCannotCarryAreRefused_data();
    void pathsAUnitCannotCarryAreRefused();
    void installMakesAccountsAndFolders();
    void failedStepKeepsInstalledUnit_data();
    void failedStepKeepsInstalledUnit();
};

void TestServiceInstaller::init()
{
    qputenv("RUFWERK_SYSTEMCTL", "/bin/true");
    qunsetenv("RUFWERK_SYSUSERS");
    qunsetenv("RUFWERK_TMPFILES");
}

void TestServiceInstaller::unitIsRatedSafe_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("homeProtection");
    QTest::newRow("package folder") << "/usr/lib/rufwerk/rufwerk_svc" << QByteArray("yes");
    QTest::newRow("local prefix") << "/usr/local/lib/rufwerk/rufwerk_svc" << QByteArray("yes");
    QTest::newRow("blank and percent sign in the folder") << "/opt/TK 100%/rufwerk_svc" << QByteArray("yes");
    // A hidden /home would hide the folder too: homes become read-only, the folder stays writable.
    QTest::newRow("folder inside a home") << "/home/tk/rufwerk/rufwerk_svc" << QByteArray("read-only");
    QTest::newRow("folder inside root's home") << "/root/rufwerk/rufwerk_svc" << QByteArray("read-only");
    QTest::newRow("a folder named like a home") << "/homes/rufwerk/rufwerk_svc" << QByteArray("yes");
}

void TestServiceInstaller::unitIsRatedSafe()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, homeProtection);
    test::ProgramFolder units;
    qputenv("RUFWERK_UNIT_DIR", QFile::encodeName(units.path()));

    QString error;
    QVERIFY2(ServiceInstaller(QString::fromLatin1(kServiceName), program).install(&error), qPrintable(error));
    const QByteArray unit = units.read(QStringLiteral("rufwerk-tk.service"));
    const test::UnitRating rating = test::rateUnit(units.file(QStringLiteral("rufwerk-tk.service")));
    QVERIFY2(rating.complaints.isEmpty(), rating.complaints.constData());
    QVERIFY2(rating.exposure >= 0 && rating.exposure <= 1.5, rating.output.constData());

    QVERIFY(unit.contains("\nUser=rufwerk\n"));
    QVERIFY(unit.contains("\nProtectHome=" + homeProtection + '\n'));
    // The service's own folder is the one writable place; the administrators' folder is read-only to
    // it by its rights (no mount of each file, which a save by renaming would undo), the programs'
    // folder is not writable at all.
    QVERIFY(unit.contains("\nReadWritePaths=/var/lib/rufwerk-tk\n"));
    QVERIFY(unit.contains("\nWorkingDirectory=/var/lib/rufwerk-tk\n"));
    QVERIFY(unit.contains("\nEnvironment=RUFWERK_HOME=/var/lib/rufwerk\n"));
    QVERIFY(unit.contains("\nEnvironment=RUFWERK_SERVICE_HOME=/var/lib/rufwerk-tk\n"));
    QVERIFY(!unit.contains("ReadOnlyPaths="));
    QCOMPARE(unit.count("ReadWritePaths="), 1);
    const QByteArray folder = QFileInfo(program).absolutePath().replace('%', "%%").toUtf8();
    QVERIFY(!unit.contains("ReadWritePaths=\"" + folder));
    // No core files, bounded memory and tasks.
    QVERIFY(unit.contains("\nLimitCORE=0\n"));
    QVERIFY(unit.contains("\nMemoryMax=512M\n"));
    QVERIFY(unit.contains("\nTasksMax=64\n"));
}

void TestServiceInstaller::pathsAUnitCannotCarryAreRefused_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("line break") << "/opt/tk\n[Service]\nUser=root/rufwerk_svc";
    QTest::newRow("quote") << "/opt/t\"k/rufwerk_svc";
    QTest::newRow("backslash") << "/opt/t\\k/rufwerk_svc";
    QTest::newRow("wildcard") << "/opt/t*/rufwerk_svc";
    QTest::newRow("tab") << "/opt/t\tk/rufwerk_svc";
}

void TestServiceInstaller::pathsAUnitCannotCarryAreRefused()
{
    QFETCH(QString, program);
    test::ProgramFolder units;
    qputenv("RUFWERK_UNIT_DIR", QFile::encodeName(units.path()));
    QString error;
    QVERIFY(!ServiceInstaller(QString::fromLatin1(kServiceName), program).install(&error));
    QVERIFY(error.contains(QLatin1String("cannot stand in a unit file")));
    QVERIFY(QDir(units.path()).isEmpty());
}

void TestServiceInstaller::installMakesAccountsAndFolders()
{
    if (::geteuid() != 0)
        QSKIP("handing files to another user needs root");
    test::ProgramFolder root;
    test::ProgramFolder units;
    test::ProgramFolder scripts;
    qputenv("RUFWERK_UNIT_DIR", QFile::encodeName(units.path()));
    qputenv("RUFWERK_SYSUSERS",
            QFile::encodeName(rootedTool(scripts, QStringLiteral("systemd-sysusers"), root.path())));
    qputenv("RUFWERK_TMPFILES",
            QFile::encodeName(rootedTool(scripts, QStringLiteral("systemd-tmpfiles"), root.path())));

    // A Debian-like system with a program folder that an older version gave the service's group,
    // and an administrators' folder where root wrote before.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("etc")));
    QVERIFY(root.write(QStringLiteral("etc/passwd"), "root:x:0:0:root:/root:/bin/bash\n"));
    QVERIFY(root.write(QStringLiteral("etc/group"), "root:x:0:\ndialout:x:20:\n"));
    const QString folder = root.file(QStringLiteral("opt/rufwerk"));
    const QString admin = root.file(QStringLiteral("var/lib/rufwerk"));
    const QString own = root.file(QStringLiteral("var/lib/rufwerk-tk"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(admin));
    for (const QString& name : {"rufwerk_svc", "mdb.bin"})
        QVERIFY(root.write(QStringLiteral("opt/rufwerk/") + name, "x"));
    for (const QString& name : {"stadat.mdb", "notes.txt"})
        QVERIFY(root.write(QStringLiteral("var/lib/rufwerk/") + name, "x"));
    ::chmod(QFile::encodeName(folder + "/rufwerk_svc").constData(), 0755);
    ::chmod(QFile::encodeName(folder).constData(), 02775);

    QString error;
    const ServiceInstaller installer(QString::fromLatin1(kServiceName),
                                     QStringLiteral("/opt/rufwerk/rufwerk_svc"));
    QVERIFY2(installer.install(&error), qPrintable(error));

    const QByteArray passwd = root.read(QStringLiteral("etc/passwd"));
    const QList<QByteArray> user = entryOf(passwd, "rufwerk");
    QCOMPARE(user.size(), 7);
    QVERIFY(user[2].toUInt() > 0 && user[2].toUInt() < 1000); // a system user
    QCOMPARE(user[5], QByteArray("/nonexistent"));
    QCOMPARE(user[6], QByteArray("/usr/sbin/nologin"));
    const QByteArray groups = root.read(QStringLiteral("etc/group"));
    QCOMPARE(entryOf(groups, "dialout").value(3), QByteArray("rufwerk"));
    // The administrators' group has no members: the service's account is not among them.
    QCOMPARE(entryOf(groups, "rufwerk-admin").size(), 4);
    QCOMPARE(entryOf(groups, "rufwerk-admin").value(3), QByteArray());
    const uint uid = user[2].toUInt();
    const uint gid = entryOf(groups, "rufwerk").value(2).toUInt();
    const uint admins = entryOf(groups, "rufwerk-admin").value(2).toUInt();
    QCOMPARE(user[3].toUInt(), gid);
    QVERIFY(admins != gid);

    // The programs are root's alone; the administrators' folder root's and the administrators',
    // the service's folder and files its account's, nothing for others.
    QCOMPARE(ownerOf(folder), (Owner{0, 0, 0755}));
    QCOMPARE(ownerOf(folder + "/rufwerk_svc"), (Owner{0, 0, 0755}));
    QCOMPARE(ownerOf(folder + "/mdb.bin"), (Owner{0, 0, 0644}));
    QCOMPARE(ownerOf(admin), (Owner{0, admins, 02770}));
    for (const QString& name : {"rufwerk.ini", "kalvora.ini", "stadat.mdb", "carr.tka"})
        QCOMPARE(ownerOf(admin + '/' + name), (Owner{0, admins, 0660}));
    QCOMPARE(ownerOf(admin + "/notes.txt"), (Owner{0, 0, 0644}));
    QCOMPARE(ownerOf(own), (Owner{uid, admins, 02770}));
    // The service reads the administrators' folder, and what is made there, through its access list.
    QProcess getfacl;
    getfacl.start(QStringLiteral("getfacl"),
                  {QStringLiteral("--omit-header"), QStringLiteral("--numeric"),
                   QStringLiteral("--absolute-names"), admin, admin + "/stadat.mdb"});
    QVERIFY(getfacl.waitForFinished(30000));
    const QByteArray acl = getfacl.readAllStandardOutput();
    const QByteArray service = "user:" + QByteArray::number(uid) + ':';
    QVERIFY2(acl.contains("\n" + service + "r-x\n") && acl.contains("\ndefault:" + service + "r-x\n") &&
                 acl.contains("\n" + service + "r--\n") && !acl.contains(service + "rw"),
             acl.constData());
    QVERIFY(units.read(QStringLiteral("rufwerk-tk.service")).contains("\nUser=rufwerk\n"));

    // What the service wrote with modes of its own is its own, 0640, after installing again, which
    // finds the accounts and changes nothing of them.
    const QStringList written = {"122026tk.mdb", "122026tk.004", "buffer.dat",   "queue.dat",
                                 "queue.jnl",    "sqlrows.jnl",  "monthrows.jnl"};
    for (const QString& name : written) {
        const QByteArray path = QFile::encodeName(own + '/' + name);
        QVERIFY(root.write(QStringLiteral("var/lib/rufwerk-tk/") + name, "x"));
        QCOMPARE(::chown(path.constData(), uid, gid), 0);
        QCOMPARE(::chmod(path.constData(), name.endsWith(QLatin1String("jnl")) ? 0666 : 0600), 0);
    }
    QVERIFY2(installer.install(&error), qPrintable(error));
    for (const QString& name : written)
        QCOMPARE(ownerOf(own + '/' + name), (Owner{uid, admins, 0640}));
    QCOMPARE(root.read(QStringLiteral("etc/passwd")), passwd);
    QCOMPARE(root.read(QStringLiteral("etc/group")), groups);
}

void TestServiceInstaller::failedStepKeepsInstalledUnit_data()
{
    QTest::addColumn<QByteArray>("sysusers");
    QTest::addColumn<QByteArray>("tmpfiles");
    QTest::addColumn<QString>("named");
    QTest::newRow("account cannot be made")
        << QByteArray("/bin/false") << QByteArray("/bin/true") << "/bin/false";
    QTest::newRow("account tool missing") << QByteArray("/nonexistent/systemd-sysusers")
                                          << QByteArray("/bin/true") << "/nonexistent/systemd-sysusers";
    QTest::newRow("folder cannot be handed over")
        << QByteArray("/bin/true") << QByteArray("/bin/false") << "/bin/false";
}

void TestServiceInstaller::failedStepKeepsInstalledUnit()
{
    QFETCH(QByteArray, sysusers);
    QFETCH(QByteArray, tmpfiles);
    QFETCH(QString, named);
    test::ProgramFolder units;
    qputenv("RUFWERK_UNIT_DIR", QFile::encodeName(units.path()));
    qputenv("RUFWERK_SYSUSERS", sysusers);
    qputenv("RUFWERK_TMPFILES", tmpfiles);
    QVERIFY(units.write(QStringLiteral("rufwerk-tk.service"), "an earlier unit\n"));

    QString error;
    QVERIFY(!ServiceInstaller(QString::fromLatin1(kServiceName), QStringLiteral("/opt/rufwerk/rufwerk_svc"))
                 .install(&error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(units.read(QStringLiteral("rufwerk-tk.service")), QByteArray("an earlier unit\n"));
}

QTEST_GUILESS_MAIN(TestServiceInstaller)
#include "tst_serviceinstaller.moc"
