/*
 * Loads the branch links' host and port texts from table Niederlassung of an embedded database
 * file. The first overload reads the table, checks that both columns exist and maps table order
 * onto link numbers. The second wraps it for start-up, turning any failure into one event-log
 * entry and an all-empty result.
 */
#include "links/BranchPbxTable.h"

#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "TextBlanks.h"
#include "core/EventLog.h"

namespace rufwerk {
namespace {

const QString kTable = QStringLiteral("Niederlassung");
const QString kHostColumn = QStringLiteral("benname");
const QString kPortColumn = QStringLiteral("pw");

} // namespace

bool LoadBranchPbxTable(const QString& stadatFile, const QByteArray& password, BranchLinkTexts* out,
                        QString* error)
{
    *out = {};
    DbTable table;
    if (!EmbeddedDb(stadatFile, password, stadatSchema()).readTable(kTable, &table, error))
        return false;
    if (!table.columns.contains(kHostColumn) || !table.columns.contains(kPortColumn)) {
        if (error)
            *error = QStringLiteral("table %1 has no column %2 or %3").arg(kTable, kHostColumn, kPortColumn);
        return false;
    }
    // The row's position in table order, not its id, decides the link.
    for (qsizetype row = 0; row < table.rows.size() && row < kLastBranchLink - 1; ++row) {
        // Row 0 becomes link 2 and row 8 link 10; the bound kLastBranchLink - 1 = 9 stops the loop
        // there, so a tenth row is ignored.
        const auto link = static_cast<size_t>(row + kFirstBranchLink);
        out->LinkHost[link] = trimBlanks(table.value(row, kHostColumn));
        out->LinkPort[link] = trimBlanks(table.value(row, kPortColumn));
    }
    return true;
}

BranchLinkTexts LoadBranchPbxTable(const QString& stadatFile, const QByteArray& password, EventLog& log)
{
    BranchLinkTexts texts;
    QString error;
    // A failure is written once under the key "branch table" with number 109, and the service goes
    // on with no branch link configured.
    if (!LoadBranchPbxTable(stadatFile, password, &texts, &error)) {
        log.writeOnce(QStringLiteral("branch table"), EventType::Error, 109,
                      "Branch telephone systems not loaded, no branch links: " + error.toUtf8());
        return {};
    }
    // Success clears that same key in the log.
    log.clear(QStringLiteral("branch table"));
    return texts;
}

} // namespace rufwerk
