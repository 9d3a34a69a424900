#pragma once

#include "records/StorageRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <optional>

namespace rufwerk {

// One record line cut into the two storage records, plus what the storing step decides by.
struct ParsedRecord {
    AccessRecord access;
    SqlRecord sql;
    char linkLetter = ' '; // column 12 of the stored line: ' ' main system, 'B' to 'J' branch links
};

// The text of columns from..to of a record line, counted from 1; columns beyond the end read as
// nothing, so a short line gives short or empty texts.
[[nodiscard]] QByteArray LineColumns(const QByteArray& line, int from, int to);

// The layout normalisation: lines of the network layout carry the line number at columns 25 to 27,
// the own serial layout at 31 to 33. Columns 25 to 34 become six blanks, the three characters of
// 25 to 27 and one blank; only existing columns are replaced, and a line shorter than 25 stays.
[[nodiscard]] QByteArray NormaliseLineLayout(const QByteArray& line);

// Reads "hh:mm:ss" (or "h:mm") with blanks around it as a fraction of a day; 0 for a blank text or
// one that is no time of day.
[[nodiscard]] double DurationFraction(const QByteArray& text);

// The ring time of columns 73 to 76 ("m:ss") as a fraction of a day; 0 when those columns hold
// fewer than 4 characters without their outer blanks.
[[nodiscard]] double RingFraction(const QByteArray& line);

// Parses one record line as taken from the queue. comMode is the "com" setting: any value whose
// numeric value is not 1 means the line may be in the network layout and is normalised. now is
// the local time at which the record is stored (whole seconds count). Gives nothing when the
// line's type (columns 13 to 16) is none of "IVIN", "PIN ", "ITRS", "IVOT", "POT ", "ALB ".
[[nodiscard]] std::optional<ParsedRecord> ParseRecordLine(const QByteArray& line, const QByteArray& comMode,
                                                          const QDateTime& now);

} // namespace rufwerk
