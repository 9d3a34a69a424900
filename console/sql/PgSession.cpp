/*
 * Drives one libpq connection without blocking. open starts PQconnectStartParams, and pollConnect
 * then follows whatever PQconnectPoll asks for. exec sends with PQsendQueryParams, flush pushes
 * output until PQflush is done, and readResults gathers results until PQgetResult returns null.
 * watch keeps socket notifiers for just the directions libpq is waiting on, and their handlers
 * dispatch on m_phase. One single-shot timer limits each open or exec, and every path ends in
 * finish, which hands the result to the single pending callback.
 */
#include "sql/PgSession.h"

#include "Cp1252.h"
#include "PgWire.h"
#include "SqlServerAddress.h"

#include <QSocketNotifier>
#include <libpq-fe.h>

namespace rufwerk {

PgSession::PgSession(QObject* parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kTimeoutMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // The message names the phase that ran out. fail then closes the connection, so after a
        // timeout the session cannot be used for another statement.
        fail(m_phase == Phase::Connecting
                 ? QStringLiteral("timeout expired: the server did not answer")
                 : QStringLiteral("timeout expired: the server did not finish the statement"));
    });
}

PgSession::~PgSession()
{
    watch(false, false);
    PQfinish(m_conn);
}

void PgSession::watch(bool read, bool write)
{
    // The old notifiers may be the ones whose signal runs now: switch them off, delete them later.
    for (QSocketNotifier** notifier : {&m_readable, &m_writable}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->disconnect(this);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    // Without a connection or a socket no new notifier is made, so a call after fail only clears
    // the old ones.
    const int socket = m_conn ? PQsocket(m_conn) : -1;
    if (socket < 0)
        return;
    if (read) {
        m_readable = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(m_readable, &QSocketNotifier::activated, this, [this] {
            // The same notifier serves the login handshake and later statements; the phase at
            // signal time decides which step runs.
            if (m_phase == Phase::Connecting)
                pollConnect();
            else
                readResults();
        });
    }
    if (write) {
        m_writable = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(m_writable, &QSocketNotifier::activated, this, [this] {
            if (m_phase == Phase::Connecting)
                pollConnect();
            else
                flush();
        });
    }
}

void PgSession::finish(const Result& result)
{
    m_deadline.stop();
    watch(false, false);
    m_phase = Phase::Idle;
    // The callback is moved out first, so it can start the next exec (which sets m_then anew), and
    // nothing of this object is touched after it returns.
    Next then = std::move(m_then);
    m_then = nullptr;
    if (then)
        then(result); // may delete this object
}

void PgSession::fail(const QString& message, const QByteArray& sqlState)
{
    // A connection that failed or timed out is of no further use.
    watch(false, false);
    PQfinish(m_conn);
    m_conn = nullptr;
    Result result;
    // The stored password is blanked out of the message before it reaches the callback.
    result.error = SqlStepError{sqlState, withoutPassword(message, m_password)};
    finish(result);
}

void PgSession::open(const QString& server, const QString& user, const QString& password,
                     const QString& database, Next then)
{
    // Stored before any check: a bad address reports through fail, which runs the callback before
    // open returns.
    m_then = std::move(then);
    QString addressError;
    const auto address = ParseSqlServerAddress(toCp1252(server), &addressError);
    if (!address) {
        fail(addressError);
        return;
    }
    // Kept to blank it out of every message.
    m_password = toCp1252(password);
    PgConnectParams params(*address, toCp1252(database), toCp1252(user), m_password);
    // The server also cancels any statement after the same 15000 ms that the local timer allows.
    params.add("options", "-c statement_timeout=" + QByteArray::number(kTimeoutMs));
    params.add("client_encoding", "UTF8");
    params.add("application_name", "kalvora_console");

    // The 0 makes libpq take the database value literally, not as a connection string.
    m_conn = PQconnectStartParams(params.keys(), params.values(), 0);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        fail(m_conn ? pgMessage(PQerrorMessage(m_conn)) : QStringLiteral("out of memory"));
        return;
    }
    m_phase = Phase::Connecting;
    m_deadline.start();
    // libpq asks to be polled once as if the socket were writable.
    watch(false, true);
}

void PgSession::pollConnect()
{
    switch (PQconnectPoll(m_conn)) {
    case PGRES_POLLING_READING:
        watch(true, false); // the socket may change between two addresses of a host
        break;
    case PGRES_POLLING_WRITING:
        watch(false, true);
        break;
    case PGRES_POLLING_OK:
        // Non-blocking mode keeps PQsendQueryParams and PQflush in exec from waiting on the
        // socket.
        if (PQsetnonblocking(m_conn, 1) != 0) {
            fail(pgMessage(PQerrorMessage(m_conn)));
            return;
        }
        finish(Result{});
        break;
    default:
        fail(pgMessage(PQerrorMessage(m_conn)));
        break;
    }
}

void PgSession::exec(const QByteArray& sql, const QList<QByteArray>& params, Next then)
{
    m_then = std::move(then);
    // If there is no connection or a step is still running, the statement fails at once through
    // the new callback, and any connection is closed.
    if (!m_conn || m_phase != Phase::Idle) {
        fail(QStringLiteral("no connection to send a statement on"));
        return;
    }
    const PgValues values(params);
    // Parameters go as text with their types left to the server; the final 0 asks for text
    // results, which fromPgWire decodes.
    if (PQsendQueryParams(m_conn, sql.constData(), values.count(), nullptr, values.data(), nullptr, nullptr,
                          0) != 1) {
        fail(pgMessage(PQerrorMessage(m_conn)));
        return;
    }
    // Reset before sending on, so rows or errors of an earlier statement never carry into this
    // one.
    m_result = Result{};
    m_haveResult = false;
    m_phase = Phase::Flushing;
    m_deadline.start();
    flush();
}

void PgSession::flush()
{
    const int pending = PQflush(m_conn);
    if (pending < 0) {
        fail(pgMessage(PQerrorMessage(m_conn)));
        return;
    }
    if (pending == 1) {
        watch(true, true); // the server may need to be read before it takes more
        return;
    }
    // Everything is sent. From now on only reading is watched, and results may already be waiting,
    // so they are read at once.
    m_phase = Phase::Reading;
    watch(true, false);
    readResults();
}

void PgSession::readResults()
{
    // While still flushing, a readable socket means input must be consumed before sending can go
    // on; flush then tries again.
    if (m_phase == Phase::Flushing) {
        if (PQconsumeInput(m_conn) == 0) {
            fail(pgMessage(PQerrorMessage(m_conn)));
            return;
        }
        flush();
        return;
    }
    if (PQconsumeInput(m_conn) == 0) {
        fail(pgMessage(PQerrorMessage(m_conn)));
        return;
    }
    // PQisBusy means a result is still incomplete. The loop stops there and continues on the next
    // readable signal.
    while (!PQisBusy(m_conn)) {
        PGresult* result = PQgetResult(m_conn);
        if (!result) {
            // A null result ends the statement, and the collected column or error goes to the
            // callback.
            finish(m_result);
            return;
        }
        const ExecStatusType status = PQresultStatus(result);
        // Only the first result counts: a text with several commands reports the first command's
        // rows or error, and later results are only cleared.
        if (!m_haveResult) {
            m_haveResult = true;
            if (status == PGRES_TUPLES_OK) {
                for (int row = 0; row < PQntuples(result); ++row)
                    m_result.column << fromPgWire(PQgetvalue(result, row, 0));
            } else if (status != PGRES_COMMAND_OK) {
                // An error result without a SQLSTATE is reported under kSqlStateNoConnection.
                const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
                m_result.error =
                    SqlStepError{state ? QByteArray(state) : QByteArray(kSqlStateNoConnection),
                                 withoutPassword(pgMessage(PQresultErrorMessage(result)), m_password)};
            }
        }
        PQclear(result);
    }
}

QByteArray PgSession::quoteIdentifier(const QByteArray& name) const
{
    // Quoting follows the connected server's rules, so it is meant to be used after open has
    // worked.
    return pgQuoted(m_conn, name, true);
}

QByteArray PgSession::quoteLiteral(const QByteArray& text) const
{
    return pgQuoted(m_conn, text, false);
}

QByteArray PgSession::passwordVerifier(const QByteArray& role, const QByteArray& password) const
{
    return pgPasswordVerifier(m_conn, role, password);
}

} // namespace rufwerk
