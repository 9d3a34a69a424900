#pragma once

#include "CarriedDatabase.h"
#include "ConfinedReader.h"

#include <QString>

// Carries the rows of an old layout's branch or tariff database into a new database that root
// makes: the old account could write those files and held their keys, so nothing of the old
// file's pages is kept, and its pages are parsed only by a confined process.
namespace rufwerk::carry {

enum class CarryStatus {
    Carried,       // the new file holds the old file's rows
    NotCarried,    // foreign or missing objects, damage, rows that do not read or fit, over the limits
    KeyDoesNotFit, // the old file does not open with the programs' key: nothing could be checked
    CopyNotOpened, // the old file is no plain file, or cannot be opened at all
    NotConfined,   // no reading process, or it could not give up root
    NewNotMade,    // the new file exists already, or could not be made or written
};

// The exit status the helper gives for each: 0, 1, 2, 66, 71, 73.
[[nodiscard]] int exitStatusOf(CarryStatus status);

struct CarryOutcome {
    CarryStatus status = CarryStatus::NewNotMade;
    // NotCarried and KeyDoesNotFit: the one line for the upgrade ("stadat.mdb: ..."); for the
    // failures, why (for standard error).
    QString line;
};

struct CarryOptions {
    ReaderLimits limits;
    bool showReader = false; // ConfinedReader.h: runConfined
};

// Reads copy (root's byte copy of the old file) in a confined process and, when it holds exactly
// the programs' tables and reads whole, makes newPath with its rows. newPath must not exist; it
// exists afterwards only when the outcome is Carried.
[[nodiscard]] CarryOutcome carryDatabase(const CarriedDatabase& database, const QString& copy,
                                         const QString& newPath, const CarryOptions& options);

} // namespace rufwerk::carry
