#pragma once

// Builds record lines column by column, so a test states only the fields it is about.

#include <QByteArray>
#include <initializer_list>
#include <utility>

namespace rufwerk::test {

// A line of the given length, blanks everywhere, with each text placed at its column (from 1).
inline QByteArray recordLine(std::initializer_list<std::pair<int, QByteArray>> fields, int length = 89)
{
    QByteArray line(length, ' ');
    for (const auto& [column, text] : fields) {
        if (column - 1 + text.size() > line.size())
            line.resize(column - 1 + text.size(), ' ');
        line.replace(column - 1, text.size(), text);
    }
    return line;
}

// A typical record line of the main system ('letter' at column 12) in the own serial layout:
// date stamp, code, type, call time 10:30, line 017 at 31-33, duration, extension, number, ring.
inline QByteArray typicalLine(const QByteArray& type, char letter = ' ',
                              const QByteArray& duration = "00:03:00", const QByteArray& ring = "0:20")
{
    return recordLine({{1, "01.12.10*"},
                       {10, "01"},
                       {12, QByteArray(1, letter)},
                       {13, type},
                       {19, "10:30"},
                       {31, "017"},
                       {36, duration},
                       {45, "    4711"},
                       {56, "0301234567"},
                       {73, ring},
                       {80, "K42"}});
}

} // namespace rufwerk::test
