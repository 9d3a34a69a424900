#pragma once

#include <QByteArray>

namespace rufwerk {

// Scrambles a text for the hidden columns of the month tables: each byte XOR the key byte at the
// same position (the key used cyclically), written as two upper-case hexadecimal digits. An empty
// text gives an empty result; an empty key leaves the codes as they are (only hex-written).
[[nodiscard]] QByteArray CryptHex(const QByteArray& text, const QByteArray& key);

} // namespace rufwerk
