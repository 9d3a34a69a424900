/*
 * Decides where an encoded SQL password is stored and reads it back. storedSqlPasswordFor keeps it
 * in "SQL_PW" as it stands or turns it into uppercase hexadecimal, and encodedSqlPasswordFrom
 * reverses that choice, preferring a usable hex value.
 */
#include "StoredSqlPassword.h"

#include "IniFile.h"
#include "TextBlanks.h"

namespace rufwerk {
namespace {

// True only for a non-empty, even-length run of hex digits of either case, so "" or "ABC" counts
// as absent.
bool hexDigits(const QByteArray& text)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

bool storedSqlPasswordFor(const QByteArray& encoded, StoredSqlPassword* stored)
{
    // The collector trims the blanks of "SQL_PW"; the reader removes white space and quotes.
    if (iniValueReadsBack(encoded) && trimBlanks(encoded) == encoded) {
        *stored = {encoded, {}};
        return true;
    }
    // The hex form doubles the length: 511 bytes give 1022 digits, while 512 would need 1024.
    if (encoded.size() > kMaxHexEncodedLength)
        return false;
    *stored = {{}, encoded.toHex().toUpper()};
    return true;
}

QByteArray encodedSqlPasswordFrom(const QByteArray& sqlPw, const QByteArray& hexValue)
{
    const QByteArray hex = trimBlanks(hexValue);
    if (hexDigits(hex))
        return QByteArray::fromHex(hex);
    return trimBlanks(sqlPw);
}

} // namespace rufwerk
