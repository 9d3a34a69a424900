// Damage from the clients' side of the real program: a thousand monitors at once, more clients than
// the service has file handles for, a client that floods the service with data and one that never
// reads. What must survive: every call is stored, every client the service takes keeps getting the
// feed, a reading client gets every byte, the service's memory stays bounded, and the client that
// never reads is closed instead of growing the service.
#include "ServiceRun.h"
#include "SilentClient.h"
#include "TestSupport.h"
#include "net/ClientBudget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rufwerk;

namespace {

// A reader of one of the forwarding ports: keeps only the count and a hash of what arrives.
class CountingReader final : public QObject {
public:
    explicit CountingReader(quint16 port)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_socket.readAll();
            m_bytes += bytes.size();
            m_hash.addData(bytes);
        });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool waitForConnected() { return m_socket.waitForConnected(5000); }
    [[nodiscard]] qint64 bytes() const { return m_bytes; }
    [[nodiscard]] QByteArray hash() const { return m_hash.result(); }

private:
    QTcpSocket m_socket;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    qint64 m_bytes = 0;
};

// A client of port 4728 or 5000 that keeps what it receives and whether the service closed it.
class HeldClient final : public QObject {
public:
    explicit HeldClient(quint16 port)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { m_received += m_socket.readAll(); });
        connect(&m_socket, &QTcpSocket::connected, this, [this] { m_wasConnected = true; });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    [[nodiscard]] bool served() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    [[nodiscard]] bool closedByService() const
    {
        return m_wasConnected && m_socket.state() == QAbstractSocket::UnconnectedState;
    }
    [[nodiscard]] const QByteArray& received() const { return m_received; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_wasConnected = false;
};

// Raises this process's soft limit of open files to its hard limit; false when that is below need.
bool raiseOwnOpenFileLimit(rlim_t need)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < need))
        return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

} // namespace

class TestFaultClients final : public QObject {
    Q_OBJECT
private slots:
    void thousandMonitors();
    void moreClientsThanHandlesWhileCallsArrive();
    void floodingClientAndOneThatNeverReads();
};

void TestFaultClients::thousandMonitors()
{
    constexpr int kMonitors = 1000;
    // The test itself holds a thousand sockets and more.
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4096)
        QSKIP("the hard limit of open files is too low for a thousand clients");
    limit.rlim_cur = limit.rlim_max;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);

    test::SimulatedPbx pbx;
    test::ProgramFolder home;
    test::ProgramFolder logs;
    QVERIFY(test::prepareNetworkHome(home, pbx.port()));
    // The service inherits the raised limit of the test.
    test::ServiceRun service(home.path(), logs.file(QStringLiteral("eventlog.txt")));
    QVERIFY(service.start());
    test::MonitorClient first;
    QVERIFY(first.connectToService(10000));
    QVERIFY(pbx.waitForConnections(1, 20000));

    // The service's own figure, up and linked with a record stored.
    pbx.sendLine(test::numberedLine(0));
    QTRY_VERIFY_WITH_TIMEOUT(first.hasRecord(0), 10000);
    const qint64 baseline = service.rssKiB().value_or(0);
    QVERIFY(baseline > 0);
    std::vector<std::unique_ptr<test::MonitorClient>> monitors;
    for (int i = 1; i < kMonitors; ++i) {
        monitors.push_back(std::make_unique<test::MonitorClient>());
        monitors.back()->socket().connectToHost(QHostAddress::LocalHost, 4728);
    }
    auto connectedCount = [&] {
        int n = first.connected() ? 1 : 0;
        for (const auto& m : monitors)
            n += m->connected() ? 1 : 0;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(connectedCount(), kMonitors, 20000);

    // A link status (every 5 s) reaches every monitor: the service has taken each one, not only
    // the kernel. Then the next record reaches every one of them.
    auto withRecord = [&](int n) {
        int count = first.hasRecord(n) ? 1 : 0;
        for (const auto& m : monitors)
            count += m->hasRecord(n) ? 1 : 0;
        return count;
    };
    auto withLinkStatus = [&] {
        int count = first.linkStatusCount() > 0 ? 1 : 0;
        for (const auto& m : monitors)
            count += m->linkStatusCount() > 0 ? 1 : 0;
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(withLinkStatus(), kMonitors, 20000);
    pbx.sendLine(test::numberedLine(1));
    QTRY_COMPARE_WITH_TIMEOUT(withRecord(1), kMonitors, 15000);
    QCOMPARE(connectedCount(), kMonitors);
    const qint64 rss = service.rssKiB().value_or(0);
    QVERIFY2(rss > 0 && rss - baseline < test::kRssGrowthBoundKiB + kMonitors * test::kRssPerClientKiB,
             qPrintable(QStringLiteral("%1 KiB after %2 KiB").arg(rss).arg(baseline)));

    // All of them leave at once; the service goes on and takes a new monitor.
    monitors.clear();
    first.socket().abort();
    pbx.sendLine(test::numberedLine(2));
    test::MonitorClient later;
    QVERIFY(later.connectToService(10000));
    pbx.sendLine(test::numberedLine(3));
    QTRY_VERIFY_WITH_TIMEOUT(later.hasRecord(3), 10000);
    QVERIFY(service.running());
    const auto rows = test::mainMonthFileRows(home.path(), first.received() + later.received());
    QVERIFY(rows);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(test::rowsWithRecord(*rows, n), 1);
    QVERIFY(service.stop());
}

// 3,000 clients come to ports 4728 and 5000 of a service that may hold 2,600 file handles, while
// calls arrive. Without a bound they would take every handle, and the month-file writes would fail.
// The service takes clients up to its bound and closes the others at once; every call is stored,
// every client it took gets the feed, and the event log has one entry for the whole burst.
void TestFaultClients::moreClientsThanHandlesWhileCallsArrive()
{
    constexpr int kClients = 3000;
    constexpr quint64 kServiceHandles = 2600;
    if (!raiseOwnOpenFileLimit(kClients + 1024))
        QSKIP("the hard limit of open files is too low for 3,000 clients");
    const int bound = clientBoundFor(kServiceHandles);
    QVERIFY(bound > 0 && bound < kClients);

    test::SimulatedPbx pbx;
    test::ProgramFolder home;
    test::ProgramFolder logs;
    QVERIFY(test::prepareNetworkHome(home, pbx.port()));
    const QString eventLog = logs.file(QStringLiteral("eventlog.txt"));
    test::ServiceRun service(home.path(), eventLog, {.openFilesHardLimit = kServiceHandles});
    QVERIFY(service.start());
    test::MonitorClient first; // takes one place of the bound
    QVERIFY(first.connectToService(10000));
    QVERIFY(pbx.waitForConnections(1, 20000));
    int calls = 0;
    pbx.sendLine(test::numberedLine(calls));
    QTRY_VERIFY_WITH_TIMEOUT(first.hasRecord(0), 10000);

    // A call every 300 ms from here to the end.
    QTimer caller;
    QObject::connect(&caller, &QTimer::timeout, [&] { pbx.sendLine(test::numberedLine(++calls)); });
    caller.start(300);
    std::vector<std::unique_ptr<HeldClient>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<HeldClient>(i % 2 ? 5000 : 4728));
    const auto count = [&clients](bool (HeldClient::*state)() const) {
        return std::count_if(clients.begin(), clients.end(),
                             [state](const auto& c) { return (*c.*state)(); });
    };
    const qsizetype served = bound - 1;
    QTRY_VERIFY_WITH_TIMEOUT(count(&HeldClient::served) == served &&
                                 count(&HeldClient::closedByService) == kClients - served,
                             60000);
    QTest::qWait(1000);
    QCOMPARE(count(&HeldClient::served), served);

    // The calls from now on reach every client served, on both ports.
    const int next = calls + 1;
    QTRY_VERIFY_WITH_TIMEOUT(calls >= next + 2, 5000);
    caller.stop();
    const QByteArray lastNumber = test::numberOf(calls);
    QTRY_VERIFY_WITH_TIMEOUT(first.hasRecord(calls), 60000);
    for (int i = 0; i < kClients; ++i) {
        const HeldClient& client = *clients[static_cast<std::size_t>(i)];
        if (client.served())
            QTRY_VERIFY2_WITH_TIMEOUT(client.received().contains(lastNumber),
                                      qPrintable(QStringLiteral("client %1").arg(i)), 10000);
        else
            QVERIFY(client.received().isEmpty());
    }

    // Every call stored, once; one entry for the burst.
    QVERIFY2(service.running(), service.output().constData());
    const auto rows = test::mainMonthFileRows(home.path(), first.received());
    QVERIFY(rows);
    for (int n = 0; n <= calls; ++n)
        QVERIFY2(test::rowsWithRecord(*rows, n) == 1, qPrintable(QStringLiteral("call %1").arg(n)));
    QFile log(eventLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray entries = log.readAll();
    QVERIFY2(entries.count("Clients refused") == 1 &&
                 entries.contains(" " + QByteArray::number(bound) + " clients"),
             entries.constData());
    QVERIFY(service.stop());
}

void TestFaultClients::floodingClientAndOneThatNeverReads()
{
    test::SimulatedPbx pbx;
    test::ProgramFolder home;
    test::ProgramFolder logs;
    QVERIFY(test::prepareNetworkHome(home, pbx.port()));
    test::ServiceRun service(home.path(), logs.file(QStringLiteral("eventlog.txt")));
    QVERIFY(service.start());
    test::MonitorClient monitor;
    QVERIFY(monitor.connectToService(10000));
    QVERIFY(pbx.waitForConnections(1, 20000));

    pbx.sendLine(test::numberedLine(0));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(0), 10000);
    const qint64 baseline = service.rssKiB().value_or(0);
    QVERIFY(baseline > 0);
    test::SilentClient silent(5000);
    QVERIFY(silent.connected());
    QTRY_VERIFY_WITH_TIMEOUT(test::processHoldsConnection(service.pid(), 5000, silent.localPort()), 5000);
    CountingReader reader(5000);
    QVERIFY(reader.waitForConnected());
    QTcpSocket flooder;
    flooder.connectToHost(QHostAddress::LocalHost, 4728);
    QVERIFY(flooder.waitForConnected(5000));
    QTest::qWait(200);

    // 32 MiB of whole short lines (too short to be records) go out on port 5000 while the flooder sends
    // 64 MiB to the monitor port; records in between must reach the monitor and the month file.
    const QByteArray shortLines = QByteArray("0123456\r\n").repeated(1024 * 1024 / 9);
    const QByteArray flood(1024 * 1024, 'x');
    QCryptographicHash sent(QCryptographicHash::Sha256);
    qint64 sentBytes = 0;
    qint64 highestRss = 0;
    int recordsSent = 0;
    for (int mebibyte = 0; mebibyte < 32; ++mebibyte) {
        pbx.send(shortLines);
        sent.addData(shortLines);
        sentBytes += shortLines.size();
        for (int i = 0; i < 2; ++i)
            flooder.write(flood);
        if (mebibyte % 8 == 0) {
            const QByteArray record = test::numberedLine(++recordsSent) + "\r\n";
            pbx.send(record);
            sent.addData(record);
            sentBytes += record.size();
        }
        // The reader gets every byte so far (the main link waits for it while it is far behind),
        // and the service takes the flood in before the next mebibyte.
        QTRY_COMPARE_WITH_TIMEOUT(reader.bytes(), sentBytes, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(flooder.bytesToWrite() < 1024 * 1024, 10000);
        QTest::qWait(20);
        highestRss = std::max(highestRss, service.rssKiB().value_or(0));
    }
    QTRY_VERIFY_WITH_TIMEOUT(flooder.bytesToWrite() == 0, 20000);

    QTRY_COMPARE_WITH_TIMEOUT(reader.bytes(), sentBytes, 30000);
    QCOMPARE(reader.hash(), sent.result());
    QTRY_VERIFY_WITH_TIMEOUT(!test::processHoldsConnection(service.pid(), 5000, silent.localPort()), 10000);
    for (int n = 1; n <= recordsSent; ++n)
        QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(n), 10000);
    QVERIFY2(service.running(), service.output().constData());
    QVERIFY2(highestRss > 0 && highestRss - baseline < test::kRssGrowthBoundKiB,
             qPrintable(QStringLiteral("%1 KiB after %2 KiB").arg(highestRss).arg(baseline)));
    QCOMPARE(flooder.state(),
             QAbstractSocket::ConnectedState); // a sender is never read, but never thrown out

    const auto rows = test::mainMonthFileRows(home.path(), monitor.received());
    QVERIFY(rows);
    for (int n = 1; n <= recordsSent; ++n)
        QCOMPARE(test::rowsWithRecord(*rows, n), 1);
    QVERIFY(service.stop());
}

QTEST_GUILESS_MAIN(TestFaultClients)
#include "tst_fault_clients.moc"
