/*
 * Turns stored setting texts into whole numbers and truth values. wholeTextNumber accepts only a
 * text that is entirely one decimal number. inRange rounds halves to even and refuses any value
 * outside the target integer type. The public conversions pair inRange with either the strict
 * whole-text reader or the lenient numericValue.
 */
#include "settings/ValueConversions.h"

#include "TextNumber.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace rufwerk {
namespace {

std::optional<double> wholeTextNumber(const QByteArray& text)
{
    // Accepts "12", "-3." and ".5" but not "", ".", "1e3" or "12abc". Only a match reaches
    // numericValue, so its 0 for text without a number never passes as a value here.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QByteArray trimmed = text.trimmed();
    if (!number.match(QString::fromLatin1(trimmed)).hasMatch())
        return std::nullopt;
    return numericValue(trimmed);
}

template <typename Int> std::optional<Int> inRange(double value)
{
    // Rounding comes before the range test: 32767.4 becomes 32767 and fits a qint16, while 32767.5
    // rounds to the even 32768 and is refused. NaN and infinities fail isfinite.
    const double rounded = roundHalfEven(value);
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<Int>::min() ||
        rounded > std::numeric_limits<Int>::max())
        return std::nullopt;
    return static_cast<Int>(rounded);
}

} // namespace

std::optional<qint32> wholeNumber32(const QByteArray& text)
{
    const auto value = wholeTextNumber(text);
    return value ? inRange<qint32>(*value) : std::nullopt;
}

std::optional<qint16> numericValue16(const QByteArray& text)
{
    return inRange<qint16>(numericValue(text));
}

std::optional<qint32> numericValue32(const QByteArray& text)
{
    return inRange<qint32>(numericValue(text));
}

std::optional<qint16> whole16(double value)
{
    return inRange<qint16>(value);
}

std::optional<bool> truthValue(const QByteArray& text)
{
    const QByteArray trimmed = text.trimmed();
    if (trimmed.compare("True", Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare("False", Qt::CaseInsensitive) == 0)
        return false;
    // Any other text counts only if it is wholly a number: "2" and "0.5" are true, "0" and "-0"
    // are false, and "yes" gives nothing.
    if (const auto value = wholeTextNumber(trimmed))
        return *value != 0.0;
    return std::nullopt;
}

} // namespace rufwerk
