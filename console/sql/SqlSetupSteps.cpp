/*
 * Runs each server step as a chain of asynchronous PgSession calls. begin opens a session owned by
 * the caller's object and hands a shared Chain to the next stage; each stage passes the same Chain
 * into its statements' callbacks, and end schedules the session's deletion and calls done. Texts
 * are checked against Windows-1252 before any connection, identifiers and literals are quoted by
 * the session, and an empty quote result ends the step with quotingFailed. Database creation first
 * looks up the database and a tablespace at the folder, creates the tablespace if needed and drops
 * it again when the database fails.
 */
#include "sql/SqlSetupSteps.h"

#include "Cp1252.h"
#include "sql/PgSession.h"

#include <QStringList>
#include <memory>

namespace rufwerk {
namespace {

// The database logged into for creating the database and for the connection test.
const QString kMaintenanceDb = QStringLiteral("postgres");

// The texts travel as Windows-1252; a character outside it would silently become "?", which for a
// login name or password means creating something else than was typed.
SqlStepResult checkTexts(const QStringList& texts)
{
    // Round trip: a text that comes back changed is refused before any connection opens, and the
    // first such text is named in the message.
    for (const QString& text : texts) {
        if (fromCp1252(toCp1252(text)) != text)
            return SqlStepError{"22021",
                                QStringLiteral("\"%1\" holds a character outside Windows-1252").arg(text)};
    }
    return std::nullopt;
}

SqlStepError quotingFailed()
{
    return SqlStepError{"22021", QStringLiteral("a text could not be quoted for the server")};
}

// The session of one step and whom to tell when it ends.
struct Chain {
    // Shared by every callback of a step through ChainPtr, so the session pointer and done stay
    // reachable until the last callback has run.
    PgSession* session = nullptr;
    StepDone done;
};
using ChainPtr = std::shared_ptr<Chain>;

void end(const ChainPtr& chain, const SqlStepResult& result)
{
    // Later, not now: this may run inside one of the session's own notifications.
    chain->session->deleteLater();
    // done is moved out and cleared first, so a second end on the same chain calls nothing and
    // done runs at most once.
    StepDone done = std::move(chain->done);
    chain->done = nullptr;
    if (done)
        done(result);
}

// Logs in, then runs next; a failed login ends the step.
ChainPtr begin(QObject* owner, StepDone done, const QString& server, const QString& database,
               std::function<void(const ChainPtr&)> next, const QString& user = {},
               const QString& password = {})
{
    // The returned pointer may be dropped, because the open callback holds its own copy of the
    // chain.
    auto chain = std::make_shared<Chain>();
    // Owned by owner, so deleting owner deletes the session too.
    chain->session = new PgSession(owner);
    chain->done = std::move(done);
    // user and password default to empty for the set-up steps; only the connection test passes
    // them.
    chain->session->open(server, user, password, database, [chain, next](const PgSession::Result& r) {
        if (r.error)
            end(chain, r.error);
        else
            next(chain);
    });
    return chain;
}

// Runs the statements one after the other; the first failure, or the end, ends the step.
void runAll(const ChainPtr& chain, QList<QByteArray> statements)
{
    // An empty list ends the step with success, which is also how the recursion stops after the
    // last statement.
    if (statements.isEmpty()) {
        end(chain, std::nullopt);
        return;
    }
    const QByteArray sql = statements.takeFirst();
    // The remaining statements are copied into the callback, so each call works on a shorter list:
    // four statements run as four nested calls.
    chain->session->exec(sql, {}, [chain, statements](const PgSession::Result& r) {
        if (r.error)
            end(chain, r.error);
        else
            runAll(chain, statements);
    });
}

// The folder as the server stores a tablespace location: without a trailing "/".
QByteArray tablespaceLocation(const QString& folder)
{
    QString location = folder;
    // Example: "/srv/db/" becomes "/srv/db", while "/" alone stays "/" because the loop stops at
    // one character.
    while (location.size() > 1 && location.endsWith(QLatin1Char('/')))
        location.chop(1);
    return toCp1252(location);
}

void createInTablespace(const ChainPtr& chain, const QByteArray& quotedDb, const QByteArray& quotedSpace,
                        bool madeTablespace)
{
    PgSession* s = chain->session;
    s->exec(
        "CREATE DATABASE " + quotedDb + " WITH TEMPLATE template0 ENCODING 'UTF8' TABLESPACE " + quotedSpace,
        {}, [chain, quotedSpace, madeTablespace](const PgSession::Result& r) {
            // Success, or a failure inside a tablespace that was already there, ends at once; only
            // a tablespace made by this step is dropped.
            if (!r.error || !madeTablespace) {
                end(chain, r.error);
                return;
            }
            // Leave nothing of a failed step behind.
            chain->session->exec("DROP TABLESPACE " + quotedSpace, {},
                                 [chain, error = r.error](const PgSession::Result&) { end(chain, error); });
        });
}

} // namespace

void CreateSqlDatabase(QObject* owner, const QString& server, const QString& dataFolder,
                       const QString& database, StepDone done)
{
    if (SqlStepResult bad = checkTexts({server, dataFolder, database})) {
        done(bad);
        return;
    }
    // Converted before the connection opens; the callbacks carry these bytes, not the QStrings.
    const QByteArray dbName = toCp1252(database);
    const QByteArray location = tablespaceLocation(dataFolder);
    begin(owner, std::move(done), server, kMaintenanceDb, [dbName, location](const ChainPtr& chain) {
        PgSession* s = chain->session;
        const QByteArray quotedDb = s->quoteIdentifier(dbName);
        // An empty quote result is treated as a quoting failure, and nothing is sent.
        if (quotedDb.isEmpty()) {
            end(chain, quotingFailed());
            return;
        }
        // The name goes to the server as parameter $1 rather than inside the statement text.
        s->exec("SELECT datname FROM pg_database WHERE datname = $1", {dbName},
                [chain, dbName, location, quotedDb](const PgSession::Result& existing) {
                    PgSession* s = chain->session;
                    if (existing.error) {
                        end(chain, existing.error);
                        return;
                    }
                    // A found row means the database exists, so this CREATE is sent only to fail
                    // on the server.
                    if (!existing.column.isEmpty()) {
                        // The server's own words for it, as for any other refusal.
                        runAll(chain, {"CREATE DATABASE " + quotedDb});
                        return;
                    }
                    s->exec("SELECT spcname FROM pg_tablespace WHERE pg_tablespace_location(oid) = $1",
                            {location}, [chain, dbName, location, quotedDb](const PgSession::Result& spaces) {
                                PgSession* s = chain->session;
                                if (spaces.error) {
                                    end(chain, spaces.error);
                                    return;
                                }
                                // With no tablespace at that location, one named like the database
                                // is made; otherwise the first one found is reused.
                                const bool made = spaces.column.isEmpty();
                                const QByteArray quotedSpace =
                                    s->quoteIdentifier(made ? dbName : spaces.column.first());
                                const QByteArray quotedLocation = s->quoteLiteral(location);
                                if (quotedSpace.isEmpty() || quotedLocation.isEmpty()) {
                                    end(chain, quotingFailed());
                                    return;
                                }
                                // A reused tablespace goes in with madeTablespace false, so a
                                // failure never drops it.
                                if (!made) {
                                    createInTablespace(chain, quotedDb, quotedSpace, false);
                                    return;
                                }
                                s->exec("CREATE TABLESPACE " + quotedSpace + " LOCATION " + quotedLocation,
                                        {}, [chain, quotedDb, quotedSpace](const PgSession::Result& r) {
                                            if (r.error)
                                                end(chain, r.error);
                                            else
                                                createInTablespace(chain, quotedDb, quotedSpace, true);
                                        });
                            });
                });
    });
}

void AddSqlLogin(QObject* owner, const QString& server, const QString& database, const QString& login,
                 const QString& password, StepDone done)
{
    if (SqlStepResult bad = checkTexts({server, database, login, password})) {
        done(bad);
        return;
    }
    // Logs in to the database made by step 1, not to the maintenance database.
    begin(owner, std::move(done), server, database, [login, password](const ChainPtr& chain) {
        const QByteArray role = chain->session->quoteIdentifier(toCp1252(login));
        // The verifier, never the password: a refused statement lands in the server's log.
        const QByteArray secret = chain->session->passwordVerifier(toCp1252(login), toCp1252(password));
        // An empty role or verifier ends the step before any statement is sent.
        if (role.isEmpty() || secret.isEmpty())
            end(chain, quotingFailed());
        else
            runAll(chain, {"CREATE ROLE " + role + " WITH LOGIN PASSWORD " + secret});
    });
}

void GrantDbAccess(QObject* owner, const QString& server, const QString& database, const QString& login,
                   StepDone done)
{
    if (SqlStepResult bad = checkTexts({server, database, login})) {
        done(bad);
        return;
    }
    // Connected to the new database, so the GRANT on schema public applies to that database's
    // schema.
    begin(owner, std::move(done), server, database, [database, login](const ChainPtr& chain) {
        const QByteArray role = chain->session->quoteIdentifier(toCp1252(login));
        const QByteArray db = chain->session->quoteIdentifier(toCp1252(database));
        if (role.isEmpty() || db.isEmpty()) {
            end(chain, quotingFailed());
            return;
        }
        // Both rights or neither: a failure closes the connection inside the transaction.
        runAll(chain, {"BEGIN", "GRANT CONNECT, TEMPORARY ON DATABASE " + db + " TO " + role,
                       "GRANT USAGE, CREATE ON SCHEMA public TO " + role, "COMMIT"});
    });
}

void AddServerRole(QObject* owner, const QString& server, const QString& database, const QString& login,
                   StepDone done)
{
    if (SqlStepResult bad = checkTexts({server, database, login})) {
        done(bad);
        return;
    }
    begin(owner, std::move(done), server, database, [login](const ChainPtr& chain) {
        const QByteArray role = chain->session->quoteIdentifier(toCp1252(login));
        // Runs after AddSqlLogin and GrantDbAccess in the timer's order, so the role already
        // exists.
        if (role.isEmpty())
            end(chain, quotingFailed());
        else
            runAll(chain, {"ALTER ROLE " + role + " WITH SUPERUSER"});
    });
}

void TestSqlConnection(QObject* owner, const QString& server, const QString& user, const QString& password,
                       StepDone done)
{
    if (SqlStepResult bad = checkTexts({server, user, password})) {
        done(bad);
        return;
    }
    // The next stage ends with success at once: a working login is the whole test, and end closes
    // the session again.
    begin(
        owner, std::move(done), server, kMaintenanceDb,
        [](const ChainPtr& chain) { end(chain, std::nullopt); }, user, password);
}

QString sqlErrorBoxText(const SqlStepError& error)
{
    // Example: state "08001" and message "timeout" give "Fehler: 08001", a line break, then
    // "timeout".
    return QStringLiteral("Fehler: ") + QString::fromLatin1(error.sqlState) + QLatin1Char('\n') +
           error.message;
}

} // namespace rufwerk
