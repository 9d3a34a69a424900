// The stores become unavailable in the middle of a run of the real program and come back: the
// PostgreSQL server stops for 20 s (once with the service killed and restarted meanwhile), refuses
// the login for a while, and another program holds the month file in a write transaction. What
// must hold: every call reaches tk, the month table and (mode 2) the month file, once each and in
// order; the monitor feed keeps its pace; the event log says each thing once.
#include "CryptText.h"
#include "HiddenValues.h"
#include "ServiceRun.h"
#include "SqlCipherShell.h"
#include "SqlServerClient.h"
#include "TestSupport.h"
#include "ThrowawayCluster.h"
#include "sql/CryptHex.h"
#include "sql/SqlTables.h"
#include "storage/MonthFiles.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <csignal>

using namespace rufwerk;

namespace {

const QByteArray kRole = "rufwerk_login";
// The outage the issue was found with; the retry interval is a quarter of it.
constexpr int kOutageMs = 20000;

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

// The calls from..to, as the number column shows them: clear in tk, hidden in a month table.
QList<QByteArray> numbers(int from, int to, const QByteArray& key = {})
{
    QList<QByteArray> list;
    for (int n = from; n <= to; ++n)
        list << (key.isEmpty() ? test::numberOf(n) : CryptHex(test::numberOf(n), key));
    return list;
}

// The rufwerk_svc of the test, on a throwaway cluster that the test stops and starts, logging in
// as an ordinary role with a password.
class OutageRig final {
public:
    bool setUp(int sqlMode, QString* error)
    {
        if (!m_cluster.create(error, /*passwordLogins=*/true) || !m_cluster.start(error))
            return false;
        m_encoded = encodedPassword(m_key);
        const QString created =
            admin("postgres", {"create role " + kRole + " login password '" + password() + "'",
                               "create database kalvora_db1 owner " + kRole});
        if (!created.isEmpty()) {
            *error = created;
            return false;
        }
        m_eventLog = m_logs.file(QStringLiteral("eventlog.txt"));
        if (!m_home.copyInstalled(QStringLiteral("stadat.mdb")) ||
            !m_home.copyInstalled(QStringLiteral("mdb.bin"))) {
            *error = QStringLiteral("the installed files are not in ") + test::binDir();
            return false;
        }
        return m_home.write(
            QStringLiteral("rufwerk.ini"),
            test::networkSettings(m_pbx.port(), "[MSSQL]\r\nSQL_Server=" + server() + "\r\nSQL_Ben=" + kRole +
                                                    "\r\nSQL_PW=" + m_encoded +
                                                    "\r\nsql_mode=" + QByteArray::number(sqlMode) + "\r\n"));
    }

    bool startService()
    {
        m_service.emplace(m_home.path(), m_eventLog);
        m_monitor = std::make_unique<test::MonitorClient>();
        return m_service->start() && m_monitor->connectToService(10000) && m_pbx.waitForConnections(1, 20000);
    }
    bool killService()
    {
        ::kill(static_cast<pid_t>(m_service->pid()), SIGKILL);
        QDeadlineTimer deadline(10000);
        while (m_service->running() && !deadline.hasExpired())
            QTest::qWait(10);
        return !m_service->running();
    }
    bool stopService() { return m_service->stop(); }

    // Sends the calls and waits until the pump has passed each on to the monitor.
    bool call(int from, int to)
    {
        for (int n = from; n <= to; ++n)
            m_pbx.sendLine(test::numberedLine(n));
        QDeadlineTimer deadline(20000);
        while (!m_monitor->hasRecord(to) && !deadline.hasExpired())
            QTest::qWait(20);
        return m_monitor->hasRecord(to);
    }

    // Column smdr9 of every row of a table in the order written; nothing while the server is away.
    std::optional<QList<QByteArray>> numbersIn(const QByteArray& table)
    {
        const auto client = SqlServerClient::open(login(kSqlDatabaseName));
        if (!client)
            return std::nullopt;
        return client->selectColumn("select smdr9 from " + client->quoteIdentifier(table) + " order by id",
                                    {});
    }
    // The calls of this month's main month file, by their number, in the order written.
    std::optional<QList<QByteArray>> numbersInMonthFile()
    {
        const auto rows = test::mainMonthFileRows(m_home.path(), m_monitor->received());
        if (!rows)
            return std::nullopt;
        QList<QByteArray> list;
        for (const QByteArray& row : *rows)
            list << row.mid(55, 11); // columns 56 to 66 of daten1: the number
        return list;
    }
    QByteArray monthTable() const { return BuildMonthTableName(QDate::currentDate(), 0); }
    QString monthFile() const
    {
        return m_home.file(MonthFiles::MonthFileNameFor(QDate::currentDate(), QStringLiteral("tk.mdb")));
    }

    QString admin(const QByteArray& database, const QList<QByteArray>& statements)
    {
        SqlError error;
        const auto client = SqlServerClient::open(login(database), &error);
        if (!client)
            return error.message;
        for (const QByteArray& sql : statements) {
            if (!client->execute(sql, {}, &error))
                return QString::fromLatin1(sql) + QStringLiteral(": ") + error.message;
        }
        return {};
    }
    QByteArray password() const { return CryptText(m_encoded, m_key, 0); }
    QByteArray eventLog() const
    {
        QFile file(m_eventLog);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    test::ThrowawayCluster& cluster() { return m_cluster; }
    test::MonitorClient& monitor() { return *m_monitor; }
    test::ProgramFolder& home() { return m_home; }
    const QByteArray& key() const { return m_key; }

private:
    QByteArray server() const { return m_cluster.server(); }
    SqlLogin login(const QByteArray& database) const
    {
        return SqlLogin{server(), "postgres", test::ThrowawayCluster::kSuperuserPassword, database};
    }

    QByteArray m_key = HiddenValues::build().CipherKey;
    QByteArray m_encoded;
    test::ThrowawayCluster m_cluster;
    test::SimulatedPbx m_pbx;
    test::ProgramFolder m_home;
    test::ProgramFolder m_logs;
    QString m_eventLog;
    std::optional<test::ServiceRun> m_service;
    std::unique_ptr<test::MonitorClient> m_monitor;
};

// Waits until the list is there and as long as expected (or the deadline passes); gives it.
template <typename Read>
std::optional<QList<QByteArray>> whenComplete(Read read, qsizetype size, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    std::optional<QList<QByteArray>> found;
    do {
        found = read();
        if (found && found->size() >= size)
            break;
        QTest::qWait(200);
    } while (!deadline.hasExpired());
    return found;
}

} // namespace

class TestFaultSqlOutage final : public QObject {
    Q_OBJECT
private slots:
    void outageWithTheServiceKilledMeanwhile();
    void outageRefusedLoginAndLockedMonthFile();
};

void TestFaultSqlOutage::outageWithTheServiceKilledMeanwhile()
{
    // Mode 1: the month table is the only store of a call.
    OutageRig rig;
    QString error;
    QVERIFY2(rig.setUp(1, &error), qPrintable(error));
    QVERIFY(rig.startService());
    QVERIFY(rig.call(1, 1));
    const QByteArray month = rig.monthTable();
    QCOMPARE(whenComplete([&] { return rig.numbersIn("tk"); }, 1, 10000), numbers(1, 1));

    QVERIFY2(rig.cluster().stop(&error), qPrintable(error));
    QElapsedTimer outage;
    outage.start();
    QVERIFY(rig.call(2, 4));
    // Killed while the rows wait for the server; started again while it is still away.
    QVERIFY(rig.killService());
    QVERIFY(rig.startService());
    QVERIFY(rig.call(5, 7));
    QTest::qWait(std::max<qint64>(0, kOutageMs - outage.elapsed()));
    QVERIFY2(rig.cluster().start(&error), qPrintable(error));

    QCOMPARE(whenComplete([&] { return rig.numbersIn("tk"); }, 7, 30000), numbers(1, 7));
    QCOMPARE(rig.numbersIn(month), numbers(1, 7, rig.key()));
    QVERIFY(rig.stopService());

    const QByteArray log = rig.eventLog();
    QVERIFY2(log.count("cannot connect") == 2, log.constData()); // once in each run of the service
    QVERIFY2(log.count("has taken the") == 1, log.constData());
    QVERIFY2(!log.contains(rig.password()), log.constData());
}

void TestFaultSqlOutage::outageRefusedLoginAndLockedMonthFile()
{
    // Mode 2: month file and month table.
    OutageRig rig;
    QString error;
    QVERIFY2(rig.setUp(2, &error), qPrintable(error));
    QVERIFY(rig.startService());
    QVERIFY(rig.call(1, 1));
    const QByteArray month = rig.monthTable();
    QCOMPARE(whenComplete([&] { return rig.numbersIn("tk"); }, 1, 10000), numbers(1, 1));

    // The server stops for 20 s while calls come; the monitor and the month file get them as usual.
    QVERIFY2(rig.cluster().stop(&error), qPrintable(error));
    QElapsedTimer outage;
    outage.start();
    for (int n = 2; n <= 7; ++n)
        QVERIFY(rig.call(n, n));
    QCOMPARE(rig.numbersInMonthFile(), numbers(1, 7));
    QTest::qWait(std::max<qint64>(0, kOutageMs - outage.elapsed()));
    QVERIFY2(rig.cluster().start(&error), qPrintable(error));
    QCOMPARE(whenComplete([&] { return rig.numbersIn("tk"); }, 7, 30000), numbers(1, 7));
    QCOMPARE(rig.numbersIn(month), numbers(1, 7, rig.key()));

    // The login is refused for a while (its password changed and changed back).
    QCOMPARE(rig.admin("postgres", {"alter role " + kRole + " password 'Anders-99'"}), QString());
    QVERIFY(rig.call(8, 9));
    QTest::qWait(6000); // one retry that is refused
    QCOMPARE(rig.admin("postgres", {"alter role " + kRole + " password '" + rig.password() + "'"}),
             QString());
    QCOMPARE(whenComplete([&] { return rig.numbersIn("tk"); }, 9, 20000), numbers(1, 9));
    QCOMPARE(rig.numbersIn(month), numbers(1, 9, rig.key()));

    // Another program holds the month file in a write transaction for 3 s, far beyond the busy
    // time-out, while two calls come.
    QProcess other;
    rufwerk::test::startSqlCipherShell(other, rig.monthFile());
    QVERIFY(other.waitForStarted(10000));
    QByteArray key = HiddenValues::build().MonthFileDbPassword;
    key.replace('\'', "''");
    other.write("PRAGMA key='" + key + "';\nBEGIN EXCLUSIVE;\ninsert into tk (daten1) values ('other');\n");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rig.monthFile() + "-journal"), 10000);
    QVERIFY(rig.call(10, 11));
    QTest::qWait(3000);
    other.write("ROLLBACK;\n.quit\n");
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(whenComplete([&] { return rig.numbersInMonthFile(); }, 11, 15000), numbers(1, 11));
    QCOMPARE(whenComplete([&] { return rig.numbersIn("tk"); }, 11, 10000), numbers(1, 11));
    QVERIFY(rig.stopService());

    const QByteArray log = rig.eventLog();
    QVERIFY2(log.count("cannot connect") == 2, log.constData()); // the outage, the refused login
    QVERIFY2(log.count("has taken the 6 call records") == 1, log.constData());
    QVERIFY2(log.count("has taken the 2 call records") == 1, log.constData());
    QVERIFY2(log.count("cannot be written") == 1, log.constData());
    QVERIFY2(log.count("Month files: the 2 call records kept for them are written") == 1, log.constData());
    QVERIFY2(!log.contains(rig.password()), log.constData());
}

QTEST_GUILESS_MAIN(TestFaultSqlOutage)
#include "tst_fault_sql_outage.moc"
