#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// The SQL login the collector uses, as stored in section "MSSQL" of the settings file.
struct StoredSqlLogin {
    QString server;   // "SQL_Server"
    QString user;     // "SQL_Ben"
    QString password; // "SQL_PW" (or "SQL_PW_HEX"), stored only in its encoded form
};

enum class SqlSaveResult {
    Saved,
    ServerNotStorable,   // nothing written: the text would not read back as typed
    UserNotStorable,     // nothing written
    PasswordNotStorable, // nothing written: outside Windows-1252, or too long to store
    WriteFailed,         // a write failed (the console does not report it)
};

// Writes "SQL_Server", "SQL_Ben" and "SQL_PW" (CryptText of the password with cipherKey, encoded)
// into section "MSSQL", in this order; an encoded password that "SQL_PW" cannot hold (a NUL, a
// line break, white space or quotes where the reader would lose them) goes to "SQL_PW_HEX"
// (StoredSqlPassword.h). Before writing anything it checks that server and user read back as
// written, through the settings reader and the collector's trimming: a text with a character
// outside Windows-1252, or a server or user that would not read back, is refused and nothing is
// written.
[[nodiscard]] SqlSaveResult SaveSqlSettingsValues(const QString& settingsFile, const StoredSqlLogin& login,
                                                  const QByteArray& cipherKey);

// The encoded password exactly as it would be stored.
[[nodiscard]] QByteArray encodedSqlPassword(const QString& password, const QByteArray& cipherKey);

// Whether bytes survive a settings line and the collector's reading of it unchanged.
[[nodiscard]] bool storableSqlValue(const QByteArray& bytes);

} // namespace rufwerk
