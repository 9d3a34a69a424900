#include "core/Settings.h"

#include "AtomicFile.h"
#include "CryptText.h"
#include "IniFile.h"
#include "StoredSqlPassword.h"
#include "TextBlanks.h"
#include "TextNumber.h"

#include <limits>

namespace rufwerk {
namespace {

const QByteArray kMain = "Einstellungen";
const QByteArray kSql = "MSSQL";
const QByteArray kDb = "EinstellungenDB";

// A storage mode outside the 16-bit range cannot be any of the known modes; it counts as 0.
qint16 toStorageMode(const QByteArray& text)
{
    const double rounded = roundHalfEven(numericValue(text));
    if (rounded < std::numeric_limits<qint16>::min() || rounded > std::numeric_limits<qint16>::max())
        return 0;
    return static_cast<qint16>(rounded);
}

} // namespace

bool ServiceSettings::networkMode() const
{
    return numericValue(ComMode) < 1;
}

bool ServiceSettings::bufferOn() const
{
    return numericValue(BufferMode) == 1;
}

bool ServiceSettings::pelvantoOn() const
{
    return numericValue(PelvantoMode) == 1;
}

bool ServiceSettings::sqlMonthTables() const
{
    return SqlMode == 1 || SqlMode == 11 || SqlMode == 2;
}

ServiceSettings LoadSettings(const QString& settingsFile, const QByteArray& cipherKey,
                             const std::function<void()>& initComPort)
{
    // A file that is not read gives every key its default, as a missing one does.
    const PlainFileContent file = readPlainFile(settingsFile);
    auto raw = [&file](const QByteArray& section, const QByteArray& key, const QByteArray& fallback) {
        return lookupIniValue(file.bytes, section, key, fallback);
    };
    // Blanks only: a tab or another control byte that the file kept (inside quotes, say) belongs to
    // the value, and the encoded password can hold any byte.
    auto read = [&raw](const QByteArray& section, const QByteArray& key, const QByteArray& fallback) {
        return trimBlanks(raw(section, key, fallback));
    };

    ServiceSettings s;
    if (file.refused())
        s.FileRefusal = file.reason;
    s.ComMode = read(kMain, "com", "0");
    s.BufferMode = read(kMain, "buffer", "0");
    s.SqlServer = read(kSql, "SQL_Server", " ");
    s.SqlUser = read(kSql, "SQL_Ben", " ");
    s.SqlPassword = read(kSql, "SQL_PW", " ");
    s.SqlMode = toStorageMode(raw(kSql, "sql_mode", "0"));
    s.SqlPassword =
        CryptText(encodedSqlPasswordFrom(s.SqlPassword, raw(kSql, kSqlPasswordHexKey, "")), cipherKey, 0);

    if (s.networkMode()) {
        s.PbxIp = read(kMain, "PBX_IP", "0.0.0.0");
        s.SmdrPort = read(kMain, "KVR_Port", "0");
        s.AcdPort = read(kMain, "ACD_Port", "0");
        s.PelvantoMode = read(kMain, "pelvanto", "0");
    } else {
        if (initComPort)
            initComPort();
        s.RetentionMonths = read(kDb, "dbClear", "60");
        s.PelvantoMode = read(kMain, "pelvanto", "0");
        s.PbxIp = read(kMain, "PBX_IP", "");
    }
    s.RetentionMonths = read(kDb, "dbClear", "60");
    return s;
}

} // namespace rufwerk
