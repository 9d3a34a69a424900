#pragma once

#include <QByteArray>
#include <QList>
#include <deque>

namespace rufwerk {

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

private:
    std::deque<QByteArray> m_rows;
};

} // namespace rufwerk
