#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace rufwerk {

// One row of a database file's sqlite_master: something the file says it holds.
struct SchemaObject {
    QString type; // "table", "index", "view" or "trigger"
    QString name;
    QString tableName;
    QString sql; // empty for an index SQLite makes itself
};

// The tables a database file of the programs holds, as the CREATE TABLE statements that make it.
// A file fits when it holds exactly what these statements make: these tables with these
// definitions and, beside a table with AUTOINCREMENT, SQLite's own sqlite_sequence. Anything else
// in it (a trigger, a view, a virtual table, an index, another table, one of these tables defined
// otherwise) was put there by someone else, and the file is not used. A table missing from a file
// is not foreign: reading it fails on its own.
struct DbSchema {
    QStringList statements;

    // What a file made by the statements holds.
    [[nodiscard]] QList<SchemaObject> expectedObjects() const;
    // The objects of found that the statements do not make, as shown to people ("trigger t_ins",
    // "view v", "virtual table ft", "table Niederlassung defined otherwise"); empty when they fit.
    // Texts are compared with case and runs of blanks folded.
    [[nodiscard]] QStringList foreignObjects(const QList<SchemaObject>& found) const;
};

// The one message for a file that holds foreign objects, naming the file and (the first few of)
// them: "stadat.mdb: holds what the programs do not make (trigger t_ins, view v); the file is not
// used". Names from the file are shown without control characters and cut to a short length.
[[nodiscard]] QString foreignObjectsMessage(const QString& fileName, const QStringList& foreign);

} // namespace rufwerk
