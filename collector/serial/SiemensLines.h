#pragma once

#include <QByteArray>

namespace rufwerk {

// Length of a converted line: 81 columns and CR LF.
inline constexpr qsizetype kConvertedLineLength = 83;

// Turns a Siemens serial print line into a print line of the network layout: 83 characters with
// CR LF at the end for direction "1" (incoming) or "2" (outgoing) in column 76; for any other
// direction 83 blanks with no line end, which the record cutter drops as too short.
// Columns read (from 1): time 9-13, line number 18-20, extension 22-25, duration 31-38,
// number 39-56, charge 70-74 (decimal comma), direction 76.
[[nodiscard]] QByteArray ConvertSiemensLine(const QByteArray& siemensLine);

// For an incoming line ("PIN " or "IVIN" in columns 4-7) of the own serial layout: moves the line
// number from columns 22-24 to 16-18 and blanks the rest of 15-25, giving the network layout.
// Other lines come back unchanged. The text is never made longer.
[[nodiscard]] QByteArray MoveIncomingLineNumber(const QByteArray& text);

} // namespace rufwerk
