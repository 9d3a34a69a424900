/*
 * Launches the real rufwerk_svc in a throwaway program folder and watches it from outside. The
 * calls run in the order prepare, start, stop. prepare copies the installed database files from
 * binDir and writes rufwerk.ini. start checks that the four fixed ports are free, launches the
 * process with RUFWERK_HOME and the event-log path pointing into the folder, and waits until this
 * process listens on all four. stop sends SIGTERM, and the destructor kills anything still
 * running. The free functions read CPU time and memory from /proc, wait inside the event loop,
 * build numbered print lines and describe the machine.
 */
#include "ServiceRun.h"

#include "SimulatedPbx.h"

#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <unistd.h>

namespace rufwerk::bench {
namespace {

// A file that cannot be opened gives empty text rather than an error, so a process that has ended
// makes sampleProcess fail at its ')' check.
QByteArray readProcFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QString binDir()
{
    const QByteArray dir = qgetenv("RUFWERK_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(RUFWERK_DEFAULT_BIN_DIR) : QString::fromLocal8Bit(dir);
}

std::optional<ProcessSample> sampleProcess(qint64 pid)
{
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const auto rss = test::statusKiB(pid, "VmRSS:");
    const auto peak = test::statusKiB(pid, "VmHWM:");
    // The search starts from the end because the command name in parentheses may itself hold
    // spaces or ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || !rss || !peak)
        return std::nullopt;
    // After "pid (comm) " come the fields from the state (field 3) on: utime is 14, stime 15.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // The list starts at field 3, so field n sits at index n-3: utime (14) is index 11 and stime
    // (15) is index 12. That needs at least 13 entries.
    if (fields.size() < 13)
        return std::nullopt;
    // Clock ticks per second. For example, utime 250 plus stime 50 at 100 ticks/s gives 3.0 s.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    ProcessSample s;
    s.cpuSeconds = static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) / ticks;
    s.rssKiB = *rss;
    s.peakRssKiB = *peak;
    return s;
}

ServiceRun::ServiceRun() = default;

ServiceRun::~ServiceRun()
{
    // A service left running would keep holding the fixed ports and block later runs, so it is
    // killed and given up to 5 s to end.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ServiceRun::prepare(const RunSettings& settings, QString* error)
{
    for (const char* name : {"stadat.mdb", "Carrier1.mdb", "mdb.bin"}) {
        const QString from = binDir() + QLatin1Char('/') + QLatin1String(name);
        // The old copy is removed first because QFile::copy does not overwrite an existing
        // destination.
        QFile::remove(file(QLatin1String(name)));
        if (!QFile::copy(from, file(QLatin1String(name)))) {
            *error = QStringLiteral("cannot copy %1 (build the target rufwerk_installed_files)").arg(from);
            return false;
        }
    }
    QByteArray ini;
    // CR LF line endings. The record and ACD ports are the benchmark's own simulated systems on
    // loopback, and sql_mode=0 keeps the run on month files only.
    ini += "[Einstellungen]\r\ncom=0\r\nPBX_IP=127.0.0.1\r\n";
    ini += "KVR_Port=" + QByteArray::number(settings.mainPort) + "\r\n";
    ini += "ACD_Port=" + QByteArray::number(settings.acdPort) + "\r\n";
    ini += QByteArray("buffer=") + (settings.buffer ? "1" : "0") + "\r\n";
    ini += "pelvanto=0\r\n[MSSQL]\r\nsql_mode=0\r\n[EinstellungenDB]\r\ndbClear=60\r\n";
    if (!m_folder.write(QStringLiteral("rufwerk.ini"), ini)) {
        *error = QStringLiteral("cannot write rufwerk.ini");
        return false;
    }
    return true;
}

bool ServiceRun::start(QString* error)
{
    QString busy;
    // This is checked before launching, so an answer from another process on these ports cannot
    // pass for this service.
    if (!servicePortsFree(&busy)) {
        *error = QStringLiteral("port %1 is taken: another service or a test run is active").arg(busy);
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUFWERK_HOME"), folder());
    env.insert(QStringLiteral("RUFWERK_EVENTLOG_FILE"), file(QStringLiteral("eventlog.txt")));
    m_process.setProcessEnvironment(env);
    // The service's output goes straight to the benchmark's own stdout and stderr.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(binDir() + QStringLiteral("/rufwerk_svc"), {});
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("rufwerk_svc did not start: ") + m_process.errorString();
        return false;
    }
    // The service listens at once; wait until the monitor port answers.
    const bool up = waitUntil(
        [] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, 4728);
            const bool ok = probe.waitForConnected(200);
            probe.abort();
            return ok;
        },
        10000);
    if (!up) {
        *error = QStringLiteral("rufwerk_svc does not listen on 4728");
        return false;
    }
    // An answer on 4728 could come from another process, so each port must belong to this pid
    // within 3 s.
    for (const quint16 port : {4728, 5000, 5001, 6000}) {
        if (!waitUntil([&] { return test::processListensOn(pid(), port); }, 3000)) {
            *error =
                QStringLiteral("port %1 belongs to another process: another service or a test run started "
                               "meanwhile")
                    .arg(port);
            return false;
        }
    }
    return true;
}

bool ServiceRun::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    // If it is still running after 15 s, the destructor kills it later.
    return m_process.waitForFinished(15000);
}

bool servicePortsFree(QString* busy)
{
    for (const quint16 port : {4728, 5000, 5001, 6000}) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        // A port that accepts a connection within 300 ms counts as taken. Only the first such port
        // is reported, and a refused or timed-out connect counts as free.
        if (probe.waitForConnected(300)) {
            probe.abort();
            *busy = QString::number(port);
            return false;
        }
    }
    return true;
}

void waitMs(int ms)
{
    // A nested event loop keeps the caller's sockets and timers served during the wait, which a
    // plain sleep would not.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray printLines(int n, int first)
{
    QByteArray text;
    text.reserve(static_cast<qsizetype>(n) * 82);
    for (int i = 0; i < n; ++i) {
        test::Call call;
        // "0399" plus the number padded to seven digits. With first=0 and i=42 this gives
        // "03990000042".
        call.number = "0399" + QByteArray::number(first + i).rightJustified(7, '0');
        text += test::printLine(call) + "\r\n";
    }
    return text;
}

int lineNumberOf(const QByteArray& text)
{
    // Uses the first "0399" in the text and needs seven more bytes after it, so "03990000042"
    // yields 42. A missing, short or non-numeric match gives -1.
    const qsizetype at = text.indexOf("0399");
    if (at < 0 || text.size() < at + 11)
        return -1;
    bool ok = false;
    const int n = text.mid(at + 4, 7).toInt(&ok);
    return ok ? n : -1;
}

QString describeMachine()
{
    QString model;
    // The model comes from the first "model name" line and stays empty if there is none.
    for (const QByteArray& line : readProcFile(QStringLiteral("/proc/cpuinfo")).split('\n'))
        if (line.startsWith("model name")) {
            model = QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
            break;
        }
    // The first three fields of loadavg are the 1, 5 and 15 minute averages.
    const QByteArray load = readProcFile(QStringLiteral("/proc/loadavg")).split(' ').mid(0, 3).join(' ');
    return QStringLiteral("%1, %2 cores, %3, load average %4")
        .arg(model)
        .arg(QThread::idealThreadCount())
        .arg(QSysInfo::prettyProductName())
        .arg(QString::fromLatin1(load));
}

} // namespace rufwerk::bench
