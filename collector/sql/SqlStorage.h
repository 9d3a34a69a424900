#pragma once

#include "SqlServerClient.h"
#include "records/StorageRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace rufwerk {

class Clock;
class EventLog;
struct ServiceSettings;

// Event-log id of the SQL storage's error entries (type 1, like the service's other errors).
inline constexpr int kSqlStorageEventId = 109;

// Writes the main system's call records into table tk and, in the storage modes 1, 2 and 11, into
// the table of the current month (six columns hidden), and creates those tables when missing.
// Every operation opens its own connection and closes it before returning.
//
// Failures never reach the caller: a server that is down, refuses the login or lacks a table
// costs only the SQL rows of that record. A field holding a NUL byte is stored without it (SQL text
// cannot hold one), and the event log says so. Each cause is written to the event log once, and again
// only after the operation has worked in between. Entries name the server and user, never the
// password.
//
// The settings are read at every call (the start-up step fills them after this object exists);
// settings, clock and log must outlive it.
class SqlStorage final : public SqlRecordSink {
public:
    SqlStorage(const ServiceSettings& settings, QByteArray cipherKey, const Clock& clock, EventLog& log);

    // The tk row, then (modes 1, 2, 11) the month-table row; a refused tk row skips the month row.
    // With no server set nothing is attempted.
    void WriteRecordToSql(const SqlRecord& record) override;

    // Create the table when the database has none of that name. With no server set nothing is
    // attempted (there is nobody to log in as).
    void EnsureTkTable();
    void EnsureMonthTable(qint16 offset);

    // The month table offset months after the clock's current month.
    [[nodiscard]] QByteArray BuildMonthTableName(qint16 offset) const;

    // The start-up step: in the modes 1, 2 and 11 this month's and next month's table, then tk in
    // every mode.
    void ensureStartupTables();

private:
    [[nodiscard]] SqlLogin login() const;
    void ensureTable(const QByteArray& table);
    void report(const QString& cause, const QString& text);
    void resolved(const QString& causePrefix);
    void reportConnectFailure(const SqlError& error);
    // Once per field until a record stores that field without a NUL again.
    void reportNulFields(const SqlRecord& stored, const QList<int>& fieldsWithNul);

    const ServiceSettings& m_settings;
    QByteArray m_cipherKey;
    const Clock& m_clock;
    EventLog& m_log;
};

// The job on the 60-second save tick: every 3600 ticks (60 hours) next month's table
// is ensured, in the storage modes 1, 2 and 11 only. The counter stops at 3600 in the other modes,
// so it can neither overflow nor stop the service however long it runs.
class MonthTableJob final {
public:
    static constexpr qint16 kTicksPerEnsure = 3600;

    MonthTableJob(const ServiceSettings& settings, SqlStorage& storage);

    // Runs after the save step of every tick of the 60-second save timer.
    void onSaveTimerTick();
    [[nodiscard]] qint16 MonthTableTicks() const { return m_monthTableTicks; }

private:
    const ServiceSettings& m_settings;
    SqlStorage& m_storage;
    qint16 m_monthTableTicks = 0;
};

} // namespace rufwerk
