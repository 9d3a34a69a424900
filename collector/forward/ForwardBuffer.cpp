#include "forward/ForwardBuffer.h"

namespace rufwerk {

void ForwardBuffer::append(const QByteArray& chunk)
{
    m_rows.push_back(chunk);
}

void ForwardBuffer::prepend(const QList<QByteArray>& olderRows)
{
    m_rows.insert(m_rows.begin(), olderRows.begin(), olderRows.end());
}

void ForwardBuffer::removeFirst()
{
    if (!m_rows.empty())
        m_rows.pop_front();
}

QList<QByteArray> ForwardBuffer::rows() const
{
    return QList<QByteArray>(m_rows.begin(), m_rows.end());
}

} // namespace rufwerk
