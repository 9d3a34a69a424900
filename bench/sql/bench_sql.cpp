// One call record into SQL storage mode 2: connect, insert into tk, insert into the month table,
// close. Runs against the server that PGHOST, PGPORT, PGUSER and PGPASSWORD name (pg_virtualenv
// sets them); creates the database kalvora_db1 there when it is missing. Then what a server that
// is down costs the pump's tick, and how fast the rows kept meanwhile reach it once it is back.
#include "SqlServerClient.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "pump/RecordStore.h"
#include "sql/SqlStorage.h"
#include "storage/MonthFileStore.h"
#include "storage/MonthFiles.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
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

// A print line of the main system as the queue holds it.
QByteArray sampleLine()
{
    QByteArray line(89, ' ');
    auto put = [&line](int column, const QByteArray& text) { line.replace(column - 1, text.size(), text); };
    put(1, "01.12.10*01");
    put(13, "IVOT");
    put(19, "10:30");
    put(25, "017");
    put(36, "00:03:00");
    put(45, "    4711");
    put(56, "0301234567");
    put(74, "  1,23");
    put(80, "K42");
    return line;
}

// Wall time from the system; the steady counter runs on its own but can be moved on, so a retry
// interval need not be waited out.
class SkippingClock final : public Clock {
public:
    SkippingClock() { m_started.start(); }
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTime(); }
    [[nodiscard]] qint64 steadyMs() const override { return m_started.elapsed() + m_skipped; }
    void skip(qint64 ms) { m_skipped += ms; }

private:
    QElapsedTimer m_started;
    qint64 m_skipped = 0;
};

// The pump's store step for one record of the main system in storage mode 1 while nothing listens
// on the server's port (a stopped server), with the retry of the kept rows that follows every
// tick: the row is kept in the journal, and a connection is tried once per retry interval.
void BM_PumpTickServerDown(benchmark::State& state)
{
    QTemporaryDir folder;
    ServiceSettings settings;
    settings.SqlServer = "127.0.0.1,1";
    settings.SqlUser = "kvr";
    settings.SqlMode = 1;
    settings.ComMode = "0";
    SkippingClock clock;
    EventLog log;
    MonthFiles files(folder.path(), folder.path(), "unused", clock);
    MonthFileStore fileStore(files, clock, log);
    SqlStorage storage(settings, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", clock, log,
                       folder.filePath("sqlrows.jnl"), 1'000'000);
    RecordStore store(settings, clock, fileStore, &storage);
    const QByteArray line = sampleLine();
    for (auto _ : state) {
        store.StoreRecordLine(line);
        storage.retryKept();
        clock.skip(500); // one tick of the pump: every tenth one tries the server
    }
    state.counters["kept"] = double(storage.keptCount());
}

// 10,000 records kept while the server was down, written once it is back: the ticks of the pump
// it takes (each writes for at most kRetryBudgetMs) and the time spent writing.
void BM_WriteTenThousandKeptRows(benchmark::State& state)
{
    const QByteArray server = qgetenv("PGHOST") + ',' + qgetenv("PGPORT");
    if (qEnvironmentVariableIsEmpty("PGHOST") || !prepareDatabase(server)) {
        state.SkipWithError("no PostgreSQL server: run inside pg_virtualenv");
        return;
    }
    QTemporaryDir folder;
    ServiceSettings settings;
    settings.SqlUser = qgetenv("PGUSER");
    settings.SqlPassword = qgetenv("PGPASSWORD");
    settings.SqlMode = 2;
    SkippingClock clock;
    EventLog log;
    const SqlRecord record = sampleRecord();
    double ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settings.SqlServer = "127.0.0.1,1";
        SqlStorage storage(settings, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", clock, log,
                           folder.filePath("sqlrows.jnl"));
        for (int i = 0; i < 10000; ++i)
            storage.WriteRecordToSql(record);
        settings.SqlServer = server;
        clock.skip(SqlStorage::kRetryIntervalMs);
        state.ResumeTiming();
        while (storage.keptCount() > 0) {
            storage.retryKept();
            ++ticks;
        }
    }
    state.counters["ticks"] = benchmark::Counter(ticks, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_PumpTickServerDown)->Iterations(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WriteTenThousandKeptRows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConnectAndClose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteRecordToSql)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
