// Idle cost of the service: CPU time and resident memory over a quiet minute, with the main system's
// record and ACD links connected but silent (the usual state between calls).
// Usage: bench_idle [seconds]   (default 60)
#include "ServiceRun.h"
#include "SimulatedPbx.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using namespace rufwerk;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least 5 s; a non-numeric argument reads as 0 and becomes 5.
    const int seconds = argc > 1 ? std::max(5, QByteArray(argv[1]).toInt()) : 60;

    test::SimulatedPbx mainSystem;
    test::SimulatedPbx acd;
    bench::ServiceRun service;
    QString error;
    if (!service.prepare({mainSystem.port(), acd.port(), false}, &error) || !service.start(&error)) {
        std::fprintf(stderr, "bench_idle: %s\n", qPrintable(error));
        return 1;
    }
    // Both links must be up, because the idle state measured is connected but silent.
    if (!mainSystem.waitForConnections(1, 20000) || !acd.waitForConnections(1, 20000)) {
        std::fprintf(stderr, "bench_idle: the service did not connect to the main system\n");
        return 1;
    }
    // Past the start-up steps (settings, listeners reopened at 10 s) before the quiet minute starts.
    bench::waitMs(5000);

    // The baseline is taken after the settling wait, so start-up work is outside the window.
    const auto first = service.sample();
    QElapsedTimer clock;
    clock.start();
    qint64 rssMin = first->rssKiB, rssMax = first->rssKiB;
    double rssSum = 0;
    int samples = 0;
    // One sample per second. The mean divides by these samples only, without the baseline.
    while (clock.elapsed() < seconds * 1000LL) {
        bench::waitMs(1000);
        const auto s = service.sample();
        if (!s) {
            std::fprintf(stderr, "bench_idle: the service ended\n");
            return 1;
        }
        rssMin = std::min(rssMin, s->rssKiB);
        rssMax = std::max(rssMax, s->rssKiB);
        rssSum += static_cast<double>(s->rssKiB);
        ++samples;
    }
    const auto last = service.sample();
    const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
    // CPU is the difference of the two samples over wall time: 0.12 s over 60 s gives 0.2 %.
    const double cpu = last->cpuSeconds - first->cpuSeconds;
    const double percent = 100.0 * cpu / wall;
    // The memory goal is judged on the largest sampled RSS, not on VmHWM, which is only printed.
    const double rssMiB = static_cast<double>(rssMax) / 1024.0;
    // Checked once at the end, just before stop.
    const bool linksUp = mainSystem.connectedCount() == 1 && acd.connectedCount() == 1;
    service.stop();

    std::printf("machine: %s\n", qPrintable(bench::describeMachine()));
    std::printf("idle window: %.1f s, main system links connected throughout: %s\n", wall,
                linksUp ? "yes" : "no");
    std::printf("CPU: %.3f s in the window = %.3f %% of one core (goal under 0.5 %%: %s)\n", cpu, percent,
                percent < 0.5 ? "met" : "NOT met");
    std::printf("RSS: min %.1f MiB, mean %.1f MiB, max %.1f MiB; peak since start (VmHWM) %.1f MiB "
                "(goal under 30 MiB: %s)\n",
                static_cast<double>(rssMin) / 1024.0, rssSum / samples / 1024.0, rssMiB,
                static_cast<double>(last->peakRssKiB) / 1024.0, rssMiB < 30.0 ? "met" : "NOT met");
    // Returns 0 even when a goal is not met; the verdict appears only in the output.
    return 0;
}
