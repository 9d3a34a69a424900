#include "app/Hauptmodul.h"
#include "app/Monitor.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace {

// Plugins only from Qt's own plugin folder: not from the program's folder or anything beside it,
// which must never be a place code is loaded from (the console often runs as root). Qt adds the
// program's folder while it builds the application object, which loads the platform plugin, unless
// that folder was already in the list from QT_PLUGIN_PATH and then taken out by setLibraryPaths:
// Qt replays such a removal. So both, before the application object exists.
void keepPluginsToQtsOwnFolder()
{
    const QString own = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(QFileInfo(own).absolutePath()));
    QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
}

} // namespace

int main(int argc, char* argv[])
{
    keepPluginsToQtsOwnFolder();
    QApplication app(argc, argv);
    qunsetenv("QT_PLUGIN_PATH"); // not for the programs the console starts
    QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
    QApplication::setApplicationName(QStringLiteral("kalvora_console"));
    if (!rufwerk::Hauptmodul::Main())
        return 0;
    const int status = QApplication::exec();
    // The main window lives to the end of the program (its close box only hides it).
    delete rufwerk::Monitor::instance();
    return status;
}
