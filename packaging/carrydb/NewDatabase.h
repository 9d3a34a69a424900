#pragma once

#include "CarriedDatabase.h"

#include <QByteArrayView>
#include <QString>

// The new database the upgrade keeps in place of an old file: made by root from the schema, with
// the rows the confined process read.
namespace rufwerk::carry {

struct NewDatabaseResult {
    enum class Status {
        Written,
        RowsDoNotFit, // a row breaks what the tables take (a key that is no integer, or twice)
        NotWritten,   // the file could not be made or written (it exists, a full disk, ...)
    };
    Status status = Status::NotWritten;
    QString error;
};

// Makes path as a new file of the schema (EmbeddedDb::create: key, stored format, rollback
// journal) and inserts the rows of a complete row stream, each value with its own type and text
// bytes as they came, keys included (an AUTOINCREMENT table's sqlite_sequence follows from them),
// in one transaction through a connection with the programs' rules. path must not exist; a link is
// never followed. When anything fails, the file is removed again. The stream must have been
// walked whole before (walkRowStream) and found Complete.
[[nodiscard]] NewDatabaseResult writeNewDatabase(const CarriedDatabase& database,
                                                 const QList<ProgramTable>& tables, QByteArrayView stream,
                                                 const QString& path);

} // namespace rufwerk::carry
