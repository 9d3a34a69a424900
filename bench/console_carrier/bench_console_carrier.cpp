// The carrier window on a "Carrier1.mdb" of 1,000 rows: loading the grid (file, sort and the grid
// widget) and the close-time rewrite of every row in one transaction. The argument is the number
// of listed carriers; the other rows are free.
//
//   build-bench/bench/bench_console_carrier --benchmark_repetitions=10
//   --benchmark_report_aggregates_only=true

#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"
#include "carrier/CarrierForm.h"
#include "carrier/CarrierGrid.h"
#include "carrier/CarrierTable.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace rufwerk;

namespace {

// Every carrier file has this many rows. The argument of each benchmark sets how many of them come
// first with a name.
constexpr int kRows = 1000;

// A carrier file of kRows rows, the first `listed` of them named, prefixes in reverse order so the
// sort has work to do.
struct CarrierFile {
    // Members are initialised in declaration order, so the folder exists before `path` is built
    // from it. The folder and the file inside it go away with the struct.
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("Carrier1.mdb"));
    QByteArray password = HiddenValues::build().CarrierDbPassword;

    bool make(int listed)
    {
        // Points RUFWERK_HOME at the temporary folder. The value stays set for the whole process
        // until the next file is made.
        qputenv("RUFWERK_HOME", folder.path().toLocal8Bit());
        const EmbeddedDb db(path, password, carrierSchema());
        if (!db.create())
            return false;
        const QStringList columns{QStringLiteral("Name"),   QStringLiteral("Vorwahl"),
                                  QStringLiteral("Preis1"), QStringLiteral("Preis2"),
                                  QStringLiteral("Takt1"),  QStringLiteral("Zone1")};
        QList<DbWrite> writes;
        for (int i = 0; i < kRows; ++i) {
            // With listed = 99, rows 0 to 98 get "Carrier 0" to "Carrier 98", and rows 99 to 999
            // get an empty name.
            const QByteArray name = i < listed ? "Carrier " + QByteArray::number(i) : QByteArray();
            writes << DbWrite::append(
                QStringLiteral("Carrier"), columns,
                {name, "0" + QByteArray::number(99999 - i), "1,5", "0,9", "60", i % 2 ? "1" : "0"});
        }
        // All 1,000 appends go to the database in a single applyWrites call.
        return db.applyWrites(writes);
    }
};

void BM_LoadCarrierTable(benchmark::State& state)
{
    CarrierFile file;
    if (!file.make(int(state.range(0)))) {
        state.SkipWithError("cannot make the carrier file");
        return;
    }
    const CarrierTable table(file.path, file.password);
    for (auto _ : state) {
        // A fresh content object each turn, so one load does not carry into the next.
        CarrierTableContent content;
        if (!table.load(&content, nullptr)) {
            state.SkipWithError("load failed");
            return;
        }
        CarrierGrid grid = BuildCarrierGrid(content);
        benchmark::DoNotOptimize(grid);
    }
}
BENCHMARK(BM_LoadCarrierTable)->Arg(99)->Arg(kRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadCarrierGrid(benchmark::State& state)
{
    CarrierFile file;
    if (!file.make(int(state.range(0)))) {
        state.SkipWithError("cannot make the carrier file");
        return;
    }
    CarrierForm window(file.path, file.password);
    // Keeps a close from deleting this stack-held window.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    for (auto _ : state)
        window.LoadCarrierGrid();
}
BENCHMARK(BM_LoadCarrierGrid)->Arg(99)->Arg(kRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RewriteCarrierTable(benchmark::State& state)
{
    CarrierFile file;
    if (!file.make(int(state.range(0)))) {
        state.SkipWithError("cannot make the carrier file");
        return;
    }
    const CarrierTable table(file.path, file.password);
    // Load and grid build run once, untimed; only the rewrite below is measured.
    CarrierTableContent content;
    if (!table.load(&content, nullptr)) {
        state.SkipWithError("load failed");
        return;
    }
    const CarrierGrid grid = BuildCarrierGrid(content);
    QList<CarrierValues> carriers;
    for (const CarrierGridRow& row : grid.rows)
        carriers << valuesOfGridRow(row);
    for (auto _ : state) {
        QString error;
        // Each turn writes back the same rows, so the file is unchanged between turns.
        if (!table.rewrite(carriers, grid.rowTotal, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
}
BENCHMARK(BM_RewriteCarrierTable)->Arg(99)->Arg(kRows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The platform must be set before QApplication is built, because the platform is chosen at
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Takes the benchmark flags out of argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
