/*
 * Converts Windows-1252 bytes to and from QString one UTF-16 unit per byte. Bytes 0x80 to 0x9F go
 * through the kHigh table; every other byte maps to the same code point, and encoding reverses
 * this with a search of that table.
 */
#include "Cp1252.h"

#include <array>

namespace rufwerk {
namespace {

// Unicode of the codes 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QString fromCp1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto code = static_cast<unsigned char>(bytes[i]);
        // Each byte fills exactly one unit, so the text has the same length as the bytes.
        text[i] = (code >= 0x80 && code <= 0x9F) ? QChar(kHigh[code - 0x80]) : QChar(code);
    }
    return text;
}

QByteArray toCp1252(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        char out = '?';
        // Units 0x80 to 0x9F fall to the table search, so only those that kHigh stores at their
        // own code pass unchanged.
        if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
            out = static_cast<char>(unit);
        } else {
            for (std::size_t k = 0; k < kHigh.size(); ++k)
                if (kHigh[k] == unit) {
                    // A unit found at index 3 of kHigh becomes byte 0x83.
                    out = static_cast<char>(0x80 + k);
                    break;
                }
        }
        bytes[i] = out;
    }
    return bytes;
}

} // namespace rufwerk
