/*
 * Applies the fixed SQLite and SQLCipher settings every connection needs; each function reports
 * through its bool whether the setting took effect.
 */
#include "SqlCipherRules.h"

#include <sqlite3.h>

namespace rufwerk {

bool runNoSchemaCode(sqlite3* db)
{
    const int off[] = {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW,
                       SQLITE_DBCONFIG_TRUSTED_SCHEMA};
    for (const int option : off) {
        int now = -1;
        // Each option is set to 0 and its value read back into now: a call that succeeds yet
        // leaves the option on still counts as failure.
        if (sqlite3_db_config(db, option, 0, &now) != SQLITE_OK || now != 0)
            return false;
    }
    int defensive = -1;
    // Defensive mode is checked the same way, by reading back 1.
    return sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) == SQLITE_OK && defensive == 1;
}

namespace {

// The SQLCipher major version whose file format every file keeps.
#define RUFWERK_STORED_CIPHER_FORMAT "3"

} // namespace

bool useStoredFileFormat(sqlite3* db)
{
    // The version text is joined to the statement at compile time by string literal concatenation.
    return sqlite3_exec(db, "PRAGMA cipher_compatibility = " RUFWERK_STORED_CIPHER_FORMAT, nullptr, nullptr,
                        nullptr) == SQLITE_OK;
}

bool useStoredFileFormatForLaterKeys(sqlite3* db)
{
    return sqlite3_exec(db, "PRAGMA cipher_default_compatibility = " RUFWERK_STORED_CIPHER_FORMAT, nullptr,
                        nullptr, nullptr) == SQLITE_OK;
}

} // namespace rufwerk
