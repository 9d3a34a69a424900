#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace rufwerk {

QString programFolder()
{
    const QByteArray home = qgetenv("RUFWERK_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(home));
    return QCoreApplication::applicationDirPath();
}

QString programFile(const QString& name)
{
    return programFolder() + QLatin1Char('/') + name;
}

} // namespace rufwerk
