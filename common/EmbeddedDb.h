#pragma once

#include "DbSchema.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace rufwerk {

// The path with its folder resolved to the folder it really is (links in the folder's path
// followed), the file's own name kept as given; the path as given when the folder cannot be
// resolved (the open then fails on its own). The engine refuses a symbolic link in any part of a
// path it opens without following links (SQLITE_OPEN_NOFOLLOW): given so, only the file's own
// name is judged.
[[nodiscard]] QString withRealFolder(const QString& path);

// What the database open on db says it holds (its sqlite_master), appended to *out: SQLITE_OK when
// it was read whole, else the code of the failure (SQLITE_NOTADB where the key does not fit: the
// first read is where that shows). On a connection with runNoSchemaCode() it runs nothing of the
// file's own.
[[nodiscard]] int readSchemaObjects(sqlite3* db, QList<SchemaObject>* out);

// One table read whole, in table order (ascending key). Texts are Windows-1252 bytes.
struct DbTable {
    QStringList columns;
    QList<QList<QByteArray>> rows;

    // The text of the named column in row r; empty when the column does not exist.
    [[nodiscard]] QByteArray value(qsizetype row, const QString& column) const;
};

// One write of a batch (EmbeddedDb::applyWrites): an append, or a change of the row whose keyColumn
// equals key.
struct DbWrite {
    enum class Kind { Append, Update };
    Kind kind = Kind::Append;
    QString table;
    QStringList columns;
    QList<QByteArray> values;
    QString keyColumn; // Update only
    qint64 key = 0;    // Update only

    [[nodiscard]] static DbWrite append(QString table, QStringList columns, QList<QByteArray> values);
    [[nodiscard]] static DbWrite update(QString table, QString keyColumn, qint64 key, QStringList columns,
                                        QList<QByteArray> values);
};

// The one way both programs open every ".mdb" file and "mdb.bin": an encrypted SQLite (SQLCipher)
// file opened with its database password. Every operation opens the file, works and closes it
// again, so nothing stays open between two operations and the other program can use the file
// meanwhile (a writer waits for a lock instead of failing). Failures (missing or damaged file,
// wrong password, locked file, disk full) come back as false with a message; none of them throws.
// Texts cross this layer as Windows-1252 bytes and are stored as UTF-8 text.
// Every open checks the file against its schema before any other statement runs on it: a file that
// holds anything the programs do not make (a trigger, a view, a virtual table, another table or
// index), or lacks one of their tables, is refused with one message naming the file and those
// objects, and nothing is written. A symbolic link in the file's place is never followed.
// Stretching a password into a file key is the costly part of an open; the key is kept in the
// process per password and file salt, so only the first open of a file and its byte copies (a
// template and the month files made from it) pays for it. A wrong password still fails.
class EmbeddedDb final {
public:
    EmbeddedDb(QString filePath, QByteArray password, DbSchema schema);

    // Whether the file fits its schema, without changing it. The message (in *error) is the one
    // every other operation gives for the file: for HoldsForeignObjects the text of
    // foreignObjectsMessage(); for LacksObjects that of missingObjectsMessage(); for Unreadable why
    // it cannot be opened or read (missing, damaged, wrong password, locked, a symbolic link).
    enum class SchemaFit { Fits, HoldsForeignObjects, LacksObjects, Unreadable };
    [[nodiscard]] SchemaFit checkSchema(QString* error = nullptr) const;

    [[nodiscard]] bool readTable(const QString& table, DbTable* out, QString* error = nullptr) const;
    // Appends one row; columns not named get their defaults (the key is assigned by the database).
    [[nodiscard]] bool appendRow(const QString& table, const QStringList& columns,
                                 const QList<QByteArray>& values, QString* error = nullptr) const;
    // Changes the named columns of the row whose keyColumn equals key.
    [[nodiscard]] bool updateRow(const QString& table, const QString& keyColumn, qint64 key,
                                 const QStringList& columns, const QList<QByteArray>& values,
                                 QString* error = nullptr) const;
    // Applies every write on one open file in one transaction: either all of them are in the file
    // afterwards or none is (a write that fails, an update that finds no row, a full disk or a lock
    // held too long leave the file exactly as it was).
    [[nodiscard]] bool applyWrites(const QList<DbWrite>& writes, QString* error = nullptr) const;

    // Runs statements on a file that fits its schema (tests and tools change rows with it).
    [[nodiscard]] bool execute(const QString& sql, QString* error = nullptr) const;

    // The only operation that makes a new file: creates it with the password and the schema's
    // statements. Fails when the file exists already; a half-made file is removed again.
    [[nodiscard]] bool create(QString* error = nullptr) const;

    // How long a writer or reader waits for the other program's lock before giving up.
    static constexpr int kDefaultBusyTimeoutMs = 3000;
    void setBusyTimeoutMs(int ms) { m_busyTimeoutMs = ms; }

    [[nodiscard]] const QString& filePath() const { return m_path; }

private:
    QString m_path;
    QByteArray m_password;
    DbSchema m_schema;
    int m_busyTimeoutMs = kDefaultBusyTimeoutMs;
};

} // namespace rufwerk
