/*
 * Splits the server text into host and port by trying separators in a fixed order: a comma, then a
 * leading slash, then square brackets, then a single colon; otherwise the whole text is the host.
 * Every port found goes through withPort, which trims it and refuses it with a reason unless it is
 * 1 to 65535.
 */
#include "SqlServerAddress.h"

namespace rufwerk {
namespace {

bool validPort(const QByteArray& port)
{
    // Five characters is the most a valid port can have, which keeps toInt away from long digit
    // strings; leading zeros pass, so "08080" reads as 8080.
    if (port.isEmpty() || port.size() > 5)
        return false;
    for (const char c : port) {
        if (c < '0' || c > '9')
            return false;
    }
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

std::optional<SqlServerAddress> withPort(const QByteArray& host, const QByteArray& port, QString* error)
{
    const QByteArray trimmedPort = port.trimmed();
    if (!validPort(trimmedPort)) {
        if (error)
            *error = QStringLiteral("the port of the SQL server is not a number from 1 to 65535");
        return std::nullopt;
    }
    return SqlServerAddress{host.trimmed(), trimmedPort};
}

} // namespace

std::optional<SqlServerAddress> ParseSqlServerAddress(const QByteArray& server, QString* error)
{
    const QByteArray text = server.trimmed();

    // A comma never occurs in host names or addresses, so it always separates the port; for a
    // socket folder it is the only separator, since a path may hold colons.
    const qsizetype comma = text.lastIndexOf(',');
    if (comma >= 0)
        return withPort(text.left(comma), text.mid(comma + 1), error);
    // A socket folder without a comma keeps every colon it holds in the host.
    if (text.startsWith('/'))
        return SqlServerAddress{text, {}};

    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0) {
            if (error)
                *error = QStringLiteral("the SQL server address lacks its closing bracket");
            return std::nullopt;
        }
        const QByteArray host = text.mid(1, close - 1);
        const QByteArray rest = text.mid(close + 1);
        // "[::1]" with nothing after it gives the address alone and the default port.
        if (rest.isEmpty())
            return SqlServerAddress{host, {}};
        if (!rest.startsWith(':')) {
            if (error)
                *error = QStringLiteral("unexpected text after the bracketed SQL server address");
            return std::nullopt;
        }
        return withPort(host, rest.mid(1), error);
    }

    // Exactly one colon means host:port: "db:5432" splits into "db" and "5432", while "fe80::1"
    // has more than one colon and stays whole as the host.
    if (text.count(':') == 1) {
        const qsizetype colon = text.indexOf(':');
        return withPort(text.left(colon), text.mid(colon + 1), error);
    }
    return SqlServerAddress{text, {}};
}

} // namespace rufwerk
