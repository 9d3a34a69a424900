#pragma once

// Database files holding what the programs do not make, as someone with a file's password (the old
// service account, which holds the built-in keys) could leave them: one object of each kind, put in
// through a connection without the programs' rules.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

struct sqlite3;

namespace rufwerk::test {

// A connection to a database file as any SQLCipher program opens it (made when missing): the key
// and the files' format, and the programs' rules (runNoSchemaCode) only when asked.
class RawSqlCipher final {
public:
    enum class Rules { Off, On };
    RawSqlCipher(const QString& file, const QByteArray& password, Rules rules = Rules::Off);
    ~RawSqlCipher();
    RawSqlCipher(const RawSqlCipher&) = delete;
    RawSqlCipher& operator=(const RawSqlCipher&) = delete;

    [[nodiscard]] bool ok() const { return m_ok; }
    bool exec(const QString& sql);
    // The first column of the first row as text; nothing when the statement fails or gives no row.
    [[nodiscard]] std::optional<QByteArray> value(const QString& sql);
    // What the engine said of the last statement that failed ("no such column: benname").
    [[nodiscard]] QString lastError() const;

private:
    sqlite3* m_db = nullptr;
    bool m_ok = false;
};

enum class ForeignObject { Trigger, View, VirtualTable, ExtraTable, Index, RedefinedTable };

// Puts one object of the kind into the file beside (or, for RedefinedTable, in place of) its
// table; true when it is there. *shown: how a refusal names it ("trigger t_ins").
[[nodiscard]] bool plantForeignObject(const QString& file, const QByteArray& password, const QString& table,
                                      ForeignObject kind, QString* shown);

// Runs the statements on a connection without the programs' rules; true when all of them worked.
[[nodiscard]] bool runWithoutRules(const QString& file, const QByteArray& password,
                                   const QStringList& statements);
// The same with the schema writable by hand (PRAGMA writable_schema) meanwhile, as a tool would
// write sqlite_master itself or make objects of names SQLite keeps for its own.
[[nodiscard]] bool runOnWritableSchema(const QString& file, const QByteArray& password,
                                       const QStringList& statements);

// What stands in a database file's place lacking every table: an empty file, or a database of the
// password with nothing in it.
enum class LackingFile { ZeroBytes, EmptyDatabase };
// Puts it at file (replacing what is there); true when it is there.
[[nodiscard]] bool placeLackingFile(const QString& file, const QByteArray& password, LackingFile kind);
// A test's data: column "lacking" (LackingFile), one row per kind, named for the file name given.
void addLackingFileRows(const char* fileName);

// Every kind with a name for a test row ("a trigger", "a view", ...).
struct NamedForeignObject {
    const char* name;
    ForeignObject kind;
};
[[nodiscard]] QList<NamedForeignObject> foreignObjectKinds();
// A test's data: column "kind" (ForeignObject), one row per kind.
void addForeignObjectRows();

} // namespace rufwerk::test

Q_DECLARE_METATYPE(rufwerk::test::ForeignObject)
Q_DECLARE_METATYPE(rufwerk::test::LackingFile)
