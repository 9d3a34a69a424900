#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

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

// Whether a server socket owned by owner is offered: anyone may create one in /tmp, and the login
// typed for it would go to whoever did. Root, the postgres account (postgres, when there is one) and
// the console's own user (self) run real servers.
[[nodiscard]] bool IsTrustedSocketOwner(uid_t owner, uid_t self, std::optional<uid_t> postgres);

// The servers found, each as a server text that SqlServerAddress accepts ("/socket/folder,port",
// "host,port" or "host"), in a fixed order: local sockets (by folder, then port; only the sockets
// themselves, not links to them, and only those of a trusted owner), the entries of
// the service files in file order, then the environment; each text once. When a source cannot be
// read the list is empty and error says why.
struct SqlServerListing {
    QStringList servers;
    QString error;
};
[[nodiscard]] SqlServerListing ListSqlServers(const SqlServerSources& sources);

} // namespace rufwerk
