#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

namespace rufwerk {

// Errors of FIFOStack as values: 5 invalid argument, 6 overflow.
enum class FifoError : int { None = 0, InvalidArgument = 5, Overflow = 6 };

// A fixed-capacity ring of texts. Head is the slot of the oldest item, Tail the slot the next item
// goes into, both 1-based; Head == Tail exactly when the ring is empty (State 0) or full (State 2).
// Push and Pop take constant time and move no stored item.
class FIFOStack final {
public:
    FIFOStack() { (void)setSize(100); }

    [[nodiscard]] FifoError Push(const QByteArray& data);
    // The oldest item, or nothing (distinct from the empty text) when the ring is empty.
    [[nodiscard]] std::optional<QByteArray> Pop();
    // Sets the capacity and empties the ring; a size below 1 is refused and changes nothing.
    [[nodiscard]] FifoError setSize(qint16 newValue);
    [[nodiscard]] qint16 Size() const { return m_size; }
    [[nodiscard]] qint16 Count() const;
    [[nodiscard]] qint32 State() const { return m_state; }
    [[nodiscard]] qint16 Head() const { return m_head; }
    [[nodiscard]] qint16 Tail() const { return m_tail; }

private:
    std::vector<QByteArray> m_slots; // index 0 is slot 1
    qint16 m_size = 0;
    qint16 m_head = 1;
    qint16 m_tail = 1;
    qint32 m_state = 0;
};

} // namespace rufwerk
