/*
 * A ring of 1-based slots, where Head and Tail wrap from Size back to 1. State tells the empty
 * ring (0) from the full one (2) when Head equals Tail.
 */
#include "records/FIFOStack.h"

namespace rufwerk {

FifoError FIFOStack::Push(const QByteArray& data)
{
    if (m_state == 2)
        return FifoError::Overflow;
    m_slots[m_tail - 1] = data;
    m_tail = m_tail == m_size ? 1 : static_cast<qint16>(m_tail + 1);
    // The ring is full once Tail wraps onto Head.
    m_state = m_tail == m_head ? 2 : 1;
    return FifoError::None;
}

std::optional<QByteArray> FIFOStack::Pop()
{
    if (m_state == 0)
        return std::nullopt;
    QByteArray item = std::move(m_slots[m_head - 1]);
    // The moved-from slot is cleared explicitly so that it holds no leftover text.
    m_slots[m_head - 1] = QByteArray();
    m_head = m_head == m_size ? 1 : static_cast<qint16>(m_head + 1);
    m_state = m_head == m_tail ? 0 : 1;
    return item;
}

FifoError FIFOStack::setSize(qint16 newValue)
{
    if (newValue < 1)
        return FifoError::InvalidArgument;
    m_state = 0;
    m_size = newValue;
    m_head = 1;
    m_tail = 1;
    m_slots.assign(static_cast<std::size_t>(newValue), QByteArray());
    return FifoError::None;
}

qint16 FIFOStack::Count() const
{
    if (m_state == 0)
        return 0;
    if (m_state == 2)
        return m_size;
    // With Size 100, Head 98 and Tail 3, the wrapped count is 3 - 98 + 100 = 5.
    return m_head < m_tail ? static_cast<qint16>(m_tail - m_head)
                           : static_cast<qint16>(m_tail - m_head + m_size);
}

} // namespace rufwerk
