// Raw forwarding throughput: a main system that sends print lines as fast as they are taken, the
// service forwarding every chunk to its port-5000 clients, and in the same run a plain socat relay
// between the same kind of source and client, for comparison. Source and clients are plain blocking
// sockets on their own threads so that they are never the slower end.
// Usage: bench_throughput [seconds per figure] [runs]   (defaults 5 and 5)
#include "ServiceRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace rufwerk;

namespace {

// Readers run this long before a figure's baseline is taken, so connection set-up and the relay's
// start-up do not enter the rate.
constexpr int kWarmUpMs = 2000;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A telephone system on a loopback port: every accepted connection gets the same block of print
// lines over and over (or nothing, when silent) until the source is destroyed.
class Source final {
public:
    // Binds to port 0 and reads the kernel-chosen port back with getsockname, so several sources
    // and the relay never clash on a fixed port.
    explicit Source(bool silent) : m_silent(silent), m_block(bench::printLines(800))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = loopback(0);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 64);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // The accept thread starts last, once m_port is known and the socket listens.
        m_acceptThread = std::thread([this] { acceptLoop(); });
    }
    // Order matters: joining the accept thread first means no fd or writer is added afterwards,
    // shutdown wakes writers blocked in send, and the fds are closed only after every writer has
    // returned, so no writer sends on a closed descriptor.
    ~Source()
    {
        m_stop = true;
        m_acceptThread.join();
        {
            std::lock_guard lock(m_mutex);
            for (const int fd : m_fds)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : m_writers)
            t.join();
        for (const int fd : m_fds)
            ::close(fd);
        ::close(m_listen);
    }
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] int accepted() const { return m_accepted; }
    [[nodiscard]] quint64 sent() const { return m_sent; }

private:
    // poll with a 100 ms timeout lets the loop notice m_stop without a pending connection. A
    // silent source still accepts and counts each connection but starts no writer.
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            // m_mutex guards m_fds and m_writers against the destructor, which reads both.
            std::lock_guard lock(m_mutex);
            m_fds.push_back(fd);
            ++m_accepted;
            if (!m_silent)
                m_writers.emplace_back([this, fd] { writeLoop(fd); });
        }
    }
    // Sends the block over and over as one endless stream, resuming after a partial send. For
    // example, if a send takes 1000 bytes from at = 0, the next send starts at offset 1000; when a
    // send reaches the block's end, at wraps back to 0.
    void writeLoop(int fd)
    {
        qsizetype at = 0;
        while (!m_stop) {
            const ssize_t n =
                ::send(fd, m_block.constData() + at, static_cast<size_t>(m_block.size() - at), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            // Ends on an error or a zero return, such as after the destructor's shutdown or when
            // the relay closes the connection.
            if (n <= 0)
                return;
            // Counts bytes the kernel accepted on every connection together; measure reads this as
            // what the relay took from the source.
            m_sent += static_cast<quint64>(n);
            at = (at + n) % m_block.size();
        }
    }

    bool m_silent;
    QByteArray m_block;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<quint64> m_sent{0};
    std::mutex m_mutex;
    std::vector<int> m_fds;
    std::thread m_acceptThread;
    std::vector<std::thread> m_writers;
};

// A forwarding client: reads and counts everything, notes whether the far end closed on it.
class Reader final {
public:
    // Connects in blocking mode; on failure no thread starts and connected() stays false, which
    // measure counts as a closed client.
    explicit Reader(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(port);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (m_connected)
            m_thread = std::thread([this] { readLoop(); });
    }
    // m_stop is set before shutdown so that the recv that shutdown wakes is not taken for a close
    // by the peer. After a failed connect the thread is not joinable.
    ~Reader()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] quint64 bytes() const { return m_bytes; }
    [[nodiscard]] bool closedByPeer() const { return m_closedByPeer; }

private:
    // A recv of zero or less while not stopping means the relay ended the connection.
    void readLoop()
    {
        std::vector<char> buffer(256 * 1024);
        while (!m_stop) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (!m_stop)
                    m_closedByPeer = true;
                return;
            }
            m_bytes += static_cast<quint64>(n);
        }
    }

    int m_fd = -1;
    bool m_connected = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closedByPeer{false};
    std::atomic<quint64> m_bytes{0};
    std::thread m_thread;
};

// One figure of one relay and client count; all rates are per second of the measured wall time.
struct Rate {
    double aggregate = 0; // MiB/s over all clients
    double minClient = 0; // MiB/s of the slowest client
    double maxClient = 0;
    int clients = 0;
    int closed = 0;       // clients the relay closed on
    double relayCpu = -1; // % of one core used by the relay process (service only)
    double taken = 0;     // MiB/s the relay took from the source
};

// Connects the readers, waits out the warm-up, then records each reader's byte count and the
// source's sent count as baselines, so only bytes moved during the timed window count. With
// relayPid at -1 no CPU is sampled and relayCpu stays -1. The readers close when the function
// returns.
Rate measure(const Source& source, int clientCount, quint16 port, int seconds, qint64 relayPid)
{
    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < clientCount; ++i)
        readers.push_back(std::make_unique<Reader>(port));
    bench::waitMs(kWarmUpMs);
    std::vector<quint64> start;
    for (const auto& r : readers)
        start.push_back(r->bytes());
    const auto cpu0 = relayPid > 0 ? bench::sampleProcess(relayPid) : std::nullopt;
    const quint64 sent0 = source.sent();
    QElapsedTimer clock;
    clock.start();
    bench::waitMs(seconds * 1000);
    const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
    const auto cpu1 = relayPid > 0 ? bench::sampleProcess(relayPid) : std::nullopt;

    Rate rate;
    // For example, 524288000 bytes sent in a 5.0 s window give 524288000 / 5.0 / 1048576 = 100
    // MiB/s.
    rate.taken = static_cast<double>(source.sent() - sent0) / wall / (1024.0 * 1024.0);
    rate.clients = clientCount;
    // Starts huge so the first reader's rate replaces it.
    rate.minClient = 1e300;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const double r = static_cast<double>(readers[i]->bytes() - start[i]) / wall / (1024.0 * 1024.0);
        rate.aggregate += r;
        rate.minClient = std::min(rate.minClient, r);
        rate.maxClient = std::max(rate.maxClient, r);
        if (!readers[i]->connected() || readers[i]->closedByPeer())
            ++rate.closed;
    }
    if (cpu0 && cpu1)
        rate.relayCpu = 100.0 * (cpu1->cpuSeconds - cpu0->cpuSeconds) / wall;
    return rate;
}

// Lets the kernel pick a free port, then releases it for socat to listen on.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The CPU column appears only when a CPU figure was taken, that is for the service.
void print(const char* relay, const Rate& r)
{
    std::printf("  %-8s %2d client(s): %8.1f MiB/s in all, per client %8.1f to %8.1f MiB/s", relay, r.clients,
                r.aggregate, r.minClient, r.maxClient);
    if (r.relayCpu >= 0)
        std::printf(", service CPU %5.1f %%", r.relayCpu);
    std::printf(", taken from the source %8.1f MiB/s, clients closed on: %d\n", r.taken, r.closed);
}

// One run: socat with one and with ten clients, then the service with one and with ten.
struct Round {
    Rate socat1, socat10, svc1, svc10;
};

// Measures socat first, then the service, each with one and then ten clients, with short pauses
// between figures. Returns nothing when socat or the service fails to start or connect, which ends
// the benchmark.
std::optional<Round> runRound(const QString& socatPath, int seconds)
{
    Round round;
    // socat first, alone on the machine.
    {
        Source source(false);
        const quint16 port = freePort();
        QProcess socat;
        // With fork, socat opens a new connection to the source for each client, so each client
        // gets its own source writer.
        socat.start(socatPath, {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port),
                                QStringLiteral("TCP:127.0.0.1:%1").arg(source.port())});
        if (!socat.waitForStarted(5000)) {
            std::fprintf(stderr, "bench_throughput: socat did not start\n");
            return std::nullopt;
        }
        // waitForStarted only reports that the process is running; the pause gives socat time to
        // listen before the readers connect.
        bench::waitMs(500);
        round.socat1 = measure(source, 1, port, seconds, -1);
        bench::waitMs(500);
        round.socat10 = measure(source, 10, port, seconds, -1);
        socat.terminate();
        socat.waitForFinished(5000);
    }
    {
        // The service gets two sources: one that streams print lines, and a silent one that only
        // accepts.
        Source mainSystem(false);
        Source acd(true);
        bench::ServiceRun service;
        QString error;
        if (!service.prepare({mainSystem.port(), acd.port(), false}, &error) || !service.start(&error)) {
            std::fprintf(stderr, "bench_throughput: %s\n", qPrintable(error));
            return std::nullopt;
        }
        // The figures are measured only once the service has connected to the streaming source,
        // waiting up to 20 seconds.
        if (!bench::waitUntil([&] { return mainSystem.accepted() >= 1; }, 20000)) {
            std::fprintf(stderr, "bench_throughput: the service did not connect to the main system\n");
            return std::nullopt;
        }
        bench::waitMs(1000);
        // Service clients connect to the fixed port 5000 instead of a chosen one.
        round.svc1 = measure(mainSystem, 1, 5000, seconds, service.pid());
        bench::waitMs(500);
        round.svc10 = measure(mainSystem, 10, 5000, seconds, service.pid());
        if (!service.running())
            std::fprintf(stderr, "bench_throughput: the service ended during the run\n");
        service.stop();
    }
    return round;
}

// Median and spread of one figure over the runs.
struct Spread {
    double median = 0, low = 0, high = 0;
};

// Sorts a copy and takes the middle value, or the mean of the two middle values for an even count:
// [1, 2, 3, 4] gives a median of 2.5, low 1 and high 4. Expects at least one value, which main
// guarantees by running at least one round.
Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    Spread s;
    s.low = values.front();
    s.high = values.back();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    return s;
}

// Pulls one figure out of each round with figure and summarises them with spreadOf.
template <typename F> Spread over(const std::vector<Round>& rounds, F figure)
{
    std::vector<double> values;
    for (const Round& r : rounds)
        values.push_back(figure(r));
    return spreadOf(values);
}

void printSpread(const char* what, const Spread& s, const char* unit)
{
    std::printf("  %-52s median %8.2f%s  (%.2f to %.2f)\n", what, s.median, unit, s.low, s.high);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A missing or non-numeric argument converts to 0, so the floors give at least 2 seconds per
    // figure and at least 1 run.
    const int seconds = argc > 1 ? std::max(2, QByteArray(argv[1]).toInt()) : 5;
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    std::printf("machine: %s\n", qPrintable(bench::describeMachine()));
    const QString socatPath = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socatPath.isEmpty()) {
        std::fprintf(stderr, "bench_throughput: socat not found\n");
        return 1;
    }
    std::printf("source: print lines of 82 bytes, sent as fast as the relay takes them; %d s per figure "
                "after %d s warm-up; %d runs\n",
                seconds, kWarmUpMs / 1000, runs);

    std::vector<Round> rounds;
    int closed = 0;
    // A failed round ends the program with exit code 1 and prints no summary.
    for (int run = 1; run <= runs; ++run) {
        const auto round = runRound(socatPath, seconds);
        if (!round)
            return 1;
        std::printf("run %d (%s)\n", run, qPrintable(bench::describeMachine()));
        print("socat", round->socat1);
        print("socat", round->socat10);
        print("service", round->svc1);
        print("service", round->svc10);
        // Counts only clients the service closed; socat's counts are printed per run but not
        // summed.
        closed += round->svc1.closed + round->svc10.closed;
        rounds.push_back(*round);
    }

    std::printf("over %d runs (MiB/s unless said):\n", runs);
    printSpread("socat, 1 client", over(rounds, [](const Round& r) { return r.socat1.aggregate; }), "");
    printSpread("socat, 10 clients, in all", over(rounds, [](const Round& r) { return r.socat10.aggregate; }),
                "");
    printSpread("service, 1 client", over(rounds, [](const Round& r) { return r.svc1.aggregate; }), "");
    printSpread("service, 1 client, CPU %", over(rounds, [](const Round& r) { return r.svc1.relayCpu; }), "");
    printSpread("service, 10 clients, in all", over(rounds, [](const Round& r) { return r.svc10.aggregate; }),
                "");
    printSpread("service, 10 clients, slowest client",
                over(rounds, [](const Round& r) { return r.svc10.minClient; }), "");
    printSpread("service, 10 clients, CPU %", over(rounds, [](const Round& r) { return r.svc10.relayCpu; }),
                "");
    // The ratio is taken per run and then summarised, so the median is the median of the ratios,
    // not a ratio of medians. For example, runs with 40/100, 60/100 and 90/100 give a median of
    // 0.6.
    const Spread ratio1 = over(rounds, [](const Round& r) { return r.svc1.aggregate / r.socat1.aggregate; });
    const Spread ratio10 =
        over(rounds, [](const Round& r) { return r.svc10.aggregate / r.socat10.aggregate; });
    printSpread("one client: service / socat", ratio1, "");
    printSpread("ten clients: service aggregate / socat aggregate", ratio10, "");
    std::printf("clients closed by the service over all runs: %d\n", closed);
    // The service meets a goal when its median ratio is at least half of socat's throughput.
    std::printf("goal one client at least 0.5 of socat (median): %s\n",
                ratio1.median >= 0.5 ? "met" : "NOT met");
    std::printf("goal ten clients at least 0.5 of socat's aggregate (median): %s\n",
                ratio10.median >= 0.5 ? "met" : "NOT met");
    return 0;
}
