// Build-time helper: creates the database files that are installed with both programs
// ("stadat.mdb", "Carrier1.mdb", "mdb.bin"), empty, each with its database password.
// Neither program creates them, so the build and the installation must ship them.
//
//   rufwerk_make_installed_files <folder> [file ...]
//
// Without file names all three are made. An existing file of the same name is replaced.

#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <functional>

namespace {

struct InstalledFile {
    const char* name;
    QByteArray rufwerk::HiddenValues::*password;
    const rufwerk::DbSchema& schema;
};

QList<InstalledFile> installedFiles()
{
    using rufwerk::HiddenValues;
    return {
        {"stadat.mdb", &HiddenValues::StadatDbPassword, rufwerk::stadatSchema()},
        {"Carrier1.mdb", &HiddenValues::CarrierDbPassword, rufwerk::carrierSchema()},
        {"mdb.bin", &HiddenValues::MonthFileDbPassword, rufwerk::monthFileSchema()},
    };
}

// Made under a temporary name and moved into place, so an interrupted build never leaves a
// half-made file under the real name.
bool make(const QDir& folder, const InstalledFile& file, const rufwerk::HiddenValues& hidden, QString* error)
{
    const QString target = folder.filePath(QString::fromLatin1(file.name));
    const QString partial = target + QStringLiteral(".new");
    QFile::remove(partial);
    if (!rufwerk::EmbeddedDb(partial, hidden.*file.password, file.schema).create(error))
        return false;
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        *error = QStringLiteral("cannot move %1 into place").arg(target);
        QFile::remove(partial);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        err << "usage: rufwerk_make_installed_files <folder> [stadat.mdb|Carrier1.mdb|mdb.bin ...]\n";
        return 2;
    }
    const QDir folder(args.takeFirst());
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        err << "cannot create folder " << folder.path() << "\n";
        return 1;
    }
    const rufwerk::HiddenValues hidden = rufwerk::HiddenValues::build();
    int made = 0;
    for (const InstalledFile& file : installedFiles()) {
        if (!args.isEmpty() && !args.contains(QString::fromLatin1(file.name)))
            continue;
        QString error;
        if (!make(folder, file, hidden, &error)) {
            err << error << "\n";
            return 1;
        }
        ++made;
    }
    if (!args.isEmpty() && made != args.size()) {
        err << "unknown file name among: " << args.join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    return 0;
}
