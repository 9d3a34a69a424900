#include "CopyReader.h"

#include "EmbeddedDb.h"
#include "RowStream.h"
#include "SqlCipherRules.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>

namespace rufwerk::carry {
namespace {

// How much of an engine's message a line shows.
constexpr qsizetype kShownDetail = 160;

// Prepares in the constructor and finalizes in the destructor; copying is deleted so finalize runs
// once. m_rc keeps the prepare's code, so step() reports a failed prepare as its own failure and
// run() handles both alike.
class Statement final {
public:
    Statement(sqlite3* db, const QString& sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        m_rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_ROW, SQLITE_DONE, or the code of the failure (of the preparing too).
    int step() { return m_rc != SQLITE_OK ? m_rc : sqlite3_step(m_stmt); }
    [[nodiscard]] sqlite3_stmt* get() const { return m_stmt; }
    // Returns a null QString for a NULL column; the length comes from sqlite3_column_bytes, taken
    // after sqlite3_column_text as SQLite requires.
    [[nodiscard]] QString text(int column) const
    {
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return utf8 ? QString::fromUtf8(utf8, sqlite3_column_bytes(m_stmt, column)) : QString();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

// Maps the column's storage class to a Value; NULL reaches default and keeps the Null type. Text
// and Blob views point into SQLite's row buffer, which the next step or reset invalidates, so a
// value must be written out before stepping again.
Value columnValue(sqlite3_stmt* stmt, int column)
{
    Value value;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        value.type = ValueType::Integer;
        value.integer = sqlite3_column_int64(stmt, column);
        break;
    case SQLITE_FLOAT:
        value.type = ValueType::Real;
        value.real = sqlite3_column_double(stmt, column);
        break;
    case SQLITE_TEXT:
        value.type = ValueType::Text;
        value.bytes = QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                     sqlite3_column_bytes(stmt, column));
        break;
    case SQLITE_BLOB:
        value.type = ValueType::Blob;
        value.bytes = QByteArrayView(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                                     sqlite3_column_bytes(stmt, column));
        break;
    default:
        break;
    }
    return value;
}

// The reading of one file in the confined process.
class CopyReading final {
public:
    // Every byte the writer hands on goes to the descriptor out through writeAll; a false from it
    // makes the writer's calls fail and run() return 1.
    CopyReading(sqlite3* db, const CarriedDatabase& database, const ReaderLimits& limits, int out)
        : m_db(db), m_database(database), m_limits(limits),
          m_stream([out](QByteArrayView bytes) { return writeAll(out, bytes); })
    {
    }

    // Order matters: the schema check, then quick_check, then the rows, so no row is streamed from
    // a file that failed either check. Returns 0 once the rows or a verdict were written and
    // flushed, 1 when out refused bytes.
    int run(const QList<ProgramTable>& tables)
    {
        const QString& name = m_database.fileName;
        QList<SchemaObject> found;
        // The first read of the file, so a wrong key shows up here as SQLITE_NOTADB.
        int rc = readSchemaObjects(m_db, &found);
        if (rc != SQLITE_OK)
            return failed(rc, {});
        if (const std::optional<DbSchema::Refusal> refusal = m_database.schema.refusal(name, found))
            return notCarried(refusal->message);
        // The list is not needed again; clearing it gives its memory back before the rows are
        // read.
        found.clear();

        // The first fault found is enough to say why.
        Statement check(m_db, QStringLiteral("PRAGMA quick_check(1)"));
        rc = check.step();
        if (rc != SQLITE_ROW)
            return failed(rc, QStringLiteral("quick_check: "));
        // The first row is "ok" for a sound file; e.g. "*** in database main ***\nPage 5: ..."
        // becomes "Page 5: ..." once its heading is removed.
        QString verdict = check.text(0);
        if (verdict != QLatin1String("ok")) {
            // There is only the one database: its heading says nothing.
            verdict.remove(QRegularExpression(QStringLiteral("^\\*\\*\\* in database main \\*\\*\\*\\n")));
            return notCarried(damaged(QStringLiteral("quick_check: ") + verdict));
        }

        for (const ProgramTable& table : tables) {
            QStringList columns;
            for (const QString& column : table.columns)
                columns << quotedName(column);
            // Columns are selected by quoted name in the table's listed order, so value c of a row
            // belongs to column c of the table on root's side; ORDER BY rowid gives key order.
            Statement rows(m_db, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                     .arg(columns.join(QLatin1Char(',')), quotedName(table.name)));
            // Each row goes out as 'R' and one value per column before the next step, while the
            // Text and Blob views still point at the current row.
            while ((rc = rows.step()) == SQLITE_ROW) {
                if (!m_stream.row())
                    return 1;
                for (int c = 0; c < columns.size(); ++c) {
                    if (!m_stream.value(columnValue(rows.get(), c)))
                        return 1;
                }
            }
            // Anything but SQLITE_DONE after the last row is a read failure, sorted by failed().
            if (rc != SQLITE_DONE)
                return failed(rc, {});
            if (!m_stream.tableEnd())
                return 1;
        }
        // The && skips flush when end() already failed.
        return m_stream.end() && m_stream.flush() ? 0 : 1;
    }

private:
    // The engine's detail passes through oneLineText with kShownDetail before it goes into the one
    // line.
    QString damaged(const QString& why) const
    {
        return QStringLiteral("%1: damaged (%2); the file is not used")
            .arg(m_database.fileName, oneLineText(why, kShownDetail));
    }

    int notCarried(const QString& line) { return end(Verdict::NotCarried, line); }

    // A verdict that was written and flushed still yields 0: the process did its job of reporting.
    int end(Verdict verdict, const QString& line)
    {
        return m_stream.verdict(verdict, line.toUtf8()) && m_stream.flush() ? 0 : 1;
    }

    // A statement failed with rc: the key does not fit (the first read is where a wrong key shows),
    // the memory ran out, or the file is damaged.
    int failed(int rc, const QString& what)
    {
        // Masking keeps the primary result code of an extended one: SQLITE_IOERR_READ (266) & 0xff
        // is 10, SQLITE_IOERR, which goes to damaged.
        switch (rc & 0xff) {
        case SQLITE_NOTADB:
            return end(Verdict::KeyDoesNotFit,
                       m_database.fileName + QStringLiteral(": wrong database password or damaged file"));
        case SQLITE_NOMEM:
            // Memory running out means the reader's limits were passed, not that the file is
            // damaged.
            return notCarried(overLimitsMessage(m_database.fileName, m_limits));
        default:
            return notCarried(damaged(what + QString::fromUtf8(sqlite3_errmsg(m_db))));
        }
    }

    sqlite3* m_db;
    const CarriedDatabase& m_database;
    const ReaderLimits& m_limits;
    RowStreamWriter m_stream;
};

} // namespace

CopyConnection::~CopyConnection()
{
    close();
}

// Sets the handle to null, so a second close, e.g. from the destructor after a failed open, does
// nothing.
void CopyConnection::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// lstat, not stat: a symbolic link in the path's place is reported as a link, and S_ISREG refuses
// it; SQLITE_OPEN_NOFOLLOW refuses a link again at open. m_size comes from this same lstat.
bool CopyConnection::open(const QString& path, const QByteArray& password, QString* error)
{
    const QString real = withRealFolder(path);
    struct stat st {};
    if (::lstat(QFile::encodeName(real).constData(), &st) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("%1: not a plain file, not opened").arg(path);
        return false;
    }
    m_size = st.st_size;
    // immutable=1: read only, no locks, nothing beside the file looked at or made.
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(real, "/") + "?immutable=1";
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW;
    // Open, key, rules and format in turn; the first failure ends the chain. A null handle means
    // sqlite3_open_v2 could not even allocate one, hence "out of memory". close() leaves handle()
    // null after any failure.
    if (sqlite3_open_v2(uri.constData(), &m_db, flags, nullptr) != SQLITE_OK ||
        sqlite3_key(m_db, password.constData(), int(password.size())) != SQLITE_OK ||
        !runNoSchemaCode(m_db) || !useStoredFileFormat(m_db)) {
        *error =
            QStringLiteral("%1: cannot open (%2)")
                .arg(path, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory"));
        close();
        return false;
    }
    return true;
}

int readCopy(sqlite3* copy, const CarriedDatabase& database, const QList<ProgramTable>& tables,
             const ReaderLimits& limits, int out)
{
    // The temporary CopyReading lives to the end of the full expression, so its references stay
    // valid for all of run().
    return CopyReading(copy, database, limits, out).run(tables);
}

} // namespace rufwerk::carry
