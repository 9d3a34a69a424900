// Install-time helper: writes the files that make an installed program folder a service, for
// the folder where the programs will finally live (which, for a package, is not where they are
// staged):
//
//   rufwerk_make_service_files <program folder> <share folder> <unit file> <sysusers file> <tmpfiles file>
//
// The unit is the one that "rufwerk_svc -install" writes for that folder, with its stored
// parameter; the sysusers.d file creates the service's account and the administrators' group, the
// tmpfiles.d file makes the administrators' folder (with the settings files and the databases copied
// from the share folder) and the service's own folder, and keeps the program folder root's. Existing files are replaced; each is readable by everyone (0644).

#include "AtomicFile.h"
#include "host/CommandLine.h"
#include "host/ServiceAccount.h"
#include "host/ServiceInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

bool write(const QString& path, const QByteArray& bytes)
{
    QString error;
    if (QDir().mkpath(QFileInfo(path).absolutePath()) && rufwerk::writeFileAtomically(path, bytes, &error) &&
        QFile::setPermissions(path,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(
            stderr, "usage: %s <program folder> <share folder> <unit file> <sysusers file> <tmpfiles file>\n",
            argv[0]);
        return 2;
    }
    const QString folder = QDir::cleanPath(args[1]);
    const QString share = QDir::cleanPath(args[2]);
    for (const QString& path : {folder, share}) {
        if (!rufwerk::isUnitSafePath(path)) {
            std::fprintf(stderr, "%s: the folder's path cannot stand in a unit file\n", qPrintable(path));
            return 1;
        }
    }
    const rufwerk::ServiceInstaller installer(QString::fromLatin1(rufwerk::kServiceName),
                                              folder + QStringLiteral("/rufwerk_svc"));
    const QString unit = installer.unitText() + rufwerk::ServiceInstaller::parameterText(
                                                    QLatin1String(rufwerk::kStoredParameter.section),
                                                    QLatin1String(rufwerk::kStoredParameter.key),
                                                    QLatin1String(rufwerk::kStoredParameter.value));
    const bool ok = write(args[3], unit.toUtf8()) && write(args[4], rufwerk::serviceAccountRules()) &&
                    write(args[5], rufwerk::stateFolderRules(folder, share));
    return ok ? 0 : 1;
}
