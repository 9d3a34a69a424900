/*
 * Reads the number at the start of a text leniently: numericValue copies only the accepted sign,
 * digits and one "." into a string for strtod, so whatever follows is ignored.
 * numericValueWithoutBlanks first drops every space.
 */
#include "TextNumber.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace rufwerk {

double numericValue(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::string number;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        number += text[i++];
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        number += text[i++];
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            number += text[i++];
            digits = true;
        }
    }
    // A lone sign or "." ("-", ".") has no digit and reads as 0 without reaching strtod.
    if (!digits)
        return 0.0;
    const double value = std::strtod(number.c_str(), nullptr);
    // strtod gives infinity for a digit string beyond a double's range, and that also reads as 0.
    return std::isfinite(value) ? value : 0.0;
}

double numericValueWithoutBlanks(const QByteArray& text)
{
    QByteArray compact = text;
    compact.replace(' ', QByteArray());
    return numericValue(compact);
}

double roundHalfEven(double value)
{
    return std::nearbyint(value); // the default rounding mode rounds halves to even
}

} // namespace rufwerk
