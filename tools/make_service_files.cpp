// Install-time helper: writes the files that make an installed program folder a service, for
// the folder where the programs will finally live (which, for a package, is not where they are
// staged):
//
//   rufwerk_make_service_files <program folder> <unit file> <sysusers file> <tmpfiles file>
//
// The unit is the one that "rufwerk_svc -install" writes for that folder, with its stored
// parameter; the sysusers.d file creates the service's account, the tmpfiles.d file hands it the
// folder. Existing files are replaced.

#include "AtomicFile.h"
#include "host/CommandLine.h"
#include "host/ServiceAccount.h"
#include "host/ServiceInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

bool write(const QString& path, const QByteArray& bytes)
{
    QString error;
    if (QDir().mkpath(QFileInfo(path).absolutePath()) && rufwerk::writeFileAtomically(path, bytes, &error))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: %s <program folder> <unit file> <sysusers file> <tmpfiles file>\n",
                     argv[0]);
        return 2;
    }
    const QString folder = QDir::cleanPath(args[1]);
    if (!rufwerk::isUnitSafePath(folder)) {
        std::fprintf(stderr, "%s: the folder's path cannot stand in a unit file\n", qPrintable(folder));
        return 1;
    }
    const rufwerk::ServiceInstaller installer(QString::fromLatin1(rufwerk::kServiceName),
                                              folder + QStringLiteral("/rufwerk_svc"));
    const QString unit = installer.unitText() + rufwerk::ServiceInstaller::parameterText(
                                                    QLatin1String(rufwerk::kStoredParameter.section),
                                                    QLatin1String(rufwerk::kStoredParameter.key),
                                                    QLatin1String(rufwerk::kStoredParameter.value));
    const bool ok = write(args[2], unit.toUtf8()) && write(args[3], rufwerk::serviceAccountRules()) &&
                    write(args[4], rufwerk::programFolderRules(folder));
    return ok ? 0 : 1;
}
