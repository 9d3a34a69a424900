#pragma once

#include "records/StorageRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <array>
#include <optional>

namespace rufwerk {

// The values of smdr1 to smdr25 of one row, index 0 for smdr1.
using SqlRow = std::array<QByteArray, 25>;

// The clear-text row of table tk: the processing date ("dd.MM.yyyy") and time ("hh:mm:ss") as
// written, the call time text, the record's fields, one blank in smdr4 and smdr16.
[[nodiscard]] SqlRow BuildTkRow(const SqlRecord& record, const QDateTime& processed);

// The row of a month table: elements 1 to 25, with elements 1, 2, 3, 8, 9 and 13 hidden by
// CryptHex with the key.
[[nodiscard]] SqlRow BuildMonthTableRow(const SqlRecord& record, const QByteArray& cipherKey);

// The rows of one call record for the SQL tables, built when the record is stored and written
// together: the tk row and, when monthTable is set, the row of that month table (the month the
// record was stored in, whenever the row reaches the server).
struct SqlRecordRows {
    SqlRow tk;
    QByteArray monthTable;
    SqlRow month;

    friend bool operator==(const SqlRecordRows&, const SqlRecordRows&) = default;
};

// The rows as one item of the kept rows, and back; nothing for bytes that are no such item.
[[nodiscard]] QByteArray encodeRecordRows(const SqlRecordRows& rows);
[[nodiscard]] std::optional<SqlRecordRows> decodeRecordRows(const QByteArray& bytes);

} // namespace rufwerk
