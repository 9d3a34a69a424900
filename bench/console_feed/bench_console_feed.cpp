// How many record messages a second the console's monitor client takes (feed reader, Grid1's ring
// model and the grid's painting on the offscreen platform), how long the window's event loop is
// kept from other events meanwhile, and the resident memory with Grid1 full.
//
//   bench_console_feed [seconds] [messages-per-second]
//
// A sender thread plays the service on a loopback port: record messages of 75 bytes with a
// link-status message after every 1000, as fast as the console takes them (or at the given rate).
// The console is the real main window on a temporary program folder, tab "Daten Monitor" shown.

#include "TestSupport.h"
#include "feed/MonitorClient.h"
#include "feed/RecordGridModel.h"
#include "shared/Monitor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

long residentKiB()
{
    return static_cast<long>(
        rufwerk::test::statusKiB(QCoreApplication::applicationPid(), "VmRSS:").value_or(-1));
}

// The service's side: listens on an ephemeral loopback port, takes one client and sends to it.
class Sender {
public:
    Sender()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Sender()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] long long sent() const { return m_sent; }

    void start(double seconds, double rate)
    {
        m_thread = std::thread([this, seconds, rate] { run(seconds, rate); });
    }

private:
    void run(double seconds, double rate)
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        const QByteArray record = "SMDR_116.12.26* 10:30 017  IVOT 00:03:00 0815 0301234567  12.50  \r\n";
        const QByteArray status = "LAN_S 11100000001"
                                  "0000000000/"
                                  "00042\r\n";
        QByteArray batch;
        const int perBatch = 100;
        for (int i = 0; i < perBatch; ++i)
            batch += record;
        using Clock = std::chrono::steady_clock;
        const auto begin = Clock::now();
        const auto end = begin + std::chrono::duration<double>(seconds);
        while (!m_stop && Clock::now() < end) {
            if (rate > 0) { // paced: no more than rate records a second so far
                const double due = std::chrono::duration<double>(Clock::now() - begin).count() * rate;
                if (m_sent >= due) {
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                    continue;
                }
            }
            QByteArray chunk = batch;
            if (m_sent % 1000 == 0)
                chunk += status;
            qsizetype done = 0;
            while (done < chunk.size()) {
                const ssize_t n = ::send(client, chunk.constData() + done, chunk.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += n;
            }
            m_sent += perBatch;
        }
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_sent{0};
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("RUFWERK_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 5.0;
    const double rate = argc > 2 ? QByteArray(argv[2]).toDouble() : 0.0;

    rufwerk::Monitor monitor;
    if (!monitor.Form_Load())
        return 1;
    for (QTimer* timer : monitor.findChildren<QTimer*>())
        timer->stop();
    monitor.ui.sevTabStrip1->setCurrentIndex(2);
    monitor.show();
    rufwerk::MonitorClient* client = rufwerk::monitorClientOf(monitor);

    Sender sender;
    long long records = 0;
    QObject::connect(client->model(), &QAbstractItemModel::rowsInserted, client->model(),
                     [&records](const QModelIndex&, int first, int last) { records += last - first + 1; });
    client->Timer1_Timer();
    monitor.ui.txtPort->setText(QString::number(sender.port()));
    client->Timer3_Timer();
    sender.start(seconds, rate);

    // The longest time between two turns of a 5 ms timer is how long other events had to wait.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    QElapsedTimer elapsed;
    QTimer done;
    done.setSingleShot(true);
    QObject::connect(&client->socket(), &QAbstractSocket::disconnected, &app, [&] {
        if (client->socket().bytesAvailable() == 0)
            done.start(200);
    });
    QObject::connect(&done, &QTimer::timeout, &app, &QApplication::quit);
    QObject::connect(client->model(), &QAbstractItemModel::rowsInserted, &app, [&] {
        if (!elapsed.isValid()) {
            elapsed.start();
            sinceTick.start();
            probe.start();
        }
    });
    // An end guard, should the sender's close go unseen.
    QTimer::singleShot(static_cast<int>(seconds * 1000) + 30000, &app, &QApplication::quit);
    app.exec();

    const double took = elapsed.isValid() ? elapsed.elapsed() / 1000.0 : 0;
    std::printf("records sent %lld, shown %lld in %.2f s: %.0f records/s\n", sender.sent(), records, took,
                took > 0 ? records / took : 0.0);
    std::printf("longest wait of the event loop: %lld ms (a 5 ms timer's largest gap)\n",
                static_cast<long long>(longestGapMs));
    std::printf("Grid1 rows %d, resident memory %.1f MiB\n", client->model()->rowCount(),
                residentKiB() / 1024.0);
    return 0;
}
