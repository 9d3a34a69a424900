/*
 * Each function builds its schema once, in a function-local static initialised on first call, and
 * returns a reference to that same object on every later call. Callers may therefore keep the
 * reference for as long as the program runs.
 */
#include "DbSchemas.h"

namespace rufwerk {

const DbSchema& stadatSchema()
{
    // One CREATE TABLE statement per schema. With the key declared INTEGER PRIMARY KEY
    // AUTOINCREMENT, the id is the rowid, and deleted ids are not handed out again.
    static const DbSchema schema{{QStringLiteral("CREATE TABLE Niederlassung (id INTEGER PRIMARY KEY "
                                                 "AUTOINCREMENT, name1 TEXT, benname TEXT, pw TEXT, "
                                                 "aktiv TEXT)")}};
    return schema;
}

const DbSchema& carrierSchema()
{
    static const DbSchema schema{{QStringLiteral("CREATE TABLE Carrier (lfdnr INTEGER PRIMARY KEY "
                                                 "AUTOINCREMENT, Name TEXT, Vorwahl TEXT, Preis1 TEXT, "
                                                 "Preis2 TEXT, Takt1 TEXT, Zone1 TEXT)")}};
    return schema;
}

const DbSchema& monthFileSchema()
{
    // No column is declared as a key, so rows carry only SQLite's implicit rowid, which readTable
    // orders by.
    static const DbSchema schema{{QStringLiteral(
        "CREATE TABLE tk (daten1 TEXT, daten2 TEXT, daten3 TEXT, daten4 TEXT, daten5 TEXT, daten6 TEXT, "
        "daten7 TEXT, daten8 TEXT)")}};
    return schema;
}

} // namespace rufwerk
