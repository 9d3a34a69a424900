/*
 * Rules behind the branch list buttons. Field texts become trimmed Windows-1252 bytes, and used
 * addresses form one "#"-framed list. decideAdd and decideSave choose between stopping, refusing a
 * used address or a full table, and writing.
 */
#include "BranchEditorRules.h"

#include "Cp1252.h"
#include "TextBlanks.h"

#include <algorithm>

namespace rufwerk {
namespace {

QByteArray field(const QString& text)
{
    return trimBlanks(toCp1252(text));
}

} // namespace

EditedBranchPbx editedFromFields(const QString& priority, const QString& name, const QString& address,
                                 const QString& port)
{
    return {field(name), field(address), field(port), field(priority)};
}

EditedBranchPbx blankedBranchPbx()
{
    return {QByteArray(), QByteArrayLiteral("0.0.0.0"), QByteArray(), QByteArrayLiteral("0")};
}

QByteArray buildUsedIpList(const QByteArray& mainAddress, const QList<BranchPbxRow>& rows,
                           std::optional<qint64> leaveOut)
{
    QByteArray list = '#' + mainAddress + '#';
    for (const BranchPbxRow& row : rows)
        if (!leaveOut || row.id != *leaveOut)
            list += trimBlanks(row.benname) + '#';
    return list;
}

bool addressInUse(const QByteArray& address, const QByteArray& usedIpList)
{
    if (address.isEmpty() || address == "0.0.0.0")
        return false;
    return usedIpList.contains('#' + address + '#');
}

EditDecision decideAdd(const EditedBranchPbx& edited, const QByteArray& usedIpList, int rowCount)
{
    // A missing name stops before the address and table checks, so it takes precedence over them.
    if (edited.name.isEmpty())
        return EditDecision::Stop;
    if (addressInUse(edited.address, usedIpList))
        return EditDecision::AddressInUse;
    if (rowCount >= kMaxBranchRows)
        return EditDecision::TableFull;
    return EditDecision::Write;
}

EditDecision decideSave(const EditedBranchPbx& edited, const QString& selectedId,
                        const QByteArray& usedIpList)
{
    if (edited.name.isEmpty() || selectedId.trimmed().isEmpty())
        return EditDecision::Stop;
    if (addressInUse(edited.address, usedIpList))
        return EditDecision::AddressInUse;
    return EditDecision::Write;
}

QList<BranchPbxRow> sortedById(QList<BranchPbxRow> rows)
{
    // A stable sort keeps rows with equal ids in their read order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const BranchPbxRow& a, const BranchPbxRow& b) { return a.id < b.id; });
    return rows;
}

QString firstDeleteQuestion(const QString& extension)
{
    return QStringLiteral("Alle Daten von der externen Telefonanlage ") + extension +
           QStringLiteral(" werden gelöscht. Möchten Sie fortfahren ?");
}

} // namespace rufwerk
