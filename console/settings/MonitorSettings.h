#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// What the settings controls of the main window's tabs "Einstellungen" and "Com Schnittstelle"
// show, as plain values. A list position of -1 means nothing is selected, an option index of -1
// that no option of the group is chosen.
struct MonitorSettingsValues {
    // Tab "Einstellungen"
    int costIndex = -1;    // sevText4
    QString pbxIp;         // sevText1, the dotted address text
    QString smdrPort;      // sevText2
    QString acdPort;       // sevText3
    bool pelvanto = false; // sevCheck1

    // Tab "Com Schnittstelle"
    int port = -1;      // cboPort
    int speed = -1;     // cboSpeed
    int dataBits = -1;  // cboDataBits
    int parity = -1;    // cboParity
    int stopBits = -1;  // cboStopBits
    int handshake = -1; // optFlow(0..3)
    int echo = -1;      // optEcho(0) "Aus" or optEcho(1) "Ein"

    QString handshakeChoice; // HandshakeChoice: index of the handshake option last chosen
    QString comMode;         // ComMode, from "com"
};

// Reads the keys of both tabs from the settings file into values, in the order the console has
// always read them. Each key stands on its own: a value that fits no control (not an entry of its
// list, an option index out of range, not a number where one is needed) leaves that part of values
// as it was, and the next key is read. Never fails.
void LoadMonitorSettingsValues(const QString& settingsFile, MonitorSettingsValues& values);

// Writes "Kvroption" (always "0"), "PBX_IP", "KVR_Port", "ACD_Port" and "pelvanto" ("0"/"1") into
// section "Einstellungen", in this order. False when a write failed (the file is then unchanged
// by that write; the console does not report it).
bool SavePbxSettingsValues(const QString& settingsFile, const MonitorSettingsValues& values);

// Writes the serial keys: "Com_paritaet" (left out when no parity is selected), "Com_port"
// (position + 1, "0" for none), "Com_speed", "Com_datenbit", "Com_echo" ("True"/"False"),
// "Com_stopbit" and "Com_protokoll" (the handshake choice). False when a write failed.
bool SaveComSettingsValues(const QString& settingsFile, const MonitorSettingsValues& values);

// A typed text as the bytes of one settings line: Windows-1252, cut before the first line break or
// NUL, which would otherwise end the line and start another key or section.
[[nodiscard]] QByteArray settingsLineValue(const QString& text);

} // namespace rufwerk
