#include "CarriedDatabase.h"

#include <sqlite3.h>

namespace rufwerk::carry {

std::optional<QList<ProgramTable>> programTables(const DbSchema& schema)
{
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed on this
    // path as well.
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return std::nullopt;
    }
    bool ok = true;
    // Once one statement fails, ok stays false and none of the later statements is run.
    for (const QString& statement : schema.statements)
        ok = ok && sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    QList<ProgramTable> tables;
    for (const SchemaObject& object : schema.expectedObjects()) {
        // After any failure every remaining object is skipped, and the result is discarded below.
        if (!ok || object.type != QLatin1String("table") || object.name == QLatin1String("sqlite_sequence"))
            continue;
        ProgramTable table{object.name, {}};
        sqlite3_stmt* stmt = nullptr;
        ok = sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid", -1, &stmt,
                                nullptr) == SQLITE_OK &&
             sqlite3_bind_text(stmt, 1, object.name.toUtf8().constData(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
        while (ok && sqlite3_step(stmt) == SQLITE_ROW)
            table.columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        // A table for which SQLite reports no columns counts as a failure.
        ok = ok && !table.columns.isEmpty();
        tables << table;
    }
    sqlite3_close_v2(db);
    if (!ok || tables.isEmpty())
        return std::nullopt;
    return tables;
}

QString quotedName(const QString& name)
{
    QString inner = name;
    // Example: a"b becomes "a""b" once the outer quotes are added.
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString overLimitsMessage(const QString& fileName, const ReaderLimits& limits)
{
    return QStringLiteral(
               "%1: could not be read within %2 s of CPU time, %3 MiB of memory and %4 s; the file "
               "is not used")
        .arg(fileName)
        .arg(limits.cpuSeconds)
        .arg(limits.memoryBytes >> 20)
        .arg(limits.wallSeconds);
}

} // namespace rufwerk::carry
