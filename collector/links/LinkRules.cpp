/*
 * Helpers for the links: whether a host text counts as configured, parsing a port text, and
 * blanking part of a main-system chunk for the port-5000 clients.
 */
#include "links/LinkRules.h"

#include "TextBlanks.h"
#include "TextNumber.h"

namespace rufwerk {

bool isConfiguredHost(const QByteArray& host)
{
    return numericValue(host) != 0;
}

std::optional<qint32> portFromText(const QByteArray& text)
{
    const QByteArray digits = trimBlanks(text);
    // Refusing more than five digits keeps the sum within qint32; "65536" passes this test and
    // fails the range test below.
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    qint32 port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port > 65535)
        return std::nullopt;
    return port;
}

QByteArray PelvantoAdapt(const QByteArray& chunk, bool on)
{
    constexpr qsizetype kDot = 67;   // character 68
    constexpr qsizetype kFirst = 65; // characters 66 to 70
    constexpr qsizetype kLast = 69;
    // A chunk of 67 bytes or fewer has no character 68 and passes unchanged.
    if (!on || chunk.size() <= kDot || chunk.at(kDot) != '.')
        return chunk;
    QByteArray copy = chunk;
    // With exactly 68 bytes only indices 65 to 67 exist, so only those three are blanked.
    for (qsizetype i = kFirst; i <= kLast && i < copy.size(); ++i)
        copy[i] = ' ';
    return copy;
}

} // namespace rufwerk
