#include "sql/SqlSetupSteps.h"

#include "Cp1252.h"
#include "SqlServerClient.h"

#include <QStringList>
#include <memory>

namespace rufwerk {
namespace {

const QByteArray kMaintenanceDb = "postgres";

SqlStepError stepError(const SqlError& error)
{
    return SqlStepError{error.sqlState.isEmpty() ? QByteArray(kSqlStateNoConnection) : error.sqlState,
                        error.message};
}

// The texts travel as Windows-1252; a character outside it would silently become "?", which for a
// login name or password means creating something else than was typed.
SqlStepResult checkTexts(const QStringList& texts)
{
    for (const QString& text : texts) {
        if (fromCp1252(toCp1252(text)) != text)
            return SqlStepError{"22021",
                                QStringLiteral("\"%1\" holds a character outside Windows-1252").arg(text)};
    }
    return std::nullopt;
}

// One connection of a step: a login by libpq's defaults (or the given user and password) on the
// database, with the statement time-out of the set-up.
struct StepConnection {
    std::unique_ptr<SqlServerClient> client;
    SqlStepResult failure;
};

StepConnection connectStep(const QString& server, const QString& database, const QString& user = {},
                           const QString& password = {})
{
    SqlError error;
    StepConnection step;
    step.client = SqlServerClient::open(
        SqlLogin{toCp1252(server), toCp1252(user), toCp1252(password), toCp1252(database)}, &error);
    if (!step.client) {
        step.failure = stepError(error);
        return step;
    }
    if (!step.client->execute("SET statement_timeout = " + QByteArray::number(kSqlStepStatementTimeoutMs), {},
                              &error)) {
        step.failure = stepError(error);
        step.client.reset();
    }
    return step;
}

SqlStepResult run(SqlServerClient& client, const QByteArray& sql)
{
    SqlError error;
    if (!client.execute(sql, {}, &error))
        return stepError(error);
    return std::nullopt;
}

SqlStepResult quotingFailed()
{
    return SqlStepError{"22021", QStringLiteral("a text could not be quoted for the server")};
}

// The folder as the server stores a tablespace location: without a trailing "/".
QString tablespaceLocation(const QString& folder)
{
    QString location = folder;
    while (location.size() > 1 && location.endsWith(QLatin1Char('/')))
        location.chop(1);
    return location;
}

} // namespace

SqlStepResult CreateSqlDatabase(const QString& server, const QString& dataFolder, const QString& database)
{
    if (SqlStepResult bad = checkTexts({server, dataFolder, database}))
        return bad;
    StepConnection step = connectStep(server, QString::fromLatin1(kMaintenanceDb));
    if (!step.client)
        return step.failure;
    SqlServerClient& client = *step.client;
    SqlError error;
    const QByteArray dbName = toCp1252(database);
    const QByteArray quotedDb = client.quoteIdentifier(dbName);
    if (quotedDb.isEmpty())
        return quotingFailed();

    const auto existing =
        client.selectColumn("SELECT datname FROM pg_database WHERE datname = $1", {dbName}, &error);
    if (!existing)
        return stepError(error);
    if (!existing->isEmpty()) {
        // The server's own words for it, as for any other refusal.
        return run(client, "CREATE DATABASE " + quotedDb);
    }

    const QByteArray location = toCp1252(tablespaceLocation(dataFolder));
    const auto tablespaces = client.selectColumn(
        "SELECT spcname FROM pg_tablespace WHERE pg_tablespace_location(oid) = $1", {location}, &error);
    if (!tablespaces)
        return stepError(error);
    const bool madeTablespace = tablespaces->isEmpty();
    const QByteArray quotedSpace = client.quoteIdentifier(madeTablespace ? dbName : tablespaces->first());
    const QByteArray quotedLocation = client.quoteLiteral(location);
    if (quotedSpace.isEmpty() || quotedLocation.isEmpty())
        return quotingFailed();
    if (madeTablespace) {
        if (SqlStepResult failed =
                run(client, "CREATE TABLESPACE " + quotedSpace + " LOCATION " + quotedLocation))
            return failed;
    }
    SqlStepResult failed =
        run(client, "CREATE DATABASE " + quotedDb + " WITH TEMPLATE template0 ENCODING 'UTF8' TABLESPACE " +
                        quotedSpace);
    if (failed && madeTablespace)
        (void)run(client, "DROP TABLESPACE " + quotedSpace); // leave nothing of a failed step behind
    return failed;
}

SqlStepResult AddSqlLogin(const QString& server, const QString& database, const QString& login,
                          const QString& password)
{
    if (SqlStepResult bad = checkTexts({server, database, login, password}))
        return bad;
    StepConnection step = connectStep(server, database);
    if (!step.client)
        return step.failure;
    const QByteArray role = step.client->quoteIdentifier(toCp1252(login));
    const QByteArray secret = step.client->quoteLiteral(toCp1252(password));
    if (role.isEmpty() || secret.isEmpty())
        return quotingFailed();
    return run(*step.client, "CREATE ROLE " + role + " WITH LOGIN PASSWORD " + secret);
}

SqlStepResult GrantDbAccess(const QString& server, const QString& database, const QString& login)
{
    if (SqlStepResult bad = checkTexts({server, database, login}))
        return bad;
    StepConnection step = connectStep(server, database);
    if (!step.client)
        return step.failure;
    SqlServerClient& client = *step.client;
    const QByteArray role = client.quoteIdentifier(toCp1252(login));
    const QByteArray db = client.quoteIdentifier(toCp1252(database));
    if (role.isEmpty() || db.isEmpty())
        return quotingFailed();
    // Both rights or neither.
    for (const QByteArray& sql :
         {QByteArray("BEGIN"), "GRANT CONNECT, TEMPORARY ON DATABASE " + db + " TO " + role,
          "GRANT USAGE, CREATE ON SCHEMA public TO " + role, QByteArray("COMMIT")}) {
        if (SqlStepResult failed = run(client, sql))
            return failed;
    }
    return std::nullopt;
}

SqlStepResult AddServerRole(const QString& server, const QString& database, const QString& login)
{
    if (SqlStepResult bad = checkTexts({server, database, login}))
        return bad;
    StepConnection step = connectStep(server, database);
    if (!step.client)
        return step.failure;
    const QByteArray role = step.client->quoteIdentifier(toCp1252(login));
    if (role.isEmpty())
        return quotingFailed();
    return run(*step.client, "ALTER ROLE " + role + " WITH SUPERUSER");
}

SqlStepResult TestSqlConnection(const QString& server, const QString& user, const QString& password)
{
    if (SqlStepResult bad = checkTexts({server, user, password}))
        return bad;
    SqlError error;
    const std::unique_ptr<SqlServerClient> client = SqlServerClient::open(
        SqlLogin{toCp1252(server), toCp1252(user), toCp1252(password), kMaintenanceDb}, &error);
    if (!client)
        return stepError(error);
    return std::nullopt;
}

QString sqlErrorBoxText(const SqlStepError& error)
{
    return QStringLiteral("Fehler: ") + QString::fromLatin1(error.sqlState) + QLatin1Char('\n') +
           error.message;
}

} // namespace rufwerk
