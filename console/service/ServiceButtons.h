#pragma once

namespace rufwerk {

class Monitor;

// The service buttons of the main window.
void connectServiceControl(Monitor& monitor);

} // namespace rufwerk
