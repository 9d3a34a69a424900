/*
 * Runs the real collector as a child process on a test's program folder, with its folders passed
 * in the environment, optional open-file limits and an optional start as user nobody, and reads
 * its resident memory and merged output. start waits until the fixed ports are free before
 * launching, so the tests only ever talk to this process. MonitorClient gathers everything the
 * service sends on port 4728. The free functions build print lines that carry a distinct number
 * and read the main system's month files back as tab-joined rows to count those numbers.
 */
#include "ServiceRun.h"

#include "HiddenValues.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"
#include "storage/MonthFiles.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace rufwerk::test {

QByteArray networkSettings(quint16 pbxPort, const QByteArray& more)
{
    // Lines end in CR LF, and the caller's extra lines come after the fixed ones, inside the same
    // section.
    return "[Einstellungen]\r\ncom=0\r\nPBX_IP=127.0.0.1\r\nKVR_Port=" + QByteArray::number(pbxPort) +
           "\r\nACD_Port=0\r\nbuffer=0\r\npelvanto=0\r\n" + more;
}

QByteArray numberOf(int n)
{
    // Example: n = 7 gives "03055500007". rightJustified does not truncate, so n = 12345 gives
    // "030555012345".
    return "0305550" + QByteArray::number(n).rightJustified(4, '0');
}

QByteArray numberedLine(int n)
{
    Call call;
    // Odd n is an incoming call with a ring time and even n an outgoing one with a charge; for
    // example, n = 3 gives "IVIN" with "0:12".
    call.type = n % 2 ? "IVIN" : "IVOT";
    call.number = numberOf(n);
    call.ringOrCharge = n % 2 ? "0:12" : "1.25";
    return printLine(call);
}

ServiceRun::ServiceRun(QString home, QString eventLogFile, Options options)
    : m_home(std::move(home)), m_eventLog(std::move(eventLogFile)), m_options(options)
{
    // Merging the channels makes output() return stderr and stdout as one stream.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ServiceRun::~ServiceRun()
{
    // A test that failed part-way still leaves no service behind to hold the fixed ports for the
    // next run.
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

namespace {

// Whether another program (another test run's collector, say) holds one of the fixed ports.
bool servicePortsFree()
{
    // Each probe closes when it leaves scope, so a free port is released again before the service
    // binds it.
    for (const quint16 port : {quint16(4728), quint16(5000), quint16(5001), quint16(6000)}) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, port))
            return false;
    }
    return true;
}

} // namespace

bool ServiceRun::start()
{
    // The ports are fixed: a test that ran against someone else's collector would prove nothing.
    QDeadlineTimer portsDeadline(120000);
    // Polls every 500 ms for up to two minutes.
    while (!servicePortsFree()) {
        if (portsDeadline.hasExpired()) {
            qWarning("the ports 4728, 5000, 5001 and 6000 stay taken by another program");
            return false;
        }
        QTest::qWait(500);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUFWERK_HOME"), m_home);
    env.insert(QStringLiteral("RUFWERK_EVENTLOG_FILE"), m_eventLog);
    if (!m_options.serviceHome.isEmpty())
        env.insert(QStringLiteral("RUFWERK_SERVICE_HOME"), m_options.serviceHome);
#ifdef RUFWERK_SANITIZED
    // Freed blocks wait in the quarantine before reuse; its default (256 MiB) would hide any growth.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Keeps any ASAN_OPTIONS already set and adds the quarantine size after a colon.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                   QStringLiteral("quarantine_size_mb=%1").arg(kQuarantineMiB));
#endif
    m_process.setProcessEnvironment(env);
    const quint64 softLimit = m_options.openFilesSoftLimit;
    const quint64 hardLimit = m_options.openFilesHardLimit;
    if (softLimit > 0 || hardLimit > 0) {
        // Runs in the child between fork and exec: the service starts with these limits.
        m_process.setChildProcessModifier([softLimit, hardLimit] {
            rlimit limit{};
            if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
                if (hardLimit > 0)
                    limit.rlim_max = std::min<rlim_t>(hardLimit, limit.rlim_max);
                // The hard limit can only be lowered here, and the soft limit is capped by it.
                // Example: with a hard limit of 2600 and no soft limit, a current soft limit of
                // 1024 stays 1024.
                limit.rlim_cur = std::min<rlim_t>(softLimit > 0 ? softLimit : limit.rlim_cur, limit.rlim_max);
                setrlimit(RLIMIT_NOFILE, &limit);
            }
        });
    }
    const QString program = binDir() + QStringLiteral("/rufwerk_svc");
    if (m_options.asNobody) {
        const auto asNobody = setprivAsNobody(program);
        // When the setpriv arguments cannot be built, nothing is launched.
        if (!asNobody)
            return false;
        m_process.start(QStringLiteral("setpriv"), *asNobody);
    } else
        m_process.start(program, {});
    // This reports only that the process started, not that it listens; callers wait on the monitor
    // port for that.
    return m_process.waitForStarted(10000);
}

std::optional<qint64> ServiceRun::rssKiB() const
{
    return running() ? statusKiB(pid(), "VmRSS:") : std::nullopt;
}

bool ServiceRun::stop(int timeoutMs)
{
    if (!running())
        return false;
    ::kill(static_cast<pid_t>(pid()), SIGTERM);
    // On a timeout the process may still run; the destructor kills it.
    if (!m_process.waitForFinished(timeoutMs))
        return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QByteArray ServiceRun::output()
{
    // readAll drains the process buffer, so the text is kept and every call returns everything
    // read so far.
    m_output += m_process.readAll();
    return m_output;
}

MonitorClient::MonitorClient(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { m_received += m_socket.readAll(); });
}

bool MonitorClient::connectToService(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Clears the state of a failed attempt before each new try.
        m_socket.abort();
        m_socket.connectToHost(QHostAddress::LocalHost, 4728);
        if (m_socket.waitForConnected(1000))
            return true;
        QTest::qWait(100);
    }
    return false;
}

bool MonitorClient::hasRecord(int n) const
{
    return m_received.contains(numberOf(n));
}

QByteArray MonitorClient::lastLinkStatus() const
{
    // Searches from the end for the newest status; if its CR LF has not arrived yet, the result is
    // empty rather than a partial line.
    const qsizetype at = m_received.lastIndexOf("LAN_S ");
    if (at < 0)
        return {};
    const qsizetype end = m_received.indexOf("\r\n", at);
    return end < 0 ? QByteArray() : m_received.mid(at, end - at);
}

std::optional<QList<QByteArray>> mainMonthFileRows(const QString& home, const QByteArray& monitorText)
{
    std::optional<QList<QByteArray>> all;
    // Months whose file is missing or does not open are skipped; the result stays empty until one
    // opens.
    for (const QDate& month : recordMonths(monitorText)) {
        if (const auto rows = mainMonthFileRows(home, month))
            all = all.value_or(QList<QByteArray>{}) + *rows;
    }
    return all;
}

std::optional<QList<QByteArray>> mainMonthFileRows(const QString& home, const QDate& month)
{
    const QString file =
        home + QLatin1Char('/') + MonthFiles::MonthFileNameFor(month, QStringLiteral("tk.mdb"));
    if (!QFile::exists(file))
        return std::nullopt;
    const auto rows = monthFileRows(file, HiddenValues::build().MonthFileDbPassword);
    if (!rows)
        return std::nullopt;
    QList<QByteArray> joined;
    for (const QList<QByteArray>& row : *rows)
        joined << row.join('\t');
    return joined;
}

int rowsWithRecord(const QList<QByteArray>& rows, int n)
{
    int found = 0;
    for (const QByteArray& row : rows)
        if (row.contains(numberOf(n)))
            ++found;
    return found;
}

bool prepareNetworkHome(const ProgramFolder& home, quint16 pbxPort)
{
    // Stops at the first step that fails; the ini is written with no extra lines.
    return home.copyInstalled(QStringLiteral("stadat.mdb")) &&
           home.copyInstalled(QStringLiteral("mdb.bin")) &&
           home.write(QStringLiteral("rufwerk.ini"), networkSettings(pbxPort));
}

} // namespace rufwerk::test
