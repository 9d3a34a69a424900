#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace rufwerk {

// The setting variables of the service, named after their keys in "rufwerk.ini". Texts are kept as
// read (trimmed) and compared by their numeric value where a number is meant. Until the start-up
// step has loaded them the texts are empty and SqlMode is 0.
struct ServiceSettings {
    QByteArray ComMode;         // "com": below 1 network mode, 1 own serial layout, 49 Siemens layout
    QByteArray BufferMode;      // "buffer": 1 keeps each raw chunk of the main system for port 6000
    QByteArray SqlServer;       // "SQL_Server": empty means no SQL output
    QByteArray SqlUser;         // "SQL_Ben"
    QByteArray SqlPassword;     // "SQL_PW", decoded; never logged
    qint16 SqlMode = 0;         // "sql_mode": 0 month files, 1 and 11 month table, 2 both
    QByteArray PbxIp;           // "PBX_IP"
    QByteArray SmdrPort;        // "KVR_Port"
    QByteArray AcdPort;         // "ACD_Port"
    QByteArray PelvantoMode;    // "pelvanto"
    QByteArray RetentionMonths; // "dbClear"
    // Why the settings file was not read (a link, a FIFO, too large, ...), every setting then has
    // its default; empty when it was read or is missing.
    QString FileRefusal;

    [[nodiscard]] bool networkMode() const;    // numeric value of ComMode below 1
    [[nodiscard]] bool bufferOn() const;       // numeric value of BufferMode is 1
    [[nodiscard]] bool pelvantoOn() const;     // numeric value of PelvantoMode is 1
    [[nodiscard]] bool sqlMonthTables() const; // SqlMode 1, 11 or 2
};

// Reads the settings file once into the variables above, in a fixed order and with each key's own
// default. In serial mode it sets up the serial port by calling initComPort (may be empty)
// at the point of the read order where the port's own keys are read.
[[nodiscard]] ServiceSettings LoadSettings(const QString& settingsFile, const QByteArray& cipherKey,
                                           const std::function<void()>& initComPort);

} // namespace rufwerk
