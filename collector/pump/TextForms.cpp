#include "pump/TextForms.h"

#include <QLocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rufwerk {

QByteArray TimeText(double serial)
{
    if (!std::isfinite(serial))
        return QByteArrayLiteral("00:00:00");
    double whole = 0.0;
    const double fraction = std::modf(std::fabs(serial), &whole);
    long long seconds = std::llround(fraction * 86400.0);
    seconds %= 86400; // 23:59:59.6 rounds up to the next midnight
    char text[16];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60,
                  seconds % 60);
    return QByteArray(text);
}

QByteArray NumberText(double value, char decimalSeparator)
{
    if (!std::isfinite(value) || value == 0.0)
        return QByteArrayLiteral("0"); // no "-0"

    // Round to 15 significant digits first; the mantissa digits and the exponent of the first digit
    // then decide between plain and exponent notation.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    // buffer: d.dddddddddddddde[+-]xx
    QByteArray digits;
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits += *p;
    }
    const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    const int significant = int(digits.size());

    QByteArray out;
    if (value < 0)
        out += '-';

    const bool plain = exponent >= 0 ? exponent <= 14 : (-exponent - 1) + significant <= 15;
    if (plain) {
        if (exponent >= 0) {
            const int intDigits = exponent + 1;
            if (significant <= intDigits) {
                out += digits;
                out += QByteArray(intDigits - significant, '0');
            } else {
                out += digits.left(intDigits);
                out += decimalSeparator;
                out += digits.mid(intDigits);
            }
        } else {
            out += '0';
            out += decimalSeparator;
            out += QByteArray(-exponent - 1, '0');
            out += digits;
        }
        return out;
    }

    out += digits.left(1);
    if (significant > 1) {
        out += decimalSeparator;
        out += digits.mid(1);
    }
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exponentText;
    return out;
}

QByteArray RegionalNumberText(double value)
{
    // The process locale decides (the machine's number format); a separator that is no single
    // Latin-1 character (none of the usual ones) falls back to ".".
    const QString separator = QLocale().decimalPoint();
    char c = '.';
    if (separator.size() == 1 && separator.at(0).unicode() < 0x100)
        c = char(separator.at(0).unicode());
    return NumberText(value, c);
}

QByteArray SignedWholeNumberText(qint32 value)
{
    if (value < 0)
        return QByteArray::number(value);
    return ' ' + QByteArray::number(value);
}

} // namespace rufwerk
