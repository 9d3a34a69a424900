// Tab "MS SQL" of the main window against the shared test cluster: the set-up sequence creating
// kalvora_db1 and its login, and the collector storing a record with the settings it saved.
#include "ConsoleTestSupport.h"
#include "CryptText.h"
#include "HiddenValues.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "Recorders.h"
#include "SetupCluster.h"
#include "TestSupport.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "shared/ConsoleValues.h"
#include "shared/Monitor.h"
#include "sql/SqlSetup.h"
#include "sql/SqlSetupSteps.h"
#include "sql/SqlStorage.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace rufwerk;
using namespace rufwerk::test;

namespace {

// The database the set-up creates; wholeSequenceThenTheCollectorStores checks that SqlDatabase
// names it.
const QByteArray kDb = "kalvora_db1";
// Every role a test may create; init and cleanup drop all of them together with kDb, so no test
// sees another's leftovers.
const QList<QByteArray> kRoles{"kalvora_setup_gui", "kalvora_setup_gui2", "kalvora_setup_admin"};
// kAdmin is also in kRoles, so the superuser init creates is dropped again by cleanup.
const QByteArray kAdmin = "kalvora_setup_admin";

// A started main window on a temporary program folder, its boxes recorded.
struct Console {
    ProgramFolder folder;
    // Members are built in declaration order, and this one needs folder.path(), so it must follow
    // folder.
    HomeFolder home{folder.path()};
    ScriptedDialogs dialogs;
    Monitor monitor;
    // started holds Form_Load's result; every test checks it before using the window.
    bool started = monitor.Form_Load();

    SqlSetupController& setup() { return *sqlSetupOf(monitor); }
    // The tests run the ticks themselves: the real timer must not add one while a slow step runs.
    // One tick of SQL_Timer1, waited for until its step's server work has ended.
    bool tick()
    {
        // Runs one step directly, then waits up to 60 seconds for busy() to turn false; a timeout
        // returns false, which the tests' QVERIFY turns into a failure.
        setup().SQL_Timer1_Timer();
        return QTest::qWaitFor([this] { return !setup().busy(); }, 60000);
    }
    // An hour's interval keeps the real timer from firing during a test while leaving it active,
    // so isActive still shows whether the sequence runs.
    void tickOnlyByHand() { monitor.ui.SQL_Timer1->setInterval(3600 * 1000); }
    // Fields by index as fill sets them: 0 server, 1 user, 2 password, 3 data folder, 4 login, 5
    // login password; 6 is also filled by a listed server.
    QLineEdit* field(int i) { return monitor.ui.sevText8[size_t(i)]; }
    void fill(const QString& server, const QString& user, const QString& password, const QString& dataFolder,
              const QString& login, const QString& loginPassword)
    {
        field(0)->setText(server);
        field(1)->setText(user);
        field(2)->setText(password);
        field(3)->setText(dataFolder);
        field(4)->setText(login);
        field(5)->setText(loginPassword);
    }
    QByteArray saved(const QByteArray& key) const
    {
        return ReadIniValue(folder.file("rufwerk.ini"), "MSSQL", key, "<none>");
    }
};

// The set-up login typed into the tab: an administrator of the cluster whose password the settings
// file can hold in its encoded form.
QString clusterUser()
{
    return QString::fromLatin1(kAdmin);
}

} // namespace

class TestSqlSetup final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QFAIL in initTestCase stops the whole run with this one message instead of every test
        // failing in init.
        if (!haveTestCluster())
            QFAIL("PGHOST and PGPORT are not set: run the tests inside pg_virtualenv (scripts/test)");
    }
    void init()
    {
        // Before each test, leftovers of an earlier run are dropped, then the superuser the tab
        // logs in with is created afresh.
        QVERIFY(dropSetup(kDb, kRoles));
        const auto admin = clusterAdmin();
        QVERIFY(admin && !storableSetupPassword().isEmpty());
        // The candidates are letters, digits and "-": nothing to quote.
        QVERIFY(admin->execute("CREATE ROLE " + kAdmin + " LOGIN SUPERUSER PASSWORD '" +
                                   storableSetupPassword().toLatin1() + "'",
                               {}));
    }
    void cleanup() { QVERIFY(dropSetup(kDb, kRoles)); }

    void createRefusesWithoutServerOrLocalFolder_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<QString>("message");
        const QString noServer = QStringLiteral("Bitte geben Sie ein MS-SQL Server an.");
        const QString badFolder = QStringLiteral("Bitte geben Sie ein gültiges Datenbankverzeichnis ein.");
        // Only an absolute local path is accepted: relative, network-share, drive-letter and
        // quoted folders all give the folder message.
        QTest::newRow("no server") << QString() << QStringLiteral("/srv/db") << noServer;
        QTest::newRow("server of blanks") << QStringLiteral("   ") << QStringLiteral("/srv/db") << noServer;
        QTest::newRow("empty folder") << QStringLiteral("localhost") << QString() << badFolder;
        QTest::newRow("folder of blanks")
            << QStringLiteral("localhost") << QStringLiteral("   ") << badFolder;
        QTest::newRow("relative folder")
            << QStringLiteral("localhost") << QStringLiteral("srv/db") << badFolder;
        QTest::newRow("network share")
            << QStringLiteral("localhost") << QStringLiteral("//server/share") << badFolder;
        QTest::newRow("drive letter")
            << QStringLiteral("localhost") << QStringLiteral("C:\\daten") << badFolder;
        QTest::newRow("quote") << QStringLiteral("localhost") << QStringLiteral("'/srv'") << badFolder;
    }
    void createRefusesWithoutServerOrLocalFolder()
    {
        QFETCH(QString, server);
        QFETCH(QString, dataFolder);
        QFETCH(QString, message);
        Console c;
        QVERIFY(c.started);
        c.fill(server, clusterUser(), storableSetupPassword(), dataFolder,
               QStringLiteral("kalvora_setup_gui"), "x");
        QTest::mouseClick(c.monitor.ui.Command18, Qt::LeftButton);
        // Exactly one box, and nothing started: no timer, no progress text and no SQL_Server
        // written.
        QCOMPARE(c.dialogs.boxes.size(), 1);
        QCOMPARE(c.dialogs.boxes[0].title, AppTitle);
        QCOMPARE(c.dialogs.boxes[0].text, message);
        QVERIFY(!c.monitor.ui.SQL_Timer1->isActive());
        QCOMPARE(c.monitor.ui.Label13->text(), QString());
        QCOMPARE(c.saved("SQL_Server"), QByteArray("<none>"));
    }

    void createStartsTheTimerWithAFolderEndingInSlash_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("used");
        // Blanks around the folder are cut and a slash is added only when missing; "/" stays "/".
        QTest::newRow("slash added") << QStringLiteral(" /srv/db ") << QStringLiteral("/srv/db/");
        QTest::newRow("slash kept") << QStringLiteral("/srv/db/") << QStringLiteral("/srv/db/");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
    }
    void createStartsTheTimerWithAFolderEndingInSlash()
    {
        QFETCH(QString, typed);
        QFETCH(QString, used);
        Console c;
        QVERIFY(c.started);
        // Server and folder are enough to start; user, password and login may still be empty at
        // the press.
        c.fill(QStringLiteral("localhost"), QString(), QString(), typed, QString(), QString());
        QTest::mouseClick(c.monitor.ui.Command18, Qt::LeftButton);
        QVERIFY(c.dialogs.boxes.isEmpty());
        QCOMPARE(c.setup().SqlDataFolder(), used);
        QVERIFY(c.monitor.ui.SQL_Timer1->isActive());
        // The sequence starts at step 0 with one step every 2000 ms.
        QCOMPARE(c.monitor.ui.SQL_Timer1->interval(), 2000);
        QCOMPARE(c.setup().SqlSetupStep(), 0);
        QCOMPARE(c.monitor.ui.Label13->text(), QStringLiteral("Datenbank wird angelegt"));
    }

    void listedServerFillsBothFields()
    {
        Console c;
        QVERIFY(c.started);
        QTest::mouseClick(c.monitor.ui.Command17, Qt::LeftButton);
        QVERIFY(c.dialogs.boxes.isEmpty());
        const auto found = c.monitor.ui.List1->findItems(clusterServer(), Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        QListWidget* list = c.monitor.ui.List1;
        c.monitor.show();
        // The window must be shown with tab index 5 current, so the item has a place on screen to
        // be clicked.
        c.monitor.ui.sevTabStrip1->setCurrentIndex(5);
        list->scrollToItem(found[0]);
        // The item is clicked at its centre on the viewport, as a user would, and must copy the
        // server into fields 0 and 6.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
        QCOMPARE(c.field(0)->text(), clusterServer());
        QCOMPARE(c.field(6)->text(), clusterServer());
    }

    void connectionTestShowsItsResultAndSavesNothing_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("works");
        QTest::newRow("right password") << storableSetupPassword() << true;
        // The quote, backslash and semicolon must reach the server as password letters and fail
        // only its authentication.
        QTest::newRow("wrong password") << QStringLiteral("wrong'\\;") << false;
    }
    void connectionTestShowsItsResultAndSavesNothing()
    {
        QFETCH(QString, password);
        QFETCH(bool, works);
        Console c;
        QVERIFY(c.started);
        c.fill(clusterServer(), clusterUser(), password, QString(), QString(), QString());
        QTest::mouseClick(c.monitor.ui.Command19, Qt::LeftButton);
        // Command19 runs the test in the background: busy() is true right after the click and is
        // polled until it ends.
        QVERIFY(c.setup().busy());
        QTRY_VERIFY_WITH_TIMEOUT(!c.setup().busy(), 60000);
        if (works)
            QCOMPARE(c.monitor.ui.Label14->text(), QStringLiteral("Anmeldung erfolgreich"));
        else
            QVERIFY2(c.monitor.ui.Label14->text().contains(QStringLiteral("password authentication failed")),
                     qPrintable(c.monitor.ui.Label14->text()));
        // A screen reader reads the result, not the label's name.
        QCOMPARE(announcedName(c.monitor.ui.Label14), c.monitor.ui.Label14->text());
        QVERIFY(c.dialogs.boxes.isEmpty());
        // Not even a settings file exists: a connection test writes nothing, whatever its outcome.
        QVERIFY(!QFile::exists(c.folder.file("rufwerk.ini")));
    }

    // The whole sequence, one step per tick; then the collector logs in with what was saved and
    // stores a record into tk of the new database. A second run fails at step 1 and runs nothing
    // else.
    void wholeSequenceThenTheCollectorStores()
    {
        ServerFolder dataFolder;
        QVERIFY(dataFolder.ok());
        Console c;
        QVERIFY(c.started);
        c.tickOnlyByHand();
        QCOMPARE(SqlDatabase, QString::fromLatin1(kDb));
        // A quote, a backslash and a semicolon in the login password must pass through every step
        // intact; the later TestSqlConnection logs in with exactly this text.
        const QString loginPassword = QStringLiteral("p'w\\;x");
        c.fill(clusterServer(), clusterUser(), storableSetupPassword(), dataFolder.path(),
               QString::fromLatin1(kRoles[0]), loginPassword);
        QTest::mouseClick(c.monitor.ui.Command18, Qt::LeftButton);
        const QStringList progress{"Datenbank wird angelegt", "Datenbank wird angelegt",
                                   "Datenbankbenutzer wird angelegt", "Datenbankbenutzer wird angelegt",
                                   "Vorgang erfolgreich abgeschlossen."};
        // Five ticks, one step each; the label after each tick is the matching entry of progress,
        // and SQL_Server is written only by the fifth.
        for (int step = 1; step <= 5; ++step) {
            QVERIFY(c.monitor.ui.SQL_Timer1->isActive());
            QVERIFY(c.tick());
            QVERIFY2(c.dialogs.boxes.isEmpty(), qPrintable(c.dialogs.boxes.value(0).text));
            QCOMPARE(c.monitor.ui.Label13->text(), progress[step - 1]);
            QCOMPARE(announcedName(c.monitor.ui.Label13), progress[step - 1]);
            if (step < 5)
                QCOMPARE(c.saved("SQL_Server"), QByteArray("<none>"));
        }
        // After the last step the timer stops and the step counter is back at 0.
        QVERIFY(!c.monitor.ui.SQL_Timer1->isActive());
        QCOMPARE(c.setup().SqlSetupStep(), 0);
        // rolsuper reading "true" shows that the created login ends up a superuser.
        QCOMPARE(adminSelect("SELECT rolsuper::text FROM pg_roles WHERE rolname = $1", {kRoles[0]}),
                 QList<QByteArray>{"true"});
        // The check is negated because a step result holding no error tests false: the new login
        // must log in with its password.
        QVERIFY(!sync::TestSqlConnection(clusterServer(), QString::fromLatin1(kRoles[0]), loginPassword));

        // The collector's side: its own settings reader and SQL storage on the saved file.
        QCOMPARE(c.saved("SQL_Server"), clusterServer().toLocal8Bit());
        const ServiceSettings settings =
            LoadSettings(programFile(QStringLiteral("rufwerk.ini")), HiddenValues::build().CipherKey, {});
        // The collector logs in as the set-up login typed into field 1, not as the login the
        // sequence created.
        QCOMPARE(settings.SqlUser, kAdmin);
        QCOMPARE(settings.SqlPassword, storableSetupPassword().toLatin1());
        // A fixed clock makes the stored record independent of when the test runs.
        ManualClock clock(at(2026, 12, 16, 14, 30));
        RecordingEventLog log;
        SqlStorage storage(settings, HiddenValues::build().CipherKey, clock, log);
        storage.EnsureTkTable();
        SqlRecord record;
        // Elements get e0, e1 and so on, so reading e5 from smdr5 shows element 5 landed in that
        // column.
        for (qsizetype i = 0; i < qsizetype(record.element.size()); ++i)
            record.element[size_t(i)] = "e" + QByteArray::number(i);
        storage.WriteRecordToSql(record);
        QVERIFY2(log.entries.isEmpty(), log.entries.isEmpty() ? "" : log.entries[0].text.constData());
        QCOMPARE(adminSelect("SELECT smdr5 FROM tk", {}, kDb), QList<QByteArray>{"e5"});

        // Second run, with another login typed: step 1 fails with the server's words, nothing else runs.
        c.field(4)->setText(QString::fromLatin1(kRoles[1]));
        QTest::mouseClick(c.monitor.ui.Command18, Qt::LeftButton);
        QVERIFY(c.tick());
        QCOMPARE(c.dialogs.boxes.size(), 1);
        // 42P04 is PostgreSQL's code for a database that already exists.
        QVERIFY2(c.dialogs.boxes[0].text.startsWith(QStringLiteral("Fehler: 42P04\n")),
                 qPrintable(c.dialogs.boxes[0].text));
        QVERIFY(c.dialogs.boxes[0].text.contains(QStringLiteral("kalvora_db1")));
        QVERIFY(!c.monitor.ui.SQL_Timer1->isActive());
        QCOMPARE(c.setup().SqlSetupStep(), 0);
        // The label still shows step 1's text, since no later step ran.
        QCOMPARE(c.monitor.ui.Label13->text(), QStringLiteral("Datenbank wird angelegt"));
        QCOMPARE(adminSelect("SELECT count(*) FROM pg_roles WHERE rolname = $1", {kRoles[1]}),
                 QList<QByteArray>{"0"});
    }

    // Step 3 looks at the login field as it is then and at the login taken at the press.
    void stepThreeDecides_data()
    {
        QTest::addColumn<QString>("loginAtPress");
        QTest::addColumn<QString>("loginAtStep3");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("no login: settings saved, sequence ends") << QString() << QString() << true << false;
        QTest::newRow("login field emptied meanwhile: saved, ends")
            << QString::fromLatin1(kRoles[0]) << QStringLiteral("  ") << true << false;
        QTest::newRow("login typed only after the press: ends unsaved")
            << QString() << QString::fromLatin1(kRoles[0]) << false << false;
        QTest::newRow("login: created, sequence goes on")
            << QString::fromLatin1(kRoles[0]) << QString::fromLatin1(kRoles[0]) << false << true;
    }
    void stepThreeDecides()
    {
        QFETCH(QString, loginAtPress);
        QFETCH(QString, loginAtStep3);
        QFETCH(bool, saved);
        QFETCH(bool, goesOn);
        ServerFolder dataFolder;
        QVERIFY(dataFolder.ok());
        Console c;
        QVERIFY(c.started);
        c.tickOnlyByHand();
        c.fill(clusterServer(), clusterUser(), storableSetupPassword(), dataFolder.path(), loginAtPress,
               QStringLiteral("pw"));
        QTest::mouseClick(c.monitor.ui.Command18, Qt::LeftButton);
        QVERIFY(c.tick());
        QVERIFY(c.tick());
        // Field 4 is changed between the second and third tick, so step 3 sees the new text while
        // the login taken at the press stays as it was.
        c.field(4)->setText(loginAtStep3);
        QVERIFY(c.tick());
        QVERIFY2(c.dialogs.boxes.isEmpty(), qPrintable(c.dialogs.boxes.value(0).text));
        // The database exists in every row: steps 1 and 2 ran before the decision.
        QCOMPARE(adminSelect("SELECT count(*) FROM pg_database WHERE datname = $1", {kDb}),
                 QList<QByteArray>{"1"});
        QCOMPARE(c.monitor.ui.SQL_Timer1->isActive(), goesOn);
        // Going on leaves the counter at 3 for the next tick; ending sets it back to 0.
        QCOMPARE(c.setup().SqlSetupStep(), goesOn ? 3 : 0);
        QCOMPARE(c.saved("SQL_Server") != "<none>", saved);
        QCOMPARE(adminSelect("SELECT count(*) FROM pg_roles WHERE rolname = $1", {kRoles[0]}),
                 QList<QByteArray>{goesOn ? "1" : "0"});
    }

    // A press while the sequence runs takes the fields again and goes on from the current step.
    void pressWhileRunningGoesOn()
    {
        ServerFolder dataFolder;
        QVERIFY(dataFolder.ok());
        Console c;
        QVERIFY(c.started);
        c.tickOnlyByHand();
        c.fill(clusterServer(), clusterUser(), storableSetupPassword(), dataFolder.path(),
               QString::fromLatin1(kRoles[0]), QStringLiteral("pw"));
        QTest::mouseClick(c.monitor.ui.Command18, Qt::LeftButton);
        QVERIFY(c.tick());
        QVERIFY(c.tick());
        c.field(4)->setText(QString::fromLatin1(kRoles[1]));
        // The second press takes kRoles[1] from the fields but keeps the step at 2 instead of
        // starting over.
        QTest::mouseClick(c.monitor.ui.Command18, Qt::LeftButton);
        QCOMPARE(c.setup().SqlSetupStep(), 2);
        QVERIFY(c.tick());
        QVERIFY(c.dialogs.boxes.isEmpty());
        // Only kRoles[1] exists, so step 3 used the login taken at the second press.
        QCOMPARE(adminSelect("SELECT rolname FROM pg_roles WHERE rolname LIKE 'kalvora_setup_gui%'", {}),
                 QList<QByteArray>{kRoles[1]});

        // A press while a step's server work is under way: the window stays live, the timer waits
        // for the step, then the sequence goes on.
        c.setup().SQL_Timer1_Timer();
        QVERIFY(c.setup().busy());
        // The timer stays stopped while a step's server work runs.
        QVERIFY(!c.monitor.ui.SQL_Timer1->isActive());
        QTest::mouseClick(c.monitor.ui.Command18, Qt::LeftButton);
        // The press neither restarts the timer nor moves the step on while the step is busy.
        QVERIFY(!c.monitor.ui.SQL_Timer1->isActive());
        QCOMPARE(c.setup().SqlSetupStep(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(!c.setup().busy(), 60000);
        // The timer runs again only once the step has reported.
        QVERIFY(c.monitor.ui.SQL_Timer1->isActive());
        QVERIFY(c.dialogs.boxes.isEmpty());
    }
};

QTEST_MAIN(TestSqlSetup)
#include "tst_sqlsetup.moc"
