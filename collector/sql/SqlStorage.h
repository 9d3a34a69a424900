#pragma once

#include "SqlServerClient.h"
#include "core/RetryPace.h"
#include "records/KeptRows.h"
#include "records/StorageRecords.h"
#include "sql/SqlRows.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace rufwerk {

class Clock;
class EventLog;
struct ServiceSettings;

// Event-log id of the SQL storage's error entries (type 1, like the service's other errors).
inline constexpr int kSqlStorageEventId = 109;

// Writes the main system's call records into table tk and, in the storage modes 1, 2 and 11, into
// the table of the month they are stored in (six columns hidden), and creates those tables when
// missing. The tk row and the month-table row of one record go in one transaction.
//
// Nothing is lost while the server is unavailable (down, refusing the login, lacking a table,
// refusing a statement): the rows of a record it did not take are kept, in the service's own folder
// as well, and every record after them joins them, so the server gets them all in their order. The
// kept rows are written from retryKept() on the pump's ticks, the first attempt after a failure
// no sooner than kRetryIntervalMs later, so a server that is down costs one connection attempt per
// interval, not one per record. A missing table is created when an insert finds it missing. At
// most KeptRows::kDefaultBound records are kept; later ones are not stored in SQL until there is
// room again.
//
// Failures never reach the caller. The event log gets one entry when the server becomes
// unavailable (per cause, again only after it has worked in between), one when the bound is
// reached, and one with the count when the kept rows have all been written. A field holding a NUL
// byte is stored without it (SQL text cannot hold one), and the event log says so. Entries name
// the server and user, never the password.
//
// The settings are read at every call (the start-up step fills them after this object exists);
// settings, clock and log must outlive it.
class SqlStorage final : public SqlRecordSink {
public:
    static constexpr qint64 kRetryIntervalMs = 5000;
    // How long one retryKept() may write before the tick hands back to the event loop.
    static constexpr qint64 kRetryBudgetMs = 100;
    // Records written in one transaction while kept rows are caught up with.
    static constexpr qsizetype kRecordsPerTransaction = 50;
    // How long one tick waits for each answer of a server that failed before.
    static constexpr int kConnectStepWaitMs = 5;

    // keptRowsJournal: the file that keeps the rows the server has not taken yet; empty keeps
    // them in memory only.
    SqlStorage(const ServiceSettings& settings, QByteArray cipherKey, const Clock& clock, EventLog& log,
               QString keptRowsJournal = {}, qsizetype keptBound = KeptRows::kDefaultBound);

    // Start-up: takes back the rows an earlier run kept and did not write.
    KeptRows::Loaded loadKeptRows();

    // The record's rows go to the server now when nothing is kept and no failure is being waited
    // out; otherwise, or when the server does not take them, they are kept. With no server set
    // nothing is attempted.
    void WriteRecordToSql(const SqlRecord& record) override;

    // Writes kept rows, oldest first, when a retry is due (on every tick of the pump).
    void retryKept();
    [[nodiscard]] qsizetype keptCount() const { return m_kept.count(); }
    [[nodiscard]] KeptRows& keptRows() { return m_kept; }
    // A login to a server that failed before is under way.
    [[nodiscard]] bool connecting() const { return m_attempt != nullptr; }

    // Create the table when the database has none of that name. With no server set nothing is
    // attempted (there is nobody to log in as); while a failure is waited out neither.
    void EnsureTkTable();
    void EnsureMonthTable(qint16 offset);

    // The month table offset months after the clock's current month.
    [[nodiscard]] QByteArray BuildMonthTableName(qint16 offset) const;

    // The start-up step: in the modes 1, 2 and 11 this month's and next month's table, then tk in
    // every mode.
    void ensureStartupTables();

private:
    struct Outcome {
        enum Kind { All, Failed, TableMissing, Refused } kind = Failed;
        qsizetype at = 0; // the record whose row was refused
        QByteArray table; // the table of that row
        SqlError error;
    };

    [[nodiscard]] SqlLogin login() const;
    // A connection now, or null. Once the server has failed, it is tried without waiting for it:
    // the attempt goes on over the following ticks, and null means "not yet" until it has failed
    // or kConnectTimeoutMs have passed.
    [[nodiscard]] std::unique_ptr<SqlServerClient> connect();
    [[nodiscard]] std::unique_ptr<SqlServerClient> connectWithoutWaiting();
    // All the records' rows in one transaction, or none of them.
    Outcome writeRows(SqlServerClient& client, const QList<SqlRecordRows>& records);
    // Writes the records in order, creating a table found missing and leaving out a record whose
    // values the server refuses; gives how many of them are done with. Fewer than all: the server
    // failed, and the rest is tried again after the retry interval.
    qsizetype writeAll(SqlServerClient& client, const QList<SqlRecordRows>& records);
    void keep(const SqlRecordRows& rows);
    void failed();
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
    KeptRows m_kept;
    RetryPace m_pace{kRetryIntervalMs};
    std::unique_ptr<SqlConnectAttempt> m_attempt;
    qint64 m_attemptStartedMs = 0;
    // Records kept since the list was last empty (those of an earlier run included).
    qsizetype m_keptSinceEmpty = 0;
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
