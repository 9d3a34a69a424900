// Folders the service may not write (it runs as an ordinary user: root writes through any
// permission). The program folder turns read-only for a while under the running program: the
// process and the monitor feed survive throughout; a month-file row for every call, those of the
// read-only spell kept until the folder is writable again and then written in their order; and at a
// Stop that finds the folder read-only, the old "buffer.dat" stays whole. And the installed layout:
// the program folder is root's and only readable, the service writes its own folder alone.
#include "ServiceRun.h"
#include "TestSupport.h"
#include "core/ChunkFile.h"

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

// Root's folder that everyone may read and no one else write: the folder 0755, its files 0644.
bool readableOnly(const QString& folder)
{
    bool ok = ::chown(QFile::encodeName(folder).constData(), 0, 0) == 0 &&
              ::chmod(QFile::encodeName(folder).constData(), 0755) == 0;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        ok = ::chown(path.constData(), 0, 0) == 0 && ::chmod(path.constData(), 0644) == 0 && ok;
    }
    return ok;
}

// Every entry of a folder with its owner, mode and bytes, one line each, in name order.
QStringList contentsOf(const QString& folder)
{
    QStringList lines;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        QFile file(dir.filePath(name));
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
        char* owner = test::toString(test::ownerOf(dir.filePath(name)));
        lines << name + QLatin1Char(' ') + QString::fromLatin1(owner) + QLatin1Char(' ') +
                     QString::fromLatin1(bytes.toHex());
        delete[] owner;
    }
    return lines;
}

} // namespace

class TestFaultReadOnlyFolder final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void folderReadOnlyForAWhile();
    void serviceWritesOnlyItsOwnFolder();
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
    QTRY_COMPARE_WITH_TIMEOUT(
        test::mainMonthFileRows(home.path(), monitor.received()).value_or(QList<QByteArray>{}).size(), 6,
        10000);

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

    // Every call is in the month file once, in the order of the calls.
    const auto rows = test::mainMonthFileRows(home.path(), monitor.received());
    QVERIFY(rows);
    QCOMPARE(rows->size(), 6);
    for (int n = 1; n <= 6; ++n)
        QVERIFY2(rows->at(n - 1).contains(test::numberOf(n)), rows->at(n - 1).constData());
}

// The installed layout: the settings and the branch table in root's folder, which the service may
// only read, and the service's own folder apart. The calls land in month files of its own folder,
// the queue, the buffer and their journals lie there, a Stop saves "queue.dat" and "buffer.dat"
// there, and the program folder keeps every entry, owner, mode and byte it had.
void TestFaultReadOnlyFolder::serviceWritesOnlyItsOwnFolder()
{
    test::SimulatedPbx pbx;
    test::ProgramFolder home;
    test::ProgramFolder own;
    test::ProgramFolder logs;
    const QString eventLog = logs.file(QStringLiteral("eventlog.txt"));
    // The month-file template is the one installed beside the program, as in an installation.
    QVERIFY(home.copyInstalled(QStringLiteral("stadat.mdb")));
    // A server that refuses every connection: the rows for it are kept in their journal.
    QVERIFY(
        home.write(QStringLiteral("rufwerk.ini"),
                   test::networkSettings(pbx.port(), "[MSSQL]\r\nSQL_Server=127.0.0.1,1\r\nSQL_Ben=kvr\r\n")
                       .replace("buffer=0", "buffer=1")));
    QVERIFY(readableOnly(home.path()));
    QVERIFY(handToNobody(own.path()));
    QVERIFY(handToNobody(logs.path()));
    const QStringList homeBefore = contentsOf(home.path());

    test::ServiceRun service(home.path(), eventLog, {.asNobody = true, .serviceHome = own.path()});
    QVERIFY(service.start());
    test::MonitorClient monitor;
    QVERIFY(monitor.connectToService(10000));
    // The settings were read from the program folder: the link to the simulated system says so.
    QVERIFY(pbx.waitForConnections(1, 20000));
    for (int n = 1; n <= 3; ++n)
        pbx.sendLine(test::numberedLine(n));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(3), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        test::mainMonthFileRows(own.path(), monitor.received()).value_or(QList<QByteArray>{}).size(), 3,
        10000);
    const QStringList journals{"queue.jnl", "buffer.jnl", "sqlrows.jnl"};
    for (const QString& name : journals)
        QVERIFY2(QFile::exists(own.file(name)), qPrintable(name));

    QVERIFY2(service.stop(), service.output().constData());
    for (const QString& name : {QStringLiteral("queue.dat"), QStringLiteral("buffer.dat")})
        QVERIFY2(QFile::exists(own.file(name)), qPrintable(name));
    const ChunkFileContent buffer = readChunkFile(own.file(QStringLiteral("buffer.dat")));
    QCOMPARE(buffer.status, ChunkFileStatus::Ok);
    const QByteArray buffered = buffer.chunks.join();
    for (int n = 1; n <= 3; ++n)
        QVERIFY2(buffered.contains(test::numberOf(n)), buffered.constData());
    const auto rows = test::mainMonthFileRows(own.path(), monitor.received());
    QVERIFY(rows);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(test::rowsWithRecord(*rows, n), 1);

    QCOMPARE(contentsOf(home.path()), homeBefore);
    QFile logFile(eventLog);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray logged = logFile.readAll();
    for (const char* failure : {"not written", "not saved", "not restored"})
        QVERIFY2(!logged.contains(failure), logged.constData());
}

QTEST_GUILESS_MAIN(TestFaultReadOnlyFolder)
#include "tst_fault_readonly_folder.moc"
