/*
 * Decides whether the create button may start: the server text must be non-empty and the data
 * folder an absolute local path, checked in that order.
 */
#include "sql/SqlSetupRules.h"

namespace rufwerk {

bool isLocalDataFolder(const QString& folder)
{
    // Examples: "/srv/db" passes, while "//host/share", "srv/db" and "" fail.
    return folder.startsWith(QLatin1Char('/')) && !folder.startsWith(QLatin1String("//"));
}

SqlSetupRefusal checkSqlSetup(const QString& server, const QString& dataFolder)
{
    if (server.isEmpty())
        return SqlSetupRefusal::NoServer;
    if (!isLocalDataFolder(dataFolder))
        return SqlSetupRefusal::BadDataFolder;
    return SqlSetupRefusal::None;
}

QString withTrailingSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace rufwerk
