/*
 * Turns settings text read at start-up into a language code, a window position and a serial-port
 * flag, and turns a position or a language menu entry back into settings text. Each reader falls
 * back to a fixed value instead of failing: 49 for an unusable language number, 500 twips for an
 * unusable position.
 */
#include "window/StartValues.h"

#include "TextNumber.h"

#include <cmath>
#include <limits>

namespace rufwerk {

namespace {
constexpr float kDefaultPosition = 500;
// Far beyond any desktop, well inside what a pixel coordinate can hold.
constexpr double kLargestPosition = 1.0e7;
} // namespace

qint16 languageCodeFromSetting(const QByteArray& text)
{
    const double value = roundHalfEven(numericValue(text));
    if (!std::isfinite(value) || value < std::numeric_limits<qint16>::min() ||
        value > std::numeric_limits<qint16>::max())
        return 49;
    return qint16(value);
}

float positionFromSetting(const QByteArray& text)
{
    bool ok = false;
    // Surrounding spaces are dropped first, so " 720 " reads as 720, while "1e8" is past
    // kLargestPosition and gives 500.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > kLargestPosition)
        return kDefaultPosition;
    return float(value);
}

QByteArray positionSettingText(float twips)
{
    // Seven significant digits, so 500.0f is written "500" and 1234.5f "1234.5".
    return QByteArray::number(double(twips), 'g', 7);
}

QByteArray languageCodeOfMenuEntry(int entryIndex)
{
    switch (entryIndex) {
    case 1:
        return QByteArrayLiteral("49");
    case 2:
        return QByteArrayLiteral("44");
    case 3:
        return QByteArrayLiteral("31");
    default:
        return {};
    }
}

bool isSerialComMode(const QString& comMode)
{
    return numericValue(comMode.toLatin1()) != 0;
}

} // namespace rufwerk
