/*
 * Converts between the section "Einstellungen" of the settings file and the plain values of the
 * two settings tabs. Loading reads each key with a default and changes a field only when its text
 * parses and fits the control. Anything that values held before therefore survives a bad key.
 * Saving writes the keys in a fixed order and keeps going after a failed write, returning false if
 * any write failed. List values are stored as entry texts and matched back by text against the
 * lists in SerialLists.
 */
#include "settings/MonitorSettings.h"

#include "Cp1252.h"
#include "IniFile.h"
#include "TextNumber.h"
#include "settings/SerialLists.h"
#include "settings/ValueConversions.h"

namespace rufwerk {
namespace {

const QByteArray kMain = "Einstellungen";

// The entry of a drop-down list whose text is the trimmed value, if there is one.
void selectEntry(const QStringList& entries, const QByteArray& value, int& position)
{
    // The value is trimmed and decoded from Windows-1252 before the match, so " 9600 " selects
    // "9600"; a text missing from the list leaves position unchanged.
    const qsizetype found = entries.indexOf(fromCp1252(value.trimmed()));
    if (found >= 0)
        position = static_cast<int>(found);
}

QByteArray entryText(const QStringList& entries, int position)
{
    // A position out of range, -1 included, gives an empty value to write.
    return position >= 0 && position < entries.size() ? entries.at(position).toLatin1() : QByteArray();
}

} // namespace

QByteArray settingsLineValue(const QString& text)
{
    QByteArray bytes = toCp1252(text);
    // Cutting at each character in turn keeps the text before the earliest of them: "ab\ncd\r"
    // becomes "ab\ncd" at '\r', then "ab" at '\n'.
    for (const char end : {'\r', '\n', '\0'}) {
        const qsizetype at = bytes.indexOf(end);
        if (at >= 0)
            bytes.truncate(at);
    }
    return bytes;
}

void LoadMonitorSettingsValues(const QString& settingsFile, MonitorSettingsValues& values)
{
    const IniFile ini(settingsFile);
    auto read = [&ini](const char* key, const char* fallback) { return ini.read(kMain, key, fallback); };

    // Only indexes 0 to kCostEntryCount - 1 (0 to 2) are taken; another number, or no number at
    // all, keeps costIndex.
    if (const auto index = numericValue32(read("Kvroption", ""));
        index && *index >= 0 && *index < kCostEntryCount)
        values.costIndex = *index;
    values.pbxIp = fromCp1252(read("PBX_IP", "").trimmed());
    values.smdrPort = fromCp1252(read("KVR_Port", "").trimmed());
    values.acdPort = fromCp1252(read("ACD_Port", "").trimmed());
    // The value must be exactly 0 or 1, so "2" leaves the checkbox as it was.
    if (const auto tick = wholeNumber32(read("pelvanto", "0")); tick && (*tick == 0 || *tick == 1))
        values.pelvanto = *tick == 1;
    values.comMode = fromCp1252(read("com", "0").trimmed());

    // "Com_port" 0 gives position -1: no port selected, which the list accepts.
    if (const auto position = whole16(numericValue(read("Com_port", "1")) - 1);
        position && *position >= -1 && *position < comPortEntries().size())
        values.port = *position;
    selectEntry(comSpeedEntries(), read("Com_speed", "0"), values.speed);
    selectEntry(comDataBitsEntries(), read("Com_datenbit", "8"), values.dataBits);
    const QByteArray parityLetter = read("Com_paritaet", "n").trimmed();
    // A true value selects "Ein". A false one turns "Ein" into no choice instead of selecting
    // "Aus", and a value that cannot be read changes nothing.
    if (const auto echoOn = truthValue(read("Com_echo", "0")); echoOn) {
        if (*echoOn)
            values.echo = 1;
        else if (values.echo == 1)
            values.echo = -1;
    }
    selectEntry(comStopBitsEntries(), read("Com_stopbit", "1"), values.stopBits);
    // A handshake from 0 to 3 both selects the option and sets the remembered choice text.
    if (const auto option = numericValue16(read("Com_protokoll", "0"));
        option && *option >= 0 && *option <= 3) {
        values.handshake = *option;
        values.handshakeChoice = QString::number(*option);
    }
    // Letters compare exactly: "E" is no parity.
    if (const qsizetype letter = comParityLetters().indexOf(QString::fromLatin1(parityLetter)); letter >= 0)
        values.parity = static_cast<int>(letter);
}

bool SavePbxSettingsValues(const QString& settingsFile, const MonitorSettingsValues& values)
{
    // "Kvroption" is always written as "0", whatever costIndex is. Since ok stands to the right of
    // &&, each later write runs even after a failure.
    bool ok = WriteIniValue(settingsFile, kMain, "Kvroption", "0");
    ok = WriteIniValue(settingsFile, kMain, "PBX_IP", settingsLineValue(values.pbxIp)) && ok;
    ok = WriteIniValue(settingsFile, kMain, "KVR_Port", settingsLineValue(values.smdrPort)) && ok;
    ok = WriteIniValue(settingsFile, kMain, "ACD_Port", settingsLineValue(values.acdPort)) && ok;
    ok = WriteIniValue(settingsFile, kMain, "pelvanto", values.pelvanto ? "1" : "0") && ok;
    return ok;
}

bool SaveComSettingsValues(const QString& settingsFile, const MonitorSettingsValues& values)
{
    bool ok = true;
    // With no parity selected the key is not written, so the file keeps its earlier letter.
    if (values.parity >= 0 && values.parity < comParityLetters().size())
        ok = WriteIniValue(settingsFile, kMain, "Com_paritaet",
                           comParityLetters().at(values.parity).toLatin1());
    // Position 2 is written as "3", and no port (-1) as "0", which loads back as position -1.
    ok = WriteIniValue(settingsFile, kMain, "Com_port",
                       QByteArray::number(values.port < 0 ? 0 : values.port + 1)) &&
         ok;
    ok = WriteIniValue(settingsFile, kMain, "Com_speed", entryText(comSpeedEntries(), values.speed)) && ok;
    ok = WriteIniValue(settingsFile, kMain, "Com_datenbit",
                       entryText(comDataBitsEntries(), values.dataBits)) &&
         ok;
    // Only the "Ein" option writes "True"; "Aus" and no choice both write "False".
    ok = WriteIniValue(settingsFile, kMain, "Com_echo", values.echo == 1 ? "True" : "False") && ok;
    ok =
        WriteIniValue(settingsFile, kMain, "Com_stopbit", entryText(comStopBitsEntries(), values.stopBits)) &&
        ok;
    ok = WriteIniValue(settingsFile, kMain, "Com_protokoll", settingsLineValue(values.handshakeChoice)) && ok;
    return ok;
}

} // namespace rufwerk
