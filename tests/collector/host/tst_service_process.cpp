// The real rufwerk_svc binary: its command line and the service requests that arrive as signals.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

using namespace rufwerk;

namespace {

QString program()
{
    return test::binDir() + QStringLiteral("/rufwerk_svc");
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the service program with a staged unit folder; extra holds further environment variables.
Run runWith(const QStringList& arguments, const QString& unitDir,
            const QList<QPair<QString, QString>>& extra = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUFWERK_UNIT_DIR"), unitDir);
    env.insert(QStringLiteral("RUFWERK_SYSTEMCTL"), QStringLiteral("/bin/true"));
    for (const auto& [name, value] : extra)
        env.insert(name, value);
    process.setProcessEnvironment(env);
    process.start(program(), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// Starts the service in the foreground on home, its event log in home's "eventlog.txt"; serviceHome,
// when given, is the service's own folder. A test that dies leaves no service behind holding the
// fixed ports.
void startOn(QProcess& service, const test::ProgramFolder& home, const QString& serviceHome = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUFWERK_HOME"), home.path());
    env.insert(QStringLiteral("RUFWERK_EVENTLOG_FILE"), home.file(QStringLiteral("eventlog.txt")));
    if (!serviceHome.isEmpty())
        env.insert(QStringLiteral("RUFWERK_SERVICE_HOME"), serviceHome);
    service.setProcessEnvironment(env);
    service.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    service.start(program(), {});
}

} // namespace

class TestServiceProcess final : public QObject {
    Q_OBJECT
private slots:
    void installThenUninstall();
    void unknownArguments_data();
    void unknownArguments();
    void uninstallWithoutUnitFails();
    void installWithoutAccountFails();
    void managerReloadSeesFinalUnit();
    void requestsArriveAsSignals();
    void managersStopIsNotTakenForAContinue();
    void startRemovesLeftoversOfAKilledSave_data();
    void startRemovesLeftoversOfAKilledSave();
};

void TestServiceProcess::installThenUninstall()
{
    test::ProgramFolder units;
    const QString unit = units.file(QStringLiteral("rufwerk-tk.service"));

    const Run install = runWith({QStringLiteral("-install")}, units.path());
    QCOMPARE(install.exitCode, 0);
    QCOMPARE(install.out, QByteArray("rufwerk TK Service successfully installed\n"));
    const QByteArray text = units.read(QStringLiteral("rufwerk-tk.service"));
    QVERIFY(text.contains("Description=rufwerk TK\n"));
    QVERIFY(text.contains("ExecStart=\"" +
                          QFile::encodeName(QDir(test::binDir()).absoluteFilePath("rufwerk_svc"))));
    QVERIFY(text.contains("[X-Parameters]\nTimerInterval=1000\n"));

    const Run uninstall = runWith({QStringLiteral("-uninstall")}, units.path());
    QCOMPARE(uninstall.exitCode, 0);
    QCOMPARE(uninstall.out, QByteArray("rufwerk TK Service successfully uninstalled\n"));
    QVERIFY(!QFile::exists(unit));
}

void TestServiceProcess::unknownArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("other letter case") << QStringList{QStringLiteral("-INSTALL")};
    QTest::newRow("followed by further text") << QStringList{QStringLiteral("-install"), QStringLiteral("x")};
    QTest::newRow("any other text") << QStringList{QStringLiteral("foo")};
    QTest::newRow("debug with more") << QStringList{QStringLiteral("-debug"), QStringLiteral("-install")};
}

void TestServiceProcess::unknownArguments()
{
    QFETCH(QStringList, arguments);
    test::ProgramFolder units;
    const Run run = runWith(arguments, units.path());
    QVERIFY(run.exitCode > 0);
    QCOMPARE(run.err, QByteArray("Unknown command line parameter\n"));
    QVERIFY(run.out.isEmpty());
    QVERIFY(QDir(units.path()).isEmpty());
}

void TestServiceProcess::uninstallWithoutUnitFails()
{
    test::ProgramFolder units;
    const Run run = runWith({QStringLiteral("-uninstall")}, units.path());
    QVERIFY(run.exitCode > 0);
    QVERIFY(run.err.startsWith("rufwerk TK Service could not be uninstalled\n"));
}

void TestServiceProcess::installWithoutAccountFails()
{
    test::ProgramFolder units;
    const Run run = runWith({QStringLiteral("-install")}, units.path(),
                            {{QStringLiteral("RUFWERK_SYSUSERS"), QStringLiteral("/bin/false")}});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.startsWith("rufwerk TK Service could not be installed\n/bin/false failed"));
    QVERIFY(run.out.isEmpty());
    QVERIFY(QDir(units.path()).isEmpty()); // no unit whose user does not exist
}

void TestServiceProcess::managerReloadSeesFinalUnit()
{
    // A systemctl that keeps the unit as each daemon-reload would load it.
    test::ProgramFolder units;
    test::ProgramFolder tools;
    QVERIFY(tools.write(QStringLiteral("systemctl"),
                        "#!/bin/sh\ncp \"$RUFWERK_UNIT_DIR/rufwerk-tk.service\" \"" +
                            QFile::encodeName(tools.file(QStringLiteral("loaded"))) + "\"\n"));
    QFile::setPermissions(tools.file(QStringLiteral("systemctl")), QFile::ReadOwner | QFile::ExeOwner);

    const Run install =
        runWith({QStringLiteral("-install")}, units.path(),
                {{QStringLiteral("RUFWERK_SYSTEMCTL"), tools.file(QStringLiteral("systemctl"))}});
    QCOMPARE(install.exitCode, 0);
    // Otherwise systemd would hold an older unit and call the file changed on disk.
    QCOMPARE(tools.read(QStringLiteral("loaded")), units.read(QStringLiteral("rufwerk-tk.service")));
}

void TestServiceProcess::requestsArriveAsSignals()
{
    test::ProgramFolder home;
    QProcess service;
    startOn(service, home);
    QVERIFY(service.waitForStarted());
    // The requests may only be sent once the service catches them (else SIGTSTP would stop it).
    QTRY_VERIFY_WITH_TIMEOUT(test::catchesSignal(service.processId(), SIGTSTP), 5000);

    ::kill(static_cast<pid_t>(service.processId()), SIGTSTP);
    QTRY_VERIFY_WITH_TIMEOUT(home.read(QStringLiteral("eventlog.txt")).contains("1 109 Service paused\n"),
                             5000);
    ::kill(static_cast<pid_t>(service.processId()), SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(home.read(QStringLiteral("eventlog.txt")).contains("4 110 Service continued\n"),
                             5000);
    ::kill(static_cast<pid_t>(service.processId()), SIGHUP);
    QTest::qWait(200);
    QCOMPARE(service.state(), QProcess::Running); // a control request changes nothing

    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(5000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    QCOMPARE(home.read(QStringLiteral("eventlog.txt")),
             QByteArray("1 109 Service paused\n4 110 Service continued\n"));
}

// systemd stops a service with SIGTERM and sends SIGCONT right behind it, so that a stopped process
// can act on the SIGTERM. When both wait at once, the SIGCONT handler runs first: that must not be
// taken for a Continue request. A process stopped (SIGSTOP) while both are sent always gets them so.
void TestServiceProcess::managersStopIsNotTakenForAContinue()
{
    test::ProgramFolder home;
    QProcess service;
    startOn(service, home);
    QVERIFY(service.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(test::catchesSignal(service.processId(), SIGTERM), 5000);

    const auto pid = static_cast<pid_t>(service.processId());
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    QVERIFY(service.waitForFinished(5000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    QCOMPARE(home.read(QStringLiteral("eventlog.txt")), QByteArray());
}

// A service killed inside a save of its queue, buffer or a journal left the temporary file in its
// own folder: the next start removes it, and only it (the console's are not the service's, nor is
// anything in the program folder when the service's own folder lies apart).
void TestServiceProcess::startRemovesLeftoversOfAKilledSave_data()
{
    QTest::addColumn<bool>("ownServiceFolder");
    QTest::newRow("one folder for everything") << false;
    QTest::newRow("the service's own folder apart") << true;
}

void TestServiceProcess::startRemovesLeftoversOfAKilledSave()
{
    QFETCH(bool, ownServiceFolder);
    test::ProgramFolder home;
    test::ProgramFolder own;
    const test::ProgramFolder& serviceFolder = ownServiceFolder ? own : home;
    const QStringList leftovers = {"queue.jnl.tmp-999999999-0", "buffer.dat.tmp-999999999-12",
                                   "sqlrows.jnl.tmp-999999999-3", "monthrows.jnl.tmp-999999999-4"};
    const QStringList kept = {"rufwerk.ini.tmp-999999999-0", "queue.jnl.tmp-1-0"}; // pid 1 runs
    for (const QString& name : leftovers + kept)
        QVERIFY(serviceFolder.write(name, "part of a save"));
    if (ownServiceFolder) {
        for (const QString& name : leftovers)
            QVERIFY(home.write(name, "not the service's to remove"));
    }
    QProcess service;
    startOn(service, home, ownServiceFolder ? own.path() : QString());
    QVERIFY(service.waitForStarted());
    // Catching the stop request is the last step of the start: the folder has been cleaned by then.
    QTRY_VERIFY_WITH_TIMEOUT(test::catchesSignal(service.processId(), SIGTERM), 5000);
    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(5000));
    for (const QString& name : leftovers)
        QVERIFY2(!QFileInfo::exists(serviceFolder.file(name)), qPrintable(name));
    for (const QString& name : kept)
        QVERIFY2(QFileInfo::exists(serviceFolder.file(name)), qPrintable(name));
    if (ownServiceFolder) {
        for (const QString& name : leftovers)
            QCOMPARE(home.read(name), QByteArray("not the service's to remove"));
    }
}

QTEST_GUILESS_MAIN(TestServiceProcess)
#include "tst_service_process.moc"
