#pragma once

#include "records/StorageRecords.h"

#include <QByteArray>

namespace rufwerk {

class Clock;
class MonthFileStore;
struct ServiceSettings;

// Parses one record line and hands it to the storage the settings select: the month file of its
// link in storage modes 0 and 2 (every link), the SQL sink for the main system whatever the mode.
// Each store keeps what it cannot write yet, so one that fails holds back neither the other nor the
// monitor message.
class RecordStore final {
public:
    // sqlSink may be null (no SQL storage wired). All references must outlive the store.
    RecordStore(const ServiceSettings& settings, const Clock& clock, MonthFileStore& monthFiles,
                SqlRecordSink* sqlSink);

    // Works on a copy of the line. A line of none of the six record types changes nothing.
    void StoreRecordLine(const QByteArray& line);

    // The last stored record; a line that was not stored leaves them as they were.
    [[nodiscard]] const AccessRecord& accessRecord() const { return m_access; }
    [[nodiscard]] const SqlRecord& sqlRecord() const { return m_sql; }

private:
    const ServiceSettings& m_settings;
    const Clock& m_clock;
    MonthFileStore& m_monthFiles;
    SqlRecordSink* m_sqlSink = nullptr;
    AccessRecord m_access;
    SqlRecord m_sql;
};

} // namespace rufwerk
