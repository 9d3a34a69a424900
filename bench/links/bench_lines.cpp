// What an arrival on a telephone-system link costs the one thread, as the link handler does it:
// the line assembler joins it to what is held, and the whole lines are cut and queued. The same
// 200,000 bytes arrive as whole print lines, as one-byte pieces, and as one-byte pieces without
// any line end (held up to the assembler's limit, then handed on as it stands). Every figure is
// per byte, so the three compare directly.

#include "core/Clock.h"
#include "links/LineAssembler.h"
#include "records/RecordLines.h"
#include "records/RecordQueue.h"

#include <QDateTime>
#include <benchmark/benchmark.h>
#include <vector>

using namespace rufwerk;

namespace {

constexpr qsizetype kTextBytes = 200'000;

// One print line of the main system as it arrives, with its line end (82 bytes).
const QByteArray kLine =
    "01 IVOT 10:30  017       00:03:00  0815      0301234567          1.25  K42       \r\n";

// text cut into arrivals of pieceBytes (the last may be shorter).
std::vector<QByteArray> arrivals(const QByteArray& text, qsizetype pieceBytes)
{
    std::vector<QByteArray> pieces;
    for (qsizetype at = 0; at < text.size(); at += pieceBytes)
        pieces.push_back(text.mid(at, pieceBytes));
    return pieces;
}

QByteArray printLines()
{
    QByteArray text;
    while (text.size() + kLine.size() <= kTextBytes)
        text += kLine;
    return text;
}

void run(benchmark::State& state, const QByteArray& text, qsizetype pieceBytes)
{
    const std::vector<QByteArray> pieces = arrivals(text, pieceBytes);
    const ManualClock clock{QDateTime(QDate(2010, 12, 1), QTime(10, 0, 0))};
    RecordQueueX queue;
    for (auto _ : state) {
        state.PauseTiming();
        queue.InitRecordQueue();
        LineAssembler assembler;
        state.ResumeTiming();
        for (const QByteArray& piece : pieces) {
            const QByteArray whole = assembler.feed(piece);
            if (!whole.isEmpty())
                QueueReceivedText(whole, ' ', queue, clock);
        }
        benchmark::DoNotOptimize(assembler.held().size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["per_byte"] =
        benchmark::Counter(static_cast<double>(state.iterations() * text.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["arrivals"] = static_cast<double>(pieces.size());
}

void BM_WholeLineArrivals(benchmark::State& state)
{
    run(state, printLines(), kLine.size());
}

void BM_OneByteArrivals(benchmark::State& state)
{
    run(state, printLines(), 1);
}

void BM_OneByteArrivalsWithoutLineEnd(benchmark::State& state)
{
    run(state, QByteArray(kTextBytes, 'x'), 1);
}

} // namespace

BENCHMARK(BM_WholeLineArrivals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneByteArrivals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneByteArrivalsWithoutLineEnd)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
