#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace rufwerk {

// Why a set-up step or the connection test failed: the server's SQLSTATE and message.
struct SqlStepError {
    QByteArray sqlState;
    QString message;
};
// Nothing when the step worked.
using SqlStepResult = std::optional<SqlStepError>;

// SQLSTATE shown for a server that cannot be reached or refuses the login, where the server gave
// none of its own.
inline constexpr char kSqlStateNoConnection[] = "08001";

// Each step opens its own connection, runs its statements and closes it again. The set-up steps
// log in as the account running the console, by libpq's own defaults (local socket with peer
// authentication, ~/.pgpass, PGUSER and PGPASSWORD); only the connection test uses the typed login.
// Typed texts reach the server only as parameters or quoted by libpq (identifiers and literals).
// Every call blocks for at most the connect time-out of SqlServerClient plus
// kSqlStepStatementTimeoutMs for each of its few statements.
inline constexpr int kSqlStepStatementTimeoutMs = 15000;

// Creates database `database` (UTF8) in a tablespace at dataFolder, an absolute folder on the
// server: a tablespace already there is used, otherwise one named like the database is created
// (and dropped again when the database cannot be created). An existing database fails with the
// server's own message and changes nothing.
[[nodiscard]] SqlStepResult CreateSqlDatabase(const QString& server, const QString& dataFolder,
                                              const QString& database);
// Creates the login role with its password.
[[nodiscard]] SqlStepResult AddSqlLogin(const QString& server, const QString& database, const QString& login,
                                        const QString& password);
// Lets the login connect to the database and create tables in its schema public.
[[nodiscard]] SqlStepResult GrantDbAccess(const QString& server, const QString& database,
                                          const QString& login);
// Makes the login a superuser, the server's administrator role.
[[nodiscard]] SqlStepResult AddServerRole(const QString& server, const QString& database,
                                          const QString& login);

// Logs in to database "postgres" with the typed login and password and logs out again.
[[nodiscard]] SqlStepResult TestSqlConnection(const QString& server, const QString& user,
                                              const QString& password);

// The text of a failed step's message box: "Fehler: ", the SQLSTATE, a line break, the message.
[[nodiscard]] QString sqlErrorBoxText(const SqlStepError& error);

} // namespace rufwerk
