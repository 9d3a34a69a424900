#pragma once

#include "ConfinedReader.h"
#include "DbSchema.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace rufwerk::carry {

// A database of the programs as the upgrade carries it over: its name (which every message
// starts with), the schema that makes it and its key, as root's side builds them.
struct CarriedDatabase {
    QString fileName;
    DbSchema schema;
    QByteArray password;
};

// A table the schema makes and its columns, in the order of the schema.
struct ProgramTable {
    QString name;
    QStringList columns;
};

// The tables of the schema with their columns, as SQLite reads the statements (on a database in
// memory); sqlite_sequence, SQLite's own, is none of them. Nothing when the statements do not run.
[[nodiscard]] std::optional<QList<ProgramTable>> programTables(const DbSchema& schema);

// A name as an SQL statement takes it: in double quotes, any inner double quote doubled.
[[nodiscard]] QString quotedName(const QString& name);

// The line for a file whose reading outran the limits.
[[nodiscard]] QString overLimitsMessage(const QString& fileName, const ReaderLimits& limits);

} // namespace rufwerk::carry
