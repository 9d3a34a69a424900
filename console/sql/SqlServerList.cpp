/*
 * Gathers PostgreSQL server texts from three kinds of sources in a fixed order. First come socket
 * files in the given folders, kept only when they are real sockets with a trusted owner. Then come
 * the host and port entries of service files, then the PGHOST and PGPORT lists. ListSqlServers
 * joins these, drops repeats and any text that ParseSqlServerAddress refuses. It gives up with an
 * empty list when a service file exists but cannot be opened.
 */
#include "sql/SqlServerList.h"

#include "SqlServerAddress.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rufwerk {
namespace {

QString serverText(const QByteArray& host, const QByteArray& port)
{
    const QString h = QString::fromLocal8Bit(host.trimmed());
    const QString p = QString::fromLocal8Bit(port.trimmed());
    // A missing port gives the bare host: host "db" with port "" gives "db", and with port "5433"
    // it gives "db,5433".
    return p.isEmpty() ? h : h + QLatin1Char(',') + p;
}

// A socket itself (not a link to one) whose owner may be trusted with a login: anyone can create a
// socket in /tmp, and a password typed for a server there would go to whoever made it.
bool isTrustedSocket(const QString& path)
{
    struct stat info {};
    // lstat does not follow links, so a link is rejected even when it points at a trusted socket.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    // Without a postgres account, only root and the console's own effective user count as owners.
    const passwd* postgres = ::getpwnam("postgres");
    return IsTrustedSocketOwner(info.st_uid, ::geteuid(),
                                postgres ? std::optional<uid_t>(postgres->pw_uid) : std::nullopt);
}

// ".s.PGSQL.<port>" socket files of one folder, by port.
QStringList socketsIn(const QString& folder)
{
    static const QRegularExpression name(QStringLiteral("^\\.s\\.PGSQL\\.(\\d{1,5})$"));
    QList<int> ports;
    // QDir lists socket files only with System, and their names start with a dot, hence Hidden.
    const QStringList entries = QDir(folder).entryList(QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = name.match(entry);
        if (match.hasMatch() && isTrustedSocket(QDir(folder).filePath(entry)))
            ports << match.captured(1).toInt();
    }
    // Ports sort as numbers, so 5432 comes before 10000, which text order would reverse.
    std::sort(ports.begin(), ports.end());
    QStringList servers;
    for (const int port : ports)
        servers << QDir::cleanPath(folder) + QLatin1Char(',') + QString::number(port);
    return servers;
}

// The entries of one service file ([name] sections with host/hostaddr and port) in file order.
bool servicesIn(const QString& file, QStringList* servers, QString* error)
{
    QFile f(file);
    // A missing service file is not an error; only one that exists but will not open stops the
    // listing.
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(file, f.errorString());
        return false;
    }
    QByteArray host;
    QByteArray port;
    bool inSection = false;
    // Closes a section, which counts only if it has a host. Only the first of comma-separated
    // hosts and ports is used: host=a,b with port=5432,5433 gives "a,5432".
    const auto flush = [&] {
        if (inSection && !host.isEmpty())
            servers->append(serverText(host.split(',').first(), port.split(',').first()));
        host.clear();
        port.clear();
    };
    // Lines before the first [section] are read, but the first flush drops them because inSection
    // is still false.
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            flush();
            inSection = true;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // host wins over hostaddr in either order: hostaddr fills host only while none is set, and
        // a later host overwrites it.
        if (key == "host" || (key == "hostaddr" && host.isEmpty()))
            host = value;
        else if (key == "port")
            port = value;
    }
    flush();
    return true;
}

QStringList fromEnvironment(const QByteArray& pgHost, const QByteArray& pgPort)
{
    QStringList servers;
    if (pgHost.trimmed().isEmpty())
        return servers;
    const QByteArrayList hosts = pgHost.split(',');
    const QByteArrayList ports = pgPort.split(',');
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        // A single PGPORT applies to every host; otherwise ports pair with hosts by position, and
        // a missing port is empty. PGHOST=a,b with PGPORT=5433 gives "a,5433" and "b,5433", and an
        // empty PGPORT gives bare hosts.
        const QByteArray port = ports.size() == 1 ? ports.first() : ports.value(i);
        if (!hosts[i].trimmed().isEmpty())
            servers << serverText(hosts[i], port);
    }
    return servers;
}

} // namespace

bool IsTrustedSocketOwner(uid_t owner, uid_t self, std::optional<uid_t> postgres)
{
    // Root, the effective user running the console, or the postgres account when one exists.
    return owner == 0 || owner == self || (postgres && owner == *postgres);
}

SqlServerSources defaultSqlServerSources()
{
    SqlServerSources sources;
    sources.socketFolders = {QStringLiteral("/var/run/postgresql"), QStringLiteral("/tmp")};
    const QString userFile = qEnvironmentVariable("PGSERVICEFILE");
    sources.serviceFiles << (userFile.isEmpty() ? QDir::home().filePath(QStringLiteral(".pg_service.conf"))
                                                : userFile);
    const QString sysconf = qEnvironmentVariable("PGSYSCONFDIR", QStringLiteral("/etc/postgresql-common"));
    sources.serviceFiles << QDir(sysconf).filePath(QStringLiteral("pg_service.conf"));
    sources.pgHost = qgetenv("PGHOST");
    sources.pgPort = qgetenv("PGPORT");
    return sources;
}

SqlServerListing ListSqlServers(const SqlServerSources& sources)
{
    QStringList found;
    for (const QString& folder : sources.socketFolders)
        found << socketsIn(folder);
    for (const QString& file : sources.serviceFiles) {
        QString error;
        // One unreadable service file discards everything found so far, the sockets included.
        if (!servicesIn(file, &found, &error))
            return SqlServerListing{{}, error};
    }
    found << fromEnvironment(sources.pgHost, sources.pgPort);

    SqlServerListing listing;
    for (const QString& server : found) {
        // The first occurrence wins, so a server text that appears again later keeps its earlier
        // place.
        if (!listing.servers.contains(server) && ParseSqlServerAddress(server.toLocal8Bit()))
            listing.servers << server;
    }
    return listing;
}

} // namespace rufwerk
