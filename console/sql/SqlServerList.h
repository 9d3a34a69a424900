#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rufwerk {

// Where the PostgreSQL servers visible from this computer are looked for.
struct SqlServerSources {
    QStringList socketFolders; // folders of local servers' sockets (".s.PGSQL.<port>")
    QStringList serviceFiles;  // pg_service.conf files: the user's first, then the system's
    QByteArray pgHost;         // PGHOST of the environment (may list several hosts)
    QByteArray pgPort;         // PGPORT of the environment
};

// The places libpq itself uses on this computer: the sockets in /var/run/postgresql and /tmp, the
// user's service file (PGSERVICEFILE, else ~/.pg_service.conf) and the system's (PGSYSCONFDIR,
// else /etc/postgresql-common), PGHOST and PGPORT.
[[nodiscard]] SqlServerSources defaultSqlServerSources();

// The servers found, each as a server text that SqlServerAddress accepts ("/socket/folder,port",
// "host,port" or "host"), in a fixed order: local sockets (by folder, then port), the entries of
// the service files in file order, then the environment; each text once. When a source cannot be
// read the list is empty and error says why.
struct SqlServerListing {
    QStringList servers;
    QString error;
};
[[nodiscard]] SqlServerListing ListSqlServers(const SqlServerSources& sources);

} // namespace rufwerk
