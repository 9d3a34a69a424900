#pragma once

#include <QString>

namespace rufwerk {

// Why the create button refuses to start the set-up.
enum class SqlSetupRefusal { None, NoServer, BadDataFolder };

// The data folder must be an absolute local path: one "/" first ("//server/share" and relative
// paths are refused). Both texts are the trimmed field texts.
[[nodiscard]] bool isLocalDataFolder(const QString& folder);
[[nodiscard]] SqlSetupRefusal checkSqlSetup(const QString& server, const QString& dataFolder);

// The folder with a "/" at its end.
[[nodiscard]] QString withTrailingSlash(const QString& folder);

} // namespace rufwerk
