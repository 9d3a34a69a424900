#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace rufwerk {

// Why a set-up step or the connection test failed: the server's SQLSTATE and message.
struct SqlStepError {
    QByteArray sqlState;
    QString message;
};
// Nothing when the step worked.
using SqlStepResult = std::optional<SqlStepError>;
using StepDone = std::function<void(const SqlStepResult&)>;

// SQLSTATE shown for a server that cannot be reached, refuses the login or does not answer in
// time, where the server gave none of its own.
inline constexpr char kSqlStateNoConnection[] = "08001";

// Each step opens its own connection, runs its statements and closes it again, all while the event
// loop goes on: the window never waits for the server. `done` runs once, from the event loop (or at
// once when the texts are refused before anything is sent); connecting and each statement are
// given up after PgSession::kTimeoutMs. The work belongs to owner: deleting it cancels the step and
// done never runs.
//
// The set-up steps log in as the account running the console, by libpq's own defaults (local
// socket with peer authentication, ~/.pgpass, PGUSER and PGPASSWORD); only the connection test
// uses the typed login. Typed texts reach the server only as parameters or quoted by libpq
// (identifiers and literals).

// Creates database `database` (UTF8) in a tablespace at dataFolder, an absolute folder on the
// server: a tablespace already there is used, otherwise one named like the database is created
// (and dropped again when the database cannot be created). An existing database fails with the
// server's own message and changes nothing.
void CreateSqlDatabase(QObject* owner, const QString& server, const QString& dataFolder,
                       const QString& database, StepDone done);
// Creates the login role with its password, sent as a SCRAM-SHA-256 verifier made here.
void AddSqlLogin(QObject* owner, const QString& server, const QString& database, const QString& login,
                 const QString& password, StepDone done);
// Lets the login connect to the database and create tables in its schema public.
void GrantDbAccess(QObject* owner, const QString& server, const QString& database, const QString& login,
                   StepDone done);
// Makes the login a superuser, the server's administrator role.
void AddServerRole(QObject* owner, const QString& server, const QString& database, const QString& login,
                   StepDone done);

// Logs in to database "postgres" with the typed login and password and logs out again.
void TestSqlConnection(QObject* owner, const QString& server, const QString& user, const QString& password,
                       StepDone done);

// The text of a failed step's message box: "Fehler: ", the SQLSTATE, a line break, the message.
[[nodiscard]] QString sqlErrorBoxText(const SqlStepError& error);

} // namespace rufwerk
