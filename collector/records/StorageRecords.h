#pragma once

#include <QByteArray>
#include <array>

namespace rufwerk {

// The row of a month file's table tk: daten[0] is daten1 ... daten[7] is daten8.
struct AccessRecord {
    std::array<QByteArray, 8> daten;
};

// The texts of one record for the SQL tables: element[1] to element[25] and element[33] are used,
// indexes 0 to 50 exist. Every element the record's type does not fill is empty.
struct SqlRecord {
    std::array<QByteArray, 51> element;
};

} // namespace rufwerk

namespace rufwerk {

// Where the pump hands a record of the main system for the SQL tables. The SQL storage implements
// it; it decides itself whether and where the record is written and never fails towards the pump.
class SqlRecordSink {
public:
    virtual ~SqlRecordSink() = default;
    virtual void WriteRecordToSql(const SqlRecord& record) = 0;
};

} // namespace rufwerk
