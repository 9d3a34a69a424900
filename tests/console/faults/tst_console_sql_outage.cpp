// The SQL set-up of tab "MS SQL" against a server of the test's own that goes down during the
// sequence: no crash, the window answers, a clear error box, the sequence ends, the settings file
// keeps no half-written SQL section, and with the server back a new run goes as far as it can.
#include "ConsoleTestSupport.h"
#include "CryptText.h"
#include "HiddenValues.h"
#include "IniFile.h"
#include "SetupCluster.h"
#include "TestSupport.h"
#include "ThrowawayCluster.h"
#include "app/ConsoleValues.h"
#include "app/Monitor.h"
#include "sql/SqlSetup.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace rufwerk;
using namespace rufwerk::test;

namespace {

// The settings file as an administrator left it before the set-up: no SQL section yet.
const QByteArray kSettings = "[Einstellungen]\r\nIP_Adresse=127.0.0.1\r\n";

// The server trusts every login; the password typed is one the settings file can hold encoded.
struct Console {
    ProgramFolder folder;
    bool written = folder.write(QStringLiteral("rufwerk.ini"), kSettings);
    HomeFolder home{folder.path()};
    ScriptedDialogs dialogs;
    Monitor monitor;
    bool started = monitor.Form_Load();

    SqlSetupController& setup() { return *sqlSetupOf(monitor); }
    bool tick()
    {
        setup().SQL_Timer1_Timer();
        return QTest::qWaitFor([this] { return !setup().busy(); }, 20000);
    }
    QLineEdit* field(int i) { return monitor.ui.sevText8[size_t(i)]; }
};

} // namespace

class TestConsoleSqlOutage final : public QObject {
    Q_OBJECT

private slots:
    void serverStoppedDuringTheSequence_data()
    {
        QTest::addColumn<int>("stepsBeforeStop");
        QTest::addColumn<QString>("progressAtFailure");
        QTest::addColumn<bool>("rerunCompletes");
        // Step 1 creates the database; step 2 only waits; step 3 creates the login.
        QTest::newRow("stopped before step 1: rerun creates everything")
            << 0 << QStringLiteral("Datenbank wird angelegt") << true;
        QTest::newRow("stopped after step 1 made the database: rerun stops at step 1")
            << 2 << QStringLiteral("Datenbankbenutzer wird angelegt") << false;
    }
    void serverStoppedDuringTheSequence()
    {
        QFETCH(int, stepsBeforeStop);
        QFETCH(QString, progressAtFailure);
        QFETCH(bool, rerunCompletes);

        ThrowawayCluster cluster;
        QString error;
        QVERIFY2(cluster.create(&error), qPrintable(error));
        QVERIFY2(cluster.start(&error), qPrintable(error));
        ServerFolder dataFolder;
        QVERIFY(dataFolder.ok());

        Console c;
        QVERIFY(c.written && c.started);
        // The ticks are run here: the real timer must not add one.
        c.monitor.ui.SQL_Timer1->setInterval(3600 * 1000);
        const QString server =
            QStringLiteral("%1,%2").arg(QString::fromLatin1(cluster.host())).arg(cluster.port());
        c.field(0)->setText(server);
        c.field(1)->setText(QStringLiteral("postgres"));
        QVERIFY(!storableSetupPassword().isEmpty());
        c.field(2)->setText(storableSetupPassword());
        c.field(3)->setText(dataFolder.path());
        c.field(4)->setText(QStringLiteral("kalvora_outage"));
        c.field(5)->setText(QStringLiteral("pw"));
        QTest::mouseClick(c.monitor.ui.Command18, Qt::LeftButton);
        for (int step = 1; step <= stepsBeforeStop; ++step)
            QVERIFY(c.tick());
        QVERIFY2(c.dialogs.boxes.isEmpty(), qPrintable(c.dialogs.boxes.value(0).text));
        QCOMPARE(c.setup().SqlSetupStep(), stepsBeforeStop);

        QVERIFY2(cluster.stop(&error), qPrintable(error));
        QVERIFY(c.tick());
        QCOMPARE(c.dialogs.boxes.size(), 1);
        QCOMPARE(c.dialogs.boxes[0].title, AppTitle);
        QVERIFY2(c.dialogs.boxes[0].text.startsWith(QStringLiteral("Fehler: ")) &&
                     !c.dialogs.boxes[0].text.section(QLatin1Char('\n'), 1).trimmed().isEmpty(),
                 qPrintable(c.dialogs.boxes[0].text));
        QVERIFY(!c.monitor.ui.SQL_Timer1->isActive());
        QCOMPARE(c.setup().SqlSetupStep(), 0);
        QCOMPARE(c.monitor.ui.Label13->text(), progressAtFailure);
        QCOMPARE(c.folder.read(QStringLiteral("rufwerk.ini")), kSettings);

        // The window answers: events are handled and another control still works.
        QCoreApplication::processEvents();
        c.monitor.ui.Label14->clear();
        QTest::mouseClick(c.monitor.ui.Command19, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !c.setup().busy(); }, 20000));
        QVERIFY(!c.monitor.ui.Label14->text().isEmpty());
        QCOMPARE(c.dialogs.boxes.size(), 1);
        QVERIFY(!c.monitor.ui.SQL_Timer1->isActive());

        // The server back: a new run goes as far as the server's state lets it.
        QVERIFY2(cluster.start(&error), qPrintable(error));
        QTest::mouseClick(c.monitor.ui.Command18, Qt::LeftButton);
        for (int step = 1; step <= 5 && c.monitor.ui.SQL_Timer1->isActive(); ++step)
            QVERIFY(c.tick());
        QVERIFY(!c.monitor.ui.SQL_Timer1->isActive());
        if (rerunCompletes) {
            QVERIFY2(c.dialogs.boxes.size() == 1, qPrintable(c.dialogs.boxes.last().text));
            QCOMPARE(c.monitor.ui.Label13->text(), QStringLiteral("Vorgang erfolgreich abgeschlossen."));
            QCOMPARE(
                ReadIniValue(c.folder.file(QStringLiteral("rufwerk.ini")), "MSSQL", "SQL_Server", "<none>"),
                server.toLocal8Bit());
        } else {
            QCOMPARE(c.dialogs.boxes.size(), 2);
            QVERIFY2(c.dialogs.boxes[1].text.startsWith(QStringLiteral("Fehler: 42P04\n")),
                     qPrintable(c.dialogs.boxes[1].text));
            QCOMPARE(c.folder.read(QStringLiteral("rufwerk.ini")), kSettings);
        }
    }
};

QTEST_MAIN(TestConsoleSqlOutage)
#include "tst_console_sql_outage.moc"
