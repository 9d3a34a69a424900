// The SQL storage against a real PostgreSQL server: the tables it creates, the rows it writes
// column by column, what a failing server costs and what the event log says about it.
// Needs the cluster of scripts/test (pg_virtualenv exports PGHOST, PGPORT, PGUSER, PGPASSWORD).
#include "Cp1252.h"
#include "SqlServerClient.h"
#include "TestSupport.h"
#include "ThrowawayCluster.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "core/TimerSchedule.h"
#include "sql/CryptHex.h"
#include "sql/SqlStorage.h"
#include "sql/SqlTables.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using namespace rufwerk;

namespace {

// The key the storage is built with, and the one the tests hand to CryptHex to work out what a
// hidden month-table column must hold.
const QByteArray kKey = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
// initTestCase gives this role login, connect on the test database and create and usage on schema
// public, but no insert right on any table; a test that needs one grants it itself.
const QByteArray kLoginRole = "rufwerk_sql_login";
// The password initTestCase sets for the role on every run; tests that want a refused login pass a
// different one.
const QByteArray kLoginPassword = "Richtig-1";

using Row = QList<QByteArray>;

// One call of EventLog::write, kept exactly as given so tests can check its type and text.
struct Entry {
    EventType type;
    int id;
    QByteArray text;
};

// Keeps every write in order; tests count the entries to prove that a condition is reported once
// and not once per record.
class RecordingLog final : public EventLog {
public:
    void write(EventType type, int id, const QByteArray& text) override
    {
        entries.append(Entry{type, id, text});
    }
    QList<Entry> entries;
};

// Gives an empty QByteArray for an unset variable, which initTestCase treats as missing for PGHOST
// and PGPORT.
QByteArray env(const char* name)
{
    return qgetenv(name);
}

// Host and port joined by a comma, the form a server setting takes; for example PGHOST "localhost"
// and PGPORT "5432" give "localhost,5432".
QByteArray testServer()
{
    return env("PGHOST") + ',' + env("PGPORT");
}

// Settings whose server is away (nothing listens on port 1), with the test cluster's login for when
// a test points them at it.
ServiceSettings awayServerSettings(qint16 sqlMode)
{
    // Only server, login and mode are set; everything else keeps the ServiceSettings defaults.
    ServiceSettings settings;
    settings.SqlServer = "127.0.0.1,1";
    settings.SqlUser = env("PGUSER");
    settings.SqlPassword = env("PGPASSWORD");
    settings.SqlMode = sqlMode;
    return settings;
}

// Defaults to the service's database; initTestCase passes the cluster's default database instead,
// because the service's database may not exist yet.
SqlLogin adminLogin(const QByteArray& database = kSqlDatabaseName)
{
    return SqlLogin{testServer(), env("PGUSER"), env("PGPASSWORD"), database};
}

// Runs statements as the cluster's superuser; an empty text when all worked, else the error.
QString adminExec(const QList<QByteArray>& statements, const SqlLogin& login = adminLogin())
{
    // Stops at the first failing statement and puts its SQL in front of the message; the
    // statements before it stay executed.
    SqlError error;
    const auto client = SqlServerClient::open(login, &error);
    if (!client)
        return error.message;
    for (const QByteArray& sql : statements) {
        if (!client->execute(sql, {}, &error))
            return QString::fromLatin1(sql) + QStringLiteral(": ") + error.message;
    }
    return {};
}

// std::nullopt when the login fails; otherwise whatever selectColumn returns, which is itself
// empty when the query fails.
std::optional<QList<QByteArray>> adminSelect(const QByteArray& sql, const QList<QByteArray>& params,
                                             const SqlLogin& login = adminLogin())
{
    const auto client = SqlServerClient::open(login);
    if (!client)
        return std::nullopt;
    return client->selectColumn(sql, params);
}

// Looked up without the code under test.
bool tableThere(const QByteArray& name, const SqlLogin& login = adminLogin())
{
    // current_schema() limits the look to the schema the login writes into, the same one init
    // empties.
    const auto found =
        adminSelect("select tablename from pg_tables where schemaname = current_schema() and tablename = $1",
                    {name}, login);
    // A failed login or query counts as "not there", as does any count other than one.
    return found && found->size() == 1;
}

// smdr1 to smdr25 of every row of a table, in the order written.
QList<Row> rowsOf(const QByteArray& table, const SqlLogin& login = adminLogin())
{
    // Builds "smdr1, smdr2, …, smdr25" for the select list.
    QByteArray columns;
    for (int i = 1; i <= 25; ++i)
        columns += (i > 1 ? ", smdr" : "smdr") + QByteArray::number(i);
    const auto client = SqlServerClient::open(login);
    if (!client)
        return {};
    // json_build_array packs each row into one text value, so a NULL column stays distinguishable
    // from an empty text; "order by id" gives the order of insertion.
    const auto lines = client->selectColumn("select json_build_array(" + columns + ")::text from " +
                                                client->quoteIdentifier(table) + " order by id",
                                            {});
    QList<Row> rows;
    for (const QByteArray& line : lines.value_or(QList<QByteArray>())) {
        Row row;
        // The line is read as Windows-1252 bytes and turned into UTF-8 for the JSON parser; each
        // string value is turned back with toCp1252, so comparisons are made on the bytes the
        // storage was given.
        const QJsonArray values = QJsonDocument::fromJson(fromCp1252(line).toUtf8()).array();
        for (const QJsonValue& value : values)
            row.append(value.isNull() ? QByteArray("<NULL>") : toCp1252(value.toString()));
        rows.append(row);
    }
    return rows;
}

// An empty row of 25 texts with the given columns (1-based) set.
Row row(std::initializer_list<std::pair<int, QByteArray>> columns)
{
    // Twenty-five empty texts, one per smdr column.
    Row result(25);
    for (const auto& [column, value] : columns)
        result[column - 1] = value;
    return result;
}

// A record filled the way the pump fills one of the given type at 01.12.2010 10:00:00.
SqlRecord record(const QByteArray& type)
{
    // element[1] is the date serial 40513 for 01.12.2010, and it names the month table mo40513.
    // element[2] is 10:00 as a fraction of a day (10/24 = 0.416666…), and element[3] is 10:30
    // (10.5/24 = 0.4375).
    SqlRecord r;
    r.element[1] = "40513";
    r.element[2] = "0.416666666666667";
    r.element[3] = "0.4375";
    r.element[4] = "01";
    r.element[5] = type;
    r.element[6] = "017";
    r.element[7] = "00:03:00";
    r.element[8] = "  0815  ";
    r.element[9] = "0301234567";
    r.element[13] = "4711";
    r.element[16] = "09:56:40/00:03:20/10:00:00";
    r.element[33] = "10:30";
    // Incoming types (IVIN, PIN, ITRS) fill elements 10 and 15, with 15 non-empty only for IVIN.
    // Outgoing types (IVOT, POT) fill 11 and 12. Every other type fills 14. Type codes are four
    // bytes, padded with a blank.
    if (type == "IVIN" || type == "PIN " || type == "ITRS") {
        r.element[10] = "0:20";
        r.element[15] = type == "IVIN" ? "IV0815" : "";
    } else if (type == "IVOT" || type == "POT ") {
        r.element[11] = "  0815  ";
        r.element[12] = "  1,23";
    } else {
        r.element[14] = "00:03:00";
    }
    return r;
}

// Retries as the pump's ticks do until the kept rows are written: the login to a server that
// failed before goes on over several ticks.
bool retryUntilWritten(SqlStorage& storage)
{
    // The 10 s deadline ends the loop with false instead of hanging the test when the rows never
    // drain.
    QDeadlineTimer deadline(10000);
    while (storage.keptCount() > 0 && !deadline.hasExpired()) {
        storage.retryKept();
        // Waits only while rows remain; QTest::qWait runs the event loop, which the login in
        // progress needs in order to go on.
        if (storage.keptCount() > 0)
            QTest::qWait(5);
    }
    // True only when nothing is left kept.
    return storage.keptCount() == 0;
}

// One retry as the pump's ticks make it: the login to a server that failed before goes on over
// several ticks, until it has been done with (the rows written, or the attempt failed).
void retryOnce(SqlStorage& storage)
{
    // One call starts the attempt, and the loop keeps ticking while connecting() reports a login
    // in progress, up to 10 s.
    QDeadlineTimer deadline(10000);
    storage.retryKept();
    // When the first call settles the matter (written, or failed at once), connecting() is false
    // and no further retry is made.
    while (storage.connecting() && !deadline.hasExpired()) {
        QTest::qWait(5);
        storage.retryKept();
    }
}

// Wall time stands at 01.12.2010 10:00:00; every look at the steady clock finds stepMs more passed,
// as when the writes between two looks take that long.
class BusyClock final : public Clock {
public:
    // The step is added on every steadyMs call, so a step of 100 makes the calls return 100, 200,
    // 300 and so on.
    explicit BusyClock(qint64 stepMs) : m_stepMs(stepMs) {}
    // Wall time never moves, so every row of a test with this clock falls in December 2010.
    [[nodiscard]] QDateTime now() const override { return test::at(2010, 12, 1, 10, 0, 0); }
    // Mutable because steadyMs is const but must advance on each look.
    [[nodiscard]] qint64 steadyMs() const override { return m_steady += m_stepMs; }

private:
    qint64 m_stepMs;
    // Starts at 0; the first look already returns one step.
    mutable qint64 m_steady = 0;
};

// A record of the given type whose number column (smdr9) tells it from the others.
SqlRecord numbered(int n, const QByteArray& type = "IVOT")
{
    // n = 12 gives smdr9 "03012", which tells the rows apart after the storage writes them in
    // order.
    SqlRecord r = record(type);
    r.element[9] = "030" + QByteArray::number(n);
    return r;
}

// Reads smdr9 (index 8) in clear. Only tk rows are passed here, because the month table holds the
// number scrambled; tests compare only the month table's row count.
QList<QByteArray> numbersIn(const QList<QList<QByteArray>>& rows)
{
    QList<QByteArray> numbers;
    for (const QList<QByteArray>& row : rows)
        numbers << row[8];
    return numbers;
}

// numbers(1, 3) gives "0301", "0302", "0303", matching what numbered(1..3) put in smdr9.
QList<QByteArray> numbers(int from, int to)
{
    QList<QByteArray> list;
    for (int n = from; n <= to; ++n)
        list << "030" + QByteArray::number(n);
    return list;
}

// The statements the README has an administrator run in psql to give the service a login of its
// own (section "The service's PostgreSQL login"), one by one; psql's \password, which asks for the
// password, becomes the statement that sets it.
QList<QByteArray> readmeOwnerStatements(const QByteArray& password)
{
    // RUFWERK_README is a path given at build time; when the file cannot be opened, the empty list
    // makes the calling test fail with its own message.
    QFile readme(QStringLiteral(RUFWERK_README));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = readme.readAll();
    // The section heading is matched with the newlines on both sides, so a mention of the title in
    // running text does not count.
    const qsizetype section = text.indexOf("\n### The service's PostgreSQL login\n");
    // The search for the opening fence starts at the section, so an earlier sql block of the
    // README is not taken.
    const qsizetype from = text.indexOf("```sql\n", section);
    // 7 is the length of "```sql\n"; the closing fence is searched after the opening one.
    const qsizetype to = text.indexOf("```\n", from + 7);
    // Any missing piece gives no statements at all rather than a partial list.
    if (section < 0 || from < 0 || to < 0)
        return {};
    QList<QByteArray> statements;
    QByteArray statement;
    // Only the body between the fences is taken, split into lines.
    for (const QByteArray& line : text.mid(from + 7, to - from - 7).split('\n')) {
        // Only lines that start with "--" in the first column count as comments; blank lines are
        // dropped too.
        if (line.startsWith("--") || line.trimmed().isEmpty())
            continue;
        // "\password " is 10 bytes, so mid(10) is the role name: "\password rufwerk_tk" becomes
        // "ALTER ROLE rufwerk_tk PASSWORD 'Eigen-Login-7'".
        if (line.startsWith("\\password ")) {
            statements << "ALTER ROLE " + line.mid(10).trimmed() + " PASSWORD '" + password + "'";
            continue;
        }
        // Lines are joined with their newline so that a statement spread over several lines, or a
        // $$ body, keeps its layout.
        statement += line + '\n';
        // A statement ends with a semicolon outside a $$ body.
        if (line.trimmed().endsWith(';') && statement.count("$$") % 2 == 0) {
            // The trailing semicolon is cut off. Text after the last semicolon without one of its
            // own never reaches the list.
            statements << statement.trimmed().chopped(1);
            statement.clear();
        }
    }
    return statements;
}

// What the service's own login must not do, each with the right beyond its database that would let
// it: whoever takes over the service holds the login's rights too.
struct ActBeyondItsDatabase {
    // The right the act needs, named in any failure message the test writes.
    const char* what;
    // A statement the server must refuse to the owner login with SQLSTATE 42501.
    QByteArray sql;
};
// The file-reading case copies into tk, so the refusal has to come from the missing file right
// rather than a missing table; the test creates tk before these run.
const ActBeyondItsDatabase kActsBeyondItsDatabase[] = {
    {"run a program as the server's account (superuser, pg_execute_server_program)",
     "copy (select 1) to program 'true'"},
    {"write a file of the server (pg_write_server_files)", "copy (select 1) to '/dev/null'"},
    {"read a file of the server (pg_read_server_files)", "copy tk (smdr1) from '/dev/null'"},
    {"read the server's settings (execute on pg_read_file)", "select pg_read_file('postgresql.conf')"},
    {"read the logins' password verifiers (pg_read_all_data)", "select rolpassword from pg_authid"},
    {"create a login (createrole)", "create role rufwerk_other login"},
    {"create a database (createdb)", "create database rufwerk_other"},
    {"act as the superuser (member of postgres)", "set role postgres"},
    {"change the server's settings (alter system)", "alter system set log_statement = 'all'"},
};

// The SQLSTATE with which the server refuses a statement of the login; empty when it ran, the
// message when the login itself failed.
QByteArray refusalOf(const QByteArray& sql, const SqlLogin& login)
{
    // Each call opens its own connection, so a refused statement cannot leave a failed transaction
    // behind for the next act.
    SqlError error;
    const auto client = SqlServerClient::open(login, &error);
    // An empty result means the statement ran, so the login has that right.
    if (client && client->execute(sql, {}, &error))
        return {};
    // A failed login has no SQLSTATE here, so its message is returned instead; either way the text
    // differs from "42501" and the act shows up as not refused.
    return error.sqlState.isEmpty() ? error.message.toUtf8() : error.sqlState;
}

// The storage as the service builds it, on a clock standing at 01.12.2010 10:00:00.
struct Fixture {
    // The members are declared before storage and so are constructed before it; storage receives
    // references to objects that already exist.
    ServiceSettings settings;
    ManualClock clock{test::at(2010, 12, 1, 10, 0, 0)};
    RecordingLog log;
    // The constructor body fills settings only after storage is built, so the storage has to read
    // its settings when it uses them. Tests rely on this when they change f.settings mid-test.
    SqlStorage storage{settings, kKey, clock, log};

    // The server defaults to the test cluster; tests that want an away or blank server pass one.
    explicit Fixture(qint16 mode, QByteArray server = testServer())
    {
        settings.SqlServer = std::move(server);
        settings.SqlUser = env("PGUSER");
        settings.SqlPassword = env("PGPASSWORD");
        settings.SqlMode = mode;
    }
};

} // namespace

// QTest runs the private slots in declaration order and calls init before each one.
class TestSqlStorage final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void storageModes_data();
    void storageModes();
    void noServerSetTouchesNothing_data();
    void noServerSetTouchesNothing();
    void rowContents_data();
    void rowContents();
    void receivedTextIsStoredExactly_data();
    void receivedTextIsStoredExactly();
    void clientRefusesNulInsteadOfCutting();
    void nulByteLeftOutAndReportedOnce_data();
    void nulByteLeftOutAndReportedOnce();
    void valueLongerThanColumn_data();
    void valueLongerThanColumn();
    void missingTableIsCreatedForTheRow_data();
    void missingTableIsCreatedForTheRow();
    void unavailableServerGetsKeptRowsInOrderOnce_data();
    void unavailableServerGetsKeptRowsInOrderOnce();
    void newRecordWaitsBehindKeptRows_data();
    void newRecordWaitsBehindKeptRows();
    void failedRetryKeepsEveryRowOfItsBatch();
    void rowsOfOneRecordGoTogether();
    void keptRowGoesToTheTableOfItsMonth();
    void keptRowsSurviveTheProcess();
    void boundKeepsWhatIsKept();
    void boundIsFiftyThousandRecords();
    void silentServerIsTriedWithoutWaiting();
    void tableNameCaseCounts();
    void monthTableJob_data();
    void monthTableJob();
    void refusedLoginIsLoggedOnceWithoutPassword_data();
    void refusedLoginIsLoggedOnceWithoutPassword();
    void ownLoginCreatesAndFillsTables();
    void databaseOwnerNeedsNoSuperuser_data();
    void databaseOwnerNeedsNoSuperuser();
    void serverStoppedInMidRun();
};

void TestSqlStorage::initTestCase()
{
    // A QFAIL in initTestCase stops the whole run, since no test could reach a server.
    if (env("PGHOST").isEmpty() || env("PGPORT").isEmpty())
        QFAIL("PGHOST and PGPORT are not set: run the tests inside pg_virtualenv (scripts/test)");

    // Connects to PGDATABASE, or to "postgres" when that is unset, because the service's database
    // is created below if it is missing.
    const SqlLogin defaultDb = adminLogin(env("PGDATABASE").isEmpty() ? "postgres" : env("PGDATABASE"));
    const auto existing =
        adminSelect("select datname from pg_database where datname = $1", {kSqlDatabaseName}, defaultDb);
    QVERIFY2(existing.has_value(), "cannot reach the test cluster");
    // The database is created only when missing, so repeated runs in one cluster reuse it;
    // template0 lets the encoding be chosen.
    if (existing->isEmpty()) {
        const QString error =
            adminExec({"create database kalvora_db1 encoding 'UTF8' template template0"}, defaultDb);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    const auto role = adminSelect("select rolname from pg_roles where rolname = $1", {kLoginRole}, defaultDb);
    QVERIFY(role.has_value());
    QList<QByteArray> setup;
    // The role is created once, but its password is set on every run, so tests can rely on
    // kLoginPassword.
    if (role->isEmpty())
        setup << "create role " + kLoginRole + " login";
    setup << "alter role " + kLoginRole + " password '" + kLoginPassword + "'";
    setup << "grant connect on database kalvora_db1 to " + kLoginRole;
    QString error = adminExec(setup, defaultDb);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The grant on schema public runs in the service's database (adminLogin's default), where the
    // storage creates its tables.
    error = adminExec({"grant create, usage on schema public to " + kLoginRole});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Drops every table of the schema, including ones made with odd names such as "MO40513", since
// quoteIdentifier quotes each name.
void TestSqlStorage::init()
{
    // Every test starts from a database without tables.
    const auto tables =
        adminSelect("select tablename from pg_tables where schemaname = current_schema()", {});
    QVERIFY(tables.has_value());
    const auto client = SqlServerClient::open(adminLogin());
    QVERIFY(client);
    for (const QByteArray& table : *tables)
        QVERIFY(client->execute("drop table " + client->quoteIdentifier(table), {}));
}

void TestSqlStorage::storageModes_data()
{
    // The storage mode under test.
    QTest::addColumn<qint16>("mode");
    // Whether the mode makes month tables: mo40513 for the clock's month and mo40544 for the next.
    QTest::addColumn<bool>("monthTables");

    QTest::newRow("mode 0: tk row only, no month table ensured") << qint16(0) << false;
    QTest::newRow("mode 1: tk and month-table row") << qint16(1) << true;
    QTest::newRow("mode 2: tk and month-table row") << qint16(2) << true;
    QTest::newRow("mode 11: tk and month-table row") << qint16(11) << true;
    // Mode 3 is expected to behave like mode 0.
    QTest::newRow("mode 3 counts as no month tables") << qint16(3) << false;
}

void TestSqlStorage::storageModes()
{
    QFETCH(qint16, mode);
    QFETCH(bool, monthTables);

    // With the fixture clock at 01.12.2010, the startup ensure covers December (mo40513) and
    // January (mo40544) when the mode has month tables.
    Fixture f(mode);
    f.storage.ensureStartupTables();
    QVERIFY(tableThere("tk"));
    QCOMPARE(tableThere("mo40513"), monthTables);
    QCOMPARE(tableThere("mo40544"), monthTables);

    // A month-table row is checked only where the mode has month tables; in modes 0 and 3 only the
    // tk row count is asserted.
    f.storage.WriteRecordToSql(record("IVIN"));
    QCOMPARE(rowsOf("tk").size(), 1);
    if (monthTables)
        QCOMPARE(rowsOf("mo40513").size(), 1);
    // No entry in any mode: a mode without month tables is not reported as an error.
    QVERIFY(f.log.entries.isEmpty());
}

void TestSqlStorage::noServerSetTouchesNothing_data()
{
    // The server text under test; blank-only text must count as no server at all.
    QTest::addColumn<QByteArray>("server");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blanks only") << QByteArray("   ");
}

void TestSqlStorage::noServerSetTouchesNothing()
{
    // With PGHOST in the environment an attempted connection would reach the test cluster with a
    // valid login, so a row or a table here would show that one was made.
    QFETCH(QByteArray, server);
    // tk exists beforehand, so an insert would succeed if the storage connected; its emptiness
    // afterwards shows no connection was made.
    QVERIFY(CreateSqlTable(adminLogin(), "tk"));

    // Mode 2 would otherwise create both month tables at startup.
    Fixture f(2, server);
    f.storage.ensureStartupTables();
    f.storage.WriteRecordToSql(record("IVOT"));

    QVERIFY(rowsOf("tk").isEmpty());
    QVERIFY(!tableThere("mo40513"));
    QVERIFY(!tableThere("mo40544"));
    // Silence in the log as well: no server set is not an error.
    QVERIFY(f.log.entries.isEmpty());
}

void TestSqlStorage::rowContents_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<Row>("tk");
    QTest::addColumn<Row>("month");

    // smdr1 of the month table is the date serial scrambled with the key; the other hidden
    // columns are checked against the scrambler, whose digits are checked on their own.
    const auto hidden = [](const QByteArray& text) { return CryptHex(text, kKey); };

    // Expected tk row: the date and time in clear from the clock, smdr3 from element 33, and a
    // single blank in smdr4 and smdr16, whose elements go only to the month table. Unset columns
    // must be empty texts.
    QTest::newRow("incoming IVIN") << QByteArray("IVIN")
                                   << row({{1, "01.12.2010"},
                                           {2, "10:00:00"},
                                           {3, "10:30"},
                                           {4, " "},
                                           {5, "IVIN"},
                                           {6, "017"},
                                           {7, "00:03:00"},
                                           {8, "  0815  "},
                                           {9, "0301234567"},
                                           {10, "0:20"},
                                           {13, "4711"},
                                           {15, "IV0815"},
                                           {16, " "}})
                                   << row({{1, "7572767576"},
                                           {2, hidden("0.416666666666667")},
                                           {3, hidden("0.4375")},
                                           {4, "01"},
                                           {5, "IVIN"},
                                           {6, "017"},
                                           {7, "00:03:00"},
                                           {8, hidden("  0815  ")},
                                           {9, hidden("0301234567")},
                                           {10, "0:20"},
                                           {13, hidden("4711")},
                                           {15, "IV0815"},
                                           {16, "09:56:40/00:03:20/10:00:00"}});
    // Outgoing rows carry elements 11 and 12 in clear in both tables and leave smdr10 and smdr15
    // empty.
    QTest::newRow("outgoing IVOT") << QByteArray("IVOT")
                                   << row({{1, "01.12.2010"},
                                           {2, "10:00:00"},
                                           {3, "10:30"},
                                           {4, " "},
                                           {5, "IVOT"},
                                           {6, "017"},
                                           {7, "00:03:00"},
                                           {8, "  0815  "},
                                           {9, "0301234567"},
                                           {11, "  0815  "},
                                           {12, "  1,23"},
                                           {13, "4711"},
                                           {16, " "}})
                                   << row({{1, "7572767576"},
                                           {2, hidden("0.416666666666667")},
                                           {3, hidden("0.4375")},
                                           {4, "01"},
                                           {5, "IVOT"},
                                           {6, "017"},
                                           {7, "00:03:00"},
                                           {8, hidden("  0815  ")},
                                           {9, hidden("0301234567")},
                                           {11, "  0815  "},
                                           {12, "  1,23"},
                                           {13, hidden("4711")},
                                           {16, "09:56:40/00:03:20/10:00:00"}});
    // The trailing blank of "ALB " is stored as it is; only element 14 is set for this type.
    QTest::newRow("ALB, neither direction") << QByteArray("ALB ")
                                            << row({{1, "01.12.2010"},
                                                    {2, "10:00:00"},
                                                    {3, "10:30"},
                                                    {4, " "},
                                                    {5, "ALB "},
                                                    {6, "017"},
                                                    {7, "00:03:00"},
                                                    {8, "  0815  "},
                                                    {9, "0301234567"},
                                                    {13, "4711"},
                                                    {14, "00:03:00"},
                                                    {16, " "}})
                                            << row({{1, "7572767576"},
                                                    {2, hidden("0.416666666666667")},
                                                    {3, hidden("0.4375")},
                                                    {4, "01"},
                                                    {5, "ALB "},
                                                    {6, "017"},
                                                    {7, "00:03:00"},
                                                    {8, hidden("  0815  ")},
                                                    {9, hidden("0301234567")},
                                                    {13, hidden("4711")},
                                                    {14, "00:03:00"},
                                                    {16, "09:56:40/00:03:20/10:00:00"}});
}

void TestSqlStorage::rowContents()
{
    QFETCH(QByteArray, type);
    QFETCH(Row, tk);
    QFETCH(Row, month);

    // Mode 2 makes mo40513 at startup, so the row lands in a table that already exists.
    Fixture f(2);
    f.storage.ensureStartupTables();
    f.storage.WriteRecordToSql(record(type));

    const QList<Row> tkRows = rowsOf("tk");
    const QList<Row> monthRows = rowsOf("mo40513");
    QCOMPARE(tkRows.size(), 1);
    QCOMPARE(monthRows.size(), 1);
    // Compares column by column so a failure names the column, for example "mo40513.smdr8".
    for (int column = 1; column <= 25; ++column) {
        const QByteArray where = "smdr" + QByteArray::number(column);
        QVERIFY2(tkRows[0][column - 1] == tk[column - 1], "tk." + where);
        QVERIFY2(monthRows[0][column - 1] == month[column - 1], "mo40513." + where);
    }
}

void TestSqlStorage::receivedTextIsStoredExactly_data()
{
    QTest::addColumn<QByteArray>("number");

    // Each value must arrive byte for byte, which holds only if it travels as a parameter and not
    // inside the SQL text.
    QTest::newRow("single quote") << QByteArray("0049'123");
    QTest::newRow("text that would end the statement") << QByteArray("1'); drop table tk; --");
    QTest::newRow("backslash and dollar quoting") << QByteArray("\\' $$ $1");
    // Bytes 0xFC and 0x80 are ü and € in Windows-1252; they must survive the conversion to and
    // from the server.
    QTest::newRow("umlaut and euro sign as Windows-1252 bytes") << QByteArray("M\xFCller \x80");
    QTest::newRow("codes Windows-1252 leaves undefined") << QByteArray("\x81\x8D\x8F\x90\x9D");
}

void TestSqlStorage::receivedTextIsStoredExactly()
{
    QFETCH(QByteArray, number);

    // Mode 1 makes the month table that the hidden comparison needs.
    Fixture f(1);
    f.storage.ensureStartupTables();
    SqlRecord r = record("IVOT");
    // The same value goes to element 9, which is hidden in the month table, and to element 13,
    // which is clear in tk.
    r.element[9] = number;
    r.element[13] = number;
    f.storage.WriteRecordToSql(r);

    const QList<Row> tkRows = rowsOf("tk");
    const QList<Row> monthRows = rowsOf("mo40513");
    QCOMPARE(tkRows.size(), 1);
    QCOMPARE(monthRows.size(), 1);
    // Index 8 is smdr9 and index 12 is smdr13.
    QCOMPARE(tkRows[0][8], number);
    QCOMPARE(tkRows[0][12], number);
    // The month table must hold exactly what CryptHex makes of the received bytes.
    QCOMPARE(monthRows[0][8], CryptHex(number, kKey));
    QVERIFY(f.log.entries.isEmpty());
}

void TestSqlStorage::clientRefusesNulInsteadOfCutting()
{
    // Checks the client alone, without SqlStorage: a parameter holding a NUL must fail as a whole
    // instead of being cut at the NUL.
    QVERIFY(CreateSqlTable(adminLogin(), "tk"));
    const auto client = SqlServerClient::open(adminLogin());
    QVERIFY(client);
    SqlError error;
    // The explicit length keeps the embedded NUL, which a constructor reading a C string would
    // stop at.
    QVERIFY(!client->execute("insert into tk (smdr9) values ($1)", {QByteArray("0301\0\x31", 6)}, &error));
    // The failure is put down to the statement step, not to the login.
    QCOMPARE(error.step, SqlError::Step::Statement);
    QVERIFY2(error.message.contains(QStringLiteral("NUL")), qPrintable(error.message));
    QVERIFY(rowsOf("tk").isEmpty());
    // selectColumn refuses the same way and returns no result.
    QVERIFY(!client->selectColumn("select $1::text", {QByteArray("a\0b", 3)}, &error));
}

void TestSqlStorage::nulByteLeftOutAndReportedOnce_data()
{
    QTest::addColumn<int>("element");
    QTest::addColumn<int>("tkColumn");
    QTest::addColumn<int>("monthColumn"); // 0: the field does not reach the month table as such
    QTest::addColumn<bool>("hidden");

    // Element 9: smdr9 in tk, and smdr9 hidden in the month table.
    QTest::newRow("number, hidden in the month table") << 9 << 9 << 9 << true;
    QTest::newRow("IVIN text, clear in both tables") << 15 << 15 << 15 << false;
    // Element 33 reaches only tk.smdr3, so there is nothing to check in the month table.
    QTest::newRow("call time text, tk only") << 33 << 3 << 0 << false;
}

void TestSqlStorage::nulByteLeftOutAndReportedOnce()
{
    QFETCH(int, element);
    QFETCH(int, tkColumn);
    QFETCH(int, monthColumn);
    QFETCH(bool, hidden);

    Fixture f(2);
    f.storage.ensureStartupTables();
    SqlRecord withNul = record("IVIN");
    // The value the rows must end up with once every NUL is left out.
    const QByteArray clean = withNul.element[element];
    // Two NULs at offset 2 and one at the end: "0301234567" becomes "03", NUL, NUL, "01234567",
    // NUL. It must be stored as "0301234567", which shows every NUL is removed and the text is not
    // cut at the first one.
    withNul.element[element].insert(2, QByteArray("\0\0", 2));
    withNul.element[element].append('\0');
    f.storage.WriteRecordToSql(withNul);
    // Written twice, to show that the second record with the same NUL adds no log entry.
    f.storage.WriteRecordToSql(withNul);

    QList<Row> tkRows = rowsOf("tk");
    const QList<Row> monthRows = rowsOf("mo40513");
    QCOMPARE(tkRows.size(), 2);
    QCOMPARE(monthRows.size(), 2);
    // Only the first row is compared in detail; the second differs from it only in the log.
    QCOMPARE(tkRows[0][tkColumn - 1], clean);
    if (monthColumn > 0)
        QCOMPARE(monthRows[0][monthColumn - 1], hidden ? CryptHex(clean, kKey) : clean);

    // One entry for the field, naming it and what was stored, however many records repeat it.
    QCOMPARE(f.log.entries.size(), 1);
    const QByteArray text = f.log.entries[0].text;
    QVERIFY2(text.contains("field " + QByteArray::number(element) + " "), text.constData());
    QVERIFY2(text.contains("smdr" + QByteArray::number(tkColumn)), text.constData());
    QVERIFY2(text.contains("NUL"), text.constData());
    // The message quotes the stored value as UTF-8 text converted from Windows-1252.
    QVERIFY2(text.contains('"' + fromCp1252(clean).toUtf8() + '"'), text.constData());

    // After a record without the NUL, the next one is reported again.
    f.storage.WriteRecordToSql(record("IVIN"));
    f.storage.WriteRecordToSql(withNul);
    tkRows = rowsOf("tk");
    QCOMPARE(tkRows.size(), 4);
    QCOMPARE(tkRows[3][tkColumn - 1], clean);
    QCOMPARE(f.log.entries.size(), 2);
}

void TestSqlStorage::valueLongerThanColumn_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("stored");

    // 50 characters is the column's limit in the expectations of these rows.
    QTest::newRow("50 characters fit") << QByteArray(50, 'x') << true;
    // Byte 0xE4 is ä in Windows-1252 and two bytes in UTF-8; 50 of them still fit, because the
    // limit counts characters.
    QTest::newRow("50 umlauts fit: the limit counts characters, not bytes") << QByteArray(50, '\xE4') << true;
    // 51 characters: the server refuses the insert with 22001, string_data_right_truncation.
    QTest::newRow("51 characters: the row is refused and reported") << QByteArray(51, 'x') << false;
}

void TestSqlStorage::valueLongerThanColumn()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, stored);

    Fixture f(2);
    f.storage.ensureStartupTables();
    SqlRecord r = record("IVIN");
    r.element[15] = value;
    f.storage.WriteRecordToSql(r);
    // Written twice, so the refused case shows that the same failure is logged once.
    f.storage.WriteRecordToSql(r);

    // Neither table gets the too-long row; since the rows of one record go together, tk stays
    // empty as well.
    QCOMPARE(rowsOf("tk").size(), stored ? 2 : 0);
    QCOMPARE(rowsOf("mo40513").size(), stored ? 2 : 0);
    if (stored) {
        QCOMPARE(rowsOf("tk")[0][14], value);
        QVERIFY(f.log.entries.isEmpty());
    } else {
        QCOMPARE(f.log.entries.size(), 1);
        // The entry names the table whose insert failed and the SQLSTATE.
        QVERIFY(f.log.entries[0].text.contains("table tk"));
        QVERIFY(f.log.entries[0].text.contains("22001"));
    }

    // The next record that fits is written as usual.
    f.storage.WriteRecordToSql(record("IVIN"));
    // One more row either way, so the fitting record is written at once.
    QCOMPARE(rowsOf("tk").size(), stored ? 3 : 1);
}

void TestSqlStorage::missingTableIsCreatedForTheRow_data()
{
    QTest::addColumn<QByteArray>("present");
    // Only the named table exists before the write; ensureStartupTables is not called.
    QTest::newRow("tk missing") << QByteArray("mo40513");
    QTest::newRow("month table missing") << QByteArray("tk");
}

void TestSqlStorage::missingTableIsCreatedForTheRow()
{
    QFETCH(QByteArray, present);
    Fixture f(2);
    QVERIFY(CreateSqlTable(adminLogin(), present));

    // Two records, so the second write finds the table the first one created.
    f.storage.WriteRecordToSql(record("IVIN"));
    f.storage.WriteRecordToSql(record("IVOT"));
    QCOMPARE(rowsOf("tk").size(), 2);
    QCOMPARE(rowsOf("mo40513").size(), 2);
    // Nothing is kept, so the missing table was made during the write itself.
    QCOMPARE(f.storage.keptCount(), 0);
    QVERIFY2(f.log.entries.isEmpty(), f.log.entries.isEmpty() ? "" : f.log.entries[0].text.constData());
}

void TestSqlStorage::unavailableServerGetsKeptRowsInOrderOnce_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("mentioned");
    // Connection refused on port 1; the log must name the address.
    QTest::newRow("nothing listens there")
        << QByteArray("127.0.0.1,1") << kLoginPassword << QByteArray("127.0.0.1");
    // The test cluster with a wrong password; the log must name the role.
    QTest::newRow("login refused") << testServer() << QByteArray("Falsch-1") << kLoginRole;
}

void TestSqlStorage::unavailableServerGetsKeptRowsInOrderOnce()
{
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, mentioned);
    Fixture f(1, server);
    // The role login, with insert granted below, so the server or the password is the only cause
    // of failure.
    f.settings.SqlUser = kLoginRole;
    f.settings.SqlPassword = password;
    QVERIFY(CreateSqlTable(adminLogin(), "tk"));
    QVERIFY(CreateSqlTable(adminLogin(), "mo40513"));
    QVERIFY(adminExec({"grant insert on tk, mo40513 to " + kLoginRole}).isEmpty());

    const QList<QByteArray> types = {"IVIN", "IVOT", "ALB ", "PIN "};
    // Three records, each followed by a tick; the clock moves 500 ms after each, ending 1500 ms
    // after the first failure.
    for (const QByteArray& type : types.first(3)) {
        f.storage.WriteRecordToSql(record(type));
        f.storage.retryKept();
        f.clock.advanceMs(500);
    }
    QCOMPARE(f.storage.keptCount(), 3);
    // Three failed records, one entry.
    QCOMPARE(f.log.entries.size(), 1);
    QVERIFY2(f.log.entries[0].text.contains(mentioned), f.log.entries[0].text.constData());

    // The server is back; the kept rows wait for the retry interval, 5 s after the failure of the
    // first record, and a new record waits behind them.
    f.settings.SqlServer = testServer();
    f.settings.SqlPassword = kLoginPassword;
    // The fourth record goes behind the three kept ones instead of straight to the server.
    f.storage.WriteRecordToSql(record(types[3]));
    // 3499 ms more puts the clock 4999 ms after the first failure, 1 ms short of the 5 s retry
    // interval.
    f.clock.advanceMs(4999 - 1500);
    f.storage.retryKept();
    // No attempt is started before the interval, so the server is not yet being logged into.
    QVERIFY(!f.storage.connecting());
    QCOMPARE(f.storage.keptCount(), 4);
    QVERIFY(rowsOf("tk").isEmpty());
    // Now 5000 ms after the failure: the retry may begin.
    f.clock.advanceMs(1);
    f.storage.retryKept();
    // The login may already have finished within the call, so either state is accepted.
    QVERIFY(f.storage.connecting() || f.storage.keptCount() == 0);
    QVERIFY(retryUntilWritten(f.storage));

    const QList<Row> tk = rowsOf("tk");
    const QList<Row> month = rowsOf("mo40513");
    QCOMPARE(tk.size(), 4);
    QCOMPARE(month.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // Index 4 is smdr5, the type, in the order the records came.
        QCOMPARE(tk[i][4], types[i]);
        QCOMPARE(month[i][4], types[i]);
    }
    QCOMPARE(f.storage.keptCount(), 0);
    QCOMPARE(f.log.entries.size(), 2);
    QCOMPARE(f.log.entries[1].type, EventType::Information);
    // The second entry is information and carries the count of rows written, " 4 ".
    QVERIFY2(f.log.entries[1].text.contains(" 4 "), f.log.entries[1].text.constData());

    // Nothing kept: the next record goes at once.
    f.storage.WriteRecordToSql(record("ITRS"));
    QCOMPARE(rowsOf("tk").size(), 5);
}

// Kept rows that the server can take now but has not all taken yet: a record that comes meanwhile
// must go behind them, however the server is reached.
void TestSqlStorage::newRecordWaitsBehindKeptRows_data()
{
    // Rows a storage with an away server leaves in the journal before the restart.
    QTest::addColumn<int>("keptByEarlierRun");
    // Ticks of the restarted storage before the new record arrives.
    QTest::addColumn<int>("ticksBeforeTheRecord");
    // 60 kept rows and one tick leave 10, so that tick wrote 50.
    QTest::addColumn<int>("stillKept"); // when the record comes
    QTest::newRow("kept by an earlier run, the record before the first tick") << 2 << 0 << 2;
    QTest::newRow("a tick's drain cut short by its time, the record after it") << 60 << 1 << 10;
}

void TestSqlStorage::newRecordWaitsBehindKeptRows()
{
    QFETCH(int, keptByEarlierRun);
    QFETCH(int, ticksBeforeTheRecord);
    QFETCH(int, stillKept);
    // A folder for the journal file, shared by both storages.
    test::ProgramFolder folder;
    const QString journal = folder.file("sqlrows.jnl");
    ServiceSettings settings = awayServerSettings(1);
    {
        ManualClock clock{test::at(2010, 12, 1, 10, 0, 0)};
        RecordingLog log;
        // The journal path makes the kept rows go to disk.
        SqlStorage earlier(settings, kKey, clock, log, journal);
        (void)earlier.loadKeptRows();
        for (int n = 1; n <= keptByEarlierRun; ++n)
            earlier.WriteRecordToSql(numbered(n));
        // Each record fails on the away server and is kept.
        QCOMPARE(earlier.keptCount(), keptByEarlierRun);
    }

    // The server is there at the restart. Each look at the clock finds 100 ms more passed, so a
    // tick's first transaction uses up the tick's share of time and the rest waits for the next.
    settings.SqlServer = testServer();
    // Each look at the steady clock adds 100 ms, so a tick's time runs out after its first
    // transaction.
    BusyClock clock(100);
    RecordingLog log;
    SqlStorage storage(settings, kKey, clock, log, journal);
    // rows reports how many kept rows were read from the journal.
    QCOMPARE(storage.loadKeptRows().rows, keptByEarlierRun);
    for (int tick = 0; tick < ticksBeforeTheRecord; ++tick)
        storage.retryKept();
    QCOMPARE(storage.keptCount(), stillKept);
    storage.WriteRecordToSql(numbered(keptByEarlierRun + 1, "IVIN"));
    // One more kept: the new record waits rather than being written ahead of the earlier rows.
    QCOMPARE(storage.keptCount(), stillKept + 1);
    QVERIFY(retryUntilWritten(storage));

    const QList<QByteArray> expected = numbers(1, keptByEarlierRun + 1);
    // Numbers 1 to N+1 in order: the new record comes after every earlier row.
    QCOMPARE(numbersIn(rowsOf("tk")), expected);
    QCOMPARE(numbersIn(rowsOf("mo40513")).size(), expected.size());
}

// The server takes the connection but not the rows (the login lacks the right to insert): each
// retry's transaction fails as a whole, and every row of it stays kept for the next retry.
void TestSqlStorage::failedRetryKeepsEveryRowOfItsBatch()
{
    // The test cluster, reached with the role login.
    Fixture f(1);
    f.settings.SqlUser = kLoginRole;
    f.settings.SqlPassword = kLoginPassword;
    // The tables exist, but the role has no insert right on them, so the login works and the
    // inserts fail.
    QVERIFY(CreateSqlTable(adminLogin(), "tk"));
    QVERIFY(CreateSqlTable(adminLogin(), "mo40513"));
    for (int n = 1; n <= 3; ++n)
        f.storage.WriteRecordToSql(numbered(n));
    QCOMPARE(f.storage.keptCount(), 3);
    QCOMPARE(f.log.entries.size(), 1);
    // The failure names tk, the first table of the record.
    QVERIFY2(f.log.entries[0].text.contains("tk"), f.log.entries[0].text.constData());

    // Each retry after the interval fails as one transaction; all three rows stay kept.
    for (int retry = 0; retry < 2; ++retry) {
        f.clock.advanceMs(SqlStorage::kRetryIntervalMs);
        retryOnce(f.storage);
        QCOMPARE(f.storage.keptCount(), 3);
    }
    // Repeated failures of the same kind add no entry.
    QCOMPARE(f.log.entries.size(), 1);

    QVERIFY(adminExec({"grant insert on tk, mo40513 to " + kLoginRole}).isEmpty());
    f.clock.advanceMs(SqlStorage::kRetryIntervalMs);
    QVERIFY(retryUntilWritten(f.storage));
    // Written in their original order once the right is given.
    QCOMPARE(numbersIn(rowsOf("tk")), numbers(1, 3));
    QCOMPARE(numbersIn(rowsOf("mo40513")).size(), 3);
}

void TestSqlStorage::rowsOfOneRecordGoTogether()
{
    // The month table takes no row (a column of the wrong type): the tk row must not stay alone,
    // or the retry would store it twice.
    Fixture f(2);
    QVERIFY(CreateSqlTable(adminLogin(), "tk"));
    // A month table with only three columns: the storage's insert into it fails, and the tk row of
    // the same record must be undone with it.
    QVERIFY(adminExec({"create table mo40513 (id bigint, smdr1 varchar(50), smdr2 varchar(50))"}).isEmpty());
    f.storage.WriteRecordToSql(record("IVIN"));
    // tk stays empty: both rows were in one transaction.
    QVERIFY(rowsOf("tk").isEmpty());
    QCOMPARE(f.storage.keptCount(), 1);
    QCOMPARE(f.log.entries.size(), 1);
    QVERIFY2(f.log.entries[0].text.contains("mo40513"), f.log.entries[0].text.constData());

    // Dropping the table lets the storage create a proper one on the retry.
    QVERIFY(adminExec({"drop table mo40513"}).isEmpty());
    f.clock.advanceMs(SqlStorage::kRetryIntervalMs);
    QVERIFY(retryUntilWritten(f.storage));
    // One tk row, so the earlier failed attempt left nothing behind to double it.
    QCOMPARE(rowsOf("tk").size(), 1);
    QCOMPARE(rowsOf("mo40513").size(), 1);
    // Another tick after the interval, with nothing kept, must write nothing.
    f.clock.advanceMs(SqlStorage::kRetryIntervalMs);
    f.storage.retryKept();
    QCOMPARE(rowsOf("tk").size(), 1);
}

void TestSqlStorage::keptRowGoesToTheTableOfItsMonth()
{
    Fixture f(1, "127.0.0.1,1");
    // Wall time ten seconds before the new year.
    f.clock.setNow(test::at(2010, 12, 31, 23, 59, 50));
    f.storage.WriteRecordToSql(record("IVIN"));
    QCOMPARE(f.storage.keptCount(), 1);

    // The retry happens in January; advanceMs moves the steady clock past the retry interval.
    f.clock.setNow(test::at(2011, 1, 2, 8, 0, 0));
    f.clock.advanceMs(SqlStorage::kRetryIntervalMs);
    f.settings.SqlServer = testServer();
    QVERIFY(retryUntilWritten(f.storage));
    // The row goes to December's table mo40513; the storage creates it because it is missing.
    QCOMPARE(rowsOf("mo40513").size(), 1); // December's table, made for it
    QVERIFY(!tableThere("mo40544"));
    // January's table mo40544 is not made by this retry.
    QCOMPARE(rowsOf("tk").size(), 1);
    // The tk date is 31.12.2010, the day the record came, not the day it was written.
    QCOMPARE(rowsOf("tk")[0][0], QByteArray("31.12.2010"));
}

void TestSqlStorage::keptRowsSurviveTheProcess()
{
    test::ProgramFolder folder;
    const QString journal = folder.file("sqlrows.jnl");
    // Mode 2 with an away server, so every record is kept and journalled.
    ServiceSettings settings = awayServerSettings(2);
    ManualClock clock{test::at(2010, 12, 1, 10, 0, 0)};
    {
        RecordingLog log;
        SqlStorage first(settings, kKey, clock, log, journal);
        // A new journal yields nothing.
        QCOMPARE(first.loadKeptRows().rows, 0);
        first.WriteRecordToSql(record("IVIN"));
        first.WriteRecordToSql(record("IVOT"));
        QCOMPARE(first.keptCount(), 2);
    } // gone without a stop, as a killed process

    settings.SqlServer = testServer();
    RecordingLog log;
    SqlStorage second(settings, kKey, clock, log, journal);
    // The second storage finds both rows.
    QCOMPARE(second.loadKeptRows().rows, 2);
    // A single tick writes both rows in their original order.
    second.retryKept();
    const QList<Row> tk = rowsOf("tk");
    QCOMPARE(tk.size(), 2);
    QCOMPARE(tk[0][4], QByteArray("IVIN"));
    QCOMPARE(tk[1][4], QByteArray("IVOT"));
    QCOMPARE(rowsOf("mo40513").size(), 2);
    // keepJournal() is asserted to return true once the rows are written.
    QVERIFY(second.keptRows().keepJournal());

    RecordingLog third;
    SqlStorage again(settings, kKey, clock, third, journal);
    // A third storage finds no rows, so the written rows are not loaded again.
    QCOMPARE(again.loadKeptRows().rows, 0);
}

void TestSqlStorage::silentServerIsTriedWithoutWaiting()
{
    // Accepts connections (the kernel does) and never answers, as a server behind a dead network.
    QTcpServer silent;
    // Port 0 lets the system choose a free port; connections are accepted but never answered.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    Fixture f(1, "127.0.0.1,1");
    // Port 1 refuses at once, so the server counts as failed and the record is kept.
    f.storage.WriteRecordToSql(record("IVIN")); // refused at once: the server has failed
    QCOMPARE(f.storage.keptCount(), 1);

    f.settings.SqlServer = "127.0.0.1," + QByteArray::number(silent.serverPort());
    f.clock.advanceMs(SqlStorage::kRetryIntervalMs);
    // After the interval the login to the silent server starts; this call and the next return
    // without waiting for it.
    f.storage.retryKept();
    // The new record is kept behind the first.
    f.storage.WriteRecordToSql(record("IVOT"));
    f.storage.retryKept();
    QVERIFY(f.storage.connecting()); // the ticks came back while the login goes on
    QCOMPARE(f.storage.keptCount(), 2);

    // The login is given up 15 s after it began, not sooner.
    f.clock.advanceMs(14999);
    f.storage.retryKept();
    QVERIFY(f.storage.connecting());
    // At 15000 ms the login is given up.
    f.clock.advanceMs(1);
    f.storage.retryKept();
    QVERIFY(!f.storage.connecting()); // given up; tried again after the interval
    // The failure on the silent server adds no entry to the one for port 1.
    QCOMPARE(f.log.entries.size(), 1);

    f.settings.SqlServer = testServer();
    f.clock.advanceMs(SqlStorage::kRetryIntervalMs);
    // After another interval the test cluster takes both rows.
    QVERIFY(retryUntilWritten(f.storage));
    QCOMPARE(rowsOf("tk").size(), 2);
}

void TestSqlStorage::boundKeepsWhatIsKept()
{
    ServiceSettings settings;
    settings.SqlServer = "127.0.0.1,1";
    settings.SqlMode = 1;
    ManualClock clock{test::at(2010, 12, 1, 10, 0, 0)};
    RecordingLog log;
    // An empty journal path and a bound of 2 kept records.
    SqlStorage storage(settings, kKey, clock, log, {}, 2);
    // Four records; only the first two fit under the bound.
    for (const QByteArray type : {"IVIN", "IVOT", "ALB ", "PIN "})
        storage.WriteRecordToSql(record(type));
    QCOMPARE(storage.keptCount(), 2);
    // One entry for the server and one for reaching the bound, even though two records went past
    // it.
    QCOMPARE(log.entries.size(), 2); // the server, then the bound, once
    // The entry names the bound.
    QVERIFY2(log.entries[1].text.contains("2 call records are kept"), log.entries[1].text.constData());

    settings.SqlServer = testServer();
    // Only now is a login set, together with the real server.
    settings.SqlUser = env("PGUSER");
    settings.SqlPassword = env("PGPASSWORD");
    clock.advanceMs(SqlStorage::kRetryIntervalMs);
    QVERIFY(retryUntilWritten(storage));
    const QList<Row> tk = rowsOf("tk");
    QCOMPARE(tk.size(), 2);
    // The first two records are the ones kept; the later ones are dropped.
    QCOMPARE(tk[0][4], QByteArray("IVIN"));
    QCOMPARE(tk[1][4], QByteArray("IVOT"));
}

// A day of a busy site's calls is kept, not one more; the event log says so once.
void TestSqlStorage::boundIsFiftyThousandRecords()
{
    // The default bound, with port 1 refusing every write.
    Fixture f(1, "127.0.0.1,1");
    const SqlRecord call = record("IVOT");
    for (int n = 0; n < 50000; ++n)
        f.storage.WriteRecordToSql(call);
    QCOMPARE(f.storage.keptCount(), 50000);
    QCOMPARE(f.log.entries.size(), 1); // the server

    // Two more records past the bound, both dropped.
    f.storage.WriteRecordToSql(record("IVIN"));
    f.storage.WriteRecordToSql(record("ALB "));
    QCOMPARE(f.storage.keptCount(), 50000);
    // The bound is reported once for both.
    QCOMPARE(f.log.entries.size(), 2);
    QVERIFY2(f.log.entries[1].text.contains("50000 call records are kept"),
             f.log.entries[1].text.constData());
    // The last kept row, index 49999, is still an IVOT row from the loop, so neither later record
    // replaced it.
    QCOMPARE(decodeRecordRows(f.storage.keptRows().at(49999))->tk[4], QByteArray("IVOT"));
}

void TestSqlStorage::tableNameCaseCounts()
{
    // Quoted, so the server keeps the upper-case name, and it differs from mo40513.
    QVERIFY(adminExec({"create table \"MO40513\" (id bigint)"}).isEmpty());

    SqlError error;
    // SqlTableExists matches the name exactly, upper case included.
    QVERIFY(SqlTableExists(adminLogin(), "MO40513", &error));
    QVERIFY(!SqlTableExists(adminLogin(), "mo40513", &error));
    // A table that is not there is a plain false, with no error message.
    QVERIFY2(error.message.isEmpty(), qPrintable(error.message));

    Fixture f(1);
    // Offset 0, the clock's month: mo40513 is created beside "MO40513" instead of being taken as
    // present.
    f.storage.EnsureMonthTable(0);
    QVERIFY(tableThere("mo40513"));
    QVERIFY(tableThere("MO40513"));
    QVERIFY(f.log.entries.isEmpty());
}

void TestSqlStorage::monthTableJob_data()
{
    QTest::addColumn<qint16>("mode");
    QTest::addColumn<bool>("ensures");

    // 3600 one-minute ticks is 60 hours.
    QTest::newRow("mode 1 ensures next month every 3600 ticks") << qint16(1) << true;
    QTest::newRow("mode 11 ensures next month every 3600 ticks") << qint16(11) << true;
    QTest::newRow("mode 2 ensures next month every 3600 ticks") << qint16(2) << true;
    // Mode 0 makes no month tables, so the job never ensures one.
    QTest::newRow("mode 0 never ensures") << qint16(0) << false;
}

void TestSqlStorage::monthTableJob()
{
    QFETCH(qint16, mode);
    QFETCH(bool, ensures);

    Fixture f(mode);
    // The job counts save-timer ticks and ensures next month's table every kTicksPerEnsure of
    // them.
    MonthTableJob job(f.settings, f.storage);
    TimerSchedule schedule(f.clock);
    // A repeating 60 s entry, as the save timer runs.
    schedule.add(QStringLiteral("bufferbackup_speichern"), 60000, true, [&job] { job.onSaveTimerTick(); });

    // 3599 ticks, one short of an ensure.
    schedule.advance(f.clock, qint64(3599) * 60000);
    QCOMPARE(job.MonthTableTicks(), qint16(3599));
    QVERIFY(!tableThere("mo40544"));

    // 3600 × 60000 ms = 60 h after 01.12.2010 10:00, which is 03.12.2010 22:00; next month is
    // January, mo40544.
    schedule.advance(f.clock, 60000); // tick 3600, 60 hours after start: 03.12.2010 22:00
    QCOMPARE(tableThere("mo40544"), ensures);
    // The counter restarts at 0 after an ensure; in mode 0 it keeps counting.
    QCOMPARE(job.MonthTableTicks(), ensures ? qint16(0) : qint16(3600));
    // The job ensures only next month; December's table is made by the startup ensure, which is
    // not called here.
    QVERIFY(!tableThere("mo40513")); // the current month is not the job's business

    // A month of ticks more, 48600 in all, past what a 16-bit counter holds: the counter stays in
    // range, and the ensure of 02.01.2011 22:00 creates February's table.
    schedule.advance(f.clock, qint64(45000) * 60000);
    // 48600 ticks would pass 32767, so a counter that never reset would leave this range.
    QVERIFY(job.MonthTableTicks() >= 0 && job.MonthTableTicks() <= MonthTableJob::kTicksPerEnsure);
    QCOMPARE(tableThere("mo40575"), ensures);
    QVERIFY(f.log.entries.isEmpty());
}

void TestSqlStorage::refusedLoginIsLoggedOnceWithoutPassword_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("mentioned");

    // The quote and double quote in the password show that it is not echoed even in part.
    QTest::newRow("wrong password") << testServer() << kLoginRole << QByteArray("Falsch'Pw\"9") << kLoginRole;
    QTest::newRow("unknown user") << testServer() << QByteArray("niemand_hier") << QByteArray("Geheim-77")
                                  << QByteArray("niemand_hier");
    // 70000 is above 65535, so the login fails on the port before any connection.
    QTest::newRow("port out of range")
        << QByteArray("127.0.0.1:70000") << kLoginRole << QByteArray("Geheim-77") << QByteArray("port");
    // Port 1: connection refused, and the address is named.
    QTest::newRow("nothing listens there")
        << QByteArray("127.0.0.1,1") << kLoginRole << QByteArray("Geheim-77") << QByteArray("127.0.0.1");
}

void TestSqlStorage::refusedLoginIsLoggedOnceWithoutPassword()
{
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, mentioned);

    // tk exists so that a successful connection would leave a row.
    QVERIFY(CreateSqlTable(adminLogin(), "tk"));
    Fixture f(2, server);
    f.settings.SqlUser = user;
    f.settings.SqlPassword = password;

    // The startup ensure fails first; the writes must add no further entry.
    f.storage.ensureStartupTables();
    f.storage.WriteRecordToSql(record("IVIN"));
    f.storage.WriteRecordToSql(record("IVOT"));

    QVERIFY(rowsOf("tk").isEmpty());
    QVERIFY(!tableThere("mo40513"));
    QCOMPARE(f.log.entries.size(), 1);
    QCOMPARE(f.log.entries[0].type, EventType::Error);
    QVERIFY2(f.log.entries[0].text.contains(mentioned), f.log.entries[0].text.constData());
    // The password must not appear anywhere in the entry.
    QVERIFY2(!f.log.entries[0].text.contains(password), f.log.entries[0].text.constData());
}

void TestSqlStorage::ownLoginCreatesAndFillsTables()
{
    // An ordinary login (no superuser) that may create tables in the database.
    Fixture f(11);
    f.settings.SqlUser = kLoginRole;
    f.settings.SqlPassword = kLoginPassword;

    f.storage.ensureStartupTables();
    f.storage.WriteRecordToSql(record("ITRS"));

    // Prints the first entry when there is one.
    QVERIFY2(f.log.entries.isEmpty(), f.log.entries.isEmpty() ? "" : f.log.entries[0].text.constData());
    QCOMPARE(rowsOf("tk").size(), 1);
    QCOMPARE(rowsOf("mo40513").size(), 1);
    QVERIFY(tableThere("mo40544"));
}

void TestSqlStorage::databaseOwnerNeedsNoSuperuser_data()
{
    // Whether the superuser login wrote a row, and so made the tables, before the owner login
    // takes over.
    QTest::addColumn<bool>("tablesMadeBefore");
    QTest::newRow("the database as the set-up made it, no tables yet") << false;
    QTest::newRow("tables made before by a superuser login, handed over") << true;
}

// A login that owns the database and has no other right: what an administrator stores in place of
// the superuser login the set-up stores. The service creates its tables with it and writes its
// rows, in a new database and in one whose tables the service made before as a superuser; the
// server refuses it every act beyond that database.
void TestSqlStorage::databaseOwnerNeedsNoSuperuser()
{
    QFETCH(bool, tablesMadeBefore);
    // A cluster of the test's own, so that roles and rights made here do not touch the shared
    // cluster.
    test::ThrowawayCluster cluster;
    QString error;
    QVERIFY2(cluster.create(&error, true), qPrintable(error));
    QVERIFY2(cluster.start(&error), qPrintable(error));
    const QByteArray server = cluster.server();
    // The superuser login of the cluster uses this password.
    const QByteArray superuserPassword = test::ThrowawayCluster::kSuperuserPassword;
    const SqlLogin superuser{server, "postgres", superuserPassword, kSqlDatabaseName};
    // The cluster's default database, used to create the service's database.
    const SqlLogin maintenance{server, "postgres", superuserPassword, "postgres"};
    const QByteArray owner = "rufwerk_tk";
    const QByteArray ownerPassword = "Eigen-Login-7";

    // The database as the set-up creates it.
    QString failed =
        adminExec({"create database kalvora_db1 with template template0 encoding 'UTF8'"}, maintenance);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    if (tablesMadeBefore) {
        // The service as it ran with the superuser login the set-up stored.
        Fixture before(2, server);
        before.settings.SqlUser = "postgres";
        before.settings.SqlPassword = superuserPassword;
        before.storage.ensureStartupTables();
        before.storage.WriteRecordToSql(numbered(1));
        QCOMPARE(numbersIn(rowsOf("tk", superuser)), numbers(1, 1));
    }
    // The administrator gives the service its own login, as the README says, in psql on the database.
    const QList<QByteArray> statements = readmeOwnerStatements(ownerPassword);
    QVERIFY2(!statements.isEmpty(), "README.md shows no statements for the service's own login");
    failed = adminExec(statements, superuser);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // The owner must not be a superuser.
    QCOMPARE(adminSelect("select rolsuper::text from pg_roles where rolname = $1", {owner}, superuser)
                 .value_or(QList<QByteArray>()),
             QList<QByteArray>{"false"});

    Fixture f(2, server);
    f.settings.SqlUser = owner;
    f.settings.SqlPassword = ownerPassword;
    // Mode 2 with the owner login, on tables that either do not exist yet or were made by
    // postgres.
    f.storage.ensureStartupTables();
    f.storage.WriteRecordToSql(numbered(2));
    f.storage.WriteRecordToSql(numbered(3));

    QVERIFY2(f.log.entries.isEmpty(), f.log.entries.isEmpty() ? "" : f.log.entries[0].text.constData());
    QCOMPARE(f.storage.keptCount(), 0);
    // Record 1 is there only when the superuser wrote it before.
    const QList<QByteArray> stored = numbers(tablesMadeBefore ? 1 : 2, 3);
    QCOMPARE(numbersIn(rowsOf("tk", superuser)), stored);
    QCOMPARE(rowsOf("mo40513", superuser).size(), stored.size());
    // All three tables belong to the owner, including the ones postgres made earlier.
    QCOMPARE(adminSelect("select tablename from pg_tables where schemaname = 'public' and tableowner = $1 "
                         "order by tablename",
                         {owner}, superuser)
                 .value_or(QList<QByteArray>()),
             (QList<QByteArray>{"mo40513", "mo40544", "tk"}));

    const SqlLogin own{server, owner, ownerPassword, kSqlDatabaseName};
    QStringList allowed;
    // Every act in the list must be refused with insufficient_privilege; anything else is
    // collected with what happened.
    for (const auto& [what, sql] : kActsBeyondItsDatabase) {
        const QByteArray refusal = refusalOf(sql, own);
        if (refusal != "42501") // insufficient_privilege
            allowed << QStringLiteral("may %1: %2")
                           .arg(QLatin1String(what),
                                refusal.isEmpty() ? QStringLiteral("it ran") : QString::fromUtf8(refusal));
    }
    // Failure lists every act the login may do.
    QVERIFY2(allowed.isEmpty(), qPrintable(allowed.join(QLatin1Char('\n'))));
}

void TestSqlStorage::serverStoppedInMidRun()
{
    test::ThrowawayCluster cluster;
    QString error;
    QVERIFY2(cluster.create(&error), qPrintable(error));
    QVERIFY2(cluster.start(&error), qPrintable(error));

    const QByteArray server = cluster.server();
    // No password: the cluster trusts logins.
    const SqlLogin own{server, "postgres", {}, kSqlDatabaseName};
    const QString created =
        adminExec({"create database kalvora_db1"}, SqlLogin{server, "postgres", {}, "postgres"});
    QVERIFY2(created.isEmpty(), qPrintable(created));

    Fixture f(2, server);
    f.settings.SqlUser = "postgres";
    // Any password is let in; the test keeps it so it can check that the password stays out of the
    // log.
    f.settings.SqlPassword = "Egal-42";
    f.storage.ensureStartupTables();
    f.storage.WriteRecordToSql(record("IVIN"));
    QCOMPARE(rowsOf("tk", own).size(), 1);

    // Stopped after one good write.
    QVERIFY2(cluster.stop(&error), qPrintable(error));
    // Three writes and a month-table ensure against the stopped server.
    for (int i = 0; i < 3; ++i)
        f.storage.WriteRecordToSql(record("IVOT"));
    f.storage.EnsureMonthTable(1);
    // One entry for the whole outage.
    QCOMPARE(f.log.entries.size(), 1);
    QVERIFY(f.log.entries[0].text.contains("cannot connect"));
    // The entry names the server as configured, host and port.
    QVERIFY(f.log.entries[0].text.contains(server));
    QVERIFY(!f.log.entries[0].text.contains("Egal-42"));

    QVERIFY2(cluster.start(&error), qPrintable(error));
    // Written after the restart but within the retry interval, so it waits behind the three kept
    // rows.
    f.storage.WriteRecordToSql(record("ALB "));
    f.clock.advanceMs(SqlStorage::kRetryIntervalMs);
    QVERIFY(retryUntilWritten(f.storage));
    const QList<Row> tkRows = rowsOf("tk", own);
    // 1 + 3 + 1 = 5 rows, with the ALB record last.
    QCOMPARE(tkRows.size(), 5);
    QCOMPARE(tkRows[4][4], QByteArray("ALB "));
    QCOMPARE(rowsOf("mo40513", own).size(), 5);
    // The second entry reports that the kept rows were written.
    QCOMPARE(f.log.entries.size(), 2);

    // It worked in between, so the next outage is reported again.
    QVERIFY2(cluster.stop(&error), qPrintable(error));
    // A write after a success: the new outage gets its own entry at once.
    f.storage.WriteRecordToSql(record("IVIN"));
    QCOMPARE(f.log.entries.size(), 3);
}

// A QCoreApplication without a GUI, whose event loop lets QTest::qWait drive logins in progress.
QTEST_GUILESS_MAIN(TestSqlStorage)
#include "tst_sqlstorage.moc"
