#include "sql/SqlRows.h"

#include "sql/CryptHex.h"

namespace rufwerk {

SqlRow BuildTkRow(const SqlRecord& record, const QDateTime& processed)
{
    SqlRow row;
    for (int column = 1; column <= 25; ++column)
        row[column - 1] = record.element[column];
    row[0] = processed.date().toString(QStringLiteral("dd.MM.yyyy")).toLatin1();
    row[1] = processed.time().toString(QStringLiteral("hh:mm:ss")).toLatin1();
    row[2] = record.element[33];
    row[3] = " ";
    row[15] = " ";
    return row;
}

SqlRow BuildMonthTableRow(const SqlRecord& record, const QByteArray& cipherKey)
{
    SqlRow row;
    for (int column = 1; column <= 25; ++column)
        row[column - 1] = record.element[column];
    for (const int hidden : {1, 2, 3, 8, 9, 13})
        row[hidden - 1] = CryptHex(record.element[hidden], cipherKey);
    return row;
}

} // namespace rufwerk
