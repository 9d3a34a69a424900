// The set-up steps against the shared test cluster, on a database of their own so that they do
// not meet the collector's tests in kalvora_db1.
#include "SetupCluster.h"
#include "sql/SqlSetupSteps.h"

#include <QProcess>
#include <QTcpServer>
#include <QTest>

using namespace rufwerk;
using namespace rufwerk::test;

namespace {

const QString kDb = QStringLiteral("kalvora_setup_steps");
const QString kLogin = QStringLiteral("kalvora_setup_kvr");
const QList<QByteArray> kRoles{"kalvora_setup_kvr", "Kalvora Setup \"Quoted\""};

// The log file of the test cluster as pg_lsclusters shows it (pg_virtualenv points it at its own
// clusters); empty when it is not known.
QByteArray clusterLogFile()
{
    QProcess list;
    list.start(QStringLiteral("pg_lsclusters"), {QStringLiteral("--no-header")});
    if (!list.waitForFinished(10000))
        return {};
    for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() >= 7 && columns.at(2) == env("PGPORT") && columns.last().startsWith('/'))
            return columns.last();
    }
    return {};
}

} // namespace

// A step that must work, with the server's words when it does not.
#define STEP_OK(expr)                                                                                        \
    do {                                                                                                     \
        const SqlStepResult result_ = (expr);                                                                \
        QVERIFY2(!result_,                                                                                   \
                 qPrintable(result_ ? QString::fromLatin1(result_->sqlState) + ' ' + result_->message        \
                                    : QString()));                                                           \
    } while (false)

class TestSqlSetupSteps final : public QObject {
    Q_OBJECT

    // Takes connections into its backlog and never says a word.
    QTcpServer m_silent;

private slots:
    void initTestCase()
    {
        if (!haveTestCluster())
            QFAIL("PGHOST and PGPORT are not set: run the tests inside pg_virtualenv (scripts/test)");
        QVERIFY(m_silent.listen(QHostAddress::LocalHost, 0));
        m_silent.pauseAccepting();
    }
    void init() { QVERIFY(dropSetup(kDb.toLatin1(), kRoles)); }
    void cleanup() { QVERIFY(dropSetup(kDb.toLatin1(), kRoles)); }

    // Database in a tablespace at the folder, login with a password full of quoting characters,
    // its rights in the database, the administrator role: then the login works as such.
    void wholeSetupGivesAWorkingLogin()
    {
        ServerFolder folder;
        QVERIFY(folder.ok());
        const QString server = clusterServer();
        const QString password = QStringLiteral("a'b\\c;d\"e$$f");
        STEP_OK(sync::CreateSqlDatabase(server, folder.path() + '/', kDb));
        STEP_OK(sync::AddSqlLogin(server, kDb, kLogin, password));
        STEP_OK(sync::GrantDbAccess(server, kDb, kLogin));
        STEP_OK(sync::AddServerRole(server, kDb, kLogin));

        QCOMPARE(
            adminSelect("SELECT pg_tablespace_location(dattablespace) FROM pg_database WHERE datname = $1",
                        {kDb.toLatin1()}),
            QList<QByteArray>{folder.path().toLocal8Bit()});
        QCOMPARE(adminSelect("SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = $1",
                             {kDb.toLatin1()}),
                 QList<QByteArray>{"UTF8"});
        QCOMPARE(adminSelect("SELECT rolsuper::text FROM pg_roles WHERE rolname = $1", {kLogin.toLatin1()}),
                 QList<QByteArray>{"true"});

        // Exactly that password logs in, over TCP with password authentication.
        STEP_OK(sync::TestSqlConnection(server, kLogin, password));
        QVERIFY(sync::TestSqlConnection(server, kLogin, QStringLiteral("a'b\\c;d")).has_value());
        SqlError error;
        const auto own = SqlServerClient::open(
            SqlLogin{server.toLocal8Bit(), kLogin.toLatin1(), password.toLatin1(), kDb.toLatin1()}, &error);
        QVERIFY2(own, qPrintable(error.message));
        QVERIFY(own->execute("CREATE TABLE tk (id bigint)", {}, &error));
    }

    // The password reaches the server only as its SCRAM verifier: a CREATE ROLE that the server
    // refuses is written into its log, and the password is not in there. The login still works.
    void refusedLoginStatementLeavesNoPasswordInTheServerLog()
    {
        const QByteArray logFile = clusterLogFile();
        if (logFile.isEmpty())
            QSKIP("pg_lsclusters does not show the test cluster's log file");
        ServerFolder folder;
        QVERIFY(folder.ok());
        const QString server = clusterServer();
        const QString password = QStringLiteral("Klartext-4711-\xe4");
        STEP_OK(sync::CreateSqlDatabase(server, folder.path() + '/', kDb));
        STEP_OK(sync::AddSqlLogin(server, kDb, kLogin, password));
        const QList<QByteArray> before = adminSelect("SELECT (pg_stat_file($1)).size", {logFile});
        QCOMPARE(before.size(), 1);

        const SqlStepResult refused = sync::AddSqlLogin(server, kDb, kLogin, password);
        QVERIFY(refused.has_value());
        QCOMPARE(refused->sqlState, QByteArray("42710"));
        const QList<QByteArray> logged =
            adminSelect("SELECT pg_read_file($1, $2::bigint, 1048576)", {logFile, before.first()});
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().contains("CREATE ROLE") && logged.first().contains("SCRAM-SHA-256$"),
                 logged.first().constData());
        QVERIFY2(!logged.first().contains("Klartext-4711"), logged.first().constData());

        QCOMPARE(adminSelect("SELECT left(rolpassword, 14) FROM pg_authid WHERE rolname = $1",
                             {kLogin.toLatin1()}),
                 QList<QByteArray>{"SCRAM-SHA-256$"});
        STEP_OK(sync::TestSqlConnection(server, kLogin, password));
        QVERIFY(sync::TestSqlConnection(server, kLogin, QStringLiteral("Klartext-4711-a")).has_value());
    }

    // Each refusal shows the server's SQLSTATE and words and leaves nothing of the failing step.
    void refusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QByteArray>("sqlState");
        QTest::newRow("database exists") << QStringLiteral("database exists") << QByteArray("42P04");
        QTest::newRow("login exists") << QStringLiteral("login exists") << QByteArray("42710");
        QTest::newRow("folder the server cannot use") << QStringLiteral("bad folder") << QByteArray("58P01");
    }
    void refusals()
    {
        QFETCH(QString, situation);
        QFETCH(QByteArray, sqlState);
        ServerFolder folder;
        QVERIFY(folder.ok());
        const QString server = clusterServer();
        SqlStepResult result;
        if (situation == QLatin1String("database exists")) {
            STEP_OK(sync::CreateSqlDatabase(server, folder.path() + '/', kDb));
            ServerFolder other;
            result = sync::CreateSqlDatabase(server, other.path() + '/', kDb);
            QCOMPARE(adminSelect("SELECT count(*) FROM pg_tablespace WHERE spcname = $1", {kDb.toLatin1()}),
                     QList<QByteArray>{"1"});
        } else if (situation == QLatin1String("login exists")) {
            STEP_OK(sync::CreateSqlDatabase(server, folder.path() + '/', kDb));
            STEP_OK(sync::AddSqlLogin(server, kDb, kLogin, QStringLiteral("x")));
            result = sync::AddSqlLogin(server, kDb, kLogin, QStringLiteral("y"));
        } else {
            result = sync::CreateSqlDatabase(server, folder.path() + QStringLiteral("/missing/"), kDb);
            QCOMPARE(adminSelect("SELECT count(*) FROM pg_database WHERE datname = $1", {kDb.toLatin1()}),
                     QList<QByteArray>{"0"});
            QCOMPARE(adminSelect("SELECT count(*) FROM pg_tablespace WHERE spcname = $1", {kDb.toLatin1()}),
                     QList<QByteArray>{"0"});
        }
        QVERIFY(result.has_value());
        QCOMPARE(result->sqlState, sqlState);
        QVERIFY(!result->message.isEmpty());
        QVERIFY(sqlErrorBoxText(*result).startsWith(QStringLiteral("Fehler: ") + sqlState + '\n'));
    }

    // Names are quoted by the server's rules, so a name with quotes and capitals is created as typed.
    void loginNameIsKeptAsTyped()
    {
        ServerFolder folder;
        QVERIFY(folder.ok());
        const QString server = clusterServer();
        const QString login = QString::fromLatin1(kRoles[1]);
        STEP_OK(sync::CreateSqlDatabase(server, folder.path() + '/', kDb));
        STEP_OK(sync::AddSqlLogin(server, kDb, login, QStringLiteral("pw")));
        STEP_OK(sync::GrantDbAccess(server, kDb, login));
        QCOMPARE(adminSelect("SELECT count(*) FROM pg_roles WHERE rolname = $1", {kRoles[1]}),
                 QList<QByteArray>{"1"});
    }

    void connectionTest_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("sqlState"); // empty: the login works
        QTest::newRow("right login") << clusterServer() << env("PGUSER") << env("PGPASSWORD") << QByteArray();
        QTest::newRow("wrong password")
            << clusterServer() << env("PGUSER") << QByteArray("wrong") << QByteArray("08001");
        QTest::newRow("nobody listening")
            << QStringLiteral("127.0.0.1,1") << env("PGUSER") << env("PGPASSWORD") << QByteArray("08001");
        // Listening but never answering: the connect time-out ends the wait (some 15 s).
        QTest::newRow("server that never answers")
            << QStringLiteral("127.0.0.1,%1").arg(m_silent.serverPort()) << env("PGUSER") << env("PGPASSWORD")
            << QByteArray("08001");
        QTest::newRow("port that is no port")
            << QStringLiteral("localhost,99999") << env("PGUSER") << env("PGPASSWORD") << QByteArray("08001");
    }
    void connectionTest()
    {
        QFETCH(QString, server);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, sqlState);
        const SqlStepResult result =
            sync::TestSqlConnection(server, QString::fromLatin1(user), QString::fromLatin1(password));
        QCOMPARE(result.has_value(), !sqlState.isEmpty());
        if (result) {
            QCOMPARE(result->sqlState, sqlState);
            QVERIFY(!result->message.isEmpty());
            QVERIFY(!result->message.contains(QString::fromLatin1(password)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSqlSetupSteps)
#include "tst_sqlsetupsteps.moc"
