#pragma once

#include <QByteArray>
#include <optional>

namespace rufwerk {

// Conversions of a stored text into a number or a truth value where the whole text has to be one
// (unlike the numeric value, which takes the number at the start and gives 0 for anything else).
// Each gives nothing when the text is not such a value or does not fit the type; the caller then
// leaves its control as it is.

// The text, blanks around it ignored, as a number (sign, digits, optional "." fraction), taken to
// the nearest whole number with halves to even, within the 32-bit range.
[[nodiscard]] std::optional<qint32> wholeNumber32(const QByteArray& text);

// The numeric value (number at the start, 0 when there is none) to the nearest whole number,
// halves to even, when it lies within the 16-bit or 32-bit range.
[[nodiscard]] std::optional<qint16> numericValue16(const QByteArray& text);
[[nodiscard]] std::optional<qint32> numericValue32(const QByteArray& text);

// A number to the nearest whole number, halves to even, when that lies within the 16-bit range.
[[nodiscard]] std::optional<qint16> whole16(double value);

// "True"/"False" in any letter case, or a whole text that is a number (not 0 is true).
[[nodiscard]] std::optional<bool> truthValue(const QByteArray& text);

} // namespace rufwerk
