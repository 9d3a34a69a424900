// Monitor fan-out: 100 clients on port 4728 while records come in from the main system. Every client
// must receive every record message ("SMDR_...") and every link-status message ("LAN_S ...") of the
// counted span, in the same order as all the others.
// Usage: bench_fanout [records] [clients]   (default 60 records, 100 clients)
#include "ServiceRun.h"
#include "SimulatedPbx.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace rufwerk;

namespace {

// One connection to port 4728 that splits the stream into CR LF messages. It counts record and
// link-status messages and keeps every message, so whole sequences can be compared between
// clients.
class MonitorClient final {
public:
    MonitorClient()
    {
        // The connect is asynchronous: connected() only turns true once the event loop has run.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { take(m_socket.readAll()); });
        m_socket.connectToHost(QHostAddress::LocalHost, 4728);
    }
    [[nodiscard]] bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Forgets what came so far: counting starts now.
    void reset()
    {
        // m_text is left as it is, so a message cut in half at reset is still completed and
        // counted.
        m_messages.clear();
        m_records = m_status = 0;
    }
    // After freeze, take drops everything, so messages that arrive while the service stops are not
    // counted.
    void freeze() { m_frozen = true; }
    [[nodiscard]] const std::vector<QByteArray>& messages() const { return m_messages; }
    [[nodiscard]] int records() const { return m_records; }
    [[nodiscard]] int statuses() const { return m_status; }

private:
    void take(const QByteArray& bytes)
    {
        if (m_frozen)
            return;
        m_text += bytes;
        qsizetype end;
        // An incomplete tail stays in m_text until the next readyRead brings the rest.
        while ((end = m_text.indexOf("\r\n")) >= 0) {
            QByteArray message = m_text.left(end);
            m_text.remove(0, end + 2);
            if (message.startsWith("SMDR_"))
                ++m_records;
            else if (message.startsWith("LAN_S "))
                ++m_status;
            // Messages of other kinds are kept too, so they take part in the sequence comparison.
            m_messages.push_back(std::move(message));
        }
    }

    QTcpSocket m_socket;
    QByteArray m_text;
    std::vector<QByteArray> m_messages;
    int m_records = 0;
    int m_status = 0;
    bool m_frozen = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument reads as 0 and is raised to 1.
    const int records = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 60;
    const int clientCount = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 100;
    std::printf("machine: %s\n", qPrintable(bench::describeMachine()));

    test::SimulatedPbx mainSystem;
    test::SimulatedPbx acd;
    bench::ServiceRun service;
    QString error;
    if (!service.prepare({mainSystem.port(), acd.port(), false}, &error) || !service.start(&error)) {
        std::fprintf(stderr, "bench_fanout: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<std::unique_ptr<MonitorClient>> clients;
    for (int i = 0; i < clientCount; ++i)
        clients.push_back(std::make_unique<MonitorClient>());
    const auto allConnected = [&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->connected(); });
    };
    // Waits up to 10 s for all clients, then up to 20 s for the service's connection to the
    // simulated main system.
    if (!bench::waitUntil(allConnected, 10000) || !mainSystem.waitForConnections(1, 20000)) {
        std::fprintf(stderr, "bench_fanout: clients or main link not connected\n");
        return 1;
    }
    // Counting starts a second after a link-status message, when every client has it, and ends the
    // same way: link-status messages come every 5 s, so no message falls on either edge.
    MonitorClient& first = *clients.front();
    // Only the first client is watched; the extra second after it gives the other clients time to
    // receive the same message. The result is not checked.
    const auto nextStatus = [&](int afterCount) {
        return bench::waitUntil([&] { return first.statuses() > afterCount; }, 10000);
    };
    nextStatus(first.statuses());
    bench::waitMs(1000);
    for (auto& c : clients)
        c->reset();

    const auto cpu0 = service.sample();
    QElapsedTimer clock;
    clock.start();
    mainSystem.send(bench::printLines(records));
    const bool arrived = bench::waitUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [&](const auto& c) { return c->records() >= records; });
        },
        records * 500 + 30000);
    // The end edge is set the same way as the start, so the span includes this wait and the
    // trailing second.
    nextStatus(first.statuses());
    bench::waitMs(1000);
    for (auto& c : clients)
        c->freeze();
    const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
    const auto cpu1 = service.sample();
    service.stop();

    // Every client against the first one, and the first against the records sent.
    int minRecords = records * 2, maxRecords = 0, minStatus = 1 << 30, maxStatus = 0, differing = 0;
    for (const auto& c : clients) {
        minRecords = std::min(minRecords, c->records());
        maxRecords = std::max(maxRecords, c->records());
        minStatus = std::min(minStatus, c->statuses());
        maxStatus = std::max(maxStatus, c->statuses());
        // Compares the whole sequence, order included, not just the counts.
        if (c->messages() != first.messages())
            ++differing;
    }
    std::vector<int> numbers;
    for (const QByteArray& m : first.messages())
        if (m.startsWith("SMDR_1"))
            numbers.push_back(bench::lineNumberOf(m));
    // Passes only with exactly records numbered messages where number i sits at position i. A
    // missing, repeated or swapped record, or a -1, fails it.
    bool inOrder = static_cast<int>(numbers.size()) == records;
    for (int i = 0; inOrder && i < records; ++i)
        inOrder = numbers[static_cast<std::size_t>(i)] == i;

    std::printf(
        "%d monitor clients, %d records sent in one burst from the main system, counted over %.1f s\n",
        clientCount, records, wall);
    std::printf("record messages per client: %d to %d (all arrived: %s; each record once and in order: %s)\n",
                minRecords, maxRecords, arrived ? "yes" : "no", inOrder ? "yes" : "no");
    std::printf("link-status messages per client: %d to %d\n", minStatus, maxStatus);
    std::printf("clients whose message sequence differs from the first client's: %d\n", differing);
    if (cpu0 && cpu1)
        std::printf("service CPU over the span: %.2f s (%.1f %% of one core)\n",
                    cpu1->cpuSeconds - cpu0->cpuSeconds,
                    100.0 * (cpu1->cpuSeconds - cpu0->cpuSeconds) / wall);
    // Also needs the same nonzero number of link-status messages at every client.
    const bool every = arrived && inOrder && differing == 0 && minStatus == maxStatus && minStatus > 0;
    std::printf("every client received every message: %s\n", every ? "yes" : "NO");
    // 0 when everything matched, 2 on a mismatch, 1 when setup failed.
    return every ? 0 : 2;
}
