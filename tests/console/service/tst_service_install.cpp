// Install and uninstall buttons with the real rufwerk_svc. The unit folder is a temporary folder
// and systemctl a stand-in, so nothing of the machine's service manager is touched and no service
// is started.
#include "ConsoleTestSupport.h"
#include "FakeSystemctl.h"
#include "TestSupport.h"
#include "service/ServiceButtons.h"
#include "service/ServiceControl.h"
#include "service/ServiceProgram.h"
#include "shared/ConsoleValues.h"
#include "shared/Monitor.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace rufwerk;

namespace {

// A main window over a program folder that holds rufwerk_svc (linked from the build), with the
// unit folder pointed at unitDir.
struct Console {
    explicit Console(const QString& unitDir, bool withProgram = true)
    {
        if (withProgram)
            QFile::link(test::binDir() + "/rufwerk_svc", folder.file("rufwerk_svc"));
        setServiceProgramFolder(folder.path());
        m_oldUnitDir = qgetenv("RUFWERK_UNIT_DIR");
        qputenv("RUFWERK_UNIT_DIR", QFile::encodeName(unitDir));
        monitor = std::make_unique<Monitor>();
        loaded = monitor->Form_Load();
        monitor->ui.Timer2->stop();
        buttons = ServiceButtons::of(*monitor);
    }
    ~Console()
    {
        qputenv("RUFWERK_UNIT_DIR", m_oldUnitDir);
        setServiceProgramFolder({});
    }

    // Clicks the button and waits for the program's report.
    QString run(QPushButton* button)
    {
        QSignalSpy ended(buttons, &ServiceButtons::serviceProgramEnded);
        const qsizetype boxesBefore = dialogs.boxes.size();
        button->click();
        if (dialogs.boxes.size() != boxesBefore) // the click must return before the program ends
            return QStringLiteral("<reported during the click>");
        if (!ended.wait(20000))
            return QStringLiteral("<no report>");
        return ended.first().first().toString();
    }

    test::ProgramFolder folder;
    test::HomeFolder home{folder.path()};
    test::ScriptedDialogs dialogs;
    test::FakeSystemctl systemctl{"not-installed"};
    std::unique_ptr<Monitor> monitor;
    ServiceButtons* buttons = nullptr;
    bool loaded = false;
    QByteArray m_oldUnitDir;
};

} // namespace

class TestServiceInstall final : public QObject {
    Q_OBJECT
private slots:
    void installThenUninstall();
    void failureReasonIsShown();
    void missingProgramIsReported();
    void programOfTheProgramFolderIsNeverRun();
};

void TestServiceInstall::installThenUninstall()
{
    QTemporaryDir units;
    Console console(units.path());
    Monitor& m = *console.monitor;
    m.ui.Label1->setText("kein Dienst installiert");
    m.ui.Label12->setText("kein Dienst installiert");
    m.ui.Command5->setEnabled(false);
    const QString unit = units.filePath(QString::fromLatin1(ServiceControl::kUnitName));

    QCOMPARE(console.run(m.ui.Command4), QStringLiteral("rufwerk TK Service successfully installed"));
    QVERIFY(QFile::exists(unit));
    QCOMPARE(console.dialogs.boxes.size(), 1);
    QCOMPARE(console.dialogs.boxes[0].kind, QStringLiteral("nonmodal"));
    QCOMPARE(console.dialogs.boxes[0].title, AppTitle);
    QCOMPARE(console.dialogs.boxes[0].text, QStringLiteral("rufwerk TK Service successfully installed"));
    QCOMPARE(m.ui.Label1->text(), QString());
    QCOMPARE(m.ui.Label12->text(), QString());
    QVERIFY(!m.ui.Command5->isEnabled()); // no probe after installing
    // Only the installer's reloads of systemd; the console itself probes and starts nothing.
    const QStringList calls = console.systemctl.calls();
    QVERIFY(!calls.isEmpty());
    QCOMPARE(calls, QStringList(calls.size(), QStringLiteral("daemon-reload")));

    m.ui.Command5->setEnabled(true);
    QCOMPARE(console.run(m.ui.Command5), QStringLiteral("rufwerk TK Service successfully uninstalled"));
    QVERIFY(!QFile::exists(unit));
    QCOMPARE(console.dialogs.boxes.size(), 2);
    QCOMPARE(console.dialogs.boxes[1].kind, QStringLiteral("nonmodal"));
}

void TestServiceInstall::failureReasonIsShown()
{
    QTemporaryDir base;
    QFile blocker(base.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Console console(base.filePath("file/units")); // a unit folder below a file cannot be written
    Monitor& m = *console.monitor;

    const QString installReport = console.run(m.ui.Command4);
    QVERIFY2(installReport.startsWith("rufwerk TK Service could not be installed\n"),
             qPrintable(installReport));
    QVERIFY(installReport.size() > QStringLiteral("rufwerk TK Service could not be installed\n").size());

    const QString uninstallReport = console.run(m.ui.Command5);
    QCOMPARE(uninstallReport,
             QStringLiteral("rufwerk TK Service could not be uninstalled\nthe service is not installed"));
}

void TestServiceInstall::missingProgramIsReported()
{
    QTemporaryDir units;
    Console console(units.path(), false);
    const QString report = console.run(console.monitor->ui.Command4);
    QCOMPARE(report, "rufwerk_svc was not found: " + console.folder.file("rufwerk_svc"));
    QCOMPARE(console.dialogs.boxes.size(), 1);
    QCOMPARE(console.dialogs.boxes[0].text, report);
    QVERIFY(QDir(units.path()).isEmpty());
}

// Installing runs as root; the program folder (RUFWERK_HOME, installed /var/lib/rufwerk) is the
// service's to write. A "rufwerk_svc" planted there is never the one run.
void TestServiceInstall::programOfTheProgramFolderIsNeverRun()
{
    test::ProgramFolder folder;
    QVERIFY(folder.write(QStringLiteral("rufwerk_svc"), "#!/bin/sh\ntouch planted-ran\n"));
    test::HomeFolder home(folder.path());
    QCOMPARE(serviceProgramPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/rufwerk_svc"));
}

QTEST_MAIN(TestServiceInstall)
#include "tst_service_install.moc"
