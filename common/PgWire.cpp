/*
 * Converts texts between the programs' Windows-1252 bytes and the UTF-8 that libpq and the server
 * use, and builds from them the quoted texts, password verifiers and parameter lists that libpq
 * calls take. Every string libpq allocates here is copied into a QByteArray and released with
 * PQfreemem before the function returns. PgValues and PgConnectParams keep the converted bytes
 * themselves and hand libpq pointers into them, so those pointers are good only while the object
 * lives.
 */
#include "PgWire.h"

#include "Cp1252.h"
#include "SqlServerAddress.h"

#include <libpq-fe.h>

namespace rufwerk {

QByteArray toPgWire(const QByteArray& text)
{
    return fromCp1252(text).toUtf8();
}

QByteArray fromPgWire(const char* text)
{
    return toCp1252(QString::fromUtf8(text));
}

QString pgMessage(const char* text)
{
    return QString::fromUtf8(text).trimmed().replace(QLatin1Char('\n'), QLatin1String("; "));
}

QString withoutPassword(QString message, const QByteArray& password)
{
    if (password.isEmpty())
        return message;
    message.replace(fromCp1252(password), QStringLiteral("***"));
    // Both readings are blanked, since a message may carry the password decoded from Windows-1252
    // or the same bytes read as UTF-8; for an ASCII password the first replace already removed
    // every copy.
    message.replace(QString::fromUtf8(password), QStringLiteral("***"));
    return message;
}

QByteArray pgQuoted(pg_conn* connection, const QByteArray& text, bool identifier)
{
    if (!connection)
        return {};
    const QByteArray wire = toPgWire(text);
    // The text is converted before quoting, so the escaping applies to the UTF-8 bytes the server
    // will actually see.
    char* quoted = identifier ? PQescapeIdentifier(connection, wire.constData(), size_t(wire.size()))
                              : PQescapeLiteral(connection, wire.constData(), size_t(wire.size()));
    if (!quoted)
        return {};
    QByteArray result(quoted);
    PQfreemem(quoted);
    return result;
}

QByteArray pgPasswordVerifier(pg_conn* connection, const QByteArray& role, const QByteArray& password)
{
    if (!connection)
        return {};
    // The method named, so that libpq asks the server nothing (that would wait on the connection)
    // and a server still set to md5 cannot make it send a weaker form.
    char* verifier = PQencryptPasswordConn(connection, toPgWire(password).constData(),
                                           toPgWire(role).constData(), "scram-sha-256");
    if (!verifier)
        return {};
    const QByteArray made(verifier);
    PQfreemem(verifier);
    // The verifier is quoted as a literal too, so the caller can paste it straight into the
    // statement text.
    char* quoted = PQescapeLiteral(connection, made.constData(), size_t(made.size()));
    if (!quoted)
        return {};
    QByteArray result(quoted);
    PQfreemem(quoted);
    return result;
}

PgValues::PgValues(const QList<QByteArray>& values)
{
    // Both vectors are sized before the loop so neither has to regrow while pointers into m_wire
    // are being collected.
    m_wire.reserve(size_t(values.size()));
    m_pointers.reserve(size_t(values.size()));
    for (const QByteArray& value : values) {
        m_wire.push_back(toPgWire(value));
        m_pointers.push_back(m_wire.back().constData());
    }
}

PgConnectParams::PgConnectParams(const SqlServerAddress& address, const QByteArray& database,
                                 const QByteArray& user, const QByteArray& password)
{
    add("host", address.host);
    // With no port the key is left out entirely and libpq picks its default.
    if (!address.port.isEmpty())
        add("port", address.port);
    add("dbname", toPgWire(database));
    add("user", toPgWire(user));
    add("password", toPgWire(password));
}

void PgConnectParams::add(const char* key, const QByteArray& value)
{
    m_values.push_back(value);
    // Each entry goes in before the last element, the null that ends the list: after host and
    // port, m_keys is {"host", "port", nullptr}.
    m_keys.insert(m_keys.end() - 1, key);
    m_valuePointers.insert(m_valuePointers.end() - 1, m_values.back().constData());
}

} // namespace rufwerk
