#pragma once

#include "settings/SqlSettings.h"

#include <QString>

class QWidget;

namespace rufwerk {

class Monitor;

// The settings editor of the main window and the Datenbankwartung window.
void LoadPropertySettings(Monitor& monitor);
void LoadMonitorSettings(Monitor& monitor);
void connectSettingsEditor(Monitor& monitor);
void showDatenbankwartung(Monitor& monitor);

// Writes the network settings of tab "Einstellungen" ("Kvroption", "PBX_IP", "KVR_Port",
// "ACD_Port", "pelvanto"). A failed write is not reported. Every start, stop and restart of the
// service and the add and save buttons of the branch list run it first.
void SavePbxSettings(Monitor& monitor);

// Writes SqlServer, SqlUser and the encoded SqlPassword to section "MSSQL". A login that the
// settings file cannot hold is refused with a message box over parent and nothing is written; a
// failed write is not reported. Used by Command20 and by the SQL set-up.
SqlSaveResult SaveSqlSettings(QWidget* parent);

// The handlers of the settings controls.
void Command8_SavePbxSettings(Monitor& monitor);
void Command11_SaveComSettings(Monitor& monitor);
void optFlow_Click(Monitor& monitor, int index);
void Command20_SaveSqlSettings(Monitor& monitor);

// The index of the handshake option last chosen ("0" to "3"), empty until one is chosen.
[[nodiscard]] QString HandshakeChoice(const Monitor& monitor);

// The login SaveSqlSettings writes; filled from tab "MS SQL" by Command20 and the SQL set-up.
extern QString SqlServer;
extern QString SqlUser;
extern QString SqlPassword;

} // namespace rufwerk
