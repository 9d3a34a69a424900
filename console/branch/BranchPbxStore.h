#pragma once

#include "EmbeddedDb.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace rufwerk {

inline const QString kBranchPbxTable = QStringLiteral("Niederlassung");
inline const QString kStadatFile = QStringLiteral("stadat.mdb");

// One row of the branch table as stored (Windows-1252 texts) and its place in table order, which
// decides the branch's link and month files in the collector.
struct BranchPbxRow {
    qint64 id = 0;
    QByteArray name1;
    QByteArray benname;
    QByteArray pw;
    QByteArray aktiv;
    int position = 0; // 1 for the first row in table order
};

// The row to be written: name, address, port, priority.
struct EditedBranchPbx {
    QByteArray name;
    QByteArray address;
    QByteArray port;
    QByteArray priority;
    friend bool operator==(const EditedBranchPbx&, const EditedBranchPbx&) = default;
};

// Every row of the table in table order; false with the reason when the file cannot be read.
[[nodiscard]] bool readBranchPbxRows(const EmbeddedDb& db, QList<BranchPbxRow>* rows, QString* error);

// Writes the edited row: a blank id appends a new row (the database gives it its id), any other id
// changes the row with that id and fails when there is none. The texts are bound as values; the id
// must be a whole number. One transaction: the row is written whole or not at all.
[[nodiscard]] bool SaveBranchPbx(const EmbeddedDb& db, const QString& id, const EditedBranchPbx& edited,
                                 QString* error);

// The extension of the month files the collector writes for the row at this position: "001" to
// "009"; rows after the ninth have no link and no month files (empty).
[[nodiscard]] QString monthFileExtension(int position);

} // namespace rufwerk
