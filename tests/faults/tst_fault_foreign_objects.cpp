// Database files holding what the programs do not make, given to the real program, as the old
// service account (which holds the built-in keys) could leave them. What must survive: the process
// and its main link; the branch table refused whole (no branch link, not its rows) with one
// event-log entry; a refused month file keeps its records until a usable one takes them; and the
// refused files keep every byte.
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "ForeignObjects.h"
#include "HiddenValues.h"
#include "ServiceRun.h"
#include "TestSupport.h"
#include "storage/MonthFiles.h"

#include <QDate>
#include <QFile>
#include <QTest>

using namespace rufwerk;

class TestFaultForeignObjects final : public QObject {
    Q_OBJECT
private slots:
    void branchTableWithATriggerGivesNoBranchLinks();
    void refusedMonthFileKeepsItsRecords();
};

void TestFaultForeignObjects::branchTableWithATriggerGivesNoBranchLinks()
{
    test::SimulatedPbx main;
    test::SimulatedPbx branch;
    test::ProgramFolder home;
    test::ProgramFolder logs;
    QVERIFY(test::prepareNetworkHome(home, main.port()));
    const HiddenValues hidden = HiddenValues::build();
    const QString stadat = home.file(QStringLiteral("stadat.mdb"));
    QVERIFY(EmbeddedDb(stadat, hidden.StadatDbPassword, stadatSchema())
                .appendRow(QStringLiteral("Niederlassung"),
                           {QStringLiteral("name1"), QStringLiteral("benname"), QStringLiteral("pw")},
                           {"Filiale", "127.0.0.1", QByteArray::number(branch.port())}));
    QString shown;
    QVERIFY(test::plantForeignObject(stadat, hidden.StadatDbPassword, QStringLiteral("Niederlassung"),
                                     test::ForeignObject::Trigger, &shown));
    const QByteArray before = home.read(QStringLiteral("stadat.mdb"));

    test::ServiceRun service(home.path(), logs.file(QStringLiteral("eventlog.txt")));
    QVERIFY(service.start());
    test::MonitorClient monitor;
    QVERIFY(monitor.connectToService(10000));
    QVERIFY(main.waitForConnections(1, 20000));
    main.sendLine(test::numberedLine(1));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(1), 10000);
    // The links of one reconnect tick open together: the main one is up, a branch one would be.
    QTRY_VERIFY_WITH_TIMEOUT(monitor.linkStatusCount() >= 2, 30000);
    QCOMPARE(branch.connectedCount(), 0);
    QVERIFY2(service.running(), service.output().constData());

    const QByteArray entry =
        "1 109 Branch telephone systems not loaded, no branch links: stadat.mdb: holds what "
        "the programs do not make (" +
        shown.toUtf8() + "); the file is not used\n";
    QCOMPARE(logs.read(QStringLiteral("eventlog.txt")).count(entry), 1);
    QVERIFY(service.stop());
    QCOMPARE(home.read(QStringLiteral("stadat.mdb")), before);
}

// This month's file holds a view: the records are kept (one event-log entry), and once the
// administrator has put the file aside, they reach a new month file in their order.
void TestFaultForeignObjects::refusedMonthFileKeepsItsRecords()
{
    test::SimulatedPbx main;
    test::ProgramFolder home;
    test::ProgramFolder logs;
    QVERIFY(test::prepareNetworkHome(home, main.port()));
    const QString monthFile = MonthFiles::MonthFileNameFor(QDate::currentDate(), QStringLiteral("tk.mdb"));
    QVERIFY(QFile::copy(home.file(QStringLiteral("mdb.bin")), home.file(monthFile)));
    QString shown;
    QVERIFY(test::plantForeignObject(home.file(monthFile), HiddenValues::build().MonthFileDbPassword,
                                     QStringLiteral("tk"), test::ForeignObject::View, &shown));
    const QByteArray refusedBytes = home.read(monthFile);

    test::ServiceRun service(home.path(), logs.file(QStringLiteral("eventlog.txt")));
    QVERIFY(service.start());
    test::MonitorClient monitor;
    QVERIFY(monitor.connectToService(10000));
    QVERIFY(main.waitForConnections(1, 20000));
    for (int n = 1; n <= 2; ++n)
        main.sendLine(test::numberedLine(n));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(2), 10000);
    const QByteArray refusal =
        "Month file " + monthFile.toUtf8() + " cannot be written (" + monthFile.toUtf8() +
        ": holds what the programs do not make (" + shown.toUtf8() +
        "); the file is not used); its call records are kept and written when it can be\n";
    QTRY_VERIFY2_WITH_TIMEOUT(logs.read(QStringLiteral("eventlog.txt")).count(refusal) == 1,
                              logs.read(QStringLiteral("eventlog.txt")).constData(), 10000);
    QCOMPARE(home.read(monthFile), refusedBytes);
    QCOMPARE(test::mainMonthFileRows(home.path(), monitor.received()).value_or(QList<QByteArray>{}).size(),
             0);
    QVERIFY2(service.running(), service.output().constData());

    QVERIFY(QFile::rename(home.file(monthFile), home.file(monthFile + QStringLiteral(".aside"))));
    main.sendLine(test::numberedLine(3));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(3), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        test::mainMonthFileRows(home.path(), monitor.received()).value_or(QList<QByteArray>{}).size(), 3,
        20000);
    const auto rows = test::mainMonthFileRows(home.path(), monitor.received());
    for (int n = 1; n <= 3; ++n)
        QVERIFY2(rows->at(n - 1).contains(test::numberOf(n)), rows->at(n - 1).constData());
    QCOMPARE(logs.read(QStringLiteral("eventlog.txt")).count(refusal), 1);
    QVERIFY(service.stop());
    QCOMPARE(home.read(monthFile + QStringLiteral(".aside")), refusedBytes);
}

QTEST_GUILESS_MAIN(TestFaultForeignObjects)
#include "tst_fault_foreign_objects.moc"
