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

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using namespace rufwerk;

namespace {

const QByteArray kKey = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
const QByteArray kLoginRole = "rufwerk_sql_login";
const QByteArray kLoginPassword = "Richtig-1";

using Row = QList<QByteArray>;

struct Entry {
    EventType type;
    int id;
    QByteArray text;
};

class RecordingLog final : public EventLog {
public:
    void write(EventType type, int id, const QByteArray& text) override
    {
        entries.append(Entry{type, id, text});
    }
    QList<Entry> entries;
};

QByteArray env(const char* name)
{
    return qgetenv(name);
}

QByteArray testServer()
{
    return env("PGHOST") + ',' + env("PGPORT");
}

SqlLogin adminLogin(const QByteArray& database = kSqlDatabaseName)
{
    return SqlLogin{testServer(), env("PGUSER"), env("PGPASSWORD"), database};
}

// Runs statements as the cluster's superuser; an empty text when all worked, else the error.
QString adminExec(const QList<QByteArray>& statements, const SqlLogin& login = adminLogin())
{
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
    const auto found =
        adminSelect("select tablename from pg_tables where schemaname = current_schema() and tablename = $1",
                    {name}, login);
    return found && found->size() == 1;
}

// smdr1 to smdr25 of every row of a table, in the order written.
QList<Row> rowsOf(const QByteArray& table, const SqlLogin& login = adminLogin())
{
    QByteArray columns;
    for (int i = 1; i <= 25; ++i)
        columns += (i > 1 ? ", smdr" : "smdr") + QByteArray::number(i);
    const auto client = SqlServerClient::open(login);
    if (!client)
        return {};
    const auto lines = client->selectColumn("select json_build_array(" + columns + ")::text from " +
                                                client->quoteIdentifier(table) + " order by id",
                                            {});
    QList<Row> rows;
    for (const QByteArray& line : lines.value_or(QList<QByteArray>())) {
        Row row;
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
    Row result(25);
    for (const auto& [column, value] : columns)
        result[column - 1] = value;
    return result;
}

// A record filled the way the pump fills one of the given type at 01.12.2010 10:00:00.
SqlRecord record(const QByteArray& type)
{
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

// The storage as the service builds it, on a clock standing at 01.12.2010 10:00:00.
struct Fixture {
    ServiceSettings settings;
    ManualClock clock{test::at(2010, 12, 1, 10, 0, 0)};
    RecordingLog log;
    SqlStorage storage{settings, kKey, clock, log};

    explicit Fixture(qint16 mode, QByteArray server = testServer())
    {
        settings.SqlServer = std::move(server);
        settings.SqlUser = env("PGUSER");
        settings.SqlPassword = env("PGPASSWORD");
        settings.SqlMode = mode;
    }
};

} // namespace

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
    void missingTkBlocksMonthRowAndIsLoggedOnce();
    void missingMonthTableKeepsTkRow();
    void tableNameCaseCounts();
    void monthTableJob_data();
    void monthTableJob();
    void refusedLoginIsLoggedOnceWithoutPassword_data();
    void refusedLoginIsLoggedOnceWithoutPassword();
    void ownLoginCreatesAndFillsTables();
    void serverStoppedInMidRun();
};

void TestSqlStorage::initTestCase()
{
    if (env("PGHOST").isEmpty() || env("PGPORT").isEmpty())
        QFAIL("PGHOST and PGPORT are not set: run the tests inside pg_virtualenv (scripts/test)");

    const SqlLogin defaultDb = adminLogin(env("PGDATABASE").isEmpty() ? "postgres" : env("PGDATABASE"));
    const auto existing =
        adminSelect("select datname from pg_database where datname = $1", {kSqlDatabaseName}, defaultDb);
    QVERIFY2(existing.has_value(), "cannot reach the test cluster");
    if (existing->isEmpty()) {
        const QString error =
            adminExec({"create database kalvora_db1 encoding 'UTF8' template template0"}, defaultDb);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    const auto role = adminSelect("select rolname from pg_roles where rolname = $1", {kLoginRole}, defaultDb);
    QVERIFY(role.has_value());
    QList<QByteArray> setup;
    if (role->isEmpty())
        setup << "create role " + kLoginRole + " login";
    setup << "alter role " + kLoginRole + " password '" + kLoginPassword + "'";
    setup << "grant connect on database kalvora_db1 to " + kLoginRole;
    QString error = adminExec(setup, defaultDb);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = adminExec({"grant create, usage on schema public to " + kLoginRole});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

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
    QTest::addColumn<qint16>("mode");
    QTest::addColumn<bool>("monthTables");

    QTest::newRow("mode 0: tk row only, no month table ensured") << qint16(0) << false;
    QTest::newRow("mode 1: tk and month-table row") << qint16(1) << true;
    QTest::newRow("mode 2: tk and month-table row") << qint16(2) << true;
    QTest::newRow("mode 11: tk and month-table row") << qint16(11) << true;
    QTest::newRow("mode 3 counts as no month tables") << qint16(3) << false;
}

void TestSqlStorage::storageModes()
{
    QFETCH(qint16, mode);
    QFETCH(bool, monthTables);

    Fixture f(mode);
    f.storage.ensureStartupTables();
    QVERIFY(tableThere("tk"));
    QCOMPARE(tableThere("mo40513"), monthTables);
    QCOMPARE(tableThere("mo40544"), monthTables);

    f.storage.WriteRecordToSql(record("IVIN"));
    QCOMPARE(rowsOf("tk").size(), 1);
    if (monthTables)
        QCOMPARE(rowsOf("mo40513").size(), 1);
    QVERIFY(f.log.entries.isEmpty());
}

void TestSqlStorage::noServerSetTouchesNothing_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blanks only") << QByteArray("   ");
}

void TestSqlStorage::noServerSetTouchesNothing()
{
    // With PGHOST in the environment an attempted connection would reach the test cluster with a
    // valid login, so a row or a table here would show that one was made.
    QFETCH(QByteArray, server);
    QVERIFY(CreateSqlTable(adminLogin(), "tk"));

    Fixture f(2, server);
    f.storage.ensureStartupTables();
    f.storage.WriteRecordToSql(record("IVOT"));

    QVERIFY(rowsOf("tk").isEmpty());
    QVERIFY(!tableThere("mo40513"));
    QVERIFY(!tableThere("mo40544"));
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

    Fixture f(2);
    f.storage.ensureStartupTables();
    f.storage.WriteRecordToSql(record(type));

    const QList<Row> tkRows = rowsOf("tk");
    const QList<Row> monthRows = rowsOf("mo40513");
    QCOMPARE(tkRows.size(), 1);
    QCOMPARE(monthRows.size(), 1);
    for (int column = 1; column <= 25; ++column) {
        const QByteArray where = "smdr" + QByteArray::number(column);
        QVERIFY2(tkRows[0][column - 1] == tk[column - 1], "tk." + where);
        QVERIFY2(monthRows[0][column - 1] == month[column - 1], "mo40513." + where);
    }
}

void TestSqlStorage::receivedTextIsStoredExactly_data()
{
    QTest::addColumn<QByteArray>("number");

    QTest::newRow("single quote") << QByteArray("0049'123");
    QTest::newRow("text that would end the statement") << QByteArray("1'); drop table tk; --");
    QTest::newRow("backslash and dollar quoting") << QByteArray("\\' $$ $1");
    QTest::newRow("umlaut and euro sign as Windows-1252 bytes") << QByteArray("M\xFCller \x80");
    QTest::newRow("codes Windows-1252 leaves undefined") << QByteArray("\x81\x8D\x8F\x90\x9D");
}

void TestSqlStorage::receivedTextIsStoredExactly()
{
    QFETCH(QByteArray, number);

    Fixture f(1);
    f.storage.ensureStartupTables();
    SqlRecord r = record("IVOT");
    r.element[9] = number;
    r.element[13] = number;
    f.storage.WriteRecordToSql(r);

    const QList<Row> tkRows = rowsOf("tk");
    const QList<Row> monthRows = rowsOf("mo40513");
    QCOMPARE(tkRows.size(), 1);
    QCOMPARE(monthRows.size(), 1);
    QCOMPARE(tkRows[0][8], number);
    QCOMPARE(tkRows[0][12], number);
    QCOMPARE(monthRows[0][8], CryptHex(number, kKey));
    QVERIFY(f.log.entries.isEmpty());
}

void TestSqlStorage::clientRefusesNulInsteadOfCutting()
{
    QVERIFY(CreateSqlTable(adminLogin(), "tk"));
    const auto client = SqlServerClient::open(adminLogin());
    QVERIFY(client);
    SqlError error;
    QVERIFY(!client->execute("insert into tk (smdr9) values ($1)", {QByteArray("0301\0\x31", 6)}, &error));
    QCOMPARE(error.step, SqlError::Step::Statement);
    QVERIFY2(error.message.contains(QStringLiteral("NUL")), qPrintable(error.message));
    QVERIFY(rowsOf("tk").isEmpty());
    QVERIFY(!client->selectColumn("select $1::text", {QByteArray("a\0b", 3)}, &error));
}

void TestSqlStorage::nulByteLeftOutAndReportedOnce_data()
{
    QTest::addColumn<int>("element");
    QTest::addColumn<int>("tkColumn");
    QTest::addColumn<int>("monthColumn"); // 0: the field does not reach the month table as such
    QTest::addColumn<bool>("hidden");

    QTest::newRow("number, hidden in the month table") << 9 << 9 << 9 << true;
    QTest::newRow("IVIN text, clear in both tables") << 15 << 15 << 15 << false;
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
    const QByteArray clean = withNul.element[element];
    withNul.element[element].insert(2, QByteArray("\0\0", 2));
    withNul.element[element].append('\0');
    f.storage.WriteRecordToSql(withNul);
    f.storage.WriteRecordToSql(withNul);

    QList<Row> tkRows = rowsOf("tk");
    const QList<Row> monthRows = rowsOf("mo40513");
    QCOMPARE(tkRows.size(), 2);
    QCOMPARE(monthRows.size(), 2);
    QCOMPARE(tkRows[0][tkColumn - 1], clean);
    if (monthColumn > 0)
        QCOMPARE(monthRows[0][monthColumn - 1], hidden ? CryptHex(clean, kKey) : clean);

    // One entry for the field, naming it and what was stored, however many records repeat it.
    QCOMPARE(f.log.entries.size(), 1);
    const QByteArray text = f.log.entries[0].text;
    QVERIFY2(text.contains("field " + QByteArray::number(element) + " "), text.constData());
    QVERIFY2(text.contains("smdr" + QByteArray::number(tkColumn)), text.constData());
    QVERIFY2(text.contains("NUL"), text.constData());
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

    QTest::newRow("50 characters fit") << QByteArray(50, 'x') << true;
    QTest::newRow("50 umlauts fit: the limit counts characters, not bytes") << QByteArray(50, '\xE4') << true;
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
    f.storage.WriteRecordToSql(r);

    QCOMPARE(rowsOf("tk").size(), stored ? 2 : 0);
    QCOMPARE(rowsOf("mo40513").size(), stored ? 2 : 0);
    if (stored) {
        QCOMPARE(rowsOf("tk")[0][14], value);
        QVERIFY(f.log.entries.isEmpty());
    } else {
        QCOMPARE(f.log.entries.size(), 1);
        QVERIFY(f.log.entries[0].text.contains("table tk"));
        QVERIFY(f.log.entries[0].text.contains("22001"));
    }

    // The next record that fits is written as usual.
    f.storage.WriteRecordToSql(record("IVIN"));
    QCOMPARE(rowsOf("tk").size(), stored ? 3 : 1);
}

void TestSqlStorage::missingTkBlocksMonthRowAndIsLoggedOnce()
{
    Fixture f(1);
    f.storage.EnsureMonthTable(0);
    QVERIFY(tableThere("mo40513"));
    QVERIFY(!tableThere("tk"));

    f.storage.WriteRecordToSql(record("IVIN"));
    f.storage.WriteRecordToSql(record("IVOT"));
    QVERIFY(rowsOf("mo40513").isEmpty());
    QCOMPARE(f.log.entries.size(), 1);
    QCOMPARE(f.log.entries[0].type, EventType::Error);
    QCOMPARE(f.log.entries[0].id, kSqlStorageEventId);
    QVERIFY(f.log.entries[0].text.contains("table tk"));

    // Once the table is there again the rows come, and a later loss of it is reported anew.
    f.storage.EnsureTkTable();
    f.storage.WriteRecordToSql(record("IVIN"));
    QCOMPARE(rowsOf("tk").size(), 1);
    QCOMPARE(rowsOf("mo40513").size(), 1);
    QVERIFY(adminExec({"drop table tk"}).isEmpty());
    f.storage.WriteRecordToSql(record("IVIN"));
    QCOMPARE(f.log.entries.size(), 2);
}

void TestSqlStorage::missingMonthTableKeepsTkRow()
{
    // Every ensure of this month's table failed: the tk rows are still written.
    Fixture f(2);
    f.storage.EnsureTkTable();
    f.storage.WriteRecordToSql(record("IVIN"));
    f.storage.WriteRecordToSql(record("IVOT"));

    QCOMPARE(rowsOf("tk").size(), 2);
    QVERIFY(!tableThere("mo40513"));
    QCOMPARE(f.log.entries.size(), 1);
    QVERIFY(f.log.entries[0].text.contains("table mo40513"));
}

void TestSqlStorage::tableNameCaseCounts()
{
    QVERIFY(adminExec({"create table \"MO40513\" (id bigint)"}).isEmpty());

    SqlError error;
    QVERIFY(SqlTableExists(adminLogin(), "MO40513", &error));
    QVERIFY(!SqlTableExists(adminLogin(), "mo40513", &error));
    QVERIFY2(error.message.isEmpty(), qPrintable(error.message));

    Fixture f(1);
    f.storage.EnsureMonthTable(0);
    QVERIFY(tableThere("mo40513"));
    QVERIFY(tableThere("MO40513"));
    QVERIFY(f.log.entries.isEmpty());
}

void TestSqlStorage::monthTableJob_data()
{
    QTest::addColumn<qint16>("mode");
    QTest::addColumn<bool>("ensures");

    QTest::newRow("mode 1 ensures next month every 3600 ticks") << qint16(1) << true;
    QTest::newRow("mode 11 ensures next month every 3600 ticks") << qint16(11) << true;
    QTest::newRow("mode 2 ensures next month every 3600 ticks") << qint16(2) << true;
    QTest::newRow("mode 0 never ensures") << qint16(0) << false;
}

void TestSqlStorage::monthTableJob()
{
    QFETCH(qint16, mode);
    QFETCH(bool, ensures);

    Fixture f(mode);
    MonthTableJob job(f.settings, f.storage);
    TimerSchedule schedule(f.clock);
    schedule.add(QStringLiteral("bufferbackup_speichern"), 60000, true, [&job] { job.onSaveTimerTick(); });

    schedule.advance(f.clock, qint64(3599) * 60000);
    QCOMPARE(job.MonthTableTicks(), qint16(3599));
    QVERIFY(!tableThere("mo40544"));

    schedule.advance(f.clock, 60000); // tick 3600, 60 hours after start: 03.12.2010 22:00
    QCOMPARE(tableThere("mo40544"), ensures);
    QCOMPARE(job.MonthTableTicks(), ensures ? qint16(0) : qint16(3600));
    QVERIFY(!tableThere("mo40513")); // the current month is not the job's business

    // A month of ticks more, 48600 in all, past what a 16-bit counter holds: the counter stays in
    // range, and the ensure of 02.01.2011 22:00 creates February's table.
    schedule.advance(f.clock, qint64(45000) * 60000);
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

    QTest::newRow("wrong password") << testServer() << kLoginRole << QByteArray("Falsch'Pw\"9") << kLoginRole;
    QTest::newRow("unknown user") << testServer() << QByteArray("niemand_hier") << QByteArray("Geheim-77")
                                  << QByteArray("niemand_hier");
    QTest::newRow("port out of range")
        << QByteArray("127.0.0.1:70000") << kLoginRole << QByteArray("Geheim-77") << QByteArray("port");
    QTest::newRow("nothing listens there")
        << QByteArray("127.0.0.1,1") << kLoginRole << QByteArray("Geheim-77") << QByteArray("127.0.0.1");
}

void TestSqlStorage::refusedLoginIsLoggedOnceWithoutPassword()
{
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, mentioned);

    QVERIFY(CreateSqlTable(adminLogin(), "tk"));
    Fixture f(2, server);
    f.settings.SqlUser = user;
    f.settings.SqlPassword = password;

    f.storage.ensureStartupTables();
    f.storage.WriteRecordToSql(record("IVIN"));
    f.storage.WriteRecordToSql(record("IVOT"));

    QVERIFY(rowsOf("tk").isEmpty());
    QVERIFY(!tableThere("mo40513"));
    QCOMPARE(f.log.entries.size(), 1);
    QCOMPARE(f.log.entries[0].type, EventType::Error);
    QVERIFY2(f.log.entries[0].text.contains(mentioned), f.log.entries[0].text.constData());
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

    QVERIFY2(f.log.entries.isEmpty(), f.log.entries.isEmpty() ? "" : f.log.entries[0].text.constData());
    QCOMPARE(rowsOf("tk").size(), 1);
    QCOMPARE(rowsOf("mo40513").size(), 1);
    QVERIFY(tableThere("mo40544"));
}

void TestSqlStorage::serverStoppedInMidRun()
{
    test::ThrowawayCluster cluster;
    QString error;
    QVERIFY2(cluster.create(&error), qPrintable(error));
    QVERIFY2(cluster.start(&error), qPrintable(error));

    const QByteArray server = cluster.server();
    const SqlLogin own{server, "postgres", {}, kSqlDatabaseName};
    const QString created =
        adminExec({"create database kalvora_db1"}, SqlLogin{server, "postgres", {}, "postgres"});
    QVERIFY2(created.isEmpty(), qPrintable(created));

    Fixture f(2, server);
    f.settings.SqlUser = "postgres";
    f.settings.SqlPassword = "Egal-42";
    f.storage.ensureStartupTables();
    f.storage.WriteRecordToSql(record("IVIN"));
    QCOMPARE(rowsOf("tk", own).size(), 1);

    QVERIFY2(cluster.stop(&error), qPrintable(error));
    for (int i = 0; i < 3; ++i)
        f.storage.WriteRecordToSql(record("IVOT"));
    f.storage.EnsureMonthTable(1);
    QCOMPARE(f.log.entries.size(), 1);
    QVERIFY(f.log.entries[0].text.contains("cannot connect"));
    QVERIFY(f.log.entries[0].text.contains(server));
    QVERIFY(!f.log.entries[0].text.contains("Egal-42"));

    QVERIFY2(cluster.start(&error), qPrintable(error));
    f.storage.WriteRecordToSql(record("ALB "));
    const QList<Row> tkRows = rowsOf("tk", own);
    QCOMPARE(tkRows.size(), 2);
    QCOMPARE(tkRows[1][4], QByteArray("ALB "));
    QCOMPARE(rowsOf("mo40513", own).size(), 2);
    QCOMPARE(f.log.entries.size(), 1);

    // It worked in between, so the next outage is reported again.
    QVERIFY2(cluster.stop(&error), qPrintable(error));
    f.storage.WriteRecordToSql(record("IVIN"));
    QCOMPARE(f.log.entries.size(), 2);
}

QTEST_GUILESS_MAIN(TestSqlStorage)
#include "tst_sqlstorage.moc"
