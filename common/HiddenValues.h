#pragma once

#include <QByteArray>

namespace rufwerk {

// The database passwords and the cipher key. Each has a built-in default, kept in the binary only
// as a table of character codes, and each can be replaced without touching "rufwerk.ini" by an
// environment variable (the systemd unit reads them from a root-only file):
//   RUFWERK_STADAT_DB_PASSWORD, RUFWERK_MONTHFILE_DB_PASSWORD, RUFWERK_CARRIER_DB_PASSWORD,
//   RUFWERK_CIPHER_KEY.
// An empty or unset variable keeps the default. Both programs must see the same values.
struct HiddenValues {
    QByteArray StadatDbPassword;    // "stadat.mdb", 14 characters by default
    QByteArray MonthFileDbPassword; // month files and "mdb.bin", 8 characters by default
    QByteArray CarrierDbPassword;   // "Carrier1.mdb", 4 characters by default
    QByteArray CipherKey;           // key of CryptText and CryptHex, 32 characters by default

    // Builds all four, each from its code table, then applies the overrides.
    [[nodiscard]] static HiddenValues build();
};

} // namespace rufwerk
