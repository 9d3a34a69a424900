#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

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
// otherwise) was put there by someone else, and the file is not used. Neither is a file that lacks
// one of these tables: the programs never make a table in a file they open, so such a file (an
// empty one, say) would fail every read later instead of once, here.
struct DbSchema {
    QStringList statements;

    // What a file made by the statements holds.
    [[nodiscard]] QList<SchemaObject> expectedObjects() const;
    // The objects of found that the statements do not make, as shown to people ("trigger t_ins",
    // "view v", "virtual table ft", "table Niederlassung defined otherwise"); empty when they fit.
    // Texts are compared with ASCII case and runs of SQLite's blanks (space, tab, CR, LF, FF) folded.
    [[nodiscard]] QStringList foreignObjects(const QList<SchemaObject>& found) const;
    // Why a file holding found is not used, or nothing when it fits: foreignObjectsMessage() when it
    // holds anything the statements do not make, else missingObjectsMessage() when it lacks one of
    // their tables (a file being made, tablesMayBeMissing, has none yet).
    struct Refusal {
        enum class Kind { ForeignObjects, MissingObjects };
        Kind kind;
        QString message;
    };
    [[nodiscard]] std::optional<Refusal> refusal(const QString& fileName, const QList<SchemaObject>& found,
                                                 bool tablesMayBeMissing = false) const;
    // The tables the statements make that found lacks ("table Niederlassung"), SQLite's own
    // sqlite_sequence left out; empty when none.
    [[nodiscard]] QStringList missingObjects(const QList<SchemaObject>& found) const;
};

// The one message for a file that holds foreign objects, naming the file and (the first few of)
// them: "stadat.mdb: holds what the programs do not make (trigger t_ins, view v); the file is not
// used". Names from the file are shown without control characters and cut to a short length.
[[nodiscard]] QString foreignObjectsMessage(const QString& fileName, const QStringList& foreign);

// A text from a database file or its engine made fit for one line of a message or an event-log
// entry: every character that does not print shown as '?', cut to maxLength characters ("..."
// marks the cut).
[[nodiscard]] QString oneLineText(const QString& text, qsizetype maxLength);

// The one message for a file that lacks objects the programs need: "stadat.mdb: lacks what the
// programs need (table Niederlassung); the file is not used".
[[nodiscard]] QString missingObjectsMessage(const QString& fileName, const QStringList& missing);

} // namespace rufwerk
