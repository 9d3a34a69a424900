#include "EmbeddedDb.h"

#include "Cp1252.h"
#include "SqlCipherRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <fcntl.h>
#include <mutex>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rufwerk {
namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Table and column names are the program's own constants; anything else is refused rather than
// spliced into a statement.
bool isPlainName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

bool checkNames(const QString& table, const QStringList& columns, QString* error)
{
    if (!isPlainName(table)) {
        setError(error, QStringLiteral("invalid table name \"%1\"").arg(table));
        return false;
    }
    for (const QString& column : columns) {
        if (!isPlainName(column)) {
            setError(error, QStringLiteral("invalid column name \"%1\"").arg(column));
            return false;
        }
    }
    return true;
}

// Stretching the password into the file key is almost all the cost of opening a file: SQLCipher
// runs PBKDF2-HMAC-SHA1 with 64,000 rounds over the password and the 16-byte salt at the start of
// the file, giving the 32-byte AES key. Every month file is a byte copy of "mdb.bin" and so has its
// salt, so the key is derived once per password and salt and then handed to SQLCipher as a raw key
// with that salt ("x'<key><salt>'"), which it uses as it is. The file format does not change: the
// pages are encrypted with the same key, and the file still opens with the password.
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
constexpr int kKdfRounds = 64000;
constexpr qsizetype kCachedKeys = 8;

// The salt of an existing file; empty when it cannot be read, is not a plain file (a FIFO in its
// place would hold the read up for good; a link is left to the open to refuse) or is too short.
QByteArray fileSalt(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray salt(kSaltBytes, '\0');
    struct stat st {};
    const bool read =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, salt.data(), kSaltBytes, 0) == kSaltBytes;
    ::close(fd);
    return read ? salt : QByteArray();
}

// The raw key text for SQLCipher, derived as SQLCipher derives it; empty when derivation fails.
QByteArray deriveRawKey(const QByteArray& password, const QByteArray& salt)
{
    QByteArray key(kKeyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), kKdfRounds, EVP_sha1(), kKeyBytes,
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        return {};
    return "x'" + key.toHex() + salt.toHex() + "'";
}

// The last few derived keys of this process, by password and salt. A wrong password only costs an
// entry: the open with its key fails as the password itself would.
class DerivedKeys final {
public:
    QByteArray rawKey(const QByteArray& password, const QByteArray& salt)
    {
        const QByteArray id = salt + password; // the salt has a fixed length
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (qsizetype i = 0; i < m_entries.size(); ++i) {
                if (m_entries[i].first == id) {
                    m_entries.move(i, 0);
                    return m_entries.front().second;
                }
            }
        }
        QByteArray rawKey = deriveRawKey(password, salt);
        if (rawKey.isEmpty())
            return {};
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.prepend({id, rawKey});
        if (m_entries.size() > kCachedKeys)
            m_entries.removeLast();
        return rawKey;
    }

private:
    std::mutex m_mutex;
    QList<std::pair<QByteArray, QByteArray>> m_entries; // most recently used first
};

DerivedKeys& derivedKeys()
{
    static DerivedKeys keys;
    return keys;
}

// One connection for one operation: opened with the password, closed when it goes out of scope.
class Connection final {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    // mayCreate is only for EmbeddedDb::create: everything else must find the file in place, so a
    // missing file is reported instead of being replaced by an empty one. An existing file is
    // opened with the key derived from the password and its salt; should that key not fit (a
    // wrong password, or an SQLCipher that stretches passwords otherwise), the password decides.
    bool open(const QString& path, const QByteArray& password, int busyTimeoutMs, bool mayCreate,
              QString* error)
    {
        const QString name = QFileInfo(path).fileName();
        if (!mayCreate && !QFileInfo::exists(path)) {
            setError(error, QStringLiteral("%1: the file does not exist").arg(name));
            return false;
        }
        if (!mayCreate) {
            const QByteArray salt = fileSalt(path);
            const QByteArray rawKey = salt.isEmpty() ? QByteArray() : derivedKeys().rawKey(password, salt);
            if (!rawKey.isEmpty()) {
                QString rawKeyError;
                const int rc = openWithKey(path, rawKey, busyTimeoutMs, false, &rawKeyError);
                if (rc == SQLITE_OK)
                    return true;
                if (rc != SQLITE_NOTADB) {
                    setError(error, rawKeyError);
                    return false;
                }
                close();
            }
        }
        return openWithKey(path, password, busyTimeoutMs, mayCreate, error) == SQLITE_OK;
    }

    [[nodiscard]] sqlite3* handle() const { return m_db; }
    [[nodiscard]] QString message() const
    {
        return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
    }

private:
    // Opens with the key (a password or a raw key) and reads the file once; the result code of the
    // step that failed, SQLITE_NOTADB when the key does not fit.
    int openWithKey(const QString& path, const QByteArray& key, int busyTimeoutMs, bool mayCreate,
                    QString* error)
    {
        const QString name = QFileInfo(path).fileName();
        // A symbolic link in the file's place is not followed: it could lead root's console to
        // write any database file of the system. The engine refuses a link in any part of the path,
        // so the folder is given as it really is and only the file's own name is judged.
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW;
        if (mayCreate)
            flags |= SQLITE_OPEN_CREATE;
        int rc = sqlite3_open_v2(QFile::encodeName(withRealFolder(path)).constData(), &m_db, flags, nullptr);
        if ((rc & 0xff) == SQLITE_CANTOPEN && sqlite3_extended_errcode(m_db) == SQLITE_CANTOPEN_SYMLINK) {
            setError(error, QStringLiteral("%1: is a symbolic link, not opened").arg(name));
            return rc;
        }
        if (rc != SQLITE_OK) {
            setError(error, QStringLiteral("%1: cannot open the file (%2)").arg(name, message()));
            return rc;
        }
        rc = sqlite3_key(m_db, key.constData(), static_cast<int>(key.size()));
        if (rc != SQLITE_OK) {
            setError(error,
                     QStringLiteral("%1: cannot apply the database password (%2)").arg(name, message()));
            return rc;
        }
        if (!runNoSchemaCode(m_db) || !useStoredFileFormat(m_db)) {
            setError(error, QStringLiteral("%1: cannot set up the connection (%2)").arg(name, message()));
            return SQLITE_ERROR;
        }
        sqlite3_busy_timeout(m_db, busyTimeoutMs);
        // The key is only tried on the first read: a wrong password and a file that is no database
        // look the same ("file is not a database") and both end here.
        rc = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_NOTADB)
            setError(error, QStringLiteral("%1: wrong database password or damaged file").arg(name));
        else if (rc != SQLITE_OK)
            setError(error, QStringLiteral("%1: cannot read the file (%2)").arg(name, message()));
        return rc;
    }

    void close()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
    }

    sqlite3* m_db = nullptr;
};

class Statement final {
public:
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(sqlite3* db, const QString& sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        m_rc = sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }

    [[nodiscard]] bool prepared() const { return m_rc == SQLITE_OK && m_stmt; }
    [[nodiscard]] sqlite3_stmt* get() const { return m_stmt; }

    // Texts are stored as UTF-8; SQLITE_TRANSIENT because the bytes die with the local buffer.
    bool bindText(int index, const QByteArray& cp1252)
    {
        const QByteArray utf8 = fromCp1252(cp1252).toUtf8();
        return sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

QByteArray columnText(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!text)
        return {};
    const int bytes = sqlite3_column_bytes(stmt, column);
    return toCp1252(QString::fromUtf8(text, bytes));
}

// Opens the file and checks it against the schema before anything else runs on it. Only a file
// that fits is left open for the caller.
EmbeddedDb::SchemaFit openChecked(Connection& db, const QString& path, const QByteArray& password,
                                  const DbSchema& schema, int busyTimeoutMs, bool mayCreate, QString* error)
{
    if (!db.open(path, password, busyTimeoutMs, mayCreate, error))
        return EmbeddedDb::SchemaFit::Unreadable;
    const QString name = QFileInfo(path).fileName();
    QList<SchemaObject> found;
    if (readSchemaObjects(db.handle(), &found) != SQLITE_OK) {
        setError(error, QStringLiteral("%1: cannot read what the file holds (%2)").arg(name, db.message()));
        return EmbeddedDb::SchemaFit::Unreadable;
    }
    // A file being made has no tables yet; every other file must have them all.
    const std::optional<DbSchema::Refusal> refusal = schema.refusal(name, found, mayCreate);
    if (!refusal)
        return EmbeddedDb::SchemaFit::Fits;
    setError(error, refusal->message);
    return refusal->kind == DbSchema::Refusal::Kind::ForeignObjects
               ? EmbeddedDb::SchemaFit::HoldsForeignObjects
               : EmbeddedDb::SchemaFit::LacksObjects;
}

} // namespace

QString withRealFolder(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.dir().canonicalPath();
    return folder.isEmpty() ? path : folder + QLatin1Char('/') + info.fileName();
}

int readSchemaObjects(sqlite3* db, QList<SchemaObject>* out)
{
    Statement stmt(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master"));
    if (!stmt.prepared())
        return sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errcode(db) : SQLITE_ERROR;
    const auto text = [&stmt](int column) {
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), column));
        return utf8 ? QString::fromUtf8(utf8, sqlite3_column_bytes(stmt.get(), column)) : QString();
    };
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        out->append({text(0), text(1), text(2), text(3)});
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

EmbeddedDb::EmbeddedDb(QString filePath, QByteArray password, DbSchema schema)
    : m_path(std::move(filePath)), m_password(std::move(password)), m_schema(std::move(schema))
{
}

EmbeddedDb::SchemaFit EmbeddedDb::checkSchema(QString* error) const
{
    Connection db;
    return openChecked(db, m_path, m_password, m_schema, m_busyTimeoutMs, false, error);
}

QByteArray DbTable::value(qsizetype row, const QString& column) const
{
    const qsizetype c = columns.indexOf(column);
    if (row < 0 || row >= rows.size() || c < 0 || c >= rows[row].size())
        return {};
    return rows[row][c];
}

bool EmbeddedDb::readTable(const QString& table, DbTable* out, QString* error) const
{
    if (!out) {
        setError(error, QStringLiteral("no table to read into"));
        return false;
    }
    if (!checkNames(table, {}, error))
        return false;
    Connection db;
    if (openChecked(db, m_path, m_password, m_schema, m_busyTimeoutMs, false, error) != SchemaFit::Fits)
        return false;
    // Rows come back in ascending key: an appended row always comes after every existing one.
    Statement stmt(db.handle(), QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(quoted(table)));
    if (!stmt.prepared()) {
        setError(error, QStringLiteral("%1: cannot read table %2 (%3)")
                            .arg(QFileInfo(m_path).fileName(), table, db.message()));
        return false;
    }
    DbTable result;
    const int columnCount = sqlite3_column_count(stmt.get());
    for (int c = 0; c < columnCount; ++c)
        result.columns << QString::fromUtf8(sqlite3_column_name(stmt.get(), c));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        QList<QByteArray> row;
        row.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c)
            row << columnText(stmt.get(), c);
        result.rows << row;
    }
    if (rc != SQLITE_DONE) {
        setError(error, QStringLiteral("%1: reading table %2 failed (%3)")
                            .arg(QFileInfo(m_path).fileName(), table, db.message()));
        return false;
    }
    *out = std::move(result);
    return true;
}

DbWrite DbWrite::append(QString table, QStringList columns, QList<QByteArray> values)
{
    DbWrite w;
    w.kind = Kind::Append;
    w.table = std::move(table);
    w.columns = std::move(columns);
    w.values = std::move(values);
    return w;
}

DbWrite DbWrite::update(QString table, QString keyColumn, qint64 key, QStringList columns,
                        QList<QByteArray> values)
{
    DbWrite w;
    w.kind = Kind::Update;
    w.table = std::move(table);
    w.keyColumn = std::move(keyColumn);
    w.key = key;
    w.columns = std::move(columns);
    w.values = std::move(values);
    return w;
}

namespace {

// Checks a write before anything is opened: names are the program's own, values match columns.
bool checkWrite(const DbWrite& w, QString* error)
{
    if (w.columns.size() != w.values.size() || (w.kind == DbWrite::Kind::Update && w.columns.isEmpty())) {
        setError(error,
                 QStringLiteral("%1 columns but %2 values").arg(w.columns.size()).arg(w.values.size()));
        return false;
    }
    QStringList names = w.columns;
    if (w.kind == DbWrite::Kind::Update)
        names << w.keyColumn;
    return checkNames(w.table, names, error);
}

QString writeStatement(const DbWrite& w)
{
    QStringList names;
    QStringList marks;
    for (const QString& column : w.columns) {
        names << quoted(column);
        marks << QStringLiteral("?");
    }
    if (w.kind == DbWrite::Kind::Update) {
        for (QString& name : names)
            name += QStringLiteral("=?");
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3=?")
            .arg(quoted(w.table), names.join(QLatin1Char(',')), quoted(w.keyColumn));
    }
    if (w.columns.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(w.table));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(quoted(w.table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

// One write on an open connection; the names were checked before.
bool runWrite(const Connection& db, const QString& path, const DbWrite& w, QString* error)
{
    const QString file = QFileInfo(path).fileName();
    Statement stmt(db.handle(), writeStatement(w));
    bool ok = stmt.prepared();
    for (int i = 0; ok && i < w.values.size(); ++i)
        ok = stmt.bindText(i + 1, w.values[i]);
    if (w.kind == DbWrite::Kind::Append) {
        if (!ok || sqlite3_step(stmt.get()) != SQLITE_DONE) {
            setError(
                error,
                QStringLiteral("%1: cannot add a row to table %2 (%3)").arg(file, w.table, db.message()));
            return false;
        }
        return true;
    }
    ok = ok && sqlite3_bind_int64(stmt.get(), static_cast<int>(w.values.size()) + 1, w.key) == SQLITE_OK;
    if (!ok || sqlite3_step(stmt.get()) != SQLITE_DONE) {
        setError(error, QStringLiteral("%1: cannot change row %2 of table %3 (%4)")
                            .arg(file)
                            .arg(w.key)
                            .arg(w.table, db.message()));
        return false;
    }
    // A change that touched nothing must not look like a success to the caller.
    if (sqlite3_changes(db.handle()) == 0) {
        setError(
            error,
            QStringLiteral("%1: table %2 has no row %3 = %4").arg(file, w.table, w.keyColumn).arg(w.key));
        return false;
    }
    return true;
}

bool exec(const Connection& db, const char* sql)
{
    return sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

bool EmbeddedDb::appendRow(const QString& table, const QStringList& columns, const QList<QByteArray>& values,
                           QString* error) const
{
    return applyWrites({DbWrite::append(table, columns, values)}, error);
}

bool EmbeddedDb::updateRow(const QString& table, const QString& keyColumn, qint64 key,
                           const QStringList& columns, const QList<QByteArray>& values, QString* error) const
{
    return applyWrites({DbWrite::update(table, keyColumn, key, columns, values)}, error);
}

bool EmbeddedDb::applyWrites(const QList<DbWrite>& writes, QString* error) const
{
    for (const DbWrite& w : writes) {
        if (!checkWrite(w, error))
            return false;
    }
    Connection db;
    if (openChecked(db, m_path, m_password, m_schema, m_busyTimeoutMs, false, error) != SchemaFit::Fits)
        return false;
    if (writes.size() == 1)
        return runWrite(db, m_path, writes.front(), error);
    // IMMEDIATE takes the write lock at once (waiting up to the busy time-out), so the batch cannot
    // fail half-way for a lock another program took meanwhile.
    if (!exec(db, "BEGIN IMMEDIATE")) {
        setError(
            error,
            QStringLiteral("%1: cannot start writing (%2)").arg(QFileInfo(m_path).fileName(), db.message()));
        return false;
    }
    for (const DbWrite& w : writes) {
        if (!runWrite(db, m_path, w, error)) {
            exec(db, "ROLLBACK");
            return false;
        }
    }
    if (!exec(db, "COMMIT")) {
        setError(
            error,
            QStringLiteral("%1: cannot finish writing (%2)").arg(QFileInfo(m_path).fileName(), db.message()));
        exec(db, "ROLLBACK");
        return false;
    }
    return true;
}

bool EmbeddedDb::execute(const QString& sql, QString* error) const
{
    Connection db;
    if (openChecked(db, m_path, m_password, m_schema, m_busyTimeoutMs, false, error) != SchemaFit::Fits)
        return false;
    char* message = nullptr;
    if (sqlite3_exec(db.handle(), sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        setError(error,
                 QStringLiteral("%1: %2").arg(QFileInfo(m_path).fileName(),
                                              QString::fromUtf8(message ? message : "statement failed")));
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool EmbeddedDb::create(QString* error) const
{
    const QStringList& statements = m_schema.statements;
    // A link in the file's place, even one leading nowhere, is there already: it is not ours to
    // remove when the open refuses it.
    if (QFileInfo::exists(m_path) || QFileInfo(m_path).isSymLink()) {
        setError(error, QStringLiteral("%1: the file exists already").arg(QFileInfo(m_path).fileName()));
        return false;
    }
    bool ok = false;
    {
        Connection db;
        ok = openChecked(db, m_path, m_password, m_schema, m_busyTimeoutMs, true, error) == SchemaFit::Fits;
        for (int i = 0; ok && i < statements.size(); ++i) {
            char* message = nullptr;
            if (sqlite3_exec(db.handle(), statements[i].toUtf8().constData(), nullptr, nullptr, &message) !=
                SQLITE_OK) {
                setError(error,
                         QStringLiteral("%1: %2").arg(QFileInfo(m_path).fileName(),
                                                      QString::fromUtf8(message ? message : "failed")));
                ok = false;
            }
            sqlite3_free(message);
        }
    }
    if (!ok)
        QFile::remove(m_path);
    return ok;
}

} // namespace rufwerk
