/*
 * Writes each byte as two upper-case hex digits after XORing it with the key byte that j points
 * to.
 */
#include "sql/CryptHex.h"

namespace rufwerk {

QByteArray CryptHex(const QByteArray& text, const QByteArray& key)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray result;
    result.reserve(text.size() * 2);
    qsizetype j = 0;
    for (const char c : text) {
        unsigned char code = static_cast<unsigned char>(c);
        if (!key.isEmpty()) {
            code ^= static_cast<unsigned char>(key[j]);
            // j wraps to zero after the last key byte, so a 3-byte key is used at text positions
            // 0, 1, 2, 0, 1…
            j = (j + 1) % key.size();
        }
        result.append(kDigits[code >> 4]);
        result.append(kDigits[code & 0x0F]);
    }
    return result;
}

} // namespace rufwerk
