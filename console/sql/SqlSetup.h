#pragma once

namespace rufwerk {

class Monitor;

// The SQL server set-up on the main window.
void connectSqlSetup(Monitor& monitor);

} // namespace rufwerk
