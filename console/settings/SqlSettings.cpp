#include "settings/SqlSettings.h"

#include "Cp1252.h"
#include "CryptText.h"
#include "IniFile.h"
#include "StoredSqlPassword.h"

namespace rufwerk {
namespace {

const QByteArray kSql = "MSSQL";

bool representable(const QString& text)
{
    return fromCp1252(toCp1252(text)) == text;
}

} // namespace

QByteArray encodedSqlPassword(const QString& password, const QByteArray& cipherKey)
{
    return CryptText(toCp1252(password), cipherKey, kCryptEncode);
}

bool storableSqlValue(const QByteArray& bytes)
{
    // The collector trims every value it reads (form feeds and vertical tabs too).
    return iniValueReadsBack(bytes) && bytes.trimmed() == bytes;
}

SqlSaveResult SaveSqlSettingsValues(const QString& settingsFile, const StoredSqlLogin& login,
                                    const QByteArray& cipherKey)
{
    if (!representable(login.server) || !storableSqlValue(toCp1252(login.server)))
        return SqlSaveResult::ServerNotStorable;
    if (!representable(login.user) || !storableSqlValue(toCp1252(login.user)))
        return SqlSaveResult::UserNotStorable;
    StoredSqlPassword password;
    if (!representable(login.password) ||
        !storedSqlPasswordFor(encodedSqlPassword(login.password, cipherKey), &password))
        return SqlSaveResult::PasswordNotStorable;
    // A file without the hexadecimal key keeps going without it; one that has it gets it emptied
    // when "SQL_PW" holds the new password, so an old one cannot win.
    const bool hexStored = ReadIniValue(settingsFile, kSql, kSqlPasswordHexKey, "\r") != "\r";

    bool ok = WriteIniValue(settingsFile, kSql, "SQL_Server", toCp1252(login.server));
    ok = WriteIniValue(settingsFile, kSql, "SQL_Ben", toCp1252(login.user)) && ok;
    ok = WriteIniValue(settingsFile, kSql, kSqlPasswordKey, password.sqlPw) && ok;
    if (!password.hex.isEmpty() || hexStored)
        ok = WriteIniValue(settingsFile, kSql, kSqlPasswordHexKey, password.hex) && ok;
    return ok ? SqlSaveResult::Saved : SqlSaveResult::WriteFailed;
}

} // namespace rufwerk
