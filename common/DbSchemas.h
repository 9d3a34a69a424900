#pragma once

#include "DbSchema.h"

namespace rufwerk {

// The one place that says what each database file of the programs holds: the installed-files tool
// makes the files from it, and every open of a file checks the file against it.

// "stadat.mdb": the branch telephone systems, table Niederlassung.
[[nodiscard]] const DbSchema& stadatSchema();
// "Carrier1.mdb": the carriers' tariffs, table Carrier.
[[nodiscard]] const DbSchema& carrierSchema();
// "mdb.bin" and the month files made from it: the call records, table tk.
[[nodiscard]] const DbSchema& monthFileSchema();

} // namespace rufwerk
