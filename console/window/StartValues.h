#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// Readings of the settings that the start-up uses, and the text the toolbar writes back.

// "Sprache": the leading number rounded to a 16-bit integer (0 when the text has none); a number
// outside that range gives German (49).
[[nodiscard]] qint16 languageCodeFromSetting(const QByteArray& text);

// "monitor_top"/"monitor_left" in twips. A text that is not a number, or one too large for any
// screen, gives the default 500.
[[nodiscard]] float positionFromSetting(const QByteArray& text);
// The text written for a position: the single-precision number, a whole number without decimals.
[[nodiscard]] QByteArray positionSettingText(float twips);

// The "Sprache" value a language menu entry stores: 1 "49", 2 "44", 3 "31"; empty for any other.
[[nodiscard]] QByteArray languageCodeOfMenuEntry(int entryIndex);

// "com": a leading number other than 0 means the serial port.
[[nodiscard]] bool isSerialComMode(const QString& comMode);

} // namespace rufwerk
