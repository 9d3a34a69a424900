#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace rufwerk {

// Mode value that makes CryptText encode; any other value decodes.
inline constexpr int kCryptEncode = -1;

// The reversible cipher of the stored SQL password: encode XORs the text written three times with
// the key, position by position; decode XORs and keeps the first third (rounded, halves to even).
// Works on byte codes 0-255; the output may hold any code, NUL included. An empty key leaves the
// text as it is.
[[nodiscard]] QByteArray CryptText(const QByteArray& text, const QByteArray& key, int mode);

// One character per code of the table, in table order.
[[nodiscard]] QByteArray JoinCharCodes(const QList<int>& codes);

// The last three upper-case hexadecimal digits of id, zero-filled: 10 gives "00A", 4097 "001".
[[nodiscard]] QString BuildHexTag(qint64 id);

} // namespace rufwerk
