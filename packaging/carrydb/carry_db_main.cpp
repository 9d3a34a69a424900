// Run by the package's upgrade as root on its byte copy of an old layout's branch or tariff
// database, which the old service account could write and held the key of: makes a new database
// of the programs' own schema holding the old file's rows, so nothing of the old file's pages is
// kept. The old file is parsed only by a process of its own, confined before it reads (see
// ConfinedReader.h); root's side takes nothing from it but checked rows.
//
//   rufwerk-carry-db stadat.mdb|Carrier1.mdb COPY NEW
//
// The first argument says which database COPY is a copy of (its schema and key). NEW must not
// exist. Exit status:
//   0  NEW holds COPY's rows (mode 0600, root's); nothing on standard output.
//   1  COPY is not carried: it holds what the programs do not make or lacks one of their tables,
//      PRAGMA quick_check finds it damaged, its rows do not read, or reading it outran the limits.
//      One line on standard output says why ("stadat.mdb: ...; the file is not used"). No NEW.
//   2  COPY does not open with the programs' key (another key, or its first page is damaged):
//      "stadat.mdb: wrong database password or damaged file" on standard output. No NEW.
//   64 a wrong call; 66 COPY is no plain file or does not open; 71 the reading process could not
//      be started or confined; 73 NEW exists already or could not be made or written; 74 standard
//      output could not be written. A message on standard error; no NEW left.
//
// For the tests only, two environment variables lower (never raise) the reading process's limits:
// RUFWERK_CARRY_DB_CPU_SECONDS and RUFWERK_CARRY_DB_MEMORY_MIB; RUFWERK_CARRY_DB_SHOW_READER makes
// the reading process write its credentials and limits to standard error before it reads.

#include "CarryDb.h"
#include "DbSchemas.h"
#include "HiddenValues.h"

#include <QByteArray>
#include <QString>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fputs("usage: rufwerk-carry-db stadat.mdb|Carrier1.mdb COPY NEW\n", stderr);
        return 64;
    }
    const QByteArray which(argv[1]);
    const rufwerk::HiddenValues hidden = rufwerk::HiddenValues::build();
    rufwerk::carry::CarriedDatabase database;
    database.fileName = QString::fromLatin1(which);
    if (which == "stadat.mdb") {
        database.schema = rufwerk::stadatSchema();
        database.password = hidden.StadatDbPassword;
    } else if (which == "Carrier1.mdb") {
        database.schema = rufwerk::carrierSchema();
        database.password = hidden.CarrierDbPassword;
    } else {
        std::fprintf(stderr, "rufwerk-carry-db: no database known as \"%s\"\n", argv[1]);
        return 64;
    }
    // Whatever the caller's umask: every file made here is root's alone. A write over a file size
    // limit fails as a write (and the new file is removed) instead of ending the process.
    ::umask(077);
    std::signal(SIGXFSZ, SIG_IGN);

    rufwerk::carry::CarryOptions options;
    options.limits = rufwerk::carry::ReaderLimits::fromEnvironment();
    options.showReader = qEnvironmentVariableIsSet("RUFWERK_CARRY_DB_SHOW_READER");
    const rufwerk::carry::CarryOutcome outcome = rufwerk::carry::carryDatabase(
        database, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), options);
    switch (outcome.status) {
    case rufwerk::carry::CarryStatus::Carried:
        break;
    case rufwerk::carry::CarryStatus::NotCarried:
    case rufwerk::carry::CarryStatus::KeyDoesNotFit:
        std::printf("%s\n", outcome.line.toUtf8().constData());
        break;
    default:
        std::fprintf(stderr, "rufwerk-carry-db: %s\n", outcome.line.toUtf8().constData());
        break;
    }
    return std::fflush(stdout) == 0 ? rufwerk::carry::exitStatusOf(outcome.status) : 74;
}
