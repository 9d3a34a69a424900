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

namespace {

// The numeric value, where a number too long for a double (which the numeric value gives as 0)
// counts as the large number it is.
double months(const QString& text)
{
    const QByteArray bytes = toCp1252(text).trimmed();
    qsizetype i = 0;
    while (i < bytes.size() && bytes[i] == '0')
        ++i;
    qsizetype digits = 0;
    while (i + digits < bytes.size() && bytes[i + digits] >= '0' && bytes[i + digits] <= '9')
        ++digits;
    return digits > 300 ? 1e300 : numericValue(bytes);
}

} // namespace

QString retentionChecked(const QString& fieldText)
{
    QString text = fieldText;
    if (months(text) == 0)
        text = QStringLiteral("1");
    if (months(text) > 99)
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
