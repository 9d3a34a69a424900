// The console's peak resident memory while a program that is not the collector floods its monitor
// connection with overlong lines.
//
//   bench_console_flood [lines] [bytes-per-line]        (default 6000 lines of 65536 bytes)
//
// The real kalvora_console (offscreen platform, a temporary program folder holding the installed
// "stadat.mdb" and "Carrier1.mdb") connects through its watchdog to 127.0.0.1:4728, the only place
// it looks for the service. This program listens there in the collector's place and sends, in two
// runs with a fresh console each:
//   lines          every line a record message ("SMDR_1", a record line, filler) ending in CR LF;
//   no line ends   the same amount as ACD data ("ACD _1" and raw text) without any line end.
// Once the console's kernel has taken every byte and a second has passed, it reads VmHWM (the peak
// resident memory) of /proc/<pid>/status, and shows what the console wrote to stderr, counting the
// reports of refused lines ("Monitor feed: ...").
// Port 4728 is fixed: the program says so and stops when another program holds it.

#include "ServiceRun.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace rufwerk;

namespace {

constexpr quint16 kMonitorPort = 4728;
constexpr double kGoalMiB = 120.0;

double mib(qint64 bytesOrKiB, double unit)
{
    return static_cast<double>(bytesOrKiB) / unit;
}

// Listens on 127.0.0.1:4728 in the collector's place; -1 and the reason when the port is taken.
int listenOnMonitorPort(QString* error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on); // a connection of an earlier run may linger
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kMonitorPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        *error = QStringLiteral("port %1 is taken (%2): a running collector, a test run or another program "
                                "holds it; the console connects only there, so stop that program first")
                     .arg(kMonitorPort)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return -1;
    }
    return fd;
}

int acceptWithin(int listener, int ms)
{
    pollfd waitFor{listener, POLLIN, 0};
    if (::poll(&waitFor, 1, ms) != 1)
        return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool sendAll(int fd, const QByteArray& bytes)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Whether the peer's kernel has acknowledged every byte sent (nothing left in the send queue).
bool allTaken(int fd)
{
    int unsent = 0;
    return ::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0;
}

// One line of the flood: a record message padded to its size, or ACD data without a line end.
QByteArray floodLine(bool lineEnds, qsizetype size)
{
    const QByteArray head =
        lineEnds ? QByteArray("SMDR_116.12.26* 10:30 017  IVOT 00:03:00 0815 0301234567  12.50 ")
                 : QByteArray("ACD _1queue 3 agents 2 ");
    const qsizetype end = lineEnds ? 2 : 0;
    QByteArray line = head + QByteArray(std::max<qsizetype>(0, size - head.size() - end), 'x');
    if (lineEnds)
        line += "\r\n";
    return line;
}

struct RunResult {
    qint64 baselineKiB = 0;
    qint64 peakKiB = 0;
    qint64 afterKiB = 0;
    double seconds = 0;
    QList<QByteArray> stderrLines;
};

bool runOnce(bool lineEnds, int lines, qsizetype lineBytes, RunResult* result, QString* error)
{
    const int listener = listenOnMonitorPort(error);
    if (listener < 0)
        return false;
    test::ProgramFolder home;
    for (const char* name : {"stadat.mdb", "Carrier1.mdb"}) {
        const QString from = bench::binDir() + QLatin1Char('/') + QLatin1String(name);
        if (!QFile::copy(from, home.file(QLatin1String(name)))) {
            *error = QStringLiteral("cannot copy %1 (build the target rufwerk_installed_files)").arg(from);
            ::close(listener);
            return false;
        }
    }
    QProcess console;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("RUFWERK_HOME"), home.path());
    env.insert(QStringLiteral("RUFWERK_SYSTEMCTL"), QStringLiteral("/bin/false")); // no service to ask about
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path()); // mode 0700, so Qt does not complain
    console.setProcessEnvironment(env);
    console.setStandardOutputFile(QProcess::nullDevice());
    console.setStandardErrorFile(home.file(QStringLiteral("stderr.txt")));
    console.start(bench::binDir() + QStringLiteral("/kalvora_console"), {});
    bool ok = console.waitForStarted(5000);
    if (!ok)
        *error = QStringLiteral("kalvora_console did not start: ") + console.errorString();

    // The watchdog connects about 2.5 s after the start.
    const int feed = ok ? acceptWithin(listener, 20000) : -1;
    ::close(listener);
    if (ok && feed < 0) {
        *error = QStringLiteral("the console did not connect to 127.0.0.1:%1 within 20 s").arg(kMonitorPort);
        ok = false;
    }
    if (ok) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        result->baselineKiB = test::statusKiB(console.processId(), "VmRSS:").value_or(-1);
        const QByteArray line = floodLine(lineEnds, lineBytes);
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; ok && i < lines; ++i)
            ok = sendAll(feed, line);
        for (int waited = 0; ok && !allTaken(feed) && waited < 60000; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        result->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!ok)
            *error = QStringLiteral("the console closed the connection during the flood");
        std::this_thread::sleep_for(std::chrono::seconds(1)); // what its kernel holds is read meanwhile
        result->peakKiB = test::statusKiB(console.processId(), "VmHWM:").value_or(-1);
        result->afterKiB = test::statusKiB(console.processId(), "VmRSS:").value_or(-1);
        if (ok && (result->peakKiB < 0 || console.state() != QProcess::Running)) {
            *error = QStringLiteral("the console ended during the flood");
            ok = false;
        }
    }
    if (feed >= 0)
        ::close(feed);
    console.kill();
    console.waitForFinished(5000);
    for (const QByteArray& text : home.read(QStringLiteral("stderr.txt")).split('\n'))
        if (!text.trimmed().isEmpty())
            result->stderrLines << text;
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    const int lines = argc > 1 ? std::atoi(argv[1]) : 6000;
    const qsizetype lineBytes = argc > 2 ? std::atoll(argv[2]) : 64 * 1024;
    std::printf("%s\nconsole: %s/kalvora_console\n", qPrintable(bench::describeMachine()),
                qPrintable(bench::binDir()));
    bool allMet = true;
    for (const bool lineEnds : {true, false}) {
        RunResult r;
        QString error;
        const char* name = lineEnds ? "lines" : "no line ends";
        if (!runOnce(lineEnds, lines, lineBytes, &r, &error)) {
            std::fprintf(stderr, "bench_console_flood: %s: %s\n", name, qPrintable(error));
            return 2;
        }
        const bool met = mib(r.peakKiB, 1024.0) < kGoalMiB;
        allMet = allMet && met;
        const auto reports =
            std::count_if(r.stderrLines.begin(), r.stderrLines.end(),
                          [](const QByteArray& line) { return line.startsWith("Monitor feed:"); });
        std::printf(
            "%-12s %d x %lld bytes (%.1f MiB) taken in %.1f s; resident %.1f MiB before, %.1f MiB "
            "after; peak (VmHWM) %.1f MiB: %s (goal under %.0f MiB); %lld refusal report(s) on stderr\n",
            name, lines, static_cast<long long>(lineBytes),
            mib(static_cast<qint64>(lines) * lineBytes, 1024.0 * 1024.0), r.seconds,
            mib(r.baselineKiB, 1024.0), mib(r.afterKiB, 1024.0), mib(r.peakKiB, 1024.0),
            met ? "met" : "NOT met", kGoalMiB, static_cast<long long>(reports));
        for (const QByteArray& line : r.stderrLines)
            std::printf("    stderr: %s\n", line.constData());
    }
    return allMet ? 0 : 1;
}
