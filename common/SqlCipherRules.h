#pragma once

// What every connection to a database file of the programs is opened with, by the programs and by
// the project's own tools alike.

struct sqlite3;

namespace rufwerk {

// Turns off everything through which a database file could run code of its own: triggers, views,
// functions called from the schema (trusted_schema off), and, in defensive mode, the ways a
// statement can damage the file's structure (writable_schema and the like). The programs only
// read and write plain rows, so none of it is ever needed. False when any of it could not be set.
[[nodiscard]] bool runNoSchemaCode(sqlite3* db);

// Keeps the SQLCipher 3 format that every file of the programs has been written in (1 KiB pages,
// HMAC-SHA1, PBKDF2-HMAC-SHA1 with 64,000 rounds), for new files too: files of older installations
// open unchanged and nothing is ever converted in place. Must follow the key, before the first read.
[[nodiscard]] bool useStoredFileFormat(sqlite3* db);
// The same format for every key this process gives any connection from now on, for a tool that
// receives its key as a statement (PRAGMA key) after opening the file.
[[nodiscard]] bool useStoredFileFormatForLaterKeys(sqlite3* db);

} // namespace rufwerk
