/*
 * XOR cipher for stored text, plus helpers that build byte text from codes and a short hex tag
 * from an id.
 */
#include "CryptText.h"

#include "TextNumber.h"

namespace rufwerk {

QByteArray CryptText(const QByteArray& text, const QByteArray& key, int mode)
{
    // Encoding triples the text, so the output is three times the input length; decoding relies on
    // that.
    const QByteArray working = mode == kCryptEncode ? text.repeated(3) : text;
    if (key.isEmpty())
        return mode == kCryptEncode ? working
                                    : working.left(static_cast<qsizetype>(roundHalfEven(text.size() / 3.0)));
    QByteArray output(working.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < working.size(); ++i)
        output[i] = static_cast<char>(static_cast<unsigned char>(working[i]) ^
                                      static_cast<unsigned char>(key[i % key.size()]));
    if (mode == kCryptEncode)
        return output;
    return output.left(static_cast<qsizetype>(roundHalfEven(text.size() / 3.0)));
}

QByteArray JoinCharCodes(const QList<int>& codes)
{
    QByteArray text;
    text.reserve(codes.size());
    // Only the low byte is kept, so code 321 becomes 65.
    for (int code : codes)
        text.append(static_cast<char>(code & 0xFF));
    return text;
}

QString BuildHexTag(qint64 id)
{
    const QString hex = QStringLiteral("00") + QString::number(id, 16).toUpper();
    return hex.right(3);
}

} // namespace rufwerk
