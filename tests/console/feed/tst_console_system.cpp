// The console's live monitor against the real rufwerk_svc and simulated telephone systems: records
// reach Grid1, link states colour the port boxes and the branch rows, a stopped service is seen
// and a started one found again. The service binds its fixed ports (run under the ports lock).
#include "ConsoleTestSupport.h"
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"
#include "ServiceRig.h"
#include "SimulatedPbx.h"
#include "TestSupport.h"
#include "feed/MonitorClient.h"
#include "feed/RecordGridModel.h"
#include "shared/Monitor.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace rufwerk;
using namespace rufwerk::test;

namespace {

// Whether Grid1 holds the record of the sent line with that type, whatever its date stamp.
bool shows(const RecordGridModel* model, const QByteArray& sentLine, int link, const QString& type)
{
    const QByteArray rest = expectedQueuedRest(sentLine, link);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QByteArray data = model->rowAt(row).data.toLatin1();
        if (stampDate(data) && data.mid(8) == rest && model->rowAt(row).type == type)
            return true;
    }
    return false;
}

const QString kConnected = QStringLiteral("Status: Verbunden  mit Kalvora-Dienst");

} // namespace

class TestConsoleSystem final : public QObject {
    Q_OBJECT

private slots:
    void liveMonitorFollowsTheService()
    {
        SimulatedPbx main;
        SimulatedPbx acd;
        SimulatedPbx branch1;
        SimulatedPbx branch2;
        ProgramFolder home;
        for (const char* name : {"stadat.mdb", "Carrier1.mdb", "mdb.bin"})
            QVERIFY2(home.copyInstalled(QString::fromLatin1(name)), name);
        const EmbeddedDb stadat(home.file(QStringLiteral("stadat.mdb")),
                                HiddenValues::build().StadatDbPassword, stadatSchema());
        for (const SimulatedPbx* branch : {&branch1, &branch2})
            QVERIFY(stadat.appendRow(QStringLiteral("Niederlassung"), {"name1", "benname", "pw", "aktiv"},
                                     {"Filiale", "127.0.0.1", QByteArray::number(branch->port()), "1"}));
        QVERIFY(home.write(
            QStringLiteral("rufwerk.ini"),
            "[Einstellungen]\r\ncom=0\r\nPBX_IP=127.0.0.1\r\nKVR_Port=" + QByteArray::number(main.port()) +
                "\r\nACD_Port=" + QByteArray::number(acd.port()) +
                "\r\nbuffer=0\r\npelvanto=0\r\n[MSSQL]\r\nsql_mode=0\r\n"));

        auto service = std::make_unique<ServiceProcess>(home.path());
        QString error;
        QVERIFY2(startWhenPortsFree(*service, &error), qPrintable(error));

        // The console runs on its own timers, as a user would start it.
        HomeFolder consoleHome(home.path());
        ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        monitor.ui.Timer2->stop(); // the service probe is not under test here
        MonitorClient* client = monitorClientOf(monitor);
        QTRY_COMPARE_WITH_TIMEOUT(monitor.statusText(), kConnected, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(monitor.ui.sevGrid1->rowCount(), 2, 5000);

        QVERIFY2(main.waitForConnections(1, 20000), service->diagnostics().constData());
        QVERIFY(acd.waitForConnections(1, 10000));
        QVERIFY(branch1.waitForConnections(1, 10000));
        QVERIFY(branch2.waitForConnections(1, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(fieldColour(monitor.ui.sevText2), kGreen, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(rowColour(monitor.ui.sevGrid1, 0), kGreen, 15000);
        QCOMPARE(fieldColour(monitor.ui.sevText3), kGreen);
        QCOMPARE(rowColour(monitor.ui.sevGrid1, 1), kGreen);

        const QByteArray mainLine = printLine(Call{});
        Call branchCall;
        branchCall.number = "0302299";
        const QByteArray branchLine = printLine(branchCall);
        main.sendLine(mainLine);
        branch2.sendLine(branchLine);
        QTRY_VERIFY_WITH_TIMEOUT(shows(client->model(), mainLine, 1, QStringLiteral("SMDR_1")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(shows(client->model(), branchLine, 3, QStringLiteral("SMDR_3")), 15000);

        branch1.drop(); // the first branch's link goes down, the second stays up
        QTRY_COMPARE_WITH_TIMEOUT(rowColour(monitor.ui.sevGrid1, 0), kWhite, 15000);
        QCOMPARE(rowColour(monitor.ui.sevGrid1, 1), kGreen);

        QVERIFY2(service->stop(15000, &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(monitor.statusText(), QStringLiteral("Status: Offline"), 5000);
        QCOMPARE(fieldColour(monitor.ui.sevText2), kWhite);
        QTRY_COMPARE_WITH_TIMEOUT(monitor.statusText(), QStringLiteral("Status: Dienst nicht gestartet."),
                                  10000);
        // The watchdog's own text follows on the next tick (the language file may answer with the
        // start state's lower-case line: its keys match without regard to case).
        QTRY_VERIFY_WITH_TIMEOUT(
            monitor.statusText().compare(QStringLiteral("Status: Keine Verbindung zum Dienst"),
                                         Qt::CaseInsensitive) == 0,
            5000);

        service = std::make_unique<ServiceProcess>(home.path());
        QVERIFY2(startWhenPortsFree(*service, &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(monitor.statusText(), kConnected, 15000);
        QVERIFY2(service->stop(15000, &error), qPrintable(error));
    }
};

QTEST_MAIN(TestConsoleSystem)
#include "tst_console_system.moc"
