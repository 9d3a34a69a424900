#pragma once

namespace rufwerk {

class Monitor;

// The settings editor of the main window and the Datenbankwartung window.
void LoadPropertySettings(Monitor& monitor);
void LoadMonitorSettings(Monitor& monitor);
void connectSettingsEditor(Monitor& monitor);
void showDatenbankwartung(Monitor& monitor);

} // namespace rufwerk
