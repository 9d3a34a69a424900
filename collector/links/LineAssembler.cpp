#include "links/LineAssembler.h"

#include <algorithm>

namespace rufwerk {
namespace {

// The held part and the arrival read as one text, without joining them (an arrival can be large,
// and most of it is often not needed joined).
class Joined final {
public:
    Joined(const QByteArray& head, const QByteArray& tail) : m_head(head), m_tail(tail) {}

    [[nodiscard]] qsizetype size() const { return m_head.size() + m_tail.size(); }
    [[nodiscard]] char at(qsizetype i) const
    {
        return i < m_head.size() ? m_head.at(i) : m_tail.at(i - m_head.size());
    }
    // Bytes from..size() as one array; the arrival itself when that is all of it.
    [[nodiscard]] QByteArray from(qsizetype from) const
    {
        if (from >= m_head.size())
            return from == m_head.size() ? m_tail : m_tail.sliced(from - m_head.size());
        return m_head.sliced(from) + m_tail;
    }
    // Bytes 0..to as one array; the arrival itself when nothing is held and it is all of it.
    [[nodiscard]] QByteArray upTo(qsizetype to) const
    {
        if (m_head.isEmpty() && to == m_tail.size())
            return m_tail;
        if (to <= m_head.size())
            return m_head.first(to);
        return m_head + m_tail.first(to - m_head.size());
    }

    // Position just after the last CR LF that is not directly after a backslash, or 0. The record
    // cutting does not cut at a protected CR LF either, so a line is never ended there. Only a CR at
    // or after firstCr is looked at.
    [[nodiscard]] qsizetype endOfLastLine(qsizetype firstCr) const
    {
        for (qsizetype i = size() - 2; i >= std::max<qsizetype>(firstCr, 0); --i) {
            if (at(i) == '\r' && at(i + 1) == '\n' && (i == 0 || at(i - 1) != '\\'))
                return i + 2;
        }
        return 0;
    }

private:
    const QByteArray& m_head;
    const QByteArray& m_tail;
};

} // namespace

QByteArray LineAssembler::take(const QByteArray& arrival, bool wanted)
{
    const Joined text(m_held, arrival);
    // What is held never holds a line end, so only the arrival is searched, and the held last byte
    // (a CR whose LF opens the arrival): a trickle of small arrivals costs what its bytes cost.
    const qsizetype end = text.endOfLastLine(m_held.size() - 1);
    QByteArray lines;
    if (text.size() - end > kMaxHeld) {
        if (wanted)
            lines = text.from(0);
        m_held.clear();
        return lines;
    }
    if (end == 0) {
        m_held.append(arrival); // grows in place, not copied whole on every arrival
        return lines;
    }
    if (wanted && end > 0)
        lines = text.upTo(end);
    m_held = text.from(end);
    return lines;
}

QByteArray LineAssembler::feed(const QByteArray& arrival)
{
    return take(arrival, true);
}

void LineAssembler::skip(const QByteArray& arrival)
{
    (void)take(arrival, false);
}

QByteArray LineAssembler::flush()
{
    QByteArray held;
    held.swap(m_held);
    return held;
}

} // namespace rufwerk
