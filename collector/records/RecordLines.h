#pragma once

#include <QByteArray>
#include <QList>

namespace rufwerk {

class Clock;
class RecordQueueX;

// The 75-character column header of the print-out; it stands for a line break.
inline constexpr char kPrintHeader[] =
    "E/A   Zeit  Leitung     Dauer   Teilnehmer Nummer          Ruf/Sum. KontoNr";

// Cuts a received text into record lines and pushes one RecordLine (or an empty entry for a line
// of another type) per piece longer than 8 characters onto the queue. letter is the link letter:
// ' ' for the main system, 'B' to 'J' for branch links 2 to 10.
void QueueReceivedText(const QByteArray& text, char letter, RecordQueueX& queue, const Clock& clock);

// Cuts text at the delimiters; a delimiter directly after a backslash does not cut.
[[nodiscard]] QList<QByteArray> SplitEscaped(const QByteArray& text, const QList<QByteArray>& delimiters);

// Today's local date as dd.mm.yy.
[[nodiscard]] QByteArray BuildDateStamp(const Clock& clock);

// The line with the letter at column 12, or the empty text when its type is not one of the six.
[[nodiscard]] QByteArray InsertLinkLetter(const QByteArray& line, char letter);

} // namespace rufwerk
