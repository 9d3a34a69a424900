/*
 * Maps the branch table's rows to BranchPbxRow values, writes an edited row through EmbeddedDb as
 * an append or an update by id, and gives the month-file extension for a row position.
 */
#include "BranchPbxStore.h"

namespace rufwerk {
namespace {

// The column order matches values(): name goes to name1, address to benname, port to pw and
// priority to aktiv.
const QStringList kEditedColumns{QStringLiteral("name1"), QStringLiteral("benname"), QStringLiteral("pw"),
                                 QStringLiteral("aktiv")};

QList<QByteArray> values(const EditedBranchPbx& edited)
{
    return {edited.name, edited.address, edited.port, edited.priority};
}

// The collector's branch links 2 to 10 are the rows 1 to 9.
constexpr int kLinkedRows = 9;

} // namespace

bool readBranchPbxRows(const EmbeddedDb& db, QList<BranchPbxRow>* rows, QString* error)
{
    DbTable table;
    if (!db.readTable(kBranchPbxTable, &table, error))
        return false;
    // The output is cleared only after a successful read, so a failed read leaves it as it was.
    rows->clear();
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        BranchPbxRow row;
        row.id = table.value(r, QStringLiteral("id")).toLongLong();
        row.name1 = table.value(r, QStringLiteral("name1"));
        row.benname = table.value(r, QStringLiteral("benname"));
        row.pw = table.value(r, QStringLiteral("pw"));
        row.aktiv = table.value(r, QStringLiteral("aktiv"));
        // Position is the 1-based index in the order readTable returns the rows.
        row.position = static_cast<int>(r) + 1;
        rows->append(row);
    }
    return true;
}

bool SaveBranchPbx(const EmbeddedDb& db, const QString& id, const EditedBranchPbx& edited, QString* error)
{
    const QString key = id.trimmed();
    if (key.isEmpty())
        return db.applyWrites({DbWrite::append(kBranchPbxTable, kEditedColumns, values(edited))}, error);
    bool isNumber = false;
    const qint64 rowId = key.toLongLong(&isNumber);
    // An id that is not a number writes nothing and sets the reason.
    if (!isNumber) {
        if (error)
            *error = QStringLiteral("\"%1\" is no row id").arg(key);
        return false;
    }
    return db.applyWrites(
        {DbWrite::update(kBranchPbxTable, QStringLiteral("id"), rowId, kEditedColumns, values(edited))},
        error);
}

QString monthFileExtension(int position)
{
    if (position < 1 || position > kLinkedRows)
        return {};
    // Zero-padded to three digits: position 7 gives "007", while 0 or 10 gives an empty string.
    return QStringLiteral("%1").arg(position, 3, 10, QLatin1Char('0'));
}

} // namespace rufwerk
