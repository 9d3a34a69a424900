#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace rufwerk {

// Where the "SQL_Server" setting points. Accepted forms (blanks around the text are ignored):
//   "host"                 host name or IPv4/IPv6 address, the default port (PGPORT or 5432)
//   "host:port"            one colon only, so a bare IPv6 address is never cut in two
//   "host,port"            the form administrators know from SQL Server
//   "[ipv6]:port"          an IPv6 address with a port
//   "/socket/folder"       the folder of a local server's Unix socket, the default port
//   "/socket/folder,port"  the same with the port whose socket file is used
// An empty host means libpq's default (PGHOST, else the local socket).
struct SqlServerAddress {
    QByteArray host;
    QByteArray port; // empty: the default port
};

// The address of a server text, or nothing (and a reason) when the port is no number from 1 to
// 65535 or a bracket is not closed.
[[nodiscard]] std::optional<SqlServerAddress> ParseSqlServerAddress(const QByteArray& server,
                                                                    QString* error = nullptr);

} // namespace rufwerk
