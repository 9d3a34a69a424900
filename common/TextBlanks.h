#pragma once

#include <QByteArray>

namespace rufwerk {

// The text without its leading and trailing blanks. Blanks are spaces only: tabs and other control
// bytes are part of a fixed-column text or a stored value.
[[nodiscard]] inline QByteArray trimBlanks(const QByteArray& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == ' ')
        ++begin;
    while (end > begin && text.at(end - 1) == ' ')
        --end;
    return text.mid(begin, end - begin);
}

} // namespace rufwerk
