/*
 * Parses the three serial settings texts: line settings, handshake and port number.
 * parseLineSettings splits the text at commas and checks speed, parity, data bits and stop bits in
 * that order. The first refused item ends the parse with an error text that quotes the whole
 * setting. The handshake and port number share wholeNumber, so both accept the same number forms
 * and differ only in their range.
 */
#include "serial/SerialSettings.h"

#include <QList>
#include <cmath>

namespace rufwerk {
namespace {

// Only plain digits count: an empty item, a sign or an inner blank is refused even where
// toULongLong would take it.
bool allDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A whole number in the way the settings were always converted: blanks around it ignored, an
// optional sign and fraction, the fraction rounded half to even. Anything else is no number.
std::optional<qint64> wholeNumber(const QByteArray& text)
{
    // Examples: " +1 " gives 1, "2.5" gives 2, "3.5" gives 4, ".5" gives 0 and "5." gives 5, while
    // "1e3", "--1" or "." give nothing.
    const QByteArray t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == '+' || t.at(i) == '-'))
        ++i;
    const qsizetype digitsStart = i;
    while (i < t.size() && t.at(i) >= '0' && t.at(i) <= '9')
        ++i;
    // A lone sign or lone point has no digit, and this flag records whether any digit was read
    // before or after the point.
    bool anyDigit = i > digitsStart;
    if (i < t.size() && t.at(i) == '.') {
        ++i;
        const qsizetype fractionStart = i;
        while (i < t.size() && t.at(i) >= '0' && t.at(i) <= '9')
            ++i;
        anyDigit = anyDigit || i > fractionStart;
    }
    // Trailing characters are refused, as is any trimmed text longer than 18 characters.
    if (!anyDigit || i != t.size() || t.size() > 18)
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<qint64>(std::nearbyint(value)); // default rounding mode: half to even
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

std::optional<LineSettings> parseLineSettings(const QByteArray& text, QString* error)
{
    // The raw setting is quoted as received, before trimming, so every error names exactly what
    // was given.
    const QString quoted = QStringLiteral("\"%1\"").arg(QString::fromLatin1(text));
    const QList<QByteArray> items = text.split(',');
    // For example "9600,n,8" has three items and is refused; a fifth comma-separated item is
    // refused too.
    if (items.size() != 4) {
        setError(error,
                 QStringLiteral("serial settings %1: four items speed,parity,databits,stopbits expected")
                     .arg(quoted));
        return std::nullopt;
    }
    const QByteArray speedText = items.at(0).trimmed();
    // Parity is matched case-insensitively, but the error text shows the item in its original
    // case.
    const QByteArray parityText = items.at(1).trimmed().toLower();
    const QByteArray dataText = items.at(2).trimmed();
    const QByteArray stopText = items.at(3).trimmed();

    LineSettings s;
    bool ok = false;
    const qulonglong speed = speedText.toULongLong(&ok);
    // "+9600" fails allDigits, "0" fails the zero test, and "4000001" is over kMaxSerialSpeed.
    if (!allDigits(speedText) || !ok || speed == 0 || speed > kMaxSerialSpeed) {
        setError(error, QStringLiteral("serial settings %1: speed %2 is not possible")
                            .arg(quoted, QString::fromLatin1(speedText)));
        return std::nullopt;
    }
    s.speed = static_cast<quint32>(speed);

    if (parityText == "n")
        s.parity = Parity::None;
    else if (parityText == "e")
        s.parity = Parity::Even;
    else if (parityText == "o")
        s.parity = Parity::Odd;
    else if (parityText == "m")
        s.parity = Parity::Mark;
    else if (parityText == "s")
        s.parity = Parity::Space;
    else {
        setError(error, QStringLiteral("serial settings %1: parity %2 is not possible")
                            .arg(quoted, QString::fromLatin1(items.at(1).trimmed())));
        return std::nullopt;
    }

    // Exactly one digit from 5 to 8, so "08" or "9" is refused.
    if (!allDigits(dataText) || dataText.size() != 1 || dataText.at(0) < '5' || dataText.at(0) > '8') {
        setError(error, QStringLiteral("serial settings %1: %2 data bits are not possible")
                            .arg(quoted, QString::fromLatin1(dataText)));
        return std::nullopt;
    }
    s.dataBits = dataText.at(0) - '0';

    // The stop bits are checked against the data bits already stored: "1.5" needs 5 data bits, and
    // "2" needs 6 to 8.
    if (stopText == "1")
        s.stopBits = StopBits::One;
    else if (stopText == "1.5" && s.dataBits == 5)
        s.stopBits = StopBits::OneAndHalf;
    else if (stopText == "2" && s.dataBits != 5)
        s.stopBits = StopBits::Two;
    else {
        setError(error, QStringLiteral("serial settings %1: %2 stop bits with %3 data bits are not possible")
                            .arg(quoted, QString::fromLatin1(stopText), QString::number(s.dataBits)));
        return std::nullopt;
    }
    return s;
}

std::optional<Handshake> parseHandshake(const QByteArray& text, QString* error)
{
    const std::optional<qint64> value = wholeNumber(text);
    // "2.5" rounds to 2 (RtsCts), while "3.5" rounds to 4 and is refused.
    if (!value || *value < 0 || *value > 3) {
        setError(error, QStringLiteral("Invalid property value: handshake \"%1\" (0 to 3 possible)")
                            .arg(QString::fromLatin1(text)));
        return std::nullopt;
    }
    return static_cast<Handshake>(*value);
}

std::optional<int> parsePortNumber(const QByteArray& text)
{
    const std::optional<qint64> value = wholeNumber(text);
    // "0.5" rounds to 0 and "255.5" rounds to 256, so both are refused.
    if (!value || *value < 1 || *value > 255)
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace rufwerk
