// An administrator's day with the console and the real collector in one program folder: the SQL
// set-up makes the database and saves the login, the settings editor and the branch list set up
// the telephone systems, the service is started and stopped through the console's service control
// (a systemctl stand-in that really runs the built rufwerk_svc), records arrive from the main system
// and a branch, the branch is deleted and the carrier window rewrites its table. After each step the
// test looks at what the other program sees: the settings file as the collector reads it, the
// month files, the tables of the test cluster, the monitor feed in the console. The slots run in
// order on one console and one collector and build on each other.
#include "ConsoleTestSupport.h"
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"
#include "ProgramFolder.h"
#include "ServiceRig.h"
#include "SetupCluster.h"
#include "SimulatedPbx.h"
#include "TestSupport.h"
#include "branch/BranchEditor.h"
#include "carrier/CarrierForm.h"
#include "carrier/CarrierWindow.h"
#include "core/Settings.h"
#include "feed/MonitorClient.h"
#include "feed/RecordGridModel.h"
#include "links/BranchPbxTable.h"
#include "service/ServiceButtons.h"
#include "service/ServiceCommands.h"
#include "shared/IpField.h"
#include "shared/Monitor.h"
#include "sql/SqlSetup.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <memory>

using namespace rufwerk;
using namespace rufwerk::test;

namespace {

const QByteArray kDb = "kalvora_db1";
// The set-up login typed into tab "MS SQL" (an administrator of the cluster) and the login the
// set-up creates.
const QByteArray kAdmin = "kalvora_day_admin";
const QByteArray kLogin = "kalvora_day_login";

// The service manager as far as the console uses it, for the unit of the collector: "show" says
// the unit is loaded; "start" runs the built rufwerk_svc on the program folder in the background
// (its exit code lands in "exit" once it ends); "stop" sends SIGTERM and returns once it has ended,
// as systemctl waits for the stop job.
QByteArray systemctlScript(const QString& stateFolder, const QString& service, const QString& home)
{
    const auto quoted = [](const QString& text) {
        return "'" + QFile::encodeName(text).replace("'", "'\\''") + "'";
    };
    return "#!/bin/sh\n"
           "dir=" +
           quoted(stateFolder) +
           "\n"
           "echo \"$*\" >> \"$dir/calls.log\"\n"
           "verb=\n"
           "for a in \"$@\"; do case \"$a\" in show|start|stop) verb=$a;; esac; done\n"
           "case \"$verb\" in\n"
           "show) echo loaded; exit 0;;\n"
           "start)\n"
           "  [ -s \"$dir/pid\" ] && [ ! -e \"$dir/exit\" ] && exit 0\n"
           "  rm -f \"$dir/pid\" \"$dir/exit\"\n"
           "  console=$PPID\n"
           "  export RUFWERK_HOME=" +
           quoted(home) +
           "\n"
           "  export RUFWERK_EVENTLOG_FILE=\"$RUFWERK_HOME/eventlog.txt\"\n"
           "  ( " +
           quoted(service) +
           " >>\"$dir/service.out\" 2>&1 </dev/null &\n"
           "    svc=$!; echo $svc > \"$dir/pid.new\"; mv \"$dir/pid.new\" \"$dir/pid\"\n"
           // A test that crashes leaves no service behind: it goes once the console has gone.
           "    ( while kill -0 \"$console\" 2>/dev/null; do sleep 1; done\n"
           "      [ -d \"$dir\" ] && [ ! -e \"$dir/exit\" ] && kill -TERM \"$svc\" ) &\n"
           "    wait $svc; echo $? > \"$dir/exit.new\"; mv \"$dir/exit.new\" \"$dir/exit\" ) >/dev/null 2>&1 "
           "</dev/null &\n"
           "  while [ ! -s \"$dir/pid\" ]; do sleep 0.01; done\n"
           "  exit 0;;\n"
           "stop)\n"
           "  [ -s \"$dir/pid\" ] && [ ! -e \"$dir/exit\" ] || exit 0\n"
           "  kill -TERM \"$(cat \"$dir/pid\")\"\n"
           "  while [ ! -e \"$dir/exit\" ]; do sleep 0.05; done\n"
           "  exit 0;;\n"
           "esac\n"
           "exit 1\n";
}

// The stand-in, installed as RUFWERK_SYSTEMCTL for the life of the object, and what it knows of the
// service it started.
class ServiceManager final {
public:
    explicit ServiceManager(const QString& home)
    {
        m_ok = m_dir.isValid();
        QFile script(m_dir.filePath(QStringLiteral("systemctl")));
        m_ok =
            m_ok && script.open(QIODevice::WriteOnly) &&
            script.write(systemctlScript(m_dir.path(), binDir() + QStringLiteral("/rufwerk_svc"), home)) > 0;
        script.close();
        m_ok = m_ok && script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("RUFWERK_SYSTEMCTL", QFile::encodeName(script.fileName()));
    }
    ~ServiceManager()
    {
        // A service left running by a failed step is ended here.
        if (running())
            ::kill(pid_t(pid()), SIGKILL);
        qunsetenv("RUFWERK_SYSTEMCTL");
    }
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] qint64 pid() const { return read(QStringLiteral("pid")).trimmed().toLongLong(); }
    [[nodiscard]] bool running() const { return pid() > 0 && !QFile::exists(path(QStringLiteral("exit"))); }
    // The exit code of the service once it has ended.
    [[nodiscard]] QByteArray exitCode() const { return read(QStringLiteral("exit")).trimmed(); }
    // The calls as verbs in order ("show", "start", "stop").
    [[nodiscard]] QStringList verbs() const
    {
        QStringList verbs;
        for (const QByteArray& line : read(QStringLiteral("calls.log")).split('\n'))
            for (const QByteArray& word : line.split(' '))
                if (word == "show" || word == "start" || word == "stop")
                    verbs << QString::fromLatin1(word);
        return verbs;
    }
    [[nodiscard]] QByteArray output() const { return read(QStringLiteral("service.out")); }

private:
    [[nodiscard]] QString path(const QString& name) const { return m_dir.filePath(name); }
    [[nodiscard]] QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    bool m_ok = false;
};

// How many rows of Grid1 are the record of the sent line on that link, of the link's type
// ("SMDR_1" for the main system, "SMDR_2" for the first branch), whatever their date stamps.
int gridRows(const RecordGridModel* model, const QByteArray& sentLine, int link)
{
    const QByteArray rest = expectedQueuedRest(sentLine, link);
    const QString type = QStringLiteral("SMDR_%1").arg(link);
    int n = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QByteArray data = model->rowAt(row).data.toLatin1();
        if (stampDate(data) && data.mid(8) == rest && model->rowAt(row).type == type)
            ++n;
    }
    return n;
}

// The months named by the date stamps of Grid1's rows and the month of today (a record stamped
// before midnight may be stored after it), oldest first.
QList<QDate> gridMonths(const RecordGridModel* model)
{
    QList<QDate> months{QDate::currentDate()};
    for (int row = 0; row < model->rowCount(); ++row)
        if (const auto date = stampDate(model->rowAt(row).data.toLatin1()))
            months << *date;
    for (QDate& month : months)
        month = QDate(month.year(), month.month(), 1);
    std::sort(months.begin(), months.end());
    months.erase(std::unique(months.begin(), months.end()), months.end());
    return months;
}

QByteArray numberOf(const QByteArray& printed)
{
    return printed.mid(46, 16).trimmed();
}

} // namespace

class TestAdminDay final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void sqlSetupMakesTheDatabaseAndSavesTheLogin();
    void settingsEditorSavesTheMainSystem();
    void branchListAddsABranch();
    void serviceStartsThroughTheConsole();
    void recordsReachGridFilesAndTables();
    void deletedBranchLosesItsMonthFilesOnly();
    void serviceStopsThroughTheConsole();
    void carrierRewriteLeavesTheMarker();

private:
    [[nodiscard]] QString file(const QString& name) const { return m_home.file(name); }
    [[nodiscard]] RecordGridModel* grid() const { return monitorClientOf(*m_monitor)->model(); }
    [[nodiscard]] QStringList monthFiles(const QString& base) const
    {
        QStringList files;
        for (const QString& name : monthFilesOf(gridMonths(grid()), base))
            files << file(name);
        return files;
    }
    [[nodiscard]] QList<int> counts(const QString& base, const QList<QByteArray>& numbers) const
    {
        return monthFileCounts(monthFiles(base), m_hidden.MonthFileDbPassword, numbers)
            .value_or(QList<int>(numbers.size(), -1));
    }
    [[nodiscard]] QByteArray diagnostics() const
    {
        return "service output:\n" + m_manager->output() + "\nevent log:\n" +
               m_home.read(QStringLiteral("eventlog.txt"));
    }

    // Each step builds on the ones before; after a failed step the rest would only wait out their
    // timeouts.
    bool m_stepFailed = false;

    HiddenValues m_hidden = HiddenValues::build();
    QByteArray m_adminPassword;
    ProgramFolder m_home;
    std::unique_ptr<HomeFolder> m_homeScope;
    std::unique_ptr<ServerFolder> m_dataFolder;
    std::unique_ptr<ServiceManager> m_manager;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<Monitor> m_monitor;

    SimulatedPbx m_main;
    SimulatedPbx m_acd;
    // The branch must not share the main system's address: the branch list refuses that.
    SimulatedPbx m_branch{QHostAddress(QStringLiteral("127.0.0.2"))};

    QByteArray m_mainLine;
    QByteArray m_branchLine;
    QByteArray m_mainLater;
};

void TestAdminDay::initTestCase()
{
    QVERIFY2(haveTestCluster(), "PGHOST and PGPORT are not set: run the tests inside pg_virtualenv");
    QVERIFY(m_main.listening() && m_acd.listening());
    QVERIFY2(m_branch.listening(), "no listener on 127.0.0.2");

    // A fresh cluster side: no database, no logins of the day; an administrator whose password the
    // settings file can hold in its encoded form.
    QVERIFY(dropSetup(kDb, {kLogin, kAdmin}));
    const std::optional<QByteArray> password = pickStorablePassword(m_hidden.CipherKey);
    QVERIFY(password);
    m_adminPassword = *password;
    const auto admin = clusterAdmin();
    QVERIFY(admin);
    // The picked passwords are letters and digits: nothing to quote.
    QVERIFY(
        admin->execute("CREATE ROLE " + kAdmin + " LOGIN SUPERUSER PASSWORD '" + m_adminPassword + "'", {}));
    m_dataFolder = std::make_unique<ServerFolder>();
    QVERIFY(m_dataFolder->ok());

    // The installed files of the program folder; the storage mode (month files and tables) is the
    // one setting of the day that no window of the console edits.
    for (const char* name : {"stadat.mdb", "Carrier1.mdb", "mdb.bin"})
        QVERIFY2(m_home.copyInstalled(QString::fromLatin1(name)), name);
    QVERIFY(m_home.write(QStringLiteral("rufwerk.ini"), "[MSSQL]\r\nsql_mode=2\r\n"));

    m_homeScope = std::make_unique<HomeFolder>(m_home.path());
    m_manager = std::make_unique<ServiceManager>(m_home.path());
    QVERIFY(m_manager->ok());
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_monitor = std::make_unique<Monitor>();
    QVERIFY(m_monitor->Form_Load());
    QCOMPARE(m_monitor->statusText(), QStringLiteral("Status: Offline"));
}

void TestAdminDay::cleanupTestCase()
{
    m_monitor.reset();
    m_dialogs.reset();
    m_manager.reset(); // ends a service a failed step left running
    m_homeScope.reset();
    QVERIFY(dropSetup(kDb, {kLogin, kAdmin}));
}

void TestAdminDay::init()
{
    if (m_stepFailed)
        QFAIL("an earlier step failed");
}

void TestAdminDay::cleanup()
{
    m_stepFailed = m_stepFailed || QTest::currentTestFailed();
    if (QTest::currentTestFailed() && m_dialogs && !m_dialogs->boxes.isEmpty())
        qWarning("last box: %s", qPrintable(m_dialogs->boxes.last().text));
}

void TestAdminDay::sqlSetupMakesTheDatabaseAndSavesTheLogin()
{
    const MonitorControls& ui = m_monitor->ui;
    SqlSetupController& setup = *sqlSetupOf(*m_monitor);
    ui.sevText8[0]->setText(clusterServer());
    ui.sevText8[1]->setText(QString::fromLatin1(kAdmin));
    ui.sevText8[2]->setText(QString::fromLatin1(m_adminPassword));
    ui.sevText8[3]->setText(m_dataFolder->path());
    ui.sevText8[4]->setText(QString::fromLatin1(kLogin));
    ui.sevText8[5]->setText(QStringLiteral("Login-pw"));
    QTest::mouseClick(ui.Command18, Qt::LeftButton);
    QVERIFY(ui.SQL_Timer1->isActive());
    // The sequence has ended, well or with a box, once its timer is off and no step is running.
    QTRY_VERIFY_WITH_TIMEOUT(!ui.SQL_Timer1->isActive() && !setup.busy(), 60000);
    QVERIFY2(m_dialogs->boxes.isEmpty(), qPrintable(m_dialogs->boxes.value(0).text));
    QCOMPARE(ui.Label13->text(), QStringLiteral("Vorgang erfolgreich abgeschlossen."));

    // The cluster has the database and the login; the collector reads the saved login back.
    QCOMPARE(adminSelect("SELECT count(*) FROM pg_database WHERE datname = $1", {kDb}),
             QList<QByteArray>{"1"});
    QCOMPARE(adminSelect("SELECT count(*) FROM pg_roles WHERE rolname = $1", {kLogin}),
             QList<QByteArray>{"1"});
    const ServiceSettings settings =
        LoadSettings(file(QStringLiteral("rufwerk.ini")), m_hidden.CipherKey, {});
    QCOMPARE(settings.SqlServer, clusterServerText());
    QCOMPARE(settings.SqlUser, kAdmin);
    QCOMPARE(settings.SqlPassword, m_adminPassword);
    QCOMPARE(settings.SqlMode, qint16(2));
}

void TestAdminDay::settingsEditorSavesTheMainSystem()
{
    const MonitorControls& ui = m_monitor->ui;
    setIpFieldText(ui.sevText1, QStringLiteral("127.0.0.1"));
    ui.sevText2->setText(QString::number(m_main.port()));
    ui.sevText3->setText(QString::number(m_acd.port()));
    QTest::mouseClick(ui.Command8, Qt::LeftButton);
    QVERIFY(m_dialogs->boxes.isEmpty());

    const ServiceSettings settings =
        LoadSettings(file(QStringLiteral("rufwerk.ini")), m_hidden.CipherKey, {});
    QVERIFY(settings.networkMode());
    QCOMPARE(settings.PbxIp, QByteArray("127.0.0.1"));
    QCOMPARE(settings.SmdrPort, QByteArray::number(m_main.port()));
    QCOMPARE(settings.AcdPort, QByteArray::number(m_acd.port()));
    // The login saved by the set-up is still there.
    QCOMPARE(settings.SqlUser, kAdmin);
}

void TestAdminDay::branchListAddsABranch()
{
    const MonitorControls& ui = m_monitor->ui;
    ui.sevText5[1]->setText(QStringLiteral("Filiale Nord"));
    setIpFieldText(ui.sevText6[0], QStringLiteral("127.0.0.2"));
    ui.sevText6[1]->setText(QString::number(m_branch.port()));
    ui.sevText5_0->setCurrentIndex(0);
    QTest::mouseClick(ui.Command15, Qt::LeftButton);
    QVERIFY2(m_dialogs->boxes.isEmpty(), qPrintable(m_dialogs->boxes.value(0).text));
    QCOMPARE(ui.sevGrid1->rowCount(), 1);
    QCOMPARE(ui.sevGrid1->item(0, 1)->text(), QStringLiteral("001"));

    // The collector's reader of the branch table puts it on link 2.
    BranchLinkTexts links;
    QString error;
    QVERIFY2(
        LoadBranchPbxTable(file(QStringLiteral("stadat.mdb")), m_hidden.StadatDbPassword, &links, &error),
        qPrintable(error));
    QCOMPARE(links.LinkHost[2], QByteArray("127.0.0.2"));
    QCOMPARE(links.LinkPort[2], QByteArray::number(m_branch.port()));
    QVERIFY(links.LinkHost[3].isEmpty());
}

void TestAdminDay::serviceStartsThroughTheConsole()
{
    QString error;
    QVERIFY2(servicePortsFree(30000, &error), qPrintable(error));
    const MonitorControls& ui = m_monitor->ui;
    QTest::mouseClick(ui.Command1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->verbs().contains(QStringLiteral("start")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->running(), 10000);
    // One start, right after the probe that binds the unit; no failure text once the sequence ended.
    const QStringList verbs = m_manager->verbs();
    QCOMPARE(verbs.count(QStringLiteral("start")), 1);
    QCOMPARE(verbs.value(verbs.indexOf(QStringLiteral("start")) - 1), QStringLiteral("show"));
    QTRY_VERIFY_WITH_TIMEOUT(!ServiceButtons::of(*m_monitor)->sequencer().busy(), 10000);
    QCOMPARE(ui.Label1->text(), QString());

    // The collector connects to the systems the console saved; the console finds the collector and
    // colours the main system's ports and the branch row green from its link states.
    QVERIFY2(m_main.waitForConnections(1, 20000), diagnostics().constData());
    QVERIFY2(m_acd.waitForConnections(1, 10000), diagnostics().constData());
    QVERIFY2(m_branch.waitForConnections(1, 10000), diagnostics().constData());
    QTRY_COMPARE_WITH_TIMEOUT(m_monitor->statusText(),
                              QStringLiteral("Status: Verbunden  mit Kalvora-Dienst"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(fieldColour(ui.sevText2), kGreen, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(fieldColour(ui.sevText3), kGreen, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(rowColour(ui.sevGrid1, 0), kGreen, 15000);
}

void TestAdminDay::recordsReachGridFilesAndTables()
{
    Call mainCall;
    mainCall.number = "0301100001";
    Call branchCall;
    branchCall.number = "0302200001";
    branchCall.line = "201";
    m_mainLine = printLine(mainCall);
    m_branchLine = printLine(branchCall);
    m_main.sendLine(m_mainLine);
    m_branch.sendLine(m_branchLine);

    QTRY_COMPARE_WITH_TIMEOUT(gridRows(grid(), m_mainLine, 1), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(gridRows(grid(), m_branchLine, 2), 1, 20000);

    // Each record in the month file of its own system, in the months its date stamp names.
    const QList<QByteArray> numbers{numberOf(m_mainLine), numberOf(m_branchLine)};
    QCOMPARE(numbers, (QList<QByteArray>{"0301100001", "0302200001"}));
    const QList<int> onlyMain{1, 0};
    const QList<int> onlyBranch{0, 1};
    QCOMPARE(settled([&] { return counts(QStringLiteral("tk.mdb"), numbers); }, onlyMain, 10000), onlyMain);
    QCOMPARE(settled([&] { return counts(QStringLiteral("tk.001"), numbers); }, onlyBranch, 10000),
             onlyBranch);

    // Only the main system's record goes into tk of the database the set-up made.
    const QList<QByteArray> tk{numbers[0]};
    QCOMPARE(settled(
                 [] {
                     return clusterSelect("select smdr9 from tk order by id", {})
                         .value_or(QList<QByteArray>{"<no tk>"});
                 },
                 tk, 10000),
             tk);
}

void TestAdminDay::deletedBranchLosesItsMonthFilesOnly()
{
    const QStringList branchFiles = monthFiles(QStringLiteral("tk.001"));
    const QStringList mainFiles = monthFiles(QStringLiteral("tk.mdb"));
    const auto existing = [](const QStringList& files) {
        QStringList there;
        for (const QString& f : files)
            if (QFile::exists(f))
                there << f;
        return there;
    };
    QVERIFY(!existing(branchFiles).isEmpty());
    QVERIFY(!existing(mainFiles).isEmpty());
    const QStringList mainBefore = existing(mainFiles);

    BranchEditor* editor = branchEditorOf(*m_monitor);
    editor->sevGrid1_SelectBranchPbx(0);
    QTest::mouseClick(m_monitor->ui.Command16, Qt::LeftButton);
    QCOMPARE(m_dialogs->boxes.size(), 2); // both questions, answered Yes
    QCOMPARE(m_dialogs->boxes[0].kind, QStringLiteral("question"));
    m_dialogs->boxes.clear();

    QCOMPARE(existing(branchFiles), QStringList());
    QCOMPARE(existing(mainFiles), mainBefore);
    // The main system's record is still readable there.
    QCOMPARE(counts(QStringLiteral("tk.mdb"), {numberOf(m_mainLine)}), QList<int>{1});
    // The collector's reader finds no branch on link 2 any more.
    BranchLinkTexts links;
    QVERIFY(LoadBranchPbxTable(file(QStringLiteral("stadat.mdb")), m_hidden.StadatDbPassword, &links));
    QVERIFY2(links.LinkPort[2].isEmpty(), links.LinkPort[2].constData());

    // The running collector goes on storing the main system's records beside it.
    QVERIFY(m_manager->running());
    Call later;
    later.number = "0301100002";
    m_mainLater = printLine(later);
    m_main.sendLine(m_mainLater);
    QTRY_COMPARE_WITH_TIMEOUT(gridRows(grid(), m_mainLater, 1), 1, 20000);
    const QList<int> both{1, 1};
    QCOMPARE(settled(
                 [&] {
                     return counts(QStringLiteral("tk.mdb"), {numberOf(m_mainLine), numberOf(m_mainLater)});
                 },
                 both, 10000),
             both);
    QCOMPARE(existing(branchFiles), QStringList());
}

void TestAdminDay::serviceStopsThroughTheConsole()
{
    const MonitorControls& ui = m_monitor->ui;
    QTest::mouseClick(ui.Command3, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->running(), 20000);
    QCOMPARE(m_manager->exitCode(), QByteArray("0"));
    QCOMPARE(m_manager->verbs().count(QStringLiteral("stop")), 1);
    QVERIFY(m_manager->verbs().endsWith(QStringLiteral("stop")));
    QTRY_VERIFY_WITH_TIMEOUT(!ServiceButtons::of(*m_monitor)->sequencer().busy(), 10000);
    QCOMPARE(ui.Label1->text(), QString());

    // The console sees the monitor connection go and says the service is not running; the ports
    // and the branch rows are white again.
    QTRY_COMPARE_WITH_TIMEOUT(m_monitor->statusText(), QStringLiteral("Status: Dienst nicht gestartet."),
                              15000);
    QCOMPARE(fieldColour(ui.sevText2), kWhite);
    QCOMPARE(fieldColour(ui.sevText3), kWhite);
    QCOMPARE(rowColour(ui.sevGrid1, 0), kWhite);
    // The records stay in the month file and in tk after the stop.
    const QList<QByteArray> mainNumbers{numberOf(m_mainLine), numberOf(m_mainLater)};
    QCOMPARE(counts(QStringLiteral("tk.mdb"), mainNumbers), (QList<int>{1, 1}));
    QCOMPARE(clusterSelect("select smdr9 from tk order by id", {}).value_or(QList<QByteArray>{"<no tk>"}),
             mainNumbers);
}

void TestAdminDay::carrierRewriteLeavesTheMarker()
{
    QVERIFY(!QFile::exists(file(QStringLiteral("carr.tka"))));
    const EmbeddedDb carriers(file(QStringLiteral("Carrier1.mdb")), m_hidden.CarrierDbPassword,
                              carrierSchema());
    const auto names = [&carriers] {
        DbTable table;
        QStringList names;
        if (!carriers.readTable(QStringLiteral("Carrier"), &table))
            return QStringList{QStringLiteral("<unreadable>")};
        for (const QList<QByteArray>& row : table.rows)
            names << QString::fromLatin1(row.value(1));
        return names;
    };

    QTest::mouseClick(m_monitor->ui.Coolbar1Button[0], Qt::LeftButton);
    QPointer<CarrierForm> window = openCarrierWindow();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    // Two carriers added, the second sorting first; each reaches the file at once, in the order added.
    const QList<std::pair<QString, QString>> added{{QStringLiteral("Zweite"), QStringLiteral("0200")},
                                                   {QStringLiteral("Erste"), QStringLiteral("0100")}};
    for (const auto& [name, prefix] : added) {
        for (QLineEdit* field : {window->txtFeld[1], window->txtFeld[2]})
            field->clear();
        QTest::keyClicks(window->txtFeld[1], name);
        QTest::keyClicks(window->txtFeld[2], prefix);
        QTest::mouseClick(window->cmdHinzufuegen, Qt::LeftButton);
    }
    QCOMPARE(names(), (QStringList{"Zweite", "Erste"}));

    // The close button rewrites the table in the grid's order and marks the change for the collector.
    QTest::mouseClick(window->roCommand1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window || !window->isVisible(), 10000);
    QVERIFY2(m_dialogs->boxes.isEmpty(), qPrintable(m_dialogs->boxes.value(0).text));
    QCOMPARE(names(), (QStringList{"Erste", "Zweite"}));
    QVERIFY(QFile::exists(file(QStringLiteral("carr.tka"))));
    QCOMPARE(m_home.read(QStringLiteral("carr.tka")), QByteArray());
}

QTEST_MAIN(TestAdminDay)
#include "tst_admin_day.moc"
