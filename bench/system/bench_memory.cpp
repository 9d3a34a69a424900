// Resident memory of the service with the record queue full (11000 lines) and with 100,000 chunks
// waiting in the forwarding buffer. Two runs of the real service:
//   1. buffer=0: baseline, then 12,000 print lines in one burst from the main system; the pump
//      takes two a second, so the queue stays at its 11,000 lines.
//   2. buffer=1 and a buffer.dat of 100,000 chunks (one print line each) in the program folder,
//      which the service loads 2 s after its start; no client on port 6000 takes them. Then the
//      same burst of 12,000 lines, so queue and buffer are full at once.
// The queue count is read from the link-status messages of the monitor port.
#include "ServiceRun.h"
#include "SimulatedPbx.h"
#include "core/ChunkFile.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <cstdio>

using namespace rufwerk;

namespace {

constexpr int kBurstLines = 12000;
constexpr int kQueueCapacity = 11000;
constexpr int kBufferedChunks = 100000;

double mib(qint64 kib)
{
    return static_cast<double>(kib) / 1024.0;
}

// A monitor client that keeps the queue count of the last link-status message.
class QueueWatch final {
public:
    QueueWatch()
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            m_text += m_socket.readAll();
            qsizetype end;
            while ((end = m_text.indexOf("\r\n")) >= 0) {
                const QByteArray line = m_text.left(end);
                m_text.remove(0, end + 2);
                if (line.startsWith("LAN_S "))
                    m_count = line.mid(line.indexOf('/') + 1).toInt();
            }
        });
        m_socket.connectToHost(QHostAddress::LocalHost, 4728);
        m_socket.waitForConnected(5000);
    }
    [[nodiscard]] int count() const { return m_count; }

private:
    QTcpSocket m_socket;
    QByteArray m_text;
    int m_count = -1;
};

struct Phase {
    const char* name;
    bench::ProcessSample sample;
};

void print(const Phase& phase, const Phase* base)
{
    std::printf("  %-44s RSS %6.1f MiB", phase.name, mib(phase.sample.rssKiB));
    if (base)
        std::printf(" (%+6.1f MiB)", mib(phase.sample.rssKiB - base->sample.rssKiB));
    else
        std::printf("             ");
    std::printf("   peak %6.1f MiB\n", mib(phase.sample.peakRssKiB));
}

// Sends the burst and waits until the link-status message shows a full queue.
bool fillQueue(test::SimulatedPbx& mainSystem, QueueWatch& watch, int* count)
{
    mainSystem.send(bench::printLines(kBurstLines));
    // The link status comes every 5 s; the pump takes 2 lines a second out meanwhile.
    const bool full = bench::waitUntil([&] { return watch.count() >= kQueueCapacity - 20; }, 30000);
    *count = watch.count();
    return full;
}

bool startRun(bench::ServiceRun& service, test::SimulatedPbx& mainSystem, test::SimulatedPbx& acd,
              bool buffer)
{
    QString error;
    if (!service.prepare({mainSystem.port(), acd.port(), buffer}, &error) || !service.start(&error)) {
        std::fprintf(stderr, "bench_memory: %s\n", qPrintable(error));
        return false;
    }
    if (!mainSystem.waitForConnections(1, 20000)) {
        std::fprintf(stderr, "bench_memory: the service did not connect to the main system\n");
        return false;
    }
    bench::waitMs(3000);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("machine: %s\n", qPrintable(bench::describeMachine()));

    Phase base{"run 1 (buffer=0), links up, nothing queued", {}};
    Phase queued{"run 1, record queue full", {}};
    int queueCount = 0;
    {
        test::SimulatedPbx mainSystem;
        test::SimulatedPbx acd;
        bench::ServiceRun service;
        if (!startRun(service, mainSystem, acd, false))
            return 1;
        base.sample = *service.sample();
        QueueWatch watch;
        if (!fillQueue(mainSystem, watch, &queueCount))
            std::fprintf(stderr, "bench_memory: the queue did not fill (count %d)\n", queueCount);
        queued.sample = *service.sample();
        service.stop();
    }

    Phase loaded{"run 2 (buffer=1), 100,000 chunks loaded", {}};
    Phase both{"run 2, 100,000 chunks and record queue full", {}};
    int queueCount2 = 0;
    qsizetype savedChunks = 0;
    qsizetype chunkBytes = 0;
    {
        test::SimulatedPbx mainSystem;
        test::SimulatedPbx acd;
        bench::ServiceRun service;
        QList<QByteArray> chunks;
        chunks.reserve(kBufferedChunks);
        const QByteArray lines = bench::printLines(kBufferedChunks);
        for (qsizetype at = 0; at < lines.size(); at += lines.size() / kBufferedChunks)
            chunks.append(lines.mid(at, lines.size() / kBufferedChunks));
        chunkBytes = lines.size();
        QString error;
        if (!writeChunkFile(service.file(QStringLiteral("buffer.dat")), chunks, &error)) {
            std::fprintf(stderr, "bench_memory: %s\n", qPrintable(error));
            return 1;
        }
        chunks.clear();
        if (!startRun(service, mainSystem, acd, true))
            return 1;
        loaded.sample = *service.sample();
        QueueWatch watch;
        if (!fillQueue(mainSystem, watch, &queueCount2))
            std::fprintf(stderr, "bench_memory: the queue did not fill (count %d)\n", queueCount2);
        both.sample = *service.sample();
        service.stop();
        // The service saves its buffer at stop: proof that the chunks were held.
        savedChunks = readChunkFile(service.file(QStringLiteral("buffer.dat"))).chunks.size();
    }

    std::printf("record queue: burst of %d print lines, queue count at the measurement %d and %d\n",
                kBurstLines, queueCount, queueCount2);
    std::printf("forward buffer: %d chunks of %lld bytes (%.1f MiB of data); chunks saved at stop: %lld\n",
                kBufferedChunks, static_cast<long long>(chunkBytes / kBufferedChunks), mib(chunkBytes / 1024),
                static_cast<long long>(savedChunks));
    print(base, nullptr);
    print(queued, &base);
    print(loaded, &base);
    print(both, &base);
    return 0;
}
