#include "records/RecordLines.h"

#include "TextBlanks.h"
#include "core/Clock.h"
#include "records/RecordQueue.h"

#include <QDate>
#include <array>

namespace rufwerk {

namespace {

QByteArray twoDigits(int value)
{
    return QByteArray::number(value % 100).rightJustified(2, '0');
}

constexpr std::array<const char*, 6> kRecordTypes = {"IVIN", "PIN ", "ITRS", "IVOT", "POT ", "ALB "};

} // namespace

void QueueReceivedText(const QByteArray& text, char letter, RecordQueueX& queue, const Clock& clock)
{
    // Every line of this text would be dropped: spare the cutting (a flood keeps the queue full).
    if (queue.refusesPush())
        return;
    QByteArray cut = text;
    cut.replace(QByteArray(kPrintHeader), QByteArray("\r\n"));
    const QList<QByteArray> pieces =
        SplitEscaped(cut, {QByteArray("\r\n"), QByteArray("-"), QByteArray("+")});
    // One date of reception for the whole arrival (reading the local time per line costs more
    // than the rest of the cutting).
    const QByteArray stamp = BuildDateStamp(clock) + '*';
    for (const QByteArray& piece : pieces) {
        if (trimBlanks(piece).size() <= 8)
            continue;
        if (queue.refusesPush())
            return;
        const QByteArray line = stamp + piece;
        queue.PushRecordLine(InsertLinkLetter(line, letter));
    }
}

QList<QByteArray> SplitEscaped(const QByteArray& text, const QList<QByteArray>& delimiters)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == ' ')
        ++start;

    // Only a byte that begins some delimiter can start a cut; the others are passed over at once.
    std::array<bool, 256> startsDelimiter{};
    for (const QByteArray& delimiter : delimiters)
        if (!delimiter.isEmpty())
            startsDelimiter[static_cast<unsigned char>(delimiter.front())] = true;

    QList<QByteArray> pieces;
    qsizetype pieceStart = start;
    qsizetype pos = start;
    while (pos < text.size()) {
        if (!startsDelimiter[static_cast<unsigned char>(text.at(pos))]) {
            ++pos;
            continue;
        }
        const bool protectedHere = pos > start && text.at(pos - 1) == '\\';
        qsizetype matched = 0;
        if (!protectedHere) {
            for (const QByteArray& delimiter : delimiters) {
                if (!delimiter.isEmpty() && QByteArrayView(text).sliced(pos).startsWith(delimiter)) {
                    matched = delimiter.size();
                    break;
                }
            }
        }
        if (matched == 0) {
            ++pos;
            continue;
        }
        pieces.append(trimBlanks(text.mid(pieceStart, pos - pieceStart)));
        pos += matched;
        pieceStart = pos;
    }
    pieces.append(text.mid(pieceStart));
    return pieces;
}

QByteArray BuildDateStamp(const Clock& clock)
{
    const QDate today = clock.now().date();
    return twoDigits(today.day()) + '.' + twoDigits(today.month()) + '.' + twoDigits(today.year());
}

QByteArray InsertLinkLetter(const QByteArray& line, char letter)
{
    const QByteArray type = line.mid(12, 4);
    for (const char* known : kRecordTypes) {
        if (type == known) {
            QByteArray marked = line;
            marked.replace(' ' + type, letter + type);
            return marked;
        }
    }
    return {};
}

} // namespace rufwerk
