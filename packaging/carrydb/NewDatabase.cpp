/*
 * Creates the new file through EmbeddedDb::create, then reopens it read-write with the key and the
 * programs' rules and inserts the row stream's rows in one transaction, through one prepared
 * INSERT per program table. walkRowStream drives the inserts; the first failing bind or step is
 * kept in result and stops the walk. writeNewDatabase sets mode 0600 on success and otherwise
 * removes the file and its rollback journal. RowsDoNotFit separates rows the tables refuse from a
 * file that cannot be written.
 */
#include "NewDatabase.h"

#include "EmbeddedDb.h"
#include "RowStream.h"
#include "SqlCipherRules.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace rufwerk::carry {
namespace {

using Status = NewDatabaseResult::Status;

// Lets the INSERT statements in a vector be finalized when the vector is cleared or destroyed.
struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// index is 1-based, as SQLite numbers parameters. A type byte outside the enum falls past the
// switch to false.
bool bind(sqlite3_stmt* stmt, int index, const Value& value)
{
    switch (value.type) {
    case ValueType::Null:
        return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    case ValueType::Integer:
        return sqlite3_bind_int64(stmt, index, value.integer) == SQLITE_OK;
    case ValueType::Real:
        return sqlite3_bind_double(stmt, index, value.real) == SQLITE_OK;
    case ValueType::Text:
        // The stream outlives the statement's step: no copy.
        return sqlite3_bind_text(stmt, index, value.bytes.data(), int(value.bytes.size()), SQLITE_STATIC) ==
               SQLITE_OK;
    case ValueType::Blob:
        return sqlite3_bind_blob(stmt, index, value.bytes.data(), int(value.bytes.size()), SQLITE_STATIC) ==
               SQLITE_OK;
    }
    return false;
}

// A failed step: a row the tables do not take, or a file that cannot be written.
NewDatabaseResult stepFailed(sqlite3* db, int rc, const QString& fileName)
{
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
        return {Status::RowsDoNotFit, QString::fromUtf8(sqlite3_errmsg(db))};
    default:
        return {Status::NotWritten, QStringLiteral("%1: cannot write the rows (%2)")
                                        .arg(fileName, QString::fromUtf8(sqlite3_errmsg(db)))};
    }
}

class NewFile final {
public:
    // Closes the connection when fill() returned early; closing with the transaction still open
    // rolls the inserts back.
    ~NewFile() { sqlite3_close_v2(m_db); }

    NewDatabaseResult fill(const CarriedDatabase& database, const QList<ProgramTable>& tables,
                           QByteArrayView stream, const QString& path)
    {
        const QString name = QFileInfo(path).fileName();
        // Reads sqlite3_errmsg when called, so it reports the call that failed just before.
        const auto failed = [this, &name](const char* what) {
            return NewDatabaseResult{Status::NotWritten, QStringLiteral("%1: %2 (%3)")
                                                             .arg(name, QLatin1String(what),
                                                                  QString::fromUtf8(sqlite3_errmsg(m_db)))};
        };
        // Opened without SQLITE_OPEN_CREATE: the file create() made must be there, and a link in
        // its place is refused.
        if (sqlite3_open_v2(QFile::encodeName(withRealFolder(path)).constData(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK ||
            sqlite3_key(m_db, database.password.constData(), int(database.password.size())) != SQLITE_OK ||
            !runNoSchemaCode(m_db) || !useStoredFileFormat(m_db))
            return failed("cannot open the new file");
        // IMMEDIATE takes the write lock at once; all inserts then fall into this one transaction.
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed("cannot start writing");
        std::vector<StatementPtr> inserts;
        QList<qsizetype> columnsPerTable;
        for (const ProgramTable& table : tables) {
            QStringList names;
            QStringList marks;
            for (const QString& column : table.columns) {
                names << quotedName(column);
                marks << QStringLiteral("?");
            }
            const QByteArray sql =
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(quotedName(table.name), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                    .toUtf8();
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
                return failed("cannot prepare the rows");
            // The statement's index equals the table's index in tables, the index walkRowStream
            // passes to the callback; columnsPerTable gives the walk each table's count in the
            // same order.
            inserts.emplace_back(stmt);
            columnsPerTable << table.columns.size();
        }
        NewDatabaseResult result{Status::Written, {}};
        const StreamEnd end =
            walkRowStream(stream, columnsPerTable, [&](qsizetype table, const QList<Value>& row) {
                sqlite3_stmt* insert = inserts[size_t(table)].get();
                // Reset lets the statement run again after its previous step; every parameter is
                // bound anew for each row.
                sqlite3_reset(insert);
                for (int i = 0; i < row.size(); ++i) {
                    if (!bind(insert, i + 1, row[i])) {
                        result = stepFailed(m_db, sqlite3_errcode(m_db), name);
                        return false;
                    }
                }
                const int rc = sqlite3_step(insert);
                if (rc != SQLITE_DONE) {
                    result = stepFailed(m_db, rc, name);
                    return false;
                }
                return true;
            });
        // Checked before the end's kind: a failed insert stops the walk, which then ends as
        // Stopped.
        if (result.status != Status::Written)
            return result;
        // A verdict, a malformed stream or a missing end commits nothing; the caller then removes
        // the file.
        if (end.kind != StreamEnd::Kind::Complete)
            return {Status::NotWritten, QStringLiteral("%1: the rows are not complete").arg(name)};
        // Finalizes every INSERT before the commit and the close.
        inserts.clear();
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed("cannot finish writing");
        if (sqlite3_close_v2(m_db) != SQLITE_OK)
            return failed("cannot close the new file");
        // Null so the destructor does not close the connection a second time.
        m_db = nullptr;
        return result;
    }

private:
    sqlite3* m_db = nullptr;
};

} // namespace

NewDatabaseResult writeNewDatabase(const CarriedDatabase& database, const QList<ProgramTable>& tables,
                                   QByteArrayView stream, const QString& path)
{
    // create() refuses a file, or a link, already in the new file's place.
    QString error;
    // create() makes the file with the schema, key and stored format that fill() then expects when
    // it reopens it.
    if (!EmbeddedDb(path, database.password, database.schema).create(&error))
        return {Status::NotWritten, error};
    NewDatabaseResult result;
    {
        NewFile file;
        result = file.fill(database, tables, stream, path);
    }
    // Root's alone whatever the caller's umask was.
    if (result.status == Status::Written &&
        ::chmod(QFile::encodeName(withRealFolder(path)).constData(), 0600) != 0)
        result = {Status::NotWritten, QStringLiteral("%1: its mode cannot be set").arg(path)};
    // Any failure removes the file and its rollback journal; removing one that is not there just
    // returns false.
    if (result.status != Status::Written) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
    }
    return result;
}

} // namespace rufwerk::carry
