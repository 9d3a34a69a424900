// Damage from the clients' side of the real program: a thousand monitors at once, a client that
// floods the service with data and one that never reads. What must survive: every connected
// monitor keeps getting the feed, a reading client gets every byte, the service's memory stays
// bounded, and the client that never reads is closed instead of growing the service.
#include "ServiceRun.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTest>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rufwerk;

namespace {

// A loopback client that never reads: a plain socket with a small receive buffer.
class SilentClient final {
public:
    explicit SilentClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~SilentClient() { ::close(m_fd); }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;

    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] quint16 localPort() const
    {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return 0;
        return ntohs(address.sin_port);
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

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

// Whether the process still holds its end of the loopback connection from clientPort to
// servicePort. A socket closed with unsent data lingers in the kernel without an owner, so the
// client's side alone cannot tell; the kernel's table and the process's open files can.
bool processHoldsConnection(qint64 pid, quint16 servicePort, quint16 clientPort)
{
    // The service listens on every interface, so its connections may sit in the IPv6 table with
    // the address 127.0.0.1 mapped into it.
    const QByteArray local =
        "0100007F:" + QByteArray::number(servicePort, 16).toUpper().rightJustified(4, '0');
    const QByteArray remote =
        "0100007F:" + QByteArray::number(clientPort, 16).toUpper().rightJustified(4, '0');
    QByteArray inode;
    for (const QString& name : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile table(name);
        if (!table.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[1].endsWith(local) && fields[2].endsWith(remote))
                inode = fields[9];
        }
    }
    if (inode.isEmpty() || inode == "0")
        return false;
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QString wanted = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
    for (const QString& fd : QDir(fdFolder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fdFolder + QLatin1Char('/') + fd).constData(), target,
                                     sizeof target - 1);
        if (n > 0 && QString::fromLatin1(target, n) == wanted)
            return true;
    }
    return false;
}

} // namespace

class TestFaultClients final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void thousandMonitors();
    void floodingClientAndOneThatNeverReads();
};

void TestFaultClients::initTestCase()
{
    // The test itself holds a thousand sockets and more.
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4096)
        QSKIP("the hard limit of open files is too low for a thousand clients");
    limit.rlim_cur = limit.rlim_max;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

void TestFaultClients::thousandMonitors()
{
    constexpr int kMonitors = 1000;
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
    const auto rss = service.rssKiB();
    QVERIFY(rss && *rss < test::kRssBoundKiB);

    // All of them leave at once; the service goes on and takes a new monitor.
    monitors.clear();
    first.socket().abort();
    pbx.sendLine(test::numberedLine(2));
    test::MonitorClient later;
    QVERIFY(later.connectToService(10000));
    pbx.sendLine(test::numberedLine(3));
    QTRY_VERIFY_WITH_TIMEOUT(later.hasRecord(3), 10000);
    QVERIFY(service.running());
    const auto rows = test::mainMonthFileRows(home.path());
    QVERIFY(rows);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(test::rowsWithRecord(*rows, n), 1);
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

    SilentClient silent(5000);
    QVERIFY(silent.connected());
    QTRY_VERIFY_WITH_TIMEOUT(processHoldsConnection(service.pid(), 5000, silent.localPort()), 5000);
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
    QTRY_VERIFY_WITH_TIMEOUT(!processHoldsConnection(service.pid(), 5000, silent.localPort()), 10000);
    for (int n = 1; n <= recordsSent; ++n)
        QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRecord(n), 10000);
    QVERIFY2(service.running(), service.output().constData());
    QVERIFY2(highestRss > 0 && highestRss < test::kRssBoundKiB, qPrintable(QString::number(highestRss)));
    QCOMPARE(flooder.state(),
             QAbstractSocket::ConnectedState); // a sender is never read, but never thrown out

    const auto rows = test::mainMonthFileRows(home.path());
    QVERIFY(rows);
    for (int n = 1; n <= recordsSent; ++n)
        QCOMPARE(test::rowsWithRecord(*rows, n), 1);
    QVERIFY(service.stop());
}

QTEST_GUILESS_MAIN(TestFaultClients)
#include "tst_fault_clients.moc"
