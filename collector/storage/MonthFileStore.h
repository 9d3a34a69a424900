#pragma once

#include "core/RetryPace.h"
#include "records/KeptRows.h"
#include "records/StorageRecords.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace rufwerk {

class Clock;
class EventLog;
class MonthFiles;

// A month-file row that waits for its file: the file of the month the record was stored in, and
// the row.
struct KeptMonthFileRow {
    QString fileName;
    AccessRecord record;
};
[[nodiscard]] QByteArray encodeMonthFileRow(const KeptMonthFileRow& row);
[[nodiscard]] std::optional<KeptMonthFileRow> decodeMonthFileRow(const QByteArray& bytes);

// The month-file storage of the pump: every record's row reaches the month file of its link and of
// the month it was stored in, once and in order, also when that file cannot be written for a while
// (locked by another program beyond the busy time-out, disk full, template missing). A row the file
// does not take is kept, in the service's own folder as well, and every later row of the same file joins
// it; rows of other files are written as usual. Kept rows are written from retryKept() on the
// pump's ticks, no sooner than kRetryIntervalMs after a failure, the oldest first, many in one
// transaction. At most KeptRows::kDefaultBound rows are kept.
//
// The event log gets one entry per file that fails (again only after it has worked in between),
// one when the bound is reached and one with the count when every kept row has been written.
class MonthFileStore final {
public:
    static constexpr qint64 kRetryIntervalMs = 2000;
    static constexpr qint64 kRetryBudgetMs = 100;
    static constexpr qsizetype kRowsPerTransaction = 500;

    // keptRowsJournal: where the kept rows are kept on disk; empty keeps them in memory only.
    MonthFileStore(MonthFiles& files, const Clock& clock, EventLog& log, QString keptRowsJournal = {},
                   qsizetype keptBound = KeptRows::kDefaultBound);

    // Start-up: takes back the rows an earlier run kept and did not write.
    KeptRows::Loaded loadKeptRows();

    // Stores the record's row in the month file of its link and of this month, or keeps it.
    void WriteRecordToAccess(const AccessRecord& record);
    // Writes kept rows, oldest first, when a retry is due (on every tick of the pump).
    void retryKept();

    [[nodiscard]] qsizetype keptCount() const { return m_kept.count(); }
    [[nodiscard]] KeptRows& keptRows() { return m_kept; }

private:
    void keep(const KeptMonthFileRow& row);
    void failed(const QString& fileName, const QString& error);

    MonthFiles& m_files;
    const Clock& m_clock;
    EventLog& m_log;
    KeptRows m_kept;
    // How many kept rows wait for each file: a file with none takes new rows at once.
    QHash<QString, qsizetype> m_keptPerFile;
    RetryPace m_pace{kRetryIntervalMs};
    qsizetype m_keptSinceEmpty = 0;
};

} // namespace rufwerk
