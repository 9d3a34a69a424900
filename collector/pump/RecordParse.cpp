/*
 * Turns one record line into the two storage records. The type in columns 13 to 16 picks a
 * direction, and any other type drops the line. Unless the com setting is 1, the line is
 * normalised to the serial layout. The duration and ring time read from fixed columns are
 * subtracted from the current time of day to give the call's start. The access record gets the
 * line, the three times and numbers in the locale's format; the SQL record gets invariant numbers,
 * raw column texts, and further columns chosen by the direction.
 */
#include "pump/RecordParse.h"

#include "TextBlanks.h"
#include "TextNumber.h"
#include "core/DateSerial.h"
#include "pump/TextForms.h"

#include <cmath>
#include <limits>

namespace rufwerk {

namespace {

enum class Direction { Incoming, Outgoing, Neither };

std::optional<Direction> directionOf(const QByteArray& type)
{
    // The types are compared as four-column texts, so "PIN " and "POT " must keep their trailing
    // blank.
    if (type == "IVIN" || type == "PIN " || type == "ITRS")
        return Direction::Incoming;
    if (type == "IVOT" || type == "POT ")
        return Direction::Outgoing;
    if (type == "ALB ")
        return Direction::Neither;
    return std::nullopt;
}

// A whole number for a time argument, halves to even as the time functions took them.
double wholeArgument(const QByteArray& text)
{
    return roundHalfEven(numericValueWithoutBlanks(text));
}

qint32 extensionNumber(const QByteArray& text)
{
    const double rounded = roundHalfEven(numericValueWithoutBlanks(text));
    // A value outside the qint32 range gives 0 instead of a wrapped number.
    if (rounded < std::numeric_limits<qint32>::min() || rounded > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(rounded);
}

bool readTwoDigitField(const QByteArray& text, int max, int* out)
{
    // Only one or two digits are accepted: "7" and "07" both give 7, while "", "123", a sign or a
    // blank fail.
    if (text.isEmpty() || text.size() > 2)
        return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > max)
        return false;
    *out = value;
    return true;
}

} // namespace

QByteArray LineColumns(const QByteArray& line, int from, int to)
{
    // Columns 3 to 5 of "abcdef" give "cde"; a range that starts past the end or runs backwards
    // gives the empty text, and mid() cuts short a range that runs past the end.
    if (from < 1 || to < from || from > line.size())
        return {};
    return line.mid(from - 1, to - from + 1);
}

QByteArray NormaliseLineLayout(const QByteArray& line)
{
    if (line.size() < 25)
        return line;
    // For "042" at columns 25 to 27 this gives "      042 ". leftJustified pads the text to ten
    // characters when the line ends inside columns 25 to 27.
    QByteArray replacement = QByteArray(6, ' ') + LineColumns(line, 25, 27) + ' ';
    replacement = replacement.leftJustified(10, ' ', true);
    QByteArray out = line;
    // A line of 30 characters has only columns 25 to 30 replaced, all with blanks, and keeps its
    // length.
    const qsizetype count = std::min<qsizetype>(10, line.size() - 24);
    out.replace(24, count, replacement.left(count));
    return out;
}

double DurationFraction(const QByteArray& text)
{
    const QByteArray trimmed = trimBlanks(text);
    if (trimmed.isEmpty())
        return 0.0;
    const QList<QByteArray> parts = trimmed.split(':');
    // "5:30" reads as 5 hours 30 minutes. "00:10:30" gives 630 / 86400 ≈ 0.00729.
    if (parts.size() != 2 && parts.size() != 3)
        return 0.0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (!readTwoDigitField(parts[0], 23, &hours) || !readTwoDigitField(parts[1], 59, &minutes))
        return 0.0;
    if (parts.size() == 3 && !readTwoDigitField(parts[2], 59, &seconds))
        return 0.0;
    return (hours * 3600 + minutes * 60 + seconds) / 86400.0;
}

double RingFraction(const QByteArray& line)
{
    // "2:15" gives minutes from column 73 and seconds from columns 75 and 76: 135 / 86400.
    if (trimBlanks(LineColumns(line, 73, 76)).size() < 4)
        return 0.0;
    const double minutes = wholeArgument(LineColumns(line, 73, 73));
    const double seconds = wholeArgument(LineColumns(line, 75, 76));
    return (minutes * 60.0 + seconds) / 86400.0;
}

std::optional<ParsedRecord> ParseRecordLine(const QByteArray& line, const QByteArray& comMode,
                                            const QDateTime& now)
{
    QByteArray work = line;
    // Read from the line as it came, because normalisation only touches columns 25 to 34.
    const QByteArray type = LineColumns(line, 13, 16);

    QByteArray ivinText;
    if (numericValue(comMode) != 1.0) {
        // Taken before normalisation, which overwrites columns 29 to 34 with blanks and the line
        // number.
        if (type == "IVIN")
            ivinText = LineColumns(line, 29, 34);
        work = NormaliseLineLayout(work);
    }

    const std::optional<Direction> direction = directionOf(type);
    if (!direction)
        return std::nullopt;

    const double today = double(dateSerial(now.date()));
    const double nowFraction = timeOfDayFraction(now.time());
    const double ring = RingFraction(work);
    const double duration = DurationFraction(LineColumns(work, 36, 43));
    // At 08:00:00 with a duration of 00:10:00 and a ring of 0:30, start is 0.33333 - 0.00729 =
    // 0.32604, which is 07:49:30. Before midnight the start can be negative.
    const double start = nowFraction - (duration + ring);
    const qint32 extension = extensionNumber(LineColumns(work, 45, 52));

    const QByteArray times = TimeText(start) + '/' + TimeText(duration + ring) + '/' + TimeText(nowFraction);

    ParsedRecord record;
    // Column 12 of the possibly normalised line; a line shorter than 12 characters counts as the
    // main system.
    record.linkLetter = work.size() >= 12 ? work[11] : ' ';

    auto& daten = record.access.daten;
    daten[0] = work;
    daten[1] = times;
    daten[2] = RegionalNumberText(today);
    daten[3] = SignedWholeNumberText(extension);
    daten[4] = ivinText;
    daten[5] = QByteArray();
    daten[6] = RegionalNumberText(start);
    daten[7] = RegionalNumberText(nowFraction);

    // Every element starts empty, so nothing of an earlier record can show through.
    auto& e = record.sql.element;
    const double callHours = wholeArgument(LineColumns(work, 19, 20));
    const double callMinutes = wholeArgument(LineColumns(work, 22, 23));
    e[1] = InvariantNumberText(today);
    e[2] = InvariantNumberText(nowFraction);
    // A call time of "14:30" gives 870 / 1440, stored as "0.604166666666667".
    e[3] = InvariantNumberText((callHours * 60.0 + callMinutes) / 1440.0);
    e[4] = LineColumns(work, 10, 11);
    e[5] = type;
    e[6] = LineColumns(work, 31, 33);
    e[7] = LineColumns(work, 36, 43);
    e[8] = LineColumns(work, 45, 52);
    e[9] = trimBlanks(LineColumns(work, 56, 71));
    e[13] = trimBlanks(LineColumns(work, 80, 89));
    e[16] = times;
    e[33] = LineColumns(work, 19, 23);

    switch (*direction) {
    case Direction::Incoming:
        e[10] = LineColumns(work, 73, 76);
        e[15] = ivinText; // empty for "PIN " and "ITRS", and whenever no normalisation ran
        break;
    case Direction::Outgoing:
        e[11] = LineColumns(work, 45, 52);
        e[12] = LineColumns(work, 74, 79);
        break;
    case Direction::Neither:
        e[14] = LineColumns(work, 36, 43);
        break;
    }
    return record;
}

} // namespace rufwerk
