#include "serial/SiemensLines.h"

#include <algorithm>
#include <cmath>

namespace rufwerk {
namespace {

// Characters from column `column` (from 1), at most `length`; fewer or none past the end.
QByteArray columns(const QByteArray& text, qsizetype column, qsizetype length)
{
    return text.mid(column - 1, length);
}

// Writes value over the text from column `column` on, at most `length` characters and never past
// the end of the text (the text keeps its length).
void overwrite(QByteArray& text, qsizetype column, qsizetype length, const QByteArray& value)
{
    const qsizetype start = column - 1;
    if (start < 0 || start >= text.size())
        return;
    const qsizetype n = std::min({length, value.size(), text.size() - start});
    for (qsizetype i = 0; i < n; ++i)
        text[start + i] = value.at(i);
}

void overwrite(QByteArray& text, qsizetype column, const QByteArray& value)
{
    overwrite(text, column, value.size(), value);
}

// The line number zero-filled to three digits when it reads as a number, else as it stands.
QByteArray lineNumber(const QByteArray& field)
{
    const QByteArray t = field.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == '-' || t.at(i) == '+'))
        ++i;
    const qsizetype digits = i;
    while (i < t.size() && t.at(i) >= '0' && t.at(i) <= '9')
        ++i;
    bool any = i > digits;
    if (i < t.size() && t.at(i) == '.') {
        ++i;
        const qsizetype fraction = i;
        while (i < t.size() && t.at(i) >= '0' && t.at(i) <= '9')
            ++i;
        any = any || i > fraction;
    }
    if (!any || i != t.size())
        return field;
    const double value = std::nearbyint(t.toDouble());
    const QByteArray digitsText =
        QByteArray::number(static_cast<qint64>(std::fabs(value))).rightJustified(3, '0');
    return value < 0 ? '-' + digitsText : digitsText;
}

} // namespace

QByteArray ConvertSiemensLine(const QByteArray& siemensLine)
{
    QByteArray out(kConvertedLineLength, ' ');
    const QByteArray direction = columns(siemensLine, 76, 1);
    const bool incoming = direction == "1";
    if (!incoming && direction != "2")
        return out;

    const QByteArray time = columns(siemensLine, 9, 5);
    const QByteArray line = columns(siemensLine, 18, 3);
    const QByteArray extension = columns(siemensLine, 22, 4);
    const QByteArray duration = columns(siemensLine, 31, 8);
    const QByteArray number = columns(siemensLine, 39, 18);

    overwrite(out, 1, incoming ? QByteArray("99 IVIN") : QByteArray("99 IVOT"));
    overwrite(out, 10, 5, time);
    overwrite(out, 16, 3, lineNumber(line));
    overwrite(out, 27, 8, duration);
    overwrite(out, 36, 3, extension.trimmed());
    overwrite(out, 47, 18, number);
    if (incoming) {
        // Written after the number on purpose: it takes the place of the number's last character.
        overwrite(out, 64, QByteArray("0:03"));
        if (duration == "00:00:00")
            overwrite(out, 72, QByteArray("NO ANSWER"));
    } else {
        QByteArray charge = columns(siemensLine, 70, 5);
        if (charge.trimmed().isEmpty())
            charge = "0,00";
        charge.replace(',', '.');
        overwrite(out, 70 - charge.size() + 1, charge);
    }
    overwrite(out, 82, QByteArray("\r\n"));
    return out;
}

QByteArray MoveIncomingLineNumber(const QByteArray& text)
{
    QByteArray copy = text;
    const QByteArray type = columns(copy, 4, 4);
    if (type != "PIN " && type != "IVIN")
        return copy;
    const QByteArray taken = columns(copy, 22, 3);
    overwrite(copy, 15, QByteArray(11, ' '));
    overwrite(copy, 16, 3, taken);
    return copy;
}

} // namespace rufwerk
