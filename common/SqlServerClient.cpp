#include "SqlServerClient.h"

#include "Cp1252.h"
#include "SqlServerAddress.h"

#include <libpq-fe.h>
#include <vector>

namespace rufwerk {
namespace {

QString messageOf(const char* text)
{
    return QString::fromUtf8(text).trimmed().replace(QLatin1Char('\n'), QLatin1String("; "));
}

QByteArray toWire(const QByteArray& text)
{
    return fromCp1252(text).toUtf8();
}

QByteArray fromWire(const char* text)
{
    return toCp1252(QString::fromUtf8(text));
}

// A value is passed to the server as a C string, which would end at a NUL byte: such a value is
// refused instead of being cut without a word.
bool noNulIn(const QList<QByteArray>& params, SqlError* error)
{
    for (qsizetype i = 0; i < params.size(); ++i) {
        if (params[i].contains('\0')) {
            if (error)
                *error = SqlError{
                    SqlError::Step::Statement,
                    {},
                    QStringLiteral("value %1 holds a NUL byte, which SQL text cannot hold").arg(i + 1)};
            return false;
        }
    }
    return true;
}

// Runs a statement with parameters; the result belongs to the caller.
PGresult* run(PGconn* connection, const QByteArray& sql, const QList<QByteArray>& params)
{
    std::vector<QByteArray> wire;
    wire.reserve(params.size());
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const QByteArray& param : params) {
        wire.push_back(toWire(param));
        values.push_back(wire.back().constData());
    }
    return PQexecParams(connection, sql.constData(), static_cast<int>(values.size()), nullptr,
                        values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
}

bool succeeded(PGresult* result, SqlError* error)
{
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return true;
    if (error) {
        error->step = SqlError::Step::Statement;
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        error->sqlState = state ? QByteArray(state) : QByteArray();
        error->message = messageOf(result ? PQresultErrorMessage(result) : "no result");
    }
    return false;
}

} // namespace

QByteArray withoutNul(const QByteArray& text)
{
    QByteArray result = text;
    result.removeIf([](char c) { return c == '\0'; });
    return result;
}

QString withoutPassword(QString message, const QByteArray& password)
{
    if (password.isEmpty())
        return message;
    message.replace(fromCp1252(password), QStringLiteral("***"));
    message.replace(QString::fromUtf8(password), QStringLiteral("***"));
    return message;
}

SqlServerClient::~SqlServerClient()
{
    PQfinish(m_connection);
}

std::unique_ptr<SqlServerClient> SqlServerClient::open(const SqlLogin& login, SqlError* error)
{
    QString addressError;
    const std::optional<SqlServerAddress> address = ParseSqlServerAddress(login.server, &addressError);
    if (!address) {
        if (error)
            *error = SqlError{SqlError::Step::Address, {}, addressError};
        return nullptr;
    }

    // Keyword and value lists keep the password out of any connection string: no quoting rule can
    // be broken by it and it is never parsed as text.
    const QByteArray user = toWire(login.user);
    const QByteArray password = toWire(login.password);
    const QByteArray database = toWire(login.database);
    std::vector<const char*> keys;
    std::vector<const char*> values;
    const auto set = [&](const char* key, const char* value) {
        keys.push_back(key);
        values.push_back(value);
    };
    set("host", address->host.constData());
    if (!address->port.isEmpty())
        set("port", address->port.constData());
    set("dbname", database.constData());
    set("user", user.constData());
    set("password", password.constData());
    set("connect_timeout", "15");
    set("options", "-c statement_timeout=30000");
    set("client_encoding", "UTF8");
    set("application_name", "rufwerk_svc");
    set("tcp_user_timeout", "30000");
    set("keepalives_idle", "15");
    set("keepalives_interval", "5");
    set("keepalives_count", "3");
    keys.push_back(nullptr);
    values.push_back(nullptr);

    PGconn* connection = PQconnectdbParams(keys.data(), values.data(), 0);
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
        if (error) {
            const QString message =
                connection ? messageOf(PQerrorMessage(connection)) : QStringLiteral("out of memory");
            *error = SqlError{SqlError::Step::Connect, {}, withoutPassword(message, login.password)};
        }
        PQfinish(connection);
        return nullptr;
    }
    return std::unique_ptr<SqlServerClient>(new SqlServerClient(connection));
}

bool SqlServerClient::execute(const QByteArray& sql, const QList<QByteArray>& params, SqlError* error)
{
    if (!noNulIn(params, error))
        return false;
    PGresult* result = run(m_connection, sql, params);
    const bool ok = succeeded(result, error);
    PQclear(result);
    return ok;
}

std::optional<QList<QByteArray>>
SqlServerClient::selectColumn(const QByteArray& sql, const QList<QByteArray>& params, SqlError* error)
{
    if (!noNulIn(params, error))
        return std::nullopt;
    PGresult* result = run(m_connection, sql, params);
    if (!succeeded(result, error)) {
        PQclear(result);
        return std::nullopt;
    }
    QList<QByteArray> column;
    const int rows = PQntuples(result);
    column.reserve(rows);
    for (int row = 0; row < rows; ++row)
        column.append(PQnfields(result) > 0 ? fromWire(PQgetvalue(result, row, 0)) : QByteArray());
    PQclear(result);
    return column;
}

QByteArray SqlServerClient::quoteIdentifier(const QByteArray& name) const
{
    const QByteArray wire = toWire(name);
    char* quoted = PQescapeIdentifier(m_connection, wire.constData(), wire.size());
    if (quoted == nullptr)
        return {};
    QByteArray result(quoted);
    PQfreemem(quoted);
    return result;
}

} // namespace rufwerk
