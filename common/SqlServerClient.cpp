#include "SqlServerClient.h"

#include "PgWire.h"
#include "SqlServerAddress.h"

#include <libpq-fe.h>

namespace rufwerk {
namespace {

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
    const PgValues values(params);
    return PQexecParams(connection, sql.constData(), values.count(), nullptr, values.data(), nullptr, nullptr, 0);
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
        error->message = pgMessage(result ? PQresultErrorMessage(result) : "no result");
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

    PgConnectParams params(*address, login.database, login.user, login.password);
    params.add("connect_timeout", "15");
    params.add("options", "-c statement_timeout=30000");
    params.add("client_encoding", "UTF8");
    params.add("application_name", "rufwerk_svc");
    params.add("tcp_user_timeout", "30000");
    params.add("keepalives_idle", "15");
    params.add("keepalives_interval", "5");
    params.add("keepalives_count", "3");
    PGconn* connection = PQconnectdbParams(params.keys(), params.values(), 0);
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
        if (error) {
            const QString message =
                connection ? pgMessage(PQerrorMessage(connection)) : QStringLiteral("out of memory");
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
        column.append(PQnfields(result) > 0 ? fromPgWire(PQgetvalue(result, row, 0)) : QByteArray());
    PQclear(result);
    return column;
}

QByteArray SqlServerClient::quoteIdentifier(const QByteArray& name) const
{
    return pgQuoted(m_connection, name, true);
}

} // namespace rufwerk
