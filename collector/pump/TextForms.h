#pragma once

#include <QByteArray>

namespace rufwerk {

// The text forms in which a parsed record is stored. All of them are plain ASCII bytes.

// A date serial as "hh:mm:ss": the time of day of its fractional part, to the nearest second. A
// negative serial (a call that began before the last midnight) shows the time of day of the
// fractional part of its absolute value, so -0.25 gives "06:00:00".
[[nodiscard]] QByteArray TimeText(double serial);

// A number in the stored rows' default text form: at most 15 significant digits, no grouping, no
// blanks, trailing zeros dropped, a zero before a leading decimal separator. Plain notation is used
// while it needs no more than 15 digits; otherwise the form is mantissa, "E", sign and at least two
// exponent digits ("3.47222222222222E-03" for 5 minutes as a fraction of a day, "1E+15").
[[nodiscard]] QByteArray NumberText(double value, char decimalSeparator);

// NumberText with the decimal separator of the process locale (QLocale()): "0,4375" under German.
[[nodiscard]] QByteArray RegionalNumberText(double value);

// NumberText with "." whatever the locale.
[[nodiscard]] inline QByteArray InvariantNumberText(double value)
{
    return NumberText(value, '.');
}

// A whole number with a leading blank when it is 0 or positive and a minus sign when negative.
[[nodiscard]] QByteArray SignedWholeNumberText(qint32 value);

} // namespace rufwerk
