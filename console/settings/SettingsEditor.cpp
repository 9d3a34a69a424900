#include "settings/SettingsEditor.h"

namespace rufwerk {

void LoadPropertySettings(Monitor&) {}
void LoadMonitorSettings(Monitor&) {}
void connectSettingsEditor(Monitor&) {}
void showDatenbankwartung(Monitor&) {}

} // namespace rufwerk
