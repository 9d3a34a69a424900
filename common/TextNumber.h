#pragma once

#include <QByteArray>

namespace rufwerk {

// The numeric value of a text: the number at its start, leading blanks skipped, an optional sign,
// digits with an optional "." fraction; 0 when the text starts with no number. "192.168.0.5"
// reads as 192.168, "0.0.0.0" as 0, "abc" as 0.
[[nodiscard]] double numericValue(const QByteArray& text);

// The same reading after every blank of the text has been removed (" 1 2" reads as 12).
[[nodiscard]] double numericValueWithoutBlanks(const QByteArray& text);

// To the nearest whole number, a half to the even neighbour (2.5 gives 2, 3.5 gives 4).
[[nodiscard]] double roundHalfEven(double value);

} // namespace rufwerk
