#include "links/LineAssembler.h"

namespace rufwerk {
namespace {

// Position just after the last CR LF that is not directly after a backslash, or 0. The record
// cutting does not cut at a protected CR LF either, so a line is never ended there.
qsizetype endOfLastLine(const QByteArray& text)
{
    for (qsizetype i = text.size() - 2; i >= 0; --i) {
        if (text.at(i) == '\r' && text.at(i + 1) == '\n' && (i == 0 || text.at(i - 1) != '\\'))
            return i + 2;
    }
    return 0;
}

} // namespace

QByteArray LineAssembler::feed(const QByteArray& arrival)
{
    QByteArray text = m_held.isEmpty() ? arrival : m_held + arrival;
    m_held.clear();
    const qsizetype end = endOfLastLine(text);
    if (text.size() - end > kMaxHeld)
        return text;
    m_held = text.mid(end);
    text.truncate(end);
    return text;
}

QByteArray LineAssembler::flush()
{
    QByteArray held;
    held.swap(m_held);
    return held;
}

} // namespace rufwerk
