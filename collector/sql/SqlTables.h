#pragma once

#include <QByteArray>
#include <QDate>

namespace rufwerk {

struct SqlError;
struct SqlLogin;

// The name of the month table of the month that lies offset months after the month of today:
// "mo" and the date serial of its first day (December 2010 gives "mo40513"; offset 1 in December
// gives January of the next year; negative offsets go back).
[[nodiscard]] QByteArray BuildMonthTableName(const QDate& today, int offset);

// Whether the login's database has a base table of exactly this name (case counts) in the schema
// where the service creates and finds its tables. False on any failure, with *error filled; an
// untouched *error with false means the table is missing.
[[nodiscard]] bool SqlTableExists(const SqlLogin& login, const QByteArray& table, SqlError* error = nullptr);

// Creates the table with the 26 columns of the call-record tables (id numbered by the server,
// smdr1 to smdr25 varchar(50)). The name is kept exactly as given. False and *error on failure,
// also when the table exists already.
[[nodiscard]] bool CreateSqlTable(const SqlLogin& login, const QByteArray& table, SqlError* error = nullptr);

// The statement text of CreateSqlTable for an already quoted table name.
[[nodiscard]] QByteArray createTableStatement(const QByteArray& quotedTable);

// "insert into <table> (smdr1, ..., smdr25) values ($1, ..., $25)" for an already quoted name.
[[nodiscard]] QByteArray insertRowStatement(const QByteArray& quotedTable);

} // namespace rufwerk
