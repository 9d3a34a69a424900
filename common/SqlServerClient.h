#pragma once

#include "PgWire.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

struct pg_conn;

namespace rufwerk {

// The database of the collector's SQL tables.
inline constexpr char kSqlDatabaseName[] = "kalvora_db1";

// With whom and where one operation logs in. The password is already decoded.
struct SqlLogin {
    QByteArray server; // "SQL_Server", see SqlServerAddress.h for its forms
    QByteArray user;   // "SQL_Ben"
    QByteArray password;
    QByteArray database = kSqlDatabaseName;
};

// What went wrong in one operation. The message never holds the password.
struct SqlError {
    enum class Step { Address, Connect, Statement };
    Step step = Step::Connect;
    QByteArray sqlState; // five-character SQLSTATE of a refused statement, else empty
    QString message;
};

// One connection to the SQL server for the length of one operation: it is closed when the object
// goes. Opening waits at most 15 s; every statement is cancelled by the server after 30 s, and a
// peer that stops answering is given up after about 30 s, so no operation hangs the service.
// Texts go over the wire as PgWire.h says.
class SqlServerClient final {
public:
    static constexpr int kConnectTimeoutMs = 15000;

    ~SqlServerClient();
    SqlServerClient(const SqlServerClient&) = delete;
    SqlServerClient& operator=(const SqlServerClient&) = delete;

    // Connects; null and *error filled when the address is unusable or the server cannot be
    // reached or refuses the login.
    [[nodiscard]] static std::unique_ptr<SqlServerClient> open(const SqlLogin& login,
                                                               SqlError* error = nullptr);

    // Runs one statement with its values bound as parameters (Windows-1252 texts; an empty list
    // runs it plainly). False and *error filled when the server refuses it, and when a value holds
    // a NUL byte, which PostgreSQL text cannot hold (see withoutNul).
    [[nodiscard]] bool execute(const QByteArray& sql, const QList<QByteArray>& params,
                               SqlError* error = nullptr);

    // Runs a query and returns its first column, row by row, as Windows-1252 texts (NULL gives an
    // empty text); nothing and *error filled on failure (a parameter holding NUL included).
    [[nodiscard]] std::optional<QList<QByteArray>>
    selectColumn(const QByteArray& sql, const QList<QByteArray>& params, SqlError* error = nullptr);

    // A table or column name quoted for a statement, kept exactly as given (case included).
    [[nodiscard]] QByteArray quoteIdentifier(const QByteArray& name) const;

private:
    friend class SqlConnectAttempt;
    explicit SqlServerClient(pg_conn* connection) : m_connection(connection) {}

    pg_conn* m_connection = nullptr;
};

// A login that goes on without making its caller wait: started, then moved on by poll() (from a
// timer, say) until it is connected or has failed. A server that is not there then costs the
// caller nothing but the polls; the caller gives the attempt up after kConnectTimeoutMs.
class SqlConnectAttempt final {
public:
    enum class State { Pending, Connected, Failed };

    ~SqlConnectAttempt();
    SqlConnectAttempt(const SqlConnectAttempt&) = delete;
    SqlConnectAttempt& operator=(const SqlConnectAttempt&) = delete;

    // Null and *error filled when the address is unusable or libpq cannot begin.
    [[nodiscard]] static std::unique_ptr<SqlConnectAttempt> start(const SqlLogin& login,
                                                                  SqlError* error = nullptr);
    // Takes every step the server's answers allow, waiting at most waitMs for each; *error is
    // filled on failure.
    [[nodiscard]] State poll(int waitMs, SqlError* error = nullptr);
    // The connection, once poll() said Connected (null before).
    [[nodiscard]] std::unique_ptr<SqlServerClient> takeClient();

private:
    SqlConnectAttempt() = default;

    pg_conn* m_connection = nullptr;
    int m_polled = 2; // PGRES_POLLING_WRITING: libpq wants the socket writable first
    QByteArray m_password;
};

// PostgreSQL text cannot hold the byte 0: the text with every NUL byte left out, which is what the
// server can store of it.
[[nodiscard]] QByteArray withoutNul(const QByteArray& text);

} // namespace rufwerk
