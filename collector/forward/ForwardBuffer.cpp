/*
 * Keeps chunks in a deque, oldest first. append and removeFirst report to the attached journal.
 * prepend does not, because the load step rewrites the journal afterwards.
 */
#include "forward/ForwardBuffer.h"

#include "records/RecordJournal.h"

namespace rufwerk {

void ForwardBuffer::append(const QByteArray& chunk)
{
    m_rows.push_back(chunk);
    if (m_journal)
        m_journal->added(chunk);
}

void ForwardBuffer::prepend(const QList<QByteArray>& olderRows)
{
    m_rows.insert(m_rows.begin(), olderRows.begin(), olderRows.end());
}

void ForwardBuffer::removeFirst()
{
    // Emptiness is checked first, so the journal never records a removal that did not happen.
    if (m_rows.empty())
        return;
    m_rows.pop_front();
    if (m_journal)
        m_journal->taken();
}

QList<QByteArray> ForwardBuffer::rows() const
{
    return QList<QByteArray>(m_rows.begin(), m_rows.end());
}

} // namespace rufwerk
