// Run by the package's upgrade as root: tells whether a copy of an administrators' database of an
// older layout holds only the tables the programs make. The old service account could write those
// files and holds their key, so it could have added triggers, views or other objects that would
// run in root's console; such a file is set aside instead of being kept.
//
//   rufwerk-check-db stadat.mdb|Carrier1.mdb FILE
//
// The first argument says which database FILE is a copy of (its schema and key). Exit status 0:
// the file fits; 1: it holds foreign objects (one line on stdout names them); 2: it cannot be
// opened with the programs' key (damaged, or another key set for it), so it cannot be checked
// here; the programs check it again on every open. Usage errors exit 64.

#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs("usage: rufwerk-check-db stadat.mdb|Carrier1.mdb FILE\n", stderr);
        return 64;
    }
    const rufwerk::HiddenValues hidden = rufwerk::HiddenValues::build();
    const QByteArray which(argv[1]);
    const rufwerk::DbSchema* schema = nullptr;
    QByteArray password;
    if (which == "stadat.mdb") {
        schema = &rufwerk::stadatSchema();
        password = hidden.StadatDbPassword;
    } else if (which == "Carrier1.mdb") {
        schema = &rufwerk::carrierSchema();
        password = hidden.CarrierDbPassword;
    } else {
        std::fprintf(stderr, "rufwerk-check-db: no schema known for \"%s\"\n", argv[1]);
        return 64;
    }
    const QString file = QString::fromLocal8Bit(argv[2]);
    QString message;
    const rufwerk::EmbeddedDb db(file, password, *schema);
    const rufwerk::EmbeddedDb::SchemaFit fit = db.checkSchema(&message);
    // The message names the file checked, a copy of a temporary name: say which database it is.
    const QString copyName = QFileInfo(file).fileName() + QLatin1Char(':');
    if (message.startsWith(copyName))
        message = QString::fromLatin1(which) + QLatin1Char(':') + message.mid(copyName.size());
    switch (fit) {
    case rufwerk::EmbeddedDb::SchemaFit::Fits:
        return 0;
    case rufwerk::EmbeddedDb::SchemaFit::HoldsForeignObjects:
    case rufwerk::EmbeddedDb::SchemaFit::LacksObjects:
        std::printf("%s\n", qPrintable(message));
        return 1;
    case rufwerk::EmbeddedDb::SchemaFit::Unreadable:
        std::printf("%s\n", qPrintable(message));
        return 2;
    }
    return 2;
}
