#pragma once

// The shared test cluster of scripts/test (pg_virtualenv exports PGHOST, PGPORT, PGUSER,
// PGPASSWORD) as the SQL set-up tests use it.

#include "CryptText.h"
#include "HiddenValues.h"
#include "IniFile.h"
#include "SqlServerClient.h"
#include "sql/SqlSetupSteps.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace rufwerk::test {

// A password for the set-up login typed into tab 6 whose encoded form the settings file can hold
// (the cluster's own random password often cannot, and the console refuses to save such a one).
inline QString storableSetupPassword()
{
    const QByteArray key = HiddenValues::build().CipherKey;
    for (int i = 0; i < 100; ++i) {
        const QByteArray candidate = "Setup-" + QByteArray::number(i);
        if (iniValueReadsBack(CryptText(candidate, key, kCryptEncode)))
            return QString::fromLatin1(candidate);
    }
    return {};
}

inline QByteArray env(const char* name)
{
    return qgetenv(name);
}

inline bool haveTestCluster()
{
    return !env("PGHOST").isEmpty() && !env("PGPORT").isEmpty();
}

// The cluster as the server list gives it.
inline QString clusterServer()
{
    return QString::fromLocal8Bit(env("PGHOST") + ',' + env("PGPORT"));
}

inline std::unique_ptr<SqlServerClient> clusterAdmin(const QByteArray& database = "postgres")
{
    return SqlServerClient::open(
        SqlLogin{env("PGHOST") + ',' + env("PGPORT"), env("PGUSER"), env("PGPASSWORD"), database});
}

inline QList<QByteArray> adminSelect(const QByteArray& sql, const QList<QByteArray>& params,
                                     const QByteArray& database = "postgres")
{
    const auto admin = clusterAdmin(database);
    if (!admin)
        return {"<no connection>"};
    return admin->selectColumn(sql, params).value_or(QList<QByteArray>{"<failed>"});
}

// Removes what a set-up made: the database, its tablespace and the login roles.
inline bool dropSetup(const QByteArray& database, const QList<QByteArray>& roles)
{
    const auto admin = clusterAdmin();
    if (!admin)
        return false;
    bool ok =
        admin->execute("DROP DATABASE IF EXISTS " + admin->quoteIdentifier(database) + " WITH (FORCE)", {});
    for (const QByteArray& space :
         admin->selectColumn("SELECT spcname FROM pg_tablespace WHERE spcname = $1", {database})
             .value_or(QList<QByteArray>{}))
        ok = admin->execute("DROP TABLESPACE " + admin->quoteIdentifier(space), {}) && ok;
    for (const QByteArray& role : roles)
        ok = admin->execute("DROP ROLE IF EXISTS " + admin->quoteIdentifier(role), {}) && ok;
    return ok;
}

// An empty folder the server may put a tablespace into: started as root, pg_virtualenv runs the
// server as the postgres user, which must own the folder.
class ServerFolder final {
public:
    ServerFolder()
    {
        m_ok = m_dir.isValid();
        if (m_ok && geteuid() == 0) {
            const passwd* postgres = getpwnam("postgres");
            m_ok = postgres && chown(QFile::encodeName(m_dir.path()).constData(), postgres->pw_uid,
                                     postgres->pw_gid) == 0;
        }
    }
    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// The set-up steps, waited for: the event loop runs until the step reports.
namespace sync {

inline SqlStepResult waitFor(const std::function<void(StepDone)>& start)
{
    bool finished = false;
    SqlStepResult result;
    start([&](const SqlStepResult& r) {
        result = r;
        finished = true;
    });
    if (!QTest::qWaitFor([&] { return finished; }, 60000))
        return SqlStepError{"timeout", QStringLiteral("the step never reported")};
    return result;
}

inline SqlStepResult CreateSqlDatabase(const QString& server, const QString& folder, const QString& db)
{
    return waitFor(
        [&](StepDone done) { rufwerk::CreateSqlDatabase(nullptr, server, folder, db, std::move(done)); });
}
inline SqlStepResult AddSqlLogin(const QString& server, const QString& db, const QString& login,
                                 const QString& password)
{
    return waitFor(
        [&](StepDone done) { rufwerk::AddSqlLogin(nullptr, server, db, login, password, std::move(done)); });
}
inline SqlStepResult GrantDbAccess(const QString& server, const QString& db, const QString& login)
{
    return waitFor(
        [&](StepDone done) { rufwerk::GrantDbAccess(nullptr, server, db, login, std::move(done)); });
}
inline SqlStepResult AddServerRole(const QString& server, const QString& db, const QString& login)
{
    return waitFor(
        [&](StepDone done) { rufwerk::AddServerRole(nullptr, server, db, login, std::move(done)); });
}
inline SqlStepResult TestSqlConnection(const QString& server, const QString& user, const QString& password)
{
    return waitFor(
        [&](StepDone done) { rufwerk::TestSqlConnection(nullptr, server, user, password, std::move(done)); });
}

} // namespace sync

} // namespace rufwerk::test
