// The unit that "-install" writes, as systemd itself rates it, and the account and program folder
// that installing prepares, made by the real systemd-sysusers and systemd-tmpfiles in a scratch root.
#include "TestSupport.h"
#include "UnitRating.h"
#include "host/ServiceAccount.h"
#include "host/ServiceInstaller.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace rufwerk;
using rufwerk::test::Owner;
using rufwerk::test::ownerOf;

namespace {

constexpr char kServiceName[] = "rufwerk TK";

// A script that runs a systemd tool on a scratch root instead of the machine's own.
QString rootedTool(const test::ProgramFolder& scripts, const QString& tool, const QString& root)
{
    const QString path = scripts.file(tool);
    if (!scripts.write(tool, "#!/bin/sh\nexec " + tool.toUtf8() + " --root='" + root.toUtf8() + "' \"$@\"\n"))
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
    void installMakesAccountAndStateFolder();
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
    // The state folder is the one writable place; the programs' folder is not writable at all.
    QVERIFY(unit.contains("\nReadWritePaths=/var/lib/rufwerk\n"));
    QVERIFY(unit.contains("\nEnvironment=RUFWERK_HOME=/var/lib/rufwerk\n"));
    QVERIFY(unit.contains("\"-/var/lib/rufwerk/rufwerk.ini\""));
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

void TestServiceInstaller::installMakesAccountAndStateFolder()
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
    // and a state folder where a root service once wrote.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("etc")));
    QVERIFY(root.write(QStringLiteral("etc/passwd"), "root:x:0:0:root:/root:/bin/bash\n"));
    QVERIFY(root.write(QStringLiteral("etc/group"), "root:x:0:\ndialout:x:20:\n"));
    const QString folder = root.file(QStringLiteral("opt/rufwerk"));
    const QString state = root.file(QStringLiteral("var/lib/rufwerk"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(state));
    for (const QString& name : {"rufwerk_svc", "mdb.bin"})
        QVERIFY(root.write(QStringLiteral("opt/rufwerk/") + name, "x"));
    const QStringList written = {"122026tk.mdb", "122026tk.004", "buffer.dat", "queue.dat",
                                 "queue.jnl",    "stadat.mdb",   "notes.txt"};
    for (const QString& name : written)
        QVERIFY(root.write(QStringLiteral("var/lib/rufwerk/") + name, "x"));
    ::chmod(QFile::encodeName(folder + "/rufwerk_svc").constData(), 0755);
    ::chmod(QFile::encodeName(folder).constData(), 02775);
    ::chmod(QFile::encodeName(state + "/122026tk.mdb").constData(), 0600);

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
    const uint uid = user[2].toUInt();
    const uint gid = entryOf(groups, "rufwerk").value(2).toUInt();
    QCOMPARE(user[3].toUInt(), gid);

    // The programs are root's alone; the state is root's and the group's, nothing for others.
    QCOMPARE(ownerOf(folder), (Owner{0, 0, 0755}));
    QCOMPARE(ownerOf(folder + "/rufwerk_svc"), (Owner{0, 0, 0755}));
    QCOMPARE(ownerOf(folder + "/mdb.bin"), (Owner{0, 0, 0644}));
    QCOMPARE(ownerOf(state), (Owner{0, gid, 02770}));
    QCOMPARE(ownerOf(state + "/rufwerk.ini"), (Owner{0, gid, 0660}));
    QCOMPARE(ownerOf(state + "/kalvora.ini"), (Owner{0, gid, 0660}));
    QCOMPARE(ownerOf(state + "/stadat.mdb"), (Owner{0, gid, 0660}));
    QCOMPARE(ownerOf(state + "/122026tk.mdb"), (Owner{uid, gid, 0640}));
    QCOMPARE(ownerOf(state + "/122026tk.004"), (Owner{uid, gid, 0640}));
    QCOMPARE(ownerOf(state + "/buffer.dat"), (Owner{uid, gid, 0640}));
    QCOMPARE(ownerOf(state + "/queue.dat"), (Owner{uid, gid, 0640}));
    QCOMPARE(ownerOf(state + "/queue.jnl"), (Owner{uid, gid, 0640}));
    QCOMPARE(ownerOf(state + "/notes.txt"), (Owner{0, 0, 0644}));
    QVERIFY(units.read(QStringLiteral("rufwerk-tk.service")).contains("\nUser=rufwerk\n"));

    // Installing again finds the account and changes nothing.
    QVERIFY2(installer.install(&error), qPrintable(error));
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
