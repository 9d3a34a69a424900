// The console's files damaged, huge, unreadable, locked or in a folder it cannot write: the console
// starts or says why it cannot use the file, the window answers, and the file is left unchanged or
// whole (what was in it is still there).
#include "CarrierFixture.h"
#include "ConsoleTestSupport.h"
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "ForeignObjects.h"
#include "HiddenValues.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"
#include "branch/BranchEditor.h"
#include "carrier/CarrierForm.h"
#include "dialogs/Dialogs.h"
#include "settings/SettingsEditor.h"
#include "shared/Monitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace rufwerk;

namespace {

constexpr qsizetype k10MiB = 10 * 1024 * 1024;

QByteArray junk(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return bytes;
}

// A valid settings section at the top, then filler lines up to 10 MiB.
QByteArray hugeSettings()
{
    QByteArray bytes = "[Einstellungen]\r\nmonitor_top=1200\r\n";
    const QByteArray filler = "; " + QByteArray(60, '-') + "\r\n";
    while (bytes.size() < k10MiB)
        bytes += filler;
    return bytes;
}

// Whether the window handles an event posted now and switches tabs.
bool answers(Monitor& monitor)
{
    bool handled = false;
    QTimer::singleShot(0, &monitor, [&handled] { handled = true; });
    monitor.ui.sevTabStrip1->setCurrentIndex(1);
    const bool ok = QTest::qWaitFor([&handled] { return handled; }, 5000);
    monitor.ui.sevTabStrip1->setCurrentIndex(0);
    return ok;
}

// Runs one case of this test again as the user nobody, in a temporary folder of its own, and
// whether it passed (not skipped); what it printed in *output.
bool rerunAsNobody(const char* testCase, QByteArray* output)
{
    QTemporaryDir scratch;
    const passwd* nobody = getpwnam("nobody");
    const auto arguments =
        test::setprivAsNobody(QCoreApplication::applicationFilePath(), {QLatin1String(testCase)});
    if (!scratch.isValid() || !nobody || !arguments ||
        chown(QFile::encodeName(scratch.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
        *output = "no folder for the user nobody";
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    environment.insert(QStringLiteral("HOME"), scratch.path());
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess rerun;
    rerun.setProcessEnvironment(environment);
    rerun.setProcessChannelMode(QProcess::MergedChannels);
    rerun.start(QStringLiteral("setpriv"), *arguments);
    const bool ended = rerun.waitForFinished(60000);
    *output = rerun.readAll();
    return ended && rerun.exitStatus() == QProcess::NormalExit && rerun.exitCode() == 0 &&
           output->contains("Totals: 3 passed, 0 failed, 0 skipped");
}

// The real console, offscreen, on a program folder: what it wrote on stderr until the line came
// (a minute at most) and whether it still ran then. It is killed afterwards.
struct RealConsoleRun {
    QByteArray stderrText;
    bool runningAfterLine = false;
};
RealConsoleRun runRealConsoleUntil(const QString& home, const QByteArray& line)
{
    QProcess console;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("RUFWERK_HOME"), home);
    env.insert(QStringLiteral("RUFWERK_SYSTEMCTL"), QStringLiteral("/bin/false"));
    console.setProcessEnvironment(env);
    console.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    console.start(test::binDir() + QStringLiteral("/kalvora_console"), {});
    RealConsoleRun run;
    if (!console.waitForStarted())
        return run;
    QTest::qWaitFor([&] { return (run.stderrText += console.readAllStandardError()).contains(line); }, 60000);
    run.runningAfterLine = run.stderrText.contains(line) && console.state() == QProcess::Running;
    console.kill();
    console.waitForFinished();
    run.stderrText += console.readAllStandardError();
    return run;
}

enum class DbFault { Junk, CutInHalf, WrongPassword, Locked };

// Puts the fault into the database file (a copy of the installed one); the holder keeps a lock.
bool damage(const test::ProgramFolder& folder, const QString& name, const QByteArray& password, DbFault fault,
            test::SqlCipherLock& holder)
{
    const QString path = folder.file(name);
    switch (fault) {
    case DbFault::Junk:
        return folder.write(name, junk(64 * 1024));
    case DbFault::CutInHalf: {
        const QByteArray whole = folder.read(name);
        return whole.size() > 2 && folder.write(name, whole.first(whole.size() / 2));
    }
    case DbFault::WrongPassword: {
        QFile::remove(path);
        return EmbeddedDb(path, "another password", DbSchema{{QStringLiteral("CREATE TABLE t (a TEXT)")}})
            .create();
    }
    case DbFault::Locked:
        return holder.take(path, password, test::SqlCipherLock::Kind::Exclusive);
    }
    return false;
}

void addDbFaultRows()
{
    QTest::addColumn<DbFault>("fault");
    QTest::newRow("damaged: junk bytes") << DbFault::Junk;
    QTest::newRow("damaged: cut in half") << DbFault::CutInHalf;
    QTest::newRow("wrong password") << DbFault::WrongPassword;
    QTest::newRow("locked by another connection") << DbFault::Locked;
}

} // namespace

Q_DECLARE_METATYPE(DbFault)

class TstConsoleFileFaults final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Huge or unreadable settings and language files: the start-up ends with the window shown and
    // the German texts, and each file still holds all it held.
    void startsOverHugeFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<float>("top");
        QTest::newRow("settings: 10 MiB of junk") << QStringLiteral("rufwerk.ini") << junk(k10MiB) << 500.0f;
        QTest::newRow("settings: a section, then 10 MiB of lines")
            << QStringLiteral("rufwerk.ini") << hugeSettings() << 1200.0f;
        QTest::newRow("language file: 10 MiB of junk")
            << QStringLiteral("adm_german.ini") << junk(k10MiB) << 500.0f;
    }
    void startsOverHugeFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(float, top);
        test::ProgramFolder folder;
        QVERIFY(folder.write(name, content));
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        monitor.show();
        QCOMPARE(monitor.Top(), top);
        QCOMPARE(monitor.ui.Command1->text(), QStringLiteral("Dienst starten"));
        QVERIFY(answers(monitor));
        QVERIFY(dialogs.boxes.isEmpty());
        QVERIFY2(folder.read(name).startsWith(content), "the file lost what it held");
    }

    // Something other than a plain file in place of "rufwerk.ini": the start-up says once why it
    // was not read, goes on with the defaults (not the settings a link points to), the window
    // answers, and neither the start nor a save writes over what stands there.
    void settingsFileNotAPlainFileIsReported_data() { test::addNotPlainFileRows(); }
    void settingsFileNotAPlainFileIsReported()
    {
        QFETCH(int, placed);
        QFETCH(QString, why);
        test::ProgramFolder folder;
        test::ProgramFolder elsewhere;
        QVERIFY(elsewhere.write(QStringLiteral("rufwerk.ini"),
                                test::settingsFile({{"monitor_top", "1200"}, {"Sprache", "44"}})));
        const QString settings = folder.file(QStringLiteral("rufwerk.ini"));
        QVERIFY(test::placeNotPlainFile(settings, test::NotPlainFile(placed),
                                        elsewhere.file(QStringLiteral("rufwerk.ini"))));
        const test::Owner before = test::ownerOf(settings);
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        monitor.show();
        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(dialogs.boxes.first().kind, QStringLiteral("message"));
        QCOMPARE(dialogs.boxes.first().text, QStringLiteral("Fehler: ") + settings + why);
        QCOMPARE(monitor.Top(), 500.0f);
        QCOMPARE(monitor.ui.Command1->text(), QStringLiteral("Dienst starten"));
        QVERIFY(answers(monitor));
        SavePbxSettings(monitor);
        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(test::ownerOf(settings), before);
        QCOMPARE(elsewhere.read(QStringLiteral("rufwerk.ini")),
                 test::settingsFile({{"monitor_top", "1200"}, {"Sprache", "44"}}));
    }

    // The real console says it on stderr as well, before the box that waits for the user: a
    // blocking open of the FIFO would hold the start before either.
    void realConsoleSaysItOnStderr_data() { test::addNotPlainFileRows(); }
    void realConsoleSaysItOnStderr()
    {
        QFETCH(int, placed);
        QFETCH(QString, why);
        test::ProgramFolder folder;
        test::ProgramFolder elsewhere;
        QVERIFY(elsewhere.write(QStringLiteral("rufwerk.ini"), test::settingsFile({{"Sprache", "44"}})));
        const QString settings = folder.file(QStringLiteral("rufwerk.ini"));
        QVERIFY(test::placeNotPlainFile(settings, test::NotPlainFile(placed),
                                        elsewhere.file(QStringLiteral("rufwerk.ini"))));

        const QByteArray line = QFile::encodeName(settings + why) + '\n';
        const RealConsoleRun run = runRealConsoleUntil(folder.path(), line);
        QVERIFY2(run.runningAfterLine, run.stderrText.constData());
        QCOMPARE(run.stderrText.count(line), 1);
    }

    // The program folder is read-only: the start-up reads what is there, writes nothing, asks
    // nothing, and the files are unchanged. Root writes into read-only folders, so as root (CI) the
    // case runs again in a process of the user nobody.
    void readOnlyFolderIsReadAndLeftAlone()
    {
        if (geteuid() == 0) {
            QByteArray output;
            QVERIFY2(rerunAsNobody("readOnlyFolderIsReadAndLeftAlone", &output), output.constData());
            return;
        }
        test::ProgramFolder folder;
        const QByteArray settings = test::settingsFile({{"monitor_top", "1200"}, {"Sprache", "49"}});
        QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), settings));
        QVERIFY(folder.write(QStringLiteral("adm_german.ini"), "[Sprache]\r\n"));
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        for (const char* name : {"rufwerk.ini", "adm_german.ini"})
            QVERIFY(QFile::setPermissions(folder.file(QString::fromLatin1(name)),
                                          QFile::ReadOwner | QFile::ReadGroup));
        QVERIFY(QFile::setPermissions(folder.path(), readOnly));
        const auto restore = qScopeGuard([&folder] {
            QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        QVERIFY2(!QFile(folder.file(QStringLiteral("probe"))).open(QIODevice::WriteOnly),
                 "this user writes into read-only folders");
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        QCOMPARE(monitor.Top(), 1200.0f);
        QCOMPARE(monitor.ui.Command1->text(), QStringLiteral("Dienst starten"));
        QVERIFY(answers(monitor));
        QCOMPARE(folder.read(QStringLiteral("rufwerk.ini")), settings);
        QCOMPARE(folder.read(QStringLiteral("adm_german.ini")), QByteArray("[Sprache]\r\n"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2);
    }

    // "stadat.mdb" unusable when the branch list is read: the status bar says why, the window
    // answers, and the file is unchanged.
    void unusableStadatIsReportedAndLeftAlone_data() { addDbFaultRows(); }
    void unusableStadatIsReportedAndLeftAlone()
    {
        QFETCH(DbFault, fault);
        test::ProgramFolder folder;
        QVERIFY(folder.copyInstalled(QStringLiteral("stadat.mdb")));
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        for (QTimer* timer : monitor.findChildren<QTimer*>())
            timer->stop();
        monitor.show();
        test::SqlCipherLock holder;
        QVERIFY(damage(folder, QStringLiteral("stadat.mdb"), HiddenValues::build().StadatDbPassword, fault,
                       holder));
        const QByteArray before = folder.read(QStringLiteral("stadat.mdb"));

        branchEditorOf(monitor)->leseTimer_Timer();
        QVERIFY2(monitor.statusText().startsWith(QStringLiteral("stadat.mdb konnte nicht gelesen werden: ")),
                 qPrintable(monitor.statusText()));
        QCOMPARE(monitor.ui.sevGrid1->rowCount(), 0);
        QVERIFY(answers(monitor));
        QCOMPARE(folder.read(QStringLiteral("stadat.mdb")), before);
    }

    // A file holding what the programs do not make, planted by whoever held its password, in each
    // place the console opens it: the branch list and the carrier window refuse it with a box
    // naming the objects, show no row of it, answer, and leave the file as it was.
    void foreignObjectsAreRefusedWithABox_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<test::ForeignObject>("kind");
        for (const char* name : {"stadat.mdb", "Carrier1.mdb"}) {
            for (const test::NamedForeignObject& kind : test::foreignObjectKinds())
                QTest::addRow("%s: %s", name, kind.name) << QString::fromLatin1(name) << kind.kind;
        }
    }
    void foreignObjectsAreRefusedWithABox()
    {
        QFETCH(QString, name);
        QFETCH(test::ForeignObject, kind);
        const bool branches = name == QLatin1String("stadat.mdb");
        const HiddenValues hidden = HiddenValues::build();
        const QByteArray password = branches ? hidden.StadatDbPassword : hidden.CarrierDbPassword;
        test::ProgramFolder folder;
        QVERIFY(folder.copyInstalled(name));
        const QString path = folder.file(name);
        QString shown;
        QVERIFY(test::plantForeignObject(
            path, password, branches ? QStringLiteral("Niederlassung") : QStringLiteral("Carrier"), kind,
            &shown));
        const QByteArray before = folder.read(name);
        const QString box =
            QStringLiteral("Fehler: %1: holds what the programs do not make (%2); the file is not used")
                .arg(name, shown);
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;

        if (branches) {
            Monitor monitor;
            QVERIFY(monitor.Form_Load());
            for (QTimer* timer : monitor.findChildren<QTimer*>())
                timer->stop();
            monitor.show();
            branchEditorOf(monitor)->leseTimer_Timer();
            QCOMPARE(monitor.ui.sevGrid1->rowCount(), 0);
            QVERIFY(answers(monitor));
        } else {
            CarrierForm w(path, password);
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            w.show();
            QCOMPARE(w.sevGrid1->rowCount(), 0);
            QVERIFY(w.isVisible());
        }
        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(dialogs.boxes.first().text, box);
        QCOMPARE(folder.read(name), before);
    }

    // The real console on a branch table with a planted trigger: the refusal is said once on
    // stderr, and the console runs on.
    void realConsoleSaysTheRefusalOnStderr()
    {
        test::ProgramFolder folder;
        QVERIFY(folder.copyInstalled(QStringLiteral("stadat.mdb")));
        QString shown;
        QVERIFY(test::plantForeignObject(
            folder.file(QStringLiteral("stadat.mdb")), HiddenValues::build().StadatDbPassword,
            QStringLiteral("Niederlassung"), test::ForeignObject::Trigger, &shown));
        const QByteArray before = folder.read(QStringLiteral("stadat.mdb"));
        const QByteArray line = "stadat.mdb: holds what the programs do not make (" + shown.toUtf8() +
                                "); the file is not used\n";
        const RealConsoleRun run = runRealConsoleUntil(folder.path(), line);
        QVERIFY2(run.runningAfterLine, run.stderrText.constData());
        QCOMPARE(run.stderrText.count(line), 1);
        QCOMPARE(folder.read(QStringLiteral("stadat.mdb")), before);
    }

    // "Carrier1.mdb" unusable when the carrier window opens: a box names the file, the grid is
    // empty, saving is refused with a box, the window stays, and neither the file nor "carr.tka"
    // is written.
    void unusableCarrierFileIsReportedAndLeftAlone_data() { addDbFaultRows(); }
    void unusableCarrierFileIsReportedAndLeftAlone()
    {
        QFETCH(DbFault, fault);
        test::CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seedCount(2));
        test::SqlCipherLock holder;
        QVERIFY(damage(f.folder(), QStringLiteral("Carrier1.mdb"), test::CarrierFixture::password(), fault,
                       holder));
        const QByteArray before = f.folder().read(QStringLiteral("Carrier1.mdb"));
        QStringList boxes;
        Dialogs::setAnswerer([&boxes](const QString&, const QString&, const QString& text) {
            boxes << text;
            return Dialogs::Answer::Ok;
        });
        const auto restore = qScopeGuard([] { Dialogs::setAnswerer({}); });

        CarrierForm w(f.dbPath(), test::CarrierFixture::password());
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains(QStringLiteral("Carrier1.mdb")), qPrintable(boxes.first()));
        QCOMPARE(w.sevGrid1->rowCount(), 0);
        w.roCommand1_SaveAndClose();
        w.Timer1_Timer();
        QCOMPARE(boxes.size(), 2);
        QVERIFY(w.isVisible());
        QCOMPARE(f.folder().read(QStringLiteral("Carrier1.mdb")), before);
        QVERIFY(!QFile::exists(f.folder().file(QStringLiteral("carr.tka"))));
    }
};

QTEST_MAIN(TstConsoleFileFaults)
#include "tst_console_file_faults.moc"
