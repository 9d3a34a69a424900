/*
 * Turns loaded Carrier table rows into grid rows and grid rows or typed fields back into the six
 * stored values. It also decides from the window's labels whether add, change or delete may act,
 * and converts column widths between default shares, the stored comma text and a checked list.
 * BuildCarrierGrid feeds the grid, the two values functions feed the table writes, and the width
 * functions feed and read the settings text. No state is shared between calls.
 */
#include "carrier/CarrierGrid.h"

#include "Cp1252.h"
#include "TextNumber.h"

#include <algorithm>
#include <cmath>

namespace rufwerk {

QString zoneCell(const QByteArray& zone1)
{
    // The comparison is exact, so a Zone1 that reads as 2 or 0 gives an empty cell.
    return numericValue(zone1) == 1.0 ? QStringLiteral("x") : QString();
}

void sortOnPrefix(QList<CarrierGridRow>* rows)
{
    // Compares column 2, the prefix; a stable sort keeps two carriers with the same prefix in the
    // order the table gave them.
    std::stable_sort(rows->begin(), rows->end(), [](const CarrierGridRow& a, const CarrierGridRow& b) {
        return QString::compare(a[2], b[2], Qt::CaseInsensitive) < 0;
    });
}

CarrierGrid BuildCarrierGrid(const CarrierTableContent& table)
{
    CarrierGrid grid;
    // Counts free rows too, so a later rewrite can blank every row after the last listed carrier.
    grid.rowTotal = table.rows.size();
    for (const CarrierEntry& entry : table.rows) {
        if (entry.name().isEmpty())
            continue;
        CarrierGridRow row;
        // Column 0 carries the row number, so a selected grid row can be traced back to its table
        // row.
        row[0] = QString::number(entry.lfdnr);
        for (int f = 0; f < 5; ++f)
            row[f + 1] = fromCp1252(entry.values[f]);
        row[6] = zoneCell(entry.values[5]);
        grid.rows.append(row);
    }
    sortOnPrefix(&grid.rows);
    return grid;
}

CarrierValues valuesOfGridRow(const CarrierGridRow& row)
{
    CarrierValues values;
    for (int f = 0; f < 5; ++f)
        values[f] = toCp1252(row[f + 1]);
    // Pairs with zoneCell: an "x" shown in the grid is stored as "1" again.
    values[5] = row[6].trimmed().isEmpty() ? QByteArray("0") : QByteArray("1");
    return values;
}

CarrierValues valuesOfFields(const std::array<QString, 5>& fields, bool ipOnly)
{
    CarrierValues values;
    for (int f = 0; f < 5; ++f)
        values[f] = toCp1252(fields[f]);
    values[5] = ipOnly ? QByteArray("1") : QByteArray("0");
    return values;
}

AddDecision decideAdd(const QString& name, const QString& countLabel)
{
    if (name.isEmpty())
        return AddDecision::Nothing;
    // With a count label of "99" the add is refused; "98" still adds.
    return numericValue(countLabel.toLatin1()) >= kCarrierLimit ? AddDecision::LimitReached
                                                                : AddDecision::Add;
}

std::optional<qint64> selectedRow(const QString& name, const QString& rowLabel)
{
    if (name.isEmpty() || rowLabel.isEmpty())
        return std::nullopt;
    return static_cast<qint64>(numericValue(rowLabel.toLatin1()));
}

QList<int> defaultColumnWidths(int gridWidth)
{
    // For a grid width of 1000 this gives 1, 200, 300, 150, 150, 100 and 95; the first column is
    // kept nearly invisible.
    static constexpr std::array<double, kCarrierColumns> shares{0.001, 0.2, 0.3, 0.15, 0.15, 0.1, 0.095};
    QList<int> widths;
    for (const double share : shares)
        widths << static_cast<int>(std::lround(share * gridWidth));
    return widths;
}

QByteArray formatColumnWidths(const QList<int>& widths)
{
    QByteArrayList parts;
    for (const int width : widths)
        parts << QByteArray::number(width);
    return parts.join(',');
}

std::optional<QList<int>> parseColumnWidths(const QByteArray& text)
{
    const QByteArrayList parts = text.split(',');
    // An empty text splits into one part and is refused here like any count other than seven.
    if (parts.size() != kCarrierColumns)
        return std::nullopt;
    QList<int> widths;
    for (const QByteArray& part : parts) {
        bool ok = false;
        const int width = part.trimmed().toInt(&ok);
        // One bad part rejects the whole text, so the widths are never applied half way.
        if (!ok || width < 0 || width > 10000)
            return std::nullopt;
        widths << width;
    }
    return widths;
}

} // namespace rufwerk
