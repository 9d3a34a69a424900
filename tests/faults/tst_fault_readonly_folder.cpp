// The program folder turns read-only for a while under the running program (run as an ordinary
// user: root writes through any permission). What must survive: the process and the monitor feed
// throughout; month-file rows for everything that arrives while the folder is writable, again
// once it is writable after the spell; and at a Stop that finds the folder read-only, the old
// "buffer.dat" stays whole.
#include "ServiceRun.h"
#include "TestSupport.h"
#include "forward/ChunkFile.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rufwerk;

namespace {

bool handToNobody(const QString& folder)
{
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        return false;
    auto give = [nobody](const QString& path) {
        return ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
    };
    bool ok = give(folder) && ::chmod(QFile::encodeName(folder).constData(), 0755) == 0;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        ok = give(folder + QLatin1Char('/') + name) && ok;
    return ok;
}

bool setWritable(const QString& folder, bool writable)
{
    return ::chmod(QFile::encodeName(folder).constData(), writable ? 0755 : 0555) == 0;
}

} // namespace

class TestFaultReadOnlyFolder final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void folderReadOnlyForAWhile();
};

void TestFaultReadOnlyFolder::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("needs root to run the program as the user nobody");
    if (!getpwnam("nobody"))
        QSKIP("no user nobody");
}

void TestFaultReadOnlyFolder::folderReadOnlyForAWhile()
{
    test::SimulatedPbx pbx;
    test::ProgramFolder home;
    test::ProgramFolder logs;
    const QString eventLog = logs.file(QStringLiteral("eventlog.txt"));
    QVERIFY(home.copyInstalled(QStringLiteral("stadat.mdb")) &&
            home.copyInstalled(QStringLiteral("mdb.bin")));
    QVERIFY(home.write(QStringLiteral("rufwerk.ini"),
                       test::networkSettings(pbx.port()).replace("buffer=0", "buffer=1")));
    const QByteArray oldBuffer = encodeChunks({"old chunk 1\r\n", "old chunk 2\r\n"});
    QVERIFY(home.write(QStringLiteral("buffer.dat"), oldBuffer));
    QVERIFY(handToNobody(home.path()));
    QVERIFY(handToNobody(logs.path()));

    test::ServiceRun service(home.path(), eventLog, {.asNobody = true, .openFilesSoftLimit = 0});
    QVERIFY(service.start());
    test::MonitorClient monitor;
    QVERIFY(monitor.connectToService(10000));
    QVERIFY(pbx.waitForConnections(1, 20000));

    auto send = [&](int from, int to) {
        for (int n = from; n <= to; ++n)
            pbx.sendLine(test::numberedLine(n));
        QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(to), 10000);
    };
    send(1, 2);
    QVERIFY(setWritable(home.path(), false));
    send(3, 4);
    QVERIFY2(service.running(), service.output().constData());
    QVERIFY(setWritable(home.path(), true));
    send(5, 6);
    for (int n = 1; n <= 6; ++n)
        QVERIFY(monitor.hasRecord(n));

    // Stop while the folder is read-only: the buffer cannot be saved, the old file stays as it was.
    QVERIFY(setWritable(home.path(), false));
    QVERIFY(service.stop());
    QVERIFY(setWritable(home.path(), true));
    QCOMPARE(home.read(QStringLiteral("buffer.dat")), oldBuffer);
    QStringList leftOver = QDir(home.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(leftOver.filter(QStringLiteral("buffer.dat")), QStringList{QStringLiteral("buffer.dat")});
    QFile logFile(eventLog);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    QVERIFY(logFile.readAll().contains("Forward buffer not saved at stop"));

    // Exactly the rows of the writable times are in the month file: those of the read-only spell
    // are lost, the ones after it are there again.
    const auto rows = test::mainMonthFileRows(home.path(), monitor.received());
    QVERIFY(rows);
    QCOMPARE(rows->size(), 4);
    for (int n = 1; n <= 6; ++n)
        QCOMPARE(test::rowsWithRecord(*rows, n), (n == 3 || n == 4) ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestFaultReadOnlyFolder)
#include "tst_fault_readonly_folder.moc"
