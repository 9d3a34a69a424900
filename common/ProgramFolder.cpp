#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace rufwerk {

QString programFolder()
{
    const QByteArray home = qgetenv("RUFWERK_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(home));
    return installFolder();
}

QString programFile(const QString& name)
{
    return programFolder() + QLatin1Char('/') + name;
}

QString serviceFolder()
{
    const QByteArray home = qgetenv("RUFWERK_SERVICE_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(home));
    return programFolder();
}

QString serviceFile(const QString& name)
{
    return serviceFolder() + QLatin1Char('/') + name;
}

QString installFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString installedFile(const QString& name, const QString& fallbackFolder)
{
    const QString beside = installFolder() + QLatin1Char('/') + name;
    if (QFileInfo(beside).isFile())
        return beside;
    return fallbackFolder + QLatin1Char('/') + name;
}

} // namespace rufwerk
