#include "records/KeptRows.h"

namespace rufwerk {

KeptRows::KeptRows(QString journalPath, qsizetype bound) : m_journal(std::move(journalPath)), m_bound(bound)
{
}

KeptRows::Loaded KeptRows::load()
{
    Loaded loaded;
    if (!onDisk())
        return loaded;
    const JournalContent content = RecordJournal::read(m_journal.path());
    loaded.journal = content.status;
    m_rows.assign(content.items.begin(), content.items.end());
    loaded.rows = count();
    // An empty list needs no file: it appears with the first row kept.
    if (!m_rows.empty() || content.status != JournalStatus::Missing)
        (void)m_journal.rewrite(content.items, &loaded.error);
    return loaded;
}

bool KeptRows::keep(const QByteArray& row)
{
    if (full())
        return false;
    m_rows.push_back(row);
    if (!onDisk())
        return true;
    // No file yet, or a write failed: the row is on the disk only once the whole list is.
    if (m_journal.needsRewrite())
        (void)m_journal.rewrite(QList<QByteArray>(m_rows.begin(), m_rows.end()));
    else
        m_journal.added(row);
    return true;
}

void KeptRows::written(qsizetype n)
{
    n = std::min(n, count());
    if (n <= 0)
        return;
    m_rows.erase(m_rows.begin(), m_rows.begin() + n);
    if (onDisk())
        m_journal.taken(n);
}

bool KeptRows::keepJournal(QString* error)
{
    if (!onDisk())
        return true;
    if (m_journal.needsRewrite() && (m_journal.isOpen() || !m_rows.empty())) {
        if (!m_journal.rewrite(QList<QByteArray>(m_rows.begin(), m_rows.end()), error))
            return false;
    }
    return m_journal.sync(error);
}

} // namespace rufwerk
