#pragma once

#include <QByteArray>
#include <QStringList>

namespace rufwerk {

enum class CommandLineAction { Run, Debug, Install, Uninstall, Unknown };

// The whole argument text is compared, exactly and case-sensitively: "-install", "-uninstall",
// "-debug" or nothing; anything else, "-INSTALL" and "-install x" included, is unknown.
[[nodiscard]] CommandLineAction parseCommandLine(const QStringList& arguments);

inline constexpr char kServiceName[] = "rufwerk TK";

// The parameter stored with the unit after a successful install.
struct StoredParameter {
    const char* section;
    const char* key;
    const char* value;
};
inline constexpr StoredParameter kStoredParameter{"Parameters", "TimerInterval", "1000"};

// The texts the service prints for each outcome; each begins with the service name.
[[nodiscard]] QByteArray installMessage(const QByteArray& serviceName, bool ok);
[[nodiscard]] QByteArray uninstallMessage(const QByteArray& serviceName, bool ok);
inline constexpr char kUnknownParameterMessage[] = "Unknown command line parameter";

} // namespace rufwerk
