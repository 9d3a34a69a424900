#include "host/CommandLine.h"

namespace rufwerk {

CommandLineAction parseCommandLine(const QStringList& arguments)
{
    // arguments[0] is the program; the rest is one argument text, joined as the system passed it.
    const QString text = arguments.mid(1).join(QLatin1Char(' '));
    if (text.isEmpty())
        return CommandLineAction::Run;
    if (text == QLatin1String("-install"))
        return CommandLineAction::Install;
    if (text == QLatin1String("-uninstall"))
        return CommandLineAction::Uninstall;
    if (text == QLatin1String("-debug"))
        return CommandLineAction::Debug;
    return CommandLineAction::Unknown;
}

QByteArray installMessage(const QByteArray& serviceName, bool ok)
{
    return serviceName + (ok ? " Service successfully installed" : " Service could not be installed");
}

QByteArray uninstallMessage(const QByteArray& serviceName, bool ok)
{
    return serviceName + (ok ? " Service successfully uninstalled" : " Service could not be uninstalled");
}

} // namespace rufwerk
