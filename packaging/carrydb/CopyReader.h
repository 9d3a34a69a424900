#pragma once

#include "CarriedDatabase.h"
#include "ConfinedReader.h"

#include <QString>

struct sqlite3;

// Root's copy of an old database file, and the reading of its rows in the confined process.
namespace rufwerk::carry {

// A connection to root's copy, opened by root and set up with the key, the programs' rules and the
// stored format, without reading a byte of the file beyond the cipher's salt: the pages are
// parsed only by the confined process, which reads through this connection (its open file needs
// no permission on the path). Read only and immutable: no journal, -wal or -shm file beside it is
// looked at or made, a file in WAL mode reads as its main file says, and no lock is taken. A
// symbolic link in the file's place, or anything but a plain file, is not opened.
class CopyConnection final {
public:
    CopyConnection() = default;
    CopyConnection(const CopyConnection&) = delete;
    CopyConnection& operator=(const CopyConnection&) = delete;
    ~CopyConnection();

    [[nodiscard]] bool open(const QString& path, const QByteArray& password, QString* error);
    [[nodiscard]] sqlite3* handle() const { return m_db; }
    // The file's size when it was opened.
    [[nodiscard]] qint64 size() const { return m_size; }
    void close();

private:
    sqlite3* m_db = nullptr;
    qint64 m_size = 0;
};

// Runs in the confined process: checks what the file holds against the schema (nothing but the
// programs' tables and all of them), that PRAGMA quick_check finds it sound, then reads every row
// of the programs' tables, column by column by name in key order, and writes them to the pipe as
// a row stream (RowStream.h) ending in 'E'; or ends it with the verdict and the one line that says
// why not. Returns the process's exit status: 0 once the stream is written, 1 when the pipe
// would not take it.
[[nodiscard]] int readCopy(sqlite3* copy, const CarriedDatabase& database, const QList<ProgramTable>& tables,
                           const ReaderLimits& limits, int out);

} // namespace rufwerk::carry
