// What one tick of the 500 ms record pump costs: the parse alone, and the parse with the store
// step and the append to a real encrypted month file (SQL sink left out; it has its own bench).

#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "pump/RecordParse.h"
#include "pump/RecordStore.h"
#include "storage/MonthFileStore.h"
#include "storage/MonthFiles.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace rufwerk;

namespace {

QByteArray sampleLine(const QByteArray& type)
{
    QByteArray line(89, ' ');
    auto put = [&line](int column, const QByteArray& text) { line.replace(column - 1, text.size(), text); };
    put(1, "01.12.10*01");
    put(13, type);
    put(19, "10:30");
    put(25, "017");
    put(36, "00:03:00");
    put(45, "    4711");
    put(56, "0301234567");
    put(73, "0:20");
    put(80, "K42");
    return line;
}

void BM_ParseRecordLine(benchmark::State& state)
{
    const QByteArray line = sampleLine("IVIN");
    const QDateTime now(QDate(2010, 12, 1), QTime(10, 0, 0));
    for (auto _ : state) {
        auto parsed = ParseRecordLine(line, "0", now);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseRecordLine);

void BM_PumpTickWithMonthFile(benchmark::State& state)
{
    QTemporaryDir folder;
    const QByteArray password = HiddenValues::build().MonthFileDbPassword;
    const EmbeddedDb templateDb(folder.filePath("mdb.bin"), password, monthFileSchema());
    QString error;
    if (!templateDb.create(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    ManualClock clock(QDateTime(QDate(2010, 12, 1), QTime(10, 0, 0)));
    ServiceSettings settings;
    settings.ComMode = "0";
    settings.SqlMode = 0;
    MonthFiles files(folder.path(), folder.path(), password, clock);
    EventLog log;
    MonthFileStore fileStore(files, clock, log);
    RecordStore store(settings, clock, fileStore, nullptr);
    const QByteArray line = sampleLine("IVOT");
    // The first record makes the month file; the ticks measured are the ordinary appends.
    store.StoreRecordLine(line);
    for (auto _ : state) {
        store.StoreRecordLine(line);
        clock.advanceMs(500);
    }
}
BENCHMARK(BM_PumpTickWithMonthFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreWithoutMonthFile(benchmark::State& state)
{
    // Storage mode 1: the store step without the month file, to show what the file write adds.
    QTemporaryDir folder;
    ManualClock clock(QDateTime(QDate(2010, 12, 1), QTime(10, 0, 0)));
    ServiceSettings settings;
    settings.ComMode = "0";
    settings.SqlMode = 1;
    MonthFiles files(folder.path(), folder.path(), HiddenValues::build().MonthFileDbPassword, clock);
    EventLog log;
    MonthFileStore fileStore(files, clock, log);
    RecordStore store(settings, clock, fileStore, nullptr);
    const QByteArray line = sampleLine("IVOT");
    for (auto _ : state)
        store.StoreRecordLine(line);
}
BENCHMARK(BM_StoreWithoutMonthFile);

} // namespace

BENCHMARK_MAIN();
