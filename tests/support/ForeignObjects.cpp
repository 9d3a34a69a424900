#include "ForeignObjects.h"

#include <QFile>
#include <algorithm>
#include <sqlite3.h>

namespace rufwerk::test {
namespace {

// A connection as any SQLCipher program makes it: the key and the files' format, nothing else
// (triggers and views on, not defensive, so writable_schema works).
class RawConnection final {
public:
    RawConnection(const QString& file, const QByteArray& password)
    {
        m_ok = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) ==
                   SQLITE_OK &&
               sqlite3_key(m_db, password.constData(), static_cast<int>(password.size())) == SQLITE_OK &&
               exec("PRAGMA cipher_compatibility = 3");
    }
    ~RawConnection() { sqlite3_close_v2(m_db); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool exec(const QString& sql)
    {
        return m_db && sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    [[nodiscard]] bool ok() const { return m_ok; }
    // The first column of the table, for an index on it.
    QString firstColumn(const QString& table)
    {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray sql = "SELECT name FROM pragma_table_info('" + table.toUtf8() + "') ORDER BY cid";
        QString name;
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return name;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_ok = false;
};

} // namespace

bool plantForeignObject(const QString& file, const QByteArray& password, const QString& table,
                        ForeignObject kind, QString* shown)
{
    RawConnection db(file, password);
    if (!db.ok())
        return false;
    switch (kind) {
    case ForeignObject::Trigger:
        *shown = QStringLiteral("trigger t_ins");
        return db.exec(
            QStringLiteral("CREATE TRIGGER t_ins AFTER INSERT ON %1 BEGIN DELETE FROM %1; END").arg(table));
    case ForeignObject::View:
        *shown = QStringLiteral("view v_all");
        return db.exec(QStringLiteral("CREATE VIEW v_all AS SELECT * FROM %1").arg(table));
    case ForeignObject::VirtualTable:
        // Full-text search is left out of the build, so the row goes into the schema by hand, as
        // a file made elsewhere would bring it.
        *shown = QStringLiteral("virtual table vt_words");
        return db.exec(QStringLiteral("PRAGMA writable_schema = ON")) &&
               db.exec(
                   QStringLiteral("INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES "
                                  "('table', 'vt_words', 'vt_words', 0, "
                                  "'CREATE VIRTUAL TABLE vt_words USING fts3(x)')")) &&
               db.exec(QStringLiteral("PRAGMA writable_schema = OFF"));
    case ForeignObject::ExtraTable:
        *shown = QStringLiteral("table saves_log");
        return db.exec(QStringLiteral("CREATE TABLE saves_log (line TEXT)"));
    case ForeignObject::Index:
        *shown = QStringLiteral("index i_first");
        return db.exec(QStringLiteral("CREATE INDEX i_first ON %1 (%2)").arg(table, db.firstColumn(table)));
    case ForeignObject::RedefinedTable:
        *shown = QStringLiteral("table %1 defined otherwise").arg(table);
        return db.exec(
            QStringLiteral("ALTER TABLE %1 ADD COLUMN extra TEXT DEFAULT '203.0.113.9'").arg(table));
    }
    return false;
}

bool runWithoutRules(const QString& file, const QByteArray& password, const QStringList& statements)
{
    RawConnection db(file, password);
    return db.ok() && std::all_of(statements.cbegin(), statements.cend(),
                                  [&db](const QString& statement) { return db.exec(statement); });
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

} // namespace rufwerk::test
