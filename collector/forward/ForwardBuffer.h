#pragma once

#include <QByteArray>
#include <QList>
#include <deque>

namespace rufwerk {

class RecordJournal;

// Raw chunks of the main system waiting for the clients of port 6000, oldest first. There is no
// limit on the number of rows: chunks wait until a client takes them.
class ForwardBuffer final {
public:
    // Appends one chunk as received as the newest row.
    void append(const QByteArray& chunk);
    // Puts older rows (loaded from the file) in front of what is already there, keeping their order.
    void prepend(const QList<QByteArray>& olderRows);

    [[nodiscard]] qsizetype rowCount() const { return static_cast<qsizetype>(m_rows.size()); }
    [[nodiscard]] bool isEmpty() const { return m_rows.empty(); }
    // The oldest row; precondition: not empty.
    [[nodiscard]] const QByteArray& first() const { return m_rows.front(); }
    // Removes the oldest row; does nothing when empty.
    void removeFirst();
    // Every row, oldest first (to save them).
    [[nodiscard]] QList<QByteArray> rows() const;

    // From now on every append and removal is recorded in journal (which must outlive the buffer,
    // or be detached with nullptr); rows put in front are not. The journal should hold exactly the
    // rows.
    void attachJournal(RecordJournal* journal) { m_journal = journal; }
    [[nodiscard]] RecordJournal* journal() const { return m_journal; }

private:
    std::deque<QByteArray> m_rows;
    RecordJournal* m_journal = nullptr;
};

} // namespace rufwerk
