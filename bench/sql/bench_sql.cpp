// One call record into SQL storage mode 2: connect, insert into tk, insert into the month table,
// close. Runs against the server that PGHOST, PGPORT, PGUSER and PGPASSWORD name (pg_virtualenv
// sets them); creates the database kalvora_db1 there when it is missing.
#include "SqlServerClient.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "sql/SqlStorage.h"

#include <benchmark/benchmark.h>
#include <cstdio>

using namespace rufwerk;

namespace {

class CountingLog final : public EventLog {
public:
    void write(EventType, int, const QByteArray& text) override
    {
        ++entries;
        std::fprintf(stderr, "event log: %s\n", text.constData());
    }
    int entries = 0;
};

SqlRecord sampleRecord()
{
    SqlRecord r;
    r.element[1] = "40513";
    r.element[2] = "0.416666666666667";
    r.element[3] = "0.4375";
    r.element[4] = "01";
    r.element[5] = "IVOT";
    r.element[6] = "017";
    r.element[7] = "00:03:00";
    r.element[8] = "  0815  ";
    r.element[9] = "0301234567";
    r.element[11] = "  0815  ";
    r.element[12] = "  1,23";
    r.element[13] = "4711";
    r.element[16] = "09:56:40/00:03:20/10:00:00";
    r.element[33] = "10:30";
    return r;
}

bool prepareDatabase(const QByteArray& server)
{
    const QByteArray defaultDb =
        qEnvironmentVariableIsEmpty("PGDATABASE") ? "postgres" : qgetenv("PGDATABASE");
    SqlError error;
    auto client =
        SqlServerClient::open(SqlLogin{server, qgetenv("PGUSER"), qgetenv("PGPASSWORD"), defaultDb}, &error);
    if (!client) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(error.message));
        return false;
    }
    const auto found =
        client->selectColumn("select 1 from pg_database where datname = $1", {kSqlDatabaseName}, &error);
    if (found && found->isEmpty())
        return client->execute("create database kalvora_db1 encoding 'UTF8' template template0", {}, &error);
    return found.has_value();
}

void BM_WriteRecordToSql(benchmark::State& state)
{
    const QByteArray server = qgetenv("PGHOST") + ',' + qgetenv("PGPORT");
    if (qEnvironmentVariableIsEmpty("PGHOST") || !prepareDatabase(server)) {
        state.SkipWithError("no PostgreSQL server: run inside pg_virtualenv");
        return;
    }
    ServiceSettings settings;
    settings.SqlServer = server;
    settings.SqlUser = qgetenv("PGUSER");
    settings.SqlPassword = qgetenv("PGPASSWORD");
    settings.SqlMode = 2;
    SystemClock clock;
    CountingLog log;
    SqlStorage storage(settings, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", clock, log);
    storage.ensureStartupTables();
    const SqlRecord record = sampleRecord();

    for (auto _ : state)
        storage.WriteRecordToSql(record);
    if (log.entries > 0)
        state.SkipWithError("a write failed (see the event-log lines above)");
}

// The part of the above that is only logging in and out, for comparison.
void BM_ConnectAndClose(benchmark::State& state)
{
    const QByteArray server = qgetenv("PGHOST") + ',' + qgetenv("PGPORT");
    if (qEnvironmentVariableIsEmpty("PGHOST") || !prepareDatabase(server)) {
        state.SkipWithError("no PostgreSQL server: run inside pg_virtualenv");
        return;
    }
    const SqlLogin login{server, qgetenv("PGUSER"), qgetenv("PGPASSWORD"), kSqlDatabaseName};
    for (auto _ : state) {
        auto client = SqlServerClient::open(login);
        if (!client) {
            state.SkipWithError("cannot connect");
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_ConnectAndClose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteRecordToSql)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
