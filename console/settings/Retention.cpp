#include "settings/Retention.h"

#include "Cp1252.h"
#include "IniFile.h"
#include "TextNumber.h"
#include "settings/MonitorSettings.h"

namespace rufwerk {

QString retentionShown(const QByteArray& storedValue)
{
    const QByteArray value = storedValue.trimmed();
    return fromCp1252(value.isEmpty() || value == "0" ? QByteArray("60") : value);
}

QString retentionChecked(const QString& fieldText)
{
    QString text = fieldText;
    if (numericValue(toCp1252(text)) == 0)
        text = QStringLiteral("1");
    if (numericValue(toCp1252(text)) > 99)
        text = QStringLiteral("99");
    return text;
}

QString LoadRetentionSetting(const QString& settingsFile)
{
    return retentionShown(ReadIniValue(settingsFile, "EinstellungenDB", "dbClear", ""));
}

bool SaveRetentionSetting(const QString& settingsFile, const QString& fieldText)
{
    return WriteIniValue(settingsFile, "EinstellungenDB", "dbClear", settingsLineValue(fieldText.trimmed()));
}

} // namespace rufwerk
