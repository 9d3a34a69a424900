/*
 * Opens SQLCipher files directly through sqlite3 to plant objects the program did not make, or to
 * leave files lacking its tables, and turns those cases into rows for data-driven tests.
 * RawSqlCipher opens and keys a file in its constructor, keeps the outcome in m_ok and closes the
 * handle in its destructor. plantForeignObject and the runWithoutRules helpers each open their own
 * connection for one job. The row helpers declare a column before adding rows, so they belong in a
 * _data slot.
 */
#include "ForeignObjects.h"

#include "SqlCipherRules.h"

#include <QFile>
#include <QTest>
#include <algorithm>
#include <sqlite3.h>

namespace rufwerk::test {

RawSqlCipher::RawSqlCipher(const QString& file, const QByteArray& password, Rules rules)
{
    // The steps short-circuit in order: open, key with the password's bytes, then runNoSchemaCode
    // unless rules are Off, then useStoredFileFormat; m_ok is true only when all of them succeed.
    m_ok = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
           sqlite3_key(m_db, password.constData(), static_cast<int>(password.size())) == SQLITE_OK &&
           (rules == Rules::Off || runNoSchemaCode(m_db)) && useStoredFileFormat(m_db);
}

RawSqlCipher::~RawSqlCipher()
{
    sqlite3_close_v2(m_db);
}

bool RawSqlCipher::exec(const QString& sql)
{
    return m_db && sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Gives the first column of the first row as text; empty when preparing fails or no row comes, and
// a NULL value gives an empty array.
std::optional<QByteArray> RawSqlCipher::value(const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    std::optional<QByteArray> result;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        result = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return result;
}

QString RawSqlCipher::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

// The name the test should see reported goes into *shown before the statement runs, so it is set
// even when creating the object fails; shown must point somewhere.
bool plantForeignObject(const QString& file, const QByteArray& password, const QString& table,
                        ForeignObject kind, QString* shown)
{
    RawSqlCipher db(file, password);
    if (!db.ok())
        return false;
    switch (kind) {
    case ForeignObject::Trigger:
        *shown = QStringLiteral("trigger t_ins");
        // The trigger empties the table after every insert.
        return db.exec(
            QStringLiteral("CREATE TRIGGER t_ins AFTER INSERT ON %1 BEGIN DELETE FROM %1; END").arg(table));
    case ForeignObject::View:
        *shown = QStringLiteral("view v_all");
        return db.exec(QStringLiteral("CREATE VIEW v_all AS SELECT * FROM %1").arg(table));
    case ForeignObject::VirtualTable:
        // Full-text search is left out of the build, so the row goes into the schema by hand, as
        // a file made elsewhere would bring it.
        *shown = QStringLiteral("virtual table vt_words");
        // This opens a second connection while db is still open; the row gets rootpage 0, as
        // virtual tables have.
        return runOnWritableSchema(
            file, password,
            {QStringLiteral("INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES "
                            "('table', 'vt_words', 'vt_words', 0, "
                            "'CREATE VIRTUAL TABLE vt_words USING fts3(x)')")});
    case ForeignObject::ExtraTable:
        *shown = QStringLiteral("table saves_log");
        return db.exec(QStringLiteral("CREATE TABLE saves_log (line TEXT)"));
    case ForeignObject::Index: {
        *shown = QStringLiteral("index i_first");
        // The lowest cid is the table's first column, so for a table (id, name) the index is made
        // on id.
        const std::optional<QByteArray> column =
            db.value(QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table));
        return column &&
               db.exec(
                   QStringLiteral("CREATE INDEX i_first ON %1 (%2)").arg(table, QString::fromUtf8(*column)));
    }
    case ForeignObject::RedefinedTable:
        *shown = QStringLiteral("table %1 defined otherwise").arg(table);
        // The added column makes the table's stored definition differ from the one the program
        // creates.
        return db.exec(
            QStringLiteral("ALTER TABLE %1 ADD COLUMN extra TEXT DEFAULT '203.0.113.9'").arg(table));
    }
    // Reached only for a value that is none of the enumerators.
    return false;
}

bool runWithoutRules(const QString& file, const QByteArray& password, const QStringList& statements)
{
    RawSqlCipher db(file, password);
    // all_of stops at the first failing statement; those before it stay applied, since nothing
    // wraps them in a transaction.
    return db.ok() && std::all_of(statements.cbegin(), statements.cend(),
                                  [&db](const QString& statement) { return db.exec(statement); });
}

bool runOnWritableSchema(const QString& file, const QByteArray& password, const QStringList& statements)
{
    return runWithoutRules(file, password,
                           QStringList{QStringLiteral("PRAGMA writable_schema = ON")} + statements +
                               QStringList{QStringLiteral("PRAGMA writable_schema = OFF")});
}

bool placeLackingFile(const QString& file, const QByteArray& password, LackingFile kind)
{
    // Truncating first means EmptyDatabase starts from nothing: keying and setting user_version 7
    // then write a database with no tables.
    QFile empty(file);
    if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    empty.close();
    return kind == LackingFile::ZeroBytes ||
           runWithoutRules(file, password, {QStringLiteral("PRAGMA user_version = 7")});
}

void addLackingFileRows(const char* fileName)
{
    QTest::addColumn<LackingFile>("lacking");
    // The row name is built from fileName, so "a.db" gives "a.db of zero bytes".
    QTest::addRow("%s of zero bytes", fileName) << LackingFile::ZeroBytes;
    QTest::addRow("%s, an empty database of its password", fileName) << LackingFile::EmptyDatabase;
}

QList<NamedForeignObject> foreignObjectKinds()
{
    return {
        {"a trigger", ForeignObject::Trigger},
        {"a view", ForeignObject::View},
        {"a virtual table", ForeignObject::VirtualTable},
        {"another table", ForeignObject::ExtraTable},
        {"an index", ForeignObject::Index},
        {"its table defined otherwise", ForeignObject::RedefinedTable},
    };
}

void addForeignObjectRows()
{
    QTest::addColumn<ForeignObject>("kind");
    for (const NamedForeignObject& kind : foreignObjectKinds())
        QTest::newRow(kind.name) << kind.kind;
}

} // namespace rufwerk::test
