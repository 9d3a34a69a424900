#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// The SQL password's place in section "MSSQL" of the settings file. "SQL_PW" holds its encoded text
// (CryptText) as it stands, as it always has. An encoded text can hold any byte, and a settings
// line cannot hold a NUL, a line break, white space or a pair of quotes at its ends: such a text
// is stored in "SQL_PW_HEX" instead, as two hexadecimal digits per byte, and "SQL_PW" is left
// empty. A "SQL_PW_HEX" that holds digits wins; one that is empty or not hexadecimal counts as
// absent.
inline constexpr const char* kSqlPasswordKey = "SQL_PW";
inline constexpr const char* kSqlPasswordHexKey = "SQL_PW_HEX";

// The two stored values for an encoded password: hex is empty when "SQL_PW" can hold it.
struct StoredSqlPassword {
    QByteArray sqlPw;
    QByteArray hex;
};

// Longest encoded text the hexadecimal form can hold within the reader's 1023 characters.
inline constexpr qsizetype kMaxHexEncodedLength = 511;

// Where the encoded text goes. Empty hex and sqlPw == encoded: "SQL_PW" holds it; a non-empty hex:
// the hexadecimal form. Returns false when neither can hold it (too long).
[[nodiscard]] bool storedSqlPasswordFor(const QByteArray& encoded, StoredSqlPassword* stored);

// The encoded text from the two values as read from the file (hexValue empty when the key is
// missing); sqlPw as the reader returned it, its blanks trimmed here.
[[nodiscard]] QByteArray encodedSqlPasswordFrom(const QByteArray& sqlPw, const QByteArray& hexValue);

} // namespace rufwerk
