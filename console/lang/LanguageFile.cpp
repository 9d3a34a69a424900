/*
 * Reads the console's texts from the language file chosen by LanguageCode. The German text, in
 * CP1252, is the key in section "Sprache". Where no text is found, the German text itself is used.
 */
#include "lang/LanguageFile.h"

#include "Cp1252.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "app/ConsoleValues.h"

namespace rufwerk {

namespace {
const QByteArray kSection = QByteArrayLiteral("Sprache");
}

QString languageFileName(qint16 languageCode)
{
    // Codes 31 and 44 have their own files; any other code uses the German file.
    switch (languageCode) {
    case 31:
        return QStringLiteral("adm_holl.ini");
    case 44:
        return QStringLiteral("adm_engl.ini");
    default:
        return QStringLiteral("adm_german.ini");
    }
}

QString peekLangText(const QString& germanText)
{
    const QByteArray value =
        ReadIniValue(installedFile(languageFileName(LanguageCode)), kSection, toCp1252(germanText), {});
    // Unlike GetLangText, this never writes to the file.
    return value.isEmpty() ? germanText : fromCp1252(value);
}

QString GetLangText(const QString& germanText)
{
    const QString path = installedFile(languageFileName(LanguageCode));
    const QByteArray key = toCp1252(germanText);
    const QByteArray value = ReadIniValue(path, kSection, key, {});
    if (!value.isEmpty())
        return fromCp1252(value);
    // A missing or empty entry is written with the German text as its value, so the file gains an
    // entry for each text asked for.
    WriteIniValue(path, kSection, key, key);
    return germanText;
}

} // namespace rufwerk
