// The SQL server stops in the middle of a run of the real program and comes back. What must
// survive: the month files and the monitor feed for every record of the outage, the pump's pace
// (a refused connection costs no wait), and rows in table tk again once the server is back.
#include "CryptText.h"
#include "HiddenValues.h"
#include "ServiceRun.h"
#include "SqlServerClient.h"
#include "TestSupport.h"
#include "ThrowawayCluster.h"

#include <QElapsedTimer>
#include <QTest>

using namespace rufwerk;

namespace {

// A password whose encoded form is a clean settings value (no line end, NUL, "=" or outer blank).
QByteArray encodedPassword(const QByteArray& cipherKey)
{
    static const char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    quint32 seed = 4711;
    for (int n = 0; n < 1000; ++n) {
        QByteArray candidate;
        for (int i = 0; i < 12; ++i) {
            seed = seed * 1664525u + 1013904223u;
            candidate += kLetters[(seed >> 16) % (sizeof kLetters - 1)];
        }
        const QByteArray encoded = CryptText(candidate, cipherKey, kCryptEncode);
        const bool clean = !encoded.contains('\r') && !encoded.contains('\n') && !encoded.contains('\0') &&
                           !encoded.contains('=') && encoded.trimmed() == encoded && !encoded.isEmpty() &&
                           CryptText(encoded, cipherKey, 0) == candidate;
        if (clean)
            return encoded;
    }
    return {};
}

// The rows of tk as text; nothing when the server cannot be reached.
std::optional<QList<QByteArray>> tkRows(const QByteArray& server)
{
    const auto client = SqlServerClient::open(SqlLogin{server, "postgres", {}, kSqlDatabaseName});
    if (!client)
        return std::nullopt;
    return client->selectColumn("select tk::text from tk order by id", {});
}

int rowsHolding(const std::optional<QList<QByteArray>>& rows, int n)
{
    return rows ? test::rowsWithRecord(*rows, n) : -1;
}

} // namespace

class TestFaultSqlOutage final : public QObject {
    Q_OBJECT
private slots:
    void serverStoppedAndStartedDuringRun();
};

void TestFaultSqlOutage::serverStoppedAndStartedDuringRun()
{
    test::ThrowawayCluster cluster;
    QString error;
    QVERIFY2(cluster.create(&error), qPrintable(error));
    QVERIFY2(cluster.start(&error), qPrintable(error));
    {
        const auto admin = SqlServerClient::open(SqlLogin{cluster.server(), "postgres", {}, "postgres"});
        QVERIFY(admin);
        QVERIFY(admin->execute("create database kalvora_db1", {}));
    }

    const QByteArray password = encodedPassword(HiddenValues::build().CipherKey);
    QVERIFY(!password.isEmpty());
    test::SimulatedPbx pbx;
    test::ProgramFolder home;
    test::ProgramFolder logs;
    const QString eventLog = logs.file(QStringLiteral("eventlog.txt"));
    QVERIFY(home.copyInstalled(QStringLiteral("stadat.mdb")) &&
            home.copyInstalled(QStringLiteral("mdb.bin")));
    QVERIFY(home.write(QStringLiteral("rufwerk.ini"),
                       test::networkSettings(pbx.port(), "[MSSQL]\r\nSQL_Server=" + cluster.server() +
                                                             "\r\nSQL_Ben=postgres\r\nSQL_PW=" + password +
                                                             "\r\nsql_mode=2\r\n")));
    test::ServiceRun service(home.path(), eventLog);
    QVERIFY(service.start());
    test::MonitorClient monitor;
    QVERIFY(monitor.connectToService(10000));
    QVERIFY(pbx.waitForConnections(1, 20000));

    for (int n = 1; n <= 4; ++n)
        pbx.sendLine(test::numberedLine(n));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(4), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(tkRows(cluster.server()).value_or(QList<QByteArray>{}).size(), 4, 5000);

    // Outage: twenty records in one burst. Each waited the 15 s connect time-out, they would take
    // five minutes; a refused connection fails at once, so the pump keeps two per second.
    QVERIFY2(cluster.stop(&error), qPrintable(error));
    QElapsedTimer outage;
    outage.start();
    QByteArray burst;
    for (int n = 5; n <= 24; ++n)
        burst += test::numberedLine(n) + "\r\n";
    pbx.send(burst);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(24), 30000);
    QVERIFY2(outage.elapsed() < 30000, qPrintable(QString::number(outage.elapsed())));
    for (int n = 5; n <= 24; ++n)
        QVERIFY(monitor.hasRecord(n));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.linkStatusCount() > 0, 10000);
    QVERIFY(service.running());

    QVERIFY2(cluster.start(&error), qPrintable(error));
    for (int n = 25; n <= 28; ++n)
        pbx.sendLine(test::numberedLine(n));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(28), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rowsHolding(tkRows(cluster.server()), 28), 1, 5000);

    // Exactly what is there: every record in the month file; in tk all but those of the outage,
    // for which the server was not there (the service keeps no second copy for it).
    const auto rows = test::mainMonthFileRows(home.path(), monitor.received());
    QVERIFY(rows);
    QCOMPARE(rows->size(), 28);
    const auto tk = tkRows(cluster.server());
    QVERIFY(tk);
    QCOMPARE(tk->size(), 8);
    for (int n = 1; n <= 28; ++n) {
        QCOMPARE(test::rowsWithRecord(*rows, n), 1);
        QCOMPARE(rowsHolding(tk, n), (n <= 4 || n >= 25) ? 1 : 0);
    }
    QVERIFY(service.stop());

    // The outage is in the event log once, without the password.
    QFile logFile(eventLog);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray log = logFile.readAll();
    QVERIFY2(log.count("cannot connect") == 1, log.constData());
    QVERIFY(!log.contains(CryptText(password, HiddenValues::build().CipherKey, 0)));
}

QTEST_GUILESS_MAIN(TestFaultSqlOutage)
#include "tst_fault_sql_outage.moc"
