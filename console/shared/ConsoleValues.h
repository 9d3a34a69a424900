#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// Program-wide values of the console, set by Monitor::Form_Load.
extern QString SqlDatabase;          // the database the SQL set-up creates
extern QByteArray CarrierDbPassword; // "Carrier1.mdb"
extern QByteArray StadatDbPassword;  // "stadat.mdb"
extern QByteArray CipherKey;         // key of the SQL password in the settings file
extern QString ConsoleVersion;       // shown in the window caption
extern qint16 LanguageCode;          // 49 German, 44 English, 31 Dutch; fixed while the console runs
extern QString ComMode;              // settings key "com": "0" network, otherwise the serial port

// The title of the console's message boxes.
inline const QString AppTitle = QStringLiteral("KVR Administrator");

} // namespace rufwerk
