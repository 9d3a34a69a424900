/*
 * Connects to PostgreSQL through libpq and runs statements with parameters on that connection. A
 * connection is made either at once with SqlServerClient::open or step by step with
 * SqlConnectAttempt: start, then poll until Connected or Failed, then takeClient, which moves the
 * PGconn into a new SqlServerClient. Both routes build their settings in connectParams and blank
 * the password out of connect errors. Each statement passes its values through PgValues as UTF-8,
 * is checked by succeeded, and has its result cleared before returning.
 */
#include "SqlServerClient.h"

#include "PgWire.h"
#include "SqlServerAddress.h"

#include <cerrno>
#include <libpq-fe.h>
#include <poll.h>
#include <utility>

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
    // Values go as text with types left to the server, and the last argument 0 asks for a text
    // result, which is why cells can be read as C strings.
    return PQexecParams(connection, sql.constData(), values.count(), nullptr, values.data(), nullptr, nullptr,
                        0);
}

bool succeeded(PGresult* result, SqlError* error)
{
    // A null result also lands on the failure path, where the message becomes "no result".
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

namespace {

// The connection settings of every login: the address's parameters and the time-outs.
std::optional<PgConnectParams> connectParams(const SqlLogin& login, SqlError* error)
{
    QString addressError;
    const std::optional<SqlServerAddress> address = ParseSqlServerAddress(login.server, &addressError);
    if (!address) {
        if (error)
            *error = SqlError{SqlError::Step::Address, {}, addressError};
        return std::nullopt;
    }
    std::optional<PgConnectParams> params(std::in_place, *address, login.database, login.user,
                                          login.password);
    // Integer division drops the remainder: 10500 ms would give "10".
    params->add("connect_timeout", QByteArray::number(SqlServerClient::kConnectTimeoutMs / 1000));
    // Statements are cancelled by the server after 30 s; tcp_user_timeout is in milliseconds, and
    // the keepalive settings mean 15 s idle, then 3 probes 5 s apart.
    params->add("options", "-c statement_timeout=30000");
    // UTF8 matches what toPgWire sends and fromPgWire reads.
    params->add("client_encoding", "UTF8");
    params->add("application_name", "rufwerk_svc");
    params->add("tcp_user_timeout", "30000");
    params->add("keepalives_idle", "15");
    params->add("keepalives_interval", "5");
    params->add("keepalives_count", "3");
    return params;
}

SqlError connectError(PGconn* connection, const SqlLogin& login)
{
    // libpq returns no connection object only when it cannot allocate one.
    const QString message =
        connection ? pgMessage(PQerrorMessage(connection)) : QStringLiteral("out of memory");
    return SqlError{SqlError::Step::Connect, {}, withoutPassword(message, login.password)};
}

} // namespace

std::unique_ptr<SqlServerClient> SqlServerClient::open(const SqlLogin& login, SqlError* error)
{
    const std::optional<PgConnectParams> params = connectParams(login, error);
    if (!params)
        return nullptr;
    PGconn* connection = PQconnectdbParams(params->keys(), params->values(), 0);
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
        if (error)
            *error = connectError(connection, login);
        // Even a failed connection must be finished to free the object libpq made for it.
        PQfinish(connection);
        return nullptr;
    }
    return std::unique_ptr<SqlServerClient>(new SqlServerClient(connection));
}

SqlConnectAttempt::~SqlConnectAttempt()
{
    PQfinish(m_connection);
}

std::unique_ptr<SqlConnectAttempt> SqlConnectAttempt::start(const SqlLogin& login, SqlError* error)
{
    const std::optional<PgConnectParams> params = connectParams(login, error);
    if (!params)
        return nullptr;
    PGconn* connection = PQconnectStartParams(params->keys(), params->values(), 0);
    // This only begins the connection; CONNECTION_BAD here means it failed at once.
    if (connection == nullptr || PQstatus(connection) == CONNECTION_BAD) {
        if (error)
            *error = connectError(connection, login);
        PQfinish(connection);
        return nullptr;
    }
    auto attempt = std::unique_ptr<SqlConnectAttempt>(new SqlConnectAttempt);
    attempt->m_connection = connection;
    // The first round waits until the socket is writable, as libpq expects before the first
    // PQconnectPoll.
    attempt->m_polled = PGRES_POLLING_WRITING;
    // The password is kept only to blank it out of a later failure message.
    attempt->m_password = login.password;
    return attempt;
}

SqlConnectAttempt::State SqlConnectAttempt::poll(int waitMs, SqlError* error)
{
    for (;;) {
        if (m_polled == PGRES_POLLING_OK)
            return State::Connected;
        if (m_polled == PGRES_POLLING_FAILED) {
            // connectError reads only the password from the login, so the other fields are left
            // empty.
            if (error)
                *error = connectError(m_connection, SqlLogin{{}, {}, m_password, {}});
            return State::Failed;
        }
        // libpq goes on only once its socket is ready for what it asked; until then the attempt
        // waits, and the caller with it at most waitMs.
        const int socket = PQsocket(m_connection);
        // When libpq asks for no wait, or there is no socket, PQconnectPoll is called straight
        // away.
        if (socket >= 0 && m_polled != PGRES_POLLING_ACTIVE) {
            pollfd ready{socket, short(m_polled == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
            const int n = ::poll(&ready, 1, waitMs);
            if (n < 0 && errno == EINTR)
                continue;
            // A time-out returns Pending without calling PQconnectPoll, so the next poll() resumes
            // in the same state.
            if (n == 0)
                return State::Pending;
        }
        m_polled = PQconnectPoll(m_connection);
    }
}

std::unique_ptr<SqlServerClient> SqlConnectAttempt::takeClient()
{
    if (m_polled != PGRES_POLLING_OK)
        return nullptr;
    // Null is left behind, so the attempt's destructor no longer finishes the connection the
    // client now owns.
    PGconn* connection = std::exchange(m_connection, nullptr);
    return std::unique_ptr<SqlServerClient>(new SqlServerClient(connection));
}

bool SqlServerClient::execute(const QByteArray& sql, const QList<QByteArray>& params, SqlError* error)
{
    // The check runs before anything reaches the server, so a refused value sends no statement at
    // all.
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
    // Empty when libpq cannot quote the name.
    return pgQuoted(m_connection, name, true);
}

} // namespace rufwerk
