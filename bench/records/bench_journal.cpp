// What the journal adds to the two paths it sits on: the arrival of a chunk of print lines (cut,
// queued, each line appended to the journal) and the pump tick (a line taken and marked stored,
// the journal rewritten when it asks for it), each beside the same work without a journal; and the
// journal's own rare steps, the once-a-second flush to the disk and a rewrite of a full queue.
// The journal lives in a temporary folder ($TMPDIR or /tmp): run it on the file system of the
// program folder.

#include "core/Clock.h"
#include "records/QueueBackup.h"
#include "records/RecordJournal.h"
#include "records/RecordLines.h"
#include "records/RecordQueue.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace rufwerk;

namespace {

// One print line of the main system as it arrives, with its line end (82 bytes).
const QByteArray kChunk =
    "01 IVOT 10:30  017       00:03:00  0815      0301234567          1.25  K42       \r\n";

struct Rig {
    explicit Rig(bool journaled)
    {
        queue.InitRecordQueue();
        if (journaled) {
            journal = std::make_unique<RecordJournal>(folder.filePath("queue.jnl"));
            (void)StartQueue(queue, *journal, folder.filePath("queue.dat"));
        }
    }
    // What the host does after each pump tick.
    void keepJournal()
    {
        if (journal && journal->needsRewrite())
            (void)journal->rewrite(queue.snapshot());
    }

    QTemporaryDir folder;
    ManualClock clock{QDateTime(QDate(2010, 12, 1), QTime(10, 0, 0))};
    RecordQueueX queue;
    std::unique_ptr<RecordJournal> journal;
};

// An arrival of one print line: cut and queued (the pump's pop, untimed, keeps the queue from
// filling up).
void arrival(benchmark::State& state, bool journaled)
{
    Rig rig(journaled);
    for (auto _ : state) {
        QueueReceivedText(kChunk, ' ', rig.queue, rig.clock);
        state.PauseTiming();
        (void)rig.queue.PopRecordLine();
        rig.queue.lineDone();
        rig.keepJournal();
        state.ResumeTiming();
    }
}
void BM_ArrivalWithoutJournal(benchmark::State& state)
{
    arrival(state, false);
}
void BM_ArrivalWithJournal(benchmark::State& state)
{
    arrival(state, true);
}
BENCHMARK(BM_ArrivalWithoutJournal);
BENCHMARK(BM_ArrivalWithJournal);

// The queue part of a pump tick with the queue full (11,000 lines): a line taken, marked stored,
// the journal rewritten when it asks (every 11,000 ticks at this fill, counted in the average);
// the line goes back in untimed so the queue stays full.
void tick(benchmark::State& state, bool journaled)
{
    Rig rig(journaled);
    for (int i = 0; i < RecordQueueX::kCapacity; ++i)
        QueueReceivedText(kChunk, ' ', rig.queue, rig.clock);
    for (auto _ : state) {
        const QByteArray line = rig.queue.PopRecordLine();
        rig.queue.lineDone();
        rig.keepJournal();
        state.PauseTiming();
        rig.queue.PushRecordLine(line);
        state.ResumeTiming();
    }
}
void BM_TickQueuePartWithoutJournal(benchmark::State& state)
{
    tick(state, false);
}
void BM_TickQueuePartWithJournal(benchmark::State& state)
{
    tick(state, true);
}
BENCHMARK(BM_TickQueuePartWithoutJournal);
BENCHMARK(BM_TickQueuePartWithJournal);

// The rewrite that bounds the file, for a full queue: 11,000 lines through the atomic write
// (written, flushed to the disk, renamed).
void BM_RewriteFullQueue(benchmark::State& state)
{
    Rig rig(true);
    for (int i = 0; i < RecordQueueX::kCapacity; ++i)
        QueueReceivedText(kChunk, ' ', rig.queue, rig.clock);
    const QList<QByteArray> lines = rig.queue.snapshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.journal->rewrite(lines));
}
BENCHMARK(BM_RewriteFullQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

// The once-a-second flush after a second's worth of lines (two arrivals and two stored lines).
void BM_SyncAfterOneSecond(benchmark::State& state)
{
    Rig rig(true);
    for (auto _ : state) {
        state.PauseTiming();
        QueueReceivedText(kChunk, ' ', rig.queue, rig.clock);
        QueueReceivedText(kChunk, ' ', rig.queue, rig.clock);
        (void)rig.queue.PopRecordLine();
        rig.queue.lineDone();
        (void)rig.queue.PopRecordLine();
        rig.queue.lineDone();
        rig.keepJournal();
        state.ResumeTiming();
        benchmark::DoNotOptimize(rig.journal->sync());
    }
}
BENCHMARK(BM_SyncAfterOneSecond)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
