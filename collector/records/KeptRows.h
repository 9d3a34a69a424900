#pragma once

#include "records/RecordJournal.h"

#include <QByteArray>
#include <QString>
#include <deque>

namespace rufwerk {

// The journals of the rows kept for the month files and for the SQL server.
inline constexpr char kMonthRowsJournalName[] = "monthrows.jnl";
inline constexpr char kSqlRowsJournalName[] = "sqlrows.jnl";

// Rows that a store could not take yet, oldest first, each kept as one byte item in memory and in
// a journal file of the service's own folder, so they survive the death of the process and a restart
// while the store is still unavailable. The store writes them from the front, in their order, and
// drops each one only once it is written. At most `bound` rows are kept: a row offered beyond that
// is refused and the rows already kept stay.
class KeptRows final {
public:
    // A busy site makes some 50,000 calls a day: a day of outage fits.
    static constexpr qsizetype kDefaultBound = 50000;

    // An empty journalPath keeps the rows in memory only (they die with the process).
    explicit KeptRows(QString journalPath, qsizetype bound = kDefaultBound);

    // Puts back what the journal holds (the rows an earlier run kept and did not write) and starts
    // the journal anew with exactly those rows. Run once, before the first keep().
    struct Loaded {
        qsizetype rows = 0;
        JournalStatus journal = JournalStatus::Missing;
        QString error; // why the journal could not be started; the rows stay in memory meanwhile
    };
    Loaded load();

    // Appends a row; false (nothing changes) when the bound is reached.
    [[nodiscard]] bool keep(const QByteArray& row);
    [[nodiscard]] bool isEmpty() const { return m_rows.empty(); }
    [[nodiscard]] qsizetype count() const { return static_cast<qsizetype>(m_rows.size()); }
    [[nodiscard]] qsizetype bound() const { return m_bound; }
    [[nodiscard]] bool full() const { return count() >= m_bound; }
    // The i-th oldest row (0 = the next to write).
    [[nodiscard]] const QByteArray& at(qsizetype i) const { return m_rows[static_cast<size_t>(i)]; }
    // The oldest n rows are written: they go, in memory and in the journal.
    void written(qsizetype n);

    // Flushes the journal to the disk; rewrites it first when it has grown or a write failed.
    // False with the reason when either fails (the rows stay in memory).
    [[nodiscard]] bool keepJournal(QString* error = nullptr);
    [[nodiscard]] const QString& journalPath() const { return m_journal.path(); }

private:
    [[nodiscard]] bool onDisk() const { return !m_journal.path().isEmpty(); }

    std::deque<QByteArray> m_rows;
    RecordJournal m_journal;
    qsizetype m_bound;
};

} // namespace rufwerk
