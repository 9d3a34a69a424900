/*
 * Builds the tk and month-table rows of a call record and packs them into a byte item for the
 * kept-rows journal. The format is a version byte, the month table name, 25 tk values, then 25
 * month values only when a month table is named. decodeRecordRows reads the same order and refuses
 * any other version, a short stream or trailing bytes.
 */
#include "sql/SqlRows.h"

#include "sql/CryptHex.h"

#include <QDataStream>
#include <QIODevice>

namespace rufwerk {

SqlRow BuildTkRow(const SqlRecord& record, const QDateTime& processed)
{
    SqlRow row;
    for (int column = 1; column <= 25; ++column)
        row[column - 1] = record.element[column];
    // These overwrite the copied elements 1, 2, 3, 4 and 16, so tk never carries those record
    // fields.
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
    // The hidden columns are replaced after the plain copy, so only these six are scrambled.
    for (const int hidden : {1, 2, 3, 8, 9, 13})
        row[hidden - 1] = CryptHex(record.element[hidden], cipherKey);
    return row;
}

namespace {

constexpr quint8 kRowsVersion = 1;

} // namespace

QByteArray encodeRecordRows(const SqlRecordRows& rows)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kRowsVersion << rows.monthTable;
    for (const QByteArray& value : rows.tk)
        out << value;
    if (!rows.monthTable.isEmpty()) {
        for (const QByteArray& value : rows.month)
            out << value;
    }
    return bytes;
}

std::optional<SqlRecordRows> decodeRecordRows(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0;
    SqlRecordRows rows;
    in >> version >> rows.monthTable;
    // The name is read before the version check, but a wrong version returns before any row is
    // read.
    if (version != kRowsVersion)
        return std::nullopt;
    for (QByteArray& value : rows.tk)
        in >> value;
    if (!rows.monthTable.isEmpty()) {
        for (QByteArray& value : rows.month)
            in >> value;
    }
    // atEnd rejects trailing bytes, so an item written with month rows but read without them is
    // refused, not truncated.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return rows;
}

} // namespace rufwerk
