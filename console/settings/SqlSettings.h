#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// The SQL login the collector uses, as stored in section "MSSQL" of the settings file.
struct StoredSqlLogin {
    QString server;   // "SQL_Server"
    QString user;     // "SQL_Ben"
    QString password; // "SQL_PW", stored only in its encoded form
};

enum class SqlSaveResult {
    Saved,
    ServerNotStorable,   // nothing written: the text would not read back as typed
    UserNotStorable,     // nothing written
    PasswordNotStorable, // nothing written: its encoded text would not read back, so it would not decode
    WriteFailed,         // a write failed (the console does not report it)
};

// Writes "SQL_Server", "SQL_Ben" and "SQL_PW" (CryptText of the password with cipherKey, encoded)
// into section "MSSQL", in this order. Before writing anything it checks that each of the three
// stored texts reads back as written, through the settings reader and the collector's trimming: a
// text with a character outside Windows-1252, or an encoded password holding a NUL, a line break,
// a blank or a pair of quotes where the reader would lose it, is refused and nothing is written.
[[nodiscard]] SqlSaveResult SaveSqlSettingsValues(const QString& settingsFile, const StoredSqlLogin& login,
                                                  const QByteArray& cipherKey);

// The encoded password exactly as it would be stored.
[[nodiscard]] QByteArray encodedSqlPassword(const QString& password, const QByteArray& cipherKey);

// Whether bytes survive a settings line and the collector's reading of it unchanged.
[[nodiscard]] bool storableSqlValue(const QByteArray& bytes);

} // namespace rufwerk
