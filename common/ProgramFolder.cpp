/*
 * Resolves the programs' folders from two environment variables and the running program's
 * location: programFolder falls back to the install folder and serviceFolder falls back to
 * programFolder. The file helpers join a name onto one of these with '/'.
 */
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace rufwerk {
namespace {

// The folder an environment variable names; empty when it names none.
QString folderNamedBy(const char* variable)
{
    const QByteArray named = qgetenv(variable);
    // An unset and an empty variable both mean the fallback; a set one is cleaned, so "/srv/x//y/"
    // gives "/srv/x/y".
    return named.isEmpty() ? QString() : QDir::cleanPath(QString::fromLocal8Bit(named));
}

} // namespace

QString programFolder()
{
    const QString named = folderNamedBy("RUFWERK_HOME");
    return named.isEmpty() ? installFolder() : named;
}

QString programFile(const QString& name)
{
    return programFolder() + QLatin1Char('/') + name;
}

QString serviceFolder()
{
    const QString named = folderNamedBy("RUFWERK_SERVICE_HOME");
    return named.isEmpty() ? programFolder() : named;
}

QString installFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString installedFile(const QString& name, const QString& fallbackFolder)
{
    const QString beside = installFolder() + QLatin1Char('/') + name;
    // Only a regular file beside the program counts; otherwise the fallback path is returned
    // unchecked.
    if (QFileInfo(beside).isFile())
        return beside;
    return fallbackFolder + QLatin1Char('/') + name;
}

} // namespace rufwerk
