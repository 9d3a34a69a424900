/*
 * Runs a disposable PostgreSQL server for tests inside a temporary folder. create() comes first:
 * it hands the folder to the postgres user when running as root, picks a loopback address and
 * port, and runs initdb. start() and stop() then drive pg_ctl on that data folder, and m_running
 * records whether a stop is still owed, which the destructor settles. Each tool goes through
 * run(), which finds the binary and reports its merged output on failure.
 */
#include "ThrowawayCluster.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <pwd.h>
#include <unistd.h>

namespace rufwerk::test {
namespace {

QString findTool(const QString& name)
{
    // Bin folders under /usr/lib/postgresql are searched in reverse name order, and the ordinary
    // PATH is the fallback when none holds the tool.
    QStringList folders;
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    for (const QString& version :
         versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed))
        folders << versions.filePath(version + QStringLiteral("/bin"));
    const QString found = QStandardPaths::findExecutable(name, folders);
    return found.isEmpty() ? QStandardPaths::findExecutable(name) : found;
}

// The server is stopped and started again on the same address, and nothing can hold the port for
// it in between. So the address is this process's own on the loopback network (127.0.0.0/8
// answers on every address), which no other test's server uses, and the port lies below the
// system's ephemeral range, which no port-0 bind and no outgoing connection ever gets.
QHostAddress ownLoopbackAddress()
{
    const auto pid = static_cast<quint32>(getpid());
    // The address is 127.a.b.1, with a = 1 + (pid >> 8) % 254 in 1..254 and b the pid's low byte;
    // pid 4660 gives 127.19.52.1.
    return QHostAddress((127u << 24) | ((1 + (pid >> 8) % 254) << 16) | ((pid & 0xff) << 8) | 1u);
}

quint16 firstEphemeralPort()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 32768;
    // The file holds the first and last port of the range. A missing or unparsable value, or one
    // not above 20000, falls back to 32768 so the search below keeps a span of ports.
    const quint16 first = range.readAll().simplified().split(' ').value(0).toUShort();
    return first > 20000 ? first : 32768;
}

quint16 freePortBelowEphemeral(const QHostAddress& address)
{
    const quint16 end = firstEphemeralPort();
    for (quint16 port = 20000; port < end; ++port) {
        // The probe closes when it leaves scope, so a port it could bind is free again for
        // PostgreSQL.
        QTcpServer probe;
        if (probe.listen(address, port))
            return port;
    }
    // 0 means every port in the range was taken, which create() reports as an error.
    return 0;
}

} // namespace

ThrowawayCluster::~ThrowawayCluster()
{
    if (m_running) {
        QString ignored;
        (void)stop(&ignored);
    }
}

bool ThrowawayCluster::run(const QString& tool, const QStringList& args, QString* error) const
{
    const QString program = findTool(tool);
    if (program.isEmpty()) {
        *error = tool + QStringLiteral(" not found");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // As root, the tool runs as the postgres user through runuser, matching the folder owner set
    // in create().
    if (geteuid() == 0)
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                             QStringLiteral("--"), program} +
                                                     args);
    else
        process.start(program, args);
    // Running past 120 seconds, crashing or a non-zero exit all count as failure; error must be
    // non-null, since the merged output is written into it.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = tool + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool ThrowawayCluster::create(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    if (geteuid() == 0) {
        const passwd* postgres = getpwnam("postgres");
        if (!postgres ||
            chown(QFile::encodeName(m_dir.path()).constData(), postgres->pw_uid, postgres->pw_gid) != 0) {
            *error = QStringLiteral("cannot hand the temporary folder to the postgres user");
            return false;
        }
    }
    const QHostAddress address = ownLoopbackAddress();
    m_host = address.toString().toLatin1();
    m_port = freePortBelowEphemeral(address);
    if (m_port == 0) {
        *error = QStringLiteral("no free loopback port");
        return false;
    }
    return run(QStringLiteral("initdb"),
               {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-A"),
                QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("postgres"),
                QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                QStringLiteral("--no-sync")},
               error);
}

bool ThrowawayCluster::start(QString* error)
{
    // -k puts the Unix socket in the temporary folder, fsync=off skips disk flushes, and -w makes
    // pg_ctl wait until the server is up.
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=%3 -c fsync=off")
                                .arg(m_port)
                                .arg(m_dir.path(), QString::fromLatin1(m_host));
    m_running = run(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-o"),
                     options, QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")),
                     QStringLiteral("-w"), QStringLiteral("start")},
                    error);
    return m_running;
}

bool ThrowawayCluster::stop(QString* error)
{
    // Immediate mode stops without a clean shutdown; if pg_ctl fails, m_running stays true and the
    // destructor tries again.
    const bool stopped =
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
            error);
    if (stopped)
        m_running = false;
    return stopped;
}

} // namespace rufwerk::test
